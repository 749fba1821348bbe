#include "library/da_parte.h"

#include "library/tempo.h"
#include "library/testo.h"

namespace ql::library {

Percorso nome_da_parte(const Ambiente& a, const Percorso& file) {
  const std::string base =
      file.native() + std::string(kSuffissoDaParte) + timbro_file(secondi_adesso(a));
  Percorso p = base;
  for (int n = 2; a.disco->tipo(p) != Tipo::Assente; ++n) p = base + "-" + std::to_string(n);
  return p;
}

RisultatoIo<Percorso> metti_da_parte(const Ambiente& a, const Percorso& file, std::string_view come,
                                     std::string_view perche) {
  const Percorso accanto = nome_da_parte(a, file);
  QL_TRY(a.disco->rinomina(file, accanto));
  // The file is kept under its new name either way; forcing the folder only
  // hastens that to disk.
  (void)a.disco->forza_cartella(file.parent_path());
  if (a.avviso) {
    a.avviso(testo_percorso(file) + " could not be read as " + std::string(come) + " (" +
             std::string(perche) + "); it has been kept as " + testo_percorso(accanto));
  }
  return accanto;
}

}  // namespace ql::library
