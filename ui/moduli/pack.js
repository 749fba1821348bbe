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
    stato.packErrore = Array.isArray(r) ? null : 'The pack list came back empty.';
  } catch (e) {
    // Unreachable is said only in the sheet: a dot shown because the
    // network is missing would be worse than none.
    stato.PACK = null;
    stato.packErrore = testoErrore(e);
  }
  aggiornaBottonePack();
}

// The engine's words when the list never arrived (no answer at all, as
// offline), before the client's reason; a list that came and was refused,
// cut or unreadable is said in the engine's words, which say why.
const LISTA_MANCATA = 'The pack list could not be reached: ';
const LISTA_TROPPO_LUNGA = `${LISTA_MANCATA}the list is too long`;

function testoPackMancato(testo) {
  const t = String(testo ?? '');
  if (t === '' || (t.startsWith(LISTA_MANCATA) && !t.startsWith(LISTA_TROPPO_LUNGA))) {
    return 'The pack list could not be reached. It may be the network — nothing is wrong with your library.'
      + (t ? `<br><span class="terzo">${esc(t.slice(LISTA_MANCATA.length))}</span>` : '');
  }
  return `<b class="rosso">${esc(t)}</b><br>Nothing was downloaded, and nothing is wrong with your library.`;
}

// What a finished download says, as plain text: a pack that was not there
// arrives whole; one downloaded again into its folder gets only the files
// it missed, and everything else there stays as it was, a file under a
// pack file's name that is not the pack's copy included.
function testoScaricato(a) {
  const quanti = Number(a.quanti) || 0;
  const aggiunti = Number(a.aggiunti ?? quanti) || 0;
  const diversi = Array.isArray(a.diversi) ? a.diversi : [];
  if (aggiunti === quanti && diversi.length === 0) {
    return `${quanti} ${plurale(quanti, 'Program is', 'Programs are')} in your Packs folder.`;
  }
  let t = aggiunti > 0
    ? `${aggiunti} missing ${plurale(aggiunti, 'Program was', 'Programs were')} added to its folder; `
    : 'Nothing was missing from its folder; ';
  t += 'everything else in it was left as it was.';
  if (diversi.length > 0) {
    const nomi = diversi.length <= 3 ? diversi.join(', ')
      : `${diversi.slice(0, 3).join(', ')} and ${diversi.length - 3} more`;
    t += ` ${nomi} ${plurale(diversi.length, 'is', 'are')} not the pack's copy and ${plurale(diversi.length, 'was', 'were')} `
      + 'kept: the pack did not write over it.';
  }
  return t;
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
  if (p.locale) html += '<span class="pack-ok">In your Packs folder</span>';
  else if (stato.packInCorso[p.cartella]) html += `<button type="button" class="btn btn-p" data-pack="${k}" disabled>Downloading…</button>`;
  else html += `<button type="button" class="btn btn-p" data-pack="${k}">Download</button>`;
  // The download's outcome stays whole by its row: the footer behind the
  // dimmer is neither seen nor wide enough.
  const esito = stato.packEsiti[p.cartella];
  if (esito) html += `<div class="pack-esito${esito.errore ? ' rosso' : ''}">${esc(esito.testo)}</div>`;
  return `${html}</div></div>`;
}

function disegnaPack() {
  // A failed fresh look after a download leaves no row behind that still
  // says "Downloading…".
  if (stato.PACK === null || stato.PACK.length === 0) $('packElenco').innerHTML = '';
  $('packRiprova').hidden = stato.PACK !== null;
  if (stato.PACK === null) {
    $('packSotto').innerHTML = testoPackMancato(stato.packErrore);
    return;
  }
  if (stato.PACK.length === 0) {
    $('packSotto').textContent = 'There are no packs published yet.';
    return;
  }
  $('packSotto').innerHTML = 'A pack lands in your <b>Packs</b> folder. It does not touch the Quiverel: '
    + 'drop it where you want it and write it with <b>Sync</b>.';
  // What a download said of the folder goes once the folder no longer
  // holds the pack: the row offers Download again.
  for (const p of stato.PACK) {
    const esito = stato.packEsiti[p.cartella];
    if (esito && !esito.errore && !p.locale) delete stato.packEsiti[p.cartella];
  }
  $('packElenco').innerHTML = stato.PACK.map(rigaPack).join('');
}

async function scaricaPack(ev) {
  const b = ev.target instanceof Element ? ev.target.closest('[data-pack]') : null;
  if (!b) return;
  const p = stato.PACK ? stato.PACK[Number(b.dataset.pack)] : null;
  if (!p || stato.packInCorso[p.cartella]) return;
  // Drawn from the state: the row says "Downloading…", and what its last
  // download said goes.
  delete stato.packEsiti[p.cartella];
  stato.packInCorso[p.cartella] = true;
  disegnaPack();
  let a;
  try {
    a = await invoke('pacco_scarica', { voce: p.voce });
  } catch (e) {
    delete stato.packInCorso[p.cartella];
    const testo = testoErrore(e);
    stato.packEsiti[p.cartella] = { errore: true, testo };
    avvisa(esc(testo));
    // The button is back, and the text stands whole under it.
    if (stato.PACK) disegnaPack();
    return;
  }
  try {
    // The pane reads a folder only when it opens it: without this the
    // Packs folder would go on showing its old count.
    await apriPercorso(a.cartella);
  } catch {
    // the pane says its own failures
  }
  delete stato.packInCorso[p.cartella];
  const testo = testoScaricato(a);
  stato.packEsiti[p.cartella] = { errore: false, testo };
  avvisa(`<b>${esc(p.voce.nome)}</b>: ${esc(testo)} `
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
