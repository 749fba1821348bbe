// Layer: drawing.
// Tag filters and search: which rows of a pane are shown, and the strip of
// tag chips above each pane (its only writer). Its clicks are answered by
// the input layer.

import { $ } from './ponte.js';
import { esc, spunta } from './testo.js';
import { stato } from './stato.js';
import { tagsMostrati, etichettaTag, voicingMostrato } from './righe.js';

// Adds to `conti`, for each tag id, the rows that show it.
function aggiungiConti(conti, righe) {
  for (const r of righe) {
    for (const id of new Set(tagsMostrati(r))) conti.set(id, (conti.get(id) ?? 0) + 1);
  }
  return conti;
}

// For each tag id, the rows that show it; chosen tags no row shows count 0,
// so that a chosen chip never vanishes under the pointer.
function contaTag(righe, scelti) {
  const conti = aggiungiConti(new Map(), righe);
  for (const id of scelti) if (!conti.has(id)) conti.set(id, 0);
  return conti;
}

// The tags each row shows, as a set, made once per row: rows are never
// changed in place (an edit brings new row objects).
const insiemi = new WeakMap();

function tagsDi(r) {
  let t = insiemi.get(r);
  if (!t) {
    t = new Set(tagsMostrati(r));
    insiemi.set(r, t);
  }
  return t;
}

// The counts of a list of rows, made once per list: a tag click changes
// what is chosen, never what the rows carry.
const contiFatti = new WeakMap();

function contiDi(righe, scelti) {
  let base = contiFatti.get(righe);
  if (!base) {
    base = contaTag(righe, new Set());
    contiFatti.set(righe, base);
  }
  const conti = new Map(base);
  for (const id of scelti) if (!conti.has(id)) conti.set(id, 0);
  return conti;
}

// Counts the tags of a list that comes in pieces as each piece comes
// (`aggiungi`), so that the draw once the list is whole finds it counted
// (`fissa`, with the whole list) rather than counting every row in one
// frame. The whole list must be exactly the pieces added, in any order,
// and is never changed afterwards.
export function contaTagAPezzi() {
  const conti = new Map();
  return {
    aggiungi: (pezzo) => { aggiungiConti(conti, pezzo); },
    fissa: (righe) => { contiFatti.set(righe, conti); },
  };
}

export function filtraPerTag(righe, quale) {
  const scelti = stato.FILTRI[quale];
  if (scelti.size === 0) return righe.slice();
  return righe.filter((r) => {
    const mostrati = tagsDi(r);
    for (const id of scelti) if (!mostrati.has(id)) return false;
    return true;
  });
}

// A row's texts the search looks in, lowercased once per row and taxonomy
// rather than once per keystroke, and joined by a line break, so that one
// look finds a search typed in the field (which holds no line break) in any
// of them and never across two. Rows are never changed in place: an edit
// brings new row objects.
const testiCercati = new WeakMap();

function testiDi(r) {
  const c = testiCercati.get(r);
  if (c && c.tag === stato.TAG) return c;
  const testi = [r.nome, r.nome_dopo, r.etichetta, voicingMostrato(r), ...tagsMostrati(r).map(etichettaTag)]
    .filter((s) => typeof s === 'string').map((s) => s.toLowerCase());
  const fatto = { tag: stato.TAG, testi, insieme: testi.join('\n') };
  testiCercati.set(r, fatto);
  return fatto;
}

export function filtra(righe, q) {
  const cerco = spunta(q).toLowerCase();
  if (!cerco) return righe.slice();
  if (cerco.includes('\n')) return righe.filter((r) => testiDi(r).testi.some((s) => s.includes(cerco)));
  return righe.filter((r) => testiDi(r).insieme.includes(cerco));
}

const CHEVRON = '<svg class="chev" viewBox="0 0 8 8" width="8" height="8" aria-hidden="true">'
  + '<path d="M1.5 2.5L4 5l2.5-2.5" fill="none" stroke="currentColor" stroke-width="1.3"/></svg>';

export function striscia(quale) {
  return $(quale === 'qvr' ? 'filtriQvr' : 'filtriLoc');
}

// What each strip was last drawn from, its mark-up then, and what of it
// takes room (its shape).
const contati = new Map();

// Strips whose shape changed since their common height was last measured.
const daMisurare = new Set();

// Draws the strip of pane `quale`; answers whether it changed. Choosing a
// chip in an open strip changes its colours and not its shape, so the
// common height is measured again only when the shape changed (a measure
// lays out the whole page, with the new rows of the click in it).
export function disegnaFiltri(quale, righe) {
  const el = striscia(quale);
  const scelti = stato.FILTRI[quale];
  // A keystroke in the search changes none of what the strip counts.
  const dati = [righe, stato.TAG, stato.filtriChiusi, JSON.stringify([...scelti])];
  const prima = contati.get(quale);
  if (prima && prima.dati.every((x, i) => x === dati[i])) return metti(el, prima);
  const disegno = { dati, ...testoStriscia(scelti, contiDi(righe, scelti)) };
  contati.set(quale, disegno);
  return metti(el, disegno);
}

// The chips follow the "Filter" button in a box of their own, which a short
// window scrolls within one line (app.css); "clear" is always there, seen
// only when something is chosen, so that choosing the first chip does not
// move the others.
function testoStriscia(scelti, conti) {
  if (conti.size === 0) return { classe: 'filtri senza-tag', html: '', forma: '', scelti: [] };
  const classe = stato.filtriChiusi ? 'filtri chiusa' : 'filtri';
  const numero = stato.filtriChiusi && scelti.size > 0 ? `<span class="f-n">${scelti.size}</span>` : '';
  let html = `<button type="button" class="f-lab" data-fapri title="${stato.filtriChiusi ? 'Show the tag filters' : 'Hide the tag filters'}">`
    + `${CHEVRON}Filter${numero}</button><div class="f-tag">`;
  const forma = [numero];
  const accesi = [];
  for (const t of stato.TAG) {
    if (!conti.has(t.id)) continue;
    const on = scelti.has(t.id);
    html += `<span class="ftag${on ? ' on' : ''}" data-ftag="${esc(t.id)}" tabindex="0" role="button" aria-pressed="${on}">`
      + `${esc(t.etichetta)}<span class="f-c">${conti.get(t.id)}</span></span>`;
    // A collapsed strip shows the chosen chips alone.
    forma.push(t.id, t.etichetta, conti.get(t.id), on && stato.filtriChiusi);
    if (on) accesi.push(t.id);
  }
  html += scelti.size > 0
    ? '<button type="button" class="f-via" data-fvia>clear</button>'
    : '<button type="button" class="f-via spento" data-fvia tabindex="-1" aria-hidden="true">clear</button>';
  return { classe, html: `${html}</div>`, forma: JSON.stringify(forma), scelti: accesi };
}

// The strip's mark-up as last written, kept apart from innerHTML, which the
// browser may serialise differently.
const scritto = new Map();

// A strip whose chips stay the ones drawn, with only which are chosen
// changed, has those chips and "clear" marked anew rather than being built
// again: built again, its chips are laid out and painted again, a good part
// of what a tag click costs.
function metti(el, { classe, html, forma, scelti }) {
  const prima = scritto.get(el);
  if (prima && prima.classe === classe && prima.html === html && el.className === classe) return false;
  if (prima && prima.classe === classe && prima.forma === forma && el.className === classe) {
    segna(el, new Set(prima.scelti), new Set(scelti));
  } else {
    if (!prima || prima.classe !== classe || prima.forma !== forma || el.className !== classe) daMisurare.add(el);
    el.className = classe;
    el.innerHTML = html;
  }
  scritto.set(el, { classe, html, forma, scelti });
  return true;
}

function segna(el, prima, ora) {
  for (const id of new Set([...prima, ...ora])) {
    if (prima.has(id) === ora.has(id)) continue;
    const chip = el.querySelector(`[data-ftag="${CSS.escape(id)}"]`);
    if (!chip) continue;
    chip.classList.toggle('on', ora.has(id));
    chip.setAttribute('aria-pressed', String(ora.has(id)));
  }
  if ((prima.size > 0) === (ora.size > 0)) return;
  const via = el.querySelector('[data-fvia]');
  if (!via) return;
  via.classList.toggle('spento', ora.size === 0);
  if (ora.size > 0) {
    via.removeAttribute('tabindex');
    via.removeAttribute('aria-hidden');
  } else {
    via.setAttribute('tabindex', '-1');
    via.setAttribute('aria-hidden', 'true');
  }
}

// The common height, when a strip changed its shape since it was measured;
// answers whether it was measured.
export function pareggiaSeServe() {
  if (daMisurare.size === 0) return false;
  pareggiaFiltri();
  return true;
}

// The two strips live in different containers, so their common height is
// measured rather than left to the style sheet.
export function pareggiaFiltri() {
  daMisurare.clear();
  const a = $('filtriQvr');
  const b = $('filtriLoc');
  if (a.classList.contains('senza-tag') && b.classList.contains('senza-tag')) {
    document.body.classList.add('senza-filtri');
    return;
  }
  document.body.classList.remove('senza-filtri');
  const h = `${Math.ceil(Math.max(altezzaContenuto(a), altezzaContenuto(b), 27))}px`;
  const radice = document.documentElement;
  if (radice.style.getPropertyValue('--h-filtri') !== h) radice.style.setProperty('--h-filtri', h);
}

// The height a strip would take with its height left to its content. Chips
// wrap by the strip's width alone, so they are measured where they stand:
// letting the strip grow first would mean writing the common height twice,
// and each write restyles the whole page.
function altezzaContenuto(el) {
  const scatola = el.getBoundingClientRect();
  if (scatola.width === 0) return 0;
  const s = getComputedStyle(el);
  let fondo = scatola.top + parseFloat(s.borderTopWidth) + parseFloat(s.paddingTop);
  for (const figlio of el.querySelectorAll('.f-lab, .f-tag > *')) {
    const r = figlio.getBoundingClientRect();
    if (r.height > 0) fondo = Math.max(fondo, r.bottom);
  }
  return fondo - scatola.top + parseFloat(s.paddingBottom) + parseFloat(s.borderBottomWidth);
}
