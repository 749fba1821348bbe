// Layer: root.
// Start-up, the page's composition root: what the page asks the engine for
// once, in order; the wiring of every module's event handlers; and the only
// place where a lower layer is handed what it needs from a higher one:
//  - the sheets learn what to do when they close (the unit sheet's
//    question is over);
//  - the unit sheet's answer, with the list of instruments lost, lets the
//    instrument flow run the reading it held back;
//  - the engine's `avanzamento` goes to the firmware wizard when it draws
//    it, else to the instrument flow;
//  - the footer hears every key and click, which end a standing notice;
//  - the buttons that start an instrument job (the bar's, the write
//    sheet's) follow who holds it.

import { invoke, listen, memoria, testoErrore } from './ponte.js';
import { stato } from './stato.js';
import { caricaColonne, collegaColonne } from './colonne.js';
import { osservaTag } from './righe.js';
import { disegna } from './disegno.js';
import { mostraTurno } from './barra.js';
import { quandoCambiaTurno } from './turno.js';
import { mostraSlot } from './testate.js';
import { collegaPiede, mostraVersione } from './piede.js';
import { collegaFogli, quandoSiChiudono } from './fogli.js';
import { collegaTagSposta, quandoAggiornato } from './modifiche.js';
import { collegaUnita, quandoUnitaDecisa, riprendiCache, unitaChiusa } from './unita.js';
import { cercaStrumento, collegaStrumento, suAvanzamento } from './strumento.js';
import { apriLaCartellaDiLavoro, collegaCartella, guardaCartella } from './cartella.js';
import { caricaListe, collegaListe } from './liste.js';
import { collegaChiusura } from './chiusura.js';
import { collegaScrittura, mostraTurnoScrittura } from './scrittura.js';
import { collegaFirmware, fwAvanzamento } from './firmware.js';
import { collegaPack, guardaPack } from './pack.js';
import { controllaAggiornamento } from './aggiornamento.js';
import { collegaFiltri } from './ricerca.js';
import { collegaTasti } from './selezione.js';
import { collegaAzioni } from './azioni.js';

export function collegaEventi() {
  collegaPiede();
  collegaFogli();
  quandoSiChiudono(unitaChiusa);
  quandoCambiaTurno(mostraTurno);
  quandoCambiaTurno(mostraTurnoScrittura);
  collegaTasti();
  collegaColonne();
  collegaFiltri();
  collegaTagSposta();
  // The Set List view shows the slot each entry's sound sits in: a Program
  // moved, swapped or replaced redraws it at once.
  quandoAggiornato(async () => {
    if (stato.vista === 'liste') await caricaListe();
  });
  collegaStrumento();
  collegaUnita();
  quandoUnitaDecisa(() => aParte(() => cercaStrumento(), 'cerca:'));
  listen('avanzamento', (ev) => {
    if (!fwAvanzamento(ev.payload || {})) suAvanzamento(ev);
  });
  collegaCartella();
  collegaAzioni();
  collegaFirmware();
  collegaPack();
  osservaTag();
  collegaScrittura();
  collegaListe();
  collegaChiusura();
}

// Runs fn and reports a failure (thrown or rejected) without stopping the
// caller: no start-up step is a condition for the next ones.
function aParte(fn, prefisso) {
  const riporta = (e) => { if (prefisso !== null) console.error(prefisso, e); };
  try {
    const p = fn();
    if (p && typeof p.then === 'function') return p.then(() => {}, riporta);
  } catch (e) {
    riporta(e);
  }
  return Promise.resolve();
}

export async function avvio() {
  try {
    // Both asked at once: the first drawing waits for one answer's trip, not
    // two. The tags are taken only after the limits, as when asked in turn.
    const limitiChiesti = invoke('limiti');
    const tassonomiaChiesta = invoke('tassonomia');
    // Not waited for when the limits fail: its own failure is then no news.
    tassonomiaChiesta.catch(() => {});
    const limiti = await limitiChiesti;
    if (limiti === null || typeof limiti !== 'object') throw new Error('limiti: no answer');
    stato.LIMITI = limiti;
    const tassonomia = await tassonomiaChiesta;
    if (!Array.isArray(tassonomia)) throw new Error('tassonomia: no answer');
    stato.TAG = tassonomia;
    mostraVersione();
    if (stato.LIMITI.firmware_minimo) stato.FW_MINIMO = stato.LIMITI.firmware_minimo;
  } catch (e) {
    console.warn('avvio:', testoErrore(e));
  }

  caricaColonne();
  // Drawn once now, so that nothing waits for a resize or an answer to be
  // laid out (the filter strips would otherwise leave a blank band).
  disegna();

  await aParte(async () => {
    await guardaCartella();
    await apriLaCartellaDiLavoro();
  }, 'cartella di lavoro:');

  setTimeout(() => aParte(() => controllaAggiornamento(false), 'aggiornamento:'), 3000);
  setTimeout(() => aParte(() => guardaPack(), null), 4000);

  mostraSlot(null);

  const unita = memoria.leggi('unita');
  if (unita) {
    stato.unitaConosciuta = unita;
    await invoke('ricorda_unita', { serie: unita }).catch(() => {});
    await aParte(() => riprendiCache(), 'cache:');
  }

  aParte(() => cercaStrumento(), 'cerca:');
  setInterval(() => {
    if (!stato.letturaInCorso) aParte(() => cercaStrumento(), 'cerca:');
  }, 3000);
}
