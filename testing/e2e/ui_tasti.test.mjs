// Keys and the pointer in the real program, with real input: Enter and Space
// on a focused button are the button's, not the list's; a double click on
// the tags cell renames while a single click opens the Tags sheet with the
// focus in its narrowing field; one Escape closes a sheet from a box or a
// choice; and "Write to Quiverel" with nothing pending says so.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaTemporanea, lasciaSenzaCartella, nellaPagina,
} from './aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const SLOT = 500;

let run;
let d;

const js = (codice, ...args) => nellaPagina(d, codice, ...args);
const attesa = (ms) => new Promise((r) => setTimeout(r, ms));
const aperto = (id) => js(`return !document.getElementById("${id}").hidden;`);
const fuoco = () => js('return document.activeElement ? document.activeElement.id : null;');
async function riga(slot) {
  await js('mostraRigaDi("listaQvr", arguments[0]);', slot);
  return d.findElement(By.css(`#listaQvr .row[data-slot="${slot}"]`));
}
const cellaTag = async (slot) => (await riga(slot)).findElement(By.css('.tagcol'));

async function pulito() {
  await d.actions().sendKeys(Key.ESCAPE, Key.ESCAPE).perform();
  await js('document.activeElement?.blur(); selezione = new Set(); ancora = null; disegna(); '
    + 'document.getElementById("listaQvr").scrollTop = 0; aggiornaSelezione();');
}

before(async () => {
  assert.ok(PREPARA, 'QL_PREPARA names the library preparer');
  const cartella = cartellaTemporanea();
  execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)], { encoding: 'utf8' });
  run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  await d.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0 && LIMITI.menu_prende_i_tasti === false;'),
    30000, 'the page to start');
  await lasciaSenzaCartella(d);
  const cache = await caricaCache(d, SERIE);
  assert.equal(cache.righe, SLOT, cache.e);
});

after(async () => {
  await run?.fine();
});

test('Enter and Space on a focused button are the button\'s; on the page they are the list\'s', async () => {
  await pulito();
  await (await riga(5)).click();
  const pack = await d.findElement(By.id('btnPack'));
  for (const tasto of [Key.ENTER, Key.SPACE]) {
    await pack.sendKeys(tasto);
    await attendi(() => aperto('sheetPack'), 5000, 'the Packs sheet');
    assert.equal(await js('return document.getElementById("rinInput");'), null, 'no rename field opened');
    assert.equal(await js('return slotStrumento;'), null, 'the instrument was sent nowhere');
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await attendi(async () => !(await aperto('sheetPack')), 5000, 'the sheet to close');
  }
  // the focus back on the page: Enter renames the chosen row again
  await (await riga(5)).click();
  await d.actions().sendKeys(Key.ENTER).perform();
  assert.equal(await js('return inRinomina;'), 5);
  await d.actions().sendKeys(Key.ESCAPE).perform();
});

test('a double click on the tags cell renames; a single click opens the Tags sheet', async () => {
  await pulito();
  await d.actions().doubleClick(await cellaTag(7)).perform();
  assert.equal(await js('return inRinomina;'), 7);
  assert.equal(await fuoco(), 'rinInput');
  // longer than the double-click time: no sheet comes after it
  await attesa(700);
  assert.equal(await aperto('dim'), false);
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await attesa(700);

  await (await cellaTag(42)).click();
  await attendi(() => aperto('sheetTag'), 5000, 'the Tags sheet');
  assert.match(await js('return document.getElementById("tagChi").textContent;'), /^P042 /);
  assert.equal(await js('return inRinomina;'), null);
  assert.equal(await fuoco(), 'tagFiltro', 'the focus is in the narrowing field');
  await d.actions().sendKeys('dar').perform();
  assert.equal(await js('return document.getElementById("tagFiltro").value;'), 'dar');
});

test('Ctrl+T gives the focus to the narrowing field; one Escape closes a sheet from a box or a choice', async () => {
  await pulito();
  await (await riga(16)).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
  await attendi(() => aperto('sheetTag'), 5000, 'the Tags sheet');
  assert.equal(await fuoco(), 'tagFiltro');
  // Tab leaves the field for the first box
  await d.actions().sendKeys(Key.TAB).perform();
  assert.equal(await js('return document.activeElement.type;'), 'checkbox');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  assert.equal(await aperto('dim'), false, 'one Escape from a box');

  await d.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform();
  await attendi(() => aperto('sheetSposta'), 5000, 'the Move sheet');
  await attendi(async () => (await fuoco()) === 'spostaA', 5000, 'the slot field');
  await js('document.querySelector(\'#sheetSposta input[value="inserisci"]\').focus();');
  assert.equal(await js('return document.activeElement.type;'), 'radio');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  assert.equal(await aperto('dim'), false, 'one Escape from a choice');

  // a text field still keeps its sheet at the first Escape
  await d.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
  await attendi(() => aperto('sheetTag'), 5000, 'the Tags sheet');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  assert.equal(await aperto('sheetTag'), true);
  await d.actions().sendKeys(Key.ESCAPE).perform();
  assert.equal(await aperto('dim'), false);
});

test('Write to Quiverel with nothing pending says there is nothing to write', async () => {
  await pulito();
  assert.equal(await js('return document.getElementById("btnSync").disabled;'), true);
  await d.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await attendi(() => aperto('sheetEsito'), 5000, 'the result sheet');
  assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'Nothing to write');
  assert.equal(await js('return document.getElementById("esitoTesto").textContent;'), 'The instrument already looks like your library.');
  await d.actions().sendKeys(Key.ESCAPE).perform();
});

// A question holds the keyboard: Tab and Shift+Tab go round its buttons,
// the focus sent behind it comes back, and Enter presses only the
// question's own button, never one behind the dimmer.
test('Tab and Enter stay inside an open question; nothing behind it acts', async () => {
  await pulito();
  await js('window.__dietro = 0; document.getElementById("btnPack").addEventListener("click", () => { window.__dietro += 1; });'
    + 'window.__risposta = "none";'
    + 'conferma("Replace Set List L9?", "L9 holds 3 entries.", "Replace").then((v) => { window.__risposta = v; });');
  await attendi(() => aperto('sheetEsito'), 5000, 'the question');
  const nelFoglio = () => js('return document.getElementById("sheetEsito").contains(document.activeElement);');
  assert.equal(await fuoco(), 'confSi', 'the default has the focus as the question opens');
  const visti = new Set();
  for (let i = 0; i < 5; i++) {
    await d.actions().sendKeys(Key.TAB).perform();
    assert.equal(await nelFoglio(), true, `Tab ${i + 1} stays in the question`);
    visti.add(await fuoco());
  }
  assert.deepEqual([...visti].sort(), ['confNo', 'confSi'], 'Tab goes round both buttons');
  for (let i = 0; i < 3; i++) {
    await d.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await nelFoglio(), true, `Shift+Tab ${i + 1} stays in the question`);
  }
  // The focus put behind the dimmer comes back into the question.
  await js('document.getElementById("btnPack").focus();');
  assert.equal(await nelFoglio(), true, 'the focus came back');
  await js('document.getElementById("confNo").focus();');
  await d.actions().sendKeys(Key.ENTER).perform();
  await attendi(async () => (await js('return window.__risposta;')) === false, 5000, 'Cancel to answer');
  assert.equal(await js('return window.__dietro;'), 0, 'nothing behind the question was pressed');
  assert.equal(await aperto('sheetPack'), false);
  assert.equal(await aperto('dim'), false);
});

test('a result sheet takes the focus on its OK and closes on Enter', async () => {
  await pulito();
  await js('esito("Nothing changed", "Nothing changed on the instrument since backup 21:45:53.");');
  await attendi(() => aperto('sheetEsito'), 5000, 'the result');
  assert.equal(await js('return document.activeElement.textContent;'), 'OK');
  await d.actions().sendKeys(Key.ENTER).perform();
  await attendi(async () => !(await aperto('dim')), 5000, 'the result to close');
  assert.equal(await js('return inRinomina;'), null, 'Enter reached no row');
});
