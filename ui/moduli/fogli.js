// Sheets and dialogs: the machinery every sheet shares (opening over the
// dimmer, closing), the result sheet, the two-way question, the footer
// notice and the working overlay; and the two small sheets that edit one
// Program of the instrument pane, Tags and Move.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, spunta } from './testo.js';
import { stato } from './stato.js';
import { chiHtml } from './righe.js';
import { aggiorna, disegna } from './disegno.js';

export function apriFoglio(id) {
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  $('dim').hidden = false;
  $(id).hidden = false;
}

const PIEDE_ESITO = '<button type="button" class="btn btn-p" data-chiudi>OK</button>';

function rimettiPiedeEsito() {
  $('sheetEsito').querySelector('.sh-f').innerHTML = PIEDE_ESITO;
}

export function chiudiFogli() {
  stato.chiedendoUnita = false;
  $('dim').hidden = true;
  for (const s of document.querySelectorAll('.sheet')) s.hidden = true;
  rimettiPiedeEsito();
}

// The footer goes back to its single "OK" first, so that no button of an
// earlier question can stay live under a later result.
export function esito(titolo, testo) {
  rimettiPiedeEsito();
  $('esitoTitolo').textContent = titolo;
  $('esitoTesto').textContent = testo;
  apriFoglio('sheetEsito');
}

export function conferma(titolo, testo, etichetta) {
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

export function avvisa(testo) {
  $('piedeDx').innerHTML = testo;
}

// A refusal while a sheet is open is shown in the sheet, where the user is
// looking, as well as in the footer behind it; `testo` is plain text.
export function rifiutoNelFoglio(id, testo) {
  $(id).textContent = testo ?? '';
  $(id).hidden = !testo;
  if (testo) avvisa(esc(testo));
}

export function lavoro(fase, nota) {
  $('lavoroFase').textContent = fase;
  $('lavoroNota').textContent = nota ?? '';
  $('lavoroBarra').style.width = '0%';
  $('lavoroN').textContent = '';
  $('lavoro').hidden = false;
}

export function fineLavoro() {
  $('lavoro').hidden = true;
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

export function collegaFogli() {
  document.addEventListener('click', (ev) => {
    if (ev.target instanceof Element && ev.target.closest('[data-chiudi]')) chiudiFogli();
  });
  $('dim').addEventListener('click', (ev) => { if (ev.target === $('dim')) chiudiFogli(); });
}

export function collegaTagSposta() {
  $('sheetTag').addEventListener('click', cliccaTag);
  $('tagFiltro').addEventListener('input', restringiTag);

  $('spostaA').addEventListener('input', valutaSposta);
  for (const r of document.querySelectorAll('#sheetSposta input[name="modo"]')) r.addEventListener('change', valutaSposta);
  $('spostaOk').addEventListener('click', confermaSposta);
}
