// Test helpers: a desktop that launches nothing and an environment whose
// data and home folders lie in a fresh temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/ambiente.h"
#include "platform/desktop/scrivania.h"
#include "working/comandi.h"

namespace ql::working::prova {

class ScrivaniaFinta : public platform::Scrivania {
 public:
  Result<void, std::string> apri_indirizzo(const std::string& indirizzo) override {
    indirizzi.push_back(indirizzo);
    if (!errore.empty()) return fail(errore);
    return {};
  }
  Result<void, std::string> mostra_elemento(const std::filesystem::path& percorso) override {
    mostrati.push_back(percorso);
    if (!errore.empty()) return fail(errore);
    return {};
  }

  std::vector<std::string> indirizzi;
  std::vector<std::filesystem::path> mostrati;
  std::string errore;  // when set, every action fails with it
};

// A temporary folder removed with everything in it at the end.
class CartellaTemporanea {
 public:
  CartellaTemporanea() {
    std::string modello = (std::filesystem::temp_directory_path() / "ql-working-XXXXXX").string();
    percorso_ = ::mkdtemp(modello.data());
  }
  ~CartellaTemporanea() {
    std::error_code e;
    std::filesystem::remove_all(percorso_, e);
  }
  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  std::filesystem::path percorso_;
};

// The system's disk and clock with its own environment variables.
inline library::Ambiente ambiente_con(std::map<std::string, std::string> variabili) {
  library::Ambiente a = library::Ambiente::sistema();
  a.variabile = [variabili](const char* nome) -> std::optional<std::string> {
    auto it = variabili.find(nome);
    if (it == variabili.end()) return std::nullopt;
    return it->second;
  };
  return a;
}

}  // namespace ql::working::prova
