// Start benchmark: from the program's start to its page painted, beside the
// same page in a bare WebKitGTK window (finestra_nuda: the program's page
// files, window and view settings, nothing of the program behind them), the
// floor. Both run under Xvfb, in turns, without a driver; a probe in the web
// view (sonda.h; put into the program, unchanged, with LD_PRELOAD) tells
// when the page's first drawing is painted. The program starts over a
// prepared 500-slot library and keeps its home from one start to the next,
// as a user's does. Prints the medians of AVVII starts each and, last,
// `start_vs_bare R`.
//
// Run by hand: build/bench/start_bench (which sets the paths below).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  PROGRAMMA, ambiente, avviaInGruppo, cartellaLibreria, cartellaTemporanea, fermaGruppo,
} from '../../testing/e2e/aiuti.mjs';
import { mediana, ms, raster } from '../misure.mjs';

const PREPARA = process.env.QL_PREPARA;
const SONDA = process.env.QL_SONDA;
const NUDA = process.env.QL_FINESTRA_NUDA;
const SERIE = 'QV7F3A21B9';
const SLOT = 500;
const AVVII = Number(process.env.QL_AVVII || 10);
// The first starts fill the system's and WebKit's caches: not counted.
const RISCALDO = 2;
const ATTESA_MS = 60000;
const RIGA = 'sonda-avvio ';

const ora = () => performance.timeOrigin + performance.now();

// Starts `comando` and answers the time from just before its start to the
// probe's painted page, in ms; the process and all it started are ended.
async function unAvvio(comando, argomenti, env) {
  const t0 = ora();
  const p = avviaInGruppo(comando, argomenti, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errore = '';
  try {
    const t1 = await new Promise((resolve, reject) => {
      const limite = setTimeout(() => reject(new Error(`no painted page within ${ATTESA_MS / 1000} s`)), ATTESA_MS);
      let resto = '';
      p.stderr.setEncoding('utf8');
      p.stderr.on('data', (d) => {
        resto += d;
        const righe = resto.split('\n');
        resto = righe.pop();
        for (const r of righe) {
          if (r.startsWith(RIGA)) {
            clearTimeout(limite);
            resolve(Number(r.slice(RIGA.length)));
          } else {
            errore += `${r}\n`;
          }
        }
      });
      p.finito.then(({ codice, segnale }) => {
        clearTimeout(limite);
        reject(new Error(`ended (${codice ?? segnale}) before its page was painted`));
      });
    });
    return t1 - t0;
  } catch (e) {
    throw new Error(`${path.basename(comando)}: ${e.message}\n${errore}`);
  } finally {
    await fermaGruppo(p);
  }
}

async function main() {
  if (!PREPARA || !SONDA || !NUDA) throw new Error('QL_PREPARA, QL_SONDA and QL_FINESTRA_NUDA name the helpers');
  // The page files of the program measured, as its build staged them.
  const pagina = path.join(path.dirname(PROGRAMMA), 'ui-assets');
  if (!fs.existsSync(path.join(pagina, 'index.html'))) throw new Error(`no page files in ${pagina}`);
  const cartella = cartellaTemporanea();
  execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)], { encoding: 'utf8' });
  const programma = () => unAvvio(PROGRAMMA, [], ambiente(cartella, { LD_PRELOAD: SONDA }));
  const nuda = () => unAvvio(NUDA, [pagina, path.join(cartella, 'nuda')], ambiente(cartella));

  const tempi = { programma: [], nuda: [] };
  for (let i = 0; i < RISCALDO + AVVII; i++) {
    // In turns, each first every other time: neither always follows the other.
    const giro = i % 2 ? [['nuda', nuda], ['programma', programma]] : [['programma', programma], ['nuda', nuda]];
    for (const [chi, avvia] of giro) {
      const t = await avvia();
      if (i >= RISCALDO) tempi[chi].push(t);
    }
  }
  fs.rmSync(cartella, { recursive: true, force: true });

  const p = mediana(tempi.programma);
  const n = mediana(tempi.nuda);
  const campo = (xs) => `${ms(Math.min(...xs))}-${ms(Math.max(...xs))}`;
  console.log(`starts ${AVVII} each, raster ${raster()}`);
  console.log(`start_bare_ms ${ms(n)}  (range ${campo(tempi.nuda)}; the same page in a bare WebKitGTK window)`);
  console.log(`start_program_ms ${ms(p)}  (range ${campo(tempi.programma)})`);
  console.log(`start_vs_bare ${(p / n).toFixed(3)}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
