// Layer: flows.
// The firmware wizard's hold on the instrument: the steps' notes and its
// next action, taking the instrument and giving it back, its commands on
// the cable, and the watch of the USB that notices what the person did.
// The run itself, its steps and its questions are in firmware.js.

import { invoke, testoErrore } from './ponte.js';
import { esc } from './testo.js';
import { stato } from './stato.js';
import { OCCUPATO, lasciaStrumento, prendiStrumento, turnoLibero } from './turno.js';
import { disegna } from './disegno.js';
import { mostraPerso } from './barra.js';
import { fwDisegna, fwIdx, fwMostraAnnulla, fwMostraAvanti } from './passi.js';

const FW_GIRO_MS = 250;
const FW_FALLITI_DETTI = 8;

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// ---------------------------------------------------------------------------
// The steps' notes and the wizard's next action

export function fwNota(id, testo, statoPasso) {
  const k = fwIdx(id);
  stato.FW.note[k] = testo;
  if (statoPasso) stato.FW.stati[k] = statoPasso;
  fwDisegna();
}

// `installa`: the action sends an image to the instrument, which only a
// click (or a key on the button itself) may start.
export function fwBottone(testo, azione, { installa = false } = {}) {
  stato.FW.avanti = testo ? azione : null;
  fwMostraAvanti(testo, installa);
}

// ---------------------------------------------------------------------------
// The wizard's hold on the instrument
//
// A run takes the instrument when its first step starts and keeps it from
// step to step (the pause between two steps must not let the poll start a
// reading or a question), and gives it back when a step stops, when the
// last one is done, and when the run is cancelled or left. A command the
// run left on the cable keeps it until the command answers: the engine is
// still busy with it.

// False when run `giro` ended meanwhile.
export async function tieniStrumento(giro) {
  const F = stato.FW;
  if (F.tiene !== giro) {
    // A question the poll put to TRIVO holds the port until it answers.
    await turnoLibero();
    if (giro !== F.giro) return false;
    if (F.tiene !== null || !prendiStrumento('firmware')) throw new Error(OCCUPATO);
    F.tiene = giro;
    mostraFinestraSotto();
  }
  F.daLasciare = false;
  return true;
}

export function cediStrumento() {
  const F = stato.FW;
  if (F.tiene === null) return;
  if (F.inVolo > 0) {
    F.daLasciare = true;
    return;
  }
  F.tiene = null;
  F.daLasciare = false;
  lasciaStrumento('firmware');
  mostraFinestraSotto();
}

// The main window behind the sheet draws a board the poll lost from the
// run's hold: while the run has it, the wizard alone says where it is.
function mostraFinestraSotto() {
  if (!stato.scollegato) return;
  disegna();
  mostraPerso();
}

// A command on the cable, counted so that a run left while it is on its
// way hands the instrument back only once it has answered.
export async function sulCavo(cmd, args) {
  const F = stato.FW;
  F.inVolo += 1;
  try {
    return await invoke(cmd, args);
  } finally {
    F.inVolo -= 1;
    if (F.inVolo === 0 && F.daLasciare) cediStrumento();
  }
}

// The run is over: its watch and timers stop, answers still on their way
// are ignored, and the instrument goes back to the poll.
export function fwTermina() {
  const F = stato.FW;
  fwFermaVigile();
  F.giro += 1;
  F.prossimo = null;
  cediStrumento();
}

// TRIVO is writing the image: nothing can stop that, so the run goes on
// whatever happens to the sheet.
export function fwInstalla() {
  return stato.FW.stati[fwIdx('manda')] === 'corso';
}

// ---------------------------------------------------------------------------
// Watching the USB

export function fwFermaVigile() {
  if (stato.FW.vigile !== null) clearInterval(stato.FW.vigile);
  stato.FW.vigile = null;
}

// Polls the firmware situation every FW_GIRO_MS for step `id`; `callback`
// gets each situation and stops the watch itself when it is done; a
// callback that throws stops the step through `ferma(k, nota, bottone)`. A tick
// never overlaps the previous one.
export function fwVigila(callback, id, ferma) {
  fwFermaVigile();
  const k = fwIdx(id);
  let occupato = false;
  let falliti = 0;
  let notaPrima = null;
  const vigile = setInterval(async () => {
    if (occupato) return;
    occupato = true;
    try {
      let s;
      try {
        s = await invoke('firmware_situazione');
      } catch (e) {
        falliti += 1;
        // One failure on a serial port is normal; eight in a row are said.
        if (falliti === FW_FALLITI_DETTI && stato.FW.vigile === vigile) {
          notaPrima = stato.FW.note[k];
          fwNota(id, `<b>The USB port cannot be read:</b> ${esc(testoErrore(e))}<br>Still trying.`, 'guasto');
        }
        return;
      }
      if (stato.FW.vigile !== vigile) return;
      stato.FW.visto = s;
      fwMostraAnnulla();
      falliti = 0;
      if (notaPrima !== null) {
        fwNota(id, notaPrima, 'corso');
        notaPrima = null;
      }
      try {
        await callback(s);
      } catch (e) {
        if (stato.FW.vigile === vigile) fwFermaVigile();
        ferma(k, `<b>${esc(testoErrore(e))}</b>`, 'Try again');
      }
    } finally {
      occupato = false;
    }
  }, FW_GIRO_MS);
  stato.FW.vigile = vigile;
  fwDisegna();
}

// Right after the instrument reappears its port is not usable yet: a first
// failure is not the instrument's fault.
export async function fwRiapriPorta(tentativi = 8, attesa = 700) {
  let ultimo = null;
  for (let n = 0; n < tentativi; n++) {
    try {
      return await sulCavo('firmware_riconnetti');
    } catch (e) {
      ultimo = e;
      if (n < tentativi - 1) await pausa(attesa);
    }
  }
  throw ultimo;
}
