// Rows, filters, search and the texts drawn from them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma } from './carica.mjs';

const semplice = (x) => JSON.parse(JSON.stringify(x));

// A page whose start-up has settled (outside the shell its first poll finds
// no instrument), then put in the state of a connected, handled instrument
// that each test changes as it needs.
async function pagina() {
  const p = await carica();
  await calma();
  await calma();
  p.run(`TAG = ${JSON.stringify(TASSONOMIA)}; scollegato = false; errore = null`);
  return p;
}

test('esc escapes the four mark-up characters and nothing else', async () => {
  const { ctx } = await carica();
  const casi = [
    ['<b>"x"</b> & \'y\'', '&lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp; \'y\''],
    ['&amp;', '&amp;amp;'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    [null, ''],
    [undefined, ''],
    [42, '42'],
    ['plain', 'plain'],
  ];
  for (const [dentro, fuori] of casi) assert.equal(ctx.esc(dentro), fuori, String(dentro));
});

test('spunta trims exactly the Unicode White_Space characters', async () => {
  const { ctx } = await carica();
  const casi = [
    ['  pad  ', 'pad'],
    ['\u0085pad\u3000', 'pad'],
    ['\u00A0pad\n\t', 'pad'],
    ['\uFEFFpad', '\uFEFFpad'],
    ['a b', 'a b'],
    ['', ''],
  ];
  for (const [dentro, fuori] of casi) assert.equal(ctx.spunta(dentro), fuori, JSON.stringify(dentro));
});

const RIGHE = [
  rigaDi({ slot: 150, nome: 'Warm Pad', voicing: 'Dual', tags: ['type.pad', 'attr.soft'] }),
  rigaDi({ slot: 42, nome: 'Bass One', voicing: 'Split', tags: ['type.bass', 'attr.dark'] }),
  rigaDi({ slot: 7, nome: 'Old', nome_dopo: 'Shiny', stato: 'nome', tags: ['type.lead'] }),
  // pending tags replace the instrument's, an empty list included
  rigaDi({ slot: 9, nome: 'Cloud', tags: ['type.pad'], tags_dopo: ['type.pad', 'attr.arp'], stato: 'tag' }),
  rigaDi({ slot: 11, nome: 'Stripped', tags: ['attr.arp'], tags_dopo: [], stato: 'tag' }),
  rigaDi({ slot: 12, nome: 'Odd', voicing: null, tags: ['x.unknown'] }),
];

test('filtra matches name, pending name, label, voicing and shown tag labels', async () => {
  const { ctx } = await pagina();
  const casi = [
    ['p150', [150]],
    ['150', [150]],
    ['P15', [150]],
    ['pad', [150, 9]],
    ['DUAL', [150]],
    ['shiny', [7]],
    ['old', [7]],
    ['  bass  ', [42]],
    ['dark', [42]],
    ['arpeggio', [9]],
    ['unknown', [12]],
    ['', [150, 42, 7, 9, 11, 12]],
    ['zzz', []],
    // never across two of a row's texts, the line break between them included
    ['oldshiny', []],
    ['old\nshiny', []],
  ];
  for (const [q, slot] of casi) {
    assert.deepEqual(ctx.filtra(RIGHE, q).map((r) => r.slot), slot, `search ${JSON.stringify(q)}`);
  }
  // A file name may hold a line break, and is found whole.
  const spezzata = rigaDi({ slot: 3, nome: 'Two\nLines' });
  assert.deepEqual(ctx.filtra([spezzata], 'two\nlines').length, 1);
  assert.deepEqual(ctx.filtra([spezzata], 'lines').length, 1);
});

test('the search follows a new taxonomy over rows it has searched before', async () => {
  const p = await pagina();
  const cerca = (q) => p.ctx.filtra(RIGHE, q).map((r) => r.slot);
  assert.deepEqual(cerca('arpeggio'), [9]);
  const nuova = TASSONOMIA.map((t) => (t.id === 'attr.arp' ? { ...t, etichetta: 'Sequence' } : t));
  p.run(`TAG = ${JSON.stringify(nuova)}`);
  assert.deepEqual(cerca('arpeggio'), []);
  assert.deepEqual(cerca('SEQUENCE'), [9]);
});

test('filtraPerTag keeps rows showing every chosen tag (AND)', async () => {
  const p = await pagina();
  const casi = [
    [[], [150, 42, 7, 9, 11, 12]],
    [['type.pad'], [150, 9]],
    [['type.pad', 'attr.arp'], [9]],
    [['attr.arp'], [9]],
    [['type.pad', 'type.bass'], []],
  ];
  for (const [scelti, slot] of casi) {
    p.run(`FILTRI.qvr = new Set(${JSON.stringify(scelti)})`);
    assert.deepEqual(p.ctx.filtraPerTag(RIGHE, 'qvr').map((r) => r.slot), slot, scelti.join('+'));
  }
  // each pane filters with its own choice only
  assert.equal(p.ctx.filtraPerTag(RIGHE, 'loc').length, RIGHE.length);
});

test('contaTag counts each row once per tag and keeps chosen tags at 0', async () => {
  const { ctx } = await pagina();
  const righe = [
    rigaDi({ tags: ['type.pad', 'type.pad'] }),
    rigaDi({ tags: ['type.pad', 'attr.dark'] }),
    rigaDi({ tags: ['attr.dark'], tags_dopo: [] }),
  ];
  const conti = ctx.contaTag(righe, new Set(['type.lead', 'type.pad']));
  assert.deepEqual(semplice([...conti.entries()].sort()), [['attr.dark', 1], ['type.lead', 0], ['type.pad', 2]]);
  assert.equal(ctx.contaTag([], new Set()).size, 0);
});

test('the filter strip keeps taxonomy order, counts over all rows and shows chosen chips', async () => {
  const p = await pagina();
  const righe = [
    rigaDi({ tags: ['attr.dark'] }), rigaDi({ tags: ['attr.dark'] }), rigaDi({ tags: ['attr.dark', 'type.pad'] }),
    rigaDi({ tags: ['x.unknown'] }),
  ];
  p.run('FILTRI.qvr = new Set(["type.pad", "type.lead"]); filtriChiusi = false');
  p.ctx.disegnaFiltri('qvr', righe);
  const el = p.el('filtriQvr');
  assert.equal(el.className, 'filtri');
  const chips = [...el.innerHTML.matchAll(/data-ftag="([^"]+)"[^>]*>([^<]+)<span class="f-c">(\d+)/g)]
    .map((m) => [m[1], m[2], Number(m[3])]);
  // type.pad (bit 0) before type.lead (bit 3) before attr.dark; no chip for an unknown id
  assert.deepEqual(chips, [['type.pad', 'Pad', 1], ['type.lead', 'Lead', 0], ['attr.dark', 'Dark', 3]]);
  assert.match(el.innerHTML, /class="ftag on" data-ftag="type.pad"/);
  assert.match(el.innerHTML, /data-fvia>clear</);
  assert.match(el.innerHTML, /title="Hide the tag filters"/);
  assert.doesNotMatch(el.innerHTML, /f-n/);

  p.run('filtriChiusi = true');
  p.ctx.disegnaFiltri('qvr', righe);
  assert.equal(el.className, 'filtri chiusa');
  assert.match(el.innerHTML, /title="Show the tag filters"[^]*<span class="f-n">2<\/span>/);

  p.run('FILTRI.qvr.clear()');
  p.ctx.disegnaFiltri('qvr', [rigaDi({ tags: [] })]);
  assert.equal(el.className, 'filtri senza-tag');
  assert.equal(el.innerHTML, '');
});

test('the filter strip is drawn again when what it counts changes, in place too, and only then', async () => {
  const p = await pagina();
  const righe = [rigaDi({ tags: ['attr.dark'] }), rigaDi({ tags: ['type.pad', 'attr.dark'] })];
  const el = p.el('filtriQvr');
  p.run('FILTRI.qvr = new Set(); filtriChiusi = false');
  assert.equal(p.ctx.disegnaFiltri('qvr', righe), true);
  assert.equal(p.ctx.disegnaFiltri('qvr', righe), false, 'nothing changed');
  assert.doesNotMatch(el.innerHTML, /ftag on/);

  p.run('FILTRI.qvr.add("attr.dark")');
  assert.equal(p.ctx.disegnaFiltri('qvr', righe), true);
  assert.match(el.innerHTML, /class="ftag on" data-ftag="attr.dark"/);

  const nuova = TASSONOMIA.map((t) => (t.id === 'attr.dark' ? { ...t, etichetta: 'Gloom' } : t));
  p.run(`TAG = ${JSON.stringify(nuova)}`);
  assert.equal(p.ctx.disegnaFiltri('qvr', righe), true);
  assert.match(el.innerHTML, />Gloom<span class="f-c">2</);

  assert.equal(p.ctx.disegnaFiltri('qvr', [...righe, rigaDi({ tags: ['attr.dark'] })]), true, 'new rows');
  assert.match(el.innerHTML, />Gloom<span class="f-c">3</);
});

test('a chip chosen in an open strip is marked in place and the strips are not measured again; a collapse draws and measures', async () => {
  const p = await pagina();
  const righe = [rigaDi({ tags: ['attr.dark'] }), rigaDi({ tags: ['type.pad', 'attr.dark'] })];
  const el = p.el('filtriQvr');
  p.run('FILTRI.qvr = new Set(); filtriChiusi = false');
  p.ctx.disegnaFiltri('qvr', righe);
  assert.equal(p.ctx.pareggiaSeServe(), true, 'a new strip is measured');
  assert.equal(p.ctx.pareggiaSeServe(), false);
  // What a rewrite of the strip would lose.
  el.innerHTML += '<i data-segno></i>';

  p.run('FILTRI.qvr.add("attr.dark")');
  assert.equal(p.ctx.disegnaFiltri('qvr', righe), true);
  assert.match(el.innerHTML, /class="ftag on" data-ftag="attr.dark" tabindex="0" role="button" aria-pressed="true"/);
  assert.match(el.innerHTML, /<button type="button" class="f-via" data-fvia>clear</);
  assert.match(el.innerHTML, /data-segno/, 'marked in place');
  assert.equal(p.ctx.pareggiaSeServe(), false);

  p.run('FILTRI.qvr.delete("attr.dark")');
  p.ctx.disegnaFiltri('qvr', righe);
  assert.doesNotMatch(el.innerHTML, /ftag on/);
  assert.match(el.innerHTML, /class="f-via spento" data-fvia tabindex="-1" aria-hidden="true">clear</);
  assert.match(el.innerHTML, /data-segno/);
  assert.equal(p.ctx.pareggiaSeServe(), false);

  p.run('filtriChiusi = true');
  p.ctx.disegnaFiltri('qvr', righe);
  assert.doesNotMatch(el.innerHTML, /data-segno/, 'drawn again');
  assert.equal(p.ctx.pareggiaSeServe(), true);
  // Collapsed, a chosen chip is the only one shown: choosing one changes the strip's shape.
  el.innerHTML += '<i data-segno></i>';
  p.run('FILTRI.qvr.add("type.pad")');
  p.ctx.disegnaFiltri('qvr', righe);
  assert.doesNotMatch(el.innerHTML, /data-segno/);
  assert.equal(p.ctx.pareggiaSeServe(), true);
});

test('riga draws names, marks and dots for each pending state', async () => {
  const { ctx } = await pagina();
  const casi = [
    {
      nome: 'rename',
      r: rigaDi({ nome: 'Old', nome_dopo: 'New', stato: 'nome' }),
      si: [/<span class="was">Old<\/span><span class="arw">→<\/span><span class="inc">New<\/span>/,
        /title="only the name changes — the sound stays"/, /<i class="dotm"><\/i>/, /class="row pend"/],
    },
    {
      nome: 'empty slot receiving a Program',
      r: rigaDi({ nome: '', vuoto: true, nome_dopo: 'Fresh', stato: 'nuovo' }),
      si: [/<span class="was">—<\/span>/, /<span class="inc">Fresh<\/span>/, /dotm nuovo/, /this slot is free/],
      no: [/row vuoto/],
    },
    {
      nome: 'sound change under the same name',
      r: rigaDi({ nome: 'Same', nome_dopo: 'Same', stato: 'suono' }),
      si: [/<span class="nm">Same<\/span>/, /dotm suono/],
      no: [/arw/],
    },
    {
      nome: 'tags only',
      r: rigaDi({ nome: 'Tagged', stato: 'tag', tags_dopo: ['type.pad'] }),
      si: [/<span class="nm">Tagged<span class="ast">\*<\/span><\/span>/, /<span class="tag">Pad<\/span>/],
    },
    {
      nome: 'empty slot, nothing pending',
      r: rigaDi({ nome: '', vuoto: true }),
      si: [/class="row vuoto"/, /<span class="nm">—<\/span>/],
      no: [/dotm/, /title="(only|the sound|this slot)/],
    },
    {
      nome: 'slot 000',
      r: rigaDi({ slot: 0 }),
      si: [/class="row locked"/, /data-slot="0"/, /P000/],
    },
    {
      nome: 'names are escaped',
      r: rigaDi({ nome: '<img src=x>', nome_dopo: '"q"&', stato: 'nome' }),
      si: [/&lt;img src=x&gt;/, /&quot;q&quot;&amp;/],
      no: [/<img/],
    },
  ];
  for (const c of casi) {
    const html = ctx.riga(c.r, {});
    for (const re of c.si ?? []) assert.match(html, re, c.nome);
    for (const re of c.no ?? []) assert.doesNotMatch(html, re, c.nome);
  }
  assert.match(ctx.riga(rigaDi({}), { selezionata: true }), /class="row sel"/);
  assert.doesNotMatch(ctx.riga(rigaDi({}), {}), /class="vai/);
  assert.match(ctx.riga(rigaDi({}), { strumento: true }), /class="vai"/);
});

test('a row with another sound pending shows that Program\'s voicing and arpeggiator, as its name', async () => {
  const { ctx } = await pagina();
  const celle = (r) => {
    const html = ctx.riga(r, {});
    return {
      voicing: /<span class="vo" title="([^"]*)"/.exec(html)?.[1] ?? null,
      arp: /<span class="arpc" title="([^"]*)"/.exec(html)?.[1] ?? null,
    };
  };
  const casi = [
    {
      nome: 'a moved Program over a named one',
      r: rigaDi({ nome: 'Warm Pad', voicing: 'Dual', arp: [false, false], nome_dopo: 'Deep Bass', stato: 'suono',
        voicing_dopo: 'Split', arp_dopo: [true, false] }),
      atteso: { voicing: 'Split', arp: 'Arpeggiator — Part A on, Part B off' },
    },
    {
      nome: 'a Program put on a free slot',
      r: rigaDi({ nome: '', vuoto: true, voicing: 'Single', arp: [false, false], nome_dopo: 'Fresh', stato: 'nuovo',
        voicing_dopo: 'Morph', arp_dopo: [false, true] }),
      atteso: { voicing: 'Morph', arp: 'Arpeggiator — Part A off, Part B on' },
    },
    {
      nome: 'the pending Program holds no valid values: nothing is claimed',
      r: rigaDi({ voicing: 'Dual', arp: [true, true], nome_dopo: 'Odd', stato: 'suono', voicing_dopo: null, arp_dopo: null }),
      atteso: { voicing: null, arp: null },
    },
    {
      nome: 'a rename keeps the sound',
      r: rigaDi({ voicing: 'Dual', arp: [true, false], nome_dopo: 'New', stato: 'nome' }),
      atteso: { voicing: 'Dual', arp: 'Arpeggiator — Part A on, Part B off' },
    },
  ];
  for (const c of casi) assert.deepEqual(celle(c.r), c.atteso, c.nome);
  // The search finds the row by what it shows.
  const spostata = casi[0].r;
  assert.deepEqual(ctx.filtra([spostata], 'split').length, 1);
  assert.deepEqual(ctx.filtra([spostata], 'dual').length, 0);
});

test('arpeggiator, voicing and tag cells', async () => {
  const { ctx } = await pagina();
  assert.equal(ctx.cellaArp(null), '<span class="arpc"></span>');
  assert.equal(ctx.cellaArp([true]), '<span class="arpc"></span>');
  const arp = ctx.cellaArp([true, false]);
  assert.match(arp, /title="Arpeggiator — Part A on, Part B off"/);
  assert.match(arp, /<span class="ar on">A<\/span><span class="ar off">B<\/span>/);

  for (const v of ['Single', 'Dual', 'Split', 'Morph']) {
    assert.match(ctx.cellaVoicing(v), new RegExp(`title="${v}"[^]*aria-label="${v}"[^]*<svg|aria-label="${v}"`), v);
  }
  for (const v of [null, 'Weird', 'constructor', '__proto__']) {
    assert.equal(ctx.cellaVoicing(v), '<span class="vo"></span>', String(v));
  }

  const dodici = ['type.pad', 'type.synth', 'type.ep', 'type.lead', 'type.bass', 'attr.arp', 'attr.soft',
    'attr.dark', 'x.a', 'x.b', 'x.c', 'x.d'];
  const cella = ctx.cellaTag(rigaDi({ tags: dodici }));
  assert.equal((cella.match(/class="tag"/g) ?? []).length, 12);
  // every chip drawn whole: the page hides those that do not fit, not the style sheet
  assert.match(cella, /class="tagcol"/);
  assert.match(cella, /title="Pad · PolySynth · E.Piano · Lead · Bass · Arpeggio · Soft · Dark · x.a · x.b · x.c · x.d"/);
  assert.match(ctx.cellaTag(rigaDi({ tags: [] })), /class="tagcol vuoti" title="Tags"/);
});

test('the go-to arrow follows the tool reach and the instrument slot', async () => {
  const p = await pagina();
  assert.match(p.ctx.cellaVai(499), /class="vai" title="Send the instrument to this program"/);
  p.run('LIMITI = { posizioni: 500, massimo: "499", tetto_selezione: 300 }; slotStrumento = 5');
  const casi = [
    [300, 'vai', 'Send the instrument to this program'],
    [301, 'vai nope', 'P301 cannot be selected yet: the Narv tool only reaches P300'],
    [5, 'vai qui', 'The instrument is on this program'],
  ];
  for (const [slot, classe, spiega] of casi) {
    assert.equal(p.ctx.cellaVai(slot), `<span class="${classe}" title="${spiega}"><i></i></span>`);
  }
});

test('the instrument pane counter', async () => {
  const p = await pagina();
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1, vuoto: true, nome: '' }), rigaDi({ slot: 2, stato: 'suono' })];
  p.run(`righeQvr = ${JSON.stringify(righe)}; FW_MINIMO = "1.2.0"`);
  const casi = [
    ['', true, 3, {}, '2 named Programs · 1 pending'],
    ['p00', true, 1, {}, '1 of 3 shown'],
    ['', false, 0, { scollegato: true }, 'not connected'],
    ['', false, 0, { fwInCorso: true }, 'checking firmware'],
    ['', false, 0, { fwRinunciato: true, fwErrore: 'port busy' }, 'firmware not known'],
    ['', false, 0, { fwIgnoto: true }, 'firmware not recognised'],
    ['', false, 0, { fwVersione: '1.1.9' }, 'firmware 1.1.9 — 1.2.0 is the minimum'],
    ['', false, 0, {}, 'not read yet'],
  ];
  for (const [q, mostra, n, stato, atteso] of casi) {
    p.run('scollegato = false; fwInCorso = false; fwRinunciato = false; fwErrore = null; fwIgnoto = false; fwVersione = null');
    for (const [k, v] of Object.entries(stato)) p.run(`${k} = ${JSON.stringify(v)}`);
    assert.equal(p.ctx.testoCntQvr(mostra, n, q), atteso, atteso);
  }
});

test('the empty state of the instrument pane, first case that holds', async () => {
  const p = await pagina();
  const ora = Date.now();
  const casi = [
    {
      stato: 'LIMITI = { posizioni: 500, massimo: "499", secondi_lettura: 20.5 }',
      titolo: 'Nothing has been read yet',
      testo: 'Reading all 500 slots (000–499) takes about 21 seconds.',
      bottone: 'btnVuotoLeggi',
    },
    { stato: '', titolo: 'Nothing has been read yet', testo: '', bottone: 'btnVuotoLeggi' },
    {
      stato: 'LIMITI = { posizioni: 500, massimo: "499", secondi_lettura: 20.5 }; strumentoInUso = "lettura"',
      titolo: 'Reading the Quiverel',
      testo: 'Reading all 500 slots (000–499) takes about 21 seconds.',
    },
    {
      stato: `scollegato = true; ultimaLettura = ${ora - 4 * 60 * 1000}`,
      titolo: 'No Quiverel connected',
      testo: 'Connect it over USB-C. If nothing happens, try another cable: many USB-C cables only carry power. '
        + 'The last reading, from 4 minutes ago, is still in your library and will come back as soon as the instrument is here.',
    },
    {
      stato: 'scollegato = true',
      titolo: 'No Quiverel connected',
      testo: 'Connect it over USB-C. If nothing happens, try another cable: many USB-C cables only carry power.',
    },
    {
      stato: 'fwInCorso = true; scollegato = true',
      titolo: 'Quiverel connected',
      testo: 'Checking which firmware it is running. On an older instrument this takes a few seconds.',
      attesa: true,
    },
    {
      stato: 'FW_MINIMO = "1.2.0"; fwRinunciato = true; fwErrore = "<port> busy"',
      titolo: 'Quiverel connected',
      // the version is unknown, not old: no word of a minimum, nor of an update that works
      html: /^I could not ask this Quiverel which firmware it is running:<br>&lt;port&gt; busy<br><br>The Programs stay hidden until the version is known\.$/,
      bottone: 'btnVuotoRiprova',
    },
    {
      stato: 'FW_MINIMO = "1.2.0"; trivoMancante = true',
      titolo: 'Quiverel connected',
      html: /^<b>Cannot find TRIVO<\/b>, .* put its program <code>quiverel<\/code> in the folder <code>trivo<\/code> beside it\.<br><br>Reading the Quiverel and the firmware update both wait for it\./,
      bottone: 'btnVuotoRiprova',
    },
    {
      // why the last reading stopped stands whatever redraws the pane, with its advice
      stato: 'LIMITI = { posizioni: 500, massimo: "499", secondi_lettura: 20.5 }; fermataLettura = "serial port: Permission denied"',
      titolo: 'The reading stopped',
      html: /^serial port: Permission denied<br><span class="terzo">Nothing was written\. This user may not open the instrument's port: it must be in the <b>dialout<\/b> group\./,
      bottone: 'btnVuotoLeggi',
    },
    {
      stato: 'fermataLettura = "no <Quiverel> connected"',
      titolo: 'The reading stopped',
      html: /^no &lt;Quiverel&gt; connected<br><span class="terzo">Nothing was written\. Check the cable and try again\.<\/span>$/,
      bottone: 'btnVuotoLeggi',
    },
    {
      stato: 'fermataLettura = "x"; strumentoInUso = "lettura"',
      titolo: 'Reading the Quiverel',
      testo: '',
    },
    {
      stato: 'FW_MINIMO = "1.2.0"; fwVersione = "1.1.10"',
      titolo: 'Quiverel connected',
      html: /^This Quiverel is running firmware 1\.1\.10, and 1\.2\.0 is the oldest one this app works with\.<br><br>/,
      bottone: 'btnVuotoFw',
    },
    {
      stato: 'FW_MINIMO = "1.2.0"; fwIgnoto = true',
      titolo: 'Quiverel connected',
      html: /^It does not answer the firmware version request, so it is older than 1\.2\.0\./,
      bottone: 'btnVuotoFw',
    },
  ];
  for (const c of casi) {
    const q = await pagina();
    q.run(c.stato);
    const v = semplice(q.ctx.testoVuoto());
    assert.equal(v.titolo, c.titolo, c.stato);
    if (c.html) assert.match(v.html, c.html, c.stato);
    else assert.equal(v.testo, c.testo, c.stato);
    assert.equal(v.bottone, c.bottone, c.stato);
    assert.equal(Boolean(v.attesa), Boolean(c.attesa), c.stato);
  }
  p.run('LIMITI = { posizioni: 500, massimo: "499", secondi_lettura: 20.4 }');
  assert.match(p.ctx.testoVuoto().testo, /about 20 seconds/);
});

test('the Sync button and the footer', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1 }), rigaDi({ slot: 2, vuoto: true, nome: '' })];
  const casi = [
    {
      nome: 'no balance: plain counts',
      stato: '',
      sync: { n: 0, disabilitato: true, spiega: '', etichetta: 'Sync' },
      sx: '2 Programs · 1 free slot',
      dx: '',
    },
    {
      nome: 'several selected',
      stato: 'selezione = new Set([1, 2])',
      sync: { n: 0, disabilitato: true, spiega: '', etichetta: 'Sync' },
      sx: '2 Programs · 1 free slot',
      dx: '2 selected',
    },
    {
      nome: 'a write pending',
      stato: 'bilancio = { da_scrivere: 3, sostituzioni: 1, solo_metadati: 2, identici: 497, secondi: 0.465 }',
      sync: { n: 3, disabilitato: false, spiega: '', etichetta: 'Sync (3)' },
      sx: '<b>3</b> would be written · <b>1</b> would replace a named Program · 2 only name or tags · '
        + '<b>497</b> already identical, they would not be sent',
      dx: 'about 0.5 s of writing',
    },
    {
      nome: 'only a Set List pending',
      stato: 'bilancio = { da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, secondi: 0 }; listeDaScrivere = [4]',
      sync: { n: 1, disabilitato: false, spiega: '', etichetta: 'Sync (1)' },
      // the Set List is named, and no Program figure, all nought, is said
      sx: '<b>1</b> Set List would be written — <b>L4</b>',
      dx: '',
    },
    {
      nome: 'Programs and Set Lists pending',
      stato: 'bilancio = { da_scrivere: 1, sostituzioni: 0, solo_metadati: 0, identici: 499, secondi: 0.2 }; listeDaScrivere = [2, 7]',
      sync: { n: 3, disabilitato: false, spiega: '', etichetta: 'Sync (3)' },
      sx: '<b>1</b> would be written · <b>499</b> already identical, they would not be sent · Set Lists <b>L2</b>, <b>L7</b> too',
      dx: 'about 0.2 s of writing',
    },
    {
      nome: 'TRIVO missing',
      stato: 'bilancio = { da_scrivere: 3 }; trivoMancante = true',
      sync: {
        n: 3, disabilitato: true, etichetta: 'Sync (3)',
        spiega: 'Writing waits for TRIVO, as reading does: it should be next to this application.',
      },
      sx: ' ',
      dx: '',
    },
    {
      nome: 'the version question given up',
      stato: 'bilancio = { da_scrivere: 3 }; fwRinunciato = true; fwErrore = "busy"',
      sync: {
        n: 3, disabilitato: true, etichetta: 'Sync (3)',
        spiega: 'Writing needs to know the firmware version, and it could not be asked.',
      },
      sx: ' ',
      dx: '',
    },
    {
      nome: 'unplugged with changes pending',
      stato: 'bilancio = { da_scrivere: 3, sostituzioni: 0, solo_metadati: 0, identici: 497, secondi: 0.5 }; scollegato = true',
      sync: {
        n: 3, disabilitato: true, etichetta: 'Sync (3)',
        spiega: 'The instrument is not connected. Writing needs to know what is on it right now.',
      },
      sx: ' ',
      dx: '',
    },
    {
      nome: 'firmware not handled',
      stato: 'FW_MINIMO = "1.2.0"; fwIgnoto = true; bilancio = { da_scrivere: 3 }',
      sync: {
        n: 3, disabilitato: true, etichetta: 'Sync (3)',
        spiega: 'Writing needs firmware 1.2.0 or later. The firmware update works anyway, and it takes a full backup first.',
      },
      sx: ' ',
      dx: '',
    },
  ];
  for (const c of casi) {
    const p = await pagina();
    p.run(`righeQvr = ${JSON.stringify(righe)}; ${c.stato}`);
    assert.deepEqual(semplice(p.ctx.statoSync()), c.sync, c.nome);
    const piede = semplice(p.ctx.testoPiede());
    assert.equal(piede.sx, c.sx, c.nome);
    assert.equal(piede.dx, c.dx, c.nome);
  }
});

test('folder rows sit above the Programs, escaped', async () => {
  const p = await pagina();
  p.run(`LOC_SU = "/w"; LOC_BRICIOLE = ["w", "deep"];
         LOC_CARTELLE = [{ nome: "<One>", percorso: "/w/\\"q\\"", quanti: 1 }, { nome: "Two", percorso: "/w/Two", quanti: 3 }]`);
  const html = p.ctx.righeCartelle();
  assert.equal(html,
    '<div class="row cart su" data-su>⬑ w</div>'
    + '<div class="row cart" data-cartella="/w/&quot;q&quot;"><span class="nm cart-n">&lt;One&gt;</span><span class="cart-q">1 Program</span></div>'
    + '<div class="row cart" data-cartella="/w/Two"><span class="nm cart-n">Two</span><span class="cart-q">3 Programs</span></div>');
  p.run('LOC_BRICIOLE = []');
  assert.match(p.ctx.righeCartelle(), /⬑ up</);
});

test('engine texts never reach the mark-up unescaped', async () => {
  const { ctx } = await pagina();
  const ostile = '"><script>x</script>';
  const r = rigaDi({
    slot: ostile, etichetta: ostile, nome: ostile, nome_dopo: ostile + '2', stato: 'nome',
    voicing: ostile, tags: [ostile], tags_dopo: [ostile],
  });
  const pezzi = [ctx.riga(r, { strumento: true, selezionata: true }), ctx.chiHtml(r), ctx.cellaTag(r)];
  for (const html of pezzi) {
    assert.doesNotMatch(html, /<\/?script/, html);
    assert.match(html, /&quot;&gt;&lt;script&gt;/, html);
  }
});

test('disegna shows rows only for a connected, handled instrument, and the folder pane its own way', async () => {
  const righe = [rigaDi({ slot: 0 }), rigaDi({ slot: 1, stato: 'suono' }), rigaDi({ slot: 2, vuoto: true, nome: '' })];
  const casi = [
    { stato: '', lista: true, cnt: '2 named Programs · 1 pending', piede: '2 Programs · 1 free slot' },
    { stato: 'scollegato = true', lista: false, cnt: 'not connected', titolo: 'No Quiverel connected', piede: ' ' },
    { stato: 'fwInCorso = true', lista: false, cnt: 'checking firmware', titolo: 'Quiverel connected', piede: ' ' },
    { stato: 'righeQvr = []', lista: false, cnt: 'not read yet', titolo: 'Nothing has been read yet', piede: ' ' },
  ];
  for (const c of casi) {
    const p = await pagina();
    p.run(`righeQvr = ${JSON.stringify(righe)}; ${c.stato}`);
    p.ctx.disegna();
    assert.equal(p.el('listaQvr').hidden, !c.lista, c.stato);
    assert.equal(p.el('vuotaQvr').hidden, c.lista, c.stato);
    assert.equal(p.el('cntQvr').textContent, c.cnt, c.stato);
    assert.equal(p.el('piede').innerHTML, c.piede, c.stato);
    assert.equal((p.el('listaQvr').innerHTML.match(/class="row/g) ?? []).length, c.lista ? 3 : 0, c.stato);
    if (c.titolo) assert.equal(p.el('vuotaTitolo').textContent, c.titolo, c.stato);
    assert.equal(p.run('disegnatoScollegato'), p.run('scollegato'), c.stato);
  }

  const p = await pagina();
  p.run('LOC_CARTELLE = [{ nome: "Sub", percorso: "/w/Sub", quanti: 2 }]');
  p.ctx.disegna();
  assert.equal(p.el('listaLoc').hidden, false);
  assert.equal(p.el('vuotaLoc').hidden, true);
  p.run('LOC_CARTELLE = []; CARTELLA = { radice: "/home/<me>/Q" }');
  p.ctx.disegna();
  assert.equal(p.el('listaLoc').hidden, true);
  assert.equal(p.el('vuotaLocTitolo').textContent, 'Nothing here yet');
  assert.match(p.el('vuotaLocTesto').innerHTML, /^<code class="via">\/home\/&lt;me&gt;\/Q<\/code><br><br>Exported Programs land in <b>Exports<\/b>/);
  assert.match(p.el('vuotaLocTesto').innerHTML, /from the file manager in <b>Imports<\/b>\.$/);
  p.run('LOC_GUASTO = "Permission denied (os error 13)"');
  p.ctx.disegna();
  assert.equal(p.el('vuotaLocTitolo').textContent, 'That folder cannot be read');
  // the advice about another system's protected folders is left out here
  assert.match(p.el('vuotaLocTesto').innerHTML, /<br><br>Permission denied \(os error 13\)$/);
});

test('Escape in a search field takes the search away with its text, in each pane; other keys leave it', async () => {
  const tutte = [rigaDi({ slot: 1, nome: 'Pad' }), rigaDi({ slot: 2, nome: 'Bass' }), rigaDi({ slot: 3, nome: 'Lead' })];
  const casi = [
    ['cerca', 'listaQvr', 'righeQvr', 'Escape', '', 3],
    ['cercaLoc', 'listaLoc', 'righeLoc', 'Escape', '', 3],
    ['cerca', 'listaQvr', 'righeQvr', 'a', 'bass', 1],
  ];
  for (const [campo, lista, righe, key, resta, mostrate] of casi) {
    const p = await pagina();
    p.run(`${righe} = ${JSON.stringify(tutte)}`);
    p.el(campo).value = 'bass';
    p.ctx.disegna();
    const contate = () => (p.el(lista).innerHTML.match(/class="row/g) ?? []).length;
    assert.equal(contate(), 1, campo);
    p.ctx.escInRicerca({ key, currentTarget: p.el(campo) });
    assert.equal(p.el(campo).value, resta, `${campo} ${key}`);
    assert.equal(contate(), mostrate, `${campo} ${key}`);
  }
});

test('filter strip clicks: Filter collapses both and is remembered, chips toggle, clear empties', async () => {
  const p = await pagina();
  // A click target that answers closest() for the one attribute it carries.
  const bersaglio = (attributo, dataset = {}) => ({
    closest: (sel) => (sel === `[${attributo}]` ? { dataset } : null),
  });
  const clic = (quale, t) => p.ctx.cliccaFiltro(quale, { target: t, detail: 1 });

  clic('qvr', bersaglio('data-fapri'));
  assert.equal(p.run('filtriChiusi'), true);
  assert.equal(p.storage.get('filtriChiusi'), '1');
  clic('loc', bersaglio('data-fapri'));
  assert.equal(p.run('filtriChiusi'), false);
  assert.equal(p.storage.get('filtriChiusi'), '0');

  clic('qvr', bersaglio('data-ftag', { ftag: 'type.pad' }));
  clic('qvr', bersaglio('data-ftag', { ftag: 'attr.dark' }));
  assert.deepEqual(semplice([...p.run('FILTRI.qvr')]), ['type.pad', 'attr.dark']);
  assert.equal(p.run('FILTRI.loc.size'), 0);
  clic('qvr', bersaglio('data-ftag', { ftag: 'type.pad' }));
  assert.deepEqual(semplice([...p.run('FILTRI.qvr')]), ['attr.dark']);
  clic('qvr', bersaglio('data-fvia'));
  assert.equal(p.run('FILTRI.qvr.size'), 0);
});

test('a search or a chip draws its pane\'s strip, list and counter as the whole page\'s drawing does', async () => {
  const casi = [
    ['qvr', (p) => { p.el('cerca').value = 'pad'; }],
    ['qvr', (p) => { p.el('cerca').value = 'zzz'; }],
    ['qvr', (p) => { p.run('FILTRI.qvr.add("type.pad")'); }],
    ['qvr', (p) => { p.el('cerca').value = 'p0'; p.run('FILTRI.qvr.add("type.pad")'); }],
    ['loc', (p) => { p.el('cercaLoc').value = 'bass'; }],
    ['loc', (p) => { p.run('FILTRI.loc.add("attr.dark")'); }],
  ];
  const disegnato = (p, quale) => (quale === 'qvr'
    ? [p.el('listaQvr').innerHTML, p.el('cntQvr').textContent, p.el('filtriQvr').innerHTML]
    : [p.el('listaLoc').innerHTML, p.el('filtriLoc').innerHTML]);
  for (const [quale, cambia] of casi) {
    const p = await pagina();
    p.run(`righeQvr = ${JSON.stringify(RIGHE)}; righeLoc = ${JSON.stringify(RIGHE)}; FW_MINIMO = "1.2.0"`);
    p.ctx.disegna();
    cambia(p);
    p.ctx.disegnaFiltrato(quale);
    const parziale = disegnato(p, quale);
    p.ctx.disegna();
    assert.deepEqual(parziale, disegnato(p, quale), String(cambia));
  }
});

test('a row drawn again shows what changed around it: the selection, the instrument\'s slot, the tags\' names', async () => {
  const p = await pagina();
  const r = rigaDi({ slot: 5, nome: 'Warm', tags: ['type.pad'] });
  p.run('LIMITI = { posizioni: 500, massimo: "499", tetto_selezione: 300 }; slotStrumento = 1');
  const prima = p.ctx.riga(r, { strumento: true });
  assert.match(prima, /^<div class="row" /);
  assert.match(prima, /class="vai" /);
  assert.match(prima, />Pad</);
  assert.equal(p.ctx.riga(r, { strumento: true }), prima);
  assert.match(p.ctx.riga(r, { selezionata: true, strumento: true }), /^<div class="row sel" /);
  assert.doesNotMatch(p.ctx.riga(r, {}), /class="vai/);
  p.run('slotStrumento = 5');
  assert.match(p.ctx.riga(r, { strumento: true }), /class="vai qui" /);
  p.run('LIMITI = { posizioni: 500, massimo: "499", tetto_selezione: 3 }; slotStrumento = 1');
  assert.match(p.ctx.riga(r, { strumento: true }), /class="vai nope" /);
  p.run(`TAG = ${JSON.stringify(TASSONOMIA.map((t) => (t.id === 'type.pad' ? { ...t, etichetta: 'Pads' } : t)))}`);
  assert.match(p.ctx.riga(r, { strumento: true }), />Pads</);
});
