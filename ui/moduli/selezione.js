// Layer: input.
// Selection and keys: which rows are chosen, what plain keys do, and the
// rename of a Program inside its row.
//
// The selection is kept in slots and folder keys, never in elements: a list
// may hold only the rows near its viewport, so every move, range and jump is
// worked out on the rows the filters leave, drawn or not, and the element of
// a row is looked up only to mark it or to scroll to it.

import { $, invoke, testoErrore } from './ponte.js';
import { campoRinomina, contaNome } from './campo.js';
import { esc } from './testo.js';
import { stato } from './stato.js';
import { chiaviDi, dimenticaRiga, mostraRiga } from './finestra.js';
import { disegna, riepilogo } from './disegno.js';
import {
  avvisa, chiudiOAvvisa, foglioAperto, lavoroAperto, rifiutaDuranteLavoro, rifiutaSottoUnFoglio,
} from './fogli.js';
import { aggiorna } from './modifiche.js';
import { vaiAlProgramma } from './posizione.js';
import { listaSposta, listaTogliSelezionate } from './liste.js';

// The longest name the Program's name field holds (16 ASCII bytes); the
// field takes more so that an overlong name is seen, never cut in silence.
const NOME_MASSIMO = 16;
const NOME_DIGITABILE = 24;
const PAUSA_DIGITATO = 1000;
const PAGINA = 20;
const FINE = 99999;

// ---------------------------------------------------------------------------
// What is shown

// The slots of the instrument list in display order (after search and tag
// filters), drawn in the document or not.
export function visibili() {
  return chiaviDi($('listaQvr'));
}

// The keys of the folder pane's Program rows in display order.
function visibiliLoc() {
  return chiaviDi($('listaLoc'));
}

// Scrolls list `lista` so that the row with key `k` is in view, drawing it
// if it was not; answers its element, or null when the list has no such row.
export function mostraRigaDi(lista, k, allinea = 'nearest') {
  return mostraRiga($(lista), k, allinea);
}

// Marks the selection on the rows in the document; rows drawn later take it
// from the sets when they are built. The lists are never rebuilt here: a
// rebuild between the two clicks of a double click swallows it.
export function aggiornaSelezione() {
  for (const [lista, scelti] of [['listaQvr', stato.selezione], ['listaLoc', stato.selLoc]]) {
    const testi = new Set([...scelti].map(String));
    for (const r of $(lista).querySelectorAll('.row[data-slot]')) r.classList.toggle('sel', testi.has(r.dataset.slot));
  }
  riepilogo();
}

function primoSelezionato() {
  for (const s of stato.selezione) return s;
  return null;
}

// The row a command acts on: the anchor while it is highlighted, else the
// earliest-selected row. A Ctrl+click that takes a row out of the selection
// leaves the anchor there for the next Shift range, and a command must not
// act on a row the user can see is not chosen.
export function rigaDelComando() {
  return stato.ancora !== null && stato.selezione.has(stato.ancora) ? stato.ancora : primoSelezionato();
}

// ---------------------------------------------------------------------------
// Click grammar and keyboard moves, worked out on plain values

// The selection after a click on `k`: {scelti, ancora}. `righe` are the keys
// shown in display order; `mod` is {shift, ctrl}. A Shift range needs both
// ends shown, else nothing changes.
function dopoClic(scelti, ancora, k, righe, mod = {}) {
  if (mod.shift && ancora !== null && ancora !== undefined) {
    const a = righe.indexOf(ancora);
    const b = righe.indexOf(k);
    if (a < 0 || b < 0) return { scelti, ancora };
    return { scelti: new Set(righe.slice(Math.min(a, b), Math.max(a, b) + 1)), ancora };
  }
  if (mod.ctrl) {
    const nuovi = new Set(scelti);
    if (nuovi.has(k)) nuovi.delete(k);
    else nuovi.add(k);
    return { scelti: nuovi, ancora: k };
  }
  return { scelti: new Set([k]), ancora: k };
}

// The row a key move lands on, or null when there are no rows. Without an
// anchor shown, every move starts from before the first row.
function passoSelezione(righe, ancora, delta) {
  if (righe.length === 0) return null;
  const i = ancora === null || ancora === undefined ? -1 : righe.indexOf(ancora);
  return righe[Math.max(0, Math.min(righe.length - 1, i + delta))];
}

const DELTA_TASTI = {
  ArrowDown: 1, ArrowUp: -1, PageDown: PAGINA, PageUp: -PAGINA, End: FINE, Home: -FINE,
};

// Type-to-jump: the text typed so far once `ch` is typed at `ora`; a pause
// starts a new search.
function digita(digitato, quando, ch, ora) {
  return ora - quando > PAUSA_DIGITATO ? ch : digitato + ch;
}

const nomeMostrato = (r) => String((r.nome_dopo !== null && r.nome_dopo !== undefined ? r.nome_dopo : r.nome) ?? '');

// The first row whose shown name begins with `testo`, in any letter case.
function primoCheInizia(righe, testo) {
  const t = testo.toLowerCase();
  return righe.find((r) => nomeMostrato(r).toLowerCase().startsWith(t)) ?? null;
}

// ---------------------------------------------------------------------------
// The gestures

const modificatori = (ev) => ({ shift: Boolean(ev && ev.shiftKey), ctrl: Boolean(ev && (ev.ctrlKey || ev.metaKey)) });

export function seleziona(slot, ev) {
  const r = dopoClic(stato.selezione, stato.ancora, slot, visibili(), modificatori(ev));
  stato.selezione = r.scelti;
  stato.ancora = r.ancora;
  stato.fuoco = 'qvr';
  aggiornaSelezione();
}

export function selezionaLoc(k, ev) {
  const r = dopoClic(stato.selLoc, stato.ancoraLoc, k, visibiliLoc(), modificatori(ev));
  stato.selLoc = r.scelti;
  stato.ancoraLoc = r.ancora;
  stato.fuoco = 'loc';
  aggiornaSelezione();
}

// Shift adds only the row reached: it never shrinks a selection.
function muoviSelezione(delta, estendi) {
  const slot = passoSelezione(visibili(), stato.ancora, delta);
  if (slot === null) return;
  if (estendi) stato.selezione.add(slot);
  else stato.selezione = new Set([slot]);
  stato.ancora = slot;
  aggiornaSelezione();
  mostraRigaDi('listaQvr', slot);
}

export function vaiAllaRiga(slot) {
  stato.selezione = new Set([slot]);
  stato.ancora = slot;
  aggiornaSelezione();
  mostraRigaDi('listaQvr', slot);
}

// Only the rows the pane shows count; the jump never filters.
function saltaScrivendo(ch) {
  const ora = Date.now();
  stato.digitato = digita(stato.digitato, stato.digitatoQuando, ch, ora);
  stato.digitatoQuando = ora;
  if (stato.fuoco === 'loc') {
    const mostrate = new Set(visibiliLoc());
    const r = primoCheInizia(stato.righeLoc.filter((x) => mostrate.has(x.slot)), stato.digitato);
    if (!r) return;
    stato.selLoc = new Set([r.slot]);
    aggiornaSelezione();
    mostraRigaDi('listaLoc', r.slot);
    return;
  }
  const mostrate = new Set(visibili());
  const r = primoCheInizia(stato.righeQvr.filter((x) => mostrate.has(x.slot)), stato.digitato);
  if (r) vaiAllaRiga(r.slot);
}

// ---------------------------------------------------------------------------
// Inline rename

// A row hidden by a filter cannot be edited; a row scrolled out of the
// document is brought into view first.
export function rinominaInizia(slot) {
  const r = stato.righeQvr.find((x) => x.slot === slot);
  if (!r) return;
  const riga = mostraRigaDi('listaQvr', slot);
  const cella = riga ? riga.querySelector('.nm') : null;
  if (!cella) return;
  stato.inRinomina = slot;
  const box = document.createElement('span');
  box.className = 'rinomina';
  box.innerHTML = `<input id="rinInput" type="text" maxlength="${NOME_DIGITABILE}" spellcheck="false" autocomplete="off">`
    + '<span id="rinConta" class="conta"></span>';
  cella.replaceWith(box);
  const campo = $('rinInput');
  campo.value = nomeMostrato(r);
  const conta = () => {
    const c = contaNome(campo.value.length, NOME_MASSIMO);
    $('rinConta').textContent = c.testo;
    $('rinConta').className = c.classe;
    campo.style.borderColor = c.troppo ? 'var(--rosso)' : 'var(--accent)';
    return c;
  };
  conta();
  campo.addEventListener('input', conta);
  // The row differs from what the list drew until it is drawn anew; the
  // list keeps it as it is while it scrolls, and builds it afresh once told.
  const chiudi = () => {
    stato.inRinomina = null;
    dimenticaRiga($('listaQvr'), slot);
  };
  const lascia = () => {
    chiudi();
    disegna();
  };
  campoRinomina(campo, {
    // A name too long stays in the field, in red, until it is shortened.
    salva: () => {
      if (conta().troppo) return false;
      chiudi();
      confermaNome(slot, campo.value);
      return true;
    },
    annulla: lascia,
    // Nothing is saved on blur: leaving the field is a change of mind.
    allaPerdita: () => {
      if (stato.inRinomina === slot) lascia();
    },
  });
}

async function confermaNome(slot, nome) {
  try {
    await aggiorna(await invoke('rinomina', { slot, nome }));
  } catch (e) {
    avvisa(esc(testoErrore(e)));
    disegna();
  }
}

// ---------------------------------------------------------------------------
// Plain keys

export function eCampoDiTesto(el) {
  return el instanceof Element && (el.tagName === 'TEXTAREA'
    || (el.tagName === 'INPUT' && !['checkbox', 'radio', 'button'].includes(el.type)));
}

// The controls that answer Enter and Space themselves (a button clicks, a
// link follows, a box ticks); a list of choices or an editable element
// answers every key.
const ATTIVABILI = 'button, a[href], summary, input, [role="button"], [role="link"], [role="tab"], '
  + '[role="menuitem"], [role="checkbox"], [role="radio"], [role="switch"]';
const TUTTI_I_TASTI = 'select, [contenteditable]:not([contenteditable="false"])';

// Whether the focused `el` answers `key` itself, so that the lists leave it
// alone. The lists' keys are for the lists: the focus is in one, or on the
// page itself.
function tastoDelControllo(el, key) {
  if (!(el instanceof Element) || el === document.body || el === document.documentElement) return false;
  if (el.closest('.list')) return false;
  if (el.closest(TUTTI_I_TASTI)) return true;
  return (key === 'Enter' || key === ' ') && el.closest(ATTIVABILI) !== null;
}

// Keys that do something behind a sheet when none is open, or that ask for
// help, and that no control of a sheet answers but a text field: under a
// sheet they are refused in the sheet, so that none is taken for a key that
// did nothing. Answers whether the key was refused.
const RIFIUTATI_SOTTO_UN_FOGLIO = new Set(['F1', 'Delete', 'Backspace']);

function rifiutatoSottoUnFoglio(ev) {
  if (!RIFIUTATI_SOTTO_UN_FOGLIO.has(ev.key) || lavoroAperto() || !foglioAperto()) return false;
  const t = ev.target;
  if (eCampoDiTesto(t) || (t instanceof Element && t.closest(TUTTI_I_TASTI))) return false;
  return rifiutaDuranteLavoro() || rifiutaSottoUnFoglio();
}

function tastoSemplice(ev) {
  // a key a control has already answered (a filter chip, a field) is done
  if (ev.defaultPrevented) return;
  const bersaglio = ev.target;
  if (rifiutatoSottoUnFoglio(ev)) return;
  // Escape in a text field takes the focus out of it first; the next one
  // closes the sheet, so a sheet's search is cleared of the cursor without
  // losing the sheet. A box or a choice has no cursor to lose: one Escape
  // closes. Every other key is the field's.
  if (bersaglio instanceof Element && bersaglio.tagName === 'INPUT') {
    if (eCampoDiTesto(bersaglio)) {
      if (ev.key === 'Escape') bersaglio.blur();
      return;
    }
    if (ev.key !== 'Escape') return;
  }
  if (ev.key === 'Escape') {
    $('ctx').hidden = true;
    chiudiOAvvisa();
    return;
  }
  // Behind a sheet or the working overlay the lists are out of reach: Enter
  // belongs to the sheet's focused button. A key of the page's own that the
  // sheet has no use for is refused in the sheet, so that it is not taken
  // for a key that did nothing.
  if (foglioAperto() || lavoroAperto()) return;
  if (stato.vista === 'liste' && stato.selezioneLista.size > 0) {
    if (ev.key === 'Backspace' || ev.key === 'Delete') {
      ev.preventDefault();
      listaTogliSelezionate();
      return;
    }
    if (ev.altKey && (ev.key === 'ArrowUp' || ev.key === 'ArrowDown')) {
      ev.preventDefault();
      listaSposta(ev.key === 'ArrowUp' ? -1 : 1);
      return;
    }
  }
  if ((ev.key === 'Enter' || ev.key === ' ') && bersaglio instanceof Element
    && bersaglio.closest('.ftag, .seg [role="tab"], .seg span')) {
    ev.preventDefault();
    bersaglio.click();
    return;
  }
  if (tastoDelControllo(bersaglio, ev.key)) return;
  if (Object.hasOwn(DELTA_TASTI, ev.key)) {
    ev.preventDefault();
    muoviSelezione(DELTA_TASTI[ev.key], ev.shiftKey);
    return;
  }
  if (ev.key === 'Enter') {
    ev.preventDefault();
    const slot = rigaDelComando();
    if (slot !== null) rinominaInizia(slot);
    return;
  }
  if (ev.key === ' ') {
    ev.preventDefault();
    const slot = rigaDelComando();
    if (slot !== null) vaiAlProgramma(slot);
    return;
  }
  if (ev.key.length === 1 && !ev.ctrlKey && !ev.metaKey && !ev.altKey) saltaScrivendo(ev.key);
}

export function collegaTasti() {
  document.addEventListener('keydown', tastoSemplice);
}
