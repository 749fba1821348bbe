#include "online/ripristino.h"

#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "library/scrivi_atomico.h"
#include "library/testo.h"
#include "online/pacchetto.h"
#include "online/pacchi.h"

namespace ql::online {

namespace {

namespace fs = std::filesystem;

// The names of versions that named these folders after the folder alone,
// which a folder of anyone's could also be named: taken for leftovers only
// when the installation marker inside says the folder was ours.
constexpr std::string_view kVecchiaNuova = ".nuovo.";
constexpr std::string_view kVecchiaMessaDaParte = ".vecchio.";

std::optional<std::int64_t> pid_di(std::string_view t) {
  if (t.empty() || t.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v <= 0) return std::nullopt;
  return v;
}

// One leftover: the folder it belongs to, whether it was set aside (the
// earlier copy) or is a staging folder, and whose it was. One with a proof
// beside it (library::segna) has that proof cleared with it; one whose
// folder is already gone is the proof alone.
struct Avanzo {
  std::string nome;
  std::string cartella;
  bool messa_da_parte = false;
  std::int64_t pid = 0;
  bool segnato = false;
  bool solo_segno = false;
};

// "<cartella><suffisso><pid>", the pid in decimal digits only.
std::optional<Avanzo> avanzo_vecchio(std::string_view nome, std::string_view cartella,
                                     std::string_view suffisso, bool messa_da_parte) {
  const std::string testa = std::string(cartella) + std::string(suffisso);
  if (!nome.starts_with(testa)) return std::nullopt;
  auto pid = pid_di(nome.substr(testa.size()));
  if (!pid) return std::nullopt;
  return Avanzo{std::string(nome), std::string(cartella), messa_da_parte, *pid};
}

// A name only this program makes: its marker is one no cleaned file name
// holds.
std::optional<Avanzo> avanzo_marcato(std::string_view nome, std::string_view marca) {
  auto n = library::leggi_nome_provvisorio(nome, marca);
  if (!n) return std::nullopt;
  return Avanzo{std::string(nome), n->nome, n->messa_da_parte, n->pid, true, false};
}

// A leftover under a staging name of this program's, in `madre`: a folder
// only with its proof beside it (a user may give a folder any name), and a
// proof whose folder is gone. Anything else is not this program's.
std::optional<Avanzo> avanzo_provato(library::Disco& d, const fs::path& madre,
                                     const library::VoceCartella& v, std::string_view marca,
                                     const std::set<std::string>& nomi) {
  if (v.tipo == library::Tipo::Cartella) {
    auto x = avanzo_marcato(v.nome, marca);
    if (!x || !library::segnata(d, madre / v.nome)) return std::nullopt;
    return x;
  }
  if (v.tipo != library::Tipo::File || !v.nome.ends_with(library::kMarcaSegno)) {
    return std::nullopt;
  }
  const std::string cartella = v.nome.substr(0, v.nome.size() - library::kMarcaSegno.size());
  auto x = avanzo_marcato(cartella, marca);
  if (!x || nomi.count(cartella) != 0 || !library::segno_nostro(d, madre / v.nome)) {
    return std::nullopt;
  }
  x->solo_segno = true;
  return x;
}

std::set<std::string> nomi_di(const std::vector<library::VoceCartella>& voci) {
  std::set<std::string> nomi;
  for (const auto& v : voci) nomi.insert(v.nome);
  return nomi;
}

bool installata(library::Disco& d, const fs::path& cartella) {
  auto segnata = porta_il_segno(d, cartella);
  return segnata.ok() && *segnata;
}

std::vector<std::string> ripristina(const library::Ambiente& a, const fs::path& madre,
                                    const std::vector<Avanzo>& avanzi, const ProcessoVivo& vivo) {
  library::Disco& d = *a.disco;
  std::vector<std::string> righe;
  // Set-aside folders first: one may have to take its folder's name back.
  for (bool da_parte : {true, false}) {
    for (const Avanzo& x : avanzi) {
      if (x.messa_da_parte != da_parte || (x.pid != a.pid && vivo(x.pid))) continue;
      const fs::path percorso = madre / x.nome, cartella = madre / x.cartella;
      // The proof goes last, once its folder has left the name.
      const auto via_il_segno = [&] {
        if (x.segnato) (void)d.rimuovi_file(library::segno_di(percorso));
      };
      if (x.solo_segno) {
        via_il_segno();
        continue;
      }
      if (da_parte && d.tipo(cartella) == library::Tipo::Assente) {
        if (d.rinomina(percorso, cartella).ok()) {
          (void)d.forza_cartella(madre);
          via_il_segno();
          righe.push_back("put back " + library::testo_percorso(cartella) +
                          ", which an interrupted installation had set aside");
        }
        continue;
      }
      if (d.rimuovi_tutto(percorso).ok()) {
        via_il_segno();
        righe.push_back("removed " + library::testo_percorso(percorso) +
                        ", left by an interrupted installation");
      }
    }
  }
  return righe;
}

}  // namespace

std::vector<std::string> ripristina_programma(const library::Ambiente& a, const fs::path& cartella,
                                              const ProcessoVivo& vivo) {
  const fs::path madre = cartella.parent_path();
  const std::string nome = cartella.filename().string();
  auto voci = a.disco->elenca(madre);
  if (!voci.ok()) return {};
  std::vector<Avanzo> avanzi;
  const std::set<std::string> nomi = nomi_di(*voci);
  for (const auto& v : *voci) {
    if (auto x = avanzo_provato(*a.disco, madre, v, kMarcaNuova, nomi);
        x && x->cartella == nome && !x->messa_da_parte) {
      avanzi.push_back(*x);
      continue;
    }
    if (v.tipo != library::Tipo::Cartella) continue;
    auto x = avanzo_vecchio(v.nome, nome, kVecchiaNuova, false);
    if (!x) x = avanzo_vecchio(v.nome, nome, kVecchiaMessaDaParte, true);
    if (x && installata(*a.disco, madre / v.nome)) avanzi.push_back(*x);
  }
  return ripristina(a, madre, avanzi, vivo);
}

std::vector<std::string> ripristina_pacchi(const library::Ambiente& a, const fs::path& packs,
                                           const ProcessoVivo& vivo) {
  auto voci = a.disco->elenca(packs);
  if (!voci.ok()) return {};
  std::vector<Avanzo> avanzi;
  const std::set<std::string> nomi = nomi_di(*voci);
  for (const auto& v : *voci) {
    auto x = avanzo_provato(*a.disco, packs, v, library::kMarcaProvvisoria, nomi);
    if (x && nome_cartella_usabile(x->cartella)) avanzi.push_back(*x);
  }
  return ripristina(a, packs, avanzi, vivo);
}

std::vector<std::string> ripristina_installazioni(const library::Ambiente& a,
                                                  const fs::path& programma,
                                                  const ProcessoVivo& vivo) {
  std::vector<std::string> righe;
  const fs::path cartella = programma.parent_path();
  if (!programma.empty() && a.disco->tipo(cartella / kSegnoInstallazione) == library::Tipo::File) {
    righe = ripristina_programma(a, cartella, vivo);
  }
  // Settings that cannot be read do not name a Packs folder: its recovery
  // waits for a start that can read them, and this start goes on.
  if (auto packs = cartella_pacchi(a); packs.ok()) {
    for (auto& r : ripristina_pacchi(a, *packs, vivo)) righe.push_back(std::move(r));
  }
  return righe;
}

}  // namespace ql::online
