// The update's installation, as the offer's button runs it: what the result
// sheet says when the engine answers an error.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, shell } from './carica.mjs';

const OFFERTA = { versione: '1.0.1', versione_attuale: '1.0.0', note: '' };

// The offer's install button, clicked once the engine answers `errore`.
async function installa(errore) {
  const s = shell({ installa_aggiornamento: new Error(errore) });
  const p = await carica({ shell: s });
  let clic = null;
  p.el('installaAgg').addEventListener = (tipo, fn) => {
    if (tipo === 'click') clic = fn;
  };
  p.ctx.proponiAggiornamento(OFFERTA, true);
  assert.ok(clic, 'the offer has an install button');
  clic();
  for (let i = 0; i < 5; i++) await calma();
  assert.equal(s.chiamate.filter((c) => c[0] === 'installa_aggiornamento').length, 1);
  return { titolo: p.el('esitoTitolo').textContent, testo: p.el('esitoTesto').textContent };
}

test('a failed installation is titled by what the engine says happened', async () => {
  const casi = [
    ['version 1.0.1 is installed, but the program could not start again (No such file or directory). '
      + 'Quit Quiverel Librarian and start it again to use the new version.', 'The update is installed'],
    ['something is being written to the instrument right now. Let it finish, then update.', 'The update was not installed'],
    ['the signature does not match: version 1.0.1 is installed, but nothing', 'The update was not installed'],
  ];
  for (const [errore, titolo] of casi) {
    const r = await installa(errore);
    assert.equal(r.titolo, titolo, errore);
    assert.equal(r.testo, errore);
  }
});

// The timers the page sets, run when the test says.
function timer(ctx) {
  const attesi = [];
  ctx.setTimeout = (f) => { attesi.push(f); return attesi.length; };
  return { corri: () => attesi.splice(0).forEach((f) => f()), quanti: () => attesi.length };
}

// The quiet offer found during the first reading waits for the reading and
// the steps after it; then it comes.
test('a quiet offer waits for the reading, with what follows it', async () => {
  const p = await carica({ shell: shell({}) });
  const t = timer(p.ctx);
  p.ctx.prendiStrumento('lettura');
  p.ctx.proponiAggiornamento(OFFERTA, false);
  t.corri();
  t.corri();
  assert.equal(p.el('dim').hidden, true, 'nothing while the instrument is read');
  assert.equal(t.quanti(), 1, 'asked again later');
  p.ctx.lasciaStrumento('lettura');
  t.corri();
  assert.equal(p.el('dim').hidden, false);
  assert.equal(p.el('esitoTitolo').textContent, 'Version 1.0.1 is available');
});

// Asked from the menu a second after a write began: the write's own report
// comes first and stays until it is closed; only then the offer.
test('an asked-for offer during a write waits until the write\'s report was seen', async () => {
  const p = await carica({ shell: shell({}) });
  const t = timer(p.ctx);
  p.ctx.prendiStrumento('scrittura');
  p.ctx.lavoro('Copying what is on the instrument', '');
  p.ctx.proponiAggiornamento(OFFERTA, true);
  assert.equal(p.el('esitoTitolo').textContent, undefined, 'nothing in place of the write');
  t.corri();
  // the write ends with its report, then lets the instrument go
  p.ctx.fineLavoro();
  p.ctx.esito('2 slots written and read back', 'Everything is on the instrument.');
  p.ctx.lasciaStrumento('scrittura');
  t.corri();
  t.corri();
  assert.equal(p.el('esitoTitolo').textContent, '2 slots written and read back', 'the report stays');
  p.ctx.chiudiFogli();
  t.corri();
  assert.equal(p.el('esitoTitolo').textContent, 'Version 1.0.1 is available');
  assert.equal(p.el('dim').hidden, false);
});

// Asked from the menu while a result is on screen: the result stays until
// it is closed, and the offer comes after, with the focus on Later (it came
// later than asked). The check's other answers wait the same way.
test('an asked-for offer waits for the result sheet on screen, and comes once it is closed', async () => {
  const p = await carica({ shell: shell({}) });
  const t = timer(p.ctx);
  const fuoco = [];
  for (const id of ['dopoAgg', 'installaAgg']) p.el(id).focus = () => fuoco.push(id);
  p.ctx.esito('Done', '2 slots written and read back.');
  p.ctx.proponiAggiornamento(OFFERTA, true);
  t.corri();
  assert.equal(p.el('esitoTitolo').textContent, 'Done', 'the result stays');
  assert.equal(p.el('esitoTesto').textContent, '2 slots written and read back.');
  p.ctx.chiudiFogli();
  t.corri();
  assert.equal(p.el('esitoTitolo').textContent, 'Version 1.0.1 is available');
  assert.equal(p.el('dim').hidden, false);
  assert.equal(fuoco.at(-1), 'dopoAgg');

  for (const [risposta, titolo] of [[null, 'You are up to date'], [new Error('no network'), 'The update check did not go through']]) {
    const q = await carica({ shell: shell({ controlla_aggiornamento: risposta }) });
    const u = timer(q.ctx);
    q.ctx.esito('Backup taken', '500 slots, saved as backup 21:50:02.');
    await q.ctx.controllaAggiornamento(true);
    assert.equal(q.el('esitoTitolo').textContent, 'Backup taken', `${titolo}: the result stays`);
    q.ctx.chiudiFogli();
    u.corri();
    assert.equal(q.el('esitoTitolo').textContent, titolo);
  }
});

// Install clicked while a job holds the instrument: nothing is asked of the
// engine until the job (and its follow-up) is over, and the installation
// then holds the instrument itself.
test('an installation never starts while the instrument is at work', async () => {
  const s = shell({ installa_aggiornamento: () => new Promise(() => {}) });
  const p = await carica({ shell: s });
  const t = timer(p.ctx);
  let clic = null;
  p.el('installaAgg').addEventListener = (tipo, fn) => {
    if (tipo === 'click') clic = fn;
  };
  p.ctx.proponiAggiornamento(OFFERTA, true);
  p.ctx.prendiStrumento('liste');
  clic();
  for (let i = 0; i < 5; i++) await calma();
  assert.equal(s.chiamate.filter((c) => c[0] === 'installa_aggiornamento').length, 0);
  assert.equal(p.el('installaAgg').textContent, 'Waiting for the instrument…');
  p.ctx.lasciaStrumento('liste');
  t.corri();
  for (let i = 0; i < 5; i++) await calma();
  assert.equal(s.chiamate.filter((c) => c[0] === 'installa_aggiornamento').length, 1);
  assert.equal(p.ctx.chiUsaLoStrumento(), 'aggiornamento');
  assert.equal(p.ctx.prendiStrumento('lettura'), false, 'no reading starts under it');
});

// A sheet that opens by itself under a resting pointer (the quiet offer)
// moves what lies under it, so that the web view takes away a tooltip of
// the bar shown before: the dimmer scrolls by a pixel as it comes.
test('a sheet that opens moves what lies under the pointer', async () => {
  const p = await carica({ shell: shell({}) });
  p.ctx.proponiAggiornamento(OFFERTA, false);
  assert.equal(p.el('dim').hidden, false);
  assert.equal(p.el('dim').scrollTop, 1);
  p.ctx.chiudiFogli();
  p.ctx.apriFoglio('sheetPack');
  assert.equal(p.el('dim').scrollTop, 0, 'each opening is a move of its own');
});

// An offer nobody asked for can come while the user types: the focus it
// takes is on Later, so an Enter meant for something else does not install.
test('an unasked offer takes the focus on Later', async () => {
  const p = await carica({ shell: shell({}) });
  const fuoco = [];
  for (const id of ['dopoAgg', 'installaAgg']) p.el(id).focus = () => fuoco.push(id);
  p.ctx.proponiAggiornamento(OFFERTA, false);
  assert.equal(p.el('dim').hidden, false);
  assert.equal(fuoco.at(-1), 'dopoAgg');
});
