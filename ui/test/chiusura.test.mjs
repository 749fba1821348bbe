// The window's close request as the page answers it: at once with nothing
// unwritten, after one question with unwritten work.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, TASSONOMIA, calma, shell } from './carica.mjs';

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
    p.el('sheetFirmware').hidden = false;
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
