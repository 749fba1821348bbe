// Feeds arbitrary bytes to the readers of outside names and text: the
// settings file and Program file names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "working/cartella_lavoro.h"
#include "working/nomi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view testo(reinterpret_cast<const char*>(data), size);
  (void)ql::working::cartella_dalle_impostazioni(testo);
  std::filesystem::path nome{std::string(testo)};
  (void)ql::working::slot_da_file(nome);
  if (auto n = ql::working::nome_da_file(nome)) {
    if (n->size() > ql::working::kLunghezzaNomeFile) __builtin_trap();
    for (char c : *n) {
      if (c < 0x20 || c > 0x7E) __builtin_trap();
    }
  }
  return 0;
}
