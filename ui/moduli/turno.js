// Layer: base.
// Who uses the instrument: one job at a time on the cable. A job is the
// reading with the steps that follow it, a write, a backup, a Set List
// reading, a slot send or the firmware wizard; each holds the instrument
// for its whole run. The two short questions the poll puts to it (which
// firmware it runs, which Program it is on) take the port while they run
// as well. The gate is taken in the very event that starts a job, before
// anything is awaited: a second click, key or poll in the meantime finds it
// held and starts nothing. Every flow asks and changes it here; the fields
// behind it in the page state (`strumentoInUso`, `chiedendoVersione`,
// `chiedendoProgramma`) are written by no other module.
//
//   prendiStrumento(chi)  a job begins: true when nothing held the
//                         instrument (no job, no question), and chi holds
//                         it now; false otherwise, and nothing changes.
//                         chi names the job: 'lettura', 'scrittura',
//                         'firmware', 'copia', 'liste', 'cambio' (any name
//                         holds it the same way)
//   lasciaStrumento(chi, {daVedere})
//                         chi's job is over, whatever its outcome; a name
//                         that does not hold the instrument frees nothing.
//                         `daVedere`: it ended otherwise than as asked (an
//                         error, a refusal, a "not confirmed", a question
//                         for the user), and leaves that on screen
//   segnaDaVedere()       the same said of a step of a job that goes on (the
//                         firmware wizard's, whose steps stop one by one)
//   finitiDaVedere()      how many jobs and steps ended so since start: who
//                         waits for the work (the window's close) compares
////   chiUsaLoStrumento()   the name of the job holding it, or null
//   apriDomanda(quale)    a question ('versione' or 'programma') is on the
//   chiudiDomanda(quale)  cable / has been answered
//   inDomanda(quale)      whether that question is on the cable
//   strumentoOccupato()   a job or a question holds it
//   turnoLibero()         resolves once no question holds the port
//   quandoCambiaTurno(fn) fn runs after every change of the above (start-up
//                         hands it the bar's buttons, which follow the gate)
//   OCCUPATO, eOccupato(e) the engine's refusal when something else holds
//                         the instrument, and whether an error is that one

import { stato } from './stato.js';

const ATTESA_TURNO_MS = 100;


// The engine's own words; a refusal with them is no failure of the job
// that met it, only a job that did not start.
export const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';

export const eOccupato = (e) => String(e instanceof Error ? e.message : e).includes(OCCUPATO);

const allaSvolta = [];

export function quandoCambiaTurno(fn) {
  allaSvolta.push(fn);
}

function svolta() {
  for (const fn of allaSvolta) fn();
}

// Each question's field is written by name, so that a reader (and the
// check of the state's writers) sees which field changes.
function segnaDomanda(quale, aperta) {
  if (quale === 'versione') stato.chiedendoVersione = aperta;
  else if (quale === 'programma') stato.chiedendoProgramma = aperta;
  else throw new Error(`no question "${quale}" to the instrument`);
}

export function strumentoOccupato() {
  return stato.strumentoInUso !== null || stato.chiedendoVersione || stato.chiedendoProgramma;
}

export function prendiStrumento(chi) {
  if (strumentoOccupato()) return false;
  stato.strumentoInUso = chi;
  svolta();
  return true;
}

// Said before the job lets go, so that whoever the release wakes knows how
// it ended.
export function segnaDaVedere() {
  stato.finitiDaVedere += 1;
}

export const finitiDaVedere = () => stato.finitiDaVedere;

export function lasciaStrumento(chi, { daVedere = false } = {}) {
  if (stato.strumentoInUso === null || stato.strumentoInUso !== chi) return;
  if (daVedere) segnaDaVedere();
  stato.strumentoInUso = null;
  svolta();
}

export const chiUsaLoStrumento = () => stato.strumentoInUso;

export function apriDomanda(quale) {
  segnaDomanda(quale, true);
  svolta();
}

export function chiudiDomanda(quale) {
  segnaDomanda(quale, false);
  svolta();
}

export function inDomanda(quale) {
  if (quale === 'versione') return stato.chiedendoVersione;
  if (quale === 'programma') return stato.chiedendoProgramma;
  throw new Error(`no question "${quale}" to the instrument`);
}

export async function turnoLibero() {
  while (stato.chiedendoVersione || stato.chiedendoProgramma) {
    await new Promise((r) => setTimeout(r, ATTESA_TURNO_MS));
  }
}
