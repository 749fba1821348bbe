// The instrument: the poll that follows it every few seconds, whether its
// firmware is one the page works with, the reading with its progress, the
// cached reading of the unit, and which unit a board belongs to.

import { $, invoke, listen, memoria, testoErrore } from './ponte.js';
import { esc, spunta } from './testo.js';
import { stato } from './stato.js';
import { aggiorna, disegna } from './disegno.js';
import { apriFoglio, avvisa, chiudiFogli, conferma, esito } from './fogli.js';
import { mostraSlot, ricordaDovEra, rimettiDovEra, seguiStrumento } from './selezione.js';
import { fwAvanzamento } from './firmware.js';
import { disegnaListe, mandaCurve } from './liste.js';

export const FW_TENTATIVI_MAX = 4;

export function versioneNumeri(v) {
  return String(v ?? '').split('.').map((p) => {
    const m = /^\d+/.exec(p);
    return m ? parseInt(m[0], 10) : 0;
  });
}

export function piuRecente(a, b) {
  const na = versioneNumeri(a);
  const nb = versioneNumeri(b);
  for (let i = 0; i < Math.max(na.length, nb.length); i++) {
    const x = na[i] ?? 0;
    const y = nb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

export function daQuestaInSu(v, soglia) {
  return Boolean(v) && (v === soglia || piuRecente(v, soglia));
}

export function fwTroppoVecchio() {
  return Boolean(stato.fwVersione) && !daQuestaInSu(stato.fwVersione, stato.FW_MINIMO);
}

export function fwFallito() {
  return Boolean(stato.fwRinunciato) && Boolean(stato.fwErrore);
}

export function fwNonGestito() {
  return stato.fwIgnoto || fwTroppoVecchio() || fwFallito();
}

// Halves round upwards at every step, as the user reads them.
export function daQuanto(t, ora = Date.now()) {
  const s = Math.round((ora - t) / 1000);
  if (s < 90) return 'read just now';
  const m = Math.round(s / 60);
  if (m < 60) return `read ${m} minute${m === 1 ? '' : 's'} ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `read ${h} hour${h === 1 ? '' : 's'} ago`;
  const d = Math.round(h / 24);
  return `read ${d} day${d === 1 ? '' : 's'} ago`;
}

// ---------------------------------------------------------------------------
// Who uses the instrument. One program at a time on the cable: the version
// question, the program question and the reading each take the port, so the
// poll starts none of them while another one runs, and its side effects wait
// while a reading, a write or the firmware wizard holds the instrument
// (`strumentoInUso` names which; the write and the wizard set it too).

export function strumentoOccupato() {
  return stato.strumentoInUso !== null || stato.chiedendoVersione || stato.chiedendoProgramma;
}

// A question that started TRIVO holds the port until it answers; the
// reading waits for it rather than fight it for the cable.
export async function turnoLibero() {
  while (stato.chiedendoVersione || stato.chiedendoProgramma) await new Promise((r) => setTimeout(r, 100));
}

export function lavoroInSospeso() {
  return (stato.bilancio ? Number(stato.bilancio.da_scrivere) || 0 : 0) > 0 || stato.listeDaScrivere.length > 0;
}

// What a reading (or loading another unit's reading) would drop, in words;
// empty when nothing is pending.
export function cosaSiPerde(daScrivere, liste) {
  const parti = [];
  const q = Number(daScrivere) || 0;
  if (q > 0) parti.push(`${q} pending Program change${q === 1 ? '' : 's'}`);
  if (liste.length > 0) {
    parti.push(`your changes to Set List${liste.length === 1 ? '' : 's'} ${liste.map((n) => 'L' + n).join(', ')}`);
  }
  return parti.join(' and ');
}

export function titoloLeggi(porta) {
  if (fwTroppoVecchio()) {
    return `This Quiverel is on firmware ${stato.fwVersione}; ${stato.FW_MINIMO} is the minimum. `
      + 'Update it from Instrument → Firmware Update…';
  }
  if (stato.fwIgnoto) return 'Firmware version unknown. Update it from Instrument → Firmware Update…';
  return porta;
}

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
  if (!stato.fwInCorso || stato.chiedendoVersione || stato.tentativiVersione >= FW_TENTATIVI_MAX) return;
  if (stato.chiedendoProgramma || stato.strumentoInUso !== null) return;
  const ora = Date.now();
  if (stato.tentativiVersione > 0 && ora - stato.ultimoTentativoVersione < 5000) return;
  stato.chiedendoVersione = true;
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
      // The pane says it first, so that the poll below finds it drawn and
      // leaves the notice standing.
      disegna();
      avvisa(esc('I could not ask the firmware version: ' + stato.fwErrore));
    }
  }).finally(() => {
    stato.chiedendoVersione = false;
    cercaStrumento();
  });
}

// Asked once per board and connection, and only with the version settled:
// the verb does not exist on older firmware. The automatic reading waits for
// it, and runs at the poll that follows.
function chiediProgramma(serie) {
  stato.chiedendoProgramma = true;
  stato.programmaDi = serie;
  invoke('programma_corrente').then((slot) => {
    if (slot !== null && slot !== undefined) seguiStrumento(slot);
  }, () => {}).finally(() => {
    stato.chiedendoProgramma = false;
    cercaStrumento();
  });
}

function trovato(r) {
  $('led').classList.add('on');
  const nome = stato.UNITA && stato.UNITA.unita && stato.UNITA.unita.nome ? stato.UNITA.unita.nome : 'Quiverel';
  $('unita').textContent = nome;
  $('unita').title = r.serie ? 'USB serial ' + r.serie : '';
  guardaUnita(r.serie);
  const v = r.versione_firmware;
  if (v) {
    $('fwChip').hidden = false;
    $('fwChip').textContent = 'v' + v;
    $('fwChip').title = `Firmware ${v}, as reported by the instrument`;
  } else {
    $('fwChip').hidden = true;
  }
  $('eta').textContent = stato.ultimaLettura ? daQuanto(stato.ultimaLettura) : 'never read';
  stato.fwInCorso = !r.versione_chiesta && !stato.fwRinunciato;
  stato.fwIgnoto = Boolean(r.versione_chiesta) && !v;
  stato.fwVersione = v || null;
  tentaVersione();
  $('btnLeggi').disabled = stato.fwInCorso || fwNonGestito();
  $('btnLeggi').title = titoloLeggi(r.porta);
  stato.errore = null;
  segnalaScollegato(false);
  if (!stato.fwInCorso) guardaCatalogo();
  aggiornaBottoneFw();
}

function perso() {
  $('led').classList.remove('on');
  $('unita').textContent = stato.errore ? 'Something went wrong' : 'No Quiverel connected';
  $('unita').title = stato.errore ?? '';
  $('fwChip').hidden = true;
  if (stato.errore) $('eta').textContent = stato.errore;
  else if (stato.ultimaLettura) $('eta').textContent = daQuanto(stato.ultimaLettura) + ' · not connected now';
  else $('eta').textContent = 'plug it in over USB-C';
  $('btnLeggi').disabled = true;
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
  if (stato.strumentoInUso !== null) return false;
  try {
    const r = await invoke('cerca');
    // A reading may have begun while the question was on its way.
    if (stato.strumentoInUso !== null) return false;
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

export function titoloBottoneFw() {
  if (stato.fwNovita) {
    return `Firmware ${stato.fwNovita.versione} is available`
      + (stato.fwVersione ? ` — this one is running ${stato.fwVersione}` : '');
  }
  if (stato.fwVersione) return `This Quiverel is running ${stato.fwVersione} — you can install it again, or an older one`;
  return 'Install a firmware';
}

export function aggiornaBottoneFw() {
  $('btnFw').hidden = false;
  $('btnFw').disabled = stato.scollegato;
  $('fwPallino').hidden = !stato.fwNovita;
  $('btnFw').title = titoloBottoneFw();
}

// ---------------------------------------------------------------------------
// Reading

export function etichettaLettura(t) {
  $('btnLeggi').querySelector('.lab').textContent = t;
}

function mostraEta() {
  $('eta').textContent = stato.ultimaLettura ? daQuanto(stato.ultimaLettura) : 'never read';
}

export async function leggi() {
  if (lavoroInSospeso()) {
    const liste = stato.listeDaScrivere;
    const testo = `This will drop ${cosaSiPerde(stato.bilancio ? stato.bilancio.da_scrivere : 0, liste)}, `
      + 'because they are differences from an instrument that may not be that one any more.';
    if (!(await conferma('Read again?', testo, 'Read anyway'))) return;
  }
  stato.strumentoInUso = 'lettura';
  await turnoLibero();
  await ricordaDovEra();
  $('btnLeggi').disabled = true;
  etichettaLettura('Reading');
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
  stato.strumentoInUso = null;
  $('btnLeggi').disabled = false;
  etichettaLettura('Read');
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
      $('vuotaTitolo').textContent = 'The reading stopped';
      $('testoLettura').innerHTML = `${esc(errore)}<br><span class="terzo">Nothing was written. Check the cable and try again.</span>`;
    } else {
      avvisa(`<b>The reading stopped:</b> ${esc(errore)} Nothing was written. Check the cable and try again.`);
    }
    return;
  }
  await leggiEMandaCurve();
  await leggiAncheLeListe();
}

export async function riprendiCache() {
  try {
    const r = await invoke('carica_cache');
    if (r === null || typeof r !== 'object') return false;
    stato.righeQvr = r.righe;
    stato.ultimaLettura = r.letto * 1000;
    $('eta').textContent = daQuanto(stato.ultimaLettura);
    await aggiorna();
    return true;
  } catch {
    return false;
  }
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

// Progress of the engine's long operations: the reading fills the pane's
// own bar; the others move the working overlay.
export function suAvanzamento(ev) {
  const p = ev.payload || {};
  if (fwAvanzamento(p)) return;
  const fatte = Number(p.fatte) || 0;
  const totali = Number(p.totali) || 0;
  const percento = totali === 0 ? 0 : (fatte / totali) * 100;
  if (p.fase === 'read') {
    $('barraI').style.width = `${percento}%`;
    $('cntQvr').textContent = `${fatte} / ${totali}`;
    return;
  }
  $('lavoroBarra').style.width = `${percento}%`;
  $('lavoroN').textContent = `${fatte} / ${totali}`;
  if (p.fase === 'write') {
    $('lavoroFase').textContent = 'Writing, and reading each one back';
    $('lavoroNota').textContent = 'Stopping here leaves the instrument half old and half new. The backup is already taken.';
  }
}

// ---------------------------------------------------------------------------
// Unit identity. The board serial names the main board, not the instrument:
// a new board would silently start a new history without the question.

// A failed registration of the first unit is not settled: UNITA keeps the
// engine's last answer, and the next poll asks again.
export async function guardaUnita(uid) {
  if (!uid || stato.chiedendoUnita) return;
  const u = stato.UNITA;
  if (u && u.uid === uid && (u.unita || u.altre.length > 0)) {
    mostraSerie();
    return;
  }
  let st;
  try {
    st = await invoke('unita_stato');
  } catch {
    return;
  }
  if (st === null || typeof st !== 'object') return;
  stato.UNITA = st;
  mostraSerie();
  if (st.unita) return;
  if (st.altre.length === 0) {
    try {
      stato.UNITA = await invoke('unita_registra', { nome: 'Quiverel', seriale: '', unisciA: null });
      mostraSerie();
    } catch {
      // retried at the next poll
    }
    return;
  }
  apriUnita(true);
}

export function mostraSerie() {
  const chip = $('mancaSerie');
  chip.hidden = !stato.UNITA;
  if (!stato.UNITA) return;
  const u = stato.UNITA.unita;
  const seriale = u && u.seriale ? u.seriale : '';
  chip.classList.toggle('serie-assente', !seriale);
  chip.textContent = seriale || 'MISSING SERIAL';
  chip.title = seriale ? 'Change or clear the serial number' : 'Add the serial number printed on the instrument';
  $('eta').title = seriale ? 'Serial ' + seriale : '';
}

export function sceltaUnitaHtml(altre) {
  let html = '<label class="scelta"><input type="radio" name="qualeUnita" value="" checked>'
    + '<span><b>A different instrument</b><small>starts its own history</small></span></label>';
  for (const u of altre) {
    const nome = esc(u.nome || 'no name') + (u.seriale ? ' · ' + esc(u.seriale) : '');
    html += `<label class="scelta"><input type="radio" name="qualeUnita" value="${esc(u.cartella)}">`
      + `<span><b>${nome}</b><small>same instrument, new board — keeps its history</small></span></label>`;
  }
  return html;
}

export function apriUnita(nuova) {
  if (!stato.UNITA) return;
  stato.chiedendoUnita = true;
  $('unitaTitolo').textContent = nuova ? 'Which Quiverel is this?' : 'This Quiverel';
  $('unitaSotto').textContent = nuova
    ? 'This serial number has never turned up before. Is it a different instrument, or one you already use '
      + 'with a new main board? Choosing the existing one keeps its whole history.'
    : 'The name and the serial number can be changed at any time. The serial number is printed on the '
      + 'instrument — the Quiverel does not report it, so it only gets recorded if you write it here.';
  $('unitaScelte').innerHTML = nuova ? sceltaUnitaHtml(stato.UNITA.altre) : '';
  for (const r of document.querySelectorAll('input[name="qualeUnita"]')) r.addEventListener('change', riempiDaScelta);
  riempiDaScelta();
  apriFoglio('sheetUnita');
  setTimeout(() => { $('unitaNome').focus(); $('unitaNome').select(); }, 60);
}

const unitaScelta = () => document.querySelector('input[name="qualeUnita"]:checked')?.value || '';

export function riempiDaScelta() {
  const scelta = unitaScelta();
  const u = scelta ? stato.UNITA.altre.find((x) => x.cartella === scelta) : stato.UNITA.unita;
  $('unitaNome').value = u && u.nome ? u.nome : 'Quiverel';
  $('unitaSerie').value = u && u.seriale ? u.seriale : '';
  guardaNomeUnita();
}

export function guardaNomeUnita() {
  const vuoto = spunta($('unitaNome').value) === '';
  $('unitaOk').disabled = vuoto;
  if (vuoto) $('unitaOk').title = 'A name is needed';
  else $('unitaOk').removeAttribute('title');
}

export async function salvaUnita() {
  const unisciA = unitaScelta() || null;
  try {
    stato.UNITA = await invoke('unita_registra',
      { nome: $('unitaNome').value, seriale: $('unitaSerie').value, unisciA });
    chiudiFogli();
    mostraSerie();
    $('unita').textContent = stato.UNITA.unita && stato.UNITA.unita.nome ? stato.UNITA.unita.nome : 'Quiverel';
    // Joining another unit moves the board to that unit's library: what is
    // on screen came from the other history. Pending work is asked about.
    if (unisciA !== null) await caricaAltraStoria();
  } catch (e) {
    esito('Not saved', testoErrore(e));
  } finally {
    stato.chiedendoUnita = false;
  }
}

async function caricaAltraStoria() {
  if (lavoroInSospeso()) {
    const nome = stato.UNITA.unita && stato.UNITA.unita.nome ? stato.UNITA.unita.nome : 'Quiverel';
    const testo = `This board now keeps the history of “${nome}”. Loading its last reading drops `
      + `${cosaSiPerde(stato.bilancio ? stato.bilancio.da_scrivere : 0, stato.listeDaScrivere)}.`;
    if (!(await conferma('Load its last reading?', testo, 'Load it'))) return;
  }
  stato.righeQvr = [];
  stato.bilancio = null;
  stato.LISTE = null;
  await riprendiCache();
  disegna();
}

export function cliccaSerie() {
  if (stato.scollegato) {
    esito('No Quiverel connected', 'Connect the instrument to change the name or the serial number.');
    return;
  }
  apriUnita(false);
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
  $('mancaSerie').addEventListener('click', cliccaSerie);
  $('unitaOk').addEventListener('click', salvaUnita);
  $('unitaNome').addEventListener('input', guardaNomeUnita);
  listen('avanzamento', suAvanzamento);
}
