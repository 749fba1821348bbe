// Work not yet written, end to end with the instrument on the cable (the
// emulator as /dev/ttyACM0 and the TRIVO stand-in, inside
// testing/virtual-usb's namespace): the window's close button asks about a
// pending Program change and a changed Set List before the window goes; the
// Set List change, kept in the library, survives the next start's reading;
// the age the bar tells is when the instrument was last read, also when
// that reading kept no new backup. A close during a write waits for it;
// a write that stops meanwhile (the cable pulled, through the emulator's
// control pipe) stays on screen, and so does the window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaFoto, chiudiFinestra, comandiDellaPagina, corseDiTrivo,
  fotografaAlleDimensioni, premiSync,
} from './aiuti.mjs';
import { emulatore, letturaFinita as lettura, preparaBanco, preparaCavo, ricollega } from './banco_usb.mjs';
import { chiediChiusura } from './menu.mjs';

const FOTO = cartellaFoto();
const RIMASTA = 'The window stayed open so that you can see this.';
// Longer than the shell waits for the page's answer.
const OLTRE_ATTESA = 4000;
const DOMANDA = 'This will drop 1 pending Program change. Your changes to Set List L1 are kept, not yet written.';
const TENUTE = 'Programs read. Your changes to Set List L1 are kept, not yet written.';

let cavo;
let programma;
let statoTrivo;
let casa;
let run = null;
let d;
let primaLettura;
let secondaLettura;

const { js, testo, visibile } = comandiDellaPagina(() => d);

async function apri(tema = 'light') {
  run = await avviaNelTema(programma, casa, tema);
  d = run.driver;
}

async function chiudi() {
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
}

// The automatic reading of a start, to its end with the Set List step.
const letturaFinita = (cosa) => lettura(d, cosa, 'lettoDaSolo && strumentoInUso === null');

// A pending rename of P002 and of Set List L1, as the page's gestures send them.
async function modificaProgrammaELista() {
  await js('return invoke("rinomina", { slot: 2, nome: "not written" }).then((r) => aggiorna(r));');
  await js('return invoke("lista_nome", { numero: 1, nome: "encore" }).then((l) => { LISTE = l; disegnaListe(); });');
  await attendi(async () => JSON.stringify(await js('return listeDaScrivere;')) === '[1]', 10000, 'L1 pending');
}

async function domandaMostrata() {
  await attendi(() => visibile('sheetEsito'), 10000, 'the close question');
  assert.equal(await testo('esitoTitolo'), 'Close without writing?');
  assert.equal(await testo('esitoTesto'), DOMANDA);
}

// Close anyway: the window goes with the click, so the driver may lose the
// answer to it.
async function chiudiComunque() {
  await (await d.findElement(By.id('confSi'))).click().catch(() => {});
  assert.equal((await run.esito(30000)).status, 0);
  await run.fine();
  run = null;
}

const copie = () => js('return invoke("copie").then((c) => c.length);');

// `quante` pending renames, as the page's gestures send them.
async function rinominaMolti(quante, prefisso) {
  await js(`const [n, p] = arguments;
    return (async () => {
      for (let s = 1; s <= n; s++) await invoke("rinomina", { slot: s, nome: p + s });
      await aggiorna();
    })();`, quante, prefisso);
  assert.equal(await js('return bilancio.da_scrivere;'), quante);
}

// The write sheet's Write to Quiverel, clicked, on to the writing itself.
// `finoAllaScrittura`: returns once the safety copy has given way to the
// writing, else at once after the click.
async function scrivi({ finoAllaScrittura = true } = {}) {
  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 15000, 'the plan');
  await (await d.findElement(By.id('syncVai'))).click();
  if (!finoAllaScrittura) return;
  await attendiLavoro(d, async () => (await testo('lavoroFase')) === 'Writing, and reading each one back', 120000, 'the write');
}

before(() => {
  cavo = preparaCavo();
  ({ programma, stato: statoTrivo, casa } = preparaBanco({ emulatore: true }));
});

after(async () => {
  cavo.rimetti();
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a first start reads the instrument and its Set Lists', async () => {
  await apri();
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await (await d.findElement(By.id('cartellaOk'))).click();
  await letturaFinita('the first reading');
  await attendi(() => js('return LISTE !== null && LISTE.mai_lette === false;'), 60000, 'the Set Lists of the first reading');
  assert.equal(await copie(), 1);
  primaLettura = await js('return ultimaLettura;');
});

test('the close button with a Program and a Set List change asks, and Cancel keeps both', async () => {
  await modificaProgrammaELista();
  chiediChiusura();
  await domandaMostrata();
  await assert.rejects(run.esito(OLTRE_ATTESA), /timed out waiting for the program to end/);
  assert.equal(await js('return document.activeElement.id;'), 'confNo');
  await fotografaAlleDimensioni(d, FOTO, 'chiusura-light');

  await (await d.findElement(By.id('confNo'))).click();
  assert.equal(await visibile('sheetEsito'), false);
  await assert.rejects(run.esito(OLTRE_ATTESA), /timed out waiting for the program to end/);
  assert.deepEqual(await js('return [bilancio.da_scrivere, listeDaScrivere, LISTE.liste[0].nome];'), [1, [1], 'encore']);
});

test('Close anyway ends the program with status 0', async () => {
  chiediChiusura();
  await domandaMostrata();
  await chiudiComunque();
});

test('the next start reads the Programs and keeps the Set List change, pending', async () => {
  // Well past the first reading, so that the ages differ.
  await new Promise((r) => setTimeout(r, 2000));
  const corse = corseDiTrivo(statoTrivo).length;
  await apri();
  await letturaFinita('the reading of the new start');
  await attendi(async () => (await js('return avvisoPiede && avvisoPiede.html;')) === TENUTE, 30000, 'the notice');
  assert.deepEqual(await js('return listeDaScrivere;'), [1]);
  assert.equal(await testo('syncLab'), 'Sync (1)');
  const liste = await js('return invoke("liste_leggi");');
  assert.equal(liste.liste[0].nome, 'encore');
  // The other lists are taken from the instrument, as they hold no edit.
  assert.ok(corseDiTrivo(statoTrivo).slice(corse).includes('download_all_setlists'), corseDiTrivo(statoTrivo).join('|'));
  // the Program change went with the window, as the question said
  assert.equal(await js('return bilancio.da_scrivere;'), 0);

  // the instrument had not changed: no new backup, and the bar tells this reading
  assert.equal(await copie(), 1);
  secondaLettura = await js('return ultimaLettura;');
  assert.ok(secondaLettura > primaLettura);
  assert.equal(await testo('eta'), 'read just now');
  await chiudi();
});

test('a restart without the instrument tells when it was last read, not when its backup was made', async () => {
  cavo.stacca();
  try {
    await apri();
    await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 15000, 'the first poll');
    assert.equal(await js('return righeQvr.length;'), 500);
    assert.equal(await js('return ultimaLettura;'), secondaLettura);
    await chiudi();
  } finally {
    cavo.attacca();
  }
});

test('the close question in the dark theme', async () => {
  await apri('dark');
  await letturaFinita('the reading in the dark theme');
  await modificaProgrammaELista();
  chiediChiusura();
  await domandaMostrata();
  await fotografaAlleDimensioni(d, FOTO, 'chiusura-dark');
  await chiudiComunque();
  for (const tema of ['light', 'dark']) {
    for (const [w, h] of [[1180, 760], [940, 560]]) {
      assert.ok(fs.statSync(`${FOTO}/chiusura-${tema}-${w}x${h}.png`).size > 1000, `${tema} ${w}x${h}`);
    }
  }
});

test('a close during a write keeps the window until the write ends, says so over it, then closes', async () => {
  if (run !== null) await chiudi();
  await apri();
  await letturaFinita('the reading before the write');
  const quante = 450;
  await rinominaMolti(quante, 'w');
  // Every text the closing line shows, in order.
  await js(`window.__righeChiusura = [];
    new MutationObserver(() => window.__righeChiusura.push(document.getElementById('chiusuraAttesa').textContent))
      .observe(document.getElementById('chiusuraAttesa'), { childList: true, characterData: true, subtree: true });`);
  await scrivi({ finoAllaScrittura: false });

  chiediChiusura();
  // The write's own count comes with its first slot.
  const avviso = new RegExp(`^Closing when the write ends — \\d+ of ${quante}$`);
  await attendiLavoro(d, async () => (await visibile('chiusuraAttesa')) && avviso.test(await testo('chiusuraAttesa')), 120000,
    'the closing notice');
  // Before it, while the safety copy ran, the line counted the copy, named
  // as such: its count is of the slots copied, not of the slots written.
  const righe = await js('return window.__righeChiusura;');
  assert.ok(righe.some((r) => /^Closing when the write ends — the safety copy, \d+ of \d+$/.test(r)), righe.join('\n'));
  assert.ok(!righe.some((r) => /^Closing when the write ends — \d+ of (?!450$)/.test(r)), righe.join('\n'));
  await assert.rejects(run.esito(OLTRE_ATTESA), /timed out waiting for the program to end/);
  await fotografaAlleDimensioni(d, FOTO, 'chiusura-scrittura');
  // the rest of the write, on a machine that may be busy
  assert.equal((await run.esito(600000)).status, 0);
  await run.fine();
  run = null;

  // everything was written: the next start reads every new name
  await apri();
  await letturaFinita('the reading after the write');
  assert.deepEqual(await js('return [1, 450].map((s) => righeQvr.find((r) => r.slot === s).nome).concat(bilancio.da_scrivere);'),
    ['w1', 'w450', 0]);
  await chiudi();
});

test('a write that stops while a close waits stays on screen with the window, which says why it stayed', async () => {
  if (run !== null) await chiudi();
  await apri();
  await letturaFinita('the reading before the write that stops');
  await rinominaMolti(200, 'x');
  await scrivi();

  chiediChiusura();
  await attendi(async () => /^Closing when the write ends — \d+ of 200$/.test(await testo('chiusuraAttesa')), 30000,
    'the closing notice');
  // The cable comes out a few slots later.
  emulatore('unplug-after 600');
  await attendi(async () => (await visibile('sheetEsito')) && (await testo('esitoTitolo')) !== '', 120000, 'the write to stop');
  assert.equal(await testo('esitoTitolo'), 'The write stopped');
  assert.match(await testo('esitoTesto'), /\n\nI stopped at slot \d{3}: \d+ written and read back\./);
  // Why the window stayed is said at the foot of the result, not over it.
  await attendi(() => visibile('rimastaFoglio'), 10000, 'why the window stayed');
  assert.equal(await testo('rimastaFoglio'), RIMASTA);
  assert.equal(await js('return document.getElementById("rimastaFoglio").closest(".sheet").id;'), 'sheetEsito');
  assert.equal(await visibile('chiusuraAttesa'), false);
  assert.equal(await js('return chiusuraInAttesa;'), null, 'the close is given up');
  await fotografaAlleDimensioni(d, FOTO, 'chiusura-rimasta');

  // A key of the user's leaves both: the line goes with the sheet.
  await d.actions().sendKeys(Key.TAB).perform();
  assert.equal(await visibile('rimastaFoglio'), true);
  assert.equal(await visibile('sheetEsito'), true);
  assert.equal(await testo('esitoTitolo'), 'The write stopped');
  // Closed again, the window asks about what is still pending, and goes.
  assert.ok(await js('return bilancio.da_scrivere > 0;'));
  chiediChiusura();
  await attendi(async () => (await testo('esitoTitolo')) === 'Close without writing?', 10000, 'the close question');
  await chiudiComunque();

  // The cable back in, for whatever runs after.
  await ricollega();
});
