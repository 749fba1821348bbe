// Layer: base.
// Who uses the instrument. One program at a time on the cable: the reading,
// a write, the firmware wizard (each holds the instrument for its whole
// run), and the two short questions the poll and the flows put to it (which
// firmware it runs, which Program it is on), each of which takes the port
// while it runs. Every flow asks and changes it here; the fields behind it
// in the page state (`strumentoInUso`, `chiedendoVersione`,
// `chiedendoProgramma`) are written by no other module.
//
//   prendiStrumento(chi)  a run begins: chi is 'lettura', 'scrittura' or
//                         'firmware' (any other name holds it the same way).
//                         True when nothing held the instrument (no run, no
//                         question) and chi now does; false otherwise, and
//                         nothing changes
//   lasciaStrumento(chi)  chi's run is over, whatever its outcome; releases
//                         only what chi holds
//   chiUsaLoStrumento()   the name of the run holding it, or null
//   apriDomanda(quale)    a question ('versione' or 'programma') is on the
//   chiudiDomanda(quale)  cable / has been answered
//   inDomanda(quale)      whether that question is on the cable
//   strumentoOccupato()   a run or a question holds it: the poll starts
//                         nothing then
//   turnoLibero()         resolves once no question holds the port; a run
//                         that has taken the instrument awaits it before its
//                         first command (a question that started TRIVO holds
//                         the port until it answers)

import { stato } from './stato.js';

const ATTESA_TURNO_MS = 100;

const CAMPO_DOMANDA = { versione: 'chiedendoVersione', programma: 'chiedendoProgramma' };

function campo(quale) {
  if (!Object.hasOwn(CAMPO_DOMANDA, quale)) throw new Error(`no question "${quale}" to the instrument`);
  return CAMPO_DOMANDA[quale];
}

export function prendiStrumento(chi) {
  if (strumentoOccupato()) return false;
  stato.strumentoInUso = chi;
  return true;
}

export function lasciaStrumento(chi) {
  if (stato.strumentoInUso === chi) stato.strumentoInUso = null;
}

export const chiUsaLoStrumento = () => stato.strumentoInUso;

export function apriDomanda(quale) {
  stato[campo(quale)] = true;
}

export function chiudiDomanda(quale) {
  stato[campo(quale)] = false;
}

export const inDomanda = (quale) => stato[campo(quale)];

export function strumentoOccupato() {
  return stato.strumentoInUso !== null || stato.chiedendoVersione || stato.chiedendoProgramma;
}

export async function turnoLibero() {
  while (stato.chiedendoVersione || stato.chiedendoProgramma) {
    await new Promise((r) => setTimeout(r, ATTESA_TURNO_MS));
  }
}
