// Layer: base.
// The bridge to the shell and the local storage: the only places where the
// page touches what the window hands it. Outside the shell every command
// fails and no event ever arrives, so the page still opens on its empty
// states in an ordinary browser.

import { inParole } from './testo.js';

const SHELL = window.__SHELL__;

export const invoke = SHELL && SHELL.core && typeof SHELL.core.invoke === 'function'
  ? (cmd, args) => SHELL.core.invoke(cmd, args === undefined ? {} : args)
  : () => Promise.reject(new Error('not running inside the app'));

// Handlers always receive the event with its data in `payload`, whichever of
// the two forms the shell hands over.
export const listen = SHELL && SHELL.event && typeof SHELL.event.listen === 'function'
  ? (nome, gestore) => SHELL.event.listen(nome, (ev) =>
    gestore(ev !== null && typeof ev === 'object' && 'payload' in ev ? ev : { payload: ev }))
  : () => {};

export const $ = (id) => document.getElementById(id);

// The engine rejects with its text; the bridge outside the shell rejects
// with an Error. The user sees the text either way, in the page's language.
export const testoErrore = (e) => inParole(e instanceof Error ? e.message : String(e));

export const memoria = {
  leggi(k) {
    try { return window.localStorage.getItem(k); } catch { return null; }
  },
  scrivi(k, v) {
    try { window.localStorage.setItem(k, v); } catch { /* nothing remembered, nothing fails */ }
  },
};
