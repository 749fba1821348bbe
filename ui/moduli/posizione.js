// Layer: flows.
// Where the instrument is: the display and the selection follow the
// Program it is on, a row's arrow sends it to another, and a reading or a
// write remembers where it was to put it back afterwards.

import { $, invoke, testoErrore } from './ponte.js';
import { stato } from './stato.js';
import { nonRaggiungibile } from './condizioni.js';
import { apriDomanda, chiudiDomanda, inDomanda, lasciaStrumento, prendiStrumento } from './turno.js';
import { mostraRiga } from './finestra.js';
import { disegna } from './disegno.js';
import { mostraSlot } from './testate.js';
import { avvisaOEsito } from './fogli.js';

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
// companion tool takes a couple of seconds. The send is a job of its own on
// the cable: while another one (a reading, a write, a question, a send
// before it) holds the instrument it is dropped, not queued, and nothing
// moves.
export async function vaiAlProgramma(slot) {
  if (nonRaggiungibile()) return;
  let presa = false;
  let mandato = false;
  try {
    presa = prendiStrumento('cambio');
    if (!presa) return;
    seguiStrumento(slot);
    await invoke('programma_cambia', { slot });
    mandato = true;
  } catch (e) {
    avvisaOEsito('The instrument did not change Program', testoErrore(e));
  } finally {
    if (presa) lasciaStrumento('cambio', { daVedere: !mandato });
  }
}

// Asked before a reading or a write begins: a write leaves the instrument on
// the last slot written, so asking afterwards would only tell where it ended.
// Older firmware cannot answer, so a failure is not reported.
export async function ricordaDovEra() {
  stato.dovEra = null;
  if (nonRaggiungibile() || inDomanda('programma')) return;
  apriDomanda('programma');
  try {
    const n = await invoke('programma_corrente');
    if (n !== null && n !== undefined) stato.dovEra = n;
  } catch {
    // left unknown
  } finally {
    chiudiDomanda('programma');
  }
}

export async function rimettiDovEra({ spostare = false } = {}) {
  if (stato.dovEra === null) return;
  const n = stato.dovEra;
  if (spostare && !stato.scollegato) await invoke('programma_cambia', { slot: n }).catch(() => {});
  seguiStrumento(n);
}
