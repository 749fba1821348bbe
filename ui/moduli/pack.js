// Layer: flows.
// Sound packs: what the Packs button's dot says (the top bar draws it), the
// quiet look at start, the
// sheet that lists the published packs beside those already on disk, and
// their downloads. A pack lands in the working folder only, never on the
// instrument, so nothing here waits for the instrument.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, plurale } from './testo.js';
import { stato } from './stato.js';
import { piuRecente } from './condizioni.js';
import { aggiornaBottonePack } from './barra.js';
import { apriFoglio, avvisa } from './fogli.js';
import { apriPercorso } from './cartella.js';

export async function guardaPack() {
  if (stato.packChiesto) return;
  stato.packChiesto = true;
  try {
    const r = await invoke('pacchi_disponibili');
    stato.PACK = Array.isArray(r) ? r : null;
  } catch {
    // Unreachable is said nowhere: a dot shown because the network is
    // missing would be worse than none.
    stato.PACK = null;
  }
  aggiornaBottonePack();
}

// The sheet takes the focus as it opens (the sheets' own rule), so that
// keys act on it and not on the bar's button behind the dimmer. "Try
// again" asks afresh, as opening does.
async function apriPack() {
  apriFoglio('sheetPack');
  $('packRiprova').hidden = true;
  $('packSotto').textContent = 'Looking…';
  $('packElenco').innerHTML = '';
  // Asked afresh at every opening: the sheet shows the state of now.
  stato.packChiesto = false;
  await guardaPack();
  disegnaPack();
}

// Halves up, as Math.round does for positive numbers.
const kbDi = (byte) => Math.round(Number(byte) / 1024);

// One row, as mark-up; `k` is its index in PACK.
function rigaPack(p, k) {
  const v = p.voce || {};
  let html = `<div class="pack-riga"><div class="pack-testa"><b>${esc(v.nome)} ${esc(v.versione)}</b>`
    + `<span class="pack-quanti">${esc(v.quanti)} ${plurale(v.quanti, 'Program')} · ${kbDi(v.byte)} KB</span></div>`
    + `<div class="pack-note">${esc(v.note)}</div>`;
  if (v.fw_minimo) {
    // Only said, never a reason to refuse: the folder may serve another
    // instrument than the one on the cable now.
    const troppoNuovo = Boolean(stato.fwVersione) && piuRecente(v.fw_minimo, stato.fwVersione);
    html += `<div class="pack-fw${troppoNuovo ? ' pack-fw-no' : ''}">Needs firmware ${esc(v.fw_minimo)} or later`
      + `${troppoNuovo ? ` — this Quiverel is running ${esc(stato.fwVersione)}` : ''}</div>`;
  }
  html += '<div class="pack-azione">';
  html += p.locale
    ? '<span class="pack-ok">In your Packs folder</span>'
    : `<button type="button" class="btn btn-p" data-pack="${k}">Download</button>`;
  return `${html}</div></div>`;
}

function disegnaPack() {
  // A failed fresh look after a download leaves no row behind that still
  // says "Downloading…".
  if (stato.PACK === null || stato.PACK.length === 0) $('packElenco').innerHTML = '';
  $('packRiprova').hidden = stato.PACK !== null;
  if (stato.PACK === null) {
    $('packSotto').textContent = 'The pack list could not be reached. It may be the network — nothing is wrong with your library.';
    return;
  }
  if (stato.PACK.length === 0) {
    $('packSotto').textContent = 'There are no packs published yet.';
    return;
  }
  $('packSotto').innerHTML = 'A pack lands in your <b>Packs</b> folder. It does not touch the Quiverel: '
    + 'drop it where you want it and write it with <b>Sync</b>.';
  $('packElenco').innerHTML = stato.PACK.map(rigaPack).join('');
}

async function scaricaPack(ev) {
  const b = ev.target instanceof Element ? ev.target.closest('[data-pack]') : null;
  if (!b) return;
  const p = stato.PACK ? stato.PACK[Number(b.dataset.pack)] : null;
  if (!p) return;
  b.disabled = true;
  b.textContent = 'Downloading…';
  let a;
  try {
    a = await invoke('pacco_scarica', { voce: p.voce });
  } catch (e) {
    b.disabled = false;
    b.textContent = 'Download';
    avvisa(esc(testoErrore(e)));
    return;
  }
  try {
    // The pane reads a folder only when it opens it: without this the
    // Packs folder would go on showing its old count.
    await apriPercorso(a.cartella);
  } catch {
    // the pane says its own failures
  }
  avvisa(`<b>${esc(p.voce.nome)}</b>: ${esc(a.quanti)} ${plurale(a.quanti, 'Program is', 'Programs are')} in your Packs folder. `
    + 'Nothing has reached the Quiverel — that happens on <b>Sync</b>.');
  stato.packChiesto = false;
  await guardaPack();
  disegnaPack();
}

export function collegaPack() {
  $('btnPack').addEventListener('click', () => apriPack());
  $('packElenco').addEventListener('click', scaricaPack);
  $('packRiprova').addEventListener('click', () => apriPack());
}
