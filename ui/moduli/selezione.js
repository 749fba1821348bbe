// Selection, keys and the instrument's display: which rows are chosen, what
// plain keys do, and the seven-segment display of where the instrument is.

import { $ } from './ponte.js';
import { tre } from './testo.js';
import { chiudiFogli } from './fogli.js';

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
