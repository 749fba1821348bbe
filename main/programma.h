// The main routine and the start-up hook of the program, over the desktop
// shell. programma() is the whole of `main`: it answers --help and --version,
// clears what an interrupted update or pack installation left
// (online/ripristino.h), installs the plug-in checks, the start-up hook
// `imposta_app` and the command handler, builds the application context on a
// thread with an 8 MiB stack and runs the shell.
// Its result is the process's exit status: 0 when the window was closed or
// --help or --version was answered, 1 when the shell could not start or the
// library could not be brought up to date, 2 for a command line it does not
// know, 101 when the context could not be built.
#pragma once

#include <string>

#include "app/comandi.h"
#include "app/configurazione.h"
#include "core/result.h"
#include "platform/shell/asset.h"

namespace ql::main {

// The application context: the configuration and the compiled-in page.
struct Contesto {
  app::Configurazione configurazione;
  platform::shell::TabellaAsset asset;
};

// Builds the context from the configuration text and the asset table;
// fails when the page has no index.html or a stored file does not unpack.
Result<Contesto, std::string> contesto_applicazione(platform::shell::TabellaAsset asset);

// `tabella_asset` gives the page to serve. `altri_comandi`, when given,
// registers further commands after every body's (the end-to-end suite's
// own build adds one there); the shipped program passes none.
int programma(int argc, char** argv, platform::shell::TabellaAsset (*tabella_asset)(),
              void (*altri_comandi)(app::TabellaComandi&) = nullptr);

}  // namespace ql::main
