// Layer: flows.
// Closing the window. The shell hands the window's close request to the
// page, which alone knows what is not written yet: with nothing pending the
// window closes at once; with pending work one question is asked, and the
// window stays until the answer. The shell closes by itself when no answer
// comes in time, so nothing here can keep the window open for good.

import { invoke, listen } from './ponte.js';
import { stato } from './stato.js';
import { conferma, domandaInVista } from './fogli.js';
import { cosaSiPerde, lavoroInSospeso, listeTenute } from './unita.js';

const EVENTO_CHIUSURA = 'shell://close-requested';
const RISPOSTA_CHIUSURA = 'shell://close';

// Nothing is left to do when the answer cannot be given: the shell's bound
// closes the window.
function rispondi(chiudi) {
  invoke(RISPOSTA_CHIUSURA, { chiudi }).catch(() => {});
}

// What closing does to the pending work, in the words of the reading's
// question: the Program changes live only in this run and go with the
// window; the Set List changes are kept in the library, still to be written.
function testoChiusura(daScrivere, liste) {
  const frasi = [];
  const programmi = cosaSiPerde(daScrivere, []);
  if (programmi) frasi.push(`This will drop ${programmi}.`);
  if (liste.length > 0) frasi.push(listeTenute(liste));
  return frasi.join(' ');
}

// A question the user cannot see (a sheet that may not go away, the working
// overlay over it) would hold the window with no way to answer: the window
// closes as it would with nothing pending.
async function suChiusura() {
  if (!lavoroInSospeso()) {
    rispondi(true);
    return;
  }
  const daScrivere = stato.bilancio ? stato.bilancio.da_scrivere : 0;
  const risposta = conferma('Close without writing?', testoChiusura(daScrivere, stato.listeDaScrivere),
    'Close anyway', { annullaPredefinito: true });
  if (!domandaInVista()) {
    rispondi(true);
    return;
  }
  rispondi(false);
  if (await risposta) rispondi(true);
}

export function collegaChiusura() {
  listen(EVENTO_CHIUSURA, () => suChiusura());
}
