// Damaged library files as the page shows them: a unit registry that could
// not be read (the unit sheet offers the library's folders instead of
// registering by itself), a backup whose file cannot be read (listed, marked,
// never loaded) and a cached reading that had to skip the latest backup.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, rigaDi, shell, TASSONOMIA } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};
const TROVATO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
const TENUTO = '/home/u/.local/share/Narv/Quiverel Librarian/unita.txt.illeggibile-20260201-100000';
const CARTELLE = [
  { cartella: 'B0A1', copie: 0, ultima: null },
  { cartella: 'Studio <2>', copie: 12, ultima: '01-02-2026 10:00' },
  { cartella: 'old', copie: 1, ultima: null },
  { cartella: 'one', copie: 1, ultima: '03-01-2025 09:15' },
  { cartella: 'worn', copie: 3, ultima: null },
];
const PERSO = { uid: 'B0A1', unita: null, altre: [], registro_illeggibile: TENUTO, cartelle: CARTELLE };
const STUDIO = { cartella: 'Studio <2>', nome: '', seriale: '', uid: ['B0A1'] };

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

async function pagina(risposte) {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' }, ...risposte });
  const p = await carica({ shell: s });
  await settle();
  return { ...p, s, chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd) };
}

test('an unreadable unit registry: the sheet says where it was kept and offers the folders, never registering by itself', async () => {
  // A working folder chosen: no folder sheet at start-up takes the question's place.
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, firmware_chiedi_versione: null,
    unita_stato: PERSO,
    unita_registra: { uid: 'B0A1', unita: STUDIO, altre: [], registro_illeggibile: null, cartelle: [] },
    cartella_stato: { scelta: { radice: '/p', exports: '/p/Exports', imports: '', packs: '' }, proposta: '' },
  });
  assert.equal(p.el('sheetUnita').hidden, false);
  assert.equal(p.ctx.chiedendoUnita, true);
  assert.equal(p.chiamate('unita_registra').length, 0, 'nothing registered by itself');
  assert.equal(p.el('unitaTitolo').textContent, 'Which Quiverel is this?');
  // the file's name, not the library's whole path
  assert.ok(p.el('unitaSotto').textContent.startsWith(
    'The list of your instruments could not be read: it was kept aside as unita.txt.illeggibile-20260201-100000.'),
  p.el('unitaSotto').textContent);
  assert.doesNotMatch(p.el('unitaSotto').textContent, /\/home\/u/);
  const scelte = [...p.el('unitaScelte').innerHTML.matchAll(/value="([^"]*)"([^>]*)><span><b>([^<]*)<\/b><small>([^<]*)</g)]
    .map((m) => [m[1], m[3], m[4]]);
  // the folder named after the board on the cable is its own, and is the
  // choice offered; a new history, which would lead back to it, is not
  const scelto = [...p.el('unitaScelte').innerHTML.matchAll(/value="([^"]*)" checked>/g)].map((m) => m[1]);
  assert.deepEqual(scelto, ['B0A1']);
  assert.deepEqual(scelte, [
    ['B0A1', 'B0A1', 'this board’s own folder · no backups'],
    ['Studio &lt;2&gt;', 'Studio &lt;2&gt;', '12 backups, the newest readable one from 01-02-2026 10:00'],
    ['old', 'old', '1 backup, which cannot be read'],
    ['one', 'one', '1 backup, from 03-01-2025 09:15'],
    ['worn', 'worn', '3 backups, none of them readable'],
  ]);

  // "Not now": the board is not asked about again, and still not registered
  p.ctx.chiudiFogli();
  p.el('sheetUnita').hidden = true; // what closing does in a real document
  const stati = p.chiamate('unita_stato').length;
  await p.ctx.guardaUnita('B0A1');
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.el('sheetUnita').hidden, true);
  assert.equal(p.chiamate('unita_stato').length, stati);
  assert.equal(p.chiamate('unita_registra').length, 0);
  assert.equal(p.el('mancaSerie').textContent, 'MISSING SERIAL');

  // the chip asks the same question, and choosing a folder joins it
  p.ctx.cliccaSerie();
  assert.equal(p.el('sheetUnita').hidden, false);
  assert.equal(p.el('unitaTitolo').textContent, 'Which Quiverel is this?');
  assert.match(p.el('unitaScelte').innerHTML, /value="Studio &lt;2&gt;"/);
  p.run('document.querySelector = () => ({ value: "Studio <2>" });');
  p.ctx.riempiDaScelta();
  assert.equal(p.el('unitaNome').value, 'Quiverel');
  const prima = p.chiamate('carica_cache').length;
  await p.ctx.salvaUnita();
  await settle();
  assert.deepEqual(p.chiamate('unita_registra'), [['unita_registra', { nome: 'Quiverel', seriale: '', unisciA: 'Studio <2>' }]]);
  assert.equal(p.chiamate('carica_cache').length, prima + 1, 'the joined folder’s reading is loaded');
  assert.equal(p.ctx.chiedendoUnita, false);
});

// Every command that files something under the board's unit: while the
// user has not said which unit that is, none of them may go, or the engine
// starts a folder named after the board.
const ARCHIVIANO = /^(leggi|leggi_curve|copia_adesso|prepara_sync|sincronizza|liste_dallo_strumento|liste_piano|liste_scrivi|lista_\w+)$/;
const RIFIUTO = 'Say which Quiverel this is first: click MISSING SERIAL, under its name.';

test('with the list of instruments lost, nothing is filed under the board until the user says which unit it is', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1 })];
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, firmware_chiedi_versione: null, programma_corrente: null,
    unita_stato: PERSO,
    unita_registra: { uid: 'B0A1', unita: STUDIO, altre: [], registro_illeggibile: null, cartelle: [] },
    leggi: { righe, letto: 1_770_000_000 }, bilancio: { da_scrivere: 0 }, aggiorna_undo: null,
    leggi_curve: new Error('no curves here'), liste_dallo_strumento: { liste: [], mai_lette: false },
    liste_leggi: { liste: [], mai_lette: false }, copia_adesso: { posizioni: 500, id: 'x' },
    prepara_sync: { da_scrivere: 1, solo_metadati: 0, cartella: '/l' }, sincronizza: { righe, scritte: 1 },
  });
  const archiviati = () => p.s.chiamate.filter((c) => ARCHIVIANO.test(c[0])).map((c) => c[0]);
  assert.equal(p.el('sheetUnita').hidden, false, 'the question is open');
  assert.deepEqual(archiviati(), [], 'the automatic reading waits for the answer');

  // "Not now", and the polls that follow: still nothing
  p.ctx.chiudiFogli();
  p.el('sheetUnita').hidden = true;
  for (let i = 0; i < 2; i++) await p.ctx.cercaStrumento();
  await settle();
  assert.deepEqual(archiviati(), []);

  // what the user asks for is refused, pointing at the question
  p.el('lavoro').hidden = true; // no working overlay, as in a real document
  p.ctx.LISTE = { liste: [{ numero: 1, nome: '', quante: 2, voci: [] }], mai_lette: false };
  p.ctx.selezione = new Set([1]);
  p.ctx.selezioneLista = new Set([0]);
  const gesti = [
    ['Read', () => p.ctx.leggi()],
    ['Back Up Now', () => p.ctx.azione('backup')],
    ['Sync', () => p.ctx.apriSync()],
    ['the write itself', () => p.ctx.eseguiSync(false)],
    ['add to a Set List', () => p.ctx.aggiungiSelezionati()],
    ['remove from a Set List', () => p.ctx.listaTogliSelezionate()],
    ['move in a Set List', () => p.ctx.listaSposta(1)],
    ['a Set List from a tag', () => p.ctx.listaDaTag(0)],
    ['rename a Set List', () => p.ctx.rinominaLista()],
    ['drop on a Set List', () => p.ctx.conListe(() => p.ctx.__SHELL__.core.invoke('lista_metti', { numero: 1, indice: 0, slot: [1] }))],
  ];
  for (const [nome, gesto] of gesti) {
    p.ctx.avvisoPiede = null;
    await gesto();
    await settle();
    assert.deepEqual(archiviati(), [], nome);
    assert.equal(p.ctx.avvisoPiede?.html, RIFIUTO, nome);
    assert.equal(p.el('sheetSync').hidden, true, `${nome}: no write sheet`);
  }
  // a write the engine refused as the question came up is not redrawn
  // either, but it still says that nothing was written
  const PLAN = 'The changes to write changed since this sheet was drawn up: now no Program would be written. '
    + 'Nothing was written. Look at it again.';
  await p.ctx.apriSync(PLAN);
  await settle();
  assert.equal(p.el('sheetSync').hidden, true);
  assert.equal(p.el('sheetEsito').hidden, false, 'the refusal is shown');
  assert.equal(p.el('esitoTitolo').textContent, 'Nothing was written');
  assert.equal(p.el('esitoTesto').textContent, PLAN);
  p.ctx.chiudiFogli();

  // the answer: the board joins its folder, and the held reading runs
  p.ctx.cliccaSerie();
  p.run('document.querySelector = () => ({ value: "Studio <2>" });');
  await p.ctx.salvaUnita();
  await settle(12);
  assert.equal(p.chiamate('unita_registra').length, 1);
  assert.deepEqual(archiviati().filter((c) => c === 'leggi'), ['leggi'], 'the reading runs once the unit is known');
  assert.equal(p.ctx.lettoDaSolo, true);
  assert.equal(p.ctx.righeQvr.length, 2);
});

test('answering "A different instrument" lets the held reading run as well', async () => {
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, firmware_chiedi_versione: null, programma_corrente: null,
    unita_stato: PERSO,
    unita_registra: { uid: 'B0A1', unita: { cartella: 'B0A1', nome: 'Quiverel', seriale: '', uid: ['B0A1'] }, altre: [],
      registro_illeggibile: null, cartelle: [] },
    leggi: { righe: [rigaDi({ slot: 0 })], letto: 1_770_000_000 }, bilancio: { da_scrivere: 0 }, aggiorna_undo: null,
  });
  assert.equal(p.chiamate('leggi').length, 0);
  p.run('document.querySelector = () => ({ value: "" });');
  await p.ctx.salvaUnita();
  await settle(12);
  assert.deepEqual(p.chiamate('unita_registra'), [['unita_registra', { nome: 'Quiverel', seriale: '', unisciA: null }]]);
  assert.equal(p.chiamate('leggi').length, 1);
});

test('a board that has its unit is not asked about folders, whatever the registry was', async () => {
  const p = await pagina({ cerca: null });
  p.ctx.UNITA = { uid: 'B0A1', unita: { ...STUDIO, nome: 'Studio' }, altre: [], registro_illeggibile: TENUTO, cartelle: CARTELLE };
  p.ctx.apriUnita(false);
  assert.equal(p.el('unitaTitolo').textContent, 'This Quiverel');
  assert.equal(p.el('unitaScelte').innerHTML, '');
  assert.match(p.el('unitaSotto').textContent, /^The name and the serial number can be changed at any time/);
});

const COPIA = {
  id: '2026-02-01_10-00-00', quando: '01-02-2026 10:00', diversi: 3, strumento_noto: true, dalla_precedente: 2,
  quali: [4, 9], verificate: 500, ereditata_da: null, danneggiata: null,
};
const DANNEGGIATA = {
  ...COPIA, id: '2026-03-01_<x>', quando: '01-03-2026 08:30', diversi: 0, dalla_precedente: null, quali: [],
  verificate: 0, danneggiata: 'line 27: the save counter is <missing>',
};

test('a damaged backup is listed with its reason and offers no load', async () => {
  const p = await pagina({ cerca: null, copie: [DANNEGGIATA, COPIA] });
  await p.ctx.apriCopie();
  assert.equal(p.el('sheetCopie').hidden, false);
  const html = p.el('listaCopie').innerHTML;
  const righe = html.split('</div>').filter(Boolean);
  assert.equal(righe.length, 2);
  assert.equal(righe[0], '<div class="bal-r hot danneggiata"><span class="bal-n">—</span><span><b>01-03-2026 08:30</b> — '
    + 'damaged: line 27: the save counter is &lt;missing&gt;<span class="terzo"> · it cannot be loaded</span></span>');
  assert.doesNotMatch(righe[0], /data-copia|cliccabile/);
  assert.match(righe[1], /^<div class="bal-r cliccabile" data-copia="2026-02-01_10-00-00" data-quando="01-02-2026 10:00">/);
  assert.match(righe[1], /3 different from now/);
});

test('a backup the engine refuses to load shows its refusal unchanged', async () => {
  const rifiuto = 'this backup cannot be loaded: its file /l/Studio/fotografie/x.txt cannot be read (it is not UTF-8 text)';
  const p = await pagina({ cerca: null, copia_dettaglio: new Error(rifiuto) });
  await p.ctx.caricaCopia('x');
  assert.equal(p.el('esitoTitolo').textContent, 'That backup cannot be read');
  assert.equal(p.el('esitoTesto').textContent, rifiuto);
  assert.equal(p.chiamate('carica_copia').length, 0);
});

test('a cached reading that skipped the latest backup says so in the footer, naming it', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1 })];
  const casi = [
    {
      nome: 'object corrupted',
      danno: { id: 'x', quando: '01-03-2026 08:30', motivo: 'object abcdef123456 on disk has fingerprint 0123456789ab: it has been corrupted' },
      atteso: '<b>The latest backup, from 01-03-2026 08:30, is damaged</b> (object abcdef123456 on disk has fingerprint '
        + '0123456789ab: it has been corrupted): an older one is shown.',
    },
    {
      nome: 'marked up',
      danno: { id: 'x', quando: '<when>', motivo: 'it is not <b>marked</b> complete' },
      atteso: '<b>The latest backup, from &lt;when&gt;, is damaged</b> (it is not &lt;b&gt;marked&lt;/b&gt; complete): '
        + 'an older one is shown.',
    },
    { nome: 'nothing skipped', danno: null, atteso: undefined },
  ];
  for (const c of casi) {
    const p = await pagina({
      cerca: null, bilancio: { da_scrivere: 0 }, aggiorna_undo: null,
      carica_cache: { righe, letto: 1_770_000_000, fotografia: 'older', ultima_danneggiata: c.danno },
    });
    assert.equal(await p.ctx.riprendiCache(), true, c.nome);
    assert.equal(p.ctx.righeQvr.length, 2, c.nome);
    assert.equal(p.ctx.avvisoPiede?.html, c.atteso, c.nome);
    if (c.atteso) assert.equal(p.el('piedeDx').innerHTML, c.atteso, c.nome);
  }
});

test('write records the cached reading did not trust are named once in the footer, with their files and the slots in doubt', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 4, in_dubbio: true })];
  const estraneo = { giornale: '2026-12-16_10-00-00.txt', perche: 'it is the record of another instrument (BOARD02)', in_dubbio: [4, 5] };
  const riga = { giornale: '2026-12-16_11-00-00.txt', perche: 'line 9 names slot 999, beyond 499', in_dubbio: [] };
  const casi = [
    {
      nome: 'another instrument\'s',
      giornali: [estraneo],
      atteso: '<b>A write record was not trusted</b>: 2026-12-16_10-00-00.txt (it is the record of another instrument (BOARD02)). '
        + 'Slots 004, 005 are in doubt: the next write reads them first.',
    },
    {
      nome: 'two, one of them naming no slot there is',
      giornali: [riga, { ...estraneo, in_dubbio: [5] }],
      atteso: '<b>2 write records were not trusted</b>: 2026-12-16_11-00-00.txt (line 9 names slot 999, beyond 499); '
        + '2026-12-16_10-00-00.txt (it is the record of another instrument (BOARD02)). Slot 005 is in doubt: the next write reads it first.',
    },
    {
      nome: 'beside a damaged backup, in one notice',
      giornali: [riga],
      danno: { id: 'x', quando: 'q', motivo: 'm' },
      atteso: '<b>The latest backup, from q, is damaged</b> (m): an older one is shown. '
        + '<b>A write record was not trusted</b>: 2026-12-16_11-00-00.txt (line 9 names slot 999, beyond 499).',
    },
    { nome: 'marked up', giornali: [{ giornale: '<a>.txt', perche: '<b>', in_dubbio: [] }],
      atteso: '<b>A write record was not trusted</b>: &lt;a&gt;.txt (&lt;b&gt;).' },
    { nome: 'none', giornali: [], atteso: undefined },
  ];
  for (const c of casi) {
    const p = await pagina({
      cerca: null, bilancio: { da_scrivere: 0 }, aggiorna_undo: null,
      carica_cache: { righe, letto: 1_770_000_000, fotografia: 'f', ultima_danneggiata: c.danno ?? null, giornali_non_creduti: c.giornali },
    });
    assert.equal(await p.ctx.riprendiCache(), true, c.nome);
    assert.equal(p.ctx.avvisoPiede?.html, c.atteso, c.nome);
  }
});

test('a unit registry that cannot be read where it is: the sheet says which file, why, and that nothing in it is lost', async () => {
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, firmware_chiedi_versione: null,
    unita_stato: { ...PERSO, registro_illeggibile: '/l/unita.txt', perche: 'it is not UTF-8 text' },
  });
  assert.equal(p.el('sheetUnita').hidden, false);
  assert.equal(p.chiamate('unita_registra').length, 0, 'nothing registered by itself');
  assert.equal(p.el('unitaSotto').textContent,
    'The list of your instruments, unita.txt, could not be read: it is not UTF-8 text. Nothing in it is lost: '
    + 'when you answer, it is kept beside the new list. If this instrument’s history is in one of the folders '
    + 'below, choosing it keeps that history.');
});

test('when no backup of the unit can be loaded, the footer says so and why, and nothing is shown', async () => {
  const casi = [
    {
      nome: 'two backups',
      risposta: { nessuna_caricabile: 2, ultima_danneggiata: { id: 'x', quando: '01-03-2026 08:30', motivo: 'object abcdef123456 is missing' } },
      atteso: '<b>The backups of this instrument cannot be loaded</b>: the latest, from 01-03-2026 08:30, is damaged '
        + '(object abcdef123456 is missing), and the 1 older one cannot be loaded either.',
    },
    {
      nome: 'one backup, marked up',
      risposta: { nessuna_caricabile: 1, ultima_danneggiata: { id: 'x', quando: '<when>', motivo: 'a <b>' } },
      atteso: '<b>The backups of this instrument cannot be loaded</b>: the latest, from &lt;when&gt;, is damaged '
        + '(a &lt;b&gt;).',
    },
    {
      nome: 'five backups',
      risposta: { nessuna_caricabile: 5, ultima_danneggiata: { id: 'x', quando: 'q', motivo: 'm' } },
      atteso: '<b>The backups of this instrument cannot be loaded</b>: the latest, from q, is damaged (m), '
        + 'and the 4 older ones cannot be loaded either.',
    },
  ];
  for (const c of casi) {
    const p = await pagina({ cerca: null, bilancio: { da_scrivere: 0 }, aggiorna_undo: null, carica_cache: c.risposta });
    assert.equal(await p.ctx.riprendiCache(), false, c.nome);
    assert.equal(p.ctx.righeQvr.length, 0, c.nome);
    assert.equal(p.ctx.avvisoPiede?.html, c.atteso, c.nome);
  }
});

test('the unit choices: the board\'s own folder is offered first, else a different instrument', async () => {
  const { ctx } = await carica();
  const scelto = (html) => [...html.matchAll(/value="([^"]*)" checked>/g)].map((m) => m[1]);
  const casi = [
    ['no folder of its own', [], CARTELLE.slice(1), 'B0A1', ['']],
    ['its own among the folders', [], CARTELLE, 'B0A1', ['B0A1']],
    ['a known unit in its folder', [{ cartella: 'B0A1', nome: 'Studio', seriale: '', uid: [] }], [], 'B0A1', ['B0A1']],
    ['no board serial', [], CARTELLE, '', ['']],
  ];
  for (const [nome, altre, cartelle, propria, atteso] of casi) {
    const html = ctx.sceltaUnitaHtml(altre, cartelle, propria);
    assert.deepEqual(scelto(html), atteso, nome);
    // Saving "a different instrument" would lead back to the board's own
    // folder, so it is offered only when there is none.
    assert.equal(html.includes('A different instrument'), atteso[0] === '', nome);
  }
});
