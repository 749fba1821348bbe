// The scheme marker impronta.txt comes from disk and may hold anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/migrazione.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)ql::library::schema_da_testo(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
