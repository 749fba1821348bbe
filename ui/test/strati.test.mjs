// The check of the page's layers (strati.mjs, run as ui.layers) over small
// made-up pages: what it lets through and each fault it must name.
import test from 'node:test';
import assert from 'node:assert/strict';
import { esamina } from './strati.mjs';

const modulo = (nome, strato, ...importa) => ({
  nome: `moduli/${nome}.js`,
  testo: `${strato === null ? '// no layer here' : `// Layer: ${strato}.`}\n// what it does\n\n`
    + importa.map((b, i) => `import { f${i} } from './${b}.js';\n`).join('')
    + 'export const x = 1;\n',
});

test('imports downward and within a layer pass; every fault is named', () => {
  const casi = [
    {
      nome: 'downward and sideways',
      pagina: [modulo('a', 'base'), modulo('b', 'drawing', 'a'), modulo('c', 'drawing', 'b', 'a'), modulo('d', 'root', 'c')],
      errori: [],
    },
    {
      nome: 'exactly one layer up',
      pagina: [modulo('a', 'sheets', 'b'), modulo('b', 'flows')],
      errori: [/^moduli\/a\.js \(sheets\) imports moduli\/b\.js \(flows\), a higher layer$/],
    },
    {
      nome: 'upward',
      pagina: [modulo('a', 'drawing', 'b'), modulo('b', 'flows')],
      errori: [/^moduli\/a\.js \(drawing\) imports moduli\/b\.js \(flows\), a higher layer$/],
    },
    {
      nome: 'a cycle inside one layer',
      pagina: [modulo('a', 'flows', 'b'), modulo('b', 'flows', 'c'), modulo('c', 'flows', 'a'), modulo('d', 'flows', 'a')],
      errori: [/^import cycle: moduli\/a\.js → moduli\/b\.js → moduli\/c\.js → moduli\/a\.js$/],
    },
    {
      nome: 'no layer named',
      pagina: [modulo('a', null), modulo('b', 'base', 'a')],
      errori: [/^moduli\/a\.js: the first line does not name the module's layer/],
    },
    {
      nome: 'not a layer',
      pagina: [modulo('a', 'widgets')],
      errori: [/^moduli\/a\.js: "widgets" is not a layer/],
    },
    {
      nome: 'a module that is not the page\'s',
      pagina: [modulo('a', 'base', 'gone')],
      errori: [/^moduli\/a\.js: imports \.\/gone\.js, which is not one of the page's modules$/],
    },
  ];
  for (const c of casi) {
    const { errori } = esamina(c.pagina);
    assert.equal(errori.length, c.errori.length, `${c.nome}: ${errori.join('; ')}`);
    c.errori.forEach((r, i) => assert.match(errori[i], r, c.nome));
  }
});

test('imports over several lines, namespaces and re-exports are edges; a dynamic import is refused', () => {
  const pagina = [
    {
      nome: 'moduli/a.js',
      testo: "// Layer: base.\nimport {\n  x,\n  y,\n} from './b.js';\nimport * as c from './c.js';\nexport { z } from './d.js';\n",
    },
    ...['b', 'c', 'd'].map((n) => modulo(n, 'drawing')),
    { nome: 'moduli/e.js', testo: "// Layer: root.\nconst m = import('./a.js');\n" },
  ];
  const { errori, grafo } = esamina(pagina);
  assert.deepEqual(grafo.get('moduli/a.js').importa, ['moduli/b.js', 'moduli/c.js', 'moduli/d.js']);
  assert.equal(errori.filter((e) => e.includes('a higher layer')).length, 3);
  assert.ok(errori.includes('moduli/e.js: a dynamic import() hides an edge of the graph'), errori.join('; '));
});
