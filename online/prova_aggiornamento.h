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

  // The signature file's text for `dati`; `legacy`: the old form over the
  // bytes themselves.
  std::string firma(const std::string& dati, bool legacy = false) const {
    const auto& d = cartella_.percorso();
    library::prova::scrivi_tutto(d / "dati", dati);
    std::filesystem::remove(d / "dati.minisig");
    std::string comando = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                          citato(d / "sec") + " -m " + citato(d / "dati") + " -x " +
                          citato(d / "dati.minisig") + " -t 'quiverel test' >/dev/null 2>&1";
    if (std::system(comando.c_str()) != 0) std::abort();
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
