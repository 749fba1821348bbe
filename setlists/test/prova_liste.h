// Test fixture of the Set List commands: the session fixture (an emulated
// instrument, a temporary library, the commands called by name) with the
// TRIVO stand-in placed where the program looks for TRIVO and the Set List
// commands registered with short TRIVO limits. Not for production code.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sessions/test/prova_sessioni.h"
#include "setlists/comandi.h"
#include "testing/trivo/layout.h"
#include "testing/trivo/standin.h"
#include "trivo/liste_file.h"
#include "testing/supporto/programmi.h"

namespace ql::setlists::prova {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProvaListe : public sessions::prova::Sessione {
 protected:
  void SetUp() override {
    Sessione::SetUp();
    DipendenzeListe dip;
    dip.servizi = servizi_;
    dip.limite_scarica = 15s;
    dip.limite_spedisci = 3s;
    dip.limite_file = 15s;
    registra_comandi(p_.tabella(), dip);
    p_.app().imposta_cartella_risorse(trivo_.root());
    *p_.stato().versione_scheda.blocca() = app::VersioneScheda::nota("1.2.0");
  }

  // The board is known and the working bank holds `banco`.
  void lavoro(const app::Banco& banco) {
    *p_.stato().uid_scheda.blocca() = std::string(kUid);
    *p_.stato().banco_lavoro.blocca() = banco;
  }

  fs::path file_unita(const std::string& nome) const { return unita_dir() / nome; }
  std::string testo_unita(const std::string& nome) const {
    return sessions::prova::leggi_file(file_unita(nome));
  }
  bool esiste(const std::string& nome) const { return fs::exists(file_unita(nome)); }

  // The instrument's lists, as the stand-in keeps them.
  testing_trivo::Bytes sullo_strumento() const { return trivo_.setlists(); }
  void sullo_strumento(const testing_trivo::Bytes& b) { trivo_.set_setlists(b); }
  static std::array<uint16_t, 100> mai_impostate() {
    std::array<uint16_t, 100> e{};
    e.fill(1);
    e[0] = 0;
    return e;
  }

  // What is left in the unit's setlists folder.
  std::vector<std::string> in_setlists() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(unita_dir() / "setlists", ec)) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  nlohmann::json ok(const std::string& nome, nlohmann::json args = nlohmann::json::object()) {
    auto r = chiama(nome, std::move(args));
    EXPECT_TRUE(r.ok()) << nome << ": " << r.error();
    return r.ok() ? *r : nlohmann::json();
  }

  testing_trivo::StandinFolder trivo_;
};

// The nine lists of a Set List file as the Set List code describes them.
inline std::vector<trivo::DescrizioneLista> descritte(const testing_trivo::Bytes& file) {
  std::vector<trivo::DescrizioneLista> out;
  for (unsigned n = 1; n <= 9; ++n) {
    auto e = testing_trivo::list_entries(file, n);
    out.push_back({testing_trivo::list_name(file, n), std::vector<uint16_t>(e.begin(), e.end())});
  }
  return out;
}

// The arguments of liste_scrivi for the plan `piano`, as the page sends them.
inline nlohmann::json argomenti_scrittura(const nlohmann::json& piano) {
  return {{"impronta", piano["impronta"]}, {"impronta_piano", piano["impronta_piano"]}};
}

// The name field zero-padded, as the instrument keeps it.
inline void nomina(testing_trivo::Bytes& file, unsigned lista, const std::string& nome) {
  testing_trivo::set_list_name(file, lista, std::string(testing_trivo::kNameSize, '\0'));
  testing_trivo::set_list_name(file, lista, nome);
}

}  // namespace ql::setlists::prova
