// Layer: sheets.
// Sheets and dialogs: the machinery every sheet shares (opening over the
// dimmer, closing), the result sheet, the two-way question, the footer
// notice (handed to the footer, which owns it and is told here whenever a
// sheet or the overlay covers it) and the working overlay, whose only
// writer this is.

import { $ } from './ponte.js';
import { esc } from './testo.js';
import { coperturaPiede, mostraAvviso } from './piede.js';

export function apriFoglio(id) {
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  $('dim').hidden = false;
  $(id).hidden = false;
  coperturaPiede(true);
}

const PIEDE_ESITO = '<button type="button" class="btn btn-p" data-chiudi>OK</button>';

function rimettiPiedeEsito() {
  $('sheetEsito').querySelector('.sh-f').innerHTML = PIEDE_ESITO;
}

// What a flow does whenever the sheets close, wired at start-up: a flow
// that opened a sheet learns that it was closed, by any of its ways.
const allaChiusura = [];

export function quandoSiChiudono(fn) {
  allaChiusura.push(fn);
}

export function chiudiFogli() {
  for (const fn of allaChiusura) fn();
  $('dim').hidden = true;
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  rimettiPiedeEsito();
  coperturaPiede(lavoroAperto());
}

// The footer goes back to its single "OK" first, so that no button of an
// earlier question can stay live under a later result.
export function esito(titolo, testo) {
  rimettiPiedeEsito();
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  apriFoglio('sheetEsito');
}

export function conferma(titolo, testo, etichetta) {
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  $('sheetEsito').querySelector('.sh-f').innerHTML =
    '<button type="button" class="btn" id="confNo">Cancel</button>'
    + `<button type="button" class="btn btn-p" id="confSi">${esc(etichetta)}</button>`;
  apriFoglio('sheetEsito');
  return new Promise((risolvi) => {
    $('confNo').addEventListener('click', () => { chiudiFogli(); risolvi(false); });
    $('confSi').addEventListener('click', () => { chiudiFogli(); risolvi(true); });
  });
}

// `testo` is mark-up.
export function avvisa(testo) {
  mostraAvviso(testo);
}

// A refusal while a sheet is open is shown in the sheet, where the user is
// looking, as well as in the footer behind it; `testo` is plain text.
export function rifiutoNelFoglio(id, testo) {
  $(id).textContent = testo ?? '';
  $(id).hidden = !testo;
  if (testo) avvisa(esc(testo));
}

// The working overlay holds the keyboard as well as the pointer: the focus
// goes into it when it shows and cannot leave it while it stays, so neither
// Tab nor Enter reaches a button behind it. Where the focus was comes back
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
    if (ev.key !== 'Tab' || !lavoroAperto()) return;
    ev.preventDefault();
    fuocoAlLavoro();
  }, true);
  document.addEventListener('focusin', (ev) => {
    if (lavoroAperto() && !nelLavoro(ev.target)) fuocoAlLavoro();
  }, true);
  document.addEventListener('click', (ev) => {
    if (ev.target instanceof Element && ev.target.closest('[data-chiudi]')) chiudiFogli();
  });
  $('dim').addEventListener('click', (ev) => { if (ev.target === $('dim')) chiudiFogli(); });
}

