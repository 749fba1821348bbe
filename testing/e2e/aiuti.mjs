// Helpers of the end-to-end suite: a private home and data folder per run,
// the program started through WebKitWebDriver (wrapped so its exit status
// and standard error are kept), and calls into the page.
//
// Every run is bounded: the driver and all it starts (the program, its web
// and network processes, a program that started itself again) live in a
// process group of their own, which `fine()` ends whatever state they are
// in, as does this process when it exits; a driver command that gets no
// answer fails after COMANDO_MS instead of waiting for ever.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const PROGRAMMA = process.env.QL_PROGRAMMA;
export const PROGRAMMA_E2E = process.env.QL_PROGRAMMA_E2E;
const DRIVER = process.env.QL_WEBKIT_DRIVER || 'WebKitWebDriver';

// A run's folders hold whole libraries, up to a few hundred megabytes
// each, so they go when the process ends well; after a failure they stay
// for a look, and are named. Screenshots always stay: they are there to be
// looked at.
const temporanee = [];

export function cartellaTemporanea() {
  const cartella = fs.mkdtempSync(path.join(os.tmpdir(), 'ql-e2e-'));
  temporanee.push(cartella);
  return cartella;
}

// Where a test file puts its screenshots: QL_FOTO, or a folder of its own
// that is kept.
export function cartellaFoto() {
  return process.env.QL_FOTO || fs.mkdtempSync(path.join(os.tmpdir(), 'ql-foto-'));
}

function togliTemporanee(codice) {
  if (temporanee.length === 0) return;
  if (codice !== 0) {
    process.stderr.write(`kept for a look: ${temporanee.join(' ')}\n`);
    return;
  }
  for (const cartella of temporanee) {
    try {
      fs.rmSync(cartella, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      // left behind: a process of the run may still be writing in it
    }
  }
}

// The environment of a run whose home and library live in `cartella`.
export function ambiente(cartella, extra = {}) {
  return {
    ...process.env,
    HOME: cartella,
    LOCALAPPDATA: path.join(cartella, 'lad'),
    XDG_DATA_HOME: path.join(cartella, 'xdg'),
    ...extra,
  };
}

export function cartellaLibreria(cartella) {
  return path.join(cartella, 'lad', 'Narv', 'Quiverel Librarian');
}

function portaLibera() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

// Longer than any command of the suite takes (the longest script waits
// two minutes for the instrument), short enough to leave a test file
// within its own bound.
const COMANDO_MS = 240000;
// How long a driver has to end by itself before it and its group are killed.
const FINE_MS = 3000;

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// The process groups started and not yet ended: what this process leaves
// behind when it exits, however it exits, is killed with it.
const gruppi = new Set();
const fermaTutti = () => {
  for (const g of gruppi) segnalaGruppo(g, 'SIGKILL');
};
process.on('exit', fermaTutti);
// After the groups are killed, so that none of them writes in a folder
// being removed.
process.on('exit', (codice) => togliTemporanee(codice));
for (const [segnale, codice] of [['SIGTERM', 143], ['SIGINT', 130]]) {
  process.once(segnale, () => {
    fermaTutti();
    process.exit(codice);
  });
}

function segnalaGruppo(pid, segnale) {
  try {
    process.kill(-pid, segnale);
  } catch {
    // the whole group is gone already
  }
}

// Starts `comando` as the leader of a process group of its own; the group
// counts as started until fermaGruppo has ended it.
export function avviaInGruppo(comando, argomenti, opzioni) {
  const p = spawn(comando, argomenti, { ...opzioni, detached: true });
  gruppi.add(p.pid);
  p.finito = new Promise((resolve) => p.on('exit', (codice, segnale) => resolve({ codice, segnale })));
  p.unref();
  return p;
}

// Ends the group of `p`: asked to end, then killed, leader and all.
export async function fermaGruppo(p) {
  if (!gruppi.has(p.pid)) return;
  segnalaGruppo(p.pid, 'SIGTERM');
  await Promise.race([p.finito, pausa(FINE_MS)]);
  segnalaGruppo(p.pid, 'SIGKILL');
  gruppi.delete(p.pid);
}

// The driver's HTTP client, each command bounded.
function clienteConLimite(url) {
  const client = new HttpClient(url);
  return {
    send(richiesta) {
      let timer;
      const limite = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(
          `WebKitWebDriver did not answer ${richiesta.method} ${richiesta.path} within ${COMANDO_MS / 1000} s`)), COMANDO_MS);
      });
      return Promise.race([client.send(richiesta), limite]).finally(() => clearTimeout(timer));
    },
  };
}

// A wait for something that comes by itself (a sheet, an answer, a redraw)
// fails only when it never comes: its bound guards against a hang, and is
// never below this, however quick the thing is on a quiet machine (a busy
// one takes seconds for what takes milliseconds here). A longer bound
// stands as given. What must NOT happen within a time is not waited for
// with attendi.
export const ATTESA_MINIMA_MS = 60000;

async function attendi(condizione, ms, cosa) {
  return attendiEntro(condizione, Math.max(Number(ms) || 0, ATTESA_MINIMA_MS), cosa);
}

async function attendiEntro(condizione, ms, cosa) {
  const fine = Date.now() + ms;
  for (;;) {
    const v = await condizione();
    if (v) return v;
    if (Date.now() > fine) throw new Error(`timed out waiting for ${cosa}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// How far the long work on screen has got, as the page draws it: the
// reading's bar, the working overlay's phase and bar, the firmware wizard's
// steps and counts. Elapsed seconds are left out: they move when nothing
// else does. The overlay keeps its last phase and bar once hidden, so a
// hidden one is named as such: a wait for a result that never came is not
// then read as work stuck in that phase.
const AVANZAMENTO = `const velo = document.getElementById('lavoro');
  return JSON.stringify([
  document.getElementById('barraI')?.style.width,
  ...(velo && !velo.hidden
    ? [document.getElementById('lavoroBarra')?.style.width, document.getElementById('lavoroFase')?.textContent]
    : ['no working overlay']),
  [...document.querySelectorAll('#fwPassi .passo-s, #fwPassi .passo-n2')].map((e) => e.textContent)]);`;

// Long work can draw nothing for a long while and still be moving: the
// Set Lists' step is ten TRIVO runs under one phase, each a process to
// start, which a machine busy several times over makes take minutes.
const LAVORO_FERMO_MS = 180000;

// Waits for `condizione` through long work whose progress the page draws
// (a reading, a write, a verification, an installation): a busy machine
// does it slowly, in a time no bound can foresee, so the wait fails only
// when `ms` (never less than the bound above) pass without any progress,
// which a hang still is.
export async function attendiLavoro(driver, condizione, ms, cosa) {
  let visto = null;
  let da = Date.now();
  return attendiEntro(async () => {
    const v = await condizione();
    if (v) return v;
    const ora = await nellaPagina(driver, AVANZAMENTO);
    if (ora !== visto) {
      visto = ora;
      da = Date.now();
    } else if (Date.now() - da > Math.max(ms, LAVORO_FERMO_MS)) {
      throw new Error(`timed out waiting for ${cosa}: no progress for ${Math.round((Date.now() - da) / 1000)} s at ${ora}`);
    }
    return false;
  }, Infinity, cosa);
}

// Runs the program with --automation under WebKitWebDriver, with `extra`
// added to its environment. `fine()` ends the session and answers the
// program's exit status and standard error (status null when the program
// was still running and had to be stopped).
export async function avvia(binario, cartella, extra = {}) {
  const registro = fs.mkdtempSync(path.join(cartella, 'run-'));
  const involucro = path.join(registro, 'programma.sh');
  fs.writeFileSync(involucro,
    '#!/bin/sh\n"$QL_BIN" "$@" 2>"$QL_REGISTRO/stderr"\necho $? >"$QL_REGISTRO/status"\n',
    { mode: 0o755 });
  const porta = await portaLibera();
  const driverProc = avviaInGruppo(DRIVER, [`--port=${porta}`, '--host=127.0.0.1'], {
    env: ambiente(cartella, { ...extra, QL_BIN: binario, QL_REGISTRO: registro }),
    stdio: 'ignore',
  });
  let driver;
  try {
    const url = `http://127.0.0.1:${porta}`;
    await attendi(async () => {
      try {
        const r = await fetch(`${url}/status`);
        return r.ok;
      } catch {
        return false;
      }
    }, 60000, 'WebKitWebDriver');
    driver = await WebDriver.createSession(new Executor(clienteConLimite(url)), {
      'webkitgtk:browserOptions': { binary: involucro, args: ['--automation'] },
    });
    // The page loads once the start-up hook has run; wait for it.
    await attendi(async () => {
      const url = await driver.getCurrentUrl();
      return url.startsWith('quiverel://localhost/') &&
        (await driver.executeScript('return document.readyState;')) === 'complete';
    }, 90000, 'the page to load');
  } catch (e) {
    await fermaGruppo(driverProc);
    throw e;
  }
  const statusFile = path.join(registro, 'status');
  return {
    driver,
    // Also asked with a short `ms` by a test that the program is still
    // running that long after a gesture, so the bound is taken as given.
    async esito(ms = 60000) {
      await attendiEntro(() => fs.existsSync(statusFile), ms, 'the program to end');
      return {
        status: Number(fs.readFileSync(statusFile, 'utf8').trim()),
        stderr: fs.readFileSync(path.join(registro, 'stderr'), 'utf8'),
      };
    },
    // The processes of the run still alive (zombies left out), by name as
    // the system shortens it: 'WebKitWebProces', 'quiverel-librar'…
    processi() {
      return execFileSync('ps', ['-eo', 'pgid=,stat=,comm='], { encoding: 'utf8' }).split('\n')
        .map((r) => r.trim().split(/\s+/))
        .filter(([g, st]) => Number(g) === driverProc.pid && st && !st.startsWith('Z'))
        .map(([, , ...comando]) => comando.join(' '));
    },
    async fine() {
      try {
        // A program that started again has left the session behind: do not
        // wait for it forever.
        await Promise.race([driver.quit(), pausa(20000)]);
      } catch {
        // the program may already be gone
      }
      // Whatever is left of the run (a program that did not end, a web
      // process still busy) goes with the driver.
      await fermaGruppo(driverProc);
    },
  };
}

// A copy of the program (`binario`, the program itself unless said) with
// the TRIVO stand-in in a folder `trivo` next to it, where the program looks
// for TRIVO; the stand-in keeps its state in a fresh folder that
// QL_TRIVO_STATE then names. Answers {programma, stato}.
export function programmaConTrivo(standin, binario = PROGRAMMA) {
  const cartella = cartellaTemporanea();
  const programma = path.join(cartella, 'quiverel-librarian');
  fs.copyFileSync(binario, programma);
  fs.chmodSync(programma, 0o755);
  fs.mkdirSync(path.join(cartella, 'trivo'));
  fs.copyFileSync(standin, path.join(cartella, 'trivo', 'quiverel'));
  fs.chmodSync(path.join(cartella, 'trivo', 'quiverel'), 0o755);
  const stato = path.join(cartella, 'state');
  fs.mkdirSync(stato);
  process.env.QL_TRIVO_STATE = stato;
  return { programma, stato };
}

// Runs the program as `avvia` does in the light or the dark desktop theme,
// at the default window size, and waits for the page to have started.
export async function avviaNelTema(binario, cartella, tema = 'light') {
  const prima = process.env.GTK_THEME;
  if (tema === 'dark') process.env.GTK_THEME = 'Adwaita:dark';
  let run;
  try {
    run = await avvia(binario, cartella);
  } finally {
    if (prima === undefined) delete process.env.GTK_THEME;
    else process.env.GTK_THEME = prima;
  }
  await run.driver.manage().window().setRect({ width: 1180, height: 760 });
  await attendi(() => nellaPagina(run.driver, 'return typeof avvio === "function" && TAG.length > 0;'),
    30000, 'the page to start');
  return run;
}

// Closes the window as a user does, so that local storage is kept; answers
// the program's exit status.
export async function chiudiFinestra(run) {
  await run.driver.close();
  const { status } = await run.esito();
  await run.fine();
  return status;
}

// Runs the program without a driver and waits for it to end.
export function esegui(binario, env, ms = 60000, argomenti = []) {
  return new Promise((resolve, reject) => {
    const p = spawn(binario, argomenti, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    p.stderr.on('data', (d) => { stderr += d; });
    const t = setTimeout(() => {
      p.kill('SIGKILL');
      reject(new Error('the program did not end'));
    }, ms);
    p.on('exit', (status) => {
      clearTimeout(t);
      resolve({ status, stderr });
    });
  });
}

// The page of the run whose driver `driver()` answers at the time of each
// call (a test starts the program again and again under one set of names):
// js runs code there as nellaPagina does; $ finds an element; testo and
// html read one by id; visibile says whether it shows; tasti presses keys
// wherever the focus is.
export function comandiDellaPagina(driver) {
  const js = (codice, ...args) => nellaPagina(driver(), codice, ...args);
  return {
    js,
    $: (sel) => driver().findElement(By.css(sel)),
    testo: (id) => js(`return document.getElementById("${id}").textContent;`),
    html: (id) => js(`return document.getElementById("${id}").innerHTML;`),
    visibile: (id) => js(`return !document.getElementById("${id}").hidden;`),
    tasti: (...k) => driver().actions().sendKeys(...k).perform(),
  };
}

// The ids of the running processes whose program is `binario`: a test that
// signals the program runs a copy of its own, told from any other test's.
export function processiDi(binario) {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((n) => {
    try {
      return fs.readlinkSync(`/proc/${n}/exe`) === binario;
    } catch {
      return false;
    }
  }).map(Number);
}

// invoke() from the page; answers {ok, valore} or {ok: false, errore}.
export function chiama(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    'const cb = arguments[arguments.length - 1];' +
    'window.chiama(arguments[0], arguments[1]).then(cb);', cmd, args);
}

// The page's modules at the paths the program serves them.
const MODULI_PAGINA = fs.readdirSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui', 'moduli'))
  .filter((f) => f.endsWith('.js')).sort().map((f) => `/moduli/${f}`);

// Runs `codice` in the page as a function body (`arguments` are `args`,
// `return` answers, a returned promise is awaited) with the page's names in
// scope: every module's exports, and every field of the page state, which an
// assignment sets. import() reaches the very module instances the page runs
// on. A module the program does not serve (an older build, which the page
// benchmark compares against) is left out. A throw in the page rejects here.
export async function nellaPagina(driver, codice, ...args) {
  const r = await driver.executeAsyncScript(`
    const fine = arguments[arguments.length - 1];
    const argomenti = Array.prototype.slice.call(arguments, 0, -1);
    Promise.all(${JSON.stringify(MODULI_PAGINA)}.map((m) => import(m).catch(() => ({})))).then((spazi) => {
      const esportati = new Map();
      for (const ns of spazi) for (const k of Object.keys(ns)) esportati.set(k, ns);
      const stato = esportati.get('stato').stato;
      const pagina = new Proxy(Object.create(null), {
        has: (_, k) => typeof k === 'string' && (esportati.has(k) || Object.hasOwn(stato, k)),
        get: (_, k) => (esportati.has(k) ? esportati.get(k)[k] : stato[k]),
        set: (_, k, v) => { stato[k] = v; return true; },
      });
      const corpo = function () {
        with (pagina) {
          ${codice}
        }
      };
      return corpo.apply(window, argomenti);
    }).then((v) => fine({ ok: true, v }), (e) => fine({ ok: false, e: String(e && e.stack ? e.stack : e) }));`,
  ...args);
  if (!r.ok) throw new Error(`in the page: ${r.e}`);
  return r.v === undefined ? null : r.v;
}

// What the page's cached-reading step does once a board is known, with the
// instrument connected and its firmware handled as the polling leaves them.
// There is no instrument here, so the poll is held as it is while the
// instrument is busy: it would otherwise say so and hide the rows. Held so,
// the instrument also refuses every job a gesture would start; a test that
// starts one lets go of it for that job (see conStrumentoLibero).
// Answers {ok, fotografia, righe} (righe: how many rows) or {ok: false, e}.
// The page state of a board on the cable whose firmware is handled, held
// by the test ('prova') as a job holds it.
const STRUMENTO_TENUTO = `
  strumentoInUso = 'prova';
  scollegato = false; fwInCorso = false; fwIgnoto = false; fwRinunciato = false; fwErrore = null;
  fwVersione = FW_MINIMO;`;

export function caricaCache(driver, serie) {
  return nellaPagina(driver, `
    const [serie] = arguments;
    ${STRUMENTO_TENUTO}
    return invoke('ricorda_unita', { serie })
      .then(() => invoke('carica_cache'))
      .then(async (answer) => {
        if (answer === null) return { ok: false, e: 'no cached reading' };
        righeQvr = answer.righe;
        await aggiorna();
        return { ok: true, fotografia: answer.fotografia, righe: answer.righe.length };
      }, (e) => ({ ok: false, e: String(e) }));`, serie);
}

// Runs `codice` in the page as nellaPagina does, with the hold caricaCache
// put on the instrument let go, and takes it back as soon as what `codice`
// answers has settled: the job it starts takes the instrument in that very
// script, so the poll finds it held throughout.
export function conStrumentoLibero(driver, codice, ...args) {
  return nellaPagina(driver, `
    strumentoInUso = null;
    const fatto = (function () { ${codice} }).apply(this, arguments);
    const riprendi = () => { if (strumentoInUso === null) strumentoInUso = 'prova'; };
    return Promise.resolve(fatto).finally(riprendi);`, ...args);
}

// Every row of list `lista` (an id) in display order, each brought into the
// document by scrolling to it, as drawn: {slot, classi, etichetta, nome, tags}.
// Lists hold only the rows near their viewport, so a test reaches the others
// this way; the list is left scrolled back to where it was.
export function righeDellaLista(driver, lista) {
  return nellaPagina(driver, `
    const el = document.getElementById(arguments[0]);
    const prima = el.scrollTop;
    const righe = chiaviDi(el).map((k) => {
      const r = mostraRiga(el, k);
      if (!r) return { slot: k, assente: true };
      return {
        slot: r.dataset.slot,
        classi: [...r.classList],
        etichetta: r.querySelector('.slot')?.textContent ?? null,
        nome: r.querySelector('.nm')?.textContent ?? null,
        tags: [...r.querySelectorAll('.tagcol .tag')].map((t) => t.textContent),
      };
    });
    el.scrollTop = prima;
    el.dispatchEvent(new Event('scroll'));
    return righe;`, lista);
}

// Replaces the whole text of field `campo` by the keys `tasti` (Enter may
// end them). WebKitWebDriver holds a chord's modifier until the command
// ends, so select-all is a command of its own: in the same command Control
// would stay down over every key after it.
export async function riscrivi(campo, ...tasti) {
  await campo.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await campo.sendKeys(Key.BACK_SPACE, ...tasti);
}

// A first start proposes a working folder in its own sheet; a test that
// does not need one closes it with Escape, as a user may.
export async function lasciaSenzaCartella(driver) {
  await attendi(() => nellaPagina(driver, 'return !document.getElementById("sheetCartella").hidden;'), 30000, 'the folder sheet');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await attendi(() => nellaPagina(driver, 'return document.getElementById("dim").hidden;'), 5000, 'the sheet to close');
}

// The first start's folder question answered with Escape where it is still
// open, as a user does before reaching the rows behind it.
export async function senzaDomandaCartella(driver) {
  if (await nellaPagina(driver, 'return !document.getElementById("sheetCartella").hidden;')) await lasciaSenzaCartella(driver);
}

// The sizes the screenshots are taken at: the default window and the minimum.
export const DIMENSIONI = [[1180, 760], [940, 560]];

// Screenshots of the window at each size, as `{nome}-{w}x{h}.png` in
// `cartella`; the window goes back to its default size.
export async function fotografaAlleDimensioni(driver, cartella, nome) {
  for (const [w, h] of DIMENSIONI) {
    await driver.manage().window().setRect({ width: w, height: h });
    await new Promise((r) => setTimeout(r, 300));
    fs.writeFileSync(path.join(cartella, `${nome}-${w}x${h}.png`), await driver.takeScreenshot(), 'base64');
  }
  await driver.manage().window().setRect({ width: 1180, height: 760 });
}

// The verbs of the TRIVO stand-in's runs so far, in order, from the log it
// keeps in its state folder.
export function corseDiTrivo(statoTrivo) {
  const f = path.join(statoTrivo, 'runs.log');
  return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((r) => r.split('\t')[0]) : [];
}

const visibileNellaPagina = (driver, id) => nellaPagina(driver, `return !document.getElementById("${id}").hidden;`);
const testoNellaPagina = (driver, id) => nellaPagina(driver, `return document.getElementById("${id}").textContent;`);

// The result sheet's title and text, once it shows: results mostly end
// long work, so `ms` passes without progress before the wait fails.
export async function esitoDelFoglio(driver, cosa, ms) {
  await attendiLavoro(driver, () => visibileNellaPagina(driver, 'sheetEsito'), ms, cosa);
  return { titolo: await testoNellaPagina(driver, 'esitoTitolo'), testo: await testoNellaPagina(driver, 'esitoTesto') };
}

// Counts, from the first call on, the clicks that reach the Sync button
// while it is on: the clicks its own handler acts on.
const CLIC_SYNC_PRESI = `
  if (window.__clicSyncPresi === undefined) {
    window.__clicSyncPresi = 0;
    document.addEventListener('click', (e) => {
      const b = document.getElementById('btnSync');
      if (e.target instanceof Node && b.contains(e.target) && !b.disabled) window.__clicSyncPresi += 1;
    }, true);
  }
  return window.__clicSyncPresi;`;

// The Sync button, clicked as a user does once it can be pressed: it stays
// off while another job holds the instrument or the page is still taking
// in a reading, and a click on it then does nothing. A poll can start such
// a job (asking a board it has just found for its firmware or its Program)
// between the look that finds the button on and the click, which then does
// nothing: as a user who sees the button grey, this presses it again once
// it is back, until a click is taken.
export async function premiSync(driver, ms = 60000) {
  for (;;) {
    await attendi(() => nellaPagina(driver, 'return !document.getElementById("btnSync").disabled;'), ms,
      'the Sync button to be enabled');
    const presi = await nellaPagina(driver, CLIC_SYNC_PRESI);
    await driver.findElement(By.id('btnSync')).click();
    if ((await nellaPagina(driver, CLIC_SYNC_PRESI)) > presi) return;
  }
}

// The Sync button pressed as a user does on a page whose instrument is the
// cached reading caricaCache put there, with nothing on the cable: the hold
// is let go just before the press. A poll in between finds the cable empty,
// marks the instrument gone and greys the button for good; the cached
// instrument and its hold are then put back as caricaCache left them, and
// the button pressed again.
export async function premiSyncSulleRigheInCache(driver, tentativi = 8) {
  for (let i = 0; i < tentativi; i += 1) {
    await nellaPagina(driver, `
      ${STRUMENTO_TENUTO}
      disegna();
      lasciaStrumento('prova');`);
    const presi = await nellaPagina(driver, CLIC_SYNC_PRESI);
    if (await nellaPagina(driver, 'return !document.getElementById("btnSync").disabled;')) {
      await driver.findElement(By.id('btnSync')).click();
      if ((await nellaPagina(driver, CLIC_SYNC_PRESI)) > presi) return;
    }
  }
  throw new Error(`the Sync button did not take a press in ${tentativi} attempts`);
}

// Rows `righe` put on the instrument pane as a reading of an instrument on
// the cable leaves them (the pane shows rows only then; the test holds the
// instrument, as caricaCache does, so that no poll finds the cable empty),
// then row `slot` clicked, as a user chooses a row, and Ctrl+`tasto`
// pressed on it (T for its Tags, M to move it). senzaRighe undoes it.
export async function tastoSullaRiga(driver, righe, slot, tasto) {
  await nellaPagina(driver, `
    ${STRUMENTO_TENUTO}
    righeQvr = arguments[0];
    disegna();
    mostraRigaDi("listaQvr", arguments[1]);`, righe, slot);
  await driver.findElement(By.css(`#listaQvr .row[data-slot="${slot}"]`)).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(tasto).keyUp(Key.CONTROL).perform();
}

// The page as it is with nothing on the cable, after tastoSullaRiga: no
// rows, the instrument let go and gone (as the next poll finds it).
export function senzaRighe(driver) {
  return nellaPagina(driver, 'righeQvr = []; selezione = new Set(); ancora = null; scollegato = true; lasciaStrumento("prova");'
    + ' disegna();');
}

// Closes the result sheet with its button, as a user does.
export async function chiudiIlFoglioEsito(driver) {
  await driver.findElement(By.css('#sheetEsito .sh-f .btn-p')).click();
  await attendi(async () => !(await visibileNellaPagina(driver, 'sheetEsito')), 5000, 'the result to close');
}

export { attendi };
