// Layer: input.
// Actions, menus and shortcuts: every command a user gives by name, from the
// native menu, the row context menu or the keyboard, reaches one function
// here, so the three cannot drift apart. Also the page's generic mouse
// handlers, the bar buttons and files dropped on the window.

import { $, invoke, listen, testoErrore } from './ponte.js';
import { esc, plurale } from './testo.js';
import { stato } from './stato.js';
import { OCCUPATO, eOccupato, lasciaStrumento, strumentoOccupato } from './turno.js';
import { colonneDefault } from './colonne.js';
import { statoSync } from './barra.js';
import {
  avvisa, avvisaOEsito, esito, fineLavoro, lavoro, lavoroAperto, prendiOAvvisa, quandoNessunFoglio, rifiutaDuranteLavoro,
  rifiutaSottoUnFoglio,
} from './fogli.js';
import { aggiorna, apriSposta, apriTag } from './modifiche.js';
import { vaiAlProgramma } from './posizione.js';
import { unitaDaChiedere } from './unita.js';
import { leggi } from './strumento.js';
import {
  apriCartella, apriPercorso, diciIRinominati, diciSePresiDaiFile, esporta, mostraLasciati, righeIntere, rinominatiInteri,
} from './cartella.js';
import { apriSync, apriCopie } from './scrittura.js';
import { cambiaVista, listaDaTag } from './liste.js';
import { apriFirmware } from './firmware.js';
import { controllaAggiornamento } from './aggiornamento.js';
import { mostraScheda } from './informazioni.js';
import {
  aggiornaSelezione, eCampoDiTesto, rigaDelComando, rinominaInizia, seleziona,
  selezionaLoc, visibili,
} from './selezione.js';
import { iniziaTrascino, lasciaTrascino, muoviTrascino } from './trascina.js';

// The shell's event carrying the paths of files dropped on the window.
const EVENTO_DROP = 'shell://drag-drop';

// Key (with Ctrl or Cmd) to action id; upper case when Shift is held.
const SCORCIATOIE = Object.freeze({
  z: 'undo',
  Z: 'rifai',
  o: 'apri_cartella',
  e: 'esporta_scelti',
  t: 'tag',
  m: 'sposta',
  a: 'seleziona_tutto',
  f: 'trova',
  r: 'leggi',
  s: 'sync',
  1: 'vista_libreria',
  2: 'vista_liste',
});

// The action id of a key press, or null when the page leaves the key alone:
// shortcuts only while the engine says the menu does not take the keys,
// with Ctrl or Cmd and without Alt, and never in a text field, where Ctrl+Z
// and Ctrl+A belong to the field.
function scorciatoia(ev, limiti, inCampo) {
  if (!limiti || limiti.menu_prende_i_tasti !== false) return null;
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || inCampo) return null;
  if (typeof ev.key !== 'string' || ev.key.length !== 1) return null;
  const k = ev.shiftKey ? ev.key.toUpperCase() : ev.key.toLowerCase();
  return Object.hasOwn(SCORCIATOIE, k) ? SCORCIATOIE[k] : null;
}

const suMac = () => /Mac|iPhone|iPad/.test(String(globalThis.navigator?.platform ?? ''));

// The key hint of a Ctrl/Cmd shortcut as this platform writes it.
function suggerimento(lettera, mac = suMac()) {
  return mac ? `⌘${lettera}` : `Ctrl+${lettera}`;
}

const bersaglioAzione = (su) => (su !== undefined && su !== null ? su : rigaDelComando());

// Answers whether the edit went through.
async function modifica(cmd, args) {
  try {
    await aggiorna(await invoke(cmd, args));
    return true;
  } catch (e) {
    avvisa(esc(testoErrore(e)));
    return false;
  }
}

// An instrument found as the newest backup holds it keeps no new one: the
// answer is that backup, which is not one taken now.
function testoCopiaAdesso(r) {
  const slot = `${r.posizioni} ${plurale(r.posizioni, 'slot')}`;
  if (r.gia_tenuta === true) {
    return {
      titolo: 'Nothing changed',
      testo: `Nothing changed on the instrument since backup ${r.quando}, which already holds its ${slot}: `
        + 'no new backup was needed.',
    };
  }
  return { titolo: 'Backup taken', testo: `${slot}, saved as backup ${r.quando}.` };
}

// A backup reads the whole instrument: a job of its own, refused while
// anything else holds it, or while the unit it is filed under is unknown.
// It ends as asked once the instrument's slots are in a backup, new or
// already kept.
async function copiaAdesso() {
  if (unitaDaChiedere()) return;
  let presa = false;
  let tenuta = false;
  try {
    presa = prendiOAvvisa('copia', 'The copy did not start');
    if (!presa) return;
    lavoro('Copying what is on the instrument');
    const r = await invoke('copia_adesso');
    fineLavoro();
    const t = testoCopiaAdesso(r);
    esito(t.titolo, t.testo);
    tenuta = true;
  } catch (e) {
    fineLavoro();
    if (eOccupato(e)) avvisaOEsito('The copy did not start', testoErrore(e));
    else esito('The copy did not finish', testoErrore(e));
  } finally {
    if (presa) lasciaStrumento('copia', { daVedere: !tenuta });
  }
}

async function mostraExport() {
  try {
    avvisa(esc(await invoke('cartella_program')));
  } catch (e) {
    avvisa(esc(testoErrore(e)));
  }
}

async function apriManuale() {
  try {
    await invoke('apri_manuale');
  } catch (e) {
    esito('The manual did not open', testoErrore(e));
  }
}

function trova() {
  const campo = $(stato.fuoco === 'loc' ? 'cercaLoc' : 'cerca');
  campo.focus();
  campo.select();
}

// The write opens from here only when the Sync button could be pressed:
// the menu and Ctrl+S are other ways to the same button, never around it.
// With nothing pending the button has nothing to say, so the write flow
// says it: nothing to write (or a write that stopped halfway last time).
// The button is off while another job holds the instrument: the key and
// the menu, which reach it unseen, say why nothing opened.
function syncSePronto() {
  const s = statoSync();
  if ($('btnSync').disabled && s.n !== 0) {
    if (strumentoOccupato() && s.spiega === '') avvisa(esc(OCCUPATO));
    return;
  }
  apriSync();
}

// A write or an installation holds the instrument, and an open sheet or
// question holds the screen: nothing starts meanwhile, and that is said.
const nonAdesso = () => rifiutaDuranteLavoro() || rifiutaSottoUnFoglio();

async function azione(id, su) {
  if (nonAdesso()) return;
  const slot = bersaglioAzione(su);
  switch (id) {
    case 'rinomina': if (slot !== null) rinominaInizia(slot); break;
    case 'tag': if (slot !== null) apriTag(slot); break;
    case 'sposta': if (slot !== null) apriSposta(slot); break;
    case 'scarta': await modifica('scarta', { slot }); break;
    case 'metti':
      if (slot !== null && stato.selLoc.size > 0) {
        const sorgenti = [...stato.selLoc].sort((a, b) => a - b);
        if (await modifica('metti_molti', { destinazione: slot, sorgenti })) diciSePresiDaiFile(sorgenti);
      }
      break;
    case 'undo': await modifica('annulla', {}); break;
    case 'rifai': await modifica('rifai', {}); break;
    case 'seleziona_tutto':
      stato.selezione = new Set(visibili());
      aggiornaSelezione();
      break;
    case 'trova': trova(); break;
    case 'leggi': await leggi(); break;
    case 'apri_cartella': await apriCartella(); break;
    case 'colonne_default': colonneDefault(); break;
    case 'sync': syncSePronto(); break;
    case 'ripristina': apriCopie(); break;
    case 'backup': await copiaAdesso(); break;
    case 'esporta': await esporta([]); break;
    case 'esporta_scelti':
      if (stato.selezione.size === 0) avvisa('select some Programs first');
      else await esporta([...stato.selezione]);
      break;
    case 'apri_export': await mostraExport(); break;
    case 'vista_libreria': cambiaVista('libreria'); break;
    case 'vista_liste': cambiaVista('liste'); break;
    case 'firmware': apriFirmware(); break;
    case 'manuale': await apriManuale(); break;
    case 'aggiornamenti': controllaAggiornamento(true); break;
    case 'info': mostraScheda(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The row context menu

// The items of the row menu for `r` (a row of the instrument pane), as
// mark-up. `locali` are the folder rows selected, `mac` picks the key hints.
function vociContesto(r, locali, mac = suMac()) {
  const voce = (etichetta, tasto, id, attivo = true) => `<div class="mi${attivo ? '' : ' dis'}" data-az="${attivo ? id : ''}">`
    + `<span>${etichetta}</span><kbd class="kbd">${esc(tasto)}</kbd></div>`;
  const sep = '<div class="msep"></div>';
  const pendente = r.stato !== undefined && r.stato !== null && r.stato !== 'identico';
  let metti;
  if (locali.length > 1) metti = voce(`Replace with <b>${locali.length} Programs</b> from the folder`, '', 'metti');
  else if (locali.length === 1) metti = voce(`Replace with <b>${esc(locali[0].nome || locali[0].etichetta)}</b>`, '', 'metti');
  else metti = voce('Replace from the folder', '', 'metti', false);
  return voce('Rename', '⏎', 'rinomina')
    + voce('Tags…', suggerimento('T', mac), 'tag')
    + voce('Move to Slot…', suggerimento('M', mac), 'sposta')
    + sep + metti + sep
    + voce('Discard My Changes', '', 'scarta', pendente);
}

function apriContesto(x, y, slot) {
  const r = stato.righeQvr.find((q) => q.slot === slot);
  if (!r) return;
  stato.ctxSlot = slot;
  const locali = [...stato.selLoc].map((k) => stato.righeLoc.find((q) => q.slot === k)).filter(Boolean);
  const menu = $('ctx');
  menu.innerHTML = vociContesto(r, locali);
  menu.hidden = false;
  menu.style.left = `${Math.min(x, window.innerWidth - menu.offsetWidth - 8)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - menu.offsetHeight - 8)}px`;
}

// ---------------------------------------------------------------------------
// Files dropped on the window: never written to the instrument, they become
// material in the folder pane.

// The footer's notice is one line cut short, so the refused files, each
// with why, are said in a result sheet: the first few, then how many more.
const SCARTATI_NOMINATI = 8;

// "A dropped file", "2 dropped files and 1 folder": folders are counted as
// folders, not as files.
function contaScartati(file, cartelle) {
  if (file + cartelle === 1) return file === 1 ? 'A dropped file' : 'A dropped folder';
  if (cartelle === 0) return `${file} dropped files`;
  if (file === 0) return `${cartelle} dropped folders`;
  return `${file} dropped ${plurale(file, 'file')} and ${cartelle} ${plurale(cartelle, 'folder')}`;
}

// The closing line says what goes into Imports, so it stands only under
// files refused for not being Programs, not under a copy that failed.
function testoScartati(scartati) {
  if (!Array.isArray(scartati) || scartati.length === 0) return null;
  const n = scartati.length;
  const cartelle = scartati.filter((x) => x.tipo === 'cartella').length;
  const righe = scartati.slice(0, SCARTATI_NOMINATI).map((x) => `${x.nome} — ${x.motivo}`);
  if (n > SCARTATI_NOMINATI) righe.push(`and ${n - SCARTATI_NOMINATI} more`);
  let testo = righe.join('\n');
  if (scartati.some((x) => x.tipo === 'non_programma')) {
    testo += '\n\nOnly a file that reads as a Program is copied into Imports.';
  }
  const verbo = n === 1 ? 'was' : 'were';
  return { titolo: `${contaScartati(n - cartelle, cartelle)} ${verbo} not imported`, testo };
}

// `scartati`: the result sheet's title and plain text, or null. Only the
// copies the engine made count as copied: a file already in the working
// folder is listed where it lies.
function testoImportati(r) {
  const n = Number(r.righe_in_tutto ?? r.righe.length);
  let cnt = `${n} ${plurale(n, 'file')}`;
  if (r.saltati) cnt += ` · ${r.saltati} skipped`;
  const copiati = Number(r.copiati) || 0;
  const li = plurale(copiati, 'it', 'them');
  return {
    cnt,
    copiati,
    avviso: copiati > 0
      ? `${copiati} copied into <b>Imports</b> and listed on the right — drag ${li} onto the Quiverel where you want ${li}`
      : 'Nothing was copied into <b>Imports</b>',
    scartati: testoScartati(r.scartati),
  };
}

const sotto = (percorso, cartella) => percorso.startsWith(cartella.endsWith('/') ? cartella : `${cartella}/`);

// Where the pane shows the files a drop took in: their Imports folder, listed
// as any visit to it lists it (its rows, the way up, the counts). Files taken
// from elsewhere in the working folder stay where they lie, so such a drop
// is shown as the engine answered it.
function cartellaDegliImportati(percorsi, t) {
  const c = stato.CARTELLA;
  if (!c || t.copiati <= 0) return null;
  const altrove = percorsi.some((p) => typeof p !== 'string' || (sotto(p, c.radice) && !sotto(p, c.imports)));
  return altrove ? null : c.imports;
}

// The copying runs in the engine, away from the window, under the working
// overlay: its bar follows the engine's progress, and nothing else starts
// meanwhile from this page, so the folder pane cannot change under the
// copy.
async function importaLasciati(percorsi) {
  if (!Array.isArray(percorsi) || percorsi.length === 0 || nonAdesso()) return;
  let r;
  let t;
  let imports;
  lavoro('Copying the dropped files into Imports');
  try {
    r = await invoke('importa_file', { percorsi });
    t = testoImportati(r);
    imports = cartellaDegliImportati(percorsi, t);
    // Only a drop shown as answered takes the rest of its rows: the listing
    // of Imports brings its own, so the rows cross to the page once. Its
    // renamed files are said either way, and are asked for before that
    // listing answers anew.
    r = imports === null ? await righeIntere(r) : { ...r, rinominati: await rinominatiInteri(r) };
  } catch (e) {
    avvisa(esc(testoErrore(e)));
    return;
  } finally {
    fineLavoro();
  }
  if (imports !== null) await apriPercorso(imports);
  else mostraLasciati(r, t.cnt);
  if (Array.isArray(r.rinominati) && r.rinominati.length > 0) diciIRinominati(r.rinominati);
  else avvisa(t.avviso);
  const { scartati } = t;
  if (scartati) quandoNessunFoglio(() => esito(scartati.titolo, scartati.testo));
}

// ---------------------------------------------------------------------------
// Handlers

function suClic(ev) {
  const t = ev.target;
  if (!(t instanceof Element)) return;
  const voceTag = t.closest('#ctx .mi[data-tag]');
  if (voceTag) {
    $('ctx').hidden = true;
    listaDaTag(Number(voceTag.dataset.tag));
    return;
  }
  const voce = t.closest('#ctx .mi');
  if (voce) {
    $('ctx').hidden = true;
    if (voce.dataset.az) azione(voce.dataset.az, stato.ctxSlot);
    return;
  }
  if (lavoroAperto()) return;
  lasciaTagInAttesa();
  const qvr = t.closest('#listaQvr .row[data-slot]');
  if (qvr) {
    const slot = Number(qvr.dataset.slot);
    seleziona(slot, ev);
    if (t.closest('.tagcol')) tagDopoUnClic(slot, ev.detail);
    else if (t.closest('.vai')) vaiAlProgramma(slot);
    return;
  }
  const loc = t.closest('#listaLoc .row[data-slot]');
  if (loc) selezionaLoc(Number(loc.dataset.slot), ev);
}

// The desktop's double-click time (GTK's default): a click in the tags cell
// opens the Tags sheet only once no second click can follow, since the
// sheet's dimmer would take that second click and the double click, which
// renames, would never arrive.
const DOPPIO_CLIC_MS = 400;

function lasciaTagInAttesa() {
  if (stato.tagInAttesa === null) return;
  clearTimeout(stato.tagInAttesa);
  stato.tagInAttesa = null;
}

// `conta`: the click's place in a series (0 for a click from the keyboard,
// which no second click follows; 2 and on belong to a double click).
function tagDopoUnClic(slot, conta) {
  if (conta === 0) apriTag(slot);
  else if (conta === 1) {
    stato.tagInAttesa = setTimeout(() => {
      stato.tagInAttesa = null;
      apriTag(slot);
    }, DOPPIO_CLIC_MS);
  }
}

function suDoppioClic(ev) {
  const t = ev.target;
  if (!(t instanceof Element) || lavoroAperto()) return;
  lasciaTagInAttesa();
  if (t.closest('.vai, .grip')) return;
  const qvr = t.closest('#listaQvr .row[data-slot]');
  if (qvr) rinominaInizia(Number(qvr.dataset.slot));
}

// The system's menu offers a command that reloads the page: it stays only
// in text fields, where cut, paste and spelling need it.
function suContesto(ev) {
  const t = ev.target;
  if (!(t instanceof Element) || t.closest('input, textarea')) return;
  ev.preventDefault();
  if (lavoroAperto()) return;
  const qvr = t.closest('#listaQvr .row[data-slot]');
  if (!qvr) return;
  const slot = Number(qvr.dataset.slot);
  if (!stato.selezione.has(slot)) seleziona(slot);
  apriContesto(ev.clientX, ev.clientY, slot);
}

function suTasto(ev) {
  if (ev.defaultPrevented) return;
  const inCampo = eCampoDiTesto(ev.target) || (ev.target instanceof Element && ev.target.isContentEditable);
  const id = scorciatoia(ev, stato.LIMITI, inCampo);
  if (id === null) return;
  ev.preventDefault();
  // Under a sheet or the working overlay any shortcut is refused, and said
  // so; else, with nothing to take back, the key is as silent as the
  // disabled menu item.
  if (nonAdesso()) return;
  if (id === 'undo' && !(stato.bilancio && stato.bilancio.undo)) return;
  if (id === 'rifai' && !(stato.bilancio && stato.bilancio.rifai)) return;
  azione(id);
}

export function collegaAzioni() {
  document.addEventListener('click', suClic);
  document.addEventListener('dblclick', suDoppioClic);
  document.addEventListener('contextmenu', suContesto);
  document.addEventListener('keydown', suTasto);
  document.addEventListener('mousedown', (ev) => { if (!lavoroAperto()) iniziaTrascino(ev); });
  window.addEventListener('mousemove', muoviTrascino);
  window.addEventListener('mouseup', lasciaTrascino);

  $('btnSync').addEventListener('click', () => apriSync());
  $('btnFw').addEventListener('click', () => apriFirmware());
  $('btnVuotoFw').addEventListener('click', () => apriFirmware());
  $('btnVuotoRipresa').addEventListener('click', () => apriFirmware());
  $('vista').addEventListener('click', (ev) => {
    const v = ev.target instanceof Element ? ev.target.closest('[data-vista]') : null;
    if (v) cambiaVista(v.dataset.vista);
  });

  listen('menu', (ev) => azione(String(ev.payload)));
  listen(EVENTO_DROP, (ev) => importaLasciati(ev.payload && ev.payload.paths));
}
