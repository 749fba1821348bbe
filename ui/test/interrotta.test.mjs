// A write that stopped half-way, as the page says it: over the rows from
// the start, the reading or the stopped write that found it; Sync open to
// its sheet with nothing pending; the sheet's counts, the Programs now on
// the instrument nowhere, Carry on with the other changes beside it, the
// report after it; the rows in doubt; and a refusal met by a forced write.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, rigaDi, shell, TASSONOMIA } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};
const TROVATO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
const LISTE = { liste: [{ numero: 1, nome: 'Set List 1', quante: 0, voci: [] }], mai_lette: false, riparate: [] };

async function settle(n = 24) {
  for (let i = 0; i < n; i++) await calma();
}

// An insert-move of P003 to 499 killed after 15 slots read back and 018
// sent: the Program that was on 003 is in no slot now.
const UCCISA = {
  quando: '16-12-2026 05:40', confermate: 15, in_dubbio: [18], da_rifare: 482, pianificate: 497,
  backup: '2026-12-16_05-39-58', quando_backup: '16-12-2026 05:39', giornale: '2026-12-16_05-40-01.txt',
  stessa_esecuzione: false, da_continuare: false, continua: [], altre: [],
  mancanti: [{ etichetta: 'P003', nome: 'Choir Warm 3' }],
};

const righe = () => Array.from({ length: 20 }, (_, slot) => rigaDi({ slot, nome: `N${slot}`, in_dubbio: slot === 18 }));

const piano = (campi) => ({
  da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, coperti: [], secondi_backup: 20.5, secondi_scrittura: 0,
  cartella: '/d', interrotta: null, altra_scheda: null, impronta: 'f0', ...campi,
});

// A page started with the unit remembered and the instrument on the cable
// (its cached reading, then its automatic reading), against `risposte`.
async function pagina(risposte = {}) {
  const s = shell({
    limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' },
    cerca: TROVATO, ricorda_unita: null, unita_stato: null, programma_corrente: 7,
    carica_cache: { righe: righe(), letto: 1_700_000_000, fotografia: 'f1', interrotta: UCCISA },
    leggi: { righe: righe(), letto: 1_700_000_100, fotografia: 'f2', interrotta: UCCISA }, leggi_curve: new Error('x'),
    liste_dallo_strumento: LISTE, liste_leggi: LISTE, liste_da_scrivere: [],
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null, elenco: righe(),
    prepara_sync: piano({ interrotta: UCCISA }),
    ...risposte,
  });
  const p = await carica({ shell: s, storage: new Map([['unita', 'B0A1']]) });
  await settle();
  return { ...p, s, comandi: () => s.chiamate.map((c) => c[0]) };
}

// The band's button, as a click reaches it.
function bottoneFascia(p) {
  let clic = null;
  p.el('btnFasciaInterrotta').addEventListener = (tipo, fn) => { if (tipo === 'click') clic = fn; };
  p.ctx.collegaScrittura();
  assert.ok(clic, 'the band has a button');
  return clic;
}

const bilancioMostrato = (p) => [...p.el('syncBal').innerHTML.matchAll(/bal-n">([^<]*)<\/span><span>(.*?)<\/span><\/div>/g)]
  .map((m) => `${m[1]} ${m[2].replace(/<[^>]+>/g, '')}`);

test('a write killed half-way is said over the rows at start, before any key, and its sheet opens from there', async () => {
  const p = await pagina();
  assert.ok(p.comandi().includes('carica_cache') && p.comandi().includes('leggi'), p.comandi().join());
  assert.ok(!p.comandi().includes('prepara_sync'), 'nothing asked for but the start');
  assert.equal(p.el('fasciaInterrotta').hidden, false);
  assert.equal(p.el('fasciaInterrottaT').innerHTML,
    '<b>The last write stopped halfway</b>: 15 of its 497 slots reached the instrument, 1 is in doubt. '
    + '1 Program it held before the write is now nowhere on it.');
  // nothing pending, and Sync still opens the sheet
  assert.equal(p.ctx.bilancio.da_scrivere, 0);
  assert.equal(p.el('btnSync').disabled, false);
  assert.equal(p.el('syncLab').textContent, 'Sync');

  bottoneFascia(p)();
  await settle();
  assert.ok(p.comandi().includes('prepara_sync'));
  assert.equal(p.el('sheetSync').hidden, false);
  assert.equal(p.el('syncTitolo').textContent, 'Last time, the write stopped halfway');
  assert.equal(p.el('syncCoperti').innerHTML,
    'Everything that was on the instrument before is in backup <b>16-12-2026 05:39</b>. One of its Programs is now on the '
    + 'instrument nowhere: <b>P003 Choir Warm 3</b>. Restore from a Backup… (Instrument › Backups) gets it back. '
    + 'The changes it had still to write ended with the program that ran it, so there is nothing to carry on. '
    + 'Read the instrument to see what the slot in doubt holds.');
  assert.equal(p.el('syncVai').textContent, 'Close this record');
});

test('the band says a slot in doubt only while it is: once a reading has read it, no row is marked and the band says none', async () => {
  const lette = () => righe().map((r) => ({ ...r, in_dubbio: false }));
  const p = await pagina({ leggi: { righe: lette(), letto: 1_700_000_100, fotografia: 'f2', interrotta: UCCISA } });
  assert.equal(p.ctx.righeQvr.filter((r) => r.in_dubbio).length, 0);
  assert.equal(p.el('fasciaInterrotta').hidden, false);
  assert.equal(p.el('fasciaInterrottaT').innerHTML,
    '<b>The last write stopped halfway</b>: 15 of its 497 slots reached the instrument. '
    + '1 Program it held before the write is now nowhere on it.');
});

test('the band comes and goes with what the engine says: the cached reading, a reading, the record closed', async () => {
  // a reading that finds no stopped write takes the band away; the instrument gone hides it
  const p = await pagina({ leggi: { righe: righe(), letto: 1_700_000_100, fotografia: 'f2', interrotta: null } });
  assert.equal(p.ctx.interrotta, null);
  assert.equal(p.el('fasciaInterrotta').hidden, true);
  assert.equal(p.el('btnSync').disabled, true, 'nothing pending and nothing to see');

  const q = await pagina({ chiudi_interrotta: null });
  assert.equal(q.el('fasciaInterrotta').hidden, false);
  q.ctx.scollegato = true;
  q.ctx.disegna();
  assert.equal(q.el('fasciaInterrotta').hidden, true, 'no rows shown, no band over them');
  assert.equal(q.el('btnSync').disabled, true);
  q.ctx.scollegato = false;
  await q.ctx.apriSync();
  q.ctx.premiVai();
  await settle();
  assert.deepEqual(q.s.chiamate.filter((c) => c[0] === 'chiudi_interrotta')[0][1], { giornale: UCCISA.giornale });
  assert.equal(q.ctx.interrotta, null);
  assert.equal(q.el('fasciaInterrotta').hidden, true);
  assert.equal(q.el('btnSync').disabled, true);
});

test('the sheet counts reached, in doubt and never sent, and every line uses those three numbers', async () => {
  const casi = [
    {
      nome: 'killed in an earlier run, one slot in doubt',
      i: { ...UCCISA, confermate: 15, in_dubbio: [16], da_rifare: 185, pianificate: 200, mancanti: [] },
      titolo: 'Last time, the write stopped halfway',
      intro: 'This is where it stopped. <b>15 of the 200 positions it was writing are already on the instrument.</b>',
      bal: ['15 slots written and read back', '1 sent, never read back — 016', '184 never sent'],
      coperti: / ended with the program that ran it, so there is nothing to carry on\. Read the instrument to see what the slot in doubt holds\.$/,
    },
    {
      nome: 'stopped in this run, nothing in doubt, carried on',
      i: { ...UCCISA, confermate: 2, in_dubbio: [], da_rifare: 2, pianificate: 4, stessa_esecuzione: true,
        da_continuare: true, continua: [4, 5], mancanti: [] },
      titolo: 'The write stopped halfway',
      intro: 'This is where it stopped. <b>2 of the 4 positions it was writing are already on the instrument.</b>',
      bal: ['2 slots written and read back', '2 never sent', '2 still to do'],
      coperti: /^Everything that was on the instrument before is in backup <b>16-12-2026 05:39<\/b>\.$/,
    },
    {
      nome: 'one reached, two in doubt, their changes taken back since',
      i: { ...UCCISA, confermate: 1, in_dubbio: [7, 12], da_rifare: 2, pianificate: 3, stessa_esecuzione: true, mancanti: [] },
      titolo: 'The write stopped halfway',
      intro: 'This is where it stopped. <b>1 of the 3 positions it was writing is already on the instrument.</b>',
      bal: ['1 slot written and read back', '2 sent, never read back — 007, 012', '0 never sent'],
      dubbie: [7, 12],
      coperti: / are no longer pending, so there is nothing to carry on\. Read the instrument to see what the slots in doubt hold\.$/,
    },
    {
      nome: 'read since: the rows hold no slot in doubt, and no reading is advised',
      i: { ...UCCISA, confermate: 15, in_dubbio: [16], da_rifare: 185, pianificate: 200, mancanti: [] },
      titolo: 'Last time, the write stopped halfway',
      intro: 'This is where it stopped. <b>15 of the 200 positions it was writing are already on the instrument.</b>',
      bal: ['15 slots written and read back', '1 sent, never read back — 016', '184 never sent'],
      dubbie: [],
      coperti: / ended with the program that ran it, so there is nothing to carry on\.$/,
    },
  ];
  for (const c of casi) {
    const p = await pagina({ prepara_sync: piano({ interrotta: c.i, da_scrivere: c.i.continua.length }) });
    // the rows as the engine answers them: the slots still in doubt flagged
    if (c.dubbie) p.ctx.righeQvr = righe().map((r) => ({ ...r, in_dubbio: c.dubbie.includes(r.slot) }));
    await p.ctx.apriSync();
    assert.equal(p.el('syncTitolo').textContent, c.titolo, c.nome);
    assert.equal(p.el('syncIntro').innerHTML, c.intro, c.nome);
    assert.deepEqual(bilancioMostrato(p), c.bal, c.nome);
    assert.match(p.el('syncCoperti').innerHTML, c.coperti, c.nome);
    if (c.i.in_dubbio.length === 0) assert.doesNotMatch(p.el('syncCoperti').innerHTML, /doubt/, c.nome);
  }
});

test('the sheet after Undo, after a loaded backup and with Carry on: a Program the pending changes put back comes back with them', async () => {
  const PRIMA = 'Everything that was on the instrument before is in backup <b>16-12-2026 05:39</b>. ';
  const casi = [
    {
      nome: 'Undo left 40 changes pending, one of them puts P003 back',
      i: { ...UCCISA, mancanti: [{ etichetta: 'P003', nome: 'Choir Warm 3', torna: true }] },
      da_scrivere: 40,
      coperti: `${PRIMA}One of its Programs is now on the instrument nowhere: <b>P003 Choir Warm 3</b>. `
        + 'Your pending changes put it back once they are written. '
        + 'The changes it had still to write ended with the program that ran it, so there is nothing to carry on. '
        + 'Read the instrument to see what the slot in doubt holds. Your 40 pending changes are written apart from it: Close this record, and the Write sheet for them opens.',
      vai: 'Close this record',
    },
    {
      nome: 'a backup loaded that holds one of the two',
      i: {
        ...UCCISA,
        mancanti: [{ etichetta: 'P003', nome: 'Choir Warm 3', torna: true }, { etichetta: 'P010', nome: 'Glass', torna: false }],
      },
      da_scrivere: 1,
      coperti: `${PRIMA}2 of its Programs are now on the instrument nowhere: <b>P003 Choir Warm 3, P010 Glass</b>. `
        + 'Your pending changes put <b>P003 Choir Warm 3</b> back once they are written. '
        + 'Restore from a Backup… (Instrument › Backups) gets back <b>P010 Glass</b>. '
        + 'The changes it had still to write ended with the program that ran it, so there is nothing to carry on. '
        + 'Read the instrument to see what the slot in doubt holds. Your 1 pending change is written apart from it: Close this record, and the Write sheet for it opens.',
      vai: 'Close this record',
    },
    {
      nome: 'Carry on writes the Program back',
      i: {
        ...UCCISA, in_dubbio: [], stessa_esecuzione: true, da_continuare: true, continua: [3, 4],
        mancanti: [{ etichetta: 'P003', nome: 'Choir Warm 3', torna: true }],
      },
      da_scrivere: 2,
      coperti: `${PRIMA}One of its Programs is now on the instrument nowhere: <b>P003 Choir Warm 3</b>. `
        + 'Carry on puts it back, with your pending changes.',
      vai: 'Carry on',
    },
  ];
  for (const c of casi) {
    const p = await pagina({ prepara_sync: piano({ interrotta: c.i, da_scrivere: c.da_scrivere }) });
    p.ctx.bilancio = { da_scrivere: c.da_scrivere, solo_metadati: 0 };
    await p.ctx.apriSync();
    assert.equal(p.el('syncCoperti').innerHTML, c.coperti, c.nome);
    assert.equal(p.el('syncVai').textContent, c.vai, c.nome);
    // A Program now nowhere is named: Enter presses Cancel.
    assert.deepEqual([p.el('syncNo').className, p.el('syncVai').className], ['btn-p', ''], c.nome);
  }
  // Named nowhere, the sheet's own button is the default again.
  const p = await pagina({ prepara_sync: piano({ interrotta: { ...UCCISA, mancanti: [] } }) });
  await p.ctx.apriSync();
  assert.deepEqual([p.el('syncNo').className, p.el('syncVai').className], ['', 'btn-p']);
});

test('many Programs now nowhere: the first twelve named, the rest counted', async () => {
  const mancanti = Array.from({ length: 14 }, (_, k) => ({ etichetta: `P${String(100 + k)}`, nome: `Cut <${k}>` }));
  const { ctx } = await pagina();
  const t = ctx.testoMancanti({ mancanti });
  assert.match(t, /^ 14 of its Programs are now on the instrument nowhere: <b>P100 Cut &lt;0&gt;, .*P111 Cut &lt;11&gt; and 2 more<\/b>\. /);
  assert.match(t, /gets them back\.$/);
  assert.equal(ctx.testoMancanti({ mancanti: [] }), '');
});

// Renames of 002-005 stopped after 002 and 003; then 400, which covers a
// named Program, renamed too. Carry on writes what its sheet shows: the
// two slots left and 400, named with its covered Program.
test('Carry on lists the other changes beside it, sends the fingerprint of what it shows, and names both backups after', async () => {
  const ferma = {
    ...UCCISA, confermate: 2, in_dubbio: [], da_rifare: 2, pianificate: 4, stessa_esecuzione: true,
    da_continuare: true, continua: [4, 5], altre: [400], mancanti: [],
  };
  const mandate = [];
  const p = await pagina({
    prepara_sync: piano({
      interrotta: ferma, da_scrivere: 3, sostituzioni: 1, identici: 497, coperti: ['400 Choir Warm 3'], impronta: 'f3',
    }),
    sincronizza: (a) => {
      mandate.push({ ...a });
      return {
        scritte: 3, gia_identiche: 0, backup: 'b2', quando_backup: '16-12-2026 05:45', gia_tenuta: false,
        backup_prima: 'b1', quando_backup_prima: '16-12-2026 05:39', cambiate_da_altri: [], righe: righe(),
      };
    },
  });
  p.ctx.bilancio = { da_scrivere: 3, solo_metadati: 0 };
  await p.ctx.apriSync();
  assert.equal(p.el('syncVai').textContent, 'Carry on');
  assert.deepEqual(bilancioMostrato(p), [
    '2 slots written and read back', '2 never sent', '2 still to do', '1 other change of yours, written too — 400',
    '1 of these covers a Program that has a name',
  ]);
  assert.match(p.el('syncCoperti').innerHTML, /<br>Covered: <b>400 Choir Warm 3<\/b>$/);

  p.ctx.premiVai();
  await settle();
  assert.deepEqual(mandate, [{ forza: false, impronta: 'f3' }]);
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.equal(p.el('esitoTesto').textContent, '3 slots written and read back.\n\nEvery one was read back after writing. '
    + 'What was there before the whole write is in backup 16-12-2026 05:39; what was there before this part is in '
    + 'backup 16-12-2026 05:45.');
  assert.equal(p.ctx.interrotta, null, 'the band goes with the write that finished it');
  assert.equal(p.el('fasciaInterrotta').hidden, true);
});

test('a write that stops asks for the plan after the rows, and the band says it over them', async () => {
  const stop = { ...UCCISA, confermate: 2, in_dubbio: [4], da_rifare: 2, pianificate: 4, stessa_esecuzione: true,
    da_continuare: true, continua: [4, 5], mancanti: [] };
  const p = await pagina({
    leggi: { righe: righe(), letto: 1_700_000_100, fotografia: 'f2', interrotta: null },
    // the rows after it: the slot it stopped at in doubt
    elenco: () => righe().map((r) => ({ ...r, in_dubbio: r.slot === 4 })),
    sincronizza: new Error('no reply\n\nI stopped at slot 004: 2 written and read back.'),
    prepara_sync: piano({ interrotta: stop, da_scrivere: 2 }),
  });
  assert.equal(p.el('fasciaInterrotta').hidden, true);
  p.ctx.bilancio = { da_scrivere: 4, solo_metadati: 0 };
  p.s.chiamate.length = 0;
  await p.ctx.eseguiSync(false);
  const dopo = p.comandi().slice(p.comandi().indexOf('sincronizza') + 1);
  assert.ok(dopo.indexOf('elenco') >= 0 && dopo.indexOf('elenco') < dopo.indexOf('prepara_sync'), dopo.join());
  assert.equal(p.el('esitoTitolo').textContent, 'The write stopped');
  assert.equal(p.el('fasciaInterrotta').hidden, false);
  assert.equal(p.el('fasciaInterrottaT').innerHTML,
    '<b>The last write stopped halfway</b>: 2 of its 4 slots reached the instrument, 1 is in doubt.');
  assert.equal(p.ctx.strumentoInUso, null);
});

test('a row in doubt says so, with or without a pending change on it', async () => {
  const { ctx } = await pagina();
  const dubbio = ctx.riga(rigaDi({ slot: 18, in_dubbio: true }), { strumento: true });
  assert.match(dubbio, /^<div class="row dubbio" data-slot="18" title="in doubt: a write sent this slot and never read it back, so it may hold either Program; the next write reads it first">/);
  assert.match(dubbio, /<span class="gut"><i class="dubbiom" aria-label="in doubt">\?<\/i><\/span>/);
  const anche = ctx.riga(rigaDi({ slot: 18, in_dubbio: true, stato: 'suono' }), {});
  assert.match(anche, /class="row pend dubbio"/);
  assert.match(anche, /title="the sound changes — this would replace what is on the instrument · in doubt: /);
  assert.match(anche, /<i class="dubbiom suono" aria-label="in doubt">\?<\/i>/);
  assert.doesNotMatch(anche, /dotm/);
  const certa = ctx.riga(rigaDi({ slot: 18, in_dubbio: false }), {});
  assert.doesNotMatch(certa, /dubbio|data-slot="18" title=/);
});

// The refusal of a forced write names only saves it did not name before:
// said as a further save, with what was named before still chosen.
test('a refusal of the forced write is worded as a further save, keeping the slots named before', async () => {
  const rifiuti = ['SCOSTAMENTO|1|040', 'SCOSTAMENTO|1|151', 'SCOSTAMENTO|2|040, 152', 'SCOSTAMENTO|1|040'];
  const mandate = [];
  const p = await pagina({
    leggi: { righe: righe(), letto: 1_700_000_100, fotografia: 'f2', interrotta: null },
    sincronizza: (a) => { mandate.push(a.forza); return new Error(rifiuti.shift()); },
    prepara_sync: piano({ da_scrivere: 1, identici: 499, impronta: 'f1' }),
  });
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 0 };
  p.ctx.LISTE = LISTE;
  await p.ctx.apriSync();
  const casi = [
    { titolo: 'Someone saved on the instrument', bal: '1 slot changed on the instrument since you read it, and not by this app',
      coperti: 'They are <b>040</b>.' },
    { titolo: 'Someone saved again on the instrument',
      bal: '1 slot saved on the instrument since the last safety copy, and not by this app',
      coperti: 'Now <b>151</b> as well. <b>040</b>, named before, will be written over as you chose.' },
    { titolo: 'Someone saved again on the instrument',
      bal: '2 slots saved on the instrument since the last safety copy, and not by this app',
      coperti: 'Now <b>152</b> as well, and <b>040</b> again. <b>151</b>, named before, will be written over as you chose.' },
  ];
  for (const c of casi) {
    p.ctx.premiVai();
    await settle();
    assert.equal(p.el('syncTitolo').textContent, c.titolo);
    assert.deepEqual(bilancioMostrato(p), [c.bal]);
    assert.equal(p.el('syncCoperti').innerHTML, c.coperti);
    assert.equal(p.el('syncVai').textContent, 'Write anyway');
  }
  assert.deepEqual(mandate, [false, true, true]);

  // Cancel, then Sync again: a new question, not a further one
  p.ctx.chiudiFogli();
  await p.ctx.apriSync();
  assert.equal(p.el('syncVai').textContent, 'Write to Quiverel');
  p.ctx.premiVai();
  await settle();
  assert.equal(p.el('syncTitolo').textContent, 'Someone saved on the instrument');
  assert.equal(p.el('syncCoperti').innerHTML, 'They are <b>040</b>.');
});
