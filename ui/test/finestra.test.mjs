// Windowed lists: which rows are in the document for a scroll position, the
// spacers that stand for the others, and scrolling to a row not drawn yet.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica } from './carica.mjs';
import { ListaFinta } from './lista-finta.mjs';

const H = 29;

function lista(alta, larga) {
  const el = new ListaFinta(alta, larga);
  const spazi = () => el.querySelectorAll('.spazio-righe');
  const disegnati = () => el.querySelectorAll('.row[data-slot]').map((r) => Number(r.dataset.slot));
  const alto = (i) => Number.parseFloat(spazi()[i].style.height);
  return { el, disegnati, alto };
}

const righe = (n) => Array.from({ length: n }, (_, i) => ({ slot: i }));
const opzioni = (r, extra = {}) => ({
  righe: r, chiave: (x) => x.slot, costruisci: (x) => `<div class="row" data-slot="${x.slot}"></div>`, ...extra,
});

test('only rows in and near the viewport are drawn, spacers stand for the rest', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  const primi = l.disegnati();
  assert.equal(primi[0], 0);
  assert.ok(primi.length >= Math.ceil(600 / H) && primi.length <= 80, `${primi.length} rows drawn`);
  assert.equal(l.alto(0), 0);
  assert.equal(l.alto(1), (500 - primi.length) * H);

  for (const y of [300 * H, 471 * H + 7, 500 * H - 600, 12 * H + 3]) {
    l.el.scorri(y);
    const d = l.disegnati();
    // contiguous, covering the viewport, the spacers making up the full height
    assert.deepEqual(d, Array.from({ length: d.length }, (_, i) => d[0] + i), `at ${y}`);
    assert.ok(d[0] * H <= y && (d.at(-1) + 1) * H >= Math.min(y + 600, 500 * H), `at ${y}: ${d[0]}..${d.at(-1)}`);
    assert.equal(l.alto(0), d[0] * H);
    assert.equal(l.alto(0) + d.length * H + l.alto(1), 500 * H);
  }
});

test('rows already drawn stay as they are; only new or changed rows are built', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  const nodi = () => new Map(l.el.querySelectorAll('.row[data-slot]').map((r) => [Number(r.dataset.slot), r]));
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  l.el.scorri(100 * H);
  const prima = nodi();
  l.el.scorri(100 * H + 5);
  assert.deepEqual([...nodi()], [...prima], 'scrolling within the drawn range draws nothing');

  l.el.scorri(110 * H);
  const dopo = nodi();
  for (const [slot, n] of dopo) if (prima.has(slot)) assert.equal(n, prima.get(slot), `row ${slot} kept`);

  // a redraw with one row changed and every other row dropped from the top
  const tutte = righe(500).filter((r) => r.slot % 2 === 0);
  ctx.disegnaLista(l.el, opzioni(tutte, {
    costruisci: (x) => `<div class="row${x.slot === 220 ? ' pend' : ''}" data-slot="${x.slot}"></div>`,
  }));
  const pari = nodi();
  assert.deepEqual(l.disegnati(), [...pari.keys()].sort((a, b) => a - b));
  for (const [slot, n] of pari) {
    if (slot === 220 || !dopo.has(slot)) assert.notEqual(n, dopo.get(slot));
    else assert.equal(n, dopo.get(slot), `row ${slot} kept`);
  }
  assert.ok(pari.get(220).classList.contains('pend'));
  assert.ok(l.disegnati().every((s) => s % 2 === 0));
});

test('a drawing reads the viewports measured before it wrote anything, and reads them again after', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  l.el.scorri(100 * H);
  let letture = 0;
  const geometria = { clientHeight: 600, scrollTop: 100 * H };
  for (const k of Object.keys(geometria)) {
    Object.defineProperty(l.el, k, {
      get() { letture++; return geometria[k]; },
      set(v) { geometria[k] = v; },
    });
  }
  ctx.misuraListe();
  letture = 0;
  ctx.disegnaLista(l.el, opzioni(righe(400)));
  assert.equal(letture, 0, 'no read once the rows started going in');
  assert.ok(l.disegnati().includes(100), 'drawn at the measured position');

  // The measure lasts for the step that took it.
  await Promise.resolve();
  ctx.disegnaLista(l.el, opzioni(righe(300)));
  assert.ok(letture > 0);
});

test('a drawing after a keystroke draws from the viewport last read for nothing, and a scroll not told yet moves it', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  let letture = 0;
  const geometria = { clientHeight: 600, scrollTop: 0 };
  for (const k of Object.keys(geometria)) {
    Object.defineProperty(l.el, k, {
      get() { letture++; return geometria[k]; },
      set(v) { geometria[k] = v; },
    });
  }
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  // Nothing read for nothing yet: the viewport is read.
  letture = 0;
  ctx.misuraListe(true);
  assert.ok(letture > 0);

  // A scroll's handler reads it anyway: what it read stands in afterwards.
  l.el.scorri(200 * H);
  letture = 0;
  ctx.misuraListe(true);
  ctx.disegnaLista(l.el, opzioni(righe(480)));
  assert.equal(letture, 0);
  assert.ok(l.disegnati().includes(200) && l.disegnati().includes(220));

  // Scrolled by the page, and drawn before the scroll's event: drawn where
  // the list was, then where it is once the event comes.
  l.el.scrollTop = 400 * H;
  ctx.misuraListe(true);
  ctx.disegnaLista(l.el, opzioni(righe(470)));
  assert.ok(l.disegnati().includes(200));
  l.el.ascolta.scroll();
  const d = l.disegnati();
  assert.ok(d[0] <= 400 && d.at(-1) >= 420, `${d[0]}..${d.at(-1)}`);

  // A drawing of the whole page measures anew.
  letture = 0;
  ctx.misuraListe();
  assert.ok(letture > 0);
});

test('every row is known, drawn or not, in display order', async () => {
  const { ctx, interni } = await carica();
  const l = lista(600);
  const r = righe(500).reverse();
  ctx.disegnaLista(l.el, opzioni(r));
  assert.deepEqual([...ctx.chiaviDi(l.el)], r.map((x) => x.slot));
  assert.equal(interni('moduli/finestra.js').liste.get(l.el).righe.length, 500);
});

test('mostraRiga scrolls to a row not drawn, centred or by the least movement', async () => {
  const { ctx } = await carica();
  const l = lista(580);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  assert.ok(!l.disegnati().includes(437));

  ctx.mostraRiga(l.el, 437, 'center');
  assert.equal(l.el.scrollTop, Math.round(437 * H - (580 - H) / 2));
  assert.ok(l.disegnati().includes(437));

  l.el.scrollTop = 0;
  ctx.mostraRiga(l.el, 437);
  assert.equal(l.el.scrollTop, 438 * H - 580, 'nearest from above: the row at the bottom edge');
  ctx.mostraRiga(l.el, 430);
  assert.equal(l.el.scrollTop, 438 * H - 580, 'a row already in view does not move the list');
  ctx.mostraRiga(l.el, 20);
  assert.equal(l.el.scrollTop, 20 * H, 'nearest from below: the row at the top edge');
  assert.ok(l.disegnati().includes(20));

  assert.equal(ctx.mostraRiga(l.el, 999), null);
  assert.equal(l.el.scrollTop, 20 * H, 'a row the list does not have moves nothing');
});

test('header rows come first and shift the windowed rows by their height', async () => {
  const { ctx } = await carica();
  const l = lista(300);
  const testa = '<div class="row cart" data-cartella="a"></div><div class="row cart" data-cartella="b"></div>';
  ctx.disegnaLista(l.el, opzioni(righe(100), { testa, nTesta: 2 }));
  assert.ok(l.el.innerHTML.startsWith(testa));
  ctx.mostraRiga(l.el, 50, 'center');
  assert.equal(l.el.scrollTop, Math.round(52 * H - (300 - H) / 2));
  assert.ok(l.disegnati().includes(50));
});

test('a shorter list drawn at a deep scroll position draws its last rows', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  l.el.scorri(450 * H);
  ctx.disegnaLista(l.el, opzioni(righe(40)));
  const d = l.disegnati();
  assert.equal(d.at(-1), 39);
  assert.equal(l.alto(1), 0);
});

test('rows are built when they come into view, from the state of that moment', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  const scelti = new Set();
  ctx.disegnaLista(l.el, opzioni(righe(500), {
    costruisci: (x) => `<div class="row${scelti.has(x.slot) ? ' sel' : ''}" data-slot="${x.slot}"></div>`,
  }));
  scelti.add(300);
  l.el.scorri(290 * H);
  assert.match(l.el.innerHTML, /class="row sel" data-slot="300"/);
});

test('a list with no rows shows what it was given for that, below its header rows', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  const testa = '<div class="row cart" data-cartella="a"></div>';
  const nessuno = '<div class="nessuno">No Program matches “zz”.</div>';
  ctx.disegnaLista(l.el, opzioni([], { testa, nTesta: 1, nessuno }));
  assert.ok(l.el.innerHTML.startsWith(testa + nessuno), l.el.innerHTML);
  ctx.disegnaLista(l.el, opzioni(righe(3), { testa, nTesta: 1, nessuno }));
  assert.ok(!l.el.innerHTML.includes('nessuno'));
  assert.deepEqual(l.disegnati(), [0, 1, 2]);
});

test('each row is finished once, when it is new in a shown list', async () => {
  const { ctx } = await carica();
  const l = lista(600, 0);
  const finite = [];
  const adatta = (els) => finite.push([...els].map((r) => Number(r.dataset.slot)));
  ctx.disegnaLista(l.el, opzioni(righe(500), { adatta }));
  assert.deepEqual(finite, [], 'a hidden list has no width to fit rows to');

  l.el.clientWidth = 400;
  ctx.disegnaLista(l.el, opzioni(righe(500), { adatta }));
  assert.equal(finite.length, 1);
  assert.deepEqual(finite[0], l.disegnati(), 'the rows built while hidden, once shown');

  const prima = new Set(l.disegnati());
  l.el.scorri(200 * H);
  assert.equal(finite.length, 2);
  assert.deepEqual(finite[1], l.disegnati().filter((s) => !prima.has(s)), 'only the rows new to the document');

  ctx.disegnaLista(l.el, opzioni(righe(500), { adatta }));
  assert.equal(finite.length, 2, 'a redraw that changes no row finishes nothing');
});

test('a scroll that keeps every row in view drawn moves the drawn range only after the frame', async () => {
  const { ctx } = await carica();
  const attesa = [];
  ctx.requestAnimationFrame = (f) => attesa.push(f);
  ctx.setTimeout = (f) => attesa.push(f);
  const l = lista(580);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  while (attesa.length > 0) attesa.shift()();
  l.el.scorri(200 * H);
  const prima = l.disegnati();
  assert.ok(prima.includes(200), 'a jump past the drawn rows draws at once');
  assert.equal(attesa.length, 0);

  l.el.scorri(200 * H + 580);
  assert.deepEqual(l.disegnati(), prima, 'one page down shows rows already drawn');
  assert.ok(prima.includes(Math.ceil((200 * H + 2 * 580) / H) - 1));
  while (attesa.length > 0) attesa.shift()();
  const dopo = l.disegnati();
  assert.ok(dopo[0] > prima[0], 'the range has followed');
  assert.ok(dopo[0] * H <= 200 * H && (dopo.at(-1) + 1) * H >= 200 * H + 3 * 580, `${dopo[0]}..${dopo.at(-1)}`);
});

test('a drawing that changes many rows builds those in view first, the margins after the frame', async () => {
  const { ctx } = await carica();
  const attesa = [];
  ctx.requestAnimationFrame = (f) => attesa.push(f);
  ctx.setTimeout = (f) => attesa.push(f);
  const l = lista(580);
  const inVista = Math.ceil(580 / H);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  const primi = l.disegnati();
  assert.ok(primi.length >= inVista && primi.length < inVista + 8, `${primi.length} rows at first`);
  while (attesa.length > 0) attesa.shift()();
  const pieni = l.disegnati();
  assert.ok(pieni.length >= 2 * inVista, `${pieni.length} rows after the frame`);

  // the same rows again: nothing to build, the margins stay
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  assert.deepEqual(l.disegnati(), pieni);
  assert.equal(attesa.length, 0);

  // every row different (a search): the rows in view at once
  ctx.disegnaLista(l.el, opzioni(righe(500).reverse()));
  assert.equal(l.disegnati()[0], 499);
  assert.ok(l.disegnati().length < inVista + 8);
  while (attesa.length > 0) attesa.shift()();
  assert.equal(l.disegnati().length, pieni.length);
});

test('rows a drawing brings a viewport of at once are painted with the list, and become layers after the frame', async () => {
  const { ctx } = await carica();
  const attesa = [];
  ctx.requestAnimationFrame = (f) => attesa.push(f);
  ctx.setTimeout = (f) => attesa.push(f);
  const l = lista(580);
  const strati = () => l.el.querySelectorAll('.row[data-slot]').map((r) => r.style.willChange || 'layer');
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  while (attesa.length > 0) attesa.shift()();
  assert.ok(strati().every((s) => s === 'layer'));

  // a tag filter: every row in view new
  ctx.disegnaLista(l.el, opzioni(righe(500).filter((r) => r.slot >= 250)));
  assert.ok(strati().every((s) => s === 'auto'), strati().join());
  while (attesa.length > 0) attesa.shift()();
  assert.ok(strati().every((s) => s === 'layer'), strati().join());

  // a keystroke that brings a row or two: those are layers at once
  ctx.disegnaLista(l.el, opzioni(righe(500).filter((r) => r.slot >= 250 || r.slot === 100)));
  assert.ok(strati().every((s) => s === 'layer'), strati().join());
});

test('a row or the header changed in place and forgotten is built anew once, never twice', async () => {
  const { ctx } = await carica();
  const l = lista(600);
  const testa = '<div class="row cart" data-cartella="a"></div>';
  const disegna = () => ctx.disegnaLista(l.el, opzioni(righe(50), { testa, nTesta: 1 }));
  disegna();
  const riga3 = l.el.querySelector('.row[data-slot="3"]');
  const cartella = l.el.querySelector('.row.cart');
  disegna();
  assert.equal(l.el.querySelector('.row[data-slot="3"]'), riga3, 'unchanged rows are kept');
  assert.equal(l.el.querySelector('.row.cart'), cartella);

  ctx.dimenticaRiga(l.el, 3);
  ctx.dimenticaTesta(l.el);
  disegna();
  assert.notEqual(l.el.querySelector('.row[data-slot="3"]'), riga3);
  assert.notEqual(l.el.querySelector('.row.cart'), cartella);
  assert.equal(l.disegnati().filter((s) => s === 3).length, 1);
  assert.deepEqual(l.disegnati(), l.disegnati().map((_, i) => i));
});

test('a drawing that puts off the margins keeps the rows next to those in view that are drawn already', async () => {
  const { ctx } = await carica();
  const attesa = [];
  ctx.requestAnimationFrame = (f) => attesa.push(f);
  ctx.setTimeout = (f) => attesa.push(f);
  const l = lista(580);
  const nodi = () => new Map(l.el.querySelectorAll('.row[data-slot]').map((r) => [Number(r.dataset.slot), r]));
  const ultimoInVista = Math.ceil((200 * H + 580) / H) - 1;
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  l.el.scorri(200 * H);
  while (attesa.length > 0) attesa.shift()();
  const prima = nodi();
  assert.ok(prima.has(190) && prima.has(ultimoInVista + 12), `${[...prima.keys()][0]}..${[...prima.keys()].at(-1)}`);

  // every row below the view changes: those go in after the frame, the rest stays
  const cambiata = (x) => x.slot > ultimoInVista + 8;
  ctx.disegnaLista(l.el, opzioni(righe(500), {
    costruisci: (x) => `<div class="row${cambiata(x) ? ' pend' : ''}" data-slot="${x.slot}"></div>`,
  }));
  const subito = nodi();
  for (const [slot, n] of prima) {
    if (!cambiata({ slot })) assert.equal(subito.get(slot), n, `row ${slot} kept`);
    else assert.ok(!subito.has(slot) || subito.get(slot).classList.contains('pend'), `row ${slot}`);
  }
  assert.ok(attesa.length > 0, 'the margin below waits for the frame');
  while (attesa.length > 0) attesa.shift()();
  const dopo = nodi();
  assert.ok(dopo.has(ultimoInVista + 12) && dopo.get(ultimoInVista + 12).classList.contains('pend'));
  assert.equal(dopo.get(190), prima.get(190));
});

// A list whose frames are run by the test, finishing rows with `adatta`.
function listaConFotogrammi(ctx, alta = 580) {
  const attesa = [];
  ctx.requestAnimationFrame = (f) => attesa.push(f);
  ctx.setTimeout = (f) => attesa.push(f);
  const finite = [];
  const l = lista(alta);
  const nodi = () => new Map(l.el.querySelectorAll('.row[data-slot]').map((r) => [Number(r.dataset.slot), r]));
  const fotogrammi = () => { while (attesa.length > 0) attesa.shift()(); };
  const adatta = (els) => finite.push(...[...els].map((r) => Number(r.dataset.slot)));
  return { l, attesa, finite, nodi, fotogrammi, adatta };
}

test('a row a filter took out comes back as it was, unless it changed or was changed in place and forgotten', async () => {
  const { ctx } = await carica();
  const { l, finite, nodi, fotogrammi, adatta } = listaConFotogrammi(ctx);
  const pend = new Set();
  const disegna = (r) => ctx.disegnaLista(l.el, opzioni(r, {
    adatta,
    costruisci: (x) => `<div class="row${pend.has(x.slot) ? ' pend' : ''}" data-slot="${x.slot}"></div>`,
  }));
  disegna(righe(500));
  fotogrammi();
  const prima = nodi();
  assert.ok(prima.has(3) && prima.has(6) && prima.has(9));

  // A search leaves out every third row, then is cleared.
  disegna(righe(500).filter((r) => r.slot % 3 !== 0));
  fotogrammi();
  assert.ok(!nodi().has(3));
  pend.add(6);
  ctx.dimenticaRiga(l.el, 9);
  finite.length = 0;
  disegna(righe(500));
  fotogrammi();
  const dopo = nodi();
  assert.equal(dopo.get(3), prima.get(3), 'unchanged: the same element');
  assert.ok(!finite.includes(3), 'and not finished again');
  assert.notEqual(dopo.get(6), prima.get(6), 'its mark-up changed: built anew');
  assert.ok(dopo.get(6).classList.contains('pend'));
  assert.ok(finite.includes(6));
  assert.notEqual(dopo.get(9), prima.get(9), 'forgotten: built anew');
  assert.deepEqual(l.disegnati(), l.disegnati().map((_, i) => i));
});

test('a row marked in place and taken out comes back with the classes it was built with', async () => {
  const { ctx } = await carica();
  const { l, nodi, fotogrammi } = listaConFotogrammi(ctx);
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  fotogrammi();
  // The selection and a drop target are marked on the rows in the document
  // without drawing them again; the row then leaves while marked.
  const r4 = nodi().get(4);
  r4.classList.toggle('sel', true);
  r4.classList.toggle('bersaglio', true);
  ctx.disegnaLista(l.el, opzioni(righe(500).filter((r) => r.slot !== 4)));
  fotogrammi();
  ctx.disegnaLista(l.el, opzioni(righe(500)));
  const dopo = nodi().get(4);
  assert.equal(dopo, r4);
  assert.equal(dopo.className, 'row');
});

test('rows kept out of the document are fitted again when they come back after the width changed', async () => {
  const { ctx } = await carica();
  const { l, finite, fotogrammi, adatta } = listaConFotogrammi(ctx);
  ctx.disegnaLista(l.el, opzioni(righe(500), { adatta }));
  fotogrammi();
  ctx.disegnaLista(l.el, opzioni(righe(500).filter((r) => r.slot > 10), { adatta }));
  fotogrammi();
  ctx.dimenticaAdattate(l.el);
  finite.length = 0;
  ctx.disegnaLista(l.el, opzioni(righe(500), { adatta }));
  fotogrammi();
  assert.deepEqual(finite.filter((s) => s <= 10), Array.from({ length: 11 }, (_, i) => i));
});

test('rows their list puts off are finished in the next frame, those still drawn in a shown list', async () => {
  const { ctx } = await carica();
  const { l, fotogrammi } = listaConFotogrammi(ctx);
  const consegne = [];
  const finite = [];
  let rinvia = true;
  const adatta = (els, ora) => {
    const slot = [...els].map((r) => Number(r.dataset.slot));
    consegne.push({ slot, ora });
    if (!ora && rinvia) return false;
    finite.push(...slot);
    return undefined;
  };
  const disegna = (r) => ctx.disegnaLista(l.el, opzioni(r, { adatta }));

  disegna(righe(500));
  assert.deepEqual(consegne, [{ slot: l.disegnati(), ora: false }]);
  assert.deepEqual(finite, []);
  disegna(righe(500).filter((r) => r.slot !== 3));
  fotogrammi();
  assert.deepEqual([...finite].sort((a, b) => a - b), l.disegnati(), 'the rows in the list at the frame, each once');
  assert.ok(!finite.includes(3), 'a row gone by the frame is not finished');
  assert.ok(consegne.filter((c) => c.ora).length > 0);
  const n = consegne.length;
  disegna(righe(500).filter((r) => r.slot !== 3));
  fotogrammi();
  assert.equal(consegne.length, n, 'finished rows are not handed again');

  // hidden by the frame: left unfinished until the list is shown and drawn
  finite.length = 0;
  disegna(righe(500));
  l.el.clientWidth = 0;
  fotogrammi();
  assert.deepEqual(finite, []);
  l.el.clientWidth = 400;
  rinvia = false;
  disegna(righe(500));
  assert.deepEqual(finite, [3]);
});
