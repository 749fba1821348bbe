// The check of the page's exports (esportati.mjs, run as ui.exports) over
// small made-up pages, and the loader's hook that lets tests reach the rest.
import test from 'node:test';
import assert from 'node:assert/strict';
import { esamina } from './esportati.mjs';
import { carica } from './carica.mjs';

const modulo = (nome, testo) => ({ nome: `moduli/${nome}.js`, testo: `// Layer: base.\n${testo}\n` });

test('an export no other module imports is named; imports by another name count', () => {
  const casi = [
    { nome: 'all imported', pagina: [modulo('a', 'export const x = 1;\nexport function f() {}'), modulo('b', "import { x, f as g } from './a.js';")], errori: [] },
    { nome: 'used only inside', pagina: [modulo('a', 'export const x = 1;\nexport async function f() { return x; }'), modulo('b', "import { f } from './a.js';")],
      errori: ['moduli/a.js exports x, which no other module imports'] },
    { nome: 'an export list', pagina: [modulo('a', 'const x = 1;\nexport { x };')], errori: ['moduli/a.js exports x, which no other module imports'] },
    { nome: 'imported from another module of the same name', pagina: [modulo('a', 'export const x = 1;'), modulo('b', "import { x } from './c.js';"), modulo('c', 'export const x = 2;')],
      errori: ['moduli/a.js exports x, which no other module imports'] },
    { nome: 'a default export', pagina: [modulo('a', 'export default function f() {}')], errori: ['moduli/a.js exports default, which no other module imports'] },
    { nome: 'a default export imported', pagina: [modulo('a', 'export default function f() {}\nexport const x = 1;'), modulo('b', "import g, { x } from './a.js';")], errori: [] },
    { nome: 'an indented export', pagina: [modulo('a', 'if (true) {\n  export const x = 1;\n}')], errori: ['moduli/a.js exports x, which no other module imports'] },
  ];
  for (const c of casi) assert.deepEqual(esamina(c.pagina, {}).errori, c.errori, c.nome);
});

test('a name kept for the end-to-end tests passes only while it is exported', () => {
  const pagina = [modulo('a', 'export const x = 1;\nconst y = 2;')];
  assert.deepEqual(esamina(pagina, { 'moduli/a.js': ['x'] }).errori, []);
  assert.deepEqual(esamina(pagina, { 'moduli/a.js': ['x', 'y'] }).errori,
    ['moduli/a.js does not export y, which is listed for the end-to-end tests']);
});

test('the loader reaches a module\'s own names, and refuses a name two modules keep', async () => {
  const p = await carica();
  // The Set Lists' two-digit numbers are their module's own.
  assert.equal(p.ctx.due(7), '07');
  assert.equal(p.interni('moduli/liste.js').due(7), '07');
  assert.throws(() => p.ctx.riempi, /riempi is a name of several modules/);
  assert.equal(typeof p.interni('moduli/finestra.js').riempi, 'function');
});
