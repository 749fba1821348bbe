// A reading the library cannot keep, end to end: the real program with the
// instrument emulator as /dev/ttyACM0 (testing/virtual-usb, as root) and a
// folder standing where the list of instruments belongs. The cached reading
// cannot be looked up, and the footer says why the pane stays empty; the
// automatic reading still fills the pane, which says over its rows that it
// was not kept as a backup, and why, until the next reading. No
// backup is written anywhere in the library. Screenshots at both window
// sizes go to QL_FOTO.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaLibreria, cartellaFoto, cartellaTemporanea, chiudiFinestra,
  comandiDellaPagina, fotografaAlleDimensioni, lasciaSenzaCartella,
} from './aiuti.mjs';
import { preparaBanco } from './banco_usb.mjs';

const FOTO = cartellaFoto();

let programma;
let run = null;
let d;

const { js, testo } = comandiDellaPagina(() => d);

// Every file under `cartella`, by path.
function file(cartella) {
  return fs.readdirSync(cartella, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile()).map((e) => path.join(e.parentPath ?? e.path, e.name));
}

before(() => {
  ({ programma } = preparaBanco());
});

after(async () => {
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a reading with the list of instruments unreadable is shown, and says it was not kept as a backup and why', async () => {
  const casa = cartellaTemporanea();
  const lib = cartellaLibreria(casa);
  const registro = path.join(lib, 'unita.txt');
  fs.mkdirSync(registro, { recursive: true });
  const perche = `the list of instruments, ${registro}, could not be read: Is a directory (os error 21).`
    + ' Nothing was changed: move it out of the way, then try again.';
  run = await avviaNelTema(programma, casa);
  d = run.driver;
  await lasciaSenzaCartella(d);

  // the board turns up: its cached reading cannot be looked up, and the
  // footer says why nothing is shown
  await attendi(async () => (await testo('piedeDx')).startsWith(`The last reading cannot be shown: ${perche}`),
    30000, 'the word on the cached reading');

  // the automatic reading goes on, and its line says what became of it
  await attendiLavoro(d, () => js('return righeQvr.length === 500 && document.querySelector("#btnLeggi .lab").textContent === "Read";'),
    90000, 'the automatic reading');
  const atteso = `Read, but not kept as a backup: ${perche}`;
  // whole over the rows, inside the window; in short on the bar's line
  const fascia = () => js(`const f = document.getElementById("fermataQvr");
    if (f.hidden) return null;
    const r = f.getBoundingClientRect();
    return { testo: document.getElementById("fermataQvrT").textContent, dentro: r.bottom <= innerHeight && r.right <= innerWidth };`);
  assert.deepEqual(await fascia(), { testo: atteso, dentro: true });
  assert.match(await testo('eta'), /^read just now · not kept as a backup$/);
  assert.equal(await js('return document.getElementById("eta").title;'), atteso);
  assert.equal(await js('return document.getElementById("eta").classList.contains("non-tenuta");'), true);
  await fotografaAlleDimensioni(d, FOTO, 'lettura-senza-copia');

  // the poll that follows draws the line again from the page state
  await new Promise((r) => setTimeout(r, 3500));
  assert.equal((await fascia())?.testo, atteso);
  const copie = file(lib).filter((f) => /[\\/](snapshots|objects)[\\/]/.test(f));
  assert.deepEqual(copie, [], 'no backup written anywhere in the library');
  assert.ok(fs.statSync(registro).isDirectory(), 'the folder stays where it was');

  assert.equal(await chiudiFinestra(run), 0);
  run = null;
});
