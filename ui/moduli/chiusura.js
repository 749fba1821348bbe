// Layer: flows.
// Closing the window. The shell hands the window's close request to the
// page, which alone knows what is not written yet and what the instrument
// is doing: with nothing pending the window closes at once; with pending
// work one question is asked, and the window stays until the answer. Work
// on the instrument (a reading, a backup, a write, the firmware wizard's
// copy, install or check) is never stopped half-way by a close: the window
// stays, says over the work that it closes when the work ends, and then
// goes on as if the request came then. The shell closes by itself when no
// answer comes in time, so nothing here can keep the window open for good:
// the page answers at once, and only a page that answered waits.

import { $, invoke, listen } from './ponte.js';
import { stato } from './stato.js';
import { chiUsaLoStrumento } from './turno.js';
import { conferma, domandaInVista } from './fogli.js';
import { cosaSiPerde, lavoroInSospeso, listeTenute } from './unita.js';
import {
  fwChiediPrimaDellaChiusura, fwChiusoSenzaVerifica, fwDomandaAperta, fwDopoLaDomanda, fwLavoroInCorso, fwSottoDomanda,
  fwVerificaDovuta,
} from './firmware.js';

const EVENTO_CHIUSURA = 'shell://close-requested';
const RISPOSTA_CHIUSURA = 'shell://close';
const GIRO_ATTESA_MS = 200;

// Nothing is left to do when the answer cannot be given: the shell's bound
// closes the window.
function rispondi(chiudi) {
  invoke(RISPOSTA_CHIUSURA, { chiudi }).catch(() => {});
}

// What closing does to the pending work, in the words of the reading's
// question: the Program changes live only in this run and go with the
// window; the Set List changes are kept in the library, still to be written.
function testoChiusura(daScrivere, liste) {
  const frasi = [];
  const programmi = cosaSiPerde(daScrivere, []);
  if (programmi) frasi.push(`This will drop ${programmi}.`);
  if (liste.length > 0) frasi.push(listeTenute(liste));
  return frasi.join(' ');
}

// The work on the instrument a close waits for, as its sentence names it;
// null when nothing works it. The wizard holds the instrument from its
// first step to its last, also while it waits for the person: only its
// steps that work the instrument count.
const NOMI_LAVORO = {
  lettura: 'the reading',
  copia: 'the backup',
  scrittura: 'the write',
  liste: 'the Set List reading',
  cambio: 'the instrument is free',
};
const NOMI_PASSO = { copia: 'the backup', manda: 'the firmware install', verifica: 'the check' };

function lavoroDelloStrumento() {
  const chi = chiUsaLoStrumento();
  if (chi === 'firmware') {
    const passo = fwLavoroInCorso();
    return passo ? NOMI_PASSO[passo] : null;
  }
  return NOMI_LAVORO[chi] ?? null;
}

// "Closing when the write ends — 120 of 450".
function testoAttesa(c) {
  const quando = c.lavoro === 'the instrument is free' ? c.lavoro : `${c.lavoro} ends`;
  let quanto = '';
  if (c.percento !== null) quanto = ` — ${Math.floor(c.percento)}%`;
  else if (c.totali > 0) quanto = ` — ${c.fatte} of ${c.totali}`;
  return `Closing when ${quando}${quanto}`;
}

function disegnaAttesa() {
  const c = stato.chiusuraInAttesa;
  $('chiusuraAttesa').hidden = c === null || c.lavoro === null;
  $('chiusuraAttesa').textContent = c === null || c.lavoro === null ? '' : testoAttesa(c);
}

let giro = null;

function fermaAttesa() {
  if (giro !== null) clearInterval(giro);
  giro = null;
  stato.chiusuraInAttesa = null;
  disegnaAttesa();
}

// The progress the work tells, kept only while a close waits for it.
function suAvanzamento(ev) {
  const c = stato.chiusuraInAttesa;
  const p = ev.payload || {};
  if (c === null) return;
  c.fatte = Number(p.fatte) || 0;
  c.totali = Number(p.totali) || 0;
  c.percento = null;
  disegnaAttesa();
}

function suFirmwareAvanzamento(ev) {
  const c = stato.chiusuraInAttesa;
  if (c === null) return;
  c.percento = Math.min(Number((ev.payload || {}).percento) || 0, 100);
  disegnaAttesa();
}

// One look at a close that waits: the work still running keeps it (its
// name may change, a backup giving way to the write); a wizard's question
// on screen waits for its answer, which either closes (on to the rest) or
// keeps the wizard (the close is given up); otherwise it goes on as a
// fresh request would.
function guardaAttesa() {
  const c = stato.chiusuraInAttesa;
  if (c === null) return;
  const lavoro = lavoroDelloStrumento();
  if (lavoro !== null) {
    if (lavoro !== c.lavoro) Object.assign(c, { lavoro, fatte: 0, totali: 0, percento: null });
    disegnaAttesa();
    return;
  }
  if (c.lavoro !== null) {
    c.lavoro = null;
    disegnaAttesa();
  }
  if (fwDomandaAperta()) {
    c.domandaMago = true;
    return;
  }
  // Gone unanswered, because the image did not take, the question leaves
  // nothing to check and the close goes on.
  if (c.domandaMago && !fwChiusoSenzaVerifica() && fwVerificaDovuta()) {
    fermaAttesa();
    return;
  }
  if (!c.domandaMago && fwChiediPrimaDellaChiusura()) {
    c.domandaMago = true;
    return;
  }
  fermaAttesa();
  chiudiOChiedi();
}

function attendi() {
  if (stato.chiusuraInAttesa === null) {
    stato.chiusuraInAttesa = { lavoro: null, fatte: 0, totali: 0, percento: null, domandaMago: false };
  }
  if (giro === null) giro = setInterval(guardaAttesa, GIRO_ATTESA_MS);
  guardaAttesa();
}

// A question the user cannot see (a sheet that may not go away, the working
// overlay over it) would hold the window with no way to answer: the window
// closes as it would with nothing pending.
async function chiudiOChiedi() {
  if (!lavoroInSospeso()) {
    rispondi(true);
    return;
  }
  const daScrivere = stato.bilancio ? stato.bilancio.da_scrivere : 0;
  const mago = fwSottoDomanda();
  const risposta = conferma('Close without writing?', testoChiusura(daScrivere, stato.listeDaScrivere),
    'Close anyway', { annullaPredefinito: true });
  if (!domandaInVista()) {
    rispondi(true);
    return;
  }
  rispondi(false);
  const chiudi = await risposta;
  if (mago) fwDopoLaDomanda(!chiudi);
  if (chiudi) rispondi(true);
}

// The shell hears at once that the page is there: while the instrument
// works, or the wizard's check after an install is due, the window stays
// (the shell's bound is for a page that does not answer) and the rest
// follows once that is over.
async function suChiusura() {
  if (stato.chiusuraInAttesa !== null) {
    rispondi(false);
    return;
  }
  if (lavoroDelloStrumento() !== null || fwChiediPrimaDellaChiusura()) {
    rispondi(false);
    attendi();
    return;
  }
  await chiudiOChiedi();
}

export function collegaChiusura() {
  listen(EVENTO_CHIUSURA, () => suChiusura());
  listen('avanzamento', suAvanzamento);
  listen('firmware_avanzamento', suFirmwareAvanzamento);
}
