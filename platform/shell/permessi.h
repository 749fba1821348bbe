// The permission set of the window `main` for the shell's plug-in commands
// ("plugin:" + plug-in + "|" + command). The program's own commands are not
// plug-in commands and are never checked here. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ql::platform::shell {

enum class Permesso {
  Ammesso,    // granted to the window
  Rifiutato,  // answered with testo_rifiuto_acl
};

inline constexpr std::string_view kPrefissoPlugin = "plugin:";

bool e_comando_plugin(std::string_view nome);

// Granted: the default sets of the core plug-ins (app, event, image, menu,
// path, resources, tray, webview, window) and the dialog plug-in's `open`.
// The update plug-in's commands are refused: the engine drives updates
// itself and the page never may.
Permesso permesso(std::string_view nome);

// A refusal names at most this many characters of the command's name, then
// "…": the name is the page's, of any length, and the refusal goes back to
// the page whole.
inline constexpr std::size_t kNomeNelRifiuto = 100;

// The name as a refusal shows it: its first kNomeNelRifiuto characters
// (whole UTF-8 sequences), and "…" when there were more.
std::string nome_nel_rifiuto(std::string_view nome);

// "Command {} not allowed by ACL"
std::string testo_rifiuto_acl(std::string_view nome);

// "Command {} not found": the answer to a name no one registered.
std::string testo_comando_sconosciuto(std::string_view nome);

// The text a granted plug-in command answers when this platform's shell
// does not build it.
std::string testo_non_supportato(std::string_view nome);

}  // namespace ql::platform::shell
