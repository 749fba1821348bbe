// The start benchmark's probe: a script put into a web view's top frame at
// document start, which tells when the page's first drawing is painted, and
// the handler that prints that moment on standard error as
// "sonda-avvio <ms since the epoch>". The same probe goes into the program
// (through sonda_preload) and into the bare window, so that both are timed
// to the same point. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace ql::bench {

// The line's prefix the benchmark looks for.
inline constexpr const char* kRigaSonda = "sonda-avvio ";

// How the probe's script is added to the view's content manager: the
// library's own function, or the one a preloaded probe interposes on.
using AggiungiScript = void (*)(WebKitUserContentManager*, WebKitUserScript*);

// Adds the probe to `ucm`: its message handler, then its script.
void aggiungi_sonda(WebKitUserContentManager* ucm, AggiungiScript aggiungi);

}  // namespace ql::bench
