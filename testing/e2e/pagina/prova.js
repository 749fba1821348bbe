'use strict';
// The test page's own script: it records what the suite checks, so the
// checks read plain page state.
window.prova = {
  scriptInLinea: window.scriptInLinea === true,
  evalPermesso: (() => {
    try {
      return (0, eval)('true') === true;
    } catch (e) {
      return false;
    }
  })(),
  shellPresente: typeof window.__SHELL__ === 'object' && window.__SHELL__ !== null,
  eventi: [],
};

window.chiama = (cmd, args) =>
  window.__SHELL__.core.invoke(cmd, args).then(
    (v) => ({ ok: true, valore: v }),
    (e) => ({ ok: false, errore: e }));

window.ascolta = (nome) =>
  window.__SHELL__.event.listen(nome, (ev) => { window.prova.eventi.push(ev); }).then(() => true);

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('stato').textContent = 'ready';
});
