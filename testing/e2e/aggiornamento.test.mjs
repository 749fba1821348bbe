// The program's update of itself, for real: the test build (which trusts
// this test's key and certificate authority) installed in a temporary
// folder as `cmake --install` lays it out, a package of a newer build
// signed here with minisign as the README says and served by the loopback
// update server; the program clears at its start what an interrupted
// installation left, checks, installs, starts again from its folder as the
// newer build.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';
import { attendi, avvia, cartellaTemporanea, chiama } from './aiuti.mjs';

const AGGIORNABILE = process.env.QL_AGGIORNABILE;
const NUOVA = process.env.QL_AGGIORNABILE_NUOVA;
const SERVI = process.env.QL_SERVI_AGGIORNAMENTO;

// The program's folder as the installation leaves it.
function installa(binario, cartella) {
  fs.mkdirSync(path.join(cartella, 'trivo'), { recursive: true });
  fs.copyFileSync(binario, path.join(cartella, 'quiverel-librarian'));
  fs.chmodSync(path.join(cartella, 'quiverel-librarian'), 0o755);
  fs.writeFileSync(path.join(cartella, '.quiverel-installazione'), 'quiverel-installazione 1\n');
}

function avviaServer(pacchetto, firma, versione) {
  const p = spawn(SERVI, [pacchetto, firma, versione], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    p.on('error', reject);
    readline.createInterface({ input: p.stdout }).once('line', (riga) => {
      const [endpoint, ca] = riga.split(' ');
      resolve({ endpoint, ca, ferma: () => p.stdin.end() });
    });
  });
}

function righe(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter((r) => r).map((r) => r.split(' '));
}

test('the program updates itself from a signed package and starts again as the new build', async () => {
  const base = cartellaTemporanea();
  const prefisso = path.join(base, 'prefix');
  const cartella = path.join(prefisso, 'lib', 'quiverel-librarian');
  installa(AGGIORNABILE, cartella);

  const pkg = path.join(base, 'pkg');
  installa(NUOVA, path.join(pkg, 'quiverel-librarian'));
  const pacchetto = path.join(base, 'quiverel-librarian-1.1.0.tar.gz');
  execFileSync('tar', ['-czf', pacchetto, '-C', pkg, 'quiverel-librarian']);
  const chiavi = path.join(base, 'chiavi');
  fs.mkdirSync(chiavi);
  execFileSync('minisign', ['-G', '-W', '-p', path.join(chiavi, 'pub'), '-s', path.join(chiavi, 'sec')],
    { stdio: 'ignore' });
  // As the README says: the package named after its version, minisign's own trusted comment.
  execFileSync('minisign', ['-S', '-s', path.join(chiavi, 'sec'), '-m', 'quiverel-librarian-1.1.0.tar.gz'],
    { stdio: 'ignore', cwd: base });
  assert.match(fs.readFileSync(`${pacchetto}.minisig`, 'utf8'),
    /\ntrusted comment: timestamp:\d+\tfile:quiverel-librarian-1\.1\.0\.tar\.gz\t/);

  // What an update and a pack installation killed midway by an earlier
  // process (long gone) left, each folder with the proof beside it that the
  // program made it: cleared, or put back, at the start. Folders under an
  // earlier version's names are cleared only where the installation marker
  // says they held the installed program.
  const morto = 2147483646;
  const segno = 'quiverel-installazione 1\n';
  const conProva = (cartella) => {
    fs.mkdirSync(cartella, { recursive: true });
    fs.writeFileSync(`${cartella}\u00B7segno`, 'quiverel-provvisoria 1\n');
  };
  conProva(path.join(prefisso, 'lib', `.quiverel-librarian\u00B7nuovo\u00B7${morto}`));
  fs.mkdirSync(path.join(prefisso, 'lib', `.quiverel-librarian\u00B7nuovo\u00B7${morto}`, 'trivo'));
  fs.mkdirSync(path.join(prefisso, 'lib', `quiverel-librarian.vecchio.${morto}`), { recursive: true });
  fs.writeFileSync(path.join(prefisso, 'lib', `quiverel-librarian.vecchio.${morto}`, '.quiverel-installazione'), segno);
  const packs = path.join(base, 'Documents', 'Narv', 'Quiverel Librarian', 'programs', 'Packs');
  conProva(path.join(packs, `.Pads 1.0\u00B7incompleto\u00B7${morto}`));
  conProva(path.join(packs, `.Keys 2.0\u00B7incompleto\u00B7${morto}\u00B7vecchio`));
  fs.writeFileSync(path.join(packs, `.Keys 2.0\u00B7incompleto\u00B7${morto}\u00B7vecchio`, 'P001_Keys.quiverel'), 'keys');
  // A pack whose name and version make an earlier version's staging name.
  fs.mkdirSync(path.join(packs, `Pads 2.incompleto.${morto}`), { recursive: true });
  // A folder of the user's under a staging name, with nothing beside it.
  const mia = `.Bass 1.0\u00B7incompleto\u00B7${morto}`;
  fs.mkdirSync(path.join(packs, mia), { recursive: true });
  fs.writeFileSync(path.join(packs, mia, 'P001_Bass.quiverel'), 'mine');
  const chiave = Buffer.from(fs.readFileSync(path.join(chiavi, 'pub'))).toString('base64');

  const server = await avviaServer(pacchetto, `${pacchetto}.minisig`, '1.1.0');
  const rapporto = path.join(base, 'rapporto.txt');
  const run = await avvia(path.join(cartella, 'quiverel-librarian'), base, {
    QL_PROVA_ENDPOINT: server.endpoint,
    QL_PROVA_CHIAVE: chiave,
    QL_PROVA_CA: server.ca,
    QL_PROVA_RAPPORTO: rapporto,
  });
  let pid = null;
  try {
    const [primo] = righe(rapporto);
    assert.equal(primo[0], '1.0.0');
    pid = Number(primo[1]);
    assert.equal(primo[2], path.join(cartella, 'quiverel-librarian'));

    assert.deepEqual(fs.readdirSync(path.dirname(cartella)), ['quiverel-librarian']);
    assert.deepEqual(fs.readdirSync(packs).sort(), [mia, 'Keys 2.0', `Pads 2.incompleto.${morto}`]);
    assert.equal(fs.readFileSync(path.join(packs, mia, 'P001_Bass.quiverel'), 'utf8'), 'mine');
    assert.deepEqual(fs.readdirSync(path.join(packs, 'Keys 2.0')), ['P001_Keys.quiverel']);

    const offerta = await chiama(run.driver, 'controlla_aggiornamento');
    assert.deepEqual(offerta, {
      ok: true,
      valore: {
        versione: '1.1.0', versione_attuale: '1.0.0', note: 'Round trip',
        pubblicato: '2026-11-14 9:05:00.0 +00:00:00',
      },
    });

    // The promise of the install never settles: the program starts again.
    await run.driver.executeScript("window.chiama('installa_aggiornamento', {}); return true;");
    const dopo = await attendi(() => righe(rapporto)[1], 120000, 'the program to start again');
    assert.deepEqual(dopo, ['1.1.0', String(pid), path.join(cartella, 'quiverel-librarian')]);
    assert.deepEqual(fs.readdirSync(path.dirname(cartella)), ['quiverel-librarian']);
    assert.deepEqual(fs.readFileSync(path.join(cartella, 'quiverel-librarian')),
      fs.readFileSync(NUOVA));
  } finally {
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await run.fine();
    server.ferma();
  }
});
