#include "platform/shell/interfaccia_script.h"

#include <nlohmann/json.hpp>

namespace ql::platform::shell {

namespace {

// Answers and events come back through __risposta and __evento, called by
// the shell with JSON text as plain string arguments: the page's policy
// forbids eval, and nothing here needs it.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.top !== window || window.__SHELL__) return;
  const gettone = __GETTONE__;
  const canale = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__GESTORE__;
  const attese = new Map();
  const ascoltatori = new Map();
  let prossimo = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!canale) { reject('the shell is not available'); return; }
      const id = prossimo++;
      const byte = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      let testo;
      try {
        testo = JSON.stringify({ gettone: gettone, id: id, cmd: String(cmd), byte: byte,
                                 args: byte || args === undefined ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      attese.set(id, { resolve: resolve, reject: reject });
      canale.postMessage(testo);
    });
  }

  function listen(nome, gestore) {
    return invoke('plugin:event|listen', { event: String(nome) }).then(function (id) {
      ascoltatori.set(id, { nome: String(nome), gestore: gestore });
      return function unlisten() {
        ascoltatori.delete(id);
        invoke('plugin:event|unlisten', { event: String(nome), eventId: id }).catch(function () {});
      };
    });
  }

  const shell = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen }),
  };
  Object.defineProperty(shell, '__risposta', { value: function (id, riuscita, testo) {
    const a = attese.get(id);
    if (!a) return;
    attese.delete(id);
    let valore;
    try { valore = JSON.parse(testo); } catch (e) { a.reject(String(e)); return; }
    if (riuscita) a.resolve(valore); else a.reject(valore);
  } });
  Object.defineProperty(shell, '__evento', { value: function (nome, testo) {
    const payload = JSON.parse(testo);
    ascoltatori.forEach(function (v, id) {
      if (v.nome !== nome) return;
      try { v.gestore({ event: nome, id: id, payload: payload }); } catch (e) { console.error(e); }
    });
  } });
  Object.freeze(shell);
  Object.defineProperty(window, '__SHELL__', { value: shell, writable: false,
                                               configurable: false, enumerable: false });
  // A file dropped outside the page's own drop zones must not open the file.
  window.addEventListener('dragover', function (e) { e.preventDefault(); });
  window.addEventListener('drop', function (e) { e.preventDefault(); });
})();
)JS";

void sostituisci(std::string& s, const std::string& da, const std::string& a) {
  auto p = s.find(da);
  if (p != std::string::npos) s.replace(p, da.size(), a);
}

}  // namespace

std::string script_interfaccia(const std::string& gettone) {
  std::string s = kScript;
  sostituisci(s, "__GETTONE__", nlohmann::json(gettone).dump());
  sostituisci(s, "__GESTORE__", kGestoreMessaggi);
  return s;
}

}  // namespace ql::platform::shell
