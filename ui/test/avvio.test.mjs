// Start-up, the bridge, local storage, the shared dialogs and the two small
// sheets, and the small shared helpers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const semplice = (x) => JSON.parse(JSON.stringify(x));

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', massimo_fisico: '499', secondi_lettura: 20.5,
  tetto_selezione: 499, firmware_minimo: '1.2.0', gestore_file: 'Explorer', menu_prende_i_tasti: false,
};

test('outside the shell every command fails with "not running inside the app"', async () => {
  const p = await carica();
  await assert.rejects(p.run('invoke("limiti")'), (e) => e.message === 'not running inside the app');
  await calma();
  // the start-up keeps its starting values
  assert.deepEqual(semplice(p.run('LIMITI')), { posizioni: 0, massimo: '???', secondi_lettura: 0, tetto_selezione: null });
  assert.equal(p.run('TAG.length'), 0);
  assert.equal(p.run('FW_MINIMO'), '0.0.0');
  assert.equal(p.ctx.gestoreFile(), 'file manager');
});

test('start-up takes limiti and tassonomia, each failure ending only that step', async () => {
  const casi = [
    {
      nome: 'both answer',
      risposte: { limiti: LIMITI, tassonomia: TASSONOMIA },
      versione: 'v1.0.0', minimo: '1.2.0', tag: TASSONOMIA.length, posizioni: 500,
    },
    {
      nome: 'tassonomia fails',
      risposte: { limiti: LIMITI, tassonomia: new Error('boom') },
      versione: undefined, minimo: '0.0.0', tag: 0, posizioni: 500,
    },
    {
      nome: 'limiti answers null',
      risposte: { limiti: null, tassonomia: TASSONOMIA },
      versione: undefined, minimo: '0.0.0', tag: 0, posizioni: 0,
    },
  ];
  for (const c of casi) {
    const s = shell(c.risposte);
    const p = await carica({ shell: s });
    await calma();
    await calma();
    assert.equal(p.el('libreria').textContent, c.versione, c.nome);
    assert.equal(p.run('FW_MINIMO'), c.minimo, c.nome);
    assert.equal(p.run('TAG.length'), c.tag, c.nome);
    assert.equal(p.run('LIMITI.posizioni'), c.posizioni, c.nome);
    assert.deepEqual(s.chiamate.slice(0, 1).map((x) => x[0]), ['limiti'], c.nome);
  }
});

test('the tags are asked for with the limits, and taken only once the limits are in', async () => {
  let daiLimiti;
  const s = shell({ limiti: () => new Promise((r) => { daiLimiti = r; }), tassonomia: TASSONOMIA });
  const p = await carica({ shell: s });
  await calma();
  assert.deepEqual(s.chiamate.map((x) => x[0]), ['limiti', 'tassonomia']);
  assert.equal(p.run('TAG.length'), 0);
  daiLimiti(LIMITI);
  await calma();
  await calma();
  assert.equal(p.run('TAG.length'), TASSONOMIA.length);
  assert.equal(p.run('LIMITI.posizioni'), 500);
});

test('a remembered unit is handed to the engine, and its failure is ignored', async () => {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, ricorda_unita: new Error('nope') });
  const p = await carica({ shell: s, storage: new Map([['unita', 'ABC123']]) });
  for (let i = 0; i < 5; i++) await calma();
  assert.deepEqual(s.chiamate.find((x) => x[0] === 'ricorda_unita'), ['ricorda_unita', { serie: 'ABC123' }]);
  assert.equal(p.run('unitaConosciuta'), 'ABC123');
});

test('local storage that throws is the same as absent', async () => {
  const p = await carica({ storage: 'throws' });
  assert.equal(p.run('memoria.leggi("col--w-nome")'), null);
  p.run('memoria.scrivi("filtriChiusi", "1")');
  assert.equal(p.run('filtriChiusi'), false);
  p.run('caricaColonne(); colonneDefault()');
});

test('the collapsed filter state is read from local storage at load', async () => {
  const casi = [['1', true], ['0', false], [undefined, false]];
  for (const [valore, atteso] of casi) {
    const storage = new Map(valore === undefined ? [] : [['filtriChiusi', valore]]);
    assert.equal((await carica({ storage })).run('filtriChiusi'), atteso, String(valore));
  }
});

test('column reset stores the starting widths of the five columns only', async () => {
  const storage = new Map([['col--w-qvr', '700px'], ['col--w-nome', '300px']]);
  const p = await carica({ storage });
  p.run('colonneDefault()');
  assert.deepEqual(Object.fromEntries(storage), {
    'col--w-qvr': '700px',
    'col--w-nome': '140px',
    'col--w-slot': '28px',
    'col--w-arp': '38px',
    'col--w-vo': '52px',
    'col--w-liste': '164px',
  });
});

test('esito always brings back the single OK after a question', async () => {
  const p = await carica();
  const piede = p.el('sheetEsito').querySelector('.sh-f');
  p.run('conferma("Discard?", "All of it", "Discard all <changes>")');
  assert.match(piede.innerHTML, /id="confNo">Cancel<[^]*id="confSi">Discard all &lt;changes&gt;</);
  assert.equal(p.el('sheetEsito').hidden, false);
  p.run('esito("Read failed", "no Quiverel connected\\n  second line")');
  assert.equal(piede.innerHTML, '<button type="button" class="btn btn-p" data-chiudi>OK</button>');
  assert.equal(p.el('esitoTitolo').textContent, 'Read failed');
  assert.equal(p.el('esitoTesto').textContent, 'no Quiverel connected\n  second line');

  p.run('conferma("Q", "T", "Go"); chiudiFogli()');
  assert.equal(piede.innerHTML, '<button type="button" class="btn btn-p" data-chiudi>OK</button>');
  assert.equal(p.el('dim').hidden, true);
});

test('lavoro shows the overlay with a fresh bar and fineLavoro hides it', async () => {
  const p = await carica();
  p.run('lavoro("Reading")');
  assert.equal(p.el('lavoroFase').textContent, 'Reading');
  assert.equal(p.el('lavoroNota').textContent, '');
  assert.equal(p.el('lavoroN').textContent, '');
  assert.equal(p.el('lavoro').hidden, false);
  p.run('fineLavoro()');
  assert.equal(p.el('lavoro').hidden, true);
});

test('aggiorna refreshes the balance and the Undo and Redo items, or falls back to counts', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1 })];
  const casi = [
    {
      nome: 'balance answers',
      bilancio: { da_scrivere: 1, sostituzioni: 0, solo_metadati: 1, identici: 1, secondi: 0.155, undo: 'tag 001 Name', rifai: '' },
      undo: { descrizione: 'tag 001 Name', rifai: null },
      tiene: true,
    },
    { nome: 'nothing read yet', bilancio: new Error('read the instrument first'), undo: undefined, tiene: false },
    { nome: 'a missing answer is not an empty one', bilancio: null, undo: undefined, tiene: false },
  ];
  for (const c of casi) {
    const s = shell({ bilancio: c.bilancio, aggiorna_undo: null });
    const p = await carica({ shell: s });
    p.run('bilancio = { da_scrivere: 9 }');
    await p.ctx.aggiorna(righe);
    assert.equal(p.run('righeQvr.length'), 2, c.nome);
    assert.equal(p.run('bilancio !== null'), c.tiene, c.nome);
    const undo = s.chiamate.find((x) => x[0] === 'aggiorna_undo');
    assert.deepEqual(undo && undo[1], c.undo, c.nome);
  }
});

test('the Move sheet accepts only a real, different slot within the engine limits', async () => {
  const p = await carica();
  const prima = semplice(p.ctx.esameSposta('12', 10, false));
  assert.deepEqual(prima, { valido: false, a: 12, aiuto: '001 to ???', avviso: null, rifiuto: null });

  p.run(`LIMITI = ${JSON.stringify(LIMITI)}`);
  const NON_SLOT = (t) => `“${t}” is not a slot: type a whole number from 001 to 499.`;
  const casi = [
    // text, from, insert, valid, help, refused in the sheet
    ['', 10, false, false, '001 to 499', null],
    ['000', 10, false, false, '000 is the Default State: it stays where it is', null],
    ['0', 10, true, false, '000 is the Default State: it stays where it is', null],
    ['10', 10, false, false, '001 to 499', 'That is the slot it is in now.'],
    ['500', 10, false, false, '001 to 499', 'There is no slot 500: the last one is 499.'],
    ['abc', 10, false, false, '001 to 499', NON_SLOT('abc')],
    ['499', 10, false, true, '001 to 499', null],
    ['001', 10, false, true, '001 to 499', null],
    [' 12 ', 10, false, true, '001 to 499', null],
    ['4.5', 10, false, false, '001 to 499', NON_SLOT('4.5')],
    ['-1', 10, false, false, '001 to 499', NON_SLOT('-1')],
    ['1e2', 10, false, false, '001 to 499', NON_SLOT('1e2')],
    ['0x1', 10, false, false, '001 to 499', NON_SLOT('0x1')],
  ];
  for (const [testo, slot, inserisci, valido, aiuto, rifiuto] of casi) {
    const e = p.ctx.esameSposta(testo, slot, inserisci);
    assert.equal(e.valido, valido, testo);
    assert.equal(e.aiuto, aiuto, testo);
    assert.equal(e.rifiuto, rifiuto, testo);
  }
  // the Set Lists: not read here, the warning says so; followed by this app, it says they come along
  assert.match(p.ctx.esameSposta('14', 10, true).avviso,
    /^<b>4 Programs change number\.<\/b> Set Lists on the instrument store Program numbers.*have not been read here/);
  assert.doesNotMatch(p.ctx.esameSposta('14', 10, true).avviso, /This firmware does not let us read the lists/);
  assert.equal(p.ctx.esameSposta('11', 10, true, true).avviso,
    '<b>1 Program change number.</b> This app’s Set Lists follow their sounds, so they are brought along when you sync.');
  assert.match(p.ctx.esameSposta('3', 10, true).avviso, /^<b>7 Programs change number/);
  assert.equal(p.ctx.esameSposta('14', 10, false).avviso, null);
  assert.equal(p.ctx.esameSposta('000', 10, true).avviso, null);
  // before limiti has answered no slot is accepted, and none is refused with a made-up last one
  p.run('LIMITI = { posizioni: 0, massimo: "???" }');
  assert.deepEqual([p.ctx.esameSposta('12', 10, false).valido, p.ctx.esameSposta('12', 10, false).rifiuto], [false, null]);
});

test('the Move sheet refuses "4.5" in plain words before sending anything, and the footer stays clean', async () => {
  const righe = [rigaDi({ slot: 10, nome: 'Ten' }), rigaDi({ slot: 14, nome: 'Fourteen' })];
  const s = shell({ sposta: righe, bilancio: new Error('x') });
  const p = await carica({ shell: s });
  p.run(`LIMITI = ${JSON.stringify(LIMITI)}; righeQvr = ${JSON.stringify(righe)}`);
  p.ctx.apriSposta(10);
  p.el('spostaA').value = '4.5';
  p.ctx.valutaSposta();
  assert.equal(p.el('spostaErrore').textContent, '“4.5” is not a slot: type a whole number from 001 to 499.');
  assert.equal(p.el('spostaErrore').hidden, false);
  assert.equal(p.el('spostaOk').disabled, true);
  await p.ctx.confermaSposta();
  assert.equal(s.chiamate.filter((c) => c[0] === 'sposta').length, 0, 'nothing sent');
  assert.equal(p.el('piedeDx').innerHTML ?? '', '', 'not copied to the footer');
  // corrected, the refusal goes
  p.el('spostaA').value = '4';
  p.ctx.valutaSposta();
  assert.equal(p.el('spostaErrore').hidden, true);
  assert.equal(p.el('spostaOk').disabled, false);
  // refused again, then Cancel: gone with the sheet, and nothing in the footer
  p.el('spostaA').value = '-1';
  p.ctx.valutaSposta();
  assert.equal(p.el('spostaErrore').hidden, false);
  p.ctx.chiudiFogli();
  assert.equal(p.el('spostaErrore').hidden, true);
  assert.equal(p.el('spostaErrore').textContent, '');
  assert.equal(p.el('piedeDx').innerHTML ?? '', '');
});

test('Move sends sposta, selects the destination and closes; a refusal shows in the sheet, not in the footer', async () => {
  const righe = [rigaDi({ slot: 10, nome: 'Ten' }), rigaDi({ slot: 14, nome: 'Fourteen' })];
  const casi = [
    { nome: 'moved', sposta: righe, chiuso: true },
    { nome: 'refused', sposta: new Error('that slot has not been read yet <x>'), chiuso: false, nelFoglio: 'that slot has not been read yet <x>' },
    {
      nome: 'refused in Italian', sposta: new Error('slot 600 oltre la memoria fisica dello strumento (massimo 499)'), chiuso: false,
      nelFoglio: 'slot 600 is past the instrument’s memory, whose last slot is 499',
    },
  ];
  for (const c of casi) {
    const s = shell({ sposta: c.sposta, bilancio: new Error('x') });
    const p = await carica({ shell: s });
    p.run(`LIMITI = ${JSON.stringify(LIMITI)}; righeQvr = ${JSON.stringify(righe)}`);
    p.ctx.apriSposta(10);
    assert.equal(p.el('sheetSposta').hidden, false, c.nome);
    assert.equal(p.el('spostaChi').innerHTML, '<b>P010</b> Ten', c.nome);
    p.el('spostaA').value = '14';
    await p.ctx.confermaSposta();
    assert.deepEqual(s.chiamate.find((x) => x[0] === 'sposta'), ['sposta', { da: 10, a: 14, inserisci: false }], c.nome);
    assert.equal(p.el('dim').hidden === true, c.chiuso, c.nome);
    assert.equal(p.el('piedeDx').innerHTML ?? '', '', c.nome);
    if (c.chiuso) assert.deepEqual(semplice([...p.run('selezione')]), [14], c.nome);
    if (c.nelFoglio) {
      assert.equal(p.el('spostaErrore').textContent, c.nelFoglio);
      assert.equal(p.el('spostaErrore').hidden, false);
      // opened again, the sheet starts without the old refusal
      p.ctx.apriSposta(10);
      assert.equal(p.el('spostaErrore').hidden, true);
    }
  }
});

// A second click on Move before the engine has answered would move the
// Program on again, from the slot the first click put it in.
test('Move\'s OK is off until sposta answers: two clicks send one move', async () => {
  const righe = [rigaDi({ slot: 10, nome: 'Ten' }), rigaDi({ slot: 14, nome: 'Fourteen' })];
  const casi = [
    { nome: 'moved', risposta: righe, chiuso: true },
    { nome: 'refused', risposta: new Error('that slot has not been read yet'), chiuso: false },
  ];
  for (const c of casi) {
    let rispondi;
    const s = shell({
      sposta: () => new Promise((r, no) => { rispondi = (v) => (v instanceof Error ? no(v.message) : r(v)); }),
      bilancio: new Error('x'),
    });
    const p = await carica({ shell: s });
    p.run(`LIMITI = ${JSON.stringify(LIMITI)}; righeQvr = ${JSON.stringify(righe)}`);
    p.ctx.apriSposta(10);
    p.el('spostaA').value = '14';
    p.ctx.valutaSposta();
    assert.equal(p.el('spostaOk').disabled, false, c.nome);
    const primo = p.ctx.confermaSposta();
    assert.equal(p.el('spostaOk').disabled, true, `${c.nome}: off from the click`);
    // typing meanwhile does not bring it back
    p.ctx.valutaSposta();
    assert.equal(p.el('spostaOk').disabled, true, `${c.nome}: off while typing`);
    const secondo = p.ctx.confermaSposta();
    await calma();
    assert.equal(s.chiamate.filter((x) => x[0] === 'sposta').length, 1, `${c.nome}: one move`);
    rispondi(c.risposta);
    await Promise.all([primo, secondo]);
    assert.equal(p.el('dim').hidden === true, c.chiuso, c.nome);
    if (!c.chiuso) {
      assert.equal(p.el('spostaErrore').textContent, 'that slot has not been read yet', c.nome);
      assert.equal(p.el('spostaOk').disabled, false, `${c.nome}: may be tried again`);
    }
  }
});

test('the Move sheet on slot 000 opens nothing and leaves a notice', async () => {
  const p = await carica();
  p.run(`righeQvr = ${JSON.stringify([rigaDi({ slot: 0 })])}`);
  p.ctx.apriSposta(0);
  assert.equal(p.el('piedeDx').innerHTML, 'slot 000 is the Default State and does not move');
  assert.equal(p.el('sheetSposta').hidden, true);
  p.ctx.apriSposta(33);
  assert.equal(p.el('sheetSposta').hidden, true);
});

test('the Tags sheet shows the pending name and the pending bits', async () => {
  const p = await carica();
  p.run(`TAG = ${JSON.stringify(TASSONOMIA)}; righeQvr = ${JSON.stringify([
    rigaDi({ slot: 7, nome: 'Old', nome_dopo: 'New <1>', bit: [0, 16] }),
    rigaDi({ slot: 8, nome: '', vuoto: true, bit: [] }),
  ])}`);
  p.ctx.apriTag(7);
  assert.equal(p.el('tagChi').innerHTML, '<b>P007</b> New &lt;1&gt;');
  assert.equal(p.el('tagFiltro').value, '');
  const tipi = p.el('tagTipi').innerHTML;
  const attr = p.el('tagAttr').innerHTML;
  assert.match(tipi, /^<label class="tchip on" data-bit="0"><input type="checkbox" checked>Pad<\/label><label class="tchip" data-bit="1">/);
  assert.doesNotMatch(tipi, /Arpeggio/);
  assert.match(attr, /<label class="tchip on" data-bit="16"><input type="checkbox" checked>Arpeggio/);
  assert.match(attr, /<label class="tchip" data-bit="22"><input type="checkbox">Soft/);
  p.ctx.apriTag(8);
  assert.equal(p.el('tagChi').innerHTML, '<b>P008</b> <i>empty slot</i>');
});

test('narrowing the tags never hides one that is on', async () => {
  const { ctx } = await carica();
  const casi = [
    ['Pad', false, '', false],
    ['Pad', false, '  PA ', false],
    ['Pad', false, 'xyz', true],
    ['Pad', true, 'xyz', false],
    ['E.Piano', false, 'piano', false],
    ['Soft', false, '   ', false],
  ];
  for (const [etichetta, acceso, testo, nascosto] of casi) {
    assert.equal(ctx.tagNascosto(etichetta, acceso, testo), nascosto, `${etichetta} ${acceso} ${testo}`);
  }
});

test('versions compare as numbers', async () => {
  const { ctx } = await carica();
  assert.deepEqual(semplice(ctx.versioneNumeri('1.1.4')), [1, 1, 4]);
  assert.deepEqual(semplice(ctx.versioneNumeri('1.10b.x')), [1, 10, 0]);
  assert.deepEqual(semplice(ctx.versioneNumeri(null)), [0]);
  const casi = [
    ['1.1.10', '1.1.9', true],
    ['1.1.9', '1.1.10', false],
    ['1.2', '1.2.0', false],
    ['1.2.0.1', '1.2', true],
    ['2', '1.9.9', true],
  ];
  for (const [a, b, atteso] of casi) assert.equal(ctx.piuRecente(a, b), atteso, `${a} > ${b}`);
  assert.equal(ctx.daQuestaInSu('1.2.0', '1.2.0'), true);
  assert.equal(ctx.daQuestaInSu('1.1.99', '1.2.0'), false);
  assert.equal(ctx.daQuestaInSu('', '0.0.0'), false);
  assert.equal(ctx.daQuestaInSu(null, '0.0.0'), false);
});

test('the age of a reading', async () => {
  const { ctx } = await carica();
  const ora = 1_000_000_000_000;
  const S = 1000;
  const casi = [
    [0, 'read just now'],
    [89 * S, 'read just now'],
    [90 * S, 'read 2 minutes ago'],
    [150 * S, 'read 3 minutes ago'],
    [89 * S + 600, 'read 2 minutes ago'],
    [60.4 * 60 * S, 'read 1 hour ago'],
    [59.4 * 60 * S, 'read 59 minutes ago'],
    [23.4 * 3600 * S, 'read 23 hours ago'],
    [23.5 * 3600 * S, 'read 1 day ago'],
    [400 * 24 * 3600 * S, 'read 400 days ago'],
  ];
  for (const [fa, atteso] of casi) assert.equal(ctx.daQuanto(ora - fa, ora), atteso, String(fa));
});

test('accorcia drops a trailing board identifier only', async () => {
  const { ctx } = await carica();
  const casi = [
    ['/lib/0123456789abcdef0', '/lib'],
    ['C:\\lib\\0123456789ABCDEF', 'C:\\lib'],
    ['/lib/0123456789abcde', '/lib/0123456789abcde'],
    ['/lib/Studio', '/lib/Studio'],
    ['/lib/0123456789abcdef/x', '/lib/0123456789abcdef/x'],
    ['/lib/Unit-0123456789abcdef', '/lib/Unit-0123456789abcdef'],
  ];
  for (const [dentro, fuori] of casi) assert.equal(ctx.accorcia(dentro), fuori, dentro);
});

test('events reach the page with their data in payload', async () => {
  const ricevuti = [];
  const p = await carica({ shell: { invoke: () => Promise.reject('x') } });
  p.ctx.__SHELL__.event.listen = (nome, gestore) => { gestore({ payload: 7 }); gestore('menu-id'); gestore(null); };
  p.run('SHELL.event.listen = __SHELL__.event.listen');
  p.ctx.raccogli = (ev) => ricevuti.push(ev);
  p.run('listen("menu", raccogli)');
  assert.deepEqual(semplice(ricevuti), [{ payload: 7 }, { payload: 'menu-id' }, { payload: null }]);
  await calma();
  // the start-up's poll failed as every command does here, and said so
  assert.deepEqual(p.erroriConsole(), [['cercaStrumento:', 'x']]);
});
