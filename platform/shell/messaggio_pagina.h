// The page's messages to the shell, read and checked before anything acts
// on them. A page script can post any text through the message handler, so
// nothing here may throw, recurse without bound, or leave a call the page
// waits on without an answer when its id can be read. Pure, no GTK; any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ql::platform::shell {

// The longest message read, in bytes of UTF-8 text: no command takes
// anything near this much, and a message is held whole, twice over, while
// it is read. A longer one is refused before it is parsed; the shell
// refuses one it can tell is longer before it even copies it out of the
// web view, and the page's own script refuses to send one.
inline constexpr std::size_t kMessaggioMassimo = 64u << 20;

// "the message is more than 64 MiB long, so it was not read"
std::string testo_messaggio_troppo_lungo();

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
// carry. A message longer than kMessaggioMassimo is refused unread, so its
// call cannot be named.
Result<MessaggioPagina, RifiutoMessaggio> leggi_messaggio(std::string_view testo,
                                                          std::string_view gettone);

// What plugin:dialog|open asks for: {"options": {...}}, or the same keys at
// the top level when there is no "options". Of its keys, "title" and
// "defaultPath" are text, "directory" and "multiple" true or false; each may
// be absent or null. Other keys are ignored.
struct OpzioniCartella {
  std::string titolo = "Choose a folder";
  std::optional<std::string> cartella_iniziale;
};
// The options, or why they were refused: a key of the wrong kind, named.
Result<OpzioniCartella, std::string> leggi_opzioni_cartella(const nlohmann::json& args);

}  // namespace ql::platform::shell
