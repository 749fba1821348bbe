// Any bytes as a firmware catalogue: the reader answers a catalogue or a
// message, and never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "firmware/catalogo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string testo =
      ql::core::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  auto r = ql::firmware::decodifica_catalogo_firmware(testo);
  if (r.ok()) {
    for (const auto& v : r->firmware) {
      nlohmann::ordered_json j = v;
      (void)j.dump();
    }
  }
  return 0;
}
