// Malformed messages from the page, through the real window: none ends the
// program, a call that names itself is answered as refused, and a page
// script that replaces the serialiser or the channel never sees the token.
// Runs the program built with the suite's own test page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PROGRAMMA_E2E, attendi, avvia, cartellaTemporanea, chiama } from './aiuti.mjs';

let run;

before(async () => {
  run = await avvia(PROGRAMMA_E2E, cartellaTemporanea());
});

after(async () => {
  await run.fine();
});

// A normal call still answers, so the program and its window are alive.
async function ancoraViva() {
  assert.deepEqual(await chiama(run.driver, 'liste_quante'), { ok: true, valore: 9 });
  assert.ok(run.processi().some((p) => p.startsWith('quiverel')), run.processi().join(', '));
}

test('raw messages of every malformed shape leave the program running', async () => {
  await run.driver.executeScript(`
    const canale = window.webkit.messageHandlers.quiverel;
    const profondo = '['.repeat(200000) + ']'.repeat(200000);
    const messaggi = [
      '', 'not json', '[1,2]', 'null', '"testo"', profondo,
      JSON.stringify({ id: 1, cmd: 'liste_quante', byte: 'si' }),
      JSON.stringify({ gettone: 5, id: 2, cmd: 'liste_quante' }),
      '{"gettone":"x","id":3,"cmd":"liste_quante","args":' + profondo + '}',
      '{"id":4,"cmd":"x","args":{"t":"\\ud83c"}}',
      '{"id":5,"cmd":"\\udfb9"',
    ];
    for (const m of messaggi) canale.postMessage(m);
    canale.postMessage(42);
    canale.postMessage({ id: 6, cmd: 'liste_quante' });`);
  await ancoraViva();
});

// Made in the page from UTF-16 code units, so no JSON on the way to it
// mends or refuses the half.
function chiamaConTesto(unita) {
  return run.driver.executeAsyncScript(`
    const cb = arguments[arguments.length - 1];
    const testo = String.fromCharCode(...arguments[0]);
    window.chiama('aggiorna_undo', { descrizione: testo }).then(cb);`, unita);
}

test('a call whose arguments hold half of an emoji is answered as refused', async () => {
  const p = 0x50;
  for (const unita of [[p, 0xd83c], [0xdfb9, p], [p, 0xd83c, p], [0xd83c, 0xd83c, 0xdfb9]]) {
    const r = await chiamaConTesto(unita);
    assert.equal(r.ok, false, JSON.stringify(unita));
    assert.match(r.errore, /not valid Unicode/, JSON.stringify(unita));
  }
  // Whole, the same emoji goes through.
  assert.deepEqual(await chiamaConTesto([p, 0xd83c, 0xdfb9]), { ok: true, valore: null });
  await ancoraViva();
});

test('a call whose arguments nest too deep is answered as refused', async () => {
  const r = await run.driver.executeAsyncScript(`
    const cb = arguments[arguments.length - 1];
    // As deep as the page's serialiser goes.
    const profondo = (n) => { let a = 1; for (let i = 0; i < n; i++) a = [a]; return a; };
    let a = profondo(100);
    for (const n of [200000, 50000, 10000, 2000, 500]) {
      try { JSON.stringify(profondo(n)); a = profondo(n); break; } catch (e) { /* deeper than it goes */ }
    }
    window.chiama('aggiorna_undo', { descrizione: a }).then(cb);`);
  assert.equal(r.ok, false);
  assert.match(r.errore, /nested more than/);
  await ancoraViva();
});

test('a page script that replaces the serialiser or the channel never sees the token', async () => {
  const visto = await run.driver.executeAsyncScript(`
    const cb = arguments[arguments.length - 1];
    const visto = [];
    const guarda = (x) => { if (typeof x === 'string' && /gettone/.test(x)) visto.push(x); };
    const stringify = JSON.stringify;
    JSON.stringify = function (v, ...resto) {
      if (v && typeof v === 'object' && 'gettone' in v) visto.push(String(v.gettone));
      const t = stringify.call(JSON, v, ...resto);
      guarda(t);
      return t;
    };
    const canale = window.webkit.messageHandlers.quiverel;
    const proto = Object.getPrototypeOf(canale);
    const posta = canale.postMessage;
    try {
      Object.defineProperty(proto, 'postMessage', { configurable: true, writable: true,
        value: function (t) { guarda(t); return posta.call(this, t); } });
    } catch (e) { /* not replaceable here */ }
    canale.postMessage = function (t) { guarda(t); return posta.call(canale, t); };
    Object.prototype.toJSON = function () { if ('gettone' in this) visto.push(String(this.gettone)); return this; };
    window.chiama('liste_quante', {}).then((r) => {
      delete Object.prototype.toJSON;
      JSON.stringify = stringify;
      cb({ r, visto });
    });`);
  assert.deepEqual(visto.r, { ok: true, valore: 9 });
  assert.deepEqual(visto.visto, []);
});

test('a refusal of an unknown command names at most its first 100 characters', async () => {
  for (const [nome, mostrato] of [
    ['x'.repeat(1 << 20), 'x'.repeat(100) + '\u2026'],
    ['plugin:' + 'y'.repeat(1 << 20), 'plugin:' + 'y'.repeat(93) + '\u2026'],
    ['z'.repeat(100), 'z'.repeat(100)],
  ]) {
    const r = await chiama(run.driver, nome);
    assert.equal(r.ok, false);
    assert.ok(r.errore.length < 200, `${r.errore.length} characters`);
    assert.ok(r.errore.includes(mostrato), r.errore.slice(0, 300));
  }
  await ancoraViva();
});

test('a message over 64 MiB is refused: the page is told, the shell never reads one', async () => {
  const oltre = 64 * 1024 * 1024 + 1;
  const r = await run.driver.executeAsyncScript(`
    const cb = arguments[arguments.length - 1];
    window.chiama('aggiorna_undo', { descrizione: 'x'.repeat(arguments[0]) }).then(cb);`, oltre);
  assert.deepEqual(r, { ok: false, errore: 'the message is more than 64 MiB long, so it was not sent' });
  // Three bytes of UTF-8 each: within the page's count of characters, past the bound in bytes.
  const r3 = await run.driver.executeAsyncScript(`
    const cb = arguments[arguments.length - 1];
    window.chiama('aggiorna_undo', { descrizione: '\\u20ac'.repeat(arguments[0]) }).then(cb);`,
  Math.ceil(oltre / 3));
  assert.equal(r3.ok, false);
  assert.match(r3.errore, /more than 64 MiB/);
  // Just within the bound in bytes, at three bytes a unit and at four bytes
  // for two: sent, and answered by the engine (a name no one registered),
  // not refused by the page's check.
  for (const [testo, byte] of [['\\u20ac', 3], ['\\u{1F3B9}', 4]]) {
    const sotto = await run.driver.executeAsyncScript(`
      const cb = arguments[arguments.length - 1];
      window.chiama('nessun_comando', { x: '${testo}'.repeat(arguments[0]) }).then(cb);`,
    Math.floor((oltre - 4096) / byte));
    assert.equal(sotto.ok, false, testo);
    assert.doesNotMatch(sotto.errore, /64 MiB/, testo);
  }
  // Posted past the page's own check, it is dropped before it is read.
  await run.driver.executeScript(`
    window.webkit.messageHandlers.quiverel.postMessage('{"id":1,' + ' '.repeat(arguments[0]) + '}');`,
  oltre);
  await ancoraViva();
});

test('the folder dialog refuses options of the wrong kind, showing no dialog', async () => {
  const casi = [
    [{ options: { title: 5 } }, '"title" is not text'],
    [{ options: { defaultPath: ['/tmp'] } }, '"defaultPath" is not text'],
    [{ options: { directory: 'yes' } }, '"directory" is not true or false'],
    [{ options: { multiple: 1 } }, '"multiple" is not true or false'],
    [{ options: 'folder' }, '"options" is not an object'],
  ];
  for (const [args, motivo] of casi) {
    // Bounded, so that a dialog shown instead fails the test rather than hangs it.
    const r = await run.driver.executeAsyncScript(`
      const cb = arguments[arguments.length - 1];
      Promise.race([
        window.chiama('plugin:dialog|open', arguments[0]),
        new Promise((ok) => setTimeout(() => ok({ ok: null, errore: 'no answer' }), 10000)),
      ]).then(cb);`, args);
    assert.deepEqual(r, {
      ok: false, errore: `the folder dialog's ${motivo}, so no dialog was shown`,
    }, JSON.stringify(args));
  }
  await ancoraViva();
});
