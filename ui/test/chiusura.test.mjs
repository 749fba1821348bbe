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
