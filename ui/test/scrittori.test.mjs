// The check of the page state's writers (scrittori.mjs, run as ui.writers)
// over small made-up pages: what it lets through and each fault it names.
import test from 'node:test';
import assert from 'node:assert/strict';
import { esamina } from './scrittori.mjs';

const STATO = {
  nome: 'moduli/stato.js',
  testo: `// Layer: base.
export const stato = {
  // Writers: a.js, b.js (uno).
  uno: null,
  due: new Set(),
  // Writers: c.js,
  //   d.js.
  tre: { x: 0,
    y: 0 },
};
`,
};
const modulo = (nome, corpo) => ({ nome: `moduli/${nome}.js`, testo: `// Layer: flows.\n${corpo}\n` });
// Each named writer writes its group, so that no contract is stale.
const BASE = [modulo('a', 'stato.uno = 1;'), modulo('b', 'stato.uno = 2;'), modulo('c', 'stato.tre.x = 1;'), modulo('d', 'stato.tre = {};')];

test('writes by the named writers pass; every other write is named', () => {
  const casi = [
    { nome: 'the contract kept', pagina: [], errori: [] },
    { nome: 'reads only', pagina: [modulo('e', 'const x = stato.uno; if (stato.due.has(1)) f(stato.tre.x === 1);')], errori: [] },
    { nome: 'a comment names a write', pagina: [modulo('e', '// stato.uno = 3;\n/* stato.due.add(1) */')], errori: [] },
    { nome: 'an assignment', pagina: [modulo('e', 'stato.uno = 3;')], errori: [/^moduli\/e\.js:2: writes stato\.uno, whose writers are a\.js, b\.js$/] },
    { nome: 'a compound assignment and an increment', pagina: [modulo('e', 'stato.tre.x += 1;\nstato.tre.y++;')],
      errori: [/^moduli\/e\.js:2: writes stato\.tre/, /^moduli\/e\.js:3: writes stato\.tre/] },
    { nome: 'a Set changed in place', pagina: [modulo('e', 'stato.due.add(4);')], errori: [/writes stato\.due, whose writers are a\.js, b\.js$/] },
    { nome: 'a writer outside its own fields', pagina: [modulo('b', 'stato.due.clear();')], errori: [/^moduli\/b\.js:2: writes stato\.due/] },
    { nome: 'through a bound name', pagina: [modulo('e', 'const T = stato.tre;\nT.x = 2;')], errori: [/^moduli\/e\.js:3: writes stato\.tre/] },
    { nome: 'an indexed write', pagina: [modulo('e', 'stato.due[0] = 1;\nstato.tre.x[k + 1] += 1;\nstato.uno?.[a[0]].b = 2;')],
      errori: [/^moduli\/e\.js:2: writes stato\.due/, /^moduli\/e\.js:3: writes stato\.tre/, /^moduli\/e\.js:4: writes stato\.uno/] },
    { nome: 'an indexed write through a bound name', pagina: [modulo('e', 'const T = stato.tre;\nT.x[0] = 2;\nT[\'y\']++;')],
      errori: [/^moduli\/e\.js:3: writes stato\.tre/, /^moduli\/e\.js:4: writes stato\.tre/] },
    { nome: 'an indexed read', pagina: [modulo('e', 'if (stato.due[0] === 1 || stato.tre.x[1] >= 2) f(stato.uno[0]);')], errori: [] },
    { nome: 'a computed key', pagina: [modulo('e', "stato['uno'] = 1;")], errori: [/^moduli\/e\.js:2: reaches the state through a computed key/] },
    { nome: 'a field not declared', pagina: [modulo('a', 'stato.quattro = 1;')], errori: [/writes stato\.quattro, which stato\.js does not declare$/] },
  ];
  for (const c of casi) {
    const { errori } = esamina([STATO, ...BASE, ...c.pagina]);
    assert.equal(errori.length, c.errori.length, `${c.nome}: ${errori.join('; ')}`);
    c.errori.forEach((r, i) => assert.match(errori[i], r, c.nome));
  }
});

test('a named writer that writes nothing of its group and a field without writers are faults', () => {
  const stato = {
    nome: STATO.nome,
    testo: STATO.testo.replace('// Writers: c.js,\n  //   d.js.', '// Writers: c.js, d.js, e.js.').replace('};', '  orfano: 0,\n};')
      .replace('export const stato = {\n', 'export const stato = {\n  primo: 0,\n'),
  };
  const { errori } = esamina([stato, ...BASE]);
  assert.deepEqual(errori.map((e) => e.replace(/:\d+:/, ':')), [
    'moduli/stato.js: primo has no "// Writers:" line above it',
    'moduli/stato.js: e.js is named a writer of tre, orfano but writes none of them',
  ]);
});
