// A module of the page exports what other modules of the page import, and
// nothing else: the rest of it is reached by the page tests through the
// loader's hook (carica.mjs, `interni`). Run by CTest as ui.exports:
//
//   node test/esportati.mjs [folder of the page]     (default: the page beside it)
//
// exits 1 and names each export no other module imports.
//
// The end-to-end tests drive the page the program serves, where the loader
// and its hook do not exist: the few names they call in the page are
// exported for them, and listed here by module. A name leaves the list when
// those tests reach the page by its controls instead.
export const PER_E2E = {
  'moduli/cartella.js': ['esportaIn'],
  'moduli/finestra.js': ['ALTEZZA_RIGA'],
  'moduli/liste.js': ['caricaListe', 'disegnaSlot'],
  'moduli/modifiche.js': ['valutaSposta'],
  'moduli/selezione.js': ['mostraRigaDi', 'vaiAllaRiga'],
};
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { leggiPagina } from './strati.mjs';

// An export may stand indented (inside a block the linter lets through) and
// may be the module's default, which its importers take by any name.
const ESPORTA = /^[ \t]*export\s+(?:async\s+)?(?:function\*?|const|let|var|class)\s+(\w+)/gm;
const ESPORTA_DEFAULT = /^[ \t]*export\s+default\b/gm;
const ESPORTA_ELENCO = /^[ \t]*export\s*\{([^}]*)\}\s*;?/gm;
const IMPORTA = /^\s*import\s+(?:(\w+)\s*(?:,\s*)?)?(?:\{([^}]*)\}\s*)?from\s*['"]([^'"]+)['"]/gm;

// The names an import list takes from its module (`a as b` takes a).
const nomiImportati = (elenco) => elenco.split(',').map((x) => x.trim()).filter(Boolean)
  .map((x) => x.split(/\s+as\s+/)[0]);

export function esportazioni(testo) {
  const nomi = [...testo.matchAll(ESPORTA)].map((m) => m[1]);
  nomi.push(...[...testo.matchAll(ESPORTA_DEFAULT)].map(() => 'default'));
  for (const m of testo.matchAll(ESPORTA_ELENCO)) {
    nomi.push(...m[1].split(',').map((x) => x.trim()).filter(Boolean).map((x) => x.split(/\s+as\s+/).pop()));
  }
  return nomi;
}

// Faults: "moduli/a.js exports x, which no other module imports".
export function esamina(file, perE2e = PER_E2E) {
  const usati = new Map();
  for (const { nome, testo } of file) {
    for (const m of testo.matchAll(IMPORTA)) {
      const da = path.posix.normalize(path.posix.join(path.posix.dirname(nome), m[3]));
      if (!usati.has(da)) usati.set(da, new Set());
      if (m[1]) usati.get(da).add('default');
      for (const n of nomiImportati(m[2] ?? '')) usati.get(da).add(n);
    }
  }
  const errori = [];
  for (const { nome, testo } of file) {
    const e2e = perE2e[nome] ?? [];
    const propri = esportazioni(testo);
    for (const n of propri) {
      if (!usati.get(nome)?.has(n) && !e2e.includes(n)) errori.push(`${nome} exports ${n}, which no other module imports`);
    }
    for (const n of e2e) {
      if (!propri.includes(n)) errori.push(`${nome} does not export ${n}, which is listed for the end-to-end tests`);
    }
  }
  return { errori };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const cartella = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
  const { errori } = esamina(leggiPagina(cartella));
  if (errori.length > 0) {
    for (const e of errori) console.error(e);
    process.exit(1);
  }
  console.log('every export of the page is imported by another of its modules');
}
