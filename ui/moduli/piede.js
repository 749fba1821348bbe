// Layer: drawing.
// The footer, and its only writer: on the left the count of Programs or the
// summary of the pending write; on the right the selection count or the
// write's duration, unless a notice stands there; last the program's
// version, or the library folder while the write sheet shows it.
//
// A notice (`mostraAvviso`, through the sheets' `avvisa`) stays until the
// next user action (a key or a click, `azioneUtente`) or DURATA_AVVISO_MS,
// whichever comes later: the drawings that follow it do not take it away.
// While a sheet or the working overlay covers the footer (`coperturaPiede`,
// told by the sheets) a notice is not seen: what the user does there does
// not end it, and its time starts again once the footer shows.

import { $ } from './ponte.js';
import { accorcia, esc } from './testo.js';
import { stato } from './stato.js';
import { mostraRigheQvr } from './condizioni.js';
import { contaNominati } from './righe.js';
import { statoSync } from './barra.js';

export const DURATA_AVVISO_MS = 4000;

// Returns the footer's mark-up {sx, dx}; `versione` when the version label is redrawn.
export function testoPiede() {
  if (!mostraRigheQvr()) return { sx: ' ', dx: '' };
  const n = statoSync().n;
  if (!stato.bilancio || n === 0) {
    const nominati = contaNominati(stato.righeQvr);
    return {
      sx: esc(`${nominati} Programs · ${stato.righeQvr.length - nominati} free slots`),
      dx: stato.selezione.size > 1 ? `${stato.selezione.size} selected` : '',
    };
  }
  let sx = `<b>${esc(stato.bilancio.da_scrivere)}</b> would be written · `;
  if (stato.bilancio.sostituzioni > 0) sx += `<b>${esc(stato.bilancio.sostituzioni)}</b> would replace a named Program · `;
  if (stato.bilancio.solo_metadati > 0) sx += `${esc(stato.bilancio.solo_metadati)} only name or tags · `;
  sx += `<b>${esc(stato.bilancio.identici)}</b> already identical, they would not be sent`;
  return { sx, dx: `about ${esc(Number(stato.bilancio.secondi).toFixed(1))} s of writing`, versione: true };
}

export function piede() {
  const p = testoPiede();
  $('piede').innerHTML = p.sx;
  $('piedeDx').innerHTML = stato.avvisoPiede ? stato.avvisoPiede.html : p.dx;
  if (p.versione) mostraVersione();
}

// The version gives way to the library folder while the write sheet shows it.
export function mostraVersione() {
  if (stato.libreriaPiede !== null) return;
  if (typeof stato.LIMITI.versione === 'string') $('libreria').textContent = 'v' + stato.LIMITI.versione;
}

// The library folder a write is about to back up into; it stands until the
// sheets close.
export function mostraLibreria(cartella) {
  stato.libreriaPiede = String(cartella ?? '');
  $('libreria').textContent = accorcia(cartella);
  $('libreria').title = stato.libreriaPiede;
}

function tornaVersione() {
  if (stato.libreriaPiede === null) return;
  stato.libreriaPiede = null;
  $('libreria').title = '';
  mostraVersione();
}

// ---------------------------------------------------------------------------
// The notice

function togliAvviso() {
  stato.avvisoPiede = null;
  piede();
}

// `html` is mark-up; an empty one clears the notice area at once.
export function mostraAvviso(html, ora = Date.now()) {
  if (!html) {
    stato.avvisoPiede = null;
    $('piedeDx').innerHTML = '';
    return;
  }
  const avviso = { html, quando: ora, azione: false, giro: 0 };
  stato.avvisoPiede = avviso;
  $('piedeDx').innerHTML = html;
  aspetta(avviso);
}

// The notice's time, from `avviso.quando`; a later start of it (the footer
// uncovered) leaves the earlier ones without effect.
function aspetta(avviso) {
  const giro = ++avviso.giro;
  setTimeout(() => {
    if (stato.avvisoPiede === avviso && avviso.giro === giro && avviso.azione && !stato.piedeCoperto) togliAvviso();
  }, DURATA_AVVISO_MS);
}

// A key or a click of the user's, before any handler has answered it: an
// answer that gives a notice gives it after this. Under a sheet the user
// acts on the sheet, not on the notice behind it.
export function azioneUtente(ora = Date.now()) {
  const avviso = stato.avvisoPiede;
  if (!avviso || stato.piedeCoperto) return;
  if (ora - avviso.quando >= DURATA_AVVISO_MS) togliAvviso();
  else avviso.azione = true;
}

// `si`: a sheet or the working overlay now covers the footer. Once it is
// uncovered a standing notice stands its full time again, and the library
// folder of the write sheet gives way to the version.
export function coperturaPiede(si, ora = Date.now()) {
  const era = stato.piedeCoperto;
  stato.piedeCoperto = si;
  if (si || !era) return;
  tornaVersione();
  const avviso = stato.avvisoPiede;
  if (!avviso) return;
  avviso.quando = ora;
  avviso.azione = false;
  aspetta(avviso);
}

export function collegaPiede() {
  document.addEventListener('keydown', () => azioneUtente(), { capture: true });
  document.addEventListener('mousedown', () => azioneUtente(), { capture: true });
}
