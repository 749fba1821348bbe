// Layer: drawing.
// Tag filters and search: which rows of a pane are shown, and the strip of
// tag chips above each pane (its only writer). Its clicks are answered by
// the input layer.

import { $ } from './ponte.js';
import { esc, spunta } from './testo.js';
import { stato } from './stato.js';
import { tagsMostrati, etichettaTag } from './righe.js';

// For each tag id, the rows that show it; chosen tags no row shows count 0,
// so that a chosen chip never vanishes under the pointer.
export function contaTag(righe, scelti) {
  const conti = new Map();
  for (const r of righe) {
    for (const id of new Set(tagsMostrati(r))) conti.set(id, (conti.get(id) ?? 0) + 1);
  }
  for (const id of scelti) if (!conti.has(id)) conti.set(id, 0);
  return conti;
}

export function filtraPerTag(righe, quale) {
  const scelti = stato.FILTRI[quale];
  if (scelti.size === 0) return righe.slice();
  return righe.filter((r) => {
    const mostrati = new Set(tagsMostrati(r));
    for (const id of scelti) if (!mostrati.has(id)) return false;
    return true;
  });
}

// A row's texts the search looks in, lowercased once per row and taxonomy
// rather than once per keystroke. Rows are never changed in place: an edit
// brings new row objects.
const testiCercati = new WeakMap();

function testiDi(r) {
  const c = testiCercati.get(r);
  if (c && c.tag === stato.TAG) return c.testi;
  const testi = [r.nome, r.nome_dopo, r.etichetta, r.voicing, ...tagsMostrati(r).map(etichettaTag)]
    .filter((s) => typeof s === 'string').map((s) => s.toLowerCase());
  testiCercati.set(r, { tag: stato.TAG, testi });
  return testi;
}

export function filtra(righe, q) {
  const cerco = spunta(q).toLowerCase();
  if (!cerco) return righe.slice();
  return righe.filter((r) => testiDi(r).some((s) => s.includes(cerco)));
}

const CHEVRON = '<svg class="chev" viewBox="0 0 8 8" width="8" height="8" aria-hidden="true">'
  + '<path d="M1.5 2.5L4 5l2.5-2.5" fill="none" stroke="currentColor" stroke-width="1.3"/></svg>';

export function striscia(quale) {
  return $(quale === 'qvr' ? 'filtriQvr' : 'filtriLoc');
}

// What each strip was last drawn from, and its mark-up then.
const contati = new Map();

// Draws the strip of pane `quale`; answers whether it changed, so that the
// common height is measured only then (a keystroke in a search field leaves
// both strips as they were, and a measure restyles the whole page).
export function disegnaFiltri(quale, righe) {
  const el = striscia(quale);
  const scelti = stato.FILTRI[quale];
  // A keystroke in the search changes none of what the strip counts.
  const dati = [righe, stato.TAG, stato.filtriChiusi, JSON.stringify([...scelti])];
  const prima = contati.get(quale);
  if (prima && prima.dati.every((x, i) => x === dati[i])) return metti(el, prima.classe, prima.html);
  const { classe, html } = testoStriscia(scelti, contaTag(righe, scelti));
  contati.set(quale, { dati, classe, html });
  return metti(el, classe, html);
}

function testoStriscia(scelti, conti) {
  if (conti.size === 0) return { classe: 'filtri senza-tag', html: '' };
  const classe = stato.filtriChiusi ? 'filtri chiusa' : 'filtri';
  const numero = stato.filtriChiusi && scelti.size > 0 ? `<span class="f-n">${scelti.size}</span>` : '';
  let html = `<button type="button" class="f-lab" data-fapri title="${stato.filtriChiusi ? 'Show the tag filters' : 'Hide the tag filters'}">`
    + `${CHEVRON}Filter${numero}</button>`;
  for (const t of stato.TAG) {
    if (!conti.has(t.id)) continue;
    const on = scelti.has(t.id);
    html += `<span class="ftag${on ? ' on' : ''}" data-ftag="${esc(t.id)}" tabindex="0" role="button" aria-pressed="${on}">`
      + `${esc(t.etichetta)}<span class="f-c">${conti.get(t.id)}</span></span>`;
  }
  if (scelti.size > 0) html += '<button type="button" class="f-via" data-fvia>clear</button>';
  return { classe, html };
}

// The strip's mark-up as last written, kept apart from innerHTML, which the
// browser may serialise differently.
const scritto = new Map();

function metti(el, classe, html) {
  const prima = scritto.get(el);
  if (prima && prima.classe === classe && prima.html === html && el.className === classe) return false;
  el.className = classe;
  el.innerHTML = html;
  scritto.set(el, { classe, html });
  return true;
}

// The two strips live in different containers, so their common height is
// measured rather than left to the style sheet.
export function pareggiaFiltri() {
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
  for (const figlio of el.children) {
    const r = figlio.getBoundingClientRect();
    if (r.height > 0) fondo = Math.max(fondo, r.bottom);
  }
  return fondo - scatola.top + parseFloat(s.paddingBottom) + parseFloat(s.borderBottomWidth);
}
