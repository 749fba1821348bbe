#include "sessions/registro_file.h"

#include "library/scrivi_atomico.h"
#include "library/tempo.h"

namespace ql::sessions {

namespace {

library::Percorso percorso_registro(const library::Percorso& radice) {
  return radice / std::string(kRegistroFile);
}

// "unita.txt.unreadable-<stamp>", numbered when a name of that second is
// already taken, so an earlier set-aside file is never replaced.
library::Percorso nome_da_parte(const library::Ambiente& ambiente, const library::Percorso& file) {
  std::string base =
      file.string() + ".unreadable-" + library::timbro_file(library::secondi_adesso(ambiente));
  library::Percorso p = base;
  for (int n = 2; ambiente.disco->tipo(p) != library::Tipo::Assente; ++n) {
    p = base + "-" + std::to_string(n);
  }
  return p;
}

}  // namespace

LetturaRegistro leggi_file_registro(const library::Ambiente& ambiente,
                                    const library::Percorso& radice) {
  const library::Percorso file = percorso_registro(radice);
  if (ambiente.disco->tipo(file) == library::Tipo::Assente) return {};
  auto text = ambiente.disco->leggi(file);
  if (!text.ok()) return {{}, true};
  auto units = analizza_registro(*text);
  if (!units) return {{}, true};
  return {std::move(*units), false};
}

std::vector<Unita> leggi_registro_unita(const library::Ambiente& ambiente,
                                        const library::Percorso& radice) {
  return leggi_file_registro(ambiente, radice).unita;
}

Result<void, std::string> scrivi_registro_unita(const library::Ambiente& ambiente,
                                                const library::Percorso& radice,
                                                const LetturaRegistro& lettura,
                                                const std::vector<Unita>& units) {
  auto made = ambiente.disco->crea_cartelle(radice);
  if (!made.ok()) return fail(made.error().text());
  const library::Percorso file = percorso_registro(radice);
  if (lettura.illeggibile && ambiente.disco->tipo(file) != library::Tipo::Assente) {
    library::Percorso aside = nome_da_parte(ambiente, file);
    auto moved = ambiente.disco->rinomina(file, aside);
    if (!moved.ok()) return fail(moved.error().text());
    if (ambiente.avviso) {
      ambiente.avviso(file.string() + " could not be read as the unit index; it was kept as " +
                      aside.string() + " and a new index was started.");
    }
  }
  auto written = library::scrivi_atomico(ambiente, file, testo_registro(units));
  if (!written.ok()) return fail(written.error().text());
  return {};
}

}  // namespace ql::sessions
