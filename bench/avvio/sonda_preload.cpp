// Loaded into the program with LD_PRELOAD by the start benchmark: the
// program itself stays as shipped, and this library puts the start probe
// (sonda.h) into its web view beside the program's own script, the first
// time the program adds one. The web view's helper processes do not load it.
#include <dlfcn.h>
#include <stdlib.h>

#include "bench/avvio/sonda.h"

namespace {

__attribute__((constructor)) void solo_qui() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" void webkit_user_content_manager_add_script(WebKitUserContentManager* ucm,
                                                       WebKitUserScript* script) {
  static const auto vera = reinterpret_cast<ql::bench::AggiungiScript>(
      dlsym(RTLD_NEXT, "webkit_user_content_manager_add_script"));
  static bool aggiunta = false;
  vera(ucm, script);
  if (aggiunta) return;
  aggiunta = true;
  ql::bench::aggiungi_sonda(ucm, vera);
}
