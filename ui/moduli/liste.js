// Layer: flows.
// Set Lists: the view of the app's own lists (each position follows a
// sound, not a slot number) and their editing; the step that writes them to
// the instrument after the Programs; and the calibration send. Every edit
// goes to the engine at once; nothing reaches the instrument until a write.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, plurale } from './testo.js';
import { stato } from './stato.js';
import { cellaVoicing, voicingMostrato } from './righe.js';
import { riepilogo } from './disegno.js';
import { mostraVista } from './barra.js';
import { bottoneAggiungi, contaListe } from './testate.js';
import { campoInCella, campoRinomina, contaNelCampo } from './campo.js';
import { conferma, foglioAperto, lavoro, lavoroAperto } from './fogli.js';
import { vaiAlProgramma } from './posizione.js';
import { unitaDaChiedere } from './unita.js';

const POSIZIONI = 99;
const NOME_MAX = 16;
const RIPARATE_MOSTRATE = 6;

const due = (n) => String(n).padStart(2, '0');

// ---------------------------------------------------------------------------
// The view

export function cambiaVista(quale) {
  stato.vista = quale;
  mostraVista(quale);
  $('paneListe').hidden = quale !== 'liste';
  $('paneLoc').hidden = quale === 'liste';
  if (quale === 'liste') caricaListe();
}

export async function caricaListe() {
  $('fasciaRiparate').hidden = true;
  try {
    stato.LISTE = await invoke('liste_leggi');
  } catch (e) {
    stato.LISTE = null;
    $('slotLista').innerHTML = '';
    contaListe(testoErrore(e));
    return;
  }
  disegnaListe();
}

// The Set Lists of the library, asked only when none are loaded; a refusal
// leaves them unknown, for the caller to say so.
async function caricaListeSeMancano() {
  if (stato.LISTE !== null) return;
  try {
    stato.LISTE = await invoke('liste_leggi');
  } catch {
    stato.LISTE = null;
  }
}

// A count that fails tells nothing: the lists of the last count stay, and
// why is kept, so that no step takes "not known" for "none pending".
export async function contaListeDaScrivere() {
  try {
    const n = await invoke('liste_da_scrivere');
    if (!Array.isArray(n)) throw new Error('no count of the Set Lists came back');
    stato.listeDaScrivere = n;
    stato.listeNonContate = null;
  } catch (e) {
    stato.listeNonContate = testoErrore(e);
  }
  riepilogo();
}

const inUso = (liste) => liste.filter((l) => Number(l.quante) > 0).length;

function rigaLista(l, scelta) {
  // A name cut by a narrow column is read whole in its tooltip.
  const nome = l.nome ? `<span class="nm" title="${esc(l.nome)}">${esc(l.nome)}</span>` : '<span class="nm senza">no name</span>';
  return `<div class="riga-lista${scelta ? ' sel' : ''}" data-lista="${esc(l.numero)}" `
    + 'title="Double-click to rename — 16 characters, like a Program">'
    + `<span class="radio"></span><span class="n">L${esc(l.numero)}</span>${nome}`
    + `<span class="q">${Number(l.quante) > 0 ? esc(l.quante) : '–'}</span></div>`;
}

export function disegnaListe() {
  if (stato.LISTE === null) return;
  contaListeDaScrivere();
  avvisoRiparate(stato.LISTE.riparate);
  const liste = Array.isArray(stato.LISTE.liste) ? stato.LISTE.liste : [];
  contaListe(`${inUso(liste)} of ${liste.length} in use`);
  $('elencoListe').innerHTML = liste.map((l) => rigaLista(l, l.numero === stato.listaScelta)).join('');
  disegnaSlot();
}

// The strip of entries matched back to their sound by name: {html, titolo},
// or null when there are none.
function testoRiparate(riparate) {
  if (!Array.isArray(riparate) || riparate.length === 0) return null;
  const q = riparate.length;
  const voci = riparate.map((r) => `${r.etichetta} ${r.nome}`);
  let html = `${q} Set List <b>${plurale(q, 'entry follows', 'entries follow')}</b> their sound again, after it was re-saved. `
    + 'Matched back by name; nothing has been sent to the Quiverel.<br>'
    + esc(voci.slice(0, RIPARATE_MOSTRATE).join(' · '));
  if (q > RIPARATE_MOSTRATE) html += esc(` · and ${q - RIPARATE_MOSTRATE} more`);
  return { html, titolo: voci.join('\n') };
}

function avvisoRiparate(riparate) {
  const t = testoRiparate(riparate);
  if (t === null) return;
  $('fasciaRiparateT').innerHTML = t.html;
  $('fasciaRiparate').title = t.titolo;
  $('fasciaRiparate').hidden = false;
}

// One position of the chosen list, as mark-up. `voicing` is the instrument
// pane's voicing of the entry's slot, when there is one.
// `tenuta`: for an empty position, what the instrument holds there, when it
// is more than "not set": {slot, nome} (nome "" for an empty slot).
function rigaPosizione(numero, indice, v, scelta, voicing, tetto, tenuta) {
  const etichetta = `<span class="ls">L${esc(numero)}:${due(indice + 1)}</span>`;
  const sel = scelta ? ' sel' : '';
  if ((v === null || v === undefined) && tenuta) {
    // A position this app has no sound for, kept as the instrument holds
    // it: a write leaves it there until the position is given one.
    const p = `P${String(tenuta.slot).padStart(3, '0')}`;
    const cosa = tenuta.nome ? `${tenuta.nome}, set on the instrument` : 'empty slot';
    return `<div class="row mai${sel}" data-indice="${indice}" `
      + `title="${esc(`the instrument points at ${p} here; a write leaves it so`)}">`
      + `<span class="vai nope"></span>${etichetta}<span class="pr">${esc(p)}</span><span class="vocol"></span>`
      + `<span class="nm">— ${esc(cosa)}</span><span class="togli"></span></div>`;
  }
  if (v === null || v === undefined) {
    return `<div class="row mai${sel}" data-indice="${indice}" title="not set — points at P001">`
      + `<span class="vai nope"></span>${etichetta}<span class="pr">P001</span><span class="vocol"></span>`
      + '<span class="nm">—</span><span class="togli"></span></div>';
  }
  const slot = v.slot === null || v.slot === undefined ? null : Number(v.slot);
  const raggiungibile = slot !== null && (tetto === null || tetto === undefined || slot <= tetto);
  const vai = raggiungibile
    ? '<span class="vai" title="Send the instrument to this program"><i></i></span>'
    : '<span class="vai nope" title="This program cannot be selected from software yet"><i></i></span>';
  const nome = v.orfana
    ? `<span class="nm orfana" title="Put that sound back in a slot, or take this entry out">${esc(v.nome)} — not in any slot</span>`
    : `<span class="nm" title="${esc(v.nome)}">${esc(v.nome)}</span>`;
  return `<div class="row${sel}" data-indice="${indice}" data-slotp="${slot === null ? '' : slot}">`
    + `${vai}${etichetta}<span class="pr">${esc(v.programma)}</span>${voicing === null ? '<span class="vocol"></span>' : cellaVoicing(voicing)}`
    + `${nome}<span class="togli" data-togli="${indice}" title="Clear this slot">×</span></div>`;
}

const scelta = () => (stato.LISTE && Array.isArray(stato.LISTE.liste)
  ? stato.LISTE.liste.find((l) => l.numero === stato.listaScelta) : undefined);

export function disegnaSlot() {
  if (stato.LISTE === null) return;
  bottoneAggiungi();
  const l = scelta();
  if (!l) {
    $('slotLista').innerHTML = '';
    return;
  }
  const voicing = (slot) => {
    const r = slot === null || slot === undefined ? undefined : stato.righeQvr.find((x) => x.slot === slot);
    return r && typeof voicingMostrato(r) === 'string' ? voicingMostrato(r) : null;
  };
  const vuote = Array.isArray(l.vuote) ? l.vuote : [];
  const tenuta = (slot) => {
    if (slot === null || slot === undefined) return null;
    const r = stato.righeQvr.find((x) => x.slot === slot);
    return { slot, nome: r && !r.vuoto && typeof r.nome === 'string' ? r.nome : '' };
  };
  $('slotLista').innerHTML = l.voci.map((v, i) => rigaPosizione(l.numero, i, v, stato.selezioneLista.has(i),
    v ? voicing(v.slot) : null, stato.LIMITI.tetto_selezione, tenuta(vuote[i]))).join('');
}

// Awaits a change of the lists (a function that starts the command):
// stored and drawn; a failure only says so in the counter, or, with
// `ridisegna`, draws the lists as they were and then says so.
export async function conListe(cambio, { ridisegna = false } = {}) {
  if (unitaDaChiedere()) {
    if (ridisegna) disegnaListe();
    return false;
  }
  try {
    const r = await cambio();
    if (r === null || typeof r !== 'object') throw new Error('no Set Lists came back');
    stato.LISTE = r;
    disegnaListe();
    return true;
  } catch (e) {
    if (ridisegna) disegnaListe();
    contaListe(testoErrore(e));
    return false;
  }
}

function scegliLista(numero) {
  // The selected entries are positions of the list they were chosen in:
  // carried over, they would light up the same positions of another list,
  // and Delete would clear them there.
  if (numero !== stato.listaScelta) {
    stato.selezioneLista = new Set();
    stato.ancoraLista = null;
  }
  stato.listaScelta = numero;
  // Classes only: rebuilding the column between the two clicks of a double
  // click would swallow the double click.
  for (const r of document.querySelectorAll('#elencoListe .riga-lista')) {
    r.classList.toggle('sel', Number(r.dataset.lista) === numero);
  }
  disegnaSlot();
}

function rinominaLista() {
  if (unitaDaChiedere()) return;
  const riga = document.querySelector(`#elencoListe .riga-lista[data-lista="${stato.listaScelta}"]`);
  const cella = riga && riga.querySelector('.nm');
  if (!cella || cella.querySelector('input')) return;
  const l = scelta();
  cella.classList.remove('senza');
  const campo = campoInCella(cella, l ? l.nome : '', NOME_MAX);
  contaNelCampo(cella, campo, NOME_MAX);
  const numero = stato.listaScelta;
  const chiudi = (salva) => {
    // The row holds the field until the lists are drawn again, a refusal
    // included: a field left there would keep the list from being chosen.
    if (salva) conListe(() => invoke('lista_nome', { numero, nome: campo.value.slice(0, NOME_MAX) }), { ridisegna: true });
    else disegnaListe();
  };
  // Leaving the field keeps the name typed.
  campoRinomina(campo, { salva: () => chiudi(true), annulla: () => chiudi(false), allaPerdita: () => chiudi(true) });
}

// Runs `passo` for each index in turn, storing each answer; stops at the
// first failure and answers its text (null when all went).
async function perOgni(indici, passo) {
  for (const i of indici) {
    try {
      const r = await passo(i);
      if (r === null || typeof r !== 'object') throw new Error('no Set Lists came back');
      stato.LISTE = r;
    } catch (e) {
      return testoErrore(e);
    }
  }
  return null;
}

export async function listaTogliSelezionate() {
  if (stato.selezioneLista.size === 0) return;
  if (unitaDaChiedere()) return;
  const numero = stato.listaScelta;
  const indici = [...stato.selezioneLista].sort((a, b) => b - a);
  const errore = await perOgni(indici, (indice) => invoke('lista_togli', { numero, indice }));
  disegnaListe();
  if (errore !== null) contaListe(errore);
}

// The order of the moves that shift a block of positions by one, or null
// when one of them already sits at the edge (part of a block never moves).
function ordineSpostamento(indici, verso) {
  const ordinati = [...indici].sort((a, b) => (verso < 0 ? a - b : b - a));
  const bordo = verso < 0 ? 0 : POSIZIONI - 1;
  return ordinati.includes(bordo) ? null : ordinati;
}

export async function listaSposta(verso) {
  if (stato.selezioneLista.size === 0) return;
  if (unitaDaChiedere()) return;
  const ordine = ordineSpostamento(stato.selezioneLista, verso);
  if (ordine === null) return;
  const numero = stato.listaScelta;
  const errore = await perOgni(ordine, (da) => invoke('lista_muovi', { numero, da, a: da + verso }));
  if (errore !== null) {
    contaListe(errore);
    return;
  }
  stato.selezioneLista = new Set(ordine.map((i) => i + verso));
  if (stato.ancoraLista !== null) stato.ancoraLista += verso;
  disegnaListe();
}

async function aggiungiSelezionati() {
  const slot = [...stato.selezione].sort((a, b) => a - b);
  if (slot.length === 0) return;
  if (unitaDaChiedere()) return;
  const numero = stato.listaScelta;
  const errore = await perOgni(slot, (s) => invoke('lista_aggiungi', { numero, slot: s }));
  disegnaListe();
  if (errore !== null) contaListe(errore);
}

// How close to the window's bottom edge the tag menu may reach.
const MARGINE_MENU = 8;

// The whole taxonomy is taller than the room below the button at the
// window's usual sizes: the tags scroll inside the menu, bounded by the
// room left, and take the keyboard, since the page's own keys would
// otherwise move the selection behind the menu.
function apriDaTag() {
  const b = $('btnDaTag').getBoundingClientRect();
  const menu = $('ctx');
  menu.innerHTML = `<div class="mi dis" data-az=""><span>Build list <b>${due(stato.listaScelta)}</b> from a tag</span></div>`
    + '<div class="msep"></div>'
    + '<div class="menu-tag" tabindex="-1">'
    + stato.TAG.map((t) => `<div class="mi" data-tag="${esc(t.bit)}"><span>${esc(t.etichetta)}</span></div>`).join('')
    + '</div>';
  menu.style.left = `${Math.max(8, b.right - 200)}px`;
  menu.style.top = `${b.bottom + 4}px`;
  menu.hidden = false;
  const voci = menu.querySelector('.menu-tag');
  const sotto = menu.getBoundingClientRect().bottom - voci.getBoundingClientRect().bottom;
  const spazio = window.innerHeight - MARGINE_MENU - sotto - voci.getBoundingClientRect().top;
  voci.style.maxHeight = `${Math.max(0, Math.floor(spazio))}px`;
  voci.focus({ preventScroll: true });
}

// The item a key moves the tag menu's highlight to, among `n` items from
// `attiva` (-1: none yet); null for a key that moves nothing.
function passoMenuTag(n, attiva, key) {
  if (n === 0) return null;
  switch (key) {
    case 'ArrowDown': return attiva < 0 ? 0 : Math.min(n - 1, attiva + 1);
    case 'ArrowUp': return attiva < 0 ? n - 1 : Math.max(0, attiva - 1);
    case 'Home': case 'PageUp': return 0;
    case 'End': case 'PageDown': return n - 1;
    default: return null;
  }
}

function evidenziaTag(voce) {
  for (const v of $('ctx').querySelectorAll('.mi[data-tag].attiva')) v.classList.remove('attiva');
  voce.classList.add('attiva');
}

function scegliTag(voce) {
  $('ctx').hidden = true;
  $('btnDaTag').focus();
  listaDaTag(Number(voce.dataset.tag));
}

// The open menu has the keyboard: a key it does not use (a letter, Tab)
// goes no further either, since behind it a letter would move the
// selection and Tab the focus. Shortcuts stay the page's.
function tastoMenuTag(ev) {
  const voci = [...$('ctx').querySelectorAll('.mi[data-tag]')];
  if (voci.length === 0) return;
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
  const attiva = voci.findIndex((v) => v.classList.contains('attiva'));
  if (ev.key === 'Enter' || ev.key === ' ') {
    if (attiva >= 0) scegliTag(voci[attiva]);
  } else if (ev.key === 'Escape') {
    $('ctx').hidden = true;
    $('btnDaTag').focus();
  } else {
    const nuova = passoMenuTag(voci.length, attiva, ev.key);
    if (nuova !== null) {
      evidenziaTag(voci[nuova]);
      voci[nuova].scrollIntoView({ block: 'nearest' });
    }
  }
  ev.preventDefault();
  ev.stopPropagation();
}

// Where the pointer last was, in the window: WebKit sends a mousemove when
// the menu's content scrolls under a resting pointer, at the same place.
let puntatore = null;

// Only a real move of the pointer takes the highlight: a key scroll keeps
// the one the keys gave.
function puntatoreSulMenuTag(ev) {
  const ora = { x: ev.screenX, y: ev.screenY };
  const fermo = puntatore !== null && puntatore.x === ora.x && puntatore.y === ora.y;
  puntatore = ora;
  if (fermo) return;
  const voce = ev.target instanceof Element ? ev.target.closest('.mi[data-tag]') : null;
  if (voce && !voce.classList.contains('attiva')) evidenziaTag(voce);
}

// Building a list from a tag replaces what it holds: a list with entries
// is asked about first.
export async function listaDaTag(bit) {
  if (unitaDaChiedere()) return false;
  const numero = stato.listaScelta;
  const l = scelta();
  const n = l ? Number(l.quante) || 0 : 0;
  if (n > 0) {
    const t = stato.TAG.find((x) => x.bit === bit);
    const testo = `L${numero} holds ${n} ${plurale(n, 'entry', 'entries')}. Building it from ${t ? `“${t.etichetta}”` : 'this tag'} `
      + 'replaces them with the Programs that carry the tag. Nothing reaches the Quiverel until you Sync.';
    if (!(await conferma(`Replace Set List L${numero}?`, testo, 'Replace', { annullaPredefinito: true }))) return false;
  }
  return conListe(() => invoke('lista_da_tag', { numero, bit }));
}

function cliccaPosizione(ev) {
  const t = ev.target;
  if (!(t instanceof Element) || lavoroAperto()) return;
  const togli = t.closest('.togli[data-togli]');
  if (togli) {
    conListe(() => invoke('lista_togli', { numero: stato.listaScelta, indice: Number(togli.dataset.togli) }));
    return;
  }
  const riga = t.closest('.row[data-indice]');
  if (!riga) return;
  if (t.closest('.vai')) {
    if (!t.closest('.vai').classList.contains('nope') && riga.dataset.slotp !== '') {
      vaiAlProgramma(Number(riga.dataset.slotp));
    }
    return;
  }
  const i = Number(riga.dataset.indice);
  const sel = stato.selezioneLista;
  if (ev.shiftKey && stato.ancoraLista !== null) {
    sel.clear();
    const [a, b] = [Math.min(stato.ancoraLista, i), Math.max(stato.ancoraLista, i)];
    for (let k = a; k <= b; k++) sel.add(k);
  } else if (ev.ctrlKey || ev.metaKey) {
    if (sel.has(i)) sel.delete(i);
    else sel.add(i);
    stato.ancoraLista = i;
  } else {
    sel.clear();
    sel.add(i);
    stato.ancoraLista = i;
  }
  for (const r of document.querySelectorAll('#slotLista .row[data-indice]')) {
    r.classList.toggle('sel', sel.has(Number(r.dataset.indice)));
  }
}

// ---------------------------------------------------------------------------
// The Set Lists after a write

// What the Set List step does before any TRIVO run: {salta: true} (nothing
// to do), {testo} (nothing can be projected; said in the report), or
// {piano: true}. An undetermined value (null) never counts as zero or false.
function decisioneListe({ liste, suoniCambiati, listeDaScrivere, programmi = true }) {
  const voci = liste ? liste.liste.reduce((t, l) => t + (Number(l.quante) || 0), 0) : null;
  const mai = liste ? liste.mai_lette === true : null;
  const suoni = suoniCambiati === null || suoniCambiati === undefined ? null : Number(suoniCambiati);
  if (Array.isArray(listeDaScrivere) && listeDaScrivere.length === 0 && voci === 0 && suoni === 0 && mai === false) {
    return { salta: true };
  }
  if (mai !== false && (voci === 0 || voci === null)) {
    if (suoni === 0 || suoni === null) return { testo: '' };
    const prima = programmi ? 'The Programs are written. ' : '';
    const dove = `The sound at ${suoni} ${plurale(suoni, 'position')} changed, so a Set List slot pointing there now plays the new one.`;
    if (mai === null) {
      return {
        testo: `${prima}The Set Lists were not touched: this app’s own Set List draft could not be read, so there is nothing `
          + `to project onto them. ${dove} Open Set Lists and read them from the Quiverel.`,
      };
    }
    return {
      testo: `${prima}The Set Lists were not touched: they have never been read from this Quiverel, so what they point to `
        + `is unknown. ${dove} If you use them, read them in Set Lists and check those slots: from now on the app keeps them `
        + 'pointing at the sound.',
    };
  }
  return { piano: true };
}

function codaFerme(ferme) {
  if (!Array.isArray(ferme) || ferme.length === 0) return '';
  const nomi = ferme.map((f) => `L${f.numero}${f.nome ? ` “${f.nome}”` : ''}`).join(', ');
  const perche = ferme.flatMap((f) => (Array.isArray(f.perche) ? f.perche : []));
  return `Left as they were: ${nomi}.\n${perche.join('\n')}`;
}

// What of the plan's lists changed on the instrument since they were read
// or written, and the write would cover: labels such as "L9:05", "L9 name",
// or "L9" when which positions is not known.
export function toccateDalPannello(piano) {
  if (!piano || !Array.isArray(piano.cambi)) return [];
  return piano.cambi.flatMap((c) => (Array.isArray(c.dal_pannello) ? c.dal_pannello : [])
    .map((t) => (t === 'name' ? `L${c.numero} name` : t)));
}

function testoListeScritte(ls, ferme) {
  const quante = `${ls.voci_scritte} ${plurale(ls.voci_scritte, 'slot')}`
    + (Number(ls.nomi_scritti) !== 0 ? ` and ${ls.nomi_scritti} ${plurale(ls.nomi_scritti, 'name')}` : '');
  let t;
  if (typeof ls.non_confermate === 'string' && ls.non_confermate !== '') {
    t = `Set Lists: ${ls.liste_scritte} sent, ${quante}, not confirmed. ${ls.non_confermate}`;
  } else {
    t = `Set Lists: ${ls.liste_scritte} written and read back, ${quante}.`;
  }
  const coda = codaFerme(ferme);
  return coda ? `${t}\n${coda}` : t;
}

const aCapo = (t) => (t ? `\n\n${t}` : '');

// The overlay's phase while the plan reads the instrument's lists.
export const FASE_PIANO_LISTE = 'Reading the Set Lists';

// Whether the Set List step of a write needs the instrument's lists at all
// (no TRIVO run here): {salta}, {testo} or {piano: true}. `programmi`:
// whether Programs are written before it, which the texts say only when true.
export async function decidiListe(suoniCambiati, programmi = true) {
  await caricaListeSeMancano();
  // A count that failed is not "none pending".
  const listeDaScrivere = stato.listeNonContate === null ? stato.listeDaScrivere : null;
  return decisioneListe({ liste: stato.LISTE, suoniCambiati, listeDaScrivere, programmi });
}

// The plan of the Set List step, drawn up before the Write sheet opens so
// that the sheet names every list the write will change: {piano}, or
// {errore} with why it could not be drawn up. The caller holds the
// instrument: TRIVO reads the lists off it, some ten seconds.
export async function pianificaListe() {
  try {
    const piano = await invoke('liste_piano');
    if (piano === null || typeof piano !== 'object' || !Array.isArray(piano.cambi)) throw new Error('no plan came back');
    return { piano };
  } catch (e) {
    return { errore: testoErrore(e) };
  }
}

// The Set List step of a write, carrying out `passo`, the step the Write
// sheet showed (decidiListe, then pianificaListe); answers the text the
// write report ends with ("" or beginning with an empty line). The engine
// plans again and refuses, naming the new plan, when either the
// instrument's lists or the ones to be written changed since. A plan with
// nothing to send still goes to the engine, which records what the
// instrument holds.
export async function scriviListeDelSync(passo, programmi = true) {
  const prima = programmi ? 'The Programs are written. ' : '';
  if (!passo || passo.salta) return '';
  if (passo.testo !== undefined) return aCapo(passo.testo);
  if (passo.errore !== undefined) return aCapo(`${prima}The Set Lists were not read: ${passo.errore}`);
  const { piano } = passo;
  lavoro(piano.cambi.length > 0 ? 'Writing the Set Lists' : FASE_PIANO_LISTE, programmi ? 'The Programs are written.' : '');
  let scritte;
  try {
    scritte = await invoke('liste_scrivi', { impronta: piano.impronta, impronta_piano: piano.impronta_piano });
  } catch (e) {
    const non = programmi ? 'The Programs are written. The Set Lists were not: ' : 'The Set Lists were not written: ';
    return aCapo(non + testoErrore(e));
  }
  // The lists are on the instrument whatever happens next: a failure to
  // show them again here is said, never reported as a failed write.
  let nota = '';
  try {
    stato.LISTE = await invoke('liste_leggi');
    disegnaListe();
  } catch (e) {
    stato.LISTE = null;
    nota = `\nThis app could not show them again: ${testoErrore(e)}`;
  }
  if (piano.cambi.length === 0) {
    const ferme = codaFerme(piano.ferme);
    return ferme ? aCapo(`${prima}The Set Lists were left alone.\n${ferme}${nota}`) : '';
  }
  return aCapo(testoListeScritte(scritte, piano.ferme) + nota);
}

// ---------------------------------------------------------------------------

export function collegaListe() {
  $('elencoListe').addEventListener('click', (ev) => {
    const r = ev.target instanceof Element ? ev.target.closest('.riga-lista[data-lista]') : null;
    if (r && !lavoroAperto() && !r.querySelector('input')) scegliLista(Number(r.dataset.lista));
  });
  $('elencoListe').addEventListener('dblclick', (ev) => {
    const r = ev.target instanceof Element ? ev.target.closest('.riga-lista[data-lista]') : null;
    if (!r || lavoroAperto()) return;
    scegliLista(Number(r.dataset.lista));
    rinominaLista();
  });
  $('slotLista').addEventListener('click', cliccaPosizione);
  $('btnAggiungiLista').addEventListener('click', () => { if (!lavoroAperto()) aggiungiSelezionati(); });
  $('btnDaTag').addEventListener('click', (ev) => {
    ev.stopPropagation();
    if (!lavoroAperto() && !foglioAperto()) apriDaTag();
  });
  // The tag items are answered here, before the page's menu handler: a list
  // that holds entries is asked about first.
  $('ctx').addEventListener('click', (ev) => {
    const voce = ev.target instanceof Element ? ev.target.closest('.mi[data-tag]') : null;
    if (!voce) return;
    ev.stopPropagation();
    scegliTag(voce);
  });
  $('ctx').addEventListener('keydown', tastoMenuTag);
  // The pointer and the keys share one highlight, so that the arrows go on
  // from the item under the pointer. The pointer is followed over the whole
  // window, so that its first move onto the menu is told from a rest.
  window.addEventListener('mousemove', puntatoreSulMenuTag, { capture: true });
}
