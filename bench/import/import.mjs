// Import benchmark: how long the window goes without answering a command
// while 10,000 dropped files are copied into Imports. The real program runs
// under Xvfb; the page sends a cheap command again as soon as each answer
// comes, and the longest gap between two answers during the import is set
// against the longest gap over as long a time with the window idle, in the
// same run. Prints both and, last, `import_gap_vs_idle R`.
//
// Run by hand: build/bench/import_bench [files] (which sets the paths below).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaTemporanea, lasciaSenzaCartella, nellaPagina,
} from '../../testing/e2e/aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const FILE = Number(process.argv[2] || 10000);
// The idle window is measured for at least this long, however quick the
// import.
const QUIETE_MINIMA_MS = 2000;

let d;
const js = (codice, ...args) => nellaPagina(d, codice, ...args);

// A loop of `liste_quante` (answered by the engine at once) in the page,
// each sent when the previous answer comes; `ferma()` ends it and answers
// the answers' times.
const GIRO = `
  window.__giro = { tempi: [], fermo: false };
  const g = window.__giro;
  (async () => {
    while (!g.fermo) {
      await invoke('liste_quante');
      g.tempi.push(performance.now());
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

    // Started in one script and read back once done: a script of the
    // driver may not run for as long as the import can take.
    await js(`${GIRO}
      const pausa = (t) => new Promise((r) => setTimeout(r, t));
      const m = {};
      pausa(300).then(() => {
        m.t0 = performance.now();
        return invoke('importa_file', { percorsi: arguments[0] });
      }).then((r) => {
        m.t1 = performance.now();
        m.copiati = r.copiati;
        m.saltati = r.saltati;
        return pausa(Math.max(m.t1 - m.t0, ${QUIETE_MINIMA_MS}));
      }).then(() => {
        m.t2 = performance.now();
        g.fermo = true;
        m.tempi = g.tempi;
        window.__misura = m;
      }, (e) => { g.fermo = true; window.__misura = { errore: String(e) }; });`, percorsi);
    let misura = null;
    while (misura === null) {
      await new Promise((r) => setTimeout(r, 1000));
      misura = await js('return window.__misura ?? null;');
    }
    if (misura.errore) throw new Error(`importa_file: ${misura.errore}`);
    const durante = buco(misura.tempi, misura.t0, misura.t1);
    const quieto = buco(misura.tempi, misura.t1, misura.t2);
    const risposte = misura.tempi.filter((t) => t > misura.t0 && t < misura.t1).length;
    console.log(`files ${FILE}, copied ${misura.copiati}, refused ${misura.saltati}`);
    console.log(`import_ms ${(misura.t1 - misura.t0).toFixed(0)}`);
    console.log(`answers_during_import ${risposte}`);
    // The import's answer (every row of the folder pane) is the one thing
    // of it the window itself carries; the gap it makes ends at the end.
    console.log(`import_longest_gap_ms ${durante.massimo.toFixed(1)}  (ending ${durante.dove.toFixed(0)} ms in)`);
    console.log(`idle_longest_gap_ms ${quieto.massimo.toFixed(1)}  (the same loop for ${(misura.t2 - misura.t1).toFixed(0)} ms after)`);
    console.log(`import_gap_vs_idle ${(durante.massimo / Math.max(quieto.massimo, 0.1)).toFixed(2)}`);
  } finally {
    await run.fine();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
