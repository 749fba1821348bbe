// Layer: flows.
// The write flow: the plan shown before writing, the write itself with its
// progress, and the backups sheet. The engine keeps every edit pending until
// the write; nothing here writes a slot by itself.

import { $, invoke, testoErrore } from './ponte.js';
import { esc, plurale, tre } from './testo.js';
import { stato } from './stato.js';
import { eOccupato, lasciaStrumento, strumentoOccupato } from './turno.js';
import { ancoraInDubbio } from './condizioni.js';
import { mostraLibreria } from './piede.js';
import {
  apriFoglio, avvisa, avvisaOEsito, chiudiSeInVista, conferma, eInVista, esito, esitoAlPostoDi, fineLavoro, lavoro, lavoroAperto,
  prendiOAvvisa, segnaPredefinito, segnoInVista,
} from './fogli.js';
import { disegna } from './disegno.js';
import { aggiorna } from './modifiche.js';
import { unitaDaChiedere } from './unita.js';
import { ricordaDovEra, rimettiDovEra } from './posizione.js';
import {
  FASE_PIANO_LISTE, contaListeDaScrivere, decidiListe, disegnaListe, pianificaListe, scriviListeDelSync, toccateDalPannello,
} from './liste.js';

// The one machine-readable refusal: "SCOSTAMENTO|" count "|" slots. Any
// other shape still asks, with "?" where the text gives nothing to show.
function leggiScostamento(testo) {
  const t = String(testo ?? '');
  const i = t.indexOf('SCOSTAMENTO|');
  if (i < 0) return null;
  const pezzi = t.slice(i + 'SCOSTAMENTO|'.length).split('|');
  if (pezzi.length !== 2) return { quante: '?', slot: '?' };
  return { quante: pezzi[0], slot: pezzi[1] };
}

// The engine's refusal of a write whose plan is no longer the one its
// sheet showed; it names the plan as it is now.
const PIANO_CAMBIATO = 'The changes to write changed since this sheet was drawn up:';

const pianoCambiato = (testo) => String(testo ?? '').includes(PIANO_CAMBIATO);

function balRiga(n, testo, classe) {
  return `<div class="bal-r${classe ? ` ${classe}` : ''}"><span class="bal-n">${esc(n)}</span><span>${testo}</span></div>`;
}

const lettere = (liste) => liste.map((n) => `<b>L${esc(n)}</b>`).join(', ');

// The lists the Set List step will change, from the plan the write then
// carries out; none when no plan was drawn up.
const listeDelPasso = (passo) => (passo && passo.piano ? passo.piano.cambi.map((c) => c.numero) : []);

// The Set List rows the sheet adds under the Programs': what the plan holds
// back, why no plan could be drawn up, and what the write would cover that
// was changed on the instrument since the lists were read.
function righeListe(passo) {
  if (!passo) return '';
  if (passo.errore !== undefined) {
    return balRiga('—', `Set Lists could not be read, so they are left alone: ${esc(passo.errore)}`, 'hot');
  }
  if (!passo.piano) return '';
  let html = '';
  const ferme = Array.isArray(passo.piano.ferme) ? passo.piano.ferme : [];
  if (ferme.length > 0) {
    html += balRiga(ferme.length, `Set ${plurale(ferme.length, 'List')} left as ${plurale(ferme.length, 'it is', 'they are')} — `
      + `${lettere(ferme.map((f) => f.numero))} (why: in the report)`, 'hot');
  }
  const toccate = toccateDalPannello(passo.piano);
  if (toccate.length > 0) {
    html += balRiga(toccate.length, 'changed on the instrument since the Set Lists were read, and this write puts your version there — '
      + `<b>${esc(toccate.join(', '))}</b>`, 'hot');
  }
  return html;
}

// The balance of the normal sheet, as mark-up. A write of Set Lists alone
// names them first and leaves out the Program figures, all nought.
function righeBilancio(piano, listeDaScrivere, passo) {
  const programmi = Number(piano.da_scrivere) !== 0;
  let html = '';
  if (programmi) html += balRiga(piano.da_scrivere, `${plurale(piano.da_scrivere, 'Program')} written to the instrument`);
  if (listeDaScrivere.length > 0 && !programmi) {
    html += balRiga(listeDaScrivere.length, `Set ${plurale(listeDaScrivere.length, 'List')} written — ${lettere(listeDaScrivere)}`);
  }
  if (Number(piano.sostituzioni) !== 0) {
    html += balRiga(piano.sostituzioni, `of these ${plurale(piano.sostituzioni, 'covers', 'cover')} a Program that has a name`, 'hot');
  }
  if (Number(piano.solo_metadati) !== 0) {
    html += balRiga(piano.solo_metadati, `${plurale(piano.solo_metadati, 'changes', 'change')} only name or tags — the sound stays`);
  }
  html += balRiga(piano.identici, 'already identical — not sent', 'mute');
  if (listeDaScrivere.length > 0 && programmi) {
    html += balRiga(listeDaScrivere.length, `Set ${plurale(listeDaScrivere.length, 'List')} written too — ${lettere(listeDaScrivere)}`);
  }
  html += righeListe(passo);
  html += balRiga(0, 'deleted — nothing is ever removed', 'mute');
  return html;
}

// A copy's time as the sheet says it: whole seconds for a whole copy,
// tenths for a few slots.
function tempoCopia(secondi) {
  const s = Number(secondi) || 0;
  if (s >= 10) return `about ${Math.round(s)} s`;
  if (s < 0.05) return 'under 0.1 s';
  return `about ${s.toFixed(1)} s`;
}

// What the write takes before it writes, as mark-up: the copy the engine
// will take (`copia_slot`: null for the whole instrument, else the slots it
// reads, `copia_in_dubbio` those of them in doubt that it does not write),
// unless only Set Lists go, which need none.
function testoCopiaPrima(piano) {
  if (Number(piano.da_scrivere) === 0) {
    return 'No Program changes, so nothing is copied first: only the Set Lists are written, and each is read back.';
  }
  const scrittura = `the writing about ${esc(Number(piano.secondi_scrittura).toFixed(1))} s.`;
  const slot = Array.isArray(piano.copia_slot) ? piano.copia_slot : null;
  if (slot === null) {
    return `Before writing anything I will save everything that is on the instrument now, into <b>${esc(piano.cartella)}</b>. `
      + `The copy takes ${tempoCopia(piano.secondi_backup)}, ${scrittura}`;
  }
  const dubbi = oVuoto(piano.copia_in_dubbio);
  const scritti = slot.length - dubbi.length;
  const quali = `the ${scritti} ${plurale(scritti, 'slot')} it writes`
    + (dubbi.length === 0 ? '' : `, and ${plurale(dubbi.length, 'slot')} ${slotInGrassetto(dubbi)} in doubt,`);
  return `Before writing anything I will save ${quali} as they are on the instrument now, into <b>${esc(piano.cartella)}</b>; `
    + `the rest of the instrument is in your backups already. The copy takes ${tempoCopia(piano.secondi_backup)}, ${scrittura}`;
}

const slotInGrassetto = (slot) => `<b>${esc(slot.map(tre).join(', '))}</b>`;
const oVuoto = (x) => (Array.isArray(x) ? x : []);

// The balance of a write that stopped halfway, as mark-up: what became of
// the slots it planned (read back, in doubt, never sent: the three counts
// every line of the sheet uses), then, when it is carried on, what Carry
// on writes: the slots it left that the plan still holds, and the other
// pending changes beside them, counted as the Write sheet counts them.
function righeInterrotta(i, piano) {
  const confermate = Number(i.confermate) || 0;
  const dubbi = oVuoto(i.in_dubbio);
  let html = balRiga(confermate, `${plurale(confermate, 'slot')} written <b>and read back</b>`);
  if (dubbi.length > 0) html += balRiga(dubbi.length, `sent, never read back — ${slotInGrassetto(dubbi)}`, 'hot');
  // `da_rifare` counts the ones in doubt too.
  html += balRiga(Math.max(0, (Number(i.da_rifare) || 0) - dubbi.length), 'never sent', 'mute');
  if (i.da_continuare !== true) return html;
  html += balRiga(oVuoto(i.continua).length, 'still to do', 'mute');
  const altre = oVuoto(i.altre);
  if (altre.length > 0) {
    html += balRiga(altre.length, `other ${plurale(altre.length, 'change')} of yours, written too — ${slotInGrassetto(altre)}`);
  }
  const sost = Number(piano.sostituzioni) || 0;
  if (sost > 0) html += balRiga(sost, `of these ${plurale(sost, 'covers', 'cover')} a Program that has a name`, 'hot');
  const meta = Number(piano.solo_metadati) || 0;
  if (meta > 0) html += balRiga(meta, `${plurale(meta, 'changes', 'change')} only name or tags — the sound stays`);
  return html;
}

const MAX_MANCANTI = 12;

function nomiMancanti(m) {
  let nomi = m.slice(0, MAX_MANCANTI).map((p) => `${p.etichetta} ${p.nome}`).join(', ');
  if (m.length > MAX_MANCANTI) nomi += ` and ${m.length - MAX_MANCANTI} more`;
  return `<b>${esc(nomi)}</b>`;
}

// The Programs of the backup before that write that no slot holds for
// certain now, as mark-up, and how each comes back: those the pending
// changes put back on a slot (`torna`) with them, written by Carry on when
// it is offered; the others from that backup.
function testoMancanti(i) {
  const m = oVuoto(i.mancanti);
  if (m.length === 0) return '';
  const tornano = m.filter((p) => p.torna === true);
  const restano = m.filter((p) => p.torna !== true);
  let t = ` ${m.length === 1 ? 'One of its Programs is' : `${m.length} of its Programs are`} now on the instrument nowhere: `
    + `${nomiMancanti(m)}.`;
  if (tornano.length > 0) {
    const quali = restano.length === 0 ? plurale(m.length, 'it', 'them') : nomiMancanti(tornano);
    t += i.da_continuare === true
      ? ` Carry on puts ${quali} back, with your pending changes.`
      : ` Your pending changes put ${quali} back once they are written.`;
  }
  if (restano.length > 0) {
    t += tornano.length === 0
      ? ` Restore from a Backup… (Instrument › Backups) gets ${plurale(m.length, 'it', 'them')} back.`
      : ` Restore from a Backup… (Instrument › Backups) gets back ${nomiMancanti(restano)}.`;
  }
  return t;
}

function riempi({ titolo, intro, bal, coperti, backup, avviso, vai, forza, giornale }) {
  if (!forza) stato.salvateDaAltri = [];
  $('syncTitolo').textContent = titolo;
  $('syncIntro').innerHTML = intro;
  $('syncBal').innerHTML = bal;
  $('syncCoperti').innerHTML = coperti;
  $('syncBackup').innerHTML = backup;
  $('syncAvviso').textContent = avviso ?? '';
  $('syncAvviso').hidden = !avviso;
  $('syncVai').textContent = vai;
  $('syncVai').dataset.forza = forza ? '1' : '';
  // Set, the button closes the record of this journal instead of writing.
  $('syncVai').dataset.giornale = giornale ?? '';
  annullaPredefinito(false);
}

// A sheet drawn again by itself shows what the user has not read yet: its
// Cancel is the default, so that an Enter meant for the sheet before writes
// nothing.
function annullaPredefinito(si) {
  segnaPredefinito($('syncNo'), si);
  segnaPredefinito($('syncVai'), !si);
}

// A write cut short, counted within the slots it planned. Its changes may
// have ended with the program that was writing them, or been taken back
// since: then nothing is left to carry on, and the sheet offers to close
// the record instead. Carry on writes the plan this sheet shows: the rest
// of that write and any other change pending beside it.
function riempiInterrotta(i, piano) {
  const pianificate = Number(i.pianificate) || 0;
  const confermate = Number(i.confermate) || 0;
  const dubbi = ancoraInDubbio(i).length;
  const continua = i.da_continuare === true;
  const prima = `Everything that was on the instrument before is in backup <b>${esc(i.quando_backup)}</b>.${testoMancanti(i)}`;
  let poi;
  if (continua) {
    const coperti = oVuoto(piano.coperti);
    poi = (dubbi > 0 ? ' Carrying on rewrites the ones in doubt first, so a half-written slot gets fixed either way.' : '')
      + (coperti.length > 0 ? `<br>Covered: ${coperti.map((c) => `<b>${esc(c)}</b>`).join(', ')}` : '');
  } else {
    poi = i.stessa_esecuzione === false
      ? ' The changes it had still to write ended with the program that ran it, so there is nothing to carry on.'
      : ' The changes it had still to write are no longer pending, so there is nothing to carry on.';
    // Once a reading has taken them, the rows say what they hold.
    const ancora = stato.righeQvr.filter((r) => r.in_dubbio === true).length;
    if (ancora > 0) poi += ` Read the instrument to see what ${ancora === 1 ? 'the slot in doubt holds' : 'the slots in doubt hold'}.`;
    // Closing the record goes on to the Write sheet of what is pending.
    const pendenti = (Number(stato.bilancio ? stato.bilancio.da_scrivere : 0) || 0) + stato.listeDaScrivere.length;
    if (pendenti > 0) {
      poi += ` Your ${pendenti} pending ${plurale(pendenti, 'change is', 'changes are')} written apart from it: `
        + `Close this record, and the Write sheet for ${plurale(pendenti, 'it', 'them')} opens.`;
    }
  }
  riempi({
    titolo: i.stessa_esecuzione === false ? 'Last time, the write stopped halfway' : 'The write stopped halfway',
    intro: `This is where it stopped. <b>${esc(confermate)} of the ${esc(pianificate)} ${plurale(pianificate, 'position')} `
      + `it was writing ${plurale(confermate, 'is', 'are')} already on the instrument.</b>`,
    bal: righeInterrotta(i, piano),
    coperti: prima + poi,
    backup: '',
    vai: continua ? 'Carry on' : 'Close this record',
    forza: false,
    giornale: continua ? '' : String(i.giornale ?? ''),
  });
  // A Program now nowhere is named above the buttons: Enter, meant for the
  // sheet before, neither closes the record that names it nor writes.
  if (oVuoto(i.mancanti).length > 0) annullaPredefinito(true);
  avvisoListe(0);
}

// The record stays on disk, closed; with changes pending, Sync then goes on
// to the sheet of the write they make.
async function chiudiInterrotta(giornale) {
  $('syncVai').dataset.giornale = '';
  const segno = segnoInVista();
  try {
    await invoke('chiudi_interrotta', { giornale });
  } catch (e) {
    esitoAlPostoDi(segno, 'The record was not closed', testoErrore(e));
    return;
  }
  stato.interrotta = null;
  disegna();
  // The sheet is this flow's to close only while it is still the one shown.
  if (!chiudiSeInVista(segno) && segnoInVista()) return;
  const pendenti = Number(stato.bilancio ? stato.bilancio.da_scrivere : 0) !== 0 || stato.listeDaScrivere.length !== 0;
  if (pendenti) await apriSync();
  else avvisa('The record of that write is closed. Read the instrument to see what it holds now.');
}

function riempiNormale(piano, passo) {
  const coperti = Array.isArray(piano.coperti) ? piano.coperti : [];
  const toccate = passo && passo.piano ? toccateDalPannello(passo.piano) : [];
  riempi({
    titolo: 'Write to Quiverel',
    intro: 'Here’s what will happen. <b>Nothing has been sent yet.</b>',
    bal: righeBilancio(piano, listeDelPasso(passo), passo),
    coperti: coperti.length === 0 ? '' : `Covered: ${coperti.map((c) => `<b>${esc(c)}</b>`).join(', ')}`,
    backup: testoCopiaPrima(piano),
    avviso: toccate.length > 0 ? 'If you did not expect this, close here and read the Set Lists again first.' : '',
    vai: 'Write to Quiverel',
    forza: false,
  });
}

const slotDelTesto = (t) => String(t).split(',').map((x) => x.trim()).filter((x) => x !== '' && x !== '?');

// `forzata`: the refusal met the write forced past the slots named before,
// so it names further saves: said as such, with what stays chosen.
function riempiCambiateDaAltri(rifiuto, forzata) {
  const prima = forzata ? stato.salvateDaAltri : [];
  const ora = slotDelTesto(rifiuto.slot);
  const ancora = prima.length > 0;
  riempi({
    titolo: ancora ? 'Someone saved again on the instrument' : 'Someone saved on the instrument',
    intro: 'The safety copy is done. <b>No Program has been written yet.</b>',
    bal: balRiga(rifiuto.quante, ancora
      ? `${plurale(rifiuto.quante, 'slot')} saved on the instrument since the last safety copy, and not by this app`
      : `${plurale(rifiuto.quante, 'slot')} changed on the instrument since you read it, and not by this app`, 'hot'),
    coperti: ancora ? testoAncora(prima, ora, rifiuto.slot) : `They are <b>${esc(rifiuto.slot)}</b>.`,
    backup: 'The safety copy just taken already holds them. Writing now covers them with your version; '
      + 'you can get them back from that copy afterwards.',
    avviso: 'If you did not expect this, close here and read the instrument again first.',
    vai: 'Write anyway',
    forza: true,
  });
  // Opened by the refusal, not by the user: Write anyway would cover saves
  // not read yet, so an Enter meant for the sheet before writes nothing.
  annullaPredefinito(true);
  stato.salvateDaAltri = [...new Set([...prima, ...ora])];
  avvisoListe(0);
}

// A further save, as mark-up: the slots named now (a new one "as well", one
// named before and saved on again "again"), then those named before, which
// stay chosen.
function testoAncora(prima, ora, testo) {
  const nuove = ora.filter((x) => !prima.includes(x));
  const dinuovo = ora.filter((x) => prima.includes(x));
  const parti = [];
  if (nuove.length > 0) parti.push(`<b>${esc(nuove.join(', '))}</b> as well`);
  if (dinuovo.length > 0) parti.push(`<b>${esc(dinuovo.join(', '))}</b> again`);
  if (parti.length === 0) parti.push(`<b>${esc(testo)}</b>`);
  const restano = prima.filter((x) => !ora.includes(x));
  const scelte = restano.length === 0 ? ''
    : ` <b>${esc(restano.join(', '))}</b>, named before, will be written over as you chose.`;
  return `Now ${parti.join(', and ')}.${scelte}`;
}

const sommaVoci = (liste) => (liste && Array.isArray(liste.liste)
  ? liste.liste.reduce((t, l) => t + (Number(l.quante) || 0), 0)
  : 0);

// The Set List step of this write, decided and, where lists go, planned
// with the instrument's lists read now: null when the instrument is held
// by something else (said in the footer; no sheet opens). What follows the
// reading is for the user to see or answer (the Write sheet, or why the
// lists could not be read), unless only lists the instrument already holds
// are left, which are recorded next.
async function passoListe(piano) {
  const suoni = Number(piano.da_scrivere) - Number(piano.solo_metadati);
  const d = await decidiListe(suoni, Number(piano.da_scrivere) !== 0);
  if (!d.piano) return d;
  if (!prendiOAvvisa('liste', 'The write could not be prepared')) return null;
  let passo = null;
  try {
    lavoro(FASE_PIANO_LISTE, 'Nothing has been sent yet.');
    passo = await pianificaListe();
    return passo;
  } finally {
    fineLavoro();
    const daRegistrare = passo !== null && passo.piano && Number(piano.da_scrivere) === 0 && listeDelPasso(passo).length === 0;
    lasciaStrumento('liste', { daVedere: !daRegistrare });
  }
}

// Lists the instrument already holds as this app has them: nothing goes,
// and the engine records them as written, so that no count of lists to
// write outlives them.
async function registraListe(passo) {
  if (!prendiOAvvisa('liste', 'Nothing was written')) return;
  let coda;
  let r = null;
  try {
    coda = await scriviListeDelSync(passo, false);
    r = testoSoloListe(coda);
  } finally {
    fineLavoro();
    lasciaStrumento('liste', { daVedere: r === null || r.titolo !== 'Done' });
  }
  await contaListeDaScrivere();
  if (r.testo === 'Nothing changed.') esito('Nothing to write', 'The instrument already holds these Set Lists.');
  else esito(r.titolo, r.testo);
}

// The sheet says first why it was drawn again: the refusal of the plan it
// showed before, above what it shows now.
function diPrimaIlRifiuto(rifiuto) {
  if (!rifiuto) return;
  annullaPredefinito(true);
  $('syncIntro').innerHTML = `<b>${esc(rifiuto)}</b><br>${$('syncIntro').innerHTML}`;
}

// The plan's word on a write that stopped half-way, said over the rows.
function interrottaDelPiano(piano) {
  const i = piano.interrotta ?? null;
  if (i === stato.interrotta) return;
  stato.interrotta = i;
  disegna();
}

// `rifiuto`: the engine's refusal of the plan the sheet showed before, when
// the sheet is drawn again with the plan as it is now. A result that opens
// no sheet then says the refusal first, so that it is seen either way.
export async function apriSync(rifiuto = '') {
  if (unitaDaChiedere()) {
    // The unit question comes first; the write that was just refused says
    // so once it is answered, as nothing was written.
    if (rifiuto) esitoAlPostoDi(0, 'Nothing was written', rifiuto);
    return;
  }
  const conRifiuto = (testo) => (rifiuto ? `${rifiuto}\n\n${testo}` : testo);
  stato.improntaSync = null;
  let piano;
  try {
    piano = await invoke('prepara_sync');
    if (piano === null || typeof piano !== 'object') throw new Error('no plan came back');
  } catch (e) {
    esito('The write could not be prepared', conRifiuto(testoErrore(e)));
    return;
  }
  mostraLibreria(piano.cartella);
  interrottaDelPiano(piano);
  // Changes made on another board's Programs go to no other board: said
  // before any sheet, and they stay pending.
  if (typeof piano.altra_scheda === 'string' && piano.altra_scheda !== '') {
    esito('Another Quiverel is on the cable', conRifiuto(piano.altra_scheda));
    return;
  }
  stato.improntaSync = typeof piano.impronta === 'string' ? piano.impronta : null;

  if (piano.interrotta) {
    // Carrying on finishes the Programs; the Set Lists wait for a write
    // whose sheet has shown them.
    stato.pianoListe = null;
    riempiInterrotta(piano.interrotta, piano);
    diPrimaIlRifiuto(rifiuto);
    apriFoglio('sheetSync');
    return;
  }
  await contaListeDaScrivere();
  if (Number(piano.da_scrivere) === 0 && stato.listeDaScrivere.length === 0 && stato.listeNonContate === null) {
    esito('Nothing to write', conRifiuto('The instrument already looks like your library.'));
    return;
  }
  const passo = await passoListe(piano);
  if (passo === null) {
    if (rifiuto) esito('Nothing was written', rifiuto);
    return;
  }
  stato.pianoListe = passo;
  if (Number(piano.da_scrivere) === 0 && listeDelPasso(passo).length === 0) {
    if (passo.piano) await registraListe(passo);
    else if (passo.errore !== undefined) esito('The Set Lists could not be read', conRifiuto(passo.errore));
    else esito('Nothing to write', conRifiuto('The instrument already looks like your library.'));
    return;
  }
  mostraLibreria(piano.cartella);
  riempiNormale(piano, passo);
  diPrimaIlRifiuto(rifiuto);
  // Only a slot whose sound changes can make a Set List play something else.
  const mai = stato.LISTE !== null && stato.LISTE.mai_lette === true && sommaVoci(stato.LISTE) === 0;
  avvisoListe(mai ? Number(piano.da_scrivere) - Number(piano.solo_metadati) : 0);
  apriFoglio('sheetSync');
}

function testoAvvisoListe(suoni) {
  return `The Set Lists on this Quiverel have <b>never been read</b>. The sound at <b>${esc(suoni)}</b> ${plurale(suoni, 'position')} `
    + 'is about to change, and a Set List slot pointing there will play the new one instead. '
    + 'Reading them first takes about ten seconds, and from then on this app keeps them pointing at the sound.';
}

function avvisoListe(suoni) {
  const mostra = Number(suoni) > 0;
  $('syncListe').innerHTML = mostra ? testoAvvisoListe(suoni) : '';
  $('syncListe').hidden = !mostra;
  $('syncLeggiListe').hidden = !mostra;
}

// While something else holds the instrument the sheet stays open, and says
// so in the footer behind it. The reading ends in front of the user either
// way: why it failed, or the Write sheet again, which asks.
async function leggiListePrima() {
  const mio = segnoInVista();
  if (unitaDaChiedere()) return;
  let presa = false;
  try {
    presa = prendiOAvvisa('liste', 'The Set Lists were not read');
    if (!presa) return;
    chiudiSeInVista(mio);
    lavoro('Reading the Set Lists');
    try {
      stato.LISTE = await invoke('liste_dallo_strumento');
    } catch (e) {
      lasciaStrumento('liste', { daVedere: true });
      fineLavoro();
      esito('The Set Lists were not read', testoErrore(e));
      return;
    }
    lasciaStrumento('liste', { daVedere: true });
    disegnaListe();
  } finally {
    if (presa) {
      fineLavoro();
      lasciaStrumento('liste', { daVedere: true });
    }
  }
  await apriSync();
}

// The report of a write that reached its end; `coda` is the Set List
// step's text (empty, or beginning with its own blank line).
const NON_CONFERMATE = /not confirmed/;

function testoResoconto(r, coda) {
  let titolo = 'Done';
  if (/were not|left alone/.test(coda)) titolo = 'Programs written, Set Lists not';
  else if (NON_CONFERMATE.test(coda)) titolo = 'Programs written, Set Lists not confirmed';
  let testo = `${r.scritte} ${plurale(r.scritte, 'slot')} written and read back`;
  if (Number(r.gia_identiche) !== 0) testo += `, ${r.gia_identiche} turned out to be identical`;
  testo += `.\n\nEvery one was read back after writing. ${testoBackupPrima(r)}${coda}`;
  return { titolo, testo };
}

// Where what the write covered is kept. A copy that found the instrument
// as the newest backup held it kept no new one: that backup, older than
// the write, holds what was there. A write that carried on one that had
// stopped names the backup from before that one too, the only one that
// holds the instrument as it was before either.
function testoBackupPrima(r) {
  const tenuta = 'the copy taken before writing found it unchanged since, so no new backup was needed.';
  const prima = r.quando_backup_prima ?? null;
  if (prima !== null) {
    return `What was there before the whole write is in backup ${prima}; what was there before this part `
      + (r.gia_tenuta === true ? `was already in backup ${r.quando_backup}: ${tenuta}` : `is in backup ${r.quando_backup}.`);
  }
  return r.gia_tenuta === true
    ? `What was there before was already in backup ${r.quando_backup}: ${tenuta}`
    : `What was there before is in backup ${r.quando_backup}.`;
}

// The report of a write of Set Lists alone: no Program went, so a result
// whose lists did not go either is not titled as if the Programs had.
function testoSoloListe(coda) {
  const t = String(coda ?? '').trim();
  if (t === '') return { titolo: 'Done', testo: 'Nothing changed.' };
  let titolo = 'Done';
  if (/were not|left alone/.test(t)) titolo = 'Set Lists not written';
  else if (NON_CONFERMATE.test(t)) titolo = 'Set Lists sent, not confirmed';
  return { titolo, testo: t };
}

// Answers whether the lists went as the sheet showed.
async function finisciSoloListe(passo) {
  const coda = await scriviListeDelSync(passo, false);
  fineLavoro();
  const r = testoSoloListe(coda);
  esito(r.titolo, r.testo);
  await contaListeDaScrivere();
  return r.titolo === 'Done';
}

// The write of the plan the sheet showed; `forza` passes the slots the
// last refusal named. A plan that changed since the sheet was drawn up is
// refused by the engine, and the sheet is drawn again with the plan as it
// is now, once the instrument is free again.
async function eseguiSync(forza, mio = segnoInVista()) {
  const rifiuto = await scriviIlPiano(forza, mio);
  if (rifiuto) await apriSync(rifiuto);
}

// After a write that stopped: the rows as the instrument is now known (the
// slots it wrote and read back taken, those it left in doubt marked), and
// its record, said over them.
async function dopoLaFermata() {
  let righe;
  try {
    righe = await invoke('elenco');
  } catch {
    // the rows on screen stay as they were
  }
  try {
    const piano = await invoke('prepara_sync');
    if (piano !== null && typeof piano === 'object') stato.interrotta = piano.interrotta ?? null;
  } catch {
    // no plan now: what is said over the rows stays as it was
  }
  await aggiorna(righe);
}

// The write holds the instrument from the click to its report, behind the
// working overlay, which shows in the same event: a second Sync meanwhile
// finds the instrument held and starts nothing, and ends nothing either.
// A write of Set Lists alone begins by reading them to plan the write.
// It ends as asked only with everything written and read back; anything
// else it ends with is for the user to see or answer. Answers the engine's
// refusal of a plan that changed, or ''. `mio`: the opening of the sheet
// the write was asked from, the one sheet it closes.
async function scriviIlPiano(forza, mio) {
  if (unitaDaChiedere()) return '';
  let presa = false;
  let comeChiesto = false;
  try {
    presa = prendiOAvvisa('scrittura', 'Nothing was written');
    if (!presa) return '';
    chiudiSeInVista(mio);
    const b = stato.bilancio;
    // The Set List step the sheet showed; the write carries out no other.
    const passo = stato.pianoListe;
    const soloListe = Boolean(b) && Number(b.da_scrivere) === 0;
    if (soloListe) lavoro('Writing the Set Lists');
    else lavoro('Copying what is on the instrument', 'Nothing is written until the copy is complete.');
    await ricordaDovEra();
    if (soloListe) {
      comeChiesto = await finisciSoloListe(passo);
      return '';
    }
    let r;
    try {
      r = await invoke('sincronizza', { forza: Boolean(forza), impronta: stato.improntaSync ?? '' });
    } catch (e) {
      fineLavoro();
      const testo = testoErrore(e);
      // Something outside this page holds the instrument: nothing began.
      if (eOccupato(testo)) {
        avvisaOEsito('Nothing was written', testo);
        return '';
      }
      if (pianoCambiato(testo)) {
        // What changed the plan may not have shown in the rows yet.
        try {
          await aggiorna(await invoke('elenco'));
        } catch {
          // the rows on screen stay as they were; the sheet shows the plan
        }
        return testo;
      }
      const rifiuto = leggiScostamento(testo);
      if (rifiuto) {
        riempiCambiateDaAltri(rifiuto, Boolean(forza));
        apriFoglio('sheetSync');
        return '';
      }
      esito('The write stopped', testo);
      await dopoLaFermata();
      return '';
    }
    stato.interrotta = null;
    stato.righeQvr = r.righe;
    await aggiorna();
    const coda = await scriviListeDelSync(passo, true);
    // Putting the instrument back where it was is the write's last use of
    // it; the overlay gives way to the report itself.
    await rimettiDovEra({ spostare: true });
    await contaListeDaScrivere();
    const rep = testoResoconto(r, coda);
    fineLavoro();
    esito(rep.titolo, rep.testo);
    comeChiesto = rep.titolo === 'Done';
    return '';
  } finally {
    if (presa) {
      fineLavoro();
      lasciaStrumento('scrittura', { daVedere: !comeChiesto });
    }
  }
}

// ---------------------------------------------------------------------------
// Backups

// The text of one backup row, as mark-up.
function testoCopia(c) {
  const quali = Array.isArray(c.quali) ? c.quali : [];
  let lontana;
  if (!c.strumento_noto) lontana = 'instrument not connected';
  else if (Number(c.diversi) !== 0) lontana = `${c.diversi} different from now`;
  else lontana = 'identical to now';
  let allora;
  if (c.dalla_precedente === null || c.dalla_precedente === undefined) allora = 'oldest one kept';
  else if (Number(c.dalla_precedente) !== 0) allora = `${c.dalla_precedente} changed then`;
  else allora = 'nothing changed then';
  let slot = '';
  if (quali.length > 0) {
    slot = ` (${quali.map(tre).join(', ')}${Number(c.dalla_precedente) > quali.length ? '…' : ''})`;
  }
  const origine = c.ereditata_da !== null && c.ereditata_da !== undefined
    ? ` · ${c.verificate} read then, the rest carried over`
    : '';
  return `<b>${esc(c.quando)}</b> — ${esc(lontana)}<span class="terzo"> · ${esc(allora + slot + origine)}</span>`;
}

const danneggiata = (c) => c.danneggiata !== null && c.danneggiata !== undefined;

// A backup whose file cannot be read stays in the list, so that it is not
// taken for lost; it carries no `data-copia`, so no click loads it, and it
// claims no count: nothing of it could be compared.
function righeCopie(copie) {
  if (copie.length === 0) return balRiga(0, 'no backups yet', 'mute');
  return copie.map((c) => (danneggiata(c)
    ? `<div class="bal-r hot danneggiata"><span class="bal-n">—</span><span><b>${esc(c.quando)}</b> — `
      + `damaged: ${esc(c.danneggiata)}<span class="terzo"> · it cannot be loaded</span></span></div>`
    : `<div class="bal-r cliccabile" data-copia="${esc(c.id)}" data-quando="${esc(c.quando)}">`
      + `<span class="bal-n">${esc(c.diversi)}</span><span>${testoCopia(c)}</span></div>`)).join('');
}

export async function apriCopie() {
  let copie;
  try {
    copie = await invoke('copie');
    if (!Array.isArray(copie)) throw new Error('no list of backups came back');
  } catch (e) {
    esito('The backups could not be listed', testoErrore(e));
    return;
  }
  $('listaCopie').innerHTML = righeCopie(copie);
  apriFoglio('sheetCopie');
}

const MAX_RIGHE_COPIA = 40;

// The question before a backup is loaded: {titolo, testo}.
function domandaCopia(d, daScrivere) {
  const righe = Array.isArray(d.righe) ? d.righe : [];
  const contro = d.contro_strumento
    ? 'what is on the Quiverel now'
    : 'the changes you have in hand — the instrument is not connected, so there is nothing to compare with';
  let elenco = righe.slice(0, MAX_RIGHE_COPIA)
    .map((r) => `${tre(r.slot)}  ${r.prima || '(empty)'} → ${r.dopo || '(empty)'}  (${r.cosa})`).join('\n');
  if (righe.length > MAX_RIGHE_COPIA) elenco += `\n… and ${righe.length - MAX_RIGHE_COPIA} more`;
  if (righe.length === 0) elenco = 'Nothing would change.';
  const n = Number(daScrivere) || 0;
  const pendenti = n > 0 ? `This also replaces ${n} pending ${plurale(n, 'change')} you have not written yet. ` : '';
  return {
    titolo: `Load the backup from ${d.quando}?`,
    testo: `${righe.length} ${plurale(righe.length, 'Program')} would change, compared with ${contro}:\n\n${elenco}\n\n`
      + `${pendenti}Nothing reaches the Quiverel until you Sync.`,
  };
}

// The list the backup was picked from is the opening the question may take
// the place of: a sheet that came over it while the detail loaded (another
// flow's result, a question) stays, and a list the user closed meanwhile
// asks nothing, as nothing was loaded. A refusal is shown either way, once
// no sheet is open.
async function caricaCopia(id) {
  const lista = segnoInVista();
  let d;
  try {
    d = await invoke('copia_dettaglio', { id });
    if (d === null || typeof d !== 'object') throw new Error('no detail came back');
  } catch (e) {
    esitoAlPostoDi(lista, 'That backup cannot be read', testoErrore(e));
    return;
  }
  if (!eInVista(lista)) return;
  const q = domandaCopia(d, stato.bilancio ? stato.bilancio.da_scrivere : 0);
  // The question's answer has closed it already: nothing else is closed here.
  if (!(await conferma(q.titolo, q.testo, 'Load it'))) return;
  try {
    await aggiorna(await invoke('carica_copia', { id }));
  } catch (e) {
    esitoAlPostoDi(0, 'That backup was not loaded', testoErrore(e));
  }
}

// The sheet's buttons that start an instrument job are off while anything
// holds the instrument (a question of the poll's, a send); start-up hands
// this to turno.js, which calls it at every change.
export function mostraTurnoScrittura() {
  const occupato = strumentoOccupato();
  $('syncVai').disabled = occupato;
  $('syncLeggiListe').disabled = occupato;
}

// The sheet's own button does what the sheet drawn offers: close the
// record of a write cut short, or write (forced past a refusal or not).
function premiVai() {
  if (lavoroAperto()) return;
  const mio = segnoInVista();
  const giornale = $('syncVai').dataset.giornale;
  if (giornale) {
    chiudiInterrotta(giornale);
    return;
  }
  const forza = $('syncVai').dataset.forza === '1';
  $('syncVai').dataset.forza = '';
  eseguiSync(forza, mio);
}

export function collegaScrittura() {
  $('syncVai').addEventListener('click', premiVai);
  $('syncLeggiListe').addEventListener('click', () => { if (!lavoroAperto()) leggiListePrima(); });
  $('btnFasciaInterrotta').addEventListener('click', () => { if (!lavoroAperto()) apriSync(); });
  $('listaCopie').addEventListener('click', (ev) => {
    const r = ev.target instanceof Element ? ev.target.closest('[data-copia]') : null;
    if (r && !lavoroAperto()) caricaCopia(r.dataset.copia);
  });
}
