// The write and the steps around it when something on the way fails, end to
// end: the test build of the program (its real page, trusting this test's
// certificate authority) with the instrument emulator as /dev/ttyACM0, the
// TRIVO stand-in next to the program and the calibration archive on a
// loopback HTTPS server. Runs inside testing/virtual-usb's private mount
// namespace, as root.
//
// The faults are the test doubles' own state: the Set List memory the
// stand-in hands over is spoilt (100 bytes where 2,000 belong) and mended
// by putting its factory lists back; the archive answers 500; the board
// reports no USB serial for a while.
//
// Covered, with real clicks and the native menu: the calibration reading
// sent at the first reading, its failed and its light send; the write
// opened from the Sync button and from the menu with the warning about Set
// Lists never read, "Read the Set Lists first" failing and then working; a
// write whose Set List plan fails; "Nothing to write"; the write that could
// not be prepared; Back Up Now.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  attendi, attendiLavoro, avvia, cartellaLibreria, cartellaFoto, chiudiIlFoglioEsito, comandiDellaPagina, corseDiTrivo,
  esitoDelFoglio, fotografaAlleDimensioni, premiSync,
} from './aiuti.mjs';
import { emulatore, fileDelleCartelle, fileDelSeriale, letturaFinita as lettura, preparaBanco } from './banco_usb.mjs';
import { ascoltaMenu, scegliNelMenu } from './menu.mjs';
import { avviaServizi } from './servizi.mjs';

const PROVA = process.env.QL_PROGRAMMA_PROVA;
const FOTO = cartellaFoto();
const SERIE = '000102030405060708090A0B';
const LISTE_GUASTE = 'the Set List file came out 100 bytes instead of 2000: not kept';

let programma;
let statoTrivo;
let seriale;
let servizi;
let casa;
let run = null;
let d;

const { js, $, testo, visibile } = comandiDellaPagina(() => d);
const corseTrivo = () => corseDiTrivo(statoTrivo);
const archiviate = () => servizi.richieste.filter((r) => r === '/archivio').length;

// The instrument's Set List memory as the stand-in hands it over: spoilt,
// or its factory lists.
function listeGuaste(guaste) {
  const f = path.join(statoTrivo, 'setlists.bin');
  if (guaste) fs.writeFileSync(f, Buffer.alloc(100, 0x51));
  else fs.rmSync(f, { force: true });
}

async function fotografa(nome) {
  await new Promise((r) => setTimeout(r, 250));
  fs.writeFileSync(path.join(FOTO, `${nome}.png`), await d.takeScreenshot(), 'base64');
}

// Every notice the footer is given from now on, in order, each once: a
// redraw that shows a standing notice again is not a new one.
const registraAvvisi = () => js(`
  window.__avvisi = [];
  if (!window.__osservaAvvisi) {
    const piede = document.getElementById('piedeDx');
    let ultimo = avvisoPiede;
    window.__osservaAvvisi = new MutationObserver(() => {
      const a = avvisoPiede;
      if (a && a !== ultimo) window.__avvisi.push(piede.textContent);
      ultimo = a;
    });
    window.__osservaAvvisi.observe(piede, { childList: true, characterData: true, subtree: true });
  }`);
const avvisi = (prefisso) => js('return window.__avvisi.filter((t) => t.startsWith(arguments[0]));', prefisso);

const letturaFinita = (cosa) => lettura(d, cosa);

// Edits through the engine, as the page's own gestures send them.
const modifica = (cmd, args) => js('return invoke(arguments[0], arguments[1]).then((r) => aggiorna(r));', cmd, args);

const esitoMostrato = (cosa) => esitoDelFoglio(d, cosa, 60000);

const chiudiEsito = () => chiudiIlFoglioEsito(d);

const clicSync = () => premiSync(d, 30000);

before(async () => {
  assert.ok(PROVA, 'QL_PROGRAMMA_PROVA names the test build');
  seriale = fileDelSeriale();
  ({ programma, stato: statoTrivo, casa } = preparaBanco({ binario: PROVA, emulatore: true }));
  servizi = await avviaServizi(path.join(casa, 'servizi'));
  servizi.servi('/archivio', '{}');
  // The unit is known with its serial number, which is what lets a
  // calibration reading go to the archive at the first reading.
  const libreria = cartellaLibreria(casa);
  fs.mkdirSync(libreria, { recursive: true });
  fs.writeFileSync(path.join(libreria, 'unita.txt'),
    `quiverel-unita 1\nunit Bench\n  nome Bench\n  seriale QV-BENCH-1\n  uid ${SERIE}\n`);
  listeGuaste(true);
  // Nothing here measures the cable's speed.
  emulatore('latency-us 0');
  run = await avvia(programma, casa, {
    QL_PROVA_CA: servizi.ca,
    QUIVEREL_ARCHIVE_URL: servizi.url('/archivio'),
    QUIVEREL_ARCHIVE_KEY: 'bench-key',
    QUIVEREL_CATALOGO_FIRMWARE: servizi.url('/firmware.json'),
    QUIVEREL_CATALOGO_PACK: servizi.url('/packs.json'),
    QL_PROVA_ENDPOINT: servizi.url('/aggiornamenti.json'),
  });
  d = run.driver;
  await d.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
  await registraAvvisi();
  await ascoltaMenu(d);
});

after(async () => {
  fs.writeFileSync(seriale, `${SERIE}\n`);
  emulatore('latency-us 150');
  await run?.fine();
  await servizi?.ferma();
  console.log(`screenshots in ${FOTO}`);
});

test('the first reading sends the calibration; its Set Lists fail and the reading stands', async () => {
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  await $('#cartellaOk').click();
  await letturaFinita('the first reading');
  await attendi(async () => (await avvisi('Programs read')).length > 0, 60000, 'the Set List step');
  assert.deepEqual(await js('return window.__avvisi.filter((t) => /^(calibration|Programs read)/.test(t));'),
    ['calibration sent to Narv', `Programs read; Set Lists not: ${LISTE_GUASTE}`]);
  assert.equal(archiviate(), 1);
  assert.equal(await js('return LISTE;'), null);
  assert.equal(await js('return righeQvr.length;'), 500);
});

test('a calibration send that fails is said in the footer; a light one that goes is not', async () => {
  const casi = [
    [{ status: 500, body: 'down for maintenance' },
      /^calibration not sent: the archive answered 500 Internal Server Error, so there is no proof it arrived$/],
    ['{}', null],
  ];
  for (const [risposta, atteso] of casi) {
    servizi.servi('/archivio', risposta);
    await registraAvvisi();
    const prima = archiviate();
    await attendi(() => js('return !document.getElementById("btnLeggi").disabled;'), 30000, 'the Read button');
    await $('#btnLeggi').click();
    // the Set Lists, still spoilt, come after the calibration step and close the reading
    await attendiLavoro(d, async () => {
      const [fermata] = await avvisi('The reading stopped');
      if (fermata) throw new Error(fermata);
      return (await avvisi('Programs read')).length > 0;
    }, 120000, 'the reading and its steps');
    assert.equal(archiviate(), prima + 1);
    const detti = await avvisi('calibration');
    if (atteso) {
      assert.equal(detti.length, 1, detti.join('\n'));
      assert.match(detti[0], atteso);
    } else {
      assert.deepEqual(detti, []);
    }
  }
});

test('Sync warns about Set Lists never read; reading them first fails, then works from the menu\'s Sync', async () => {
  // two named Programs swap places: the sound at two positions changes
  const [a, b] = await js('return righeQvr.filter((r) => r.slot >= 20 && !r.vuoto).slice(0, 2).map((r) => r.slot);');
  await modifica('sposta', { da: a, a: b, inserisci: false });
  assert.deepEqual(await js('return [bilancio.da_scrivere, bilancio.solo_metadati];'), [2, 0]);

  await clicSync();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal(await testo('syncTitolo'), 'Write to Quiverel');
  assert.equal(await testo('syncListe'), 'The Set Lists on this Quiverel have never been read. The sound at 2 positions '
    + 'is about to change, and a Set List slot pointing there will play the new one instead. Reading them first takes '
    + 'about ten seconds, and from then on this app keeps them pointing at the sound.');
  assert.equal(await visibile('syncLeggiListe'), true);
  await fotografa('scrittura-avviso-liste');

  await $('#syncLeggiListe').click();
  const r = await esitoMostrato('the Set Lists not read');
  assert.deepEqual(r, { titolo: 'The Set Lists were not read', testo: LISTE_GUASTE });
  assert.equal(await visibile('sheetSync'), false);
  await chiudiEsito();

  listeGuaste(false);
  assert.deepEqual(await scegliNelMenu(d, 'sync'), ['sync']);
  await attendi(async () => (await visibile('sheetSync')) && (await visibile('syncListe')), 15000, 'the warning again');
  const corse = corseTrivo().length;
  await $('#syncLeggiListe').click();
  await attendi(() => js('return LISTE !== null && LISTE.mai_lette === false;'), 30000, 'the Set Lists read');
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet again');
  assert.equal(await visibile('syncListe'), false);
  assert.equal(await visibile('syncLeggiListe'), false);
  assert.equal(await testo('syncVai'), 'Write to Quiverel');
  assert.ok(corseTrivo().slice(corse).includes('download_all_setlists'));
});

// The sheet's plan was drawn up; the write plans again from a fresh
// download, which fails now.
test('the Programs are written and the Set List plan is not: the report says so under its own title', async () => {
  listeGuaste(true);
  await $('#syncVai').click();
  const r = await esitoMostrato('the write report');
  assert.equal(r.titolo, 'Programs written, Set Lists not');
  assert.match(r.testo, new RegExp('^2 slots written and read back\\.\\n\\nEvery one was read back after writing\\. '
    // the copy read the two slots as the reading's backup holds them, and kept no new one
    + 'What was there before was already in backup \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d(?::\\d\\d)?: the copy taken before '
    + 'writing found it unchanged since, so no new backup was needed\\.'
    + `\\n\\nThe Programs are written\\. The Set Lists were not: ${LISTE_GUASTE}$`));
  await fotografa('scrittura-liste-non-lette');
  await chiudiEsito();
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
  listeGuaste(false);
});

test('Sync when the engine has nothing left to write says so, and opens no write sheet', async () => {
  await modifica('rinomina', { slot: 30, nome: 'gone again' });
  // the change goes away behind the page's back: the button still offers it
  await js('return invoke("scarta", { slot: null });');
  await clicSync();
  const r = await esitoMostrato('nothing to write');
  assert.deepEqual(r, { titolo: 'Nothing to write', testo: 'The instrument already looks like your library.' });
  assert.equal(await visibile('sheetSync'), false);
  await chiudiEsito();
  await js('return invoke("elenco").then((r) => aggiorna(r));');
});

test('a board that reports no USB serial: the write cannot be prepared, and can again once it does', async () => {
  await modifica('rinomina', { slot: 31, nome: 'kept pending' });
  fs.writeFileSync(seriale, '\n');
  try {
    await attendi(() => js('return unitaConosciuta === "";'), 15000, 'the board without a serial');
    await clicSync();
    const r = await esitoMostrato('the refusal');
    assert.deepEqual(r, { titolo: 'The write could not be prepared', testo: 'read the instrument first, so we know which unit this is' });
    assert.equal(await visibile('sheetSync'), false);
    await chiudiEsito();
  } finally {
    fs.writeFileSync(seriale, `${SERIE}\n`);
  }
  await attendi(() => js(`return unitaConosciuta === "${SERIE}";`), 15000, 'the serial back');
  await clicSync();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal(await testo('syncTitolo'), 'Write to Quiverel');
  await $('#sheetSync [data-chiudi]').click();
  await modifica('scarta', { slot: null });
});

// The journals of the write runs, oldest first, and the slots the newest
// one sent.
const giornali = () => fileDelleCartelle(casa, 'giornali').sort();
const mandatiDallUltimo = () => fs.readFileSync(giornali().at(-1), 'utf8').split('\n')
  .filter((r) => r.startsWith('sent ')).map((r) => r.slice(5, 8));

test('a panel save, Back Up Now, then an edit elsewhere: the write names the saved slot and sends it only when forced', async () => {
  // The board came back with nothing pending: its reading by itself goes first.
  await attendiLavoro(d, () => js('return lettoDaSolo && !strumentoOccupato();'), 60000, 'the reading of the reconnection');
  emulatore('save 40 PanelX');
  assert.deepEqual(await scegliNelMenu(d, 'backup'), ['backup']);
  const b = await esitoMostrato('the backup');
  assert.equal(b.titolo, 'Backup taken');
  await chiudiEsito();
  await modifica('rinomina', { slot: 2, nome: 'two' });
  await clicSync();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal(await testo('syncTitolo'), 'Write to Quiverel');
  await $('#syncVai').click();
  await attendi(async () => (await visibile('sheetSync')) && (await testo('syncTitolo')) === 'Someone saved on the instrument',
    60000, 'the refusal');
  assert.equal(await testo('syncCoperti'), 'They are 040.');
  assert.equal(await testo('syncVai'), 'Write anyway');
  await fotografaAlleDimensioni(d, FOTO, 'scrittura-pannello-dopo-backup');
  // While that question is on screen, someone saves on 041 as well: forcing
  // passes only what the refusal named, so 041 is named before anything goes.
  emulatore('save 41 PanelY');
  const scritti = giornali().length;
  await $('#syncVai').click();
  await attendi(async () => (await visibile('sheetSync')) && (await testo('syncTitolo')) === 'Someone saved again on the instrument',
    60000, 'the refusal naming the second save');
  assert.equal(await testo('syncCoperti'), 'Now 041 as well. 040, named before, will be written over as you chose.');
  assert.equal(await testo('syncVai'), 'Write anyway');
  assert.equal(giornali().length, scritti, 'nothing was written');
  await fotografaAlleDimensioni(d, FOTO, 'scrittura-pannello-secondo');
  await $('#syncVai').click();
  const r = await esitoMostrato('the forced write');
  assert.match(r.testo, /^3 slots written and read back\./);
  await chiudiEsito();
  assert.deepEqual(mandatiDallUltimo(), ['002', '040', '041']);
  assert.equal(await js('return righeQvr[2].nome;'), 'two');
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
});

// An edit that reaches the engine behind the open sheet (as one from the
// native menu would) changes the plan: Write is refused, nothing is copied
// or sent, and the sheet shows the plan as it is now, which then goes.
test('a plan changed under the open sheet: the sheet is drawn again with the new plan, and that one is written', async () => {
  await modifica('rinomina', { slot: 5, nome: 'five' });
  await clicSync();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  assert.equal((await js('return [...document.querySelectorAll("#syncBal .bal-r")].map((r) => r.textContent);'))[0],
    '1Program written to the instrument');
  await js('return invoke("rinomina", { slot: 300, nome: "three hundred" });');
  const scritti = giornali().length;
  await $('#syncVai').click();
  await attendi(async () => (await visibile('sheetSync')) && /^The changes to write changed/.test(await testo('syncIntro')),
    60000, 'the sheet drawn again');
  assert.equal(await testo('syncIntro'), 'The changes to write changed since this sheet was drawn up: now 2 Programs would '
    + 'be written (005, 300). Nothing was written. Look at it again.Here’s what will happen. Nothing has been sent yet.');
  assert.equal((await js('return [...document.querySelectorAll("#syncBal .bal-r")].map((r) => r.textContent);'))[0],
    '2Programs written to the instrument');
  assert.equal(await testo('syncVai'), 'Write to Quiverel');
  // The plan drawn again is not read yet: the focus, and so Enter, are Cancel's.
  assert.deepEqual(await js(`return [document.activeElement.id,
    document.getElementById('syncNo').classList.contains('btn-p'), document.getElementById('syncVai').classList.contains('btn-p')];`),
  ['syncNo', true, false]);
  assert.equal(giornali().length, scritti, 'nothing was written');
  // the rows behind the sheet show the plan it now shows
  assert.equal(await js('return righeQvr[300].nome_dopo;'), 'three hundred');
  await fotografaAlleDimensioni(d, FOTO, 'scrittura-piano-cambiato');
  await $('#syncVai').click();
  const r = await esitoMostrato('the write of the plan shown');
  assert.match(r.testo, /^2 slots written and read back\./);
  await chiudiEsito();
  assert.deepEqual(mandatiDallUltimo(), ['005', '300']);
});

test('another board on the cable: the changes stay for theirs, said over the rows, and Sync refuses', async () => {
  const ALTRA = 'SECONDA00000000000000001';
  const registro = path.join(cartellaLibreria(casa), 'unita.txt');
  const prima = fs.readFileSync(registro, 'utf8');
  fs.writeFileSync(registro, `${prima.endsWith('\n') ? prima : `${prima}\n`}unit Second\n  nome Second board\n  uid ${ALTRA}\n`);
  const RIFIUTO = 'These changes were made on the Programs of \u201cBench\u201d; the Quiverel on the cable is '
    + '\u201cSecond board\u201d. Plug \u201cBench\u201d back in to write them, or read this one. Nothing was written.';
  await modifica('rinomina', { slot: 3, nome: 'for bench' });
  fs.writeFileSync(seriale, `${ALTRA}\n`);
  try {
    await attendi(() => js(`return unitaConosciuta === "${ALTRA}" && righeDi !== null;`), 15000, 'the other board');
    await attendi(async () => (await testo('unita')) === 'Bench', 10000, 'the bar naming the rows\' board');
    // the rows show again once its firmware is known
    await attendi(() => visibile('fermataQvr'), 30000, 'the band over the rows');
    assert.equal(await testo('fermataQvrT'), 'These rows and your 1 pending Program change are the Programs of \u201cBench\u201d; '
      + 'the Quiverel on the cable is \u201cSecond board\u201d. Plug \u201cBench\u201d back in to write them, or read this one '
      + '(that drops them).');
    assert.equal(await visibile('btnFasciaLeggi'), true);
    assert.equal(await js('return righeQvr[3].nome_dopo;'), 'for bench');
    await fotografaAlleDimensioni(d, FOTO, 'altra-scheda');
    await clicSync();
    const r = await esitoMostrato('the refusal');
    assert.deepEqual(r, { titolo: 'Another Quiverel is on the cable', testo: RIFIUTO });
    assert.equal(await visibile('sheetSync'), false);
    await fotografaAlleDimensioni(d, FOTO, 'altra-scheda-sync');
    await chiudiEsito();
    // the engine itself refuses, forced or not
    for (const forza of [false, true]) {
      const e = await js('return invoke("prepara_sync").then((p) => invoke("sincronizza", { forza: arguments[0], impronta: p.impronta }))'
        + '.then(() => "written", (e) => String(e));', forza);
      assert.equal(e, RIFIUTO);
    }
    assert.equal(await js('return bilancio.da_scrivere;'), 1);
  } finally {
    fs.writeFileSync(seriale, `${SERIE}\n`);
  }
  await attendi(() => js(`return unitaConosciuta === "${SERIE}" && righeDi === null;`), 15000, 'the board back');
  assert.equal(await visibile('fermataQvr'), false);
  assert.equal(await js('return righeQvr[3].nome_dopo;'), 'for bench');
  await clicSync();
  await attendi(() => visibile('sheetSync'), 15000, 'the write sheet');
  await $('#syncVai').click();
  const r = await esitoMostrato('the write on its own board');
  assert.match(r.testo, /^1 slot written and read back\./);
  await chiudiEsito();
  // nothing pending now: the reconnection's reading by itself goes
  await attendiLavoro(d, () => js('return lettoDaSolo && !strumentoOccupato();'), 60000, 'the reading of the reconnection');
});

test('Back Up Now from the menu copies every slot, and the backups list it first', async () => {
  // Something new on the instrument since the last reading's backup, so
  // that there is a new backup to take.
  emulatore('save 41 PanelY');
  assert.deepEqual(await scegliNelMenu(d, 'backup'), ['backup']);
  await attendi(async () => (await visibile('lavoro')) && (await testo('lavoroFase')) === 'Copying what is on the instrument',
    10000, 'the copy');
  const r = await esitoMostrato('the backup');
  assert.equal(r.titolo, 'Backup taken');
  // named as the backups list names it
  const [, quando] = r.testo.match(/^500 slots, saved as backup (\d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)?)\.$/) ?? [];
  assert.ok(quando, r.testo);
  assert.equal(await visibile('lavoro'), false);
  await chiudiEsito();
  assert.equal((await js('return invoke("copie");'))[0].quando, quando);
});
