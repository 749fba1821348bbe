// The write flow, the backups sheet and the Set Lists: the refusal parser,
// the decision of the Set List step, the texts the sheets and reports are
// built from, and the flows against a shell that answers from a table.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, rigaDi, shell, TASSONOMIA } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

async function pagina(risposte = {}) {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' }, ...risposte });
  const p = await carica({ shell: s });
  await settle();
  s.chiamate.length = 0;
  return { ...p, s, comandi: () => s.chiamate.map((c) => c[0]) };
}

// Nine lists; `piene` maps a list number to its filled positions.
function liste({ piene = {}, mai = false, nomi = {} } = {}) {
  return {
    liste: Array.from({ length: 9 }, (_, i) => {
      const numero = i + 1;
      const voci = Array(99).fill(null);
      for (const [indice, slot] of piene[numero] ?? []) {
        voci[indice] = { slot, programma: `P${String(slot).padStart(3, '0')}`, nome: `S${slot}`, etichetta: '', orfana: false };
      }
      return { numero, nome: nomi[numero] ?? '', voci, quante: (piene[numero] ?? []).length, prima_libera: 0, capienza: 99 };
    }),
    mai_lette: mai,
    riparate: [],
  };
}

test('the refusal text: count and slots after the first marker, "?" for any other shape', async () => {
  const { ctx } = await pagina();
  const casi = [
    ['SCOSTAMENTO|2|007, 012', { quante: '2', slot: '007, 012' }],
    ['Error: SCOSTAMENTO|1|499', { quante: '1', slot: '499' }],
    ['SCOSTAMENTO|3', { quante: '?', slot: '?' }],
    ['SCOSTAMENTO|1|002|x', { quante: '?', slot: '?' }],
    ['SCOSTAMENTO|', { quante: '?', slot: '?' }],
    ['no instrument open', null],
  ];
  for (const [testo, atteso] of casi) assert.deepEqual({ ...ctx.leggiScostamento(testo) }, atteso ?? {}, testo);
  assert.equal(ctx.leggiScostamento('no instrument open'), null);
});

test('the Set List step decides before any TRIVO run; an unknown value never counts as none', async () => {
  const { ctx } = await pagina();
  const vuote = liste();
  const mai = liste({ mai: true });
  const conVoci = liste({ piene: { 2: [[0, 5]] }, mai: true });
  const casi = [
    // lists, sounds changed, lists to write -> decision
    ['read, empty, only names changed', vuote, 0, [], { salta: true }],
    ['read, empty, a sound moved', vuote, 2, [], { piano: true }],
    ['read, empty, one list edited', vuote, 0, [3], { piano: true }],
    ['balance unknown', vuote, null, [], { piano: true }],
    ['count of lists to write unknown', vuote, 0, null, { piano: true }],
    ['never read, nothing sounded', mai, 0, [], { testo: '' }],
    ['never read, balance unknown', mai, null, [], { testo: '' }],
    ['never read, entries of its own', conVoci, 3, [], { piano: true }],
    ['draft unreadable, nothing sounded', null, 0, [], { testo: '' }],
  ];
  for (const [nome, l, suoni, daScrivere, atteso] of casi) {
    assert.deepEqual({ ...ctx.decisioneListe({ liste: l, suoniCambiati: suoni, listeDaScrivere: daScrivere }) }, atteso, nome);
  }
  const t = ctx.decisioneListe({ liste: mai, suoniCambiati: 3, listeDaScrivere: [] }).testo;
  assert.match(t, /^The Programs are written\. The Set Lists were not touched: they have never been read from this Quiverel/);
  assert.match(t, /The sound at 3 positions changed/);
  const u = ctx.decisioneListe({ liste: null, suoniCambiati: 1, listeDaScrivere: [] }).testo;
  assert.match(u, /draft could not be read.*The sound at 1 position changed/);
  // With no Program written, no sentence says they were.
  assert.doesNotMatch(ctx.decisioneListe({ liste: mai, suoniCambiati: 3, listeDaScrivere: [], programmi: false }).testo,
    /Programs are written/);
});

test('write reports: the title follows what the lists did, and a lists-only write claims no Program', async () => {
  const { ctx } = await pagina();
  const r = { scritte: 1, gia_identiche: 2, backup: '2026-01-02_03-04-05', quando_backup: '02-01-2026 03:04' };
  assert.deepEqual({ ...ctx.testoResoconto(r, '') }, {
    titolo: 'Done',
    testo: '1 slot written and read back, 2 turned out to be identical.\n\n'
      + 'Every one was read back after writing. What was there before is in backup 02-01-2026 03:04.',
  });
  assert.match(ctx.testoResoconto({ ...r, scritte: 3, gia_identiche: 0 }, '').testo, /^3 slots written and read back\.\n/);
  assert.equal(ctx.testoResoconto(r, '\n\nThe Programs are written. The Set Lists were left alone.').titolo,
    'Programs written, Set Lists not');
  assert.equal(ctx.testoResoconto(r, '\n\nThe Programs are written. The Set Lists were not: x').titolo,
    'Programs written, Set Lists not');
  assert.deepEqual({ ...ctx.testoSoloListe('') }, { titolo: 'Done', testo: 'Nothing changed.' });
  assert.deepEqual({ ...ctx.testoSoloListe('\n\nSet Lists: 1 written and read back, 2 slots.') },
    { titolo: 'Done', testo: 'Set Lists: 1 written and read back, 2 slots.' });
  assert.equal(ctx.testoSoloListe('\n\nThe Set Lists were not written: boom').titolo, 'Set Lists not written');
});

// The copy before the write keeps no new backup when the instrument is as
// the newest one holds it: the report names that older backup as the one
// that already held it, not as a copy taken now.
test('a write report says whether the backup it names was taken now or already held the instrument', async () => {
  const { ctx } = await pagina();
  const r = { scritte: 2, gia_identiche: 0, backup: '2026-12-16_03-33-10', quando_backup: '16-12-2026 03:33' };
  const casi = [
    { gia_tenuta: false, dopo: 'What was there before is in backup 16-12-2026 03:33.' },
    {
      gia_tenuta: true,
      dopo: 'What was there before was already in backup 16-12-2026 03:33: the copy taken before writing found it '
        + 'unchanged since, so no new backup was needed.',
    },
  ];
  for (const c of casi) {
    const t = ctx.testoResoconto({ ...r, gia_tenuta: c.gia_tenuta }, '\n\nSet Lists: 1 written and read back, 2 slots.');
    assert.equal(t.testo, `2 slots written and read back.\n\nEvery one was read back after writing. ${c.dopo}`
      + '\n\nSet Lists: 1 written and read back, 2 slots.', `gia_tenuta ${c.gia_tenuta}`);
  }
});

test('the balance rows of the normal and the interrupted sheet', async () => {
  const { ctx } = await pagina();
  const piano = { da_scrivere: 4, sostituzioni: 2, solo_metadati: 1, identici: 496 };
  const html = ctx.righeBilancio(piano, [2, 5]);
  const righe = html.split('<div class="bal-r').slice(1);
  assert.deepEqual(righe.map((r) => r.match(/bal-n">([^<]*)/)[1]), ['4', '2', '1', '496', '2', '0']);
  assert.match(righe[1], /^ hot"/);
  assert.match(righe[4], /Set Lists written too — <b>L2<\/b>, <b>L5<\/b>/);
  assert.match(righe[5], /^ mute".*deleted — nothing is ever removed/);
  const poche = ctx.righeBilancio({ da_scrivere: 1, sostituzioni: 0, solo_metadati: 0, identici: 499 }, [])
    .split('<div class="bal-r').slice(1);
  assert.equal(poche.length, 3);
  assert.match(poche[0], /bal-n">1<\/span><span>Program written to the instrument</);
  assert.match(ctx.righeBilancio({ ...piano, sostituzioni: 1, solo_metadati: 1 }, []),
    /of these covers a Program that has a name.*1<\/span><span>changes only name or tags/);

  // Set Lists alone: named first, and no Program figure that is nought
  const sole = ctx.righeBilancio({ da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500 }, [4])
    .split('<div class="bal-r').slice(1);
  assert.deepEqual(sole.map((r) => r.match(/bal-n">([^<]*)<\/span><span>([^<]*)/).slice(1)),
    [['1', 'Set List written — '], ['500', 'already identical — not sent'], ['0', 'deleted — nothing is ever removed']]);
  assert.match(sole[0], /<b>L4<\/b>/);
  assert.equal(ctx.testoCopiaPrima({ da_scrivere: 0, secondi_backup: 21, secondi_scrittura: 0, cartella: '/l' }),
    'No Program changes, so nothing is copied first: only the Set Lists are written, and each is read back.');
  assert.match(ctx.testoCopiaPrima({ da_scrivere: 2, secondi_backup: 20.6, secondi_scrittura: 0.31, cartella: '/l<u>' }),
    /^Before writing anything I will save everything that is on the instrument now, into <b>\/l&lt;u&gt;<\/b>\. The copy takes about 21 s, the writing about 0\.3 s\.$/);

  // The copy that will run: the plan's slots (and any in doubt) when the
  // rows rest on the backups, its time from the slots it reads.
  const copie = [
    [{ copia_slot: [3, 10, 20, 44], copia_in_dubbio: [], secondi_backup: 0.164 },
      'Before writing anything I will save the 4 slots it writes as they are on the instrument now, into <b>/l</b>; '
      + 'the rest of the instrument is in your backups already. The copy takes about 0.2 s, the writing about 0.6 s.'],
    [{ copia_slot: [12, 3, 10, 20, 44], copia_in_dubbio: [12], secondi_backup: 0.205 },
      'Before writing anything I will save the 4 slots it writes, and slot <b>012</b> in doubt, as they are on the instrument now, '
      + 'into <b>/l</b>; the rest of the instrument is in your backups already. The copy takes about 0.2 s, the writing about 0.6 s.'],
    [{ copia_slot: [1, 2, 3], copia_in_dubbio: [1, 2], secondi_backup: 0.02 },
      'Before writing anything I will save the 1 slot it writes, and slots <b>001, 002</b> in doubt, as they are on the instrument now, '
      + 'into <b>/l</b>; the rest of the instrument is in your backups already. The copy takes under 0.1 s, the writing about 0.6 s.'],
    [{ copia_slot: null, copia_in_dubbio: [], secondi_backup: 20.5 },
      'Before writing anything I will save everything that is on the instrument now, into <b>/l</b>. The copy takes about 21 s, '
      + 'the writing about 0.6 s.'],
  ];
  for (const [copia, testo] of copie) {
    assert.equal(ctx.testoCopiaPrima({ da_scrivere: 4, secondi_scrittura: 0.62, cartella: '/l', ...copia }), testo);
  }

  const i = ctx.righeInterrotta({ confermate: 2, in_dubbio: [7, 12], da_rifare: 498, da_continuare: true, continua: [7, 12, 13] }, {});
  assert.match(i, /2<\/span><span>slots written <b>and read back<\/b>/);
  assert.match(ctx.righeInterrotta({ confermate: 1, in_dubbio: [], da_rifare: 499 }, {}), /1<\/span><span>slot written <b>and read back/);
  assert.match(i, /bal-r hot"><span class="bal-n">2<\/span><span>sent, never read back — <b>007, 012<\/b>/);
  assert.match(i, /bal-r mute"><span class="bal-n">496<\/span><span>never sent/);
  assert.match(i, /bal-r mute"><span class="bal-n">3<\/span><span>still to do/);
  assert.doesNotMatch(ctx.righeInterrotta({ confermate: 3, in_dubbio: [], da_rifare: 497 }, {}), /hot|still to do/);
});

test('backup rows say how far each is from now and what changed then', async () => {
  const { ctx } = await pagina();
  const base = { id: 'x', quando: '01-02-2026 10:00', diversi: 0, strumento_noto: true, dalla_precedente: 0, quali: [],
    verificate: 500, ereditata_da: null };
  const quindici = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
  const casi = [
    [{}, '<b>01-02-2026 10:00</b> — identical to now<span class="terzo"> · nothing changed then</span>'],
    [{ diversi: 3, dalla_precedente: null }, ' — 3 different from now<span class="terzo"> · oldest one kept</span>'],
    [{ strumento_noto: false, diversi: 9 }, ' — instrument not connected<span'],
    [{ dalla_precedente: 15, quali: quindici }, ' · 15 changed then (001, 002, 003, 004, 005, 006, 007, 008, 009, 010, 011, 012…)</span>'],
    [{ dalla_precedente: 2, quali: [4, 9] }, ' · 2 changed then (004, 009)</span>'],
    [{ verificate: 2, ereditata_da: 'older' }, ' · nothing changed then · 2 read then, the rest carried over</span>'],
  ];
  for (const [campi, parte] of casi) {
    const t = ctx.testoCopia({ ...base, ...campi });
    assert.ok(t.includes(parte), `${JSON.stringify(campi)}: ${t}`);
  }
  assert.match(ctx.righeCopie([]), /bal-r mute"><span class="bal-n">0<\/span><span>no backups yet/);
  assert.match(ctx.righeCopie([{ ...base, id: 'a"b' }]), /data-copia="a&quot;b" data-quando="01-02-2026 10:00"/);
});

test('the question before a backup is loaded lists 40 changes at most and names what is pending', async () => {
  const { ctx } = await pagina();
  const righe = Array.from({ length: 41 }, (_, i) => ({ slot: i + 1, prima: i === 0 ? '' : 'Old', dopo: 'New', cosa: 'sound · name' }));
  const q = ctx.domandaCopia({ quando: '01-02-2026 10:00', contro_strumento: true, righe }, 3);
  assert.equal(q.titolo, 'Load the backup from 01-02-2026 10:00?');
  const linee = q.testo.split('\n');
  assert.equal(linee[0], '41 Programs would change, compared with what is on the Quiverel now:');
  assert.equal(linee[2], '001  (empty) → New  (sound · name)');
  assert.equal(linee[42], '… and 1 more');
  assert.equal(linee.at(-1), 'This also replaces 3 pending changes you have not written yet. Nothing reaches the Quiverel until you Sync.');
  const vuota = ctx.domandaCopia({ quando: 'q', contro_strumento: false, righe: [] }, 0);
  assert.equal(vuota.testo, '0 Programs would change, compared with the changes you have in hand — the instrument is not '
    + 'connected, so there is nothing to compare with:\n\nNothing would change.\n\nNothing reaches the Quiverel until you Sync.');
});

test('Set List texts: repaired entries, held-back lists, lists written, block moves', async () => {
  const { ctx } = await pagina();
  const otto = Array.from({ length: 8 }, (_, i) => ({ etichetta: `L1:0${i + 1}`, nome: `N${i}` }));
  const r = ctx.testoRiparate(otto);
  assert.match(r.html, /^8 Set List <b>entries follow<\/b> their sound again/);
  assert.match(r.html, /L1:06 N5 · and 2 more$/);
  assert.equal(r.titolo.split('\n').length, 8);
  assert.match(ctx.testoRiparate([otto[0]]).html, /^1 Set List <b>entry follows<\/b>/);
  assert.equal(ctx.testoRiparate([]), null);

  assert.equal(ctx.codaFerme([{ numero: 4, nome: 'Live', perche: ['a', 'b'] }, { numero: 6, nome: '', perche: ['c'] }]),
    'Left as they were: L4 “Live”, L6.\na\nb\nc');
  assert.equal(ctx.testoListeScritte({ liste_scritte: 2, voci_scritte: 1, nomi_scritti: 0 }, []),
    'Set Lists: 2 written and read back, 1 slot.');
  assert.equal(ctx.testoListeScritte({ liste_scritte: 1, voci_scritte: 3, nomi_scritti: 2 }, []),
    'Set Lists: 1 written and read back, 3 slots and 2 names.');

  assert.deepEqual([...ctx.ordineSpostamento(new Set([4, 5, 7]), 1)], [7, 5, 4]);
  assert.deepEqual([...ctx.ordineSpostamento(new Set([7, 4, 5]), -1)], [4, 5, 7]);
  assert.equal(ctx.ordineSpostamento(new Set([0, 5]), -1), null);
  assert.equal(ctx.ordineSpostamento(new Set([98]), 1), null);
});

test('a position never set shows P001 and no ×; an orphan keeps its name and loses its arrow', async () => {
  const { ctx } = await pagina();
  const mai = ctx.rigaPosizione(3, 0, null, false, null, 499);
  assert.match(mai, /class="row mai" data-indice="0" title="not set — points at P001"/);
  assert.match(mai, /L3:01<\/span><span class="pr">P001/);
  assert.doesNotMatch(mai, /×/);
  const orfana = ctx.rigaPosizione(3, 4, { slot: null, programma: '—', nome: 'Gone', orfana: true }, true, null, 499);
  assert.match(orfana, /class="row sel" data-indice="4" data-slotp=""/);
  assert.match(orfana, /vai nope/);
  assert.match(orfana, /Gone — not in any slot/);
  assert.match(orfana, /data-togli="4"/);
  const alta = ctx.rigaPosizione(1, 9, { slot: 480, programma: 'P480', nome: 'High', orfana: false }, false, 'Dual', 450);
  assert.match(alta, /vai nope" title="This program cannot be selected from software yet"/);
  assert.match(alta, /L1:10/);
});

test('lists read, a sound moved: the plan the sheet showed is written; the report stands when the lists cannot be shown again', async () => {
  const piano = { impronta: 'f'.repeat(64), impronta_piano: 'e'.repeat(64), cambi: [{ numero: 2 }], invariate: 8, ferme: [], toccate_dal_pannello: false };
  const p = await pagina({
    liste_scrivi: { liste_scritte: 1, voci_scritte: 2, nomi_scritti: 0, ferme: [], non_confermate: null },
    liste_leggi: new Error('disk gone'),
    liste_da_scrivere: [],
  });
  const t = await p.ctx.scriviListeDelSync({ piano }, true);
  assert.deepEqual(p.comandi(), ['liste_scrivi', 'liste_leggi']);
  // both sides of the plan go back, for the engine to refuse another
  assert.deepEqual(p.s.chiamate[0][1], { impronta: piano.impronta, impronta_piano: piano.impronta_piano });
  assert.match(t, /^\n\nSet Lists: 1 written and read back, 2 slots\.\nThis app could not show them again: disk gone$/);
  assert.doesNotMatch(t, /were not|left alone/);
  assert.equal(p.ctx.LISTE, null);
});

test('lists sent but not read back are reported as sent and not confirmed, never as not written', async () => {
  const piano = { impronta: 'a', impronta_piano: 'b', cambi: [{ numero: 6 }], ferme: [], toccate_dal_pannello: false };
  const perche = 'They were sent, but could not be read back to check them: TRIVO opened the port but did not finish. '
    + 'It printed:\nTimed out waiting for the instrument.\nCheck them on the instrument, or read them again with Read.';
  const p = await pagina({
    liste_scrivi: { liste_scritte: 1, voci_scritte: 1, nomi_scritti: 1, ferme: [], non_confermate: perche },
    liste_leggi: liste(),
    liste_da_scrivere: [6],
  });
  p.ctx.bilancio = { da_scrivere: 0, solo_metadati: 0 };
  p.ctx.pianoListe = { piano };
  await p.ctx.eseguiSync(false);
  assert.equal(p.el('esitoTitolo').textContent, 'Set Lists sent, not confirmed');
  assert.equal(p.el('esitoTesto').textContent, `Set Lists: 1 sent, 1 slot and 1 name, not confirmed. ${perche}`);
  assert.doesNotMatch(p.el('esitoTesto').textContent, /older than|not written/);
});

test('a plan with nothing to send still goes to the engine, which records what the instrument holds', async () => {
  const plan = { impronta: 'a', impronta_piano: 'b', cambi: [], ferme: [], toccate_dal_pannello: true };
  const conti = [[6], []];
  const p = await pagina({
    prepara_sync: { da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, coperti: [], cartella: '/d', interrotta: null },
    liste_piano: plan,
    liste_scrivi: { liste_scritte: 0, voci_scritte: 0, nomi_scritti: 0, ferme: [], non_confermate: null },
    liste_leggi: liste({ piene: { 6: [[0, 5]] } }),
    liste_da_scrivere: () => conti.shift() ?? [],
  });
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  p.ctx.LISTE = liste({ piene: { 6: [[0, 5]] } });
  await p.ctx.apriSync();
  assert.deepEqual(p.s.chiamate.find((c) => c[0] === 'liste_scrivi')[1], { impronta: 'a', impronta_piano: 'b' });
  assert.deepEqual(p.ctx.listeDaScrivere, [], 'no count outlives the write');
  assert.equal(p.el('esitoTitolo').textContent, 'Nothing to write');
  assert.equal(p.el('sheetSync').hidden, true);

  // nothing to change, one list held back: recorded too, and said under its reason
  const q = await pagina({ liste_scrivi: { liste_scritte: 0, voci_scritte: 0, nomi_scritti: 0, ferme: [3], non_confermate: null },
    liste_leggi: liste({ piene: { 3: [[0, 1]] } }), liste_da_scrivere: [] });
  const ferma = { impronta: 'a', impronta_piano: 'b', cambi: [], ferme: [{ numero: 3, nome: '', perche: ['L3:01 holds “X”'] }],
    toccate_dal_pannello: false };
  assert.equal(await q.ctx.scriviListeDelSync({ piano: ferma }, true),
    '\n\nThe Programs are written. The Set Lists were left alone.\nLeft as they were: L3.\nL3:01 holds “X”');
  assert.equal(await q.ctx.scriviListeDelSync({ piano: ferma }, false),
    '\n\nThe Set Lists were left alone.\nLeft as they were: L3.\nL3:01 holds “X”');
  assert.equal(q.comandi().filter((c) => c === 'liste_scrivi').length, 2);
});

// The sheet names what the write does from the plan it then carries out:
// the list edited here, the untouched ones whose sounds moved, and what was
// changed on the instrument since the lists were read, in the edited list too.
test('the Write sheet names every list the plan will change, and the positions changed on the instrument', async () => {
  const plan = {
    impronta: 'a', impronta_piano: 'b', invariate: 6, ferme: [], toccate_dal_pannello: true,
    cambi: [{ numero: 3, dal_pannello: [] }, { numero: 8, dal_pannello: [] }, { numero: 9, dal_pannello: ['L9:05', 'name'] }],
  };
  const p = await pagina({
    prepara_sync: { da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, coperti: [], cartella: '/d', interrotta: null },
    liste_piano: plan,
    liste_leggi: liste({ piene: { 3: [[0, 40]], 8: [[0, 5]], 9: [[0, 45]] } }),
    liste_da_scrivere: [8, 9],
  });
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  p.ctx.LISTE = liste({ piene: { 3: [[0, 40]], 8: [[0, 5]], 9: [[0, 45]] } });
  await p.ctx.apriSync();
  assert.equal(p.el('sheetSync').hidden, false);
  const bal = p.el('syncBal').innerHTML;
  assert.match(bal, /3<\/span><span>Set Lists written — <b>L3<\/b>, <b>L8<\/b>, <b>L9<\/b>/);
  assert.match(bal, /changed on the instrument since the Set Lists were read, and this write puts your version there — <b>L9:05, L9 name<\/b>/);
  assert.equal(p.el('syncAvviso').hidden, false);
  assert.equal(p.ctx.pianoListe.piano, plan);
});

// The Set List view shows the slot each entry's sound sits in: a swap of
// two Programs redraws it at once, and its ▶ goes where the sound now is.
test('the Set List view follows a Program swap at once', async () => {
  const viste = [liste({ piene: { 3: [[0, 41]] } })];
  const p = await pagina({
    sposta: [rigaDi({ slot: 40 }), rigaDi({ slot: 41 })],
    bilancio: { da_scrivere: 2, undo: null, rifai: null }, aggiorna_undo: null,
    liste_leggi: () => viste.shift() ?? new Error('asked too often'),
    liste_da_scrivere: [3],
  });
  p.ctx.LIMITI = LIMITI;
  p.ctx.vista = 'liste';
  p.ctx.listaScelta = 3;
  p.ctx.LISTE = liste({ piene: { 3: [[0, 40]] } });
  p.ctx.disegnaSlot();
  assert.match(p.el('slotLista').innerHTML, /data-slotp="40"/);
  await p.ctx.aggiorna([rigaDi({ slot: 40 }), rigaDi({ slot: 41 })]);
  assert.ok(p.comandi().includes('liste_leggi'), p.comandi().join());
  assert.match(p.el('slotLista').innerHTML, /data-slotp="41"[^>]*>.*P041/);
  assert.doesNotMatch(p.el('slotLista').innerHTML, /P040/);

  // elsewhere than the Set List view, nothing is asked
  p.s.chiamate.length = 0;
  p.ctx.vista = 'libreria';
  await p.ctx.aggiorna([rigaDi({ slot: 40 })]);
  assert.ok(!p.comandi().includes('liste_leggi'));
});

// An empty position on which the instrument holds a slot shows that slot.
test('a position the instrument holds on an empty slot shows that slot, not P001', async () => {
  const { ctx } = await pagina();
  const riga = ctx.rigaPosizione(6, 0, null, false, null, 499, { slot: 20, nome: '' });
  assert.match(riga, /L6:01<\/span><span class="pr">P020<\/span>/);
  assert.match(riga, /— empty slot/);
  assert.doesNotMatch(riga, /P001/);
  const dal = ctx.rigaPosizione(9, 4, null, false, null, 499, { slot: 50, nome: 'Choir' });
  assert.match(dal, /P050<\/span>.*— Choir, set on the instrument/);
});

test('a refused write opens the sheet that offers "Write anyway"; only that button forces', async () => {
  const forzate = [];
  const p = await pagina({
    sincronizza: (a) => { forzate.push({ ...a }); return new Error('SCOSTAMENTO|2|007, 012'); },
    liste_da_scrivere: [],
  });
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 0 };
  p.ctx.improntaSync = 'f9';
  await p.ctx.eseguiSync(false);
  // the plan the sheet showed travels with the request
  assert.deepEqual(forzate, [{ forza: false, impronta: 'f9' }]);
  assert.equal(p.el('syncTitolo').textContent, 'Someone saved on the instrument');
  assert.equal(p.el('syncVai').textContent, 'Write anyway');
  assert.equal(p.el('syncVai').dataset.forza, '1');
  assert.equal(p.el('syncCoperti').innerHTML, 'They are <b>007, 012</b>.');
  assert.equal(p.el('syncAvviso').hidden, false);
  assert.equal(p.el('sheetSync').hidden, false);
  assert.equal(p.ctx.strumentoInUso, null);
  assert.ok(!p.comandi().includes('elenco'));
});

const PIANO_CAMBIATO = 'The changes to write changed since this sheet was drawn up: now 2 Programs would be written '
  + '(005, 300). Nothing was written. Look at it again.';

function pianoSync(campi) {
  return { da_scrivere: 1, sostituzioni: 0, solo_metadati: 1, identici: 499, coperti: [], secondi_backup: 20.5,
    secondi_scrittura: 0.2, cartella: '/d', interrotta: null, altra_scheda: null, ...campi };
}

// The write carries the plan its sheet showed; a plan that changed since
// is refused by the engine, and the sheet is drawn again with the plan as
// it is now, the refusal said first, and the new plan is the one written.
test('a plan that changed under the sheet redraws it with the new plan, which the next write carries', async () => {
  const piani = [
    pianoSync({ impronta: 'f1', coperti: ['005 Pad'] }),
    pianoSync({ impronta: 'f2', da_scrivere: 2, solo_metadati: 2, identici: 498, coperti: ['005 Pad', '300 Lead'] }),
  ];
  const mandate = [];
  const risposte = [new Error(PIANO_CAMBIATO), { scritte: 2, gia_identiche: 0, backup: 'b', quando_backup: 'q', righe: [] }];
  const p = await pagina({
    prepara_sync: () => piani.shift() ?? new Error('planned too often'),
    sincronizza: (a) => { mandate.push({ ...a }); return risposte.shift(); },
    liste_da_scrivere: [],
    elenco: [],
  });
  p.ctx.LISTE = liste();
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 1 };
  // The sheet's two buttons as its keyboard sees them: the default is the
  // one drawn as primary, and takes the focus as the sheet opens.
  const fuoco = { su: null };
  const bottoni = ['syncNo', 'syncVai'].map((id) => Object.assign(new p.ctx.Element(), {
    id, disabled: false, closest: () => null, getClientRects: () => [{}], focus: () => { fuoco.su = id; },
  }));
  p.el('sheetSync').querySelectorAll = (sel) => (sel === '.btn-p'
    ? bottoni.filter((b) => /\bbtn-p\b/.test(p.el(b.id).className ?? '')) : []);
  await p.ctx.apriSync();
  assert.equal(p.el('sheetSync').hidden, false);
  assert.equal(p.ctx.improntaSync, 'f1');
  assert.equal(fuoco.su, 'syncVai', 'the sheet the user asked for: Write is the default');

  fuoco.su = null;
  await p.ctx.eseguiSync(false);
  assert.deepEqual(mandate, [{ forza: false, impronta: 'f1' }]);
  assert.equal(p.el('sheetSync').hidden, false);
  assert.equal(p.el('syncTitolo').textContent, 'Write to Quiverel');
  assert.equal(p.el('syncIntro').innerHTML, `<b>${PIANO_CAMBIATO}</b><br>Here’s what will happen. <b>Nothing has been sent yet.</b>`);
  assert.match(p.el('syncBal').innerHTML, /bal-n">2<\/span><span>Programs written to the instrument/);
  assert.equal(p.el('syncCoperti').innerHTML, 'Covered: <b>005 Pad</b>, <b>300 Lead</b>');
  assert.equal(p.el('syncVai').textContent, 'Write to Quiverel');
  assert.equal(p.el('syncVai').dataset.forza, '');
  // Drawn again by itself, the sheet shows a plan not read yet: Enter and
  // the focus are Cancel's, so the Enter meant for the old plan writes nothing.
  assert.equal(fuoco.su, 'syncNo');
  assert.match(p.el('syncNo').className, /\bbtn-p\b/);
  assert.doesNotMatch(p.el('syncVai').className, /\bbtn-p\b/);
  assert.equal(p.ctx.improntaSync, 'f2');
  assert.ok(p.comandi().includes('elenco'), 'the rows follow the plan');
  assert.equal(p.ctx.strumentoInUso, null);
  assert.equal(p.el('sheetEsito').hidden, true);

  // Someone saved on the panel meanwhile: the refusal's sheet comes by
  // itself too, and Write anyway is not what Enter presses.
  risposte.unshift(new Error('SCOSTAMENTO|1|040'));
  fuoco.su = null;
  await p.ctx.eseguiSync(false);
  assert.equal(p.el('syncTitolo').textContent, 'Someone saved on the instrument');
  assert.equal(fuoco.su, 'syncNo');
  assert.doesNotMatch(p.el('syncVai').className, /\bbtn-p\b/);

  await p.ctx.eseguiSync(true);
  assert.deepEqual(mandate[2], { forza: true, impronta: 'f2' });
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.match(p.el('esitoTesto').textContent, /^2 slots written and read back\./);
});

test('a plan that changed to nothing left to write still says the refusal', async () => {
  const ora = 'The changes to write changed since this sheet was drawn up: now no Program would be written. '
    + 'Nothing was written. Look at it again.';
  const p = await pagina({
    prepara_sync: pianoSync({ impronta: 'f3', da_scrivere: 0, solo_metadati: 0, identici: 500 }),
    sincronizza: new Error(ora),
    liste_da_scrivere: [],
  });
  p.ctx.LISTE = liste();
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 1 };
  p.ctx.improntaSync = 'f1';
  await p.ctx.eseguiSync(false);
  assert.equal(p.el('sheetSync').hidden, true);
  assert.equal(p.el('esitoTitolo').textContent, 'Nothing to write');
  assert.equal(p.el('esitoTesto').textContent, `${ora}\n\nThe instrument already looks like your library.`);
});

test('with only Set Lists to write, no safety copy of the Programs is taken', async () => {
  const p = await pagina({
    liste_scrivi: { liste_scritte: 1, voci_scritte: 3, nomi_scritti: 1, ferme: [] },
    liste_leggi: liste({ piene: { 4: [[0, 9]] } }),
    liste_da_scrivere: [],
  });
  p.ctx.bilancio = { da_scrivere: 0, solo_metadati: 0 };
  p.ctx.pianoListe = { piano: { impronta: 'a', impronta_piano: 'b', cambi: [{ numero: 4 }], ferme: [], toccate_dal_pannello: false } };
  p.ctx.LISTE = liste({ piene: { 4: [[0, 9]] } });
  p.ctx.listeDaScrivere = [4];
  await p.ctx.eseguiSync(false);
  assert.ok(!p.comandi().includes('sincronizza'), p.comandi().join());
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.equal(p.el('esitoTesto').textContent, 'Set Lists: 1 written and read back, 3 slots and 1 name.');
  assert.equal(p.el('lavoro').hidden, true);
});

test('a write that stops shows the engine text unchanged and fetches the rows again', async () => {
  const p = await pagina({
    sincronizza: new Error('no reply\n\nI stopped at slot 007: 2 written and read back. Everything that was there before is in the backup b.'),
    elenco: [],
    bilancio: new Error('read the instrument first'),
  });
  p.ctx.bilancio = { da_scrivere: 3, solo_metadati: 0 };
  await p.ctx.eseguiSync(false);
  assert.equal(p.el('esitoTitolo').textContent, 'The write stopped');
  assert.match(p.el('esitoTesto').textContent, /^no reply\n\nI stopped at slot 007/);
  assert.ok(p.comandi().includes('elenco'));
  assert.equal(p.ctx.strumentoInUso, null);
});

test('building a list from a tag asks first when the list holds entries', async () => {
  const p = await pagina({ lista_da_tag: liste({ piene: { 1: [[0, 3]] } }), liste_da_scrivere: [] });
  p.ctx.TAG = TASSONOMIA;
  p.ctx.listaScelta = 1;
  p.ctx.LISTE = liste();
  assert.equal(await p.ctx.listaDaTag(12), true);
  assert.deepEqual(p.s.chiamate[0], ['lista_da_tag', { numero: 1, bit: 12 }]);

  p.s.chiamate.length = 0;
  p.ctx.LISTE = liste({ piene: { 1: [[0, 3], [1, 4]] } });
  p.ctx.listaDaTag(12);  // the question stays open
  await settle();
  assert.equal(p.el('esitoTitolo').textContent, 'Replace Set List L1?');
  assert.match(p.el('esitoTesto').textContent, /^L1 holds 2 entries\. Building it from “Bass” replaces them/);
  assert.deepEqual(p.comandi(), []);
});

test('the tag menu\'s keys: the arrows start at either end and stop there, Home and End jump, other keys move nothing', async () => {
  const { ctx } = await pagina();
  const casi = [
    // items, highlighted (-1: none), key, highlighted after
    [29, -1, 'ArrowDown', 0],
    [29, -1, 'ArrowUp', 28],
    [29, 27, 'ArrowDown', 28],
    [29, 28, 'ArrowDown', 28],
    [29, 0, 'ArrowUp', 0],
    [29, 5, 'End', 28],
    [29, 5, 'PageDown', 28],
    [29, 20, 'Home', 0],
    [29, 20, 'PageUp', 0],
    [29, 3, 'a', null],
    [0, -1, 'ArrowDown', null],
  ];
  for (const [n, attiva, key, attesa] of casi) assert.equal(ctx.passoMenuTag(n, attiva, key), attesa, `${n} ${attiva} ${key}`);
});

test('selected Set List entries stay with their list: another list shows none, and Delete takes nothing from it', async () => {
  const p = await pagina({ lista_togli: liste(), liste_da_scrivere: [] });
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  p.ctx.LISTE = liste({ piene: { 3: [[3, 7]], 4: [[3, 8]] } });
  p.ctx.vista = 'liste';
  p.ctx.listaScelta = 4;
  p.ctx.selezioneLista = new Set([3]);
  p.ctx.ancoraLista = 3;
  p.ctx.scegliLista(4);
  assert.deepEqual([...p.ctx.selezioneLista], [3], 'the list shown keeps its selection');

  p.ctx.scegliLista(3);
  assert.deepEqual([...p.ctx.selezioneLista], []);
  assert.equal(p.ctx.ancoraLista, null);
  assert.doesNotMatch(p.el('slotLista').innerHTML, /class="row[^"]*\bsel\b/);
  p.tasto('Delete');
  await settle();
  assert.deepEqual(p.comandi().filter((c) => c === 'lista_togli'), []);
});

test('the write sheet shows the library folder in the footer until it closes', async () => {
  const piano = {
    da_scrivere: 2, sostituzioni: 0, solo_metadati: 0, identici: 498, coperti: [], secondi_scrittura: 1.2, secondi_backup: 20,
    cartella: '/data/units/Studio/0123456789ABCDEF0123', interrotta: null,
  };
  const p = await pagina({ prepara_sync: piano, liste_da_scrivere: [], liste_leggi: liste() });
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  // two Programs pending on a connected, handled instrument: the footer
  // speaks of the write and would put the version back at every drawing
  p.ctx.righeQvr = [rigaDi({ slot: 1, stato: 'suono' }), rigaDi({ slot: 2, stato: 'suono' })];
  p.ctx.bilancio = { da_scrivere: 2, sostituzioni: 0, solo_metadati: 0, identici: 498, secondi: 1.2 };
  p.ctx.scollegato = false;
  p.ctx.fwVersione = '1.2.0';
  p.ctx.disegna();
  assert.equal(p.el('libreria').textContent, 'v1.0.0');

  await p.ctx.apriSync();
  assert.equal(p.el('sheetSync').hidden, false);
  assert.equal(p.el('libreria').textContent, '/data/units/Studio');
  assert.equal(p.el('libreria').title, '/data/units/Studio/0123456789ABCDEF0123');
  p.ctx.disegna();
  assert.equal(p.el('libreria').textContent, '/data/units/Studio', 'a drawing under the sheet keeps it');

  p.ctx.chiudiFogli();
  assert.equal(p.el('libreria').textContent, 'v1.0.0');
  assert.equal(p.el('libreria').title, '');
});

test('Write to Quiverel with nothing pending says so', async () => {
  const piano = { da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, coperti: [], cartella: '/d', interrotta: null };
  const p = await pagina({ prepara_sync: piano, liste_da_scrivere: [] });
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  p.ctx.righeQvr = [rigaDi({ slot: 1 })];
  p.ctx.bilancio = { da_scrivere: 0 };
  p.ctx.scollegato = false;
  p.ctx.fwVersione = '1.2.0';
  p.ctx.disegna();
  assert.equal(p.el('btnSync').disabled, true);
  await p.ctx.azione('sync');
  await settle();
  assert.equal(p.el('sheetEsito').hidden, false);
  assert.equal(p.el('esitoTitolo').textContent, 'Nothing to write');
  assert.equal(p.el('esitoTesto').textContent, 'The instrument already looks like your library.');

  // with work pending the menu follows the button: not while it is off
  p.ctx.chiudiFogli();
  p.ctx.bilancio = { da_scrivere: 3 };
  p.ctx.scollegato = true;
  p.ctx.disegna();
  p.s.chiamate.length = 0;
  await p.ctx.azione('sync');
  await settle();
  assert.deepEqual(p.comandi(), []);
  assert.equal(p.el('dim').hidden, true);
});

// A write cut short by the program's end, as the next start finds it: 15 of
// the 200 slots it planned read back, 016 sent and never read back, and the
// changes it was writing gone with the program.
const TAGLIATA = {
  quando: '16-12-2026 05:40', confermate: 15, in_dubbio: [16], da_rifare: 185, pianificate: 200,
  backup: '2026-12-16_05-39-58', quando_backup: '16-12-2026 05:39', da_continuare: false, giornale: '2026-12-16_05-40-01.txt',
  stessa_esecuzione: false, continua: [], altre: [], mancanti: [],
};
const PIANO_FERMO = {
  da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, coperti: [], cartella: '/d', interrotta: TAGLIATA,
};

test('a write whose changes ended with the program: counted within its plan, said as it is, and its record closed, nothing written', async () => {
  const p = await pagina({ prepara_sync: PIANO_FERMO, chiudi_interrotta: null, liste_da_scrivere: [] });
  p.ctx.LIMITI = LIMITI;
  p.ctx.bilancio = { da_scrivere: 0, solo_metadati: 0 };
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  await p.ctx.apriSync();
  assert.equal(p.el('sheetSync').hidden, false);
  assert.equal(p.el('syncTitolo').textContent, 'Last time, the write stopped halfway');
  assert.equal(p.el('syncIntro').innerHTML,
    'This is where it stopped. <b>15 of the 200 positions it was writing are already on the instrument.</b>');
  assert.match(p.el('syncBal').innerHTML, /bal-r mute"><span class="bal-n">184<\/span><span>never sent/);
  assert.doesNotMatch(p.el('syncBal').innerHTML, /still to do/);
  assert.equal(p.el('syncCoperti').innerHTML,
    'Everything that was on the instrument before is in backup <b>16-12-2026 05:39</b>. '
    + 'The changes it had still to write ended with the program that ran it, so there is nothing to carry on.');
  assert.equal(p.el('syncVai').textContent, 'Close this record');
  assert.doesNotMatch(p.el('syncCoperti').innerHTML, /Carrying on/);

  p.ctx.premiVai();
  await settle();
  assert.deepEqual(p.s.chiamate.filter((c) => c[0] === 'chiudi_interrotta'),
    [['chiudi_interrotta', { giornale: '2026-12-16_05-40-01.txt' }]]);
  assert.ok(!p.comandi().includes('sincronizza'), p.comandi().join());
  assert.ok(!p.comandi().includes('liste_scrivi'), p.comandi().join());
  assert.equal(p.el('sheetSync').hidden, true);
  assert.equal(p.el('sheetEsito').hidden, true, 'no report of a write that did not happen');
  assert.match(p.el('piedeDx').innerHTML, /The record of that write is closed\. Read the instrument to see what it holds now\./);
  assert.equal(p.el('syncVai').dataset.giornale, '');
});

test('a record that could not be closed says why; with changes pending, closing goes on to their sheet', async () => {
  const p = await pagina({
    prepara_sync: PIANO_FERMO, liste_da_scrivere: [],
    chiudi_interrotta: new Error('The record of that write (x.txt) belongs to a write that is still running'),
  });
  p.ctx.LIMITI = LIMITI;
  p.ctx.bilancio = { da_scrivere: 0, solo_metadati: 0 };
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  await p.ctx.apriSync();
  p.ctx.premiVai();
  await settle();
  assert.equal(p.el('esitoTitolo').textContent, 'The record was not closed');
  assert.equal(p.el('esitoTesto').textContent, 'The record of that write (x.txt) belongs to a write that is still running');
  assert.ok(!p.comandi().includes('sincronizza'));

  // new changes made since: once the record is closed, the sheet of their write follows
  const piani = [PIANO_FERMO, { ...PIANO_FERMO, da_scrivere: 2, identici: 498, interrotta: null }];
  const q = await pagina({ prepara_sync: () => piani.shift(), chiudi_interrotta: null, liste_da_scrivere: [] });
  q.ctx.LIMITI = LIMITI;
  q.ctx.bilancio = { da_scrivere: 2, solo_metadati: 0 };
  q.ctx.LISTE = liste();
  q.el('lavoro').hidden = true;
  q.el('dim').hidden = true;
  await q.ctx.apriSync();
  assert.equal(q.el('syncVai').textContent, 'Close this record');
  q.ctx.premiVai();
  await settle();
  assert.equal(q.el('sheetSync').hidden, false);
  assert.equal(q.el('syncTitolo').textContent, 'Write to Quiverel');
  assert.match(q.el('syncBal').innerHTML, /2<\/span><span>Programs written to the instrument/);
  assert.ok(!q.comandi().includes('sincronizza'));
});

test('Carry on is offered only while the changes that write was writing are pending, and its report says what it wrote', async () => {
  const continua = { ...TAGLIATA, da_continuare: true, continua: Array.from({ length: 185 }, (_, k) => 16 + k) };
  const p = await pagina({
    prepara_sync: { ...PIANO_FERMO, da_scrivere: 200, identici: 300, interrotta: continua },
    sincronizza: { scritte: 185, gia_identiche: 15, backup: 'b', quando_backup: '16-12-2026 05:41', cambiate_da_altri: [], righe: [] },
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null, elenco: [], liste_da_scrivere: [],
  });
  p.ctx.LIMITI = LIMITI;
  p.ctx.bilancio = { da_scrivere: 200, solo_metadati: 0 };
  // the rows: the slot it stopped at still in doubt
  p.ctx.righeQvr = [rigaDi({ slot: 16, in_dubbio: true })];
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  await p.ctx.apriSync();
  assert.equal(p.el('syncVai').textContent, 'Carry on');
  assert.match(p.el('syncBal').innerHTML, /bal-r mute"><span class="bal-n">185<\/span><span>still to do/);
  assert.equal(p.el('syncVai').dataset.giornale, '');
  assert.match(p.el('syncCoperti').innerHTML, /Carrying on rewrites the ones in doubt first/);
  assert.doesNotMatch(p.el('syncCoperti').innerHTML, /ended with the program/);
  p.ctx.premiVai();
  await settle();
  assert.ok(p.comandi().includes('sincronizza'), p.comandi().join());
  assert.ok(!p.comandi().includes('chiudi_interrotta'));
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.match(p.el('esitoTesto').textContent, /^185 slots written and read back, 15 turned out to be identical\./);
});

// A write asked from the Write sheet closes that sheet and no other: when
// what is on screen by then is another opening (a result another flow
// showed meanwhile), it stays for the user to read.
test('a write closes only the sheet it was asked from', async () => {
  const p = await pagina({
    sincronizza: { scritte: 1, gia_identiche: 0, backup: 'b', quando_backup: 'q', righe: [] },
    liste_da_scrivere: [],
    elenco: [],
  });
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 0 };
  const fogli = p.interni('moduli/fogli.js');
  const mio = fogli.apriFoglio('sheetSync');
  p.el('esitoTitolo').textContent = 'Another flow';
  fogli.apriFoglio('sheetEsito');
  const scritto = p.ctx.eseguiSync(false, mio);
  assert.equal(p.el('sheetEsito').hidden, false, 'the other flow\'s sheet stays');
  assert.equal(p.el('esitoTitolo').textContent, 'Another flow');
  await scritto;
  assert.deepEqual(p.comandi().filter((c) => c === 'sincronizza'), ['sincronizza']);
});
