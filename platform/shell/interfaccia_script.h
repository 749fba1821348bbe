// The script the shell injects into the page's top frame before the page's
// own script runs: it defines window.__SHELL__. `gettone` is a secret of
// this run that the page's messages must carry, so a frame that did not get
// the script cannot post commands.
#pragma once

#include <string>

namespace ql::platform::shell {

inline constexpr const char* kGestoreMessaggi = "quiverel";

std::string script_interfaccia(const std::string& gettone);

}  // namespace ql::platform::shell
