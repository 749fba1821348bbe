// Layer: flows.
// Working folder and the local folder pane: the one folder of the user's
// that the program reads and writes, export into it, opening a folder in
// the pane, and the folder rows' menu and rename. The pane's rows are drawn
// by the drawing layer, its header by testate.js.

import { esc, plurale, spunta } from './testo.js';
import { $, invoke, testoErrore } from './ponte.js';
import { stato, gestoreFile } from './stato.js';
import { dimenticaTesta } from './finestra.js';
import { disegna } from './disegno.js';
import { contaTagAPezzi } from './filtri.js';
import { cartellaLoc, contaLoc } from './testate.js';
import { campoInCella, campoRinomina } from './campo.js';
import {
  apriFoglio, avvisa, chiudiSeInVista, eInVista, esito, esitoAlPostoDi, fineLavoro, lavoro, lavoroAperto,
  rifiutoNelFoglio, segnoInVista,
} from './fogli.js';

// ---------------------------------------------------------------------------
// The folder dialog of the shell: one folder, or null when cancelled.

async function chiediCartella(titolo, predefinita) {
  const opzioni = { directory: true, multiple: false, title: titolo };
  if (predefinita) opzioni.defaultPath = predefinita;
  const r = await invoke('plugin:dialog|open', { options: opzioni });
  if (r === null || r === undefined) return null;
  if (Array.isArray(r)) return r.length > 0 ? String(r[0]) : null;
  if (typeof r === 'object') return r.path ? String(r.path) : null;
  return String(r);
}

// ---------------------------------------------------------------------------
// Export

function testoEsportato(r) {
  let t = `${r.scritti} ${plurale(r.scritti, 'Program')} written to\n${r.cartella}`;
  if (r.saltati > 0) {
    t += `\n\n${r.saltati} empty ${plurale(r.saltati, 'slot was', 'slots were')} skipped: ${plurale(r.saltati, 'it holds', 'they hold')} no sound.`;
  }
  return t;
}

export async function esporta(slot) {
  if (stato.righeQvr.length === 0) {
    avvisa(esc('nothing has been read yet'));
    return;
  }
  let dove;
  try {
    // Exports go to the working folder's Exports unless the user goes elsewhere.
    dove = await chiediCartella('Where to put the exported Programs', stato.CARTELLA ? stato.CARTELLA.exports : undefined);
  } catch (e) {
    avvisa(esc(testoErrore(e)));
    return;
  }
  if (dove !== null) await esportaIn(slot, dove);
}

// Long file work runs in the engine, away from the window, under the
// working overlay, whose bar follows the engine's progress: nothing else
// starts from the page meanwhile. Work started while the overlay already
// shows (an export listing its new folder) goes on under it.
async function sottoIlLavoro(fase, fn) {
  if (lavoroAperto()) return fn();
  lavoro(fase);
  try {
    return await fn();
  } finally {
    fineLavoro();
  }
}

// Export into a folder already chosen.
export async function esportaIn(slot, dove) {
  let r;
  try {
    r = await sottoIlLavoro('Exporting the Programs', () => invoke('esporta', { slot, dove }));
  } catch (e) {
    esito('Nothing was exported', testoErrore(e));
    return;
  }
  // The pane shows what was written: a message without a change on screen
  // convinces nobody.
  try {
    await apriPercorso(r.cartella);
  } catch {
    // the message counts more than the view
  }
  esito('Exported', testoEsportato(r));
}

// ---------------------------------------------------------------------------
// The folder pane

function testoCntLoc(r) {
  const briciole = Array.isArray(r.briciole) ? r.briciole : [];
  let t = briciole.length > 0 ? briciole.join(' › ') + ' · ' : '';
  t += `${r.righe.length} ${plurale(r.righe.length, 'Program')}`;
  if (r.saltati > 0) t += ` · ${r.saltati} skipped`;
  return t;
}

// The rest of a list an answer gave the first piece of: asked of the
// answer's number one piece at a time, each its own short answer, so that
// the window draws and answers between them. `ogni` sees each piece.
async function restoAPezzi(comando, r, primi, tutti, ogni) {
  const lista = primi.slice();
  while (lista.length < tutti) {
    const pezzo = await invoke(comando, { elenco: r.elenco, da: lista.length });
    if (!Array.isArray(pezzo) || pezzo.length === 0) throw new Error('the folder\'s rows stopped coming: open it again');
    for (const x of pezzo) lista.push(x);
    ogni(pezzo);
  }
  return lista;
}

// A listing's rows and renamed files, whole. A long one comes in pieces;
// the pane is drawn once they are all in, its tags counted as the pieces
// came rather than all in that one frame; `ogniRinominato` sees each
// piece of the renamed files. An answer that names no count is whole.
export async function righeIntere(r, ogniRinominato = () => {}) {
  const tutte = Number(r.righe_in_tutto);
  let { righe } = r;
  if (Number.isFinite(tutte) && righe.length < tutte) {
    const conto = contaTagAPezzi();
    conto.aggiungi(righe);
    righe = await restoAPezzi('righe_cartella', r, righe, tutte, conto.aggiungi);
    conto.fissa(righe);
  }
  return { ...r, righe, rinominati: await rinominatiInteri(r, ogniRinominato) };
}

// A listing's renamed files alone, whole: a drop shown as the listing of
// Imports says what it renamed without taking its own rows.
export async function rinominatiInteri(r, ogni = () => {}) {
  const primi = Array.isArray(r.rinominati) ? r.rinominati : [];
  ogni(primi);
  const tutti = Number(r.rinominati_in_tutto);
  if (!Number.isFinite(tutti) || primi.length >= tutti) return primi;
  return restoAPezzi('rinominati_cartella', r, primi, tutti, ogni);
}

// Adds to `mappa` the renamed files that name their key, by key: made as
// the pieces come, not over them all once they are in.
function rinominatiPerChiave(mappa, rinominati) {
  for (const x of rinominati) if (x.slot !== null && x.slot !== undefined) mappa.set(x.slot, x);
}

export async function apriPercorso(percorso) {
  try {
    const perChiave = new Map();
    const r = await sottoIlLavoro('Reading the folder', async () => righeIntere(
      await invoke('apri_cartella', { percorso }), (pezzo) => rinominatiPerChiave(perChiave, pezzo)));
    stato.righeLoc = r.righe;
    stato.LOC_CARTELLE = Array.isArray(r.cartelle) ? r.cartelle : [];
    stato.LOC_SU = r.su ?? null;
    stato.LOC_BRICIOLE = Array.isArray(r.briciole) ? r.briciole : [];
    stato.cartellaMostrata = r.cartella;
    contaLoc(testoCntLoc(r));
    stato.rinominatiLoc = perChiave;
    diciIRinominati(r.rinominati);
    stato.LOC_GUASTO = null;
  } catch (e) {
    stato.LOC_GUASTO = testoErrore(e);
    stato.rinominatiLoc = new Map();
    stato.righeLoc = [];
    stato.LOC_CARTELLE = [];
    stato.LOC_BRICIOLE = [];
    stato.LOC_SU = null;
    avvisa(esc(stato.LOC_GUASTO));
  }
  disegna();
}

export async function apriCartella() {
  let scelta;
  try {
    scelta = await chiediCartella('Choose a folder of Programs', stato.CARTELLA ? stato.CARTELLA.radice : undefined);
  } catch (e) {
    avvisa(esc(testoErrore(e)));
    return;
  }
  if (scelta !== null) await apriPercorso(scelta);
}

// The file's name wins over the name inside the sound, but never in silence.
function testoRinominati(rinominati) {
  if (!Array.isArray(rinominati) || rinominati.length === 0) return '';
  const n = rinominati.length;
  const a = rinominati.filter((r) => r.accorciato).length;
  let html = `<b>${n} file ${plurale(n, 'name takes', 'names take')} over the name inside the sound</b>`;
  html += a > 0
    ? `, and ${a} ${plurale(a, 'does', 'do')} not fit in 16 ASCII characters, so ${plurale(a, 'it was', 'they were')} shortened. `
      + 'The full name stays in the file name.'
    : '.';
  html += '<br><br>' + rinominati.slice(0, 6).map((r) => `· ${esc(r.file)} — inside it is still `
    + (r.prima ? `"${esc(r.prima)}"` : '<i>no name</i>')
    + `, it will be called "${esc(r.dopo)}"${r.accorciato ? ' <b>(shortened)</b>' : ''}`).join('<br>');
  if (n > 6) html += `<br>· and ${n - 6} more`;
  html += '<br><br>Nothing has reached the Quiverel: that happens on <b>Sync</b>.';
  return html;
}

export function diciIRinominati(rinominati) {
  const html = testoRinominati(rinominati);
  if (html) avvisa(html);
}

// The dropped files' records name no key, but come in the order of the keys
// the new rows got: each is the next new row (one not among `prima`, the
// rows before the drop) that carries its new name.
function chiaviImportate(rinominati, righe, prima) {
  const vecchie = new Set(prima.map((r) => r.slot));
  const nuove = righe.filter((r) => !vecchie.has(r.slot));
  const chiavi = new Map();
  let i = 0;
  for (const x of Array.isArray(rinominati) ? rinominati : []) {
    while (i < nuove.length && nuove[i].nome !== x.dopo) i++;
    if (i === nuove.length) break;
    chiavi.set(nuove[i].slot, x);
    i++;
  }
  return chiavi;
}

function ricordaImportati(rinominati, righe, prima) {
  for (const [k, x] of chiaviImportate(rinominati, righe, prima)) stato.rinominatiLoc.set(k, x);
}

// A drop shown as the engine answered it, which is no folder: its rows, and
// nothing left of the folder shown before (its subfolders, the way up).
export function mostraLasciati(r, cnt) {
  ricordaImportati(r.rinominati, r.righe, stato.righeLoc);
  stato.righeLoc = r.righe;
  stato.LOC_CARTELLE = Array.isArray(r.cartelle) ? r.cartelle : [];
  stato.LOC_SU = r.su ?? null;
  stato.LOC_BRICIOLE = Array.isArray(r.briciole) ? r.briciole : [];
  stato.cartellaMostrata = r.cartella;
  contaLoc(cnt);
  disegna();
}

// Programs of the folder that took their file's name, just put on the
// instrument under it: said again as the name goes where it will be written.
export function diciSePresiDaiFile(chiavi) {
  diciIRinominati(chiavi.map((k) => stato.rinominatiLoc.get(k)).filter(Boolean));
}

// ---------------------------------------------------------------------------
// The folder pane's context menu and the in-row rename

function vociContestoLoc(cartella, mostrata) {
  const voce = (id, testo, perc) => `<div class="mi" data-azloc="${id}" data-perc="${esc(perc)}">`
    + `<span>${esc(testo)}</span><kbd class="kbd"></kbd></div>`;
  const mostra = 'Show in ' + gestoreFile();
  if (cartella) return voce('rinomina-cart', 'Rename…', cartella) + voce('mostra', mostra, cartella);
  if (mostrata) return voce('mostra', mostra, mostrata);
  return '';
}

function apriContestoLoc(x, y, cartella) {
  const html = vociContestoLoc(cartella, stato.cartellaMostrata);
  if (!html) return;
  const menu = $('ctx');
  menu.innerHTML = html;
  menu.hidden = false;
  menu.style.left = `${Math.min(x, window.innerWidth - menu.offsetWidth - 8)}px`;
  menu.style.top = `${Math.min(y, window.innerHeight - menu.offsetHeight - 8)}px`;
}

async function sceltaContestoLoc(voce) {
  $('ctx').hidden = true;
  const percorso = voce.dataset.perc;
  if (voce.dataset.azloc === 'mostra') {
    try {
      await invoke('mostra_nel_finder', { percorso });
    } catch (e) {
      esito('I could not show that in the ' + gestoreFile(), testoErrore(e));
    }
  } else if (voce.dataset.azloc === 'rinomina-cart') {
    rinominaCartella(percorso);
  }
}

function rinominaCartella(percorso) {
  const riga = [...$('listaLoc').querySelectorAll('.row[data-cartella]')].find((r) => r.dataset.cartella === percorso);
  const cella = riga ? riga.querySelector('.cart-n') : null;
  if (!cella || cella.querySelector('input')) return;
  const attuale = spunta(cella.textContent);
  const campo = campoInCella(cella, attuale);
  const chiudi = async (salva) => {
    const nome = spunta(campo.value);
    if (salva && nome !== '' && nome !== attuale) {
      try {
        await invoke('rinomina_cartella', { percorso, nome });
      } catch (e) {
        esito('That folder was not renamed', testoErrore(e));
      }
    }
    // The folder row holds the field: it is drawn anew even when nothing
    // changed (a refusal, the same name).
    dimenticaTesta($('listaLoc'));
    await apriPercorso(stato.cartellaMostrata);
    disegna();
  };
  // Leaving the field keeps the name typed.
  campoRinomina(campo, { salva: () => chiudi(true), annulla: () => chiudi(false), allaPerdita: () => chiudi(true) });
}

// ---------------------------------------------------------------------------
// The working folder

function mostraCartella() {
  if (!stato.CARTELLA) return;
  stato.cartellaMostrata = stato.CARTELLA.radice;
  cartellaLoc();
}

export async function guardaCartella() {
  let r;
  try {
    r = await invoke('cartella_stato');
  } catch {
    return;
  }
  stato.CARTELLA = r.scelta ?? null;
  if (stato.CARTELLA) {
    mostraCartella();
    return;
  }
  $('cartellaVia').value = r.proposta;
  // Settings that could not be read are not "no folder chosen": why is said
  // beside the folder proposed.
  rifiutoNelFoglio('cartellaErrore', r.illeggibili ?? '');
  apriFoglio('sheetCartella');
}

export async function apriLaCartellaDiLavoro() {
  if (stato.CARTELLA) await apriPercorso(stato.CARTELLA.radice);
}

async function salvaCartella(percorso) {
  const mio = segnoInVista();
  try {
    const r = await invoke('cartella_scegli', { percorso });
    stato.CARTELLA = r.scelta;
  } catch (e) {
    if (eInVista(mio)) rifiutoNelFoglio('cartellaErrore', testoErrore(e));
    else esitoAlPostoDi(mio, 'That folder was not chosen', testoErrore(e));
    return false;
  }
  chiudiSeInVista(mio);
  mostraCartella();
  await apriPercorso(stato.CARTELLA.radice);
  return true;
}

// The chooser's failure is said in the sheet while it is still the one
// shown, else once no sheet is open.
async function sfogliaCartella() {
  const mio = segnoInVista();
  let scelta;
  try {
    scelta = await chiediCartella('Where do your Programs live?');
  } catch (e) {
    if (eInVista(mio)) rifiutoNelFoglio('cartellaErrore', testoErrore(e));
    else esitoAlPostoDi(mio, 'No folder was chosen', testoErrore(e));
    return;
  }
  if (scelta === null) return;
  $('cartellaVia').value = scelta;
  // a refusal spoke of the folder the field held before
  rifiutoNelFoglio('cartellaErrore', '');
}

// A folder row opens on one click. The second click of a double click
// lands on whatever the new listing put under the pointer: it opens
// nothing, so that a double click goes one step, as one click does.
function cliccaLoc(ev) {
  if (!(ev.target instanceof Element) || ev.detail > 1) return;
  if (ev.target.closest('input')) return;
  const cart = ev.target.closest('.row[data-cartella]');
  if (cart) apriPercorso(cart.dataset.cartella);
  else if (ev.target.closest('.row[data-su]') && stato.LOC_SU) apriPercorso(stato.LOC_SU);
}

export function collegaCartella() {
  $('cartellaOk').addEventListener('click', () => {
    const via = spunta($('cartellaVia').value);
    if (via) salvaCartella(via);
  });
  $('cartellaSfoglia').addEventListener('click', sfogliaCartella);
  $('btnCartella').addEventListener('click', apriCartella);
  $('listaLoc').addEventListener('click', cliccaLoc);
  for (const id of ['listaLoc', 'vuotaLoc']) {
    $(id).addEventListener('contextmenu', (ev) => {
      if (!(ev.target instanceof Element) || ev.target.closest('input, textarea')) return;
      ev.preventDefault();
      const cart = ev.target.closest('.row[data-cartella]');
      apriContestoLoc(ev.clientX, ev.clientY, cart ? cart.dataset.cartella : null);
    });
  }
  $('ctx').addEventListener('click', (ev) => {
    const voce = ev.target instanceof Element ? ev.target.closest('.mi[data-azloc]') : null;
    if (voce) sceltaContestoLoc(voce);
  });
  document.addEventListener('mousedown', (ev) => {
    if (!(ev.target instanceof Element) || !ev.target.closest('#ctx')) $('ctx').hidden = true;
  });
}
