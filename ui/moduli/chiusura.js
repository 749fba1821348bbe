// Layer: flows.
// Closing the window. The shell hands the window's close request to the
// page, which alone knows what is not written yet and what the instrument
// is doing: with nothing pending the window closes at once; with pending
// work one question is asked, and the window stays until the answer. Work
// on the instrument (a reading, a backup, a write, the firmware wizard's
// copy, install or check) is never stopped half-way by a close: the window
// stays, says over the work that it closes when the work ends, and then
// goes on as if the request came then, when the work ended as asked. Work
// that ended otherwise (an error, a refusal, a "not confirmed", an image
// that did not take, a question for the user) leaves that on screen: the
// close is given up, so that nothing takes its place, and the window says
// why it stayed; the user closes again when they wish. The shell closes by
// itself when no answer comes in time, so nothing here can keep the window
// open for good: the page answers at once, and only a page that answered
// waits.

import { $, invoke, listen } from './ponte.js';
import { stato } from './stato.js';
import { chiUsaLoStrumento, finitiDaVedere, quandoCambiaTurno } from './turno.js';
import { testoNonTenuta } from './testo.js';
import { conferma, domandaInVista, esito, foglioAperto, quandoSiChiudono, rimastaNelFoglio } from './fogli.js';
import { cosaSiPerde, lavoroInSospeso, listeTenute } from './unita.js';
import {
  fwChiediPrimaDellaChiusura, fwChiusoSenzaVerifica, fwDomandaAperta, fwDopoLaDomanda, fwLavoroInCorso, fwSottoDomanda,
  fwVerificaDovuta,
} from './firmware.js';

const EVENTO_CHIUSURA = 'shell://close-requested';
const RISPOSTA_CHIUSURA = 'shell://close';
const GIRO_ATTESA_MS = 200;
const RIMASTA_APERTA = 'The window stayed open so that you can see this.';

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

// A step of a job that counts its own progress, named before its count:
// the write's safety copy counts the instrument's slots, not the ones the
// write will send.
const NOMI_FASE = { 'the write': { backup: 'the safety copy' } };

// "Closing when the write ends — 120 of 450", and while its safety copy
// runs "Closing when the write ends — the safety copy, 16 of 500".
function testoAttesa(c) {
  const quando = c.lavoro === 'the instrument is free' ? c.lavoro : `${c.lavoro} ends`;
  let quanto = '';
  if (c.percento !== null) quanto = ` — ${Math.floor(c.percento)}%`;
  else if (c.totali > 0) {
    const fase = NOMI_FASE[c.lavoro]?.[c.fase];
    quanto = ` — ${fase ? `${fase}, ` : ''}${c.fatte} of ${c.totali}`;
  }
  return `Closing when ${quando}${quanto}`;
}

// Why the window stayed is said in the sheet that shows what it stayed for,
// at its foot, and goes with that sheet; with no sheet on screen it stands
// where the closing line stood, until the user next acts.
function disegnaAttesa() {
  const c = stato.chiusuraInAttesa;
  let testo = '';
  if (c !== null && c.lavoro !== null) testo = testoAttesa(c);
  else if (c === null && stato.chiusuraRinunciata === 'finestra') testo = RIMASTA_APERTA;
  $('chiusuraAttesa').hidden = testo === '';
  $('chiusuraAttesa').textContent = testo;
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
  c.fase = typeof p.fase === 'string' ? p.fase : null;
  c.percento = null;
  disegnaAttesa();
}

function suFirmwareAvanzamento(ev) {
  const c = stato.chiusuraInAttesa;
  if (c === null) return;
  c.percento = Math.min(Number((ev.payload || {}).percento) || 0, 100);
  disegnaAttesa();
}

// What a reading leaves in its pane when it ends otherwise than asked, as a
// result sheet: {titolo, testo}, or null.
function esitoDellaLettura() {
  if (stato.fermataLettura !== null) return { titolo: 'The reading stopped', testo: stato.fermataLettura };
  if (stato.copiaNonTenuta !== null) return { titolo: 'The reading was not kept', testo: testoNonTenuta(stato.copiaNonTenuta) };
  return null;
}

// The work ended with something to see: the close is given up, and the
// window says why it is still there, at the foot of the sheet that shows
// it. A reading says why it stopped in its pane, where a line over the
// window would lie on other text: the window stays for a sheet of its own
// then. With nothing to show in one, the line stands over the window.
function rinuncia() {
  fermaAttesa();
  const lettura = foglioAperto() ? null : esitoDellaLettura();
  if (lettura !== null) esito(lettura.titolo, lettura.testo);
  stato.chiusuraRinunciata = rimastaNelFoglio(RIMASTA_APERTA) ? 'foglio' : 'finestra';
  disegnaAttesa();
}

// `dove`: only the line said there goes; any when not given.
function togliRinuncia(dove = null) {
  if (stato.chiusuraRinunciata === null || (dove !== null && stato.chiusuraRinunciata !== dove)) return;
  if (stato.chiusuraRinunciata === 'foglio') rimastaNelFoglio('');
  stato.chiusuraRinunciata = null;
  disegnaAttesa();
}

// One look at a close that waits: the work still running keeps it (its
// name may change, a backup giving way to the write); work that ended with
// something to see gives it up; a wizard's question on screen waits for its
// answer, which either closes (on to the rest) or keeps the wizard (the
// close is given up); otherwise it goes on as a fresh request would.
function guardaAttesa() {
  const c = stato.chiusuraInAttesa;
  if (c === null) return;
  const lavoro = lavoroDelloStrumento();
  if (lavoro !== null) {
    if (lavoro !== c.lavoro) Object.assign(c, { lavoro, fatte: 0, totali: 0, fase: null, percento: null });
    disegnaAttesa();
    return;
  }
  if (c.lavoro !== null) {
    c.lavoro = null;
    disegnaAttesa();
  }
  if (finitiDaVedere() !== c.daVederePrima) {
    rinuncia();
    return;
  }
  if (fwDomandaAperta()) {
    c.domandaMago = true;
    return;
  }
  // The wizard's question answered "Keep it open".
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

// `daVederePrima`: how many jobs had ended with something to see when the
// close began to wait; one more since is this work's.
function attendi() {
  if (stato.chiusuraInAttesa === null) {
    stato.chiusuraInAttesa = {
      lavoro: null, fatte: 0, totali: 0, fase: null, percento: null, domandaMago: false, daVederePrima: finitiDaVedere(),
    };
  }
  if (giro === null) giro = setInterval(guardaAttesa, GIRO_ATTESA_MS);
  guardaAttesa();
}

// A job that lets the instrument go is looked at once the flow that ended it
// has run on (its result shown, or the next job of the same flow begun),
// not a poll later: whatever it leaves on screen is never replaced.
function suCambioTurno() {
  if (stato.chiusuraInAttesa !== null) setTimeout(guardaAttesa, 0);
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
  togliRinuncia();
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
  quandoCambiaTurno(suCambioTurno);
  // Why the window stayed goes with the sheet it is said in; said over the
  // window, at the user's next key or click: by then it has been seen, with
  // what it points at.
  quandoSiChiudono(() => togliRinuncia('foglio'));
  document.addEventListener('keydown', () => togliRinuncia('finestra'), { capture: true });
  document.addEventListener('mousedown', () => togliRinuncia('finestra'), { capture: true });
}
