// Layer: flows.
// Edits of the instrument pane's Programs: every edit's answer comes back
// through `aggiorna`, which fetches the pending balance and draws; and the
// two small sheets that edit one Program, Tags and Move.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, plurale, spunta } from './testo.js';
import { stato } from './stato.js';
import { chiHtml } from './righe.js';
import { disegna } from './disegno.js';
import {
  apriFoglio, avvisa, chiudiSeInVista, eInVista, esitoAlPostoDi, rifiutoNelFoglio, segnoInVista,
} from './fogli.js';

// What follows every drawing of new rows; start-up hands it in (the Set
// List view, whose positions follow sounds that may have moved).
let seguito = null;
export function quandoAggiornato(f) {
  seguito = f;
}

// Every edit answer (the instrument pane's rows) comes back through here.
export async function aggiorna(nuoveRighe) {
  if (Array.isArray(nuoveRighe)) stato.righeQvr = nuoveRighe;
  try {
    const b = await invoke('bilancio');
    if (b === null || typeof b !== 'object') throw new Error('no balance');
    stato.bilancio = b;
    await invoke('aggiorna_undo', { descrizione: b.undo || null, rifai: b.rifai || null });
  } catch {
    stato.bilancio = null;
  }
  disegna();
  if (seguito !== null) await seguito();
}

// ---------------------------------------------------------------------------
// Tags sheet

// A tag that is on stays visible whatever is typed, so that the one just set
// never vanishes under the pointer.
function tagNascosto(etichetta, acceso, testo) {
  const q = spunta(testo).toLowerCase();
  return q !== '' && !String(etichetta).toLowerCase().includes(q) && !acceso;
}

function disegnaTagBox(slot) {
  const r = stato.righeQvr.find((x) => x.slot === slot);
  const accesi = new Set(r && Array.isArray(r.bit) ? r.bit : []);
  const voce = (t) => {
    const on = accesi.has(t.bit);
    return `<label class="tchip${on ? ' on' : ''}" data-bit="${esc(t.bit)}">`
      + `<input type="checkbox"${on ? ' checked' : ''}>${esc(t.etichetta)}</label>`;
  };
  $('tagTipi').innerHTML = stato.TAG.filter((t) => t.tipo === 'type').map(voce).join('');
  $('tagAttr').innerHTML = stato.TAG.filter((t) => t.tipo === 'attr').map(voce).join('');
}

export function apriTag(slot) {
  const r = stato.righeQvr.find((x) => x.slot === slot);
  if (!r) return;
  $('sheetTag').dataset.slot = String(slot);
  $('tagChi').innerHTML = chiHtml(r);
  $('tagFiltro').value = '';
  rifiutoNelFoglio('tagErrore', '');
  disegnaTagBox(slot);
  apriFoglio('sheetTag');
  $('tagFiltro').focus();
}

// The answer is said in the Tags sheet while that opening is still the one
// shown; a refusal that finds it gone or covered is shown once no sheet is
// open, since the tag it did not change would otherwise go unsaid.
async function cliccaTag(ev) {
  const voce = ev.target instanceof Element ? ev.target.closest('label[data-bit]') : null;
  if (!voce) return;
  // One click, one command: the label's own click on its checkbox is stopped.
  ev.preventDefault();
  const slot = Number($('sheetTag').dataset.slot);
  const bit = Number(voce.dataset.bit);
  const acceso = !voce.classList.contains('on');
  const daTastiera = ev.detail === 0;
  const mio = segnoInVista();
  try {
    const righe = await invoke('imposta_tag', { slot, bit, acceso });
    if (eInVista(mio)) rifiutoNelFoglio('tagErrore', '');
    await aggiorna(righe);
    if (!eInVista(mio)) return;
    disegnaTagBox(slot);
    // A toggle from the keyboard keeps the focus on its entry.
    if (daTastiera) document.querySelector(`#sheetTag label[data-bit="${bit}"] input`)?.focus();
  } catch (e) {
    if (eInVista(mio)) rifiutoNelFoglio('tagErrore', testoErrore(e));
    else esitoAlPostoDi(mio, acceso ? 'The tag was not set' : 'The tag was not taken off', testoErrore(e));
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

// The Set Lists follow their sounds when this app holds them (read from
// the instrument, or built here): a write then brings them along.
const listeSeguite = () => stato.LISTE !== null && (stato.LISTE.mai_lette !== true
  || (Array.isArray(stato.LISTE.liste) && stato.LISTE.liste.some((l) => Number(l.quante) > 0)));

// What an Insert over `n` slots does to the Set Lists, as mark-up.
function avvisoInserisci(n, seguite) {
  const cambiano = `<b>${n} ${plurale(n, 'Program')} change number.</b> `;
  if (seguite) {
    return `${cambiano}This app’s Set Lists follow their sounds, so they are brought along when you sync.`;
  }
  return `${cambiano}Set Lists on the instrument store Program numbers, so any list that pointed at them will point `
    + 'at the wrong sound. This Quiverel’s Set Lists have not been read here, so this app cannot repair them or even check: '
    + 'read them in Set Lists first.';
}

// Returns {valido, a, aiuto, avviso, rifiuto}: avviso is mark-up or null,
// rifiuto plain words or null. A value that is not a slot is refused here,
// before anything is sent.
function esameSposta(testo, slot, inserisci, seguite = false) {
  const t = spunta(testo);
  const numero = /^\d+$/.test(t);
  const a = numero ? parseInt(t, 10) : NaN;
  const ultimo = stato.LIMITI.posizioni - 1;
  let rifiuto = null;
  if (t !== '' && !numero) {
    rifiuto = `“${t}” is not a slot: type a whole number from 001 to ${stato.LIMITI.massimo}.`;
  } else if (numero && ultimo > 0 && a > ultimo) {
    rifiuto = `There is no slot ${t}: the last one is ${stato.LIMITI.massimo}.`;
  } else if (numero && a === slot) {
    rifiuto = 'That is the slot it is in now.';
  }
  const valido = numero && a > 0 && a <= ultimo && a !== slot;
  const aiuto = numero && a === 0
    ? '000 is the Default State: it stays where it is'
    : `001 to ${stato.LIMITI.massimo}`;
  const avviso = valido && inserisci ? avvisoInserisci(Math.abs(a - slot), seguite) : null;
  return { valido, a, aiuto, avviso, rifiuto };
}

const inserisciScelto = () => document.querySelector('#sheetSposta input[name="modo"]:checked')?.value === 'inserisci';

export function valutaSposta() {
  const e = esameSposta($('spostaA').value, Number($('sheetSposta').dataset.slot), inserisciScelto(), listeSeguite());
  // A move on its way keeps OK off, whatever is typed meanwhile.
  $('spostaOk').disabled = !e.valido || stato.spostaInCorso;
  $('spostaAiuto').textContent = e.aiuto;
  $('spostaAvviso').hidden = e.avviso === null;
  $('spostaAvviso').innerHTML = e.avviso ?? '';
  rifiutoNelFoglio('spostaErrore', e.rifiuto);
  return e;
}

export function apriSposta(slot) {
  const r = stato.righeQvr.find((x) => x.slot === slot);
  if (!r) return;
  if (slot === 0) {
    avvisa(esc('slot 000 is the Default State and does not move'));
    return;
  }
  $('sheetSposta').dataset.slot = String(slot);
  $('spostaChi').innerHTML = chiHtml(r);
  $('spostaA').value = '';
  valutaSposta();
  // The field takes the focus now, not a moment later: an Escape typed
  // meanwhile must find the sheet as the user left it.
  if (apriFoglio('sheetSposta')) $('spostaA').focus();
}

// One move per OK: the button is off from the click to the answer, so a
// second click meanwhile would move the Program on from where the first
// put it. The answer closes the Move sheet only while it is still the one
// shown; a refusal that finds it gone is shown once no sheet is open.
async function confermaSposta() {
  if (stato.spostaInCorso) return;
  const e = valutaSposta();
  if (!e.valido) return;
  const da = Number($('sheetSposta').dataset.slot);
  const mio = segnoInVista();
  stato.spostaInCorso = true;
  $('spostaOk').disabled = true;
  try {
    const righe = await invoke('sposta', { da, a: e.a, inserisci: inserisciScelto() });
    await aggiorna(righe);
    stato.selezione = new Set([e.a]);
    stato.ancora = e.a;
    chiudiSeInVista(mio);
    disegna();
  } catch (err) {
    if (eInVista(mio)) rifiutoNelFoglio('spostaErrore', testoErrore(err));
    else esitoAlPostoDi(mio, 'The Program was not moved', testoErrore(err));
  } finally {
    stato.spostaInCorso = false;
    // The slot typed was a valid one: a refused move may be tried again.
    $('spostaOk').disabled = false;
  }
}

// ---------------------------------------------------------------------------

export function collegaTagSposta() {
  $('sheetTag').addEventListener('click', cliccaTag);
  $('tagFiltro').addEventListener('input', restringiTag);

  $('spostaA').addEventListener('input', valutaSposta);
  for (const r of document.querySelectorAll('#sheetSposta input[name="modo"]')) r.addEventListener('change', valutaSposta);
  $('spostaOk').addEventListener('click', confermaSposta);
}
