// One instrument job at a time: the gate itself, and the flows that go
// through it (the reading, the write, the slot send, the poll), against a
// shell whose answers the test releases one by one.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager', menu_prende_i_tasti: false,
};
const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';
const TROVATO = { porta: '/dev/ttyACM0', serie: 'B0A1', nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

// An answer the test gives when it chooses: `attesa.promessa` is what the
// command answers, `attesa.dai(v)` settles it (an Error rejects).
function inAttesa() {
  const a = {};
  a.promessa = new Promise((ok, no) => {
    a.dai = (v) => (v instanceof Error ? no(v.message) : ok(v));
  });
  return a;
}

// A page with an instrument found and handled, no poll running, and the
// overlay and sheets closed as the real document starts them.
async function pagina(risposte = {}) {
  const s = shell({
    limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' },
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null, liste_da_scrivere: [],
    ...risposte,
  });
  const p = await carica({ shell: s });
  await settle();
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  p.el('cerca').value = '';
  p.el('cercaLoc').value = '';
  Object.assign(p.ctx, {
    scollegato: false, fwInCorso: false, fwIgnoto: false, fwVersione: '1.2.0', FW_MINIMO: '1.2.0', lettoDaSolo: true,
  });
  s.chiamate.length = 0;
  return { ...p, s, chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd).length };
}

const lab = (p) => p.el('btnLeggi').querySelector('.lab').textContent;

test('the gate: one holder at a time, taken only when nothing holds it, given back only by its holder', async () => {
  const p = await pagina();
  const svolte = [];
  p.ctx.quandoCambiaTurno(() => svolte.push(p.ctx.chiUsaLoStrumento()));
  const casi = [
    { nome: 'free', prima: {}, chi: 'lettura', preso: true, dopo: 'lettura' },
    { nome: 'a job holds it', prima: { strumentoInUso: 'scrittura' }, chi: 'lettura', preso: false, dopo: 'scrittura' },
    { nome: 'the same job again', prima: { strumentoInUso: 'firmware' }, chi: 'firmware', preso: false, dopo: 'firmware' },
    { nome: 'a version question', prima: { chiedendoVersione: true }, chi: 'cambio', preso: false, dopo: null },
    { nome: 'a program question', prima: { chiedendoProgramma: true }, chi: 'copia', preso: false, dopo: null },
  ];
  for (const c of casi) {
    Object.assign(p.ctx, { strumentoInUso: null, chiedendoVersione: false, chiedendoProgramma: false, ...c.prima });
    svolte.length = 0;
    assert.equal(p.ctx.prendiStrumento(c.chi), c.preso, c.nome);
    assert.equal(p.ctx.chiUsaLoStrumento(), c.dopo, c.nome);
    assert.deepEqual(svolte, c.preso ? [c.chi] : [], c.nome);
  }
  Object.assign(p.ctx, { strumentoInUso: null, chiedendoVersione: false, chiedendoProgramma: false });
  assert.equal(p.ctx.prendiStrumento('scrittura'), true);
  p.ctx.lasciaStrumento('lettura');
  p.ctx.lasciaStrumento();
  assert.equal(p.ctx.chiUsaLoStrumento(), 'scrittura', 'only the holder gives it back');
  assert.equal(p.el('btnLeggi').disabled, true);
  assert.equal(p.el('btnSync').disabled, true);
  assert.equal(p.el('btnFw').disabled, true);
  assert.equal(p.el('syncVai').disabled, true);
  p.ctx.lasciaStrumento('scrittura');
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
  assert.equal(p.el('btnLeggi').disabled, false, 'Read follows the gate');
  assert.equal(p.el('syncVai').disabled, false);
  // a question of the poll's holds the write sheet's button as well
  p.ctx.apriDomanda('programma');
  assert.equal(p.el('syncVai').disabled, true);
  assert.equal(p.el('syncLeggiListe').disabled, true);
  p.ctx.chiudiDomanda('programma');
  assert.equal(p.el('syncVai').disabled, false);
  assert.equal(p.ctx.eOccupato(OCCUPATO), true);
  assert.equal(p.ctx.eOccupato(new Error(`x: ${OCCUPATO}`)), true);
  assert.equal(p.ctx.eOccupato('no Quiverel connected'), false);
});

test('a second Read while one runs starts nothing, and the reading holds the instrument through its Set Lists', async () => {
  const lettura = inAttesa();
  const liste = inAttesa();
  const p = await pagina({
    programma_corrente: 4, cerca: null,
    leggi: () => lettura.promessa, elenco: [], leggi_curve: new Error('no curves'),
    liste_dallo_strumento: () => liste.promessa, liste_leggi: { liste: [], mai_lette: false, riparate: [] },
  });
  p.ctx.leggi();
  // the same event: before anything was awaited
  assert.equal(p.ctx.chiUsaLoStrumento(), 'lettura');
  assert.equal(p.el('btnLeggi').disabled, true);
  assert.equal(lab(p), 'Reading');
  p.ctx.leggi();
  p.ctx.azione('leggi');
  await settle();
  assert.equal(p.chiamate('leggi'), 1);
  assert.equal(p.el('piedeDx').innerHTML, OCCUPATO);

  lettura.dai({ righe: [rigaDi({ slot: 0 }), rigaDi({ slot: 1 })], letto: 1_700_000_000, fotografia: 'f' });
  await settle(16);
  assert.equal(p.chiamate('liste_dallo_strumento'), 1);
  // the Set Lists are read under the same job: the poll and Read wait
  assert.equal(p.ctx.chiUsaLoStrumento(), 'lettura');
  assert.equal(lab(p), 'Reading');
  assert.equal(await p.ctx.cercaStrumento(), false);
  assert.equal(p.chiamate('cerca'), 0);
  liste.dai({ liste: [], mai_lette: false, riparate: [] });
  await settle();
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
  assert.equal(lab(p), 'Read');
  assert.equal(p.el('btnLeggi').disabled, false);
  assert.equal(p.chiamate('leggi'), 1);
});

test('Space on a row during a reading sends nothing; a send holds the instrument while it runs', async () => {
  const lettura = inAttesa();
  const cambio = inAttesa();
  const p = await pagina({ programma_corrente: null, leggi: () => lettura.promessa, programma_cambia: () => cambio.promessa });
  p.ctx.righeQvr = [0, 1, 2, 3].map((slot) => rigaDi({ slot }));
  p.ctx.disegna();
  p.ctx.seleziona(2);
  const spazio = () => p.ctx.tastoSemplice({ key: ' ', target: null, defaultPrevented: false, preventDefault() {} });

  p.ctx.leggi();
  await settle();
  assert.equal(p.ctx.ancora, null, 'the reading clears the anchor with the selection');
  p.ctx.ancora = 2;  // even with a row still named, the send waits its turn
  spazio();
  p.ctx.vaiAlProgramma(3);
  await settle();
  assert.equal(p.chiamate('programma_cambia'), 0);
  lettura.dai({ righe: p.ctx.righeQvr.length ? p.ctx.righeQvr : [0, 1, 2, 3].map((slot) => rigaDi({ slot })), letto: 1, fotografia: 'f' });
  await settle();
  assert.equal(p.ctx.chiUsaLoStrumento(), null);

  // a question on the cable: no send either
  p.ctx.chiedendoProgramma = true;
  p.ctx.vaiAlProgramma(1);
  assert.equal(p.chiamate('programma_cambia'), 0);
  p.ctx.chiedendoProgramma = false;

  p.ctx.seleziona(1);
  spazio();
  assert.equal(p.ctx.chiUsaLoStrumento(), 'cambio');
  assert.equal(p.el('btnLeggi').disabled, true);
  spazio();
  p.ctx.leggi();
  await settle();
  assert.equal(p.chiamate('programma_cambia'), 1);
  assert.equal(p.chiamate('leggi'), 1);
  cambio.dai(null);
  await settle();
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
  assert.deepEqual(p.s.chiamate.filter((c) => c[0] === 'programma_cambia').map((c) => c[1]), [{ slot: 1 }]);
});

test('a second Sync during a write starts nothing and ends nothing; the overlay shows from the click to the report', async () => {
  const scrittura = inAttesa();
  const p = await pagina({
    programma_corrente: 7, programma_cambia: null, elenco: [],
    sincronizza: () => scrittura.promessa,
    liste_leggi: { liste: [], mai_lette: false, riparate: [] },
  });
  p.ctx.bilancio = { da_scrivere: 2, solo_metadati: 2 };
  p.ctx.eseguiSync(false);
  assert.equal(p.el('lavoro').hidden, false, 'the overlay shows in the same event');
  assert.equal(p.el('lavoroFase').textContent, 'Copying what is on the instrument');
  assert.equal(p.el('btnSync').disabled, true);
  await settle();
  // a second one, from the sheet or the shortcut: refused, and said so
  p.el('dim').hidden = false;
  p.el('sheetSync').hidden = false;
  p.ctx.eseguiSync(false);
  await settle();
  assert.equal(p.chiamate('sincronizza'), 1);
  assert.equal(p.el('piedeDx').innerHTML, OCCUPATO);
  assert.equal(p.el('lavoro').hidden, false);
  assert.equal(p.el('sheetSync').hidden, false, 'the refused one closes nothing either');
  assert.equal(p.ctx.chiUsaLoStrumento(), 'scrittura');
  assert.notEqual(p.el('esitoTitolo').textContent, 'The write stopped');

  p.el('dim').hidden = true;
  p.el('sheetSync').hidden = true;
  scrittura.dai({ scritte: 2, gia_identiche: 0, backup: 'b1', righe: [rigaDi({ slot: 0 })] });
  await settle(16);
  assert.equal(p.el('lavoro').hidden, true);
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
  // the instrument went back to where it was before the overlay went
  assert.deepEqual(p.s.chiamate.filter((c) => c[0] === 'programma_cambia').map((c) => c[1]), [{ slot: 7 }]);
});

test('a write the engine refuses as busy is said as such, never as a write that stopped', async () => {
  const p = await pagina({ programma_corrente: null, sincronizza: new Error(OCCUPATO), elenco: [] });
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 0 };
  await p.ctx.eseguiSync(false);
  assert.equal(p.el('piedeDx').innerHTML, OCCUPATO);
  assert.equal(p.el('sheetEsito').hidden, true, 'no result sheet');
  assert.equal(p.el('lavoro').hidden, true);
  assert.equal(p.chiamate('elenco'), 0);
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
});

test('a write of Set Lists alone shows the overlay from its start; Read meanwhile is refused; the write ends', async () => {
  const scrittura = inAttesa();
  const p = await pagina({
    programma_corrente: null,
    liste_scrivi: () => scrittura.promessa,
    liste_leggi: { liste: [], mai_lette: false, riparate: [] },
    leggi: { righe: [], letto: 1, fotografia: 'f' },
  });
  p.ctx.bilancio = { da_scrivere: 0, solo_metadati: 0 };
  p.ctx.listeDaScrivere = [3];
  p.ctx.LISTE = { liste: [], mai_lette: false, riparate: [] };
  // the plan the Write sheet showed
  p.ctx.pianoListe = { piano: { impronta: 'a', impronta_piano: 'b', cambi: [{ numero: 3 }], ferme: [], toccate_dal_pannello: false } };
  p.ctx.eseguiSync(false);
  assert.equal(p.el('lavoro').hidden, false);
  assert.equal(p.el('lavoroFase').textContent, 'Writing the Set Lists');
  assert.equal(p.el('lavoroNota').textContent, '');
  await settle();
  assert.equal(p.chiamate('liste_scrivi'), 1);
  assert.equal(p.chiamate('liste_piano'), 0, 'the write carries out the plan the sheet showed');
  assert.equal(p.el('btnLeggi').disabled, true);
  p.ctx.leggi();
  p.ctx.azione('leggi');
  await settle();
  assert.equal(p.chiamate('leggi'), 0);
  assert.equal(p.ctx.chiUsaLoStrumento(), 'scrittura');

  scrittura.dai({ liste_scritte: 1, voci_scritte: 2, nomi_scritti: 0, ferme: [], non_confermate: null });
  await settle(16);
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.equal(p.el('esitoTesto').textContent, 'Set Lists: 1 written and read back, 2 slots.');
  assert.equal(p.el('lavoro').hidden, true);
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
});

test('a Programs write that goes on to the Set Lists says so in the overlay', async () => {
  const scrittura = inAttesa();
  const p = await pagina({
    programma_corrente: null, programma_cambia: null,
    sincronizza: { scritte: 1, gia_identiche: 0, backup: 'b', righe: [rigaDi({ slot: 0 })] },
    liste_leggi: { liste: [], mai_lette: false, riparate: [] },
    liste_scrivi: () => scrittura.promessa,
  });
  p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 0 };
  p.ctx.LISTE = { liste: [], mai_lette: false, riparate: [] };
  p.ctx.pianoListe = { piano: { impronta: 'a', impronta_piano: 'b', cambi: [{ numero: 2 }], ferme: [], toccate_dal_pannello: false } };
  p.ctx.eseguiSync(false);
  await settle(16);
  assert.equal(p.chiamate('liste_scrivi'), 1);
  assert.equal(p.el('lavoro').hidden, false);
  assert.equal(p.el('lavoroFase').textContent, 'Writing the Set Lists');
  assert.equal(p.el('lavoroNota').textContent, 'The Programs are written.');
  scrittura.dai({ liste_scritte: 1, voci_scritte: 1, nomi_scritti: 0, ferme: [], non_confermate: null });
  await settle(16);
  assert.equal(p.el('esitoTitolo').textContent, 'Done');
  assert.equal(p.el('lavoro').hidden, true);
});

// The Write sheet names the lists from a plan drawn up as it opens: the
// instrument is held, and the overlay says so, while TRIVO reads them.
test('opening the Write sheet plans the Set Lists under the overlay, holding the instrument', async () => {
  const piano = inAttesa();
  const p = await pagina({
    programma_corrente: null,
    prepara_sync: { da_scrivere: 0, sostituzioni: 0, solo_metadati: 0, identici: 500, coperti: [], cartella: '/d', interrotta: null },
    liste_da_scrivere: [3],
    liste_leggi: { liste: [], mai_lette: false, riparate: [] },
    liste_piano: () => piano.promessa,
    leggi: { righe: [], letto: 1, fotografia: 'f' },
  });
  p.ctx.LISTE = { liste: [], mai_lette: false, riparate: [] };
  const apertura = p.ctx.apriSync();
  await settle();
  assert.equal(p.chiamate('liste_piano'), 1);
  assert.equal(p.el('lavoro').hidden, false);
  assert.equal(p.el('lavoroFase').textContent, 'Reading the Set Lists');
  assert.equal(p.ctx.chiUsaLoStrumento(), 'liste');
  p.ctx.leggi();
  await settle();
  assert.equal(p.chiamate('leggi'), 0);
  piano.dai({ impronta: 'a', impronta_piano: 'b', cambi: [{ numero: 3, dal_pannello: [] }], ferme: [], toccate_dal_pannello: false });
  await apertura;
  assert.equal(p.el('lavoro').hidden, true);
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
  assert.equal(p.el('sheetSync').hidden, false);
});

test('busy met by the poll is no failure: not counted, not said, asked again later', async () => {
  let versione = new Error(OCCUPATO);
  let programma = new Error(OCCUPATO);
  const p = await pagina({
    cerca: () => ({ ...TROVATO, versione_chiesta: versione === null }), ricorda_unita: null, carica_cache: null,
    unita_stato: null, firmware_chiedi_versione: () => versione, programma_corrente: () => programma,
  });
  Object.assign(p.ctx, { fwVersione: null, unitaConosciuta: 'B0A1', lettoDaSolo: true, fwInCorso: true });
  for (let i = 0; i < 6; i++) {
    p.ctx.ultimoTentativoVersione = 0;
    await p.ctx.cercaStrumento();
    await settle();
  }
  assert.equal(p.chiamate('firmware_chiedi_versione'), 6);
  assert.equal(p.ctx.tentativiVersione, 0);
  assert.equal(p.ctx.fwRinunciato, false);
  assert.equal(p.ctx.fwErrore, null);
  assert.ok(!p.el('piedeDx').innerHTML);

  versione = null;
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.ctx.fwInCorso, false);
  assert.ok(p.chiamate('programma_corrente') >= 1);
  assert.equal(p.ctx.programmaDi, null, 'a busy answer leaves the program to ask again');
  programma = 5;
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.ctx.programmaDi, 'B0A1');
  assert.equal(p.ctx.slotStrumento, 5);
  assert.ok(!p.el('piedeDx').innerHTML);
});

test('the automatic reading refused as busy says nothing and is tried again; a user\'s is told', async () => {
  const p = await pagina({
    cerca: TROVATO, ricorda_unita: null, programma_corrente: null,
    leggi: new Error(OCCUPATO), elenco: [rigaDi({ slot: 0 }), rigaDi({ slot: 1, stato: 'suono' })],
  });
  Object.assign(p.ctx, { lettoDaSolo: false, programmaDi: 'B0A1', unitaConosciuta: 'B0A1' });
  await p.ctx.cercaStrumento();
  await settle();
  assert.equal(p.chiamate('leggi'), 1);
  assert.equal(p.ctx.lettoDaSolo, false, 'the next poll tries again');
  assert.equal(p.ctx.righeQvr.length, 2, 'the working bank is back on screen');
  assert.notEqual(p.el('vuotaTitolo').textContent, 'The reading stopped');
  assert.doesNotMatch(String(p.el('piedeDx').innerHTML), /busy|stopped/);
  assert.equal(lab(p), 'Read');

  await p.ctx.leggi();
  assert.equal(p.el('piedeDx').innerHTML, OCCUPATO);
  assert.equal(p.ctx.chiUsaLoStrumento(), null);
});

// Page work between taking the instrument and the block that gives it back
// must not keep it when it throws: each job takes it inside that block.
test('a job whose page work throws right after taking the instrument gives it back', async () => {
  const casi = [
    { nome: 'Back Up Now', via: (p) => p.ctx.azione('backup'), guasto: 'lavoroFase' },
    { nome: 'the write', via: (p) => p.ctx.eseguiSync(false), guasto: 'lavoroFase' },
    { nome: 'a slot send', via: (p) => p.ctx.vaiAlProgramma(3), guasto: 'listaQvr' },
  ];
  const chi = [];
  for (const c of casi) {
    const p = await pagina({ programma_corrente: null, copia_adesso: new Error('no'), sincronizza: new Error('no'), elenco: [],
      programma_cambia: null });
    p.ctx.bilancio = { da_scrivere: 1, solo_metadati: 0 };
    p.ctx.righeQvr = [rigaDi({ slot: 3 })];
    p.ctx.scollegato = false;
    Object.defineProperty(p.el(c.guasto), c.guasto === 'listaQvr' ? 'querySelector' : 'textContent', {
      get() { throw new Error('the page broke'); },
      set() { throw new Error('the page broke'); },
      configurable: true,
    });
    await Promise.resolve(c.via(p)).catch(() => {});
    await settle(16);
    chi.push([c.nome, p.ctx.chiUsaLoStrumento()]);
    p.erroriConsole();
  }
  assert.deepEqual(chi, casi.map((c) => [c.nome, null]));
});

// A Ctrl+click that takes the anchor's row out of the selection leaves the
// anchor there: Space sends the row the other commands act on, the one still
// selected, never the one the user can see is not chosen.
test('Space after a Ctrl+click deselect sends the row still selected', async () => {
  const p = await pagina({ programma_cambia: null });
  p.ctx.righeQvr = [0, 1, 2, 3].map((slot) => rigaDi({ slot }));
  p.ctx.disegna();
  const ctrl = { ctrlKey: true, shiftKey: false, metaKey: false };
  const spazio = () => p.ctx.tastoSemplice({ key: ' ', target: null, defaultPrevented: false, preventDefault() {} });
  const casi = [
    { nome: 'the anchor taken out', clic: [[1, {}], [3, ctrl], [3, ctrl]], atteso: 1 },
    { nome: 'the anchor still chosen', clic: [[1, {}], [3, ctrl]], atteso: 3 },
    { nome: 'everything taken out', clic: [[2, {}], [2, ctrl]], atteso: null },
  ];
  for (const c of casi) {
    for (const [slot, ev] of c.clic) p.ctx.seleziona(slot, ev);
    p.s.chiamate.length = 0;
    spazio();
    await settle();
    const mandati = p.s.chiamate.filter((x) => x[0] === 'programma_cambia').map((x) => x[1].slot);
    assert.deepEqual(mandati, c.atteso === null ? [] : [c.atteso], c.nome);
  }
});
