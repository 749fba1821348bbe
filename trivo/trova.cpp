/*
 * Looks for the TRIVO executable on disk, from a set of places that can also be passed in by the
 * caller. `luoghi_trivo` fills in the places, `trova_trivo` turns them into candidates, the
 * release one before the development one, and returns the first that passes its checks. File
 * system errors are taken as error codes, so a failed lookup does not throw.
 */
#include "trivo/trova.h"

#include <algorithm>
#include <string_view>

namespace ql::trivo {

namespace fs = std::filesystem;

namespace {

bool file_regolare(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// "a/b/" and "a/b" must compare equal, so a trailing separator is dropped. The work is on the text
// of the path only; links are not followed.
fs::path normale(const fs::path& p) {
  fs::path n = p.lexically_normal();
  return n.has_filename() || !n.has_parent_path() ? n : n.parent_path();
}

bool stessa_cartella(const fs::path& a, const fs::path& b) { return normale(a) == normale(b); }

}  // namespace

LuoghiTrivo luoghi_trivo() {
  LuoghiTrivo luoghi;
  std::error_code ec;
  fs::path eseguibile = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && eseguibile.has_parent_path()) {
    // Both places are the same folder. The tool sits one level below it, so the check against the
    // program's folder does not exclude it.
    luoghi.cartella_risorse = eseguibile.parent_path();
    luoghi.cartella_programma = eseguibile.parent_path();
  }
#ifdef QL_DEV_TRIVO_SEARCH
  luoghi.cartella_sviluppo = fs::path(kCartellaSviluppo);
#endif
  return luoghi;
}

std::vector<fs::path> cartelle_trivo_sviluppo(const fs::path& cartella) {
  std::vector<fs::path> trovate;
  std::error_code ec;
  fs::directory_iterator it(cartella, ec);
  if (ec) return trovate;
  constexpr std::string_view prefisso = kPrefissoSviluppo;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Separate from `ec`, so an entry that cannot be examined is skipped without ending the
    // listing.
    std::error_code ec_voce;
    if (!it->is_directory(ec_voce) || ec_voce) continue;
    std::string nome = it->path().filename().string();
    if (nome.compare(0, prefisso.size(), prefisso) != 0 || nome.size() < prefisso.size()) continue;
    trovate.push_back(it->path());
  }
  // Listing order is unspecified. The order is by bytes, so "quiverel_1.10" comes before
  // "quiverel_1.9".
  std::sort(trovate.begin(), trovate.end());
  return trovate;
}

std::optional<fs::path> trova_trivo(const LuoghiTrivo& luoghi) {
  std::vector<fs::path> candidati;
  if (luoghi.cartella_risorse) {
    candidati.push_back(*luoghi.cartella_risorse / kCartellaTrivo / kEseguibileTrivo);
  }
  if (luoghi.cartella_sviluppo) {
    auto cartelle = cartelle_trivo_sviluppo(*luoghi.cartella_sviluppo);
    // Backwards, so the last name in order wins. Folders without the executable are passed over,
    // and at most one candidate is added.
    for (auto it = cartelle.rbegin(); it != cartelle.rend(); ++it) {
      if (file_regolare(*it / kEseguibileTrivo)) {
        candidati.push_back(*it / kEseguibileTrivo);
        break;
      }
    }
  }
  for (const auto& candidato : candidati) {
    if (!file_regolare(candidato) || !candidato.has_parent_path()) continue;
    if (luoghi.cartella_programma &&
        stessa_cartella(candidato.parent_path(), *luoghi.cartella_programma)) {
      continue;
    }
    std::error_code ec;
    fs::path canonico = fs::canonical(candidato, ec);
    // If the path cannot be resolved, the candidate is still returned as it was built.
    return ec ? candidato : canonico;
  }
  return std::nullopt;
}

std::optional<fs::path> trova_trivo() { return trova_trivo(luoghi_trivo()); }

}  // namespace ql::trivo
