// Layer: flows.
// The program's update of itself, as the page offers it: a quiet check
// shortly after start, one the user asks for from the Help menu, and the
// installation, which only ever starts from a click.

import { $, invoke, testoErrore } from './ponte.js';
import { stato } from './stato.js';
import { esito, esitoAlPostoDi, segnoInVista } from './fogli.js';

const RIPROVA_OFFERTA_MS = 4000;

// The engine's answer when the update is in place and the program could not
// start again.
const INSTALLATA_SENZA_RIAVVIO = /^version \S+ is installed, but the program could not start again/;

export async function controllaAggiornamento(chiesto) {
  let u;
  try {
    u = await invoke('controlla_aggiornamento');
  } catch (e) {
    // No network or no address is not worth a word at start.
    if (chiesto) esito('The update check did not go through', testoErrore(e));
    return;
  }
  if (u === null || u === undefined) {
    if (chiesto) esito('You are up to date', `This is version ${stato.LIMITI.versione || '?'}.`);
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

// A quiet offer never takes the place of an open sheet (the first start's
// folder question, a running write): it waits until none is open.
function proponiAggiornamento(u, chiesto) {
  if (!chiesto && !$('dim').hidden) {
    setTimeout(() => proponiAggiornamento(u, false), RIPROVA_OFFERTA_MS);
    return;
  }
  esito(`Version ${u.versione} is available`, testoOfferta(u), [
    { etichetta: 'Later', chiude: true },
    { id: 'installaAgg', etichetta: 'Install and restart', primario: true, azione: installaAggiornamento },
  ]);
}

// The download runs on while the user opens other sheets: its failure
// takes the offer's place only while the offer is still the one shown, and
// otherwise waits until no sheet is open.
async function installaAggiornamento(segna) {
  const offerta = segnoInVista();
  segna({ spento: true, testo: 'Downloading…' });
  try {
    // On success the program ends and the installer takes over.
    await invoke('installa_aggiornamento');
  } catch (e) {
    const testo = testoErrore(e);
    // The new version can be in place with only the restart failed: the
    // title must not tell the user that nothing was installed.
    esitoAlPostoDi(offerta, INSTALLATA_SENZA_RIAVVIO.test(testo) ? 'The update is installed' : 'The update was not installed', testo);
  }
}
