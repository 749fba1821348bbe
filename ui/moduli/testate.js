// Layer: drawing.
// The panes' headers, and their only writer: the instrument pane's display
// of where the instrument is and its counter, the folder pane's counter
// (whose tooltip names the folder shown), the Set Lists pane's counter and
// its "Add selected" button. Flows hand over what a counter says.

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

// The counter's tooltip names the folder the pane shows
// (`stato.cartellaMostrata`).
export function contaLoc(testo) {
  $('cntLoc').textContent = testo;
  cartellaLoc();
}

export function cartellaLoc() {
  $('cntLoc').title = stato.cartellaMostrata;
}

export function contaListe(testo) {
  $('cntListe').textContent = testo;
}

// Every change of the selection ends here: "Add selected" follows it.
export function bottoneAggiungi() {
  $('btnAggiungiLista').disabled = stato.selezione.size === 0;
}
