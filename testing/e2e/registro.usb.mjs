// A library whose unit registry cannot be read, end to end: the real program
// with the instrument emulator as /dev/ttyACM0 (testing/virtual-usb, as
// root) on a prepared library whose unita.txt is garbage and whose newest
// backup is cut short. The board turns up; the unit sheet says which file
// could not be read and why (it stays in place until the user answers) and
// offers the library's unit folder instead of starting
// a new one. While the question is unanswered nothing is filed: the reading
// of the new connection waits, a Read is refused pointing at the question,
// and no folder appears in the library. Joining the folder brings back its
// backups (the newest readable reading with a word about the damaged one,
// and the backups list marking it), then the held reading runs into it.
// Once in the light theme and once in the dark, for screenshots.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi, avviaNelTema, cartellaLibreria, cartellaFoto, cartellaTemporanea, chiudiFinestra, comandiDellaPagina,
  DIMENSIONI, fotografaAlleDimensioni,
} from './aiuti.mjs';
import { letturaFinita as lettura, preparaBanco } from './banco_usb.mjs';
import { dalMenu } from './menu.mjs';

const PREPARA = process.env.QL_PREPARA;
const FOTO = cartellaFoto();
// The emulator's USB serial, which the prepared registry named.
const SERIE = '000102030405060708090A0B';
const CARTELLA = 'Studio Quiverel';
const DATA = String.raw`\d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?`;
const RIFIUTO = 'Say which Quiverel this is first: click MISSING SERIAL, under its name.';
const GUASTO = '\x01\x02garbage\xff\n';

let programma;
let run = null;
let d;

const { js, $, testo, visibile } = comandiDellaPagina(() => d);

const fotografa = (nome) => fotografaAlleDimensioni(d, FOTO, nome);

// A library as readings left it, already on the current scheme (so the
// start-up has nothing to update), then damaged by hand: the registry
// overwritten with garbage, and a backup one minute newer than the reading
// whose manifest is cut short.
function preparaLibreria(casa) {
  const lib = cartellaLibreria(casa);
  const preparata = JSON.parse(execFileSync(PREPARA, [lib, SERIE, '500'], { encoding: 'utf8' }));
  assert.equal(preparata.cartella, CARTELLA);
  fs.writeFileSync(path.join(lib, 'impronta.txt'), 'quiverel-impronta 2\n');
  fs.writeFileSync(path.join(lib, 'unita.txt'), Buffer.from(GUASTO, 'latin1'));
  const fotografie = path.join(lib, CARTELLA, 'snapshots');
  const manifesto = fs.readFileSync(path.join(fotografie, `${preparata.fotografia}.txt`), 'utf8');
  const [, a, mo, g, h, mi, s] = preparata.fotografia.match(/^(\d{4})-(\d\d)-(\d\d)_(\d\d)-(\d\d)-(\d\d)$/).map(Number);
  const dopo = new Date(Date.UTC(a, mo - 1, g, h, mi + 1, s));
  const due = (n) => String(n).padStart(2, '0');
  const nuova = `${dopo.getUTCFullYear()}-${due(dopo.getUTCMonth() + 1)}-${due(dopo.getUTCDate())}_`
    + `${due(dopo.getUTCHours())}-${due(dopo.getUTCMinutes())}-${due(dopo.getUTCSeconds())}`;
  fs.writeFileSync(path.join(fotografie, `${nuova}.txt`), manifesto.slice(0, manifesto.length - 40));
  return { lib, preparata };
}

const letturaFinita = () => lettura(d, 'the automatic reading');

// The folders of the library, by name.
const cartelle = (lib) => fs.readdirSync(lib, { withFileTypes: true }).filter((e) => e.isDirectory())
  .map((e) => e.name).sort();

async function registroPerso(tema) {
  const casa = cartellaTemporanea();
  const { lib, preparata } = preparaLibreria(casa);
  const prima = cartelle(lib);
  run = await avviaNelTema(programma, casa, tema);
  d = run.driver;

  // The board turns up: the unit sheet asks, over the working-folder sheet
  await attendi(() => visibile('sheetUnita'), 30000, 'the unit sheet');
  assert.equal(await testo('unitaTitolo'), 'Which Quiverel is this?');
  const sotto = await testo('unitaSotto');
  // the file's name, not the library's whole path
  const letto = sotto.match(/^The list of your instruments, (.+?), could not be read: (.+?)\. Nothing in it is lost: /);
  assert.ok(letto, sotto);
  assert.equal(letto[1], 'unita.txt');
  assert.equal(letto[2], 'it is not UTF-8 text');
  // asking moves nothing: the registry stays where it was, as it was
  assert.equal(fs.readFileSync(path.join(lib, letto[1]), 'latin1'), GUASTO);
  const scelte = await js('return [...document.querySelectorAll("#unitaScelte label")].map((l) => l.textContent);');
  assert.equal(scelte.length, 2, scelte.join('|'));
  assert.equal(scelte[0], 'A different instrumentstarts its own history');
  assert.match(scelte[1], new RegExp(`^${CARTELLA}2 backups, the newest readable one from ${DATA}$`));
  // nothing was registered by itself
  assert.equal((await js('return invoke("unita_stato");')).unita, null);

  // The connection is settled (its firmware and Program asked) and two more
  // polls go by: the reading that would follow waits for the answer, and no
  // folder is started for the board.
  await attendi(() => js(`return programmaDi === "${SERIE}";`), 30000, 'the connection to settle');
  await new Promise((r) => setTimeout(r, 7000));
  assert.equal(await js('return righeQvr.length;'), 0);
  assert.equal(await js('return document.querySelector("#btnLeggi .lab").textContent;'), 'Read');
  assert.deepEqual(cartelle(lib), prima, 'no folder started while the question is open');
  await fotografa(`registro-perso-${tema}`);

  // "Not now", then Read: refused, pointing at the question
  await $('#sheetUnita [data-chiudi]').click();
  await attendi(async () => !(await visibile('sheetUnita')), 10000, 'the sheet to close');
  await $('#btnLeggi').click();
  await attendi(async () => (await testo('piedeDx')) === RIFIUTO, 5000, 'the refusal in the footer');
  await fotografa(`registro-rifiuto-${tema}`);
  assert.equal(await js('return righeQvr.length;'), 0);
  assert.deepEqual(cartelle(lib), prima, 'no folder started after "Not now"');

  // The serial chip asks again; the choice joins the folder
  await $('#mancaSerie').click();
  await attendi(() => visibile('sheetUnita'), 10000, 'the unit sheet again');
  assert.equal(await testo('unitaTitolo'), 'Which Quiverel is this?');
  await (await d.findElements(By.css('#unitaScelte input[name="qualeUnita"]')))[1].click();
  assert.equal(await js('return document.getElementById("unitaNome").value;'), 'Quiverel');
  await $('#unitaOk').click();
  await attendi(async () => !(await visibile('sheetUnita')), 10000, 'the sheet to close');

  const unita = await js('return invoke("unita_stato");');
  assert.equal(unita.unita.cartella, CARTELLA);
  assert.deepEqual(unita.unita.uid, [SERIE]);
  assert.equal(unita.registro_illeggibile, null);
  // the answer made a new registry: the old one is kept beside it
  const tenuti = fs.readdirSync(lib).filter((n) => n.startsWith('unita.txt.unreadable-'));
  assert.equal(tenuti.length, 1, tenuti.join('|'));
  assert.equal(fs.readFileSync(path.join(lib, tenuti[0]), 'latin1'), GUASTO, 'the registry is kept as it was');

  // The joined folder's newest readable backup comes back, and the damaged one is named
  const avviso = new RegExp(`^The latest backup, from (${DATA}), is damaged \\(line \\d+: .+\\): `
    + 'an older one is shown\\.$');
  await attendi(async () => avviso.test(await testo('piedeDx')), 15000, 'the word about the damaged backup');
  const danneggiata = (await testo('piedeDx')).match(avviso)[1];
  await fotografa(`registro-unito-${tema}`);

  // then the held reading runs, into the joined folder
  await letturaFinita();
  assert.deepEqual(cartelle(lib), prima, 'the reading went to the joined folder');
  const letta = await js('return ultimaLettura;');
  assert.ok(Date.now() - letta < 120000, `a fresh reading (${new Date(letta).toISOString()})`);

  // Its backups: the damaged one marked and not loadable, the prepared reading loadable
  assert.deepEqual(await dalMenu(d, 'ripristina'), ['ripristina']);
  await attendi(() => visibile('sheetCopie'), 10000, 'the backups sheet');
  const righe = await js(`return [...document.querySelectorAll("#listaCopie .bal-r")]
    .map((r) => ({ testo: r.textContent, copia: r.dataset.copia ?? null }));`);
  const rotte = righe.filter((r) => r.copia === null);
  assert.equal(rotte.length, 1, JSON.stringify(righe));
  // named with its seconds once the reading's own backup shares its minute
  assert.match(rotte[0].testo, new RegExp(`^—${danneggiata}(:\\d\\d)? — damaged: line \\d+: .+ · it cannot be loaded$`));
  assert.ok(righe.some((r) => r.copia === preparata.fotografia), JSON.stringify(righe));
  await $('#listaCopie .danneggiata').click();
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await visibile('sheetCopie'), true, 'a click on the damaged backup opens nothing');
  assert.equal(await visibile('sheetEsito'), false);
  await fotografa(`copie-danneggiata-${tema}`);

  assert.equal(await chiudiFinestra(run), 0);
  run = null;
}

before(() => {
  assert.ok(PREPARA, 'QL_PREPARA names the library preparer');
  ({ programma } = preparaBanco());
});

after(async () => {
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('an unreadable unit registry: the sheet offers the library folder, nothing is filed until the user answers, and joining it brings back its backups', async () => {
  await registroPerso('light');
});

test('the same in the dark theme', async () => {
  await registroPerso('dark');
  for (const nome of ['registro-perso', 'registro-rifiuto', 'registro-unito', 'copie-danneggiata']) {
    for (const tema of ['light', 'dark']) {
      for (const [w, h] of DIMENSIONI) {
        assert.ok(fs.statSync(path.join(FOTO, `${nome}-${tema}-${w}x${h}.png`)).size > 1000, `${nome}-${tema}`);
      }
    }
  }
});
