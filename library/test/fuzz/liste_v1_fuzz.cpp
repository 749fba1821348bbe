// Set List files (version 1) come from disk and may hold anything after
// their first line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/liste.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string testo =
      "quiverel-setlists 1\n" + std::string(reinterpret_cast<const char*>(data), size);
  const auto liste = ql::library::leggi_liste(testo);
  if (liste.size() != 9) std::abort();
  (void)ql::library::scrivi_liste(liste);
  return 0;
}
