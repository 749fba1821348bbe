// One board pulled out and another plugged in: the bar names the board of
// the rows on screen from their first drawing, and the band, the Read
// question and the footer's notices say only what is true of each board's
// pending work.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};
const STUDIO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
const BANCO = { ...STUDIO, serie: 'C0C2' };
const UNITA = {
  B0A1: { cartella: 'studio-1', nome: 'Studio', seriale: 'RUV-KDH-TAN', uid: ['B0A1'] },
  C0C2: { cartella: 'bench', nome: 'Bench', seriale: '', uid: ['C0C2'] },
};
const RIGHE = {
  B0A1: [rigaDi({ slot: 0 }), rigaDi({ slot: 1, nome: 'Studio One' })],
  C0C2: [rigaDi({ slot: 0 }), rigaDi({ slot: 1, nome: 'Bench One' }), rigaDi({ slot: 2, nome: 'Bench Two' })],
};
const LISTE = { liste: [{ numero: 3, nome: 'Gig', quante: 0, voci: [] }], mai_lette: false, riparate: [] };

async function settle(n = 24) {
  for (let i = 0; i < n; i++) await calma();
}

// Two boards, Studio and Bench, one on the cable at a time. The engine's
// answers follow the board it has in use, as `ricorda_unita` set it; each
// board has its own Set List changes pending (`liste`) and its own cached
// reading (`cache`). Every command the page sends is a moment the browser
// may paint: `quadri` holds what the bar and the pane showed then.
async function dueSchede({ pendenti = 0, liste = { B0A1: [], C0C2: [] }, cache = { B0A1: false, C0C2: true } } = {}) {
  const b = { suCavo: 'B0A1', inUso: 'B0A1', pendenti, liste };
  const quadri = [];
  let p = null;
  const s = shell({
    limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' },
    cerca: () => (b.suCavo === 'B0A1' ? STUDIO : BANCO),
    ricorda_unita: ({ serie }) => { b.inUso = serie; return null; },
    unita_stato: () => ({ uid: b.inUso, unita: UNITA[b.inUso], altre: [UNITA[b.inUso === 'B0A1' ? 'C0C2' : 'B0A1']] }),
    carica_cache: () => (cache[b.inUso] ? { righe: RIGHE[b.inUso], letto: 1_760_000_000, fotografia: 'fc' } : null),
    leggi: () => ({ righe: RIGHE[b.suCavo], letto: 1_770_000_000, fotografia: 'f' }),
    elenco: () => RIGHE.B0A1,
    programma_corrente: null, leggi_curve: new Error('x'),
    liste_da_scrivere: () => b.liste[b.inUso],
    liste_dallo_strumento: LISTE, liste_leggi: LISTE,
    bilancio: () => ({ da_scrivere: b.pendenti, sostituzioni: 0, solo_metadati: 0, identici: 499, secondi: 1, undo: null, rifai: null }),
    aggiorna_undo: null,
  });
  const invoke = s.invoke;
  s.invoke = (cmd, args) => {
    if (p !== null) {
      const righe = p.el('listaQvr').innerHTML;
      const di = ['Studio', 'Bench'].filter((n) => !p.el('listaQvr').hidden && righe.includes(`${n} One`));
      quadri.push({ cmd, righe: di.join(), nome: p.el('unita').textContent });
    }
    return invoke(cmd, args);
  };
  p = await carica({ shell: s, storage: new Map([['unita', 'B0A1']]) });
  await settle();
  return { ...p, b, quadri, s };
}

const testoFascia = (p) => (p.el('fermataQvr').hidden ? null : p.el('fermataQvrT').innerHTML);

test('the bar names the board whose rows are drawn, from their first drawing', async () => {
  const casi = [
    { nome: 'nothing pending: the other board\'s own last reading', pendenti: 0, cavi: ['C0C2'], righe: 'Bench', bar: 'Bench' },
    { nome: 'nothing pending, no reading of its own: read by itself', pendenti: 0, cavi: ['C0C2'], cache: { B0A1: false, C0C2: false }, righe: 'Bench', bar: 'Bench' },
    { nome: 'a change pending: the rows stay, under their own board\'s name', pendenti: 1, cavi: ['C0C2'], righe: 'Studio', bar: 'Studio' },
    { nome: 'a change pending, its board back', pendenti: 1, cavi: ['C0C2', 'B0A1'], righe: 'Studio', bar: 'Studio' },
    { nome: 'nothing pending, the first board back', pendenti: 0, cavi: ['C0C2', 'B0A1'], righe: 'Studio', bar: 'Studio' },
  ];
  for (const c of casi) {
    const p = await dueSchede({ cache: c.cache });
    assert.equal(p.el('unita').textContent, 'Studio', c.nome);
    p.b.pendenti = c.pendenti;
    await p.ctx.aggiorna();
    p.quadri.length = 0;
    for (const serie of c.cavi) {
      p.b.suCavo = serie;
      await p.ctx.cercaStrumento();
      await settle();
    }
    p.s.invoke('fine', {}).catch(() => {});
    assert.ok(p.quadri.some((q) => q.righe === c.righe), `${c.nome}: ${c.righe}'s rows drawn`);
    // 'Quiverel' names no board: what the bar says until the unit's answer is in.
    const falsi = p.quadri.filter((q) => q.righe !== '' && q.nome !== 'Quiverel' && q.nome !== q.righe);
    assert.deepEqual(falsi, [], `${c.nome}: rows drawn under another board's name`);
    assert.equal(p.el('unita').textContent, c.bar, c.nome);
  }
});

test('the band and the Read question say which pending work is whose, and what a reading drops', async () => {
  const casi = [
    {
      nome: 'a Set List change of the first board',
      liste: { B0A1: [3], C0C2: [] },
      fascia: 'These rows and your 1 pending Program change are the Programs of “Studio”, and your changes to Set List L3 '
        + 'are kept for it; the Quiverel on the cable is “Bench”. <b>Plug “Studio” back in</b> to write them, or read '
        + 'this one (that drops the Program change, not the Set List change).',
      domanda: 'This will drop 1 pending Program change. These rows are the Programs of “Studio”, not of the Quiverel on '
        + 'the cable, “Bench”. Your changes to Set List L3 stay, kept for “Studio”.',
    },
    {
      nome: 'Set List changes of each board',
      liste: { B0A1: [3, 5], C0C2: [7] },
      fascia: 'These rows and your 1 pending Program change are the Programs of “Studio”, and your changes to Set Lists '
        + 'L3, L5 are kept for it; the Quiverel on the cable is “Bench”. <b>Plug “Studio” back in</b> to write them, '
        + 'or read this one (that drops the Program change, not the Set List changes).',
      domanda: 'This will drop 1 pending Program change and your changes to Set List L7. These rows are the Programs of '
        + '“Studio”, not of the Quiverel on the cable, “Bench”. Your changes to Set Lists L3, L5 stay, kept for “Studio”.',
    },
    {
      nome: 'no Set List change',
      liste: { B0A1: [], C0C2: [] },
      fascia: 'These rows and your 1 pending Program change are the Programs of “Studio”; the Quiverel on the cable is '
        + '“Bench”. <b>Plug “Studio” back in</b> to write them, or read this one (that drops them).',
      domanda: 'This will drop 1 pending Program change. These rows are the Programs of “Studio”, not of the Quiverel on '
        + 'the cable, “Bench”.',
    },
  ];
  for (const c of casi) {
    const p = await dueSchede({ liste: c.liste });
    p.b.pendenti = 1;
    await p.ctx.aggiorna();
    p.b.suCavo = 'C0C2';
    await p.ctx.cercaStrumento();
    await settle();
    assert.equal(testoFascia(p), c.fascia, c.nome);
    p.ctx.leggi();
    await settle();
    assert.equal(p.el('esitoTitolo').textContent, 'Read again?', c.nome);
    assert.equal(p.el('esitoTesto').textContent, c.domanda, c.nome);
    p.ctx.chiudiFogli();
  }
});

test('a notice about one board\'s Set List changes stands only while it is true', async () => {
  const AVVISO = 'Programs read. Your changes to Set List L3 are kept, not yet written.';
  const casi = [
    { nome: 'still pending', liste: { B0A1: [3], C0C2: [] }, dopo: (p) => { p.b.liste.B0A1 = [3, 4]; return p.ctx.contaListeDaScrivere(); }, resta: true },
    { nome: 'written', liste: { B0A1: [3], C0C2: [] }, dopo: (p) => { p.b.liste.B0A1 = []; return p.ctx.contaListeDaScrivere(); }, resta: false },
    {
      nome: 'another board on the cable, nothing pending',
      liste: { B0A1: [3], C0C2: [] },
      dopo: (p) => { p.b.suCavo = 'C0C2'; return p.ctx.cercaStrumento(); },
      resta: false,
    },
    {
      // Bench's own L3 pending too: the notice was about Studio's.
      nome: 'another board on the cable, a Program change kept',
      liste: { B0A1: [3], C0C2: [3] },
      dopo: async (p) => {
        p.b.pendenti = 1;
        await p.ctx.aggiorna();
        p.b.suCavo = 'C0C2';
        return p.ctx.cercaStrumento();
      },
      resta: false,
    },
  ];
  for (const c of casi) {
    // The reading that runs by itself keeps Studio's L3 and says so.
    const p = await dueSchede({ liste: c.liste });
    assert.equal(p.el('piedeDx').innerHTML, AVVISO, c.nome);
    await c.dopo(p);
    await settle();
    assert.equal(p.el('piedeDx').innerHTML === AVVISO, c.resta, c.nome);
    assert.equal(p.ctx.avvisoPiede !== null, c.resta, c.nome);
  }
});
