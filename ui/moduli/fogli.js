// Layer: sheets.
// Sheets and dialogs: the machinery every sheet shares (opening over the
// dimmer, closing), the result sheet, the two-way question, the footer
// notice (handed to the footer, which owns it and is told here whenever a
// sheet or the overlay covers it) and the working overlay, whose only
// writer this is.

import { $ } from './ponte.js';
import { esc } from './testo.js';
import { stato } from './stato.js';
import { coperturaPiede, mostraAvviso, ritiraAvviso } from './piede.js';
import { OCCUPATO, prendiStrumento, segnaDaVedere } from './turno.js';

// A sheet goes away by one path, whether it is closed or another opens
// over it: the flow that opened it learns it at once, before anything else
// is shown. Opening a sheet that is already on screen takes nothing away.
function vannoVia(tranne) {
  const via = [...document.querySelectorAll('.sheet')].filter((s) => !s.hidden && s.id !== tranne);
  if (via.length === 0) return;
  for (const fn of allaChiusura) fn();
  for (const s of via) s.hidden = true;
  togliRifiuti((el) => via.some((s) => s.contains(el)));
  for (const id of RIGHE_AL_PIEDE) if (via.some((s) => s.contains($(id)))) togliDalPiede(id);
}

// While a sheet may not go away (an installation running in it), nothing
// opens over it and it does not close; nor does anything start while the
// working overlay is up. Every such refusal is said where the user is
// looking: while the overlay is up, in the overlay (its shade covers the
// footer) and in the footer; else in the sheet on screen; else in the
// footer. It goes when the work that caused it ends: by then it would be
// untrue.
const NON_ADESSO = 'That did not start: the work on screen has to finish first.';

function diciNonAdesso() {
  if (!lavoroAperto()) {
    if (!rifiutoAlPiede(NON_ADESSO)) avvisa(esc(NON_ADESSO));
    return;
  }
  avvisa(esc(NON_ADESSO));
  $('lavoroRifiuto').textContent = NON_ADESSO;
  $('lavoroRifiuto').hidden = false;
}

// A held sheet's flow tells here when its hold may have ended, as the
// overlay does when it goes.
export function fineTrattenuto() {
  if (lavoroAperto() || trattenuto()) return;
  ritiraAvviso(esc(NON_ADESSO));
  if ($('rifiutoFoglio').textContent === NON_ADESSO) togliDalPiede('rifiutoFoglio');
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

// Each opening of a sheet is a new one, also of a sheet already on screen
// (the result sheet carries every result in turn). A flow keeps the token
// its opening answers and closes only while that opening is still the one
// shown (`chiudiSeInVista`): after an await, whatever is on screen may be
// another flow's.
let aperture = 0;
let inVista = 0;

// Answers the opening's token (never 0), or false when it was refused.
export function apriFoglio(id) {
  if (trattenuto() && $(id).hidden) {
    diciNonAdesso();
    return false;
  }
  if ($(id).hidden && chiedePrima()) return false;
  vannoVia(id);
  $('dim').hidden = false;
  sottoIlPuntatore();
  $(id).hidden = false;
  coperturaPiede(true);
  inVista = ++aperture;
  fuocoNelFoglio($(id));
  return inVista;
}

// The token of the opening on screen now (0 when no sheet is open): a flow
// takes it when the user acts in its sheet, before it awaits anything.
export const segnoInVista = () => (foglioAperto() ? inVista : 0);

// Whether the opening `segno` is still the one shown.
export const eInVista = (segno) => Boolean(segno) && segno === segnoInVista();

// Closes the sheets when the opening `segno` is still the one shown;
// answers whether it was.
export function chiudiSeInVista(segno) {
  if (!eInVista(segno)) return false;
  chiudiFogli();
  return true;
}

// What a flow shows once its answer arrives while a sheet holds the screen
// (another flow's, or a question) waits until no sheet is open and the
// working overlay is gone: it neither takes that sheet's place nor is lost.
// Waiting ones are shown one at a time, in the order they came.
const inAttesa = [];

export function quandoNessunFoglio(fn) {
  inAttesa.push(fn);
  mostraUnoInAttesa();
}

function mostraUnoInAttesa() {
  if (inAttesa.length === 0 || foglioAperto() || lavoroAperto()) return;
  inAttesa.shift()();
}

// Looked at once the flow that closed the sheets (or hid the overlay) has
// run on: what it opens next in the same turn comes first.
function quandoLibero() {
  setTimeout(mostraUnoInAttesa, 0);
}

// A flow's result: in place of its own sheet while that is still the one
// shown (opening `segno`), else once no sheet is open.
export function esitoAlPostoDi(segno, titolo, testo) {
  if (eInVista(segno)) esito(titolo, testo);
  else quandoNessunFoglio(() => esito(titolo, testo));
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
  diciNonAdesso();
  return true;
}

// Nor does anything the menu, a key or a drop gives change what lies
// behind an open sheet or question, or put another sheet in its place: the
// sheet is answered or closed first, and that is said in the sheet.
const NON_SOTTO_UN_FOGLIO = 'That did not start: first answer or close what is on screen.';

export function rifiutaSottoUnFoglio() {
  if (!foglioAperto()) return false;
  rifiutoAlPiede(NON_SOTTO_UN_FOGLIO);
  return true;
}

// Lines at the foot of the sheet on screen, each on a line of its own above
// the sheet's buttons, where they cover nothing the sheet says and the
// footer's room does not cut them: `rifiutoFoglio`, a refusal of what was
// asked under the sheet, which goes with the user's next key or click (a
// key refused again says it again); `rimastaFoglio`, why the window stayed
// open, which stays as long as the sheet. Each goes with the sheet it is in.
const RIGHE_AL_PIEDE = ['rifiutoFoglio', 'rimastaFoglio'];

// Answers false, saying nothing, when no sheet is on screen.
function alPiede(id, testo) {
  const foglio = foglioMostrato();
  if (!foglio) return false;
  const riga = $(id);
  if (!foglio.contains(riga)) foglio.insertBefore(riga, foglio.querySelector('.sh-f'));
  riga.textContent = testo;
  riga.hidden = false;
  return true;
}

function togliDalPiede(id) {
  $(id).textContent = '';
  $(id).hidden = true;
}

const rifiutoAlPiede = (testo) => alPiede('rifiutoFoglio', testo);

// Why the window stayed, in the sheet on screen: answers whether one was.
// An empty `testo` takes it away.
export function rimastaNelFoglio(testo) {
  if (testo) return alPiede('rimastaFoglio', testo);
  togliDalPiede('rimastaFoglio');
  return false;
}

// The user's own ways of closing (Escape, Close or Cancel, the dimmer):
// refused with the notice while the sheet is held. A flow closing its
// sheet calls chiudiFogli, which a hold stops without a word: the user did
// nothing to be told about.
export function chiudiOAvvisa() {
  if (trattenuto()) {
    diciNonAdesso();
    return;
  }
  chiudiFogli();
}

export function chiudiFogli() {
  if (trattenuto()) return;
  if (chiedePrima()) return;
  for (const fn of allaChiusura) fn();
  togliRifiuti();
  for (const id of RIGHE_AL_PIEDE) togliDalPiede(id);
  $('dim').hidden = true;
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  inVista = 0;
  rimettiPiedeEsito();
  coperturaPiede(lavoroAperto());
  quandoLibero();
}

// The footer's buttons are written anew first (the single "OK" unless the
// result offers others), so that no button of an earlier question can stay
// live under a later result.
export function esito(titolo, testo, bottoni = [OK]) {
  piedeEsito(bottoni);
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  return apriFoglio('sheetEsito');
}

// Whether the button `el` is its sheet's default: drawn as the primary one,
// and the one the sheet's focus and Enter go to (the first such on screen).
export function segnaPredefinito(el, si) {
  const classi = String(el.className ?? '').split(/\s+/).filter((c) => c !== '' && c !== 'btn-p');
  el.className = [...classi, ...(si ? ['btn-p'] : [])].join(' ');
}

// `annullaPredefinito`: Cancel is the default (drawn so, and given the
// focus, so that Enter presses it), for a question whose yes loses work.
export function conferma(titolo, testo, etichetta, { annullaPredefinito = false } = {}) {
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  return new Promise((risolvi) => {
    piedeEsito([
      { id: 'confNo', etichetta: 'Cancel', primario: annullaPredefinito, azione: () => { chiudiFogli(); risolvi(false); } },
      { id: 'confSi', etichetta, primario: !annullaPredefinito, azione: () => { chiudiFogli(); risolvi(true); } },
    ]);
    if (apriFoglio('sheetEsito')) $(annullaPredefinito ? 'confNo' : 'confSi').focus();
  });
}

// Whether the question just asked is in front of the user: a sheet that may
// not go away refuses it, and the working overlay covers it.
export const domandaInVista = () => !$('sheetEsito').hidden && !lavoroAperto();

// A job the user starts takes the instrument, or says that something else
// holds it: answers whether it was taken. The refusal is said as the
// engine's own busy answer is (`avvisaOEsito`, `titolo` naming what did not
// happen): while a close waits it is a result sheet, and one the close
// stays for, as a job that ended otherwise than asked.
export function prendiOAvvisa(chi, titolo) {
  if (prendiStrumento(chi)) return true;
  if (stato.chiusuraInAttesa !== null) segnaDaVedere();
  avvisaOEsito(titolo, OCCUPATO);
  return false;
}

// `testo` is mark-up; `finche`, when given, says whether it is still true.
export function avvisa(testo, finche = null) {
  mostraAvviso(testo, Date.now(), finche);
}

// The result of a job that the footer would say (a refusal as busy, a step
// of it that did not go), `testo` in plain text. While the window stays for
// that job (a close waits for it to end) the footer is not where the user
// looks, and its notice would go at the next key: the result opens as a
// result sheet instead, at once or once no sheet is open.
export function avvisaOEsito(titolo, testo, finche = null) {
  if (stato.chiusuraInAttesa === null) avvisa(esc(testo), finche);
  else esitoAlPostoDi(0, titolo, testo);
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
    $('lavoroRifiuto').textContent = '';
    $('lavoroRifiuto').hidden = true;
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
  // A sheet opened under the overlay keeps the keyboard: the focus goes
  // back only to where it was inside that sheet.
  const foglio = foglioMostrato();
  if (prima && prima.isConnected && !prima.disabled && !prima.closest('[hidden]')
    && (!foglio || foglio.contains(prima))) prima.focus();
  else if (foglio) fuocoNelFoglio(foglio);
  quandoLibero();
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

// ---------------------------------------------------------------------------
// The keyboard of an open sheet: the sheet takes the focus as it opens (its
// default button, else its first text field while the default is off, else
// the first control it has, else the sheet itself; a flow that wants the
// typing in a field puts the focus there after), Tab and Shift+Tab go round inside it, Enter
// on nothing in particular, or in a one-line field, presses its default
// when that is enabled, and no key reaches what is behind it (Enter or
// Space would press a button there). Escape closes, and
// the shortcuts stay the page's.

const CAMPI_TESTO = 'input:not([type]), input[type="text"], input[type="search"], input[type="number"], textarea';
const RAGGIUNGIBILI = 'button, a[href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';
// The controls that answer Enter themselves.
const RISPONDONO_A_INVIO = 'button, a[href], input, select, textarea, summary, [contenteditable]:not([contenteditable="false"]), '
  + '[role="button"], [role="link"], [role="menuitem"], [role="checkbox"], [role="radio"], [role="tab"]';

function foglioMostrato() {
  return [...document.querySelectorAll('.sheet')].find((s) => !s.hidden) ?? null;
}

const usabile = (el) => !el.disabled && !el.closest('[hidden]') && el.getClientRects().length > 0;

function raggiungibili(foglio) {
  return [...foglio.querySelectorAll(RAGGIUNGIBILI)].filter(usabile);
}

// The default: the first primary button on screen in the sheet (a question
// inside the sheet comes before its footer), but never one marked
// `data-senza-invio` (it installs firmware): such a button is pressed only
// by a click, or a key while it has the focus.
const soloDiPersona = (el) => Boolean(el.dataset && el.dataset.senzaInvio);

function predefinito(foglio) {
  return [...foglio.querySelectorAll('.btn-p')].find((el) => usabile(el) && !soloDiPersona(el)) ?? null;
}

function fuocoNelFoglio(foglio) {
  if (!foglio) return;
  const dove = predefinito(foglio) ?? [...foglio.querySelectorAll(CAMPI_TESTO)].find(usabile)
    ?? raggiungibili(foglio)[0] ?? null;
  if (dove) dove.focus();
  else {
    if (!foglio.hasAttribute('tabindex')) foglio.setAttribute('tabindex', '-1');
    foglio.focus();
  }
}

// Radios of one group are one stop of Tab.
const stessaFermata = (a, b) => a === b
  || (a?.type === 'radio' && b?.type === 'radio' && a.name !== '' && a.name === b.name);

// Tab from `da` in `foglio`: the element to focus when the browser's own
// move would leave the sheet (at either end, or from outside it), else null.
function giroDiTab(foglio, da, indietro) {
  const tutti = raggiungibili(foglio);
  if (tutti.length === 0) return foglio;
  const dentro = da instanceof Element && foglio.contains(da);
  if (!dentro || da === foglio) return indietro ? tutti[tutti.length - 1] : tutti[0];
  if (!indietro && stessaFermata(da, tutti[tutti.length - 1])) return tutti[0];
  if (indietro && stessaFermata(da, tutti[0])) return tutti[tutti.length - 1];
  return null;
}

const UNA_RIGA = new Set(['text', 'search', 'number', 'email', 'url', 'tel', 'password']);
const campoDiUnaRiga = (el) => el.tagName === 'INPUT' && UNA_RIGA.has(String(el.type ?? '').toLowerCase());

const nessuno = (el) => !(el instanceof Element) || el === document.body || el === document.documentElement;

function tastoDelFoglio(ev) {
  if (lavoroAperto() || !foglioAperto()) return;
  const foglio = foglioMostrato();
  if (!foglio || ev.key === 'Escape') return;
  const t = ev.target;
  if (ev.key === 'Tab') {
    const dove = giroDiTab(foglio, t, ev.shiftKey);
    if (dove === null) return;
    ev.preventDefault();
    if (dove === foglio) fuocoNelFoglio(foglio);
    else dove.focus();
    return;
  }
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
  const dentro = t instanceof Element && foglio.contains(t);
  if (!dentro && !nessuno(t)) {
    // The focus got behind the sheet: the key is not that control's.
    ev.preventDefault();
    ev.stopPropagation();
    fuocoNelFoglio(foglio);
    return;
  }
  if (ev.key !== 'Enter' || ev.isComposing) return;
  // A one-line field does nothing with Enter: typed in the sheet's input
  // (a folder, a slot), Enter is the sheet's answer, as if the default were
  // pressed. A control that answers Enter itself keeps it, and so does a
  // field of several lines.
  if (dentro && t !== foglio && !campoDiUnaRiga(t) && t.closest(RISPONDONO_A_INVIO)) return;
  ev.preventDefault();
  ev.stopPropagation();
  predefinito(foglio)?.click();
}

// Whatever takes the focus behind an open sheet gives it back to the sheet.
function fuocoDelFoglio(ev) {
  if (lavoroAperto() || !foglioAperto()) return;
  const foglio = foglioMostrato();
  if (!foglio || nessuno(ev.target) || foglio.contains(ev.target)) return;
  // The menus above the sheets keep it (a tag menu, the row menu).
  if (ev.target.closest('.menu')) return;
  fuocoNelFoglio(foglio);
}

export function collegaFogli() {
  // A refusal said in the sheet goes with the next key or click, before
  // anything answers it (which may say it again). A click, not the press
  // before it: the buttons under the line would move up between the press
  // and the release, and the click be lost.
  document.addEventListener('keydown', () => togliDalPiede('rifiutoFoglio'), true);
  document.addEventListener('click', () => togliDalPiede('rifiutoFoglio'), true);
  // Capture: the trap answers before any handler of the page.
  document.addEventListener('keydown', (ev) => {
    if (!lavoroAperto()) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.key === 'Tab') fuocoAlLavoro();
    else if (ev.key === 'Escape' || ev.key === 'Enter' || ev.key === ' ') rifiutaDuranteLavoro();
    else if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && typeof ev.key === 'string' && ev.key.length === 1) rifiutaDuranteLavoro();
  }, true);
  document.addEventListener('keydown', tastoDelFoglio, true);
  document.addEventListener('focusin', (ev) => {
    if (lavoroAperto() && !nelLavoro(ev.target)) fuocoAlLavoro();
  }, true);
  document.addEventListener('focusin', fuocoDelFoglio, true);
  // The overlay takes every click of the window: each is told it did nothing.
  document.addEventListener('click', (ev) => {
    if (lavoroAperto() && nelLavoro(ev.target)) rifiutaDuranteLavoro();
  }, true);
  document.addEventListener('click', (ev) => {
    if (ev.target instanceof Element && ev.target.closest('[data-chiudi]')) chiudiOAvvisa();
  });
  $('dim').addEventListener('click', (ev) => { if (ev.target === $('dim')) chiudiOAvvisa(); });
}

