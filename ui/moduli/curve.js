// Layer: flows.
// The calibration curves' send to the maker, after a reading and after the
// firmware wizard's backup. Never rejects: neither a reading nor a firmware
// update may fail because of the network.

import { invoke, testoErrore } from './ponte.js';
import { esc } from './testo.js';
import { avvisa } from './fogli.js';

export async function mandaCurve(impronta, durata) {
  if (!impronta) return;
  try {
    const r = await invoke('invia_curve', { improntaCurve: impronta, durata: Number(durata) || 0 });
    if (r && r.mandato === true && r.leggero === false) avvisa('calibration sent to Narv');
  } catch (e) {
    avvisa(esc(`calibration not sent: ${testoErrore(e)}`));
  }
}
