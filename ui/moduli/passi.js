// Layer: drawing.
// The firmware wizard's steps as the sheet shows them: their texts, which
// follow the chosen image and what the run has seen, and the drawing of the
// steps, the step now running, the header and the Next and Cancel buttons,
// from `stato.FW`, pure but for the writes to those parts. The run
// (firmware.js) changes the state, asks for a drawing, and shows the
// version choice or the steps.

import { $ } from './ponte.js';
import { esc, tre } from './testo.js';
import { stato } from './stato.js';
import { daQuestaInSu, piuRecente } from './condizioni.js';

// From this version on the instrument restarts by itself after an update.
const FW_SI_RIAVVIA_DA = '1.1.5';

// Phases of `avanzamento` drawn inside the wizard while it is on screen.
export const FW_FASE = ['backup', 'verifica', 'read'];

const FW_CAMBIATI_MOSTRATI = 12;

export const FW_PASSI = [
  {
    id: 'copia',
    titolo: 'Safety backup',
    descrizione: 'Reads every program, the calibration curves and the Set Lists, and keeps a verified copy.',
  },
  {
    id: 'boot',
    titolo: 'Into update mode',
    descrizione: 'Turn the Quiverel off, hold <b>transpose</b>, and turn it on again. '
      + 'This step closes by itself as soon as it is in.',
  },
  { id: 'manda', titolo: 'Install firmware', descrizione: '' },
  {
    id: 'riavvia',
    titolo: 'Wait for UP1, UP2, UP3, then power off and on',
    descrizione: 'The display shows <b>UP1</b>, <b>UP2</b>, <b>UP3</b>. Wait for all three, then turn the '
      + 'Quiverel off and on again. Until then it stays off the USB, and that is normal — it is not a failed '
      + 'update. This step closes by itself as soon as it is back.',
  },
  { id: 'verifica', titolo: 'Check what changed', descrizione: '' },
];

// The question before closing between the install and its check. The
// install is claimed only once the instrument is back and has named the
// image's version; until then, only what is known: the image was sent.
function testoDomandaChiusura() {
  const F = stato.FW;
  const versione = F.scaricata ? F.scaricata.versione : null;
  let fatto;
  if (F.stati[fwIdx('riavvia')] !== 'fatto') {
    fatto = 'The image was sent, but the Quiverel has not come back from the update yet';
  } else if (versione !== null && stato.fwVersione === versione) {
    fatto = `Firmware ${esc(versione)} is installed`;
  } else {
    fatto = 'The image was sent and the Quiverel is back, but it has not confirmed the new version';
  }
  return `<b>Close without checking what changed?</b> ${fatto}, and step 5 has not compared every slot with the `
    + 'safety copy taken before the install. Closing now skips that check, and nothing runs it later.';
}

const PAROLA_STATO = { attesa: '', corso: 'now', fatto: 'done', guasto: 'stopped' };

export function fwIdx(id) {
  const k = FW_PASSI.findIndex((p) => p.id === id);
  if (k < 0) throw new Error(`no firmware step "${id}"`);
  return k;
}

export function fwRiavvioAutomatico() {
  return daQuestaInSu(stato.FW.scaricata ? stato.FW.scaricata.versione : '', FW_SI_RIAVVIA_DA);
}

function fwTitolo(id) {
  if (id === 'riavvia' && fwRiavvioAutomatico()) return 'Wait for UP1, UP2, UP3 to complete';
  return FW_PASSI[fwIdx(id)].titolo;
}

export function testoTrivoMancante(attributi) {
  return `<b${attributi}>Cannot find TRIVO.</b> It should sit next to this application, and without it the `
    + 'firmware cannot be installed from here.';
}

export const TRIVO_ASSENTE = 'TRIVO is not next to this application.';

// The engine's words when the list never arrived (no answer at all, as
// offline), before the technical reason; an answer that came and was
// refused or unreadable is said in the engine's words alone.
const ELENCO_MANCATO = 'The firmware list could not be reached: ';
const ELENCO_TROPPO_LUNGO = `${ELENCO_MANCATO}the list is too long`;

export function fwTestoElencoMancato(testo) {
  const t = String(testo ?? '');
  if (!t.startsWith(ELENCO_MANCATO) || t.startsWith(ELENCO_TROPPO_LUNGO)) return `<b class="rosso">${esc(t)}</b>`;
  return '<b class="rosso">The list of published firmware could not be reached.</b> Check that this computer is '
    + 'connected to the internet, and that no firewall or proxy keeps this app from it, then try again. Nothing '
    + `was downloaded and the Quiverel was not touched.<br><span class="terzo">${esc(t.slice(ELENCO_MANCATO.length))}</span>`;
}

function fwDescrizioneInvio() {
  if (stato.FW.trivo) return 'About a minute.';
  return testoTrivoMancante('');
}

function fwDescrizioneRiavvio() {
  if (fwRiavvioAutomatico()) {
    return 'The display shows <b>UP1</b>, <b>UP2</b>, <b>UP3</b> and then the instrument restarts on its own. '
      + 'Do not unplug it. This step closes by itself as soon as it is back.';
  }
  return FW_PASSI[fwIdx('riavvia')].descrizione;
}

function fwDescrizioneVerifica() {
  const base = 'Reads everything again and compares it with the copy from step 1, byte by byte — programs and calibrations';
  if (!fwRiavvioAutomatico()) return `${base}. Set Lists need firmware ${FW_SI_RIAVVIA_DA}, so they are not compared.`;
  if (stato.FW.stati[fwIdx('copia')] === 'fatto' && !stato.FW.listePrima) {
    return `${base}. The Set Lists could not be read before the update, so there is nothing to compare them with.`;
  }
  return `${base} and Set Lists.`;
}

function fwDescrizione(id) {
  if (id === 'manda') return fwDescrizioneInvio();
  if (id === 'riavvia') return fwDescrizioneRiavvio();
  if (id === 'verifica') return fwDescrizioneVerifica();
  return FW_PASSI[fwIdx(id)].descrizione;
}

// Newest first; the catalogue lists them oldest first. Equal versions keep
// their catalogue order.
export function fwOrdina(elenco) {
  return [...elenco].sort((a, b) => {
    if (piuRecente(a.versione, b.versione)) return -1;
    if (piuRecente(b.versione, a.versione)) return 1;
    return 0;
  });
}

// One row of the choice, as mark-up.
export function fwRigaScelta(voce, k) {
  const v = voce.versione;
  const kb = Math.round(Number(voce.byte) / 1024);
  const secondi = Math.round(Number(voce.secondi_stimati));
  let html = `<div class="bal-r cliccabile${k === 0 ? ' hot' : ''}" data-fw="${k}">`
    + `<span class="bal-n">${esc(v)}</span><div class="fw-voce">`
    + `<b>${esc(voce.file)}</b> · ${kb} KB · about ${secondi} s to write`;
  if (voce.note) html += `<div class="fw-note">${esc(voce.note)}</div>`;
  const corrente = stato.fwVersione;
  if (corrente && piuRecente(corrente, v)) {
    html += `<div class="rosso">Older than the ${esc(corrente)} on this Quiverel — this is a downgrade.</div>`;
  } else if (corrente && corrente === v) {
    html += '<div class="terzo">The same version this Quiverel is running — installing it again is a repair, not an update.</div>';
  }
  if (!daQuestaInSu(v, stato.FW_MINIMO)) {
    html += `<div class="rosso">This app needs ${esc(stato.FW_MINIMO)} or later: with ${esc(v)} your Programs stay hidden.</div>`;
  }
  return html + '</div></div>';
}

// The result of step 5, as mark-up. `liste`: 'uguali', 'diverse',
// 'illeggibili', or null when the Set Lists were not compared.
export function fwTestoVerifica(v, liste) {
  let t = `<b>${esc(v.identici)} unchanged</b>`;
  t += Number(v.diversi) !== 0 ? `, <b>${esc(v.diversi)} different</b>.` : ', nothing changed.';
  if (v.curve_uguali === true) t += ' The calibration curves are identical.';
  else if (v.curve_uguali === false) t += ' <b>The calibration curves changed.</b> That is worth reporting to Narv.';
  if (liste === 'uguali') t += ' The Set Lists are identical.';
  else if (liste === 'diverse') t += ' <b>The Set Lists changed.</b> The copy from step 1 still has the old ones.';
  else if (liste === 'illeggibili') t += ' The Set Lists could not be read back, so they were not compared.';
  if (Number(v.diversi) !== 0) {
    const cambiati = Array.isArray(v.cambiati) ? v.cambiati : [];
    t += '<br>' + cambiati.slice(0, FW_CAMBIATI_MOSTRATI)
      .map((c) => `<code>${esc(c.slot)}</code> ${esc(c.nome)} — ${esc(c.cosa)}`).join('<br>');
    if (cambiati.length > FW_CAMBIATI_MOSTRATI) t += `<br>…and ${cambiati.length - FW_CAMBIATI_MOSTRATI} more.`;
    t += '<br><br>A firmware update does not write Programs — the image is only code. It can change how they are '
      + '<i>read</i>, though: the same stored bytes can be reported differently. Nothing is lost either way — the '
      + 'copy from step 1 still has the old bytes, and any of these can be put back from the backup.';
  }
  return t;
}

// "P141 / P499": the positions as the instrument names them.
function fwTestoAvanzamento(fatte, totali) {
  return `P${tre(Math.max(fatte - 1, 0))} / P${tre(Math.max(totali - 1, 0))}`;
}

// The header says what is known now: the board found in update mode until
// it is back in normal mode, else the version it runs.
function fwTestoStato() {
  const F = stato.FW;
  let testo;
  if (stato.inAggiornamento === 'altra') testo = testoAltraInAggiornamento();
  else if (stato.inAggiornamento === 'mia') {
    testo = '<b>This Quiverel is in update mode.</b> If an update did not finish, it does not start until one does.';
    if (F.senzaImmagine) {
      testo += '<br>No checked image for it is here. Download one below: that needs the internet, '
        + 'not the instrument. It is installed as soon as it is here.';
    }
  } else if (stato.fwVersione) testo = `This Quiverel is running <b>${esc(stato.fwVersione)}</b>.`;
  else testo = 'Cannot check the firmware version before 1.1.5. If this one is older, an update is suggested.';
  if (F.ultimaInstallata) {
    testo += `<br><span class="terzo">Last image sent from here: ${esc(F.ultimaInstallata)}.</span>`;
  }
  return testo;
}

function testoAltraInAggiornamento() {
  const chi = stato.unitaConosciuta ? 'it is not the Quiverel last used here' : 'this app has not seen it in normal mode';
  return `<b>A Quiverel in update mode is connected, but ${chi}.</b> An update of it did not finish. `
    + 'Nothing is installed on it from here: an image goes only to the unit whose copy was taken first. '
    + 'Turn it off and on: if it starts normally, it is found and its own library opens; if it stays in update mode, '
    + 'finish its update where it was started.';
}

// Where Cancel leads: the wizard opened again, as it would open now.
function testoAnnulla() {
  const s = stato.FW.visto;
  if (s && s.bootloader && !s.collegato) {
    if (!s.bootloader.e_la_mia) return 'Cancel: start over';
    return stato.FW.tentata ? 'Cancel: back to Install again' : 'Cancel: back to Install';
  }
  return 'Cancel: back to the versions';
}

// ---------------------------------------------------------------------------
// Drawing

export function fwDisegna() {
  const F = stato.FW;
  let html = '';
  FW_PASSI.forEach((p, k) => {
    const st = F.stati[k] || 'attesa';
    html += `<div class="passo ${st}"><span class="passo-n">${st === 'fatto' ? '✓' : k + 1}</span>`
      + `<span class="passo-t">${esc(fwTitolo(p.id))}</span><span class="passo-s">${PAROLA_STATO[st]}</span></div>`;
    // Only the progress of the step running now is the wizard's own.
    if (k === F.i && F.avanz && st === 'corso') {
      const totali = Number(F.avanz.totali) || 0;
      const fatte = Number(F.avanz.fatte) || 0;
      const quanto = totali === 0 ? 0 : (fatte / totali) * 100;
      html += `<div class="passo-barra"><div class="barra"><i style="width:${quanto}%"></i></div>`
        + `<span class="passo-n2">${fwTestoAvanzamento(fatte, totali)}</span></div>`;
    }
  });
  $('fwPassi').innerHTML = html;

  const st = F.stati[F.i] || 'attesa';
  const id = FW_PASSI[F.i].id;
  const nota = F.note[F.i] || '';
  $('fwOra').hidden = st === 'attesa';
  $('fwOra').classList.toggle('guasto', st === 'guasto');
  $('fwOraD').innerHTML = fwDescrizione(id);
  // An install that stopped is no longer "about a minute" away.
  $('fwOraD').hidden = (id === 'verifica' && st === 'corso' && nota !== '')
    || (id === 'manda' && st === 'guasto' && Boolean(F.trivo));
  $('fwOraN').innerHTML = nota;
  $('fwOraN').hidden = nota === '';
  // Cancel belongs to the steps that wait for the person.
  $('fwAnnulla').hidden = !((id === 'boot' || id === 'riavvia') && (st === 'corso' || F.vigile !== null));
  $('fwAnnulla').textContent = testoAnnulla();
  $('fwStato').innerHTML = fwTestoStato();
  $('fwDomanda').hidden = !F.domandaChiusura;
  $('fwDomandaT').innerHTML = F.domandaChiusura ? testoDomandaChiusura() : '';
}

// What Cancel says follows each situation the USB watch sees.
export function fwMostraAnnulla() {
  $('fwAnnulla').textContent = testoAnnulla();
}

// An install is never the sheet's default: an Enter with nothing focused
// leaves it alone.
export function fwMostraAvanti(testo, installa = false) {
  $('fwAvanti').hidden = !testo;
  $('fwAvanti').textContent = testo || '';
  if (installa) $('fwAvanti').dataset.senzaInvio = '1';
  else delete $('fwAvanti').dataset.senzaInvio;
}

// The percentage is TRIVO's own; at 100 % the instrument is still busy.
export function fwTestoInstallazione(percento, secondi) {
  if (percento >= 100) return `written · finishing on the instrument (${secondi}s)`;
  return `${percento}% · ${secondi}s`;
}
