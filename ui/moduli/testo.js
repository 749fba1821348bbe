// Layer: base.
// Small text helpers shared by every part of the page. Every text that goes
// into mark-up passes through `esc`.

export function esc(s) {
  return String(s ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

// Exactly the Unicode White_Space characters, nothing else (String.trim also
// drops U+FEFF and keeps U+0085).
export function spunta(s) {
  return String(s ?? '').replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
}

export const tre = (n) => String(n).padStart(3, '0');

// A unit's folder ends in the board identifier, which means nothing to a
// reader: it is left out when shown.
export function accorcia(percorso) {
  return String(percorso ?? '').replace(/[\\/][0-9A-Fa-f]{16,}$/, '');
}

// How long ago a reading was taken. Halves round upwards at every step, as
// the user reads them.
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

// What to do after a reading stopped on `errore` (the engine's text), as
// mark-up. A port that refuses to open for want of permission is no fault of
// the cable: on Linux the user must be in the group that owns serial ports.
export function consiglioLettura(errore) {
  if (/^serial port: (Permission denied|Operation not permitted)\b/.test(String(errore ?? ''))) {
    return 'Nothing was written. This user may not open the instrument\'s port: it must be in the <b>dialout</b> group. '
      + 'Run <code>sudo usermod -aG dialout "$USER"</code>, then log out and in again.';
  }
  return 'Nothing was written. Check the cable and try again.';
}
