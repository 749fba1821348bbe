// Selection, keys and the instrument's display: which rows are chosen, what
// plain keys do, and the seven-segment display of where the instrument is.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, tre } from './testo.js';
import { stato } from './stato.js';
import { avvisa, chiudiFogli } from './fogli.js';
import { disegna, piede } from './disegno.js';
import { fwNonGestito } from './strumento.js';
import { chiaviDi, mostraRiga } from './finestra.js';

// The slots of the instrument list in display order (after search and tag
// filters), drawn in the document or not.
export function visibili() {
  return chiaviDi($('listaQvr'));
}

// Marks the selection on the rows in the document; rows drawn later take it
// from the sets when they are built. The lists are never rebuilt here.
export function aggiornaSelezione() {
  for (const [lista, scelti] of [['listaQvr', stato.selezione], ['listaLoc', stato.selLoc]]) {
    const testi = new Set([...scelti].map(String));
    for (const r of $(lista).querySelectorAll('.row[data-slot]')) r.classList.toggle('sel', testi.has(r.dataset.slot));
  }
  piede();
}

export function vaiAllaRiga(slot) {
  stato.selezione = new Set([slot]);
  stato.ancora = slot;
  aggiornaSelezione();
  mostraRiga($('listaQvr'), slot, 'nearest');
}

// The display and the selection follow the instrument; the whole list is
// drawn again because the lit arrow moves with it.
export function seguiStrumento(n) {
  stato.slotStrumento = n;
  if (stato.righeQvr.length === 0) {
    mostraSlot(n);
    return;
  }
  stato.selezione = new Set([n]);
  stato.ancora = n;
  stato.fuoco = 'qvr';
  mostraSlot(n);
  disegna();
  mostraRiga($('listaQvr'), n, 'center');
}

// Sends the instrument to a slot. The row reacts at once: starting the
// companion tool takes a couple of seconds.
export async function vaiAlProgramma(slot) {
  if (stato.scollegato || fwNonGestito() || stato.fwInCorso || stato.cambiandoProgramma) return;
  seguiStrumento(slot);
  stato.cambiandoProgramma = true;
  try {
    await invoke('programma_cambia', { slot });
  } catch (e) {
    avvisa(esc(testoErrore(e)));
  } finally {
    stato.cambiandoProgramma = false;
  }
}

export function mostraSlot(n) {
  $('dispVal').textContent = n === null || n === undefined ? '' : 'P' + tre(n);
  $('disp').querySelector('.off').textContent = '8888';
}

export function eCampoDiTesto(el) {
  return el instanceof Element && (el.tagName === 'TEXTAREA'
    || (el.tagName === 'INPUT' && !['checkbox', 'radio', 'button'].includes(el.type)));
}

export function collegaTasti() {
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    if (eCampoDiTesto(document.activeElement)) {
      document.activeElement.blur();
      return;
    }
    $('ctx').hidden = true;
    chiudiFogli();
  });
}
