// Layer: flows.
// The firmware wizard: from the choice of an image to the instrument back
// on its new firmware, with a full backup first. Two of its steps are done
// by a person (entering update mode, switching off and on); the wizard only
// notices them, by watching which USB device is there.

import { $, invoke, listen, testoErrore } from './ponte.js';
import { esc, tre } from './testo.js';
import { stato } from './stato.js';
import { daQuestaInSu, piuRecente } from './condizioni.js';
import { OCCUPATO, chiUsaLoStrumento, lasciaStrumento, prendiStrumento, turnoLibero } from './turno.js';
import { apriFoglio, avanzaLavoro, chiudiFogli, fineLavoro, lavoro } from './fogli.js';
// The calibration upload lives with the Set Lists.
import { mandaCurve } from './liste.js';

// From this version on the instrument restarts by itself after an update.
export const FW_SI_RIAVVIA_DA = '1.1.5';
export const FW_GIRO_MS = 250;
// Phases of `avanzamento` drawn inside the wizard while it is on screen.
export const FW_FASE = ['backup', 'verifica', 'read'];
const FW_FALLITI_DETTI = 8;
const FW_ATTESA_RITORNO_MS = 40000;
const FW_PAUSA_PASSI_MS = 900;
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

const PAROLA_STATO = { attesa: '', corso: 'now', fatto: 'done', guasto: 'stopped' };

export const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

export function fwIdx(id) {
  const k = FW_PASSI.findIndex((p) => p.id === id);
  if (k < 0) throw new Error(`no firmware step "${id}"`);
  return k;
}

// ---------------------------------------------------------------------------
// Texts that depend on the chosen image

export function fwRiavvioAutomatico() {
  return daQuestaInSu(stato.FW.scaricata ? stato.FW.scaricata.versione : '', FW_SI_RIAVVIA_DA);
}

export function fwTitolo(id) {
  if (id === 'riavvia' && fwRiavvioAutomatico()) return 'Wait for UP1, UP2, UP3 to complete';
  return FW_PASSI[fwIdx(id)].titolo;
}

export function fwDescrizioneInvio() {
  if (stato.FW.trivo) return 'About a minute.';
  return '<b>The firmware tool is missing.</b> It should sit next to this application, and without it the '
    + 'firmware cannot be installed from here.';
}

export function fwDescrizioneRiavvio() {
  if (fwRiavvioAutomatico()) {
    return 'The display shows <b>UP1</b>, <b>UP2</b>, <b>UP3</b> and then the instrument restarts on its own. '
      + 'Do not unplug it. This step closes by itself as soon as it is back.';
  }
  return FW_PASSI[fwIdx('riavvia')].descrizione;
}

export function fwDescrizioneVerifica() {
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
export function fwTestoAvanzamento(fatte, totali) {
  return `P${tre(Math.max(fatte - 1, 0))} / P${tre(Math.max(totali - 1, 0))}`;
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
    if (k === F.i && F.avanz) {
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
  $('fwOraD').hidden = id === 'verifica' && st === 'corso' && nota !== '';
  $('fwOraN').innerHTML = nota;
  $('fwOraN').hidden = nota === '';
}

export function fwNota(id, testo, statoPasso) {
  const k = fwIdx(id);
  stato.FW.note[k] = testo;
  if (statoPasso) stato.FW.stati[k] = statoPasso;
  fwDisegna();
}

export function fwBottone(testo, azione) {
  stato.FW.avanti = testo ? azione : null;
  $('fwAvanti').hidden = !testo;
  $('fwAvanti').textContent = testo || '';
}

// ---------------------------------------------------------------------------
// Opening and the choice

export function fwReset() {
  fwFermaVigile();
  const F = stato.FW;
  F.giro += 1;
  F.i = 0;
  F.stati = FW_PASSI.map(() => 'attesa');
  F.note = FW_PASSI.map(() => '');
  F.fotografia = null;
  F.curvePrima = null;
  F.curveDopo = null;
  F.listePrima = null;
  F.listeDopo = null;
  F.elenco = null;
  F.scaricata = null;
  F.scelta = null;
  F.scaricando = false;
  F.listaAttiva = false;
}

// A run still under way: a step running or watching, the image being
// downloaded, or the next step about to start.
export function fwInCorsa() {
  const F = stato.FW;
  return F.stati.includes('corso') || F.vigile !== null || F.scaricando || F.prossimo === F.giro;
}

export async function apriFirmware() {
  // Opening it again shows the run under way rather than starting another
  // one beside it on the same instrument.
  if (fwInCorsa()) {
    apriFoglio('sheetFirmware');
    return;
  }
  fwReset();
  $('fwLista').hidden = true;
  $('fwLista').innerHTML = '';
  $('fwOra').hidden = true;
  fwBottone('', null);
  apriFoglio('sheetFirmware');
  const giro = stato.FW.giro;
  let s = null;
  try {
    s = await invoke('firmware_situazione');
  } catch {
    // nothing known: TRIVO counts as present and no last image is named
  }
  if (giro !== stato.FW.giro) return;
  stato.FW.trivo = !(s && s.trivo_presente === false);
  let testo = stato.fwVersione
    ? `This Quiverel is running <b>${esc(stato.fwVersione)}</b>.`
    : 'Cannot check the firmware version before 1.1.5. If this one is older, an update is suggested.';
  if (s && s.ultima_installata) {
    testo += `<br><span class="terzo">Last image sent from here: ${esc(s.ultima_installata)}.</span>`;
  }
  $('fwStato').innerHTML = testo;
  $('fwPassi').hidden = true;
  $('fwScelta').hidden = false;
  $('fwSceltaN').innerHTML = '';
  fwDisegna();
  fwScegli();
}

function notaScelta(html) {
  $('fwSceltaN').innerHTML = html;
}

export async function fwScegli() {
  const F = stato.FW;
  const giro = F.giro;
  F.elenco = null;
  fwBottone('', null);
  notaScelta('Looking for published firmware…');
  let elenco;
  try {
    elenco = await invoke('firmware_disponibili');
  } catch (e) {
    if (giro !== F.giro) return;
    notaScelta(`<b class="rosso">${esc(testoErrore(e))}</b>`);
    fwBottone('Try again', fwScegli);
    return;
  }
  if (giro !== F.giro) return;
  if (!Array.isArray(elenco) || elenco.length === 0) {
    notaScelta('<b class="rosso">No firmware has been published yet.</b>');
    fwBottone('Try again', fwScegli);
    return;
  }
  F.elenco = fwOrdina(elenco);
  notaScelta('Choose which one to install. The newest is on top.');
  $('fwLista').innerHTML = F.elenco.map(fwRigaScelta).join('');
  F.listaAttiva = true;
  $('fwLista').hidden = false;
}

async function scegliVoce(k) {
  const F = stato.FW;
  const voce = F.elenco ? F.elenco[k] : null;
  // One choice per list: a list shown again after a failure takes no clicks.
  if (!voce || F.scaricando || !F.listaAttiva) return;
  const giro = F.giro;
  F.scaricando = true;
  F.listaAttiva = false;
  $('fwLista').hidden = true;
  notaScelta(`Downloading and checking ${esc(voce.file)}…`);
  let scaricata;
  try {
    const cartella = await invoke('cartella_firmware');
    scaricata = await invoke('firmware_scarica', { voce, cartella });
  } catch (e) {
    if (giro !== F.giro) return;
    F.scaricando = false;
    notaScelta(`<b class="rosso">${esc(testoErrore(e))}</b>`);
    $('fwLista').hidden = false;
    fwBottone('Try again', fwScegli);
    return;
  }
  if (giro !== F.giro) return;
  F.scaricando = false;
  F.scaricata = scaricata;
  F.scelta = voce;
  notaScelta(`<b>${esc(scaricata.versione)}</b> ready. Fingerprint matches, and the file itself checks out: `
    + `${esc(scaricata.record)} records, ${esc(scaricata.blocchi)} blocks, `
    + `${esc(scaricata.primo_indirizzo)}–${esc(scaricata.ultimo_indirizzo)}.`);
  $('fwPassi').hidden = false;
  F.i = 0;
  fwEsegui();
}

// ---------------------------------------------------------------------------
// Running the steps

function fwFerma(k, nota, bottone) {
  const F = stato.FW;
  F.note[k] = nota;
  F.stati[k] = 'guasto';
  // A stopped step leaves the instrument to the rest of the page.
  lasciaStrumento('firmware');
  fwDisegna();
  fwBottone(bottone, fwEsegui);
}

export async function fwEsegui() {
  const F = stato.FW;
  if (F.i >= FW_PASSI.length) return;
  const k = F.i;
  const giro = F.giro;
  // The wizard holds the instrument from one step to the next; a step that
  // finds another job on it does not start.
  if (chiUsaLoStrumento() !== 'firmware' && !prendiStrumento('firmware')) {
    fwFerma(k, `<b>${esc(OCCUPATO)}</b>`, 'Try again');
    return;
  }
  F.stati[k] = 'corso';
  F.note[k] = '';
  fwDisegna();
  fwBottone('', null);
  try {
    // A question the poll put to TRIVO holds the port until it answers.
    await turnoLibero();
    await FW_AZIONI[FW_PASSI[k].id]();
  } catch (e) {
    if (giro === F.giro && F.i === k) fwFerma(k, `<b>${esc(testoErrore(e))}</b>`, 'Try again');
  }
}

export function fwFatto(nota) {
  const F = stato.FW;
  const k = F.i;
  if (nota !== undefined) F.note[k] = nota;
  F.stati[k] = 'fatto';
  fwDisegna();
  if (k === FW_PASSI.length - 1) {
    lasciaStrumento('firmware');
    fwBottone('Done', chiudiFogli);
    return;
  }
  fwBottone('', null);
  const giro = F.giro;
  F.prossimo = giro;
  setTimeout(() => {
    if (F.prossimo === giro) F.prossimo = null;
    if (giro === F.giro && F.i === k) fwAvantiDaSolo();
  }, FW_PAUSA_PASSI_MS);
}

export function fwAvantiDaSolo() {
  stato.FW.i += 1;
  fwEsegui();
}

// ---------------------------------------------------------------------------
// Watching the USB

export function fwFermaVigile() {
  if (stato.FW.vigile !== null) clearInterval(stato.FW.vigile);
  stato.FW.vigile = null;
}

// Polls the firmware situation every FW_GIRO_MS for step `id`; `callback`
// gets each situation and stops the watch itself when it is done. A tick
// never overlaps the previous one.
export function fwVigila(callback, id) {
  fwFermaVigile();
  const k = fwIdx(id);
  let occupato = false;
  let falliti = 0;
  let notaPrima = null;
  const vigile = setInterval(async () => {
    if (occupato) return;
    occupato = true;
    try {
      let s;
      try {
        s = await invoke('firmware_situazione');
      } catch (e) {
        falliti += 1;
        // One failure on a serial port is normal; eight in a row are said.
        if (falliti === FW_FALLITI_DETTI && stato.FW.vigile === vigile) {
          notaPrima = stato.FW.note[k];
          fwNota(id, `<b>The USB port cannot be read:</b> ${esc(testoErrore(e))}<br>Still trying.`, 'guasto');
        }
        return;
      }
      if (stato.FW.vigile !== vigile) return;
      falliti = 0;
      if (notaPrima !== null) {
        fwNota(id, notaPrima, 'corso');
        notaPrima = null;
      }
      try {
        await callback(s);
      } catch (e) {
        if (stato.FW.vigile === vigile) fwFermaVigile();
        fwFerma(k, `<b>${esc(testoErrore(e))}</b>`, 'Try again');
      }
    } finally {
      occupato = false;
    }
  }, FW_GIRO_MS);
  stato.FW.vigile = vigile;
}

// Right after the instrument reappears its port is not usable yet: a first
// failure is not the instrument's fault.
export async function fwRiapriPorta(tentativi = 8, attesa = 700) {
  let ultimo = null;
  for (let n = 0; n < tentativi; n++) {
    try {
      return await invoke('firmware_riconnetti');
    } catch (e) {
      ultimo = e;
      if (n < tentativi - 1) await pausa(attesa);
    }
  }
  throw ultimo;
}

// ---------------------------------------------------------------------------
// The five steps

async function passoCopia() {
  const F = stato.FW;
  fwNota('copia', 'Opening the port…');
  await invoke('firmware_riconnetti');
  fwNota('copia', 'Reading every program…');
  const copia = await invoke('copia_adesso');
  F.fotografia = copia.id;
  const programmi = `<b>${esc(copia.posizioni)} programs</b>`;
  fwNota('copia', `Copy of ${programmi} kept. Now the calibrations…`);
  const inizio = Date.now();
  try {
    F.curvePrima = await invoke('leggi_curve');
  } catch (e) {
    fwFatto(`${programmi} are safe. The calibrations could not be read (${esc(testoErrore(e))}), `
      + 'so step 5 will not be able to compare them.');
    return;
  }
  mandaCurve(F.curvePrima, (Date.now() - inizio) / 1000);
  fwNota('copia', `Copy of ${programmi} and the calibrations kept. Now the Set Lists…`);
  let parte;
  if (stato.fwVersione === null) {
    // An older instrument keeps the tool silent until its time-out.
    parte = '. The firmware version is unknown, so the Set Lists were not read';
  } else {
    try {
      F.listePrima = await invoke('firmware_liste', { fotografia: F.fotografia });
      parte = ', and the Set Lists';
    } catch (e) {
      parte = `. The Set Lists could not be read (${esc(testoErrore(e))}), so step 5 will not compare them`;
    }
  }
  fwFatto(`${programmi}, the calibrations${parte} are safe (${esc(copia.quando)}).`);
}

function passoBoot() {
  fwNota('boot', 'Watching the USB…');
  fwVigila((s) => {
    if (!s || !s.bootloader) return;
    fwFermaVigile();
    // Sending the image to another instrument must be impossible.
    if (!s.bootloader.e_la_mia) {
      fwFerma(fwIdx('boot'), 'A Quiverel is in update mode, but its serial does not match the unit this started on. '
        + '<b>Nothing was sent.</b> If two are plugged in, unplug the other one.', 'Look again');
      return;
    }
    fwFatto(`In update mode, and it is the same unit (<code>${esc(s.bootloader.serie_corta ?? '')}</code>).`);
  }, 'boot');
}

async function passoManda() {
  const F = stato.FW;
  if (!F.scaricata) throw new Error('No image was downloaded.');
  if (!F.trivo) throw new Error('The firmware tool is not next to this application.');
  lavoro('Installing the firmware', 'Do not unplug usb or turn off Quiverel. Wait for UP1, UP2, UP3 to complete.');
  try {
    await invoke('firmware_spedisci', { percorso: F.scaricata.percorso });
  } finally {
    fineLavoro();
  }
  try {
    await invoke('firmware_annota', { versione: F.scaricata.versione, sha256: F.scelta ? F.scelta.sha256 : '' });
  } catch {
    // the log of installed images is a record, not part of the update
  }
  fwFatto('<b>Do not unplug usb or turn off Quiverel.</b> Wait for UP1, UP2, UP3 to complete.');
}

function passoRiavvia() {
  const F = stato.FW;
  const k = fwIdx('riavvia');
  const giro = F.giro;
  let visto = false;
  fwNota('riavvia', 'Waiting for it to come back…');
  fwBottone('', null);
  const vigile = { id: null };
  setTimeout(() => {
    if (giro !== F.giro || F.i !== k || F.vigile !== vigile.id || F.vigile === null) return;
    let nota;
    if (visto) nota = 'It went away and has not come back. Turn the Quiverel on.';
    else if (fwRiavvioAutomatico()) nota = 'It has not come back yet. Turn the Quiverel off and on again.';
    else nota = 'Still waiting. If UP1, UP2, UP3 are done, turn the Quiverel off and on.';
    F.note[k] = nota;
    fwDisegna();
    fwBottone('Check again', fwEsegui);
  }, FW_ATTESA_RITORNO_MS);
  fwVigila(async (s) => {
    // Seen gone first: an instrument that never went away has not restarted.
    if (!s.collegato && !s.bootloader) {
      visto = true;
      return;
    }
    if (!(s.collegato && visto)) return;
    fwFermaVigile();
    fwBottone('', null);
    await pausa(1200);
    try {
      await fwRiapriPorta();
    } catch (e) {
      fwFerma(k, `<b>${esc(testoErrore(e))}</b>`, 'Look again');
      return;
    }
    fwNota('riavvia', 'It is back. Asking which firmware it is running…');
    let versione = null;
    let errore = null;
    try {
      versione = await invoke('firmware_chiedi_versione', { rileggi: true });
    } catch (e) {
      errore = testoErrore(e);
    }
    stato.fwVersione = errore === null && versione ? versione : null;
    if (errore === null && versione === F.scaricata.versione) {
      fwFatto(`<b>Firmware ${esc(versione)} successfully installed.</b>`);
    } else if (errore !== null) {
      fwFatto(`<b>The instrument did not answer which firmware it is running.</b><br>${esc(errore)}`
        + '<br>Step 5 checks the Programs, which is the real verification.');
    } else {
      fwFatto('<b>Cannot verify firmware:</b> probably prior to version 1.1.5. Step 5 checks the Programs.');
    }
  }, 'riavvia');
  vigile.id = F.vigile;
}

async function passoVerifica() {
  const F = stato.FW;
  fwNota('verifica', 'Opening the port…');
  await fwRiapriPorta();
  fwNota('verifica', 'Reading everything back…');
  try {
    F.curveDopo = await invoke('leggi_curve');
  } catch {
    F.curveDopo = null;
  }
  const v = await invoke('firmware_verifica',
    { fotografia: F.fotografia, curvePrima: F.curvePrima, curveDopo: F.curveDopo });
  // Last, because it hands the port to TRIVO.
  let confronto = null;
  if (F.listePrima && stato.fwVersione) {
    try {
      F.listeDopo = await invoke('firmware_liste', { fotografia: F.fotografia + '-dopo' });
    } catch {
      F.listeDopo = null;
    }
    if (!F.listeDopo) confronto = 'illeggibili';
    else confronto = F.listeDopo === F.listePrima ? 'uguali' : 'diverse';
  }
  fwFatto(fwTestoVerifica(v, confronto));
}

export const FW_AZIONI = {
  copia: passoCopia,
  boot: passoBoot,
  manda: passoManda,
  riavvia: passoRiavvia,
  verifica: passoVerifica,
};

// ---------------------------------------------------------------------------
// Progress

// The wizard's share of `avanzamento`: true when the event was drawn here
// (and so nowhere else; start-up routes the event).
export function fwAvanzamento(p) {
  if ($('sheetFirmware').hidden || !FW_FASE.includes(p.fase)) return false;
  const F = stato.FW;
  F.avanz = { fatte: Number(p.fatte) || 0, totali: Number(p.totali) || 0 };
  fwDisegna();
  if (F.avanz.fatte >= F.avanz.totali) {
    setTimeout(() => {
      F.avanz = null;
      fwDisegna();
    }, 500);
  }
  return true;
}

// The percentage is TRIVO's own; at 100 % the instrument is still busy.
export function fwTestoInstallazione(percento, secondi) {
  if (percento >= 100) return `written · finishing on the instrument (${secondi}s)`;
  return `${percento}% · ${secondi}s`;
}

function suFirmwareAvanzamento(ev) {
  const p = ev.payload || {};
  const percento = Number(p.percento) || 0;
  const secondi = Number(p.secondi) || 0;
  avanzaLavoro(Math.min(percento, 100), fwTestoInstallazione(percento, secondi));
}

// The Upload firmware buttons are wired with the other actions.
export function collegaFirmware() {
  $('fwChiudi').addEventListener('click', chiudiFogli);
  $('fwAvanti').addEventListener('click', () => {
    const azione = stato.FW.avanti;
    if (azione) azione();
  });
  $('fwLista').addEventListener('click', (ev) => {
    const riga = ev.target instanceof Element ? ev.target.closest('[data-fw]') : null;
    if (riga) scegliVoce(Number(riga.dataset.fw));
  });
  listen('firmware_avanzamento', suFirmwareAvanzamento);
}
