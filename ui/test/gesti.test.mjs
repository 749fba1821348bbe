// Selection, keys, actions, shortcuts and drops: the pure rules behind the
// gestures, and the actions against a shell that answers from a table.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager', menu_prende_i_tasti: false,
};

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

async function pagina(risposte = {}) {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' }, ...risposte });
  const p = await carica({ shell: s });
  await settle();
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  s.chiamate.length = 0;
  return { ...p, s, chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd) };
}

const insieme = (s) => [...s];

test('the click grammar: plain, Ctrl toggles, Shift ranges over shown rows only', async () => {
  const { ctx } = await carica();
  const righe = [1, 2, 3, 5, 8, 13];
  const casi = [
    { nome: 'plain', sel: [2], anc: 2, k: 8, mod: {}, sel2: [8], anc2: 8 },
    { nome: 'Ctrl adds', sel: [2], anc: 2, k: 8, mod: { ctrl: true }, sel2: [2, 8], anc2: 8 },
    { nome: 'Ctrl on the only row empties, anchor stays', sel: [5], anc: 5, k: 5, mod: { ctrl: true }, sel2: [], anc2: 5 },
    { nome: 'Shift down', sel: [2], anc: 2, k: 8, mod: { shift: true }, sel2: [2, 3, 5, 8], anc2: 2 },
    { nome: 'Shift up keeps display order', sel: [8], anc: 8, k: 2, mod: { shift: true }, sel2: [2, 3, 5, 8], anc2: 8 },
    { nome: 'Shift with the anchor filtered out', sel: [4], anc: 4, k: 8, mod: { shift: true }, sel2: [4], anc2: 4 },
    { nome: 'Shift without an anchor is a click', sel: [], anc: null, k: 3, mod: { shift: true }, sel2: [3], anc2: 3 },
  ];
  for (const c of casi) {
    const r = ctx.dopoClic(new Set(c.sel), c.anc, c.k, righe, c.mod);
    assert.deepEqual(insieme(r.scelti), c.sel2, c.nome);
    assert.equal(r.ancora, c.anc2, c.nome);
  }
});

test('keyboard moves: clamped to the shown rows, from the first row without an anchor', async () => {
  const { ctx } = await carica();
  const righe = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23];
  const d = ctx.DELTA_TASTI;
  const casi = [
    { anc: 22, delta: d.PageDown, atteso: 23, nome: 'PageDown from the second-last row' },
    { anc: 3, delta: d.PageUp, atteso: 0 },
    { anc: 3, delta: d.End, atteso: 23 },
    { anc: 17, delta: d.Home, atteso: 0 },
    { anc: null, delta: d.ArrowDown, atteso: 0, nome: 'no anchor: down lands on the first row' },
    { anc: null, delta: d.ArrowUp, atteso: 0 },
    { anc: 99, delta: d.ArrowDown, atteso: 0, nome: 'anchor not shown' },
    { anc: 4, delta: d.ArrowDown, atteso: 5 },
  ];
  for (const c of casi) assert.equal(ctx.passoSelezione(righe, c.anc, c.delta), c.atteso, c.nome ?? `${c.anc} ${c.delta}`);
  assert.equal(ctx.passoSelezione([], null, d.End), null, 'End with no rows');
});

test('Shift with arrows adds only the row reached; plain moves replace the selection', async () => {
  const p = await pagina({ bilancio: { da_scrivere: 0 }, aggiorna_undo: null });
  p.ctx.righeQvr = [0, 1, 2, 3, 4].map((slot) => rigaDi({ slot }));
  p.ctx.scollegato = false;
  p.el('cerca').value = '';
  p.ctx.disegna();
  p.ctx.selezione = new Set([1]);
  p.ctx.ancora = 1;
  p.ctx.muoviSelezione(1, true);
  p.ctx.muoviSelezione(1, true);
  assert.deepEqual(insieme(p.ctx.selezione), [1, 2, 3]);
  p.ctx.muoviSelezione(-1, true);
  assert.deepEqual(insieme(p.ctx.selezione), [1, 2, 3], 'the opposite key does not shrink it');
  assert.equal(p.ctx.ancora, 2);
  p.ctx.muoviSelezione(-1, false);
  assert.deepEqual(insieme(p.ctx.selezione), [1]);
  assert.equal(p.ctx.fuoco, 'qvr');
});

test('type-to-jump: a second letter within a second narrows, a pause starts again', async () => {
  const { ctx } = await carica();
  assert.equal(ctx.digita('p', 1000, 'a', 1900), 'pa');
  assert.equal(ctx.digita('pa', 1000, 'a', 2001), 'a');
  const righe = [
    rigaDi({ slot: 1, nome: 'Organ' }),
    rigaDi({ slot: 2, nome: 'Old', nome_dopo: 'PAD wide' }),
    rigaDi({ slot: 3, nome: 'Pad' }),
    rigaDi({ slot: 4, nome: null }),
  ];
  assert.equal(ctx.primoCheInizia(righe, 'pa').slot, 2, 'the pending name, any case');
  assert.equal(ctx.primoCheInizia(righe, 'old'), null, 'the old name no longer counts');
  assert.equal(ctx.primoCheInizia(righe, 'org').slot, 1);
  assert.equal(ctx.primoCheInizia(righe, 'x'), null);
});

test('the rename counter: amber from 14, red and refused above 16', async () => {
  const { ctx } = await carica();
  const casi = [
    [12, '12/16', 'conta', false], [13, '13/16', 'conta', false], [14, '14/16', 'conta quasi', false],
    [16, '16/16', 'conta quasi', false], [17, '17/16', 'conta pieno', true], [24, '24/16', 'conta pieno', true],
  ];
  for (const [n, testo, classe, troppo] of casi) assert.deepEqual({ ...ctx.contaNome(n) }, { testo, classe, troppo }, String(n));
});

test('the Set List name field counts its characters as a Program\'s does, and saves what it holds', async () => {
  const p = await pagina({
    lista_nome: ({ numero, nome }) => ({ liste: [{ numero, nome, quante: 0, voci: [] }], mai_lette: false, riparate: [] }),
    liste_da_scrivere: [],
  });
  p.ctx.LISTE = { liste: [{ numero: 2, nome: 'Encore', quante: 0, voci: [] }], mai_lette: false, riparate: [] };
  p.ctx.listaScelta = 2;
  // The chosen row's name cell, and the elements the page puts in it.
  p.run(`
    globalThis.cellaProva = {
      figli: [], classi: new Set(), textContent: 'Encore',
      classList: { add: (c) => cellaProva.classi.add(c), remove: (c) => cellaProva.classi.delete(c) },
      querySelector: () => null,
      appendChild(e) { this.figli.push(e); },
    };
    document.querySelector = (sel) => (sel.includes('riga-lista[data-lista="2"]') ? { querySelector: () => cellaProva } : null);
    document.createElement = (tag) => ({ tag, ascolti: {}, addEventListener(t, f) { this.ascolti[t] = f; }, focus() {}, select() {} });
  `);
  p.ctx.rinominaLista();
  const cella = p.run('cellaProva');
  const [campo, conta] = cella.figli;
  assert.equal(campo.tag, 'input');
  assert.equal(campo.maxLength, 16);
  assert.equal(conta.tag, 'span');
  assert.ok(cella.classi.has('con-conta'));
  const casi = [['Encore', '6/16', 'conta'], ['Encore and more', '15/16', 'conta quasi'], ['', '0/16', 'conta']];
  for (const [valore, testo, classe] of casi) {
    campo.value = valore;
    campo.ascolti.input();
    assert.deepEqual([conta.textContent, conta.className], [testo, classe], valore);
  }
  campo.value = 'Second encore!';
  campo.ascolti.keydown({ key: 'Enter', preventDefault() {}, stopPropagation() {} });
  await settle();
  assert.deepEqual(p.chiamate('lista_nome').map((c) => c[1]), [{ numero: 2, nome: 'Second encore!' }]);
});

test('shortcuts: looked up only with Ctrl or Cmd, never with Alt, in a field, or while the menu takes the keys', async () => {
  const { ctx } = await carica();
  const tasto = (key, m = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...m });
  const casi = [
    [tasto('z', { ctrlKey: true }), LIMITI, false, 'undo'],
    [tasto('Z', { ctrlKey: true, shiftKey: true }), LIMITI, false, 'rifai'],
    [tasto('R', { ctrlKey: true }), LIMITI, false, 'leggi'],
    [tasto('s', { metaKey: true }), LIMITI, false, 'sync'],
    [tasto('2', { ctrlKey: true }), LIMITI, false, 'vista_liste'],
    [tasto('c', { ctrlKey: true }), LIMITI, false, null],
    [tasto('s', { ctrlKey: true, altKey: true }), LIMITI, false, null],
    [tasto('s'), LIMITI, false, null],
    [tasto('a', { ctrlKey: true }), LIMITI, true, null],
    [tasto('z', { ctrlKey: true }), { ...LIMITI, menu_prende_i_tasti: true }, false, null],
    [tasto('z', { ctrlKey: true }), { posizioni: 0 }, false, null],
  ];
  for (const [ev, limiti, campo, atteso] of casi) {
    assert.equal(ctx.scorciatoia(ev, limiti, campo), atteso, `${ev.key} ${JSON.stringify(ev)} ${campo}`);
  }
  assert.equal(Object.keys(ctx.SCORCIATOIE).length, 12);
});

test('the row menu: Ctrl hints off the Mac, Replace as the folder selection allows, Discard only when pending', async () => {
  const { ctx } = await carica();
  const r = rigaDi({ slot: 9 });
  const linux = ctx.vociContesto(r, [], false);
  assert.match(linux, /<kbd class="kbd">Ctrl\+T<\/kbd>/);
  assert.match(linux, /<kbd class="kbd">Ctrl\+M<\/kbd>/);
  assert.match(ctx.vociContesto(r, [], true), /⌘T/);
  assert.match(linux, /<div class="mi dis" data-az=""><span>Replace from the folder<\/span>/);
  assert.match(linux, /<div class="mi dis" data-az=""><span>Discard My Changes<\/span>/);
  assert.match(ctx.vociContesto(rigaDi({ slot: 9, stato: 'nome' }), [], false), /<div class="mi" data-az="scarta">/);
  const due = [rigaDi({ slot: 3, nome: 'A' }), rigaDi({ slot: 4, nome: 'B' })];
  assert.match(ctx.vociContesto(r, due, false), /data-az="metti"><span>Replace with <b>2 Programs<\/b> from the folder/);
  assert.match(ctx.vociContesto(r, [rigaDi({ slot: 3, nome: 'Lo <b>' })], false), /Replace with <b>Lo &lt;b&gt;<\/b>/);
  assert.match(ctx.vociContesto(r, [rigaDi({ slot: 3, nome: '', etichetta: 'P003' })], false), /Replace with <b>P003<\/b>/);
});

test('drop zones, auto-scroll steps and the insertion notes', async () => {
  const { ctx } = await carica();
  assert.deepEqual([0, 0.24, 0.25, 0.5, 0.75, 0.76, 1].map(ctx.zonaRiga),
    ['sopra', 'sopra', 'sostituisci', 'sostituisci', 'sostituisci', 'sotto', 'sotto']);
  // a list from 100 to 500
  const scorre = [[300, 0], [130, 0], [129, -1], [100, -10], [470, 0], [471, 1], [500, 10], [540, 24]];
  for (const [y, passo] of scorre) assert.equal(ctx.passoScorrimento(y, 100, 500), passo, `y ${y}`);

  const note = [
    [{ da: 'qvr', slot: 11, preso: 20, quanti: 1 }, 'insert · 9 change number'],
    [{ da: 'qvr', slot: 10, preso: 5, quanti: 1 }, 'insert · 4 change number'],
    [{ da: 'qvr', slot: 6, preso: 5, quanti: 1 }, 'insert · nothing shifts'],
    [{ da: 'qvr', slot: 5, preso: 5, quanti: 1 }, 'insert · nothing shifts'],
    [{ da: 'qvr', slot: 11, preso: 20, quanti: 3, ultimo: 499 }, '3 Programs · move to 011–013 · they swap places'],
    [{ da: 'qvr', slot: 498, preso: 20, quanti: 3, ultimo: 499 }, '3 Programs · would run past 499'],
    [{ da: 'loc', slot: 40, preso: 2, quanti: 1, conto: 0 }, 'insert · nothing shifts'],
    [{ da: 'loc', slot: 40, preso: 2, quanti: 2, conto: 5 }, '2 Programs · insert · 5 change number'],
    [{ da: 'loc', slot: 40, preso: 2, quanti: 2, conto: null }, '2 Programs · insert · not enough free slots'],
  ];
  for (const [a, nota] of note) assert.equal(ctx.notaInserimento(a), nota, JSON.stringify(a));
});

test('what a drop sends', async () => {
  const { ctx } = await carica();
  const casi = [
    { t: { pannello: 'qvr', slot: 20, gruppo: [20] }, b: { modo: 'inserisci', slot: 11 },
      atteso: { cmd: 'sposta', args: { da: 20, a: 11, inserisci: true }, scelta: [11] } },
    { t: { pannello: 'qvr', slot: 5, gruppo: [5] }, b: { modo: 'inserisci', slot: 10 },
      atteso: { cmd: 'sposta', args: { da: 5, a: 9, inserisci: true }, scelta: [9] } },
    { t: { pannello: 'qvr', slot: 5, gruppo: [5] }, b: { modo: 'inserisci', slot: 5 }, atteso: { nulla: true } },
    { t: { pannello: 'qvr', slot: 5, gruppo: [5] }, b: { modo: 'inserisci', slot: 6 }, atteso: { nulla: true } },
    { t: { pannello: 'qvr', slot: 5, gruppo: [5] }, b: { modo: 'sostituisci', slot: 5 }, atteso: { nulla: true } },
    { t: { pannello: 'qvr', slot: 5, gruppo: [5] }, b: { modo: 'sostituisci', slot: 30 },
      atteso: { cmd: 'sposta_molti', args: { da: [5], a: 30 }, scelta: [30] } },
    { t: { pannello: 'qvr', slot: 4, gruppo: [2, 4, 7] }, b: { modo: 'inserisci', slot: 11 },
      atteso: { cmd: 'sposta_molti', args: { da: [2, 4, 7], a: 11 }, scelta: [11, 12, 13] } },
    { t: { pannello: 'loc', slot: 3, gruppo: [3, 8] }, b: { modo: 'sostituisci', slot: 0 },
      atteso: { cmd: 'metti_molti', args: { destinazione: 0, sorgenti: [3, 8] }, scelta: [0, 1] } },
    { t: { pannello: 'loc', slot: 3, gruppo: [3] }, b: { modo: 'inserisci', slot: 40 },
      atteso: { cmd: 'inserisci_molti', args: { destinazione: 40, sorgenti: [3] }, scelta: [40] } },
  ];
  for (const c of casi) assert.deepEqual(JSON.parse(JSON.stringify(ctx.esitoLascia(c.t, c.b))), c.atteso, JSON.stringify(c));
  assert.deepEqual({ ...ctx.testoFantasma([7], 7, ['Zephyr']) }, { n: 'P007', nm: 'Zephyr' });
  assert.deepEqual({ ...ctx.testoFantasma([3, 7, 9], 7, ['Low']) }, { n: '3', nm: 'Low and 2 more' });
  assert.equal(ctx.nomeDi(rigaDi({ nome: 'Old', nome_dopo: '' })), '');
  assert.equal(ctx.nomeDi(rigaDi({ nome: '', etichetta: 'P004' })), 'P004');
});

test('actions: the target slot, the notices, and nothing at all while the working overlay shows', async () => {
  const p = await pagina({
    scarta: [rigaDi({ slot: 1 })], bilancio: { da_scrivere: 0 }, aggiorna_undo: null,
    annulla: new Error('nothing to undo'), copia_adesso: { posizioni: 500, id: '2026-12-15_11-51-07', quando: '15-12-2026 11:51' },
  });
  // earliest selected is 12, the anchor 3, the pointed row 9
  p.ctx.selezione = new Set([12, 3, 9]);
  p.ctx.ancora = 3;
  await p.ctx.azione('scarta', 9);
  await p.ctx.azione('scarta');
  p.ctx.ancora = null;
  await p.ctx.azione('scarta');
  p.ctx.selezione = new Set();
  await p.ctx.azione('scarta');
  assert.deepEqual(p.chiamate('scarta').map((c) => c[1].slot), [9, 3, 12, null]);

  await p.ctx.azione('undo');
  assert.equal(p.el('piedeDx').innerHTML, 'nothing to undo');
  await p.ctx.azione('esporta_scelti');
  assert.equal(p.el('piedeDx').innerHTML, 'select some Programs first');
  assert.equal(p.chiamate('plugin:dialog|open').length, 0);

  p.el('lavoro').hidden = false;
  const prima = p.s.chiamate.length;
  for (const id of ['scarta', 'undo', 'backup', 'leggi', 'apri_export', 'manuale']) await p.ctx.azione(id);
  assert.equal(p.s.chiamate.length, prima, 'no command while the overlay shows');
  p.el('lavoro').hidden = true;
  await p.ctx.azione('backup');
  assert.equal(p.el('esitoTitolo').textContent, 'Backup taken');
  assert.equal(p.el('esitoTesto').textContent, '500 slots, saved as backup 15-12-2026 11:51.');
});

test('a command acts on the highlighted rows, never on an anchor a Ctrl+click took out of them', async () => {
  const righe = [10, 11, 12].map((slot) => rigaDi({ slot }));
  const p = await pagina({ scarta: righe, bilancio: { da_scrivere: 0 }, aggiorna_undo: null });
  p.run(`righeQvr = ${JSON.stringify(righe)}`);
  const casi = [
    // the selection in the order made, the anchor, the row acted on
    [[10, 11, 12], 12, 12],
    [[10, 11], 12, 10],
    [[11, 10], 12, 11],
    [[], 12, null],
  ];
  for (const [scelti, ancora, atteso] of casi) {
    const cosa = `${scelti} anchor ${ancora}`;
    p.ctx.selezione = new Set(scelti);
    p.ctx.ancora = ancora;
    for (const foglio of ['sheetTag', 'sheetSposta']) p.el(foglio).dataset.slot = '';
    // each sheet closed before the next command: none opens over another
    await p.ctx.azione('tag');
    p.ctx.chiudiFogli();
    await p.ctx.azione('sposta');
    p.ctx.chiudiFogli();
    await p.ctx.azione('scarta');
    const aperto = (foglio) => (p.el(foglio).dataset.slot === '' ? null : Number(p.el(foglio).dataset.slot));
    assert.equal(aperto('sheetTag'), atteso, `Tags, ${cosa}`);
    assert.equal(aperto('sheetSposta'), atteso, `Move, ${cosa}`);
    assert.equal(p.chiamate('scarta').pop()[1].slot, atteso, `Discard, ${cosa}`);
  }
});

// A field that records its listeners, for events fired by hand.
function campoFinto() {
  const ascolti = new Map();
  return {
    value: 'Enc',
    addEventListener: (tipo, fn) => ascolti.set(tipo, [...(ascolti.get(tipo) ?? []), fn]),
    focus() {},
    select() {},
    lancia(tipo, key = '') {
      for (const fn of ascolti.get(tipo) ?? []) fn({ key, preventDefault() {}, stopPropagation() {} });
    },
  };
}

test('a rename field stays open while its own menu holds the focus, and closes once on any real leaving', async () => {
  const { ctx } = await carica();
  // Each step is an event; a blur says where the focus went: 'fuori' out of
  // the page (a menu or another window: the field stays the page's focused
  // element), 'altrove' to another element of the page. A key is named.
  const menu = [['contextmenu'], ['blur', 'fuori'], ['focus']];
  const casi = [
    { nome: 'its menu closes, then Enter', passi: [...menu, ['keydown', 'Enter']], atteso: ['salva'] },
    { nome: 'its menu closes, then Escape', passi: [...menu, ['keydown', 'Escape']], atteso: ['annulla'] },
    { nome: 'its menu closes, then a click elsewhere', passi: [...menu, ['blur', 'altrove']], atteso: ['allaPerdita'] },
    { nome: 'a click elsewhere in the page', passi: [['blur', 'altrove']], atteso: ['allaPerdita'] },
    { nome: 'another window, no menu', passi: [['blur', 'fuori']], atteso: ['allaPerdita'] },
    { nome: 'its menu asked for, the focus moved in the page', passi: [['contextmenu'], ['blur', 'altrove'], ['keydown', 'Enter']], atteso: ['allaPerdita'] },
  ];
  for (const { nome, passi, atteso } of casi) {
    const campo = campoFinto();
    const chiamati = [];
    ctx.campoRinomina(campo, {
      salva: () => chiamati.push('salva'),
      annulla: () => chiamati.push('annulla'),
      allaPerdita: () => chiamati.push('allaPerdita'),
    });
    for (const [tipo, dettaglio = ''] of passi) {
      ctx.document.activeElement = dettaglio === 'altrove' ? null : campo;
      campo.lancia(tipo, tipo === 'keydown' ? dettaglio : '');
    }
    assert.deepEqual(chiamati, atteso, nome);
  }
});

test('files dropped on the window: counted, skipped ones named, the notice says where they went', async () => {
  const { ctx } = await carica();
  const t = ctx.testoImportati({ righe: [1, 2, 3, 4], saltati: 1, copiati: 2, cartella: '/w/Imports' });
  assert.equal(t.cnt, '4 files · 1 skipped');
  assert.equal(t.avviso, '2 copied into <b>Imports</b> and listed on the right — drag them onto the Quiverel where you want them');
  assert.equal(ctx.testoImportati({ righe: [1], saltati: 0, copiati: 1 }).cnt, '1 file');
});

test('one file dropped is "it", more are "them"', async () => {
  const { ctx } = await carica();
  assert.equal(ctx.testoImportati({ righe: [1], saltati: 0, copiati: 1 }).avviso,
    '1 copied into <b>Imports</b> and listed on the right — drag it onto the Quiverel where you want it');
  assert.equal(ctx.testoImportati({ righe: [1, 2], saltati: 1, copiati: 2 }).avviso,
    '2 copied into <b>Imports</b> and listed on the right — drag them onto the Quiverel where you want them');
});

// Right after a drop the pane is what a visit to Imports shows: its files,
// the way up, the folder rows counted anew; no row of the folder shown
// before, nor a dropped file loose beside them.
test('after a drop the folder pane lists Imports as any visit to it does', async () => {
  const W = { radice: '/w', exports: '/w/Exports', imports: '/w/Imports', packs: '/w/Packs' };
  let importati = 0;
  const cartelle = (n) => [{ nome: 'Exports', percorso: '/w/Exports', quanti: 0 },
    { nome: 'Imports', percorso: '/w/Imports', quanti: n }];
  const elenchi = {
    '/w': () => ({ cartella: '/w', righe: [], saltati: 0, rinominati: [], cartelle: cartelle(importati), su: null,
      briciole: ['w'] }),
    '/w/Imports': () => ({ cartella: '/w/Imports', righe: [rigaDi({ slot: 1000, etichetta: '', nome: 'Warm Pad' })],
      saltati: 0, rinominati: [], cartelle: [], su: '/w', briciole: ['w', 'Imports'] }),
  };
  const p = await pagina({
    cartella_stato: { scelta: W, proposta: '/w' },
    apri_cartella: (a) => elenchi[a.percorso](),
    importa_file: () => {
      importati = 1;
      return { cartella: '1 dropped file', righe: [rigaDi({ slot: 0, nome: 'Warm Pad' })], saltati: 0, scartati: [],
        copiati: 1, rinominati: [], cartelle: [], su: null, briciole: [] };
    },
  });
  await p.ctx.apriPercorso('/w');
  assert.deepEqual(p.run('LOC_CARTELLE').map((c) => `${c.nome} ${c.quanti}`), ['Exports 0', 'Imports 0']);

  await p.ctx.importaLasciati(['/giu/Warm Pad.quiverel']);
  assert.deepEqual(p.chiamate('apri_cartella').at(-1)[1], { percorso: '/w/Imports' });
  assert.equal(p.run('cartellaMostrata'), '/w/Imports');
  assert.equal(p.run('LOC_SU'), '/w');
  assert.deepEqual(p.run('LOC_CARTELLE').length, 0);
  assert.deepEqual(p.run('righeLoc').map((r) => [r.etichetta, r.nome]), [['', 'Warm Pad']]);
  assert.equal(p.el('cntLoc').textContent, 'w › Imports · 1 Program');
  assert.doesNotMatch(p.el('listaLoc').innerHTML, /P000/);
  assert.equal(p.run('avvisoPiede')?.html,
    '1 copied into <b>Imports</b> and listed on the right — drag it onto the Quiverel where you want it');
  // Back up, the folder row counts what came in.
  await p.ctx.apriPercorso('/w');
  assert.deepEqual(p.run('LOC_CARTELLE').map((c) => `${c.nome} ${c.quanti}`), ['Exports 0', 'Imports 1']);

  // A file of the working folder itself is used where it lies: the pane
  // shows the drop as answered, with nothing of the folder shown before.
  await p.ctx.importaLasciati(['/w/Banks/Bass.quiverel']);
  assert.equal(p.run('cartellaMostrata'), '1 dropped file');
  assert.deepEqual(p.run('LOC_CARTELLE'), []);
  assert.equal(p.run('LOC_SU'), null);
  assert.equal(p.el('cntLoc').textContent, '1 file');
});

// A long listing's rows come in pieces after the first, asked of the
// answer that numbered them, and the pane is drawn whole. After a drop
// into Imports only the listing of Imports sends its rows: the drop's own
// never cross.
test('a long listing is taken in pieces; a drop into Imports takes only the listing\'s', async () => {
  const W = { radice: '/w', exports: '/w/Exports', imports: '/w/Imports', packs: '/w/Packs' };
  const tutte = Array.from({ length: 2500 }, (_, i) => rigaDi({ slot: 1000 + i, etichetta: '', nome: `Pad ${i}` }));
  const pezzo = (elenco, da) => tutte.slice(da, da + 1000).map((r) => ({ ...r, elenco }));
  const p = await pagina({
    cartella_stato: { scelta: W, proposta: '/w' },
    apri_cartella: () => ({ cartella: '/w/Imports', righe: pezzo(7, 0), saltati: 0, rinominati: [], cartelle: [],
      su: '/w', briciole: ['w', 'Imports'], righe_in_tutto: 2500, elenco: 7 }),
    importa_file: () => ({ cartella: '2500 dropped files', righe: pezzo(8, 0), saltati: 0, scartati: [], copiati: 2500,
      rinominati: [], cartelle: [], su: null, briciole: [], righe_in_tutto: 2500, elenco: 8 }),
    righe_cartella: (a) => pezzo(a.elenco, a.da),
  });
  await p.ctx.apriPercorso('/w/Imports');
  assert.deepEqual(p.chiamate('righe_cartella').map((c) => c[1]), [{ elenco: 7, da: 1000 }, { elenco: 7, da: 2000 }]);
  assert.deepEqual(p.run('righeLoc').map((r) => r.nome), tutte.map((r) => r.nome));
  assert.ok(p.run('righeLoc').every((r) => r.elenco === 7));
  assert.equal(p.el('cntLoc').textContent, 'w › Imports · 2500 Programs');

  const prima = p.chiamate('righe_cartella').length;
  await p.ctx.importaLasciati(['/giu/Pad.quiverel']);
  const dopo = p.chiamate('righe_cartella').slice(prima).map((c) => c[1].elenco);
  assert.deepEqual(dopo, [7, 7], 'only the listing of Imports is asked for its rows');
  assert.equal(p.run('righeLoc').length, 2500);
});

// A drop shown as answered takes its rows whole before it is drawn; a
// piece that does not come leaves the pane as it was and says why.
test('a drop shown as answered takes its rows in pieces; a piece refused leaves the pane as it was', async () => {
  const W = { radice: '/w', exports: '/w/Exports', imports: '/w/Imports', packs: '/w/Packs' };
  const tutte = Array.from({ length: 1500 }, (_, i) => rigaDi({ slot: i, nome: `Bass ${i}` }));
  let rifiuta = false;
  const p = await pagina({
    cartella_stato: { scelta: W, proposta: '/w' },
    importa_file: () => ({ cartella: '1500 dropped files', righe: tutte.slice(0, 1000), saltati: 0, scartati: [],
      copiati: 0, rinominati: [], cartelle: [], su: null, briciole: [], righe_in_tutto: 1500, elenco: 3 }),
    righe_cartella: (a) => {
      if (rifiuta) return new Error('the folder pane was listed again meanwhile: open the folder again');
      return tutte.slice(a.da, a.da + 1000);
    },
  });
  await p.ctx.importaLasciati(['/w/Banks/Bass.quiverel']);
  assert.deepEqual(p.chiamate('righe_cartella').map((c) => c[1]), [{ elenco: 3, da: 1000 }]);
  assert.equal(p.run('righeLoc').length, 1500);
  assert.equal(p.el('cntLoc').textContent, '1500 files');

  rifiuta = true;
  await p.ctx.importaLasciati(['/w/Banks/Bass.quiverel']);
  assert.equal(p.run('righeLoc').length, 1500);
  assert.match(p.run('avvisoPiede')?.html, /listed again meanwhile/);
  assert.equal(p.el('lavoro').hidden, true);
});

// A long listing of tagged rows and renamed files, answered whole and in
// pieces: the page drawn from the pieces is the one drawn from the whole
// answer (its tag strip and counts, its rows, its counter, the notice of
// the renamed files), and the renamed files are known by their keys.
test('a listing taken in pieces draws the same page as the listing answered whole', async () => {
  const TAGS = [['type.pad'], ['type.lead', 'attr.dark'], [], ['attr.soft', 'attr.soft'], ['type.bass']];
  const tutte = Array.from({ length: 2600 }, (_, i) => rigaDi({
    slot: 1000 + i, etichetta: '', nome: `Pad ${i}`, tags: TAGS[i % TAGS.length],
  }));
  // Tags only past the first piece: the strip is not drawn from it alone.
  tutte[2599] = { ...tutte[2599], tags: ['attr.arp'] };
  const rinominati = tutte.filter((_, i) => i % 7 !== 0).map((r, i) => ({
    slot: r.slot, file: `${r.nome}.quiverel`, prima: 'Pad', dopo: r.nome, accorciato: i % 500 === 499,
  }));
  const base = { cartella: '/m', saltati: 0, cartelle: [], su: null, briciole: ['m'] };
  const intera = await pagina({ apri_cartella: { ...base, righe: tutte, rinominati } });
  const aPezzi = await pagina({
    apri_cartella: {
      ...base, righe: tutte.slice(0, 1000), rinominati: rinominati.slice(0, 1000),
      righe_in_tutto: tutte.length, rinominati_in_tutto: rinominati.length, elenco: 4,
    },
    righe_cartella: (a) => (a.elenco === 4 ? tutte.slice(a.da, a.da + 1000) : new Error('stale')),
    rinominati_cartella: (a) => (a.elenco === 4 ? rinominati.slice(a.da, a.da + 1000) : new Error('stale')),
  });
  const disegnata = async (p) => {
    await p.ctx.apriPercorso('/m');
    return {
      filtri: p.el('filtriLoc').innerHTML,
      lista: p.el('listaLoc').innerHTML,
      conta: p.el('cntLoc').textContent,
      avviso: p.run('avvisoPiede')?.html,
      rinominati: JSON.stringify([...p.run('rinominatiLoc')]),
    };
  };
  const attesa = await disegnata(intera);
  assert.match(attesa.filtri, /Arpeggio<span class="f-c">1</);
  assert.match(attesa.avviso, new RegExp(`<b>${rinominati.length} file names take over`));
  assert.equal(JSON.parse(attesa.rinominati).length, rinominati.length);
  assert.deepEqual(await disegnata(aPezzi), attesa);
  assert.deepEqual(aPezzi.chiamate('rinominati_cartella').map((c) => c[1].da), [1000, 2000]);
  assert.deepEqual(aPezzi.chiamate('righe_cartella').map((c) => c[1].da), [1000, 2000]);

  // The same rows listed again are counted again, not taken from before.
  aPezzi.ctx.righeLoc = [];
  aPezzi.ctx.disegna();
  assert.deepEqual(await disegnata(aPezzi), attesa);
});

// A drop into Imports says what it renamed, all of it: its own renamed
// files are asked for in pieces of its own answer before the listing of
// Imports numbers a new one.
test('a drop into Imports takes its renamed files in pieces before Imports is listed', async () => {
  const W = { radice: '/w', exports: '/w/Exports', imports: '/w/Imports', packs: '/w/Packs' };
  const rinominati = Array.from({ length: 1500 }, (_, i) => ({
    slot: null, file: `b${i}.quiverel`, prima: 'Pad', dopo: `b${i}`, accorciato: i === 1400,
  }));
  let elenco = 8;
  const p = await pagina({
    cartella_stato: { scelta: W, proposta: '/w' },
    importa_file: () => ({ cartella: '1500 dropped files', righe: [rigaDi({ slot: 0 })], saltati: 0, scartati: [],
      copiati: 1500, rinominati: rinominati.slice(0, 1000), rinominati_in_tutto: 1500, cartelle: [], su: null,
      briciole: [], righe_in_tutto: 1500, elenco: 8 }),
    apri_cartella: () => {
      elenco = 9;
      return { cartella: '/w/Imports', righe: [rigaDi({ slot: 0 })], saltati: 0, rinominati: [], cartelle: [],
        su: '/w', briciole: ['w', 'Imports'], righe_in_tutto: 1, rinominati_in_tutto: 0, elenco: 9 };
    },
    rinominati_cartella: (a) => (a.elenco === elenco ? rinominati.slice(a.da, a.da + 1000)
      : new Error('the folder pane was listed again meanwhile: open the folder again')),
  });
  // The start listed the working folder already.
  elenco = 8;
  await p.ctx.importaLasciati(['/giu/b.quiverel']);
  const ordine = p.s.chiamate.map((c) => c[0]);
  assert.ok(ordine.includes('apri_cartella'), ordine.join(' '));
  assert.ok(ordine.indexOf('rinominati_cartella') < ordine.indexOf('apri_cartella'), ordine.join(' '));
  assert.deepEqual(p.chiamate('rinominati_cartella').map((c) => c[1]), [{ elenco: 8, da: 1000 }]);
  const avviso = p.run('avvisoPiede')?.html ?? '';
  assert.match(avviso, /<b>1500 file names take over/);
  assert.match(avviso, /and 1 does not fit/);
  assert.match(avviso, /and 1494 more/);
});

test('files dropped and refused: each named with why, the first eight then how many more', async () => {
  const { ctx } = await carica();
  const vuoto = { nome: 'Empty.quiverel', motivo: 'it is empty', tipo: 'non_programma' };
  const corto = { nome: 'Cut.quiverel', motivo: 'it is 700 bytes long, fewer than the 1276 of a Program', tipo: 'non_programma' };
  const testo = { nome: 'Notes.txt', motivo: 'it is not a .quiverel file', tipo: 'non_programma' };
  const pieno = { nome: 'Full.quiverel', motivo: 'it could not be copied into Imports: the disk is full', tipo: 'non_preso' };
  const cartella = { nome: 'Banks', motivo: 'it is a folder: open it with File › Open Folder… to see its Programs', tipo: 'cartella' };
  const coda = '\n\nOnly a file that reads as a Program is copied into Imports.';
  const copiati = (n) => `${n} copied into <b>Imports</b> and listed on the right — drag ${n === 1 ? 'it' : 'them'} onto the `
    + `Quiverel where you want ${n === 1 ? 'it' : 'them'}`;
  const casi = [
    { nome: 'none refused', lasciati: 2, scartati: [], avviso: copiati(2), foglio: null },
    { nome: 'one already in the working folder: listed, not copied', lasciati: 2, inPosto: 1, scartati: [],
      avviso: copiati(1), foglio: null },
    // Not a word on what reads as a Program under a copy that failed.
    { nome: 'a copy that failed is no copy', lasciati: 2, scartati: [pieno], avviso: copiati(1),
      foglio: { titolo: 'A dropped file was not imported', testo: `Full.quiverel — ${pieno.motivo}` } },
    { nome: 'one refused beside one copied', lasciati: 2, scartati: [vuoto], avviso: copiati(1),
      foglio: { titolo: 'A dropped file was not imported', testo: `Empty.quiverel — it is empty${coda}` } },
    { nome: 'all refused', lasciati: 2, scartati: [corto, testo], avviso: 'Nothing was copied into <b>Imports</b>',
      foglio: {
        titolo: '2 dropped files were not imported',
        testo: 'Cut.quiverel — it is 700 bytes long, fewer than the 1276 of a Program\n'
          + `Notes.txt — it is not a .quiverel file${coda}`,
      } },
    { nome: 'a folder alone', lasciati: 1, scartati: [cartella], avviso: 'Nothing was copied into <b>Imports</b>',
      foglio: { titolo: 'A dropped folder was not imported', testo: `Banks — ${cartella.motivo}` } },
    { nome: 'files and a folder, counted apart', lasciati: 3, scartati: [vuoto, cartella, pieno],
      avviso: 'Nothing was copied into <b>Imports</b>',
      foglio: {
        titolo: '2 dropped files and 1 folder were not imported',
        testo: `Empty.quiverel — it is empty\nBanks — ${cartella.motivo}\nFull.quiverel — ${pieno.motivo}${coda}`,
      } },
    { nome: 'one file and two folders', lasciati: 3, scartati: [cartella, cartella, pieno],
      avviso: 'Nothing was copied into <b>Imports</b>',
      foglio: {
        titolo: '1 dropped file and 2 folders were not imported',
        testo: `Banks — ${cartella.motivo}\nBanks — ${cartella.motivo}\nFull.quiverel — ${pieno.motivo}`,
      } },
    { nome: 'ten refused: eight named, then how many more', lasciati: 10,
      scartati: Array.from({ length: 10 }, (_, i) => ({ nome: `F${i}.quiverel`, motivo: 'it is empty', tipo: 'non_programma' })),
      avviso: 'Nothing was copied into <b>Imports</b>',
      foglio: {
        titolo: '10 dropped files were not imported',
        testo: Array.from({ length: 8 }, (_, i) => `F${i}.quiverel — it is empty\n`).join('') + `and 2 more${coda}`,
      } },
  ];
  for (const c of casi) {
    const copiati = Math.max(0, c.lasciati - c.scartati.length - (c.inPosto ?? 0));
    const t = ctx.testoImportati({ righe: [], saltati: c.scartati.length, scartati: c.scartati, copiati });
    assert.equal(t.avviso, c.avviso, c.nome);
    assert.equal(t.scartati?.titolo, c.foglio?.titolo, c.nome);
    assert.equal(t.scartati?.testo, c.foglio?.testo, c.nome);
  }
});

test('a drop with refused files: the footer keeps its count and notice, a result sheet names them as given', async () => {
  const rinominato = { slot: null, file: 'Pad (2).quiverel', prima: 'Pad', dopo: 'Pad (2)', accorciato: false };
  const p = await pagina({
    importa_file: {
      cartella: '2 dropped files', righe: [rigaDi({ slot: 0, nome: 'Pad (2)' })], saltati: 1,
      scartati: [{ nome: '<i>a&b</i>.quiverel', motivo: 'it is empty', tipo: 'non_programma' }], rinominati: [rinominato],
      cartelle: [], su: null, briciole: [],
    },
  });
  await p.ctx.importaLasciati(['/d/Pad.quiverel', '/d/<i>a&b</i>.quiverel']);
  assert.equal(p.el('cntLoc').textContent, '1 file · 1 skipped');
  assert.match(p.ctx.avvisoPiede?.html ?? '', /file name takes over the name inside the sound/);
  assert.equal(p.el('sheetEsito').hidden, false);
  assert.equal(p.el('esitoTitolo').textContent, 'A dropped file was not imported');
  // Plain text: the name is shown as it stands, never read as mark-up.
  assert.equal(p.el('esitoTesto').textContent,
    '<i>a&b</i>.quiverel — it is empty\n\nOnly a file that reads as a Program is copied into Imports.');
});

// Long file work: the engine runs it aside, and the page keeps the working
// overlay up over it, the bar following the engine's progress, until the
// answer comes; then the overlay goes, answer or failure.
test('a drop, an export and a folder listing run under the working overlay, its bar moved by the engine', async () => {
  const elenco = { cartella: '/w/E', righe: [rigaDi({ slot: 0 })], saltati: 0, scartati: [], copiati: 1,
    rinominati: [], cartelle: [], su: null, briciole: [] };
  const attese = {};
  const trattieni = (cmd, risposta) => () => new Promise((risolvi, rifiuta) => {
    attese[cmd] = { finisci: () => (risposta instanceof Error ? rifiuta(risposta.message) : risolvi(risposta)) };
  });
  const casi = [
    { cmd: 'importa_file', fase: 'import', titolo: 'Copying the dropped files into Imports',
      via: (ctx) => ctx.importaLasciati(['/d/Pad.quiverel']), risposta: elenco },
    { cmd: 'importa_file', fase: 'import', titolo: 'Copying the dropped files into Imports',
      via: (ctx) => ctx.importaLasciati(['/d/Pad.quiverel']), risposta: new Error('settings unreadable') },
    { cmd: 'esporta', fase: 'export', titolo: 'Exporting the Programs',
      via: (ctx) => ctx.esportaIn([], '/w'), risposta: { cartella: '/w/E', scritti: 1, saltati: 0 } },
    { cmd: 'apri_cartella', fase: 'folder', titolo: 'Reading the folder',
      via: (ctx) => ctx.apriPercorso('/w/E'), risposta: elenco },
  ];
  for (const c of casi) {
    const nome = `${c.cmd} ${c.risposta instanceof Error ? 'failing' : 'answering'}`;
    const risposte = { importa_file: null, esporta: null, apri_cartella: elenco };
    risposte[c.cmd] = trattieni(c.cmd, c.risposta);
    const q = await pagina(risposte);
    const fatto = c.via(q.ctx);
    await settle();
    assert.equal(q.el('lavoro').hidden, false, nome);
    assert.equal(q.el('lavoroFase').textContent, c.titolo, nome);
    q.emetti('avanzamento', { fatte: 3, totali: 4, fase: c.fase });
    assert.equal(q.el('lavoroN').textContent, '3 / 4', nome);
    // Nothing else starts from the menu meanwhile.
    q.emetti('menu', 'apri_cartella');
    await settle();
    assert.equal(q.chiamate('plugin:dialog|open').length, 0, nome);
    attese[c.cmd].finisci();
    await fatto;
    await settle();
    if (c.cmd === 'esporta') {
      // then the new folder is listed, under its own overlay, and shown
      assert.equal(q.chiamate('apri_cartella').length, 1, nome);
      assert.equal(q.el('esitoTitolo').textContent, 'Exported', nome);
    }
    assert.equal(q.el('lavoro').hidden, true, nome);
  }
});
