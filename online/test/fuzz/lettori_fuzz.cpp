// The readers of what the maker's services send: the pack catalogue, the
// archive catalogue, the archive's answer and the release document; the
// same bytes, when they parse as JSON, as a pack entry argument.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "online/aggiornamenti.h"
#include "online/archivio.h"
#include "online/invio.h"
#include "online/pacchi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view testo(reinterpret_cast<const char*>(data), size);
  (void)ql::online::decodifica_catalogo_pacchi(testo);
  (void)ql::online::decodifica_dal_catalogo(testo);
  (void)ql::online::decodifica_risposta(testo);
  (void)ql::online::decodifica_rilascio(testo);
  auto v = nlohmann::json::parse(testo, nullptr, false);
  if (!v.is_discarded()) (void)ql::online::voce_pacco_da_valore(v);
  return 0;
}
