// The page's state, in one object that every other module imports: no part
// of the page keeps mutable state of its own. Every number the engine knows
// (positions, highest slot, reading time, the companion tool's reach, the
// oldest firmware, the file manager's name) comes from `limiti`; the starting
// values below only keep anything from being blocked or switched off before
// it has answered.

import { memoria } from './ponte.js';

export const stato = {
  LIMITI: { posizioni: 0, massimo: '???', secondi_lettura: 0, tetto_selezione: null },
  TAG: [],
  FW_MINIMO: '0.0.0',
  righeQvr: [],
  righeLoc: [],
  bilancio: null,
  FILTRI: { qvr: new Set(), loc: new Set() },
  filtriChiusi: memoria.leggi('filtriChiusi') === '1',
  disegnatoScollegato: null,
  disegnatoFwIgnoto: null,
  selezione: new Set(),
  ancora: null,
  selLoc: new Set(),
  ancoraLoc: null,
  fuoco: 'qvr',
  inRinomina: null,
  digitato: '',
  digitatoQuando: 0,
  slotStrumento: null,
  dovEra: null,
  chiedendoProgramma: false,
  cambiandoProgramma: false,
  ctxSlot: null,
  trascino: null,
  scorrimento: null,
  scollegato: false,
  // who holds the instrument now: 'lettura', 'scrittura', 'firmware', or null
  strumentoInUso: null,
  unitaConosciuta: null,
  UNITA: null,
  chiedendoUnita: false,
  errore: null,
  lettoDaSolo: false,
  fwInCorso: false,
  chiedendoVersione: false,
  tentativiVersione: 0,
  ultimoTentativoVersione: 0,
  fwRinunciato: false,
  fwErrore: null,
  fwIgnoto: false,
  fwVersione: null,
  fwNovita: null,
  catalogoElenco: null,
  catalogoChiesto: false,
  programmaDi: null,
  ultimaLettura: null,
  LOC_CARTELLE: [],
  LOC_SU: null,
  LOC_BRICIOLE: [],
  LOC_GUASTO: null,
  CARTELLA: null,
  LISTE: null,
  listeDaScrivere: [],
  selezioneLista: new Set(),
  ancoraLista: null,
  listaScelta: 1,
  vista: 'libreria',
  PIANO_LISTE: null,
  PACK: null,
  packChiesto: false,
  // the firmware wizard's run: its steps, notes, kept copies and watch
  FW: {
    i: 0, stati: [], note: [], fotografia: null, curvePrima: null, curveDopo: null,
    listePrima: null, listeDopo: null, elenco: null, scaricata: null, scelta: null,
    vigile: null, trivo: true, avanz: null, giro: 0, scaricando: false, listaAttiva: false, prossimo: null, avanti: null,
  },
};

export function gestoreFile() {
  return stato.LIMITI.gestore_file || 'file manager';
}
