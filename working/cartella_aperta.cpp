#include "working/cartella_aperta.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "core/program.h"
#include "core/utf8.h"
#include "library/file_nuovo.h"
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
void scarta(app::ElencoCartella& risposta, const fs::path& p, std::string motivo,
            app::TipoScartato tipo) {
  ++risposta.saltati;
  std::string nome = core::utf8_lossy(p.filename().native());
  if (nome.empty()) nome = library::testo_percorso(p);
  risposta.scartati.push_back(app::Scartato{std::move(nome), std::move(motivo), tipo});
}

// "3 dropped files", "2 dropped files and 1 folder", "1 dropped folder".
std::string testo_lasciati(std::size_t file, std::size_t cartelle) {
  auto s = [](std::size_t n) { return n == 1 ? "" : "s"; };
  if (cartelle == 0) return std::to_string(file) + " dropped file" + s(file);
  if (file == 0) return std::to_string(cartelle) + " dropped folder" + s(cartelle);
  return std::to_string(file) + " dropped file" + s(file) + " and " + std::to_string(cartelle) +
         " folder" + s(cartelle);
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

// Why a copy into Imports failed, in the user's words.
std::string non_copiato(const library::ErroreIo& e) {
  std::string perche;
  switch (e.codice) {
    case ENAMETOOLONG: perche = "the name would be too long"; break;
    case ENOSPC:
    case EDQUOT: perche = "the disk is full"; break;
    case EROFS: perche = "the disk is read-only"; break;
    case EACCES:
    case EPERM: perche = "this user may not write there"; break;
    case EEXIST: perche = "every name it could take there is taken"; break;
    default: perche = e.text();
  }
  return "it could not be copied into Imports: " + perche;
}

// Imports as one drop fills it: made once, when the first copy needs it,
// and its names listed once. The names taken are then kept as copies are
// made, with, for each dropped file name, the number its next copy starts
// from: the same file dropped again and again costs no probe of the names
// its earlier copies took.
class Imports {
 public:
  Imports(const library::Ambiente& a, fs::path cartella) : a_(a), cartella_(std::move(cartella)) {}

  // The path of the copy, or why there is none.
  Result<fs::path, std::string> copia(const fs::path& file, std::string_view byte) {
    if (!pronta_) prepara();
    if (errore_) return fail(*errore_);
    const std::string nome = file.filename().native();
    const std::string tronco_file = fs::path(nome).stem().native();
    auto nome_n = [&](unsigned n) {
      if (n == 1) return nome;
      const std::string coda = " (" + std::to_string(n) + ")." + std::string(kEstensione);
      return library::accorcia_nome(tronco_file, library::kNomeFileMassimo - coda.size()) + coda;
    };
    unsigned& da = prossimo_[nome];
    if (da == 0) da = 1;
    auto fatto = library::scrivi_nuovo(
        a_, cartella_, nome_n, da, kCopieConUnNome, byte,
        [&](const std::string& n) { return presi_.contains(n); },
        [&](const std::string& n) { presi_.insert(n); });
    if (!fatto.ok()) return fail(non_copiato(fatto.error()));
    presi_.insert(fatto->percorso.filename().native());
    da = fatto->n + 1;
    fatte_ = true;
    return fatto->percorso;
  }

  // The new names reach the disk once, after the last copy.
  void finisci() {
    if (fatte_) (void)a_.disco->forza_cartella(cartella_);
  }

 private:
  void prepara() {
    pronta_ = true;
    // Something else at the name would only answer as a name taken.
    if (auto perche = non_cartella(a_, cartella_)) {
      errore_ = "it could not be copied into Imports: " + *perche;
      return;
    }
    if (auto r = a_.disco->crea_cartelle(cartella_); !r.ok()) {
      errore_ = non_copiato(r.error());
      return;
    }
    // A listing that fails only costs a refused rename per name taken.
    if (auto voci = a_.disco->elenca(cartella_); voci.ok()) {
      for (const library::VoceCartella& v : *voci) presi_.insert(v.nome);
    }
  }

  const library::Ambiente& a_;
  fs::path cartella_;
  bool pronta_ = false;
  bool fatte_ = false;
  std::optional<std::string> errore_;
  std::set<std::string> presi_;
  std::map<std::string, unsigned> prossimo_;
};

uint32_t quanti(size_t n) { return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)); }

template <typename T>
std::vector<T> primo_pezzo(const std::vector<T>& tutti) {
  const size_t primo = std::min(tutti.size(), app::kRighePerPezzo);
  return std::vector<T>(tutti.begin(), tutti.begin() + static_cast<std::ptrdiff_t>(primo));
}

// Keeps the answer's rows and renamed files for the page's pieces,
// numbered anew, and leaves the first piece of each in the answer. Called
// once the bank holds those rows' Programs.
void in_pezzi(app::Stato& stato, app::ElencoCartella& risposta) {
  auto righe = std::make_shared<const std::vector<app::Riga>>(std::move(risposta.righe));
  auto rinominati =
      std::make_shared<const std::vector<app::Rinominato>>(std::move(risposta.rinominati));
  risposta.righe_in_tutto = righe->size();
  risposta.righe = primo_pezzo(*righe);
  risposta.rinominati_in_tutto = rinominati->size();
  risposta.rinominati = primo_pezzo(*rinominati);
  auto tenute = stato.righe_cartella.blocca();
  risposta.elenco = ++tenute->elenco;
  tenute->righe = std::move(righe);
  tenute->rinominati = std::move(rinominati);
}

// The piece of `tutti` from `da`, or the refusal of a number no longer
// kept. `tutti` is read under righe_cartella's lock, copied after it.
template <typename T>
Result<std::vector<T>, std::string> pezzo(
    app::Stato& stato, uint64_t elenco, uint64_t da,
    std::shared_ptr<const std::vector<T>> app::RigheCartella::*tutti) {
  std::shared_ptr<const std::vector<T>> tenuti;
  {
    auto tenute = stato.righe_cartella.blocca();
    if (tenute->elenco != elenco || (*tenute).*tutti == nullptr) {
      return fail(std::string("the folder pane was listed again meanwhile: open the folder again"));
    }
    tenuti = (*tenute).*tutti;
  }
  const size_t inizio = static_cast<size_t>(std::min<uint64_t>(da, tenuti->size()));
  const size_t fine = inizio + std::min(tenuti->size() - inizio, app::kRighePerPezzo);
  return std::vector<T>(tenuti->begin() + static_cast<std::ptrdiff_t>(inizio),
                        tenuti->begin() + static_cast<std::ptrdiff_t>(fine));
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
                                                       const std::string& percorso,
                                                       const app::Avanza& avanza) {
  const fs::path cartella(percorso);
  auto elenco = a.disco->elenca(cartella);
  if (!elenco.ok()) return fail(elenco.error().text());
  std::vector<fs::path> file;
  for (const library::VoceCartella& v : *elenco) {
    fs::path p = cartella / v.nome;
    if (core::has_extension(p, kEstensione)) file.push_back(std::move(p));
  }
  std::stable_sort(file.begin(), file.end(), confronta_nomi_file);
  const uint32_t totali = quanti(file.size());
  uint32_t fatte = 0;
  if (avanza) avanza(0, totali);

  app::ElencoCartella risposta;
  risposta.cartella = percorso;
  app::Banco banco;
  std::set<uint16_t> senza_etichetta;
  uint32_t prossima = kPrimaChiaveSenzaSlot;
  for (const fs::path& p : file) {
    if (avanza) avanza(++fatte, totali);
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
  in_pezzi(stato, risposta);
  risposta.cartelle = sottocartelle(a, cartella);
  su_e_briciole(a, cartella, risposta);
  return risposta;
}

Result<app::ElencoCartella, std::string> importa_file(app::Stato& stato, const library::Ambiente& a,
                                                      const std::vector<std::string>& percorsi,
                                                      const app::Avanza& avanza) {
  auto dove = cartella_imports(a);
  if (!dove.ok()) return fail(dove.error());
  const fs::path lavoro = dove->parent_path();
  Imports imports(a, *dove);
  // The keys the new Programs will take, as the pane stands now: a file
  // for which none is left is refused before it is copied.
  uint32_t prossima = 0;
  {
    auto banco = stato.cartella_aperta.blocca();
    if (!banco->empty()) prossima = static_cast<uint32_t>(banco->rbegin()->first) + 1;
  }

  app::ElencoCartella risposta;
  std::size_t cartelle = 0;
  struct Preso {
    fs::path file;
    core::Program programma;
    bool copiato = false;
  };
  std::vector<Preso> presi;
  const uint32_t totali = quanti(percorsi.size());
  uint32_t fatte = 0;
  if (avanza) avanza(0, totali);
  for (const std::string& testo : percorsi) {
    if (avanza) avanza(++fatte, totali);
    fs::path p(testo);
    // A folder is no Program file whatever its name: neither the system's
    // word for reading one nor the extension's tells what to do with it.
    if (a.disco->tipo(p) == library::Tipo::Cartella) {
      ++cartelle;
      scarta(risposta, p, "it is a folder: open it with File › Open Folder… to see its Programs",
             app::TipoScartato::Cartella);
      continue;
    }
    if (!core::has_extension(p, kEstensione)) {
      scarta(risposta, p, "it is not a .quiverel file", app::TipoScartato::NonProgramma);
      continue;
    }
    if (prossima > UINT16_MAX) {
      scarta(risposta, p, "the folder pane has no number left for it", app::TipoScartato::NonPreso);
      continue;
    }
    // Read, bounded, before anything is copied: only what reads as a
    // Program goes into Imports, and a file refused leaves nothing there.
    auto letto = leggi_programma(a, p);
    if (!letto.ok()) {
      salta(a, p, letto.error().perche);
      scarta(risposta, p, letto.error().perche, app::TipoScartato::NonProgramma);
      continue;
    }
    bool copiato = false;
    if (!inizia_con(p, lavoro)) {
      auto copia = imports.copia(p, letto->byte);
      if (!copia.ok()) {
        salta(a, p, copia.error());
        scarta(risposta, p, copia.error(), app::TipoScartato::NonPreso);
        continue;
      }
      p = std::move(*copia);
      copiato = true;
    }
    core::Program& programma = letto->programma;
    if (auto r = nome_dal_file(programma, p, std::nullopt))
      risposta.rinominati.push_back(std::move(*r));
    presi.push_back(Preso{std::move(p), std::move(programma), copiato});
    ++prossima;
  }
  imports.finisci();
  risposta.cartella = testo_lasciati(percorsi.size() - cartelle, cartelle);

  // The Programs join the pane as it stands at the end: anything another
  // command put there meanwhile stays, and keeps its key.
  {
    auto banco = stato.cartella_aperta.blocca();
    uint32_t chiave = banco->empty() ? 0 : static_cast<uint32_t>(banco->rbegin()->first) + 1;
    for (Preso& preso : presi) {
      if (chiave > UINT16_MAX) {
        scarta(risposta, preso.file, "the folder pane has no number left for it",
               app::TipoScartato::NonPreso);
        continue;
      }
      if (preso.copiato) ++risposta.copiati;
      banco->insert_or_assign(static_cast<uint16_t>(chiave++), std::move(preso.programma));
    }
    risposta.righe = righe_senza_lavoro(*banco);
  }
  in_pezzi(stato, risposta);
  return risposta;
}

Result<std::vector<app::Riga>, std::string> righe_cartella(app::Stato& stato, uint64_t elenco,
                                                           uint64_t da) {
  return pezzo(stato, elenco, da, &app::RigheCartella::righe);
}

Result<std::vector<app::Rinominato>, std::string> rinominati_cartella(app::Stato& stato,
                                                                      uint64_t elenco,
                                                                      uint64_t da) {
  return pezzo(stato, elenco, da, &app::RigheCartella::rinominati);
}

}  // namespace ql::working
