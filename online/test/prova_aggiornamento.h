// Test support for the self-update: a minisign key of the test's own (made
// with Debian's minisign tool, no password), signatures made with it,
// .tar.gz packages made with tar from a folder the test fills, installed
// program folders, and a folder's files as a map to compare. Not for
// production code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <unistd.h>

#include "library/test/aiuti_test.h"
#include "online/invio.h"
#include "online/pacchetto.h"

namespace ql::online::prova {

inline std::string leggi(const std::filesystem::path& p) { return library::prova::leggi_tutto(p); }

inline std::string citato(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class ChiaveDiProva {
 public:
  ChiaveDiProva() {
    const auto& d = cartella_.percorso();
    std::string comando = "minisign -G -W -f -p " + citato(d / "pub") + " -s " + citato(d / "sec") +
                          " >/dev/null 2>&1";
    if (std::system(comando.c_str()) != 0) std::abort();
    pubblica_ = leggi(d / "pub");
  }
  // The public key file's text, and as the configuration carries it.
  const std::string& pubblica() const { return pubblica_; }
  std::string pubblica_base64() const { return codifica_base64(pubblica_); }

  // The signature file's text for `dati` published as version `versione`,
  // signed as the README says: the file named quiverel-librarian-X.Y.Z.tar.gz,
  // minisign's own trusted comment.
  std::string firma(const std::string& dati, const std::string& versione) const {
    return firma_come("quiverel-librarian-" + versione + ".tar.gz", dati);
  }
  // The same for a file of any name, with minisign's further `opzioni`
  // ("-l": the legacy form over the bytes themselves; "-t ...": a trusted
  // comment of the signer's own).
  std::string firma_come(const std::string& nome_file, const std::string& dati,
                         const std::string& opzioni = "") const {
    const auto& d = cartella_.percorso();
    const std::filesystem::path file = d / nome_file;
    library::prova::scrivi_tutto(file, dati);
    std::filesystem::remove(d / "dati.minisig");
    std::string comando = "minisign -S " + opzioni + " -s " + citato(d / "sec") + " -m " +
                          citato(file) + " -x " + citato(d / "dati.minisig") + " >/dev/null 2>&1";
    if (std::system(comando.c_str()) != 0) std::abort();
    std::filesystem::remove(file);
    return leggi(d / "dati.minisig");
  }

 private:
  library::prova::CartellaTemporanea cartella_;
  std::string pubblica_;
};

// A .tar.gz of `cartella` (its contents under a top folder of its name).
inline std::string pacchetto_di(const std::filesystem::path& cartella) {
  const std::filesystem::path uscita =
      cartella.parent_path() / (cartella.filename().string() + ".tar.gz");
  std::string comando = "tar -czf " + citato(uscita) + " -C " + citato(cartella.parent_path()) +
                        " " + citato(cartella.filename());
  if (std::system(comando.c_str()) != 0) std::abort();
  return leggi(uscita);
}

// An installed program folder as `cmake --install` leaves it, in
// <radice>/lib/quiverel-librarian: the runnable program holding `programma`
// and the installation's mark. Answers the folder.
inline std::filesystem::path programma_installato(const std::filesystem::path& radice,
                                                  const std::string& programma) {
  const std::filesystem::path cartella = radice / "lib" / "quiverel-librarian";
  library::prova::scrivi_tutto(cartella / "quiverel-librarian", programma);
  std::filesystem::permissions(cartella / "quiverel-librarian", std::filesystem::perms(0755));
  library::prova::scrivi_tutto(cartella / std::string(kSegnoInstallazione),
                               std::string(kIntestazioneInstallazione) + "\n");
  return cartella;
}

// The package of a newer program, made in <dove>/quiverel-librarian: the
// runnable program holding `programma`, and nothing else.
inline std::string pacchetto_con(const std::filesystem::path& dove, const std::string& programma) {
  const std::filesystem::path nuova = dove / "quiverel-librarian";
  library::prova::scrivi_tutto(nuova / "quiverel-librarian", programma);
  std::filesystem::permissions(nuova / "quiverel-librarian", std::filesystem::perms(0755));
  return pacchetto_di(nuova);
}

// Every file of a folder with its contents, marked " (x)" when it can be
// run; empty when there is no folder.
inline std::map<std::string, std::string> albero(const std::filesystem::path& cartella) {
  std::map<std::string, std::string> fuori;
  if (!std::filesystem::is_directory(cartella)) return fuori;
  for (const auto& e : std::filesystem::recursive_directory_iterator(cartella)) {
    if (!e.is_regular_file()) continue;
    const bool eseguibile = ::access(e.path().c_str(), X_OK) == 0;
    fuori[std::filesystem::relative(e.path(), cartella).string()] =
        leggi(e.path()) + (eseguibile ? " (x)" : "");
  }
  return fuori;
}

}  // namespace ql::online::prova
