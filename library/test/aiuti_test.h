// Test support of the library: an Ambiente with a settable clock,
// environment and disk, and files read and written whole.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "library/ambiente.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/programmi.h"

namespace ql::library::prova {

using ql::prova::CartellaTemporanea;
using ql::prova::programma;

// An Ambiente whose clock, environment, disk and diagnostic lines a test
// controls. Must outlive what uses ambiente().
class AmbienteDiProva {
 public:
  AmbienteDiProva() {
    ambiente_.disco = &reale_;
    ambiente_.variabile = [this](const char* nome) -> std::optional<std::string> {
      const auto v = variabili.find(nome);
      if (v == variabili.end()) return std::nullopt;
      return v->second;
    };
    ambiente_.orologio = [this] { return adesso; };
    ambiente_.pid = 4312;
    ambiente_.avviso = [this](const std::string& riga) { avvisi.push_back(riga); };
    ambiente_.blocchi = &blocchi_;
  }
  AmbienteDiProva(const AmbienteDiProva&) = delete;

  const Ambiente& ambiente() const { return ambiente_; }
  void usa_disco(Disco& d) { ambiente_.disco = &d; }
  void usa_numeri(MemoriaNumeri& m) { ambiente_.numeri = &m; }
  DiscoReale& reale() { return reale_; }

  std::map<std::string, std::string> variabili;
  std::int64_t adesso = 1709251199;  // 2024-02-29 23:59:59
  std::vector<std::string> avvisi;

 private:
  DiscoReale reale_;
  BloccoBersagli blocchi_;
  Ambiente ambiente_;
};

inline std::string leggi_tutto(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void scrivi_tutto(const std::filesystem::path& p, const std::string& testo) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << testo;
}

// Names in a folder, sorted; empty when it cannot be listed.
inline std::vector<std::string> nomi_in(const std::filesystem::path& cartella) {
  std::vector<std::string> nomi;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(cartella, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    nomi.push_back(it->path().filename().string());
  }
  std::sort(nomi.begin(), nomi.end());
  return nomi;
}

}  // namespace ql::library::prova
