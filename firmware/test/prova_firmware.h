// Test fixture of the firmware commands: an emulated instrument whose port
// the test shows in normal or in update mode, the TRIVO stand-in where the
// program looks for TRIVO, a library in a fresh temporary folder, and the
// session and firmware commands called by name. Not for production code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/test/prova_comandi.h"
#include "device/finder.h"
#include "firmware/comandi.h"
#include "library/cartella_dati.h"
#include "library/tempo.h"
#include "sessions/comandi.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/porte.h"
#include "testing/trivo/standin.h"
#include "trivo/tappa.h"

namespace ql::firmware::prova {

using Json = nlohmann::json;

inline std::string leggi_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void scrivi_file(const std::filesystem::path& p, const std::string& byte) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << byte;
}

// An update file of write records (address, length), data made from both.
inline std::string immagine(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& record) {
  std::string out;
  const auto u32 = [&](std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
  };
  for (const auto& [indirizzo, lunghezza] : record) {
    out.push_back(1);
    u32(indirizzo);
    u32(lunghezza);
    for (std::uint32_t i = 0; i < lunghezza; ++i)
      out.push_back(static_cast<char>((indirizzo >> 8) + i * 7));
  }
  return out;
}

struct PortaFinta {
  std::string nome;
  std::uint16_t vid = device::kInstrumentVid;
  std::uint16_t pid = device::kInstrumentPid;
  std::optional<std::string> serie;
};

class Firmware : public ::testing::Test {
 protected:
  static constexpr std::string_view kUid = "000102030405060708090A0B";

  void SetUp() override {
    cartella_ = temporanea_.percorso();
    ambiente_ = library::Ambiente::sistema();
    ambiente_.variabile = [this](const char* nome) -> std::optional<std::string> {
      std::lock_guard lock(mutex_);
      if (std::string_view(nome) == "LOCALAPPDATA" || std::string_view(nome) == "HOME") {
        return cartella_.string();
      }
      if (auto it = variabili_.find(nome); it != variabili_.end()) return it->second;
      return std::nullopt;
    };
    ambiente_.orologio = [this] { return adesso_.load(); };
    auto emu = testing::Emulator::start();
    ASSERT_TRUE(emu.ok()) << emu.error();
    emu_ = std::move(*emu);
    servizi_.ambiente = &ambiente_;
    servizi_.porte =
        [this]() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
      std::lock_guard lock(mutex_);
      if (elenco_guasto_)
        return fail(platform::SerialError{platform::SerialErrorKind::Other, "listing refused"});
      std::vector<platform::SerialPortInfo> out;
      for (const PortaFinta& p : porte_correnti())
        out.push_back(ql::prova::porta_usb(p.nome, p.serie, p.vid, p.pid));
      return out;
    };
    p_.app().imposta_cartella_risorse(standin_.root());
    sessions::registra_comandi(p_.tabella(), servizi_);
    Dipendenze dip;
    dip.servizi = servizi_;
    registra_comandi(p_.tabella(), dip);
  }

  void TearDown() override {
    // A run the watchdog gave up on ends by its own limit; let it, so that
    // no tool outlives the test.
    while (!trivo::prova_turno_trivo().owns_lock()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    p_.stato().collegamento.blocca()->reset();
    emu_.reset();
  }

  // The emulator's port as the system would list it now: in update mode
  // with the update-mode ids and the board's short serial. A board in update
  // mode restarts in normal mode once TRIVO has installed a new version
  // (the stand-in's version changed since the board entered update mode).
  std::vector<PortaFinta> porte_correnti() {
    if (!emulatore_collegato_) return altre_porte_;
    if (emu_->update_mode() && standin_.version_now() != versione_all_entrata_) {
      emu_->set_update_mode(false);
    }
    std::vector<PortaFinta> out = altre_porte_;
    if (emu_->update_mode()) {
      out.insert(out.begin(), PortaFinta{emu_->port_path(), device::kUpdateVid, device::kUpdatePid,
                                         device::unit_serial_from_uid(kUid)});
    } else {
      out.insert(out.begin(), PortaFinta{emu_->port_path(), device::kInstrumentVid,
                                         device::kInstrumentPid, std::string(kUid)});
    }
    return out;
  }

  // The user holds transpose while powering the instrument on.
  void entra_in_aggiornamento() {
    std::lock_guard lock(mutex_);
    versione_all_entrata_ = standin_.version_now();
    emu_->set_update_mode(true);
  }

  void imposta_variabile(const std::string& nome, std::optional<std::string> valore) {
    std::lock_guard lock(mutex_);
    if (valore) {
      variabili_[nome] = *valore;
    } else {
      variabili_.erase(nome);
    }
  }

  Result<Json, std::string> chiama(const std::string& nome, Json args = Json::object()) {
    return p_.chiama(nome, std::move(args));
  }

  library::Percorso radice() const { return library::cartella_dati(ambiente_); }
  library::Percorso unita_dir() const { return radice() / std::string(kUid); }
  bool link_aperto() { return static_cast<bool>(*p_.stato().collegamento.blocca()); }
  void conosci_scheda() { *p_.stato().uid_scheda.blocca() = std::string(kUid); }

  std::vector<Json> eventi(const std::string& nome) {
    std::vector<Json> out;
    for (const auto& [n, dati] : p_.app().eventi()) {
      if (n == nome) out.push_back(Json::parse(dati.dump()));
    }
    return out;
  }

  ql::prova::CartellaTemporanea temporanea_{"ql-firmware"};
  std::filesystem::path cartella_;
  std::atomic<std::int64_t> adesso_{1700000000};
  library::Ambiente ambiente_;
  std::unique_ptr<testing::Emulator> emu_;
  testing_trivo::StandinFolder standin_;
  sessions::Servizi servizi_;
  app::ProvaComandi p_;

  std::mutex mutex_;
  std::map<std::string, std::string> variabili_;
  std::vector<PortaFinta> altre_porte_;
  bool emulatore_collegato_ = true;
  bool elenco_guasto_ = false;
  std::string versione_all_entrata_;
};

}  // namespace ql::firmware::prova
