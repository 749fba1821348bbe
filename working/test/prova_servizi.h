// Test helpers: a desktop that launches nothing and an environment whose
// data and home folders lie in a fresh temporary folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/ambiente.h"
#include "platform/desktop/scrivania.h"
#include "testing/supporto/cartella_temporanea.h"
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

using ql::prova::CartellaTemporanea;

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
