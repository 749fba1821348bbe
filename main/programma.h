// The main routine and the start-up hook of the program, over the desktop
// shell. programma() is the whole of `main`: it answers --help and --version,
// clears what an interrupted update or pack installation left
// (online/ripristino.h), starts clearing the temporary files of writes that
// earlier runs did not finish (togli_avanzi; the start-up hook waits for it
// before anything else), installs the plug-in checks, the start-up hook
// `imposta_app` and the command handler, builds the application context on a
// thread with an 8 MiB stack, starts checking that the page's files unpack
// (the hook waits for that too) and runs the shell.
// Its result is the process's exit status: 0 when the window was closed or
// --help or --version was answered, 1 when the shell could not start or the
// library could not be brought up to date, 2 for a command line it does not
// know, 101 when the context could not be built or a page file does not
// unpack.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/comandi.h"
#include "app/configurazione.h"
#include "core/result.h"
#include "library/ambiente.h"
#include "library/avanzi.h"
#include "platform/shell/asset.h"

namespace ql::main {

// The application context: the configuration and the compiled-in page.
struct Contesto {
  app::Configurazione configurazione;
  platform::shell::TabellaAsset asset;
};

// Builds the context from the configuration text and the asset table;
// fails when the page has no index.html.
Result<Contesto, std::string> contesto_applicazione(platform::shell::TabellaAsset asset);

// Unpacks every file of the page: the first one's error when one does not
// unpack (a build fault, never expected at run time), none when all do.
// controlla_pagina_a_parte does it on a thread of its own, or, when no
// thread can be had, when its answer is asked for; pagina_guasta waits for
// that answer, what the work threw being an error too.
std::optional<std::string> controlla_pagina(platform::shell::TabellaAsset asset);
std::future<std::optional<std::string>> controlla_pagina_a_parte(
    platform::shell::TabellaAsset asset);
std::optional<std::string> pagina_guasta(std::future<std::optional<std::string>>& controllo);

// Replaces this process with `programma` run with `argomenti` (the first
// being its own name). Returns only when that could not be done, with the
// system's text; this process then goes on as before.
Result<void, std::string> riavvia_programma(const std::filesystem::path& programma,
                                            std::vector<std::string> argomenti);

// Removes the temporary files earlier runs left (library/avanzi.h) in the
// library and in the working folder's `Exports` and `Imports`; the line
// for standard error that says how many, none when there were none.
std::optional<std::string> togli_avanzi(const library::Ambiente& a,
                                        const library::ProcessoVivo& vivo = library::processo_vivo);

// Runs `togli` (togli_avanzi over the system's folders when none is given)
// on a thread of its own, or, when no thread can be had, when its answer is
// asked for; riporta_avanzi waits for it and writes its line, if any, to
// `err`. What it throws is written there too: the start goes on.
std::future<std::optional<std::string>> togli_avanzi_a_parte(
    std::function<std::optional<std::string>()> togli = nullptr);
void riporta_avanzi(std::future<std::optional<std::string>>& avanzi, std::FILE* err);

// `tabella_asset` gives the page to serve. `altri_comandi`, when given,
// registers further commands after every body's (the end-to-end suite's
// own build adds one there); the shipped program passes none.
int programma(int argc, char** argv, platform::shell::TabellaAsset (*tabella_asset)(),
              void (*altri_comandi)(app::TabellaComandi&) = nullptr);

}  // namespace ql::main
