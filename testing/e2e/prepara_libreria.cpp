// Prepares a data folder as the program leaves it after reading one
// instrument: the unit registry naming the unit and its board, and in the
// unit's folder the Programs in the object store and one complete snapshot.
// Everything is written through the library's own writers.
//
// Usage: prepara_libreria <data folder> <board serial> <slots>
// Prints, as JSON on standard output, what the snapshot holds slot by slot,
// so the end-to-end tests can check the page against it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/program.h"
#include "core/tags.h"
#include "library/fotografie.h"
#include "library/oggetti.h"
#include "sessions/registro_file.h"
#include "testing/emulator/bank.h"
#include "working/presenza.h"

namespace {

constexpr std::uint64_t kSeme = 20261214;
constexpr const char* kCartellaUnita = "Studio Quiverel";
constexpr const char* kNomeUnita = "Studio";

// Slots given a known name and tags, so a test can look for them by sight.
struct Preparato {
  std::uint16_t slot;
  const char* nome;
  std::uint64_t tags;
};

constexpr std::uint64_t bit(unsigned b) { return std::uint64_t{1} << b; }

// Bits: 0 type.pad, 12 type.bass, 22 attr.soft, 25 attr.dark, 26 attr.atmospheric.
const Preparato kPreparati[] = {
    {7, "Zephyr Choir", bit(0) | bit(22) | bit(26)},
    {42, "Low <b>Rumble", bit(12) | bit(25)},
    {250, "Dark Zephyr", bit(0) | bit(25)},
};

int errore(const std::string& testo) {
  std::cerr << "prepara_libreria: " << testo << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return errore("usage: prepara_libreria <data folder> <board serial> <slots>");
  const std::filesystem::path radice = argv[1];
  const std::string serie = argv[2];
  const long quanti = std::strtol(argv[3], nullptr, 10);
  if (!ql::working::uid_valido(serie)) return errore("not a board serial: " + serie);
  if (quanti < 1 || quanti > static_cast<long>(ql::core::kSlotCount)) {
    return errore("slots must be 1 to " + std::to_string(ql::core::kSlotCount));
  }

  std::error_code ec;
  std::filesystem::create_directories(radice, ec);
  if (ec) return errore(radice.string() + ": " + ec.message());

  const auto& ambiente = ql::library::Ambiente::sistema();
  ql::sessions::Unita unita{kCartellaUnita, kNomeUnita, "QX-" + serie, {serie}};
  auto lettura = ql::sessions::leggi_file_registro(ambiente, radice);
  auto registrato = ql::sessions::scrivi_registro_unita(ambiente, radice, lettura, {unita});
  if (!registrato.ok()) return errore(registrato.error());

  auto libreria = ql::library::Libreria::crea(radice, kCartellaUnita);
  if (!libreria.ok()) return errore(libreria.error());

  std::vector<ql::core::Program> banco;
  for (const auto& record : ql::testing::make_bank(kSeme)) {
    if (banco.size() == static_cast<std::size_t>(quanti)) break;
    auto p = ql::core::from_bytes(record);
    if (!p.ok()) return errore("the emulator bank holds an invalid Program");
    banco.push_back(std::move(*p));
  }
  for (const Preparato& pr : kPreparati) {
    if (pr.slot >= banco.size()) continue;
    auto nominato = ql::core::set_name(banco[pr.slot], pr.nome);
    if (!nominato.ok()) return errore(nominato.error());
    ql::core::set_tags(banco[pr.slot], pr.tags);
  }

  std::vector<std::uint16_t> attese;
  for (std::size_t s = 0; s < banco.size(); ++s) attese.push_back(static_cast<std::uint16_t>(s));
  auto foto = ql::library::inizia_fotografia_da_zero(*libreria, ql::core::kProgramSize, attese);
  if (!foto.ok()) return errore(foto.error().text());
  for (std::uint16_t s : attese) {
    auto messo = ql::library::aggiungi_alla_fotografia(*foto, s, banco[s]);
    if (!messo.ok()) return errore(messo.error().text());
  }
  auto completa = ql::library::completa_fotografia(std::move(*foto));
  if (!completa.ok()) return errore(completa.error().text());

  nlohmann::ordered_json righe = nlohmann::ordered_json::array();
  for (std::uint16_t s : attese) {
    const ql::core::Program& p = banco[s];
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (std::string_view id : ql::core::tag_ids(ql::core::tags_of(p)))
      tags.push_back(std::string(id));
    righe.push_back({{"slot", s},
                     {"etichetta", "P" + ql::core::slot_text(s)},
                     {"nome", ql::core::name_of(p)},
                     {"vuoto", p.bytes()[ql::core::kNameOffset] == 0},
                     {"tags", tags}});
  }
  nlohmann::ordered_json uscita = {{"serie", serie},
                                   {"cartella", kCartellaUnita},
                                   {"fotografia", completa->nome},
                                   {"righe", righe}};
  std::cout << uscita.dump() << '\n';
  return std::cout.good() ? 0 : 1;
}
