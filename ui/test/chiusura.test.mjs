// The window's close request as the page answers it: at once with nothing
// unwritten, after one question with unwritten work, after work on the
// instrument when that ended as asked, and not at all when it ended with
// something left on screen to see.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, TASSONOMIA, calma, shell } from './carica.mjs';

const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';

const LIMITI = { versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499 };
const RISPOSTA = 'shell://close';

async function settle(n = 8) {
  for (let i = 0; i < n; i++) await calma();
}

// A started page with its sheets and overlay closed, as the document starts
// them; the buttons of the question answer when the test clicks them.
async function pagina() {
  const s = shell({ limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' }, [RISPOSTA]: null });
  const p = await carica({ shell: s });
  await settle();
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  const clic = {};
  for (const id of ['confNo', 'confSi']) p.el(id).addEventListener = (tipo, fn) => { clic[id] = fn; };
  let fuoco = null;
  p.el('confNo').focus = () => { fuoco = 'confNo'; };
  s.chiamate.length = 0;
  return {
    ...p,
    clic,
    fuoco: () => fuoco,
    risposte: () => s.chiamate.filter((c) => c[0] === RISPOSTA).map((c) => c[1].chiudi),
  };
}

test('with nothing unwritten the window closes at once, with no question', async () => {
  const p = await pagina();
  p.ctx.bilancio = { da_scrivere: 0 };
  p.ctx.listeDaScrivere = [];
  await p.ctx.suChiusura();
  assert.deepEqual(p.risposte(), [true]);
  assert.equal(p.el('sheetEsito').hidden, true);
});

test('unwritten work is asked about once; the window stays until Close anyway, and Cancel keeps it', async () => {
  const p = await pagina();
  p.ctx.bilancio = { da_scrivere: 1 };
  p.ctx.listeDaScrivere = [1];
  const chiusura = p.ctx.suChiusura();
  await settle();
  assert.equal(p.el('sheetEsito').hidden, false);
  assert.equal(p.el('esitoTitolo').textContent, 'Close without writing?');
  assert.equal(p.el('esitoTesto').textContent,
    'This will drop 1 pending Program change. Your changes to Set List L1 are kept, not yet written.');
  // Cancel is the default: drawn as such, and Enter presses it
  assert.match(p.el('sheetEsito').querySelector('.sh-f').innerHTML,
    /^<button type="button" class="btn btn-p" id="confNo">Cancel<\/button><button type="button" class="btn" id="confSi">Close anyway<\/button>$/);
  assert.equal(p.fuoco(), 'confNo');
  assert.deepEqual(p.risposte(), [false], 'the shell is told to wait for the answer');

  p.clic.confNo();
  await chiusura;
  assert.deepEqual(p.risposte(), [false], 'Cancel closes nothing');
  assert.equal(p.el('sheetEsito').hidden, true);
  assert.equal(p.ctx.bilancio.da_scrivere, 1);
  assert.deepEqual(p.ctx.listeDaScrivere, [1]);

  // the next request asks again, and Close anyway closes
  const ancora = p.ctx.suChiusura();
  await settle();
  assert.equal(p.el('sheetEsito').hidden, false);
  p.clic.confSi();
  await ancora;
  assert.deepEqual(p.risposte(), [false, false, true]);
});

test('a question the user could not see never holds the window', async () => {
  const casi = [
    { nome: 'the working overlay over it', prepara: (p) => { p.el('lavoro').hidden = false; } },
    { nome: 'a sheet that may not go away', prepara: (p) => { p.run('quandoTrattenuto(() => true)'); p.el('sheetFirmware').hidden = false; } },
  ];
  for (const c of casi) {
    const p = await pagina();
    p.ctx.bilancio = { da_scrivere: 2 };
    c.prepara(p);
    await p.ctx.suChiusura();
    assert.deepEqual(p.risposte(), [true], c.nome);
  }
});

test('what closing does to the pending work, in words', async () => {
  const { ctx } = await carica();
  const casi = [
    [1, [], 'This will drop 1 pending Program change.'],
    [3, [2, 7], 'This will drop 3 pending Program changes. Your changes to Set Lists L2, L7 are kept, not yet written.'],
    [0, [4], 'Your changes to Set List L4 are kept, not yet written.'],
  ];
  for (const [q, liste, atteso] of casi) assert.equal(ctx.testoChiusura(q, liste), atteso);
});

// The firmware wizard at step `id` of its run, which holds the instrument.
function alPasso(p, id, statoPasso = 'corso') {
  const passi = p.ctx.FW_PASSI.map((x) => x.id);
  const k = passi.indexOf(id);
  p.run('strumentoInUso = "firmware"');
  Object.assign(p.ctx.FW, {
    tiene: p.ctx.FW.giro, i: k, fotografia: 'copia-1',
    stati: passi.map((_, j) => (j < k ? 'fatto' : j === k ? statoPasso : 'attesa')),
  });
}

test('a close during work on the instrument keeps the window, says so over the work, and closes when it ends', async () => {
  const casi = [
    { nome: 'a reading', prepara: (p) => p.run('strumentoInUso = "lettura"'), ev: { fase: 'read', fatte: 120, totali: 500 },
      testo: 'Closing when the reading ends — 120 of 500' },
    { nome: 'a backup', prepara: (p) => p.run('strumentoInUso = "copia"'), ev: { fase: 'backup', fatte: 7, totali: 500 },
      testo: 'Closing when the backup ends — 7 of 500' },
    { nome: 'a write', prepara: (p) => p.run('strumentoInUso = "scrittura"'), ev: { fase: 'write', fatte: 120, totali: 450 },
      testo: 'Closing when the write ends — 120 of 450' },
    // the write's safety copy counts the instrument's slots, not the write's
    { nome: 'a write\'s safety copy', prepara: (p) => p.run('strumentoInUso = "scrittura"'), ev: { fase: 'backup', fatte: 16, totali: 500 },
      testo: 'Closing when the write ends — the safety copy, 16 of 500' },
    { nome: 'a Set List reading', prepara: (p) => p.run('strumentoInUso = "liste"'), testo: 'Closing when the Set List reading ends' },
    { nome: 'the wizard\'s copy', prepara: (p) => alPasso(p, 'copia'), ev: { fase: 'backup', fatte: 3, totali: 500 },
      testo: 'Closing when the backup ends — 3 of 500' },
    { nome: 'a firmware install', prepara: (p) => alPasso(p, 'manda'), fw: { percento: 45.6 },
      testo: 'Closing when the firmware install ends — 45%' },
    { nome: 'the check after an install', prepara: (p) => alPasso(p, 'verifica'), testo: 'Closing when the check ends' },
  ];
  for (const c of casi) {
    const p = await pagina();
    const ch = p.interni('moduli/chiusura.js');
    p.ctx.bilancio = { da_scrivere: 0 };
    p.ctx.listeDaScrivere = [];
    c.prepara(p);
    await ch.suChiusura();
    assert.deepEqual(p.risposte(), [false], `${c.nome}: the shell hears at once that the page holds the window`);
    if (c.ev) ch.suAvanzamento({ payload: c.ev });
    if (c.fw) ch.suFirmwareAvanzamento({ payload: c.fw });
    assert.equal(p.el('chiusuraAttesa').hidden, false, c.nome);
    assert.equal(p.el('chiusuraAttesa').textContent, c.testo, c.nome);
    // a second request while it waits changes nothing
    await ch.suChiusura();
    assert.deepEqual(p.risposte(), [false, false], c.nome);
    ch.guardaAttesa();
    assert.deepEqual(p.risposte(), [false, false], `${c.nome}: nothing closes while it works`);

    // the work ends: the window closes by itself
    p.run('strumentoInUso = null');
    p.ctx.FW.tiene = null;
    p.ctx.FW.stati = p.ctx.FW.stati.map(() => 'fatto');
    ch.guardaAttesa();
    await settle();
    assert.deepEqual(p.risposte(), [false, false, true], c.nome);
    assert.equal(p.el('chiusuraAttesa').hidden, true, c.nome);
    assert.equal(p.ctx.chiusuraInAttesa, null, c.nome);
  }
});

test('work that ends with changes unwritten leads to the close question, not to a close', async () => {
  const p = await pagina();
  const ch = p.interni('moduli/chiusura.js');
  p.ctx.bilancio = { da_scrivere: 2 };
  p.ctx.listeDaScrivere = [];
  p.run('strumentoInUso = "copia"');
  await ch.suChiusura();
  assert.equal(p.el('sheetEsito').hidden, true, 'no question over the work');
  p.run('strumentoInUso = null');
  ch.guardaAttesa();
  await settle();
  assert.equal(p.el('sheetEsito').hidden, false);
  assert.equal(p.el('esitoTitolo').textContent, 'Close without writing?');
  assert.deepEqual(p.risposte(), [false, false]);
  p.clic.confSi();
  await settle();
  assert.deepEqual(p.risposte(), [false, false, true]);
});

test('an install that ends with its check due asks the wizard\'s question: closing without the check closes, staying keeps all', async () => {
  for (const [risposta, atteso] of [['chiudi', [false, true]], ['resta', [false]]]) {
    const p = await pagina();
    const ch = p.interni('moduli/chiusura.js');
    p.ctx.bilancio = { da_scrivere: 0 };
    p.ctx.listeDaScrivere = [];
    // Opened as the wizard opens it, so its buttons close what they opened.
    p.interni('moduli/fogli.js').apriFoglio('sheetFirmware');
    alPasso(p, 'manda');
    await ch.suChiusura();
    assert.equal(p.el('chiusuraAttesa').textContent, 'Closing when the firmware install ends');
    // installed: on to step 4, which waits for the person, the check still to run
    alPasso(p, 'riavvia');
    p.ctx.FW.stati[p.ctx.FW_PASSI.findIndex((x) => x.id === 'riavvia')] = 'corso';
    ch.guardaAttesa();
    assert.equal(p.ctx.FW.domandaChiusura, true, 'the wizard asks');
    assert.equal(p.el('chiusuraAttesa').hidden, true);
    ch.guardaAttesa();
    assert.deepEqual(p.risposte(), [false], 'nothing closes while the question is open');
    if (risposta === 'chiudi') p.interni('moduli/firmware.js').chiudiSenzaVerifica();
    else p.interni('moduli/firmware.js').restaAperto();
    ch.guardaAttesa();
    await settle();
    assert.deepEqual(p.risposte(), atteso, risposta);
    assert.equal(p.ctx.chiusuraInAttesa, null, risposta);
  }
});

test('a close at step 4 with the check due asks the wizard\'s question before anything closes', async () => {
  const p = await pagina();
  const ch = p.interni('moduli/chiusura.js');
  p.ctx.bilancio = { da_scrivere: 0 };
  p.ctx.listeDaScrivere = [];
  p.el('sheetFirmware').hidden = false;
  alPasso(p, 'riavvia');
  await ch.suChiusura();
  assert.deepEqual(p.risposte(), [false]);
  assert.equal(p.ctx.FW.domandaChiusura, true);
});

// ---------------------------------------------------------------------------
// A close that waited for a job, and what the job ended with

const RIMASTA = 'The window stayed open so that you can see this.';

// An answer the test gives when it chooses: `a.promessa` is what the
// command answers, `a.dai(v)` settles it (an Error rejects).
function inAttesa() {
  const a = {};
  a.promessa = new Promise((ok, no) => {
    a.dai = (v) => (v instanceof Error ? no(v.message) : ok(v));
  });
  return a;
}

// A page whose shell answers `risposte` too, and whose timers run when the
// test says: `dopo()` runs what was put off to a later turn, `giri()` also
// the close's look every so often.
async function paginaConTempi(risposte) {
  const s = shell({
    limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' }, [RISPOSTA]: null,
    aggiorna_undo: null, programma_corrente: null, programma_cambia: null, ...risposte,
  });
  const p = await carica({ shell: s });
  await settle();
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  p.el('sheetCartella').hidden = true;
  const rinviati = [];
  const periodici = [];
  p.ctx.setTimeout = (f) => { rinviati.push(f); return rinviati.length; };
  p.ctx.setInterval = (f) => { periodici.push(f); return periodici.length; };
  p.ctx.clearInterval = () => { periodici.length = 0; };
  s.chiamate.length = 0;
  const dopo = async () => {
    while (rinviati.length > 0) {
      rinviati.shift()();
      await settle();
    }
  };
  return {
    ...p,
    ch: p.interni('moduli/chiusura.js'),
    dopo,
    async giri() {
      for (let i = 0; i < 3; i++) {
        for (const f of [...periodici]) f();
        await settle();
        await dopo();
      }
    },
    risposte: () => s.chiamate.filter((c) => c[0] === RISPOSTA).map((c) => c[1].chiudi),
    aperti: () => p.run('document.querySelectorAll(".sheet")').filter((f) => !f.hidden).map((f) => f.id),
  };
}

const PIANO_LISTE = { impronta: 'a', impronta_piano: 'b', cambi: [{ numero: 6 }], ferme: [], toccate_dal_pannello: false };
const NON_RILETTE = 'They were sent, but could not be read back to check them: TRIVO opened the port but did not finish.';

// Each way a job can end otherwise than asked, while a close waits for it:
// `avvia` starts the job on a page with the command `comando` held, `fine`
// is what that command then answers, `visto` what must stay on screen.
const FINITI_ALTRIMENTI = [
  {
    nome: 'a write that stops with an error',
    comando: 'sincronizza',
    fine: new Error('serial port: Input/output error\n\nI stopped at slot 115: 15 written and read back.'),
    avvia(p) {
      p.ctx.bilancio = { da_scrivere: 200, solo_metadati: 0 };
      return p.ctx.eseguiSync(false);
    },
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.el('esitoTitolo').textContent, 'The write stopped');
      assert.match(p.el('esitoTesto').textContent, /^serial port: Input\/output error\n\nI stopped at slot 115/);
    },
  },
  {
    nome: 'the safety copy\'s refusal',
    comando: 'sincronizza',
    fine: new Error('SCOSTAMENTO|1|050'),
    avvia(p) {
      p.ctx.bilancio = { da_scrivere: 200, solo_metadati: 0 };
      return p.ctx.eseguiSync(false);
    },
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetSync']);
      assert.equal(p.el('syncTitolo').textContent, 'Someone saved on the instrument');
      assert.equal(p.el('syncCoperti').innerHTML, 'They are <b>050</b>.');
    },
  },
  {
    nome: 'Set Lists sent and not read back',
    comando: 'liste_scrivi',
    fine: { liste_scritte: 1, voci_scritte: 1, nomi_scritti: 0, ferme: [], non_confermate: NON_RILETTE },
    avvia(p) {
      p.ctx.bilancio = { da_scrivere: 0, solo_metadati: 0 };
      p.ctx.listeDaScrivere = [6];
      p.ctx.pianoListe = { piano: PIANO_LISTE };
      return p.ctx.eseguiSync(false);
    },
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.el('esitoTitolo').textContent, 'Set Lists sent, not confirmed');
      assert.equal(p.el('esitoTesto').textContent, `Set Lists: 1 sent, 1 slot, not confirmed. ${NON_RILETTE}`);
    },
  },
  {
    nome: 'Back Up Now that does not finish',
    comando: 'copia_adesso',
    fine: new Error('no reply from the instrument'),
    avvia(p) {
      p.ctx.bilancio = { da_scrivere: 2, solo_metadati: 0 };
      return p.ctx.azione('backup');
    },
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.el('esitoTitolo').textContent, 'The copy did not finish');
    },
  },
  {
    nome: 'a ▶ that fails',
    comando: 'programma_cambia',
    fine: new Error('serial port: Input/output error (os error 5)'),
    avvia(p) {
      p.ctx.bilancio = null;
      p.run('scollegato = false; fwVersione = "1.2.0"; FW_MINIMO = "1.2.0"');
      return p.ctx.vaiAlProgramma(7);
    },
    // A footer notice would pass under the line that points at it, and go
    // with the next key: the reason is a result sheet of its own.
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.el('esitoTitolo').textContent, 'The instrument did not change Program');
      assert.equal(p.el('esitoTesto').textContent, 'serial port: Input/output error (os error 5)');
    },
  },
  {
    nome: 'a write refused as busy',
    comando: 'sincronizza',
    fine: new Error(OCCUPATO),
    avvia(p) {
      p.ctx.bilancio = { da_scrivere: 200, solo_metadati: 0 };
      return p.ctx.eseguiSync(false);
    },
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.el('esitoTitolo').textContent, 'Nothing was written');
      assert.equal(p.el('esitoTesto').textContent, OCCUPATO);
    },
  },
  {
    nome: 'a reading that stops',
    comando: 'leggi',
    fine: new Error('no reply from the instrument at slot 212'),
    avvia(p) {
      p.ctx.bilancio = null;
      return p.ctx.leggi();
    },
    // Its pane says why it stopped; the window stays for a sheet that says it too.
    visto(p) {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.ctx.fermataLettura, 'no reply from the instrument at slot 212');
      assert.equal(p.el('esitoTitolo').textContent, 'The reading stopped');
      assert.equal(p.el('esitoTesto').textContent, 'no reply from the instrument at slot 212');
    },
  },
];

test('a job that ends otherwise than asked while a close waits keeps its result on screen, and the close is given up', async () => {
  for (const c of FINITI_ALTRIMENTI) {
    const tenuto = inAttesa();
    const p = await paginaConTempi({
      [c.comando]: () => tenuto.promessa,
      elenco: [], bilancio: { da_scrivere: 200, solo_metadati: 0, undo: null, rifai: null },
      liste_da_scrivere: () => p.ctx.listeDaScrivere, liste_leggi: { liste: [], mai_lette: false, riparate: [] },
    });
    p.ctx.listeDaScrivere = [];
    const lavoro = c.avvia(p);
    await settle();
    assert.notEqual(p.ctx.chiUsaLoStrumento(), null, `${c.nome}: the job runs`);
    await p.ch.suChiusura();
    assert.deepEqual(p.risposte(), [false], c.nome);
    assert.match(p.el('chiusuraAttesa').textContent, /^Closing when /, c.nome);

    tenuto.dai(c.fine);
    await lavoro;
    await settle();
    await p.giri();
    c.visto(p);
    assert.deepEqual(p.risposte(), [false], `${c.nome}: the window stays, and nothing asks over the result`);
    assert.equal(p.ctx.chiusuraInAttesa, null, `${c.nome}: the close is given up`);
    assert.equal(p.ctx.avvisoPiede, null, `${c.nome}: nothing is left to the footer`);
    const rimasta = () => ({
      foglio: p.el('rimastaFoglio').hidden === false ? p.el('rimastaFoglio').textContent : null,
      finestra: p.el('chiusuraAttesa').hidden === false ? p.el('chiusuraAttesa').textContent : null,
    });
    // Why the window stayed is said in the sheet, on a line of its own,
    // and stays as long as the sheet: a key or a click leaves both.
    assert.deepEqual(rimasta(), { foglio: RIMASTA, finestra: null }, c.nome);
    p.tasto('Tab');
    p.evento('mousedown');
    p.evento('click');
    c.visto(p);
    assert.deepEqual(rimasta(), { foglio: RIMASTA, finestra: null }, `${c.nome}: a key leaves it`);
    p.ctx.chiudiFogli();
    assert.deepEqual(rimasta(), { foglio: null, finestra: null }, `${c.nome}: it goes with the sheet`);
    // Closed again, the window goes as any close would.
    p.ctx.bilancio = { da_scrivere: 0 };
    p.ctx.listeDaScrivere = [];
    await p.ch.suChiusura();
    assert.deepEqual(p.risposte(), [false, true], c.nome);
  }
});

test('a job that ends as asked while a close waits goes on to the close, as soon as it lets the instrument go', async () => {
  const casi = [
    { nome: 'Back Up Now, nothing pending', da_scrivere: 0, risposte: [false, true] },
    { nome: 'Back Up Now, a change pending', da_scrivere: 2, risposte: [false, false], domanda: true },
  ];
  for (const c of casi) {
    const copia = inAttesa();
    const p = await paginaConTempi({ copia_adesso: () => copia.promessa });
    p.ctx.bilancio = { da_scrivere: c.da_scrivere, solo_metadati: 0 };
    p.ctx.listeDaScrivere = [];
    const backup = p.ctx.azione('backup');
    await settle();
    await p.ch.suChiusura();
    assert.equal(p.el('chiusuraAttesa').textContent, 'Closing when the backup ends', c.nome);
    copia.dai({ id: 'b2', quando: '21:50:02', posizioni: 500, gia_tenuta: false });
    await backup;
    assert.equal(p.el('esitoTitolo').textContent, 'Backup taken', c.nome);
    // Only what the page put off to its next turn runs: no look of the poll's.
    await p.dopo();
    assert.deepEqual(p.risposte(), c.risposte, c.nome);
    assert.equal(p.ctx.chiusuraInAttesa, null, c.nome);
    assert.equal(p.el('chiusuraAttesa').hidden, true, `${c.nome}: nothing says the window stayed`);
    if (c.domanda) assert.equal(p.el('esitoTitolo').textContent, 'Close without writing?', c.nome);
  }
});

test('a job the page refuses as busy while a close waits opens its result sheet, and the close is given up', async () => {
  const casi = [
    { nome: 'Back Up Now from the menu', avvia: (p) => p.emetti('menu', 'backup'), titolo: 'The copy did not start' },
    {
      nome: 'the write from its sheet',
      avvia: (p) => p.interni('moduli/scrittura.js').scriviIlPiano(false, 0),
      titolo: 'Nothing was written',
    },
  ];
  for (const c of casi) {
    const p = await paginaConTempi({ copia_adesso: { id: 'b2', quando: '21:50:02', posizioni: 500, gia_tenuta: false } });
    p.ctx.UNITA = { uid: 'B0A1', unita: { nome: 'Studio' }, altre: [], registro_illeggibile: null };
    p.ctx.bilancio = { da_scrivere: 0 };
    p.ctx.listeDaScrivere = [];
    // A ▶ holds the instrument, and the close waits for it.
    p.run('strumentoInUso = "cambio"');
    await p.ch.suChiusura();
    assert.deepEqual(p.risposte(), [false], c.nome);
    await c.avvia(p);
    await settle();
    await p.dopo();
    assert.deepEqual(p.aperti(), ['sheetEsito'], `${c.nome}: the refusal is a result sheet`);
    assert.equal(p.el('esitoTitolo').textContent, c.titolo, c.nome);
    assert.equal(p.el('esitoTesto').textContent, OCCUPATO, c.nome);
    // The ▶ ends: the window stays over the refusal.
    p.run('strumentoInUso = null');
    p.ch.guardaAttesa();
    await p.dopo();
    assert.deepEqual(p.risposte(), [false], `${c.nome}: the window stays`);
    assert.equal(p.ctx.chiusuraInAttesa, null, `${c.nome}: the close is given up`);
    assert.deepEqual(p.aperti(), ['sheetEsito'], c.nome);
    assert.equal(p.el('esitoTitolo').textContent, c.titolo, c.nome);
    assert.equal(p.el('rimastaFoglio').textContent, RIMASTA, c.nome);
  }
});

test('with no sheet and no close waiting, Ctrl+S and Sync while the instrument is held say it is busy', async () => {
  for (const gesto of ['Ctrl+S', 'menu']) {
    const p = await paginaConTempi({});
    // Ctrl+S reaches the page as a key where the menu does not take it.
    p.ctx.LIMITI = { ...LIMITI, menu_prende_i_tasti: false };
    Object.assign(p.ctx, { scollegato: false, fwVersione: '1.2.0', FW_MINIMO: '1.2.0' });
    p.ctx.bilancio = { da_scrivere: 3, solo_metadati: 0 };
    p.ctx.listeDaScrivere = [];
    p.run('strumentoInUso = "cambio"');
    p.ctx.bottoneSync();
    assert.equal(p.el('btnSync').disabled, true);
    if (gesto === 'menu') p.emetti('menu', 'sync');
    else p.tasto('s', { ctrlKey: true, target: null });
    await settle();
    assert.deepEqual(p.aperti(), [], gesto);
    assert.equal(p.ctx.avvisoPiede?.html, OCCUPATO, gesto);
  }
});

test('a close given up with no sheet to say it in says why over the window, until the next key', async () => {
  const p = await paginaConTempi({});
  p.ctx.bilancio = { da_scrivere: 0 };
  p.ctx.listeDaScrivere = [];
  p.run('strumentoInUso = "liste"');
  await p.ch.suChiusura();
  assert.equal(p.el('chiusuraAttesa').textContent, 'Closing when the Set List reading ends');
  // it ends with something to see that no sheet shows
  p.run('finitiDaVedere += 1; strumentoInUso = null');
  p.ch.guardaAttesa();
  assert.deepEqual(p.aperti(), []);
  assert.equal(p.el('rimastaFoglio').hidden, true);
  assert.equal(p.el('chiusuraAttesa').hidden, false);
  assert.equal(p.el('chiusuraAttesa').textContent, RIMASTA);
  p.tasto('Tab');
  assert.equal(p.el('chiusuraAttesa').hidden, true);
  assert.equal(p.ctx.chiusuraRinunciata, null);
});
