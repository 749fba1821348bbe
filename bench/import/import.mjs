// Import benchmark: how long the window goes without answering a command
// while 10,000 files dropped on it are copied into Imports and shown, and
// while a folder of 20,000 files is listed into the folder pane. The real
// program runs under Xvfb; the page sends a cheap command again as soon as
// each answer comes. The drop goes through the page's own flow, from the
// shell's drop event to the pane drawn with Imports, and the listing
// through the folder pane's own opening of a folder: each is timed to its
// last row drawn. The longest gap between two answers meanwhile is set
// against the longest gap over as long a time with the window idle right
// after, in the same run. Prints each, and, last,
// `import_gap_vs_idle R  (longest gap M ms, idle I ms)`.
//
// Run by hand: build/bench/import_bench [files] [folder files] (which sets
// the paths below).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaTemporanea, lasciaSenzaCartella, nellaPagina,
} from '../../testing/e2e/aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const FILE = Number(process.argv[2] || 10000);
const NELLA_CARTELLA = Number(process.argv[3] || 20000);
// The idle window is measured for at least this long, however quick the
// import.
const QUIETE_MINIMA_MS = 2000;

let d;
const js = (codice, ...args) => nellaPagina(d, codice, ...args);

// A loop of `liste_quante` (answered by the engine at once) in the page,
// each sent when the previous answer comes, the answers' times kept;
// `g.alla`, when set, is called at each answer; `g.fermo` ends it.
const GIRO = `
  window.__giro = { tempi: [], fermo: false, alla: null };
  const g = window.__giro;
  (async () => {
    while (!g.fermo) {
      await invoke('liste_quante');
      g.tempi.push(performance.now());
      if (g.alla) g.alla();
    }
  })();`;

// The longest gap between two answers inside [da, a], its ends included,
// and where it ends, from `da`.
function buco(tempi, da, a) {
  const dentro = [da, ...tempi.filter((t) => t > da && t < a), a];
  let massimo = 0;
  let dove = 0;
  for (let i = 1; i < dentro.length; i++) {
    if (dentro[i] - dentro[i - 1] > massimo) {
      massimo = dentro[i] - dentro[i - 1];
      dove = dentro[i] - da;
    }
  }
  return { massimo, dove };
}

// Runs `avvia` in the page with the answer loop going, until `finito`
// holds (checked at each answer), then the loop on for as long again with
// the window idle (at least QUIETE_MINIMA_MS). Started in one script and
// read back once done: a script of the driver may not run for as long as
// the work can take.
async function fase(avvia, finito, argomento) {
  await js(`${GIRO}
    const pausa = (t) => new Promise((r) => setTimeout(r, t));
    const m = {};
    const fatto = () => ${finito};
    pausa(300).then(() => {
      m.t0 = performance.now();
      ${avvia}
      return new Promise((ok) => { g.alla = () => { if (fatto()) { g.alla = null; ok(); } }; });
    }).then(() => {
      m.t1 = performance.now();
      return pausa(Math.max(m.t1 - m.t0, ${QUIETE_MINIMA_MS}));
    }).then(() => {
      m.t2 = performance.now();
      g.fermo = true;
      m.tempi = g.tempi;
      window.__misura = m;
    }, (e) => { g.fermo = true; window.__misura = { errore: String(e) }; });`, argomento);
  let misura = null;
  while (misura === null) {
    await new Promise((r) => setTimeout(r, 1000));
    misura = await js('const m = window.__misura ?? null; window.__misura = null; return m;');
  }
  if (misura.errore) throw new Error(misura.errore);
  return misura;
}

function stampa(nome, misura) {
  const durante = buco(misura.tempi, misura.t0, misura.t1);
  const quieto = buco(misura.tempi, misura.t1, misura.t2);
  const risposte = misura.tempi.filter((t) => t > misura.t0 && t < misura.t1).length;
  console.log(`${nome}_ms ${(misura.t1 - misura.t0).toFixed(0)}`);
  console.log(`answers_during_${nome} ${risposte}`);
  console.log(`${nome}_longest_gap_ms ${durante.massimo.toFixed(1)}  (ending ${durante.dove.toFixed(0)} ms in)`);
  console.log(`idle_longest_gap_ms ${quieto.massimo.toFixed(1)}  (the same loop for ${(misura.t2 - misura.t1).toFixed(0)} ms after)`);
  console.log(`${nome}_gap_vs_idle ${(durante.massimo / Math.max(quieto.massimo, 0.1)).toFixed(2)}`
    + `  (longest gap ${durante.massimo.toFixed(1)} ms, idle ${quieto.massimo.toFixed(1)} ms)`);
}

async function main() {
  if (!PREPARA) throw new Error('QL_PREPARA names the library preparer');
  const cartella = cartellaTemporanea();
  execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, '500'], { encoding: 'utf8' });
  const run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  try {
    await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
    await lasciaSenzaCartella(d);
    const c = await caricaCache(d, SERIE);
    if (!c.ok) throw new Error(`cached reading: ${JSON.stringify(c)}`);
    // One Program as the engine writes it, dropped FILE times under as
    // many names.
    const materiale = path.join(cartella, 'materiale');
    fs.mkdirSync(materiale);
    const esportata = await js('return invoke("esporta", { slot: [7, 42, 250], dove: arguments[0] }).then((r) => r.cartella);', materiale);
    const [uno] = fs.readdirSync(esportata).map((f) => path.join(esportata, f));
    const byte = fs.readFileSync(uno);
    const lasciati = path.join(cartella, 'lasciati');
    fs.mkdirSync(lasciati);
    const percorsi = Array.from({ length: FILE }, (_, i) => path.join(lasciati, `b${String(i).padStart(5, '0')}.quiverel`));
    for (const p of percorsi) fs.writeFileSync(p, byte);

    const radice = path.join(cartella, 'lavoro');
    await js(`return invoke('cartella_scegli', { percorso: arguments[0] })
      .then((r) => { CARTELLA = r.scelta; return null; });`, radice);
    const grande = path.join(cartella, 'grande');
    fs.mkdirSync(grande);
    for (let i = 0; i < NELLA_CARTELLA; i++) fs.writeFileSync(path.join(grande, `c${String(i).padStart(5, '0')}.quiverel`), byte);

    const lascia = await fase(`window.__SHELL__.__evento('shell://drag-drop', JSON.stringify({ paths: arguments[0] }));`,
      `cartellaMostrata === CARTELLA.imports && !lavoroAperto() && righeLoc.length === ${FILE}`,
      percorsi);
    const righeImports = await js('return righeLoc.length;');
    if (righeImports !== FILE) throw new Error(`the pane shows ${righeImports} rows of Imports, not ${FILE}`);
    const elenca = await fase('apriPercorso(arguments[0]);',
      `cartellaMostrata === arguments[0] && !lavoroAperto() && righeLoc.length === ${NELLA_CARTELLA}`, grande);

    console.log(`files dropped ${FILE}, listed ${NELLA_CARTELLA}`);
    stampa('folder', elenca);
    stampa('import', lascia);
  } finally {
    await run.fine();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
