/*
 * Writes Programs from the working bank as separate files in a newly named folder. esporta copies
 * the bank, picks the destination and leaves the work to esporta_banco, which chooses the slots,
 * creates the folder and counts what it wrote or skipped. A failed write ends the export with an
 * error, and files already written stay in place.
 */
#include "sessions/esporta.h"

#include "library/scrivi_atomico.h"
#include "library/tempo.h"
#include "library/testo.h"
#include "sessions/nomi_esportazione.h"
#include "working/cartella_lavoro.h"

namespace ql::sessions {

namespace {

constexpr std::string_view kNienteDaEsportare =
    "nothing has been read yet, so there is nothing to export";

// A Program whose name starts with a zero byte counts as empty, whatever its other bytes hold.
bool vuoto(const core::Program& p) { return p.bytes()[core::kNameOffset] == 0; }

}  // namespace

Result<app::Esportazione, std::string> esporta_banco(const library::Ambiente& ambiente,
                                                     const app::Banco& lavoro,
                                                     const std::vector<std::uint16_t>& slot,
                                                     const library::Percorso& dove,
                                                     const std::optional<std::string>& etichetta,
                                                     const app::Avanza& avanza) {
  if (lavoro.empty()) return fail(std::string(kNienteDaEsportare));
  std::vector<std::uint16_t> elenco = slot;
  // An empty request means the whole bank.
  if (elenco.empty()) {
    for (const auto& [s, p] : lavoro) elenco.push_back(s);
  }
  const std::string stamp = library::timbro_file(library::secondi_adesso(ambiente));
  // Uses the size of the request, not of elenco, so a whole-bank export passes 0.
  const std::string label =
      nome_file_sicuro(etichetta_esportazione(etichetta ? &*etichetta : nullptr, slot.size()));

  library::Percorso cartella = dove / nome_cartella_esportazione(stamp, label, 1);
  // Number 1 is tried first, then 2, 3 and so on until a name is free, so an existing folder is
  // not reused.
  for (unsigned n = 2; ambiente.disco->tipo(cartella) != library::Tipo::Assente; ++n) {
    cartella = dove / nome_cartella_esportazione(stamp, label, n);
  }
  auto made = ambiente.disco->crea_cartelle(cartella);
  if (!made.ok()) {
    return fail(library::testo_percorso(cartella) +
                " could not be created: " + made.error().text());
  }

  app::Esportazione esito;
  esito.cartella = library::testo_percorso(cartella);
  const auto totali = static_cast<std::uint32_t>(elenco.size());
  std::uint32_t fatte = 0;
  if (avanza) avanza(0, totali);
  // Progress counts each requested slot before its outcome is known. For slots 1, 2 and 3, with 2
  // empty and 3 not in the bank, it reaches 3 of 3 with one written and one skipped; the absent
  // slot is in neither count.
  for (std::uint16_t s : elenco) {
    if (avanza) avanza(++fatte, totali);
    auto it = lavoro.find(s);
    if (it == lavoro.end()) continue;
    if (vuoto(it->second)) {
      ++esito.saltati;
      continue;
    }
    const library::Percorso file = cartella / nome_file_program(s, core::name_of(it->second));
    const auto& bytes = it->second.bytes();
    auto written = library::scrivi_atomico(
        ambiente, file,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written.ok()) {
      return fail(library::testo_percorso(file) +
                  " could not be written: " + written.error().text());
    }
    ++esito.scritti;
  }
  return esito;
}

Result<app::Esportazione, std::string> esporta(app::Stato& stato, const library::Ambiente& ambiente,
                                               const std::vector<std::uint16_t>& slot,
                                               const std::optional<std::string>& dove,
                                               const std::optional<std::string>& etichetta,
                                               const app::Avanza& avanza) {
  // The copy lets the lock go at the end of this statement, so slow disk writes do not hold up
  // edits, and the export shows one moment of the bank.
  const app::Banco lavoro = *stato.banco_lavoro.blocca();
  if (dove) {
    return esporta_banco(ambiente, lavoro, slot, library::Percorso(*dove), etichetta, avanza);
  }
  auto exports = working::cartella_exports(ambiente);
  if (!exports.ok()) return fail(exports.error());
  return esporta_banco(ambiente, lavoro, slot, *exports, etichetta, avanza);
}

Result<std::string, std::string> cartella_program(const library::Ambiente& ambiente) {
  auto exports = working::cartella_exports(ambiente);
  if (!exports.ok()) return fail(exports.error());
  return library::testo_percorso(*exports);
}

}  // namespace ql::sessions
