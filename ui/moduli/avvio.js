// Start-up: what the page asks the engine for once, in order, and the
// wiring of every module's event handlers.

import { $, invoke, memoria, testoErrore } from './ponte.js';
import { stato } from './stato.js';
import { collegaFogli, collegaTagSposta } from './fogli.js';
import { collegaTasti, mostraSlot } from './selezione.js';
import { caricaColonne, collegaColonne } from './colonne.js';
import { collegaFiltri } from './filtri.js';
import { cercaStrumento, collegaStrumento, riprendiCache } from './strumento.js';
import { apriLaCartellaDiLavoro, collegaCartella, guardaCartella } from './cartella.js';
import { osservaTag } from './righe.js';
import { collegaAzioni } from './azioni.js';
import { disegna } from './disegno.js';
import { collegaFirmware } from './firmware.js';
import { collegaPack, guardaPack } from './pack.js';
import { controllaAggiornamento } from './aggiornamento.js';
import { collegaScrittura } from './scrittura.js';
import { collegaListe } from './liste.js';

export function collegaEventi() {
  collegaFogli();
  collegaTasti();
  collegaColonne();
  collegaFiltri();
  collegaTagSposta();
  collegaStrumento();
  collegaCartella();
  collegaAzioni();
  collegaFirmware();
  collegaPack();
  osservaTag();
  collegaScrittura();
  collegaListe();
}

// Runs fn and reports a failure (thrown or rejected) without stopping the
// caller: no start-up step is a condition for the next ones.
export function aParte(fn, prefisso) {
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
    const limiti = await invoke('limiti');
    if (limiti === null || typeof limiti !== 'object') throw new Error('limiti: no answer');
    stato.LIMITI = limiti;
    const tassonomia = await invoke('tassonomia');
    if (!Array.isArray(tassonomia)) throw new Error('tassonomia: no answer');
    stato.TAG = tassonomia;
    if (typeof stato.LIMITI.versione === 'string') $('libreria').textContent = 'v' + stato.LIMITI.versione;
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
    if ($('btnLeggi').querySelector('.lab').textContent !== 'Reading') aParte(() => cercaStrumento(), 'cerca:');
  }, 3000);
}

