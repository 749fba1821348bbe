// The instrument from the page, end to end: the real program with the
// instrument emulator as /dev/ttyACM0 and the TRIVO stand-in next to it.
// Runs inside testing/virtual-usb's private mount namespace (as root), where
// pulling the cable is taking the port out of /sys/class/tty and a second
// board is the same port with another USB serial.
//
// The flow: a first start with the instrument plugged in (working folder
// chosen, version asked, first unit registered, automatic reading with its
// progress), export through the folder dialog, the folder pane, the unit
// sheet, the cable pulled and plugged back, a restart without the
// instrument, a second board joined to the first unit, a firmware too old;
// then the same first start and restart in the dark theme, for screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  attendi, attendiLavoro, avviaNelTema, cartellaFoto, cartellaTemporanea, chiudiFinestra, comandiDellaPagina,
  corseDiTrivo, DIMENSIONI, fotografaAlleDimensioni, riscrivi,
} from './aiuti.mjs';
import { fileDelSeriale, letturaFinita as lettura, preparaBanco, preparaCavo } from './banco_usb.mjs';

const FOTO = cartellaFoto();
const SERIE = '000102030405060708090A0B';
const SECONDA = 'FEEDFACE00000001';
// Typed through WebDriver, where capitals arrive in lower case under Xvfb:
// what the user types here is lower case to begin with.
const NOME = 'studio';
const SERIALE = 'ruv-kdh-tan';

let cavo;
let seriale;
let programma;
let statoTrivo;
let casa;
let run = null;
let d;

const { js, $, testo, visibile } = comandiDellaPagina(() => d);

const stacca = () => cavo.stacca();
const attacca = () => cavo.attacca();
function serieDellaScheda(serie) {
  fs.writeFileSync(seriale, `${serie}\n`);
}
const richiesteTrivo = () => corseDiTrivo(statoTrivo);

async function apri(tema = 'light') {
  run = await avviaNelTema(programma, casa, tema);
  d = run.driver;
}

// Closes the window as a user does, so that local storage is kept.
async function chiudi() {
  assert.equal(await chiudiFinestra(run), 0);
  run = null;
}

const fotografa = (nome) => fotografaAlleDimensioni(d, FOTO, nome);

const riletti = () => js('return { righe: righeQvr.length, lab: document.querySelector("#btnLeggi .lab").textContent };');

async function letturaFinita(cosa) {
  await lettura(d, cosa);
  await attendi(() => visibile('listaQvr'), 10000, 'the rows to show');
}

// The first start of a fresh home: the folder sheet accepted, the version
// asked, the reading followed to its end; screenshots of both moments.
async function primoAvvio(tema) {
  await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
  assert.equal(await js('return document.getElementById("cartellaVia").value;'),
    path.join(casa, 'Documents', 'Narv', 'Quiverel Librarian', 'programs'));
  await fotografa(`cartella-${tema}`);
  await $('#cartellaOk').click();
  await attendi(async () => (await testo('cntLoc')) === 'programs · 0 Programs', 15000, 'the folder pane');

  // the reading's own progress: the bar moves and the counter counts
  await attendi(async () => /^\d+ \/ 500$/.test(await testo('cntQvr'))
    && (await js('return document.getElementById("barra").style.display;')) !== 'none', 60000, 'a reading in progress');
  assert.equal(await js('return document.querySelector("#btnLeggi .lab").textContent;'), 'Reading');
  // the pane offers no second reading while this one runs
  assert.equal(await visibile('btnVuotoLeggi'), false);
  assert.equal(await testo('vuotaTitolo'), 'Reading the Quiverel');
  await fotografa(`lettura-${tema}`);
  await letturaFinita('the automatic reading');
  await fotografa(`primo-avvio-${tema}`);
}

before(() => {
  cavo = preparaCavo();
  seriale = fileDelSeriale();
  ({ programma, stato: statoTrivo, casa } = preparaBanco());
});

after(async () => {
  cavo.rimetti();
  await run?.fine();
  console.log(`screenshots in ${FOTO}`);
});

test('a first start with the instrument plugged in reads it by itself', async () => {
  await apri();
  await primoAvvio('light');
  // the version was asked of TRIVO before anything read the instrument
  assert.ok(richiesteTrivo().some((r) => r.startsWith('get_fw_version')), richiesteTrivo().join('|'));
  assert.equal(await testo('fwChip'), 'v1.2.0');
  assert.equal(await testo('unita'), 'Quiverel');
  assert.equal(await js('return document.getElementById("unita").title;'), `USB serial ${SERIE}`);
  assert.equal(await js('return document.getElementById("led").classList.contains("on");'), true);
  assert.equal(await testo('eta'), 'read just now');
  // the first unit registered by itself, with no question
  assert.equal(await visibile('sheetUnita'), false);
  assert.equal(await testo('mancaSerie'), 'MISSING SERIAL');
  const unita = await js('return invoke("unita_stato");');
  assert.equal(unita.unita.nome, 'Quiverel');
  assert.deepEqual(unita.unita.uid, [SERIE]);
  // read: the counter counts the named Programs, not in the progress's form
  assert.match(await testo('cntQvr'), /^\d+ named Programs?$/);
  assert.equal(await js('return localStorage.getItem("unita");'), SERIE);
});

test('export writes every Program into a new folder that the pane then shows', async () => {
  const exports = path.join(casa, 'Documents', 'Narv', 'Quiverel Librarian', 'programs', 'Exports');
  // The system's folder dialog is not driven here: the export goes on from
  // the folder it would answer.
  await js('esportaIn([], arguments[0]); return null;', exports);
  await attendi(() => visibile('sheetEsito'), 30000, 'the export result');
  assert.equal(await testo('esitoTitolo'), 'Exported');
  const nuova = fs.readdirSync(exports).map((n) => path.join(exports, n));
  assert.equal(nuova.length, 1);
  const scritti = fs.readdirSync(nuova[0]).filter((f) => f.endsWith('.quiverel')).length;
  assert.ok(scritti > 0);
  assert.ok((await testo('esitoTesto')).startsWith(`${scritti} Program${scritti === 1 ? '' : 's'} written to\n${nuova[0]}`));
  assert.equal(await testo('cntLoc'), `programs › Exports › ${path.basename(nuova[0])} · ${scritti} Programs`);
  assert.equal(await js('return document.getElementById("cntLoc").title;'), nuova[0]);
  await $('#sheetEsito [data-chiudi]').click();
  assert.equal(await visibile('dim'), false);
});

test('the folder pane: up, into a folder, its menu and an in-row rename', async () => {
  await $('#listaLoc [data-su]').click();
  await attendi(async () => (await testo('cntLoc')) === 'programs › Exports · 0 Programs', 10000, 'the Exports folder');
  const riga = await $('#listaLoc .row[data-cartella]');
  const vecchia = await riga.getAttribute('data-cartella');

  await d.actions().contextClick(riga).perform();
  assert.equal(await visibile('ctx'), true);
  assert.deepEqual(await js('return [...document.querySelectorAll("#ctx .mi")].map((m) => [m.dataset.azloc, m.textContent]);'),
    [['rinomina-cart', 'Rename…'], ['mostra', 'Show in file manager']]);
  await $('#ctx [data-azloc="rinomina-cart"]').click();
  // the field opens on the whole name, selected
  assert.deepEqual(await js(`const c = document.activeElement;
    return [c.className, c.value, c.selectionStart, c.selectionEnd];`),
  ['rin-lista', path.basename(vecchia), 0, path.basename(vecchia).length]);
  await riscrivi(await $('#listaLoc input.rin-lista'), 'for anna', Key.ENTER);
  const rinominata = path.join(path.dirname(vecchia), 'for anna');
  await attendi(async () => (await js('return [...document.querySelectorAll("#listaLoc .row[data-cartella] .cart-n")].map((c) => c.textContent);'))
    .includes('for anna'), 10000, 'the renamed row');
  assert.equal(fs.existsSync(rinominata), true);
  assert.equal(fs.existsSync(vecchia), false);

  // a rename to a path is refused and said so
  await d.actions().contextClick(await $('#listaLoc .row[data-cartella]')).perform();
  await $('#ctx [data-azloc="rinomina-cart"]').click();
  await riscrivi(await $('#listaLoc input.rin-lista'), 'a/b', Key.ENTER);
  await attendi(() => visibile('sheetEsito'), 10000, 'the refusal');
  assert.equal(await testo('esitoTitolo'), 'That folder was not renamed');
  await $('#sheetEsito [data-chiudi]').click();
  assert.equal(fs.existsSync(rinominata), true);
  // the row is a row again, under its kept name
  await attendi(async () => (await js('return document.querySelectorAll("#listaLoc input").length;')) === 0, 5000, 'the field to close');
  assert.deepEqual(await js('return [...document.querySelectorAll("#listaLoc .row[data-cartella] .cart-n")].map((c) => c.textContent);'), ['for anna']);

  // empty space offers only the folder shown
  await d.actions().contextClick(await $('#paneLoc .cols')).perform();
  await d.actions().contextClick(await $('#listaLoc .row.cart.su')).perform();
  assert.deepEqual(await js('return [...document.querySelectorAll("#ctx .mi")].map((m) => m.dataset.azloc);'), ['mostra']);
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await $('#listaLoc [data-su]').click();
  await attendi(async () => (await testo('cntLoc')) === 'programs · 0 Programs', 10000, 'the working folder');
});

test('the unit sheet names the unit and records its serial', async () => {
  await $('#mancaSerie').click();
  await attendi(() => visibile('sheetUnita'), 5000, 'the unit sheet');
  assert.equal(await testo('unitaTitolo'), 'This Quiverel');
  assert.equal(await js('return document.getElementById("unitaNome").value;'), 'Quiverel');
  // The sheet gives its name field the focus, its text selected, a moment
  // after it opens: typing before that would lose what the selection covers.
  await attendi(() => js('return document.activeElement?.id === "unitaNome";'), 5000, 'the name field\'s focus');
  const nome = await $('#unitaNome');
  await riscrivi(nome);
  assert.equal(await js('return document.getElementById("unitaOk").disabled;'), true);
  await nome.sendKeys(NOME);
  await (await $('#unitaSerie')).sendKeys(SERIALE);
  await $('#unitaOk').click();
  await attendi(async () => (await testo('mancaSerie')) === SERIALE, 5000, 'the serial chip');
  assert.equal(await testo('unita'), NOME);
  assert.equal(await js('return document.getElementById("mancaSerie").classList.contains("serie-assente");'), false);
  assert.equal(await js('return document.getElementById("eta").title;'), `Serial ${SERIALE}`);
});

test('the instrument pulled out and plugged back in', async () => {
  stacca();
  await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 10000, 'the instrument to go');
  assert.equal(await testo('eta'), 'read just now · not connected now');
  assert.equal(await visibile('listaQvr'), false);
  assert.equal(await testo('vuotaTitolo'), 'No Quiverel connected');
  assert.match(await testo('testoLettura'), /The last reading, from just now, is still in your library/);
  assert.equal(await js('return document.getElementById("btnLeggi").disabled;'), true);
  assert.equal(await js('return document.getElementById("btnFw").disabled;'), true);

  attacca();
  await attendi(async () => (await testo('unita')) === NOME, 10000, 'the instrument to come back');
  // a new connection gets its own reading
  await attendi(async () => (await riletti()).lab === 'Reading', 30000, 'the second automatic reading');
  await letturaFinita('the second reading');
  await chiudi();
});

test('a restart without the instrument shows the cached reading', async () => {
  stacca();
  await apri();
  await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 15000, 'the first poll');
  // the working folder is remembered: no sheet, the pane opens it
  assert.equal(await visibile('sheetCartella'), false);
  assert.equal(await testo('cntLoc'), 'programs · 0 Programs');
  assert.equal(await js('return righeQvr.length;'), 500);
  assert.match(await testo('eta'), /^read (just now|\d+ minutes? ago) · not connected now$/);
  assert.match(await testo('testoLettura'), /The last reading, from (just now|\d+ minutes? ago), is still in your library/);
  await fotografa('cache-riavvio-light');
});

test('a second board joins the first unit', async () => {
  serieDellaScheda(SECONDA);
  attacca();
  await attendi(() => visibile('sheetUnita'), 30000, 'the question about the new board');
  assert.equal(await testo('unitaTitolo'), 'Which Quiverel is this?');
  const scelte = await js('return [...document.querySelectorAll("#unitaScelte label")].map((l) => l.textContent);');
  assert.deepEqual(scelte, ['A different instrumentstarts its own history',
    `${NOME} · ${SERIALE}same instrument, new board — keeps its history`]);
  await (await d.findElements(By.css('#unitaScelte input[name="qualeUnita"]')))[1].click();
  assert.equal(await js('return document.getElementById("unitaNome").value;'), NOME);
  assert.equal(await js('return document.getElementById("unitaSerie").value;'), SERIALE);
  await $('#unitaOk').click();
  await attendi(async () => !(await visibile('sheetUnita')), 5000, 'the sheet to close');
  const unita = await js('return invoke("unita_stato");');
  assert.equal(unita.unita.nome, NOME);
  assert.deepEqual([...unita.unita.uid].sort(), [SERIE, SECONDA].sort());
  assert.equal(unita.altre.length, 0);
  assert.equal(await testo('mancaSerie'), SERIALE);
  await attendiLavoro(d, async () => (await riletti()).lab === 'Read' && (await js('return righeQvr.length;')) === 500, 90000,
    'the rows of the joined unit');
  await chiudi();
  stacca();
  serieDellaScheda(SERIE);
  attacca();
});

test('a firmware too old for the page keeps the Programs hidden and Read off', async () => {
  fs.writeFileSync(path.join(statoTrivo, 'version'), '1.1.9\n');
  try {
    await apri();
    await attendi(async () => /running firmware 1\.1\.9, and 1\.2\.0 is the oldest/.test(await testo('testoLettura')),
      30000, 'the too-old state');
    assert.equal(await testo('vuotaTitolo'), 'Quiverel connected');
    assert.equal(await visibile('btnVuotoFw'), true);
    assert.equal(await js('return document.getElementById("btnLeggi").disabled;'), true);
    assert.equal(await js('return document.getElementById("btnLeggi").title;'),
      'This Quiverel is on firmware 1.1.9; 1.2.0 is the minimum. Update it from Instrument → Firmware Update…');
    await new Promise((r) => setTimeout(r, 4000));
    assert.equal((await riletti()).lab, 'Read', 'no reading started');
    assert.equal(await visibile('listaQvr'), false);
    assert.equal(await testo('cntQvr'), 'firmware 1.1.9 — 1.2.0 is the minimum');
    await fotografa('fw-vecchio-light');
    await chiudi();
  } finally {
    fs.rmSync(path.join(statoTrivo, 'version'));
  }
});

test('the first start and the restart in the dark theme', async () => {
  casa = cartellaTemporanea();
  await apri('dark');
  assert.equal(await js('return matchMedia("(prefers-color-scheme: dark)").matches;'), true);
  await primoAvvio('dark');
  await chiudi();
  stacca();
  try {
    await apri('dark');
    await attendi(async () => (await testo('unita')) === 'No Quiverel connected', 15000, 'the first poll');
    assert.equal(await js('return righeQvr.length;'), 500);
    await fotografa('cache-riavvio-dark');
    await chiudi();
  } finally {
    attacca();
  }
  for (const nome of ['cartella', 'lettura', 'primo-avvio', 'cache-riavvio']) {
    for (const tema of ['light', 'dark']) {
      for (const [w, h] of DIMENSIONI) {
        assert.ok(fs.statSync(path.join(FOTO, `${nome}-${tema}-${w}x${h}.png`)).size > 1000, `${nome}-${tema}`);
      }
    }
  }
});
