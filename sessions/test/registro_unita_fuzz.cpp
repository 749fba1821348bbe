// Whatever unita.txt holds, the registry reader answers without fault, and
// a registry it read writes out to a text it reads back to as many units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sessions/registro_unita.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view testo(reinterpret_cast<const char*>(data), size);
  auto unita = ql::sessions::analizza_registro(testo);
  if (!unita) return 0;
  auto riletto = ql::sessions::analizza_registro(ql::sessions::testo_registro(*unita));
  if (!riletto || riletto->size() != unita->size()) std::abort();
  for (const auto& u : *unita) {
    for (const auto& uid : u.uid) (void)ql::sessions::stato_unita(*unita, uid);
  }
  (void)ql::sessions::cartella_della_scheda(*unita, "");
  return 0;
}
