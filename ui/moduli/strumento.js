// Layer: flows.
// The instrument: the poll that follows it every few seconds, whether its
// firmware is one the page works with, the reading with its progress, and
// the steps that follow a reading (the calibration curves, the Set Lists).
// Who holds the instrument meanwhile is kept by turno.js.

import { $, invoke, memoria, testoErrore } from './ponte.js';
import { consiglioLettura, esc } from './testo.js';
import { stato } from './stato.js';
import { fwNonGestito, piuRecente } from './condizioni.js';
import {
  apriDomanda, chiUsaLoStrumento, chiudiDomanda, inDomanda, lasciaStrumento, prendiStrumento, strumentoOccupato,
  turnoLibero,
} from './turno.js';
import { disegna, letturaFermata } from './disegno.js';
import {
  aggiornaBottoneFw, bottoneLeggi, mostraEta, mostraFirmware, mostraLettura, mostraPerso, mostraTrovato,
} from './barra.js';
import { contaQvr, mostraSlot } from './testate.js';
import { avanzaLavoro, avvisa, conferma, faseLavoro } from './fogli.js';
import { aggiorna } from './modifiche.js';
import { ricordaDovEra, rimettiDovEra, seguiStrumento } from './posizione.js';
import { cosaSiPerde, guardaUnita, lavoroInSospeso, riprendiCache } from './unita.js';
import { disegnaListe, mandaCurve } from './liste.js';

export const FW_TENTATIVI_MAX = 4;

export function azzeraLetturaAutomatica() {
  stato.lettoDaSolo = false;
}

export function segnalaScollegato(si) {
  if (si && !stato.scollegato) {
    stato.tentativiVersione = 0;
    stato.ultimoTentativoVersione = 0;
    stato.fwRinunciato = false;
    azzeraLetturaAutomatica();
  }
  stato.scollegato = si;
  if (stato.disegnatoScollegato !== si || stato.disegnatoFwIgnoto !== `${fwNonGestito()}/${stato.fwInCorso}`) disegna();
}

// A failure is not an answer: the engine goes on reporting the version as
// not asked, so the attempts are counted and spaced, then given up with the
// reason on screen.
function tentaVersione() {
  if (!stato.fwInCorso || inDomanda('versione') || stato.tentativiVersione >= FW_TENTATIVI_MAX) return;
  if (inDomanda('programma') || chiUsaLoStrumento() !== null) return;
  const ora = Date.now();
  if (stato.tentativiVersione > 0 && ora - stato.ultimoTentativoVersione < 5000) return;
  apriDomanda('versione');
  stato.ultimoTentativoVersione = ora;
  stato.tentativiVersione += 1;
  invoke('firmware_chiedi_versione').then(() => {
    stato.fwErrore = null;
    stato.tentativiVersione = 0;
    stato.fwRinunciato = false;
  }, (e) => {
    stato.fwErrore = testoErrore(e);
    if (stato.tentativiVersione >= FW_TENTATIVI_MAX) {
      stato.fwRinunciato = true;
      stato.fwInCorso = false;
      // The pane says it first, so that the poll below finds it drawn.
      disegna();
      avvisa(esc('I could not ask the firmware version: ' + stato.fwErrore));
    }
  }).finally(() => {
    chiudiDomanda('versione');
    cercaStrumento();
  });
}

// Asked once per board and connection, and only with the version settled:
// the verb does not exist on older firmware. The automatic reading waits for
// it, and runs at the poll that follows.
function chiediProgramma(serie) {
  apriDomanda('programma');
  stato.programmaDi = serie;
  invoke('programma_corrente').then((slot) => {
    if (slot !== null && slot !== undefined) seguiStrumento(slot);
  }, () => {}).finally(() => {
    chiudiDomanda('programma');
    cercaStrumento();
  });
}

function trovato(r) {
  mostraTrovato(r);
  guardaUnita(r.serie);
  const v = r.versione_firmware;
  mostraFirmware(v);
  mostraEta();
  stato.fwInCorso = !r.versione_chiesta && !stato.fwRinunciato;
  stato.fwIgnoto = Boolean(r.versione_chiesta) && !v;
  stato.fwVersione = v || null;
  tentaVersione();
  bottoneLeggi(r.porta);
  stato.errore = null;
  segnalaScollegato(false);
  if (!stato.fwInCorso) guardaCatalogo();
  aggiornaBottoneFw();
}

function perso() {
  mostraPerso();
  stato.fwIgnoto = false;
  stato.fwInCorso = false;
  stato.fwRinunciato = false;
  stato.fwVersione = null;
  stato.programmaDi = null;
  stato.slotStrumento = null;
  mostraSlot(null);
  // The button follows the connection, so it is drawn once that is recorded.
  segnalaScollegato(true);
  aggiornaBottoneFw();
}

// One poll. A missing instrument is a condition; an exception is a fault,
// and is said as one, never as "No Quiverel connected".
export async function cercaStrumento() {
  if (chiUsaLoStrumento() !== null) return false;
  try {
    const r = await invoke('cerca');
    // A reading may have begun while the question was on its way.
    if (chiUsaLoStrumento() !== null) return false;
    if (r !== null && typeof r === 'object') {
      trovato(r);
      const pronto = !stato.fwInCorso && !fwNonGestito();
      if (pronto && stato.programmaDi !== r.serie && !strumentoOccupato()) chiediProgramma(r.serie);
      if (r.serie !== stato.unitaConosciuta) {
        stato.unitaConosciuta = r.serie;
        memoria.scrivi('unita', r.serie);
        await invoke('ricorda_unita', { serie: r.serie });
        if (stato.righeQvr.length === 0) await riprendiCache();
      }
      if (!stato.lettoDaSolo && pronto && !lavoroInSospeso() && !strumentoOccupato()) {
        stato.lettoDaSolo = true;
        leggi();
      }
      return true;
    }
    // A clean answer that no instrument is there ends an earlier fault.
    stato.errore = null;
  } catch (e) {
    stato.errore = testoErrore(e);
    console.error('cercaStrumento:', e);
  }
  perso();
  return false;
}

// ---------------------------------------------------------------------------
// Firmware catalogue dot

export async function guardaCatalogo() {
  if (!stato.catalogoElenco && !stato.catalogoChiesto) {
    stato.catalogoChiesto = true;
    try {
      stato.catalogoElenco = await invoke('firmware_disponibili');
    } catch {
      return;
    }
  }
  const elenco = stato.catalogoElenco;
  if (!Array.isArray(elenco) || elenco.length === 0) return;
  const novita = piuNuova(elenco);
  stato.fwNovita = stato.fwVersione === null || piuRecente(novita.versione, stato.fwVersione) ? novita : null;
  aggiornaBottoneFw();
}

// The newest entry; on a tie the earlier one in catalogue order.
export function piuNuova(elenco) {
  return elenco.reduce((a, b) => (piuRecente(b.versione, a.versione) ? b : a));
}

// ---------------------------------------------------------------------------
// Reading

export async function leggi() {
  if (lavoroInSospeso()) {
    const liste = stato.listeDaScrivere;
    const testo = `This will drop ${cosaSiPerde(stato.bilancio ? stato.bilancio.da_scrivere : 0, liste)}, `
      + 'because they are differences from an instrument that may not be that one any more.';
    if (!(await conferma('Read again?', testo, 'Read anyway'))) return;
  }
  prendiStrumento('lettura');
  await turnoLibero();
  await ricordaDovEra();
  mostraLettura(true);
  $('barraI').style.width = '0%';
  $('barra').style.display = '';
  stato.righeQvr = [];
  stato.bilancio = null;
  stato.selezione.clear();
  disegna();
  let errore = null;
  try {
    const r = await invoke('leggi');
    stato.righeQvr = r.righe;
    stato.ultimaLettura = r.letto * 1000;
  } catch (e) {
    errore = testoErrore(e);
  }
  lasciaStrumento();
  mostraLettura(false);
  $('barra').style.display = 'none';
  mostraEta();
  // After a failure the engine still holds the working bank: its rows come
  // back so that pending changes stay in sight.
  if (errore !== null) {
    try {
      stato.righeQvr = await invoke('elenco');
    } catch {
      stato.righeQvr = [];
    }
  }
  await aggiorna();
  if (errore === null) await rimettiDovEra();
  if (errore !== null) {
    if (stato.righeQvr.length === 0) {
      letturaFermata(errore);
    } else {
      avvisa(`<b>The reading stopped:</b> ${esc(errore)} ${consiglioLettura(errore)}`);
    }
    return;
  }
  await leggiEMandaCurve();
  await leggiAncheLeListe();
}

// The curves are part of the backup: read on any firmware, and a failure
// never makes a good reading of the Programs look broken.
export async function leggiEMandaCurve() {
  if (stato.scollegato || stato.fwInCorso || stato.righeQvr.length === 0) return;
  const inizio = Date.now();
  let impronta;
  try {
    impronta = await invoke('leggi_curve');
  } catch {
    // an extra step: its failure is not the reading's
    return;
  }
  await mandaCurve(impronta, (Date.now() - inizio) / 1000);
}

export async function leggiAncheLeListe() {
  if (stato.scollegato || fwNonGestito() || stato.fwInCorso || stato.righeQvr.length === 0) return;
  try {
    stato.LISTE = await invoke('liste_dallo_strumento');
    disegnaListe();
  } catch (e) {
    avvisa(esc('Programs read; Set Lists not: ' + testoErrore(e)));
  }
}

// Progress of the engine's long operations, those the firmware wizard does
// not draw itself (start-up routes the event): the reading fills the pane's
// own bar; the others move the working overlay.
export function suAvanzamento(ev) {
  const p = ev.payload || {};
  const fatte = Number(p.fatte) || 0;
  const totali = Number(p.totali) || 0;
  const percento = totali === 0 ? 0 : (fatte / totali) * 100;
  if (p.fase === 'read') {
    $('barraI').style.width = `${percento}%`;
    contaQvr(`${fatte} / ${totali}`);
    return;
  }
  avanzaLavoro(percento, `${fatte} / ${totali}`);
  if (p.fase === 'write') {
    faseLavoro('Writing, and reading each one back',
      'Stopping here leaves the instrument half old and half new. The backup is already taken.');
  }
}

export function collegaStrumento() {
  $('btnLeggi').addEventListener('click', () => leggi());
  $('btnVuotoLeggi').addEventListener('click', () => leggi());
  $('btnVuotoRiprova').addEventListener('click', () => {
    stato.tentativiVersione = 0;
    stato.ultimoTentativoVersione = 0;
    stato.fwRinunciato = false;
    stato.fwErrore = null;
    cercaStrumento();
  });
}
