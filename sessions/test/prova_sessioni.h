// Test fixture of the session commands: an emulated instrument on a pseudo
// terminal, a library in a fresh temporary folder, and the commands called
// by name through the command layer. Not for production code.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/test/prova_comandi.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/tempo.h"
#include "sessions/comandi.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/porte.h"

namespace ql::sessions::prova {

// Requests one load_program makes: the load and one read per 16-byte block.
inline constexpr std::uint64_t kRichiestePerLettura = 1 + (core::kProgramSize + 15) / 16;

// Requests of one write_program that writes: the slot loaded, the record
// sent block by block, the save, and the slot loaded again.
inline constexpr std::uint64_t kRichiestePerScrittura =
    2 * kRichiestePerLettura + (core::kProgramSize + 15) / 16 + 1;

inline std::string leggi_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A copy of `p` with another name: a change of name only.
inline core::Program rinominato(core::Program p, const std::string& nome) {
  EXPECT_TRUE(core::set_name(p, nome).ok());
  return p;
}

// A complete snapshot of `banco` in `lib`, taken now by the library's
// clock; answers its name.
inline std::string fotografa_in(const library::Libreria& lib, const app::Banco& banco) {
  std::vector<std::uint16_t> slot;
  for (const auto& [s, p] : banco) slot.push_back(s);
  auto foto = library::inizia_fotografia_da_zero(lib, core::kProgramSize, slot);
  EXPECT_TRUE(foto.ok());
  for (const auto& [s, p] : banco) EXPECT_TRUE(library::aggiungi_alla_fotografia(*foto, s, p).ok());
  auto fatta = library::completa_fotografia(std::move(*foto));
  EXPECT_TRUE(fatta.ok());
  return fatta.ok() ? fatta->nome : std::string();
}

class Sessione : public ::testing::Test {
 protected:
  void SetUp() override {
    cartella_ = temporanea_.percorso();
    ambiente_ = library::Ambiente::sistema();
    ambiente_.variabile = [dir =
                               cartella_.string()](const char* nome) -> std::optional<std::string> {
      if (std::string_view(nome) == "LOCALAPPDATA" || std::string_view(nome) == "HOME") return dir;
      return std::nullopt;
    };
    adesso_ = library::secondi_adesso(library::Ambiente::sistema());
    ambiente_.orologio = [this] { return adesso_.load(); };
    auto emu = testing::Emulator::start();
    ASSERT_TRUE(emu.ok()) << emu.error();
    emu_ = std::move(*emu);
    servizi_.ambiente = &ambiente_;
    servizi_.porte =
        [this]() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
      std::vector<platform::SerialPortInfo> out;
      for (const auto& [nome, serie] : porte_) out.push_back(ql::prova::porta_usb(nome, serie));
      return out;
    };
    porte_ = {{emu_->port_path(), std::string(kUid)}};
    registra_comandi(p_.tabella(), servizi_);
  }

  void TearDown() override {
    p_.stato().collegamento.blocca()->reset();
    emu_.reset();
  }

  library::Percorso radice() const { return library::cartella_dati(ambiente_); }
  library::Percorso unita_dir() const { return radice() / std::string(kUid); }

  Result<nlohmann::json, std::string> chiama(const std::string& nome,
                                             nlohmann::json args = nlohmann::json::object()) {
    return p_.chiama(nome, std::move(args));
  }

  nlohmann::json leggi_ok() {
    auto r = chiama("leggi");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nlohmann::json();
  }

  // The `avanzamento` payloads sent since `da`, for one phase.
  std::vector<nlohmann::json> avanzamenti(const std::string& fase, std::size_t da = 0) {
    std::vector<nlohmann::json> out;
    auto ev = p_.app().eventi();
    for (std::size_t i = da; i < ev.size(); ++i) {
      if (ev[i].first == "avanzamento" && ev[i].second["fase"] == fase) {
        out.push_back(nlohmann::json::parse(ev[i].second.dump()));
      }
    }
    return out;
  }

  // Files of a folder of the unit, sorted by name.
  std::vector<std::filesystem::path> file_in(const std::string& sotto) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(unita_dir() / sotto, ec)) {
      if (e.is_regular_file() && e.path().extension() == ".txt") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  app::Banco banco_emulatore() {
    app::Banco banco;
    for (std::uint16_t s = 0; s <= core::kMaxSlot; ++s) banco.emplace(s, emu_->slot(s));
    return banco;
  }

  // The state a finished reading leaves, made without the serial link: both
  // banks hold the emulator's 500 slots, the board is known, and the unit
  // has a snapshot of them. Answers the snapshot's name.
  std::string prepara_come_letto() {
    app::Banco banco = banco_emulatore();
    *p_.stato().uid_scheda.blocca() = std::string(kUid);
    *p_.stato().banco_strumento.blocca() = banco;
    *p_.stato().banco_lavoro.blocca() = banco;
    std::string nome = fotografa(banco);
    *p_.stato().origine_strumento.blocca() = app::OrigineBanco{
        std::string(kUid), adesso_.load(), {}, library::numero_attuale(libreria())};
    return nome;
  }

  library::Libreria libreria() {
    auto lib = library::Libreria::crea(radice(), std::string(kUid), ambiente_);
    EXPECT_TRUE(lib.ok());
    return *lib;
  }

  // A complete snapshot of `banco` taken now by the library's clock.
  std::string fotografa(const app::Banco& banco) { return fotografa_in(libreria(), banco); }

  void modifica_lavoro(std::uint16_t slot, const core::Program& p) {
    p_.stato().banco_lavoro.blocca()->insert_or_assign(slot, p);
  }

  static constexpr std::string_view kUid = "BOARD01";

  ql::prova::CartellaTemporanea temporanea_{"ql-sessioni"};
  std::filesystem::path cartella_;
  std::atomic<std::int64_t> adesso_{0};  // the library's clock
  library::Ambiente ambiente_;
  std::unique_ptr<testing::Emulator> emu_;
  std::vector<std::pair<std::string, std::optional<std::string>>> porte_;
  Servizi servizi_;
  app::ProvaComandi p_;
};

}  // namespace ql::sessions::prova
