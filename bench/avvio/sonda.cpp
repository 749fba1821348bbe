#include "bench/avvio/sonda.h"

#include <cstdio>

namespace ql::bench {

namespace {

constexpr const char* kGestore = "sondaAvvio";

// The page's first drawing ends by writing the instrument pane's counter
// (#cntQvr), replacing the text the document came with; the parser's own
// insertion of that text removes nothing, so it does not count. The time
// is taken once the frame after that write is painted (a timer queued from
// the next animation frame runs once that frame is drawn), on the page's
// own clock as milliseconds since the epoch, which the benchmark compares
// with its clock at the program's start.
constexpr const char* kScript = R"JS((() => {
  const manda = () => window.webkit.messageHandlers.sondaAvvio.postMessage(
    String(performance.timeOrigin + performance.now()));
  const o = new MutationObserver((voci) => {
    if (!voci.some((v) => v.target.id === 'cntQvr' && v.removedNodes.length > 0)) return;
    o.disconnect();
    requestAnimationFrame(() => setTimeout(manda, 0));
  });
  o.observe(document, { childList: true, subtree: true });
})();)JS";

void su_messaggio(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  JSCValue* v = webkit_javascript_result_get_js_value(r);
  char* testo = jsc_value_to_string(v);
  std::fprintf(stderr, "%s%s\n", kRigaSonda, testo != nullptr ? testo : "");
  std::fflush(stderr);
  g_free(testo);
}

}  // namespace

void aggiungi_sonda(WebKitUserContentManager* ucm, AggiungiScript aggiungi) {
  g_signal_connect(ucm, "script-message-received::sondaAvvio", G_CALLBACK(su_messaggio), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, kGestore);
  WebKitUserScript* s =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  aggiungi(ucm, s);
  webkit_user_script_unref(s);
}

}  // namespace ql::bench
