// The page's gestures in the real program, with real pointer and keyboard
// input: selection by keys and clicks, the inline rename, the shortcuts, the
// native menu reaching the page's actions through the `menu` event, rows
// dragged inside the instrument pane and from the folder pane with the
// insertion line and its note, and files dropped on the window by a drag
// from another X client.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { Key, Origin } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  PROGRAMMA, attendi, attendiLavoro, avvia, caricaCache, cartellaLibreria, cartellaFoto, cartellaTemporanea,
  lasciaSenzaCartella, nellaPagina, premiSyncSulleRigheInCache, riscrivi,
} from './aiuti.mjs';
import {
  MENU, ascoltaMenu, chiudiDialogo, finestraAttiva, puntaSu, puntatoreFuori, scegliNelDialogo, scegliNelMenu as scegliVoce, xdo,
} from './menu.mjs';

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const SLOT = 500;
const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';
const QUI = path.dirname(fileURLToPath(import.meta.url));
const FOTO = cartellaFoto();

let run;
let d;
let libreria;
let cartella;
let esportati;

const js = (codice, ...args) => nellaPagina(d, codice, ...args);
// A row brought into view first, as a user scrolls to it before pointing.
async function riga(lista, slot) {
  await js('mostraRigaDi(arguments[0], arguments[1]);', lista, slot);
  return d.findElement(By.css(`#${lista} .row[data-slot="${slot}"]`));
}
const selezione = () => js('return [...selezione];');
const nomeIn = (slot) => js(`const r = righeQvr.find((x) => x.slot === ${slot});
  return r ? (r.nome_dopo ?? r.nome) : null;`);
const attesa = (ms) => new Promise((r) => setTimeout(r, ms));

async function rimettiCache() {
  const cache = await caricaCache(d, SERIE);
  assert.equal(cache.righe, SLOT, cache.e);
  await js('selezione = new Set(); ancora = null; document.getElementById("listaQvr").scrollTop = 0;');
}

// A fresh page state: nothing selected, nothing open, the list at its top.
async function pulito() {
  // Escape in a field only leaves the field; the second one closes
  await d.actions().sendKeys(Key.ESCAPE, Key.ESCAPE).perform();
  await js('document.activeElement?.blur(); selezione = new Set(); ancora = null; selLoc = new Set(); '
    + 'document.getElementById("cerca").value = ""; document.getElementById("cercaLoc").value = ""; disegna(); '
    + 'document.getElementById("listaQvr").scrollTop = 0; aggiornaSelezione();');
}

before(async () => {
  assert.ok(PREPARA, 'QL_PREPARA names the library preparer');
  cartella = cartellaTemporanea();
  libreria = JSON.parse(execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)], { encoding: 'utf8' }));
  run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0 && LIMITI.menu_prende_i_tasti === false;'),
    30000, 'the page to start');
  await lasciaSenzaCartella(d);
  await rimettiCache();
  // The folder pane shows three Programs the engine itself exported.
  const dove = path.join(cartella, 'materiale');
  fs.mkdirSync(dove);
  esportati = await js(`return invoke('esporta', { slot: [7, 42, 250], dove: arguments[0] })
    .then(async (r) => { await apriPercorso(r.cartella); return r.cartella; });`, dove);
  await attendi(() => js('return righeLoc.length === 3;'), 10000, 'the folder rows');
});

after(async () => {
  await run?.fine();
});

test('clicks and plain keys move and extend the selection', async () => {
  await pulito();
  await (await riga('listaQvr', 5)).click();
  assert.deepEqual(await selezione(), [5]);
  await d.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
  assert.deepEqual(await selezione(), [7]);
  await d.actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).sendKeys(Key.ARROW_UP).keyUp(Key.SHIFT).perform();
  assert.deepEqual((await selezione()).sort((a, b) => a - b), [7, 8, 9], 'Shift adds the rows reached, the way back shrinks nothing');
  assert.equal(await js('return ancora;'), 8);
  assert.deepEqual(await js('return [...document.querySelectorAll("#listaQvr .row.sel")].map((r) => Number(r.dataset.slot));'), [7, 8, 9]);

  await d.actions().keyDown(Key.CONTROL).click(await riga('listaQvr', 12)).keyUp(Key.CONTROL).perform();
  assert.deepEqual((await selezione()).sort((a, b) => a - b), [7, 8, 9, 12]);
  await d.actions().keyDown(Key.SHIFT).click(await riga('listaQvr', 10)).keyUp(Key.SHIFT).perform();
  assert.deepEqual(await selezione(), [10, 11, 12], 'a Shift range from the anchor, in display order');

  await d.actions().sendKeys(Key.END).perform();
  assert.deepEqual(await selezione(), [SLOT - 1]);
  assert.ok(await js('return document.getElementById("listaQvr").scrollTop > 0;'), 'End scrolls to the last row');
  assert.ok(await js(`const r = document.querySelector('#listaQvr .row[data-slot="${SLOT - 1}"]').getBoundingClientRect();
    const l = document.getElementById('listaQvr').getBoundingClientRect();
    return r.top >= l.top - 1 && r.bottom <= l.bottom + 1;`), 'the last row is in view');
  await d.actions().sendKeys(Key.HOME).perform();
  assert.deepEqual(await selezione(), [0]);
  await d.actions().sendKeys(Key.PAGE_DOWN).perform();
  assert.deepEqual(await selezione(), [20]);

  // type-to-jump: the first shown row whose name begins with the letters
  const primo = (t) => libreria.righe.find((r) => r.nome.toLowerCase().startsWith(t))?.slot;
  await d.actions().sendKeys('ZE').perform();
  await attendi(async () => JSON.stringify(await selezione()) === JSON.stringify([primo('ze')]), 5000, 'the jump to "ze"');
  // The letters start again after a pause of a second by the page's clock,
  // from the last letter it took: a busy page may take the keys late.
  await attendi(() => js('return Date.now() - digitatoQuando > 1000;'), 5000, 'the pause after the letters');
  await d.actions().sendKeys('d').perform();
  await attendi(async () => JSON.stringify(await selezione()) === JSON.stringify([primo('d')]), 5000, 'the jump to "d"');
});

test('rename in the row: Enter and a double click open it, 16 characters at most, Escape and blur drop it', async () => {
  await pulito();
  await (await riga('listaQvr', 42)).click();
  await d.actions().sendKeys(Key.ENTER).perform();
  const campo = await d.findElement(By.id('rinInput'));
  assert.equal(await campo.getAttribute('value'), 'Low <b>Rumble');
  assert.equal(await d.findElement(By.id('rinConta')).getText(), '13/16');
  await campo.sendKeys(Key.BACK_SPACE, 'Bright Pad');
  assert.equal(await d.findElement(By.id('rinConta')).getText(), '10/16');
  await campo.sendKeys('Bright Pad Lead');
  assert.equal(await d.findElement(By.id('rinConta')).getAttribute('class'), 'conta pieno');
  await campo.sendKeys(Key.ENTER);
  assert.ok(await js('return document.getElementById("rinInput") !== null;'), 'Enter over 16 does nothing');
  for (let i = 0; i < 14; i++) await campo.sendKeys(Key.BACK_SPACE);
  assert.equal(await campo.getAttribute('value'), 'Bright Pad');
  await campo.sendKeys(Key.ENTER);
  await attendi(() => js('return document.querySelector(\'#listaQvr .row[data-slot="42"] .inc\')?.textContent === "Bright Pad";'),
    5000, 'the new name in its row');
  assert.equal(await nomeIn(42), 'Bright Pad');

  // a double click renames; Escape restores the row without a change
  await d.actions().doubleClick(await riga('listaQvr', 9)).perform();
  const altro = await d.findElement(By.id('rinInput'));
  await altro.sendKeys('Nope');
  await altro.sendKeys(Key.ESCAPE);
  assert.equal(await js('return document.getElementById("rinInput");'), null);
  // Two more clicks on the same spot within the desktop's double-click time
  // count as the third and fourth of one series, and a series fires its
  // dblclick once: a person's next double click comes after that time.
  await attesa(800);
  assert.equal(await nomeIn(9), libreria.righe[9].nome);
  // leaving the field is no save either
  await d.actions().doubleClick(await riga('listaQvr', 9)).perform();
  await d.findElement(By.id('rinInput')).sendKeys('Nope');
  await (await riga('listaQvr', 3)).click();
  assert.equal(await js('return document.getElementById("rinInput");'), null);
  assert.equal(await nomeIn(9), libreria.righe[9].nome);
  assert.equal(await js('return inRinomina;'), null);
});

test('shortcuts: undo and redo, select all, find, the Move and Tags sheets; Ctrl+A and Ctrl+Z in a field stay the field\'s', async () => {
  await pulito();
  // in the search field Ctrl+A and Ctrl+Z are the field's: the rename
  // above stays, no row is selected
  await d.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
  assert.equal(await js('return document.activeElement.id;'), 'cerca');
  await d.actions().sendKeys('zep').keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  assert.equal(await js('return document.activeElement.selectionStart + "-" + document.activeElement.selectionEnd;'), '0-3',
    'Ctrl+A selects the field\'s text');
  assert.deepEqual(await selezione(), [], 'and not the rows');
  await d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await attesa(300);
  assert.equal(await nomeIn(42), 'Bright Pad', 'Ctrl+Z in the field undoes no edit');
  await pulito();

  // the rename above is the step to undo
  await d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await attendi(async () => (await nomeIn(42)) === 'Low <b>Rumble', 5000, 'the undo');
  await d.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('z').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  await attendi(async () => (await nomeIn(42)) === 'Bright Pad', 5000, 'the redo');
  await d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await attendi(async () => (await nomeIn(42)) === 'Low <b>Rumble', 5000, 'the second undo');
  // nothing left to undo: the key is silent, no notice
  await js('document.getElementById("piedeDx").innerHTML = "";');
  await d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await attesa(300);
  assert.equal(await js('return document.getElementById("piedeDx").innerHTML;'), '');

  await d.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  assert.equal((await selezione()).length, SLOT);
  assert.equal(await js('return document.getElementById("piedeDx").textContent;'), `${SLOT} selected`);
  await pulito();

  await (await riga('listaQvr', 15)).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform();
  assert.equal(await js('return !document.getElementById("sheetSposta").hidden;'), true);
  assert.match(await js('return document.getElementById("spostaChi").textContent;'), /^P015 /);
  await pulito();
  await (await riga('listaQvr', 16)).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
  assert.equal(await js('return !document.getElementById("sheetTag").hidden;'), true);
  assert.match(await js('return document.getElementById("tagChi").textContent;'), /^P016 /);
  await pulito();

  // Ctrl+O opens the folder dialog; Ctrl+E exports the selection, and
  // with nothing selected says so and opens nothing
  await d.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
  await chiudiDialogo('Choose a folder of Programs');
  await d.actions().keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).perform();
  assert.equal(await js('return document.getElementById("piedeDx").textContent;'), 'select some Programs first');
  await (await riga('listaQvr', 7)).click();
  await d.actions().keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).perform();
  await chiudiDialogo('Where to put the exported Programs');
  await pulito();

  // nothing to write: Ctrl+S says so
  assert.equal(await js('return document.getElementById("btnSync").disabled;'), true);
  await d.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await attendi(() => js('return !document.getElementById("sheetEsito").hidden;'), 5000, 'the result sheet');
  assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'Nothing to write');
  await pulito();
});

test('Escape in either search field takes the filter away with the text', async () => {
  await pulito();
  const casi = [['cerca', 'listaQvr', 'zep'], ['cercaLoc', 'listaLoc', (await js('return righeLoc[0].nome;')).slice(0, 4)]];
  for (const [campo, lista, testo] of casi) {
    const mostrate = () => js('return chiaviDi(document.getElementById(arguments[0])).length;', lista);
    const tutte = await mostrate();
    await d.findElement(By.id(campo)).click();
    await d.actions().sendKeys(testo).perform();
    await attendi(async () => (await mostrate()) < tutte, 5000, `the search in ${campo}`);
    if (campo === 'cerca') assert.match(await js('return document.getElementById("cntQvr").textContent;'), / of 500 shown$/);
    await d.actions().sendKeys(Key.ESCAPE).perform();
    assert.equal(await js('return document.getElementById(arguments[0]).value;', campo), '', campo);
    assert.equal(await mostrate(), tutte, `${campo}: every row again`);
    if (campo === 'cerca') assert.doesNotMatch(await js('return document.getElementById("cntQvr").textContent;'), /shown/);
  }
  await pulito();
});

test('after a Ctrl+click takes a row out of the selection, Ctrl+M, Ctrl+T and Enter act on the rows still highlighted', async () => {
  const evidenziate = () => js('return [...document.querySelectorAll("#listaQvr .row.sel")].map((r) => Number(r.dataset.slot));');
  const casi = [
    ['Ctrl+M', () => d.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform(),
      () => js('return !document.getElementById("sheetSposta").hidden && document.getElementById("spostaChi").textContent;')],
    ['Ctrl+T', () => d.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform(),
      () => js('return !document.getElementById("sheetTag").hidden && document.getElementById("tagChi").textContent;')],
    ['Enter', () => d.actions().sendKeys(Key.ENTER).perform(),
      () => js('return inRinomina === null ? false : "P" + String(inRinomina).padStart(3, "0") + " ";')],
  ];
  for (const [nome, premi, su] of casi) {
    await pulito();
    // Clicks on 012 closer than the desktop's double-click time make a
    // double click, which renames (see the rename test above).
    await attesa(800);
    await (await riga('listaQvr', 10)).click();
    await d.actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).keyUp(Key.SHIFT).perform();
    await d.actions().keyDown(Key.CONTROL).click(await riga('listaQvr', 12)).keyUp(Key.CONTROL).perform();
    assert.deepEqual(await evidenziate(), [10, 11]);
    await premi();
    // the key reaches the page a moment after the action that sent it
    await attendi(su, 5000, nome).catch(() => null);
    assert.match(String(await su()), /^P010 /, nome);
    await d.actions().sendKeys(Key.ESCAPE).perform();
  }
  await pulito();
  await attesa(800);
});

test('the row menu acts on the row pointed at, with Ctrl key hints', async () => {
  await pulito();
  await (await riga('listaQvr', 12)).click();
  await d.actions().keyDown(Key.CONTROL).click(await riga('listaQvr', 3)).click(await riga('listaQvr', 9)).keyUp(Key.CONTROL).perform();
  // A right click through the X server: WebDriver's own ends in a left
  // click, which selects the row alone.
  finestraAttiva();
  await puntaSu(d, await riga('listaQvr', 9));
  xdo('click', '3');
  puntatoreFuori();
  await attendi(() => js('return !document.getElementById("ctx").hidden;'), 5000, 'the row menu');
  assert.deepEqual(await selezione(), [12, 3, 9], 'a right click on a selected row keeps the selection');
  const voci = await js('return [...document.querySelectorAll("#ctx .mi")].map((m) => [m.querySelector("span").textContent, m.querySelector("kbd").textContent, m.dataset.az]);');
  assert.deepEqual(voci, [
    ['Rename', '⏎', 'rinomina'], ['Tags…', 'Ctrl+T', 'tag'], ['Move to Slot…', 'Ctrl+M', 'sposta'],
    ['Replace from the folder', '', ''], ['Discard My Changes', '', ''],
  ]);
  await d.findElement(By.css('#ctx .mi[data-az="rinomina"]')).click();
  assert.equal(await js('return inRinomina;'), 9);
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await js('ancora = 3;');
  await d.actions().sendKeys(Key.ENTER).perform();
  assert.equal(await js('return inRinomina;'), 3, 'Enter renames the anchor');
  await d.actions().sendKeys(Key.ESCAPE).perform();
});

// Drags: press on a row, move in steps (the first past the 5 px threshold),
// look at the marks while the button is held, then release. The page takes
// the pointer's moves when it can: what a move sets is waited for before it
// is looked at, and before the release.
async function premiESposta(da, verso, dy = 0) {
  await d.actions().move({ origin: da }).press().move({ origin: da, y: 6 }).move({ origin: verso, y: dy }).perform();
  await attendi(() => js('return trascino !== null && trascino.partito;'), 5000, 'the drag to start');
}
// The instrument list scrolls under a pointer held near its edges, as far as
// the machine's speed lets it in the time a drag takes, which would leave
// the pointer over another row: the rows a drag goes between are brought
// to the middle of the list first.
const inMezzo = (...slot) => js('mostraRigaDi("listaQvr", arguments[0], "center");',
  Math.round(slot.reduce((a, b) => a + b, 0) / slot.length));
const rilascia = () => d.actions().release().perform();
const nota = () => js('const l = document.querySelector("#listaQvr .riga-inserimento"); return l ? l.dataset.nota : null;');
const bersagli = () => js('return [...document.querySelectorAll("#listaQvr .row.bersaglio")].map((r) => Number(r.dataset.slot));');
// The pointer's last move can reach a busy page a moment after the action
// that made it has returned, so the marks it sets are waited for.
async function marcati(attesi, perche = 'the rows marked') {
  await attendi(async () => JSON.stringify(await bersagli()) === JSON.stringify(attesi), 5000, perche)
    .catch(async (e) => { assert.deepEqual(await bersagli(), attesi, perche); throw e; });
}
// The same for the insertion line's note.
async function notata(attesa, perche = 'the note') {
  await attendi(async () => (await nota()) === attesa, 5000, perche)
    .catch(async (e) => { assert.equal(await nota(), attesa, perche); throw e; });
}

test('a row dragged between rows moves there; onto a row it swaps; the note says how many change number', async () => {
  await pulito();
  const n20 = await nomeIn(20);
  // the bottom quarter of row 010 is the insertion point 011
  await inMezzo(20, 10);
  await premiESposta(await riga('listaQvr', 20), await riga('listaQvr', 10), 10);
  await notata('insert · 9 change number');
  assert.equal(await js('return document.body.classList.contains("trascina") && document.querySelector(".fantasma .n").textContent;'), 'P020');
  assert.deepEqual(await bersagli(), []);
  await rilascia();
  await attendi(async () => (await nomeIn(11)) === n20, 5000, 'the move');
  // the moved row is selected once the answer is drawn, a moment after its name
  await attendi(async () => JSON.stringify(await selezione()) === '[11]', 5000, 'the moved row selected');
  assert.equal(await js('return document.querySelector(".riga-inserimento, .fantasma");'), null);
  assert.equal(await js('return document.body.classList.contains("trascina");'), false);

  // onto the middle of a row: the two swap; the grabbed row is never marked
  const [a, b] = [await nomeIn(4), await nomeIn(6)];
  await inMezzo(4, 6);
  await premiESposta(await riga('listaQvr', 4), await riga('listaQvr', 6));
  await marcati([6]);
  assert.equal(await nota(), null);
  await rilascia();
  await attendi(async () => (await nomeIn(4)) === b && (await nomeIn(6)) === a, 5000, 'the swap');

  // a press and a 4 px move is a click
  await d.actions().move({ origin: await riga('listaQvr', 30) }).press().move({ origin: await riga('listaQvr', 30), x: 2, y: 2 }).release().perform();
  await attendi(async () => JSON.stringify(await selezione()) === '[30]', 5000, 'the click');
  assert.equal(await js('return document.body.classList.contains("trascina");'), false);
});

test('a group dragged between rows says it moves as a group; past the end it is refused', async () => {
  await pulito();
  await (await riga('listaQvr', 2)).click();
  await d.actions().keyDown(Key.CONTROL).click(await riga('listaQvr', 3)).click(await riga('listaQvr', 5)).keyUp(Key.CONTROL).perform();
  const nomi = [await nomeIn(2), await nomeIn(3), await nomeIn(5)];
  await inMezzo(3, 14);
  await premiESposta(await riga('listaQvr', 3), await riga('listaQvr', 14), -10);
  await notata('3 Programs · move to 014–016 · they swap places');
  assert.equal(await js('return document.querySelector(".fantasma .n").textContent;'), '3');
  await rilascia();
  await attendi(async () => (await nomeIn(14)) === nomi[0], 5000, 'the group move');
  assert.deepEqual([await nomeIn(14), await nomeIn(15), await nomeIn(16)], nomi);
  await attendi(async () => JSON.stringify(await selezione()) === '[14,15,16]', 5000, 'the moved group selected');

  // three rows onto the last one would run past the end: refused, nothing moves
  await pulito();
  await d.actions().sendKeys(Key.END).keyDown(Key.SHIFT).sendKeys(Key.ARROW_UP, Key.ARROW_UP).keyUp(Key.SHIFT).perform();
  assert.deepEqual(await selezione(), [499, 498, 497]);
  const prima = await js('return JSON.stringify(righeQvr);');
  await premiESposta(await riga('listaQvr', 497), await riga('listaQvr', 499));
  await marcati([499]);
  await rilascia();
  await attendi(() => js('return !document.getElementById("sheetEsito").hidden;'), 5000, 'the refusal');
  assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'It was not moved');
  assert.equal(await js('return document.getElementById("esitoTesto").textContent;'),
    '3 Programs starting at 499 would run past the end of the memory (499).');
  assert.equal(await js('return JSON.stringify(righeQvr);'), prima);
});

test('from the folder: onto a row replaces it, between rows inserts with the engine\'s count', async () => {
  await pulito();
  // a free slot below a named one, in the rows as the edits above left them
  const libero = await js(`const nome = (s) => { const r = righeQvr.find((y) => y.slot === s); return r.nome_dopo ?? r.nome; };
    const r = righeQvr.find((x) => x.slot > 17 && x.slot < 40 && !nome(x.slot) && nome(x.slot - 1));
    return r ? { slot: r.slot } : null;`);
  assert.ok(libero, 'a free slot near the top');
  const nomeFile = await js('return righeLoc.find((r) => r.slot === 7).nome;');

  await inMezzo(8);
  await premiESposta(await riga('listaLoc', 7), await riga('listaQvr', 8));
  await marcati([8], 'the replaced row is marked');
  await rilascia();
  await attendi(async () => (await nomeIn(8)) === nomeFile, 5000, 'the replacement');
  await attendi(async () => JSON.stringify(await selezione()) === '[8]', 5000, 'the replaced slot selected');

  // inserting at a free slot pushes nothing on
  const prima = libero.slot - 1;
  await inMezzo(prima, libero.slot);
  await premiESposta(await riga('listaLoc', 42), await riga('listaQvr', libero.slot), -10);
  await notata('insert · nothing shifts');
  // moving on to another insertion point: the note follows, never stale
  const spinto = await nomeIn(prima);
  await d.actions().move({ origin: await riga('listaQvr', prima), y: -10 }).perform();
  await notata('insert · 1 change number', 'the new note');
  assert.equal(await js('return document.querySelectorAll(".riga-inserimento").length;'), 1);
  await rilascia();
  const nome42 = await js('const r = righeLoc.find((x) => x.slot === 42); return r.nome_dopo ?? r.nome;');
  await attendi(async () => (await nomeIn(prima)) === nome42, 5000, 'the insertion');
  await attendi(async () => (await nomeIn(libero.slot)) === spinto, 5000, 'the row pushed on');

  // released outside both lists: nothing happens
  const prima2 = await js('return JSON.stringify(righeQvr);');
  await premiESposta(await riga('listaLoc', 250), await d.findElement(By.id('piede')));
  await rilascia();
  await attendi(() => js('return trascino === null;'), 5000, 'the release');
  await attesa(300);
  assert.equal(await js('return JSON.stringify(righeQvr);'), prima2);
});

test('the list scrolls while the pointer is held below it', async () => {
  await pulito();
  const fondo = await js('const b = document.getElementById("listaQvr").getBoundingClientRect(); return [b.left + 60, b.bottom];');
  await d.actions().move({ origin: await riga('listaQvr', 1) }).press()
    .move({ origin: Origin.VIEWPORT, x: Math.round(fondo[0]), y: Math.round(fondo[1]) + 10 }).perform();
  const inizio = await js('return document.getElementById("listaQvr").scrollTop;');
  await attendi(async () => (await js('return document.getElementById("listaQvr").scrollTop;')) > inizio + 40, 5000,
    `the list to scroll on from ${inizio}`);
  await d.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform();
  await rilascia();
  // the release reaches a busy page a moment after the action
  await attendi(() => js('return trascino === null;'), 5000, 'the release');
  const fermo = await js('return document.getElementById("listaQvr").scrollTop;');
  await attesa(200);
  assert.equal(await js('return document.getElementById("listaQvr").scrollTop;'), fermo, 'the release stops it');
  assert.equal(await js('return scorrimento;'), null);
});

test('Ctrl+R starts a reading instead of reloading the page', async () => {
  await pulito();
  await js('window.__nonRicaricata = true;');
  await d.actions().keyDown(Key.CONTROL).sendKeys('r').keyUp(Key.CONTROL).perform();
  // the edits above are pending: the reading asks first
  await attendi(() => js('return !document.getElementById("sheetEsito").hidden;'), 10000, 'the question');
  assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'Read again?');
  assert.equal(await js('return window.__nonRicaricata === true;'), true);
  await d.findElement(By.id('confNo')).click();
});

// ---------------------------------------------------------------------------
// The native menu and the window, driven through the X server as a user's
// keyboard and mouse would: WebDriver reaches only the page.

const scegliNelMenu = (id) => scegliVoce(d, id);

const statoDi = (slot) => js('return righeQvr.find((r) => r.slot === arguments[0]).stato;', slot);
const aperto = (id) => js(`return !document.getElementById("${id}").hidden;`);
const vistaMostrata = () => js(`return {
  tab: document.querySelector("#vista .on").dataset.vista,
  loc: !document.getElementById("paneLoc").hidden,
  liste: !document.getElementById("paneListe").hidden };`);

test('every item of the native menu reaches the page\'s action with its id, and does what it names', async () => {
  await pulito();
  await ascoltaMenu(d);
  const ids = MENU.flat(2);
  const stato = (codice) => js(codice);
  // what must hold before an item, so that its effect shows
  const prima = {
    scarta: async () => assert.notEqual(await statoDi(20), 'identico', 'the drags above changed slot 020'),
    vista_libreria: () => js('cambiaVista("liste");'),
  };
  const effetti = {
    apri_cartella: () => chiudiDialogo('Choose a folder of Programs'),
    esporta: () => chiudiDialogo('Where to put the exported Programs'),
    esporta_scelti: async () => assert.equal(await stato('return document.getElementById("piedeDx").textContent;'), 'select some Programs first'),
    // its answer takes the place of the notice above, when it comes
    apri_export: () => attendi(async () => (await stato('return document.getElementById("piedeDx").textContent;'))
      !== 'select some Programs first', 5000, 'the answer of Open the Export Folder'),
    undo: () => attendi(() => stato(`return bilancio.rifai === ${JSON.stringify(passo)};`), 5000, 'the undo'),
    rifai: () => attendi(() => stato(`return bilancio.undo === ${JSON.stringify(passo)};`), 5000, 'the redo'),
    rinomina: async () => {
      assert.equal(await stato('return inRinomina;'), 20);
      await d.actions().sendKeys(Key.ESCAPE).perform();
    },
    tag: async () => { assert.equal(await stato('return !document.getElementById("sheetTag").hidden;'), true); await pulitoSu(20); },
    sposta: async () => { assert.equal(await stato('return !document.getElementById("sheetSposta").hidden;'), true); await pulitoSu(20); },
    seleziona_tutto: async () => { assert.equal((await selezione()).length, SLOT); await pulito(); },
    trova: async () => { assert.equal(await stato('return document.activeElement.id;'), 'cerca'); await pulitoSu(20); },
    leggi: async () => {
      await attendi(() => stato('return document.getElementById("esitoTitolo").textContent === "Read again?";'), 5000, 'the question');
      await d.findElement(By.id('confNo')).click();
      await pulitoSu(20);
    },
    // the menu's Sync is the button's way: nothing while it is disabled,
    // otherwise the write's first sheet (or why it cannot be prepared)
    sync: async () => {
      if (await stato('return document.getElementById("btnSync").disabled;')) {
        assert.equal(await stato('return document.getElementById("dim").hidden;'), true);
      } else {
        await attendi(() => stato('return !document.getElementById("dim").hidden;'), 5000, 'the write\'s sheet');
        await pulito();
      }
    },
    // The instrument is held here (caricaCache): a backup starts no copy,
    // and says why.
    backup: async () => {
      await attendi(() => stato(`return document.getElementById("piedeDx").textContent === ${JSON.stringify(OCCUPATO)};`),
        20000, 'the refusal');
      assert.equal(await stato('return document.getElementById("lavoro").hidden;'), true);
      await pulitoSu(20);
    },
    colonne_default: async () => assert.equal(await stato('return document.documentElement.style.getPropertyValue("--w-nome");'), '140px'),
    // the row the menu acts on goes back to what the instrument holds, in one step of its own
    scarta: async () => {
      await attendi(async () => (await statoDi(20)) === 'identico', 5000, 'the discard');
      assert.match(await stato('return bilancio.undo;'), /^discard changes to 020 /);
      assert.ok(await stato('return bilancio.da_scrivere > 0;'), 'the other changes stay');
    },
    ripristina: async () => {
      await attendi(() => aperto('sheetCopie'), 5000, 'the backups sheet');
      const righe = await stato('return [...document.querySelectorAll("#listaCopie [data-copia]")].map((r) => r.textContent);');
      assert.equal(righe.length, 1);
      assert.match(righe[0], /^\d+\d\d-\d\d-\d{4} \d\d:\d\d(?::\d\d)? — (identical to now|\d+ different from now) · oldest one kept$/);
    },
    firmware: async () => {
      await attendi(() => aperto('sheetFirmware'), 5000, 'the firmware wizard');
      await attendi(async () => (await stato('return document.getElementById("fwStato").textContent;'))
        .startsWith('This Quiverel is running 1.2.0.'), 5000, 'the wizard\'s first words');
    },
    vista_libreria: async () => assert.deepEqual(await vistaMostrata(), { tab: 'libreria', loc: true, liste: false }),
    vista_liste: async () => {
      assert.deepEqual(await vistaMostrata(), { tab: 'liste', loc: false, liste: true });
      await attendi(async () => /^\d of 9 in use$/.test(await stato('return document.getElementById("cntListe").textContent;')),
        5000, 'the Set Lists');
      await js('cambiaVista("libreria");');
    },
    // no browser on this machine takes the manual's address
    manuale: async () => {
      await attendi(() => aperto('sheetEsito'), 10000, 'the result');
      assert.equal(await stato('return document.getElementById("esitoTitolo").textContent;'), 'The manual did not open');
      // The cause in plain words, and the address to open by hand.
      assert.equal(await stato('return document.getElementById("esitoTesto").textContent;'),
        'the browser did not open the manual: nothing on this computer is set up to open it.\n'
        + 'Its address, to open by hand: https://www.narv.example/docs/Quiverel%20Manual.pdf');
      await pulitoSu(20);
    },
  };
  await js('document.documentElement.style.setProperty("--w-nome", "300px");');
  // the step Undo takes back and Redo repeats
  const passo = await js('return bilancio.undo;');
  assert.ok(passo, 'the drags above left a step to undo');
  for (const id of ids) {
    if (id === 'esporta_scelti') await pulito();
    else if (id !== 'apri_export') await pulitoSu(20);
    if (prima[id]) await prima[id]();
    const visti = await scegliNelMenu(id);
    assert.deepEqual(visti, [id]);
    if (effetti[id]) await effetti[id]();
  }
});

async function pulitoSu(slot) {
  await pulito();
  await js(`selezione = new Set([${slot}]); ancora = ${slot}; aggiornaSelezione();`);
}

test('Discard My Changes from the menu with nothing selected discards every change, in one step Undo takes back', async () => {
  await pulito();
  const pendenti = await js('return bilancio.da_scrivere;');
  assert.ok(pendenti > 1, 'the edits above are pending');
  assert.deepEqual(await scegliNelMenu('scarta'), ['scarta']);
  await attendi(() => js('return bilancio.da_scrivere === 0;'), 5000, 'the discard');
  assert.equal(await js('return bilancio.undo;'), 'discard all my changes');
  assert.ok(await js('return righeQvr.every((r) => r.stato === "identico");'));
  assert.deepEqual(await scegliNelMenu('undo'), ['undo']);
  await attendi(async () => (await js('return bilancio.da_scrivere;')) === pendenti, 5000, 'the undo');
});

test('Ctrl+2 shows the Set Lists beside the instrument, Ctrl+1 the library again', async () => {
  await pulito();
  for (const [tasto, atteso] of [['2', { tab: 'liste', loc: false, liste: true }], ['1', { tab: 'libreria', loc: true, liste: false }]]) {
    await d.actions().keyDown(Key.CONTROL).sendKeys(tasto).keyUp(Key.CONTROL).perform();
    assert.deepEqual(await vistaMostrata(), atteso, `Ctrl+${tasto}`);
    assert.equal(await aperto('paneQvr'), true);
  }
});

// The backup on disk goes missing between two clicks: the snapshot itself
// before its row is clicked, one of its Programs after the question.
test('a backup that cannot be read, and one that cannot be loaded, say so and change nothing', async () => {
  const unita = path.join(cartellaLibreria(cartella), 'Studio Quiverel');
  const [istantanea] = fs.readdirSync(path.join(unita, 'snapshots')).map((f) => path.join(unita, 'snapshots', f));
  const impronta = fs.readFileSync(istantanea, 'utf8').match(/^\d{3} ([0-9a-f]{64}) /m)[1];
  const oggetto = path.join(unita, 'objects', impronta.slice(0, 2), impronta.slice(2));
  const casi = [
    { file: istantanea, dopoLaDomanda: false, titolo: 'That backup cannot be read', testo: /^no backup with that name$/ },
    { file: oggetto, dopoLaDomanda: true, titolo: 'That backup was not loaded', testo: /^object [0-9a-f]+ is missing$/ },
  ];
  const prima = await js('return JSON.stringify([bilancio, righeQvr]);');
  for (const c of casi) {
    await pulito();
    assert.deepEqual(await scegliNelMenu('ripristina'), ['ripristina']);
    await attendi(() => aperto('sheetCopie'), 5000, 'the backups sheet');
    if (!c.dopoLaDomanda) fs.renameSync(c.file, `${c.file}.via`);
    try {
      await d.findElement(By.css('#listaCopie [data-copia]')).click();
      if (c.dopoLaDomanda) {
        await attendi(() => js('return !!document.getElementById("confSi");'), 5000, 'the question');
        fs.renameSync(c.file, `${c.file}.via`);
        await d.findElement(By.id('confSi')).click();
      }
      await attendi(async () => (await js('return document.getElementById("esitoTitolo").textContent;')) === c.titolo,
        5000, c.titolo);
      assert.match(await js('return document.getElementById("esitoTesto").textContent;'), c.testo);
      assert.equal(await aperto('sheetCopie'), false);
    } finally {
      fs.renameSync(`${c.file}.via`, c.file);
    }
    assert.equal(await js('return JSON.stringify([bilancio, righeQvr]);'), prima, c.titolo);
  }
  await pulito();
});

test('while the working overlay shows, shortcuts and menu items do nothing', async () => {
  await pulito();
  await js('document.getElementById("lavoro").hidden = false;');
  try {
    await d.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    assert.deepEqual(await selezione(), []);
    assert.deepEqual(await scegliNelMenu('seleziona_tutto'), ['seleziona_tutto']);
    await attesa(200);
    assert.deepEqual(await selezione(), []);
  } finally {
    await js('document.getElementById("lavoro").hidden = true;');
  }
});

// Drags `file` from a small program of the desktop's onto the page, as a
// user does: press on its window, move over the page in steps, release;
// then `fatto` (given what the source printed) waits for the page's answer.
async function trascinaSullaPagina(file, fatto) {
  const sorgente = spawn('/usr/bin/python3', [path.join(QUI, 'sorgente_drop.py'), '1220', '700', ...file],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let uscita = '';
  sorgente.stdout.on('data', (b) => { uscita += b; });
  try {
    await attendi(() => uscita.includes('pronto'), 15000, 'the drag source');
    await attesa(1500);
    xdo('mousemove', '--sync', '1290', '740');
    xdo('mousedown', '1');
    for (const [x, y] of [[1280, 735], [1260, 720], [1200, 650], [900, 500], [600, 400], [590, 395]]) {
      xdo('mousemove', '--sync', String(x), String(y));
      await attesa(150);
    }
    xdo('mouseup', '1');
    await fatto(JSON.stringify(uscita));
  } finally {
    sorgente.kill();
  }
}

test('files dragged onto the window from another program are imported into the folder pane', async () => {
  await pulito();
  // two files whose names are the names inside them (a name the file
  // system would not take comes back changed, and is told apart)
  const trovati = fs.readdirSync(esportati).filter((f) => f.endsWith('.quiverel') && !f.startsWith('042'))
    .map((f) => path.join(esportati, f));
  assert.equal(trovati.length, 2);
  const finto = path.join(cartella, 'not-a-program.quiverel');
  fs.writeFileSync(finto, 'not a program');
  const lasciati = [...trovati, finto];
  // The working folder chosen, its top shown, as a user has it.
  const radice = path.join(cartella, 'Documents', 'Narv', 'Quiverel Librarian', 'programs');
  const imports = path.join(radice, 'Imports');
  await js(`return invoke('cartella_scegli', { percorso: arguments[0] })
    .then(async (r) => { CARTELLA = r.scelta; await apriPercorso(arguments[0]); return null; });`, radice);
  await trascinaSullaPagina(lasciati, (fuori) => attendi(
    () => js('return /Imports/.test(document.getElementById("piedeDx").textContent);'), 15000,
    `the import (source said ${fuori})`));
  assert.equal(await js('return document.getElementById("piedeDx").textContent;'),
    '2 copied into Imports and listed on the right — drag them onto the Quiverel where you want them');
  // The file refused is named with why, where it is seen.
  assert.equal(await js('return document.getElementById("sheetEsito").hidden;'), false);
  assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'A dropped file was not imported');
  assert.equal(await js('return document.getElementById("esitoTesto").textContent;'),
    'not-a-program.quiverel — it is 13 bytes long, fewer than the 1276 of a Program'
    + '\n\nOnly a file that reads as a Program is copied into Imports.');
  await d.findElement(By.css('#sheetEsito [data-chiudi]')).click();
  // The pane lists Imports as a visit to it does: the two files, the way up,
  // no row of the folder shown before; up there, Imports counts them.
  assert.equal(await js('return cartellaMostrata;'), imports);
  assert.match(await js('return document.getElementById("cntLoc").textContent;'), / › Imports · 2 Programs$/);
  assert.deepEqual(await js('return [righeLoc.length, LOC_CARTELLE.length, LOC_SU];'), [2, 0, radice]);
  await d.findElement(By.css('#listaLoc .row[data-su]')).click();
  await attendi(() => js('return cartellaMostrata === arguments[0];', radice), 5000, 'the way up');
  assert.equal(await js('return LOC_CARTELLE.find((c) => c.nome === "Imports")?.quanti;'), 2);
  assert.equal(await js('return righeLoc.length;'), 0);
  // Only what reads as a Program is copied: the other file left nothing.
  assert.deepEqual(fs.readdirSync(imports).sort(), trovati.map((f) => path.basename(f)).sort());
});

// Copying many dropped files is long work for the engine, not for the
// window: while the copies are made under the working overlay, a command
// the page sends is answered, and the overlay is still up when it is.
test('many files dropped: the window answers other commands while they are copied', async () => {
  await pulito();
  // A file whose name is the name inside it, under as many names that
  // give the same (a number before "_" is a slot's, not the name's).
  const [uno] = fs.readdirSync(esportati).filter((f) => f.endsWith('.quiverel') && !f.startsWith('042'));
  const byte = fs.readFileSync(path.join(esportati, uno));
  const coda = uno.slice(uno.indexOf('_'));
  const molti = path.join(cartella, 'molti');
  fs.mkdirSync(molti);
  const N = 2000;
  const lasciati = Array.from({ length: N }, (_, i) => path.join(molti, `${1000 + i}${coda}`));
  for (const f of lasciati) fs.writeFileSync(f, byte);
  // On the import's first progress the page asks the engine something
  // else, and notes whether the overlay of the import still showed when
  // the answer came.
  await js(`window.__durante = [];
    listen('avanzamento', (ev) => {
      if (ev.payload?.fase !== 'import' || window.__chiesto) return;
      window.__chiesto = true;
      invoke('liste_quante').then((n) => window.__durante.push({ n, lavoro: lavoroAperto() }));
    });`);
  await trascinaSullaPagina(lasciati, (fuori) => attendiLavoro(d,
    () => js('return /copied into/.test(document.getElementById("piedeDx").textContent) && !lavoroAperto();'),
    30000, `the import (source said ${fuori})`));
  assert.deepEqual(await js('return window.__durante;'), [{ n: 9, lavoro: true }]);
  assert.equal(await js('return document.getElementById("piedeDx").textContent;'),
    `${N} copied into Imports and listed on the right — drag them onto the Quiverel where you want them`);
  const imports = path.join(cartella, 'Documents', 'Narv', 'Quiverel Librarian', 'programs', 'Imports');
  // The pane lists Imports as a visit to it does: what was there, and the copies.
  assert.equal(await js('return cartellaMostrata;'), imports);
  const inImports = fs.readdirSync(imports).filter((f) => f.endsWith('.quiverel') && !f.startsWith('.'));
  assert.equal(await js('return righeLoc.length;'), inImports.length);
  const copie = inImports.filter((f) => f.endsWith(coda) && /^\d{4}_/.test(f));
  assert.equal(copie.length, N);
  assert.ok(copie.every((f) => fs.readFileSync(path.join(imports, f)).equals(byte)));
});

test('the tag menu: the keys reach its last tag and Enter builds the list from it; a selected entry stays with its list', async () => {
  await pulito();
  const voci = (n) => js('return LISTE.liste[arguments[0] - 1].quante;', n);
  const listaN = (n) => d.findElement(By.css(`#elencoListe .riga-lista[data-lista="${n}"]`));
  await d.actions().keyDown(Key.CONTROL).sendKeys('2').keyUp(Key.CONTROL).perform();
  try {
    await attendi(async () => /^\d of 9 in use$/.test(await js('return document.getElementById("cntListe").textContent;')),
      5000, 'the Set Lists');
    await (await listaN(3)).click();
    assert.equal(await voci(3), 0, 'L3 starts empty, so no question comes');
    await d.findElement(By.id('btnDaTag')).click();
    const ultimo = await js('return TAG[TAG.length - 1];');
    // from no highlight, the arrow up goes to the bottom, out of view at first
    await d.actions().sendKeys(Key.ARROW_UP).perform();
    assert.equal(await js('return document.querySelector("#ctx .mi.attiva")?.textContent;'), ultimo.etichetta);
    assert.ok(await js(`const v = document.querySelector("#ctx .menu-tag").getBoundingClientRect();
      const a = document.querySelector("#ctx .mi.attiva").getBoundingClientRect();
      return a.top >= v.top - 0.5 && a.bottom <= v.bottom + 0.5;`), 'the highlighted tag is scrolled into view');
    await d.actions().sendKeys(Key.ENTER).perform();
    await attendi(async () => (await voci(3)) > 3, 5000, 'L3 built from the last tag');
    assert.equal(await js('return document.getElementById("ctx").hidden;'), true);
    assert.ok(await js(`return LISTE.liste[2].voci.filter(Boolean)
      .every((v) => righeQvr.find((r) => r.slot === v.slot).bit.includes(arguments[0]));`, ultimo.bit));

    // L4:04 selected, then L3 chosen: nothing is highlighted there, and
    // Delete takes nothing from it
    await (await listaN(4)).click();
    await d.findElement(By.css('#slotLista .row[data-indice="3"] .nm')).click();
    assert.deepEqual(await js('return [...selezioneLista];'), [3]);
    await (await listaN(3)).click();
    assert.deepEqual(await js('return [...document.querySelectorAll("#slotLista .row.sel")].map((r) => r.dataset.indice);'), []);
    const prima = await voci(3);
    await d.actions().sendKeys(Key.DELETE).perform();
    await attesa(500);
    assert.equal(await voci(3), prima);
  } finally {
    await d.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
  }
});

// The pointer resting on the tag menu while the keys scroll it: WebKit
// tells the page the pointer moved over the content that came under it,
// and that must not take the keyboard's highlight. A letter stays in the
// menu instead of jumping the selection behind it.
test('a key scroll of the tag menu under a resting pointer keeps the keyboard’s highlight; letters stay in the menu', async () => {
  await pulito();
  finestraAttiva();
  await js('selezione = new Set([5]); ancora = 5; aggiornaSelezione();');
  await d.actions().keyDown(Key.CONTROL).sendKeys('2').keyUp(Key.CONTROL).perform();
  try {
    await attendi(async () => /^\d of 9 in use$/.test(await js('return document.getElementById("cntListe").textContent;')),
      5000, 'the Set Lists');
    await d.findElement(By.id('btnDaTag')).click();
    const voci = await d.findElements(By.css('#ctx .menu-tag .mi'));
    await puntaSu(d, voci[2]);
    await attendi(async () => (await js('return document.querySelector("#ctx .mi.attiva")?.dataset.tag;'))
      === await voci[2].getAttribute('data-tag'), 5000, 'the pointer’s highlight');
    await d.actions().sendKeys(Key.END).perform();
    const ultimo = await js('return String(TAG[TAG.length - 1].bit);');
    await attendi(async () => (await js('return document.querySelector("#ctx .mi.attiva")?.dataset.tag;')) === ultimo,
      5000, 'the keyboard’s highlight on the last tag');
    // what the menu's scroll brings under the pointer comes a moment later
    await attesa(500);
    assert.equal(await js('return document.querySelector("#ctx .mi.attiva")?.dataset.tag;'), ultimo,
      'the last tag keeps the highlight under the resting pointer');
    await d.actions().sendKeys('p').perform();
    await attesa(200);
    assert.equal(await js('return document.getElementById("ctx").hidden;'), false);
    assert.deepEqual(await js('return [...selezione];'), [5], 'the letter moved nothing behind the menu');
    assert.equal(await js('return document.querySelector("#ctx .mi.attiva")?.dataset.tag;'), ultimo);
    await d.actions().sendKeys(Key.ESCAPE).perform();
  } finally {
    puntatoreFuori();
    await d.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
  }
});

// The text to paste is the field's own, copied, with nothing left selected
// (Paste would replace it); the right click at the field's start opens the
// system's menu of the field with the caret there, and P takes its Paste.
// Answers once the pasted text is in the field.
async function incollaDalSuoMenu(campo, testo) {
  await riscrivi(campo, testo);
  await campo.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await campo.sendKeys(Key.chord(Key.CONTROL, 'c'));
  await campo.sendKeys(Key.HOME);
  await puntaSu(d, campo, 2);
  xdo('click', '3');
  await attendi(() => js('return !document.hasFocus();'), 5000, 'the field\'s menu');
  xdo('key', 'p');
  await attendi(async () => (await campo.getAttribute('value')) === testo + testo, 5000, `the paste of ${testo}, in a field still open`);
  puntatoreFuori();
}

test('a right click in each rename field opens its menu and keeps the field: Paste reaches it, Enter saves', async () => {
  await pulito();
  finestraAttiva();
  await attesa(300);
  // the Program's row
  const { slot, nome } = libreria.righe.find((r) => r.slot >= 30 && r.nome);
  await d.actions().doubleClick(await riga('listaQvr', slot)).perform();
  await incollaDalSuoMenu(await d.findElement(By.id('rinInput')), 'Warm');
  await d.findElement(By.id('rinInput')).sendKeys(Key.ENTER);
  await attendi(async () => (await nomeIn(slot)) === 'WarmWarm', 5000, 'the Program renamed');
  // Ctrl+Z in a text field is the field's own: the keyboard is first taken
  // back to the page, wherever the window's menu left it.
  await attendi(() => js('return document.getElementById("rinInput") === null || document.getElementById("rinInput").offsetParent === null;'),
    5000, 'the rename field to go');
  await js('document.activeElement?.blur();');
  await d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await attendi(async () => (await nomeIn(slot)) === nome, 10000, 'the undo');

  // a Set List
  await d.actions().keyDown(Key.CONTROL).sendKeys('2').keyUp(Key.CONTROL).perform();
  try {
    await d.actions().doubleClick(await d.findElement(By.css('#elencoListe .riga-lista[data-lista="2"]'))).perform();
    const nomeLista = await d.findElement(By.css('#elencoListe input.rin-lista'));
    await incollaDalSuoMenu(nomeLista, 'Enc');
    await nomeLista.sendKeys(Key.ENTER);
    await attendi(() => js('return LISTE.liste[1].nome === "EncEnc";'), 5000, 'the Set List renamed');
  } finally {
    await d.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
  }

  // a folder of the folder pane (renamed only inside a working folder, which
  // this run has none of: Escape leaves it)
  fs.mkdirSync(path.join(esportati, 'Old'));
  // opened as a user opens a folder: File › Open Folder, its path typed
  await d.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
  await scegliNelDialogo('Choose a folder of Programs', esportati);
  await attendi(() => js('return cartellaMostrata === arguments[0] && LOC_CARTELLE.some((c) => c.nome === "Old");', esportati),
    10000, 'the folder with Old');
  const cartellaRiga = await d.findElement(By.css('#listaLoc .row[data-cartella]'));
  await d.actions().contextClick(cartellaRiga).perform();
  await d.findElement(By.css('#ctx .mi[data-azloc="rinomina-cart"]')).click();
  const nomeCartella = await d.findElement(By.css('#listaLoc input.rin-lista'));
  await incollaDalSuoMenu(nomeCartella, 'pad');
  await nomeCartella.sendKeys(Key.ESCAPE);
  await attendi(() => js('return document.querySelector("#listaLoc input.rin-lista") === null;'), 5000, 'the field to go');
  assert.ok(fs.existsSync(path.join(esportati, 'Old')));
});

// Where the refusal under a sheet is said: on its own line at the foot of
// the sheet on screen, whole, inside the sheet and the window, covered by
// nothing. Null while it does not show.
const rifiutoNelFoglio = () => js(`const el = document.getElementById('rifiutoFoglio');
  if (el.hidden) return null;
  const foglio = el.closest('.sheet');
  const r = el.getBoundingClientRect();
  const f = foglio ? foglio.getBoundingClientRect() : null;
  const sopra = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {
    testo: el.textContent,
    foglio: foglio ? foglio.id : null,
    nelFoglio: f !== null && r.top >= f.top && r.bottom <= f.bottom + 0.5 && r.left >= f.left && r.right <= f.right + 0.5,
    nellaFinestra: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
    intero: r.height > 0 && el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight,
    scoperto: sopra === el || el.contains(sopra),
  };`);

// An open question holds the screen: with real keys and the native menu,
// the edits behind it are refused and said in the question, no sheet takes
// its place, and once it is answered the same key acts again.
test('under an open question Ctrl+Z, Ctrl+M, Ctrl+A, F1, Delete and Edit › Redo are refused and said in it', async () => {
  const REFUSAL = 'That did not start: first answer or close what is on screen.';
  await pulitoSu(15);
  // the page listens once, whichever test asked first
  if (await js('return window.__menuVisti === undefined;')) await ascoltaMenu(d);
  // two renames, the second taken back: a step to undo and one to redo
  for (const nome of ['Held One', 'Held Two']) await js('return invoke("rinomina", { slot: 31, nome: arguments[0] }).then(aggiorna);', nome);
  await d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await attendi(() => js('return Boolean(bilancio.rifai);'), 5000, 'a step to redo');
  const banco = () => js('return invoke("bilancio").then((b) => JSON.stringify([b, righeQvr]));');
  const prima = await banco();
  await js('conferma("Replace Set List L9?", "L9 holds 12 entries on the instrument.", "Replace");');
  await attendi(() => aperto('sheetEsito'), 5000, 'the question');
  const gesti = [
    ['Ctrl+Z', () => d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform()],
    ['Ctrl+M', () => d.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform()],
    ['Ctrl+A', () => d.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform()],
    ['F1', () => d.actions().sendKeys(Key.F1).perform()],
    ['Delete', () => d.actions().sendKeys(Key.DELETE).perform()],
    ['Edit › Redo', async () => assert.deepEqual(await scegliNelMenu('rifai'), ['rifai'])],
  ];
  for (const [nome, gesto] of gesti) {
    await js('mostraAvviso("");');
    await gesto();
    await attendi(async () => (await rifiutoNelFoglio())?.testo === REFUSAL, 5000, `${nome}: the refusal`);
    assert.deepEqual(await rifiutoNelFoglio(), {
      testo: REFUSAL, foglio: 'sheetEsito', nelFoglio: true, nellaFinestra: true, intero: true, scoperto: true,
    }, nome);
    assert.equal(await js('return document.getElementById("piedeDx").textContent;'), '', `${nome}: not behind the sheet`);
    assert.equal(await js('return document.getElementById("esitoTitolo").textContent;'), 'Replace Set List L9?', nome);
    assert.equal(await aperto('sheetSposta'), false, nome);
    assert.deepEqual(await selezione(), [15], nome);
    assert.equal(await banco(), prima, `${nome}: the bank unchanged`);
    // it goes with the next key
    await d.actions().sendKeys(Key.SHIFT).perform();
    assert.equal(await rifiutoNelFoglio(), null, `${nome}: gone with the next key`);
  }
  await d.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform();
  await attendi(async () => (await rifiutoNelFoglio()) !== null, 5000, 'the refusal');
  await d.findElement(By.id('confNo')).click();
  await attendi(() => js('return document.getElementById("dim").hidden;'), 5000, 'the question answered');
  assert.equal(await rifiutoNelFoglio(), null, 'the refusal went with it');
  await d.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('z').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  await attendi(async () => (await banco()) !== prima, 5000, 'the redo, with no question open');
});

// The Write sheet at the smallest window: the footer behind it holds the
// library folder and the pending summary and has no room left, so a
// shortcut or a menu item refused under it is said in the sheet, whole.
test('under the Write sheet at 940×560 Ctrl+Z and Edit › Undo are refused and said in the sheet, whole', async () => {
  const REFUSAL = 'That did not start: first answer or close what is on screen.';
  await pulitoSu(15);
  if (await js('return window.__menuVisti === undefined;')) await ascoltaMenu(d);
  await js('return invoke("rinomina", { slot: 44, nome: "Write Me" }).then(aggiorna);');
  await attendi(() => js('return Boolean(bilancio.undo);'), 5000, 'a step to undo');
  const banco = () => js('return invoke("bilancio").then((b) => JSON.stringify([b, righeQvr]));');
  const prima = await banco();
  await d.manage().window().setRect({ width: 940, height: 560 });
  try {
    // The hold this run keeps on the instrument (caricaCache) let go, the
    // Sync button is pressed as a user presses it, then the hold comes back.
    await premiSyncSulleRigheInCache(d);
    await attendi(() => aperto('sheetSync'), 10000, 'the Write sheet');
    await js('prendiStrumento("prova");');
    const gesti = [
      ['Ctrl+Z', () => d.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform()],
      ['Edit › Undo', async () => assert.deepEqual(await scegliNelMenu('undo'), ['undo'])],
    ];
    for (const [nome, gesto] of gesti) {
      await gesto();
      await attendi(async () => (await rifiutoNelFoglio())?.testo === REFUSAL, 5000, `${nome}: the refusal`);
      assert.deepEqual(await rifiutoNelFoglio(), {
        testo: REFUSAL, foglio: 'sheetSync', nelFoglio: true, nellaFinestra: true, intero: true, scoperto: true,
      }, nome);
      assert.equal(await aperto('sheetSync'), true, nome);
      assert.equal(await banco(), prima, `${nome}: nothing undone`);
      fs.writeFileSync(path.join(FOTO, `rifiuto-sync-${nome.replace(/\W+/g, '')}-940x560.png`), await d.takeScreenshot(), 'base64');
      await d.actions().sendKeys(Key.SHIFT).perform();
      assert.equal(await rifiutoNelFoglio(), null, `${nome}: gone with the next key`);
    }
  } finally {
    await d.actions().sendKeys(Key.ESCAPE).perform();
    await d.manage().window().setRect({ width: 1180, height: 760 });
    await js('return invoke("annulla").then(aggiorna);');
  }
});
