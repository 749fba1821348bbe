// The shell around a page: window, policy, commands, permissions, events.
// Runs the program built with the suite's own test page.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { PROGRAMMA_E2E, attendi, avvia, cartellaTemporanea, chiama } from './aiuti.mjs';

let run;

before(async () => {
  run = await avvia(PROGRAMMA_E2E, cartellaTemporanea());
});

after(async () => {
  await run.fine();
});

function finestraX(titolo) {
  const albero = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).stdout;
  const riga = albero.split('\n').find((r) => r.includes(`"${titolo}"`));
  assert.ok(riga, `no X window titled ${titolo}:\n${albero}`);
  return riga.trim().split(/\s+/)[0];
}

test('window main opens at 1180x760 with its title and a 940x560 minimum', async () => {
  const rect = await run.driver.manage().window().getRect();
  assert.equal(rect.width, 1180);
  assert.equal(rect.height, 760);
  const id = finestraX('Quiverel Librarian');
  const hints = spawnSync('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { encoding: 'utf8' }).stdout;
  assert.match(hints, /minimum size: 940 by 560/);
  const icona = spawnSync('xprop', ['-id', id, '_NET_WM_ICON'], { encoding: 'utf8' }).stdout;
  assert.match(icona, /Icon \(32 x 32\)/);
  assert.equal(await run.driver.getCurrentUrl(), 'quiverel://localhost/index.html');
});

test('the policy stops inline scripts and eval; the interface is there', async () => {
  const prova = await run.driver.executeScript('return window.prova;');
  assert.equal(prova.scriptInLinea, false);
  assert.equal(prova.evalPermesso, false);
  assert.equal(prova.shellPresente, true);
});

test('program commands answer through invoke', async () => {
  assert.deepEqual(await chiama(run.driver, 'liste_quante'), { ok: true, valore: 9 });
  const scheda = await chiama(run.driver, 'scheda_build');
  assert.equal(scheda.ok, true);
  assert.equal(scheda.valore.nome, 'Quiverel Librarian');
  assert.equal(scheda.valore.versione, '1.0.0');
  assert.equal(scheda.valore.posizioni, '000-499 (max 499)');
  const casi = [
    ['Leggi', {}, 'Command Leggi not found'],
    ['liste_quante ', {}, 'Command liste_quante  not found'],
    ['aggiorna_undo', { descrizione: 5 },
      'invalid args `descrizione` for command `aggiorna_undo`: invalid type: integer `5`, expected a string'],
  ];
  for (const [cmd, args, errore] of casi) {
    assert.deepEqual(await chiama(run.driver, cmd, args), { ok: false, errore }, cmd);
  }
  assert.deepEqual(await chiama(run.driver, 'aggiorna_undo', { descrizione: 'rename P003' }),
    { ok: true, valore: null });
});

test('plugin commands pass the permission check or get the ACL text', async () => {
  const casi = [
    ['plugin:dialog|save', 'Command plugin:dialog|save not allowed by ACL'],
    ['plugin:dialog|message', 'Command plugin:dialog|message not allowed by ACL'],
    ['plugin:updater|check', 'Command plugin:updater|check not allowed by ACL'],
    ['plugin:fs|read_file', 'Command plugin:fs|read_file not allowed by ACL'],
    ['plugin:window|title', 'Command plugin:window|title is not supported on this platform'],
  ];
  for (const [cmd, errore] of casi) {
    assert.deepEqual(await chiama(run.driver, cmd, {}), { ok: false, errore }, cmd);
  }
});

test('an event from a worker reaches its listener only', async () => {
  await run.driver.executeAsyncScript(
    'const cb = arguments[arguments.length - 1]; window.ascolta("prova").then(cb);');
  const dati = { a: 1, b: [true, null], t: 'è "x" </script>' };
  assert.deepEqual(await chiama(run.driver, 'prova_emetti', { nome: 'altro', dati: 1 }),
    { ok: true, valore: null });
  assert.deepEqual(await chiama(run.driver, 'prova_emetti', { nome: 'prova', dati }),
    { ok: true, valore: null });
  const eventi = await attendi(async () => {
    const e = await run.driver.executeScript('return window.prova.eventi;');
    return e.length > 0 ? e : null;
  }, 30000, 'the event');
  assert.equal(eventi.length, 1);
  assert.equal(eventi[0].event, 'prova');
  assert.deepEqual(eventi[0].payload, dati);
});

test('the view never navigates away from the program\'s pages', async () => {
  await run.driver.executeScript('location.href = "https://www.example.invalid/";');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await run.driver.getCurrentUrl(), 'quiverel://localhost/index.html');
  assert.equal(await run.driver.executeScript('return document.getElementById("stato").textContent;'),
    'ready');
});

test('a frame inside the page gets no script interface and its forged messages go unanswered', async () => {
  const esito = await run.driver.executeAsyncScript(`
    const cb = arguments[arguments.length - 1];
    const f = document.createElement('iframe');
    f.src = 'index.html';
    f.onload = () => {
      const w = f.contentWindow;
      const canale = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.quiverel;
      if (canale) {
        canale.postMessage(JSON.stringify({ id: 1, cmd: 'prova_emetti',
                                            args: { nome: 'prova', dati: 'forged' } }));
      }
      cb(typeof w.__SHELL__);
    };
    document.body.appendChild(f);`);
  assert.equal(esito, 'undefined');
  // A real command after the forged one: its event is the only one that comes.
  await chiama(run.driver, 'prova_emetti', { nome: 'prova', dati: 'real' });
  const eventi = await attendi(async () => {
    const e = await run.driver.executeScript('return window.prova.eventi.map((x) => x.payload);');
    return e.includes('real') ? e : null;
  }, 30000, 'the real event');
  assert.equal(eventi.includes('forged'), false);
});

// Last: the chooser stays open until the session ends.
test('plugin:dialog|open shows the native folder chooser', async () => {
  await run.driver.executeScript(
    'window.__SHELL__.core.invoke("plugin:dialog|open",' +
    ' { options: { directory: true, title: "Choose the e2e folder" } })' +
    '.then((v) => { window.prova.scelta = v; });');
  await attendi(() => spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' })
    .stdout.includes('"Choose the e2e folder"'), 30000, 'the folder chooser');
});
