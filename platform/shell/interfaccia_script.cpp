/*
 * Builds the JavaScript through which the page calls the shell, by filling four placeholders in a
 * fixed text. In the page, invoke numbers each call, keeps its resolve and reject under that
 * number and posts one JSON text; __risposta takes the entry out and settles the promise, so a
 * second answer to the same call is ignored. listen is itself an invoke, and the id it gets back
 * becomes the key under which __evento finds the listener. The message's keys are those
 * leggi_messaggio looks up, so both must change together.
 */
#include "platform/shell/interfaccia_script.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/messaggio_pagina.h"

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
  // Taken before any page script runs: a page script that replaces one of
  // them later must never see the token the message carries.
  const serializza = JSON.stringify;
  const analizza = JSON.parse;
  const vista = ArrayBuffer.isView;
  const TestoDi = String;
  const MappaDi = Map;
  const PromessaDi = Promise;
  const posta = canale ? Function.prototype.bind.call(canale.postMessage, canale) : null;
  const attese = new MappaDi();
  const ascoltatori = new MappaDi();
  const dai = MappaDi.prototype.get, metti = MappaDi.prototype.set,
        togli = MappaDi.prototype.delete, ognuno = MappaDi.prototype.forEach;
  const chiama = Function.prototype.call.bind(Function.prototype.call);
  const codificatore = new TextEncoder();
  const codificaIn = TextEncoder.prototype.encodeInto;
  const ByteDi = Uint8Array;
  const massimo = __MASSIMO__;
  let prossimo = 1;

  // Whether the text takes more than the shell reads, in bytes of UTF-8;
  // counted only for a text that may. The browser's own encoder counts it,
  // into room for just the bytes allowed: a text that does not fit leaves
  // some of itself unread, and none is encoded past the bound.
  function troppoLungo(t) {
    if (t.length > massimo) return true;
    if (t.length * 3 <= massimo) return false;
    return chiama(codificaIn, codificatore, t, new ByteDi(massimo)).read < t.length;
  }

  function invoke(cmd, args) {
    return new PromessaDi(function (resolve, reject) {
      if (!posta) { reject('the shell is not available'); return; }
      const id = prossimo++;
      const byte = args instanceof ArrayBuffer || vista(args);
      let testo;
      try {
        // The token goes in by concatenation: the arguments' text is all the
        // serialiser is given, so no toJSON of theirs meets the token.
        const comando = serializza(TestoDi(cmd));
        const argomenti = byte || args === undefined ? '{}' : serializza(args);
        if (typeof argomenti !== 'string') throw new TypeError('the arguments cannot be sent');
        testo = '{"gettone":"' + gettone + '","id":' + id + ',"cmd":' + comando +
            ',"byte":' + (byte ? 'true' : 'false') + ',"args":' + argomenti + '}';
      } catch (e) {
        reject(TestoDi(e && e.message || e));
        return;
      }
      if (troppoLungo(testo)) {
        reject(__TROPPO_LUNGO__);
        return;
      }
      chiama(metti, attese, id, { resolve: resolve, reject: reject });
      posta(testo);
    });
  }

  function listen(nome, gestore) {
    return invoke('plugin:event|listen', { event: TestoDi(nome) }).then(function (id) {
      chiama(metti, ascoltatori, id, { nome: TestoDi(nome), gestore: gestore });
      return function unlisten() {
        chiama(togli, ascoltatori, id);
        invoke('plugin:event|unlisten', { event: TestoDi(nome), eventId: id }).catch(function () {});
      };
    });
  }

  const shell = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen }),
  };
  Object.defineProperty(shell, '__risposta', { value: function (id, riuscita, testo) {
    const a = chiama(dai, attese, id);
    if (!a) return;
    chiama(togli, attese, id);
    let valore;
    try { valore = analizza(testo); } catch (e) { a.reject(TestoDi(e)); return; }
    if (riuscita) a.resolve(valore); else a.reject(valore);
  } });
  Object.defineProperty(shell, '__evento', { value: function (nome, testo) {
    const payload = analizza(testo);
    chiama(ognuno, ascoltatori, function (v, id) {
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

// Replaces the first occurrence only, and does nothing when there is none: each placeholder must
// stand exactly once in kScript, comments included, and a misspelt one would stay in the script
// unnoticed here.
void sostituisci(std::string& s, const std::string& da, const std::string& a) {
  auto p = s.find(da);
  if (p != std::string::npos) s.replace(p, da.size(), a);
}

}  // namespace

std::string script_interfaccia(const std::string& gettone) {
  std::string s = kScript;
  // dump adds the quotes and escapes, so abc goes in as the JavaScript literal "abc". invoke later
  // puts the token's plain value between quotes in the message without escaping it, so the token
  // must hold no quote, backslash or control character.
  sostituisci(s, "__GETTONE__", nlohmann::json(gettone).dump());
  // Goes in bare after "messageHandlers.", so the name must be a valid JavaScript identifier and
  // the one the shell registers its handler under.
  sostituisci(s, "__GESTORE__", kGestoreMessaggi);
  // The same bound leggi_messaggio applies, checked in the page first because a refusal for size
  // there carries no id and could not be matched to its promise. troppoLungo relies on a UTF-16
  // unit taking at most 3 bytes of UTF-8: with a bound of 300, a text of 100 units passes
  // uncounted, one of 301 is refused at once, and one of 200 is encoded to find out.
  sostituisci(s, "__MASSIMO__", std::to_string(kMessaggioMassimo));
  // dump makes the sentence a quoted literal, since it stands as the bare argument of reject. The
  // shift by 20 turns bytes into whole MiB, dropping any remainder: 3145728 gives 3.
  sostituisci(s, "__TROPPO_LUNGO__",
              nlohmann::json("the message is more than " + std::to_string(kMessaggioMassimo >> 20) +
                             " MiB long, so it was not sent")
                  .dump());
  return s;
}

}  // namespace ql::platform::shell
