// Layer: drawing.
// The panes' headers, and their only writer: the instrument pane's display
// of where the instrument is and its counter, the folder pane's counter
// (whose tooltip names the folder shown), the Set Lists pane's counter and
// its "Add selected" button. Flows hand over what a counter says; what
// the folder pane shows is asked here.

import { $ } from './ponte.js';
import { tre } from './testo.js';
import { stato } from './stato.js';

export function mostraSlot(n) {
  $('dispVal').textContent = n === null || n === undefined ? '' : 'P' + tre(n);
  $('disp').querySelector('.off').textContent = '8888';
}

export function contaQvr(testo) {
  $('cntQvr').textContent = testo;
}

// `cartella`: the folder the pane shows, kept as the counter's tooltip.
export function contaLoc(testo, cartella) {
  $('cntLoc').textContent = testo;
  $('cntLoc').title = cartella;
}

export function cartellaLoc(cartella) {
  $('cntLoc').title = cartella;
}

// The folder the pane shows, or '' before one is open.
export const qualeCartella = () => $('cntLoc').title || '';

export function contaListe(testo) {
  $('cntListe').textContent = testo;
}

// Every change of the selection ends here: "Add selected" follows it.
export function bottoneAggiungi() {
  $('btnAggiungiLista').disabled = stato.selezione.size === 0;
}
