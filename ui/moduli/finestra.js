// Layer: base.
// Long lists drawn by the window: a list knows all of its rows (after the
// filters) but holds in the document only the rows in and near the viewport,
// between two spacers that stand for the rest. Every row is exactly
// ALTEZZA_RIGA high, so a row's place is its index times that height and the
// scroll bar, scroll position and scrolling to a row are exact for rows that
// are not in the document. Rows are built when they come into view, by the
// builder the list was drawn with, so marks such as the selection always
// reflect the page state of that moment.
//
// Header rows (the folder rows of the local pane) are few and always drawn,
// above the windowed rows; they have the same height. A list with no rows
// may say why below them (a search that matches nothing).
//
// Rows that need their final width to finish (the tag chips fitted whole)
// are handed to the list's `adatta` once they are in a shown list; a row kept
// from one drawing to the next keeps what was done to it. `adatta` may put
// rows off when finishing them would lay the page out in the middle of the
// drawing: they are handed again, to be finished at any cost, in the next
// frame before it is painted.

// The height of `.row` in app.css (`--h-riga`; box-sizing: border-box,
// border included). A short window has lower rows: the style sheet says when,
// and a resize reads it again.
export let ALTEZZA_RIGA = 29;

// Beyond each edge of the viewport, one viewport of rows is drawn, so that a
// page of scrolling shows rows already laid out; the drawn range moves in
// steps of BLOCCO rows, and scrolling within a step draws nothing. While the
// rows in view are all drawn, the range follows the scroll only after the
// frame is painted: the frame of the scroll itself lays out nothing new.
const BLOCCO = 8;

const liste = new Map();

// A hidden list has no height yet: the window's stands in (a few rows too
// many are drawn, never too few).
function vista(el) {
  const h = Number(el.clientHeight);
  return h > 0 ? h : (Number(window.innerHeight) || 1000);
}

const scorso = (el) => Number(el.scrollTop) || 0;

// Reads the viewport of list `l`, and notes it (see misuraListe).
function leggi(l) {
  l.nota = { alta: vista(l.el), scroll: scorso(l.el) };
  return l.nota;
}

// The [inizio, fine) of the rows to hold for a scroll position, and the
// [primo, ultimo) of the rows in view. `stretto`: without the margins.
function intervallo(l, scroll, alta, stretto = false) {
  const n = l.righe.length;
  const primo = Math.floor((scroll - l.testa * ALTEZZA_RIGA) / ALTEZZA_RIGA);
  const ultimo = Math.ceil((scroll + alta - l.testa * ALTEZZA_RIGA) / ALTEZZA_RIGA);
  const margine = stretto ? 0 : Math.ceil(alta / ALTEZZA_RIGA);
  const inizio = Math.max(0, Math.floor((primo - margine) / BLOCCO) * BLOCCO);
  const fine = Math.min(n, Math.max(inizio, Math.ceil((ultimo + margine) / BLOCCO) * BLOCCO));
  return [Math.min(inizio, fine), fine, Math.min(n, Math.max(0, primo)), Math.min(n, Math.max(0, ultimo))];
}

const SPAZIO = '<div class="spazio-righe" aria-hidden="true"></div>';

// Puts rows [inizio, fine) between the spacers. A row already in the
// document whose mark-up has not changed stays as it is, so that a
// keystroke in the search or a page of scrolling lays out and paints only
// the rows that are new; those come back from the rows kept out of the
// document when they can, the others are built in one parse.
//
// With `nucleo` (the [from, to) of the rows in view), a drawing that would
// put many rows of the margins into the document puts in only those in
// view, keeping the rows next to them that are drawn already, and the
// margins once the frame is painted: a keystroke in the search pays for
// what is seen.
function riempi(l, inizio, fine, nucleo = null) {
  const el = l.el;
  const testa = l.righe.length === 0 ? l.htmlTesta + l.nessuno : l.htmlTesta;
  if (!l.spazi || l.spazi[0].parentNode !== el || l.testaDisegnata !== testa) {
    el.innerHTML = testa + SPAZIO + SPAZIO;
    l.spazi = [...el.querySelectorAll(':scope > .spazio-righe')];
    l.testaDisegnata = testa;
    l.disegnate = new Map();
  }
  let piano = [];
  let fuori = 0;
  for (let i = inizio; i < fine; i++) {
    const k = String(l.chiave(l.righe[i]));
    const markup = l.costruisci(l.righe[i]);
    const c = l.disegnate.get(k);
    const pronta = Boolean(c) && c.markup === markup;
    piano.push({ k, markup, pronta });
    if (!pronta && nucleo && (i < nucleo[0] || i >= nucleo[1])) fuori++;
  }
  if (fuori > BLOCCO) {
    let [da, a] = nucleo;
    while (da > inizio && piano[da - 1 - inizio].pronta) da--;
    while (a < fine && piano[a - inizio].pronta) a++;
    piano = piano.slice(da - inizio, a - inizio);
    [inizio, fine] = [da, a];
    seguiPoi(l);
  }
  const nuove = new Map();
  const ordine = [];
  const mancanti = [];
  const entrano = [];
  let html = '';
  for (const { k, markup } of piano) {
    let c = l.disegnate.get(k);
    if (!c || c.markup !== markup || nuove.has(k)) {
      c = nuove.has(k) ? null : ripresa(l, k, markup);
      if (!c) {
        c = { markup, el: null, classe: '', adattata: false };
        mancanti.push(c);
        html += markup;
      }
      entrano.push(c);
    }
    nuove.set(k, c);
    ordine.push(c);
  }
  if (mancanti.length > 0) {
    const t = document.createElement('template');
    t.innerHTML = html;
    const fatti = [...t.content.children];
    mancanti.forEach((c, i) => {
      c.el = fatti[i];
      c.classe = c.el.className;
    });
  }
  if (nucleo && entrano.length > BLOCCO) senzaStrato(entrano.map((c) => c.el));
  for (const [k, c] of l.disegnate) {
    if (nuove.get(k) === c) continue;
    c.el.remove();
    riponi(l, k, c);
  }
  let cursore = l.spazi[0].nextSibling;
  for (const c of ordine) {
    if (c.el === cursore) cursore = cursore.nextSibling;
    else el.insertBefore(c.el, cursore);
  }
  l.disegnate = nuove;
  l.spazi[0].style.height = `${inizio * ALTEZZA_RIGA}px`;
  l.spazi[1].style.height = `${(l.righe.length - fine) * ALTEZZA_RIGA}px`;
  l.inizio = inizio;
  l.fine = fine;
  adattaNuove(l);
}

// Rows that left the document (a search or a tag filter hid them, a scroll
// passed them) are kept, the newest SCORTA of each list, with the mark-up
// they were built from and their fitted tag chips: one that comes back
// unchanged goes in as it was, neither parsed nor fitted again. A row
// changed in place and forgotten (`dimenticaRiga`) is not kept.
const SCORTA = 1000;

function riponi(l, k, c) {
  if (c.markup === null) return;
  l.scorte.delete(k);
  l.scorte.set(k, c);
  if (l.scorte.size > SCORTA) l.scorte.delete(l.scorte.keys().next().value);
}

// The kept row `k`, when it was built from `markup`. Marks put on a row in
// the document without drawing it again (the selection, a drop target) are
// classes, and may be stale on a row out of the document: it goes back in
// with the classes it was built with.
function ripresa(l, k, markup) {
  const c = l.scorte.get(k);
  if (!c) return null;
  l.scorte.delete(k);
  if (c.markup !== markup) return null;
  if (c.el.className !== c.classe) c.el.className = c.classe;
  return c;
}

// A hidden list (its own attribute or a pane's) has no width to fit rows
// to; asked here without a layout, which the rows just put in would cost.
const nascosta = (el) => typeof el.closest === 'function' && el.closest('[hidden]') !== null;

// `ora`: the rows are finished now, even at the cost of a layout.
function adattaNuove(l, ora = false) {
  if (!l.adatta || nascosta(l.el)) return;
  const nuove = [...l.disegnate.values()].filter((c) => !c.adattata);
  if (nuove.length === 0) return;
  const subito = ora || typeof requestAnimationFrame !== 'function';
  if (l.adatta(nuove.map((c) => c.el), subito) === false) {
    adattaAlFotogramma(l);
    return;
  }
  for (const c of nuove) c.adattata = true;
}

// Rows put off by `adatta` are finished in an animation frame callback:
// after the drawing's task, before the frame that shows them is painted.
// The list is looked at again then: the rows still in it, if it is shown.
function adattaAlFotogramma(l) {
  if (l.adattaPoi) return;
  l.adattaPoi = true;
  requestAnimationFrame(() => {
    l.adattaPoi = false;
    adattaNuove(l, true);
  });
}

// A row changed in place (a field opened inside it) is built anew by the
// next drawing only once it is forgotten here.
export function dimenticaRiga(el, k) {
  // Kept, with no mark-up, so that the drawing that builds the row anew
  // also takes the changed one out of the document.
  const l = liste.get(el);
  const c = l?.disegnate.get(String(k));
  if (c) c.markup = null;
  l?.scorte.delete(String(k));
}

// The rows of list `el` kept out of the document are fitted again when
// they come back: the list or its columns changed width.
export function dimenticaAdattate(el) {
  for (const c of liste.get(el)?.scorte.values() ?? []) c.adattata = false;
}

// The same for the header rows.
export function dimenticaTesta(el) {
  const l = liste.get(el);
  if (l) l.testaDisegnata = null;
}

// Moves the drawn range to the scroll position, if it has left it.
function segui(l) {
  const { alta, scroll } = leggi(l);
  const [inizio, fine] = intervallo(l, scroll, alta);
  if (inizio !== l.inizio || fine !== l.fine) riempi(l, inizio, fine);
}

// A scroll is painted a frame after its event: what follows it waits for
// that frame to be drawn, not to make it longer.
const dopoIlFotogramma = (f) => {
  if (typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(f, 0)));
  } else {
    setTimeout(f, 0);
  }
};

// Each row is a layer of its own (app.css), so that a search or a scroll
// paints only the rows it brings; but a layer costs more to paint the first
// time than the same row painted with the list, here about half a
// millisecond, so a drawing that brings a viewport of new rows at once (a
// tag filter) paints them with the list in its own frame, and makes them
// layers once that frame is painted (no pixel changes).
function senzaStrato(righe) {
  for (const r of righe) r.style.willChange = 'auto';
  dopoIlFotogramma(() => {
    for (const r of righe) r.style.willChange = '';
  });
}

// The drawn range follows the scroll position once the frame is painted, in
// one step: whatever the list's content changes, the frame that shows it
// repaints the list at a cost that hardly depends on how many rows changed,
// so a few rows a frame would only make more long frames.
function seguiPoi(l) {
  if (l.rinviato) return;
  l.rinviato = true;
  dopoIlFotogramma(() => {
    l.rinviato = false;
    segui(l);
  });
}

// A scroll: rows come in at once only when some in view are missing.
function scorre(l) {
  const { alta, scroll } = leggi(l);
  const [inizio, fine, primo, ultimo] = intervallo(l, scroll, alta);
  if (inizio === l.inizio && fine === l.fine) return;
  if (primo < l.inizio || ultimo > l.fine) riempi(l, inizio, fine);
  else seguiPoi(l);
}

// The viewport of every list, read before a drawing writes anything and
// used by the drawing that follows in the same step: read after the rows of
// the first list went in, it would lay those rows out in the middle of the
// step, and once more after it.
//
// `nota`: the viewport as last read where reading cost nothing (a scroll
// event, a resize, a drawing's own measure) stands in for reading it now.
// A keystroke in the search or a tag click has just changed the page (the
// field's text, the pointer's marks): a read may lay that out on its own,
// before the frame that lays out the new rows anyway. A scroll or a resize
// not told to the list yet is told before the next frame is painted, and
// its handler moves the drawn range as for any scroll.
export function misuraListe(nota = false) {
  for (const l of liste.values()) l.misura = nota && l.nota ? l.nota : leggi(l);
  Promise.resolve().then(() => {
    for (const l of liste.values()) l.misura = null;
  });
}

// Reads the row height of the style sheet; when it changed, every list is
// drawn again at the same first row.
function leggiAltezza() {
  if (typeof getComputedStyle !== 'function') return;
  const h = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--h-riga'));
  if (!(h > 0) || h === ALTEZZA_RIGA) return;
  const primi = new Map([...liste.values()].map((l) => [l, scorso(l.el) / ALTEZZA_RIGA]));
  ALTEZZA_RIGA = h;
  for (const [l, primo] of primi) {
    l.nota = null;
    if (!l.spazi) continue;
    const scroll = Math.round(primo * h);
    const [inizio, fine] = intervallo(l, scroll, vista(l.el));
    riempi(l, inizio, fine);
    l.el.scrollTop = scroll;
  }
}

function registra(el) {
  if (liste.size === 0) {
    leggiAltezza();
    if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
      window.addEventListener('resize', leggiAltezza);
    }
  }
  const l = {
    el, righe: [], chiave: null, costruisci: null, htmlTesta: '', nessuno: '', adatta: null, testa: 0,
    inizio: 0, fine: 0, spazi: null, testaDisegnata: null, disegnate: new Map(), scorte: new Map(), rinviato: false,
    misura: null, nota: null, adattaPoi: false,
  };
  el.addEventListener('scroll', () => scorre(l), { passive: true });
  // Shown again after being hidden, a list may hold rows not fitted yet.
  if (typeof ResizeObserver === 'function') {
    // Its callback comes after the frame's animation callbacks, so rows
    // put off now would be painted once unfinished: they are finished here.
    new ResizeObserver(() => {
      segui(l);
      adattaNuove(l, true);
    }).observe(el);
  }
  liste.set(el, l);
  return l;
}

// Draws list `el` from all its rows: `righe` (after the filters, in display
// order), `costruisci(r)` the mark-up of one row, `chiave(r)` its key (the
// `data-slot`), `testa` the mark-up of `nTesta` header rows, `nessuno` the
// mark-up shown when there is no row, `adatta(elementi, ora)` what finishes
// rows once they are in a shown list (answering false when it put them off;
// with `ora` it may not). The scroll position is kept (the browser
// cuts it when the list got shorter).
export function disegnaLista(el, {
  righe, costruisci, chiave, testa = '', nTesta = 0, nessuno = '', adatta = null,
}) {
  const l = liste.get(el) ?? registra(el);
  l.righe = righe;
  l.costruisci = costruisci;
  l.chiave = chiave;
  l.htmlTesta = testa;
  l.nessuno = nessuno;
  l.adatta = adatta;
  l.testa = nTesta;
  const alta = l.misura?.alta ?? vista(el);
  const scroll = Math.min(l.misura?.scroll ?? scorso(el), Math.max(0, (nTesta + righe.length) * ALTEZZA_RIGA - alta));
  const [inizio, fine] = intervallo(l, scroll, alta);
  const [primo, ultimo] = intervallo(l, scroll, alta, true);
  riempi(l, inizio, fine, [primo, ultimo]);
}

// The keys of every row of the list in display order, drawn or not.
export function chiaviDi(el) {
  const l = liste.get(el);
  return l ? l.righe.map(l.chiave) : [];
}

// Scrolls list `el` so that the row with key `k` is in view ("nearest":
// the least movement; "center": in the middle) and draws it at once.
// Answers the row's element, or null when the list has no such row.
export function mostraRiga(el, k, allinea = 'nearest') {
  const l = liste.get(el);
  if (!l) return null;
  const i = l.righe.findIndex((r) => String(l.chiave(r)) === String(k));
  if (i < 0) return null;
  const alta = vista(el);
  const su = (l.testa + i) * ALTEZZA_RIGA;
  let scroll = scorso(el);
  if (allinea === 'center') scroll = su - (alta - ALTEZZA_RIGA) / 2;
  else if (su < scroll) scroll = su;
  else if (su + ALTEZZA_RIGA > scroll + alta) scroll = su + ALTEZZA_RIGA - alta;
  el.scrollTop = Math.max(0, Math.round(scroll));
  segui(l);
  return rigaDisegnata(el, k);
}

// The element of the row with key `k` when it is in the document, else null.
function rigaDisegnata(el, k) {
  return el.querySelector(`.row[data-slot="${CSS.escape(String(k))}"]`);
}
