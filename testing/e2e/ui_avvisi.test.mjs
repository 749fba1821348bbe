// Messages that must reach the user, in the real program with real clicks
// and keys: a refusal inside the working folder's sheet, a refused rename in
// the footer, the names Programs take from their files when a folder opens
// (also behind the result sheet of an export) and again when such a Program
// is dragged onto the instrument, and a refused Set List rename that leaves
// the list usable.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaTemporanea, nellaPagina, riscrivi,
} from './aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const SLOT = 500;

let run;
let d;
let cartella;
let libreria;

const js = (codice, ...args) => nellaPagina(d, codice, ...args);
const attesa = (ms) => new Promise((r) => setTimeout(r, ms));
const avviso = () => js('return document.getElementById("piedeDx").innerHTML;');
const visibile = (id) => js(`const e = document.getElementById("${id}"); return e !== null && !e.hidden && e.getClientRects().length > 0;`);
async function riga(lista, slot) {
  await js('mostraRigaDi(arguments[0], arguments[1]);', lista, slot);
  return d.findElement(By.css(`#${lista} .row[data-slot="${slot}"]`));
}
const nomeIn = (slot) => js(`const r = righeQvr.find((x) => x.slot === ${slot});
  return r ? (r.nome_dopo ?? r.nome) : null;`);

// Nothing open, nothing selected, no notice standing.
async function pulito() {
  await d.actions().sendKeys(Key.ESCAPE, Key.ESCAPE).perform();
  await js('document.activeElement?.blur(); selezione = new Set(); ancora = null; selLoc = new Set(); avvisa(""); '
    + 'disegna(); document.getElementById("listaQvr").scrollTop = 0; aggiornaSelezione();');
}

before(async () => {
  assert.ok(PREPARA, 'QL_PREPARA names the library preparer');
  cartella = cartellaTemporanea();
  libreria = JSON.parse(execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)], { encoding: 'utf8' }));
  run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  await d.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
  const cache = await caricaCache(d, SERIE);
  assert.equal(cache.righe, SLOT, cache.e);
});

after(async () => {
  await run?.fine();
});

test('the working folder sheet says why a folder was refused, inside the sheet', async () => {
  await attendi(() => visibile('sheetCartella'), 30000, 'the folder sheet');
  const campo = await d.findElement(By.id('cartellaVia'));
  const proposta = await campo.getAttribute('value');
  try {
    assert.equal(await visibile('cartellaErrore'), false);
    await riscrivi(campo, '/proc/ql-none/programs');
    await d.findElement(By.id('cartellaOk')).click();
    await attendi(() => visibile('cartellaErrore'), 10000, 'the refusal');
    assert.match(await d.findElement(By.id('cartellaErrore')).getText(), /^That folder could not be created: ./);
    assert.equal(await visibile('sheetCartella'), true, 'the sheet stays for another choice');
  } finally {
    // the proposal taken after all: the tests below work in that folder
    await riscrivi(campo, proposta);
    await d.findElement(By.id('cartellaOk')).click();
    await attendi(async () => !(await visibile('sheetCartella')), 10000, 'the sheet to close');
  }
  assert.equal(await js('return CARTELLA.radice;'), proposta);
});

test('a refused rename says why in the footer, and the row keeps its name', async () => {
  await pulito();
  await (await riga('listaQvr', 5)).click();
  await d.actions().sendKeys(Key.ENTER).perform();
  await riscrivi(await d.findElement(By.id('rinInput')), 'Café Pad', Key.ENTER);
  await attendi(async () => (await avviso()) !== '', 5000, 'the notice');
  const atteso = 'The Quiverel cannot show “é” in a name: it takes only plain letters, digits, blanks and ASCII punctuation.';
  assert.equal(await avviso(), atteso);
  assert.equal(await visibile('piedeDx'), true);
  assert.equal(await nomeIn(5), libreria.righe[5].nome);
  assert.equal(await js('return document.querySelector(\'#listaQvr .row[data-slot="5"] .nm\').textContent;'), libreria.righe[5].nome);
  // the drawings that follow do not take it away
  await js('disegna(); aggiornaSelezione();');
  assert.equal(await avviso(), atteso);
});

// The name "<b>Bold</b>&amp;" cannot be a file name as it stands: the export
// writes another, and the folder then gives the Program that name.
test('names taken from file names are told when a folder opens, and again when such a Program goes onto the instrument', async () => {
  await pulito();
  await js('return invoke("rinomina", { slot: 42, nome: "<b>Bold</b>&amp;" }).then((r) => aggiorna(r));');
  // the export as it goes on once the dialog has answered
  await js('esportaIn([42], CARTELLA.exports);');
  await attendi(() => visibile('sheetEsito'), 10000, 'the result sheet');
  assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'Exported');
  const testoAvviso = /^<b>1 file name takes over the name inside the sound<\/b>\. · 042_.*\.quiverel — inside it is still "&lt;b&gt;Bold&lt;\/b&gt;&amp;amp;", it will be called "(.*)" Nothing has reached the Quiverel/;
  // read for longer than a notice stands, then closed
  await attesa(4500);
  await d.findElement(By.css('#sheetEsito [data-chiudi]')).click();
  assert.match(await avviso(), testoAvviso, 'the notice behind the sheet is there once it closes');
  // one line: the footer keeps its height and the summary its room; the whole notice is the tooltip
  const misura = await js(`const p = document.getElementById('piedeDx');
    return { piede: document.querySelector('footer.foot').offsetHeight, alto: p.offsetHeight, titolo: p.title,
      sommario: document.getElementById('piede').offsetWidth, largo: document.querySelector('footer.foot').offsetWidth };`);
  assert.ok(misura.piede <= 31 && misura.alto <= 20, JSON.stringify(misura));
  assert.ok(misura.sommario >= misura.largo / 3, JSON.stringify(misura));
  assert.match(misura.titolo, /^1 file name takes over the name inside the sound\.\n\n· 042_.*\n\nNothing has reached the Quiverel: that happens on Sync\.$/);
  await attesa(4500);
  assert.match(await avviso(), testoAvviso, 'and stands until the user does something');
  const nuovo = (await avviso()).match(testoAvviso)[1];
  await (await riga('listaQvr', 3)).click();
  assert.doesNotMatch(await avviso(), testoAvviso, 'the next click ends it');

  // the row up, then a click on the folder: told again as the folder opens
  const esportata = await js('return cartellaMostrata;');
  await d.findElement(By.css('#listaLoc .row[data-su]')).click();
  await attendi(async () => (await js('return cartellaMostrata;')) !== esportata, 5000, 'the folder above');
  await d.findElement(By.css(`#listaLoc .row[data-cartella="${esportata}"]`)).click();
  await attendi(async () => testoAvviso.test(await avviso()), 5000, 'the notice as the folder opens');

  // dragged onto the instrument: the name goes with it, and is said again
  await js('avvisa("");');
  const da = await riga('listaLoc', 42);
  const a = await riga('listaQvr', 60);
  await d.actions().move({ origin: da }).press().move({ origin: da, y: 6 }).move({ origin: a }).perform();
  await attesa(150);
  await d.actions().release().perform();
  await attendi(async () => (await nomeIn(60)) === (await js('return righeLoc.find((r) => r.slot === 42).nome;')), 5000, 'the drop');
  assert.match(await avviso(), testoAvviso);
  assert.equal((await avviso()).match(testoAvviso)[1], nuovo);
});

test('a refused Set List rename leaves the list usable, and says why', async () => {
  await pulito();
  await d.findElement(By.css('#vista [data-vista="liste"]')).click();
  await attendi(() => js('return LISTE !== null && document.querySelectorAll("#elencoListe .riga-lista").length === 9;'),
    10000, 'the Set Lists');
  // another board, one without a serial number, is now the one in use:
  // the lists on screen are not its, and the engine refuses their edits

  await js('return invoke("ricorda_unita", { serie: "" });');
  const lista = () => d.findElement(By.css('#elencoListe .riga-lista[data-lista="2"]'));
  await d.actions().doubleClick(await lista()).perform();
  const campo = await d.findElement(By.css('#elencoListe .rin-lista'));
  await riscrivi(campo, 'Live set', Key.ENTER);
  await attendi(() => js('return document.querySelector("#elencoListe .rin-lista") === null;'), 5000, 'the field to go');
  assert.equal(await js('return document.getElementById("cntListe").textContent;'),
    'read the instrument first, so we know which unit this is', 'the counter says why');
  assert.equal(await js('return document.querySelector(\'#elencoListe .riga-lista[data-lista="2"] .nm\').textContent;'), 'no name');

  // the list can be chosen and renamed again at once
  await d.findElement(By.css('#elencoListe .riga-lista[data-lista="3"]')).click();
  assert.equal(await js('return listaScelta;'), 3);
  // The click on L3 and the double click on L2 would otherwise fall within
  // one double-click time, and count as clicks three and four of a series,
  // which make no double click.
  await new Promise((r) => setTimeout(r, 600));
  await d.actions().doubleClick(await lista()).perform();
  assert.equal(await js('return document.querySelector(\'#elencoListe .riga-lista[data-lista="2"] .rin-lista\') !== null;'), true);
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await js('return invoke("ricorda_unita", { serie: arguments[0] });', SERIE);
  await d.findElement(By.css('#vista [data-vista="libreria"]')).click();
});
