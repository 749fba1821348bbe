// Snapshot manifests come from disk and may hold anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/fotografie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view testo(reinterpret_cast<const char*>(data), size);
  auto f = ql::library::leggi_manifesto_testo("m.txt", testo);
  if (!f.ok()) {
    (void)f.error().text();
    return 0;
  }
  // What was read writes back to a manifest that reads the same.
  const std::string di_nuovo = ql::library::scrivi_manifesto(*f, true, std::nullopt);
  auto g = ql::library::leggi_manifesto_testo("m.txt", di_nuovo);
  if (!g.ok() || g->posizioni != f->posizioni || g->scattata != f->scattata) std::abort();
  return 0;
}
