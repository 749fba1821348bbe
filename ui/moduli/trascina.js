// Layer: input.
// Drag and drop of rows, by the page's own pointer handling: inside the
// instrument pane (move, swap, insert), from the folder pane onto the
// instrument pane (replace, insert), and from the instrument pane onto a
// position of the open Set List.
//
// A drag is kept as slots and folder keys, and its target as the slot under
// the pointer: the rows themselves may leave the document while the list
// scrolls under a still pointer.

import { $, invoke, testoErrore } from './ponte.js';
import { tre } from './testo.js';
import { stato } from './stato.js';
import { esito } from './fogli.js';
import { aggiorna } from './modifiche.js';
import { conListe } from './liste.js';
import { diciSePresiDaiFile } from './cartella.js';
import { aggiornaSelezione } from './selezione.js';

const SOGLIA = 5;
const BORDO = 30;
const TICK_MS = 16;
const FANTASMA_DX = 14;
const FANTASMA_DY = 12;

// ---------------------------------------------------------------------------
// Pure parts

// Where in a row the pointer is, `rel` from 0 at its top to 1 at its bottom:
// the outer quarters insert, the middle replaces.
function zonaRiga(rel) {
  if (rel < 0.25) return 'sopra';
  if (rel > 0.75) return 'sotto';
  return 'sostituisci';
}

// The pixels per tick the instrument list scrolls with the pointer at `y`
// and the list's edges at `alto` and `basso`; 0 in between the edge zones.
function passoScorrimento(y, alto, basso) {
  if (y < alto + BORDO) return -Math.ceil((alto + BORDO - y) / 3);
  if (y > basso - BORDO) return Math.ceil((y - (basso - BORDO)) / 3);
  return 0;
}

// The slot one row dragged inside the instrument pane ends on, dropped at
// insertion point `slot`: the rows in between close up behind it.
const arrivoSingolo = (slot, preso) => (slot > preso ? slot - 1 : slot);

const testoSposta = (k) => (k > 0 ? `insert · ${k} change number` : 'insert · nothing shifts');

// The note of the insertion line. `da` is 'qvr' or 'loc'; for the folder
// pane `conto` is the engine's count of Programs pushed on, or null when it
// refused. A group inside the instrument pane is not inserted: it swaps with
// the slots from `slot` on, and the note says so.
function notaInserimento({ da, slot, preso, quanti, conto, ultimo }) {
  const prefisso = quanti > 1 ? `${quanti} Programs · ` : '';
  if (da === 'qvr') {
    if (quanti > 1) {
      if (ultimo !== undefined && slot + quanti - 1 > ultimo) return `${prefisso}would run past ${tre(ultimo)}`;
      return `${prefisso}move to ${tre(slot)}–${tre(slot + quanti - 1)} · they swap places`;
    }
    return testoSposta(Math.abs(arrivoSingolo(slot, preso) - preso));
  }
  if (conto === null || conto === undefined) return `${prefisso}insert · not enough free slots`;
  return prefisso + testoSposta(conto);
}

// A row's name as a drag shows it.
function nomeDi(r) {
  if (!r) return '';
  if (r.nome_dopo !== null && r.nome_dopo !== undefined) return r.nome_dopo;
  return r.nome || r.etichetta || '';
}

// The ghost's two texts: {n, nm}.
function testoFantasma(gruppo, preso, nomi) {
  if (gruppo.length === 1) return { n: 'P' + tre(preso), nm: nomi[0] };
  return { n: String(gruppo.length), nm: `${nomi[0]} and ${gruppo.length - 1} more` };
}

// What a drop does: {cmd, args, scelta} with `scelta` the slots selected
// after it, or {nulla: true} when it changes nothing.
function esitoLascia(t, b) {
  const quanti = t.gruppo.length;
  const seguenti = (da) => Array.from({ length: quanti }, (_, i) => da + i);
  if (t.pannello === 'loc') {
    return {
      cmd: b.modo === 'inserisci' ? 'inserisci_molti' : 'metti_molti',
      args: { destinazione: b.slot, sorgenti: t.gruppo },
      scelta: seguenti(b.slot),
    };
  }
  if (quanti === 1 && b.slot === t.slot) return { nulla: true };
  if (quanti === 1 && b.modo === 'inserisci') {
    const a = arrivoSingolo(b.slot, t.slot);
    if (a === t.slot) return { nulla: true };
    return { cmd: 'sposta', args: { da: t.slot, a, inserisci: true }, scelta: [a] };
  }
  return { cmd: 'sposta_molti', args: { da: t.gruppo, a: b.slot }, scelta: seguenti(b.slot) };
}

// ---------------------------------------------------------------------------
// Rows and targets

function righeDi(pannello) {
  return pannello === 'loc' ? stato.righeLoc : stato.righeQvr;
}

function nomeRiga(slot, pannello) {
  return nomeDi(righeDi(pannello).find((r) => r.slot === slot));
}

// The target under the pointer, or null.
function bersaglio(x, y) {
  const el = document.elementFromPoint(x, y);
  if (!(el instanceof Element)) return null;
  const pos = el.closest('#slotLista .row[data-indice]');
  if (pos) return { modo: 'lista', indice: Number(pos.dataset.indice), riga: pos };
  const riga = el.closest('#listaQvr .row[data-slot]');
  if (!riga) return null;
  const slot = Number(riga.dataset.slot);
  const box = riga.getBoundingClientRect();
  const zona = zonaRiga(box.height > 0 ? (y - box.top) / box.height : 0.5);
  if (zona === 'sopra') return { modo: 'inserisci', slot, bordo: 'sopra', riga };
  if (zona === 'sotto') return { modo: 'inserisci', slot: slot + 1, bordo: 'sotto', riga };
  return { modo: 'sostituisci', slot, riga };
}

const stessoBersaglio = (a, b) => a !== null && b !== null && a.modo === b.modo
  && a.slot === b.slot && a.bordo === b.bordo && a.indice === b.indice;

function pulisciBersagli() {
  for (const r of document.querySelectorAll('.row.bersaglio')) r.classList.remove('bersaglio');
  for (const l of document.querySelectorAll('.riga-inserimento')) l.remove();
}

function fantasma(x, y) {
  const t = stato.trascino;
  let g = document.querySelector('body > .fantasma');
  if (!g) {
    g = document.createElement('div');
    g.className = 'fantasma';
    const nomi = t.gruppo.slice(0, 1).map((k) => nomeRiga(k, t.pannello));
    if (t.gruppo.length === 1) nomi[0] = nomeRiga(t.slot, t.pannello);
    const testi = testoFantasma(t.gruppo, t.slot, nomi);
    const n = document.createElement('span');
    n.className = 'n';
    n.textContent = testi.n;
    const nm = document.createElement('span');
    nm.className = 'nm';
    nm.textContent = testi.nm;
    g.append(n, nm);
    document.body.append(g);
  }
  g.style.left = `${x + FANTASMA_DX}px`;
  g.style.top = `${y + FANTASMA_DY}px`;
}

// ---------------------------------------------------------------------------
// Auto-scroll

function avviaScorrimento(y) {
  const lista = $('listaQvr');
  const box = lista.getBoundingClientRect();
  const passo = passoScorrimento(y, box.top, box.bottom);
  if (passo === 0) {
    fermaScorrimento();
    return;
  }
  if (stato.scorrimento) {
    stato.scorrimento.passo = passo;
    return;
  }
  const s = { passo, id: 0 };
  s.id = setInterval(() => { lista.scrollTop += s.passo; }, TICK_MS);
  stato.scorrimento = s;
}

function fermaScorrimento() {
  if (stato.scorrimento) clearInterval(stato.scorrimento.id);
  stato.scorrimento = null;
}

// ---------------------------------------------------------------------------
// Marks

function segnaSostituzione(t, b) {
  for (let i = 0; i < t.gruppo.length; i++) {
    const s = b.slot + i;
    if (t.pannello === 'qvr' && s === t.slot) continue;
    $('listaQvr').querySelector(`.row[data-slot="${s}"]`)?.classList.add('bersaglio');
  }
}

function segnaLista(t, b) {
  for (let i = 0; i < t.gruppo.length; i++) {
    document.querySelector(`#slotLista .row[data-indice="${b.indice + i}"]`)?.classList.add('bersaglio');
  }
}

function mettiLinea(b, nota) {
  const lista = $('listaQvr');
  const box = b.riga.getBoundingClientRect();
  const bordo = b.bordo === 'sopra' ? box.top : box.bottom;
  const linea = document.createElement('div');
  linea.className = 'riga-inserimento';
  linea.style.top = `${bordo - lista.getBoundingClientRect().top + lista.scrollTop - 1}px`;
  linea.dataset.nota = nota;
  lista.append(linea);
}

// Each count asked gets a number; an answer for a target the pointer has
// left, or after the release, is dropped.
let domanda = 0;

async function segnaInserimento(t, b) {
  const base = { da: t.pannello, slot: b.slot, preso: t.slot, quanti: t.gruppo.length, ultimo: ultimoSlot() };
  if (t.pannello === 'qvr') {
    mettiLinea(b, notaInserimento(base));
    return;
  }
  const mia = ++domanda;
  let conto = null;
  try {
    conto = await invoke('quanto_scorre', { destinazione: b.slot, quanti: t.gruppo.length });
  } catch {
    conto = null;
  }
  if (mia !== domanda || stato.trascino !== t || t.bersaglio !== b) return;
  mettiLinea(b, notaInserimento({ ...base, conto }));
}

function ultimoSlot() {
  const n = Number(stato.LIMITI.posizioni);
  return n > 0 ? n - 1 : undefined;
}

// ---------------------------------------------------------------------------
// The gesture

// Only the left button, on a Program row of either list, and not on a
// column grip or a remove mark.
export function iniziaTrascino(e) {
  if (e.button !== 0 || !(e.target instanceof Element)) return;
  if (e.target.closest('.grip, .togli, input')) return;
  const riga = e.target.closest('#listaQvr .row[data-slot], #listaLoc .row[data-slot]');
  if (!riga) return;
  const pannello = riga.closest('#listaLoc') ? 'loc' : 'qvr';
  const slot = Number(riga.dataset.slot);
  const scelti = pannello === 'loc' ? stato.selLoc : stato.selezione;
  const gruppo = scelti.has(slot) && scelti.size > 1 ? [...scelti].sort((a, b) => a - b) : [slot];
  stato.trascino = { pannello, slot, gruppo, x: e.clientX, y: e.clientY, partito: false, bersaglio: null };
}

export function muoviTrascino(e) {
  const t = stato.trascino;
  if (!t) return;
  if (!t.partito) {
    if (Math.abs(e.clientX - t.x) + Math.abs(e.clientY - t.y) < SOGLIA) return;
    t.partito = true;
    document.body.classList.add('trascina');
    // a drag selects no text
    window.getSelection()?.removeAllRanges();
  }
  e.preventDefault();
  fantasma(e.clientX, e.clientY);
  avviaScorrimento(e.clientY);
  const b = bersaglio(e.clientX, e.clientY);
  // The same target keeps its marks and its note: a count is asked once
  // per insertion point, not once per pixel.
  if (stessoBersaglio(t.bersaglio, b) && b.riga === t.bersaglio.riga) return;
  pulisciBersagli();
  domanda += 1;
  t.bersaglio = b;
  if (!b) return;
  if (b.modo === 'lista') segnaLista(t, b);
  else if (b.modo === 'sostituisci') segnaSostituzione(t, b);
  else segnaInserimento(t, b);
}

// The release that ends a drag also makes a click; it is not one.
function ingoiaClic() {
  const ingoia = (ev) => { ev.stopPropagation(); ev.preventDefault(); };
  window.addEventListener('click', ingoia, { capture: true, once: true });
  setTimeout(() => window.removeEventListener('click', ingoia, { capture: true }), 0);
}

export async function lasciaTrascino() {
  const t = stato.trascino;
  if (!t) return;
  stato.trascino = null;
  domanda += 1;
  fermaScorrimento();
  document.body.classList.remove('trascina');
  document.querySelector('body > .fantasma')?.remove();
  pulisciBersagli();
  if (t.partito) ingoiaClic();
  const b = t.bersaglio;
  if (!t.partito || !b) return;
  if (b.modo === 'lista') {
    if (t.pannello === 'loc') {
      esito('Not from here', 'A Set List points at a program on the instrument. '
        + 'Drag from the Quiverel panel, not from a folder on the computer.');
      return;
    }
    await conListe(() => invoke('lista_metti', { numero: stato.listaScelta, indice: b.indice, slot: t.gruppo }));
    return;
  }
  const fare = esitoLascia(t, b);
  if (fare.nulla) return;
  try {
    await aggiorna(await invoke(fare.cmd, fare.args));
  } catch (e) {
    esito('It was not moved', testoErrore(e));
    return;
  }
  stato.selezione = new Set(fare.scelta);
  stato.ancora = fare.scelta[0];
  aggiornaSelezione();
  if (t.pannello === 'loc') diciSePresiDaiFile(t.gruppo);
}
