// Writing to the instrument, backups and Set Lists from the page, end to
// end: the real program with the instrument emulator as /dev/ttyACM0 and
// the TRIVO stand-in next to it, inside testing/virtual-usb's namespace.
// The test steers the emulator through its control pipe: slower answers,
// someone saving on the panel, the cable pulled in the middle of a write
// and plugged back in.
//
// The flow: a first start that reads by itself; the Set Lists the stand-in
// holds read in; a write with its balance and progress; a write refused
// because someone saved on the panel, then "Write anyway"; a write that
// stops when the cable is pulled, the instrument plugged back in and the
// interrupted write carried on; backups listed, inspected and loaded; the
// Set Lists edited and written after the Programs; a backup after a Set
// List transfer; then the sheets again in the dark theme, for screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaFoto, chiudiFinestra, chiudiIlFoglioEsito, comandiDellaPagina,
  corseDiTrivo, esitoDelFoglio, premiSync,
} from './aiuti.mjs';
import { emulatore, letturaFinita as lettura, preparaBanco, preparaCavo, ricollega } from './banco_usb.mjs';
import { dalMenu } from './menu.mjs';

const FOTO = cartellaFoto();
const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';
// Requests of one slot read (the load and 80 blocks) and of one slot
// written with its read-back (read, 80 blocks sent, save, read again).
const PER_LETTURA = 81;
const PER_SCRITTURA = 2 * PER_LETTURA + 80 + 1;

let cavo;
let programma;  // a copy of the program, with the stand-in in its trivo folder
let statoTrivo;
let casa;
let run = null;
let d;
let lista1;  // the slots L1 of the instrument plays

const { js, $, testo, visibile } = comandiDellaPagina(() => d);
const corseTrivo = () => corseDiTrivo(statoTrivo);

async function apri(tema = 'light') {
  run = await avviaNelTema(programma, casa, tema);
  d = run.driver;
}

async function chiudi() {
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
}

async function fotografa(nome) {
  fs.writeFileSync(path.join(FOTO, `${nome}.png`), await d.takeScreenshot(), 'base64');
}

const letturaFinita = (cosa) => lettura(d, cosa);

// A reading started by the user, and the Set List reading that follows it.
async function rileggi() {
  const corse = corseTrivo().length;
  await js('LISTE = null; return null;');
  await $('#btnLeggi').click();
  await attendi(async () => (await js('return document.querySelector("#btnLeggi .lab").textContent;')) === 'Reading',
    30000, 'the reading to start');
  await letturaFinita('the reading');
  await attendi(() => corseTrivo().slice(corse).includes('download_all_setlists'), 60000, 'the Set Lists to be read');
  await attendi(() => js('return LISTE !== null && LISTE.mai_lette === false;'), 30000, 'the Set Lists on the page');
}

// The first slots from `da` on that hold a named Program.
const nominati = (da, quanti) => js('return righeQvr.filter((r) => r.slot >= arguments[0] && !r.vuoto)'
  + '.slice(0, arguments[1]).map((r) => r.slot);', da, quanti);

// Edits through the engine, as the page's own gestures send them.
const modifica = (cmd, args) => js('return invoke(arguments[0], arguments[1]).then((r) => aggiorna(r));', cmd, args);

const esitoMostrato = (cosa) => esitoDelFoglio(d, cosa, 120000);

const chiudiEsito = () => chiudiIlFoglioEsito(d);

async function apriScrittura() {
  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
}

const bilancioMostrato = () => js('return [...document.querySelectorAll("#syncBal .bal-r")].map((r) => r.textContent);');

// The Set List file of the stand-in: names and the slot of every position.
function fileListe(liste) {
  const b = Buffer.alloc(2000);
  b.write('QVSL\x01', 0, 'latin1');
  for (let n = 1; n <= 9; n++) {
    const l = liste[n] ?? { nome: `Set List ${n}`, slot: [] };
    b.write(l.nome, 16 * n, 'latin1');
    for (let i = 1; i < 100; i++) b.writeUInt16LE(l.slot[i - 1] ?? 1, 160 + 200 * (n - 1) + 2 * i);
  }
  return b;
}

before(() => {
  cavo = preparaCavo();
  ({ programma, stato: statoTrivo, casa } = preparaBanco({ emulatore: true }));
  // Slot 001 without a name: a position never set (which names 001) then
  // reads as empty, so that lists keep their holes through a read and a write.
  emulatore('save 1');
});

after(async () => {
  cavo.rimetti();
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a first start reads the instrument, then its Set Lists', async () => {
  await apri();
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await letturaFinita('the automatic reading');
  await attendi(() => js('return LISTE !== null;'), 60000, 'the Set Lists of the first reading');
  // Two lists of the instrument's own: L1 plays three sounds, L2 one.
  lista1 = await nominati(20, 3);
  fs.writeFileSync(path.join(statoTrivo, 'setlists.bin'),
    fileListe({ 1: { nome: 'Live', slot: lista1 }, 2: { nome: 'Studio', slot: await nominati(30, 1) } }));
  await rileggi();
  const l = await js('return LISTE.liste.map((l) => [l.nome, l.quante]);');
  assert.deepEqual(l.slice(0, 3), [['Live', 3], ['Studio', 1], ['Set List 3', 0]]);
  assert.deepEqual(await js('return listeDaScrivere;'), []);
});

test('a write shows its balance, then its progress, and refuses edits while it runs', async () => {
  await modifica('rinomina', { slot: 5, nome: 'renamed five' });
  // The sound of L1's first position moves to slot 040: the list follows it.
  await modifica('sposta', { da: lista1[0], a: 40, inserisci: false });
  await apriScrittura();
  assert.equal(await testo('syncTitolo'), 'Write to Quiverel');
  const bal = await bilancioMostrato();
  assert.equal(bal[0], '3Programs written to the instrument');
  assert.equal(bal.at(-1), '0deleted — nothing is ever removed');
  // The rows rest on the reading's backup: the copy reads only the three
  // slots the write changes.
  assert.match(await testo('syncBackup'), /^Before writing anything I will save the 3 slots it writes as they are on the instrument now, into .+; the rest of the instrument is in your backups already\. The copy takes about 0\.1 s, the writing about 0\.5 s\.$/);
  assert.equal(await visibile('syncListe'), false);
  assert.equal(await testo('syncVai'), 'Write to Quiverel');
  await fotografa('scrittura-foglio-light');

  emulatore('latency-us 4000');
  await $('#syncVai').click();
  await attendi(async () => (await visibile('lavoro')) && (await testo('lavoroFase')) === 'Copying what is on the instrument',
    10000, 'the safety copy');
  await attendiLavoro(d, async () => (await testo('lavoroFase')) === 'Writing, and reading each one back'
    && /^[1-3] \/ 3$/.test(await testo('lavoroN')), 60000, 'the write in progress');
  assert.equal(await testo('lavoroNota'), 'Stopping here leaves the instrument half old and half new. The backup is already taken.');
  await fotografa('scrittura-avanzamento-light');
  // The engine itself refuses an edit while the write runs.
  const rifiuto = await js('return invoke("rinomina", { slot: 6, nome: "late" }).then(() => "accepted", (e) => String(e));');
  assert.equal(rifiuto, OCCUPATO);

  const r = await esitoMostrato('the write report');
  emulatore('latency-us 150');
  assert.equal(r.titolo, 'Done');
  // The copy read the three slots as the reading's backup holds them, and kept no new one.
  assert.match(r.testo, new RegExp('^3 slots written and read back\\.\\n\\nEvery one was read back after writing\\. '
    + 'What was there before was already in backup \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d(?::\\d\\d)?: the copy taken before '
    + 'writing found it unchanged since, so no new backup was needed\\.\\n\\nSet Lists: 1 written and read back, 1 slot\\.$'));
  assert.ok(corseTrivo().includes('upload_all_setlists'));
  await chiudiEsito();
  assert.equal(await js('return righeQvr[5].nome + "|" + righeQvr[5].stato;'), 'renamed five|identico');
  assert.equal(await js('return LISTE.liste[0].voci[0].slot;'), 40);
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
  assert.equal(await testo('syncLab'), 'Sync');
});

test('someone saved on the panel: the write is refused, then written anyway', async () => {
  await modifica('rinomina', { slot: 7, nome: 'mine' });
  emulatore('save 7 panel seven');
  await apriScrittura();
  await $('#syncVai').click();
  await attendi(async () => (await visibile('sheetSync')) && (await testo('syncTitolo')) === 'Someone saved on the instrument',
    60000, 'the refusal');
  assert.deepEqual(await bilancioMostrato(), ['1slot changed on the instrument since you read it, and not by this app']);
  assert.equal(await testo('syncCoperti'), 'They are 007.');
  assert.equal(await testo('syncIntro'), 'The safety copy is done. No Program has been written yet.');
  assert.equal(await testo('syncVai'), 'Write anyway');
  assert.equal(await visibile('syncAvviso'), true);
  await fotografa('scrittura-altri-light');
  await $('#syncVai').click();
  const r = await esitoMostrato('the forced write');
  assert.equal(r.titolo, 'Done');
  assert.match(r.testo, /^1 slot written and read back\./);
  await chiudiEsito();
  assert.equal(await js('return righeQvr[7].nome;'), 'mine');
});

test('the cable pulled mid-write: the write stops, and the next Sync shows where', async () => {
  // A fresh reading: the safety copy then reads only the planned slots.
  await rileggi();
  for (const slot of [10, 11, 12]) await modifica('rinomina', { slot, nome: `pulled ${slot}` });
  // The copy of three slots and the first write go through; the cable comes
  // out while slot 011 is being sent.
  emulatore(`unplug-after ${3 * PER_LETTURA + PER_SCRITTURA + 40}`);
  await apriScrittura();
  await $('#syncVai').click();
  const r = await esitoMostrato('the stopped write');
  assert.equal(r.titolo, 'The write stopped');
  assert.match(r.testo, /\n\nI stopped at slot 011: 1 written and read back\. Everything that was there before is in the backup \d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?\.$/);
  await chiudiEsito();
  // the pending changes stay, the one written is no longer pending
  assert.equal(await js('return bilancio.da_scrivere;'), 2);
  // and the write that stopped is said over the rows
  assert.equal(await visibile('fasciaInterrotta'), true);

  cavo.stacca();
  await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 15000, 'the instrument to go');
  await ricollega();
  cavo.attacca();
  // Back, and asked which Program it is on: the write waits for the
  // instrument to be free.
  await attendi(() => js('return !scollegato && !fwInCorso && programmaDi !== null && !strumentoOccupato();'),
    30000, 'the instrument to come back');

  await apriScrittura();
  // Stopped in this run: no "Last time". The cable came out while 011 was
  // read back: it is in doubt, 012 was never sent, and carrying on writes both.
  assert.equal(await testo('syncTitolo'), 'The write stopped halfway');
  assert.equal(await testo('syncIntro'), 'This is where it stopped. 1 of the 3 positions it was writing is already on the instrument.');
  assert.deepEqual((await bilancioMostrato()).slice(0, 4),
    ['1slot written and read back', '1sent, never read back — 011', '1never sent', '2still to do']);
  assert.match(await testo('syncCoperti'), /^Everything that was on the instrument before is in backup \d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?\./);
  assert.match(await testo('syncCoperti'), / Carrying on rewrites the ones in doubt first, so a half-written slot gets fixed either way\./);
  assert.equal(await testo('syncVai'), 'Carry on');
  await fotografa('scrittura-interrotta-light');
  await $('#syncVai').click();
  const fine = await esitoMostrato('the write carried on');
  assert.equal(fine.titolo, 'Done');
  // slot 010 went before the cable came out: the copy finds it written
  assert.match(fine.testo, /^2 slots written and read back\./);
  await chiudiEsito();
  // The reading a new connection gets waited for the pending changes; the
  // Set Lists it reads follow the working bank, so nothing is edited before.
  await js('LISTE = null; return null;');
  await attendi(() => js('return lettoDaSolo;'), 30000, 'the reading of the new connection');
  await letturaFinita('the reading of the new connection');
  await attendi(() => js('return LISTE !== null;'), 60000, 'the Set Lists of that reading');
  assert.equal(await js('return invoke("prepara_sync").then((p) => p.interrotta);'), null);
});

test('backups are listed, one is inspected and loaded into the pending changes', async () => {
  assert.deepEqual(await dalMenu(d, 'ripristina'), ['ripristina']);
  await attendi(() => visibile('sheetCopie'), 10000, 'the backups sheet');
  const righe = await js('return [...document.querySelectorAll("#listaCopie .bal-r")].map((r) => r.textContent);');
  assert.ok(righe.length >= 4, righe.join('\n'));
  assert.match(righe[0], /^\d+\d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)? — (identical to now|\d+ different from now) · /);
  assert.match(righe.at(-1), / · oldest one kept$/);
  // A copy before a write reads only what it must (the plan's slots, those
  // in doubt) and says so.
  assert.ok(righe.some((r) => / · \d+ read then, the rest carried over$/.test(r)), righe.join('\n'));
  await fotografa('copie-light');

  const ultima = (await d.findElements(By.css('#listaCopie .bal-r[data-copia]'))).at(-1);
  await ultima.click();
  await attendi(() => js('return !document.getElementById("sheetEsito").hidden && !!document.getElementById("confSi");'),
    10000, 'the question');
  assert.match(await testo('esitoTitolo'), /^Load the backup from \d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?\?$/);
  const domanda = await testo('esitoTesto');
  assert.match(domanda, /^\d+ Programs would change, compared with what is on the Quiverel now:\n\n005  renamed five → /);
  assert.match(domanda, /\n\nNothing reaches the Quiverel until you Sync\.$/);
  await fotografa('copie-domanda-light');
  await $('#confSi').click();
  await attendi(() => js('return bilancio !== null && bilancio.da_scrivere > 0;'), 10000, 'the backup in the pending changes');
  assert.match(await js('return bilancio.undo;'), /^load backup \d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?$/);
  // back to what the instrument holds
  await modifica('scarta', { slot: null });
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
});

test('the Set Lists view: choose, rename, add, drop on a position, clear, move and build from a tag', async () => {
  await js('cambiaVista("liste"); return null;');
  await attendi(async () => (await testo('cntListe')) === '2 of 9 in use', 10000, 'the Set Lists');
  assert.equal(await visibile('paneLoc'), false);
  const l1 = await js('return [...document.querySelectorAll("#slotLista .row")].slice(0, 4).map((r) => r.textContent);');
  assert.match(l1[0], /^L1:01P040/);
  assert.match(l1[3], /^L1:04P001—$/);

  const riga2 = await $('#elencoListe .riga-lista[data-lista="2"]');
  await riga2.click();
  assert.equal(await js('return listaScelta;'), 2);
  // WebDriver's double click does not reach the page as one under WebKitGTK
  // here: the page is handed the event itself.
  await js('document.querySelector("#elencoListe .riga-lista[data-lista=\'2\'] .nm")'
    + '.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })); return null;');
  await attendi(() => js('return document.querySelector("#elencoListe input.rin-lista") !== null;'), 5000, 'the name field');
  assert.deepEqual(await js('const c = document.querySelector("#elencoListe input.rin-lista");'
    + ' return [c.value, c.maxLength, c.selectionStart, c.selectionEnd];'), ['Studio', 16, 0, 6]);
  // Typing into a field made after the page loaded does not reach it under
  // WebDriver here: the text is put in and Enter pressed from the page.
  await js('const c = document.querySelector("#elencoListe input.rin-lista"); c.value = "encore";'
    + ' c.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); return null;');
  await attendi(() => js('return LISTE.liste[1].nome === "encore";'), 5000, 'the new name');
  assert.equal(await js('return document.querySelector("#elencoListe .riga-lista[data-lista=\'2\'] .nm").textContent;'), 'encore');

  const [a, b, c] = await nominati(50, 3);
  await js('selezione = new Set(arguments[0]); disegnaSlot(); return null;', [b, a]);
  await $('#btnAggiungiLista').click();
  await attendi(() => js('return LISTE.liste[1].quante === 3;'), 5000, 'two entries added');
  // A drop on position L2:11, as the drag sends it.
  await js('return conListe(() => invoke("lista_metti", { numero: 2, indice: 10, slot: [arguments[0]] }));', c);
  assert.equal(await js('return LISTE.liste[1].voci[10].slot;'), c);
  // the × of position 1
  await $('#slotLista .row[data-indice="0"] .togli').click();
  await attendi(() => js('return LISTE.liste[1].voci[0] === null;'), 5000, 'position 1 cleared');
  // positions 2 and 3 moved down by one
  await $('#slotLista .row[data-indice="1"] .nm').click();
  await js('document.querySelector("#slotLista .row[data-indice=\'2\'] .nm")'
    + '.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })); return null;');
  assert.deepEqual(await js('return [...selezioneLista].sort();'), [1, 2]);
  await js('return listaSposta(1);');
  assert.deepEqual(await js('return LISTE.liste[1].voci.slice(0, 4).map((v) => v && v.slot);'), [null, null, a, b]);

  // From a tag, on the empty L3: no question
  const bit = await js('return TAG.find((t) => righeQvr.some((r) => r.bit.includes(t.bit))).bit;');
  await $('#elencoListe .riga-lista[data-lista="3"]').click();
  await $('#btnDaTag').click();
  assert.equal(await visibile('ctx'), true);
  assert.match(await js('return document.querySelector("#ctx .mi.dis").textContent;'), /^Build list 03 from a tag$/);
  await $(`#ctx .mi[data-tag="${bit}"]`).click();
  await attendi(() => js('return LISTE.liste[2].quante > 0;'), 5000, 'L3 built from the tag');
  assert.equal(await visibile('sheetEsito'), false);
  // ... and on L3 again, now that it holds entries: asked first
  await $('#btnDaTag').click();
  await $(`#ctx .mi[data-tag="${bit}"]`).click();
  await attendi(() => visibile('sheetEsito'), 5000, 'the question');
  assert.equal(await testo('esitoTitolo'), 'Replace Set List L3?');
  await $('#confNo').click();
  await attendi(async () => (await testo('cntListe')) === '3 of 9 in use', 5000, 'the lists unchanged');
  await js('listaScelta = 2; disegnaListe(); return null;');
  await attendi(() => js('return listeDaScrivere.join() === "2,3";'), 5000, 'the lists to write');
  await fotografa('liste-light');
});

test('the Set Lists alone are written, with no safety copy of the Programs', async () => {
  const corse = corseTrivo().length;
  await apriScrittura();
  const bal = await bilancioMostrato();
  // the lists named first, no Program figure that is nought, no copy promised
  assert.equal(bal[0], '2Set Lists written — L2, L3');
  assert.ok(!bal.some((r) => /Programs written/.test(r)), bal.join('\n'));
  assert.equal(await testo('syncBackup'),
    'No Program changes, so nothing is copied first: only the Set Lists are written, and each is read back.');
  await $('#syncVai').click();
  const r = await esitoMostrato('the Set List write');
  assert.equal(r.titolo, 'Done');
  assert.match(r.testo, /^Set Lists: 2 written and read back, \d+ slots and 1 name\.$/);
  await chiudiEsito();
  assert.ok(corseTrivo().slice(corse).includes('upload_all_setlists'));
  assert.deepEqual(await js('return listeDaScrivere;'), []);
  // the instrument's file holds them now
  const file = fs.readFileSync(path.join(statoTrivo, 'setlists.bin'));
  assert.equal(file.toString('latin1', 32, 38), 'encore');
});

test('Back Up Now after a Set List transfer opens the link again', async () => {
  await d.manage().setTimeouts({ script: 120000 });
  await js('return invoke("liste_dallo_strumento");');
  const c = await js('return invoke("copia_adesso");');
  assert.equal(c.posizioni, 500);
});

test('the write, the backups and the Set Lists in the dark theme', async () => {
  await chiudi();
  await apri('dark');
  await attendi(() => js('return lettoDaSolo;'), 30000, 'the reading at start-up');
  await letturaFinita('the reading in the dark theme');
  await attendi(() => js('return LISTE !== null;'), 60000, 'the Set Lists of that reading');
  await modifica('rinomina', { slot: 5, nome: 'dark five' });
  await modifica('sposta', { da: 40, a: lista1[0], inserisci: false });
  await apriScrittura();
  await fotografa('scrittura-foglio-dark');
  emulatore('latency-us 4000');
  await $('#syncVai').click();
  await attendiLavoro(d, async () => (await testo('lavoroFase')) === 'Writing, and reading each one back', 60000, 'the write in progress');
  await fotografa('scrittura-avanzamento-dark');
  await esitoMostrato('the write report');
  emulatore('latency-us 150');
  await fotografa('scrittura-esito-dark');
  await chiudiEsito();
  assert.deepEqual(await dalMenu(d, 'ripristina'), ['ripristina']);
  await attendi(() => visibile('sheetCopie'), 10000, 'the backups sheet');
  await fotografa('copie-dark');
  await $('#sheetCopie [data-chiudi]').click();
  await js('cambiaVista("liste"); return null;');
  await attendi(async () => /of 9 in use$/.test(await testo('cntListe')), 10000, 'the Set Lists');
  await fotografa('liste-dark');
  await chiudi();
  for (const nome of ['scrittura-foglio', 'scrittura-avanzamento', 'copie', 'liste']) {
    for (const tema of ['light', 'dark']) assert.ok(fs.statSync(path.join(FOTO, `${nome}-${tema}.png`)).size > 1000);
  }
});
