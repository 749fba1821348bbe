// Instrument presence: the search, the remembered board, the limits and
// the engine's own link, against the instrument emulator.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

#include "app/test/prova_comandi.h"
#include "testing/emulator/emulator.h"
#include "testing/supporto/porte.h"
#include "working/comandi.h"
#include "working/presenza.h"
#include "working/test/prova_servizi.h"

namespace ql::working {
namespace {

using nlohmann::json;
using platform::SerialPortInfo;

SerialPortInfo porta(std::string nome, std::optional<std::string> serie) {
  return ql::prova::porta_usb(std::move(nome), std::move(serie));
}

const auto porte = ql::prova::elenco_fisso;

// Each call of con_porte builds a new ProvaComandi, so state set by an earlier call is gone.
// Before the first call p is null and uid() must not be used. The commands hold pointers to
// ambiente and scrivania, which are declared before p and therefore outlive it.
class Presenza : public ::testing::Test {
 protected:
  // Registers the commands over the given ports.
  void con_porte(std::vector<SerialPortInfo> elenco) {
    p = std::make_unique<app::ProvaComandi>();
    registra_comandi(p->tabella(), Servizi{&ambiente, &scrivania, porte(std::move(elenco))});
  }
  std::string uid() { return *p->stato().uid_scheda.blocca(); }

  prova::CartellaTemporanea tmp;
  // Must stay below tmp: members are built in declaration order and this one reads the folder's
  // path.
  library::Ambiente ambiente = prova::ambiente_con({{"HOME", tmp.percorso().string()}});
  prova::ScrivaniaFinta scrivania;
  std::unique_ptr<app::ProvaComandi> p;
};

TEST_F(Presenza, NoInstrumentAnswersNullAndChangesNothing) {
  // A native serial port does not count as an instrument, so the search answers null although the
  // list is not empty.
  con_porte({SerialPortInfo{"/dev/ttyS0", platform::SerialTransport::Native, {}, {}, {}}});
  *p->stato().uid_scheda.blocca() = "KNOWN";
  auto r = p->chiama("cerca");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(uid(), "KNOWN");
}

TEST(Serie, OnlyPlainBoardSerialsCount) {
  // Accepted are letters, digits, "-" and "_", from 1 to 64 characters. The case of 65 fixes the
  // upper bound.
  const struct {
    std::string uid;
    bool ok;
  } casi[] = {
      {"0123ABCDef-_", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {"\xC3\xA9", false},
      {"ab\n", false},
  };
  for (const auto& c : casi) EXPECT_EQ(uid_valido(c.uid), c.ok) << c.uid;
}

TEST_F(Presenza, TheNameComesFromTheSerialsLastSixCharacters) {
  // A serial that is not a plain name would become a folder name: it counts
  // as no serial at all.
  const struct {
    // The serial as listed, the name shown, and the serial kept as uid. "QV0042ABC123" ends in
    // "ABC123" and gives "Unit ABC123". "BC123" has only five characters, so the name falls back
    // to "Quiverel", yet the serial is still kept.
    std::optional<std::string> serie;
    const char* nome;
    const char* tenuta;
  } casi[] = {
      {"QV0042ABC123", "Unit ABC123", "QV0042ABC123"},
      {"ABC123", "Unit ABC123", "ABC123"},
      {"BC123", "Quiverel", "BC123"},
      {std::nullopt, "Quiverel", ""},
      {"../../QV0042", "Quiverel", ""},
      {"QV 0042 ABC123", "Quiverel", ""},
  };
  for (const auto& c : casi) {
    // Starting afresh for each case matters: the search leaves a known uid alone, so the first
    // serial would otherwise remain for the whole table.
    con_porte({porta("/dev/ttyACM0", c.serie)});
    auto r = p->chiama("cerca");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, json({{"porta", "/dev/ttyACM0"},
                        {"serie", c.tenuta},
                        {"nome", c.nome},
                        {"versione_firmware", nullptr},
                        {"versione_chiesta", false}}));
    EXPECT_EQ(uid(), c.tenuta);
  }
}

TEST_F(Presenza, OnlyTheFirstPortByNameCountsAndAKnownBoardStays) {
  // The ports are given in reverse, so taking the first list entry would wrongly yield "SECOND".
  con_porte({porta("/dev/ttyACM1", "SECOND"), porta("/dev/ttyACM0", "FIRST1")});
  auto r = p->chiama("cerca");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["porta"], "/dev/ttyACM0");
  EXPECT_EQ(uid(), "FIRST1");
  // The new state has forgotten "FIRST1", hence the assignment by hand. The search then finds
  // "OTHER1" but must not overwrite it.
  con_porte({porta("/dev/ttyACM0", "OTHER1")});
  *p->stato().uid_scheda.blocca() = "FIRST1";
  ASSERT_TRUE(p->chiama("cerca").ok());
  EXPECT_EQ(uid(), "FIRST1");
}

TEST_F(Presenza, VersionIsReportedOnlyForTheBoardItWasAskedFor) {
  const struct {
    std::optional<std::string> serie;
    // The serial the stored version belongs to. It must equal the listed serial for the version to
    // be reported; a board without a serial matches the empty string, as in the fifth case.
    std::string versione_di;
    // nessuna() and non_chiesta() both report a null firmware version; only versione_chiesta tells
    // an asked board without an answer from one never asked.
    app::VersioneScheda versione;
    json versione_firmware;
    bool chiesta;
  } casi[] = {
      {"SER123", "SER123", app::VersioneScheda::nota("1.4.2"), "1.4.2", true},
      {"SER123", "SER123", app::VersioneScheda::nessuna(), nullptr, true},
      {"SER123", "SER123", app::VersioneScheda::non_chiesta(), nullptr, false},
      {"SER123", "OTHER9", app::VersioneScheda::nota("1.4.2"), nullptr, false},
      {std::nullopt, "", app::VersioneScheda::nota("1.3.0"), "1.3.0", true},
      {std::nullopt, "SER123", app::VersioneScheda::nota("1.3.0"), nullptr, false},
  };
  for (const auto& c : casi) {
    con_porte({porta("/dev/ttyACM0", c.serie)});
    *p->stato().versione_di.blocca() = c.versione_di;
    *p->stato().versione_scheda.blocca() = c.versione;
    auto r = p->chiama("cerca");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["versione_firmware"], c.versione_firmware) << c.versione_di;
    EXPECT_EQ((*r)["versione_chiesta"], c.chiesta) << c.versione_di;
    // The search only reads the stored version: even one that belongs to another board is left in
    // place.
    EXPECT_EQ(*p->stato().versione_scheda.blocca(), c.versione);
  }
}

TEST_F(Presenza, AFailedPortListingIsTheLinksErrorText) {
  device::PortLister guasto = [] {
    return Result<std::vector<SerialPortInfo>, platform::SerialError>(
        fail(platform::SerialError{platform::SerialErrorKind::Other, "no sysfs"}));
  };
  p = std::make_unique<app::ProvaComandi>();
  registra_comandi(p->tabella(), Servizi{&ambiente, &scrivania, guasto});
  auto r = p->chiama("cerca");
  ASSERT_FALSE(r.ok());
  // The expected text comes from the port listing itself, so the search and the opening of a link
  // are both held to the same wording.
  EXPECT_EQ(r.error(), device::list_instrument_ports(guasto).error().text());
  EXPECT_EQ(collega_se_serve(p->stato(), guasto).error(), r.error());
}

TEST_F(Presenza, RememberedUnitIsReplacedOrCleared) {
  con_porte({});
  ASSERT_TRUE(p->chiama("ricorda_unita", json{{"serie", "ABC"}}).ok());
  EXPECT_EQ(uid(), "ABC");
  auto r = p->chiama("ricorda_unita", json{{"serie", ""}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(uid(), "");
  // Stored again first, so that the empty uid below can only come from the refused serial. A
  // serial that is no plain name clears the memory and does not keep the earlier one.
  ASSERT_TRUE(p->chiama("ricorda_unita", json{{"serie", "ABC"}}).ok());
  ASSERT_TRUE(p->chiama("ricorda_unita", json{{"serie", "../ABC"}}).ok());
  EXPECT_EQ(uid(), "");
}

// Runs the link functions on a bare Stato, without the command table. stato is declared after emu
// and so destroyed first, which closes the link while the emulator still exists.
class Collegamento : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = testing::Emulator::start();
    ASSERT_TRUE(e.ok()) << e.error();
    emu = std::move(*e);
  }
  // Lists the emulator's port under whatever serial the test picks, so the same port can appear to
  // carry a different board.
  device::PortLister verso(const testing::Emulator& e, std::string serie) {
    return porte({porta(e.port_path(), std::move(serie))});
  }
  // Uses the link already in stato and opens none itself: collega_se_serve must have succeeded
  // before, otherwise the result is an error.
  Result<core::Program, std::string> carica(uint16_t slot) {
    return con_collegamento<core::Program>(stato, [slot](device::InstrumentLink& l) {
      return l.load_program(slot, static_cast<uint32_t>(core::kProgramSize));
    });
  }

  std::unique_ptr<testing::Emulator> emu;
  app::Stato stato;
};

TEST_F(Collegamento, OpensTheFirstPortAndRemembersItsBoard) {
  *stato.uid_scheda.blocca() = "OLD";
  // Opening a link replaces the known uid, unlike the search, which keeps it.
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT42")).ok());
  EXPECT_EQ(*stato.uid_scheda.blocca(), "UNIT42");
  auto p = carica(7);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, emu->slot(7));

  // Counts the listings. With a link open and the default mode, the ports are not listed at all;
  // this empty list would otherwise end in an error.
  std::atomic<int> elencate{0};
  device::PortLister contate = [&elencate] {
    ++elencate;
    return Result<std::vector<SerialPortInfo>, platform::SerialError>(
        std::vector<SerialPortInfo>{});
  };
  ASSERT_TRUE(collega_se_serve(stato, contate).ok());
  EXPECT_EQ(elencate.load(), 0);
}

// Asked, the search tells a port another program holds from a free one,
// and never takes its own link, or a port its own work uses, for another's.
TEST_F(Collegamento, AskedTheSearchTellsWhetherAnotherProgramHoldsThePort) {
  const auto lista = verso(*emu, "UNIT42");
  // The answer has three states: nullopt when the search was not asked to look, otherwise true or
  // false. EXPECT is used here because ASSERT needs a function returning void.
  auto occupata = [&](bool guarda) {
    auto r = cerca(stato, lista, guarda);
    EXPECT_TRUE(r.ok() && r->has_value());
    return (*r)->occupata;
  };
  EXPECT_EQ(occupata(false), std::nullopt);
  EXPECT_EQ(occupata(true), false);
  {
    // Held only to the end of this block; its destructor frees the port for the check that
    // follows.
    auto altro = device::InstrumentLink::open(device::PortCandidate{emu->port_path(), "UNIT42"});
    ASSERT_TRUE(altro.ok());
    EXPECT_EQ(occupata(true), true);
    EXPECT_EQ(occupata(false), std::nullopt);
  }
  EXPECT_EQ(occupata(true), false) << "free again once the other lets go";
  {
    // A program that is no copy of this one counts as well.
    const int altro = ::open(emu->port_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(altro, 0);
    // The lock on a plain descriptor is enough for the port to count as held. LOCK_NB makes the
    // call fail at once instead of waiting if something above still held the lock.
    ASSERT_EQ(::flock(altro, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(occupata(true), true);
    ::close(altro);
  }

  ASSERT_TRUE(collega_se_serve(stato, lista).ok());
  EXPECT_EQ(occupata(true), false) << "its own link is not another's";
  // Dropped so that the next check cannot pass merely because stato has its own link open.
  stato.collegamento.blocca()->reset();
  // Its own work may hold the port through a link of its own.
  auto lavoro = stato.uso_strumento.prendi("leggi");
  // Both lavoro and suo must stay alive through the check: the first marks the instrument as used
  // by this program, the second really holds the port.
  ASSERT_TRUE(lavoro.ok());
  auto suo = device::InstrumentLink::open(device::PortCandidate{emu->port_path(), "UNIT42"});
  ASSERT_TRUE(suo.ok());
  EXPECT_EQ(occupata(true), false) << "nor the port its own work uses";
}

TEST_F(Collegamento, ASerialThatIsNoPlainNameIsStoredAsNone) {
  *stato.uid_scheda.blocca() = "OLD";
  // An unusable serial does not stop the link from opening; it only leaves the uid empty, and
  // "OLD" must not survive as the name of this board.
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT/../42")).ok());
  EXPECT_EQ(*stato.uid_scheda.blocca(), "");
  EXPECT_TRUE(carica(1).ok());
}

TEST_F(Collegamento, AnOpenLinkIsKeptOnlyOnTheFirstPortWhenAskedTo) {
  testing::EmulatorOptions diverso;
  // Another seed gives this emulator other programs, so the contents of slot 9 show below which of
  // the two was read.
  diverso.seed = 99;
  auto altro = testing::Emulator::start(diverso);
  ASSERT_TRUE(altro.ok()) << altro.error();
  ASSERT_TRUE(collega_se_serve(stato, verso(**altro, "OTHER1")).ok());
  const device::InstrumentLink* primo = stato.collegamento.blocca()->get();

  // Kept as it is by default, whatever the ports say.
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT42")).ok());
  EXPECT_EQ(stato.collegamento.blocca()->get(), primo);
  EXPECT_EQ(*stato.uid_scheda.blocca(), "OTHER1");

  // Replaced by one on the first port, whose board it now is.
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT42"), LinkAperto::SoloSullaPrima).ok());
  // Checked by port, since comparing with primo would prove nothing: that link is gone and a new
  // one may lie at the same address.
  EXPECT_EQ(stato.collegamento.blocca()->get()->candidate().port, emu->port_path());
  EXPECT_EQ(*stato.uid_scheda.blocca(), "UNIT42");
  auto p = carica(9);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, emu->slot(9));
  EXPECT_NE(*p, (*altro)->slot(9));

  // Already on the first port and its board: kept.
  const device::InstrumentLink* secondo = stato.collegamento.blocca()->get();
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT42"), LinkAperto::SoloSullaPrima).ok());
  EXPECT_EQ(stato.collegamento.blocca()->get(), secondo);

  // Another board on the same port: opened again for it (the link to the
  // board before would read its slots under this one's name), and the
  // board follows the port list.
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT43"), LinkAperto::SoloSullaPrima).ok());
  EXPECT_EQ(stato.collegamento.blocca()->get()->candidate().serial, "UNIT43");
  EXPECT_EQ(*stato.uid_scheda.blocca(), "UNIT43");
  auto di_nuovo = carica(9);
  ASSERT_TRUE(di_nuovo.ok()) << di_nuovo.error();
  const device::InstrumentLink* terzo = stato.collegamento.blocca()->get();
  // With no port to move to, the call fails but leaves the existing link untouched.
  EXPECT_EQ(collega_se_serve(stato, porte({}), LinkAperto::SoloSullaPrima).error(),
            "no Quiverel connected");
  EXPECT_EQ(stato.collegamento.blocca()->get(), terzo);
}

TEST_F(Collegamento, NoPortOrAPortThatCannotBeOpened) {
  EXPECT_EQ(collega_se_serve(stato, porte({})).error(), "no Quiverel connected");
  EXPECT_EQ(carica(1).error(), "no Quiverel connected");
  auto r = collega_se_serve(stato, porte({porta("/dev/ql-no-such-port", "GONE01")}));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  // The board is remembered even though its port could not be opened, while the link stays empty.
  EXPECT_EQ(*stato.uid_scheda.blocca(), "GONE01");
  EXPECT_FALSE(*stato.collegamento.blocca());
}

TEST_F(Collegamento, APulledCableDropsTheLinkAndTheNextCallOpensAfresh) {
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT42")).ok());
  emu->unplug_after(0);
  auto p = carica(3);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "the instrument stopped answering — check the cable");
  EXPECT_FALSE(*stato.collegamento.blocca());

  auto altro = testing::Emulator::start();
  ASSERT_TRUE(altro.ok()) << altro.error();
  // The default mode keeps an open link whatever the list says, so this reaches the second
  // emulator only because the failed load dropped the first link.
  ASSERT_TRUE(collega_se_serve(stato, verso(**altro, "UNIT42")).ok());
  auto di_nuovo = carica(3);
  ASSERT_TRUE(di_nuovo.ok()) << di_nuovo.error();
  EXPECT_EQ(*di_nuovo, (*altro)->slot(3));
}

TEST_F(Collegamento, AnErrorOfTheInstrumentKeepsTheLink) {
  ASSERT_TRUE(collega_se_serve(stato, verso(*emu, "UNIT42")).ok());
  emu->echo_request(0);
  EXPECT_FALSE(carica(3).ok());
  // The failed load leaves the link open, so the next one succeeds without another call to
  // collega_se_serve.
  EXPECT_TRUE(*stato.collegamento.blocca());
  EXPECT_TRUE(carica(4).ok());
}

}  // namespace
}  // namespace ql::working
