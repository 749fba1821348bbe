// Whatever TRIVO prints, the readers of its output answer without fault, and
// cleaning a longer output never changes what the shorter one cleaned to
// (the runner relies on that to tell output after its menu answer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/utf8.h"
#include "trivo/liste_file.h"
#include "trivo/testo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string grezzo(reinterpret_cast<const char*>(data), size);
  std::string testo = ql::core::utf8_lossy(grezzo);
  std::string pulito = ql::trivo::testo_pulito(testo);
  std::string meta = ql::trivo::testo_pulito(testo.substr(0, testo.size() / 2));
  if (pulito.compare(0, meta.size(), meta) != 0) std::abort();
  (void)ql::trivo::numeri_del_menu(pulito);
  (void)ql::trivo::ultima_percentuale(pulito);
  if (ql::trivo::coda_trascritto(pulito).empty()) std::abort();
  (void)ql::trivo::programma_dal_trascritto(pulito);
  (void)ql::trivo::versione_dal_trascritto(pulito);
  (void)ql::trivo::leggi_descrizione(testo);
  return 0;
}
