// Layer: drawing.
// Drawing both panes: one pass that draws the rows, the filter strips, the
// counters, each pane's empty state, and the parts that follow the
// selection and the pending work (the Sync button, "Add selected", the
// footer), each through the module that owns it. Drawn from the page state
// alone; calls no flow.

import { $ } from './ponte.js';
import {
  ALTRA_COPIA, ALTRO_PROGRAMMA, altraCopia, altroProgramma, consiglioLettura, daQuanto, esc, plurale, portaNegata, spunta,
  testoNonTenuta,
} from './testo.js';
import { stato, gestoreFile } from './stato.js';
import {
  ancoraInDubbio, fwFallito, fwInMano, fwNonGestito, fwSenzaTrivo, fwTroppoVecchio, mostraRigheQvr, schedeCitate,
} from './condizioni.js';
import { adattaRighe, contaNominati, inAttesa, riga } from './righe.js';
import { disegnaFiltri, filtra, filtraPerTag, pareggiaSeServe } from './filtri.js';
import { disegnaLista, misuraListe } from './finestra.js';
import { bottoneSync } from './barra.js';
import { bottoneAggiungi, contaQvr } from './testate.js';
import { piede } from './piede.js';

function testoCntQvr(mostra, mostrate, q) {
  if (mostra) {
    if (spunta(q) || stato.FILTRI.qvr.size > 0) {
      if (mostrate === 0) return `none of ${stato.righeQvr.length} match`;
      return `${mostrate} of ${stato.righeQvr.length} shown`;
    }
    // Not "452 / 500": the reading's progress has that form, and a count
    // that stays in it reads as a reading stuck there.
    const n = stato.righeQvr.filter(inAttesa).length;
    const nominati = contaNominati(stato.righeQvr);
    return `${nominati} named ${plurale(nominati, 'Program')}${n > 0 ? ` · ${n} pending` : ''}`;
  }
  if (stato.scollegato && fwInMano()) return 'firmware update';
  if (stato.scollegato) return stato.inAggiornamento ? 'in update mode' : 'not connected';
  if (stato.fwInCorso) return 'checking firmware';
  if (fwSenzaTrivo()) return 'waiting for TRIVO';
  if (fwFallito()) return 'firmware not known';
  if (stato.fwIgnoto) return 'firmware not recognised';
  if (fwTroppoVecchio()) return `firmware ${stato.fwVersione} — ${stato.FW_MINIMO} is the minimum`;
  return 'not read yet';
}

// What a pane says when its search and tag filters leave no Program.
function testoNessuno(q, tagScelti) {
  const cerco = spunta(q);
  const tag = `the chosen ${plurale(tagScelti, 'tag')}`;
  if (cerco && tagScelti > 0) return `No Program matches “${cerco}” with ${tag}.`;
  if (cerco) return `No Program matches “${cerco}”.`;
  return `No Program matches ${tag}.`;
}

const nessunoHtml = (q, tagScelti) => `<div class="nessuno">${esc(testoNessuno(q, tagScelti))}</div>`;

const filtrato = (q, quale) => Boolean(spunta(q)) || stato.FILTRI[quale].size > 0;

export function disegna() {
  const q = spunta($('cerca').value);
  const qLoc = spunta($('cercaLoc').value);
  const mostra = mostraRigheQvr();
  const righe = mostra ? stato.righeQvr : [];

  // Before the lists are measured: the bands take their height from them.
  disegnaFermata();
  disegnaInterrotta();

  // The lists' viewports before anything is written (again after the strips
  // were measured, which may have changed them and left the layout clean).
  misuraListe();
  disegnaFiltri('qvr', righe);
  disegnaFiltri('loc', stato.righeLoc);
  if (pareggiaSeServe()) misuraListe();

  // A list is shown before its rows go in: a hidden list has no height to
  // window nor width to fit the tag chips to.
  $('listaQvr').hidden = !mostra;
  $('vuotaQvr').hidden = mostra;
  const locPiena = stato.righeLoc.length > 0 || stato.LOC_CARTELLE.length > 0 || Boolean(stato.LOC_SU);
  $('listaLoc').hidden = !locPiena;
  $('vuotaLoc').hidden = locPiena;

  const mostrateQvr = disegnaListaQvr(righe, q);
  disegnaListaLoc(qLoc);

  if (!mostra) statoVuoto();

  stato.disegnatoScollegato = stato.scollegato;
  stato.disegnatoFwIgnoto = `${fwNonGestito()}/${stato.fwInCorso}`;
  stato.disegnatoAggiornamento = stato.inAggiornamento;

  if (!locPiena) disegnaVuotoLoc();

  contaQvr(testoCntQvr(mostra, mostrateQvr, q));
  riepilogo();
}

// Each pane's list from its rows, its search and its tags; answers how many
// rows it shows.
function disegnaListaQvr(righe, q) {
  const visibili = filtra(filtraPerTag(righe, 'qvr'), q);
  disegnaLista($('listaQvr'), {
    righe: visibili,
    chiave: (r) => r.slot,
    costruisci: (r) => riga(r, { selezionata: stato.selezione.has(r.slot), strumento: true }),
    nessuno: righe.length > 0 && filtrato(q, 'qvr') ? nessunoHtml(q, stato.FILTRI.qvr.size) : '',
    adatta: adattaRighe,
  });
  return visibili.length;
}

function disegnaListaLoc(qLoc) {
  const visibili = filtra(filtraPerTag(stato.righeLoc, 'loc'), qLoc);
  disegnaLista($('listaLoc'), {
    righe: visibili,
    chiave: (r) => r.slot,
    costruisci: (r) => riga(r, { selezionata: stato.selLoc.has(r.slot) }),
    testa: righeCartelle(),
    nTesta: (stato.LOC_SU ? 1 : 0) + stato.LOC_CARTELLE.length,
    nessuno: stato.righeLoc.length > 0 && filtrato(qLoc, 'loc') ? nessunoHtml(qLoc, stato.FILTRI.loc.size) : '',
    adatta: adattaRighe,
  });
  return visibili.length;
}

// A keystroke in a pane's search or a click on its tag strip changes which
// rows that pane shows, and nothing else on the page: only its strip, its
// list and its counter are drawn again, so that the frame that shows the
// answer lays out and paints no more than that. A strip that changed shape
// moves both lists: the whole page is drawn then.
export function disegnaFiltrato(quale) {
  misuraListe(true);
  if (quale === 'qvr') {
    const q = spunta($('cerca').value);
    const mostra = mostraRigheQvr();
    const righe = mostra ? stato.righeQvr : [];
    disegnaFiltri('qvr', righe);
    if (pareggiaSeServe()) {
      disegna();
      return;
    }
    contaQvr(testoCntQvr(mostra, disegnaListaQvr(righe, q), q));
  } else {
    disegnaFiltri('loc', stato.righeLoc);
    if (pareggiaSeServe()) {
      disegna();
      return;
    }
    disegnaListaLoc(spunta($('cercaLoc').value));
  }
}

// A reading that stopped over rows left in sight (the reading before it,
// from the library or from this session): the pane says which reading it
// shows, why it is not a newer one and what to do, whatever redraws it,
// until a reading goes or the instrument goes away. Drawn again at every
// poll, so that the age stays true. A reading that went but could not be
// kept as a backup is said in the same place, until the next reading.
export function disegnaFermata() {
  const fermata = stato.fermataLettura !== null;
  // Rows kept for another board say so before anything else: they are not
  // the instrument on the cable at all.
  const altrui = stato.righeDi !== null && mostraRigheQvr();
  const si = altrui || ((fermata || stato.copiaNonTenuta !== null) && mostraRigheQvr());
  $('fermataQvr').hidden = !si;
  $('btnFasciaLeggi').hidden = !altrui;
  if (!si) return;
  if (altrui) {
    $('fermataQvrT').innerHTML = testoRigheAltrui();
    return;
  }
  // A reading that stopped says more than one whose backup was not kept:
  // the rows shown are not the instrument's as it is now.
  $('fermataQvrT').innerHTML = fermata ? testoFermata(stato.fermataLettura) : esc(testoNonTenuta(stato.copiaNonTenuta));
}

// A write of the rows' board that stopped half-way, said over the rows
// from the start (or the reading, or the write) that found it until a
// write finishes or its record is closed: the slots it left may not hold
// what the user thinks, and Programs it was moving may now be nowhere on
// the instrument but in the backup taken before it.
function disegnaInterrotta() {
  const i = stato.interrotta;
  const si = i !== null && mostraRigheQvr();
  $('fasciaInterrotta').hidden = !si;
  if (si) $('fasciaInterrottaT').innerHTML = testoInterrotta(i);
}

function testoInterrotta(i) {
  const confermate = Number(i.confermate) || 0;
  const pianificate = Number(i.pianificate) || 0;
  const dubbi = ancoraInDubbio(i).length;
  const mancanti = Array.isArray(i.mancanti) ? i.mancanti.length : 0;
  let t = `<b>The last write stopped halfway</b>: ${esc(confermate)} of its ${esc(pianificate)} ${plurale(pianificate, 'slot')} `
    + 'reached the instrument';
  if (dubbi > 0) t += `, ${esc(dubbi)} ${plurale(dubbi, 'is', 'are')} in doubt`;
  t += '.';
  if (mancanti > 0) {
    t += ` ${esc(mancanti)} ${plurale(mancanti, 'Program')} it held before the write ${plurale(mancanti, 'is', 'are')} `
      + 'now nowhere on it.';
  }
  return t;
}

function testoRigheAltrui() {
  const [suo, cavo] = schedeCitate(stato.righeDi.serie, stato.unitaConosciuta).map(esc);
  const n = stato.bilancio ? Number(stato.bilancio.da_scrivere) || 0 : 0;
  // Its Set List changes wait in its library: a reading here keeps them.
  const liste = Array.isArray(stato.righeDi.liste) ? stato.righeDi.liste : [];
  const sueListe = liste.length === 0 ? ''
    : `, and your changes to Set ${plurale(liste.length, 'List')} ${esc(liste.map((k) => 'L' + k).join(', '))} are kept for it`;
  const perse = liste.length === 0 ? 'that drops them'
    : `that drops the Program ${plurale(n, 'change')}, not the Set List ${plurale(liste.length, 'change')}`;
  return `These rows and your ${n} pending Program ${plurale(n, 'change')} are the Programs of ${suo}${sueListe}; `
    + `the Quiverel on the cable is ${cavo}. <b>Plug ${suo} back in</b> to write them, or read this one `
    + `(${perse}).`;
}

const oraDelGiorno = (t) => {
  const d = new Date(t);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

function testoFermata(errore) {
  const eta = stato.ultimaLettura ? daQuanto(stato.ultimaLettura).replace(/^read /, '') : null;
  let quale = `the reading of ${eta}`;
  if (eta === null) quale = 'the last reading';
  else if (eta === 'just now') {
    // One taken before this start says when: "just now" would be this start's.
    quale = stato.letturaDiPrima ? `the reading taken at ${oraDelGiorno(stato.ultimaLettura)}, before this start`
      : 'the reading taken just now';
  }
  // Not the cable's fault, nor the reading's: the engine's advice to close
  // the other copy would send the user away from what happens by itself.
  if (altraCopia(errore)) return `Showing ${esc(quale)}. ${esc(ALTRA_COPIA)}`;
  if (altroProgramma(errore)) return `Showing ${esc(quale)}. ${esc(ALTRO_PROGRAMMA)}`;
  const perche = portaNegata(errore) ? 'the instrument\'s port could not be opened' : 'the reading stopped';
  return `Showing ${esc(quale)}: ${perche} — ${esc(errore)}<br>${consiglioLettura(errore)}`;
}

// The parts that follow the selection and the pending work.
export function riepilogo() {
  bottoneSync();
  bottoneAggiungi();
  piede();
}

// Returns {titolo, testo, html, attesa, bottone}: what the instrument pane's
// empty state says, first case that holds.
function testoVuoto() {
  if (stato.fwInCorso) {
    return {
      titolo: 'Quiverel connected',
      testo: 'Checking which firmware it is running. On an older instrument this takes a few seconds.',
      attesa: true,
    };
  }
  if (fwNonGestito()) {
    if (fwSenzaTrivo()) {
      return {
        titolo: 'Quiverel connected',
        html: '<b>Cannot find TRIVO</b>, the maker’s tool that this app runs to ask which firmware the instrument is running. '
          + 'It should be next to this application: put its program <code>quiverel</code> in the folder '
          + '<code>trivo</code> beside it.<br><br>Reading the Quiverel and the firmware update both wait for it. '
          + 'Your library, its backups and your folder work as usual.',
        bottone: 'btnVuotoRiprova',
      };
    }
    // The version is unknown, not old: nothing is said about what it
    // would take.
    if (stato.fwErrore) {
      return {
        titolo: 'Quiverel connected',
        html: `I could not ask this Quiverel which firmware it is running:<br>${esc(stato.fwErrore)}`
          + '<br><br>The Programs stay hidden until the version is known.',
        bottone: 'btnVuotoRiprova',
      };
    }
    const coda = `<br><br>The Programs stay hidden until it is on ${esc(stato.FW_MINIMO)} or later. `
      + 'The firmware update still works, and it takes a full backup first.';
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
  if (stato.scollegato && fwInMano()) {
    return {
      titolo: 'Firmware update',
      testo: 'The firmware update is using the Quiverel. It shows here again once the update is done.',
    };
  }
  // A board on the cable in update mode: never the cable advice.
  if (stato.scollegato && stato.inAggiornamento === 'mia') {
    return {
      titolo: 'Quiverel in update mode',
      testo: 'This Quiverel is connected in update mode: an update did not finish, and it does not start '
        + 'normally until one does.',
      bottone: 'btnVuotoRipresa',
      etichetta: 'Finish the update…',
    };
  }
  if (stato.scollegato && stato.inAggiornamento === 'altra') {
    return {
      titolo: 'Quiverel in update mode',
      testo: 'A Quiverel in update mode is connected: an update of it did not finish. '
        + 'It is not the Quiverel last used here.',
      bottone: 'btnVuotoRipresa',
      etichetta: 'See what to do…',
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
  if (altraCopia(stato.fermataLettura)) {
    return {
      titolo: 'Another copy of this app is using the Quiverel',
      testo: ALTRA_COPIA,
    };
  }
  if (altroProgramma(stato.fermataLettura)) {
    return {
      titolo: 'Another program is using the Quiverel',
      testo: ALTRO_PROGRAMMA,
    };
  }
  if (stato.fermataLettura !== null) {
    return {
      titolo: 'The reading stopped',
      html: `${esc(stato.fermataLettura)}<br><span class="terzo">${consiglioLettura(stato.fermataLettura)}</span>`,
      bottone: 'btnVuotoLeggi',
    };
  }
  return { titolo: 'Nothing has been read yet', testo, bottone: 'btnVuotoLeggi' };
}

function statoVuoto() {
  for (const id of ['fwBarra', 'btnVuotoFw', 'btnVuotoLeggi', 'btnVuotoRiprova', 'btnVuotoRipresa']) $(id).hidden = true;
  const v = testoVuoto();
  $('vuotaTitolo').textContent = v.titolo;
  if (v.html !== undefined) $('testoLettura').innerHTML = v.html;
  else $('testoLettura').textContent = v.testo;
  if (v.attesa) $('fwBarra').hidden = false;
  if (v.bottone) $(v.bottone).hidden = false;
  if (v.etichetta) $(v.bottone).textContent = v.etichetta;
}

// ---------------------------------------------------------------------------
// The folder pane: its folder rows above the Program files, and what it
// says while it has nothing to show.

function righeCartelle() {
  let html = '';
  if (stato.LOC_SU) {
    const nome = stato.LOC_BRICIOLE.length >= 2 ? stato.LOC_BRICIOLE[stato.LOC_BRICIOLE.length - 2] : 'up';
    html += `<div class="row cart su" data-su>⬑ ${esc(nome)}</div>`;
  }
  for (const c of stato.LOC_CARTELLE) {
    html += `<div class="row cart" data-cartella="${esc(c.percorso)}">`
      + `<span class="nm cart-n">${esc(c.nome)}</span>`
      + `<span class="cart-q">${esc(c.quanti)} ${plurale(c.quanti, 'Program')}</span></div>`;
  }
  return html;
}

function disegnaVuotoLoc() {
  const radice = stato.CARTELLA && stato.CARTELLA.radice ? stato.CARTELLA.radice : '';
  if (stato.LOC_GUASTO) {
    $('vuotaLocTitolo').textContent = 'That folder cannot be read';
    $('vuotaLocTesto').innerHTML = `<code class="via">${esc(radice)}</code><br><br>${esc(stato.LOC_GUASTO)}`;
  } else if (stato.CARTELLA) {
    $('vuotaLocTitolo').textContent = 'Nothing here yet';
    $('vuotaLocTesto').innerHTML = `<code class="via">${esc(radice)}</code><br><br>`
      + 'Exported Programs land in <b>Exports</b>, downloaded packs in <b>Packs</b>, '
      + `and anything you drag in from the ${esc(gestoreFile())} in <b>Imports</b>.`;
  } else {
    $('vuotaLocTitolo').textContent = 'No folder open';
    $('vuotaLocTesto').innerHTML = 'Open a folder of <code>.quiverel</code> files and every slot that already '
      + 'matches the instrument will be marked, so you can see what would actually travel.';
  }
}
