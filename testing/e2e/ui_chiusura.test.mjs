// Closing the window with its close button, as the window manager passes
// it on, over a prepared library's cached reading: with a Program change
// not yet written the window stays and asks, Cancel keeps the change and
// Close anyway ends the program without writing; with nothing pending it
// closes at once; a page that does not answer, or is not there yet, never
// holds it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  DIMENSIONI, PROGRAMMA, ambiente, attendi, avvia, avviaInGruppo, avviaNelTema, caricaCache, cartellaLibreria,
  cartellaFoto, cartellaTemporanea, fermaGruppo, lasciaSenzaCartella, nellaPagina, processiDi,
} from './aiuti.mjs';
import { chiediChiusura, finestra } from './menu.mjs';

const PREPARA = process.env.QL_PREPARA;
const FOTO = cartellaFoto();
const SERIE = 'QV7F3A21B9';
// Longer than the shell waits for the page's answer.
const OLTRE_ATTESA = 4000;

// A started program over a prepared library, its cached reading on screen,
// in the light or the dark theme.
async function avviaConCache(tema = null, binario = PROGRAMMA) {
  const cartella = cartellaTemporanea();
  execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, '20'], { encoding: 'utf8' });
  const run = tema === null ? await avvia(binario, cartella) : await avviaNelTema(binario, cartella, tema);
  const d = run.driver;
  await d.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => nellaPagina(d, 'return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
  await lasciaSenzaCartella(d);
  assert.equal((await caricaCache(d, SERIE)).ok, true);
  return { run, d, libreria: cartellaLibreria(cartella) };
}

const rinomina = (d, slot, nome) => nellaPagina(d,
  'return invoke("rinomina", { slot: arguments[0], nome: arguments[1] }).then((r) => aggiorna(r));', slot, nome);
const domandaMostrata = (d) => attendi(() => nellaPagina(d, 'return !document.getElementById("sheetEsito").hidden;'),
  10000, 'the close question');
const ancoraAperto = (run) => assert.rejects(run.esito(OLTRE_ATTESA), /timed out waiting for the program to end/);

// A click that closes the window: the driver may lose the answer to it.
async function cliccaEChiude(d, id) {
  const bottone = await d.findElement(By.id(id));
  await bottone.click().catch(() => {});
}

// Every file of the library with its size and time of change.
function fotografiaDi(cartella) {
  return fs.readdirSync(cartella, { recursive: true }).sort().map((f) => {
    const s = fs.statSync(path.join(cartella, f));
    return `${f} ${s.size} ${s.mtimeMs}`;
  });
}

test('a pending Program change holds the window for one question: Cancel keeps it, Close anyway ends without writing', async () => {
  const { run, d, libreria } = await avviaConCache();
  try {
    await rinomina(d, 7, 'kept edit');
    chiediChiusura();
    await domandaMostrata(d);
    await ancoraAperto(run);
    assert.deepEqual(await nellaPagina(d, `return [document.getElementById("esitoTitolo").textContent,
      document.getElementById("esitoTesto").textContent, document.activeElement.id];`),
    ['Close without writing?', 'This will drop 1 pending Program change.', 'confNo']);
    fs.writeFileSync(path.join(FOTO, 'chiusura-programmi-light-1180x760.png'), await d.takeScreenshot(), 'base64');

    await d.findElement(By.id('confNo')).click();
    await ancoraAperto(run);
    assert.deepEqual(await nellaPagina(d, `return [document.getElementById("sheetEsito").hidden, bilancio.da_scrivere,
      righeQvr.find((r) => r.slot === 7).nome_dopo];`), [true, 1, 'kept edit']);

    const prima = fotografiaDi(libreria);
    chiediChiusura();
    await domandaMostrata(d);
    await cliccaEChiude(d, 'confSi');
    const { status } = await run.esito(30000);
    assert.equal(status, 0);
    assert.deepEqual(fotografiaDi(libreria), prima, 'closing writes nothing');
  } finally {
    await run.fine();
  }
});

test('with nothing pending the window closes at once', async () => {
  const { run } = await avviaConCache();
  try {
    chiediChiusura();
    assert.equal((await run.esito(30000)).status, 0);
  } finally {
    await run.fine();
  }
});

// Asked to end by the system (a logout, a shutdown, Ctrl+C in a terminal),
// the program ends as a close the page agreed to: the window goes at once,
// with no question over a pending change (nobody may be there to answer
// it), the status is 0 and nothing is written. Before, the signal's default
// ended the process where it stood.
test('SIGTERM, SIGINT and SIGHUP end the program as closing the window does', async () => {
  // A copy of its own, so that its process is told from any other test's.
  const programma = path.join(cartellaTemporanea(), 'quiverel-librarian');
  fs.copyFileSync(PROGRAMMA, programma);
  fs.chmodSync(programma, 0o755);
  for (const segnale of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    const { run, d, libreria } = await avviaConCache(null, programma);
    try {
      await rinomina(d, 7, 'kept edit');
      const prima = fotografiaDi(libreria);
      const vivi = processiDi(programma);
      assert.equal(vivi.length, 1, `${segnale}: the program's processes: ${vivi.join(', ')}`);
      process.kill(vivi[0], segnale);
      const { status } = await run.esito(30000);
      assert.equal(status, 0, segnale);
      assert.deepEqual(fotografiaDi(libreria), prima, `${segnale}: ending writes nothing`);
    } finally {
      await run.fine();
    }
  }
});

test('a page that does not answer does not hold the window', async () => {
  const { run, d } = await avviaConCache();
  try {
    await rinomina(d, 7, 'kept edit');
    // Busy for good from the moment it would answer the close request,
    // with work it would have asked about: its answer's arguments never
    // finish turning into text. Hung by a script of the driver's own, the
    // page could keep the driver's answer to that script.
    await d.executeScript(`
      Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, writable: true,
        value: function () {
          if (Object.hasOwn(this, 'chiudi')) for (;;) { /* hung */ }
          return this;
        } });`);
    assert.ok(run.processi().includes('WebKitWebProces'));
    chiediChiusura();
    assert.equal((await run.esito(30000)).status, 0);
    // Its web process went with the window, not left spinning behind it.
    await attendi(() => !run.processi().includes('WebKitWebProces'), 5000, 'the web process to end');
  } finally {
    await run.fine();
  }
});

test('a page still loading does not hold the window', async () => {
  const cartella = cartellaTemporanea();
  const programma = avviaInGruppo(PROGRAMMA, [], { env: ambiente(cartella), stdio: 'ignore' });
  const fine = programma.finito.then(({ codice }) => codice);
  try {
    let w = '';
    await attendi(() => {
      try { w = finestra('^Quiverel Librarian$'); } catch { w = ''; }
      return w !== '';
    }, 60000, 'the window');
    chiediChiusura();
    const status = await Promise.race([fine, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
    assert.equal(status, 0);
  } finally {
    await fermaGruppo(programma);
  }
});

// How the result sheet and the line saying why the window stayed show: each
// element whole, inside the window, covered by nothing.
const comeSiVede = (d) => nellaPagina(d, `
  const vede = (id) => {
    const el = document.getElementById(id);
    if (el.hidden || el.closest('[hidden]')) return null;
    const r = el.getBoundingClientRect();
    const sopra = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 8));
    return {
      testo: el.textContent,
      nellaFinestra: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
      intero: r.height > 0 && el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight,
      scoperto: sopra === el || el.contains(sopra),
      foglio: el.closest('.sheet')?.id ?? null,
    };
  };
  return { titolo: vede('esitoTitolo'), testo: vede('esitoTesto'), rimasta: vede('rimastaFoglio'),
    sopraLaFinestra: vede('chiusuraAttesa'), piede: document.getElementById('piedeDx').textContent };`);

// The ▶ of a row sends the instrument to that Program. With none on the
// cable it fails; while a close waits for it, its reason is a result sheet,
// with why the window stayed at the sheet's foot, both readable, and a key
// takes neither away.
test('a ▶ that fails while a close waits shows its reason in a result sheet that a key does not take away', async () => {
  for (const tema of ['light', 'dark']) {
    const { run, d } = await avviaConCache(tema);
    try {
      // A ▶ holds the instrument; the close comes meanwhile, and waits.
      await nellaPagina(d, 'strumentoInUso = "cambio";');
      chiediChiusura();
      await attendi(() => nellaPagina(d, 'return chiusuraInAttesa !== null;'), 10000, `${tema}: the close to wait`);
      assert.equal(await nellaPagina(d, 'return document.getElementById("chiusuraAttesa").textContent;'),
        'Closing when the instrument is free');
      // the row's ▶ as its click runs it, with nothing on the cable to answer
      await nellaPagina(d, 'strumentoInUso = null; vaiAlProgramma(7);');
      await attendi(() => nellaPagina(d, 'return chiusuraRinunciata !== null;'), 30000, `${tema}: the close given up`);
      for (const [w, h] of DIMENSIONI) {
        await d.manage().window().setRect({ width: w, height: h });
        await new Promise((r) => setTimeout(r, 300));
        const v = await comeSiVede(d);
        const cosa = `${tema} ${w}x${h}`;
        assert.equal(v.titolo?.testo, 'The instrument did not change Program', cosa);
        assert.notEqual(v.testo?.testo ?? '', '', `${cosa}: the reason is said`);
        for (const parte of ['titolo', 'testo', 'rimasta']) {
          assert.deepEqual({ ...v[parte], testo: undefined }, {
            testo: undefined, nellaFinestra: true, intero: true, scoperto: true, foglio: 'sheetEsito',
          }, `${cosa}: ${parte}`);
        }
        assert.equal(v.rimasta.testo, 'The window stayed open so that you can see this.', cosa);
        assert.equal(v.sopraLaFinestra, null, `${cosa}: nothing over the window`);
        assert.equal(v.piede, '', `${cosa}: nothing left to the footer`);
        fs.writeFileSync(path.join(FOTO, `chiusura-play-${tema}-${w}x${h}.png`), await d.takeScreenshot(), 'base64');
      }
      await d.manage().window().setRect({ width: 1180, height: 760 });
      // a key, and a click on the sheet's text: both stay
      await d.actions().sendKeys(Key.ARROW_DOWN).perform();
      await d.findElement(By.id('esitoTesto')).click();
      const dopo = await comeSiVede(d);
      assert.equal(dopo.titolo?.testo, 'The instrument did not change Program', `${tema}: the result stays`);
      assert.equal(dopo.rimasta?.testo, 'The window stayed open so that you can see this.', `${tema}: the line stays`);
      await ancoraAperto(run);
      // OK takes both away; a close now closes
      await d.findElement(By.css('#sheetEsito .sh-f .btn-p')).click();
      const via = await comeSiVede(d);
      assert.equal(via.rimasta, null, `${tema}: the line went with the sheet`);
      chiediChiusura();
      assert.equal((await run.esito(30000)).status, 0);
    } finally {
      await run.fine();
    }
  }
  console.log(`screenshots in ${FOTO}`);
});
