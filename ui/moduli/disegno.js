// Drawing both panes: one pass that draws the rows, the counters, the
// instrument pane's empty state and the footer with its write summary and
// the Sync button; and `aggiorna`, through which every edit's answer comes
// back.

import { $, invoke } from './ponte.js';
import { esc, spunta } from './testo.js';
import { stato } from './stato.js';
import { adattaRighe, inAttesa, riga } from './righe.js';
import { disegnaFiltri, filtra, filtraPerTag, pareggiaFiltri } from './filtri.js';
import { disegnaLista } from './finestra.js';
import { daQuanto, fwFallito, fwNonGestito, fwTroppoVecchio } from './strumento.js';
import { disegnaVuotoLoc, righeCartelle } from './cartella.js';

// The instrument's Programs are shown only while it is connected and its
// firmware is known and handled.
export function mostraRigheQvr() {
  return stato.righeQvr.length > 0 && !stato.scollegato && !fwNonGestito() && !stato.fwInCorso;
}

export const contaNominati = (righe) => righe.filter((r) => !r.vuoto).length;

export function testoCntQvr(mostra, mostrate, q) {
  if (mostra) {
    if (spunta(q) || stato.FILTRI.qvr.size > 0) {
      if (mostrate === 0) return `none of ${stato.righeQvr.length} match`;
      return `${mostrate} of ${stato.righeQvr.length} shown`;
    }
    const n = stato.righeQvr.filter(inAttesa).length;
    return `${contaNominati(stato.righeQvr)} / ${stato.righeQvr.length}${n > 0 ? ` · ${n} pending` : ''}`;
  }
  if (stato.scollegato) return 'not connected';
  if (stato.fwInCorso) return 'checking firmware';
  if (fwFallito()) return 'firmware not known';
  if (stato.fwIgnoto) return 'firmware not recognised';
  if (fwTroppoVecchio()) return `firmware ${stato.fwVersione} — ${stato.FW_MINIMO} is the minimum`;
  return 'not read yet';
}

// What a pane says when its search and tag filters leave no Program.
export function testoNessuno(q, tagScelti) {
  const cerco = spunta(q);
  const tag = tagScelti === 1 ? 'the chosen tag' : 'the chosen tags';
  if (cerco && tagScelti > 0) return `No Program matches “${cerco}” with ${tag}.`;
  if (cerco) return `No Program matches “${cerco}”.`;
  return `No Program matches ${tag}.`;
}

export const nessunoHtml = (q, tagScelti) => `<div class="nessuno">${esc(testoNessuno(q, tagScelti))}</div>`;

const filtrato = (q, quale) => Boolean(spunta(q)) || stato.FILTRI[quale].size > 0;

export function disegna() {
  const q = spunta($('cerca').value);
  const qLoc = spunta($('cercaLoc').value);
  const mostra = mostraRigheQvr();
  const righe = mostra ? stato.righeQvr : [];

  const strisceCambiate = disegnaFiltri('qvr', righe) | disegnaFiltri('loc', stato.righeLoc);
  if (strisceCambiate) pareggiaFiltri();

  // A list is shown before its rows go in: a hidden list has no height to
  // window nor width to fit the tag chips to.
  $('listaQvr').hidden = !mostra;
  $('vuotaQvr').hidden = mostra;
  const locPiena = stato.righeLoc.length > 0 || stato.LOC_CARTELLE.length > 0 || Boolean(stato.LOC_SU);
  $('listaLoc').hidden = !locPiena;
  $('vuotaLoc').hidden = locPiena;

  const visibiliQvr = filtra(filtraPerTag(righe, 'qvr'), q);
  disegnaLista($('listaQvr'), {
    righe: visibiliQvr,
    chiave: (r) => r.slot,
    costruisci: (r) => riga(r, { selezionata: stato.selezione.has(r.slot), strumento: true }),
    nessuno: righe.length > 0 && filtrato(q, 'qvr') ? nessunoHtml(q, stato.FILTRI.qvr.size) : '',
    adatta: adattaRighe,
  });

  const visibiliLoc = filtra(filtraPerTag(stato.righeLoc, 'loc'), qLoc);
  disegnaLista($('listaLoc'), {
    righe: visibiliLoc,
    chiave: (r) => r.slot,
    costruisci: (r) => riga(r, { selezionata: stato.selLoc.has(r.slot) }),
    testa: righeCartelle(),
    nTesta: (stato.LOC_SU ? 1 : 0) + stato.LOC_CARTELLE.length,
    nessuno: stato.righeLoc.length > 0 && filtrato(qLoc, 'loc') ? nessunoHtml(qLoc, stato.FILTRI.loc.size) : '',
    adatta: adattaRighe,
  });

  if (!mostra) statoVuoto();

  stato.disegnatoScollegato = stato.scollegato;
  stato.disegnatoFwIgnoto = `${fwNonGestito()}/${stato.fwInCorso}`;

  if (!locPiena) disegnaVuotoLoc();

  $('cntQvr').textContent = testoCntQvr(mostra, visibiliQvr.length, q);
  piede();
}

// Returns {titolo, testo, html, attesa, bottone}: what the instrument pane's
// empty state says, first case that holds.
export function testoVuoto() {
  if (stato.fwInCorso) {
    return {
      titolo: 'Quiverel connected',
      testo: 'Checking which firmware it is running. On an older instrument this takes a few seconds.',
      attesa: true,
    };
  }
  if (fwNonGestito()) {
    const coda = `<br><br>The Programs stay hidden until it is on ${esc(stato.FW_MINIMO)} or later. `
      + 'The firmware update still works, and it takes a full backup first.';
    if (stato.fwErrore) {
      return {
        titolo: 'Quiverel connected',
        html: `I could not ask this Quiverel which firmware it is running:<br>${esc(stato.fwErrore)}${coda}`,
        bottone: 'btnVuotoRiprova',
      };
    }
    if (fwTroppoVecchio()) {
      return {
        titolo: 'Quiverel connected',
        html: `This Quiverel is running firmware ${esc(stato.fwVersione)}, and ${esc(stato.FW_MINIMO)} is the oldest one this app works with.${coda}`,
        bottone: 'btnVuotoFw',
      };
    }
    return {
      titolo: 'Quiverel connected',
      html: `It does not answer the firmware version request, so it is older than ${esc(stato.FW_MINIMO)}.${coda}`,
      bottone: 'btnVuotoFw',
    };
  }
  if (stato.scollegato) {
    let testo = 'Connect it over USB-C. If nothing happens, try another cable: many USB-C cables only carry power.';
    if (stato.ultimaLettura) {
      const eta = daQuanto(stato.ultimaLettura).replace(/^read /, '');
      testo += ` The last reading, from ${eta}, is still in your library and will come back as soon as the instrument is here.`;
    }
    return { titolo: 'No Quiverel connected', testo };
  }
  let testo = '';
  if (stato.LIMITI.posizioni) {
    const s = Math.floor(Number(stato.LIMITI.secondi_lettura) + 0.5);
    testo = `Reading all ${stato.LIMITI.posizioni} slots (000–${stato.LIMITI.massimo}) takes about ${s} seconds.`;
  }
  // While the reading runs its bar stands where the button was: a second
  // reading cannot start, so the button would only mislead.
  if (stato.strumentoInUso === 'lettura') return { titolo: 'Reading the Quiverel', testo };
  return { titolo: 'Nothing has been read yet', testo, bottone: 'btnVuotoLeggi' };
}

export function statoVuoto() {
  for (const id of ['fwBarra', 'btnVuotoFw', 'btnVuotoLeggi', 'btnVuotoRiprova']) $(id).hidden = true;
  const v = testoVuoto();
  $('vuotaTitolo').textContent = v.titolo;
  if (v.html !== undefined) $('testoLettura').innerHTML = v.html;
  else $('testoLettura').textContent = v.testo;
  if (v.attesa) $('fwBarra').hidden = false;
  if (v.bottone) $(v.bottone).hidden = false;
}

// Returns {n, disabilitato, spiega, etichetta} for the Sync button.
export function statoSync() {
  const n = (stato.bilancio ? Number(stato.bilancio.da_scrivere) || 0 : 0) + stato.listeDaScrivere.length;
  let spiega = '';
  if (fwNonGestito()) {
    spiega = `Writing needs firmware ${stato.FW_MINIMO} or later. The firmware update works anyway, and it takes a full backup first.`;
  } else if (stato.scollegato) {
    spiega = 'The instrument is not connected. Writing needs to know what is on it right now.';
  }
  return {
    n,
    disabilitato: n === 0 || stato.scollegato || fwNonGestito() || stato.fwInCorso,
    spiega,
    etichetta: n === 0 ? 'Sync' : `Sync (${n})`,
  };
}

// Returns the footer's mark-up {sx, dx}; `versione` when the version label is redrawn.
export function testoPiede() {
  if (!mostraRigheQvr()) return { sx: ' ', dx: '' };
  const n = statoSync().n;
  if (!stato.bilancio || n === 0) {
    const nominati = contaNominati(stato.righeQvr);
    return {
      sx: esc(`${nominati} Programs · ${stato.righeQvr.length - nominati} free slots`),
      dx: stato.selezione.size > 1 ? `${stato.selezione.size} selected` : '',
    };
  }
  let sx = `<b>${esc(stato.bilancio.da_scrivere)}</b> would be written · `;
  if (stato.bilancio.sostituzioni > 0) sx += `<b>${esc(stato.bilancio.sostituzioni)}</b> would replace a named Program · `;
  if (stato.bilancio.solo_metadati > 0) sx += `${esc(stato.bilancio.solo_metadati)} only name or tags · `;
  sx += `<b>${esc(stato.bilancio.identici)}</b> already identical, they would not be sent`;
  return { sx, dx: `about ${esc(Number(stato.bilancio.secondi).toFixed(1))} s of writing`, versione: true };
}

export function piede() {
  const s = statoSync();
  const btn = $('btnSync');
  btn.disabled = s.disabilitato;
  if (s.spiega) btn.title = s.spiega;
  else btn.removeAttribute('title');
  $('syncLab').textContent = s.etichetta;
  // Every change of the selection ends here: the Set Lists' "Add selected" follows it.
  $('btnAggiungiLista').disabled = stato.selezione.size === 0;

  const p = testoPiede();
  $('piede').innerHTML = p.sx;
  $('piedeDx').innerHTML = p.dx;
  if (p.versione && typeof stato.LIMITI.versione === 'string') $('libreria').textContent = 'v' + stato.LIMITI.versione;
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
}
