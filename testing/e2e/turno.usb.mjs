// One job at a time on the instrument, end to end: the real program with the
// instrument emulator as /dev/ttyACM0 and the TRIVO stand-in next to it,
// driven with real clicks and keys. The stand-in holds a run of one verb at
// its open port until the test lets it go (its hold switch), so that a
// second click lands while the first job is certainly on the cable.
//
// The flow: a double click on Read; Sync pressed again while a write runs,
// the keyboard kept inside the working overlay meanwhile; Space on a row
// while a reading runs; then, with the Set List download held, a write of
// Programs going on to the Set Lists and a write of Set Lists alone, with
// Read pressed during it; last the overlay's states in the dark theme, for
// screenshots at both window sizes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaFoto, chiudiFinestra, chiudiIlFoglioEsito, comandiDellaPagina,
  corseDiTrivo, DIMENSIONI, esitoDelFoglio, fotografaAlleDimensioni, premiSync,
} from './aiuti.mjs';
import { emulatore, letturaFinita as lettura, preparaBanco } from './banco_usb.mjs';

const FOTO = cartellaFoto();

let programma;
let statoTrivo;
let casa;
let run = null;
let d;

const { js, $, testo, visibile, tasti } = comandiDellaPagina(() => d);
const corseTrivo = () => corseDiTrivo(statoTrivo);
const etichettaLeggi = () => js('return document.querySelector("#btnLeggi .lab").textContent;');

// The stand-in's hold: armed, the next run of the verb the program started
// with waits at its open port; let go, that run and every later one go on.
const trattenuta = () => fs.existsSync(path.join(statoTrivo, 'held'));
function arma() {
  fs.rmSync(path.join(statoTrivo, 'release'), { force: true });
  fs.rmSync(path.join(statoTrivo, 'held'), { force: true });
}
function lascia() {
  fs.writeFileSync(path.join(statoTrivo, 'release'), '');
}

// Starts the program with the stand-in's hold on runs of `verbo`, let go.
// A program left open by a test that stopped halfway is closed first.
async function apri(verbo, tema = 'light') {
  if (run !== null) await run.fine();
  run = null;
  emulatore('latency-us 150');
  lascia();
  process.env.QL_TRIVO_FAULTS = `hold=${verbo}`;
  try {
    run = await avviaNelTema(programma, casa, tema);
  } finally {
    delete process.env.QL_TRIVO_FAULTS;
  }
  d = run.driver;
}

async function chiudi() {
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
}

const fotografa = (nome) => fotografaAlleDimensioni(d, FOTO, nome);

// The reading and the Set List reading that follows it are over, and the
// instrument is free.
const letturaFinita = (cosa) => lettura(d, cosa, 'LISTE !== null && !strumentoOccupato()');

// The first start of a fresh home, or a later start: the reading it does by
// itself, followed to its end.
async function primaLettura() {
  if (await js('return CARTELLA === null;')) {
    await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
    await $('#cartellaOk').click();
  }
  await attendiLavoro(d, () => js('return lettoDaSolo;'), 60000, 'the automatic reading');
  await letturaFinita('the automatic reading');
}

// The engine's progress events, as the page hears them, from the moment
// this is first called: how many readings, safety copies and writes went
// on is how many of each reached their first step.
async function contaAvanzamento() {
  await js('if (!window.avanzamentiVisti) { window.avanzamentiVisti = [];'
    + ' listen("avanzamento", (ev) => window.avanzamentiVisti.push(ev.payload)); } return null;');
}
// A run starts where the count of its phase goes back.
const iniziati = (fase) => js('const n = window.avanzamentiVisti.filter((p) => p.fase === arguments[0])'
  + '.map((p) => Number(p.fatte)); return n.filter((f, i) => i === 0 || f <= n[i - 1]).length;', fase);
const modifica = (cmd, args) => js('return invoke(arguments[0], arguments[1]).then((r) => aggiorna(r));', cmd, args);

const esitoMostrato = (cosa) => esitoDelFoglio(d, cosa, 120000);

const chiudiEsito = () => chiudiIlFoglioEsito(d);

// A real click where the element is on screen, whatever lies over it.
const cliccaDove = async (sel) => d.actions().move({ origin: await $(sel) }).click().perform();

// Sync pressed in the bar, and "Write to Quiverel" in its sheet. The
// stand-in's hold is armed once the sheet shows: the sheet draws up its
// Set List plan as it opens, and the hold is for the write's runs.
async function sincronizza() {
  await premiSync(d);
  await attendi(() => visibile('sheetSync'), 60000, 'the write sheet');
  arma();
  await $('#syncVai').click();
}

before(() => {
  ({ programma, stato: statoTrivo, casa } = preparaBanco({ emulatore: true }));
});

after(async () => {
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a double click on Read gives one reading', async () => {
  await apri('get_program');
  await primaLettura();
  await contaAvanzamento();
  const liste = corseTrivo().filter((v) => v === 'download_all_setlists').length;
  await d.actions().click(await $('#btnLeggi')).click(await $('#btnLeggi')).perform();
  await attendi(async () => (await etichettaLeggi()) === 'Reading', 10000, 'the reading to start');
  await letturaFinita('the reading');
  assert.equal(await iniziati('read'), 1, 'one reading');
  assert.equal(corseTrivo().filter((v) => v === 'download_all_setlists').length, liste + 1, 'its Set Lists read once');
  assert.doesNotMatch(await testo('piedeDx'), /busy|stopped/);
  assert.equal(await js('return righeQvr.length;'), 500);
});

test('Sync pressed again while a write runs starts no second write; the overlay holds the keys until the report', async () => {
  await modifica('rinomina', { slot: 5, nome: 'once only' });
  await contaAvanzamento();
  const [copie, scritture] = [await iniziati('backup'), await iniziati('write')];
  await sincronizza();
  // The write asks where the instrument is first; that question is held.
  await attendi(trattenuta, 15000, 'the question the write begins with');
  assert.equal(await visibile('lavoro'), true);
  assert.equal(await testo('lavoroFase'), 'Copying what is on the instrument');
  // Sync again, by the pointer where its button is and by its shortcut.
  await cliccaDove('#btnSync');
  await tasti(Key.chord(Key.CONTROL, 's'));
  await new Promise((r) => setTimeout(r, 1000));
  if (await visibile('sheetSync')) await $('#syncVai').click();
  // Tab never leaves the overlay, and Enter there starts nothing.
  for (let i = 0; i < 6; i++) {
    await tasti(Key.TAB);
    assert.equal(await js('return document.getElementById("lavoro").contains(document.activeElement);'), true, `Tab ${i + 1}`);
  }
  await tasti(Key.ENTER, Key.SPACE);
  await fotografa('lavoro-copia-light');
  emulatore('latency-us 3000');
  lascia();
  // The overlay stays, with the same write under it, until the report.
  await attendiLavoro(d, async () => {
    const s = await js('return { lavoro: !document.getElementById("lavoro").hidden,'
      + ' esito: !document.getElementById("sheetEsito").hidden, titolo: document.getElementById("esitoTitolo").textContent };');
    if (s.esito) return true;
    assert.equal(s.lavoro, true, 'the overlay went before the write ended');
    return false;
  }, 120000, 'the write report');
  emulatore('latency-us 150');
  assert.equal(await testo('esitoTitolo'), 'Done');
  assert.match(await testo('esitoTesto'), /^1 slot written and read back\./);
  assert.equal(await iniziati('backup'), copie + 1, 'one safety copy');
  assert.equal(await iniziati('write'), scritture + 1, 'one write');
  assert.doesNotMatch(await testo('piedeDx'), /busy/);
  await chiudiEsito();
  assert.equal(await js('return bilancio.da_scrivere;'), 0);
});

test('Space on a row during a reading sends nothing to the instrument', async () => {
  await js('mostraRigaDi("listaQvr", 12); return null;');
  await $('#listaQvr .row[data-slot="12"]').click();
  assert.equal(await js('return ancora;'), 12);
  const cambi = corseTrivo().filter((v) => v === 'change_program').length;
  const slot = await js('return slotStrumento;');
  emulatore('latency-us 400');
  await $('#btnLeggi').click();
  await attendi(async () => /^\d+ \/ 500$/.test(await testo('cntQvr')), 30000, 'the reading in progress');
  // the pointer in the pane that holds the row, off the Read button
  await $('#cntQvr').click();
  await tasti(Key.SPACE);
  await tasti(Key.ENTER);
  // Looked at while the reading still runs: its end puts the display back
  // and draws the footer anew, which would hide a send made meanwhile.
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await etichettaLeggi(), 'Reading');
  assert.equal(await js('return slotStrumento;'), slot, 'the display did not move');
  assert.doesNotMatch(await testo('piedeDx'), /busy/);
  emulatore('latency-us 150');
  await letturaFinita('the reading');
  assert.equal(corseTrivo().filter((v) => v === 'change_program').length, cambi);
  assert.doesNotMatch(await testo('piedeDx'), /busy/);
  assert.equal(await js('return slotStrumento;'), slot);
  await chiudi();
});

test('with the Set List download held: a write goes on to the Set Lists, and Read during a Set Lists-only write starts nothing', async () => {
  await apri('download_all_setlists');
  await primaLettura();
  // Programs, then Set Lists: the overlay says when it goes on to them. Two
  // sounds change places, so the Set Lists are planned whatever they hold.
  await modifica('sposta', { da: 6, a: 8, inserisci: false });
  await sincronizza();
  await attendiLavoro(d, trattenuta, 60000, 'the Set List step of the write');
  assert.equal(await visibile('lavoro'), true);
  // the engine plans again inside the write: reading, or writing when
  // some list follows the sounds that moved
  assert.match(await testo('lavoroFase'), /^(Reading|Writing) the Set Lists$/);
  assert.equal(await testo('lavoroNota'), 'The Programs are written.');
  await fotografa('lavoro-liste-dopo-light');
  lascia();
  assert.equal((await esitoMostrato('the write report')).titolo, 'Done');
  await chiudiEsito();

  // Set Lists alone: the overlay from the click, through the write's own
  // new plan.
  await js('return conListe(() => invoke("lista_nome", { numero: 4, nome: "gate" }));');
  await attendi(() => js('return listeDaScrivere.join() === "4";'), 10000, 'the list to write');
  await contaAvanzamento();
  await sincronizza();
  assert.equal(await visibile('lavoro'), true);
  assert.equal(await testo('lavoroFase'), 'Writing the Set Lists');
  await attendi(trattenuta, 30000, 'the plan of the Set List write');
  assert.equal(await visibile('lavoro'), true);
  await fotografa('lavoro-liste-sole-light');
  assert.equal(await js('return document.getElementById("btnLeggi").disabled;'), true);
  await cliccaDove('#btnLeggi');
  await tasti(Key.chord(Key.CONTROL, 'r'));
  await new Promise((r) => setTimeout(r, 1000));
  // Asked whether to drop the list not yet written, a user says yes.
  if (await js('return !document.getElementById("sheetEsito").hidden && !!document.getElementById("confSi");')) {
    await $('#confSi').click();
    await new Promise((r) => setTimeout(r, 1000));
  }
  assert.equal(await etichettaLeggi(), 'Read');
  assert.equal(await js('return chiUsaLoStrumento();'), 'scrittura');
  lascia();
  const r = await esitoMostrato('the Set List write');
  assert.equal(r.titolo, 'Done');
  assert.match(r.testo, /^Set Lists: 1 written and read back, \d+ slots? and 1 name\.$/);
  assert.equal(await iniziati('read'), 0, 'no reading went on meanwhile');
  assert.doesNotMatch(await testo('piedeDx'), /busy|stopped/);
  assert.equal(await js('return righeQvr.length;'), 500);
  assert.equal(await etichettaLeggi(), 'Read');
  await chiudiEsito();
  await chiudi();
});

test('the working overlay in the dark theme', async () => {
  await apri('get_program', 'dark');
  await primaLettura();
  await modifica('rinomina', { slot: 7, nome: 'dark' });
  await sincronizza();
  await attendi(trattenuta, 15000, 'the question the write begins with');
  await fotografa('lavoro-copia-dark');
  lascia();
  await esitoMostrato('the write report');
  await chiudiEsito();
  await chiudi();

  await apri('download_all_setlists', 'dark');
  await primaLettura();
  await js('return conListe(() => invoke("lista_nome", { numero: 5, nome: "dark" }));');
  await attendi(() => js('return listeDaScrivere.join() === "5";'), 10000, 'the list to write');
  await sincronizza();
  await attendi(trattenuta, 30000, 'the plan of the Set List write');
  await fotografa('lavoro-liste-sole-dark');
  lascia();
  await esitoMostrato('the Set List write');
  await chiudiEsito();
  await chiudi();
  for (const nome of ['lavoro-copia-light', 'lavoro-copia-dark', 'lavoro-liste-sole-light', 'lavoro-liste-sole-dark']) {
    for (const [w, h] of DIMENSIONI) assert.ok(fs.statSync(path.join(FOTO, `${nome}-${w}x${h}.png`)).size > 1000);
  }
});
