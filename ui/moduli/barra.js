// Layer: drawing.
// The top bar, and its only writer: the instrument's lamp, name, firmware
// chip, reading age and serial chip, the Read, Sync, firmware and Packs
// buttons, and the view tabs. Drawn from the page state; the flows ask for
// a part to be drawn again after they change what it shows. The buttons
// that start an instrument job are off while anything holds the instrument
// (turno.js), and follow each change of that at once.

import { $ } from './ponte.js';
import { daQuanto, plurale, testoNonTenuta } from './testo.js';
import { stato } from './stato.js';
import { fwFallito, fwInMano, fwNonGestito, fwSenzaTrivo, fwTroppoVecchio } from './condizioni.js';
import { strumentoOccupato } from './turno.js';

// The unit's answer is about one board: until the answer about the board in
// use is in, the bar names no board ('Quiverel' names none).
const unitaInUso = () => (stato.UNITA && stato.UNITA.uid === stato.unitaConosciuta ? stato.UNITA.unita : null);
const nomeSulCavo = () => (unitaInUso() && unitaInUso().nome ? unitaInUso().nome : 'Quiverel');
// The bar names the board the rows shown belong to.
const nomeUnita = () => (stato.righeDi !== null ? stato.righeDi.nome : nomeSulCavo());

// ---------------------------------------------------------------------------
// The instrument

// Found by the poll's answer `r`.
export function mostraTrovato(r) {
  $('led').classList.add('on');
  mostraLampada();
  mostraNomeUnita();
  if (stato.righeDi === null) $('unita').title = r.serie ? 'USB serial ' + r.serie : '';
}

// With the reading stopped, what the pane shows is not the instrument as it
// is now: the lamp is not the green of a good connection (the pane says
// why; the age beside it stays that of what is shown).
export function mostraLampada() {
  const fermata = stato.fermataLettura !== null;
  $('led').classList.toggle('fermo', fermata);
  $('led').title = fermata ? 'Connected, but it could not be read: the instrument pane says why' : '';
}

export function mostraNomeUnita() {
  $('unita').textContent = nomeUnita();
  if (stato.righeDi !== null) {
    $('unita').title = `The rows are of USB serial ${stato.righeDi.serie}; another Quiverel is on the cable`;
  }
}

// The version the instrument reported, or none.
export function mostraFirmware(v) {
  if (v) {
    $('fwChip').hidden = false;
    $('fwChip').textContent = 'v' + v;
    $('fwChip').title = `Firmware ${v}, as reported by the instrument`;
  } else {
    $('fwChip').hidden = true;
  }
}

// The reading's line: how long ago it was read and, while the reading shown
// has no backup, that it has none; why is said whole over the rows (and in
// the line's tooltip), where there is room for it.
export function mostraEta() {
  const nonTenuta = stato.copiaNonTenuta !== null;
  $('eta').classList.toggle('non-tenuta', nonTenuta);
  const eta = stato.ultimaLettura ? daQuanto(stato.ultimaLettura) : 'never read';
  $('eta').textContent = nonTenuta ? `${eta} · not kept as a backup` : eta;
  titoloEta();
}

function titoloEta() {
  if (stato.copiaNonTenuta !== null) {
    $('eta').title = testoNonTenuta(stato.copiaNonTenuta);
    return;
  }
  // The age is of the rows shown, which may be another board's.
  const u = stato.righeDi === null ? unitaInUso() : null;
  $('eta').title = u && u.seriale ? 'Serial ' + u.seriale : '';
}

// Not found: a missing instrument is a condition, `stato.errore` a fault. A
// board in update mode is on the cable all the same; `serie` is the USB
// serial it reports there.
export function mostraPerso(serie = '') {
  $('led').classList.remove('on', 'fermo');
  $('led').title = '';
  $('fwChip').hidden = true;
  $('btnLeggi').disabled = true;
  $('eta').classList.remove('non-tenuta');
  if (!stato.errore && fwInMano()) {
    $('unita').textContent = 'Updating the firmware';
    $('unita').title = '';
    $('eta').textContent = 'the wizard has the Quiverel';
    return;
  }
  if (!stato.errore && stato.inAggiornamento) {
    $('unita').textContent = 'Quiverel in update mode';
    $('unita').title = serie ? 'USB serial in update mode ' + serie : '';
    $('eta').textContent = 'an update did not finish';
    return;
  }
  $('unita').textContent = stato.errore ? 'Something went wrong' : 'No Quiverel connected';
  $('unita').title = stato.errore ?? '';
  if (stato.errore) $('eta').textContent = stato.errore;
  else if (stato.ultimaLettura) $('eta').textContent = daQuanto(stato.ultimaLettura) + ' · not connected now';
  else $('eta').textContent = 'plug it in over USB-C';
}

export function mostraSerie() {
  const chip = $('mancaSerie');
  // The serial is the board's on the cable: not beside another board's name,
  // nor another board's beside its own.
  chip.hidden = !stato.UNITA || stato.righeDi !== null || stato.UNITA.uid !== stato.unitaConosciuta;
  titoloEta();
  if (chip.hidden) return;
  const u = stato.UNITA.unita;
  const seriale = u && u.seriale ? u.seriale : '';
  chip.classList.toggle('serie-assente', !seriale);
  chip.textContent = seriale || 'MISSING SERIAL';
  chip.title = seriale ? 'Change or clear the serial number' : 'Add the serial number printed on the instrument';
}

// ---------------------------------------------------------------------------
// Read

function titoloLeggi(porta) {
  if (fwSenzaTrivo()) return 'Reading waits for TRIVO, which this app needs to ask the firmware version';
  if (fwTroppoVecchio()) {
    return `This Quiverel is on firmware ${stato.fwVersione}; ${stato.FW_MINIMO} is the minimum. `
      + 'Update it from Instrument → Firmware Update…';
  }
  if (stato.fwIgnoto) return 'Firmware version unknown. Update it from Instrument → Firmware Update…';
  return porta;
}

// Read starts nothing while the firmware is unsettled or not handled, or
// while anything holds the instrument.
const leggiSpento = () => stato.fwInCorso || fwNonGestito() || strumentoOccupato();

// The Read button of an instrument found on port `porta`.
export function bottoneLeggi(porta) {
  $('btnLeggi').disabled = leggiSpento();
  $('btnLeggi').title = titoloLeggi(porta);
}

// While a reading runs (`stato.letturaInCorso`) the button says so and
// takes no click.
export function mostraLettura() {
  $('btnLeggi').disabled = stato.letturaInCorso || stato.scollegato || leggiSpento();
  $('btnLeggi').querySelector('.lab').textContent = stato.letturaInCorso ? 'Reading' : 'Read';
}

// ---------------------------------------------------------------------------
// Sync

// Returns {n, disabilitato, spiega, etichetta} for the Sync button. A
// write that stopped half-way is something to see with nothing pending:
// Sync opens its sheet.
export function statoSync() {
  const n = (stato.bilancio ? Number(stato.bilancio.da_scrivere) || 0 : 0) + stato.listeDaScrivere.length;
  let spiega = '';
  if (fwSenzaTrivo()) {
    spiega = 'Writing waits for TRIVO, as reading does: it should be next to this application.';
  } else if (fwFallito()) {
    spiega = 'Writing needs to know the firmware version, and it could not be asked.';
  } else if (fwNonGestito()) {
    spiega = `Writing needs firmware ${stato.FW_MINIMO} or later. The firmware update works anyway, and it takes a full backup first.`;
  } else if (stato.scollegato) {
    spiega = 'The instrument is not connected. Writing needs to know what is on it right now.';
  }
  return {
    n,
    disabilitato: (n === 0 && stato.interrotta === null) || stato.scollegato || fwNonGestito() || stato.fwInCorso || strumentoOccupato(),
    spiega,
    etichetta: n === 0 ? 'Sync' : `Sync (${n})`,
  };
}

export function bottoneSync() {
  const s = statoSync();
  const btn = $('btnSync');
  btn.disabled = s.disabilitato;
  if (s.spiega) btn.title = s.spiega;
  else btn.removeAttribute('title');
  $('syncLab').textContent = s.etichetta;
}

// ---------------------------------------------------------------------------
// Who holds the instrument: what may start another job follows it.

export function mostraTurno() {
  $('btnLeggi').disabled = stato.scollegato || leggiSpento();
  bottoneSync();
  $('btnFw').disabled = fwSpento();
}

// ---------------------------------------------------------------------------
// Firmware and Packs

function titoloBottoneFw() {
  if (stato.fwNovita) {
    return `Firmware ${stato.fwNovita.versione} is available`
      + (stato.fwVersione ? ` — this one is running ${stato.fwVersione}` : '');
  }
  // Without the catalogue there is nothing on offer to install.
  if (stato.fwVersione && stato.catalogoMancato) {
    return `This Quiverel is running ${stato.fwVersione} — the list of published firmware could not be reached; `
      + 'opening the update asks for it again';
  }
  if (stato.fwVersione) return `This Quiverel is running ${stato.fwVersione} — you can install it again, or an older one`;
  return 'Install a firmware';
}

// The wizard's own run leaves the button on: it opens the wizard again,
// with the run in it.
// A board in update mode is what the wizard is for: the button is on for it.
const fwSpento = () => (stato.scollegato && !stato.inAggiornamento && !fwInMano())
  || (strumentoOccupato() && !fwInMano());

export function aggiornaBottoneFw() {
  $('btnFw').hidden = false;
  $('btnFw').disabled = fwSpento();
  $('fwPallino').hidden = !stato.fwNovita;
  $('btnFw').title = titoloBottoneFw();
}

function titoloPack(elenco) {
  if (elenco === null) return 'Sound packs';
  const n = elenco.filter((p) => !p.locale).length;
  if (n === 0) return 'Sound packs — you have them all';
  return `${n} sound ${plurale(n, 'pack')} you do not have yet`;
}

export function aggiornaBottonePack() {
  const n = stato.PACK === null ? 0 : stato.PACK.filter((p) => !p.locale).length;
  $('packPallino').hidden = n === 0;
  $('btnPack').title = titoloPack(stato.PACK);
}

// ---------------------------------------------------------------------------
// The view tabs

export function mostraVista(quale) {
  for (const b of document.querySelectorAll('#vista [data-vista]')) {
    const on = b.dataset.vista === quale;
    b.classList.toggle('on', on);
    b.setAttribute('aria-selected', on ? 'true' : 'false');
  }
}
