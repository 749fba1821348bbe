// The page's messages to the shell, read and checked before anything acts
// on them. A page script can post any text through the message handler, so
// nothing here may throw, recurse without bound, or leave a call the page
// waits on without an answer when its id can be read. Pure, no GTK; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ql::platform::shell {

// Deeper arguments are refused: no command takes anything near this deep,
// and what handles the arguments afterwards walks them recursively.
inline constexpr int kProfonditaMassima = 64;

// {"gettone": text, "id": integer, "cmd": text, "byte": bool (may be absent),
//  "args": object (may be absent)}; other keys are ignored.
struct MessaggioPagina {
  long id = 0;
  std::string cmd;
  bool byte = false;
  nlohmann::json args = nlohmann::json::object();
};

struct RifiutoMessaggio {
  // The call to answer with `testo`; none when the message names no call
  // (or does not carry this run's token): it is then only logged.
  std::optional<long> id;
  // Never holds the message's text, which carries the token.
  std::string testo;
};

// Reads one message; `gettone` is this run's token, which the message must
// carry.
Result<MessaggioPagina, RifiutoMessaggio> leggi_messaggio(std::string_view testo,
                                                          std::string_view gettone);

}  // namespace ql::platform::shell
