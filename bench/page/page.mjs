// Page benchmark: the real program under Xvfb with a prepared 500-slot
// library, driven through WebKitWebDriver with real key presses, clicks and
// scrolling. Each figure is a median over RIPETIZIONI runs, in ms, from the
// event to the next painted frame unless said otherwise; `keystroke_ms` last.
//
// Run by hand: build/bench/page_bench (which sets the paths below).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  PROGRAMMA, attendi, avvia, caricaCache, cartellaLibreria, cartellaTemporanea, lasciaSenzaCartella, nellaPagina,
} from '../../testing/e2e/aiuti.mjs';
import { mediana, ms, raster } from '../misure.mjs';

const E2E = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'testing', 'e2e');
const { By, Key } = createRequire(path.join(E2E, 'package.json'))('selenium-webdriver');

const PREPARA = process.env.QL_PREPARA;
const SERIE = 'QV7F3A21B9';
const SLOT = 500;
const RIPETIZIONI = Number(process.env.QL_RIPETIZIONI || 20);
const RISCALDO = 3;
// At 60 Hz a frame comes every 16.7 ms, which performance.now() (1 ms steps
// here) shows as 16 or 17; an interval of one and a half frames or more
// means a frame was missed.
const FOTOGRAMMA_SALTATO = 25;

// Times in the page: from an event caught before the page's own handlers
// (capture phase on the window) to the first frame painted after it
// (a timer queued from the next animation frame runs once that frame is
// drawn). Frame intervals are kept to find the longest one while scrolling.
const STRUMENTI = `
  if (window.__banco) return;
  const b = { tempi: [], fotogrammi: [], ascolta: null };
  window.__banco = b;
  b.dipinto = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  for (const tipo of ['input', 'click', 'scroll']) {
    window.addEventListener(tipo, () => {
      if (b.ascolta !== tipo) return;
      b.ascolta = null;
      const t0 = performance.now();
      b.inizio = { tipo, t0 };
      b.dipinto().then(() => b.tempi.push(performance.now() - t0));
    }, { capture: true });
  }
  // The page's own handlers run on the field or the strip, before the event
  // bubbles up to the window: from capture to here is the page's script.
  b.script = { input: [], click: [] };
  for (const tipo of ['input', 'click']) {
    window.addEventListener(tipo, (e) => {
      if (b.inizio?.tipo !== tipo) return;
      if (e.target?.id === '__bancoCampo') {
        b.inizio = null;
        return;
      }
      b.script[tipo].push(performance.now() - b.inizio.t0);
      b.inizio = null;
    });
  }
  let ultimo = null;
  const giro = (t) => {
    if (ultimo !== null) b.fotogrammi.push(t - ultimo);
    ultimo = t;
    requestAnimationFrame(giro);
  };
  requestAnimationFrame(giro);`;

const pausa = (t) => new Promise((r) => setTimeout(r, t));

let d;
const js = (codice, ...args) => nellaPagina(d, codice, ...args);

// Arms the catcher for one event of `tipo`, runs the gesture, answers the
// time measured for it.
async function tempoDi(tipo, gesto) {
  const prima = await js('__banco.ascolta = arguments[0]; return __banco.tempi.length;', tipo);
  await gesto();
  await attendi(() => js('return __banco.tempi.length > arguments[0];', prima), 10000, `a ${tipo} event`);
  const t = await js('return __banco.tempi[arguments[0]];', prima);
  // A frame's worth of chance in the pause: the next gesture comes at any
  // point of a frame, not at one that the steps of the loop happen to keep.
  await pausa(60 + Math.random() * 17);
  return t;
}

async function ripeti(gesto) {
  const tempi = [];
  for (let i = 0; i < RISCALDO + RIPETIZIONI; i++) {
    const t = await gesto(i);
    if (i >= RISCALDO) tempi.push(t);
  }
  return tempi;
}

// A draw in which every row in view is new: the rows in slot order and in
// reverse order, in turn (a list that kept rows already drawn would otherwise
// be timed doing nothing).
async function disegnoPieno() {
  await js('__banco.righe = righeQvr;');
  const tempi = await ripeti((i) => js(`
    righeQvr = arguments[0] % 2 ? __banco.righe.slice().reverse() : __banco.righe;
    const t0 = performance.now();
    disegna();
    void document.body.offsetHeight;
    const t1 = performance.now();
    return __banco.dipinto().then(() => [t1 - t0, performance.now() - t0]);`, i));
  await js('righeQvr = __banco.righe; disegna();');
  return tempi;
}

// The floor of a keystroke: the same keystrokes in a bare field that the
// benchmark adds over the page and that no handler of the page listens to,
// what input to painted costs here with no work of the page (the wait for
// the next frame and painting the field). They take turns with the search's
// own, so that both meet the machine in the same state and their ratio does
// not carry what the machine did between two phases of the run.
async function tasto() {
  await js(`
    const f = document.createElement('input');
    f.id = '__bancoCampo';
    f.style.cssText = 'position:fixed;left:8px;bottom:8px;width:160px;z-index:9999';
    document.body.append(f);`);
  const campo = await d.findElement(By.css('#__bancoCampo'));
  const cerca = await d.findElement(By.css('#cerca'));
  const righe = () => js('return document.getElementById("cntQvr").textContent;');
  const avanti = [];
  const indietro = [];
  const nudo = [];
  let conto = '';
  for (let i = 0; i < RISCALDO + RIPETIZIONI; i++) {
    const na = await tempoDi('input', () => campo.sendKeys('a'));
    const nb = await tempoDi('input', () => campo.sendKeys(Key.BACK_SPACE));
    const a = await tempoDi('input', () => cerca.sendKeys('a'));
    conto = await righe();
    const b = await tempoDi('input', () => cerca.sendKeys(Key.BACK_SPACE));
    if (i >= RISCALDO) {
      avanti.push(a);
      indietro.push(b);
      nudo.push(na, nb);
    }
  }
  await js('document.getElementById("__bancoCampo").remove();');
  return { avanti, indietro, nudo, conto };
}

async function filtro() {
  const chip = () => d.findElement(By.css('#filtriQvr [data-ftag]'));
  const nome = await (await chip()).getAttribute("data-ftag");
  const tempi = await ripeti(async () => {
    const on = await tempoDi('click', async () => (await chip()).click());
    const off = await tempoDi('click', async () => (await chip()).click());
    return [on, off];
  });
  return { nome, tempi: tempi.flat() };
}

// One page down over the instrument list, from a different depth each time,
// so every step draws rows not seen before. The page scrolls itself
// (scrollBy): WebKitWebDriver's wheel input moves a list only once per
// session, and the page's keys will take PageDown for the selection.
async function scorrimento() {
  const pagina = await js('return document.getElementById("listaQvr").clientHeight;');
  const tempi = [];
  const peggiori = [];
  let saltati = 0;
  let fotogrammiTutti = 0;
  for (let i = 0; i < RISCALDO + RIPETIZIONI; i++) {
    await js('document.getElementById("listaQvr").scrollTop = arguments[0] * arguments[1];', i % 20, pagina);
    await pausa(80);
    const inizio = await js('return __banco.fotogrammi.length;');
    const t = await tempoDi('scroll', () => js('document.getElementById("listaQvr").scrollBy(0, arguments[0]);', pagina));
    await pausa(200);
    const fotogrammi = await js('return __banco.fotogrammi.slice(arguments[0]);', inizio);
    if (i >= RISCALDO) {
      tempi.push(t);
      peggiori.push(Math.max(0, ...fotogrammi));
      saltati += fotogrammi.filter((f) => f > FOTOGRAMMA_SALTATO).length;
      fotogrammiTutti += fotogrammi.length;
    }
  }
  await js('document.getElementById("listaQvr").scrollTop = 0;');
  return { tempi, peggiori, saltati, fotogrammiTutti };
}

// The longest frame of a window as long as a page step's, with nothing
// scrolled or drawn: what the machine's own scheduling adds to any frame
// here, the floor of scroll_longest_frame_ms.
async function quiete() {
  const peggiori = [];
  for (let i = 0; i < RISCALDO + RIPETIZIONI; i++) {
    await pausa(80);
    const inizio = await js('return __banco.fotogrammi.length;');
    await pausa(200);
    const fotogrammi = await js('return __banco.fotogrammi.slice(arguments[0]);', inizio);
    if (i >= RISCALDO) peggiori.push(Math.max(0, ...fotogrammi));
  }
  return peggiori;
}

// An edit the engine answers with every row, taken back after: the time is
// from the answer to the painted redraw (aggiorna: balance, Undo items, draw).
async function modifica() {
  return ripeti((i) => js(`
    const [nome] = arguments;
    return invoke('rinomina', { slot: 3, nome }).then((righe) => {
      const t0 = performance.now();
      return aggiorna(righe).then(() => __banco.dipinto()).then(() => performance.now() - t0);
    });`, `Bench ${i}`));
}

async function main() {
  if (!PREPARA) throw new Error('QL_PREPARA names the library preparer');
  const cartella = cartellaTemporanea();
  execFileSync(PREPARA, [cartellaLibreria(cartella), SERIE, String(SLOT)], { encoding: 'utf8' });
  const run = await avvia(PROGRAMMA, cartella);
  d = run.driver;
  try {
    await attendi(() => js('return typeof avvio === "function" && TAG.length > 0;'), 30000, 'the page to start');
    await lasciaSenzaCartella(d);
    const c = await caricaCache(d, SERIE);
    if (!c.ok || c.righe !== SLOT) throw new Error(`cached reading: ${JSON.stringify(c)}`);
    await js(STRUMENTI);
    await pausa(500);

    const disegni = await disegnoPieno();
    const k = await tasto();
    const f = await filtro();
    const script = await js('return __banco.script;');
    const s = await scorrimento();
    const q = await quiete();
    const e = await modifica();
    const elementi = await js('return document.querySelectorAll("#listaQvr *, #listaLoc *").length;');

    console.log(`rows ${SLOT}, elements in both lists ${elementi}, runs ${RIPETIZIONI}, raster ${raster()}`);
    console.log(`draw_ms ${ms(mediana(disegni.map((x) => x[0])))}`);
    console.log(`draw_painted_ms ${ms(mediana(disegni.map((x) => x[1])))}`);
    console.log(`filter_click_ms ${ms(mediana(f.tempi))}  (chip ${f.nome})`);
    console.log(`filter_click_script_ms ${ms(mediana(script.click))}  (the page's click handler)`);
    console.log(`scroll_page_ms ${ms(mediana(s.tempi))}`);
    // The longest frame of each page step (the rows of the margins go in
    // after the scroll's own frame), as a median, and the worst of all.
    console.log(`scroll_longest_frame_ms ${ms(mediana(s.peggiori))}`);
    console.log(`scroll_longest_frame_floor_ms ${ms(mediana(q))}  (the same window with nothing scrolled)`);
    console.log(`scroll_worst_frame_ms ${ms(Math.max(...s.peggiori))}`);
    console.log(`scroll_missed_frames ${s.saltati} of ${s.fotogrammiTutti}  (intervals over ${FOTOGRAMMA_SALTATO} ms)`);
    console.log(`edit_redraw_ms ${ms(mediana(e))}`);
    console.log(`keystroke_back_ms ${ms(mediana(k.indietro))}`);
    console.log(`keystroke_floor_ms ${ms(mediana(k.nudo))}  (a bare field, no page work, in turns with the search)`);
    console.log(`keystroke_script_ms ${ms(mediana(script.input))}  (the page's input handler, both ways)`);
    console.log(`search after one keystroke: ${k.conto}`);
    console.log(`keystroke_ms ${ms(mediana(k.avanti))}  (${(mediana(k.avanti) / mediana(k.nudo)).toFixed(2)}x the bare field)`);
  } finally {
    await run.fine();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
