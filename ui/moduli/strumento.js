// The instrument: whether its firmware is one the page works with, and how
// old a reading is. Polling, reading and the unit's identity grow here.

import { stato } from './stato.js';

export const FW_TENTATIVI_MAX = 4;

export function versioneNumeri(v) {
  return String(v ?? '').split('.').map((p) => {
    const m = /^\d+/.exec(p);
    return m ? parseInt(m[0], 10) : 0;
  });
}

export function piuRecente(a, b) {
  const na = versioneNumeri(a);
  const nb = versioneNumeri(b);
  for (let i = 0; i < Math.max(na.length, nb.length); i++) {
    const x = na[i] ?? 0;
    const y = nb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

export function daQuestaInSu(v, soglia) {
  return Boolean(v) && (v === soglia || piuRecente(v, soglia));
}

export function fwTroppoVecchio() {
  return Boolean(stato.fwVersione) && !daQuestaInSu(stato.fwVersione, stato.FW_MINIMO);
}

export function fwFallito() {
  return Boolean(stato.fwRinunciato) && Boolean(stato.fwErrore);
}

export function fwNonGestito() {
  return stato.fwIgnoto || fwTroppoVecchio() || fwFallito();
}

// Halves round upwards at every step, as the user reads them.
export function daQuanto(t, ora = Date.now()) {
  const s = Math.round((ora - t) / 1000);
  if (s < 90) return 'read just now';
  const m = Math.round(s / 60);
  if (m < 60) return `read ${m} minute${m === 1 ? '' : 's'} ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `read ${h} hour${h === 1 ? '' : 's'} ago`;
  const d = Math.round(h / 24);
  return `read ${d} day${d === 1 ? '' : 's'} ago`;
}
