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
