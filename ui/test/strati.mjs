// The page's layers, checked over its import graph: every module of the
// page (app.js and moduli/*.js) names its layer on its first line,
// "// Layer: <name>.", and may import only from its own layer or the ones
// below it, with no cycle anywhere. Run by CTest as ui.layers:
//
//   node test/strati.mjs [folder of the page]     (default: the page beside it)
//
// exits 1 and says what is wrong when the page breaks either rule.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Lowest first: a module may import from its own layer and those before it.
export const STRATI = ['base', 'drawing', 'sheets', 'flows', 'input', 'root'];

const DICHIARAZIONE = /^\/\/ Layer: ([a-z]+)\.?/;
// Static imports and re-exports, at the start of a line; they may span lines.
const IMPORTAZIONE = /^\s*(?:import|export)\b[^;'"]*?\bfrom\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]/gm;
const DINAMICA = /\bimport\s*\(/;

// The page's files: {nome (relative to the page folder), testo}.
export function leggiPagina(cartella) {
  const moduli = fs.readdirSync(path.join(cartella, 'moduli')).filter((f) => f.endsWith('.js')).sort()
    .map((f) => `moduli/${f}`);
  const nomi = fs.existsSync(path.join(cartella, 'app.js')) ? ['app.js', ...moduli] : moduli;
  return nomi.map((nome) => ({ nome, testo: fs.readFileSync(path.join(cartella, nome), 'utf8') }));
}

// Answers the list of faults (empty when the page keeps its layers) and the
// graph {nome: {strato, importa: [nome]}}.
export function esamina(file) {
  const errori = [];
  const grafo = new Map();
  const nomi = new Set(file.map((f) => f.nome));
  for (const { nome, testo } of file) {
    const m = DICHIARAZIONE.exec(testo.split('\n', 1)[0]);
    const strato = m ? m[1] : null;
    if (!m) errori.push(`${nome}: the first line does not name the module's layer ("// Layer: <${STRATI.join('|')}>.")`);
    else if (!STRATI.includes(strato)) errori.push(`${nome}: "${strato}" is not a layer (${STRATI.join(', ')})`);
    if (DINAMICA.test(testo)) errori.push(`${nome}: a dynamic import() hides an edge of the graph`);
    const importa = [];
    for (const [, a, b] of testo.matchAll(IMPORTAZIONE)) {
      const specificatore = a ?? b;
      const bersaglio = path.posix.normalize(path.posix.join(path.posix.dirname(nome), specificatore));
      if (!specificatore.startsWith('.') || !nomi.has(bersaglio)) {
        errori.push(`${nome}: imports ${specificatore}, which is not one of the page's modules`);
        continue;
      }
      importa.push(bersaglio);
    }
    grafo.set(nome, { strato, importa });
  }
  const rango = (n) => STRATI.indexOf(grafo.get(n).strato);
  for (const [nome, { importa }] of grafo) {
    if (rango(nome) < 0) continue;
    for (const b of importa) {
      if (rango(b) > rango(nome)) {
        errori.push(`${nome} (${grafo.get(nome).strato}) imports ${b} (${grafo.get(b).strato}), a higher layer`);
      }
    }
  }
  for (const ciclo of cicli(grafo)) errori.push(`import cycle: ${ciclo.join(' → ')}`);
  return { errori, grafo };
}

// The cycles a depth-first walk closes, each as its path: at least one in
// every knot of modules that import each other.
function cicli(grafo) {
  const trovati = [];
  const stato = new Map();
  const pila = [];
  const visita = (n) => {
    stato.set(n, 'aperto');
    pila.push(n);
    for (const b of grafo.get(n).importa) {
      if (stato.get(b) === 'aperto') trovati.push([...pila.slice(pila.indexOf(b)), b]);
      else if (!stato.has(b)) visita(b);
    }
    pila.pop();
    stato.set(n, 'chiuso');
  };
  for (const n of [...grafo.keys()].sort()) if (!stato.has(n)) visita(n);
  return trovati;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const cartella = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
  const { errori, grafo } = esamina(leggiPagina(cartella));
  if (errori.length > 0) {
    for (const e of errori) console.error(e);
    process.exit(1);
  }
  const quanti = STRATI.map((s) => `${s} ${[...grafo.values()].filter((v) => v.strato === s).length}`);
  console.log(`page layers kept: ${quanti.join(', ')}; no import cycle`);
}
