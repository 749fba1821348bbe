// Layer: drawing.
// Rows: one builder for the rows of both panes, from the engine's row
// records, and the few words about a row that sheets show.

import { esc, tre } from './testo.js';
import { stato } from './stato.js';
import { dimenticaAdattate } from './finestra.js';

const SPIEGA = {
  nome: 'only the name changes — the sound stays',
  tag: 'only the tags change — the sound stays',
  suono: 'the sound changes — this would replace what is on the instrument',
  nuovo: 'this slot is free on the instrument',
};

// Part A at full strength, Part B at 32 % fill.
const VOICING_GLIFO = {
  Single: '<rect x="0" y="0" width="12" height="12"/>'
    + '<rect x="14.5" y="0.5" width="11" height="11" fill="none" stroke="currentColor" stroke-width="1" stroke-opacity="0.45"/>',
  Dual: '<rect x="0" y="0" width="26" height="5" fill-opacity="0.32"/>'
    + '<rect x="0" y="7" width="26" height="5"/>',
  Split: '<rect x="0" y="0" width="12" height="12"/>'
    + '<rect x="14" y="0" width="12" height="12" fill-opacity="0.32"/>',
  Morph: '<polygon points="0,0 23,0 0,10.6"/>'
    + '<polygon points="26,1.4 26,12 3,12" fill-opacity="0.32"/>',
};

// A slot a write sent and never read back: it may hold either Program.
const DUBBIO = 'in doubt: a write sent this slot and never read it back, so it may hold either Program; '
  + 'the next write reads it first';

export const contaNominati = (righe) => righe.filter((r) => !r.vuoto).length;

export const inAttesa = (r) => r.stato !== undefined && r.stato !== null && r.stato !== 'identico';

// The tags a row shows: the pending ones when there are (an empty list too).
export const tagsMostrati = (r) => (Array.isArray(r.tags_dopo) ? r.tags_dopo : (Array.isArray(r.tags) ? r.tags : []));

// A row shows one Program per column group: with another sound pending
// (a move, a loaded backup), the voicing and the arpeggiator are the
// pending Program's, as the name and the tags are.
const suonoInAttesa = (r) => r.stato === 'suono' || r.stato === 'nuovo';
export const voicingMostrato = (r) => (suonoInAttesa(r) ? r.voicing_dopo : r.voicing);
const arpMostrato = (r) => (suonoInAttesa(r) ? r.arp_dopo : r.arp);

export function etichettaTag(id) {
  const t = stato.TAG.find((x) => x.id === id);
  return t ? t.etichetta : id;
}

function cellaNome(r) {
  if (r.nome_dopo !== null && r.nome_dopo !== undefined && r.nome_dopo !== r.nome) {
    return '<span class="nm cambia">'
      + `<span class="was">${r.nome ? esc(r.nome) : '—'}</span>`
      + '<span class="arw">→</span>'
      + `<span class="inc">${r.nome_dopo ? esc(r.nome_dopo) : '—'}</span></span>`;
  }
  const ast = r.stato === 'tag' ? '<span class="ast">*</span>' : '';
  return `<span class="nm">${r.nome ? esc(r.nome) : '—'}${ast}</span>`;
}

function cellaVai(slot) {
  const t = stato.LIMITI.tetto_selezione;
  let classe = 'vai';
  let spiega = 'Send the instrument to this program';
  if (t !== null && t !== undefined && slot > t) {
    classe = 'vai nope';
    spiega = `P${tre(slot)} cannot be selected yet: the Narv tool only reaches P${tre(t)}`;
  } else if (slot === stato.slotStrumento) {
    classe = 'vai qui';
    spiega = 'The instrument is on this program';
  }
  return `<span class="${classe}" title="${esc(spiega)}"><i></i></span>`;
}

export function cellaVoicing(voicing) {
  if (typeof voicing !== 'string' || !Object.hasOwn(VOICING_GLIFO, voicing)) return '<span class="vo"></span>';
  return `<span class="vo" title="${esc(voicing)}">`
    + `<svg class="vog" viewBox="0 0 26 12" width="26" height="12" fill="currentColor" role="img" aria-label="${esc(voicing)}">`
    + `${VOICING_GLIFO[voicing]}</svg></span>`;
}

// No value is not the same as off: nothing is drawn rather than two "off"s.
function cellaArp(arp) {
  if (!Array.isArray(arp) || arp.length !== 2) return '<span class="arpc"></span>';
  const parola = (b) => (b ? 'on' : 'off');
  return `<span class="arpc" title="Arpeggiator — Part A ${parola(arp[0])}, Part B ${parola(arp[1])}">`
    + `<span class="ar ${parola(arp[0])}">A</span><span class="ar ${parola(arp[1])}">B</span></span>`;
}

function cellaTag(r) {
  const ids = tagsMostrati(r);
  const etichette = ids.map(etichettaTag);
  const classe = ids.length === 0 ? 'tagcol vuoti' : 'tagcol';
  const chips = etichette.map((e) => `<span class="tag">${esc(e)}</span>`).join('');
  return `<span class="${classe}" title="${esc(etichette.length ? etichette.join(' · ') : 'Tags')}">${chips}</span>`;
}

// How many chips, from the first, fit whole in `spazio`; when not all do,
// the "+N" chip (`piu` wide) must fit after them too. A cut chip would read
// as another word.
function chipInteri(larghezze, spazio, gap, piu) {
  let somma = 0;
  for (const w of larghezze) somma += w;
  if (larghezze.length > 0 && somma + gap * (larghezze.length - 1) <= spazio) return larghezze.length;
  let k = 0;
  let usato = piu;
  while (k < larghezze.length && usato + larghezze[k] + gap <= spazio) {
    usato += larghezze[k] + gap;
    k += 1;
  }
  return k;
}

// Fits the tag cells of `lista` to their width: the chips that do not fit
// whole are hidden and counted in a "+N" chip. The widths are measured
// again (the list or its columns changed width).
function adattaTag(lista) {
  misure.celle.delete(lista);
  dimenticaAdattate(lista);
  adattaCelle([...lista.querySelectorAll('.tagcol')], true);
}

// The same for the tag cells of the row elements `righe` (rows just drawn),
// from the widths already measured. When some are not known (a label or a
// kind of cell not seen yet in that list), they are measured only with
// `ora`; without it the rows are left as they are and the answer is false:
// measured in the middle of the drawing that put them in, they would lay
// the whole page out there, before the drawing is done.
export function adattaRighe(righe, ora = true) {
  return adattaCelle(righe.flatMap((r) => [...r.querySelectorAll('.tagcol')]), false, ora);
}

// Widths kept from earlier measures, so that fitting the rows of a filter,
// a search or a scroll reads nothing of a layout it has just changed: a
// chip's width follows its label alone, and a cell's width its list and
// whether the row shows a rename (whose name cell is twice as wide). A
// measure lays the whole page out, the new rows with it, in the middle of
// the step that drew them.
const misure = { chip: new Map(), piu: 0, gap: 0, celle: new WeakMap() };

// Fonts that load after a measure change every width.
function dimenticaMisure() {
  misure.chip.clear();
  misure.piu = 0;
  misure.celle = new WeakMap();
}

const sortaCella = (c) => (c.parentElement?.querySelector(':scope > .nm.cambia') ? 'cambia' : 'nome');

function larghezzaNota(c) {
  return misure.celle.get(c.parentElement?.parentElement)?.get(sortaCella(c));
}

// The chips of every cell first; then the cuts, all writes. `misura`: the
// widths are measured again; `puo`: they may be measured when not known.
// Answers whether the cells were fitted.
function adattaCelle(celle, misura, puo = true) {
  if (celle.length === 0) return true;
  for (const c of celle) {
    c.querySelector('.tag.piu')?.remove();
    for (const t of c.children) t.hidden = false;
  }
  const chipsDi = celle.map((c) => [...c.children]);
  const note = !misura && misure.piu > 0 && celle.every((c, i) => larghezzaNota(c) !== undefined
    && chipsDi[i].every((t) => misure.chip.has(t.textContent)));
  if (!note && !puo) return false;
  const tagli = note ? tagliNoti(celle, chipsDi) : tagliMisurati(celle, chipsDi);
  for (const { c, chips, k, spazio } of tagli) {
    if (k === chips.length) continue;
    chips.forEach((t, i) => { t.hidden = i >= k; });
    // Too narrow even for "+N": the cell stays empty, its tooltip lists them.
    if (misure.piu > spazio) continue;
    const resto = document.createElement('span');
    resto.className = 'tag piu';
    resto.textContent = `+${chips.length - k}`;
    c.append(resto);
  }
  return true;
}

function tagliNoti(celle, chipsDi) {
  return celle.map((c, i) => {
    const chips = chipsDi[i];
    const spazio = larghezzaNota(c);
    return { c, chips, spazio, k: chipInteri(chips.map((t) => misure.chip.get(t.textContent)), spazio, misure.gap, misure.piu) };
  });
}

// Measures, keeping what it measured: the list is laid out once, with the
// trial "+N" chip in (chips never shrink, and a cell's width does not
// follow its content), so that taking it out does not lay it out again
// before the chips are measured.
function tagliMisurati(celle, chipsDi) {
  const prova = document.createElement('span');
  prova.className = 'tag piu';
  prova.textContent = '+99';
  celle[0].append(prova);
  misure.piu = prova.offsetWidth;
  misure.gap = parseFloat(getComputedStyle(celle[0]).columnGap) || 0;
  const tagli = celle.map((c, i) => {
    const chips = chipsDi[i];
    const larghezze = chips.map((t) => t.offsetWidth);
    chips.forEach((t, j) => misure.chip.set(t.textContent, larghezze[j]));
    const spazio = c.clientWidth;
    const lista = c.parentElement?.parentElement;
    if (lista) {
      if (!misure.celle.has(lista)) misure.celle.set(lista, new Map());
      misure.celle.get(lista).set(sortaCella(c), spazio);
    }
    return { c, chips, spazio, k: chipInteri(larghezze, spazio, misure.gap, misure.piu) };
  });
  prova.remove();
  return tagli;
}

// The mark-up of each row, kept with what else it was built from: a
// keystroke, a tag click or a scroll that puts a row in view again builds
// nothing. Rows are never changed in place (an edit brings new row objects).
const fatte = new WeakMap();

export function riga(r, opzioni = {}) {
  const da = [Boolean(opzioni.selezionata), Boolean(opzioni.strumento), stato.LIMITI.tetto_selezione,
    stato.slotStrumento, stato.TAG];
  const c = fatte.get(r);
  if (c && c.da.every((x, i) => x === da[i])) return c.markup;
  const markup = costruisciRiga(r, opzioni);
  fatte.set(r, { da, markup });
  return markup;
}

function costruisciRiga(r, opzioni) {
  const pend = inAttesa(r);
  const classi = ['row'];
  if (r.vuoto && !pend) classi.push('vuoto');
  if (r.slot === 0) classi.push('locked');
  if (pend) classi.push('pend');
  if (opzioni.selezionata) classi.push('sel');
  const dubbio = r.in_dubbio === true;
  if (dubbio) classi.push('dubbio');
  const perche = [];
  if (pend && Object.hasOwn(SPIEGA, r.stato)) perche.push(SPIEGA[r.stato]);
  if (dubbio) perche.push(DUBBIO);
  const spiega = perche.length > 0 ? ` title="${esc(perche.join(' · '))}"` : '';
  const sorta = r.stato === 'suono' || r.stato === 'nuovo' ? ' ' + r.stato : '';
  let dot = '';
  // In doubt, the mark takes the place of the dot, in its colour.
  if (dubbio) dot = `<i class="dubbiom${pend ? sorta : ''}" aria-label="in doubt">?</i>`;
  else if (pend) dot = `<i class="dotm${sorta}"></i>`;
  return `<div class="${classi.join(' ')}" data-slot="${esc(r.slot)}"${spiega}>`
    + `<span class="gut">${dot}</span>`
    + (opzioni.strumento ? cellaVai(r.slot) : '')
    + `<span class="slot">${esc(r.etichetta)}</span>`
    + cellaArp(arpMostrato(r))
    + cellaVoicing(voicingMostrato(r))
    + cellaNome(r)
    + cellaTag(r)
    + '</div>';
}

export function chiHtml(r) {
  const nome = r.nome_dopo !== null && r.nome_dopo !== undefined ? r.nome_dopo : r.nome;
  return `<b>P${esc(tre(r.slot))}</b> ${nome ? esc(nome) : '<i>empty slot</i>'}`;
}

// The tag column changes width with the window and with the name column's
// grip; its header cell follows it, so watching that refits the chips. So
// does a font that loads after the chips were measured.
export function osservaTag() {
  if (typeof document.fonts?.addEventListener === 'function') {
    document.fonts.addEventListener('loadingdone', () => {
      dimenticaMisure();
      for (const lista of ['listaQvr', 'listaLoc']) adattaTag(document.getElementById(lista));
    });
  }
  if (typeof ResizeObserver !== 'function') return;
  for (const [pane, lista] of [['paneQvr', 'listaQvr'], ['paneLoc', 'listaLoc']]) {
    const testa = document.querySelector(`#${pane} .c-tag`);
    if (!testa) continue;
    let atteso = false;
    new ResizeObserver(() => {
      if (atteso) return;
      atteso = true;
      requestAnimationFrame(() => {
        atteso = false;
        adattaTag(document.getElementById(lista));
      });
    }).observe(testa);
  }
}
