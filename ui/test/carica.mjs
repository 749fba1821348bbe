// Loads the real app.js into a fresh V8 context with a small stand-in for
// the browser: elements remember what is written to them and absorb every
// other call, timers never fire, and local storage can be made to throw.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const qui = path.dirname(fileURLToPath(import.meta.url));
const SORGENTE = fs.readFileSync(path.join(qui, '..', 'app.js'), 'utf8');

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

// What the page writes and the tests read back: unset until written.
const LETTI = new Set(['textContent', 'innerHTML', 'hidden', 'value', 'className', 'disabled', 'title']);

function elemento() {
  const scritto = {};
  const dentro = new Map();
  return new Proxy(scritto, {
    get(t, k) {
      if (k in t) return t[k];
      if (k === 'querySelector') {
        return (sel) => {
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

// shell: optional {invoke(cmd, args) -> Promise}; storage: Map or 'throws'.
export function carica({ shell = null, storage = new Map() } = {}) {
  const elementi = new Map();
  const document = new Proxy({}, {
    get(_, k) {
      if (k === 'getElementById') {
        return (id) => {
          if (!elementi.has(id)) elementi.set(id, elemento());
          return elementi.get(id);
        };
      }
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
    console: { log() {}, warn() {}, error() {} },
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
  if (shell) contesto.__SHELL__ = { core: { invoke: shell.invoke }, event: { listen() {} } };
  vm.createContext(contesto);
  vm.runInContext(SORGENTE, contesto, { filename: 'app.js' });
  return {
    ctx: contesto,
    // Runs an expression or statements inside the page's own scope.
    run: (codice) => vm.runInContext(codice, contesto),
    el: (id) => contesto.document.getElementById(id),
    storage,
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
    ...campi,
  };
}

// Lets pending promise callbacks (the page's awaits) run.
export const calma = () => new Promise((r) => setImmediate(r));
