// The instrument poll, the firmware gate, the reading, the unit identity and
// the folder pane's words, against a shell that answers from a table.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};

const TROVATO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';
const UNITA_STUDIO = { cartella: 'studio-1', nome: 'Studio', seriale: 'RUV-KDH-TAN', uid: ['B0A1'] };

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

// A page started against `risposte` (start-up included), its calls recorded.
async function pagina(risposte, storage) {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/home/u/p' }, ...risposte });
  const p = await carica({ shell: s, storage });
  await settle();
  return { ...p, s, chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd) };
}

test('the gate: too old, given up and silent firmware all keep the Programs hidden', async () => {
  const p = await carica();
  await settle();
  const casi = [
    { nome: 'handled', v: '1.2.0', min: '1.2.0', vecchio: false, fallito: false, non: false },
    { nome: 'newer by number', v: '1.10.0', min: '1.2.0', vecchio: false, fallito: false, non: false },
    { nome: 'too old', v: '1.1.9', min: '1.2.0', vecchio: true, fallito: false, non: true },
    { nome: 'no minimum yet', v: '0.1', min: '0.0.0', vecchio: false, fallito: false, non: false },
    { nome: 'not known yet', v: null, min: '1.2.0', vecchio: false, fallito: false, non: false },
    { nome: 'silent', v: null, min: '1.2.0', ignoto: true, vecchio: false, fallito: false, non: true },
    { nome: 'given up', v: null, min: '1.2.0', rinunciato: true, errore: 'TRIVO is missing', vecchio: false, fallito: true, non: true },
    { nome: 'given up, no text', v: null, min: '1.2.0', rinunciato: true, errore: '', vecchio: false, fallito: false, non: false },
  ];
  for (const c of casi) {
    p.ctx.fwVersione = c.v;
    p.ctx.FW_MINIMO = c.min;
    p.ctx.fwIgnoto = Boolean(c.ignoto);
    p.ctx.fwRinunciato = Boolean(c.rinunciato);
    p.ctx.fwErrore = c.errore ?? null;
    assert.equal(p.ctx.fwTroppoVecchio(), c.vecchio, c.nome);
    assert.equal(p.ctx.fwFallito(), c.fallito, c.nome);
    assert.equal(p.ctx.fwNonGestito(), c.non, c.nome);
  }
});

test('the age of a reading at the edges the user sees', async () => {
  const { ctx } = await carica();
  const ora = 2_000_000_000_000;
  const casi = [[3569, 'read 59 minutes ago'], [3570, 'read 1 hour ago'], [36 * 3600, 'read 2 days ago'], [86, 'read just now']];
  for (const [s, atteso] of casi) assert.equal(ctx.daQuanto(ora - s * 1000, ora), atteso, String(s));
});

test('what a reading would drop, in one sentence', async () => {
  const { ctx } = await carica();
  const casi = [
    [3, [2], '3 pending Program changes and your changes to Set List L2'],
    [1, [1, 4], '1 pending Program change and your changes to Set Lists L1, L4'],
    [0, [7], 'your changes to Set List L7'],
    [2, [], '2 pending Program changes'],
    [0, [], ''],
  ];
  for (const [q, liste, atteso] of casi) assert.equal(ctx.cosaSiPerde(q, liste), atteso);
});

test('file names that take over Program names are told, six at most, escaped', async () => {
  const { ctx } = await carica();
  assert.equal(ctx.testoRinominati([]), '');
  assert.equal(ctx.testoRinominati(undefined), '');
  const sette = Array.from({ length: 7 }, (_, i) => ({ file: `f${i}.quiverel`, prima: `Old ${i}`, dopo: `New ${i}`, accorciato: false }));
  sette[0] = { file: '<x>.quiverel', prima: '', dopo: 'A "long" name', accorciato: true };
  const html = ctx.testoRinominati(sette);
  assert.ok(html.startsWith('<b>7 file names take over the name inside the sound</b>, and 1 does not fit in 16 ASCII characters, '
    + 'so it was shortened. The full name stays in the file name.<br><br>'), html);
  assert.ok(html.includes('· &lt;x&gt;.quiverel — inside it is still <i>no name</i>, it will be called "A &quot;long&quot; name" <b>(shortened)</b><br>'));
  assert.ok(html.includes('· f5.quiverel — inside it is still "Old 5", it will be called "New 5"<br>· and 1 more'));
  assert.ok(!html.includes('f6.quiverel'));
  assert.ok(html.endsWith('<br><br>Nothing has reached the Quiverel: that happens on <b>Sync</b>.'));
  const uno = ctx.testoRinominati([{ file: 'a.quiverel', prima: 'A', dopo: 'B', accorciato: false }]);
  assert.ok(uno.startsWith('<b>1 file name takes over the name inside the sound</b>.<br><br>'), uno);
  const due = ctx.testoRinominati([1, 2].map((i) => ({ file: `${i}`, prima: 'A', dopo: 'B', accorciato: true })));
  assert.ok(due.includes(', and 2 do not fit in 16 ASCII characters, so they were shortened.'), due);
});

test('the folder counter, the export result and the folder menu', async () => {
  const { ctx } = await carica();
  const righe = Array.from({ length: 12 }, (_, i) => rigaDi({ slot: i }));
  assert.equal(ctx.testoCntLoc({ righe, briciole: ['programs', 'Exports', '2026-12-14'], saltati: 0 }),
    'programs › Exports › 2026-12-14 · 12 Programs');
  assert.equal(ctx.testoCntLoc({ righe: [rigaDi({})], briciole: [], saltati: 2 }), '1 Program · 2 skipped');
  assert.equal(ctx.testoEsportato({ cartella: '/x/E', scritti: 480, saltati: 20 }),
    '480 Programs written to\n/x/E\n\n20 empty slots were skipped: they hold no sound.');
  assert.equal(ctx.testoEsportato({ cartella: '/x/E', scritti: 1, saltati: 1 }),
    '1 Program written to\n/x/E\n\n1 empty slot was skipped: it holds no sound.');
  assert.equal(ctx.testoEsportato({ cartella: '/x/E', scritti: 2, saltati: 0 }), '2 Programs written to\n/x/E');

  assert.equal(ctx.vociContestoLoc(null, ''), '');
  const mostrata = ctx.vociContestoLoc(null, '/w/"a"');
  assert.equal(mostrata, '<div class="mi" data-azloc="mostra" data-perc="/w/&quot;a&quot;"><span>Show in file manager</span><kbd class="kbd"></kbd></div>');
  const sotto = ctx.vociContestoLoc('/w/Sub', '/w');
  assert.deepEqual([...sotto.matchAll(/data-azloc="([^"]+)" data-perc="([^"]+)"/g)].map((m) => [m[1], m[2]]),
    [['rinomina-cart', '/w/Sub'], ['mostra', '/w/Sub']]);
});

test('the version question: asked at once, silent for three failures, given up after the fourth', async () => {
  const p = await pagina({
    cerca: { ...TROVATO, versione_firmware: null, versione_chiesta: false },
    ricorda_unita: null, carica_cache: null, unita_stato: null,
    firmware_chiedi_versione: new Error('TRIVO is <missing>'),
  });
  assert.equal(p.chiamate('firmware_chiedi_versione').length, 1);
  assert.equal(p.el('unita').textContent, 'Quiverel');
  assert.equal(p.el('unita').title, 'USB serial B0A1');
  assert.equal(p.el('btnLeggi').disabled, true);
  assert.equal(p.el('vuotaTitolo').textContent, 'Quiverel connected');
  // the poll that follows a failure does not ask again before 5 s have passed
  assert.equal(p.ctx.tentativiVersione, 1);
  assert.equal(p.ctx.fwRinunciato, false);
  for (let i = 2; i <= 4; i++) {
    p.ctx.ultimoTentativoVersione = Date.now() - 5000;
    await p.ctx.cercaStrumento();
    await settle();
    assert.equal(p.chiamate('firmware_chiedi_versione').length, i);
    if (i < 4) assert.equal(p.el('piedeDx').innerHTML, '', `attempt ${i} is silent`);
  }
  assert.equal(p.ctx.fwRinunciato, true);
  assert.equal(p.el('piedeDx').innerHTML, 'I could not ask the firmware version: TRIVO is &lt;missing&gt;');
  assert.equal(p.el('btnVuotoRiprova').hidden, false);
  assert.match(p.el('testoLettura').innerHTML, /TRIVO is &lt;missing&gt;/);
  // given up: no fifth attempt, and no reading
  p.ctx.ultimoTentativoVersione = 0;
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.chiamate('firmware_chiedi_versione').length, 4);
  assert.equal(p.chiamate('leggi').length, 0);
});

test('a handled instrument is read once per connection, never over pending work', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1 })];
  let presente = true;
  const p = await pagina({
    cerca: () => (presente ? TROVATO : null),
    ricorda_unita: null, carica_cache: null, unita_stato: null, programma_corrente: 7,
    leggi: { righe, letto: 1_700_000_000, fotografia: 'f1' },
    leggi_curve: new Error('x'), liste_dallo_strumento: new Error('not yet'), liste_da_scrivere: [],
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null,
  }, new Map());
  // the program question first, then the reading at the poll it starts,
  // which asks once more where the instrument is before it begins
  assert.equal(p.chiamate('programma_corrente').length, 2);
  assert.equal(p.chiamate('leggi').length, 1);
  assert.equal(p.ctx.slotStrumento, 7);
  assert.equal(p.ctx.righeQvr.length, 2);
  assert.equal(p.ctx.ultimaLettura, 1_700_000_000_000);
  assert.equal(p.el('btnLeggi').querySelector('.lab').textContent, 'Read');
  assert.equal(p.el('btnLeggi').disabled, false);
  assert.equal(p.storage.get('unita'), 'B0A1');
  assert.deepEqual(p.chiamate('ricorda_unita'), [['ricorda_unita', { serie: 'B0A1' }]]);
  assert.equal(p.el('piedeDx').innerHTML, 'Programs read; Set Lists not: not yet');

  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.chiamate('leggi').length, 1, 'one automatic reading per connection');

  // pulled out and plugged back in with pending work: no reading by itself
  presente = false;
  await p.ctx.cercaStrumento();
  assert.equal(p.el('unita').textContent, 'No Quiverel connected');
  assert.match(p.el('eta').textContent, / · not connected now$/);
  assert.equal(p.ctx.lettoDaSolo, false);
  p.ctx.bilancio = { da_scrivere: 3 };
  presente = true;
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.chiamate('leggi').length, 1);
  // with nothing pending the next connection is read again
  p.ctx.bilancio = { da_scrivere: 0 };
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.chiamate('leggi').length, 2);
});

test('a reading kept as no backup says why over the rows and on its line, through polls and pulls, until the next reading', async () => {
  const perche = 'the list of instruments, /l/unita.txt, could not be read: Is a directory (os error 21)';
  const letture = [
    { righe: [rigaDi({ slot: 0 })], letto: 1_700_000_000, fotografia: null, copia_non_tenuta: perche },
    { righe: [rigaDi({ slot: 0 })], letto: 1_700_000_100, fotografia: 'f2', copia_non_tenuta: null },
  ];
  let presente = true;
  const p = await pagina({
    cerca: () => (presente ? TROVATO : null),
    ricorda_unita: null, carica_cache: null, unita_stato: { uid: 'B0A1', unita: UNITA_STUDIO, altre: [] },
    programma_corrente: 7, leggi: () => letture.shift(),
    leggi_curve: new Error('x'), liste_dallo_strumento: new Error('not yet'),
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null,
  }, new Map());
  const atteso = `Read, but not kept as a backup: ${perche}`;
  const linea = /^read .* · not kept as a backup$/;
  // said whole over the rows; on the bar's line in short, its tooltip whole
  const fascia = () => (p.el('fermataQvr').hidden ? null : p.el('fermataQvrT').innerHTML);
  assert.equal(p.chiamate('leggi').length, 1);
  assert.equal(p.ctx.copiaNonTenuta, perche);
  assert.equal(fascia(), atteso);
  assert.match(p.el('eta').textContent, linea);
  assert.equal(p.el('eta').title, atteso);
  // the poll draws both again, from the state
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(fascia(), atteso);
  assert.match(p.el('eta').textContent, linea);
  assert.equal(p.el('eta').title, atteso, 'not the serial number in its place');
  presente = false;
  await p.ctx.cercaStrumento();
  assert.match(p.el('eta').textContent, / · not connected now$/);
  presente = true;
  p.ctx.lettoDaSolo = true; // no automatic reading: what the poll draws alone is looked at
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(fascia(), atteso);
  assert.match(p.el('eta').textContent, linea);

  // the next reading, kept, takes it away
  await p.ctx.leggi();
  assert.equal(p.chiamate('leggi').length, 2);
  assert.equal(p.ctx.copiaNonTenuta, null);
  assert.equal(fascia(), null);
  assert.match(p.el('eta').textContent, /^read \d+ days ago$/);
  assert.equal(p.el('eta').title, 'Serial RUV-KDH-TAN');
});

test('a cached reading the engine cannot load says why the pane is empty; a busy engine is no fault', async () => {
  const casi = [
    {
      nome: 'the list of instruments unreadable',
      errore: 'the list of instruments, /l/unita.txt, could not be read: it is a named pipe (FIFO), not a regular file',
      atteso: '<b>The last reading cannot be shown</b>: the list of instruments, /l/unita.txt, could not be read: '
        + 'it is a named pipe (FIFO), not a regular file',
    },
    { nome: 'marked up', errore: 'a <b>', atteso: '<b>The last reading cannot be shown</b>: a &lt;b&gt;' },
    { nome: 'busy', errore: 'The instrument is busy right now. Wait for the current operation to finish, then try again.', atteso: undefined },
  ];
  for (const c of casi) {
    const p = await pagina({ cerca: null, carica_cache: new Error(c.errore) });
    assert.equal(await p.ctx.riprendiCache(), false, c.nome);
    assert.equal(p.ctx.righeQvr.length, 0, c.nome);
    assert.equal(p.ctx.avvisoPiede?.html, c.atteso, c.nome);
  }
});

// The poll every few seconds may never see the cable empty while one board
// is pulled out and another plugged in: the second is a connection of its
// own all the same.
test('a board swapped between two polls is a new connection: read by itself, the old board\'s state gone', async () => {
  const NEGATO = 'serial port: Permission denied';
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1 })];
  const casi = [
    { nome: 'another serial', dopo: { ...TROVATO, serie: 'C0C2' }, nuovo: true },
    { nome: 'the same serial on another port', dopo: { ...TROVATO, porta: '/dev/ttyACM1' }, nuovo: true },
    {
      nome: 'the first board\'s version question given up', dopo: { ...TROVATO, serie: 'C0C2' }, nuovo: true,
      prima: (p) => { p.ctx.fwRinunciato = true; p.ctx.fwErrore = 'TRIVO did not answer'; },
    },
    { nome: 'the same board again', dopo: TROVATO, nuovo: false },
  ];
  for (const c of casi) {
    let cerca = TROVATO;
    let leggi = new Error(NEGATO);
    const p = await pagina({
      cerca: () => cerca, ricorda_unita: null, carica_cache: null, unita_stato: null, programma_corrente: 7,
      leggi: () => leggi, elenco: new Error('that slot has not been read yet'),
      bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null,
      leggi_curve: new Error('x'), liste_dallo_strumento: new Error('x'),
    }, new Map());
    assert.equal(p.chiamate('leggi').length, 1, c.nome);
    assert.equal(p.el('vuotaTitolo').textContent, 'The reading stopped', c.nome);
    c.prima?.(p);
    const programmi = p.chiamate('programma_corrente').length;

    cerca = c.dopo;
    leggi = { righe, letto: 1_770_000_000, fotografia: 'f2' };
    await p.ctx.cercaStrumento();
    await settle();
    if (!c.nuovo) {
      assert.equal(p.chiamate('leggi').length, 1, `${c.nome}: one automatic reading per connection`);
      assert.equal(p.ctx.fermataLettura, NEGATO, c.nome);
      continue;
    }
    assert.equal(p.chiamate('leggi').length, 2, `${c.nome}: read by itself`);
    assert.equal(p.ctx.fermataLettura, null, c.nome);
    assert.equal(p.ctx.fwRinunciato, false, c.nome);
    assert.equal(p.ctx.righeQvr.length, 2, c.nome);
    assert.equal(p.el('listaQvr').hidden, false, `${c.nome}: its Programs shown`);
    assert.ok(p.chiamate('programma_corrente').length > programmi, `${c.nome}: its Program asked`);
    assert.equal(p.ctx.programmaDi, c.dopo.serie, c.nome);
  }
});

// Two boards named alike are told apart by the ends of their serials in
// the band over the other board's rows, as in the engine's refusals.
test('a text naming two boards of one name adds the end of each serial', async () => {
  const p = await carica();
  await settle();
  const unita = (nome, uid) => ({ cartella: uid, nome, seriale: '', uid: [uid] });
  const casi = [
    { nome: 'two names', altre: [unita('Studio', 'QV0A41F'), unita('Bench', 'QV0C0C2')], a: 'QV0A41F', b: 'QV0C0C2',
      citati: ['“Studio”', '“Bench”'] },
    { nome: 'one name', altre: [unita('Quiverel', 'QV0A41F'), unita('Quiverel', 'QV0C0C2')], a: 'QV0A41F', b: 'QV0C0C2',
      citati: ['“Quiverel” (…A41F)', '“Quiverel” (…C0C2)'] },
    { nome: 'ends alike', altre: [], a: 'AAA0001', b: 'BBB0001', citati: ['“Quiverel” (…A0001)', '“Quiverel” (…B0001)'] },
    { nome: 'a third of the same name', altre: [unita('Studio', 'QV0A41F'), unita('Studio', 'OTHER'), unita('Bench', 'QV0C0C2')],
      a: 'QV0A41F', b: 'QV0C0C2', citati: ['“Studio” (…A41F)', '“Bench”'] },
  ];
  for (const c of casi) {
    p.ctx.UNITA = { uid: c.b, unita: null, altre: c.altre };
    assert.deepEqual([...p.ctx.schedeCitate(c.a, c.b)], c.citati, c.nome);
  }
  p.ctx.UNITA = { uid: 'QV0C0C2', unita: casi[1].altre[1], altre: [casi[1].altre[0]] };
  p.ctx.righeDi = { serie: 'QV0A41F', nome: 'Quiverel' };
  p.ctx.unitaConosciuta = 'QV0C0C2';
  p.ctx.bilancio = { da_scrivere: 2 };
  assert.match(p.ctx.testoRigheAltrui(), /Programs of “Quiverel” \(…A41F\); the Quiverel on the cable is “Quiverel” \(…C0C2\)\. <b>Plug “Quiverel” \(…A41F\) back in<\/b>/);
});

test('another board on the cable never shows the first one\'s rows under its name', async () => {
  const ALTRA = { ...TROVATO, serie: 'C0C2' };
  const BANCO = { cartella: 'bench', nome: 'Bench', seriale: '', uid: ['C0C2'] };
  const RIFIUTO = 'These changes were made on the Programs of “Studio”; the Quiverel on the cable is “Bench”. '
    + 'Plug “Studio” back in to write them, or read this one. Nothing was written.';
  const righeDi = {
    B0A1: [rigaDi({ slot: 0 }), rigaDi({ slot: 1, nome: 'Studio One' })],
    C0C2: [rigaDi({ slot: 0 }), rigaDi({ slot: 1, nome: 'Bench One' }), rigaDi({ slot: 2, nome: 'Bench Two' })],
  };
  const casi = [
    { nome: 'nothing pending, its own last reading', pendenti: 0, cache: true },
    { nome: 'nothing pending, no reading of its own', pendenti: 0, cache: false },
    { nome: 'a change pending', pendenti: 1, cache: true },
  ];
  for (const c of casi) {
    let suCavo = 'B0A1';
    let inUso = 'B0A1';
    let pendenti = 0;
    // what the pane held when the other board's last reading was asked for
    const allaCache = [];
    let p = null;
    p = await pagina({
      cerca: () => (suCavo === 'B0A1' ? TROVATO : ALTRA),
      ricorda_unita: ({ serie }) => { inUso = serie; return null; },
      unita_stato: () => (inUso === 'B0A1'
        ? { uid: 'B0A1', unita: UNITA_STUDIO, altre: [BANCO] } : { uid: 'C0C2', unita: BANCO, altre: [UNITA_STUDIO] }),
      carica_cache: () => {
        if (p !== null) allaCache.push(p.ctx.righeQvr.length);
        return inUso === 'C0C2' && c.cache ? { righe: righeDi.C0C2, letto: 1_760_000_000, fotografia: 'fc' } : null;
      },
      leggi: () => ({ righe: righeDi[suCavo], letto: 1_770_000_000, fotografia: 'f' }),
      elenco: () => righeDi[inUso === 'C0C2' && pendenti === 0 ? 'C0C2' : 'B0A1'],
      programma_corrente: null, leggi_curve: new Error('x'), liste_dallo_strumento: new Error('x'),
      bilancio: () => ({ da_scrivere: pendenti, undo: null, rifai: null }), aggiorna_undo: null,
      prepara_sync: () => ({ da_scrivere: 1, sostituzioni: 0, solo_metadati: 0, identici: 499, coperti: [], secondi_scrittura: 1,
        secondi_backup: 20, cartella: '/l/studio-1', interrotta: null, scheda: 'B0A1', nome_scheda: 'Studio',
        altra_scheda: inUso === 'B0A1' ? null : RIFIUTO }),
      liste_da_scrivere: [],
    }, new Map([['unita', 'B0A1']]));
    const fascia = () => (p.el('fermataQvr').hidden ? null : p.el('fermataQvrT').innerHTML);
    assert.equal(p.chiamate('leggi').length, 1, c.nome);
    assert.deepEqual(p.ctx.righeQvr.map((r) => r.nome), righeDi.B0A1.map((r) => r.nome), c.nome);
    assert.equal(p.el('unita').textContent, 'Studio', c.nome);
    pendenti = c.pendenti;
    await p.ctx.aggiorna();

    suCavo = 'C0C2';
    await p.ctx.cercaStrumento();
    await settle();
    const nomi = p.ctx.righeQvr.map((r) => r.nome);
    if (c.pendenti === 0) {
      assert.deepEqual(allaCache, [0], `${c.nome}: Studio's rows gone before Bench's are asked for`);
      assert.deepEqual(nomi, righeDi.C0C2.map((r) => r.nome), `${c.nome}: Bench's own rows`);
      assert.equal(p.ctx.righeDi, null, c.nome);
      assert.equal(p.el('unita').textContent, 'Bench', c.nome);
      assert.equal(fascia(), null, c.nome);
      assert.equal(p.chiamate('leggi').length, 2, `${c.nome}: read by itself`);
      continue;
    }
    // the rows and the change stay, as Studio's, said over the rows and in the bar
    assert.deepEqual(nomi, righeDi.B0A1.map((r) => r.nome), c.nome);
    assert.equal(p.chiamate('carica_cache').length, 1, 'Bench\'s reading not loaded over them');
    assert.equal(p.chiamate('leggi').length, 1, 'nothing read by itself');
    assert.deepEqual(JSON.parse(JSON.stringify(p.ctx.righeDi)), { serie: 'B0A1', nome: 'Studio', liste: [] });
    assert.equal(p.el('unita').textContent, 'Studio');
    assert.equal(fascia(), 'These rows and your 1 pending Program change are the Programs of “Studio”; the Quiverel on the cable is '
      + '“Bench”. <b>Plug “Studio” back in</b> to write them, or read this one (that drops them).');
    assert.equal(p.el('btnFasciaLeggi').hidden, false);
    assert.equal(p.el('mancaSerie').hidden, true, 'no serial of Bench beside Studio\'s name');
    await p.ctx.cercaStrumento();
    await settle();
    assert.equal(fascia() !== null, true, 'the next poll keeps it');

    // Sync says the refusal before any sheet
    await p.ctx.apriSync();
    assert.equal(p.el('sheetSync').hidden, true);
    assert.equal(p.el('esitoTitolo').textContent, 'Another Quiverel is on the cable');
    assert.equal(p.el('esitoTesto').textContent, RIFIUTO);
    p.ctx.chiudiFogli();

    // Studio back: its rows and change are there to write
    suCavo = 'B0A1';
    await p.ctx.cercaStrumento();
    await settle();
    assert.equal(p.ctx.righeDi, null);
    assert.deepEqual(p.ctx.righeQvr.map((r) => r.nome), righeDi.B0A1.map((r) => r.nome));
    assert.equal(fascia(), null);
    assert.equal(p.el('unita').textContent, 'Studio');
    assert.equal(p.el('mancaSerie').hidden, false);
    assert.equal(p.chiamate('leggi').length, 1);
    await p.ctx.apriSync();
    assert.equal(p.el('sheetSync').hidden, false, 'the plan sheet opens');
  }
});

test('a fault in the poll is said as one, never as a missing instrument', async () => {
  const p = await pagina({ cerca: new Error('the port listing failed') });
  assert.equal(p.el('unita').textContent, 'Something went wrong');
  assert.equal(p.el('unita').title, 'the port listing failed');
  assert.equal(p.el('eta').textContent, 'the port listing failed');
  assert.equal(p.ctx.scollegato, true);
  assert.deepEqual(p.erroriConsole(), [['cercaStrumento:', 'the port listing failed']]);
  const q = await pagina({ cerca: null });
  assert.equal(q.el('unita').textContent, 'No Quiverel connected');
  assert.equal(q.el('eta').textContent, 'plug it in over USB-C');
});

// A board on the cable in update mode is named as such in the bar and the
// pane, with the one way forward; the cable advice only when nothing is there.
test('a board in update mode is named in the main window, with a button into the wizard', async () => {
  const bootloader = (mia) => ({ porta: '/dev/ttyACM0', e_la_mia: mia, serie_corta: '0E0C0A080706' });
  const casi = [
    { nome: 'this unit\'s board', situazione: { collegato: false, bootloader: bootloader(true) },
      unita: 'Quiverel in update mode', eta: 'an update did not finish', titolo: 'Quiverel in update mode',
      bottone: 'Finish the update…', fw: false },
    { nome: 'another unit\'s board', situazione: { collegato: false, bootloader: bootloader(false) },
      unita: 'Quiverel in update mode', eta: 'an update did not finish', titolo: 'Quiverel in update mode',
      bottone: 'See what to do…', fw: false },
    { nome: 'nothing on the cable', situazione: { collegato: false, bootloader: null },
      unita: 'No Quiverel connected', eta: 'plug it in over USB-C', titolo: 'No Quiverel connected', bottone: null, fw: true },
    { nome: 'the update-mode ports cannot be listed', situazione: new Error('udev is away'),
      unita: 'No Quiverel connected', eta: 'plug it in over USB-C', titolo: 'No Quiverel connected', bottone: null, fw: true },
  ];
  for (const c of casi) {
    const p = await pagina({ cerca: null, firmware_situazione: c.situazione });
    assert.equal(p.el('unita').textContent, c.unita, c.nome);
    assert.equal(p.el('eta').textContent, c.eta, c.nome);
    assert.equal(p.el('vuotaTitolo').textContent, c.titolo, c.nome);
    assert.equal(p.el('btnFw').disabled, c.fw, `${c.nome}: Upload firmware`);
    assert.equal(p.el('btnVuotoRipresa').hidden, c.bottone === null, c.nome);
    if (c.bottone) {
      assert.equal(p.el('btnVuotoRipresa').textContent, c.bottone, c.nome);
      assert.doesNotMatch(p.el('testoLettura').textContent, /cable/, `${c.nome}: no cable advice`);
    } else {
      assert.match(p.el('testoLettura').textContent, /^Connect it over USB-C\./, c.nome);
    }
    assert.equal(p.el('btnLeggi').disabled, true, c.nome);
  }

  // Back in normal mode, the pane and the bar follow at the next poll.
  let cerca = null;
  const p = await pagina({ cerca: () => cerca, firmware_situazione: { collegato: false, bootloader: bootloader(true) },
    ricorda_unita: null, carica_cache: null, unita_stato: null });
  assert.equal(p.ctx.inAggiornamento, 'mia');
  cerca = { ...TROVATO, versione_chiesta: false };
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.ctx.inAggiornamento, null);
  assert.equal(p.el('vuotaTitolo').textContent, 'Quiverel connected');
  assert.equal(p.el('btnVuotoRipresa').hidden, true);
});

test('a clean answer after a failed poll ends the fault', async () => {
  let risposta = new Error('the port listing failed');
  const p = await pagina({ cerca: () => risposta });
  assert.equal(p.el('unita').textContent, 'Something went wrong');
  p.erroriConsole();
  risposta = null;
  await p.ctx.cercaStrumento();
  assert.equal(p.el('unita').textContent, 'No Quiverel connected');
  assert.equal(p.el('unita').title, '');
  assert.equal(p.el('eta').textContent, 'plug it in over USB-C');
  assert.equal(p.ctx.errore, null);
});

test('a port refused for want of permission points at the dialout group, not at the cable', async () => {
  const DIALOUT = 'Nothing was written. This user may not open the instrument\'s port: it must be in the <b>dialout</b> group. '
    + 'Run <code>sudo usermod -aG dialout "$USER"</code>, then log out and in again.';
  const CAVO = 'Nothing was written. Check the cable and try again.';
  const casi = [
    ['serial port: Permission denied (os error 13)', DIALOUT],
    ['serial port: Operation not permitted (os error 1)', DIALOUT],
    ['serial port: No such file or directory (os error 2)', CAVO],
    ['the instrument did not answer', CAVO],
    // the engine's words already name the cable: not said twice
    ['the instrument stopped answering — check the cable', 'Nothing was written. Read again once it answers.'],
    // a library that cannot be written is no matter of serial ports
    ['the snapshot could not be saved: Permission denied (os error 13)', CAVO],
  ];
  const { ctx } = await carica();
  for (const [errore, consiglio] of casi) assert.equal(ctx.consiglioLettura(errore), consiglio, errore);

  // in the empty pane, and over the rows when they stay in sight
  for (const elenco of [new Error('that slot has not been read yet'), [rigaDi({ slot: 0 })]]) {
    const p = await pagina({ cerca: null, leggi: new Error(casi[0][0]), elenco, bilancio: { da_scrivere: 0 }, aggiorna_undo: null });
    p.ctx.scollegato = false;
    await p.ctx.leggi();
    const dove = Array.isArray(elenco) ? p.el('fermataQvrT') : p.el('testoLettura');
    assert.ok(dove.innerHTML.includes(DIALOUT), dove.innerHTML);
    assert.ok(!dove.innerHTML.includes('cable'), dove.innerHTML);
  }
});

// A user not allowed to open the port, with a reading of this unit in the
// library: the rows of that reading stay in sight, and the pane says over
// them, whole and for as long as it holds, that they are not a new reading
// and why; the bar claims no fresh reading either.
test('a refused port over the cached reading is said over the rows, until a reading goes', async () => {
  const NEGATO = 'serial port: Permission denied (os error 13)';
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1, nome: 'Cached' })];
  const prima = Math.floor(Date.now() / 1000) - 600;
  let cerca = TROVATO;
  let leggi = new Error(NEGATO);
  const p = await pagina({
    cerca: () => cerca, ricorda_unita: null, unita_stato: null, programma_corrente: null,
    carica_cache: { righe, letto: prima }, leggi: () => leggi, elenco: righe,
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null,
    leggi_curve: new Error('x'), liste_dallo_strumento: new Error('x'),
  }, new Map([['unita', 'B0A1']]));
  const fascia = () => (p.el('fermataQvr').hidden ? null : p.el('fermataQvrT').innerHTML);
  const ATTESA = 'Showing the reading of 10 minutes ago: the instrument\'s port could not be opened — '
    + 'serial port: Permission denied (os error 13)<br>Nothing was written. This user may not open the instrument\'s port: '
    + 'it must be in the <b>dialout</b> group. Run <code>sudo usermod -aG dialout "$USER"</code>, then log out and in again.';
  assert.equal(p.chiamate('leggi').length, 1, 'the automatic reading was tried');
  assert.equal(p.el('listaQvr').hidden, false, 'the cached rows stay in sight');
  assert.equal(p.ctx.righeQvr.length, 2);
  assert.equal(fascia(), ATTESA);
  assert.equal(p.el('eta').textContent, 'read 10 minutes ago');
  assert.equal(p.el('led').title, 'Connected, but it could not be read: the instrument pane says why', 'no green lamp');
  assert.doesNotMatch(p.el('piedeDx').innerHTML ?? '', /dialout/, 'said once, in the pane');

  // a key, a redraw and the polls that follow leave it standing; the age follows the clock
  p.tasto('ArrowDown');
  p.ctx.disegna();
  p.ctx.ultimaLettura = (prima - 600) * 1000;
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(fascia(), ATTESA.replace('10 minutes', '20 minutes'));
  assert.equal(p.el('eta').textContent, 'read 20 minutes ago');

  // a reading the engine refused as busy never began: the reason still holds
  leggi = new Error(OCCUPATO);
  await p.ctx.leggi();
  await settle();
  assert.equal(fascia(), ATTESA.replace('10 minutes', '20 minutes'));
  assert.equal(p.el('piedeDx').innerHTML, OCCUPATO);

  // allowed now: a reading that goes takes it away
  leggi = { righe, letto: Math.floor(Date.now() / 1000), fotografia: 'f2' };
  await p.ctx.leggi();
  await settle();
  assert.equal(fascia(), null);
  assert.equal(p.el('eta').textContent, 'read just now');
  assert.equal(p.el('led').title, '');

  // so does the instrument going away
  leggi = new Error(NEGATO);
  await p.ctx.leggi();
  await settle();
  assert.match(fascia(), /^Showing the reading taken just now: the instrument's port could not be opened — /);
  cerca = null;
  await p.ctx.cercaStrumento();
  assert.equal(p.ctx.fermataLettura, null);
  assert.equal(fascia(), null);
  assert.equal(p.el('eta').textContent, 'read just now · not connected now');
  assert.equal(p.el('led').title, '');
});

// Restarted a few seconds after a reading: the start's own reading stops,
// and the rows shown are the previous run's, which the pane says with the
// time they were read, not as "just now".
test('after a restart, a stopped reading over the cached one names when that one was taken', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1, nome: 'Cached' })];
  const letto = Math.floor(Date.now() / 1000) - 20;
  let leggi = new Error('serial port: Permission denied (os error 13)');
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, unita_stato: null, programma_corrente: null,
    carica_cache: { righe, letto }, leggi: () => leggi, elenco: righe,
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null,
    leggi_curve: new Error('x'), liste_dallo_strumento: new Error('x'),
  }, new Map([['unita', 'B0A1']]));
  const d = new Date(letto * 1000);
  const ora = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  assert.equal(p.el('fermataQvr').hidden, false);
  assert.match(p.el('fermataQvrT').innerHTML, new RegExp(`^Showing the reading taken at ${ora}, before this start: `));
  // a reading of this run, stopped after, is the one taken just now
  leggi = { righe, letto: Math.floor(Date.now() / 1000), fotografia: 'f2' };
  await p.ctx.leggi();
  leggi = new Error('serial port: Permission denied (os error 13)');
  await p.ctx.leggi();
  await settle();
  assert.match(p.el('fermataQvrT').innerHTML, /^Showing the reading taken just now: /);
});

test('too old a firmware: no reading, the Read button says why', async () => {
  const p = await pagina({
    cerca: { ...TROVATO, versione_firmware: '1.1.9' }, ricorda_unita: null, carica_cache: null, unita_stato: null,
  });
  assert.equal(p.chiamate('leggi').length, 0);
  assert.equal(p.chiamate('programma_corrente').length, 0);
  assert.equal(p.el('btnLeggi').disabled, true);
  assert.equal(p.el('btnLeggi').title,
    'This Quiverel is on firmware 1.1.9; 1.2.0 is the minimum. Update it from Instrument → Firmware Update…');
  assert.equal(p.el('fwChip').textContent, 'v1.1.9');
  assert.match(p.el('testoLettura').innerHTML, /running firmware 1\.1\.9, and 1\.2\.0 is the oldest/);
});

test('a failed reading shows the working bank again, or says it stopped', async () => {
  const casi = [
    { nome: 'pending rows kept', elenco: [rigaDi({ slot: 0 }), rigaDi({ slot: 1, stato: 'suono' })], righe: 2 },
    { nome: 'nothing read before', elenco: new Error('that slot has not been read yet'), righe: 0 },
  ];
  for (const c of casi) {
    const p = await pagina({ cerca: null, leggi: new Error('no <Quiverel> connected'), elenco: c.elenco,
      bilancio: { da_scrivere: 0 }, aggiorna_undo: null });
    p.ctx.scollegato = false;
    await p.ctx.leggi();
    assert.equal(p.ctx.righeQvr.length, c.righe, c.nome);
    assert.equal(p.el('btnLeggi').querySelector('.lab').textContent, 'Read', c.nome);
    assert.equal(p.chiamate('leggi_curve').length, 0, c.nome);
    if (c.righe === 0) {
      assert.equal(p.el('vuotaTitolo').textContent, 'The reading stopped', c.nome);
      assert.match(p.el('testoLettura').innerHTML, /^no &lt;Quiverel&gt; connected<br>.*Nothing was written\. Check the cable and try again\./, c.nome);
    } else {
      assert.equal(p.el('fermataQvr').hidden, false, c.nome);
      assert.match(p.el('fermataQvrT').innerHTML, /^Showing the last reading: the reading stopped — no &lt;Quiverel&gt; connected<br>/, c.nome);
    }
  }
});

test('reading over pending work asks once, and Cancel reads nothing', async () => {
  const p = await pagina({ cerca: null });
  p.ctx.bilancio = { da_scrivere: 3 };
  p.ctx.listeDaScrivere = [2];
  p.ctx.leggi();
  await settle();
  assert.equal(p.el('esitoTitolo').textContent, 'Read again?');
  assert.equal(p.el('esitoTesto').textContent, 'This will drop 3 pending Program changes and your changes to Set List L2: '
    + 'the reading puts what the instrument holds in their place.');
  assert.equal(p.el('sheetEsito').hidden, false);
  assert.equal(p.chiamate('leggi').length, 0);
});

test('a confirmed Read waits for a question the poll put meanwhile, then reads', async () => {
  const p = await pagina({ cerca: null, leggi: { righe: [rigaDi({ slot: 0 })], letto: 1_770_000_000 }, elenco: [],
    bilancio: { da_scrivere: 0 }, aggiorna_undo: null, leggi_curve: new Error('no curves') });
  let si = null;
  p.el('confSi').addEventListener = (tipo, fn) => { si = fn; };
  // The wait looks again on a timer, which fires when the test says.
  const timer = [];
  p.ctx.setTimeout = (f) => { timer.push(f); return timer.length; };
  const scatta = async () => {
    for (const f of timer.splice(0)) f();
    await settle();
  };
  p.ctx.bilancio = { da_scrivere: 3 };
  const lettura = p.ctx.leggi();
  await settle();
  assert.equal(p.el('esitoTitolo').textContent, 'Read again?');
  // The poll asks which firmware it runs while the question is on screen.
  p.run('chiedendoVersione = true');
  si();
  await settle();
  await scatta();
  assert.equal(p.chiamate('leggi').length, 0, 'not while the question holds the port');
  assert.equal(p.ctx.avvisoPiede, null, 'no busy text');
  p.run('chiedendoVersione = false');
  await scatta();
  await lettura;
  assert.equal(p.chiamate('leggi').length, 1);
  assert.equal(p.ctx.strumentoInUso, null);
});

test('the first unit registers itself; an unknown board among known units is asked about', async () => {
  let registra = new Error('disk full');
  const a = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null,
    unita_stato: { uid: 'B0A1', unita: null, altre: [] },
    unita_registra: () => registra,
    firmware_chiedi_versione: null,
  });
  assert.equal(a.chiamate('unita_registra').length >= 1, true);
  assert.deepEqual(a.chiamate('unita_registra')[0], ['unita_registra', { nome: 'Quiverel', seriale: '', unisciA: null }]);
  // a failed registration is asked again at the next poll
  const prima = a.chiamate('unita_registra').length;
  registra = { uid: 'B0A1', unita: { cartella: 'q1', nome: 'Quiverel', seriale: '', uid: ['B0A1'] }, altre: [] };
  await a.ctx.guardaUnita('B0A1');
  await settle();
  assert.equal(a.chiamate('unita_registra').length, prima + 1);
  assert.equal(a.el('mancaSerie').hidden, false);
  assert.equal(a.el('mancaSerie').textContent, 'MISSING SERIAL');
  assert.equal(a.el('sheetUnita').hidden, true, 'no sheet opened');
  // settled: no further question
  await a.ctx.guardaUnita('B0A1');
  assert.equal(a.chiamate('unita_stato').length, prima + 1);

  // A working folder chosen: no folder sheet at start-up takes the question's place.
  const b = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, firmware_chiedi_versione: null,
    unita_stato: { uid: 'B0A1', unita: null, altre: [{ ...UNITA_STUDIO, nome: '<Studio>', uid: ['OLD'] }] },
    cartella_stato: { scelta: { radice: '/home/u/p', exports: '/home/u/p/Exports', imports: '', packs: '' }, proposta: '' },
  });
  assert.equal(b.el('sheetUnita').hidden, false);
  assert.equal(b.el('unitaTitolo').textContent, 'Which Quiverel is this?');
  assert.equal(b.ctx.chiedendoUnita, true);
  assert.match(b.el('unitaScelte').innerHTML, /<b>&lt;Studio&gt; · RUV-KDH-TAN<\/b><small>same instrument, new board — keeps its history<\/small>/);
  assert.equal(b.chiamate('unita_registra').length, 0);
});

// A second board kept as proposed is never a second "Quiverel": the sheet
// offers the engine's proposal, and a unit chosen keeps its own name.
test('a new board among known units is offered the name the engine proposes', async () => {
  const quiverel = { cartella: 'q1', nome: 'Quiverel', seriale: '', uid: ['OLD'] };
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, carica_cache: null, firmware_chiedi_versione: null,
    unita_stato: { uid: 'B0A1', unita: null, altre: [quiverel, UNITA_STUDIO], proposto: 'Quiverel 2' },
    cartella_stato: { scelta: { radice: '/home/u/p', exports: '/home/u/p/Exports', imports: '', packs: '' }, proposta: '' },
  });
  assert.equal(p.el('sheetUnita').hidden, false);
  // "A different instrument", then a known unit, then back
  for (const [scelta, nome] of [[null, 'Quiverel 2'], ['studio-1', 'Studio'], [null, 'Quiverel 2']]) {
    p.run(`document.querySelector = () => ${scelta === null ? 'null' : `({ value: "${scelta}" })`};`);
    p.ctx.riempiDaScelta();
    assert.equal(p.el('unitaNome').value, nome, String(scelta));
  }
});

test('the serial chip shows the serial, or asks for it in red', async () => {
  const p = await carica();
  await settle();
  p.ctx.unitaConosciuta = 'B0A1';
  p.ctx.UNITA = { uid: 'B0A1', unita: UNITA_STUDIO, altre: [] };
  p.ctx.mostraSerie();
  assert.equal(p.el('mancaSerie').textContent, 'RUV-KDH-TAN');
  assert.equal(p.el('mancaSerie').title, 'Change or clear the serial number');
  assert.equal(p.el('eta').title, 'Serial RUV-KDH-TAN');
  p.ctx.UNITA = { uid: 'B0A1', unita: { ...UNITA_STUDIO, seriale: '' }, altre: [] };
  p.ctx.mostraSerie();
  assert.equal(p.el('mancaSerie').textContent, 'MISSING SERIAL');
  assert.equal(p.el('eta').title, '');
});

test('saving the unit sheet reloads the reading only after a join, asking over pending work', async () => {
  const casi = [
    { nome: 'name only', unisci: '', pendenti: 0, domanda: false, cache: 0 },
    { nome: 'joined', unisci: 'studio-1', pendenti: 0, domanda: false, cache: 1 },
    { nome: 'joined over pending work', unisci: 'studio-1', pendenti: 2, domanda: true, cache: 0 },
  ];
  for (const c of casi) {
    const p = await pagina({
      cerca: null, carica_cache: null, bilancio: { da_scrivere: c.pendenti }, aggiorna_undo: null,
      unita_registra: { uid: 'B0A1', unita: UNITA_STUDIO, altre: [] },
    });
    p.ctx.unitaConosciuta = 'B0A1';
    p.ctx.UNITA = { uid: 'B0A1', unita: null, altre: [UNITA_STUDIO] };
    p.ctx.bilancio = { da_scrivere: c.pendenti };
    p.el('unitaNome').value = 'Studio';
    p.el('unitaSerie').value = 'RUV-KDH-TAN';
    // the chosen radio button
    p.run(`document.querySelector = () => ({ value: ${JSON.stringify(c.unisci)} });`);
    p.ctx.salvaUnita();
    await settle();
    const registra = p.chiamate('unita_registra');
    assert.deepEqual(registra.at(-1)[1], { nome: 'Studio', seriale: 'RUV-KDH-TAN', unisciA: c.unisci || null }, c.nome);
    assert.equal(p.el('unita').textContent, 'Studio', c.nome);
    assert.equal(p.chiamate('carica_cache').length, c.cache, c.nome);
    if (c.domanda) {
      assert.equal(p.el('esitoTitolo').textContent, 'Load its last reading?', c.nome);
      // its yes drops the pending work for good: Cancel is the default
      assert.match(p.el('sheetEsito').querySelector('.sh-f').innerHTML, /^<button type="button" class="btn btn-p" id="confNo">Cancel</, c.nome);
    }
    assert.equal(p.ctx.chiedendoUnita, false, c.nome);
  }
});

test('the working folder: the sheet proposes one when none is chosen, the pane opens a chosen one', async () => {
  const a = await pagina({ cerca: null });
  assert.equal(a.el('sheetCartella').hidden, false);
  assert.equal(a.el('cartellaVia').value, '/home/u/p');

  const elenco = { cartella: '/home/u/p', righe: [], saltati: 0, rinominati: [], su: null, briciole: ['p'],
    cartelle: [{ nome: 'Exports', percorso: '/home/u/p/Exports', quanti: 0 }] };
  const b = await pagina({
    cerca: null,
    cartella_stato: { scelta: { radice: '/home/u/p', exports: '/home/u/p/Exports', imports: '', packs: '' }, proposta: '' },
    apri_cartella: elenco,
  });
  assert.equal(b.el('sheetCartella').hidden, true);
  assert.deepEqual(b.chiamate('apri_cartella'), [['apri_cartella', { percorso: '/home/u/p' }]]);
  assert.equal(b.el('cntLoc').textContent, 'p · 0 Programs');
  assert.equal(b.el('cntLoc').title, '/home/u/p');

  const c = await pagina({ cerca: null, cartella_scegli: new Error('That folder can be created, but not written in: denied') });
  assert.equal(await c.ctx.salvaCartella('/ro'), false);
  assert.equal(c.el('piedeDx').innerHTML ?? '', '');
  assert.equal(c.el('sheetCartella').hidden, false);
  // the refusal stands in the sheet, and only there
  assert.equal(c.el('cartellaErrore').textContent, 'That folder can be created, but not written in: denied');
  assert.equal(c.el('cartellaErrore').hidden, false);
});

test('settings that could not be read: the folder sheet says why beside the folder it proposes', async () => {
  const perche = 'the settings, /d/impostazioni.txt, could not be read: Is a directory (os error 21). Nothing was changed: move it out of the way, then try again.';
  const p = await pagina({ cerca: null, cartella_stato: { scelta: null, proposta: '/home/u/p', illeggibili: perche } });
  assert.equal(p.el('sheetCartella').hidden, false);
  assert.equal(p.el('cartellaVia').value, '/home/u/p');
  assert.equal(p.el('cartellaErrore').textContent, perche);
  assert.equal(p.el('cartellaErrore').hidden, false);

  const q = await pagina({ cerca: null, cartella_stato: { scelta: null, proposta: '/home/u/p', illeggibili: null } });
  assert.equal(q.el('sheetCartella').hidden, false);
  assert.equal(q.el('cartellaErrore').hidden, true);
});

test('the export dialog opens in the working folder\'s Exports', async () => {
  const casi = [
    { nome: 'a working folder', scelta: { radice: '/w', exports: '/w/Exports', imports: '/w/Imports', packs: '/w/Packs' },
      opzioni: { directory: true, multiple: false, title: 'Where to put the exported Programs', defaultPath: '/w/Exports' } },
    { nome: 'none chosen', scelta: null,
      opzioni: { directory: true, multiple: false, title: 'Where to put the exported Programs' } },
  ];
  for (const c of casi) {
    const p = await pagina({
      cerca: null, cartella_stato: { scelta: c.scelta, proposta: '/p' }, apri_cartella: new Error('not here'),
      'plugin:dialog|open': null,
    });
    p.ctx.righeQvr = [rigaDi({ slot: 1 })];
    await p.ctx.esporta([]);
    assert.deepEqual(p.chiamate('plugin:dialog|open'), [['plugin:dialog|open', { options: c.opzioni }]], c.nome);
  }
});

test('Programs that took their file\'s name are told again when they go onto the instrument', async () => {
  const p = await pagina({ cerca: null });
  const r = (slot, nome) => rigaDi({ slot, nome });
  const x = (dopo, prima) => ({ slot: null, file: `${dopo}.quiverel`, prima, dopo, accorciato: false });
  // dropped files: their records carry no key; each is the next new row with its new name
  const prima = [r(0, 'Old'), r(1, 'Pad')];
  const dopo = [...prima, r(2, 'Pad'), r(3, 'Bass'), r(4, 'Keys'), r(5, 'Pad')];
  const chiavi = p.ctx.chiaviImportate([x('Pad', 'pad 1'), x('Pad', 'pad 2')], dopo, prima);
  assert.deepEqual([...chiavi.keys()], [2, 5]);
  assert.deepEqual([...p.ctx.chiaviImportate([x('Gone', 'a')], dopo, prima).keys()], []);

  p.ctx.rinominatiLoc = new Map([[7, { slot: 7, file: '007_b Bold.quiverel', prima: '<b>Bold', dopo: 'b Bold', accorciato: false }]]);
  p.ctx.mostraAvviso('');
  p.ctx.diciSePresiDaiFile([3, 4]);
  assert.equal(p.el('piedeDx').innerHTML, '', 'nothing to tell');
  p.ctx.diciSePresiDaiFile([3, 7]);
  // one line in the footer, the whole notice in its tooltip
  assert.match(p.el('piedeDx').innerHTML,
    /^<b>1 file name takes over the name inside the sound<\/b>\. · 007_b Bold\.quiverel — inside it is still "&lt;b&gt;Bold", it will be called "b Bold" Nothing has reached/);
  assert.doesNotMatch(p.el('piedeDx').innerHTML, /<br>/);
  assert.equal(p.el('piedeDx').title, '1 file name takes over the name inside the sound.\n\n'
    + '· 007_b Bold.quiverel — inside it is still "<b>Bold", it will be called "b Bold"\n\n'
    + 'Nothing has reached the Quiverel: that happens on Sync.');
});
