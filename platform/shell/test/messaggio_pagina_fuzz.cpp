// Feeds arbitrary text to the reader of the page's messages, the one reader
// of text a page script controls, and the options of a folder dialog it
// asks for: nothing may throw, and nothing refused may repeat the token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/messaggio_pagina.h"

namespace {

constexpr std::string_view kGettone = "0123456789abcdef0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view testo(reinterpret_cast<const char*>(data), size);
  // Half the inputs carry the token, so the reader goes past its check.
  const std::string con_gettone =
      "{\"gettone\":\"" + std::string(kGettone) + "\"," + std::string(testo);
  for (const std::string_view messaggio : {testo, std::string_view(con_gettone)}) {
    auto m = ql::platform::shell::leggi_messaggio(messaggio, kGettone);
    if (!m.ok()) {
      if (m.error().testo.find(kGettone) != std::string::npos) __builtin_trap();
      continue;
    }
    if (!m->args.is_object()) __builtin_trap();
    (void)ql::platform::shell::leggi_opzioni_cartella(m->args);
    (void)m->args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
