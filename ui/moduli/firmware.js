// Layer: flows.
// The firmware wizard's run: from the choice of an image to the instrument
// back on its new firmware, with a full backup first; the run kept for an
// instrument left in update mode; the five steps; the question before the
// sheet goes while the check after an install is due. Two of its steps are
// done by a person (entering update mode, switching off and on); the wizard
// only notices them, by watching which USB device is there (vigile.js, with
// its hold on the instrument).

import { $, invoke, listen, memoria, testoErrore } from './ponte.js';
import { esc } from './testo.js';
import { stato } from './stato.js';
import { segnaDaVedere } from './turno.js';
import { UNITA_DA_DECIDERE, unitaDaDecidere } from './condizioni.js';
import {
  apriFoglio, avanzaLavoro, chiudiFogli, chiudiOAvvisa, chiudiSeInVista, fineLavoro, fineTrattenuto, lavoro,
  quandoChiedePrima, quandoSiChiudono, quandoTrattenuto, segnoInVista,
} from './fogli.js';
import { mandaCurve } from './curve.js';
import {
  cediStrumento, fwBottone, fwFermaVigile, fwInstalla, fwNota, fwRiapriPorta, fwTermina, fwVigila, sulCavo, tieniStrumento,
} from './vigile.js';
import { catalogoVisto } from './strumento.js';
import { aggiornaBottoneFw } from './barra.js';
import {
  FW_FASE, FW_PASSI, TRIVO_ASSENTE, fwDisegna, fwIdx, fwOrdina, fwRiavvioAutomatico,
  fwRigaScelta, fwTestoElencoMancato, fwTestoInstallazione, fwTestoVerifica, testoTrivoMancante,
} from './passi.js';

const FW_ATTESA_RITORNO_MS = 40000;
const FW_PAUSA_PASSI_MS = 900;
// Where the page keeps the image and the copy of the last run that went
// on to update mode, for an instrument left there when the program ended.
const FW_CORSA_RICORDATA = 'firmware';

const NON_PRESO = '<b>It is still in update mode: the update did not take.</b> '
  + 'The image and the copy from step 1 are still here: install it again.';

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// ---------------------------------------------------------------------------
// What the run has seen

// Whether a board is in update mode, as the run sees it: one fact, which
// the poll keeps while no run holds the instrument.
function vistoInAggiornamento(quale) {
  stato.inAggiornamento = quale;
  aggiornaBottoneFw();
}

// ---------------------------------------------------------------------------
// The run kept for an instrument left in update mode

function ricordaCorsa() {
  const F = stato.FW;
  if (!F.scaricata || !stato.unitaConosciuta) return;
  memoria.scrivi(FW_CORSA_RICORDATA, JSON.stringify({
    serie: stato.unitaConosciuta,
    scaricata: F.scaricata,
    sha256: F.scelta ? F.scelta.sha256 : '',
    fotografia: F.fotografia,
    curvePrima: F.curvePrima,
    listePrima: F.listePrima,
    tentata: F.tentata,
  }));
}

function dimenticaCorsa() {
  memoria.scrivi(FW_CORSA_RICORDATA, '');
}

// The kept run of this unit, or null.
function corsaRicordata() {
  let n;
  try {
    n = JSON.parse(memoria.leggi(FW_CORSA_RICORDATA) || 'null');
  } catch {
    return null;
  }
  if (!n || typeof n !== 'object' || !stato.unitaConosciuta || n.serie !== stato.unitaConosciuta) return null;
  if (!n.scaricata || typeof n.scaricata.percorso !== 'string' || typeof n.scaricata.versione !== 'string') return null;
  return n;
}

// ---------------------------------------------------------------------------
// Opening and the choice

function fwReset() {
  fwTermina();
  const F = stato.FW;
  F.i = 0;
  F.stati = FW_PASSI.map(() => 'attesa');
  F.note = FW_PASSI.map(() => '');
  F.fotografia = null;
  F.curvePrima = null;
  F.curveDopo = null;
  F.listePrima = null;
  F.listeDopo = null;
  F.elenco = null;
  F.scaricata = null;
  F.scelta = null;
  F.scaricando = false;
  F.listaAttiva = false;
  F.ripresa = null;
  F.tentata = false;
  F.senzaImmagine = false;
  F.ultimaInstallata = null;
  F.visto = null;
  F.domandaChiusura = false;
  F.chiudiComunque = false;
}

// Opening it again while TRIVO installs shows that run; otherwise the run
// ends and the wizard starts afresh, so that nothing chosen earlier is
// installed by a gesture made later. Starting afresh between the install
// and its check drops the check as surely as closing does: the same
// question first.
export async function apriFirmware() {
  if (fwInstalla()) {
    apriFoglio('sheetFirmware');
    return;
  }
  if (chiediPrimaDiChiudere()) return;
  fwReset();
  $('fwLista').hidden = true;
  $('fwLista').innerHTML = '';
  $('fwOra').hidden = true;
  fwBottone('', null);
  apriFoglio('sheetFirmware');
  const giro = stato.FW.giro;
  let s = null;
  try {
    s = await invoke('firmware_situazione');
  } catch {
    // nothing known: TRIVO counts as present and no last image is named
  }
  if (giro !== stato.FW.giro) return;
  const F = stato.FW;
  F.trivo = !(s && s.trivo_presente === false);
  F.visto = s;
  // Only when it is not also there in normal mode: then the run starts
  // from that one, and step 2 keeps another unit out. What the wizard sees
  // now is the fact the main window draws as well.
  vistoInAggiornamento(s && s.bootloader && !s.collegato ? (s.bootloader.e_la_mia ? 'mia' : 'altra') : null);
  F.ultimaInstallata = s && s.ultima_installata ? s.ultima_installata : null;
  $('fwPassi').hidden = true;
  $('fwScelta').hidden = false;
  $('fwSceltaN').innerHTML = '';
  fwDisegna();
  // Another unit's board gets no image from this run: it is only told, and
  // looked at again once the person has done something about it.
  if (stato.inAggiornamento === 'altra') {
    fwBottone('Look again', apriFirmware);
    return;
  }
  // Said first: without the tool neither a backup nor update mode leads anywhere.
  if (!F.trivo) {
    notaScelta(testoTrivoMancante(' class="rosso"'));
    fwBottone('Try again', apriFirmware);
    return;
  }
  if (stato.inAggiornamento === 'mia') fwRipresa();
  else fwScegli();
}

function notaScelta(html) {
  $('fwSceltaN').innerHTML = html;
}

async function fwScegli() {
  const F = stato.FW;
  const giro = F.giro;
  F.elenco = null;
  // A list shown before takes no clicks any more: it goes, rather than
  // stand dead under what this look finds.
  F.listaAttiva = false;
  $('fwLista').hidden = true;
  $('fwLista').innerHTML = '';
  fwBottone('', null);
  notaScelta('Looking for published firmware…');
  let elenco;
  try {
    elenco = await invoke('firmware_disponibili');
  } catch (e) {
    catalogoVisto(null);
    if (giro !== F.giro) return;
    notaScelta(fwTestoElencoMancato(testoErrore(e)));
    fwBottone('Try again', fwScegli);
    return;
  }
  catalogoVisto(elenco);
  if (giro !== F.giro) return;
  if (!Array.isArray(elenco) || elenco.length === 0) {
    notaScelta('<b class="rosso">No firmware has been published yet.</b>');
    fwBottone('Try again', fwScegli);
    return;
  }
  F.elenco = fwOrdina(elenco);
  notaScelta('Choose which one to install. The newest is on top.');
  $('fwLista').innerHTML = F.elenco.map(fwRigaScelta).join('');
  F.listaAttiva = true;
  $('fwLista').hidden = false;
}

async function fwScegliVoce(k) {
  const F = stato.FW;
  const voce = F.elenco ? F.elenco[k] : null;
  // One choice per list: a list shown again after a failure takes no clicks.
  if (!voce || F.scaricando || !F.listaAttiva) return;
  // The image is saved in the unit's folder, and step 1 files its copy
  // there: neither starts a folder of its own before the user says which
  // unit this is. The list stays, for once that is said.
  if (unitaDaDecidere()) {
    notaScelta(`<b class="rosso">${esc(UNITA_DA_DECIDERE)}</b>`);
    return;
  }
  const giro = F.giro;
  F.scaricando = true;
  F.listaAttiva = false;
  $('fwLista').hidden = true;
  notaScelta(`Downloading and checking ${esc(voce.file)}…`);
  let scaricata;
  try {
    const cartella = await invoke('cartella_firmware');
    scaricata = await invoke('firmware_scarica', { voce, cartella });
  } catch (e) {
    if (giro !== F.giro) return;
    F.scaricando = false;
    notaScelta(`<b class="rosso">${esc(testoErrore(e))}</b>`);
    $('fwLista').hidden = false;
    fwBottone('Try again', fwScegli);
    return;
  }
  if (giro !== F.giro) return;
  F.scaricando = false;
  F.scaricata = scaricata;
  F.scelta = voce;
  notaScelta(`<b>${esc(scaricata.versione)}</b> ready. Fingerprint matches, and the file itself checks out: `
    + `${esc(scaricata.record)} records, ${esc(scaricata.blocchi)} blocks, `
    + `${esc(scaricata.primo_indirizzo)}–${esc(scaricata.ultimo_indirizzo)}.`
    + (scaricata.avviso ? ` <span class="fw-avviso">${esc(scaricata.avviso)}</span>` : ''));
  if (F.ripresa) {
    riprendi();
    return;
  }
  $('fwPassi').hidden = false;
  F.i = 0;
  fwEsegui();
}

// ---------------------------------------------------------------------------
// An instrument found in update mode when the wizard opens: the update that
// took it there did not finish (or it was put there by hand). No copy can be
// read from it now; the newest copy of the unit is from before, and the
// image the last run checked may still be in the unit's folder.

// The copy to compare with afterwards: the one the interrupted run took,
// while it can still be read, else the newest that can. A damaged copy
// would make the check after the update fail however well it went.
function copiaDaConfrontare(copie, nota) {
  const leggibili = copie.filter((c) => c && typeof c.id === 'string' && (c.danneggiata === null || c.danneggiata === undefined));
  return (nota && leggibili.find((c) => c.id === nota.fotografia)) ?? leggibili[0] ?? null;
}

const NESSUNA_COPIA = 'There is no copy of this Quiverel to compare with afterwards.';
const COPIE_ILLEGGIBILI = 'No copy of this Quiverel can be read, so there is nothing to compare with afterwards.';

async function fwRipresa() {
  const F = stato.FW;
  const giro = F.giro;
  notaScelta('Looking for the image and the copy from before…');
  let copie = [];
  try {
    const r = await invoke('copie');
    if (Array.isArray(r)) copie = r;
  } catch {
    // no copy to compare with afterwards; the update itself does not need one
  }
  if (giro !== F.giro) return;
  const nota = corsaRicordata();
  // A run noted before this was kept said nothing of it: it counts as tried.
  F.tentata = Boolean(nota) && nota.tentata !== false;
  const copia = copiaDaConfrontare(copie, nota);
  F.senzaCopia = copie.length > 0 ? COPIE_ILLEGGIBILI : NESSUNA_COPIA;
  let immagine = false;
  if (nota) {
    try {
      await invoke('firmware_immagine', { percorso: nota.scaricata.percorso });
      immagine = true;
    } catch {
      // gone or changed since: it is downloaded again, as for a new one
    }
  }
  if (giro !== F.giro) return;
  F.ripresa = { copia, nota: immagine ? nota : null };
  if (!immagine) {
    F.senzaImmagine = true;
    fwDisegna();
    fwScegli();
    return;
  }
  const versione = `<b>${esc(nota.scaricata.versione)}</b>`;
  notaScelta(copia
    ? `The image of ${versione} checked for this Quiverel is still here, and so is the safety copy of ${esc(copia.quando)}. `
      + 'Installing it finishes the update; then everything is compared with that copy.'
    : `The image of ${versione} checked for this Quiverel is still here. ${F.senzaCopia}`);
  fwBottone(F.tentata ? 'Install again' : 'Install', () => {
    F.scaricata = nota.scaricata;
    F.scelta = { versione: nota.scaricata.versione, sha256: nota.sha256 };
    riprendi();
  }, { installa: true });
}

// Steps 1 and 2 are behind it: on with the installation.
function riprendi() {
  const F = stato.FW;
  const { copia, nota } = F.ripresa;
  F.fotografia = copia ? copia.id : null;
  // The fingerprints read before belong to that copy only.
  const stessa = nota && copia && nota.fotografia === copia.id;
  F.curvePrima = stessa ? nota.curvePrima ?? null : null;
  F.listePrima = stessa ? nota.listePrima ?? null : null;
  F.stati[fwIdx('copia')] = 'fatto';
  F.note[fwIdx('copia')] = copia
    ? `The copy of ${esc(copia.quando)}, from before the update that did not finish.`
    : F.senzaCopia;
  F.stati[fwIdx('boot')] = 'fatto';
  F.note[fwIdx('boot')] = 'It is already in update mode.';
  $('fwLista').hidden = true;
  $('fwPassi').hidden = false;
  F.i = fwIdx('manda');
  fwEsegui();
}

// ---------------------------------------------------------------------------
// Running the steps

// A stopped step is for the user to see (a close of the window waiting for
// the run gives way to it). Its button installs when it runs the install
// step again.
function fwFerma(k, nota, bottone, azione = fwEsegui) {
  const F = stato.FW;
  F.note[k] = nota;
  F.stati[k] = 'guasto';
  segnaDaVedere();
  // A stopped step leaves the instrument to the rest of the page.
  cediStrumento();
  fwDisegna();
  const installa = azione === installaDiNuovo || (azione === fwEsegui && k === fwIdx('manda'));
  fwBottone(bottone, azione, { installa });
}

function fwEsegui() {
  const F = stato.FW;
  if (F.i >= FW_PASSI.length) return Promise.resolve();
  return eseguiPasso(FW_AZIONI[FW_PASSI[F.i].id]);
}

// An engine text as a stopped step's note: the reason in bold, then what
// the tool printed last, one line each (run together they read as one).
function notaDiErrore(testo) {
  const [perche, ...righe] = String(testo).split('\n');
  const dette = righe.filter((r) => r.trim() !== '');
  const coda = dette.length > 0 ? `<br><span class="fw-righe">${dette.map(esc).join('<br>')}</span>` : '';
  return `<b>${esc(perche)}</b>${coda}`;
}

// Runs the current step as `azione`: its whole action, or, to look again,
// the part that follows the person's gesture.
async function eseguiPasso(azione) {
  const F = stato.FW;
  const k = F.i;
  const giro = F.giro;
  F.stati[k] = 'corso';
  F.note[k] = '';
  fwDisegna();
  fwBottone('', null);
  try {
    if (!(await tieniStrumento(giro))) return;
    await azione();
  } catch (e) {
    if (giro === F.giro && F.i === k) fwFerma(k, notaDiErrore(testoErrore(e)), 'Try again');
  } finally {
    // The installation holds the sheet until its step is over.
    fineTrattenuto();
  }
}

function fwFatto(nota) {
  const F = stato.FW;
  const k = F.i;
  if (nota !== undefined) F.note[k] = nota;
  F.stati[k] = 'fatto';
  // The check has run: nothing is left to ask about.
  if (k === FW_PASSI.length - 1) domandaVia();
  fwDisegna();
  if (k === FW_PASSI.length - 1) {
    cediStrumento();
    fwBottone('Done', chiudiFogli);
    return;
  }
  fwBottone('', null);
  const giro = F.giro;
  F.prossimo = giro;
  setTimeout(() => {
    if (F.prossimo === giro) F.prossimo = null;
    if (giro === F.giro && F.i === k) fwAvantiDaSolo();
  }, FW_PAUSA_PASSI_MS);
}

function fwAvantiDaSolo() {
  stato.FW.i += 1;
  fwEsegui();
}

// Cancel, offered while a step waits for the person: the run ends and the
// wizard starts again from its beginning.
function fwAnnulla() {
  // Starting over between the install and its check drops the check as
  // surely as closing does.
  if (chiediPrimaDiChiudere()) return;
  fwTermina();
  apriFirmware();
}

// Leaving the sheet ends the run, except while TRIVO installs: a watch
// left running behind a closed sheet would install what was chosen earlier
// as soon as the instrument entered update mode for any reason.
function fwFoglioChiuso() {
  if ($('sheetFirmware').hidden || fwInstalla() || stato.FW.sottoDomanda) return;
  fwTermina();
}

// A question over the wizard (the window's close question) never ends its
// run: the sheet is covered, not left, and shows again when the question
// goes and the window stays.
export function fwSottoDomanda() {
  if ($('sheetFirmware').hidden) return false;
  stato.FW.sottoDomanda = true;
  return true;
}

export function fwDopoLaDomanda(resta) {
  stato.FW.sottoDomanda = false;
  if (resta) apriFoglio('sheetFirmware');
}

// Once the image is on the instrument, the check against the safety copy
// is the only thing that says nothing was lost, and nothing runs it later:
// the sheet does not go away before it without asking. Not when there is
// no copy to compare with, nor when the image did not take (the check waits
// for the next install).
function verificaDaFare() {
  const F = stato.FW;
  const stati = (id) => F.stati[fwIdx(id)];
  if (stati('manda') !== 'fatto' || stati('verifica') === 'fatto' || F.fotografia === null) return false;
  return !(stati('riavvia') === 'guasto' && stato.inAggiornamento === 'mia');
}

// Asked from every way the sheet goes away; the default answer keeps it.
function chiediPrimaDiChiudere() {
  const F = stato.FW;
  if ($('sheetFirmware').hidden || F.chiudiComunque || !verificaDaFare()) return false;
  F.domandaChiusura = true;
  fwDisegna();
  $('fwResta').focus();
  return true;
}

// A close of the window waits for the step that works the instrument now
// ('copia', 'manda', 'verifica'; null while the wizard waits for the
// person or holds nothing), then asks the wizard's question while the
// check after the install is due: true when it was put.
export function fwLavoroInCorso() {
  const F = stato.FW;
  const id = F.tiene === null || F.stati[F.i] !== 'corso' ? null : FW_PASSI[F.i].id;
  return ['copia', 'manda', 'verifica'].includes(id) ? id : null;
}

export const fwChiediPrimaDellaChiusura = () => chiediPrimaDiChiudere();
export const fwVerificaDovuta = () => verificaDaFare();
export const fwDomandaAperta = () => stato.FW.domandaChiusura;
export const fwChiusoSenzaVerifica = () => stato.FW.chiudiComunque;

// The question goes, answered or by itself (the check has run, the image
// did not take): the focus it held, which would fall to the page and leave
// Enter to the sheet's default, goes to Close.
function domandaVia() {
  const F = stato.FW;
  if (!F.domandaChiusura) return;
  const fuoco = document.activeElement;
  const suDiLei = !(fuoco instanceof Element) || fuoco === document.body || $('fwDomanda').contains(fuoco);
  F.domandaChiusura = false;
  fwDisegna();
  if (suDiLei && !$('sheetFirmware').hidden) $('fwChiudi').focus();
}

function restaAperto() {
  domandaVia();
}

function chiudiSenzaVerifica() {
  const mio = segnoInVista();
  if (!mio) return;
  const F = stato.FW;
  F.domandaChiusura = false;
  F.chiudiComunque = true;
  chiudiSeInVista(mio);
}

// ---------------------------------------------------------------------------
// The five steps

async function passoCopia() {
  const F = stato.FW;
  const giro = F.giro;
  // The copy and the run's notes are filed under the board's unit.
  if (unitaDaDecidere()) throw new Error(UNITA_DA_DECIDERE);
  fwNota('copia', 'Opening the port…');
  await sulCavo('firmware_riconnetti');
  if (giro !== F.giro) return;
  fwNota('copia', 'Reading every program…');
  const copia = await sulCavo('copia_adesso');
  if (giro !== F.giro) return;
  F.fotografia = copia.id;
  const programmi = `<b>${esc(copia.posizioni)} programs</b>`;
  fwNota('copia', `Copy of ${programmi} kept. Now the calibrations…`);
  const inizio = Date.now();
  try {
    F.curvePrima = await sulCavo('leggi_curve');
  } catch (e) {
    if (giro !== F.giro) return;
    fwFatto(`${programmi} are safe. The calibrations could not be read (${esc(testoErrore(e))}), `
      + 'so step 5 will not be able to compare them.');
    return;
  }
  if (giro !== F.giro) return;
  mandaCurve(F.curvePrima, (Date.now() - inizio) / 1000);
  fwNota('copia', `Copy of ${programmi} and the calibrations kept. Now the Set Lists…`);
  let parte;
  if (stato.fwVersione === null) {
    // An older instrument keeps the tool silent until its time-out.
    parte = '. The firmware version is unknown, so the Set Lists were not read';
  } else {
    try {
      F.listePrima = await sulCavo('firmware_liste', { fotografia: F.fotografia });
      parte = ', and the Set Lists';
    } catch (e) {
      parte = `. The Set Lists could not be read (${esc(testoErrore(e))}), so step 5 will not compare them`;
    }
    if (giro !== F.giro) return;
  }
  fwFatto(`${programmi}, the calibrations${parte} are safe (${esc(copia.quando)}).`);
}

function passoBoot() {
  // From here on the instrument may be left in update mode.
  ricordaCorsa();
  fwNota('boot', 'Watching the USB…');
  fwVigila((s) => {
    if (!s || !s.bootloader) return;
    fwFermaVigile();
    // Sending the image to another instrument must be impossible.
    if (!s.bootloader.e_la_mia) {
      fwFerma(fwIdx('boot'), 'A Quiverel is in update mode, but its serial does not match the unit this started on. '
        + '<b>Nothing was sent.</b> If two are plugged in, unplug the other one.', 'Look again');
      return;
    }
    fwFatto(`In update mode, and it is the same unit (<code>${esc(s.bootloader.serie_corta ?? '')}</code>).`);
  }, 'boot', fwFerma);
}

async function passoManda() {
  const F = stato.FW;
  const giro = F.giro;
  if (!F.scaricata) throw new Error('No image was downloaded.');
  if (!F.trivo) throw new Error(TRIVO_ASSENTE);
  F.tentata = true;
  ricordaCorsa();
  lavoro('Installing the firmware', 'Do not unplug usb or turn off Quiverel. Wait for UP1, UP2, UP3 to complete.');
  try {
    await sulCavo('firmware_spedisci', { percorso: F.scaricata.percorso });
  } finally {
    fineLavoro();
  }
  try {
    await invoke('firmware_annota', { versione: F.scaricata.versione, sha256: F.scelta ? F.scelta.sha256 : '' });
  } catch {
    // the log of installed images is a record, not part of the update
  }
  if (giro !== F.giro) return;
  fwFatto('<b>Do not unplug usb or turn off Quiverel.</b> Wait for UP1, UP2, UP3 to complete.');
}

// Back to step 3 with the same image, the same copy and fingerprints.
function installaDiNuovo() {
  const F = stato.FW;
  for (let k = fwIdx('manda'); k < FW_PASSI.length; k++) {
    F.stati[k] = 'attesa';
    F.note[k] = '';
  }
  F.i = fwIdx('manda');
  fwEsegui();
}

function passoRiavvia() {
  const F = stato.FW;
  const k = fwIdx('riavvia');
  const giro = F.giro;
  let visto = false;
  fwNota('riavvia', 'Waiting for it to come back…');
  fwBottone('', null);
  const vigile = { id: null };
  setTimeout(() => {
    if (giro !== F.giro || F.i !== k || F.vigile !== vigile.id || F.vigile === null) return;
    let nota;
    if (visto) nota = 'It went away and has not come back. Turn the Quiverel on.';
    else if (fwRiavvioAutomatico()) nota = 'It has not come back yet. Turn the Quiverel off and on again.';
    else nota = 'Still waiting. If UP1, UP2, UP3 are done, turn the Quiverel off and on.';
    F.note[k] = nota;
    fwDisegna();
    fwBottone('Check again', fwEsegui);
  }, FW_ATTESA_RITORNO_MS);
  fwVigila(async (s) => {
    // Seen gone first: an instrument that never went away has not restarted.
    if (!s.collegato && !s.bootloader) {
      visto = true;
      return;
    }
    // Gone, and back as this unit in update mode: the image did not take.
    if (visto && !s.collegato && s.bootloader && s.bootloader.e_la_mia) {
      vistoInAggiornamento('mia');
      fwFermaVigile();
      // Nothing is left to check until the next install: the question
      // would say the firmware is installed.
      domandaVia();
      fwFerma(k, NON_PRESO, 'Install again', installaDiNuovo);
      return;
    }
    if (!(s.collegato && visto)) return;
    fwFermaVigile();
    fwBottone('', null);
    await pausa(1200);
    if (giro !== F.giro) return;
    await ritornoRiavvio();
  }, 'riavvia', fwFerma);
  vigile.id = F.vigile;
}

// Step 4 once the instrument is back in normal mode: its port, then the
// version it runs. "Look again" after a port that did not open starts
// here, with the instrument that is there now.
async function ritornoRiavvio() {
  const F = stato.FW;
  const k = fwIdx('riavvia');
  const giro = F.giro;
  try {
    await fwRiapriPorta();
  } catch (e) {
    if (giro === F.giro) fwFerma(k, notaDiErrore(testoErrore(e)), 'Look again', () => eseguiPasso(ritornoRiavvio));
    return;
  }
  if (giro !== F.giro) return;
  // Back in normal mode: the instrument no longer waits for this image.
  dimenticaCorsa();
  vistoInAggiornamento(null);
  fwNota('riavvia', 'It is back. Asking which firmware it is running…');
  let versione = null;
  let errore = null;
  try {
    versione = await sulCavo('firmware_chiedi_versione', { rileggi: true });
  } catch (e) {
    errore = testoErrore(e);
  }
  if (giro !== F.giro) return;
  stato.fwVersione = errore === null && versione ? versione : null;
  if (errore === null && versione === F.scaricata.versione) {
    fwFatto(`<b>Firmware ${esc(versione)} successfully installed.</b>`);
  } else if (errore !== null) {
    fwFatto(`<b>The instrument did not answer which firmware it is running.</b><br>${esc(errore)}`
      + '<br>Step 5 checks the Programs, which is the real verification.');
  } else {
    fwFatto('<b>Cannot verify firmware:</b> probably prior to version 1.1.5. Step 5 checks the Programs.');
  }
}

async function passoVerifica() {
  const F = stato.FW;
  const giro = F.giro;
  // Only an instrument found in update mode, of a unit never copied, has
  // nothing to be compared with.
  if (F.fotografia === null) {
    fwFatto('There is no copy from before the update, so nothing was compared.');
    return;
  }
  fwNota('verifica', 'Opening the port…');
  await fwRiapriPorta();
  if (giro !== F.giro) return;
  fwNota('verifica', 'Reading everything back…');
  try {
    F.curveDopo = await sulCavo('leggi_curve');
  } catch {
    F.curveDopo = null;
  }
  if (giro !== F.giro) return;
  const v = await sulCavo('firmware_verifica',
    { fotografia: F.fotografia, curvePrima: F.curvePrima, curveDopo: F.curveDopo });
  if (giro !== F.giro) return;
  // Last, because it hands the port to TRIVO.
  let confronto = null;
  if (F.listePrima && stato.fwVersione) {
    try {
      F.listeDopo = await sulCavo('firmware_liste', { fotografia: F.fotografia + '-dopo' });
    } catch {
      F.listeDopo = null;
    }
    if (giro !== F.giro) return;
    if (!F.listeDopo) confronto = 'illeggibili';
    else confronto = F.listeDopo === F.listePrima ? 'uguali' : 'diverse';
  }
  fwFatto(fwTestoVerifica(v, confronto));
}

const FW_AZIONI = {
  copia: passoCopia,
  boot: passoBoot,
  manda: passoManda,
  riavvia: passoRiavvia,
  verifica: passoVerifica,
};

// ---------------------------------------------------------------------------
// Progress

// The wizard's share of `avanzamento`: true when the event was drawn here
// (and so nowhere else; start-up routes the event).
export function fwAvanzamento(p) {
  const F = stato.FW;
  // A reading the poll starts once the run has let go is not the wizard's.
  if ($('sheetFirmware').hidden || !FW_FASE.includes(p.fase) || F.tiene === null) return false;
  F.avanz = { fatte: Number(p.fatte) || 0, totali: Number(p.totali) || 0 };
  fwDisegna();
  if (F.avanz.fatte >= F.avanz.totali) {
    setTimeout(() => {
      F.avanz = null;
      fwDisegna();
    }, 500);
  }
  return true;
}

function suFirmwareAvanzamento(ev) {
  const p = ev.payload || {};
  const percento = Number(p.percento) || 0;
  const secondi = Number(p.secondi) || 0;
  avanzaLavoro(Math.min(percento, 100), fwTestoInstallazione(percento, secondi));
}

// The Upload firmware buttons are wired with the other actions.
export function collegaFirmware() {
  $('fwChiudi').addEventListener('click', chiudiOAvvisa);
  $('fwAnnulla').addEventListener('click', fwAnnulla);
  quandoSiChiudono(fwFoglioChiuso);
  quandoTrattenuto(fwInstalla);
  quandoChiedePrima(chiediPrimaDiChiudere);
  $('fwResta').addEventListener('click', restaAperto);
  $('fwSalta').addEventListener('click', chiudiSenzaVerifica);
  $('fwAvanti').addEventListener('click', () => {
    const azione = stato.FW.avanti;
    if (azione) azione();
  });
  $('fwLista').addEventListener('click', (ev) => {
    const riga = ev.target instanceof Element ? ev.target.closest('[data-fw]') : null;
    if (riga) fwScegliVoce(Number(riga.dataset.fw));
  });
  listen('firmware_avanzamento', suFirmwareAvanzamento);
}
