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

// The page's one plural: the word for `n` of something, `uno` for one and
// `molti` (the word and an s, unless given) for any other count.
export function plurale(n, uno, molti = `${uno}s`) {
  return Number(n) === 1 ? uno : molti;
}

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
  if (m < 60) return `read ${m} ${plurale(m, 'minute')} ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `read ${h} ${plurale(h, 'hour')} ago`;
  const d = Math.round(h / 24);
  return `read ${d} ${plurale(d, 'day')} ago`;
}

// Whether a reading stopped on `errore` (the engine's text) because the
// port refused to open for want of permission: no fault of the cable; on
// Linux the user must be in the group that owns serial ports.
// A reading the library could not keep as a backup, and why.
export const testoNonTenuta = (perche) => `Read, but not kept as a backup: ${perche}`;

export const portaNegata = (errore) => /^serial port: (Permission denied|Operation not permitted)\b/.test(String(errore ?? ''));

// Whether the port refused to open because another copy of this app holds
// it (the engine knows it by that copy's mark on the port). No fault of the
// cable either.
export const altraCopia = (errore) => /\bis already open in another window\b/.test(String(errore ?? ''));

export const ALTRA_COPIA = 'Another copy of Quiverel Librarian is using the Quiverel. '
  + 'This window reads it as soon as that copy lets it go.';

// Whether another program, not a copy of this app, holds the port.
export const altroProgramma = (errore) => /\bthe port is busy \(another program has it open\)/.test(String(errore ?? ''));

export const ALTRO_PROGRAMMA = 'The Quiverel\'s port is busy: another program has it open. '
  + 'This window reads it as soon as that program lets it go.';

// Whether the port was found held, by whichever program.
export const portaTenuta = (errore) => altraCopia(errore) || altroProgramma(errore);

// The engine's words already send the user to the cable.
const giaIlCavo = (errore) => /\bcheck the cable\b/i.test(String(errore ?? ''));

// What to do after a reading stopped on `errore`, as mark-up.
export function consiglioLettura(errore) {
  if (portaNegata(errore)) {
    return 'Nothing was written. This user may not open the instrument\'s port: it must be in the <b>dialout</b> group. '
      + 'Run <code>sudo usermod -aG dialout "$USER"</code>, then log out and in again.';
  }
  if (giaIlCavo(errore)) return 'Nothing was written. Read again once it answers.';
  return 'Nothing was written. Check the cable and try again.';
}

// A character of a refused name as the engine quotes it ('é', '\t',
// '\u{1b}'), in words.
function carattereInParole(c) {
  const nomi = { '\\t': 'a tab', '\\n': 'a line break', '\\r': 'a carriage return', '\\0': 'a zero byte' };
  if (nomi[c]) return nomi[c];
  const codice = /^\\u\{([0-9a-f]+)\}$/.exec(c);
  if (codice) return `the character U+${codice[1].toUpperCase().padStart(4, '0')}, which does not print by itself,`;
  return `“${c}”`;
}

// The few engine texts that are not in the page's language (the name and
// slot rules of the Program model), said in the user's words; every other
// text as it comes. A backup is named by the engine, which alone knows the
// unit's other backups: its `quando` fields and its texts name it the one
// way the backups list does.
export function inParole(testo) {
  const t = String(testo ?? '');
  const carattere = /^invalid name: carattere non ammesso: '(.*)'$/s.exec(t);
  if (carattere) {
    return `The Quiverel cannot show ${carattereInParole(carattere[1])} in a name: it takes only plain letters, `
      + 'digits, blanks and ASCII punctuation.';
  }
  const lungo = /^invalid name: (\d+) caratteri, il massimo e' (\d+)$/.exec(t);
  if (lungo) return `A name has at most ${lungo[2]} characters; this one has ${lungo[1]}.`;
  return t.replace(/slot (\d+) oltre la memoria fisica dello strumento \(massimo (\d+)\)/g,
    (_, slot, massimo) => `slot ${slot} is past the instrument’s memory, whose last slot is ${massimo}`);
}
