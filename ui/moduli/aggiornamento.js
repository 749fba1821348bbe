// Layer: flows.
// The program's update of itself, as the page offers it: a quiet check
// shortly after start, one the user asks for from the Help menu, and the
// installation, which only ever starts from a click.

import { $, invoke, testoErrore } from './ponte.js';
import { stato } from './stato.js';
import { chiUsaLoStrumento, lasciaStrumento, prendiStrumento } from './turno.js';
import {
  esito, esitoAlPostoDi, foglioAperto, lavoroAperto, quandoNessunFoglio, segnoInVista,
} from './fogli.js';

const RIPROVA_OFFERTA_MS = 4000;
const RIPROVA_CHIESTA_MS = 1000;
const ATTESA_STRUMENTO_MS = 500;

// A job on the instrument runs, with the steps that follow it (the Set
// Lists after a reading or a write): it holds the instrument until its
// report is out, or the working overlay stands.
const lavoroInCorso = () => chiUsaLoStrumento() !== null || lavoroAperto();

// The engine's answer when the update is in place and the program could not
// start again.
const INSTALLATA_SENZA_RIAVVIO = /^version \S+ is installed, but the program could not start again/;

// What the check answers, like the offer, waits until no sheet is open.
export async function controllaAggiornamento(chiesto) {
  let u;
  try {
    u = await invoke('controlla_aggiornamento');
  } catch (e) {
    // No network or no address is not worth a word at start.
    if (chiesto) quandoNessunFoglio(() => esito('The update check did not go through', testoErrore(e)));
    return;
  }
  if (u === null || u === undefined) {
    if (chiesto) quandoNessunFoglio(() => esito('You are up to date', `This is version ${stato.LIMITI.versione || '?'}.`));
    return;
  }
  proponiAggiornamento(u, chiesto);
}

function testoOfferta(u) {
  let testo = `You have ${u.versione_attuale}.`;
  if (u.note) testo += `\n\n${u.note}`;
  return `${testo}\n\nThe update is not installed on its own: while it is writing to the instrument, `
    + 'nothing replaces this application.';
}

// An offer never comes while the instrument's work runs, and never takes
// the place of an open sheet (a result not yet read, a question, the first
// start's folder question): it waits for the work, then until no sheet is
// open. One the user asked for comes at once when nothing is in its way.
function proponiAggiornamento(u, chiesto, atteso = false) {
  if (lavoroInCorso() || foglioAperto()) {
    setTimeout(() => proponiAggiornamento(u, chiesto, true), chiesto ? RIPROVA_CHIESTA_MS : RIPROVA_OFFERTA_MS);
    return;
  }
  const aperta = esito(`Version ${u.versione} is available`, testoOfferta(u), [
    { id: 'dopoAgg', etichetta: 'Later', chiude: true },
    { id: 'installaAgg', etichetta: 'Install and restart', primario: true, azione: installaAggiornamento },
  ]);
  // Unasked, or come later than asked, the offer can come while the user is
  // typing or closing what stood in its way: an Enter meant for something
  // else must not install and restart.
  if (aperta && (!chiesto || atteso)) $('dopoAgg').focus();
}

// The installation ends by starting the program again: it holds the
// instrument from its click, so that it never begins while a job or its
// follow-up runs and none begins under it. A job running at the click is
// waited for, as long as the offer stays on screen.
async function prendiPerInstallare(segna) {
  const bottone = $('installaAgg');
  const offerta = () => $('installaAgg') === bottone && !$('sheetEsito').hidden;
  while (lavoroInCorso() || !prendiStrumento('aggiornamento')) {
    segna({ testo: 'Waiting for the instrument…' });
    await new Promise((r) => setTimeout(r, ATTESA_STRUMENTO_MS));
    if (!offerta()) return false;
  }
  return true;
}

// The download runs on while the user opens other sheets: its failure
// takes the offer's place only while the offer is still the one shown, and
// otherwise waits until no sheet is open.
async function installaAggiornamento(segna) {
  const offerta = segnoInVista();
  segna({ spento: true, testo: 'Downloading…' });
  if (!(await prendiPerInstallare(segna))) return;
  segna({ testo: 'Downloading…' });
  try {
    // On success the program ends and the installer takes over.
    await invoke('installa_aggiornamento');
  } catch (e) {
    lasciaStrumento('aggiornamento');
    const testo = testoErrore(e);
    // The new version can be in place with only the restart failed: the
    // title must not tell the user that nothing was installed.
    esitoAlPostoDi(offerta, INSTALLATA_SENZA_RIAVVIO.test(testo) ? 'The update is installed' : 'The update was not installed', testo);
  }
}
