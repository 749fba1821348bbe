// A full 500-slot reading in the instrument pane: the list holds only the
// rows near its viewport, yet going to a slot reaches and selects a row not
// drawn, scrolling brings rows in, and the search and the tag filters count
// over all 500 rows, not over the drawn ones.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaTemporanea, comandiDellaPagina, conStrumentoLibero,
  lasciaSenzaCartella, righeDellaLista,
} from './aiuti.mjs';

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const SLOT = 500;

let run;
let d;
let libreria;
let etichette;

const { js, testo } = comandiDellaPagina(() => d);
const nelDocumento = () => js('return [...document.querySelectorAll("#listaQvr .row[data-slot]")].map((r) => Number(r.dataset.slot));');
const dopoUnFotogramma = () => js('return new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));');

// Where a row is against its list's viewport: {dentro, centro} (centro: the
// distance of the row's middle from the viewport's middle, in px).
const posto = (slot) => js(`
  const el = document.getElementById('listaQvr');
  const r = el.querySelector('.row[data-slot="' + arguments[0] + '"]');
  if (!r) return null;
  const a = r.getBoundingClientRect();
  const b = el.getBoundingClientRect();
  return { dentro: a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5, centro: Math.abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) };`, slot);

before(async () => {
  assert.ok(PREPARA, 'QL_PREPARA names the library preparer');
  const cartella = cartellaTemporanea();
  libreria = JSON.parse(execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)],
    { encoding: 'utf8' }));
  run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
  await lasciaSenzaCartella(d);
  const c = await caricaCache(d, SERIE);
  assert.equal(c.righe, SLOT, JSON.stringify(c));
  etichette = new Map(await js('return TAG.map((t) => [t.id, t.etichetta]);'));
});

after(async () => {
  await run?.fine();
});

test('only the rows near the viewport are in the document, the scroll range is all 500', async () => {
  const drawn = await nelDocumento();
  assert.ok(drawn.length > 0 && drawn.length < 100, `${drawn.length} rows in the document`);
  assert.deepEqual(drawn, drawn.map((_, i) => i), 'the first rows, in order');
  const misure = await js(`const el = document.getElementById('listaQvr');
    return { alta: el.scrollHeight, riga: el.querySelector('.row').getBoundingClientRect().height, passo: ALTEZZA_RIGA };`);
  assert.equal(misure.riga, misure.passo, 'a row is as high as the windowing assumes');
  assert.equal(misure.alta, SLOT * misure.passo);
  assert.equal((await js('return visibili();')).length, SLOT);
});

test('going to a slot scrolls to, selects and lights a row that was not drawn', async () => {
  assert.ok(!(await nelDocumento()).includes(437));
  await conStrumentoLibero(d, 'return vaiAlProgramma(437);');
  await dopoUnFotogramma();
  const riga = await js(`const r = document.querySelector('#listaQvr .row[data-slot="437"]');
    return r && { sel: r.classList.contains('sel'), qui: r.querySelector('.vai').classList.contains('qui') };`);
  assert.deepEqual(riga, { sel: true, qui: true });
  const p = await posto(437);
  assert.ok(p.dentro && p.centro <= 29, JSON.stringify(p));
  assert.deepEqual(await js('return [...selezione];'), [437]);
  assert.equal(await testo('dispVal'), 'P437');
  assert.equal(await js('return document.querySelectorAll("#listaQvr .row.sel").length;'), 1);

  // back up to a row that has left the document, by the least movement
  assert.ok(!(await nelDocumento()).includes(3));
  await js('vaiAllaRiga(3);');
  await dopoUnFotogramma();
  assert.ok((await posto(3)).dentro);
  assert.deepEqual(await js('return [...selezione];'), [3]);
  const sel = await js('return [...document.querySelectorAll("#listaQvr .row.sel")].map((r) => Number(r.dataset.slot));');
  assert.deepEqual(sel, [3]);
});

test('scrolling the list brings the rows of the new position into the document, selection kept', async () => {
  await js('selezione = new Set([3, 498]); aggiornaSelezione();');
  await js('document.getElementById("listaQvr").scrollTop = 1e6;');
  await attendi(async () => (await nelDocumento()).includes(499), 5000, 'the last row to be drawn');
  await dopoUnFotogramma();
  assert.ok((await posto(499)).dentro);
  assert.equal(await js('return document.querySelector(\'#listaQvr .row[data-slot="498"]\').classList.contains("sel");'), true);
  assert.ok(!(await nelDocumento()).includes(3));
  await js('document.getElementById("listaQvr").scrollTop = 0;');
  await attendi(async () => (await nelDocumento()).includes(0), 5000, 'the first row to be drawn again');
  assert.equal(await js('return document.querySelector(\'#listaQvr .row[data-slot="3"]\').classList.contains("sel");'), true);
});

// Text a row shows, as the search reads it; the letter "c" is in no voicing
// word, so the prepared record (which has no voicing) is enough.
const trovati = (q) => libreria.righe
  .filter((r) => [r.nome, r.etichetta, ...r.tags.map((t) => etichette.get(t))].some((s) => s.toLowerCase().includes(q)))
  .map((r) => r.slot);

test('the search counts and finds over all 500 rows, not the drawn ones', async () => {
  const attesi = trovati('c');
  const drawn = (await nelDocumento()).length;
  assert.ok(attesi.length > drawn, `${attesi.length} matches, ${drawn} rows drawn`);
  const cerca = await d.findElement(By.css('#cerca'));
  await cerca.sendKeys('c');
  assert.equal(await testo('cntQvr'), `${attesi.length} of ${SLOT} shown`);
  assert.deepEqual((await righeDellaLista(d, 'listaQvr')).map((r) => Number(r.slot)), attesi);
  await cerca.sendKeys(Key.BACK_SPACE);
  assert.equal((await js('return visibili();')).length, SLOT);
});

test('tag chips count over all 500 rows, and a chosen chip keeps every row that has it', async () => {
  const conti = new Map();
  for (const r of libreria.righe) for (const t of new Set(r.tags)) conti.set(t, (conti.get(t) ?? 0) + 1);
  const chip = await js(`return [...document.querySelectorAll('#filtriQvr [data-ftag]')]
    .map((c) => [c.dataset.ftag, Number(c.querySelector('.f-c').textContent)]);`);
  assert.deepEqual(new Map(chip), conti);

  const [piuUsato, quanti] = [...conti].sort((a, b) => b[1] - a[1])[0];
  await d.findElement(By.css(`#filtriQvr [data-ftag="${piuUsato}"]`)).click();
  const attesi = libreria.righe.filter((r) => r.tags.includes(piuUsato)).map((r) => r.slot);
  assert.equal(attesi.length, quanti);
  assert.deepEqual(await js('return visibili();'), attesi);
  assert.deepEqual((await righeDellaLista(d, 'listaQvr')).map((r) => Number(r.slot)), attesi);
  assert.equal(await testo('cntQvr'), `${quanti} of ${SLOT} shown`);
  // the chip still counts over all rows, not the filtered ones
  assert.equal(await js(`return document.querySelector('#filtriQvr [data-ftag="${piuUsato}"] .f-c').textContent;`), String(quanti));
  await d.findElement(By.css(`#filtriQvr [data-ftag="${piuUsato}"]`)).click();
  assert.equal((await js('return visibili();')).length, SLOT);
});

async function dimensione(width, height) {
  await d.manage().window().setRect({ width, height });
  await attendi(async () => (await d.manage().window().getRect()).height === height, 10000, `height ${height}`);
  await attendi(() => js('return outerHeight === arguments[0];', height), 10000, 'the page to follow');
  await dopoUnFotogramma();
}

// The rows wholly inside the list's viewport, the height of one, and how
// the windowing lays them out.
const inVista = () => js(`
  const el = document.getElementById('listaQvr');
  const b = el.getBoundingClientRect();
  const righe = [...el.querySelectorAll('.row')].filter((r) => {
    const a = r.getBoundingClientRect();
    return a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  });
  return { righe: righe.length, alta: righe[0].getBoundingClientRect().height, passo: ALTEZZA_RIGA, tutte: el.scrollHeight };`);

// The chips of the instrument pane's strip: the box that holds them, where
// it is scrolled to, the tops of its lines, and the strip's own height.
const chipQvr = () => js(`
  const s = document.getElementById('filtriQvr');
  const box = s.querySelector('.f-tag');
  const chip = [...box.children];
  const righe = [...new Set(chip.map((c) => c.offsetTop))].sort((a, b) => a - b);
  const b = s.getBoundingClientRect();
  const dentro = chip.filter((c) => getComputedStyle(c).visibility !== 'hidden').every((c) => {
    const r = c.getBoundingClientRect();
    return r.top >= b.top && r.bottom <= b.bottom;
  });
  return { alta: b.height, scorso: box.scrollTop, righe, dentro };`);

test('at the minimum size fourteen rows stay in view; the strip keeps one line, a wheel step a line of chips', async () => {
  try {
    await dimensione(940, 560);
    const v = await inVista();
    assert.ok(v.righe >= 14, `${v.righe} rows in view`);
    assert.equal(v.alta, v.passo, 'a row is as high as the windowing assumes');
    assert.equal(v.tutte, SLOT * v.passo);

    const c = await chipQvr();
    assert.ok(c.alta <= 27, `the strip is ${c.alta} px high`);
    assert.ok(c.righe.length > 1, 'the chips take more than the one line in view');
    // A real wheel step first; WebKitWebDriver sends one wheel event per
    // session, so the next steps are wheel events sent by the page itself.
    const strip = await d.findElement(By.css('#filtriQvr .f-tag'));
    await d.actions().scroll(0, 0, 0, 60, strip).perform();
    await attendi(async () => (await chipQvr()).scorso === c.righe[1], 5000, 'the chips at the second line');
    for (const [verso, atteso] of [[1, c.righe[2]], [-1, c.righe[1]], [-1, c.righe[0]]]) {
      await js(`document.querySelector('#filtriQvr .f-tag .ftag')
        .dispatchEvent(new WheelEvent('wheel', { deltaY: arguments[0], bubbles: true, cancelable: true }));`, verso * 60);
      assert.equal((await chipQvr()).scorso, atteso);
    }
  } finally {
    await dimensione(1180, 760);
  }
  const v = await inVista();
  assert.equal(v.alta, 29);
  assert.equal(v.alta, v.passo);
  assert.equal(v.tutte, SLOT * 29);
  assert.equal((await chipQvr()).dentro, true, 'at the default size every chip is in sight');
});
