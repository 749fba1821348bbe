#include "online/ripristino.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <optional>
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
// earlier copy) or is a staging folder, and whose it was.
struct Avanzo {
  std::string nome;
  std::string cartella;
  bool messa_da_parte = false;
  std::int64_t pid = 0;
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
  return Avanzo{std::string(nome), n->nome, n->messa_da_parte, n->pid};
}

bool installata(library::Disco& d, const fs::path& cartella) {
  auto segno = d.leggi_file(cartella / kSegnoInstallazione, kIntestazioneInstallazione.size() + 2);
  if (!segno.ok()) return false;
  std::string_view riga = *segno;
  if (riga.ends_with('\n')) riga.remove_suffix(1);
  if (riga.ends_with('\r')) riga.remove_suffix(1);
  return riga == kIntestazioneInstallazione;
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
      if (da_parte && d.tipo(cartella) == library::Tipo::Assente) {
        if (d.rinomina(percorso, cartella).ok()) {
          (void)d.forza_cartella(madre);
          righe.push_back("put back " + library::testo_percorso(cartella) +
                          ", which an interrupted installation had set aside");
        }
        continue;
      }
      if (d.rimuovi_tutto(percorso).ok()) {
        righe.push_back("removed " + library::testo_percorso(percorso) +
                        ", left by an interrupted installation");
      }
    }
  }
  return righe;
}

}  // namespace

bool processo_vivo(std::int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<std::string> ripristina_programma(const library::Ambiente& a, const fs::path& cartella,
                                              const ProcessoVivo& vivo) {
  const fs::path madre = cartella.parent_path();
  const std::string nome = cartella.filename().string();
  auto voci = a.disco->elenca(madre);
  if (!voci.ok()) return {};
  std::vector<Avanzo> avanzi;
  for (const auto& v : *voci) {
    if (v.tipo != library::Tipo::Cartella) continue;
    if (auto x = avanzo_marcato(v.nome, kMarcaNuova);
        x && x->cartella == nome && !x->messa_da_parte) {
      avanzi.push_back(*x);
      continue;
    }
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
  for (const auto& v : *voci) {
    if (v.tipo != library::Tipo::Cartella) continue;
    auto x = avanzo_marcato(v.nome, library::kMarcaProvvisoria);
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
  for (auto& r : ripristina_pacchi(a, cartella_pacchi(a), vivo)) righe.push_back(std::move(r));
  return righe;
}

}  // namespace ql::online
