// Start-up of the shipped program: what it writes to standard error and the
// exit status, with prepared libraries.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  PROGRAMMA, ambiente, avvia, cartellaLibreria, cartellaTemporanea, esegui,
} from './aiuti.mjs';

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

test('a library that cannot be updated stops the start with status 1', async () => {
  const cartella = cartellaTemporanea();
  const unita = path.join(cartellaLibreria(cartella), 'QV1');
  scrivi(path.join(unita, 'objects', 'aa', 'a'.repeat(62)), 'not a program');
  scrivi(path.join(unita, 'snapshots', 's.txt'), `ref ${'b'.repeat(64)}\n`);
  const { status, stderr } = await esegui(PROGRAMMA, ambiente(cartella));
  assert.equal(status, 1);
  assert.equal(stderr,
    'Quiverel Librarian could not update its library.\n\n' +
    's.txt: object bbbbbbbbbbbb is missing — non scambio niente\n\n' +
    'Your library has NOT been touched.\n');
  assert.equal(fs.readFileSync(path.join(unita, 'snapshots', 's.txt'), 'utf8'),
    `ref ${'b'.repeat(64)}\n`);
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
