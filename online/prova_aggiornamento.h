// Test support for the self-update: a minisign key of the test's own (made
// with Debian's minisign tool, no password), signatures made with it, and
// .tar.gz packages made with tar from a folder the test fills. Not for
// production code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/aiuti_test.h"
#include "online/invio.h"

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

}  // namespace ql::online::prova
