// Start-up of the shipped program: what it writes to standard error, the
// dialogs it shows before its window, and the exit status, with prepared
// libraries.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  PROGRAMMA, ambiente, avvia, cartellaLibreria, cartellaTemporanea, esegui, nellaPagina,
} from './aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;

function scrivi(file, testo) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, testo);
}

test('a first start writes nothing, and closing the window ends with status 0', async () => {
  const run = await avvia(PROGRAMMA, cartellaTemporanea());
  try {
    await run.driver.close();
    assert.deepEqual(await run.esito(), { status: 0, stderr: '' });
  } finally {
    await run.fine();
  }
});

test('upkeep reports go to standard error and the start goes on', async () => {
  const cartella = cartellaTemporanea();
  scrivi(path.join(cartella, 'Music', 'Quiverel', 'nota.txt'), 'x');
  const run = await avvia(PROGRAMMA, cartella);
  try {
    await run.driver.close();
    const { status, stderr } = await run.esito();
    assert.equal(status, 0);
    const righe = stderr.split('\n');
    assert.equal(righe[0], `libreria: libreria spostata in ${cartellaLibreria(cartella)}`);
    assert.match(righe[1], /^library: identita' dei suoni aggiornata: 0 unita', /);
    assert.equal(righe.length, 3);
    assert.ok(fs.existsSync(path.join(cartellaLibreria(cartella), 'nota.txt')));
  } finally {
    await run.fine();
  }
});

// Temporary files that killed runs left: those of a writer that has ended
// and still for minutes go at start, with one line saying how many; a live
// writer's (this test's own pid, which is no run of the program) and a
// young one stay.
test('leftovers of earlier runs are removed at start, and counted', async () => {
  const cartella = cartellaTemporanea();
  const libreria = cartellaLibreria(cartella);
  const lavoro = path.join(cartella, 'Quiverel');
  // A process that has ended: its pid is one the system hands out, and no
  // process holds it now.
  const morto = spawnSync('true').pid;
  const ore_fa = new Date(Date.now() - 3600 * 1000);
  const avanzi = [
    [path.join(libreria, `.unita.txt.${morto}.tmp`), true],
    [path.join(libreria, 'A1B2', 'objects', `.ab.obj.${morto}.tmp-2`), true],
    [path.join(lavoro, 'Exports', '2024-02-29_23-59-59', `.000_Init.quiverel.${morto}.tmp`), true],
    [path.join(lavoro, 'Imports', `.m3.quiverel.${morto}.tmp`), true],
    [path.join(lavoro, 'Imports', `.m3.quiverel.${process.pid}.tmp`), false],
    [path.join(libreria, `.giovane.txt.${morto}.tmp`), false],
  ];
  for (const [file] of avanzi) {
    scrivi(file, 'part');
    if (!file.includes('giovane')) fs.utimesSync(file, ore_fa, ore_fa);
  }
  fs.mkdirSync(path.join(lavoro, 'Packs'), { recursive: true });
  scrivi(path.join(libreria, 'impostazioni.txt'), `quiverel-impostazioni 1\ncartella ${lavoro}\n`);
  scrivi(path.join(libreria, 'impronta.txt'), 'quiverel-impronta 2\n');
  const run = await avvia(PROGRAMMA, cartella);
  try {
    await run.driver.close();
    const { status, stderr } = await run.esito();
    assert.equal(status, 0);
    assert.equal(stderr, 'leftovers: removed 4 temporary files that earlier runs left unfinished\n');
    for (const [file, via] of avanzi) assert.equal(fs.existsSync(file), !via, file);
  } finally {
    await run.fine();
  }
});

// The start-up upkeep's dialog comes before the window: found by its title
// once it is on screen, and closed with the Return key as a user would.
// Answers the window's id.
const xdo = (...a) => execFileSync('xdotool', a, { encoding: 'utf8' }).trim();
const TITOLO_DIALOGO = '^Quiverel Librarian: library$';

function dialogoAperto() {
  try {
    return xdo('search', '--onlyvisible', '--name', TITOLO_DIALOGO).split('\n')[0];
  } catch {
    return '';  // xdotool ends with 1 when no window matches
  }
}

// `finito`, when given, is the program's end: a program that ends before
// any dialog came fails the wait with what it wrote.
async function chiudiDialogoDiAvvio(finito = null) {
  let fine_programma = null;
  if (finito) finito.then((r) => { fine_programma = r; }, (e) => { fine_programma = { errore: String(e) }; });
  const fine = Date.now() + 90000;
  let w = dialogoAperto();
  while (!w) {
    if (fine_programma) throw new Error(`the program ended with no dialog: ${JSON.stringify(fine_programma)}`);
    if (Date.now() > fine) throw new Error('the start-up dialog never came');
    await new Promise((r) => setTimeout(r, 200));
    w = dialogoAperto();
  }
  xdo('windowfocus', '--sync', w);
  xdo('key', 'Return');
  while (dialogoAperto()) {
    if (Date.now() > fine) throw new Error('the start-up dialog did not close');
    await new Promise((r) => setTimeout(r, 200));
  }
  return w;
}

// A library as the program's own readings leave it, without the marker of
// its scheme, so that starting the program updates it.
function libreriaDaAggiornare(cartella) {
  const libreria = cartellaLibreria(cartella);
  execFileSync(PREPARA, [libreria, 'QV0032', '20'], { encoding: 'utf8' });
  const snapshots = path.join(libreria, 'Studio Quiverel', 'snapshots');
  const manifesto = path.join(snapshots, fs.readdirSync(snapshots).find((f) => f.endsWith('.txt')));
  return { libreria, manifesto };
}

test('a damaged manifest in a library to update is named in a dialog, and the program starts', async () => {
  const cartella = cartellaTemporanea();
  const { libreria, manifesto } = libreriaDaAggiornare(cartella);
  // Four stray bytes at the end, which are no UTF-8.
  fs.appendFileSync(manifesto, Buffer.from([0xc3, 0x28, 0xa0, 0xa1]));
  const danneggiato = fs.readFileSync(manifesto);

  const avviato = avvia(PROGRAMMA, cartella);
  avviato.catch(() => {});  // awaited below, once the dialog is closed
  await chiudiDialogoDiAvvio();
  const run = await avviato;
  try {
    // The page came up, and the backup is listed as damaged, with the reason.
    const copie = await nellaPagina(run.driver,
      'return invoke("ricorda_unita", { serie: "QV0032" }).then(() => invoke("copie"));');
    assert.equal(copie.length, 1);
    assert.equal(copie[0].danneggiata, 'it is not UTF-8 text');
    await run.driver.close();
    const { status, stderr } = await run.esito();
    assert.equal(status, 0);
    const righe = stderr.trimEnd().split('\n');
    assert.match(righe[0], /^library: identita' dei suoni aggiornata: 1 unita', /);
    assert.equal(righe[1], `library: damaged: ${manifesto}: it is not UTF-8 text`);
    assert.equal(righe.length, 2);
    // The file is carried into the updated library as it was; the library
    // as it was is kept beside it.
    assert.deepEqual(fs.readFileSync(manifesto), danneggiato);
    assert.ok(fs.readdirSync(path.dirname(libreria)).some((n) => n.startsWith('Quiverel Librarian - prima della migrazione ')));
  } finally {
    await run.fine();
  }
});

// A folder made read-only for the program alone, in a mount namespace of its
// own: the tests run as root, whom file modes do not stop.
function conCartellaDiSolaLettura(cartella) {
  const prova = spawnSync('unshare', ['-m', 'true']);
  return prova.status === 0
    ? ['-m', 'sh', '-c', 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" "$1" && exec "$2"',
      'sh', cartella, PROGRAMMA]
    : null;
}

test('a library that cannot be updated stops the start with a dialog and status 1', async (t) => {
  const cartella = cartellaTemporanea();
  const { libreria } = libreriaDaAggiornare(cartella);
  const madre = path.dirname(libreria);
  const argomenti = conCartellaDiSolaLettura(madre);
  if (!argomenti) {
    t.skip('a private mount namespace needs root');
    return;
  }
  const prima = execFileSync('find', [libreria, '-type', 'f', '-exec', 'sha256sum', '{}', '+'],
    { encoding: 'utf8' });
  const finito = esegui('unshare', ambiente(cartella), 120000, argomenti);
  finito.catch(() => {});
  await chiudiDialogoDiAvvio(finito);
  const { status, stderr } = await finito;
  assert.equal(status, 1);
  assert.equal(stderr,
    'Quiverel Librarian could not update its library.\n\n' +
    `The folder ${libreria} - in migrazione could not be created: Read-only file system (os error 30).\n` +
    `Make the folder ${madre} writable, then start Quiverel Librarian again.\n\n` +
    'Your library has NOT been touched.\n');
  assert.equal(execFileSync('find', [libreria, '-type', 'f', '-exec', 'sha256sum', '{}', '+'],
    { encoding: 'utf8' }), prima);
  assert.deepEqual(fs.readdirSync(madre), ['Quiverel Librarian']);
});

test('a shell that cannot start writes the start failure text and ends with 1', async () => {
  const cartella = cartellaTemporanea();
  const env = ambiente(cartella);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const { status, stderr } = await esegui(PROGRAMMA, env);
  assert.equal(status, 1);
  assert.equal(stderr,
    'Quiverel Librarian could not start.\n\n' +
    'cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n');
  assert.equal(fs.existsSync(path.join(cartella, 'lad')), false);
});
