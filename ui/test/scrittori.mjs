// The page state's contract, checked over the modules' text: stato.js names
// above each group of fields the modules that write them, on a line
//
//   // Writers: a.js, b.js (campo, altro).
//
// (a list that ends a line with a comma goes on over the next comment line)
//
// (a module followed by fields in brackets writes only those of the group),
// and every write to a field of `stato` anywhere else in the page must come
// from a module named there; a module named there must write the group.
// Run by CTest as ui.writers:
//
//   node test/scrittori.mjs [folder of the page]     (default: the page beside it)
//
// exits 1 and says what is wrong. A write is an assignment (also `+=`,
// `++` and the like) to `stato.campo` or anything under it, by name or by
// index (`stato.campo[0].x = …`), a call that
// changes a Set, Map or array under it (`stato.selezione.add(…)`), or either
// through a name bound once to a field (`const F = stato.FW;`). A computed
// key on the state (`stato[k]`) hides which field is reached and is refused.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { leggiPagina } from './strati.mjs';

const STATO = 'moduli/stato.js';
const SCRITTORI = /^\s*\/\/ Writers: (.+?)\.?\s*$/;
const CAMPO = /^ {2}(\w+):/;
const VOCE = /^([\w-]+\.js)(?:\s*\(([^)]*)\))?$/;

const MUTANTI = 'add|delete|clear|set|push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin';
const ASSEGNA = String.raw`\s*(?:\+\+|--|(?:\*\*|<<|>>>?|&&|\|\||\?\?|[-+*/%&|^])?=(?!=))`;
// A field reached further by name or by index (`stato.righeQvr[0].nome`),
// an index holding at most one level of brackets of its own.
const CATENA = String.raw`((?:\??\.\w+|(?:\?\.)?\[(?:[^[\]\n]|\[[^[\]\n]*\])*\])*)`;

// {campo: Map(modulo → Set of its fields, or null for all)} and faults.
export function contratto(testo) {
  const errori = [];
  const campi = new Map();
  const righe = testo.split('\n');
  const inizio = righe.findIndex((r) => /^export const stato = \{/.test(r));
  if (inizio < 0) return { campi, errori: [`${STATO}: no "export const stato = {"`] };
  let scrittori = null;
  let gruppo = [];
  const chiudiGruppo = () => {
    if (!scrittori) return;
    for (const [modulo, soli] of scrittori) {
      for (const c of soli ?? []) {
        if (!gruppo.includes(c)) errori.push(`${STATO}: ${modulo} is named for ${c}, which is not in its group`);
      }
    }
  };
  for (let i = inizio + 1; i < righe.length && !/^\};/.test(righe[i]); i++) {
    const s = SCRITTORI.exec(righe[i]);
    if (s) {
      // A long list goes on over the comment lines that follow a comma.
      while (s[1].endsWith(',') && /^\s*\/\/\s+\S/.test(righe[i + 1] ?? '')) {
        s[1] = `${s[1]} ${righe[++i].replace(/^\s*\/\/\s+/, '').replace(/\.\s*$/, '')}`;
      }
      chiudiGruppo();
      gruppo = [];
      scrittori = new Map();
      for (const voce of s[1].split(/,\s*(?![^()]*\))/)) {
        const m = VOCE.exec(voce.trim());
        if (!m) {
          errori.push(`${STATO}:${i + 1}: "${voce.trim()}" is not "module.js" or "module.js (field, …)"`);
          continue;
        }
        scrittori.set(m[1], m[2] ? new Set(m[2].split(',').map((x) => x.trim())) : null);
      }
      continue;
    }
    const c = CAMPO.exec(righe[i]);
    if (!c) continue;
    if (!scrittori) {
      errori.push(`${STATO}:${i + 1}: ${c[1]} has no "// Writers:" line above it`);
      continue;
    }
    gruppo.push(c[1]);
    campi.set(c[1], scrittori);
  }
  chiudiGruppo();
  return { campi, errori };
}

const senzaCommenti = (testo) => testo.replace(/\/\*[^]*?\*\//g, (m) => m.replace(/[^\n]/g, ' '))
  .replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');

const riga = (testo, indice) => testo.slice(0, indice).split('\n').length;

// Every write to the state in one module: [{campo, riga}], and faults.
export function scritture(nome, testo) {
  const t = senzaCommenti(testo);
  const trovate = [];
  const errori = [];
  const radici = [['stato', null]];
  const legati = new Map();
  for (const m of t.matchAll(/\b(?:const|let|var)\s+(\w+)\s*=\s*stato\.(\w+)\s*;/g)) legati.set(`${m[1]} ${m[2]}`, [m[1], m[2]]);
  radici.push(...legati.values());
  for (const [radice, campo] of radici) {
    const nome1 = campo === null ? String.raw`\.(\w+)` : '';
    const forme = [
      new RegExp(String.raw`(?<![\w.])${radice}${nome1}${CATENA}${ASSEGNA}`, 'g'),
      new RegExp(String.raw`(?:\+\+|--)\s*${radice}${nome1}${CATENA}`, 'g'),
      new RegExp(String.raw`(?<![\w.])${radice}${nome1}${CATENA}\.(?:${MUTANTI})\(`, 'g'),
    ];
    for (const re of forme) {
      for (const m of t.matchAll(re)) {
        // A bound name itself assigned anew is no write to the state.
        if (campo !== null && m[1] === '') continue;
        trovate.push({ campo: campo ?? m[1], riga: riga(t, m.index) });
      }
    }
  }
  for (const m of t.matchAll(/(?<![\w.])stato\s*\[/g)) {
    errori.push(`${nome}:${riga(t, m.index)}: reaches the state through a computed key; name the field`);
  }
  return { trovate, errori };
}

export function esamina(file) {
  const stato = file.find((f) => f.nome === STATO);
  if (!stato) return { errori: [`${STATO} is missing`] };
  const { campi, errori } = contratto(stato.testo);
  const scritti = new Map();
  for (const { nome, testo } of file) {
    if (nome === STATO) continue;
    const modulo = path.posix.basename(nome);
    const s = scritture(nome, testo);
    errori.push(...s.errori);
    for (const { campo, riga: r } of s.trovate) {
      const scrittori = campi.get(campo);
      if (!scrittori) {
        errori.push(`${nome}:${r}: writes stato.${campo}, which stato.js does not declare`);
        continue;
      }
      const soli = scrittori.get(modulo);
      if (!scrittori.has(modulo) || (soli && !soli.has(campo))) {
        errori.push(`${nome}:${r}: writes stato.${campo}, whose writers are ${[...scrittori.keys()].join(', ')}`);
        continue;
      }
      if (!scritti.has(modulo)) scritti.set(modulo, new Set());
      scritti.get(modulo).add(campo);
    }
  }
  // A writer named for a group that it never writes is a stale contract.
  const gruppi = new Map();
  for (const [campo, scrittori] of campi) {
    if (!gruppi.has(scrittori)) gruppi.set(scrittori, []);
    gruppi.get(scrittori).push(campo);
  }
  for (const [scrittori, gruppo] of gruppi) {
    for (const [modulo, soli] of scrittori) {
      const propri = soli ? [...soli] : gruppo;
      if (!propri.some((c) => scritti.get(modulo)?.has(c))) {
        errori.push(`${STATO}: ${modulo} is named a writer of ${propri.join(', ')} but writes none of them`);
      }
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
  console.log('every write to the page state comes from a writer stato.js names');
}
