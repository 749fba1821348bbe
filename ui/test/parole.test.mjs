// What the page says and keeps saying: the advice of a stopped reading
// kept in the state and drawn from it, TRIVO's absence said at once, the
// engine's few Italian texts in the user's words, one plural, one name for
// a backup, and the packs sheet's way back after a failure.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, shell, TASSONOMIA } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager',
};
const TROVATO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
const UNITA = { uid: 'B0A1', unita: { cartella: 'B0A1', nome: 'Quiverel', seriale: '', uid: ['B0A1'] }, altre: [] };
const CARTELLA = { radice: '/home/u/p', exports: '/home/u/p/Exports', imports: '/home/u/p/Imports', packs: '/home/u/p/Packs' };
const NEGATO = 'serial port: Permission denied';

async function settle(n = 12) {
  for (let i = 0; i < n; i++) await calma();
}

async function pagina(risposte) {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/home/u/p' }, ...risposte });
  const p = await carica({ shell: s });
  await settle();
  return { ...p, s, chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd) };
}

const pannello = (p) => ({ titolo: p.el('vuotaTitolo').textContent, html: p.el('testoLettura').innerHTML ?? p.el('testoLettura').textContent });

test('a first start not allowed to open the port keeps the advice after the working folder is chosen', async () => {
  let cerca = TROVATO;
  let leggi = new Error(NEGATO);
  const risposte = {
    cerca: () => cerca, ricorda_unita: null, carica_cache: null, unita_stato: UNITA, programma_corrente: null,
    leggi: () => leggi, elenco: [], bilancio: new Error('read the instrument first'),
    cartella_scegli: { scelta: CARTELLA, proposta: '/home/u/p' },
    apri_cartella: { cartella: '/home/u/p', righe: [], saltati: 0, rinominati: [], cartelle: [], su: null, briciole: ['p'] },
  };
  const p = await pagina(risposte);
  // the automatic reading stopped behind the folder sheet
  assert.equal(p.chiamate('leggi').length, 1);
  assert.equal(p.el('sheetCartella').hidden, false);
  assert.equal(p.ctx.fermataLettura, NEGATO);
  const dialout = /^serial port: Permission denied<br><span class="terzo">Nothing was written\. This user may not open the instrument's port: it must be in the <b>dialout<\/b> group\./;
  assert.equal(pannello(p).titolo, 'The reading stopped');
  assert.match(pannello(p).html, dialout);

  // "Use this folder" redraws the panes: the advice stays, and so through the polls that follow
  assert.equal(await p.ctx.salvaCartella('/home/u/p'), true);
  assert.equal(p.el('dim').hidden, true);
  assert.equal(pannello(p).titolo, 'The reading stopped');
  assert.match(pannello(p).html, dialout);
  await p.ctx.cercaStrumento();
  await settle();
  assert.match(pannello(p).html, dialout);
  assert.equal(p.el('btnVuotoLeggi').hidden, false, 'Read again is at hand');

  // a new reading starts afresh: while it runs, nothing of the old stop
  let fine;
  leggi = new Promise((r) => { fine = r; });
  const lettura = p.ctx.leggi();
  await settle();
  assert.equal(p.ctx.fermataLettura, null);
  assert.equal(pannello(p).titolo, 'Reading the Quiverel');
  fine({ righe: [], letto: 1_770_000_000 });
  await lettura;

  // the instrument gone takes the stop with it
  p.ctx.fermataLettura = NEGATO;
  cerca = null;
  await p.ctx.cercaStrumento();
  assert.equal(p.ctx.fermataLettura, null);
  assert.equal(pannello(p).titolo, 'No Quiverel connected');
});

test('TRIVO missing is said at the first poll, no version question is tried, and its arrival is noticed', async () => {
  const situazione = { collegato: true, bootloader: null, trivo_presente: false, ultima_installata: null };
  // once asked, the engine knows the version
  let chiesta = false;
  const p = await pagina({
    cerca: () => ({ ...TROVATO, versione_firmware: chiesta ? '1.2.0' : null, versione_chiesta: chiesta }),
    ricorda_unita: null, carica_cache: null, unita_stato: UNITA, programma_corrente: null, leggi: new Error('stop here'),
    elenco: [], bilancio: new Error('x'),
    firmware_situazione: () => situazione, firmware_chiedi_versione: () => { chiesta = true; return null; }, firmware_disponibili: [],
  });
  assert.equal(p.chiamate('firmware_situazione').length, 1);
  assert.equal(p.chiamate('firmware_chiedi_versione').length, 0, 'nothing asked of a tool that is not there');
  assert.equal(p.ctx.fwInCorso, false);
  assert.equal(pannello(p).titolo, 'Quiverel connected');
  assert.match(pannello(p).html, /^<b>Cannot find TRIVO<\/b>/);
  assert.match(pannello(p).html, /in the folder <code>trivo<\/code> beside it/);
  assert.match(pannello(p).html, /Reading the Quiverel and the firmware update both wait for it\./);
  assert.doesNotMatch(pannello(p).html, /firmware update still works|until it is on/);
  assert.equal(p.el('btnVuotoRiprova').hidden, false, '"Ask again" stays');
  assert.equal(p.el('cntQvr').textContent, 'waiting for TRIVO');
  assert.equal(p.el('btnLeggi').disabled, true);
  assert.match(p.el('btnLeggi').title, /^Reading waits for TRIVO/);
  assert.equal(p.chiamate('leggi').length, 0);

  // TRIVO put in place: the next poll asks the version at once
  situazione.trivo_presente = true;
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.chiamate('firmware_chiedi_versione').length, 1);
  assert.equal(p.ctx.trivoMancante, false);
});

test('the engine cannot say whether TRIVO is there: the version question goes ahead', async () => {
  const p = await pagina({
    cerca: { ...TROVATO, versione_firmware: null, versione_chiesta: false },
    ricorda_unita: null, carica_cache: null, unita_stato: UNITA,
    firmware_situazione: new Error('the ports cannot be listed'), firmware_chiedi_versione: new Error('no answer'),
  });
  assert.equal(p.ctx.trivoMancante, false);
  assert.equal(p.chiamate('firmware_chiedi_versione').length, 1);
});

test('the engine\'s Italian texts reach the user in English; every other text as it comes', async () => {
  const { ctx } = await carica();
  const casi = [
    ['invalid name: carattere non ammesso: \'é\'',
      'The Quiverel cannot show “é” in a name: it takes only plain letters, digits, blanks and ASCII punctuation.'],
    ['invalid name: carattere non ammesso: \'\\t\'',
      'The Quiverel cannot show a tab in a name: it takes only plain letters, digits, blanks and ASCII punctuation.'],
    ['invalid name: carattere non ammesso: \'\\u{301}\'',
      'The Quiverel cannot show the character U+0301, which does not print by itself, in a name: it takes only plain letters, '
      + 'digits, blanks and ASCII punctuation.'],
    ['invalid name: carattere non ammesso: \'\'\'', 'The Quiverel cannot show “\'” in a name: it takes only plain letters, digits, blanks and ASCII punctuation.'],
    ['invalid name: 17 caratteri, il massimo e\' 16', 'A name has at most 16 characters; this one has 17.'],
    ['slot 500 oltre la memoria fisica dello strumento (massimo 499)', 'slot 500 is past the instrument’s memory, whose last slot is 499'],
    // the engine names the backup as its list does
    ['I stopped at slot 011: 1 written and read back. Everything that was there before is in the backup 15-12-2026 11:51:07.',
      'I stopped at slot 011: 1 written and read back. Everything that was there before is in the backup 15-12-2026 11:51:07.'],
    ['no such folder: /w/Exports/2026-12-15_11-51-07', 'no such folder: /w/Exports/2026-12-15_11-51-07'],
    ['that slot has not been read yet', 'that slot has not been read yet'],
    ['The Quiverel is busy: carattere', 'The Quiverel is busy: carattere'],
  ];
  for (const [engine, utente] of casi) {
    assert.equal(ctx.testoErrore(engine), utente, engine);
  }
});

test('an edit refused in Italian is said in English in the footer', async () => {
  const p = await pagina({ cerca: null, scarta: new Error('slot 612 oltre la memoria fisica dello strumento (massimo 499)') });
  p.el('lavoro').hidden = true;
  // the first start's sheet closed: nothing edits behind an open one
  p.el('dim').hidden = true;
  await p.ctx.azione('scarta', 612);
  assert.equal(p.el('piedeDx').innerHTML, 'slot 612 is past the instrument’s memory, whose last slot is 499');
});

test('one plural, and a backup named one way everywhere', async () => {
  const { ctx, el } = await carica();
  const parole = [
    [[0, 'Program'], 'Programs'], [[1, 'Program'], 'Program'], [[2, 'Program'], 'Programs'], [['1', 'slot'], 'slot'],
    [[1, 'entry', 'entries'], 'entry'], [[3, 'entry', 'entries'], 'entries'], [['?', 'slot'], 'slots'],
  ];
  for (const [argomenti, atteso] of parole) assert.equal(ctx.plurale(...argomenti), atteso, JSON.stringify(argomenti));
  // The write report, the interrupted write and the backups list name a
  // backup as the engine does, which gives the seconds when two of the
  // unit's backups share a minute.
  for (const nome of ['15-12-2026 11:51', '15-12-2026 11:51:07']) {
    const report = ctx.testoResoconto({ scritte: 1, gia_identiche: 0, backup: '2026-12-15_11-51-07', quando_backup: nome }, '').testo;
    const riga = ctx.testoCopia({ id: '2026-12-15_11-51-07', quando: nome, diversi: 0, strumento_noto: true,
      dalla_precedente: 0, quali: [], verificate: 500, ereditata_da: null });
    assert.ok(report.endsWith(`in backup ${nome}.`), report);
    assert.ok(riga.startsWith(`<b>${nome}</b>`), riga);
    ctx.riempiInterrotta({ quando: '15-12-2026 11:52', confermate: 3, in_dubbio: [], da_rifare: 497, backup: '2026-12-15_11-51-07', quando_backup: nome });
    assert.ok(el('syncCoperti').innerHTML.startsWith(`Everything that was on the instrument before is in backup <b>${nome}</b>. `));
  }
  assert.match(ctx.testoResoconto({ scritte: 1, gia_identiche: 0, backup: 'x', quando_backup: 'x' }, '').testo, /^1 slot written and read back\./);
});

test('the packs sheet takes the focus, and offers "Try again" after the list could not be reached', async () => {
  let pacchi = new Error('The pack list could not be reached: Could not resolve host: updates.narv.example');
  const p = await pagina({ cerca: null, pacchi_disponibili: () => pacchi });
  let fuoco = 0;
  p.el('sheetPack').focus = () => { fuoco += 1; };
  await p.ctx.apriPack();
  assert.equal(fuoco, 1, 'the sheet, not the bar button behind the dimmer');
  assert.equal(p.el('packSotto').innerHTML, 'The pack list could not be reached. It may be the network — nothing is wrong with your library.'
    + '<br><span class="terzo">Could not resolve host: updates.narv.example</span>');
  assert.equal(p.el('packRiprova').hidden, false);
  pacchi = [{ voce: { nome: 'Dust', versione: '1', quanti: 1, byte: 1276, note: '' }, locale: false }];
  await p.ctx.apriPack();
  assert.equal(p.el('packRiprova').hidden, true);
  assert.match(p.el('packElenco').innerHTML, /1 Program · 1 KB/);
});

// A list the server answered but that cannot be used is not blamed on the
// network: the engine's reason is said.
test('the packs sheet says why a list that came cannot be used', async () => {
  const rete = 'The pack list could not be reached. It may be the network';
  const casi = [
    ['the pack list is not shaped as expected: invalid type: string "12760", expected u64 at line 1 column 230'],
    ['The pack list could not be reached: the list is too long (the answer is longer than the 16777216 bytes allowed)'],
    ['the pack list answered 503 Service Unavailable'],
  ];
  for (const [errore] of casi) {
    const p = await pagina({ cerca: null, pacchi_disponibili: new Error(errore) });
    await p.ctx.apriPack();
    const html = p.el('packSotto').innerHTML;
    assert.ok(!html.includes(rete), html);
    assert.equal(html, `<b class="rosso">${errore.replace(/"/g, '&quot;')}</b><br>Nothing was downloaded, and nothing is wrong with your library.`);
    assert.equal(p.el('packRiprova').hidden, false);
  }
});

// A download that fails is said whole by its row, inside the sheet, with
// the button usable again; one downloaded again names what it kept.
test('the packs sheet says a download\'s outcome whole by the pack\'s row', async () => {
  const pads = { voce: { nome: 'Warm Pads', versione: '1.0', quanti: 5, byte: 6380, note: '' }, locale: false, cartella: '/home/u/p/Packs/Warm Pads 1.0' };
  const dust = { voce: { nome: 'Dust', versione: '1', quanti: 1, byte: 1276, note: '' }, locale: false, cartella: '/home/u/p/Packs/Dust 1' };
  const lungo = 'the fingerprint does not match. Expected 0123456789abcdef…, got fedcba9876543210…. Either the download is damaged or the file is not the one that was published.';
  let scarica = new Error(lungo);
  let elenco = [pads, dust];
  const p = await pagina({
    cerca: null, pacchi_disponibili: () => elenco, pacco_scarica: () => scarica,
    apri_cartella: { cartella: '/home/u/p/Packs/Warm Pads 1.0', righe: [], saltati: 0, rinominati: [], cartelle: [], su: null, briciole: [] },
  });
  await p.ctx.apriPack();
  assert.equal(p.el('dim').hidden, false);
  const bottone = { dataset: { pack: '0' }, disabled: false, textContent: 'Download' };
  const bersaglio = Object.assign(Object.create(p.run('Element').prototype), { closest: () => bottone });
  const clic = () => p.ctx.scaricaPack({ target: bersaglio });
  const riga = (k) => p.el('packElenco').innerHTML.split('<div class="pack-riga">')[k + 1];
  await clic();
  await settle();
  assert.equal(p.el('sheetPack').hidden, false, 'the sheet stays');
  assert.ok(riga(0).includes(`<button type="button" class="btn btn-p" data-pack="0">Download</button><div class="pack-esito rosso">${lungo}</div>`), riga(0));
  assert.ok(!riga(1).includes('pack-esito'), 'the other row says nothing');

  // downloaded again into its folder: what was added, and what was kept
  scarica = { cartella: pads.cartella, quanti: 5, aggiunti: 2, diversi: ['P003_C.quiverel'] };
  elenco = [{ ...pads, locale: true }, dust];
  await clic();
  await settle();
  assert.ok(riga(0).includes('<span class="pack-ok">In your Packs folder</span><div class="pack-esito">2 missing Programs were added to its folder; '
    + "everything else in it was left as it was. P003_C.quiverel is not the pack's copy and was kept: the pack did not write over it.</div>"), riga(0));
});

// A download's outcome is kept only while it still says what the folder
// holds: once the pack is no longer whole there, the row offers Download
// without it.
test('the packs sheet drops an outcome the folder no longer bears out', async () => {
  const pads = { voce: { nome: 'Warm Pads', versione: '1.0', quanti: 5, byte: 6380, note: '' }, locale: false, cartella: '/home/u/p/Packs/Warm Pads 1.0' };
  let elenco = [pads];
  let scarica = { cartella: pads.cartella, quanti: 5, aggiunti: 5, diversi: [] };
  const p = await pagina({
    cerca: null, pacchi_disponibili: () => elenco, pacco_scarica: () => scarica,
    apri_cartella: { cartella: pads.cartella, righe: [], saltati: 0, rinominati: [], cartelle: [], su: null, briciole: [] },
  });
  await p.ctx.apriPack();
  const bottone = { dataset: { pack: '0' }, disabled: false, textContent: 'Download' };
  const bersaglio = Object.assign(Object.create(p.run('Element').prototype), { closest: () => bottone });
  const riga = () => p.el('packElenco').innerHTML;
  elenco = [{ ...pads, locale: true }];
  await p.ctx.scaricaPack({ target: bersaglio });
  await settle();
  assert.ok(riga().includes('<span class="pack-ok">In your Packs folder</span><div class="pack-esito">5 Programs are in your Packs folder.</div>'), riga());

  // A file of the pack removed from the folder since.
  elenco = [pads];
  await p.ctx.apriPack();
  assert.ok(riga().includes('<button type="button" class="btn btn-p" data-pack="0">Download</button>'), riga());
  assert.ok(!riga().includes('pack-esito'), riga());
  // Whole again: the old outcome does not come back.
  elenco = [{ ...pads, locale: true }];
  await p.ctx.apriPack();
  assert.ok(!riga().includes('pack-esito'), riga());

  // A failure stays by its row while the row still offers the download.
  scarica = new Error('It could not be downloaded: timeout');
  elenco = [pads];
  await p.ctx.apriPack();
  await p.ctx.scaricaPack({ target: bersaglio });
  await settle();
  await p.ctx.apriPack();
  assert.ok(riga().includes('<div class="pack-esito rosso">It could not be downloaded: timeout</div>'), riga());
});
