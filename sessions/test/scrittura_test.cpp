#include "sessions/scrittura.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "library/disco.h"
#include "library/giornali.h"
#include "library/sequenza.h"
#include "library/tempo.h"
#include "sessions/test/prova_sessioni.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/programmi.h"
#include "working/comandi.h"
#include "working/righe.h"

namespace ql::sessions {
namespace {

using prova::kRichiestePerLettura;
using prova::kRichiestePerScrittura;
using prova::Sessione;

std::vector<std::string> righe_di(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::istringstream in(prova::leggi_file(p));
  for (std::string r; std::getline(in, r);) out.push_back(r);
  return out;
}

// Requests of a reduced safety copy of the three planned slots.
constexpr std::uint64_t kCopiaRidotta = 3 * kRichiestePerLettura;

class Scrittura : public Sessione {
 protected:
  // The instrument as read, and three pending changes: slot 3 renamed,
  // slot 10 another sound, slot 20 other tags.
  void SetUp() override {
    Sessione::SetUp();
    ultima_ = prepara_come_letto();
    adesso_ += 1;  // later snapshots sort after it
    modifica_lavoro(3, prova::rinominato(emu_->slot(3), "Renamed"));
    core::Program suono = ql::prova::programma("New Sound", 77);
    core::set_save_counter(suono, core::save_counter_of(emu_->slot(10)));
    modifica_lavoro(10, suono);
    core::Program tag = emu_->slot(20);
    core::set_tags(tag, core::tags_of(tag) ^ 0x5);
    modifica_lavoro(20, tag);
    lavoro_ = *p_.stato().banco_lavoro.blocca();
  }

  // The fingerprint of the plan the write sheet would show now; empty when
  // none can be drawn up.
  std::string impronta_del_piano() {
    auto piano = chiama("prepara_sync");
    return piano.ok() ? piano->value("impronta", std::string()) : std::string();
  }

  // A write of the plan as it is now, as the sheet carries it.
  Result<nlohmann::json, std::string> sincronizza(bool forza) {
    return sincronizza_con(forza, impronta_del_piano());
  }

  Result<nlohmann::json, std::string> sincronizza_con(bool forza, const std::string& impronta) {
    return chiama("sincronizza", {{"forza", forza}, {"impronta", impronta}});
  }

  // The slots the instrument was told to save since its request number `da`.
  std::set<std::uint16_t> salvati_dal(std::uint64_t da) {
    std::set<std::uint16_t> out;
    const std::vector<core::Bytes> richieste = emu_->requests();
    for (std::size_t i = da; i < richieste.size(); ++i) {
      const core::Bytes& r = richieste[i];
      if (r.size() >= 3 && r[0] == core::kOpSaveSlot) out.insert(core::read_u16_le(r, 1));
    }
    return out;
  }

  bool emulatore_tiene(std::uint16_t slot, const core::Program& p) {
    return !core::compare(emu_->slot(slot), p).any();
  }

  // A run that stopped at `slot` with an error beginning with `testo`,
  // after `scritte` slots written and read back: the usual report; the
  // rows' instrument bank holds what the instrument holds wherever that is
  // known and the slots in `dubbio` (sent, never read back) as before,
  // flagged; the working bank as before; a journal left unfinished whose
  // last line is the slot's failure; and the plan sheet naming the stopped
  // write, whose slots not reached are still pending.
  void verifica_fermata(const Result<nlohmann::json, std::string>& r,
                        const app::Banco& strumento_prima, const std::string& testo,
                        const std::string& slot, int scritte, bool collegamento_resta,
                        const std::vector<std::uint16_t>& dubbio) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(testo, 0), 0u) << r.error();
    const std::string coda = "\n\nI stopped at slot " + slot + ": " + std::to_string(scritte) +
                             " written and read back. " +
                             "Everything that was there before is in the backup ";
    EXPECT_NE(r.error().find(coda), std::string::npos) << r.error();

    const app::Banco strumento = *p_.stato().banco_strumento.blocca();
    ASSERT_EQ(strumento.size(), 500u);
    for (const auto& [s, p] : strumento) {
      const bool in_dubbio = std::count(dubbio.begin(), dubbio.end(), s) != 0;
      EXPECT_TRUE(p == (in_dubbio ? strumento_prima.at(s) : emu_->slot(s))) << s;
    }
    EXPECT_EQ(p_.stato().origine_strumento.blocca()->in_dubbio,
              std::set<std::uint16_t>(dubbio.begin(), dubbio.end()));
    EXPECT_TRUE(*p_.stato().banco_lavoro.blocca() == lavoro_);
    EXPECT_FALSE(*p_.stato().occupato.blocca());
    EXPECT_EQ(p_.stato().collegamento.blocca()->get() != nullptr, collegamento_resta);

    auto righe = righe_di(file_in("giornali").at(0));
    EXPECT_EQ(righe.back().rfind("fail " + slot + " ", 0), 0u) << righe.back();
    for (const auto& riga : righe) EXPECT_EQ(riga.rfind("finished", 0), std::string::npos);

    for (const app::Riga& riga : working::righe_dello_stato(p_.stato())) {
      EXPECT_EQ(riga.in_dubbio, std::count(dubbio.begin(), dubbio.end(), riga.slot) != 0)
          << riga.slot;
    }

    auto piano = chiama("prepara_sync");
    ASSERT_TRUE(piano.ok()) << piano.error();
    const auto& interrotta = (*piano)["interrotta"];
    ASSERT_FALSE(interrotta.is_null());
    EXPECT_EQ(interrotta["confermate"], scritte);
    EXPECT_EQ(interrotta["in_dubbio"], nlohmann::json(dubbio));
    // Counted within the three slots that write planned; its changes not
    // yet on the instrument are still pending in this program, so a write
    // now carries it on.
    EXPECT_EQ(interrotta["pianificate"], 3);
    // Still to do: in doubt and never sent.
    EXPECT_EQ(interrotta["da_rifare"], 3 - scritte);
    EXPECT_EQ(interrotta["da_continuare"], true);
    EXPECT_EQ(interrotta["stessa_esecuzione"], true);
    EXPECT_EQ(interrotta["continua"].size(), static_cast<std::size_t>(3 - scritte));
    EXPECT_EQ(interrotta["altre"], nlohmann::json::array());
    EXPECT_EQ(interrotta["giornale"], file_in("giornali").at(0).filename().string());
    EXPECT_EQ((*piano)["da_scrivere"], 3 - scritte);
    // The stop, the plan sheet and the backups list name the backup alike.
    const std::string nome = nome_nella_lista(interrotta["backup"]);
    EXPECT_EQ(interrotta["quando_backup"], nome);
    EXPECT_TRUE(r.error().ends_with("in the backup " + nome + ".")) << r.error();
  }

  // How the backups list names the backup `id`; empty when it is not listed.
  std::string nome_nella_lista(const std::string& id) {
    auto copie = chiama("copie");
    EXPECT_TRUE(copie.ok());
    if (!copie.ok()) return "";
    for (const auto& c : *copie) {
      if (c["id"] == id) return c["quando"];
    }
    return "";
  }

  std::string ultima_;
  app::Banco lavoro_;
};

TEST_F(Scrittura, WritesThePlannedSlotsWithReadBackAndAJournal) {
  const app::Banco strumento_prima = *p_.stato().banco_strumento.blocca();
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 3);
  EXPECT_EQ((*r)["gia_identiche"], 0);
  EXPECT_EQ((*r)["cambiate_da_altri"], nlohmann::json::array());
  EXPECT_EQ((*r)["righe"].size(), 500u);
  // The copy read the planned slots unchanged, so the snapshot it equals
  // stands for it.
  const std::string backup = (*r)["backup"];
  EXPECT_EQ(backup, ultima_);
  EXPECT_EQ((*r)["gia_tenuta"], true);
  EXPECT_EQ((*r)["quando_backup"], nome_nella_lista(backup));
  EXPECT_NE((*r)["quando_backup"], "");
  EXPECT_EQ(file_in("snapshots").size(), 1u);

  for (std::uint16_t s : {std::uint16_t{3}, std::uint16_t{10}, std::uint16_t{20}})
    EXPECT_TRUE(emulatore_tiene(s, lavoro_.at(s))) << s;
  EXPECT_EQ(core::save_counter_of(emu_->slot(3)), core::save_counter_of(strumento_prima.at(3)) + 1);
  // The rows' instrument bank is what the instrument holds, save counters
  // included, and shows nothing left to write.
  EXPECT_EQ(*p_.stato().banco_strumento.blocca(), banco_emulatore());
  for (const auto& riga : (*r)["righe"]) EXPECT_EQ(riga["stato"], "identico") << riga["slot"];
  EXPECT_FALSE(*p_.stato().occupato.blocca());

  auto giornali = file_in("giornali");
  ASSERT_EQ(giornali.size(), 1u);
  auto righe = righe_di(giornali[0]);
  ASSERT_EQ(righe.size(), 17u);
  EXPECT_EQ(righe[0], "quiverel-journal 1");
  EXPECT_EQ(righe[1], "instrument BOARD01");
  EXPECT_EQ(righe[2].rfind("started ", 0), 0u);
  // Its place in the unit's order, after the safety copy's.
  const std::uint64_t numero = library::numero_attuale(libreria());
  EXPECT_EQ(righe[3], "order " + std::to_string(numero));
  EXPECT_EQ(library::numero_dal_nome(giornali[0].stem().string()), numero);
  EXPECT_EQ(righe[4], "backup " + backup);
  EXPECT_EQ(righe[5], "planned 3");
  EXPECT_EQ(righe[6], "slots 003 010 020");
  const std::string hex3 =
      library::impronta_esadecimale(library::impronta_di(core::identity_bytes(lavoro_.at(3))));
  EXPECT_EQ(righe[7], "sent 003 " + hex3);
  // The save counter as read back goes with the "ok" line, just before it.
  char contatore[9];
  std::snprintf(contatore, sizeof contatore, "%08x", core::save_counter_of(emu_->slot(3)));
  EXPECT_EQ(righe[8], std::string("held 003 ") + contatore);
  EXPECT_EQ(righe[9], "ok 003");
  EXPECT_EQ(righe[10].rfind("sent 010 ", 0), 0u);
  EXPECT_EQ(righe[11].rfind("held 010 ", 0), 0u);
  EXPECT_EQ(righe[12], "ok 010");
  EXPECT_EQ(righe[15], "ok 020");
  EXPECT_EQ(righe[16].rfind("finished ", 0), 0u);

  auto backup_ev = avanzamenti("backup");
  ASSERT_EQ(backup_ev.size(), 1u);
  EXPECT_EQ(backup_ev[0]["fatte"], 3);
  auto write_ev = avanzamenti("write");
  ASSERT_EQ(write_ev.size(), 3u);
  EXPECT_EQ(write_ev[0]["fatte"], 1);
  EXPECT_EQ(write_ev[2]["fatte"], 3);
  EXPECT_EQ(write_ev[2]["totali"], 3);

  // Our own write moved slot 3's counter; writing it again is no conflict.
  adesso_ += 5;
  modifica_lavoro(3, prova::rinominato(lavoro_.at(3), "Again"));
  auto again = sincronizza(false);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["scritte"], 1);
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok());
  EXPECT_TRUE((*piano)["interrotta"].is_null());
}

class CambiateDaAltri : public Scrittura {
 protected:
  void SetUp() override {
    Scrittura::SetUp();
    altrui_ = prova::rinominato(emu_->slot(10), "Panel Edit");
    core::set_save_counter(*altrui_, core::save_counter_of(*altrui_) + 1);
    emu_->set_slot(10, *altrui_);
  }
  std::optional<core::Program> altrui_;
};

TEST_F(CambiateDaAltri, TheWriteIsRefusedWithTheSlots) {
  auto r = sincronizza(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SCOSTAMENTO|1|010");
  EXPECT_FALSE(std::filesystem::exists(unita_dir() / "giornali"));
  EXPECT_EQ(emu_->slot(10), *altrui_);
  EXPECT_EQ(emu_->slot(3), p_.stato().banco_strumento.blocca()->at(3));
  EXPECT_EQ(file_in("snapshots").size(), 2u);  // the safety copy stays
  EXPECT_FALSE(*p_.stato().occupato.blocca());
}

// Forcing passes only what a refusal named: forced before any refusal, the
// run is refused as an unforced one; forced after it, it writes.
TEST_F(CambiateDaAltri, AForcedWriteOverwritesAndNamesThem) {
  auto subito = sincronizza(true);
  ASSERT_FALSE(subito.ok());
  EXPECT_EQ(subito.error(), "SCOSTAMENTO|1|010");
  EXPECT_EQ(emu_->slot(10), *altrui_);

  // The refusal's safety copy read the three planned slots and inherited
  // the rest.
  auto copie = chiama("copie");
  ASSERT_TRUE(copie.ok());
  EXPECT_EQ((*copie)[0]["verificate"], 3);
  EXPECT_EQ((*copie)[0]["posizioni"], 500);
  EXPECT_EQ((*copie)[0]["ereditata_da"], ultima_);

  auto forced = sincronizza(true);
  ASSERT_TRUE(forced.ok()) << forced.error();
  EXPECT_EQ((*forced)["cambiate_da_altri"], nlohmann::json({10}));
  EXPECT_EQ((*forced)["scritte"], 3);
  EXPECT_TRUE(emulatore_tiene(10, lavoro_.at(10)));
}

TEST_F(Scrittura, AnEmptyPlanStillTakesItsCopyAndFinishesItsJournal) {
  *p_.stato().banco_lavoro.blocca() = *p_.stato().banco_strumento.blocca();
  const std::uint64_t richieste = emu_->requests_seen();
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 0);
  EXPECT_EQ((*r)["backup"], ultima_);
  EXPECT_EQ(emu_->requests_seen(), richieste);
  auto righe = righe_di(file_in("giornali").at(0));
  ASSERT_EQ(righe.size(), 8u);
  EXPECT_EQ(righe[5], "planned 0");
  EXPECT_EQ(righe[6], "slots");
  EXPECT_EQ(righe[7].rfind("finished ", 0), 0u);
}

// Asked to end (a signal) in the middle of a write of 20 slots: the write
// stops before its next slot, as a pulled cable stops it, every slot it
// sent read back, none half-written: the journal, left unfinished, ends
// with the last slot's read-back, and the instrument holds the first five
// changes and nothing of the rest.
TEST_F(Scrittura, AskedToEndTheWriteStopsBetweenTwoSlots) {
  std::vector<std::uint16_t> piano{3, 10, 20};
  for (std::uint16_t s = 30; s < 47; ++s) {
    modifica_lavoro(s, prova::rinominato(emu_->slot(s), "End " + std::to_string(s)));
    piano.push_back(s);
  }
  std::sort(piano.begin(), piano.end());
  ASSERT_EQ(piano.size(), 20u);
  lavoro_ = *p_.stato().banco_lavoro.blocca();
  const app::Banco strumento_prima = *p_.stato().banco_strumento.blocca();
  const std::string impronta = impronta_del_piano();
  const std::uint64_t da = emu_->requests().size();

  p_.app().trattieni("avanzamento", [](const nlohmann::ordered_json& d) {
    return d.value("fase", "") == "write" && d.value("fatte", 0) == 5;
  });
  auto corsa = p_.avvia("sincronizza", nlohmann::json{{"forza", false}, {"impronta", impronta}});
  ASSERT_TRUE(p_.app().attendi_trattenuto(std::chrono::seconds(60)));
  p_.stato().fine_chiesta.store(true);
  p_.app().lascia();
  const auto r = corsa.get();

  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Quiverel Librarian was asked to end")) << r.error();
  EXPECT_NE(r.error().find("\n\nI stopped at slot 032: 5 written and read back."),
            std::string::npos)
      << r.error();
  const std::set<std::uint16_t> scritti(piano.begin(), piano.begin() + 5);
  EXPECT_EQ(salvati_dal(da), scritti);
  for (std::uint16_t s : piano) {
    EXPECT_TRUE(emulatore_tiene(s, scritti.count(s) ? lavoro_.at(s) : strumento_prima.at(s))) << s;
  }

  auto righe = righe_di(file_in("giornali").at(0));
  EXPECT_EQ(righe.back(), "ok 031") << righe.back();
  std::vector<std::string> mandati;
  for (const std::string& riga : righe) {
    EXPECT_FALSE(riga.starts_with("finished") || riga.starts_with("fail")) << riga;
    if (riga.starts_with("sent ")) mandati.push_back(riga.substr(5, 3));
  }
  EXPECT_EQ(mandati, (std::vector<std::string>{"003", "010", "020", "030", "031"}));
  EXPECT_TRUE(p_.stato().origine_strumento.blocca()->in_dubbio.empty());
  EXPECT_FALSE(*p_.stato().occupato.blocca());

  // The stopped write is there to carry on, nothing in doubt.
  auto sheet = chiama("prepara_sync");
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  EXPECT_EQ((*sheet)["interrotta"]["confermate"], 5);
  EXPECT_EQ((*sheet)["interrotta"]["in_dubbio"], nlohmann::json::array());
  EXPECT_EQ((*sheet)["da_scrivere"], 15);
}

// Asked to end before the write's first slot: nothing is sent, and no
// journal names a write that never began.
TEST_F(Scrittura, AskedToEndBeforeTheFirstSlotNothingIsWritten) {
  const std::uint64_t da = emu_->requests().size();
  p_.stato().fine_chiesta.store(true);
  auto r = sincronizza(false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().ends_with("so the write stopped. Nothing was written.")) << r.error();
  EXPECT_EQ(salvati_dal(da), std::set<std::uint16_t>{});
  EXPECT_TRUE(file_in("giornali").empty());
  EXPECT_TRUE(*p_.stato().banco_lavoro.blocca() == lavoro_);
}

TEST_F(Scrittura, ASecondRunWhileOneIsGoingIsRefused) {
  *p_.stato().occupato.blocca() = true;
  auto r = sincronizza(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), app::kOccupato);
  // Only the run that set the flag may clear it.
  EXPECT_TRUE(*p_.stato().occupato.blocca());
  EXPECT_EQ(emu_->requests_seen(), 0u);
}

// While a write runs, loading a backup, the cached reading or a new reading
// would replace the working bank the write is about to take as written:
// each is refused with the busy text, and the write ends as planned.
TEST_F(Scrittura, CommandsThatReplaceTheBanksWaitForTheWrite) {
  emu_->set_latency(std::chrono::microseconds(300));
  std::optional<Result<nlohmann::json, std::string>> esito;
  std::thread scrittura([&] { esito = sincronizza(false); });
  while (!*p_.stato().occupato.blocca()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const auto& [comando, argomenti] : std::vector<std::pair<const char*, nlohmann::json>>{
           {"carica_copia", {{"id", ultima_}}},
           {"carica_cache", nlohmann::json::object()},
           {"leggi", nlohmann::json::object()}}) {
    auto r = chiama(comando, argomenti);
    ASSERT_FALSE(r.ok()) << comando;
    EXPECT_EQ(r.error(), app::kOccupato) << comando;
  }
  scrittura.join();
  ASSERT_TRUE(esito->ok()) << esito->error();
  EXPECT_EQ((**esito)["scritte"], 3);
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), lavoro_);
  EXPECT_EQ(*p_.stato().banco_strumento.blocca(), banco_emulatore());
  EXPECT_TRUE(p_.stato().storia.blocca()->undo.empty());
}

struct GuastoScrittura {
  const char* nome;
  std::function<void(testing::Emulator&)> arma;
  const char* testo;        // start of the device error's text
  const char* slot;         // where the run stopped
  int scritte;              // slots written and read back before
  bool collegamento_resta;  // the link survives the failure
};

void PrintTo(const GuastoScrittura& g, std::ostream* os) { *os << g.nome; }

class GuastiScrittura : public Scrittura, public ::testing::WithParamInterface<GuastoScrittura> {};

TEST_P(GuastiScrittura, TheRunStopsWithTheTextAndAnUnfinishedJournal) {
  const GuastoScrittura& g = GetParam();
  const app::Banco strumento_prima = *p_.stato().banco_strumento.blocca();
  g.arma(*emu_);
  verifica_fermata(sincronizza(false), strumento_prima, g.testo, g.slot, g.scritte,
                   g.collegamento_resta, {static_cast<std::uint16_t>(std::stoi(g.slot))});
}

INSTANTIATE_TEST_SUITE_P(
    Guasti, GuastiScrittura,
    ::testing::Values(GuastoScrittura{"silence",
                                      [](testing::Emulator& e) {
                                        e.go_silent_after(kCopiaRidotta + kRichiestePerScrittura);
                                      },
                                      "the instrument did not answer", "010", 1, true},
                      GuastoScrittura{"memory_protection",
                                      [](testing::Emulator& e) { e.set_memory_protection(true); },
                                      "", "003", 0, true},
                      GuastoScrittura{"cable_pulled",
                                      [](testing::Emulator& e) {
                                        e.unplug_after(kCopiaRidotta + kRichiestePerScrittura + 90);
                                      },
                                      "", "010", 1, false}),
    [](const ::testing::TestParamInfo<GuastoScrittura>& i) { return std::string(i.param.nome); });

// A write stopped in this program whose changes were then dropped: the
// sheet no longer offers to carry it on, and its record, once closed, stays
// on disk and is no longer shown.
TEST_F(Scrittura, AStoppedWriteWhoseChangesAreGoneIsClosedAndKept) {
  emu_->set_memory_protection(true);
  ASSERT_FALSE(sincronizza(false).ok());
  emu_->set_memory_protection(false);
  *p_.stato().banco_lavoro.blocca() = *p_.stato().banco_strumento.blocca();

  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  const auto& interrotta = (*piano)["interrotta"];
  ASSERT_FALSE(interrotta.is_null());
  EXPECT_EQ(interrotta["da_continuare"], false);
  EXPECT_EQ(interrotta["continua"], nlohmann::json::array());
  EXPECT_EQ(interrotta["pianificate"], 3);
  EXPECT_EQ(interrotta["confermate"], 0);
  EXPECT_EQ(interrotta["in_dubbio"], nlohmann::json({3}));
  EXPECT_EQ(interrotta["da_rifare"], 3);
  const std::string giornale = interrotta["giornale"];

  auto chiuso = chiama("chiudi_interrotta", {{"giornale", giornale}});
  ASSERT_TRUE(chiuso.ok()) << chiuso.error();
  EXPECT_TRUE(chiuso->is_null());
  const auto giornali = file_in("giornali");
  ASSERT_EQ(giornali.size(), 1u);
  EXPECT_EQ(giornali[0].filename(), giornale);
  EXPECT_EQ(righe_di(giornali[0]).back().rfind("closed ", 0), 0u);
  auto dopo = chiama("prepara_sync");
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  EXPECT_TRUE((*dopo)["interrotta"].is_null());

  auto di_nuovo = chiama("chiudi_interrotta", {{"giornale", giornale}});
  ASSERT_FALSE(di_nuovo.ok());
  EXPECT_EQ(di_nuovo.error(),
            "The record of that write (" + giornale + ") is not one of a write cut short");
  auto fuori = chiama("chiudi_interrotta", {{"giornale", "../snapshots/x.txt"}});
  ASSERT_FALSE(fuori.ok());
  EXPECT_EQ(fuori.error(), "“../snapshots/x.txt” is not a write record of this instrument");
}

struct GuastoCopia {
  const char* nome;
  std::function<void(testing::Emulator&)> arma;
  bool collegamento_resta;
};

void PrintTo(const GuastoCopia& g, std::ostream* os) { *os << g.nome; }

class GuastiCopia : public Scrittura, public ::testing::WithParamInterface<GuastoCopia> {};

TEST_P(GuastiCopia, NothingIsWrittenWithoutACompleteCopy) {
  const GuastoCopia& g = GetParam();
  g.arma(*emu_);
  auto r = sincronizza(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("the safety copy stopped at 1 of 3 (", 0), 0u) << r.error();
  const std::string fine = "). Nothing was written: without a complete copy we do not start.";
  EXPECT_EQ(r.error().substr(r.error().size() - fine.size()), fine);
  EXPECT_FALSE(std::filesystem::exists(unita_dir() / "giornali"));
  EXPECT_EQ(file_in("snapshots").size(), 1u);
  auto interrotte = file_in("snapshots-interrotti");
  ASSERT_EQ(interrotte.size(), 1u);
  EXPECT_NE(prova::leggi_file(interrotte[0]).find(" at slot 010"), std::string::npos);
  EXPECT_EQ(p_.stato().collegamento.blocca()->get() != nullptr, g.collegamento_resta);
  EXPECT_FALSE(*p_.stato().occupato.blocca());
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), lavoro_);
}

INSTANTIATE_TEST_SUITE_P(
    Guasti, GuastiCopia,
    ::testing::Values(
        GuastoCopia{"silence",
                    [](testing::Emulator& e) { e.go_silent_after(kRichiestePerLettura); }, true},
        GuastoCopia{"cable_pulled",
                    [](testing::Emulator& e) { e.unplug_after(kRichiestePerLettura + 3); }, false}),
    [](const ::testing::TestParamInfo<GuastoCopia>& i) { return std::string(i.param.nome); });

// The write loop's own disk work, the last of a run: per planned slot a
// "sent" and an "ok" line, each written and then forced, then the
// "finished" line written, forced and closed.
constexpr std::uint64_t kOperazioniRiga = 2;
constexpr std::uint64_t kOperazioniSlot = 2 * kOperazioniRiga;
constexpr std::uint64_t kOperazioniFine = 3;
constexpr std::uint64_t kPianificati = 3;

// Every disk operation of the run goes through a DiscoGuasto that refuses
// the changing operation numbered `rifiuta_` (none while it is 0).
class GiornaleRifiutato : public Scrittura {
 protected:
  void SetUp() override {
    Scrittura::SetUp();
    reale_ = ambiente_.disco;
    guasto_.emplace(*reale_, [this](std::uint64_t n) { return n == rifiuta_; });
    ambiente_.disco = &*guasto_;
  }
  void TearDown() override {
    ambiente_.disco = reale_;
    Scrittura::TearDown();
  }

  // The changing disk operations of a whole run, counted on a run of
  // another fixture that is refused nothing.
  static std::uint64_t operazioni_di_una_corsa() {
    static const std::uint64_t n = [] {
      struct Conta : GiornaleRifiutato {
        void TestBody() override {}
        std::uint64_t conta() {
          SetUp();
          auto r = sincronizza(false);
          EXPECT_TRUE(r.ok()) << r.error();
          const std::uint64_t contate = guasto_->operazioni();
          TearDown();
          return contate;
        }
      } prova;
      return prova.conta();
    }();
    return n;
  }

  // The operation that writes (or, with `forzata`, forces) the line of the
  // planned slot numbered `posizione` from 0; `ok` picks its "ok" line.
  static std::uint64_t operazione_della_riga(std::uint64_t posizione, bool ok, bool forzata) {
    const std::uint64_t dalla_fine =
        kOperazioniFine + (kPianificati - posizione) * kOperazioniSlot - 1;
    return operazioni_di_una_corsa() - dalla_fine + (ok ? kOperazioniRiga : 0) + (forzata ? 1 : 0);
  }

  library::Disco* reale_ = nullptr;
  std::optional<library::DiscoGuasto> guasto_;
  std::uint64_t rifiuta_ = 0;
};

struct RigaRifiutata {
  std::uint64_t posizione;  // of the planned slot, from 0
  bool forzata;             // the line is written but cannot be forced
};

void PrintTo(const RigaRifiutata& r, std::ostream* os) {
  *os << r.posizione << (r.forzata ? " forced" : " written");
}

std::string nome_riga(const ::testing::TestParamInfo<RigaRifiutata>& i) {
  return "slot" + std::to_string(i.param.posizione) + (i.param.forzata ? "_forced" : "_written");
}

const auto kRigheRifiutate =
    ::testing::Values(RigaRifiutata{0, false}, RigaRifiutata{0, true}, RigaRifiutata{1, false},
                      RigaRifiutata{1, true}, RigaRifiutata{2, false}, RigaRifiutata{2, true});

constexpr const char* kSlotPianificati[] = {"003", "010", "020"};

class MandatoRifiutato : public GiornaleRifiutato,
                         public ::testing::WithParamInterface<RigaRifiutata> {};

// A slot whose "sent" line is not on disk must not be sent: a crash after
// it would leave a changed slot that no journal names as in doubt.
TEST_P(MandatoRifiutato, TheRunStopsBeforeSendingTheSlot) {
  const RigaRifiutata& g = GetParam();
  const app::Banco strumento_prima = *p_.stato().banco_strumento.blocca();
  rifiuta_ = operazione_della_riga(g.posizione, false, g.forzata);
  auto r = sincronizza(false);
  // A "sent" line written whole but not forced to disk may have reached it:
  // its slot counts as in doubt, though nothing was sent.
  const std::uint16_t pianificato =
      static_cast<std::uint16_t>(std::stoi(kSlotPianificati[g.posizione]));
  std::vector<std::uint16_t> dubbio;
  if (g.forzata) dubbio.push_back(pianificato);
  verifica_fermata(r, strumento_prima, library::errore_io(EIO).text(),
                   kSlotPianificati[g.posizione], static_cast<int>(g.posizione), true, dubbio);
  const std::uint16_t pianificati[] = {3, 10, 20};
  for (std::uint64_t i = 0; i < kPianificati; ++i) {
    const std::uint16_t s = pianificati[i];
    EXPECT_TRUE(emulatore_tiene(s, i < g.posizione ? lavoro_.at(s) : strumento_prima.at(s))) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Righe, MandatoRifiutato, kRigheRifiutate, nome_riga);

class RiuscitoRifiutato : public GiornaleRifiutato,
                          public ::testing::WithParamInterface<RigaRifiutata> {};

// A lost "ok" line only leaves its slot in doubt: the run goes on, and the
// lines after a broken one stay whole and readable. The closing line joins
// a broken last one, so that journal reads as unfinished, that slot in
// doubt.
TEST_P(RiuscitoRifiutato, TheRunGoesOnAndTheNextLinesStayWhole) {
  const RigaRifiutata& g = GetParam();
  rifiuta_ = operazione_della_riga(g.posizione, true, g.forzata);
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 3);
  for (std::uint16_t s : {std::uint16_t{3}, std::uint16_t{10}, std::uint16_t{20}}) {
    EXPECT_TRUE(emulatore_tiene(s, lavoro_.at(s))) << s;
  }

  auto righe = righe_di(file_in("giornali").at(0));
  for (std::uint64_t i = 0; i < kPianificati; ++i) {
    const std::string mandato = std::string("sent ") + kSlotPianificati[i] + " ";
    EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [&](const std::string& riga) {
      return riga.rfind(mandato, 0) == 0;
    })) << mandato;
  }
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  if (g.posizione + 1 == kPianificati && !g.forzata) {
    ASSERT_FALSE((*piano)["interrotta"].is_null());
    EXPECT_EQ((*piano)["interrotta"]["in_dubbio"], nlohmann::json({20}));
  } else {
    EXPECT_EQ(righe.back().rfind("finished ", 0), 0u) << righe.back();
    EXPECT_TRUE((*piano)["interrotta"].is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(Righe, RiuscitoRifiutato, kRigheRifiutate, nome_riga);

TEST_F(Scrittura, PlanCountsAndTheInterruptedWrite) {
  auto r = chiama("prepara_sync");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["da_scrivere"], 3);
  EXPECT_EQ((*r)["sostituzioni"], 3 - (core::name_of(emu_->slot(10)).empty() ? 1 : 0) -
                                      (core::name_of(emu_->slot(3)).empty() ? 1 : 0) -
                                      (core::name_of(emu_->slot(20)).empty() ? 1 : 0));
  EXPECT_EQ((*r)["solo_metadati"], 2);
  EXPECT_EQ((*r)["identici"], 497);
  EXPECT_DOUBLE_EQ((*r)["secondi_scrittura"].get<double>(), 3 * 0.155);
  // The rows rest on the backup the reading took: the copy reads only the
  // plan's three slots, and its time is theirs.
  EXPECT_EQ((*r)["copia_slot"], nlohmann::json({3, 10, 20}));
  EXPECT_EQ((*r)["copia_in_dubbio"], nlohmann::json::array());
  EXPECT_DOUBLE_EQ((*r)["secondi_backup"].get<double>(), 3 * kSecondiBackup / 500);
  EXPECT_EQ((*r)["cartella"], unita_dir().string());
  EXPECT_TRUE((*r)["interrotta"].is_null());

  // An unfinished journal: 5 ok, one sent without an outcome.
  {
    auto g =
        library::apri_giornale(libreria(), "earlier", {1, 2, 3, 4, 5, 6, 30, 31, 32, 33, 34, 35});
    ASSERT_TRUE(g.ok());
    const library::Impronta i{};
    for (std::uint16_t s = 1; s <= 5; ++s) {
      ASSERT_TRUE(library::annota_mandato(*g, s, i).ok());
      ASSERT_TRUE(library::annota_riuscito(*g, s).ok());
    }
    ASSERT_TRUE(library::annota_mandato(*g, 6, i).ok());
  }
  auto cut = chiama("prepara_sync");
  ASSERT_TRUE(cut.ok());
  const auto& it = (*cut)["interrotta"];
  ASSERT_FALSE(it.is_null());
  EXPECT_EQ(it["confermate"], 5);
  EXPECT_EQ(it["in_dubbio"], nlohmann::json({6}));
  EXPECT_EQ(it["da_rifare"], 7);
  EXPECT_EQ(it["pianificate"], 12);
  // The slots it had still to do are none of the pending changes (3, 10, 20).
  EXPECT_EQ(it["da_continuare"], false);
  EXPECT_EQ(it["continua"], nlohmann::json::array());
  EXPECT_EQ(it["altre"], nlohmann::json({3, 10, 20}));
  EXPECT_EQ(it["stessa_esecuzione"], false);
  EXPECT_EQ(it["backup"], "earlier");
  EXPECT_EQ(it["quando"], library::data_leggibile(adesso_));

  // A write run finished after it: the earlier stop is history.
  adesso_ += 60;
  {
    auto g = library::apri_giornale(libreria(), "later", {7});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(library::annota_mandato(*g, 7, library::Impronta{}).ok());
    ASSERT_TRUE(library::annota_riuscito(*g, 7).ok());
    ASSERT_TRUE(library::chiudi_giornale(std::move(*g)).ok());
  }
  auto after = chiama("prepara_sync");
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE((*after)["interrotta"].is_null());

  *p_.stato().banco_strumento.blocca() = {};
  auto unread = chiama("prepara_sync");
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error(), "read the instrument first");
}

// The slots a finished run sent, from its journal's "sent" lines.
std::set<std::uint16_t> slot_mandati(const std::filesystem::path& giornale) {
  std::set<std::uint16_t> out;
  for (const std::string& r : righe_di(giornale)) {
    if (r.rfind("sent ", 0) == 0) out.insert(static_cast<std::uint16_t>(std::stoi(r.substr(5, 3))));
  }
  return out;
}

// A save on the instrument's panel: another name, the counter moved on.
core::Program salvato_sul_pannello(const core::Program& p, const std::string& nome) {
  core::Program out = prova::rinominato(p, nome);
  core::set_save_counter(out, core::save_counter_of(p) + 1);
  return out;
}

// Saves on the panel after the reading, each followed (or not) by a backup
// taken on demand; then the three pending edits of Scrittura go to sync.
// `rifiuto`: the refusal of the unforced run, or none when it writes.
struct SalviSulPannello {
  const char* nome;
  std::vector<std::uint16_t> salvati;
  bool backup_dopo_ognuno;
  const char* rifiuto;
};

void PrintTo(const SalviSulPannello& c, std::ostream* os) { *os << c.nome; }

class PromessaDellaScrittura : public Scrittura,
                               public ::testing::WithParamInterface<SalviSulPannello> {};

TEST_P(PromessaDellaScrittura, SendsOnlyThePlanAndTheSlotsForcedPast) {
  const SalviSulPannello& caso = GetParam();
  std::map<std::uint16_t, core::Program> salvati;
  for (std::uint16_t s : caso.salvati) {
    salvati.emplace(s, salvato_sul_pannello(emu_->slot(s), "Panel" + std::to_string(s)));
    emu_->set_slot(s, salvati.at(s));
    adesso_ += 1;
    if (caso.backup_dopo_ognuno) {
      ASSERT_TRUE(chiama("copia_adesso").ok());
    }
  }
  adesso_ += 1;
  const std::set<std::uint16_t> piano = {3, 10, 20};

  if (caso.rifiuto == nullptr) {
    // The copy read only the planned slots, which the panel left alone:
    // the write sends those and nothing else.
    auto r = sincronizza(false);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(slot_mandati(file_in("giornali").at(0)), piano);
    for (const auto& [s, p] : salvati) EXPECT_EQ(emu_->slot(s), p) << s;
    return;
  }
  auto rifiutata = sincronizza(false);
  ASSERT_FALSE(rifiutata.ok());
  EXPECT_EQ(rifiutata.error(), caso.rifiuto);
  EXPECT_TRUE(file_in("giornali").empty());
  for (const auto& [s, p] : salvati) EXPECT_EQ(emu_->slot(s), p) << s;
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), lavoro_);

  adesso_ += 1;
  auto forzata = sincronizza(true);
  ASSERT_TRUE(forzata.ok()) << forzata.error();
  std::set<std::uint16_t> attesi = piano;
  attesi.insert(caso.salvati.begin(), caso.salvati.end());
  ASSERT_EQ(file_in("giornali").size(), 1u);
  EXPECT_EQ(slot_mandati(file_in("giornali").at(0)), attesi);
  EXPECT_EQ((*forzata)["cambiate_da_altri"], nlohmann::json(caso.salvati));
  for (std::uint16_t s : attesi) EXPECT_TRUE(emulatore_tiene(s, lavoro_.at(s))) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Casi, PromessaDellaScrittura,
    ::testing::Values(SalviSulPannello{"PanelSaveThenBackup", {40}, true, "SCOSTAMENTO|1|040"},
                      SalviSulPannello{"ThreeSavesEachBackedUp",
                                       {40, 41, 42},
                                       true,
                                       "SCOSTAMENTO|3|040, 041, 042"},
                      SalviSulPannello{"PanelSaveOnAPlannedSlot", {10}, false, "SCOSTAMENTO|1|010"},
                      SalviSulPannello{"PanelSaveElsewhereWithoutBackup", {40}, false, nullptr}),
    [](const auto& caso) { return std::string(caso.param.nome); });

// Rows older than a write this program made since they were read (the
// backups taken after it not describing them): sending what the rows hold
// would undo that write in slots the plan does not name, so the run writes
// nothing at all, forced or not.
TEST_F(Scrittura, ASlotOutsideThePlanIsNeverWritten) {
  const app::Banco prima = *p_.stato().banco_strumento.blocca();
  const app::OrigineBanco origine = *p_.stato().origine_strumento.blocca();
  ASSERT_TRUE(sincronizza(false).ok());
  adesso_ += 1;
  ASSERT_TRUE(chiama("copia_adesso").ok());
  const app::Banco scritto = banco_emulatore();

  *p_.stato().banco_strumento.blocca() = prima;
  *p_.stato().origine_strumento.blocca() = origine;
  *p_.stato().banco_lavoro.blocca() = prima;
  core::Program tag = prima.at(30);
  core::set_tags(tag, core::tags_of(tag) ^ 0x3);
  modifica_lavoro(30, tag);
  adesso_ += 1;

  for (bool forza : {false, true}) {
    auto r = sincronizza(forza);
    ASSERT_FALSE(r.ok()) << forza;
    EXPECT_EQ(r.error(),
              "This write would also change 3 slots its plan does not name (003, 010, 020). "
              "Nothing was written: read the instrument again, then sync.");
  }
  EXPECT_EQ(banco_emulatore(), scritto);
  EXPECT_EQ(file_in("giornali").size(), 1u);  // only the first run's
  EXPECT_FALSE(*p_.stato().occupato.blocca());
}

// A refusal names the slots someone saved on; a second save lands while
// that question is open. Forcing passes only what a refusal named: the
// forced run is refused again, naming the new slot, and sends nothing;
// forced again, it sends the plan and every slot named, and no other.
struct SecondoSalvataggio {
  const char* nome;
  std::uint16_t primo;
  bool backup_dopo;  // a Back Up Now after the first save
  std::uint16_t secondo;
  const char* primo_rifiuto;
  const char* secondo_rifiuto;
};

void PrintTo(const SecondoSalvataggio& c, std::ostream* os) { *os << c.nome; }

class ForzaSoloIlNominato : public Scrittura,
                            public ::testing::WithParamInterface<SecondoSalvataggio> {};

TEST_P(ForzaSoloIlNominato, ASlotSavedAfterTheRefusalIsNamedBeforeItIsWritten) {
  const SecondoSalvataggio& c = GetParam();
  const core::Program primo = salvato_sul_pannello(emu_->slot(c.primo), "Panel first");
  emu_->set_slot(c.primo, primo);
  adesso_ += 1;
  if (c.backup_dopo) {
    ASSERT_TRUE(chiama("copia_adesso").ok());
  }
  adesso_ += 1;
  auto rifiutata = sincronizza(false);
  ASSERT_FALSE(rifiutata.ok());
  EXPECT_EQ(rifiutata.error(), c.primo_rifiuto);

  const core::Program secondo = salvato_sul_pannello(emu_->slot(c.secondo), "Panel second");
  emu_->set_slot(c.secondo, secondo);
  adesso_ += 1;
  std::uint64_t prima = emu_->requests_seen();
  auto ancora = sincronizza(true);
  ASSERT_FALSE(ancora.ok());
  EXPECT_EQ(ancora.error(), c.secondo_rifiuto);
  EXPECT_EQ(salvati_dal(prima), std::set<std::uint16_t>{});
  if (c.primo != c.secondo) {
    EXPECT_EQ(emu_->slot(c.primo), primo);
  }
  EXPECT_EQ(emu_->slot(c.secondo), secondo);
  EXPECT_TRUE(file_in("giornali").empty());
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), lavoro_);

  adesso_ += 1;
  prima = emu_->requests_seen();
  auto forzata = sincronizza(true);
  ASSERT_TRUE(forzata.ok()) << forzata.error();
  std::set<std::uint16_t> attesi = {3, 10, 20, c.primo, c.secondo};
  EXPECT_EQ(salvati_dal(prima), attesi);
  const std::set<std::uint16_t> nominati = {c.primo, c.secondo};
  EXPECT_EQ((*forzata)["cambiate_da_altri"],
            nlohmann::json(std::vector<std::uint16_t>(nominati.begin(), nominati.end())));
  for (std::uint16_t s : attesi) EXPECT_TRUE(emulatore_tiene(s, lavoro_.at(s))) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Casi, ForzaSoloIlNominato,
    ::testing::Values(SecondoSalvataggio{"ElsewhereAfterABackup", 40, true, 41, "SCOSTAMENTO|1|040",
                                         "SCOSTAMENTO|1|041"},
                      SecondoSalvataggio{"OnPlannedSlotsWithoutABackup", 10, false, 20,
                                         "SCOSTAMENTO|1|010", "SCOSTAMENTO|1|020"},
                      // A refusal names a save, not a slot: the same slot
                      // saved again is named again.
                      SecondoSalvataggio{"TheNamedSlotSavedAgain", 10, false, 10,
                                         "SCOSTAMENTO|1|010", "SCOSTAMENTO|1|010"},
                      SecondoSalvataggio{"TheNamedSlotSavedAgainAfterABackup", 40, true, 40,
                                         "SCOSTAMENTO|1|040", "SCOSTAMENTO|1|040"}),
    [](const auto& caso) { return std::string(caso.param.nome); });

// A slot is this program's own only while it holds what was written: a
// save on the panel over a slot written earlier is someone else's, named
// before anything is sent, with or without a backup taken in between.
class SalvatoDopoLaScrittura : public Scrittura, public ::testing::WithParamInterface<bool> {};

TEST_P(SalvatoDopoLaScrittura, IsNamedAndNothingIsSent) {
  ASSERT_TRUE(sincronizza(false).ok());
  const core::Program pannello = salvato_sul_pannello(emu_->slot(3), "Panel Sound");
  emu_->set_slot(3, pannello);
  adesso_ += 1;
  if (GetParam()) {
    ASSERT_TRUE(chiama("copia_adesso").ok());
  }
  adesso_ += 1;
  modifica_lavoro(3, prova::rinominato(lavoro_.at(3), "Renamed Again"));

  std::uint64_t prima = emu_->requests_seen();
  auto r = sincronizza(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SCOSTAMENTO|1|003");
  EXPECT_EQ(salvati_dal(prima), std::set<std::uint16_t>{});
  EXPECT_EQ(emu_->slot(3), pannello);

  prima = emu_->requests_seen();
  auto forzata = sincronizza(true);
  ASSERT_TRUE(forzata.ok()) << forzata.error();
  EXPECT_EQ(salvati_dal(prima), std::set<std::uint16_t>{3});
  EXPECT_EQ((*forzata)["cambiate_da_altri"], nlohmann::json({3}));
}

INSTANTIATE_TEST_SUITE_P(Casi, SalvatoDopoLaScrittura, ::testing::Bool(), [](const auto& caso) {
  return std::string(caso.param ? "AfterABackup" : "WithoutABackup");
});

// After a write, the rows hold the slots as read back: a backup taken then
// describes them, and the next write copies only what it is about to write.
TEST_F(Scrittura, ABackupAfterAWriteLetsTheNextCopyOnlyThePlan) {
  ASSERT_TRUE(sincronizza(false).ok());
  adesso_ += 1;
  ASSERT_TRUE(chiama("copia_adesso").ok());
  adesso_ += 1;
  core::Program tag = emu_->slot(30);
  core::set_tags(tag, core::tags_of(tag) ^ 0x3);
  modifica_lavoro(30, tag);
  const std::uint64_t prima = emu_->requests_seen();
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 1);
  EXPECT_EQ(emu_->requests_seen() - prima, kRichiestePerLettura + kRichiestePerScrittura);
}

// After a write the rows rest on what it wrote: the next write copies only
// the slots it is about to write, and one with nothing to write reads
// nothing, writes nothing and keeps no new backup.
TEST_F(Scrittura, AWriteAfterAWriteCopiesOnlyItsPlanAndAnEmptyOneNothing) {
  ASSERT_TRUE(sincronizza(false).ok());
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());
  adesso_ += 1;
  modifica_lavoro(30, prova::rinominato(emu_->slot(30), "One More"));
  // The sheet says the copy that will run: the plan's one slot, and its time.
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["copia_slot"], nlohmann::json({30}));
  EXPECT_EQ((*piano)["copia_in_dubbio"], nlohmann::json::array());
  EXPECT_DOUBLE_EQ((*piano)["secondi_backup"].get<double>(), kSecondiBackup / 500);
  std::uint64_t prima = emu_->requests_seen();
  auto una = sincronizza(false);
  ASSERT_TRUE(una.ok()) << una.error();
  EXPECT_EQ((*una)["scritte"], 1);
  EXPECT_EQ(emu_->requests_seen() - prima, kRichiestePerLettura + kRichiestePerScrittura);
  EXPECT_EQ(salvati_dal(prima), std::set<std::uint16_t>{30});
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());

  const auto copie = file_in("snapshots");
  adesso_ += 1;
  prima = emu_->requests_seen();
  auto vuota = sincronizza(false);
  ASSERT_TRUE(vuota.ok()) << vuota.error();
  EXPECT_EQ((*vuota)["scritte"], 0);
  EXPECT_EQ(emu_->requests_seen(), prima);
  EXPECT_EQ(file_in("snapshots"), copie);
  EXPECT_EQ((*vuota)["backup"], (*una)["backup"]);
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());
}

// The working bank as the instrument holds it, then slots renamed
// "Mine <slot>" one by one through the editing command, in the order
// given, so that Undo takes back the last of them.
class RinominateInOrdine : public Scrittura, public ::testing::WithParamInterface<bool> {
 protected:
  void rinomina_in_ordine(std::initializer_list<std::uint16_t> ordine) {
    working::registra_comandi(p_.tabella());
    *p_.stato().banco_lavoro.blocca() = *p_.stato().banco_strumento.blocca();
    for (std::uint16_t s : ordine) {
      auto r = chiama("rinomina", {{"slot", s}, {"nome", "Mine " + std::to_string(s)}});
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
};

// A write stopped half-way: what it wrote and read back is what the rows
// show as the instrument's, so taking one of those changes back (Undo, or
// the old name typed again) puts that slot in the plan, and the next write
// puts it back; the slot it stopped at is in doubt and read first.
class FermataEPoiRipresa : public RinominateInOrdine {
 protected:
  void SetUp() override {
    RinominateInOrdine::SetUp();
    ASSERT_NO_FATAL_FAILURE(rinomina_in_ordine({5, 4, 3, 2}));
  }
};

TEST_P(FermataEPoiRipresa, AChangeTakenBackIsWrittenBack) {
  const core::Program originale = emu_->slot(2);
  // The copy reads the four planned slots; 002 and 003 are written, and
  // the instrument stops answering at 004.
  emu_->go_silent_after(4 * kRichiestePerLettura + 2 * kRichiestePerScrittura);
  auto fermata = sincronizza(false);
  ASSERT_FALSE(fermata.ok());
  EXPECT_NE(fermata.error().find("I stopped at slot 004: 2 written and read back."),
            std::string::npos)
      << fermata.error();
  emu_->clear_faults();
  EXPECT_EQ(core::name_of(emu_->slot(2)), "Mine 2");
  EXPECT_TRUE(p_.stato().banco_strumento.blocca()->at(2) == emu_->slot(2));
  EXPECT_TRUE(p_.stato().banco_strumento.blocca()->at(3) == emu_->slot(3));
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["da_scrivere"], 2);
  EXPECT_EQ((*piano)["interrotta"]["continua"], nlohmann::json({4, 5}));
  EXPECT_EQ((*piano)["interrotta"]["in_dubbio"], nlohmann::json({4}));
  const std::string backup_prima = (*piano)["interrotta"]["backup"];

  if (GetParam()) {
    ASSERT_TRUE(chiama("annulla").ok());
  } else {
    ASSERT_TRUE(chiama("rinomina", {{"slot", 2}, {"nome", core::name_of(originale)}}).ok());
  }
  piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["da_scrivere"], 3);
  EXPECT_EQ((*piano)["interrotta"]["continua"], nlohmann::json({4, 5}));
  EXPECT_EQ((*piano)["interrotta"]["altre"], nlohmann::json({2}));

  adesso_ += 1;
  const std::uint64_t prima = emu_->requests_seen();
  auto ripresa = sincronizza(false);
  ASSERT_TRUE(ripresa.ok()) << ripresa.error();
  EXPECT_EQ((*ripresa)["scritte"], 3);
  EXPECT_EQ((*ripresa)["backup_prima"], backup_prima);
  EXPECT_EQ((*ripresa)["quando_backup_prima"], nome_nella_lista(backup_prima));
  // The slot in doubt and the plan's are read, and only the plan written.
  EXPECT_EQ(emu_->requests_seen() - prima, 3 * kRichiestePerLettura + 3 * kRichiestePerScrittura);
  EXPECT_EQ(salvati_dal(prima), (std::set<std::uint16_t>{2, 4, 5}));
  EXPECT_EQ(core::name_of(emu_->slot(2)), core::name_of(originale));
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());
  EXPECT_TRUE(p_.stato().origine_strumento.blocca()->in_dubbio.empty());
  auto dopo = chiama("prepara_sync");
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  EXPECT_EQ((*dopo)["da_scrivere"], 0);
  EXPECT_TRUE((*dopo)["interrotta"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Casi, FermataEPoiRipresa, ::testing::Bool(), [](const auto& caso) {
  return std::string(caso.param ? "Undo" : "RenameBack");
});

// Renames of 002, 003, 005 and 004 (004 last), a write that stops at 004
// after its save went out (or before), and Undo: 004 is in doubt and its
// change is taken back, which is a change too. Carry on reads 004 and, where
// it holds the undone rename, writes the old Program back; where the save
// never landed, nothing is sent there.
class UndoDelDubbio : public RinominateInOrdine {
 protected:
  void SetUp() override {
    RinominateInOrdine::SetUp();
    ASSERT_NO_FATAL_FAILURE(rinomina_in_ordine({2, 3, 5, 4}));
  }
};

TEST_P(UndoDelDubbio, CarryOnWritesTheUndoneSlotBack) {
  const bool salvato = GetParam();
  const core::Program originale = emu_->slot(4);
  // The copy reads the four slots; 002 and 003 are written; 004 is loaded
  // and sent, then the instrument falls silent after its save or before it.
  const std::uint64_t blocchi = (core::kProgramSize + 15) / 16;
  emu_->go_silent_after(4 * kRichiestePerLettura + 2 * kRichiestePerScrittura +
                        kRichiestePerLettura + (salvato ? blocchi + 1 : blocchi / 2));
  auto fermata = sincronizza(false);
  ASSERT_FALSE(fermata.ok());
  EXPECT_NE(fermata.error().find("I stopped at slot 004: 2 written and read back."),
            std::string::npos)
      << fermata.error();
  emu_->clear_faults();
  EXPECT_EQ(core::name_of(emu_->slot(4)), salvato ? "Mine 4" : core::name_of(originale));
  EXPECT_EQ(p_.stato().origine_strumento.blocca()->in_dubbio, std::set<std::uint16_t>{4});

  ASSERT_TRUE(chiama("annulla").ok());
  EXPECT_FALSE(core::compare(p_.stato().banco_lavoro.blocca()->at(4), originale).any());
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["da_scrivere"], 1);
  // The sheet carries the slot in doubt on with 005.
  EXPECT_EQ((*piano)["interrotta"]["in_dubbio"], nlohmann::json({4}));
  EXPECT_EQ((*piano)["interrotta"]["continua"], nlohmann::json({4, 5}));
  EXPECT_EQ((*piano)["interrotta"]["da_continuare"], true);

  adesso_ += 1;
  const std::uint64_t prima = emu_->requests_seen();
  auto ripresa = sincronizza(false);
  ASSERT_TRUE(ripresa.ok()) << ripresa.error();
  const std::set<std::uint16_t> salvati =
      salvato ? std::set<std::uint16_t>{4, 5} : std::set<std::uint16_t>{5};
  EXPECT_EQ(salvati_dal(prima), salvati);
  EXPECT_EQ(core::name_of(emu_->slot(4)), core::name_of(originale));
  EXPECT_EQ(core::name_of(emu_->slot(5)), "Mine 5");
  EXPECT_FALSE(core::compare(p_.stato().banco_lavoro.blocca()->at(4), originale).any());
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());
  EXPECT_TRUE(p_.stato().origine_strumento.blocca()->in_dubbio.empty());
  auto dopo = chiama("prepara_sync");
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  EXPECT_EQ((*dopo)["da_scrivere"], 0);
  EXPECT_TRUE((*dopo)["interrotta"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Casi, UndoDelDubbio, ::testing::Bool(), [](const auto& caso) {
  return std::string(caso.param ? "SaveLanded" : "SaveNeverLanded");
});

// Carry on after a later edit sends what its sheet showed: the plan it was
// drawn up for, carried on slots and the new one together, and no other.
TEST_F(Scrittura, CarryOnWithALaterEditSendsWhatItsSheetShowed) {
  emu_->go_silent_after(kCopiaRidotta + kRichiestePerScrittura);
  ASSERT_FALSE(sincronizza(false).ok());
  emu_->clear_faults();
  const std::string solo_ripresa = impronta_del_piano();
  core::Program dopo = prova::rinominato(emu_->slot(400), "Later Edit");
  modifica_lavoro(400, dopo);
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["interrotta"]["continua"], nlohmann::json({10, 20}));
  EXPECT_EQ((*piano)["interrotta"]["altre"], nlohmann::json({400}));
  EXPECT_EQ((*piano)["da_scrivere"], 3);
  if (!core::name_of(emu_->slot(400)).empty()) {
    EXPECT_EQ((*piano)["coperti"].back(), "400 " + core::name_of(emu_->slot(400)));
  }

  adesso_ += 1;
  std::uint64_t prima = emu_->requests_seen();
  auto vecchia = sincronizza_con(false, solo_ripresa);
  ASSERT_FALSE(vecchia.ok());
  EXPECT_EQ(emu_->requests_seen(), prima);
  auto r = sincronizza_con(false, (*piano)["impronta"]);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(salvati_dal(prima), (std::set<std::uint16_t>{10, 20, 400}));
  EXPECT_TRUE(emulatore_tiene(400, dopo));
}

// The cached reading at start is the newest backup with every slot the
// journals begun since confirm read back, and the slots they sent and never
// read back in doubt; a journal older than the backup adds nothing. A
// journal without the counters read back (an older program's) still reads:
// the counter is the one its backup found, moved on by the save.
TEST_F(Scrittura, TheCachedReadingIsTheBackupAndTheJournalsSince) {
  const library::Libreria lib = libreria();
  const auto chiave = [&](const core::Program& p) {
    auto k = library::metti_oggetto(lib.ambiente(), library::cartella_oggetti(lib), p.view(),
                                    core::identity_bytes(p));
    EXPECT_TRUE(k.ok());
    return k.ok() ? *k : library::Impronta{};
  };
  const app::Banco prima = banco_emulatore();
  {
    const std::int64_t ora = adesso_.load();
    adesso_ = ora - 5;
    auto vecchio = library::apri_giornale(lib, "older", {40});
    ASSERT_TRUE(vecchio.ok());
    ASSERT_TRUE(library::annota_mandato(*vecchio, 40, chiave(lavoro_.at(3))).ok());
    ASSERT_TRUE(library::annota_riuscito(*vecchio, 40).ok());
    adesso_ = ora;
  }
  // The backup the cached reading starts from comes after that journal.
  ultima_ = fotografa(prima);
  {
    auto g = library::apri_giornale(lib, ultima_, {3, 10, 20});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(library::annota_mandato(*g, 3, chiave(lavoro_.at(3))).ok());
    ASSERT_TRUE(library::annota_riuscito(*g, 3).ok());
    ASSERT_TRUE(library::annota_mandato(*g, 10, chiave(lavoro_.at(10))).ok());
    ASSERT_TRUE(library::annota_riuscito(*g, 10, 0x77).ok());
    ASSERT_TRUE(library::annota_mandato(*g, 20, chiave(lavoro_.at(20))).ok());
  }
  auto cache = chiama("carica_cache");
  ASSERT_TRUE(cache.ok()) << cache.error();
  const app::Banco strumento = *p_.stato().banco_strumento.blocca();
  core::Program tre = lavoro_.at(3);
  core::set_save_counter(tre, core::save_counter_of(prima.at(3)) + 1);
  EXPECT_TRUE(strumento.at(3) == tre);
  core::Program dieci = lavoro_.at(10);
  core::set_save_counter(dieci, 0x77);
  EXPECT_TRUE(strumento.at(10) == dieci);
  EXPECT_TRUE(strumento.at(20) == prima.at(20));
  EXPECT_TRUE(strumento.at(40) == prima.at(40));
  EXPECT_EQ(p_.stato().origine_strumento.blocca()->in_dubbio, std::set<std::uint16_t>{20});
  EXPECT_TRUE(*p_.stato().banco_lavoro.blocca() == strumento);
  for (const auto& riga : (*cache)["righe"]) {
    EXPECT_EQ(riga["in_dubbio"], riga["slot"] == 20) << riga["slot"];
  }

  const auto& interrotta = (*cache)["interrotta"];
  ASSERT_FALSE(interrotta.is_null());
  EXPECT_EQ(interrotta["confermate"], 2);
  EXPECT_EQ(interrotta["in_dubbio"], nlohmann::json({20}));
  EXPECT_EQ(interrotta["da_rifare"], 1);
  EXPECT_EQ(interrotta["stessa_esecuzione"], false);
  EXPECT_EQ(interrotta["da_continuare"], false);
  // The Programs the backup held where that write went are on the
  // instrument nowhere for certain now: two written over, one in doubt.
  nlohmann::json mancanti = nlohmann::json::array();
  for (std::uint16_t s : std::initializer_list<std::uint16_t>{3, 10, 20}) {
    if (core::name_of(prima.at(s)).empty()) continue;
    mancanti.push_back({{"etichetta", "P" + core::slot_text(s)},
                        {"nome", core::name_of(prima.at(s))},
                        {"torna", false}});
  }
  EXPECT_EQ(interrotta["mancanti"], mancanti);

  // A pending change that puts one of them back on a slot (an Undo, a
  // backup loaded) brings it back when written: the plan says so of it.
  modifica_lavoro(3, prima.at(3));
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  for (auto& m : mancanti) m["torna"] = m["etichetta"] == "P003";
  EXPECT_EQ((*piano)["interrotta"]["mancanti"], mancanti);
}

// A journal since the backup that cannot be vouched for, wholly (another
// instrument's) or in a line (a byte that is not UTF-8, a slot above 499, a
// save counter cut short): what it does not vouch for is in doubt, the rest
// of it counts, the cached reading names it once with its file and why,
// nothing above 499 reaches the rows, and the next write reads the slots in
// doubt before it writes.
struct CasoNonCreduto {
  const char* nome;
  std::string strumento;  // empty: this unit's
  std::string righe;      // after "sent 030 <key>"
  std::set<std::uint16_t> dubbi;
  std::string perche;
  // The slots the journal's damage itself leaves in doubt, as named.
  std::vector<std::uint16_t> nominati;
};

class GiornaleNonCreduto : public Scrittura,
                           public ::testing::WithParamInterface<CasoNonCreduto> {};

TEST_P(GiornaleNonCreduto, ItsSlotsAreInDoubtAndItIsNamed) {
  const CasoNonCreduto& c = GetParam();
  const library::Libreria lib = libreria();
  const core::Program prima = emu_->slot(30);
  core::Program arrivato = prova::rinominato(prima, "Landed");
  const std::string nome_dieci = core::name_of(emu_->slot(10));
  const core::Program dieci = prova::rinominato(emu_->slot(10), "Ten Landed");
  char contatore[9];
  std::snprintf(contatore, sizeof contatore, "%08x", core::save_counter_of(dieci));
  const auto chiave = [&](const core::Program& p) {
    auto k = library::metti_oggetto(lib.ambiente(), library::cartella_oggetti(lib), p.view(),
                                    core::identity_bytes(p));
    EXPECT_TRUE(k.ok());
    return library::impronta_esadecimale(k.ok() ? *k : library::Impronta{});
  };
  // Slot 010 is confirmed whole beside the damage: the journal still counts.
  const bool estraneo = !c.strumento.empty();
  const std::string di = estraneo ? c.strumento : std::string(kUid);
  const std::string testo =
      "quiverel-journal 1\ninstrument " + di + "\nstarted " + std::to_string(adesso_.load()) +
      "\nbackup " + ultima_ + "\nplanned 2\nslots 010 030\nsent 010 " + chiave(dieci) +
      "\nheld 010 " + contatore + "\nok 010\nsent 030 " + chiave(arrivato) + "\n" + c.righe;
  // Made after the snapshot, as a run would: its place in the unit's order.
  const auto numero = library::prossimo_numero(lib);
  ASSERT_TRUE(numero.ok());
  const std::string file =
      library::nome_con_numero(*numero, library::timbro_file(adesso_.load())) + ".txt";
  std::filesystem::create_directories(library::cartella_giornali(lib));
  {
    std::ofstream out(library::cartella_giornali(lib) / file, std::ios::binary);
    out << testo;
  }
  emu_->set_slot(30, arrivato);
  emu_->set_slot(10, dieci);
  auto cache = chiama("carica_cache");
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_EQ((*cache)["righe"].size(), 500u);
  const app::Banco strumento = *p_.stato().banco_strumento.blocca();
  ASSERT_EQ(strumento.size(), 500u);
  EXPECT_LE(strumento.rbegin()->first, 499);
  EXPECT_EQ(p_.stato().origine_strumento.blocca()->in_dubbio, c.dubbi);
  EXPECT_FALSE(core::compare(strumento.at(30), prima).any());
  EXPECT_EQ(core::name_of(strumento.at(10)), estraneo ? nome_dieci : "Ten Landed");
  EXPECT_EQ((*cache)["giornali_non_creduti"],
            nlohmann::json::array(
                {{{"giornale", file}, {"perche", c.perche}, {"in_dubbio", c.nominati}}}));
  // Another instrument's unfinished record is no write of this one cut short.
  EXPECT_EQ((*cache)["interrotta"].is_null(), estraneo);

  modifica_lavoro(3, prova::rinominato(emu_->slot(3), "Renamed"));
  ASSERT_TRUE(chiama("prepara_sync").ok());
  adesso_ += 1;
  const std::uint64_t prima_richieste = emu_->requests_seen();
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(emu_->requests_seen() - prima_richieste,
            (c.dubbi.size() + 1) * kRichiestePerLettura + kRichiestePerScrittura);
  EXPECT_EQ(salvati_dal(prima_richieste), std::set<std::uint16_t>{3});
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());
  EXPECT_TRUE(p_.stato().origine_strumento.blocca()->in_dubbio.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Casi, GiornaleNonCreduto,
    ::testing::Values(CasoNonCreduto{"AnotherInstrument",
                                     "BOARD02",
                                     "held 030 0000002b\nok 030\n",
                                     {10, 30},
                                     "it is the record of another instrument (BOARD02)",
                                     {10, 30}},
                      CasoNonCreduto{"NotUtf8",
                                     "",
                                     "held 030 0000002b\xff\nok 030\n",
                                     {30},
                                     "line 11 is not UTF-8 text",
                                     {30}},
                      CasoNonCreduto{"Slot999",
                                     "",
                                     "held 030 0000002b\nsent 999 00\nok 999\n",
                                     {30},
                                     "line 12 names slot 999, beyond 499 (and 1 more line)",
                                     {}},
                      CasoNonCreduto{
                          "ShortHeld",
                          "",
                          "held 030 0000\nok 030\n",
                          {30},
                          "line 11 gives a save counter that is not 8 hexadecimal digits",
                          {30}}),
    [](const auto& caso) { return std::string(caso.param.nome); });

// A slot a run cut short sent and never read back, which the plan does not
// name: the next write reads it and writes nothing there; the rows and the
// working bank then show what it holds, with no change nobody made.
TEST_F(Scrittura, ASlotInDoubtOutsideThePlanIsReadNotWritten) {
  const library::Libreria lib = libreria();
  core::Program arrivato = prova::rinominato(emu_->slot(30), "Landed");
  core::set_save_counter(arrivato, core::save_counter_of(arrivato) + 1);
  {
    auto chiave = library::metti_oggetto(lib.ambiente(), library::cartella_oggetti(lib),
                                         arrivato.view(), core::identity_bytes(arrivato));
    ASSERT_TRUE(chiave.ok());
    auto g = library::apri_giornale(lib, ultima_, {30});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(library::annota_mandato(*g, 30, *chiave).ok());
  }
  emu_->set_slot(30, arrivato);
  ASSERT_TRUE(chiama("carica_cache").ok());
  EXPECT_EQ(p_.stato().origine_strumento.blocca()->in_dubbio, std::set<std::uint16_t>{30});
  modifica_lavoro(3, prova::rinominato(emu_->slot(3), "Renamed"));
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["copia_slot"], nlohmann::json({30, 3}));
  EXPECT_EQ((*piano)["copia_in_dubbio"], nlohmann::json({30}));
  EXPECT_DOUBLE_EQ((*piano)["secondi_backup"].get<double>(), 2 * kSecondiBackup / 500);

  adesso_ += 1;
  const std::uint64_t prima = emu_->requests_seen();
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 1);
  EXPECT_EQ(emu_->requests_seen() - prima, 2 * kRichiestePerLettura + kRichiestePerScrittura);
  EXPECT_EQ(salvati_dal(prima), std::set<std::uint16_t>{3});
  EXPECT_TRUE(emu_->slot(30) == arrivato);
  EXPECT_TRUE(*p_.stato().banco_strumento.blocca() == banco_emulatore());
  const app::Banco lavoro = *p_.stato().banco_lavoro.blocca();
  EXPECT_TRUE(lavoro.at(30) == arrivato);
  for (const auto& [slot, p] : lavoro)
    EXPECT_FALSE(core::compare(p, emu_->slot(slot)).any()) << slot;
  EXPECT_TRUE(p_.stato().origine_strumento.blocca()->in_dubbio.empty());
}

// The write runs only the plan the sheet showed: an edit since, a reading
// since (even one that gives the same rows and the same edits again), or no
// fingerprint at all, and nothing is copied or sent; the refusal names the
// plan as it is now.
TEST_F(Scrittura, APlanOtherThanTheOneShownIsRefusedBeforeAnythingIsCopied) {
  const std::string mostrato = impronta_del_piano();
  ASSERT_EQ(mostrato.size(), 64u);
  core::Program altro = emu_->slot(300);
  ASSERT_TRUE(core::set_name(altro, "Late Edit").ok());
  modifica_lavoro(300, altro);

  struct Caso {
    const char* nome;
    nlohmann::json argomenti;
    const char* testo;
  };
  const char* kOra4 =
      "The changes to write changed since this sheet was drawn up: now 4 Programs would be "
      "written (003, 010, 020, 300). Nothing was written. Look at it again.";
  const std::vector<Caso> casi = {
      {"the plan shown", {{"forza", false}, {"impronta", mostrato}}, kOra4},
      {"forced", {{"forza", true}, {"impronta", mostrato}}, kOra4},
      {"no fingerprint", {{"forza", false}}, kOra4},
      {"an empty one", {{"forza", false}, {"impronta", ""}}, kOra4},
  };
  const std::uint64_t richieste = emu_->requests_seen();
  for (const Caso& c : casi) {
    auto r = chiama("sincronizza", c.argomenti);
    ASSERT_FALSE(r.ok()) << c.nome;
    EXPECT_EQ(r.error(), c.testo) << c.nome;
  }
  EXPECT_EQ(emu_->requests_seen(), richieste);
  EXPECT_EQ(file_in("snapshots").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(unita_dir() / "giornali"));
  EXPECT_FALSE(*p_.stato().occupato.blocca());

  // The new plan, once shown, is the one written.
  const std::string nuovo = impronta_del_piano();
  EXPECT_NE(nuovo, mostrato);
  auto r = sincronizza_con(false, nuovo);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(salvati_dal(richieste), (std::set<std::uint16_t>{3, 10, 20, 300}));
}

TEST_F(Scrittura, AReadingBetweenThePlanAndTheWriteIsRefused) {
  const std::string mostrato = impronta_del_piano();
  adesso_ += 1;
  ASSERT_TRUE(chiama("leggi").ok());
  auto vuoto = sincronizza_con(false, mostrato);
  ASSERT_FALSE(vuoto.ok());
  EXPECT_EQ(vuoto.error(),
            "The changes to write changed since this sheet was drawn up: now no Program would be "
            "written. Nothing was written. Look at it again.");

  // The same edits made again on the new reading: the same slots and bytes,
  // but rows resting on another reading.
  for (const auto& [slot, p] : lavoro_) {
    if (core::compare(p, emu_->slot(slot)).any()) modifica_lavoro(slot, p);
  }
  const std::uint64_t richieste = emu_->requests_seen();
  auto r = sincronizza_con(false, mostrato);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The changes to write changed since this sheet was drawn up: now 3 Programs would be "
            "written (003, 010, 020). Nothing was written. Look at it again.");
  EXPECT_EQ(emu_->requests_seen(), richieste);
  EXPECT_FALSE(std::filesystem::exists(unita_dir() / "giornali"));
}

// Board "BOARD01" ("Second board") was read and edited; "BOARD02"
// ("Quiverel") comes up on the cable in its place.
class AltraScheda : public Scrittura {
 protected:
  void SetUp() override {
    Scrittura::SetUp();
    ASSERT_TRUE(
        chiama("unita_registra", {{"nome", "Second board"}, {"seriale", ""}, {"unisciA", nullptr}})
            .ok());
    scambia(kAltra);
    ASSERT_TRUE(
        chiama("unita_registra", {{"nome", "Quiverel"}, {"seriale", ""}, {"unisciA", nullptr}})
            .ok());
  }

  // The cable now holds `uid`, and the page has seen it.
  void scambia(const std::string& uid) {
    porte_ = {{emu_->port_path(), uid}};
    *p_.stato().uid_scheda.blocca() = uid;
  }

  static constexpr const char* kAltra = "BOARD02";
  static constexpr const char* kRifiuto =
      "These changes were made on the Programs of \u201cSecond board\u201d; the Quiverel on the "
      "cable is \u201cQuiverel\u201d. Plug \u201cSecond board\u201d back in to write them, or "
      "read this one. Nothing was written.";
};

TEST_F(AltraScheda, TheWriteIsRefusedForcedOrNotAndTheChangesStay) {
  const app::Banco strumento = banco_emulatore();
  const std::uint64_t richieste = emu_->requests_seen();
  for (bool forza : {false, true}) {
    auto r = sincronizza(forza);
    ASSERT_FALSE(r.ok()) << forza;
    EXPECT_EQ(r.error(), kRifiuto) << forza;
  }
  EXPECT_EQ(emu_->requests_seen(), richieste);  // nothing copied, nothing sent
  EXPECT_EQ(banco_emulatore(), strumento);
  EXPECT_EQ(file_in("snapshots").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(radice() / kAltra / "snapshots"));
  EXPECT_FALSE(std::filesystem::exists(unita_dir() / "giornali"));
  EXPECT_EQ(*p_.stato().banco_lavoro.blocca(), lavoro_);
  EXPECT_FALSE(*p_.stato().occupato.blocca());

  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok()) << piano.error();
  EXPECT_EQ((*piano)["scheda"], "BOARD01");
  EXPECT_EQ((*piano)["nome_scheda"], "Second board");
  EXPECT_EQ((*piano)["altra_scheda"], kRifiuto);
  EXPECT_EQ((*piano)["da_scrivere"], 3);

  // Its own board back on the cable: the same changes go.
  scambia(std::string(kUid));
  auto tornata = chiama("prepara_sync");
  ASSERT_TRUE(tornata.ok());
  EXPECT_TRUE((*tornata)["altra_scheda"].is_null());
  auto r = sincronizza(false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 3);
  EXPECT_EQ(slot_mandati(file_in("giornali").at(0)), (std::set<std::uint16_t>{3, 10, 20}));
}

// A link left open on the board read before: the copy and the write check
// the board the link is on, whatever the port list says meanwhile.
TEST_F(AltraScheda, ALinkOpenOnAnotherBoardCopiesAndSendsNothing) {
  scambia(std::string(kUid));
  ASSERT_TRUE(chiama("leggi").ok());
  modifica_lavoro(3, prova::rinominato(emu_->slot(3), "Renamed"));
  *p_.stato().origine_strumento.blocca() = app::OrigineBanco{kAltra, adesso_.load(), {}};
  porte_ = {};  // the list says nothing: the open link alone tells the board
  const std::uint64_t richieste = emu_->requests_seen();
  auto r = sincronizza(true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("These changes were made on the Programs of \u201cQuiverel\u201d", 0),
            0u)
      << r.error();
  EXPECT_EQ(emu_->requests_seen(), richieste);
}

TEST_F(AltraScheda, AReadingRecordsTheBoardItCameFrom) {
  ASSERT_TRUE(chiama("leggi").ok());
  EXPECT_EQ(p_.stato().origine_strumento.blocca()->uid, kAltra);
  auto piano = chiama("prepara_sync");
  ASSERT_TRUE(piano.ok());
  EXPECT_EQ((*piano)["scheda"], kAltra);
  EXPECT_EQ((*piano)["nome_scheda"], "Quiverel");
  EXPECT_TRUE((*piano)["altra_scheda"].is_null());
}

}  // namespace
}  // namespace ql::sessions
