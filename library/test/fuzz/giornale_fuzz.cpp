// Write journals come from disk and may hold anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/giornali.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view testo(reinterpret_cast<const char*>(data), size);
  (void)ql::library::leggi_giornale_testo("g.txt", testo);
  return 0;
}
