#include "working/cartella_aperta.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/program.h"
#include "core/utf8.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"
#include "working/cartella_lavoro.h"
#include "working/nomi_file.h"
#include "working/percorsi.h"
#include "working/righe.h"

namespace ql::working {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEstensione = "quiverel";
// The same file may be dropped again and again: each time it takes the
// next number, up to a count no user reaches.
constexpr unsigned kCopieConUnNome = 1'000'000;

// A file read as a Program: the bytes as they lie on disk, and the Program.
struct ProgrammaLetto {
  std::string byte;
  core::Program programma;
};

// Why a file is no Program, and whether it is because it is too long.
struct NonProgramma {
  std::string perche;
  bool troppo_lungo = false;
};

// The Program of a file, or why it is none. A file larger than a Program,
// or anything but a regular file, is refused without reading it whole and
// without waiting on it.
Result<ProgrammaLetto, NonProgramma> leggi_programma(const library::Ambiente& a,
                                                     const fs::path& p) {
  auto byte = a.disco->leggi(p, core::kProgramSize);
  if (!byte.ok()) return fail(NonProgramma{byte.error().text(), byte.error().codice == EFBIG});
  if (byte->size() != core::kProgramSize) {
    return fail(NonProgramma{
        byte->empty() ? std::string("it is empty")
                      : "it is " + std::to_string(byte->size()) + " bytes long, fewer than the " +
                            std::to_string(core::kProgramSize) + " of a Program"});
  }
  auto programma = core::from_bytes(
      core::ByteView(reinterpret_cast<const uint8_t*>(byte->data()), byte->size()));
  if (!programma.ok()) return fail(NonProgramma{programma.error().text()});
  return ProgrammaLetto{std::move(*byte), std::move(*programma)};
}

void salta(const library::Ambiente& a, const fs::path& p, const std::string& perche) {
  if (a.avviso) {
    a.avviso(library::testo_percorso(p) + " was skipped as a Program file: " + perche);
  }
}

// A dropped file not taken in, counted and named to the user with why.
void scarta(app::ElencoCartella& risposta, const fs::path& p, std::string motivo) {
  ++risposta.saltati;
  std::string nome = core::utf8_lossy(p.filename().native());
  if (nome.empty()) nome = library::testo_percorso(p);
  risposta.scartati.push_back(app::Scartato{std::move(nome), std::move(motivo)});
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

// Writes the checked bytes of a dropped file into Imports under a free
// name, made where nothing stands (so nothing there is ever written over or
// through); the path its Program is named from: the copy, or the dropped
// file itself when no copy could be made.
fs::path copia_in_imports(const library::Ambiente& a, const fs::path& file, const fs::path& imports,
                          std::string_view byte) {
  std::optional<std::string> nome = nome_del_file(file);
  if (!nome || !a.disco->crea_cartelle(imports).ok()) return file;
  const std::string tronco_file = fs::path(file.filename()).stem().native();
  auto copia = library::scrivi_in_nome_libero(
      *a.disco,
      [&](unsigned n) {
        return n == 1 ? imports / file.filename()
                      : imports / (tronco_file + " (" + std::to_string(n) + ").quiverel");
      },
      byte, kCopieConUnNome);
  return copia.ok() ? *copia : file;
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
    auto letto = leggi_programma(a, p);
    if (!letto.ok()) {
      // A file too long is named: it is the one worth a look.
      if (letto.error().troppo_lungo) salta(a, p, letto.error().perche);
      ++risposta.saltati;
      continue;
    }
    core::Program& programma = letto->programma;
    if (di_riserva) senza_etichetta.insert(chiave);
    if (auto r = nome_dal_file(programma, p, chiave)) risposta.rinominati.push_back(std::move(*r));
    banco.insert_or_assign(chiave, std::move(programma));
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
    // A folder is no Program file whatever its name: neither the system's
    // word for reading one nor the extension's tells what to do with it.
    if (a.disco->tipo(p) == library::Tipo::Cartella) {
      scarta(risposta, p, "it is a folder: open it with File › Open Folder… to see its Programs");
      continue;
    }
    if (!core::has_extension(p, kEstensione)) {
      scarta(risposta, p, "it is not a .quiverel file");
      continue;
    }
    if (prossima > UINT16_MAX) {
      scarta(risposta, p, "the folder pane has no number left for it");
      continue;
    }
    // Read, bounded, before anything is copied: only what reads as a
    // Program goes into Imports, and a file refused leaves nothing there.
    auto letto = leggi_programma(a, p);
    if (!letto.ok()) {
      salta(a, p, letto.error().perche);
      scarta(risposta, p, letto.error().perche);
      continue;
    }
    if (!inizia_con(p, lavoro)) p = copia_in_imports(a, p, imports, letto->byte);
    core::Program& programma = letto->programma;
    if (auto r = nome_dal_file(programma, p, std::nullopt))
      risposta.rinominati.push_back(std::move(*r));
    banco.insert_or_assign(static_cast<uint16_t>(prossima++), std::move(programma));
  }
  risposta.righe = righe_senza_lavoro(banco);
  *stato.cartella_aperta.blocca() = std::move(banco);
  return risposta;
}

}  // namespace ql::working
