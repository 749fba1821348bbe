// Layer: sheets.
// Sheets and dialogs: the machinery every sheet shares (opening over the
// dimmer, closing), the result sheet, the two-way question, the footer
// notice (handed to the footer, which owns it and is told here whenever a
// sheet or the overlay covers it) and the working overlay, whose only
// writer this is.

import { $ } from './ponte.js';
import { esc } from './testo.js';
import { coperturaPiede, mostraAvviso, ritiraAvviso } from './piede.js';
import { OCCUPATO, prendiStrumento } from './turno.js';

// A sheet goes away by one path, whether it is closed or another opens
// over it: the flow that opened it learns it at once, before anything else
// is shown. Opening a sheet that is already on screen takes nothing away.
function vannoVia(tranne) {
  const via = [...document.querySelectorAll('.sheet')].filter((s) => !s.hidden && s.id !== tranne);
  if (via.length === 0) return;
  for (const fn of allaChiusura) fn();
  for (const s of via) s.hidden = true;
  togliRifiuti((el) => via.some((s) => s.contains(el)));
}

// While a sheet may not go away (an installation running in it), nothing
// opens over it and it does not close; nor does anything start while the
// working overlay is up. Every such refusal is told in the footer, and the
// notice goes when the work that caused it ends: by then it would be
// untrue.
const NON_ADESSO = 'That did not start: the work on screen has to finish first.';

// A held sheet's flow tells here when its hold may have ended, as the
// overlay does when it goes.
export function fineTrattenuto() {
  if (!lavoroAperto() && !trattenuto()) ritiraAvviso(esc(NON_ADESSO));
}

// The web view looks again at what lies under a resting pointer only when
// something moves there: a tooltip of the bar shown before a sheet opened
// by itself (an offer, a report) would stay over the sheet, saying what the
// bar said then. The dimmer, scrolled by one pixel as it comes, is such a
// move: the tooltip goes, as the dimmer has none.
function sottoIlPuntatore() {
  const dim = $('dim');
  dim.scrollTop = dim.scrollTop > 0 ? 0 : 1;
}

export function apriFoglio(id) {
  if (trattenuto() && $(id).hidden) {
    avvisa(esc(NON_ADESSO));
    return false;
  }
  if ($(id).hidden && chiedePrima()) return false;
  vannoVia(id);
  $('dim').hidden = false;
  sottoIlPuntatore();
  $(id).hidden = false;
  coperturaPiede(true);
  return true;
}

// The result sheet's footer has this one writer: its single OK, or the
// buttons a flow's result offers, left to right. A button is {etichetta}
// and one of: `chiude` (it closes the sheet), `id` with `azione(segna)` run
// on its click, where `segna({testo, spento})` changes the button's label
// or takes its click away while the action runs.
export const OK = { etichetta: 'OK', primario: true, chiude: true };

function piedeEsito(bottoni) {
  const piede = $('sheetEsito').querySelector('.sh-f');
  piede.innerHTML = bottoni.map((b) => `<button type="button" class="btn${b.primario ? ' btn-p' : ''}"`
    + `${b.id ? ` id="${esc(b.id)}"` : ''}${b.chiude ? ' data-chiudi' : ''}>${esc(b.etichetta)}</button>`).join('');
  for (const b of bottoni.filter((x) => x.azione)) {
    const el = $(b.id);
    const segna = ({ testo, spento }) => {
      if (testo !== undefined) el.textContent = testo;
      if (spento !== undefined) el.disabled = spento;
    };
    el.addEventListener('click', () => b.azione(segna));
  }
}

const rimettiPiedeEsito = () => piedeEsito([OK]);

// What a flow does whenever its sheet goes away, wired at start-up: a flow
// that opened a sheet learns that it was closed, or covered by another, by
// any of their ways.
const allaChiusura = [];

export function quandoSiChiudono(fn) {
  allaChiusura.push(fn);
}

// Predicates of the flows whose sheet may not go away right now.
const trattenute = [];

export function quandoTrattenuto(fn) {
  trattenute.push(fn);
}

const trattenuto = () => trattenute.some((fn) => fn());

// Flows whose sheet asks before it goes away (work it leaves undone that
// nothing does later): each answers true when it has put its question in
// its sheet, which then stays, whatever would have closed or covered it.
const domandeDiChiusura = [];

export function quandoChiedePrima(fn) {
  domandeDiChiusura.push(fn);
}

const chiedePrima = () => domandeDiChiusura.some((fn) => fn());

// Menu actions and shortcuts start nothing while the working overlay or a
// held sheet is on screen: answers true, with the notice, when refused.
export function rifiutaDuranteLavoro() {
  if (!lavoroAperto() && !trattenuto()) return false;
  avvisa(esc(NON_ADESSO));
  return true;
}

// The user's own ways of closing (Escape, Close or Cancel, the dimmer):
// refused with the notice while the sheet is held. A flow closing its
// sheet calls chiudiFogli, which a hold stops without a word: the user did
// nothing to be told about.
export function chiudiOAvvisa() {
  if (trattenuto()) {
    avvisa(esc(NON_ADESSO));
    return;
  }
  chiudiFogli();
}

export function chiudiFogli() {
  if (trattenuto()) return;
  if (chiedePrima()) return;
  for (const fn of allaChiusura) fn();
  togliRifiuti();
  $('dim').hidden = true;
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  rimettiPiedeEsito();
  coperturaPiede(lavoroAperto());
}

// The footer's buttons are written anew first (the single "OK" unless the
// result offers others), so that no button of an earlier question can stay
// live under a later result.
export function esito(titolo, testo, bottoni = [OK]) {
  piedeEsito(bottoni);
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  apriFoglio('sheetEsito');
}

// `annullaPredefinito`: Cancel is the button Enter presses (it has the
// focus) and the one drawn as the default, for a question whose yes loses
// work.
export function conferma(titolo, testo, etichetta, { annullaPredefinito = false } = {}) {
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  return new Promise((risolvi) => {
    piedeEsito([
      { id: 'confNo', etichetta: 'Cancel', primario: annullaPredefinito, azione: () => { chiudiFogli(); risolvi(false); } },
      { id: 'confSi', etichetta, primario: !annullaPredefinito, azione: () => { chiudiFogli(); risolvi(true); } },
    ]);
    if (apriFoglio('sheetEsito') && annullaPredefinito) $('confNo').focus();
  });
}

// Whether the question just asked is in front of the user: a sheet that may
// not go away refuses it, and the working overlay covers it.
export const domandaInVista = () => !$('sheetEsito').hidden && !lavoroAperto();

// A job the user starts takes the instrument, or the footer says that
// something else holds it: answers whether it was taken.
export function prendiOAvvisa(chi) {
  if (prendiStrumento(chi)) return true;
  avvisa(esc(OCCUPATO));
  return false;
}

// `testo` is mark-up.
export function avvisa(testo) {
  mostraAvviso(testo);
}

// A refusal while a sheet is open is shown in the sheet, where the user is
// looking, and only there: it belongs to that sheet, and goes when the
// sheet closes (or when its flow clears it, the value it refused changed).
// `testo` is plain text.
const rifiuti = new Set();

export function rifiutoNelFoglio(id, testo) {
  $(id).textContent = testo ?? '';
  $(id).hidden = !testo;
  if (testo) rifiuti.add(id);
  else rifiuti.delete(id);
}

// `quali`: whether the refusal element given belongs to a sheet going away.
function togliRifiuti(quali = () => true) {
  for (const id of [...rifiuti]) {
    if (!quali($(id))) continue;
    $(id).textContent = '';
    $(id).hidden = true;
    rifiuti.delete(id);
  }
}

// The working overlay holds the keyboard as well as the pointer: the focus
// goes into it when it shows and cannot leave it while it stays, and no key
// reaches anything behind it (Escape would close the sheet under it, Enter
// press a button there). Where the focus was comes back
// when it goes, if that element can still take it.
let fuocoPrima = null;

const nelLavoro = (el) => el instanceof Element && $('lavoro').contains(el);

function fuocoAlLavoro() {
  $('lavoroBox').focus();
}

export function lavoro(fase, nota) {
  $('lavoroFase').textContent = fase;
  $('lavoroNota').textContent = nota ?? '';
  $('lavoroBarra').style.width = '0%';
  $('lavoroN').textContent = '';
  if ($('lavoro').hidden) {
    const ora = document.activeElement;
    fuocoPrima = ora instanceof Element && !nelLavoro(ora) ? ora : null;
  }
  $('lavoro').hidden = false;
  coperturaPiede(true);
  fuocoAlLavoro();
}

export function fineLavoro() {
  if ($('lavoro').hidden) return;
  $('lavoro').hidden = true;
  coperturaPiede(foglioAperto());
  fineTrattenuto();
  const prima = fuocoPrima;
  fuocoPrima = null;
  if (nelLavoro(document.activeElement)) document.activeElement.blur();
  if (prima && prima.isConnected && !prima.disabled && !prima.closest('[hidden]')) prima.focus();
}

export const lavoroAperto = () => !$('lavoro').hidden;
export const foglioAperto = () => !$('dim').hidden;

// The overlay's progress: `percento` fills the bar, `testo` stands beside it.
export function avanzaLavoro(percento, testo) {
  $('lavoroBarra').style.width = `${percento}%`;
  $('lavoroN').textContent = testo;
}

// A new phase of the same work.
export function faseLavoro(fase, nota) {
  $('lavoroFase').textContent = fase;
  $('lavoroNota').textContent = nota ?? '';
}

export function collegaFogli() {
  // Capture: the trap answers before any handler of the page.
  document.addEventListener('keydown', (ev) => {
    if (!lavoroAperto()) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.key === 'Tab') fuocoAlLavoro();
    else if (ev.key === 'Escape') rifiutaDuranteLavoro();
    else if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && typeof ev.key === 'string' && ev.key.length === 1) rifiutaDuranteLavoro();
  }, true);
  document.addEventListener('focusin', (ev) => {
    if (lavoroAperto() && !nelLavoro(ev.target)) fuocoAlLavoro();
  }, true);
  document.addEventListener('click', (ev) => {
    if (ev.target instanceof Element && ev.target.closest('[data-chiudi]')) chiudiOAvvisa();
  });
  $('dim').addEventListener('click', (ev) => { if (ev.target === $('dim')) chiudiOAvvisa(); });
}

