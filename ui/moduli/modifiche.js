// Layer: flows.
// Edits of the instrument pane's Programs: every edit's answer comes back
// through `aggiorna`, which fetches the pending balance and draws; and the
// two small sheets that edit one Program, Tags and Move.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, spunta } from './testo.js';
import { stato } from './stato.js';
import { chiHtml } from './righe.js';
import { disegna } from './disegno.js';
import { apriFoglio, avvisa, chiudiFogli, rifiutoNelFoglio } from './fogli.js';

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
}

// ---------------------------------------------------------------------------
// Tags sheet

// A tag that is on stays visible whatever is typed, so that the one just set
// never vanishes under the pointer.
export function tagNascosto(etichetta, acceso, testo) {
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
    rifiutoNelFoglio('tagErrore', '');
    await aggiorna(righe);
    disegnaTagBox(slot);
    // A toggle from the keyboard keeps the focus on its entry.
    if (daTastiera) document.querySelector(`#sheetTag label[data-bit="${bit}"] input`)?.focus();
  } catch (e) {
    rifiutoNelFoglio('tagErrore', testoErrore(e));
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
export function esameSposta(testo, slot, inserisci) {
  const a = Number(testo);
  const pieno = testo !== '';
  const valido = pieno && a > 0 && a <= stato.LIMITI.posizioni - 1 && a !== slot;
  const aiuto = pieno && a === 0
    ? '000 is the Default State: it stays where it is'
    : `001 to ${stato.LIMITI.massimo}`;
  let avviso = null;
  if (valido && inserisci) {
    avviso = `<b>${Math.abs(a - slot)} Programs change number.</b> Set Lists on the instrument store Program numbers, `
      + 'so any list that pointed at them will point at the wrong sound. This firmware does not let us read the lists, '
      + 'so we cannot repair them or even check.';
  }
  return { valido, a, aiuto, avviso };
}

const inserisciScelto = () => document.querySelector('#sheetSposta input[name="modo"]:checked')?.value === 'inserisci';

export function valutaSposta() {
  const e = esameSposta($('spostaA').value, Number($('sheetSposta').dataset.slot), inserisciScelto());
  $('spostaOk').disabled = !e.valido;
  $('spostaAiuto').textContent = e.aiuto;
  $('spostaAvviso').hidden = e.avviso === null;
  $('spostaAvviso').innerHTML = e.avviso ?? '';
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
  rifiutoNelFoglio('spostaErrore', '');
  valutaSposta();
  apriFoglio('sheetSposta');
  setTimeout(() => $('spostaA').focus(), 30);
}

export async function confermaSposta() {
  const e = valutaSposta();
  if (!e.valido) return;
  const da = Number($('sheetSposta').dataset.slot);
  try {
    const righe = await invoke('sposta', { da, a: e.a, inserisci: inserisciScelto() });
    await aggiorna(righe);
    stato.selezione = new Set([e.a]);
    stato.ancora = e.a;
    chiudiFogli();
    disegna();
  } catch (err) {
    rifiutoNelFoglio('spostaErrore', testoErrore(err));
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
