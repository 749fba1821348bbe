// Test support: a private temporary folder per test, an Ambiente with a
// settable clock, environment and disk, and Programs made to order.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/program.h"
#include "library/ambiente.h"

namespace ql::library::prova {

class CartellaTemporanea {
 public:
  CartellaTemporanea() {
    std::string modello = (std::filesystem::temp_directory_path() / "ql-library-XXXXXX").string();
    // mkdtemp creates the folder and writes its real name over the X's in place, so modello must
    // be a writable buffer and is read only afterwards.
    if (::mkdtemp(modello.data()) == nullptr) std::abort();
    percorso_ = modello;
  }
  ~CartellaTemporanea() {
    std::error_code ec;
    // A test may have taken permissions away from the folder, which would block the removal, so
    // the owner's are added back first. Errors go to ec, as a destructor must not throw.
    std::filesystem::permissions(percorso_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(percorso_, ec);
  }
  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  std::filesystem::path percorso_;
};

// An Ambiente whose clock, environment, disk and diagnostic lines a test
// controls. Must outlive what uses ambiente().
class AmbienteDiProva {
 public:
  AmbienteDiProva() {
    ambiente_.disco = &reale_;
    // The lambdas read the public members at each call, so a test can change variabili or adesso
    // midway and the next call sees it.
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
  // ambiente_ holds pointers and lambdas bound to this object; in a copy they would still refer to
  // the original.
  AmbienteDiProva(const AmbienteDiProva&) = delete;

  const Ambiente& ambiente() const { return ambiente_; }
  // The disk is borrowed, so it must outlive its use here.
  void usa_disco(Disco& d) { ambiente_.disco = &d; }
  DiscoReale& reale() { return reale_; }

  std::map<std::string, std::string> variabili;
  std::int64_t adesso = 1709251199;  // 2024-02-29 23:59:59
  std::vector<std::string> avvisi;

 private:
  DiscoReale reale_;
  BloccoBersagli blocchi_;
  Ambiente ambiente_;
};

// A valid Program whose sound bytes follow `seme`, with name and counter.
inline core::Program programma(std::uint8_t seme, const std::string& nome = "Bass",
                               std::uint32_t contatore = 1, std::uint64_t tag = 0) {
  core::Bytes b(core::kProgramSize);
  // The cast keeps the value modulo 256: seed 2 starts 62, 69, 76 and at index 28 wraps from 258
  // to 2. As 31 is odd, two different seeds differ at every index of this pattern.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seme * 31 + i * 7);
  // The marker goes in after the pattern, which would otherwise overwrite it, with its lowest byte
  // first.
  const std::uint32_t marker = core::kFormatMarker;
  for (int k = 0; k < 4; ++k)
    b[core::kFormatMarkerOffset + k] = static_cast<std::uint8_t>(marker >> (8 * k));
  auto p = core::from_bytes(b);
  if (!p.ok()) std::abort();
  if (!core::set_name(*p, nome).ok()) std::abort();
  core::set_save_counter(*p, contatore);
  core::set_tags(*p, tag);
  return *p;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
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
  // Directory order is unspecified, so sorting lets tests compare the result with a fixed list.
  std::sort(nomi.begin(), nomi.end());
  return nomi;
}

}  // namespace ql::library::prova
