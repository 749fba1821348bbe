// Layer: drawing.
// The footer, and its only writer: on the left the count of Programs or the
// summary of the pending write; on the right the selection count or the
// write's duration, unless a notice stands there; last the program's
// version, or the library folder while the write sheet shows it.
//
// A notice (`mostraAvviso`, through the sheets' `avvisa`) stays until the
// next user action (a key or a click, `azioneUtente`) or DURATA_AVVISO_MS,
// whichever comes later: the drawings that follow it do not take it away,
// unless what it says has stopped being true.
// While a sheet or the working overlay covers the footer (`coperturaPiede`,
// told by the sheets) a notice is not seen: what the user does there does
// not end it, and its time starts again once the footer shows. A notice
// that stops being true is taken back at once (`ritiraAvviso`).

import { $ } from './ponte.js';
import { accorcia, esc, plurale } from './testo.js';
import { stato } from './stato.js';
import { mostraRigheQvr } from './condizioni.js';
import { contaNominati } from './righe.js';
import { statoSync } from './barra.js';

const DURATA_AVVISO_MS = 4000;

// Returns the footer's mark-up {sx, dx}; `versione` when the version label is redrawn.
function testoPiede() {
  if (!mostraRigheQvr()) return { sx: ' ', dx: '' };
  const n = statoSync().n;
  if (!stato.bilancio || n === 0) {
    const nominati = contaNominati(stato.righeQvr);
    const liberi = stato.righeQvr.length - nominati;
    return {
      sx: esc(`${nominati} ${plurale(nominati, 'Program')} · ${liberi} free ${plurale(liberi, 'slot')}`),
      dx: stato.selezione.size > 1 ? `${stato.selezione.size} selected` : '',
    };
  }
  const b = stato.bilancio;
  const liste = stato.listeDaScrivere;
  const elencoListe = liste.map((k) => `<b>L${esc(k)}</b>`).join(', ');
  // Set Lists alone: no Program figure, all of them nought, is said.
  if ((Number(b.da_scrivere) || 0) === 0) {
    return {
      sx: `<b>${liste.length}</b> Set ${plurale(liste.length, 'List')} would be written — ${elencoListe}`,
      dx: stato.selezione.size > 1 ? `${stato.selezione.size} selected` : '',
      versione: true,
    };
  }
  let sx = `<b>${esc(b.da_scrivere)}</b> would be written · `;
  if (b.sostituzioni > 0) sx += `<b>${esc(b.sostituzioni)}</b> would replace a named Program · `;
  if (b.solo_metadati > 0) sx += `${esc(b.solo_metadati)} only name or tags · `;
  sx += `<b>${esc(b.identici)}</b> already identical, they would not be sent`;
  if (liste.length > 0) sx += ` · Set ${plurale(liste.length, 'List')} ${elencoListe} too`;
  return { sx, dx: `about ${esc(Number(b.secondi).toFixed(1))} s of writing`, versione: true };
}

// A notice stands on one line of the footer, cut short where it does not
// fit; its whole text, line breaks kept, is its tooltip.
function avvisoInRiga(html) {
  return String(html).replace(/(\s*<br\s*\/?>\s*)+/gi, ' ');
}

function testoIntero(html) {
  return String(html).replace(/<br\s*\/?>/gi, '\n').replace(/<[^>]*>/g, '')
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

function scriviAvviso(avviso, dx) {
  $('piedeDx').innerHTML = avviso ? avvisoInRiga(avviso.html) : dx;
  $('piedeDx').title = avviso ? testoIntero(avviso.html) : '';
}

export function piede() {
  const p = testoPiede();
  $('piede').innerHTML = p.sx;
  // Cut short where a notice beside it takes the room: its whole text is
  // its tooltip too.
  $('piede').title = testoIntero(p.sx).trim();
  const a = stato.avvisoPiede;
  if (a !== null && a.finche !== null && !a.finche()) stato.avvisoPiede = null;
  scriviAvviso(stato.avvisoPiede, p.dx);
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

// `html` is mark-up; an empty one clears the notice area at once. A notice
// about a state that can end (`finche`, a test of the page state) goes with
// the first drawing of the footer that finds it ended.
export function mostraAvviso(html, ora = Date.now(), finche = null) {
  if (!html) {
    stato.avvisoPiede = null;
    scriviAvviso(null, '');
    return;
  }
  const avviso = { html, quando: ora, azione: false, giro: 0, finche };
  stato.avvisoPiede = avviso;
  scriviAvviso(avviso, '');
  aspetta(avviso);
}

// The notice `html`, if it still stands, goes at once: what it said has
// stopped being true.
export function ritiraAvviso(html) {
  if (stato.avvisoPiede !== null && stato.avvisoPiede.html === html) togliAvviso();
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
function azioneUtente(ora = Date.now()) {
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
