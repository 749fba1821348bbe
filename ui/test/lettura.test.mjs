// What the reading leaves alone and what it says: Set List changes not yet
// written survive the reading that runs by itself, and the age shown is
// when the instrument was last read.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};
const TROVATO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
const DALLO_STRUMENTO = { liste: [{ numero: 1, nome: 'Set List 1', quante: 0, voci: [] }], mai_lette: false, riparate: [] };
const NOSTRE = { liste: [{ numero: 1, nome: 'Encore', quante: 0, voci: [] }], mai_lette: false, riparate: [] };

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

// A page started with the instrument on the cable (its automatic reading
// included), against `risposte`.
async function pagina(risposte, storage = new Map()) {
  const s = shell({
    limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' },
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, unita_stato: null, programma_corrente: 7,
    leggi: { righe: [rigaDi({ slot: 0 })], letto: 1_700_000_000, fotografia: 'f1' }, leggi_curve: new Error('x'),
    liste_dallo_strumento: DALLO_STRUMENTO, liste_leggi: NOSTRE,
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null,
    ...risposte,
  });
  const p = await carica({ shell: s, storage });
  await settle(24);
  return { ...p, s, chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd).length };
}

// The lists each liste_dallo_strumento was asked to keep, in call order.
const tenute = (p) => p.s.chiamate.filter((c) => c[0] === 'liste_dallo_strumento').map((c) => c[1].tieni);

test('the reading that runs by itself keeps the lists with changes not yet written and takes the others from the instrument', async () => {
  const casi = [
    { nome: 'one list changed', daScrivere: [8],
      avviso: 'Programs read. Your changes to Set List L8 are kept, not yet written.' },
    { nome: 'two lists changed', daScrivere: [1, 3],
      avviso: 'Programs read. Your changes to Set Lists L1, L3 are kept, not yet written.' },
    { nome: 'nothing changed', daScrivere: [], avviso: '' },
  ];
  for (const c of casi) {
    const p = await pagina({ liste_da_scrivere: c.daScrivere });
    assert.equal(p.chiamate('leggi'), 1, c.nome);
    assert.equal(p.ctx.righeQvr.length, 1, `${c.nome}: the Programs are read`);
    // every other list is read from the instrument; the edited ones stay
    assert.deepEqual(tenute(p), [c.daScrivere], c.nome);
    assert.equal(p.ctx.LISTE.liste[0].nome, 'Set List 1', c.nome);
    assert.deepEqual(p.ctx.listeDaScrivere, c.daScrivere, c.nome);
    assert.equal(p.el('piedeDx').innerHTML ?? '', c.avviso, c.nome);
  }
});

// A count that fails tells nothing of which lists hold edits: none is taken
// from the instrument, and the footer says why.
test('the reading that runs by itself keeps every list when the count of lists to write fails, and says why', async () => {
  const p = await pagina({ liste_da_scrivere: new Error('the Set Lists could not be read: Is a directory') });
  assert.equal(p.chiamate('leggi'), 1);
  assert.equal(p.ctx.righeQvr.length, 1, 'the Programs are read');
  assert.equal(p.chiamate('liste_dallo_strumento'), 0);
  assert.equal(p.ctx.listeNonContate, 'the Set Lists could not be read: Is a directory');
  assert.equal(p.el('piedeDx').innerHTML, 'Programs read. Your Set Lists are kept as they are, not read from the '
    + 'instrument: which of them hold changes not yet written could not be told (the Set Lists could not be read: '
    + 'Is a directory).');
});

test('with only Set List changes pending, plugging in reads the Programs and keeps the changed lists', async () => {
  let presente = true;
  const p = await pagina({ cerca: () => (presente ? TROVATO : null), liste_da_scrivere: [2] });
  presente = false;
  await p.ctx.cercaStrumento();
  assert.deepEqual(p.ctx.listeDaScrivere, [2]);
  presente = true;
  await p.ctx.cercaStrumento();
  await settle(24);
  assert.equal(p.chiamate('leggi'), 2, 'a new connection is read');
  assert.deepEqual(tenute(p), [[2], [2]]);
  assert.equal(p.el('sheetEsito').hidden, true, 'no question pops up by itself');
});

test('a Read the user confirms replaces the Set Lists after its question', async () => {
  const p = await pagina({ liste_da_scrivere: [1] });
  let si = null;
  p.el('confSi').addEventListener = (tipo, fn) => { si = fn; };
  p.ctx.lettoDaSolo = true;
  const lettura = p.ctx.leggi();
  await settle();
  assert.equal(p.el('esitoTitolo').textContent, 'Read again?');
  assert.match(p.el('esitoTesto').textContent, /^This will drop your changes to Set List L1: /);
  si();
  await lettura;
  // the automatic reading kept L1; the confirmed one keeps nothing
  assert.deepEqual(tenute(p), [[1], []]);
  assert.equal(p.ctx.LISTE.liste[0].nome, 'Set List 1');
});

// Its yes drops work that no reading brings back: Enter, and the focus the
// question takes, are Cancel's.
test('"Read again?" has Cancel as its default, drawn so and focused', async () => {
  const p = await pagina({ liste_da_scrivere: [1] });
  let fuoco = null;
  for (const id of ['confNo', 'confSi']) p.el(id).focus = () => { fuoco = id; };
  p.ctx.lettoDaSolo = true;
  p.ctx.leggi();
  await settle();
  assert.equal(p.el('esitoTitolo').textContent, 'Read again?');
  assert.equal(fuoco, 'confNo');
  assert.equal(p.el('sheetEsito').querySelector('.sh-f').innerHTML,
    '<button type="button" class="btn btn-p" id="confNo">Cancel</button><button type="button" class="btn" id="confSi">Read anyway</button>');
});

test('the cached reading tells when the instrument was last read, not when its backup was made', async () => {
  const backup = { righe: [rigaDi({ slot: 0 })], letto: 1_700_000_000, fotografia: 'f1' };
  const ricordo = (campi) => JSON.stringify({ unita: 'B0A1', fotografia: 'f1', letto: 1_700_005_000, ...campi });
  const casi = [
    { nome: 'read again since, with nothing changed', ricordo: ricordo({}), letto: 1_700_005_000 },
    { nome: 'the last reading kept another backup', ricordo: ricordo({ fotografia: 'f0' }), letto: 1_700_000_000 },
    { nome: 'another unit', ricordo: ricordo({ unita: 'C0FF' }), letto: 1_700_000_000 },
    { nome: 'nothing remembered', ricordo: null, letto: 1_700_000_000 },
    { nome: 'unreadable', ricordo: '{not json', letto: 1_700_000_000 },
  ];
  for (const c of casi) {
    const storage = new Map([['unita', 'B0A1']]);
    if (c.ricordo !== null) storage.set('ultimaLettura', c.ricordo);
    const p = await pagina({ cerca: null, carica_cache: backup }, storage);
    assert.equal(p.ctx.ultimaLettura, c.letto * 1000, c.nome);
  }
});

test('a reading is remembered with the backup that holds it', async () => {
  const storage = new Map();
  await pagina({ leggi: { righe: [rigaDi({ slot: 0 })], letto: 1_700_009_000, fotografia: 'f1' }, liste_da_scrivere: [] }, storage);
  assert.deepEqual(JSON.parse(storage.get('ultimaLettura')), { unita: 'B0A1', fotografia: 'f1', letto: 1_700_009_000 });
});

test('a port another program holds is not called another copy of this app, and is read once free', async () => {
  const TENUTA = 'the Quiverel on /dev/ttyACM0 cannot be opened: the port is busy (another program has it open). '
    + 'One program at a time on the cable: close that one and try again';
  let tenuta = true;
  const p = await pagina({
    cerca: (a) => ({ ...TROVATO, ...(a && a.guarda_porta ? { occupata: tenuta } : {}) }),
    leggi: () => (tenuta ? new Error(TENUTA) : { righe: [rigaDi({ slot: 0 })], letto: 1_700_000_000, fotografia: 'f1' }),
    elenco: [],
  });
  assert.equal(p.ctx.fermataLettura, TENUTA);
  assert.equal(p.el('vuotaTitolo').textContent, 'Another program is using the Quiverel');
  assert.equal(p.el('testoLettura').textContent,
    'The Quiverel\'s port is busy: another program has it open. This window reads it as soon as that program lets it go.');
  assert.doesNotMatch(p.el('testoLettura').textContent, /copy|Librarian/);
  assert.equal(p.ctx.testoFermata(TENUTA), 'Showing the last reading. The Quiverel\'s port is busy: '
    + 'another program has it open. This window reads it as soon as that program lets it go.');

  await p.ctx.cercaStrumento();
  await settle(24);
  assert.deepEqual(p.s.chiamate.filter((c) => c[0] === 'cerca').at(-1)[1], { guarda_porta: true });
  assert.equal(p.chiamate('leggi'), 1);
  tenuta = false;
  await p.ctx.cercaStrumento();
  await settle(24);
  assert.equal(p.chiamate('leggi'), 2, 'read by itself once free');
  assert.equal(p.ctx.righeQvr.length, 1);
});

test('a port another copy of the app holds is said as such, and the first poll that finds it free reads by itself', async () => {
  const TENUTA = 'the Quiverel on /dev/ttyACM0 is already open in another window. One program at a time on the cable: '
    + 'close the other one and try again';
  let tenuta = true;
  const p = await pagina({
    cerca: (a) => ({ ...TROVATO, ...(a && a.guarda_porta ? { occupata: tenuta } : {}) }),
    leggi: () => (tenuta ? new Error(TENUTA) : { righe: [rigaDi({ slot: 0 })], letto: 1_700_000_000, fotografia: 'f1' }),
    elenco: [],
  });
  assert.equal(p.chiamate('leggi'), 1);
  assert.equal(p.ctx.fermataLettura, TENUTA);
  assert.equal(p.el('vuotaTitolo').textContent, 'Another copy of this app is using the Quiverel');
  assert.equal(p.el('testoLettura').textContent,
    'Another copy of Quiverel Librarian is using the Quiverel. This window reads it as soon as that copy lets it go.');
  assert.doesNotMatch(p.el('testoLettura').innerHTML ?? '', /cable/);

  // still held: the poll asks, and reads nothing
  await p.ctx.cercaStrumento();
  await settle(24);
  assert.deepEqual(p.s.chiamate.filter((c) => c[0] === 'cerca').at(-1)[1], { guarda_porta: true });
  assert.equal(p.chiamate('leggi'), 1);

  tenuta = false;
  await p.ctx.cercaStrumento();
  await settle(24);
  assert.equal(p.chiamate('leggi'), 2, 'read by itself once free');
  assert.equal(p.ctx.fermataLettura, null);
  assert.equal(p.ctx.righeQvr.length, 1);
  // with nothing held any more, the poll no longer looks at the port
  await p.ctx.cercaStrumento();
  assert.deepEqual(p.s.chiamate.filter((c) => c[0] === 'cerca').at(-1)[1], {});
});
