/*
 * Runs firmware_situazione, firmware_annota and firmware_riconnetti through chiama() and checks
 * the JSON, text or error that comes back. The tests first arrange the fixture: which ports are
 * visible, what the clock says, what lies on disk. The board remembered in stato().uid_scheda ties
 * the commands together: reconnecting fills it, the note is refused without it, and the report
 * uses it to tell whether a unit in update mode is ours. So conosci_scheda() has to come before a
 * check that depends on a known unit.
 */
#include "firmware/situazione.h"

#include <gmock/gmock.h>

#include "firmware/test/prova_firmware.h"
#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/piantati.h"

namespace ql::firmware {
namespace {

using prova::Json;
using prova::PortaFinta;
using ::testing::StartsWith;

class Situazione : public prova::Firmware {
 protected:
  // The result is dereferenced unchecked, so kUid has to be an identifier that yields a short
  // serial.
  std::string corto() const { return *device::unit_serial_from_uid(kUid); }
  std::filesystem::path registro() const { return unita_dir() / "firmware-installati.txt"; }
};

TEST_F(Situazione, NormalModeUpdateModeAndNeither) {
  auto normale = chiama("firmware_situazione");
  ASSERT_TRUE(normale.ok()) << normale.error();
  EXPECT_EQ(*normale, Json::parse(R"({"collegato":true,"bootloader":null,"trivo_presente":true,)"
                                  R"("ultima_installata":null})"));

  entra_in_aggiornamento();
  auto aggiornamento = chiama("firmware_situazione");
  ASSERT_TRUE(aggiornamento.ok()) << aggiornamento.error();
  // The serial matches corto(), yet e_la_mia is false: conosci_scheda() has not been called, so
  // there is no remembered board to match it against.
  EXPECT_EQ((*aggiornamento)["collegato"], false);
  EXPECT_EQ((*aggiornamento)["bootloader"],
            Json({{"porta", emu_->port_path()}, {"e_la_mia", false}, {"serie_corta", corto()}}));

  emulatore_collegato_ = false;
  std::filesystem::remove_all(standin_.root() / "trivo");
  auto niente = chiama("firmware_situazione");
  ASSERT_TRUE(niente.ok()) << niente.error();
  EXPECT_EQ(*niente, Json::parse(R"({"collegato":false,"bootloader":null,"trivo_presente":false,)"
                                 R"("ultima_installata":null})"));
}

TEST_F(Situazione, ThePortOfTheUnitInUseIsPreferred) {
  emulatore_collegato_ = false;
  // The order matters: a foreign unit comes first, ours second and one without a serial last. With
  // no known board the first is reported; once the board is known, ours wins although it is
  // second.
  altre_porte_ = {
      PortaFinta{"/dev/ttyACM1", device::kUpdateVid, device::kUpdatePid, "AAAAAAAA0000"},
      PortaFinta{"/dev/ttyACM2", device::kUpdateVid, device::kUpdatePid, corto()},
      PortaFinta{"/dev/ttyACM3", device::kUpdateVid, device::kUpdatePid, std::nullopt}};
  auto ignoto = chiama("firmware_situazione");
  ASSERT_TRUE(ignoto.ok()) << ignoto.error();
  EXPECT_EQ((*ignoto)["bootloader"]["porta"], "/dev/ttyACM1");
  EXPECT_EQ((*ignoto)["bootloader"]["e_la_mia"], false);

  conosci_scheda();
  auto mio = chiama("firmware_situazione");
  ASSERT_TRUE(mio.ok()) << mio.error();
  EXPECT_EQ((*mio)["bootloader"],
            Json({{"porta", "/dev/ttyACM2"}, {"e_la_mia", true}, {"serie_corta", corto()}}));

  // Our port is gone and the one without a serial now comes first. The answer is still ttyACM1, so
  // a port with a serial is preferred to one without, whatever their order.
  altre_porte_ = {altre_porte_[2], altre_porte_[0]};
  auto nessuno = chiama("firmware_situazione");
  ASSERT_TRUE(nessuno.ok()) << nessuno.error();
  EXPECT_EQ(
      (*nessuno)["bootloader"],
      Json({{"porta", "/dev/ttyACM1"}, {"e_la_mia", false}, {"serie_corta", "AAAAAAAA0000"}}));
}

TEST_F(Situazione, AFailedListingIsTheDeviceText) {
  // A listing that fails has to surface as an error; reporting "collegato": false instead would
  // pass a fault off as an unplugged instrument.
  elenco_guasto_ = true;
  auto r = chiama("firmware_situazione");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), ::testing::HasSubstr("listing refused"));
}

TEST_F(Situazione, TheLastInstalledIsTheLastLineWithContent) {
  conosci_scheda();
  // The first case ends in blank lines, one holding only U+3000 (E3 80 80), which counts as blank;
  // the answer loses its CR but keeps its outer spaces. In the last case the invalid UTF-8 byte FF
  // gives null rather than falling back to "one".
  const std::pair<std::string, std::optional<std::string>> casi[] = {
      {"01-01-2024 10:00  1.1  aa\r\n  02-01-2024 11:00  1.2  bb \r\n\r\n \t\n\xE3\x80\x80\n",
       "  02-01-2024 11:00  1.2  bb "},
      {"one\ntwo", "two"},
      {"\n \n", std::nullopt},
      {"one\n\xff\n", std::nullopt},
  };
  for (const auto& [testo, atteso] : casi) {
    prova::scrivi_file(registro(), testo);
    auto r = chiama("firmware_situazione");
    ASSERT_TRUE(r.ok()) << r.error();
    if (atteso) {
      EXPECT_EQ((*r)["ultima_installata"], *atteso);
    } else {
      EXPECT_TRUE((*r)["ultima_installata"].is_null()) << testo;
    }
  }
}

TEST_F(Situazione, TheLogGrowsByOneLinePerNote) {
  // The log lives in the folder of a unit, so a note is refused while the board is unknown.
  auto ignoto = chiama("firmware_annota", {{"versione", "1.3.0"}, {"sha256", "ab"}});
  ASSERT_FALSE(ignoto.ok());
  EXPECT_EQ(ignoto.error(), "read the instrument first, so we know which unit this is");

  conosci_scheda();
  adesso_ = 1709251140;  // 2024-02-29 23:59 UTC
  // The line keeps 16 of these 64 characters; the shorter "abc" below is written whole.
  const std::string sha(64, 'e');
  auto a = chiama("firmware_annota", {{"versione", "1.3.0"}, {"sha256", sha}});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, "29-02-2024 23:59  1.3.0  eeeeeeeeeeeeeeee");
  adesso_ = -5;
  // Line breaks in the version become spaces, so one note stays one line: "2.0\nbeta\r" turns into
  // "2.0 beta " and the two separating spaces make three before "abc". The clock at -5 is written
  // as the epoch.
  auto b = chiama("firmware_annota", {{"versione", "2.0\nbeta\r"}, {"sha256", "abc"}});
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*b, "01-01-1970 00:00  2.0 beta   abc");
  EXPECT_EQ(prova::leggi_file(registro()),
            "29-02-2024 23:59  1.3.0  eeeeeeeeeeeeeeee\n01-01-1970 00:00  2.0 beta   abc\n");
  auto s = chiama("firmware_situazione");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ((*s)["ultima_installata"], "01-01-1970 00:00  2.0 beta   abc");
}

// The log is appended to by name: a link there (even one leading nowhere),
// a named pipe or a folder is refused with the log's name, never followed,
// waited on or written, and left as it is.
TEST_F(Situazione, TheLogRefusesWhatIsNotItsOwnFile) {
  conosci_scheda();
  const std::filesystem::path fuori = temporanea_.percorso() / "fuori";
  std::filesystem::create_directories(fuori);
  int k = 0;
  for (const ql::prova::Piantato& piantato : ql::prova::piantati()) {
    SCOPED_TRACE(piantato.cosa);
    std::filesystem::remove_all(unita_dir());
    std::filesystem::create_directories(unita_dir());
    // The counter gives each planted item its own target outside the unit folder, so one case
    // cannot disturb the next. Both folders are photographed after planting, so any later
    // difference comes from the command.
    piantato.metti(registro(), fuori / ("altrui" + std::to_string(k++)));
    const auto prima = ql::prova::fotografa(unita_dir());
    const auto prima_fuori = ql::prova::fotografa(fuori);

    // Opening a named pipe for writing can block until a reader appears. The second callback opens
    // that reader, so that a stuck call can finish and the test fails with a message instead of
    // hanging.
    ql::prova::LettoreTubo lettore;
    auto r = ql::prova::entro(
        std::chrono::seconds(30),
        [&] {
          return chiama("firmware_annota", {{"versione", "1.3.0"}, {"sha256", "ab"}});
        },
        [&] { lettore.apri(registro()); });
    ASSERT_TRUE(r.has_value()) << "the note waited on " << piantato.cosa;
    ASSERT_FALSE(r->ok());
    EXPECT_THAT(r->error(), StartsWith(registro().string() + " is "));
    EXPECT_THAT(r->error(), ::testing::HasSubstr("nothing was written to it"));
    EXPECT_EQ(ql::prova::fotografa(unita_dir()), prima);
    EXPECT_EQ(ql::prova::fotografa(fuori), prima_fuori);
  }
}

TEST_F(Situazione, ReconnectingOpensTheFirstPortAndLearnsTheBoard) {
  auto r = chiama("firmware_riconnetti");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::string(kUid));
  EXPECT_TRUE(link_aperto());
  EXPECT_EQ(*p_.stato().uid_scheda.blocca(), std::string(kUid));
  // The link reaches the instrument.
  auto curve = chiama("leggi_curve");
  EXPECT_TRUE(curve.ok()) << curve.error();
}

TEST_F(Situazione, ReconnectingWithNothingThereClosesTheOldLink) {
  // The first reconnection leaves a link open, which gives the second one something to close when
  // the port has gone.
  ASSERT_TRUE(chiama("firmware_riconnetti").ok());
  emulatore_collegato_ = false;
  auto r = chiama("firmware_riconnetti");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The Quiverel is still not there. Is it turned on?");
  EXPECT_FALSE(link_aperto());
}

// The emulator answers as kUid while the remembered board is OTHERBOARD. The refusal closes the
// link and leaves the remembered value alone, so a further attempt is still compared with the unit
// the update started on.
TEST_F(Situazione, AnotherUnitIsRefusedAndNotKept) {
  *p_.stato().uid_scheda.blocca() = "OTHERBOARD";
  auto r = chiama("firmware_riconnetti");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "this is a different Quiverel (" + std::string(kUid) +
                           "), not the one the update started on (OTHERBOARD). I stopped here: the "
                           "check belongs to the other unit.");
  EXPECT_FALSE(link_aperto());
  EXPECT_EQ(*p_.stato().uid_scheda.blocca(), "OTHERBOARD");
  auto curve = chiama("leggi_curve");
  ASSERT_FALSE(curve.ok());
  EXPECT_EQ(curve.error(), "no instrument open");
}

TEST_F(Situazione, APortWithoutSerialIsRefusedForAKnownBoard) {
  emulatore_collegato_ = false;
  // This is the emulator's own port, listed without a serial. A known board cannot be matched to
  // it, hence the empty parentheses in the error.
  altre_porte_ = {
      PortaFinta{emu_->port_path(), device::kInstrumentVid, device::kInstrumentPid, std::nullopt}};
  conosci_scheda();
  auto r = chiama("firmware_riconnetti");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("this is a different Quiverel (), not the one"));
  // An empty uid_scheda means that no board is known: there is nothing to compare, so the same
  // port is accepted and the identity stays empty.
  p_.stato().uid_scheda.blocca()->clear();
  auto ignoto = chiama("firmware_riconnetti");
  ASSERT_TRUE(ignoto.ok()) << ignoto.error();
  EXPECT_EQ(*ignoto, "");
  EXPECT_EQ(*p_.stato().uid_scheda.blocca(), "");
  EXPECT_TRUE(link_aperto());
}

}  // namespace
}  // namespace ql::firmware
