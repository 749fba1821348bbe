// Layer: base.
// The page's state, in one object that every other module imports: no part
// of the page keeps mutable state of its own beyond caches of what it drew.
// Every number the engine knows (positions, highest slot, reading time, the
// companion tool's reach, the oldest firmware, the file manager's name)
// comes from `limiti`; the starting values below only keep anything from
// being blocked or switched off before it has answered.
//
// The contract: each field below is written only by the modules its
// group's "Writers:" line names (a module followed by fields in brackets
// writes only those); every other module only reads it. Readers are named
// where they are few. test/scrittori.mjs (ui.writers) holds the page to it.

import { memoria } from './ponte.js';

export const stato = {
  // Once at start; read everywhere.
  // Writers: avvio.js.
  LIMITI: { posizioni: 0, massimo: '???', secondi_lettura: 0, tetto_selezione: null },
  TAG: [],
  FW_MINIMO: '0.0.0',

  // The instrument pane's rows and the pending balance: the edit's answer
  // (modifiche.js `aggiorna`), and the flows that replace the whole bank: the
  // reading, the write, the unit's cached reading. Read by the drawing layer
  // and every flow and input.
  // Writers: modifiche.js, strumento.js, scrittura.js (righeQvr), unita.js.
  righeQvr: [],
  bilancio: null,

  // The folder pane, and the folder it shows ('' before one is open, named
  // by its counter's tooltip). Read by disegno.js, selezione.js, trascina.js.
  // Writers: cartella.js.
  righeLoc: [],
  cartellaMostrata: '',
  LOC_CARTELLE: [],
  LOC_SU: null,
  LOC_BRICIOLE: [],
  LOC_GUASTO: null,
  CARTELLA: null,
  // The folder pane's Programs that took their file's name, by key, for the
  // listing and the dropped files alike.
  // Writers: cartella.js.
  rinominatiLoc: new Map(),

  // The filters. Read by filtri.js and disegno.js.
  // Writers: ricerca.js.
  FILTRI: { qvr: new Set(), loc: new Set() },
  filtriChiusi: memoria.leggi('filtriChiusi') === '1',

  // What the panes were last drawn for. Read by strumento.js.
  // Writers: disegno.js.
  disegnatoScollegato: null,
  disegnatoFwIgnoto: null,
  disegnatoAggiornamento: null,

  // The footer. The notice standing there {html, quando, azione, giro};
  // whether a sheet or the working overlay covers it (told by fogli.js); the
  // library folder shown in place of the version while the write sheet is
  // up, or null.
  // Writers: piede.js.
  avvisoPiede: null,
  piedeCoperto: false,
  libreriaPiede: null,

  // The selection: selezione.js and the gestures that end on a new one
  // (a drag, azioni.js's select-all, modifiche.js's Move, posizione.js when
  // the selection follows the instrument, strumento.js clearing it and its
  // anchor for a reading). Read by the drawing layer and the input layer.
  // Writers: selezione.js, trascina.js, azioni.js (selezione), modifiche.js (selezione, ancora),
  //   posizione.js, strumento.js (selezione, ancora).
  selezione: new Set(),
  ancora: null,
  fuoco: 'qvr',
  // Writers: selezione.js.
  selLoc: new Set(),
  ancoraLoc: null,
  inRinomina: null,
  digitato: '',
  digitatoQuando: 0,
  // The row of the context menu, and the timer of a click in a tags cell
  // waiting to see whether a second click follows.
  // Writers: azioni.js.
  ctxSlot: null,
  tagInAttesa: null,
  // Whether the Move sheet's move is on its way to the engine.
  // Writers: modifiche.js.
  spostaInCorso: false,
  // Writers: trascina.js.
  trascino: null,
  scorrimento: null,

  // Where the instrument is: posizione.js, and strumento.js when it is lost.
  // Read by righe.js.
  // Writers: posizione.js, strumento.js.
  slotStrumento: null,
  // Writers: posizione.js.
  dovEra: null,

  // Who holds the instrument (the job's name: 'lettura', 'scrittura',
  // 'firmware', 'copia', 'liste', 'cambio'; or null) and the questions on
  // the cable: turno.js alone; everybody else asks it (disegno.js reads
  // `strumentoInUso` to draw the reading's empty state).
  // Writers: turno.js.
  strumentoInUso: null,
  chiedendoVersione: false,
  chiedendoProgramma: false,
  // How many jobs (and steps of the wizard's) ended with something the user
  // must see or answer: a close of the window waiting for the work gives
  // way to it.
  finitiDaVedere: 0,

  // The connection and the firmware on the cable: strumento.js (the poll),
  // and firmware.js for `fwVersione` once the wizard has asked it anew.
  // Read through condizioni.js by the drawing layer and the flows.
  // Writers: strumento.js, firmware.js (fwVersione, inAggiornamento).
  scollegato: false,
  errore: null,
  lettoDaSolo: false,
  fwInCorso: false,
  tentativiVersione: 0,
  ultimoTentativoVersione: 0,
  fwRinunciato: false,
  fwErrore: null,
  fwIgnoto: false,
  fwVersione: null,
  fwNovita: null,
  catalogoElenco: null,
  catalogoChiesto: false,
  // The firmware catalogue was asked for and could not be reached.
  catalogoMancato: false,
  programmaDi: null,
  // The board the last poll found ({serie, porta}), or null: another one
  // at the next poll is a new connection.
  schedaVista: null,
  // A board in update mode on the cable while no instrument answers in
  // normal mode: 'mia' (this unit's), 'altra', or null. The poll's, and the
  // firmware wizard's from what it sees when it opens and after an install.
  inAggiornamento: null,
  // The version is asked through TRIVO: the poll looks for it first, and
  // while it is missing no question is put (strumento.js).
  trivoMancante: false,
  // Why the last reading stopped (the engine's text), or null: set by the
  // reading that stopped, put aside while a new one runs, cleared when one
  // goes or the instrument goes away. strumento.js; drawn by disegno.js in
  // the instrument pane whatever redraws it meanwhile (in its empty state,
  // or over the rows the reading left in sight), and by barra.js in the
  // lamp.
  fermataLettura: null,
  // Whether a reading runs: the Read button says so, and the poll waits.
  letturaInCorso: false,
  // strumento.js, and avvio.js with the unit remembered from the last run.
  // Writers: strumento.js, avvio.js.
  unitaConosciuta: null,
  // The board ({serie, nome, liste}: its Set List changes pending when it
  // went) whose rows and pending Program changes stay on screen while
  // another board is on the cable, or null: kept for it,
  // never shown as the other board's. Set by the poll (strumento.js),
  // cleared when that board comes back or other rows take their place.
  // Read by barra.js (the name in the bar) and disegno.js (the band over
  // the rows).
  // Writers: strumento.js, unita.js.
  righeDi: null,
  // strumento.js (a reading) and unita.js (the cached reading). Read by
  // barra.js and disegno.js.
  // Writers: strumento.js, unita.js.
  ultimaLettura: null,
  // Whether the reading shown is one taken before this start (the cached
  // reading, set by unita.js): a few seconds old, its age alone would pass
  // it off as this start's own. strumento.js clears it with a reading.
  // Writers: strumento.js, unita.js.
  letturaDiPrima: false,
  // Why the reading shown was not kept as a backup (the engine's text), or
  // null: set by each reading that ends, cleared by the cached reading,
  // which is a backup. Drawn by barra.js on the reading's line.
  // Writers: strumento.js, unita.js.
  copiaNonTenuta: null,

  // The write of the rows' board that stopped half-way, as the engine last
  // told it (its `interrotta`: with a reading, the unit's cached reading,
  // the plan of a write, and after a write that stopped), or null: said
  // over the rows by disegno.js until a write finishes or its record is
  // closed; while it stands, Sync opens its sheet (barra.js) even with
  // nothing pending.
  // Writers: strumento.js, unita.js, scrittura.js.
  interrotta: null,

  // The slots the refusals met since "Write anyway" was first offered
  // named (three-digit texts): a refusal of the write forced past them
  // names only further saves, which the sheet says as such. Emptied
  // whenever the Write sheet shows anything else.
  // Writers: scrittura.js.
  salvateDaAltri: [],

  // The unit. Read by barra.js, informazioni.js and condizioni.js
  // (whether the board's unit is still to be chosen).
  // Writers: unita.js.
  UNITA: null,
  chiedendoUnita: false,

  // The Set Lists: liste.js; `LISTE` also by the flows that fetch them
  // (the reading in strumento.js, the write in scrittura.js, unita.js
  // dropping another unit's). Read by trascina.js, selezione.js (keys of the
  // list view) and barra.js (`listeDaScrivere`, the Sync count).
  // `listeNonContate` holds why the last count of `listeDaScrivere` failed
  // (null after a count that went): the lists pending are then not known.
  // `pianoListe` is the Set List step the Write sheet showed, which the
  // write then carries out: {salta}, {testo}, {errore} or {piano}.
  // `improntaSync` is the fingerprint of the Programs plan the Write sheet
  // showed: the write carries it, and the engine runs no other plan.
  // Writers: liste.js, strumento.js (LISTE), scrittura.js (LISTE, pianoListe, improntaSync), unita.js (LISTE).
  LISTE: null,
  listeDaScrivere: [],
  listeNonContate: null,
  pianoListe: null,
  improntaSync: null,
  selezioneLista: new Set(),
  ancoraLista: null,
  listaScelta: 1,
  vista: 'libreria',

  // A close request of the window waiting for the instrument's work to
  // end: {lavoro, fatte, totali, percento} (the job's progress, as far as
  // it was told), or null. Drawn by chiusura.js over the work.
  // `chiusuraRinunciata`: a close given up because the work ended with
  // something to see, and where that is said: 'foglio' in the sheet that
  // shows it, until that sheet goes; 'finestra' over the window, until the
  // user next acts; null when not.
  // Writers: chiusura.js.
  chiusuraInAttesa: null,
  chiusuraRinunciata: null,

  // Read by barra.js. `packErrore`: the engine's text when the last look
  // failed; `packEsiti`: the last download's outcome of each pack, by its
  // folder, said by its row in the sheet until the pack is downloaded again
  // (the footer's notice is cut, and goes); `packInCorso`: the folders of
  // the packs being downloaded.
  // Writers: pack.js.
  PACK: null,
  packChiesto: false,
  packErrore: null,
  packEsiti: {},
  packInCorso: {},

  // The firmware wizard's run: its steps, notes, kept copies and watch.
  // Writers: firmware.js, vigile.js.
  FW: {
    i: 0, stati: [], note: [], fotografia: null, curvePrima: null, curveDopo: null,
    listePrima: null, listeDopo: null, elenco: null, scaricata: null, scelta: null,
    vigile: null, trivo: true, avanz: null, giro: 0, scaricando: false, listaAttiva: false, prossimo: null, avanti: null,
    // The run that holds the instrument (its `giro`) and the commands still
    // on the cable; the resumed update of an instrument found in update
    // mode; whether the run (or the one it resumes) sent an image.
    tiene: null, inVolo: 0, daLasciare: false, ripresa: null, tentata: false,
    // What the header and Cancel say: whether the image of a board found in
    // update mode must be downloaded, the last image noted, the last
    // situation seen, what the recovery has no copy to compare with for.
    senzaImmagine: false, ultimaInstallata: null, visto: null, senzaCopia: '',
    // Whether the sheet asks before it closes with the check after the
    // install still to run, and whether the user said to close all the same.
    domandaChiusura: false, chiudiComunque: false,
    // Whether a question covers the sheet, which keeps the run going.
    sottoDomanda: false,
  },
};

export function gestoreFile() {
  return stato.LIMITI.gestore_file || 'file manager';
}
