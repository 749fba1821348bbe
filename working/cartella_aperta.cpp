#include "working/cartella_aperta.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/program.h"
#include "core/utf8.h"
#include "library/testo.h"
#include "working/cartella_lavoro.h"
#include "working/nomi_file.h"
#include "working/percorsi.h"
#include "working/righe.h"

namespace ql::working {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEstensione = "quiverel";

// The Program of a file, or none when it cannot be read or is no Program.
// A file larger than a Program is refused without reading it whole, and
// named with its size on the diagnostic line.
std::optional<core::Program> leggi_programma(const library::Ambiente& a, const fs::path& p) {
  std::error_code errore;
  const auto dimensione = fs::file_size(p, errore);
  if (!errore && dimensione < core::kProgramSize) return std::nullopt;
  auto byte = a.disco->leggi(p, core::kProgramSize);
  if (!byte.ok()) {
    if (byte.error().codice == EFBIG && a.avviso) {
      a.avviso(library::testo_percorso(p) +
               " was skipped as a Program file: " + byte.error().text());
    }
    return std::nullopt;
  }
  auto programma = core::from_bytes(
      core::ByteView(reinterpret_cast<const uint8_t*>(byte->data()), byte->size()));
  if (!programma.ok()) return std::nullopt;
  return *programma;
}

// Gives the Program the name its file name carries, when that differs.
std::optional<app::Rinominato> nome_dal_file(core::Program& p, const fs::path& file,
                                             std::optional<uint16_t> chiave) {
  std::optional<std::string> dopo = nome_da_file(file);
  if (!dopo) return std::nullopt;
  std::string prima = core::name_of(p);
  if (prima == *dopo) return std::nullopt;
  if (!core::set_name(p, *dopo).ok()) return std::nullopt;
  std::string nome = nome_del_file(file).value_or("");
  return app::Rinominato{chiave, nome, prima, *dopo, !tronco(nome).ends_with(*dopo)};
}

std::string ultimo_componente(const fs::path& p, const char* senza) {
  std::vector<std::string> parti = componenti(p);
  if (parti.empty() || parti.back() == "/" || parti.back() == "..") return senza;
  return core::utf8_lossy(parti.back());
}

// The user's folders are browsed through their links as through folders;
// the listing reports a link as Altro, so what it points at decides.
bool e_cartella(const library::Ambiente& a, const library::VoceCartella& v, const fs::path& p) {
  if (v.tipo == library::Tipo::Cartella) return true;
  return v.tipo == library::Tipo::Altro && a.disco->tipo(p) == library::Tipo::Cartella;
}

std::vector<app::Sottocartella> sottocartelle(const library::Ambiente& a,
                                              const fs::path& cartella) {
  std::vector<app::Sottocartella> voci;
  auto elenco = a.disco->elenca(cartella);
  if (!elenco.ok()) return voci;
  for (const library::VoceCartella& v : *elenco) {
    const fs::path p = cartella / v.nome;
    // A staging folder's name begins with a dot, as every hidden one does.
    if (!library::utf8_valido(v.nome) || v.nome.starts_with('.') || !e_cartella(a, v, p)) {
      continue;
    }
    voci.push_back(app::Sottocartella{v.nome, library::testo_percorso(p),
                                      conta_programmi(a, p, kProfonditaConteggio)});
  }
  std::stable_sort(voci.begin(), voci.end(),
                   [](const app::Sottocartella& x, const app::Sottocartella& y) {
                     return confronta_nomi(x.nome, y.nome);
                   });
  return voci;
}

void su_e_briciole(const library::Ambiente& a, const fs::path& percorso,
                   app::ElencoCartella& elenco) {
  std::optional<library::Percorso> lavoro = leggi_cartella_lavoro(a);
  if (lavoro && inizia_con(percorso, *lavoro)) {
    std::vector<std::string> qui = componenti(percorso);
    std::vector<std::string> radice = componenti(*lavoro);
    if (qui.size() != radice.size()) {
      if (auto su = genitore(percorso)) elenco.su = library::testo_percorso(*su);
    }
    elenco.briciole.push_back(ultimo_componente(*lavoro, "/"));
    for (size_t i = radice.size(); i < qui.size(); ++i)
      elenco.briciole.push_back(core::utf8_lossy(qui[i]));
    return;
  }
  elenco.briciole.push_back(ultimo_componente(percorso, ""));
}

// Copies a dropped file into Imports under a free name; the path to read.
fs::path copia_in_imports(const library::Ambiente& a, const fs::path& file,
                          const fs::path& imports) {
  std::optional<std::string> nome = nome_del_file(file);
  if (!nome || !a.disco->crea_cartelle(imports).ok()) return file;
  const std::string tronco_file = fs::path(file.filename()).stem().native();
  fs::path bersaglio = imports / file.filename();
  std::error_code errore;
  for (int n = 2; fs::exists(fs::symlink_status(bersaglio, errore)); ++n) {
    bersaglio = imports / (tronco_file + " (" + std::to_string(n) + ").quiverel");
  }
  // copy_file refuses to replace a file that appeared meanwhile.
  if (!fs::copy_file(file, bersaglio, fs::copy_options::none, errore)) {
    if (errore.value() != EEXIST) fs::remove(bersaglio, errore);
    return file;
  }
  return bersaglio;
}

}  // namespace

uint64_t conta_programmi(const library::Ambiente& a, const library::Percorso& cartella,
                         uint8_t profondita) {
  auto elenco = a.disco->elenca(cartella);
  if (!elenco.ok()) return 0;
  uint64_t n = 0;
  for (const library::VoceCartella& v : *elenco) {
    const fs::path p = cartella / v.nome;
    if (e_cartella(a, v, p)) {
      if (profondita > 0) n += conta_programmi(a, p, static_cast<uint8_t>(profondita - 1));
    } else if (core::has_extension(p, kEstensione)) {
      ++n;
    }
  }
  return n;
}

Result<app::ElencoCartella, std::string> apri_cartella(app::Stato& stato,
                                                       const library::Ambiente& a,
                                                       const std::string& percorso) {
  const fs::path cartella(percorso);
  auto elenco = a.disco->elenca(cartella);
  if (!elenco.ok()) return fail(elenco.error().text());
  std::vector<fs::path> file;
  for (const library::VoceCartella& v : *elenco) file.push_back(cartella / v.nome);
  std::stable_sort(file.begin(), file.end(), confronta_nomi_file);

  app::ElencoCartella risposta;
  risposta.cartella = percorso;
  app::Banco banco;
  std::set<uint16_t> senza_etichetta;
  uint32_t prossima = kPrimaChiaveSenzaSlot;
  for (const fs::path& p : file) {
    if (!core::has_extension(p, kEstensione)) continue;
    std::optional<uint16_t> slot = slot_da_file(p);
    const bool di_riserva = !(slot && *slot <= core::kMaxSlot);
    uint16_t chiave = 0;
    if (!di_riserva) {
      chiave = *slot;
    } else if (prossima <= UINT16_MAX) {
      chiave = static_cast<uint16_t>(prossima++);
    } else {
      // No key is left; counting the file as skipped keeps it from
      // replacing another Program.
      ++risposta.saltati;
      continue;
    }
    std::optional<core::Program> programma = leggi_programma(a, p);
    if (!programma) {
      ++risposta.saltati;
      continue;
    }
    if (di_riserva) senza_etichetta.insert(chiave);
    if (auto r = nome_dal_file(*programma, p, chiave)) risposta.rinominati.push_back(std::move(*r));
    banco.insert_or_assign(chiave, std::move(*programma));
  }
  risposta.righe = righe_della_cartella(banco, senza_etichetta);
  *stato.cartella_aperta.blocca() = std::move(banco);
  risposta.cartelle = sottocartelle(a, cartella);
  su_e_briciole(a, cartella, risposta);
  return risposta;
}

Result<app::ElencoCartella, std::string> importa_file(app::Stato& stato, const library::Ambiente& a,
                                                      const std::vector<std::string>& percorsi) {
  auto dove = cartella_imports(a);
  if (!dove.ok()) return fail(dove.error());
  const fs::path imports = *dove;
  app::Banco banco = *stato.cartella_aperta.blocca();
  uint32_t prossima = banco.empty() ? 0 : static_cast<uint32_t>(banco.rbegin()->first) + 1;
  const fs::path lavoro = imports.parent_path();

  app::ElencoCartella risposta;
  risposta.cartella =
      std::to_string(percorsi.size()) + " dropped file" + (percorsi.size() == 1 ? "" : "s");
  for (const std::string& testo : percorsi) {
    fs::path p(testo);
    if (!core::has_extension(p, kEstensione) || prossima > UINT16_MAX) {
      ++risposta.saltati;
      continue;
    }
    if (!inizia_con(p, lavoro)) p = copia_in_imports(a, p, imports);
    std::optional<core::Program> programma = leggi_programma(a, p);
    if (!programma) {
      ++risposta.saltati;
      continue;
    }
    if (auto r = nome_dal_file(*programma, p, std::nullopt))
      risposta.rinominati.push_back(std::move(*r));
    banco.insert_or_assign(static_cast<uint16_t>(prossima++), std::move(*programma));
  }
  risposta.righe = righe_senza_lavoro(banco);
  *stato.cartella_aperta.blocca() = std::move(banco);
  return risposta;
}

}  // namespace ql::working
