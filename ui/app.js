'use strict';
// The page decides nothing: it calls the engine and shows what comes back.
// Every number the engine knows (positions, highest slot, reading time, the
// companion tool's reach, the oldest firmware, the file manager's name) comes
// from `limiti`; the starting values below only keep anything from being
// blocked or switched off before it has answered.

// ---------------------------------------------------------------------------
// Engine bridge and small helpers

const SHELL = window.__SHELL__;

const invoke = SHELL && SHELL.core && typeof SHELL.core.invoke === 'function'
  ? (cmd, args) => SHELL.core.invoke(cmd, args === undefined ? {} : args)
  : () => Promise.reject(new Error('not running inside the app'));

// Handlers always receive the event with its data in `payload`, whichever of
// the two forms the shell hands over.
const listen = SHELL && SHELL.event && typeof SHELL.event.listen === 'function'
  ? (nome, gestore) => SHELL.event.listen(nome, (ev) =>
    gestore(ev !== null && typeof ev === 'object' && 'payload' in ev ? ev : { payload: ev }))
  : () => {};

const $ = (id) => document.getElementById(id);

function esc(s) {
  return String(s ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

// Exactly the Unicode White_Space characters, nothing else (String.trim also
// drops U+FEFF and keeps U+0085).
function spunta(s) {
  return String(s ?? '').replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
}

const tre = (n) => String(n).padStart(3, '0');

// The engine rejects with its text; the bridge outside the shell rejects
// with an Error. The user sees the text either way.
const testoErrore = (e) => (e instanceof Error ? e.message : String(e));

const memoria = {
  leggi(k) {
    try { return window.localStorage.getItem(k); } catch { return null; }
  },
  scrivi(k, v) {
    try { window.localStorage.setItem(k, v); } catch { /* nothing remembered, nothing fails */ }
  },
};

// ---------------------------------------------------------------------------
// Page state

let LIMITI = { posizioni: 0, massimo: '???', secondi_lettura: 0, tetto_selezione: null };
let TAG = [];
let FW_MINIMO = '0.0.0';
let righeQvr = [];
let righeLoc = [];
let bilancio = null;
const FILTRI = { qvr: new Set(), loc: new Set() };
let filtriChiusi = memoria.leggi('filtriChiusi') === '1';
let disegnatoScollegato = null;
let disegnatoFwIgnoto = null;
let selezione = new Set();
let ancora = null;
let selLoc = new Set();
let ancoraLoc = null;
let fuoco = 'qvr';
let inRinomina = null;
let digitato = '';
let digitatoQuando = 0;
let slotStrumento = null;
let dovEra = null;
let chiedendoProgramma = false;
let cambiandoProgramma = false;
let ctxSlot = null;
let trascino = null;
let scorrimento = null;
let scollegato = false;
let unitaConosciuta = null;
let UNITA = null;
let chiedendoUnita = false;
let errore = null;
let lettoDaSolo = false;
let fwInCorso = false;
let chiedendoVersione = false;
let tentativiVersione = 0;
let ultimoTentativoVersione = 0;
const FW_TENTATIVI_MAX = 4;
let fwRinunciato = false;
let fwErrore = null;
let fwIgnoto = false;
let fwVersione = null;
let fwNovita = null;
let catalogoElenco = null;
let catalogoChiesto = false;
let programmaDi = null;
let ultimaLettura = null;
let LOC_CARTELLE = [];
let LOC_SU = null;
let LOC_BRICIOLE = [];
let LOC_GUASTO = null;
let CARTELLA = null;
let LISTE = null;
let listeDaScrivere = [];
let selezioneLista = new Set();
let ancoraLista = null;
let listaScelta = 1;
let vista = 'libreria';
let PIANO_LISTE = null;
let PACK = null;
let packChiesto = false;

const BASE = {
  '--w-slot': '28px',
  '--w-arp': '38px',
  '--w-vo': '52px',
  '--w-nome': '140px',
  '--w-qvr': '58%',
  '--w-liste': '164px',
};
const COLONNE = ['--w-slot', '--w-arp', '--w-vo', '--w-nome', '--w-liste'];

const SPIEGA = {
  nome: 'only the name changes — the sound stays',
  tag: 'only the tags change — the sound stays',
  suono: 'the sound changes — this would replace what is on the instrument',
  nuovo: 'this slot is free on the instrument',
};

// Part A at full strength, Part B at 32 % fill.
const VOICING_GLIFO = {
  Single: '<rect x="0" y="0" width="12" height="12"/>'
    + '<rect x="14.5" y="0.5" width="11" height="11" fill="none" stroke="currentColor" stroke-width="1" stroke-opacity="0.45"/>',
  Dual: '<rect x="0" y="0" width="26" height="5" fill-opacity="0.32"/>'
    + '<rect x="0" y="7" width="26" height="5"/>',
  Split: '<rect x="0" y="0" width="12" height="12"/>'
    + '<rect x="14" y="0" width="12" height="12" fill-opacity="0.32"/>',
  Morph: '<polygon points="0,0 23,0 0,10.6"/>'
    + '<polygon points="26,1.4 26,12 3,12" fill-opacity="0.32"/>',
};

// ---------------------------------------------------------------------------
// Shared small functions

function gestoreFile() {
  return LIMITI.gestore_file || 'file manager';
}

// A unit's folder ends in the board identifier, which means nothing to a
// reader: it is left out when shown.
function accorcia(percorso) {
  return String(percorso ?? '').replace(/[\\/][0-9A-Fa-f]{16,}$/, '');
}

function versioneNumeri(v) {
  return String(v ?? '').split('.').map((p) => {
    const m = /^\d+/.exec(p);
    return m ? parseInt(m[0], 10) : 0;
  });
}

function piuRecente(a, b) {
  const na = versioneNumeri(a);
  const nb = versioneNumeri(b);
  for (let i = 0; i < Math.max(na.length, nb.length); i++) {
    const x = na[i] ?? 0;
    const y = nb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

function daQuestaInSu(v, soglia) {
  return Boolean(v) && (v === soglia || piuRecente(v, soglia));
}

function fwTroppoVecchio() {
  return Boolean(fwVersione) && !daQuestaInSu(fwVersione, FW_MINIMO);
}

function fwFallito() {
  return Boolean(fwRinunciato) && Boolean(fwErrore);
}

function fwNonGestito() {
  return fwIgnoto || fwTroppoVecchio() || fwFallito();
}

// Halves round upwards at every step, as the user reads them.
function daQuanto(t, ora = Date.now()) {
  const s = Math.round((ora - t) / 1000);
  if (s < 90) return 'read just now';
  const m = Math.round(s / 60);
  if (m < 60) return `read ${m} minute${m === 1 ? '' : 's'} ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `read ${h} hour${h === 1 ? '' : 's'} ago`;
  const d = Math.round(h / 24);
  return `read ${d} day${d === 1 ? '' : 's'} ago`;
}

function mostraSlot(n) {
  $('dispVal').textContent = n === null || n === undefined ? '' : 'P' + tre(n);
  $('disp').querySelector('.off').textContent = '8888';
}

// ---------------------------------------------------------------------------
// Sheets, results, questions, notices, the working overlay

function apriFoglio(id) {
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  $('dim').hidden = false;
  $(id).hidden = false;
}

const PIEDE_ESITO = '<button type="button" class="btn btn-p" data-chiudi>OK</button>';

function rimettiPiedeEsito() {
  $('sheetEsito').querySelector('.sh-f').innerHTML = PIEDE_ESITO;
}

function chiudiFogli() {
  chiedendoUnita = false;
  $('dim').hidden = true;
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  rimettiPiedeEsito();
}

// The footer goes back to its single "OK" first, so that no button of an
// earlier question can stay live under a later result.
function esito(titolo, testo) {
  rimettiPiedeEsito();
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  apriFoglio('sheetEsito');
}

function conferma(titolo, testo, etichetta) {
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  $('sheetEsito').querySelector('.sh-f').innerHTML =
    '<button type="button" class="btn" id="confNo">Cancel</button>'
    + `<button type="button" class="btn btn-p" id="confSi">${esc(etichetta)}</button>`;
  apriFoglio('sheetEsito');
  return new Promise((risolvi) => {
    $('confNo').addEventListener('click', () => { chiudiFogli(); risolvi(false); });
    $('confSi').addEventListener('click', () => { chiudiFogli(); risolvi(true); });
  });
}

function avvisa(testo) {
  $('piedeDx').innerHTML = testo;
}

function lavoro(fase, nota) {
  $('lavoroFase').textContent = fase;
  $('lavoroNota').textContent = nota ?? '';
  $('lavoroBarra').style.width = '0%';
  $('lavoroN').textContent = '';
  $('lavoro').hidden = false;
}

function fineLavoro() {
  $('lavoro').hidden = true;
}

// ---------------------------------------------------------------------------
// Rows

const inAttesa = (r) => r.stato !== undefined && r.stato !== null && r.stato !== 'identico';

// The tags a row shows: the pending ones when there are (an empty list too).
const tagsMostrati = (r) => (Array.isArray(r.tags_dopo) ? r.tags_dopo : (Array.isArray(r.tags) ? r.tags : []));

function etichettaTag(id) {
  const t = TAG.find((x) => x.id === id);
  return t ? t.etichetta : id;
}

function cellaNome(r) {
  if (r.nome_dopo !== null && r.nome_dopo !== undefined && r.nome_dopo !== r.nome) {
    return '<span class="nm cambia">'
      + `<span class="was">${r.nome ? esc(r.nome) : '—'}</span>`
      + '<span class="arw">→</span>'
      + `<span class="inc">${r.nome_dopo ? esc(r.nome_dopo) : '—'}</span></span>`;
  }
  const ast = r.stato === 'tag' ? '<span class="ast">*</span>' : '';
  return `<span class="nm">${r.nome ? esc(r.nome) : '—'}${ast}</span>`;
}

function cellaVai(slot) {
  const t = LIMITI.tetto_selezione;
  let classe = 'vai';
  let spiega = 'Send the instrument to this program';
  if (t !== null && t !== undefined && slot > t) {
    classe = 'vai nope';
    spiega = `P${tre(slot)} cannot be selected yet: the Narv tool only reaches P${tre(t)}`;
  } else if (slot === slotStrumento) {
    classe = 'vai qui';
    spiega = 'The instrument is on this program';
  }
  return `<span class="${classe}" title="${esc(spiega)}"><i></i></span>`;
}

function cellaVoicing(voicing) {
  if (typeof voicing !== 'string' || !Object.hasOwn(VOICING_GLIFO, voicing)) return '<span class="vo"></span>';
  return `<span class="vo" title="${esc(voicing)}">`
    + `<svg class="vog" viewBox="0 0 26 12" width="26" height="12" fill="currentColor" role="img" aria-label="${esc(voicing)}">`
    + `${VOICING_GLIFO[voicing]}</svg></span>`;
}

// No value is not the same as off: nothing is drawn rather than two "off"s.
function cellaArp(arp) {
  if (!Array.isArray(arp) || arp.length !== 2) return '<span class="arpc"></span>';
  const parola = (b) => (b ? 'on' : 'off');
  return `<span class="arpc" title="Arpeggiator — Part A ${parola(arp[0])}, Part B ${parola(arp[1])}">`
    + `<span class="ar ${parola(arp[0])}">A</span><span class="ar ${parola(arp[1])}">B</span></span>`;
}

function cellaTag(r) {
  const ids = tagsMostrati(r);
  const etichette = ids.map(etichettaTag);
  let classe = 'tagcol';
  if (ids.length === 0) classe += ' vuoti';
  else if (ids.length >= 7) classe += ' n7';
  else if (ids.length >= 5) classe += ' n5';
  const chips = etichette.map((e) => `<span class="tag">${esc(e)}</span>`).join('');
  return `<span class="${classe}" title="${esc(etichette.length ? etichette.join(' · ') : 'Tags')}">${chips}</span>`;
}

function riga(r, opzioni = {}) {
  const pend = inAttesa(r);
  const classi = ['row'];
  if (r.vuoto && !pend) classi.push('vuoto');
  if (r.slot === 0) classi.push('locked');
  if (pend) classi.push('pend');
  if (opzioni.selezionata) classi.push('sel');
  const spiega = pend && Object.hasOwn(SPIEGA, r.stato) ? ` title="${esc(SPIEGA[r.stato])}"` : '';
  let dot = '';
  if (pend) dot = `<i class="dotm${r.stato === 'suono' || r.stato === 'nuovo' ? ' ' + r.stato : ''}"></i>`;
  return `<div class="${classi.join(' ')}" data-slot="${esc(r.slot)}"${spiega}>`
    + `<span class="gut">${dot}</span>`
    + (opzioni.strumento ? cellaVai(r.slot) : '')
    + `<span class="slot">${esc(r.etichetta)}</span>`
    + cellaArp(r.arp)
    + cellaVoicing(r.voicing)
    + cellaNome(r)
    + cellaTag(r)
    + '</div>';
}

// ---------------------------------------------------------------------------
// Tag filters and search

// For each tag id, the rows that show it; chosen tags no row shows count 0,
// so that a chosen chip never vanishes under the pointer.
function contaTag(righe, scelti) {
  const conti = new Map();
  for (const r of righe) {
    for (const id of new Set(tagsMostrati(r))) conti.set(id, (conti.get(id) ?? 0) + 1);
  }
  for (const id of scelti) if (!conti.has(id)) conti.set(id, 0);
  return conti;
}

function filtraPerTag(righe, quale) {
  const scelti = FILTRI[quale];
  if (scelti.size === 0) return righe.slice();
  return righe.filter((r) => {
    const mostrati = new Set(tagsMostrati(r));
    for (const id of scelti) if (!mostrati.has(id)) return false;
    return true;
  });
}

function filtra(righe, q) {
  const cerco = spunta(q).toLowerCase();
  if (!cerco) return righe.slice();
  const contiene = (s) => typeof s === 'string' && s.toLowerCase().includes(cerco);
  return righe.filter((r) => contiene(r.nome) || contiene(r.nome_dopo) || contiene(r.etichetta)
    || contiene(r.voicing) || tagsMostrati(r).some((id) => contiene(etichettaTag(id))));
}

const CHEVRON = '<svg class="chev" viewBox="0 0 8 8" width="8" height="8" aria-hidden="true">'
  + '<path d="M1.5 2.5L4 5l2.5-2.5" fill="none" stroke="currentColor" stroke-width="1.3"/></svg>';

function striscia(quale) {
  return $(quale === 'qvr' ? 'filtriQvr' : 'filtriLoc');
}

function disegnaFiltri(quale, righe) {
  const el = striscia(quale);
  const scelti = FILTRI[quale];
  const conti = contaTag(righe, scelti);
  if (conti.size === 0) {
    el.className = 'filtri senza-tag';
    el.innerHTML = '';
    pareggiaFiltri();
    return;
  }
  el.className = filtriChiusi ? 'filtri chiusa' : 'filtri';
  const numero = filtriChiusi && scelti.size > 0 ? `<span class="f-n">${scelti.size}</span>` : '';
  let html = `<button type="button" class="f-lab" data-fapri title="${filtriChiusi ? 'Show the tag filters' : 'Hide the tag filters'}">`
    + `${CHEVRON}Filter${numero}</button>`;
  for (const t of TAG) {
    if (!conti.has(t.id)) continue;
    const on = scelti.has(t.id);
    html += `<span class="ftag${on ? ' on' : ''}" data-ftag="${esc(t.id)}" tabindex="0" role="button" aria-pressed="${on}">`
      + `${esc(t.etichetta)}<span class="f-c">${conti.get(t.id)}</span></span>`;
  }
  if (scelti.size > 0) html += '<button type="button" class="f-via" data-fvia>clear</button>';
  el.innerHTML = html;
  pareggiaFiltri();
}

// The two strips live in different containers, so their common height is
// measured rather than left to the style sheet.
function pareggiaFiltri() {
  const a = $('filtriQvr');
  const b = $('filtriLoc');
  if (a.classList.contains('senza-tag') && b.classList.contains('senza-tag')) {
    document.body.classList.add('senza-filtri');
    return;
  }
  document.body.classList.remove('senza-filtri');
  const radice = document.documentElement;
  radice.style.setProperty('--h-filtri', 'auto');
  const h = Math.max(a.getBoundingClientRect().height, b.getBoundingClientRect().height, 27);
  radice.style.setProperty('--h-filtri', `${Math.ceil(h)}px`);
}

function cliccaFiltro(quale, ev) {
  const t = ev.target;
  if (t.closest('[data-fapri]')) {
    filtriChiusi = !filtriChiusi;
    memoria.scrivi('filtriChiusi', filtriChiusi ? '1' : '0');
    disegna();
  } else if (t.closest('[data-fvia]')) {
    FILTRI[quale].clear();
    disegna();
  } else {
    const chip = t.closest('[data-ftag]');
    if (!chip) return;
    const id = chip.dataset.ftag;
    if (FILTRI[quale].has(id)) FILTRI[quale].delete(id);
    else FILTRI[quale].add(id);
    disegna();
    const di = striscia(quale).querySelector(`[data-ftag="${CSS.escape(id)}"]`);
    if (di && ev.detail === 0) di.focus();
  }
}

// ---------------------------------------------------------------------------
// Drawing both panes

// The instrument's Programs are shown only while it is connected and its
// firmware is known and handled.
function mostraRigheQvr() {
  return righeQvr.length > 0 && !scollegato && !fwNonGestito() && !fwInCorso;
}

const contaNominati = (righe) => righe.filter((r) => !r.vuoto).length;

function testoCntQvr(mostra, mostrate, q) {
  if (mostra) {
    if (spunta(q)) return `${mostrate} of ${righeQvr.length} shown`;
    const n = righeQvr.filter(inAttesa).length;
    return `${contaNominati(righeQvr)} / ${righeQvr.length}${n > 0 ? ` · ${n} pending` : ''}`;
  }
  if (scollegato) return 'not connected';
  if (fwInCorso) return 'checking firmware';
  if (fwFallito()) return 'firmware not known';
  if (fwIgnoto) return 'firmware not recognised';
  if (fwTroppoVecchio()) return `firmware ${fwVersione} — ${FW_MINIMO} is the minimum`;
  return 'not read yet';
}

function righeCartelle() {
  let html = '';
  if (LOC_SU) {
    const nome = LOC_BRICIOLE.length >= 2 ? LOC_BRICIOLE[LOC_BRICIOLE.length - 2] : 'up';
    html += `<div class="row cart su" data-su>⬑ ${esc(nome)}</div>`;
  }
  for (const c of LOC_CARTELLE) {
    html += `<div class="row cart" data-cartella="${esc(c.percorso)}">`
      + `<span class="nm">${esc(c.nome)}</span>`
      + `<span class="cart-n">${esc(c.quanti)} Program${c.quanti === 1 ? '' : 's'}</span></div>`;
  }
  return html;
}

function disegna() {
  const q = spunta($('cerca').value);
  const qLoc = spunta($('cercaLoc').value);
  const mostra = mostraRigheQvr();
  const righe = mostra ? righeQvr : [];

  disegnaFiltri('qvr', righe);
  disegnaFiltri('loc', righeLoc);

  const visibiliQvr = filtra(filtraPerTag(righe, 'qvr'), q);
  $('listaQvr').innerHTML = visibiliQvr
    .map((r) => riga(r, { selezionata: selezione.has(r.slot), strumento: true })).join('');

  const visibiliLoc = filtra(filtraPerTag(righeLoc, 'loc'), qLoc);
  $('listaLoc').innerHTML = righeCartelle()
    + visibiliLoc.map((r) => riga(r, { selezionata: selLoc.has(r.slot) })).join('');

  $('listaQvr').hidden = !mostra;
  $('vuotaQvr').hidden = mostra;
  if (!mostra) statoVuoto();

  disegnatoScollegato = scollegato;
  disegnatoFwIgnoto = `${fwNonGestito()}/${fwInCorso}`;

  const locPiena = righeLoc.length > 0 || LOC_CARTELLE.length > 0 || Boolean(LOC_SU);
  $('listaLoc').hidden = !locPiena;
  $('vuotaLoc').hidden = locPiena;
  if (!locPiena) disegnaVuotoLoc();

  $('cntQvr').textContent = testoCntQvr(mostra, visibiliQvr.length, q);
  piede();
}

// Returns {titolo, testo, html, attesa, bottone}: what the instrument pane's
// empty state says, first case that holds.
function testoVuoto() {
  if (fwInCorso) {
    return {
      titolo: 'Quiverel connected',
      testo: 'Checking which firmware it is running. On an older instrument this takes a few seconds.',
      attesa: true,
    };
  }
  if (fwNonGestito()) {
    const coda = `<br><br>The Programs stay hidden until it is on ${esc(FW_MINIMO)} or later. `
      + 'The firmware update still works, and it takes a full backup first.';
    if (fwErrore) {
      return {
        titolo: 'Quiverel connected',
        html: `I could not ask this Quiverel which firmware it is running:<br>${esc(fwErrore)}${coda}`,
        bottone: 'btnVuotoRiprova',
      };
    }
    if (fwTroppoVecchio()) {
      return {
        titolo: 'Quiverel connected',
        html: `This Quiverel is running firmware ${esc(fwVersione)}, and ${esc(FW_MINIMO)} is the oldest one this app works with.${coda}`,
        bottone: 'btnVuotoFw',
      };
    }
    return {
      titolo: 'Quiverel connected',
      html: `It does not answer the firmware version request, so it is older than ${esc(FW_MINIMO)}.${coda}`,
      bottone: 'btnVuotoFw',
    };
  }
  if (scollegato) {
    let testo = 'Connect it over USB-C. If nothing happens, try another cable: many USB-C cables only carry power.';
    if (ultimaLettura) {
      const eta = daQuanto(ultimaLettura).replace(/^read /, '');
      testo += ` The last reading, from ${eta}, is still in your library and will come back as soon as the instrument is here.`;
    }
    return { titolo: 'No Quiverel connected', testo };
  }
  let testo = '';
  if (LIMITI.posizioni) {
    const s = Math.floor(Number(LIMITI.secondi_lettura) + 0.5);
    testo = `Reading all ${LIMITI.posizioni} slots (000–${LIMITI.massimo}) takes about ${s} seconds.`;
  }
  return { titolo: 'Nothing has been read yet', testo, bottone: 'btnVuotoLeggi' };
}

function statoVuoto() {
  for (const id of ['fwBarra', 'btnVuotoFw', 'btnVuotoLeggi', 'btnVuotoRiprova']) $(id).hidden = true;
  const v = testoVuoto();
  $('vuotaTitolo').textContent = v.titolo;
  if (v.html !== undefined) $('testoLettura').innerHTML = v.html;
  else $('testoLettura').textContent = v.testo;
  if (v.attesa) $('fwBarra').hidden = false;
  if (v.bottone) $(v.bottone).hidden = false;
}

function disegnaVuotoLoc() {
  const radice = CARTELLA && CARTELLA.radice ? CARTELLA.radice : '';
  if (LOC_GUASTO) {
    $('vuotaLocTitolo').textContent = 'That folder cannot be read';
    $('vuotaLocTesto').innerHTML = `<code class="via">${esc(radice)}</code><br><br>${esc(LOC_GUASTO)}<br><br>`
      + 'On macOS, Documents and Desktop are protected: an app has to be allowed once. '
      + "If this app was started from a terminal it inherits that terminal's permissions, which is usually what is missing.";
  } else if (CARTELLA) {
    $('vuotaLocTitolo').textContent = 'Nothing here yet';
    $('vuotaLocTesto').innerHTML = `<code class="via">${esc(radice)}</code><br><br>`
      + 'Exported Programs land in <b>Exports</b>, downloaded packs in <b>Packs</b>, '
      + `and anything you drag in from the ${esc(gestoreFile())} in <b>Imports</b>.`;
  } else {
    $('vuotaLocTitolo').textContent = 'No folder open';
    $('vuotaLocTesto').innerHTML = 'Open a folder of <code>.quiverel</code> files and every slot that already '
      + 'matches the instrument will be marked, so you can see what would actually travel.';
  }
}

// Returns {n, disabilitato, spiega, etichetta} for the Sync button.
function statoSync() {
  const n = (bilancio ? Number(bilancio.da_scrivere) || 0 : 0) + listeDaScrivere.length;
  let spiega = '';
  if (fwNonGestito()) {
    spiega = `Writing needs firmware ${FW_MINIMO} or later. The firmware update works anyway, and it takes a full backup first.`;
  } else if (scollegato) {
    spiega = 'The instrument is not connected. Writing needs to know what is on it right now.';
  }
  return {
    n,
    disabilitato: n === 0 || scollegato || fwNonGestito() || fwInCorso,
    spiega,
    etichetta: n === 0 ? 'Sync' : `Sync (${n})`,
  };
}

// Returns the footer's mark-up {sx, dx}; `versione` when the version label is redrawn.
function testoPiede() {
  if (!mostraRigheQvr()) return { sx: ' ', dx: '' };
  const n = statoSync().n;
  if (!bilancio || n === 0) {
    const nominati = contaNominati(righeQvr);
    return {
      sx: esc(`${nominati} Programs · ${righeQvr.length - nominati} free slots`),
      dx: selezione.size > 1 ? `${selezione.size} selected` : '',
    };
  }
  let sx = `<b>${esc(bilancio.da_scrivere)}</b> would be written · `;
  if (bilancio.sostituzioni > 0) sx += `<b>${esc(bilancio.sostituzioni)}</b> would replace a named Program · `;
  if (bilancio.solo_metadati > 0) sx += `${esc(bilancio.solo_metadati)} only name or tags · `;
  sx += `<b>${esc(bilancio.identici)}</b> already identical, they would not be sent`;
  return { sx, dx: `about ${esc(Number(bilancio.secondi).toFixed(1))} s of writing`, versione: true };
}

function piede() {
  const s = statoSync();
  const btn = $('btnSync');
  btn.disabled = s.disabilitato;
  if (s.spiega) btn.title = s.spiega;
  else btn.removeAttribute('title');
  $('syncLab').textContent = s.etichetta;

  const p = testoPiede();
  $('piede').innerHTML = p.sx;
  $('piedeDx').innerHTML = p.dx;
  if (p.versione && typeof LIMITI.versione === 'string') $('libreria').textContent = 'v' + LIMITI.versione;
}

// Every edit answer (the instrument pane's rows) comes back through here.
async function aggiorna(nuoveRighe) {
  if (Array.isArray(nuoveRighe)) righeQvr = nuoveRighe;
  try {
    const b = await invoke('bilancio');
    if (b === null || typeof b !== 'object') throw new Error('no balance');
    bilancio = b;
    await invoke('aggiorna_undo', { descrizione: b.undo || null, rifai: b.rifai || null });
  } catch {
    bilancio = null;
  }
  disegna();
}

// ---------------------------------------------------------------------------
// Column widths and pane dividers

function caricaColonne() {
  const radice = document.documentElement;
  for (const v of ['--w-slot', '--w-arp', '--w-vo', '--w-nome', '--w-liste', '--w-qvr']) {
    const valore = memoria.leggi('col' + v);
    if (valore) radice.style.setProperty(v, valore);
  }
}

function fissaLarghezza(variabile, valore) {
  document.documentElement.style.setProperty(variabile, valore);
  memoria.scrivi('col' + variabile, valore);
}

const limita = (x, min, max) => Math.max(min, Math.min(max, x));

// Follows the pointer until release, then stores the computed value.
function seguiTrascinamento(ev, maniglia, variabile, larghezza) {
  ev.preventDefault();
  const x0 = ev.clientX;
  maniglia.classList.add('attivo');
  document.body.classList.add('ridimensiona');
  const muovi = (e) => {
    document.documentElement.style.setProperty(variabile, `${larghezza(e.clientX - x0)}px`);
  };
  const lascia = () => {
    document.removeEventListener('mousemove', muovi);
    document.removeEventListener('mouseup', lascia);
    maniglia.classList.remove('attivo');
    document.body.classList.remove('ridimensiona');
    const valore = getComputedStyle(document.documentElement).getPropertyValue(variabile).trim();
    memoria.scrivi('col' + variabile, valore);
  };
  document.addEventListener('mousemove', muovi);
  document.addEventListener('mouseup', lascia);
}

function trascinaColonna(ev) {
  const grip = ev.target instanceof Element ? ev.target.closest('.grip') : null;
  if (!grip || ev.button !== 0) return;
  const variabile = grip.dataset.var;
  const min = grip.dataset.min !== undefined ? Number(grip.dataset.min) : 0;
  const max = grip.dataset.max !== undefined ? Number(grip.dataset.max) : 9999;
  const inizio = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(variabile)) || 0;
  seguiTrascinamento(ev, grip, variabile, (dx) => limita(Math.round(inizio + dx), min, max));
}

function trascinaDivisorio(ev) {
  const div = ev.target instanceof Element ? ev.target.closest('.divisorio') : null;
  if (!div || ev.button !== 0) return;
  const variabile = div.dataset.var || '--w-qvr';
  const misurato = $(div.dataset.pane || 'paneQvr');
  const min = Number(div.dataset.min || 280);
  const minDx = Number(div.dataset.minDx || 280);
  const contenitore = div.parentElement;
  const inizio = misurato.getBoundingClientRect().width;
  seguiTrascinamento(ev, div, variabile,
    (dx) => Math.max(min, Math.min(Math.round(inizio + dx), contenitore.clientWidth - minDx)));
}

// True when the double click was on a grip or a divider and has been used.
function doppioClicLarghezza(ev) {
  if (!(ev.target instanceof Element)) return false;
  const maniglia = ev.target.closest('.grip') || ev.target.closest('.divisorio');
  if (!maniglia) return false;
  const variabile = maniglia.dataset.var || '--w-qvr';
  fissaLarghezza(variabile, BASE[variabile]);
  return true;
}

function colonneDefault() {
  for (const v of COLONNE) fissaLarghezza(v, BASE[v]);
}

// ---------------------------------------------------------------------------
// Tags sheet

function chiHtml(r) {
  const nome = r.nome_dopo !== null && r.nome_dopo !== undefined ? r.nome_dopo : r.nome;
  return `<b>P${esc(tre(r.slot))}</b> ${nome ? esc(nome) : '<i>empty slot</i>'}`;
}

// A tag that is on stays visible whatever is typed, so that the one just set
// never vanishes under the pointer.
function tagNascosto(etichetta, acceso, testo) {
  const q = spunta(testo).toLowerCase();
  return q !== '' && !String(etichetta).toLowerCase().includes(q) && !acceso;
}

function disegnaTagBox(slot) {
  const r = righeQvr.find((x) => x.slot === slot);
  const accesi = new Set(r && Array.isArray(r.bit) ? r.bit : []);
  const voce = (t) => {
    const on = accesi.has(t.bit);
    return `<label class="tchip${on ? ' on' : ''}" data-bit="${esc(t.bit)}">`
      + `<input type="checkbox"${on ? ' checked' : ''}>${esc(t.etichetta)}</label>`;
  };
  $('tagTipi').innerHTML = TAG.filter((t) => t.tipo === 'type').map(voce).join('');
  $('tagAttr').innerHTML = TAG.filter((t) => t.tipo === 'attr').map(voce).join('');
}

function apriTag(slot) {
  const r = righeQvr.find((x) => x.slot === slot);
  if (!r) return;
  $('sheetTag').dataset.slot = String(slot);
  $('tagChi').innerHTML = chiHtml(r);
  $('tagFiltro').value = '';
  disegnaTagBox(slot);
  apriFoglio('sheetTag');
}

async function cliccaTag(ev) {
  const voce = ev.target instanceof Element ? ev.target.closest('label[data-bit]') : null;
  if (!voce) return;
  // One click, one command: the label's own click on its checkbox is stopped.
  ev.preventDefault();
  const slot = Number($('sheetTag').dataset.slot);
  const bit = Number(voce.dataset.bit);
  const daTastiera = ev.detail === 0;
  try {
    const righe = await invoke('imposta_tag', { slot, bit, acceso: !voce.classList.contains('on') });
    await aggiorna(righe);
    disegnaTagBox(slot);
    // A toggle from the keyboard keeps the focus on its entry.
    if (daTastiera) document.querySelector(`#sheetTag label[data-bit="${bit}"] input`)?.focus();
  } catch (e) {
    avvisa(esc(testoErrore(e)));
  }
}

function restringiTag() {
  const testo = $('tagFiltro').value;
  for (const voce of document.querySelectorAll('#sheetTag label[data-bit]')) {
    voce.hidden = tagNascosto(voce.textContent, voce.classList.contains('on'), testo);
  }
}

// ---------------------------------------------------------------------------
// Move sheet

// Returns {valido, a, aiuto, avviso}; avviso is mark-up or null.
function esameSposta(testo, slot, inserisci) {
  const a = Number(testo);
  const pieno = testo !== '';
  const valido = pieno && a > 0 && a <= LIMITI.posizioni - 1 && a !== slot;
  const aiuto = pieno && a === 0
    ? '000 is the Default State: it stays where it is'
    : `001 to ${LIMITI.massimo}`;
  let avviso = null;
  if (valido && inserisci) {
    avviso = `<b>${Math.abs(a - slot)} Programs change number.</b> Set Lists on the instrument store Program numbers, `
      + 'so any list that pointed at them will point at the wrong sound. This firmware does not let us read the lists, '
      + 'so we cannot repair them or even check.';
  }
  return { valido, a, aiuto, avviso };
}

const inserisciScelto = () => document.querySelector('#sheetSposta input[name="modo"]:checked')?.value === 'inserisci';

function valutaSposta() {
  const e = esameSposta($('spostaA').value, Number($('sheetSposta').dataset.slot), inserisciScelto());
  $('spostaOk').disabled = !e.valido;
  $('spostaAiuto').textContent = e.aiuto;
  $('spostaAvviso').hidden = e.avviso === null;
  $('spostaAvviso').innerHTML = e.avviso ?? '';
  return e;
}

function apriSposta(slot) {
  const r = righeQvr.find((x) => x.slot === slot);
  if (!r) return;
  if (slot === 0) {
    avvisa(esc('slot 000 is the Default State and does not move'));
    return;
  }
  $('sheetSposta').dataset.slot = String(slot);
  $('spostaChi').innerHTML = chiHtml(r);
  $('spostaA').value = '';
  valutaSposta();
  apriFoglio('sheetSposta');
  setTimeout(() => $('spostaA').focus(), 30);
}

async function confermaSposta() {
  const e = valutaSposta();
  if (!e.valido) return;
  const da = Number($('sheetSposta').dataset.slot);
  try {
    const righe = await invoke('sposta', { da, a: e.a, inserisci: inserisciScelto() });
    await aggiorna(righe);
    selezione = new Set([e.a]);
    ancora = e.a;
    chiudiFogli();
    disegna();
  } catch (err) {
    avvisa(esc(testoErrore(err)));
  }
}

// ---------------------------------------------------------------------------
// Events and start-up

function eCampoDiTesto(el) {
  return el instanceof Element && (el.tagName === 'TEXTAREA'
    || (el.tagName === 'INPUT' && !['checkbox', 'radio', 'button'].includes(el.type)));
}

function collegaEventi() {
  document.addEventListener('click', (ev) => {
    if (ev.target instanceof Element && ev.target.closest('[data-chiudi]')) chiudiFogli();
  });
  $('dim').addEventListener('click', (ev) => { if (ev.target === $('dim')) chiudiFogli(); });
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    if (eCampoDiTesto(document.activeElement)) {
      document.activeElement.blur();
      return;
    }
    $('ctx').hidden = true;
    chiudiFogli();
  });

  document.addEventListener('mousedown', (ev) => {
    trascinaColonna(ev);
    trascinaDivisorio(ev);
  });
  document.addEventListener('dblclick', (ev) => { doppioClicLarghezza(ev); });

  for (const quale of ['qvr', 'loc']) {
    const el = striscia(quale);
    el.addEventListener('click', (ev) => cliccaFiltro(quale, ev));
    el.addEventListener('keydown', (ev) => {
      if ((ev.key === 'Enter' || ev.key === ' ') && ev.target instanceof Element && ev.target.matches('[data-ftag]')) {
        ev.preventDefault();
        cliccaFiltro(quale, ev);
      }
    });
  }
  $('cerca').addEventListener('input', disegna);
  $('cercaLoc').addEventListener('input', disegna);
  window.addEventListener('resize', pareggiaFiltri);

  $('sheetTag').addEventListener('click', cliccaTag);
  $('tagFiltro').addEventListener('input', restringiTag);

  $('spostaA').addEventListener('input', valutaSposta);
  for (const r of document.querySelectorAll('#sheetSposta input[name="modo"]')) r.addEventListener('change', valutaSposta);
  $('spostaOk').addEventListener('click', confermaSposta);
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

async function avvio() {
  try {
    const limiti = await invoke('limiti');
    if (limiti === null || typeof limiti !== 'object') throw new Error('limiti: no answer');
    LIMITI = limiti;
    const tassonomia = await invoke('tassonomia');
    if (!Array.isArray(tassonomia)) throw new Error('tassonomia: no answer');
    TAG = tassonomia;
    if (typeof LIMITI.versione === 'string') $('libreria').textContent = 'v' + LIMITI.versione;
    if (LIMITI.firmware_minimo) FW_MINIMO = LIMITI.firmware_minimo;
  } catch (e) {
    console.warn('avvio:', testoErrore(e));
  }

  caricaColonne();

  await aParte(async () => {
    await guardaCartella();
    await apriLaCartellaDiLavoro();
  }, 'cartella di lavoro:');

  setTimeout(() => aParte(() => controllaAggiornamento(false), 'aggiornamento:'), 3000);
  setTimeout(() => aParte(() => guardaPack(), null), 4000);

  mostraSlot(null);

  const unita = memoria.leggi('unita');
  if (unita) {
    unitaConosciuta = unita;
    await invoke('ricorda_unita', { serie: unita }).catch(() => {});
    await aParte(() => riprendiCache(), 'cache:');
  }

  aParte(() => cercaStrumento(), 'cerca:');
  setInterval(() => {
    if ($('btnLeggi').querySelector('.lab').textContent !== 'Reading') aParte(() => cercaStrumento(), 'cerca:');
  }, 3000);
}

collegaEventi();
avvio();
