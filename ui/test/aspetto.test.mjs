// What the page says and shows when a search finds nothing, how many tag
// chips of a row are shown whole, and the fixed texts of the sheets.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { carica, rigaDi, TASSONOMIA } from './carica.mjs';

async function pagina() {
  const p = await carica();
  p.run(`TAG = ${JSON.stringify(TASSONOMIA)}`);
  return p;
}

test('a search or a tag filter that matches nothing is said in the counter', async () => {
  const p = await pagina();
  const righe = [rigaDi({ slot: 1, tags: ['type.pad'] }), rigaDi({ slot: 2 }), rigaDi({ slot: 3 })];
  p.run(`righeQvr = ${JSON.stringify(righe)}`);
  const casi = [
    ['zzz', [], 0, 'none of 3 match'],
    ['', ['type.bass'], 0, 'none of 3 match'],
    ['', ['type.pad'], 1, '1 of 3 shown'],
    ['p00', [], 3, '3 of 3 shown'],
  ];
  for (const [q, tag, n, atteso] of casi) {
    p.run(`FILTRI.qvr = new Set(${JSON.stringify(tag)})`);
    assert.equal(p.ctx.testoCntQvr(true, n, q), atteso, atteso);
  }
});

test('the pane says what found nothing', async () => {
  const p = await pagina();
  const casi = [
    ['zzz', 0, 'No Program matches “zzz”.'],
    ['  <b> ', 0, 'No Program matches “<b>”.'],
    ['', 1, 'No Program matches the chosen tag.'],
    ['', 2, 'No Program matches the chosen tags.'],
    ['pad', 2, 'No Program matches “pad” with the chosen tags.'],
  ];
  for (const [q, tag, atteso] of casi) assert.equal(p.ctx.testoNessuno(q, tag), atteso, atteso);
  // drawn through esc
  assert.equal(p.ctx.nessunoHtml('<b>', 0), '<div class="nessuno">No Program matches “&lt;b&gt;”.</div>');
});

test('chips are shown whole from the first, with room for "+N" when some do not fit', async () => {
  const p = await pagina();
  const casi = [
    // widths, room, gap, width of "+N", shown
    [[30, 30, 30], 100, 4, 20, 3],
    [[30, 30, 30], 98, 4, 20, 3],
    [[30, 30, 30], 97, 4, 20, 2],
    [[30, 30, 30], 60, 4, 20, 1],
    [[30, 30, 30], 40, 4, 20, 0],
    [[80], 60, 4, 20, 0],
    [[], 10, 4, 20, 0],
    [[10, 10], 0, 4, 20, 0],
  ];
  for (const [larghezze, spazio, gap, piu, atteso] of casi) {
    assert.equal(p.ctx.chipInteri(larghezze, spazio, gap, piu), atteso, JSON.stringify([larghezze, spazio]));
  }
});

// Rows of a list as the chip fitting reads them: each layout read counted
// (a chip is 10 px a letter, "+N" 30 px, a cell as wide as said).
function banco(p) {
  const letture = { n: 0 };
  const pezzo = (classe, testo, larga) => {
    const x = { className: classe, textContent: testo, hidden: false };
    Object.defineProperty(x, 'offsetWidth', { get() { letture.n++; return larga(); } });
    x.remove = () => { const f = x.padre.children; f.splice(f.indexOf(x), 1); };
    return x;
  };
  p.ctx.document.createElement = () => pezzo('', '', () => 30);
  const lista = {};
  const riga = (etichette, larga, cambia = false) => {
    const c = { children: [] };
    c.append = (x) => { x.padre = c; c.children.push(x); };
    for (const e of etichette) c.append(pezzo('tag', e, () => e.length * 10));
    c.querySelector = (sel) => (sel === '.tag.piu' ? c.children.find((x) => x.className === 'tag piu') ?? null : null);
    c.larga = larga;
    Object.defineProperty(c, 'clientWidth', { get() { letture.n++; return c.larga; } });
    const r = { parentElement: lista, querySelectorAll: () => [c], querySelector: (sel) => (cambia && sel.includes('cambia') ? {} : null) };
    c.parentElement = r;
    return r;
  };
  const visti = (r) => r.querySelectorAll()[0].children.filter((x) => !x.hidden).map((x) => x.textContent);
  return { letture, lista, riga, visti };
}

test('fitting the chips of new rows reads no layout once the widths are known', async () => {
  const p = await pagina();
  const { letture, lista, riga, visti } = banco(p);
  const prima = [riga(['PAD', 'DARK'], 100), riga(['LEAD', 'SOFT', 'BASS'], 140, true)];
  p.ctx.adattaRighe(prima);
  assert.ok(letture.n > 0, 'the first rows are measured');
  assert.deepEqual(prima.map(visti), [['PAD', 'DARK'], ['LEAD', 'SOFT', 'BASS']]);

  letture.n = 0;
  const nuove = [riga(['DARK', 'PAD', 'SOFT'], 100), riga(['BASS', 'LEAD', 'SOFT', 'PAD'], 140, true), riga(['PAD'], 100)];
  p.ctx.adattaRighe(nuove);
  assert.equal(letture.n, 0, 'new rows with labels and cells already measured read nothing');
  assert.deepEqual(nuove.map(visti), [['DARK', 'PAD', '+1'], ['BASS', 'LEAD', '+2'], ['PAD']]);

  letture.n = 0;
  p.ctx.adattaRighe([riga(['ARPEGGIO'], 100)]);
  assert.ok(letture.n > 0, 'a label never measured is measured');

  // The list or its columns changed width: measured again, at the new width.
  lista.querySelectorAll = () => nuove.map((r) => r.querySelectorAll()[0]);
  for (const r of nuove) r.querySelectorAll()[0].larga = 70;
  letture.n = 0;
  p.ctx.adattaTag(lista);
  assert.ok(letture.n > 0);
  assert.deepEqual(nuove.map(visti), [['DARK', '+2'], ['BASS', '+3'], ['PAD']]);
  letture.n = 0;
  const dopo = riga(['DARK', 'PAD', 'LEAD'], 70);
  p.ctx.adattaRighe([dopo]);
  assert.equal(letture.n, 0);
  assert.deepEqual(visti(dopo), ['DARK', '+2']);
});

test('a drawing that may not lay the page out fits only rows whose widths are known, and says so', async () => {
  const p = await pagina();
  const { letture, riga, visti } = banco(p);
  const ignota = riga(['PAD', 'DARK', 'SOFT'], 70);
  assert.equal(p.ctx.adattaRighe([ignota], false), false);
  assert.equal(letture.n, 0, 'nothing measured');
  assert.deepEqual(visti(ignota), ['PAD', 'DARK', 'SOFT'], 'left as drawn');

  assert.equal(p.ctx.adattaRighe([ignota], true), true);
  assert.ok(letture.n > 0);
  assert.deepEqual(visti(ignota), ['PAD', '+2']);

  letture.n = 0;
  const nota = riga(['DARK', 'PAD', 'SOFT'], 70);
  assert.equal(p.ctx.adattaRighe([nota], false), true);
  assert.equal(letture.n, 0);
  assert.deepEqual(visti(nota), ['DARK', '+2']);
  assert.equal(p.ctx.adattaRighe([riga(['DARK'], 70, true)], false), false, 'a kind of cell not measured in that list');
});

test('the working-folder sheet names the three folders as the user sees them', () => {
  const qui = path.dirname(fileURLToPath(import.meta.url));
  const html = fs.readFileSync(path.join(qui, '..', 'index.html'), 'utf8');
  assert.ok(html.includes('<p class="sh-p nota">Three folders are created inside it: <b>Exports</b>, <b>Imports</b>, '
    + '<b>Packs</b>. You can reorganise them later however you like.</p>'));
});
