// Layer: flows.
// The instrument: the poll that follows it every few seconds, whether its
// firmware is one the page works with, the reading with its progress, and
// the steps that follow a reading (the calibration curves, the Set Lists).
// Who holds the instrument meanwhile is kept by turno.js: the poll asks
// nothing while a job holds it, and a refusal because something else holds
// it is no failure of the poll's, which simply asks again later.

import { $, invoke, memoria, testoErrore } from './ponte.js';
import { esc, plurale, portaTenuta } from './testo.js';
import { stato } from './stato.js';
import { UNITA_DA_DECIDERE, fwNonGestito, nomeDellaScheda, piuRecente, unitaDaDecidere } from './condizioni.js';
import {
  OCCUPATO, apriDomanda, chiUsaLoStrumento, chiudiDomanda, eOccupato, inDomanda, lasciaStrumento, prendiStrumento,
  strumentoOccupato, turnoLibero,
} from './turno.js';
import { disegna, disegnaFermata } from './disegno.js';
import {
  aggiornaBottoneFw, bottoneLeggi, mostraEta, mostraFirmware, mostraLampada, mostraLettura, mostraNomeUnita, mostraPerso,
  mostraSerie, mostraTrovato,
} from './barra.js';
import { contaQvr, mostraSlot } from './testate.js';
import { fwDisegna } from './passi.js';
import { avanzaLavoro, avvisa, avvisaOEsito, conferma, faseLavoro } from './fogli.js';
import { aggiorna } from './modifiche.js';
import { ricordaDovEra, rimettiDovEra, seguiStrumento } from './posizione.js';
import {
  cosaSiPerde, guardaUnita, lavoroInSospeso, listeTenute, programmiInSospeso, ricordaLettura, riprendiCache,
} from './unita.js';
import { caricaListe, contaListeDaScrivere, disegnaListe } from './liste.js';
import { mandaCurve } from './curve.js';

const FW_TENTATIVI_MAX = 4;

function azzeraLetturaAutomatica() {
  stato.lettoDaSolo = false;
}

function segnalaScollegato(si) {
  stato.scollegato = si;
  if (stato.disegnatoScollegato !== si || stato.disegnatoFwIgnoto !== `${fwNonGestito()}/${stato.fwInCorso}`
    || stato.disegnatoAggiornamento !== stato.inAggiornamento) disegna();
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
  const tentativi = stato.tentativiVersione;
  stato.ultimoTentativoVersione = ora;
  stato.tentativiVersione += 1;
  let occupato = false;
  invoke('firmware_chiedi_versione').then(() => {
    stato.fwErrore = null;
    stato.tentativiVersione = 0;
    stato.fwRinunciato = false;
  }, (e) => {
    // Not asked at all: the attempt does not count, and the next poll asks
    // again.
    if (eOccupato(e)) {
      occupato = true;
      stato.tentativiVersione = tentativi;
      return;
    }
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
    if (!occupato) cercaStrumento();
  });
}

// Asked once per board and connection, and only with the version settled:
// the verb does not exist on older firmware. The automatic reading waits for
// it, and runs at the poll that follows. Refused because the instrument was
// busy, it is asked again at a later poll.
function chiediProgramma(serie) {
  apriDomanda('programma');
  stato.programmaDi = serie;
  let occupato = false;
  invoke('programma_corrente').then((slot) => {
    if (slot !== null && slot !== undefined) seguiStrumento(slot);
  }, (e) => {
    occupato = eOccupato(e);
    if (occupato && stato.programmaDi === serie) stato.programmaDi = null;
  }).finally(() => {
    chiudiDomanda('programma');
    if (!occupato) cercaStrumento();
  });
}

// Answers the unit check of the board, which the automatic reading awaits.
function trovato(r) {
  mostraTrovato(r);
  const unita = guardaUnita(r.serie);
  const v = r.versione_firmware;
  mostraFirmware(v);
  mostraEta();
  stato.fwInCorso = !r.versione_chiesta && !stato.fwRinunciato && !stato.trivoMancante;
  stato.fwIgnoto = Boolean(r.versione_chiesta) && !v;
  stato.fwVersione = v || null;
  tentaVersione();
  bottoneLeggi(r.porta);
  stato.errore = null;
  segnalaScollegato(false);
  // The age it names moves on between two drawings of the pane.
  disegnaFermata();
  if (!stato.fwInCorso) guardaCatalogo();
  aggiornaBottoneFw();
  return unita;
}

// With no instrument in normal mode, a board may still be on the cable in
// update mode: the main window says so rather than send anyone to check a
// cable that is fine. Asking opens no port.
async function guardaAggiornamento() {
  let s = null;
  try {
    s = await invoke('firmware_situazione');
  } catch {
    // the update-mode ports could not be listed: nothing is claimed
  }
  const b = s && typeof s === 'object' ? s.bootloader : null;
  if (!b) return null;
  return { mia: b.e_la_mia === true, serie: typeof b.serie_corta === 'string' ? b.serie_corta : '' };
}

// What stopped a reading of the board's connection, what its firmware
// turned out to be, the tool's absence, its Program and its automatic
// reading are the connection's: the next one asks them again.
function dimenticaCollegamento() {
  stato.schedaVista = null;
  stato.fermataLettura = null;
  stato.trivoMancante = false;
  stato.fwIgnoto = false;
  stato.fwInCorso = false;
  stato.fwRinunciato = false;
  stato.fwVersione = null;
  stato.tentativiVersione = 0;
  stato.ultimoTentativoVersione = 0;
  stato.programmaDi = null;
  stato.slotStrumento = null;
  azzeraLetturaAutomatica();
  mostraSlot(null);
}

// Another board (or the same one on another port) where the last poll saw
// one is a new connection, though no poll in between saw the cable empty.
function altraScheda(r) {
  const prima = stato.schedaVista;
  return prima !== null && (prima.serie !== r.serie || prima.porta !== r.porta);
}

// The board's mode, as the poll sees it: the wizard on screen says it as
// the window behind it does (an install that stopped leaves the board in
// update mode, which its header would otherwise still call running).
// Answers whether it changed; the caller redraws the wizard
// (`magoAlModo`) once what the board runs is recorded too.
function modoDellaScheda(quale) {
  if (stato.inAggiornamento === quale) return false;
  stato.inAggiornamento = quale;
  return true;
}

function magoAlModo() {
  if (!$('sheetFirmware').hidden) fwDisegna();
}

function perso(aggiornamento = null) {
  const cambiato = modoDellaScheda(aggiornamento ? (aggiornamento.mia ? 'mia' : 'altra') : null);
  mostraPerso(aggiornamento ? aggiornamento.serie : '');
  dimenticaCollegamento();
  // The button follows the connection, so it is drawn once that is recorded.
  segnalaScollegato(true);
  aggiornaBottoneFw();
  if (cambiato) magoAlModo();
}

// The version is asked through TRIVO: while it is missing no question can
// get out, and the pane says so at once rather than after every attempt
// has failed. Looked for at every poll until the version is asked, so that
// the tool put in place is found without a restart. When the engine cannot
// say, the version question goes ahead and tells its own failure.
async function guardaTrivo(r) {
  if (r.versione_chiesta || stato.fwRinunciato) {
    stato.trivoMancante = false;
    return;
  }
  try {
    const s = await invoke('firmware_situazione');
    stato.trivoMancante = s !== null && typeof s === 'object' && s.trivo_presente === false;
  } catch {
    stato.trivoMancante = false;
  }
}

// The rows shown go, with what was said about their reading.
function dimenticaRighe() {
  stato.righeQvr = [];
  stato.bilancio = null;
  stato.selezione.clear();
  stato.ancora = null;
  stato.LISTE = null;
  stato.ultimaLettura = null;
  stato.letturaDiPrima = false;
  stato.copiaNonTenuta = null;
  stato.fermataLettura = null;
  mostraEta();
}

// Another board than the last one seen. The engine follows the board on
// the cable; the rows shown are never another board's under its name. With
// pending Program changes the rows and changes stay, kept for their board
// (the band over the rows and the bar say whose they are; Sync refuses),
// until it comes back or the user reads this one. Without, the rows go and
// this board's own last reading takes their place, if it has one.
async function nuovaScheda(serie) {
  const prima = stato.unitaConosciuta;
  const tenute = stato.righeQvr.length > 0 && prima !== null && programmiInSospeso();
  if (tenute && stato.righeDi === null) {
    // Its Set List changes are counted while the engine still has it in
    // use: they stay in its library whatever is read here, and the band says
    // so.
    await contaListeDaScrivere();
    stato.righeDi = { serie: prima, nome: nomeDellaScheda(prima), liste: [...stato.listeDaScrivere] };
  }
  const tornate = stato.righeDi !== null && stato.righeDi.serie === serie;
  const via = !tornate && !tenute;
  // The rows that go are gone from the screen before anything names the
  // new board.
  if (via) {
    stato.righeDi = null;
    if (stato.righeQvr.length > 0) {
      dimenticaRighe();
      disegna();
    }
  }
  stato.unitaConosciuta = serie;
  memoria.scrivi('unita', serie);
  await invoke('ricorda_unita', { serie });
  // The bar names the board of the rows from their first drawing: the
  // answer about this board's unit comes before any of its rows.
  await guardaUnita(serie);
  // The Set List changes pending from now on are this board's.
  await contaListeDaScrivere();
  if (tornate) stato.righeDi = null;
  else if (via) await riprendiCache();
  mostraNomeUnita();
  mostraSerie();
  disegna();
}

// One poll. A missing instrument is a condition; an exception is a fault,
// and is said as one, never as "No Quiverel connected".
export async function cercaStrumento() {
  if (chiUsaLoStrumento() !== null) return false;
  try {
    // While another program (a copy of this app or any other) holds the
    // port, the poll asks whether it still does: the first poll that finds
    // it free reads by itself.
    const altra = portaTenuta(stato.fermataLettura);
    const r = altra ? await invoke('cerca', { guarda_porta: true }) : await invoke('cerca');
    // A job may have begun while the question was on its way: until it
    // ends, the board on the cable is the job's business.
    if (chiUsaLoStrumento() !== null) return false;
    if (r !== null && typeof r === 'object') {
      if (altraScheda(r)) dimenticaCollegamento();
      stato.schedaVista = { serie: r.serie, porta: r.porta };
      await guardaTrivo(r);
    }
    // A reading may have begun while the questions were on their way.
    if (chiUsaLoStrumento() !== null) return false;
    if (r !== null && typeof r === 'object') {
      const modoCambiato = modoDellaScheda(null);
      // The engine follows a new board first, so that its unit is the one
      // asked about.
      if (r.serie !== stato.unitaConosciuta) await nuovaScheda(r.serie);
      const unita = trovato(r);
      if (modoCambiato) magoAlModo();
      const pronto = !stato.fwInCorso && !fwNonGestito();
      if (pronto && stato.programmaDi !== r.serie && !strumentoOccupato()) chiediProgramma(r.serie);
      if (altra && r.occupata === false) azzeraLetturaAutomatica();
      if (!stato.lettoDaSolo && pronto) {
        // With the list of instruments lost, the reading would be filed under
        // a new folder before the user says which one is this board's: it
        // waits for the answer, and runs at the poll that follows it.
        await unita;
        if (!stato.lettoDaSolo && !programmiInSospeso() && !strumentoOccupato() && !unitaDaDecidere()) {
          stato.lettoDaSolo = true;
          leggi({ daSolo: true });
        }
      }
      return true;
    }
    // A clean answer that no instrument is there ends an earlier fault.
    stato.errore = null;
    const aggiornamento = await guardaAggiornamento();
    // A job may have begun while the question was on its way.
    if (chiUsaLoStrumento() !== null) return false;
    perso(aggiornamento);
    return false;
  } catch (e) {
    stato.errore = testoErrore(e);
    console.error('cercaStrumento:', e);
  }
  perso();
  return false;
}

// ---------------------------------------------------------------------------
// Firmware catalogue dot

async function guardaCatalogo() {
  if (!stato.catalogoElenco && !stato.catalogoChiesto) {
    stato.catalogoChiesto = true;
    try {
      stato.catalogoElenco = await invoke('firmware_disponibili');
    } catch {
      stato.catalogoMancato = true;
      aggiornaBottoneFw();
      return;
    }
  }
  mostraNovita();
}

function mostraNovita() {
  const elenco = stato.catalogoElenco;
  const novita = Array.isArray(elenco) && elenco.length > 0 ? piuNuova(elenco) : null;
  stato.fwNovita = novita && (stato.fwVersione === null || piuRecente(novita.versione, stato.fwVersione)) ? novita : null;
  aggiornaBottoneFw();
}

// What the wizard's own look at the firmware list found (null: the list
// could not be had): the bar's offer says what is true now, not what the
// look at start found.
export function catalogoVisto(elenco) {
  stato.catalogoChiesto = true;
  stato.catalogoElenco = Array.isArray(elenco) ? elenco : null;
  mostraNovita();
}

// The newest entry; on a tie the earlier one in catalogue order.
function piuNuova(elenco) {
  return elenco.reduce((a, b) => (piuRecente(b.versione, a.versione) ? b : a));
}

// ---------------------------------------------------------------------------
// Reading

// A refusal before any job starts: said when the user asked, silent when the
// poll did (it asks again later).
function rifiutata(daSolo) {
  if (daSolo) stato.lettoDaSolo = false;
  else avvisa(esc(OCCUPATO));
}

// The reading is filed under the board's unit, which the user has still to
// choose: the poll's reading waits for the answer, the user's is refused.
function rifiutataSenzaUnita(daSolo) {
  if (daSolo) stato.lettoDaSolo = false;
  else avvisa(esc(UNITA_DA_DECIDERE));
}

// What a reading over pending work drops (`perse`, in words), and why. Rows
// kept for another board are not the one on the cable's; its Set List
// changes stay in its library, and are said to stay.
function testoRilettura(perse) {
  const altra = stato.righeDi;
  if (altra === null || !programmiInSospeso()) {
    return `This will drop ${perse}: the reading puts what the instrument holds in their place.`;
  }
  let testo = `This will drop ${perse}. These rows are the Programs of “${altra.nome}”, `
    + `not of the Quiverel on the cable, “${nomeDellaScheda(stato.unitaConosciuta)}”.`;
  const sue = Array.isArray(altra.liste) ? altra.liste : [];
  if (sue.length > 0) {
    testo += ` Your changes to Set ${plurale(sue.length, 'List')} ${sue.map((n) => 'L' + n).join(', ')} `
      + `stay, kept for “${altra.nome}”.`;
  }
  return testo;
}

// The reading holds the instrument from the click to the end of the steps
// that follow it (the curves, the Set Lists), and says so on its button all
// along: the gate is taken and the button switched off in the same event,
// so a second click, a key or the poll meanwhile starts nothing. It ends as
// asked with the Programs read and kept as a backup, and the Set Lists read
// or kept as they should be; anything else is left on screen to be seen.
// `daSolo`: the poll's automatic reading.
export async function leggi({ daSolo = false } = {}) {
  if (unitaDaDecidere()) {
    rifiutataSenzaUnita(daSolo);
    return;
  }
  // The reading that runs by itself keeps the Set List changes: it asks
  // only about what it drops.
  if (daSolo ? programmiInSospeso() : lavoroInSospeso()) {
    const liste = daSolo ? [] : stato.listeDaScrivere;
    const testo = testoRilettura(cosaSiPerde(stato.bilancio ? stato.bilancio.da_scrivere : 0, liste));
    if (!(await conferma('Read again?', testo, 'Read anyway', { annullaPredefinito: true }))) return;
    // The user has said yes: a question the poll put meanwhile is waited
    // for, not met with the busy text.
    await turnoLibero();
  }
  let finita = true;
  const fine = ({ daVedere = false } = {}) => {
    if (finita) return;
    finita = true;
    lasciaStrumento('lettura', { daVedere });
    stato.letturaInCorso = false;
    mostraLettura();
  };
  let daVedere = true;
  try {
    if (!prendiStrumento('lettura')) {
      rifiutata(daSolo);
      return;
    }
    finita = false;
    stato.letturaInCorso = true;
    mostraLettura();
    if (await leggiProgrammi(daSolo, fine)) {
      await leggiEMandaCurve();
      const liste = await leggiAncheLeListe(daSolo);
      daVedere = stato.copiaNonTenuta !== null || !liste;
    }
  } finally {
    fine({ daVedere });
  }
}

// The Programs: answers true when they were read. `fine` gives the
// instrument back; a reading that did not go calls it before the pane says
// why, so that the pane is drawn with the instrument free.
async function leggiProgrammi(daSolo, fine) {
  const fermataPrima = stato.fermataLettura;
  stato.fermataLettura = null;
  await ricordaDovEra();
  $('barraI').style.width = '0%';
  $('barra').style.display = '';
  stato.righeQvr = [];
  stato.bilancio = null;
  stato.selezione.clear();
  // A key that acts on "the row last chosen" must find none: the rows are
  // gone until the reading brings them back.
  stato.ancora = null;
  disegna();
  let errore = null;
  try {
    const r = await invoke('leggi');
    stato.righeQvr = r.righe;
    stato.righeDi = null;
    mostraNomeUnita();
    mostraSerie();
    stato.ultimaLettura = r.letto * 1000;
    stato.letturaDiPrima = false;
    // The reading stands without its backup; why stays on its line until
    // the next reading.
    stato.copiaNonTenuta = typeof r.copia_non_tenuta === 'string' ? r.copia_non_tenuta : null;
    // A write that stopped half-way stays unfinished through a reading.
    stato.interrotta = r.interrotta ?? null;
    ricordaLettura(r);
  } catch (e) {
    errore = testoErrore(e);
  }
  $('barra').style.display = 'none';
  mostraEta();
  mostraLampada();
  if (errore !== null) {
    // The poll's own reading meeting a busy instrument says nothing.
    fine({ daVedere: !(daSolo && eOccupato(errore)) });
    // After a failure the engine still holds the working bank: its rows come
    // back so that pending changes stay in sight.
    try {
      stato.righeQvr = await invoke('elenco');
    } catch {
      stato.righeQvr = [];
    }
    // Why it stopped stays in the pane, over the rows left in sight or in
    // their place, whatever draws it meanwhile, until a reading goes or the
    // instrument goes away. A reading that never began changed nothing: the
    // reason of the one before still holds.
    stato.fermataLettura = eOccupato(errore) ? fermataPrima : errore;
    mostraLampada();
    await aggiorna();
    if (eOccupato(errore)) rifiutata(daSolo);
    return false;
  }
  await aggiorna();
  await rimettiDovEra();
  return true;
}

// The curves are part of the backup: read on any firmware, and a failure
// never makes a good reading of the Programs look broken.
async function leggiEMandaCurve() {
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

// Set List changes not yet written are the user's work, kept in the library
// across starts: the reading that runs by itself keeps the lists that hold
// them and takes the others from the instrument, and says so, once; a Read
// the user confirmed replaces them all. While which lists hold such changes
// is not known, it keeps them all and says why. Answers whether the lists
// went as they should (read, or not to be read now).
async function leggiAncheLeListe(daSolo) {
  if (stato.scollegato || fwNonGestito() || stato.fwInCorso || stato.righeQvr.length === 0) return true;
  // What is said of this board's lists stands while it is the one in use.
  const serie = stato.unitaConosciuta;
  const suaScheda = () => stato.unitaConosciuta === serie;
  let tieni = [];
  if (daSolo) {
    await contaListeDaScrivere();
    if (stato.listeNonContate !== null) {
      avvisaOEsito('Programs read, Set Lists not', 'Programs read. Your Set Lists are kept as they are, not read from the instrument: '
        + `which of them hold changes not yet written could not be told (${stato.listeNonContate}).`, suaScheda);
      // The lists' positions follow their sounds into the slots just read.
      if (stato.LISTE !== null) await caricaListe();
      return false;
    }
    tieni = [...stato.listeDaScrivere];
  }
  try {
    stato.LISTE = await invoke('liste_dallo_strumento', { tieni });
    disegnaListe();
    // Once one of them is written, or another board is in use, the notice
    // is no longer true.
    const ancoraDaScrivere = () => suaScheda() && tieni.every((n) => stato.listeDaScrivere.includes(n));
    if (tieni.length > 0) avvisa(esc(`Programs read. ${listeTenute(tieni)}`), ancoraDaScrivere);
    return true;
  } catch (e) {
    avvisaOEsito('Programs read, Set Lists not', 'Programs read; Set Lists not: ' + testoErrore(e));
    return false;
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
  $('btnFasciaLeggi').addEventListener('click', () => leggi());
  $('btnVuotoRiprova').addEventListener('click', () => {
    stato.tentativiVersione = 0;
    stato.ultimoTentativoVersione = 0;
    stato.fwRinunciato = false;
    stato.fwErrore = null;
    cercaStrumento();
  });
}
