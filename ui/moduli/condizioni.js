// Layer: base.
// What the page state says about the instrument, for every layer above:
// firmware versions compared as the user reads them, whether the firmware
// on the cable is one the page works with, and so whether its Programs are
// shown. Reads the state; writes nothing.

import { stato } from './stato.js';

function versioneNumeri(v) {
  return String(v ?? '').split('.').map((p) => {
    const m = /^\d+/.exec(p);
    return m ? parseInt(m[0], 10) : 0;
  });
}

export function piuRecente(a, b) {
  const na = versioneNumeri(a);
  const nb = versioneNumeri(b);
  for (let i = 0; i < Math.max(na.length, nb.length); i++) {
    const x = na[i] ?? 0;
    const y = nb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

export function daQuestaInSu(v, soglia) {
  return Boolean(v) && (v === soglia || piuRecente(v, soglia));
}

export function fwTroppoVecchio() {
  return Boolean(stato.fwVersione) && !daQuestaInSu(stato.fwVersione, stato.FW_MINIMO);
}

export function fwFallito() {
  return Boolean(stato.fwRinunciato) && Boolean(stato.fwErrore);
}

// The version is not known and cannot be asked: TRIVO is not there.
export const fwSenzaTrivo = () => Boolean(stato.trivoMancante);

export function fwNonGestito() {
  return stato.fwIgnoto || fwTroppoVecchio() || fwFallito() || fwSenzaTrivo();
}

// The instrument's Programs are shown only while it is connected and its
// firmware is known and handled.
// A board's name in the list of instruments as the engine last gave it
// (the board in use and every other unit), 'Quiverel' when it has none.
const unitaNote = () => {
  const u = stato.UNITA;
  return (u ? [u.unita, ...(Array.isArray(u.altre) ? u.altre : [])] : []).filter((x) => x && typeof x === 'object');
};
const diQuesta = (x, serie) => Array.isArray(x.uid) && x.uid.includes(serie);

export function nomeDellaScheda(serie) {
  const sua = unitaNote().find((x) => diQuesta(x, serie));
  return sua && sua.nome ? sua.nome : 'Quiverel';
}

// Two boards' names for one text, in quotes (plain text). A board that goes
// by the name of the other, or of another unit the engine named, is followed
// by the end of its serial — “Quiverel” (…A41F) — as much of it as tells
// the two apart.
export function schedeCitate(uno, altro) {
  const a = String(uno ?? '');
  const b = String(altro ?? '');
  const nomi = [nomeDellaScheda(a), nomeDellaScheda(b)];
  const stesso = nomi[0] === nomi[1];
  let n = 4;
  while (stesso && a.slice(-n) === b.slice(-n) && n < Math.max(a.length, b.length)) n++;
  const omonima = (serie, nome) => stesso
    || unitaNote().some((x) => !diQuesta(x, serie) && (x.nome || 'Quiverel') === nome);
  return [[a, nomi[0]], [b, nomi[1]]].map(([serie, nome]) => {
    const citato = `“${nome}”`;
    if (serie === '' || !omonima(serie, nome)) return citato;
    const fine = serie.slice(-n);
    return `${citato} (${fine.length < serie.length ? '…' : ''}${fine})`;
  });
}

export function mostraRigheQvr() {
  return stato.righeQvr.length > 0 && !stato.scollegato && !fwNonGestito() && !stato.fwInCorso;
}

// The firmware wizard's run holds the instrument: while it does, where the
// instrument is and what mode it is in is the wizard's to say.
export const fwInMano = () => stato.strumentoInUso === 'firmware';

// The instrument cannot be sent to a Program: not there, or its firmware
// not settled.
export const nonRaggiungibile = () => stato.scollegato || fwNonGestito() || stato.fwInCorso;

// The list of instruments could not be read and this board has no unit: the
// board's history is in one of the library's folders, or nowhere yet.
export const registroPerso = (u) => Boolean(u && !u.unita && u.registro_illeggibile);

// Until the user says which folder is this board's, anything filed under
// its unit (a reading, a backup, a Set List, a write) would start a folder
// named after the board, beside the history it may already have.
export const unitaDaDecidere = () => registroPerso(stato.UNITA);

export const UNITA_DA_DECIDERE = 'Say which Quiverel this is first: click MISSING SERIAL, under its name.';

// The slots a write that stopped half-way left in doubt that are in doubt
// still: a reading since has read the others, and the rows say what they
// hold.
export function ancoraInDubbio(i) {
  const dubbi = Array.isArray(i?.in_dubbio) ? i.in_dubbio : [];
  if (dubbi.length === 0) return [];
  const ora = new Set(stato.righeQvr.filter((r) => r.in_dubbio === true).map((r) => r.slot));
  return dubbi.filter((s) => ora.has(s));
}
