/*
 * Reads, sets aside and replaces the registry file, leaving the meaning of its text to
 * analizza_registro and testo_registro. A reading ends as units, as a file that is no registry, or
 * as an I/O error, and scrivi_registro_unita needs that reading back to know whether the old file
 * must be renamed before the new one takes its name. No state is kept between calls.
 */
#include "sessions/registro_file.h"

#include <cerrno>
#include <cstdlib>

#include "library/da_parte.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"

namespace ql::sessions {

namespace {

constexpr std::string_view kDaParte = library::kSuffissoDaParte;

}  // namespace

library::Percorso percorso_registro(const library::Percorso& radice) {
  return radice / std::string(kRegistroFile);
}

std::string testo_registro_non_letto(const library::Percorso& radice,
                                     const library::ErroreIo& errore) {
  return library::testo_file_non_letto("the list of instruments", percorso_registro(radice),
                                       errore);
}

// A missing file gives the same result as a registry without units: no units and neither reason
// set. Otherwise at most one of illeggibile and errore is set, and the units are then empty.
LetturaRegistro leggi_file_registro(const library::Ambiente& ambiente,
                                    const library::Percorso& radice) {
  const library::Percorso file = percorso_registro(radice);
  auto text = ambiente.disco->leggi(file, kMassimoRegistro);
  if (!text.ok()) {
    if (text.error().codice == ENOENT) return {};
    LetturaRegistro l;
    // A file past the bound is damaged, not unread: it is set aside like
    // any other registry this version cannot read.
    if (text.error().codice == EFBIG) {
      l.illeggibile = text.error().text();
    } else {
      l.errore = text.error();
    }
    return l;
  }
  auto units = analizza_registro(*text);
  if (!units) {
    LetturaRegistro l;
    // The parser says only that it refused, so the same text is gone through again for the reason.
    l.illeggibile = perche_non_registro(*text);
    return l;
  }
  return {std::move(*units), std::nullopt, std::nullopt};
}

// Drops both reasons, so a caller that must tell a missing registry from an unreadable one needs
// leggi_file_registro.
std::vector<Unita> leggi_registro_unita(const library::Ambiente& ambiente,
                                        const library::Percorso& radice) {
  return leggi_file_registro(ambiente, radice).unita;
}

Result<library::Percorso, std::string> metti_da_parte_registro(const library::Ambiente& ambiente,
                                                               const library::Percorso& radice) {
  const library::Percorso file = percorso_registro(radice);
  library::Percorso aside = library::nome_da_parte(ambiente, file);
  auto moved = ambiente.disco->rinomina(file, aside);
  if (!moved.ok()) return fail(moved.error().text());
  // The notice is optional, and comes only after the rename succeeded, so it names a place where
  // the file really is.
  if (ambiente.avviso) {
    ambiente.avviso(library::testo_percorso(file) +
                    " could not be read as the unit index; it was kept as " +
                    library::testo_percorso(aside) + ".");
  }
  return aside;
}

std::optional<library::Percorso> registro_messo_da_parte(const library::Ambiente& ambiente,
                                                         const library::Percorso& radice) {
  auto voci = ambiente.disco->elenca(radice);
  // A folder that can't be listed answers the same as one with nothing set aside.
  if (!voci.ok()) return std::nullopt;
  const std::string prefisso = std::string(kRegistroFile) + std::string(kDaParte);
  std::optional<std::string> ultimo;
  for (const library::VoceCartella& v : *voci) {
    if (v.tipo != library::Tipo::File || !v.nome.starts_with(prefisso)) continue;
    // The stamp sorts as the time; "-2", "-3" ... follow within one second.
    auto chiave = [&](std::string_view nome) -> std::pair<std::string, long> {
      const std::string_view n = nome.substr(prefisso.size());
      constexpr std::size_t kTimbro = 19;
      if (n.size() > kTimbro + 1 && n[kTimbro] == '-') {
        return {std::string(n.substr(0, kTimbro)),
                std::strtol(std::string(n.substr(kTimbro + 1)).c_str(), nullptr, 10)};
      }
      // A name without a counter is the first of its second, hence 1. The counter is compared as a
      // number because as text "-10" would sort before "-9".
      return {std::string(n), 1};
    };
    if (!ultimo || chiave(v.nome) > chiave(*ultimo)) ultimo = v.nome;
  }
  if (!ultimo) return std::nullopt;
  return radice / *ultimo;
}

Result<void, std::string> scrivi_registro_unita(const library::Ambiente& ambiente,
                                                const library::Percorso& radice,
                                                const LetturaRegistro& lettura,
                                                const std::vector<Unita>& units) {
  auto made = ambiente.disco->crea_cartelle(radice);
  if (!made.ok()) return fail(made.error().text());
  const library::Percorso file = percorso_registro(radice);
  // The file is looked for again because it may have gone since `lettura` was taken, and renaming
  // a missing file would fail the registration. If the rename fails, QL_TRY returns before
  // anything is written over the old file.
  if (lettura.illeggibile && ambiente.disco->tipo(file) != library::Tipo::Assente) {
    QL_TRY(metti_da_parte_registro(ambiente, radice));
  }
  auto written = library::scrivi_atomico(ambiente, file, testo_registro(units));
  if (!written.ok()) return fail(written.error().text());
  return {};
}

}  // namespace ql::sessions
