// Loads the real page, app.js and every module of moduli/, as ES modules
// into a fresh V8 context with a small stand-in for the browser: elements
// remember what is written to them and absorb every other call, timers never
// fire, and local storage can be made to throw. Needs node's
// --experimental-vm-modules.
//
// A test sees the page as one scope: every module's top-level names and
// every field of the page state by name, so `run('LIMITI = x')` sets the
// state's field and `ctx.disegna()` calls the drawing module's function.
//
// The hook to a module's internals, the tests' only one: each module is
// loaded here with one line added at its end, `export { … }` naming every
// top-level function, class, const and let it does not export itself, so
// that a test reaches what the module keeps to itself without the module
// exporting it. A name two modules use is reached as
// `interni('moduli/x.js').nome`; the scope refuses it. The page the program
// serves carries none of this: its modules export only what other modules
// import (test/esportati.mjs, ui.exports).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterEach } from 'node:test';
import { ListaFinta, template } from './lista-finta.mjs';

const qui = path.dirname(fileURLToPath(import.meta.url));
const UI = path.join(qui, '..');
const INGRESSO = path.join(UI, 'app.js');
const MODULI = fs.readdirSync(path.join(UI, 'moduli')).filter((f) => f.endsWith('.js')).sort()
  .map((f) => path.join(UI, 'moduli', f));
const DICHIARATO = /^(?:export\s+)?(?:async\s+)?(?:function\*?|const|let|var|class)\s+(\w+)/gm;
const ESPORTATO = /^export\s+(?:async\s+)?(?:function\*?|const|let|var|class)\s+(\w+)/gm;
// The module's text with the hook's line: its own top-level names exported.
function conInterni(testo) {
  const esportati = new Set([...testo.matchAll(ESPORTATO)].map((m) => m[1]));
  const interni = [...testo.matchAll(DICHIARATO)].map((m) => m[1]).filter((n) => !esportati.has(n));
  return interni.length === 0 ? testo : `${testo}\nexport { ${interni.join(', ')} };\n`;
}
const SORGENTI = new Map([INGRESSO, ...MODULI].map((f) => [f, conInterni(fs.readFileSync(f, 'utf8'))]));
const SCOPO = '__paginaDiProva__';

// The skeleton's own facts a test relies on: which elements are sheets, and
// which start hidden, as the browser shows them when the page loads.
const PAGINA = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');
const apertura = (re) => [...PAGINA.matchAll(re)].map((m) => m[1]);
const FOGLI = apertura(/<[a-z]+\s+id="([\w-]+)"\s+class="sheet\b[^"]*"[^>]*>/g);
const NASCOSTI = new Set(apertura(/<[a-z]+\s+id="([\w-]+)"[^>]*\shidden[\s>]/g));

// Anything: callable, any property, iterable as empty, '' as text.
function fantoccio() {
  const f = function () {};
  return new Proxy(f, {
    get(_, k) {
      if (k === Symbol.toPrimitive) return () => '';
      if (k === Symbol.iterator) return function* () {};
      if (k === 'then') return undefined;
      return fantoccio();
    },
    apply: () => fantoccio(),
    construct: () => fantoccio(),
    set: () => true,
  });
}

// The windowed lists get a little real DOM (see lista-finta.mjs).
const LISTE = new Set(['listaQvr', 'listaLoc']);

// What the page writes and the tests read back: unset until written.
const LETTI = new Set(['textContent', 'innerHTML', 'hidden', 'value', 'className', 'disabled', 'title']);

// An element inside the mark-up written into `padre`, found by one
// attribute (`[nome]` or `[nome="valore"]`): its classes and attributes are
// changed in that mark-up, as a browser's innerHTML would then read. Null
// when the mark-up has none.
function nelMarkup(padre, nome, valore) {
  const aperto = new RegExp(`<[a-z]+\\b[^>]*\\s${nome}${valore === undefined ? '(?=[\\s>=])' : `="${valore.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"`}[^>]*>`);
  if (!aperto.test(padre.innerHTML)) return null;
  const cambia = (f) => { padre.innerHTML = padre.innerHTML.replace(aperto, f); };
  const togli = (tag, n) => tag.replace(new RegExp(`\\s${n}(="[^"]*")?(?=[\\s>])`), '');
  const metti = (n, v) => cambia((tag) => togli(tag, n).replace(/>$/, ` ${n}="${v}">`));
  const classi = () => (/\sclass="([^"]*)"/.exec(padre.innerHTML.match(aperto)[0])?.[1] ?? '').split(' ').filter(Boolean);
  return {
    classList: {
      contains: (c) => classi().includes(c),
      toggle(c, si) {
        const ora = classi().filter((x) => x !== c);
        if (si ?? !classi().includes(c)) ora.push(c);
        cambia((tag) => tag.replace(/\sclass="[^"]*"/, ` class="${ora.join(' ')}"`));
      },
    },
    setAttribute: (n, v) => metti(n, v),
    removeAttribute: (n) => cambia((tag) => togli(tag, n)),
  };
}

function elemento(iniziale = {}) {
  const scritto = { ...iniziale };
  const dentro = new Map();
  return new Proxy(scritto, {
    get(t, k) {
      if (k in t) return t[k];
      if (k === 'querySelector') {
        return (sel) => {
          const attributo = /^\[([\w-]+)(?:="([^"]*)")?\]$/.exec(sel);
          if (attributo && typeof t.innerHTML === 'string') return nelMarkup(t, attributo[1], attributo[2]);
          if (!dentro.has(sel)) dentro.set(sel, elemento());
          return dentro.get(sel);
        };
      }
      if (k === 'dataset') {
        t.dataset = {};
        return t.dataset;
      }
      if (LETTI.has(k)) return undefined;
      if (k === Symbol.toPrimitive) return () => '';
      if (k === 'then') return undefined;
      return fantoccio();
    },
    set(t, k, v) { t[k] = v; return true; },
  });
}

// Links and runs the page's modules in `contesto`, the entry first as the
// browser does, then the modules nothing imports yet. Answers the state and
// a map from each exported name to its module's namespace.
async function moduli(contesto) {
  const fatti = new Map();
  const modulo = (file) => {
    if (!SORGENTI.has(file)) throw new Error(`the page imports ${file}, which is not one of its files`);
    if (!fatti.has(file)) {
      fatti.set(file, new vm.SourceTextModule(SORGENTI.get(file),
        { context: contesto, identifier: pathToFileURL(file).href }));
    }
    return fatti.get(file);
  };
  const collega = (specificatore, da) => modulo(fileURLToPath(new URL(specificatore, da.identifier)));
  for (const file of [INGRESSO, ...MODULI]) {
    const m = modulo(file);
    if (m.status === 'unlinked') await m.link(collega);
    if (m.status === 'linked') await m.evaluate();
  }
  const { stato } = modulo(path.join(UI, 'moduli', 'stato.js')).namespace;
  // Each name to its module's namespace: the module that exports it, else
  // the one module that keeps it to itself; null when that is not one.
  const esportati = new Map();
  const perModulo = new Map();
  const voci = new Map();
  for (const file of MODULI) {
    const ns = modulo(file).namespace;
    perModulo.set(path.relative(UI, file).split(path.sep).join('/'), ns);
    const propri = new Set([...fs.readFileSync(file, 'utf8').matchAll(ESPORTATO)].map((m) => m[1]));
    for (const nome of Object.keys(ns)) {
      if (Object.hasOwn(stato, nome)) continue;
      if (!voci.has(nome)) voci.set(nome, []);
      voci.get(nome).push({ ns, esportato: propri.has(nome) });
    }
  }
  for (const [nome, v] of voci) {
    const esportano = v.filter((x) => x.esportato);
    const unico = esportano.length > 0 ? esportano : v;
    esportati.set(nome, unico.length === 1 ? unico[0].ns : null);
  }
  return { stato, esportati, perModulo };
}

// shell: optional {invoke(cmd, args) -> Promise}; storage: Map or 'throws'.
// Every console.error of the pages a test loaded. A test that expects some
// takes them with erroriConsole(); any left over fail the test.
// A step whose command the test's shell does not answer at all (no shell,
// or a table without it) fails with one of these: the test has no interest
// in that step.
const SENZA_RISPOSTA = [/Error: not running inside the app$/, /unknown command \w+$/];
const assente = (a) => {
  const riga = a.join(' ');
  return SENZA_RISPOSTA.some((r) => r.test(riga));
};
const caricate = [];
afterEach(() => {
  const rimasti = caricate.splice(0).flatMap((p) => p.errori.splice(0)).filter((a) => !assente(a));
  if (rimasti.length > 0) {
    throw new Error(`unexpected console.error:\n${rimasti.map((a) => a.join(' ')).join('\n')}`);
  }
});

export async function carica({ shell = null, storage = new Map() } = {}) {
  const elementi = new Map();
  const errori = [];
  caricate.push({ errori });
  // The document's key listeners, for tests that press keys.
  const ascolti = [];
  const perId = (id) => {
    if (!elementi.has(id)) {
      elementi.set(id, LISTE.has(id) ? new ListaFinta() : elemento(NASCOSTI.has(id) ? { hidden: true, id } : { id }));
    }
    return elementi.get(id);
  };
  // A test may put a method of its own on the document.
  const document = new Proxy({}, {
    get(t, k) {
      if (k in t) return t[k];
      if (k === 'getElementById') return perId;
      if (k === 'querySelectorAll') {
        return (sel) => (sel === '.sheet' ? FOGLI.map(perId) : []);
      }
      if (k === 'addEventListener') {
        return (tipo, fn, cattura) => { ascolti.push({ tipo, fn, cattura: cattura === true || Boolean(cattura?.capture) }); };
      }
      if (k === 'createElement') return (nome) => (nome === 'template' ? template() : fantoccio());
      return fantoccio();
    },
  });
  const localStorage = storage === 'throws'
    ? { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } }
    : {
      getItem: (k) => (storage.has(k) ? storage.get(k) : null),
      setItem: (k, v) => { storage.set(k, String(v)); },
    };
  const contesto = {
    document,
    console: { log() {}, warn() {}, error: (...a) => errori.push(a.map(String)) },
    setTimeout: () => 0,
    setInterval: () => 0,
    clearTimeout() {},
    clearInterval() {},
    Element: class {},
    CSS: { escape: (s) => s },
    getComputedStyle: () => fantoccio(),
    addEventListener() {},
  };
  contesto.window = contesto;
  Object.defineProperty(contesto, 'localStorage', {
    get() {
      if (storage === 'throws') throw new Error('denied');
      return localStorage;
    },
  });
  // The shell's events reach the page's listeners when a test emits them.
  const ascoltiShell = [];
  if (shell) {
    contesto.__SHELL__ = {
      core: { invoke: shell.invoke },
      event: { listen(nome, fn) { ascoltiShell.push({ nome, fn }); } },
    };
  }
  vm.createContext(contesto);
  const { stato, esportati, perModulo } = await moduli(contesto);
  const nomina = (k) => typeof k === 'string' && (esportati.has(k) || Object.hasOwn(stato, k));
  const pagina = new Proxy(Object.create(null), {
    has: (_, k) => nomina(k),
    get: (_, k) => {
      if (!esportati.has(k)) return stato[k];
      if (esportati.get(k) === null) throw new Error(`${k} is a name of several modules: reach it as interni('moduli/….js').${k}`);
      return esportati.get(k)[k];
    },
    set: (_, k, v) => {
      if (!Object.hasOwn(stato, k)) return false;
      stato[k] = v;
      return true;
    },
  });
  Object.defineProperty(contesto, SCOPO, { value: pagina });
  // An event of `tipo` on `target` (null: the page itself), as the
  // document's listeners get it: those that capture first, then the
  // others, until one stops it. Answers the event.
  function evento(tipo, { target = null, ...altro } = {}) {
    let fermo = false;
    const ev = {
      type: tipo, target, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false,
      defaultPrevented: false, ...altro,
      preventDefault() { ev.defaultPrevented = true; },
      stopPropagation() { fermo = true; },
      stopImmediatePropagation() { fermo = true; },
    };
    for (const cattura of [true, false]) {
      for (const a of ascolti.filter((x) => x.tipo === tipo && x.cattura === cattura)) {
        if (fermo) return ev;
        a.fn(ev);
      }
    }
    return ev;
  }
  return {
    // The page's names first, then the window's.
    ctx: new Proxy(contesto, {
      get: (t, k) => (nomina(k) ? pagina[k] : t[k]),
      set: (t, k, v) => {
        if (Object.hasOwn(stato, k)) stato[k] = v;
        else t[k] = v;
        return true;
      },
    }),
    // Runs an expression or statements inside the page's scope.
    run: (codice) => vm.runInContext(`with (${SCOPO}) {\n${codice}\n}`, contesto),
    el: (id) => contesto.document.getElementById(id),
    // One module's names, its own included (see the hook above).
    interni(file) {
      if (!perModulo.has(file)) throw new Error(`${file} is not one of the page's modules`);
      return perModulo.get(file);
    },
    evento,
    // A key pressed on `target`, as `evento` gives it.
    tasto: (key, campi = {}) => evento('keydown', { key, ...campi }),
    // An event of the shell's (a native menu item chosen: 'menu'), as the
    // shell hands it to the page.
    emetti(nome, payload) {
      for (const a of ascoltiShell.filter((x) => x.nome === nome)) a.fn({ payload });
    },
    storage,
    erroriConsole: () => errori.splice(0),
  };
}

export const TASSONOMIA = [
  [0, 'type.pad', 'Pad'], [1, 'type.synth', 'PolySynth'], [2, 'type.ep', 'E.Piano'],
  [3, 'type.lead', 'Lead'], [12, 'type.bass', 'Bass'], [16, 'attr.arp', 'Arpeggio'],
  [22, 'attr.soft', 'Soft'], [25, 'attr.dark', 'Dark'],
].map(([bit, id, etichetta]) => ({ bit, id, etichetta, tipo: id.startsWith('type.') ? 'type' : 'attr' }));

export function rigaDi(campi) {
  const slot = campi.slot ?? 1;
  return {
    slot,
    etichetta: 'P' + String(slot).padStart(3, '0'),
    nome: 'Name',
    voicing: 'Single',
    arp: [false, false],
    tags: [],
    bit: [],
    vuoto: false,
    contatore: '00000001',
    impronta: '0123456789ab',
    stato: 'identico',
    nome_dopo: null,
    tags_dopo: null,
    voicing_dopo: null,
    arp_dopo: null,
    ...campi,
  };
}

// Lets pending promise callbacks (the page's awaits) run.
export const calma = () => new Promise((r) => setImmediate(r));

// A shell whose commands answer from a table: a function, a value, or an
// Error instance to reject with its text. Every call is recorded.
export function shell(risposte) {
  const chiamate = [];
  return {
    chiamate,
    invoke(cmd, args) {
      chiamate.push([cmd, JSON.parse(JSON.stringify(args))]);
      if (!(cmd in risposte)) return Promise.reject(`unknown command ${cmd}`);
      const r = typeof risposte[cmd] === 'function' ? risposte[cmd](args) : risposte[cmd];
      return r instanceof Error ? Promise.reject(r.message) : Promise.resolve(r);
    },
  };
}
