#include "sessions/sicurezza.h"

#include "device/finder.h"
#include "sessions/copie.h"
#include "sessions/test/prova_sessioni.h"
#include "working/presenza.h"

namespace ql::sessions {
namespace {

using prova::kRichiestePerLettura;
using prova::Sessione;

TEST_F(Sessione, BackUpNowOfAnUnchangedInstrumentAnswersTheEarlierSnapshot) {
  const std::string ultima = prepara_come_letto();
  adesso_ += 1;
  auto r = chiama("copia_adesso");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], ultima);
  EXPECT_EQ((*r)["posizioni"], 500);
  EXPECT_EQ((*r)["verificate"], 500);
  EXPECT_EQ((*r)["diversi"], 0);
  EXPECT_TRUE((*r)["dalla_precedente"].is_null());
  EXPECT_EQ((*r)["strumento_noto"], true);
  EXPECT_EQ((*r)["gia_tenuta"], true);
  EXPECT_EQ(file_in("snapshots").size(), 1u);

  auto ev = avanzamenti("backup");
  ASSERT_EQ(ev.size(), 63u);
  EXPECT_EQ(ev[0]["fatte"], 8);
  EXPECT_EQ(ev[61]["fatte"], 496);
  EXPECT_EQ(ev[62]["fatte"], 500);
  EXPECT_EQ(ev[62]["totali"], 500);
}

TEST_F(Sessione, BackUpNowOfAChangedInstrumentKeepsANewSnapshot) {
  const std::string ultima = prepara_come_letto();
  emu_->set_slot(7, prova::rinominato(emu_->slot(7), "Changed"));
  adesso_ += 1;
  auto r = chiama("copia_adesso");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE((*r)["id"], ultima);
  EXPECT_EQ((*r)["gia_tenuta"], false);
  EXPECT_EQ(file_in("snapshots").size(), 2u);
}

TEST_F(Sessione, ASilentInstrumentStopsTheCopyAndSetsItAside) {
  *p_.stato().uid_scheda.blocca() = std::string(kUid);
  emu_->go_silent_after(17 * kRichiestePerLettura);
  auto r = chiama("copia_adesso");
  ASSERT_FALSE(r.ok());
  // Said as Back Up Now's own failure: no write was about to start.
  EXPECT_EQ(r.error(),
            "the backup stopped at 17 of 500 (the instrument did not answer load_program within "
            "1.5s). It is not kept as a backup, and nothing on the instrument was changed.");
  EXPECT_EQ(avanzamenti("backup").size(), 2u);
  EXPECT_TRUE(file_in("snapshots").empty());
  auto aside = file_in("snapshots-interrotti");
  ASSERT_EQ(aside.size(), 1u);
  const std::string manifest = prova::leggi_file(aside[0]);
  EXPECT_NE(manifest.find("complete no"), std::string::npos);
  EXPECT_NE(manifest.find(" at slot 017\n"), std::string::npos) << manifest;
}

TEST_F(Sessione, BackUpNowRefusals) {
  auto unknown = chiama("copia_adesso");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "read the instrument first, so we know which unit this is");

  *p_.stato().uid_scheda.blocca() = std::string(kUid);
  porte_.clear();
  auto none = chiama("copia_adesso");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no Quiverel connected");
}

// Two instruments on two ports, the link left open on one of them: Back Up
// Now reads only the board whose folder it files the backup into. Ports are
// listed by name, and pseudo terminals get whatever number is free, so the
// board listed first (the one a new link opens on) is taken from the list.
TEST_F(Sessione, BackUpNowReadsOnlyTheBoardItFilesUnder) {
  auto avviata = testing::Emulator::start(testing::EmulatorOptions{.seed = 2});
  ASSERT_TRUE(avviata.ok()) << avviata.error();
  std::unique_ptr<testing::Emulator> seconda = std::move(*avviata);
  ASSERT_NE(seconda->slot(0), emu_->slot(0));
  const std::string kSeconda = "BOARD02";
  porte_ = {{emu_->port_path(), std::string(kUid)}, {seconda->port_path(), kSeconda}};
  auto elenco = device::list_instrument_ports(servizi_.porte);
  ASSERT_TRUE(elenco.ok() && elenco->size() == 2u);
  const bool prima_la_nostra = elenco->at(0).port == emu_->port_path();
  testing::Emulator& primo = prima_la_nostra ? *emu_ : *seconda;
  testing::Emulator& altro = prima_la_nostra ? *seconda : *emu_;
  const std::string uid_primo = prima_la_nostra ? std::string(kUid) : kSeconda;
  const std::string uid_altro = prima_la_nostra ? kSeconda : std::string(kUid);
  auto link = device::InstrumentLink::open(elenco->at(1));
  ASSERT_TRUE(link.ok());
  working::metti_link(*p_.stato().collegamento.blocca(), std::move(*link));
  const auto copie_di = [&](const std::string& uid) {
    return library::elenca_fotografie(library::Libreria::crea(radice(), uid, ambiente_).value());
  };
  const auto fine = [](const std::string& uid) { return uid.substr(uid.size() - 4); };

  // Filed under the board listed first, the link on the other: read from
  // the first only.
  *p_.stato().uid_scheda.blocca() = uid_primo;
  std::uint64_t richieste = altro.requests_seen();
  auto r = chiama("copia_adesso");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(altro.requests_seen(), richieste);
  auto fatte = copie_di(uid_primo);
  ASSERT_EQ(fatte.size(), 1u);
  auto letto = ricostruisci_copia(library::Libreria::crea(radice(), uid_primo, ambiente_).value(),
                                  fatte.front());
  ASSERT_TRUE(letto.ok()) << letto.error();
  for (std::uint16_t s = 0; s <= core::kMaxSlot; ++s) {
    ASSERT_EQ(letto->at(s), primo.slot(s)) << "slot " << s;
  }

  // Filed under the other board while the first is on the cable: refused,
  // nothing read from either.
  *p_.stato().uid_scheda.blocca() = uid_altro;
  richieste = altro.requests_seen();
  const std::uint64_t prima = primo.requests_seen();
  auto rifiutata = chiama("copia_adesso");
  ASSERT_FALSE(rifiutata.ok());
  EXPECT_EQ(rifiutata.error(),
            "Back Up Now files the backup under \u201cQuiverel\u201d (\u2026" + fine(uid_altro) +
                "), but the Quiverel on the cable is \u201cQuiverel\u201d (\u2026" +
                fine(uid_primo) +
                "). Nothing was read: back up again once the app shows the one on the cable.");
  EXPECT_EQ(altro.requests_seen(), richieste);
  EXPECT_EQ(primo.requests_seen(), prima);
  EXPECT_TRUE(copie_di(uid_altro).empty());
  EXPECT_EQ(copie_di(uid_primo).size(), 1u);
  p_.stato().collegamento.blocca()->reset();
}

TEST_F(Sessione, AReplyLeftOnTheLineIsNotTakenForOneOfOurs) {
  // The answer to a request nobody waited for would otherwise stand in for
  // the answer to the operation's first request, and every answer after it
  // would be one late.
  for (const char* comando : {"leggi", "copia_adesso"}) {
    *p_.stato().uid_scheda.blocca() = std::string(kUid);
    ASSERT_TRUE(working::collega_se_serve(p_.stato(), servizi_.porte).ok());
    const std::uint64_t risposte = emu_->replies_sent();
    {
      auto collegamento = p_.stato().collegamento.blocca();
      ASSERT_TRUE((*collegamento)->send_request(core::Request::LoadSlot{7}).ok());
    }
    ASSERT_TRUE(emu_->wait_for_replies(risposte + 1, std::chrono::seconds(5)));
    auto r = chiama(comando);
    EXPECT_TRUE(r.ok()) << comando << ": " << r.error();
  }
  EXPECT_EQ(p_.stato().banco_strumento.blocca()->at(0), emu_->slot(0));
}

}  // namespace
}  // namespace ql::sessions
