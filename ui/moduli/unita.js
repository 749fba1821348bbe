// Layer: flows.
// Which unit a board belongs to, and the unit's cached reading. The board
// serial names the main board, not the instrument: a new board would
// silently start a new history without the question of the unit sheet.

import { $, invoke, memoria, testoErrore } from './ponte.js';
import { esc, plurale, spunta, tre } from './testo.js';
import { stato } from './stato.js';
import { UNITA_DA_DECIDERE, registroPerso, unitaDaDecidere } from './condizioni.js';
import { eOccupato } from './turno.js';
import { disegna } from './disegno.js';
import { mostraEta, mostraNomeUnita, mostraSerie } from './barra.js';
import {
  apriFoglio, avvisa, chiudiSeInVista, conferma, esito, esitoAlPostoDi, quandoNessunFoglio, segnoInVista,
} from './fogli.js';
import { aggiorna } from './modifiche.js';

// Whatever is filed under the board's unit (a reading, a backup, a write,
// a Set List) waits while the list of instruments is lost and the user has
// still to say which unit this board is: true, and said in the footer, when
// it must wait.
export function unitaDaChiedere() {
  if (!unitaDaDecidere()) return false;
  avvisa(esc(UNITA_DA_DECIDERE));
  return true;
}

export function lavoroInSospeso() {
  return (stato.bilancio ? Number(stato.bilancio.da_scrivere) || 0 : 0) > 0 || stato.listeDaScrivere.length > 0;
}

// Pending Program changes: the part of the pending work a reading always drops.
export const programmiInSospeso = () => (stato.bilancio ? Number(stato.bilancio.da_scrivere) || 0 : 0) > 0;

// What a reading (or loading another unit's reading) would drop, in words;
// empty when nothing is pending.
export function cosaSiPerde(daScrivere, liste) {
  const parti = [];
  const q = Number(daScrivere) || 0;
  if (q > 0) parti.push(`${q} pending Program ${plurale(q, 'change')}`);
  if (liste.length > 0) {
    parti.push(`your changes to Set ${plurale(liste.length, 'List')} ${liste.map((n) => 'L' + n).join(', ')}`);
  }
  return parti.join(' and ');
}

// Set List changes that stay in the library, still to be written, in words.
export function listeTenute(liste) {
  const parte = cosaSiPerde(0, liste);
  return `${parte.charAt(0).toUpperCase()}${parte.slice(1)} are kept, not yet written.`;
}

// A reading equal to the newest backup keeps no new one, so that backup's
// time is not when the instrument was last read: the page remembers its
// last reading, with the unit and the backup that holds it.
const ULTIMA_LETTURA = 'ultimaLettura';

export function ricordaLettura(r) {
  if (!stato.unitaConosciuta || !r.fotografia) return;
  memoria.scrivi(ULTIMA_LETTURA, JSON.stringify({ unita: stato.unitaConosciuta, fotografia: r.fotografia, letto: r.letto }));
}

// When the instrument was last read with the cached reading `r` on it, in
// milliseconds.
function lettoDavvero(r) {
  let ricordo = null;
  try {
    ricordo = JSON.parse(memoria.leggi(ULTIMA_LETTURA) ?? 'null');
  } catch {
    // nothing usable remembered: the backup's own time stands
  }
  const dopo = ricordo !== null && typeof ricordo === 'object' && ricordo.unita === stato.unitaConosciuta
    && ricordo.fotografia === r.fotografia && Number(ricordo.letto) > Number(r.letto);
  return (dopo ? Number(ricordo.letto) : r.letto) * 1000;
}

export async function riprendiCache() {
  let r;
  try {
    r = await invoke('carica_cache');
  } catch (e) {
    // The pane stays empty: said, unless a write holds the banks for now.
    if (!eOccupato(e)) avvisa(`<b>The last reading cannot be shown</b>: ${esc(testoErrore(e))}`);
    return false;
  }
  try {
    if (r === null || typeof r !== 'object') return false;
    if (r.nessuna_caricabile) {
      avvisa(avvisoNessunaCaricabile(r.nessuna_caricabile, r.ultima_danneggiata));
      return false;
    }
    stato.righeQvr = r.righe;
    stato.righeDi = null;
    stato.ultimaLettura = lettoDavvero(r);
    stato.letturaDiPrima = true;
    stato.copiaNonTenuta = null;
    // Said at start-up, before any key: a write that stopped half-way,
    // the program's end included.
    stato.interrotta = r.interrotta ?? null;
    mostraEta();
    await aggiorna();
    // A notice rather than the result sheet: this runs unasked (at start-up,
    // when a board turns up), where a sheet would hide the question that may
    // be open at that moment.
    const avvisi = [];
    if (r.ultima_danneggiata) avvisi.push(avvisoUltimaDanneggiata(r.ultima_danneggiata));
    if (Array.isArray(r.giornali_non_creduti) && r.giornali_non_creduti.length > 0) {
      avvisi.push(avvisoGiornaliNonCreduti(r.giornali_non_creduti));
    }
    if (avvisi.length > 0) avvisa(avvisi.join(' '));
    return true;
  } catch {
    return false;
  }
}

// No backup of the unit could be loaded, so nothing is shown: said with
// the latest one's date and why, as mark-up.
function avvisoNessunaCaricabile(quante, d) {
  const altre = Number(quante) - 1;
  return `<b>The backups of this instrument cannot be loaded</b>: the latest, from ${esc(d.quando)}, is damaged `
    + `(${esc(d.motivo)})${altre > 0 ? `, and the ${altre} older ${plurale(altre, 'one')} cannot be loaded either` : ''}.`;
}

// The reading shown is older than the latest backup, which could not be
// loaded: said with its date and why, as mark-up.
function avvisoUltimaDanneggiata(d) {
  return `<b>The latest backup, from ${esc(d.quando)}, is damaged</b> (${esc(d.motivo)}): `
    + 'an older one is shown.';
}

const MAX_SLOT_DUBBI = 12;

// Write records the shown reading could not take at their word, as mark-up:
// each file and why, then the slots they leave in doubt, which the next
// write reads before anything else.
function avvisoGiornaliNonCreduti(giornali) {
  const uno = giornali.length === 1;
  const quali = giornali.map((g) => `${esc(g.giornale)} (${esc(g.perche)})`).join('; ');
  const dubbi = [...new Set(giornali.flatMap((g) => (Array.isArray(g.in_dubbio) ? g.in_dubbio : [])))]
    .sort((a, b) => a - b);
  let t = `<b>${uno ? 'A write record was' : `${giornali.length} write records were`} not trusted</b>: ${quali}.`;
  if (dubbi.length > 0) {
    let slot = dubbi.slice(0, MAX_SLOT_DUBBI).map(tre).join(', ');
    if (dubbi.length > MAX_SLOT_DUBBI) slot += ` and ${dubbi.length - MAX_SLOT_DUBBI} more`;
    t += ` ${dubbi.length === 1 ? 'Slot' : 'Slots'} ${esc(slot)} ${plurale(dubbi.length, 'is', 'are')} in doubt: `
      + `the next write reads ${plurale(dubbi.length, 'it', 'them')} first.`;
  }
  return t;
}

// A failed registration of the first unit is not settled: UNITA keeps the
// engine's last answer, and the next poll asks again.
export async function guardaUnita(uid) {
  if (!uid || stato.chiedendoUnita) return;
  const u = stato.UNITA;
  if (u && u.uid === uid && (u.unita || u.altre.length > 0 || registroPerso(u))) {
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
  // The bar names no board until this answer is in.
  if (!stato.scollegato) mostraNomeUnita();
  if (st.unita) return;
  // Registering by itself here would start a new history beside the one the
  // lost registry named: the user is asked which folder it is.
  if (st.altre.length === 0 && !registroPerso(st)) {
    try {
      stato.UNITA = await invoke('unita_registra', { nome: nomeProposto(st), seriale: '', unisciA: null });
      mostraSerie();
    } catch {
      // retried at the next poll
    }
    return;
  }
  apriUnita(true);
}

const scelta = (valore, riga, nota, scelto) => `<label class="scelta"><input type="radio" name="qualeUnita" value="${esc(valore)}"`
  + `${scelto ? ' checked' : ''}><span><b>${riga}</b><small>${esc(nota)}</small></span></label>`;

// What a unit folder holds, for the user to recognise it by.
function notaCartella(c) {
  const n = Number(c.copie) || 0;
  if (n === 0) return 'no backups';
  if (n === 1) return c.ultima ? `1 backup, from ${c.ultima}` : '1 backup, which cannot be read';
  return c.ultima ? `${n} backups, the newest readable one from ${c.ultima}` : `${n} backups, none of them readable`;
}

// The known units, then the library's unit folders that no unit names
// (offered when the registry was lost). A folder named after the board on
// the cable (`propria`, its serial) is its own: saving leads back to it
// whatever is chosen, so it is the choice offered, and a new history,
// which could not start under that name, is not offered beside it.
function sceltaUnitaHtml(altre, cartelle = [], propria = '') {
  const sua = (cartella) => Boolean(propria) && cartella === propria;
  const diQuesta = altre.some((u) => sua(u.cartella))
    || cartelle.some((c) => sua(c.cartella) && !altre.some((u) => u.cartella === c.cartella));
  let html = diQuesta ? '' : scelta('', 'A different instrument', 'starts its own history', true);
  for (const u of altre) {
    const nome = esc(u.nome || 'no name') + (u.seriale ? ' · ' + esc(u.seriale) : '');
    html += scelta(u.cartella, nome, 'same instrument, new board — keeps its history', sua(u.cartella));
  }
  for (const c of cartelle) {
    if (altre.some((u) => u.cartella === c.cartella)) continue;
    const nota = sua(c.cartella) ? `this board’s own folder · ${notaCartella(c)}` : notaCartella(c);
    html += scelta(c.cartella, esc(c.cartella), nota, sua(c.cartella));
  }
  return html;
}

// Only the name of the file the lost list was set aside as: the library's
// whole path says nothing the user needs here.
const nomeFile = (percorso) => String(percorso ?? '').split(/[\\/]/).pop();

// The sheet's explanation: for a new board, for a board whose registry was
// lost, or for the unit in use.
function testoSottoUnita(u, nuova) {
  if (registroPerso(u)) {
    const file = nomeFile(u.registro_illeggibile);
    const dove = u.perche
      ? `The list of your instruments, ${file}, could not be read: ${u.perche}. `
        + 'Nothing in it is lost: when you answer, it is kept beside the new list. '
      : `The list of your instruments could not be read: it was kept aside as ${file}. `;
    return dove + 'If this instrument’s history is in one of the folders below, choosing it keeps that history.';
  }
  if (nuova) {
    return 'This serial number has never turned up before. Is it a different instrument, or one you already use '
      + 'with a new main board? Choosing the existing one keeps its whole history.';
  }
  return 'The name and the serial number can be changed at any time. The serial number is printed on the '
    + 'instrument — the Quiverel does not report it, so it only gets recorded if you write it here.';
}

// With the registry lost, the sheet asks the same question from the chip
// as from the poll: the folders are the only way back to the history.
function apriUnita(nuova) {
  if (!stato.UNITA) return;
  stato.chiedendoUnita = true;
  const perso = registroPerso(stato.UNITA);
  const domanda = nuova || perso;
  $('unitaTitolo').textContent = domanda ? 'Which Quiverel is this?' : 'This Quiverel';
  $('unitaSotto').textContent = testoSottoUnita(stato.UNITA, nuova);
  $('unitaScelte').innerHTML = domanda
    ? sceltaUnitaHtml(stato.UNITA.altre, perso && Array.isArray(stato.UNITA.cartelle) ? stato.UNITA.cartelle : [],
      stato.UNITA.uid)
    : '';
  for (const r of document.querySelectorAll('input[name="qualeUnita"]')) r.addEventListener('change', riempiDaScelta);
  riempiDaScelta();
  if (apriFoglio('sheetUnita')) {
    $('unitaNome').focus();
    $('unitaNome').select();
  }
}

// The sheets closed, by whichever way: the unit question is no longer open.
export function unitaChiusa() {
  stato.chiedendoUnita = false;
}

const unitaScelta = () => document.querySelector('input[name="qualeUnita"]:checked')?.value || '';

// A board that starts its own history is offered the name the engine
// proposes, one no other unit has, so that two boards are never both
// "Quiverel" by default.
const nomeProposto = (u) => (typeof u.proposto === 'string' && u.proposto !== '' ? u.proposto : 'Quiverel');

function riempiDaScelta() {
  const scelta = unitaScelta();
  const u = scelta ? stato.UNITA.altre.find((x) => x.cartella === scelta) : stato.UNITA.unita;
  $('unitaNome').value = u && u.nome ? u.nome : (scelta ? 'Quiverel' : nomeProposto(stato.UNITA));
  $('unitaSerie').value = u && u.seriale ? u.seriale : '';
  guardaNomeUnita();
}

function guardaNomeUnita() {
  const vuoto = spunta($('unitaNome').value) === '';
  $('unitaOk').disabled = vuoto;
  if (vuoto) $('unitaOk').title = 'A name is needed';
  else $('unitaOk').removeAttribute('title');
}

// What waits for the answer while the list of instruments is lost (the
// reading of the new connection): told once the board has its unit. Wired
// by start-up.
let dopoLaRisposta = () => {};
export function quandoUnitaDecisa(fn) {
  dopoLaRisposta = fn;
}

// The answer closes the unit sheet only while it is still the one shown;
// what follows it (a failure, the question about pending work) waits until
// no sheet is open when another holds the screen by then.
async function salvaUnita() {
  const unisciA = unitaScelta() || null;
  const attesa = registroPerso(stato.UNITA);
  const mio = segnoInVista();
  try {
    stato.UNITA = await invoke('unita_registra',
      { nome: $('unitaNome').value, seriale: $('unitaSerie').value, unisciA });
    const chiuso = chiudiSeInVista(mio);
    mostraSerie();
    mostraNomeUnita();
    // Joining another unit moves the board to that unit's library: what is
    // on screen came from the other history. Pending work is asked about.
    if (unisciA !== null) {
      if (chiuso) await caricaAltraStoria();
      else quandoNessunFoglio(caricaAltraStoria);
    }
  } catch (e) {
    esitoAlPostoDi(mio, 'Not saved', testoErrore(e));
    return;
  } finally {
    stato.chiedendoUnita = false;
  }
  if (attesa) dopoLaRisposta();
}

async function caricaAltraStoria() {
  if (lavoroInSospeso()) {
    const nome = stato.UNITA.unita && stato.UNITA.unita.nome ? stato.UNITA.unita.nome : 'Quiverel';
    const testo = `This board now keeps the history of “${nome}”. Loading its last reading drops `
      + `${cosaSiPerde(stato.bilancio ? stato.bilancio.da_scrivere : 0, stato.listeDaScrivere)}.`;
    if (!(await conferma('Load its last reading?', testo, 'Load it', { annullaPredefinito: true }))) return;
  }
  stato.righeQvr = [];
  stato.bilancio = null;
  stato.LISTE = null;
  await riprendiCache();
  disegna();
}

function cliccaSerie() {
  if (stato.scollegato) {
    esito('No Quiverel connected', 'Connect the instrument to change the name or the serial number.');
    return;
  }
  apriUnita(false);
}

export function collegaUnita() {
  $('mancaSerie').addEventListener('click', cliccaSerie);
  $('unitaOk').addEventListener('click', salvaUnita);
  $('unitaNome').addEventListener('input', guardaNomeUnita);
}
