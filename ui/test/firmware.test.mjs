// The firmware wizard's order of the catalogue and its texts, the update
// offer, the about box's details and the packs sheet's rows, against the
// page loaded with a shell that answers from a table.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, shell } from './carica.mjs';

// Arrays made inside the page's realm compare by value only once copied out.
const fuori = (v) => JSON.parse(JSON.stringify(v));

const voce = (versione, extra = {}) => ({
  versione, file: `qv-${versione}.bin`, url: `https://h/${versione}.bin`, sha256: 'ab'.repeat(32),
  byte: 131072, record: 2, blocchi: 4096, secondi_stimati: 21.7, note: '', ...extra,
});

test('the catalogue is shown newest first, comparing versions as numbers', async () => {
  const { ctx } = await carica();
  const casi = [
    { nome: 'oldest first', in: ['1.0.0', '1.1.5', '1.2.0'], out: ['1.2.0', '1.1.5', '1.0.0'] },
    { nome: 'numbers, not text', in: ['1.9.0', '1.10.0', '1.2'], out: ['1.10.0', '1.9.0', '1.2'] },
    { nome: 'missing parts count as zero', in: ['1.2', '1.2.1', '1.1.9.9'], out: ['1.2.1', '1.2', '1.1.9.9'] },
    { nome: 'one entry', in: ['1.2.0'], out: ['1.2.0'] },
  ];
  for (const c of casi) {
    assert.deepEqual(fuori(ctx.fwOrdina(c.in.map((v) => voce(v))).map((v) => v.versione)), c.out, c.nome);
  }
  // Equal versions compare equal: both stay, in catalogue order.
  const pari = ctx.fwOrdina([voce('1.2.0', { file: 'a' }), voce('1.1.0'), voce('1.2.0', { file: 'b' }), voce('1.2', { file: 'c' })]);
  assert.deepEqual(fuori(pari.map((v) => v.file)), ['a', 'b', 'c', 'qv-1.1.0.bin']);
});

test('a row of the choice says what installing that version means', async () => {
  const { ctx, run } = await carica();
  run('FW_MINIMO = "1.2.0"');
  const casi = [
    { nome: 'newer than the instrument', fw: '1.2.0', v: '1.3.0', ha: [], non: ['downgrade', 'repair', 'stay hidden'] },
    { nome: 'older: a downgrade, and below the minimum', fw: '1.2.0', v: '1.1.5',
      ha: ['Older than the 1.2.0 on this Quiverel — this is a downgrade.',
        'This app needs 1.2.0 or later: with 1.1.5 your Programs stay hidden.'], non: ['repair'] },
    { nome: 'the same: a repair', fw: '1.2.0', v: '1.2.0',
      ha: ['The same version this Quiverel is running — installing it again is a repair, not an update.'], non: ['downgrade'] },
    { nome: 'version unknown: only the minimum is said', fw: null, v: '1.0.0',
      ha: ['with 1.0.0 your Programs stay hidden'], non: ['downgrade', 'repair'] },
  ];
  for (const c of casi) {
    run(`fwVersione = ${JSON.stringify(c.fw)}`);
    const html = ctx.fwRigaScelta(voce(c.v), 1);
    for (const t of c.ha) assert.ok(html.includes(t), `${c.nome}: ${t}`);
    for (const t of c.non) assert.ok(!html.includes(t), `${c.nome}: not ${t}`);
  }
  run('fwVersione = null');
  const primo = ctx.fwRigaScelta(voce('1.2.0', { note: 'Fixes <arp>\nand more', byte: 1536, secondi_stimati: 2.5 }), 0);
  assert.match(primo, /^<div class="bal-r cliccabile hot" data-fw="0">/);
  assert.ok(primo.includes('<b>qv-1.2.0.bin</b> · 2 KB · about 3 s to write'));
  assert.ok(primo.includes('<div class="fw-note">Fixes &lt;arp&gt;\nand more</div>'));
  assert.ok(!ctx.fwRigaScelta(voce('1.2.0'), 1).includes('hot'));
});

test('titles and descriptions follow the image being installed', async () => {
  const { ctx, run } = await carica();
  const base = 'Reads everything again and compares it with the copy from step 1, byte by byte — programs and calibrations';
  const casi = [
    { nome: 'older image', v: '1.1.4', titolo: 'Wait for UP1, UP2, UP3, then power off and on',
      riavvio: /Wait for all three, then turn the Quiverel off and on again/,
      verifica: `${base}. Set Lists need firmware 1.1.5, so they are not compared.` },
    { nome: 'restarts by itself, lists kept', v: '1.1.5', copia: 'fatto', liste: 'f'.repeat(64),
      titolo: 'Wait for UP1, UP2, UP3 to complete', riavvio: /restarts on its own\. Do not unplug it\./,
      verifica: `${base} and Set Lists.` },
    { nome: 'restarts by itself, lists not read in step 1', v: '1.10.0', copia: 'fatto', liste: null,
      titolo: 'Wait for UP1, UP2, UP3 to complete', riavvio: /restarts on its own/,
      verifica: `${base}. The Set Lists could not be read before the update, so there is nothing to compare them with.` },
    { nome: 'before step 1 ends nothing is promised missing', v: '1.2.0', copia: 'corso', liste: null,
      titolo: 'Wait for UP1, UP2, UP3 to complete', riavvio: /restarts on its own/, verifica: `${base} and Set Lists.` },
  ];
  for (const c of casi) {
    ctx.fwReset();
    run(`FW.scaricata = { versione: ${JSON.stringify(c.v)} }; FW.stati[0] = ${JSON.stringify(c.copia || 'attesa')};`
      + `FW.listePrima = ${JSON.stringify(c.liste ?? null)};`);
    assert.equal(ctx.fwTitolo('riavvia'), c.titolo, c.nome);
    assert.match(ctx.fwDescrizioneRiavvio(), c.riavvio, c.nome);
    assert.equal(ctx.fwDescrizioneVerifica(), c.verifica, c.nome);
    assert.equal(ctx.fwTitolo('copia'), 'Safety backup');
  }
  run('FW.trivo = false');
  assert.match(ctx.fwDescrizioneInvio(), /^<b>Cannot find TRIVO\.<\/b>/);
  run('FW.trivo = true');
  assert.equal(ctx.fwDescrizioneInvio(), 'About a minute.');
  assert.throws(() => ctx.fwIdx('nessuno'));
});

test('the step list: numbers, ticks, state words and the progress row', async () => {
  const { ctx, run, el } = await carica();
  ctx.fwReset();
  run('FW.stati = ["fatto", "corso", "attesa", "attesa", "attesa"]; FW.i = 1; FW.avanz = { fatte: 142, totali: 500 };');
  ctx.fwDisegna();
  const html = el('fwPassi').innerHTML;
  assert.equal((html.match(/class="passo /g) || []).length, 5);
  assert.ok(html.includes('<div class="passo fatto"><span class="passo-n">✓</span><span class="passo-t">Safety backup</span><span class="passo-s">done</span>'));
  assert.ok(html.includes('<span class="passo-n">2</span><span class="passo-t">Into update mode</span><span class="passo-s">now</span>'));
  assert.ok(html.includes('<span class="passo-n">5</span><span class="passo-t">Check what changed</span><span class="passo-s"></span>'));
  assert.ok(html.includes('width:28.4%') && html.includes('P141 / P499'));
  assert.equal(el('fwOra').hidden, false);
  const casi = [[1, 500, 'P000 / P499'], [0, 500, 'P000 / P499'], [500, 500, 'P499 / P499'], [0, 0, 'P000 / P000']];
  for (const [f, t, atteso] of casi) assert.equal(ctx.fwTestoAvanzamento(f, t), atteso);
  assert.equal(ctx.fwTestoInstallazione(42, 17), '42% · 17s');
  assert.equal(ctx.fwTestoInstallazione(100, 61), 'written · finishing on the instrument (61s)');
});

test('the check of step 5 lists at most twelve changed Programs and says every comparison', async () => {
  const { ctx } = await carica();
  const cambiati = Array.from({ length: 20 }, (_, n) => ({ slot: String(n + 1).padStart(3, '0'), nome: `Pad <${n}>`, cosa: 'the name' }));
  const t = ctx.fwTestoVerifica({ identici: 480, diversi: 20, cambiati, curve_uguali: false }, 'diverse');
  assert.ok(t.startsWith('<b>480 unchanged</b>, <b>20 different</b>. <b>The calibration curves changed.</b> '
    + 'That is worth reporting to Narv. <b>The Set Lists changed.</b> The copy from step 1 still has the old ones.<br>'));
  assert.equal((t.match(/<code>/g) || []).length, 12);
  assert.ok(t.includes('<code>012</code> Pad &lt;11&gt; — the name<br>…and 8 more.<br><br>A firmware update does not write Programs'));
  assert.ok(!t.includes('<code>013</code>'));
  const casi = [
    [{ identici: 500, diversi: 0, cambiati: [], curve_uguali: true }, 'uguali',
      '<b>500 unchanged</b>, nothing changed. The calibration curves are identical. The Set Lists are identical.'],
    [{ identici: 500, diversi: 0, cambiati: [], curve_uguali: null }, null, '<b>500 unchanged</b>, nothing changed.'],
    [{ identici: 500, diversi: 0, cambiati: [], curve_uguali: null }, 'illeggibili',
      '<b>500 unchanged</b>, nothing changed. The Set Lists could not be read back, so they were not compared.'],
  ];
  for (const [v, liste, atteso] of casi) assert.equal(ctx.fwTestoVerifica(v, liste), atteso);
});

test('opening the wizard again while TRIVO installs shows that run and starts nothing', async () => {
  const s = shell({ firmware_situazione: { collegato: true, bootloader: null, trivo_presente: true, ultima_installata: null },
    firmware_disponibili: [voce('1.1.0'), voce('1.2.0')] });
  const { ctx, run, el } = await carica({ shell: s });
  await ctx.apriFirmware();
  for (let n = 0; n < 5; n++) await calma();
  assert.deepEqual(s.chiamate.map((c) => c[0]).filter((c) => c.startsWith('firmware')), ['firmware_situazione', 'firmware_disponibili']);
  assert.deepEqual(fuori(run('FW.elenco.map((v) => v.versione)')), ['1.2.0', '1.1.0']);
  assert.equal(el('fwSceltaN').innerHTML, 'Choose which one to install. The newest is on top.');

  run('FW.stati[2] = "corso"; FW.i = 2; FW.fotografia = "snap";');
  const prima = s.chiamate.length;
  await ctx.apriFirmware();
  assert.equal(s.chiamate.length, prima);
  assert.equal(run('FW.fotografia'), 'snap');

  // Stopped, it starts afresh from the choice.
  run('FW.stati[2] = "guasto"');
  await ctx.apriFirmware();
  for (let n = 0; n < 5; n++) await calma();
  assert.equal(run('FW.fotografia'), null);
  assert.deepEqual(fuori(run('FW.stati')), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa']);
  assert.equal(s.chiamate.length, prima + 2);
});

test('the update offer: its text, and the quiet and the asked check', async () => {
  const { ctx } = await carica();
  assert.equal(ctx.testoOfferta({ versione: '1.1.0', versione_attuale: '1.0.0', note: null }),
    'You have 1.0.0.\n\nThe update is not installed on its own: while it is writing to the instrument, nothing replaces this application.');
  assert.equal(ctx.testoOfferta({ versione: '1.1.0', versione_attuale: '1.0.0', note: 'Faster reading.\nFixes.' }),
    'You have 1.0.0.\n\nFaster reading.\nFixes.\n\nThe update is not installed on its own: while it is writing to the instrument, nothing replaces this application.');

  const casi = [
    { nome: 'asked, nothing new', risposta: null, chiesto: true, titolo: 'You are up to date', testo: 'This is version ?.' },
    { nome: 'asked, failed', risposta: new Error('no network'), chiesto: true, titolo: 'The update check did not go through', testo: 'no network' },
    { nome: 'quiet, failed', risposta: new Error('no network'), chiesto: false, titolo: undefined },
    { nome: 'quiet, nothing new', risposta: null, chiesto: false, titolo: undefined },
  ];
  for (const c of casi) {
    const p = await carica({ shell: shell({ controlla_aggiornamento: c.risposta }) });
    await p.ctx.controllaAggiornamento(c.chiesto);
    assert.equal(p.el('esitoTitolo').textContent, c.titolo, c.nome);
    if (c.testo) assert.equal(p.el('esitoTesto').textContent, c.testo, c.nome);
  }
});

test('the about box copies six details, seven with a known board', async () => {
  const { ctx } = await carica();
  const s = {
    nome: 'Quiverel Librarian', copyright: '© Narv', versione: '1.0.0', canale: 'nessuno', firmware_minimo: '1.2.0',
    posizioni: '000-499 (max 499)', libreria: '/d/lib', cartella: 'not chosen yet', trivo: null,
  };
  const sei = ctx.dettagliScheda(s, null).split('\n');
  assert.deepEqual(sei, ['Update channel: nessuno', 'Works with firmware 1.2.0 or later', 'Slots 000-499 (max 499)',
    'Your Programs: not chosen yet', 'Backups: /d/lib', 'TRIVO: not found — no firmware version, no update, no Set Lists']);
  const sette = ctx.dettagliScheda({ ...s, trivo: '/opt/q/trivo/quiverel' }, { uid: 'B0A1', unita: null, altre: [] }).split('\n');
  assert.equal(sette.length, 7);
  assert.equal(sette[5], 'TRIVO: /opt/q/trivo/quiverel');
  assert.equal(sette[6], 'USB serial of this board: B0A1');
  assert.equal(ctx.dettagliScheda({ ...s, trivo: '' }, null).split('\n')[5], sei[5]);
});

test('packs: the button says what is new, a row says what a pack is', async () => {
  const { ctx, run, el } = await carica();
  const pacco = (nome, locale, extra = {}) => ({
    voce: { id: nome, nome, versione: '1.0', file: 'f', url: 'https://h/f', sha256: 'a', byte: 127600, quanti: 100,
      note: '', letto_con: '', fw_minimo: '', ...extra },
    locale, cartella: `/p/${nome}`,
  });
  const casi = [
    { nome: 'not reached', pack: null, titolo: 'Sound packs', pallino: true },
    { nome: 'one of two new', pack: [pacco('A', false), pacco('B', true)], titolo: '1 sound pack you do not have yet', pallino: false },
    { nome: 'two new', pack: [pacco('A', false), pacco('B', false)], titolo: '2 sound packs you do not have yet', pallino: false },
    { nome: 'all here', pack: [pacco('A', true)], titolo: 'Sound packs — you have them all', pallino: true },
    { nome: 'none published', pack: [], titolo: 'Sound packs — you have them all', pallino: true },
  ];
  for (const c of casi) {
    run(`PACK = ${JSON.stringify(c.pack)}`);
    ctx.aggiornaBottonePack();
    assert.equal(el('btnPack').title, c.titolo, c.nome);
    assert.equal(el('packPallino').hidden, c.pallino, c.nome);
  }
  const riga = ctx.rigaPack(pacco('Pads <1>', false, { note: 'Warm\n<pads>', fw_minimo: '1.2.0' }), 3);
  assert.ok(riga.includes('<b>Pads &lt;1&gt; 1.0</b><span class="pack-quanti">100 Programs · 125 KB</span>'));
  assert.ok(riga.includes('<div class="pack-note">Warm\n&lt;pads&gt;</div>'));
  assert.ok(riga.includes('<button type="button" class="btn btn-p" data-pack="3">Download</button>'));
  const fw = [
    [null, '<div class="pack-fw">Needs firmware 1.2.0 or later</div>'],
    ['1.1.5', '<div class="pack-fw pack-fw-no">Needs firmware 1.2.0 or later — this Quiverel is running 1.1.5</div>'],
    ['1.2.0', '<div class="pack-fw">Needs firmware 1.2.0 or later</div>'],
  ];
  for (const [v, atteso] of fw) {
    run(`fwVersione = ${JSON.stringify(v)}`);
    assert.ok(ctx.rigaPack(pacco('P', false, { fw_minimo: '1.2.0' }), 0).includes(atteso), String(v));
  }
  assert.ok(!ctx.rigaPack(pacco('P', false), 0).includes('pack-fw'));
  assert.ok(ctx.rigaPack(pacco('P', true), 0).includes('<span class="pack-ok">In your Packs folder</span>'));
  assert.deepEqual([512, 1535, 1536, 127600].map(ctx.kbDi), [1, 1, 2, 125]);
});

// The bar's firmware button says what the last look at the list found: a
// wizard's look that could not have the list takes the offer away, one
// that found another list offers from it.
test('the firmware button says what the last look at the list found', async () => {
  let elenco = [voce('1.3.0')];
  const s = shell({ firmware_disponibili: () => elenco });
  const p = await carica({ shell: s });
  for (let i = 0; i < 10; i++) await calma();
  p.run('fwVersione = "1.2.0"; FW.trivo = true; FW.giro = 1');
  await p.ctx.guardaCatalogo();
  assert.equal(p.el('btnFw').title, 'Firmware 1.3.0 is available — this one is running 1.2.0');
  assert.equal(p.el('fwPallino').hidden, false);
  elenco = new Error('the firmware list is not readable: its entry 1 of 1 (version 1.3.0) is wrong (missing field `url`).');
  await p.ctx.fwScegli();
  assert.equal(p.el('btnFw').title, 'This Quiverel is running 1.2.0 — you can install it again, or an older one');
  assert.equal(p.el('fwPallino').hidden, true);
  assert.equal(p.el('fwLista').hidden, true, 'no list of an earlier look under the failure');
  elenco = [voce('1.4.0'), voce('1.3.0')];
  await p.ctx.fwScegli();
  assert.equal(p.el('btnFw').title, 'Firmware 1.4.0 is available — this one is running 1.2.0');
});
