// Layer: base.
// Column widths and pane dividers: dragged by their grips, reset by a
// double click, remembered in the local storage.

import { $, memoria } from './ponte.js';

const BASE = {
  '--w-slot': '28px',
  '--w-arp': '38px',
  '--w-vo': '52px',
  '--w-nome': '140px',
  '--w-qvr': '58%',
  '--w-liste': '164px',
};
const COLONNE = ['--w-slot', '--w-arp', '--w-vo', '--w-nome', '--w-liste'];

export function caricaColonne() {
  const radice = document.documentElement;
  for (const v of ['--w-slot', '--w-arp', '--w-vo', '--w-nome', '--w-liste', '--w-qvr']) {
    const valore = memoria.leggi('col' + v);
    if (valore) radice.style.setProperty(v, valore);
  }
}

function fissaLarghezza(variabile, valore) {
  document.documentElement.style.setProperty(variabile, valore);
  memoria.scrivi('col' + variabile, valore);
}

const limita = (x, min, max) => Math.max(min, Math.min(max, x));

// Follows the pointer until release, then stores the computed value.
function seguiTrascinamento(ev, maniglia, variabile, larghezza) {
  ev.preventDefault();
  const x0 = ev.clientX;
  maniglia.classList.add('attivo');
  document.body.classList.add('ridimensiona');
  const muovi = (e) => {
    document.documentElement.style.setProperty(variabile, `${larghezza(e.clientX - x0)}px`);
  };
  const lascia = () => {
    document.removeEventListener('mousemove', muovi);
    document.removeEventListener('mouseup', lascia);
    maniglia.classList.remove('attivo');
    document.body.classList.remove('ridimensiona');
    const valore = getComputedStyle(document.documentElement).getPropertyValue(variabile).trim();
    memoria.scrivi('col' + variabile, valore);
  };
  document.addEventListener('mousemove', muovi);
  document.addEventListener('mouseup', lascia);
}

function trascinaColonna(ev) {
  const grip = ev.target instanceof Element ? ev.target.closest('.grip') : null;
  if (!grip || ev.button !== 0) return;
  const variabile = grip.dataset.var;
  const min = grip.dataset.min !== undefined ? Number(grip.dataset.min) : 0;
  const max = grip.dataset.max !== undefined ? Number(grip.dataset.max) : 9999;
  const inizio = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(variabile)) || 0;
  seguiTrascinamento(ev, grip, variabile, (dx) => limita(Math.round(inizio + dx), min, max));
}

function trascinaDivisorio(ev) {
  const div = ev.target instanceof Element ? ev.target.closest('.divisorio') : null;
  if (!div || ev.button !== 0) return;
  const variabile = div.dataset.var || '--w-qvr';
  const misurato = $(div.dataset.pane || 'paneQvr');
  const min = Number(div.dataset.min || 280);
  const minDx = Number(div.dataset.minDx || 280);
  const contenitore = div.parentElement;
  const inizio = misurato.getBoundingClientRect().width;
  seguiTrascinamento(ev, div, variabile,
    (dx) => Math.max(min, Math.min(Math.round(inizio + dx), contenitore.clientWidth - minDx)));
}

// True when the double click was on a grip or a divider and has been used.
function doppioClicLarghezza(ev) {
  if (!(ev.target instanceof Element)) return false;
  const maniglia = ev.target.closest('.grip') || ev.target.closest('.divisorio');
  if (!maniglia) return false;
  const variabile = maniglia.dataset.var || '--w-qvr';
  fissaLarghezza(variabile, BASE[variabile]);
  return true;
}

export function colonneDefault() {
  for (const v of COLONNE) fissaLarghezza(v, BASE[v]);
}

export function collegaColonne() {
  document.addEventListener('mousedown', (ev) => {
    trascinaColonna(ev);
    trascinaDivisorio(ev);
  });
  document.addEventListener('dblclick', (ev) => { doppioClicLarghezza(ev); });
}
