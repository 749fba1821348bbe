/*
 * Checks what surrounds an update: comparing the slots with a safety copy, downloading the Set
 * Lists, and reading and keeping the calibration curves. The fixture makes the board known and
 * writes snapshots straight from the emulator's slots, so a test takes its snapshot first, changes
 * slots next and opens the link last. firmware_verifica and leggi_curve need that link, whereas
 * firmware_liste closes it before the external tool runs, so apri_link() is needed again before
 * further reading. Snapshot names and curve fingerprints are the handles passed between commands,
 * and several tests check which of them are refused.
 */
#include "firmware/verifica.h"

#include <cstring>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "firmware/curve.h"
#include "firmware/test/prova_firmware.h"
#include "library/fotografie.h"
#include "library/oggetti.h"
#include "testing/emulator/bank.h"

namespace ql::firmware {
namespace {

using prova::Json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A copy of `p` with some bytes changed.
core::Program cambiato(const core::Program& p, std::size_t da, std::size_t quanti) {
  core::Bytes b = p.to_bytes();
  // XOR with a nonzero constant makes each byte in the range differ from before, whatever it held.
  // The range is not checked here, so da + quanti must stay within the program size.
  for (std::size_t i = da; i < da + quanti; ++i) b[i] ^= 0x5A;
  auto r = core::from_bytes(b);
  EXPECT_TRUE(r.ok());
  return *r;
}

class Verifica : public prova::Firmware {
 protected:
  // The base fixture is set up first, then the board is made known, because the commands under
  // test look for their files under that unit. Tests for an unknown board clear uid_scheda again.
  void SetUp() override {
    prova::Firmware::SetUp();
    conosci_scheda();
  }

  // Opened on the same root and unit as the commands use, so a snapshot written here is one they
  // can find by name.
  library::Libreria libreria() {
    auto lib = library::Libreria::crea(radice(), std::string(kUid), ambiente_);
    EXPECT_TRUE(lib.ok());
    return *lib;
  }

  // A complete snapshot of the emulator's slots, as a safety copy leaves it;
  // `salta` names a slot the copy lacks.
  std::string fotografa(std::optional<std::uint16_t> salta = std::nullopt) {
    std::vector<std::uint16_t> slot;
    for (std::uint16_t s = 0; s <= core::kMaxSlot; ++s) {
      // Comparing a number with an empty optional gives "not equal", so with no argument no slot
      // is skipped. The bound is inclusive and gives 500 slots.
      if (s != salta) slot.push_back(s);
    }
    auto foto = library::inizia_fotografia_da_zero(libreria(), core::kProgramSize, slot);
    EXPECT_TRUE(foto.ok());
    // The contents come from the emulator object and not over the link, so a snapshot can be taken
    // before apri_link().
    for (std::uint16_t s : slot)
      EXPECT_TRUE(library::aggiungi_alla_fotografia(*foto, s, emu_->slot(s)).ok());
    // The unfinished snapshot is moved in and must not be used afterwards; the name of the
    // finished one is what the commands take as "fotografia".
    auto fatta = library::completa_fotografia(std::move(*foto));
    EXPECT_TRUE(fatta.ok());
    return fatta.ok() ? fatta->nome : std::string();
  }

  // Returns void because a failing ASSERT leaves the function with a plain return. That ends this
  // helper only, not the test that called it.
  void apri_link() {
    auto r = chiama("firmware_riconnetti");
    ASSERT_TRUE(r.ok()) << r.error();
  }

  Result<Json, std::string> verifica(const std::string& foto, Json prima = nullptr,
                                     Json dopo = nullptr) {
    return chiama("firmware_verifica",
                  {{"fotografia", foto}, {"curvePrima", prima}, {"curveDopo", dopo}});
  }
};

TEST_F(Verifica, AnUnchangedInstrumentIsIdenticalSlotBySlot) {
  const std::string foto = fotografa();
  apri_link();
  // With only one of the two fingerprints given, curve_uguali is null, meaning "not compared", and
  // not false.
  auto r = verifica(foto, "abc", nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({"identici":500,"diversi":0,"cambiati":[],"voci_sistemate":0,)"
                            R"("curve_uguali":null})"));
  const auto ev = eventi("avanzamento");
  // Progress is sent after the first slot, then after every eighth, and at the end: 1, 9, ... 497
  // makes 63 events (1 + 62 * 8 = 497), and the closing 500 is the 64th.
  ASSERT_EQ(ev.size(), 64u);
  EXPECT_EQ(ev[0], Json({{"fatte", 1}, {"totali", 500}, {"fase", "verifica"}}));
  EXPECT_EQ(ev[1]["fatte"], 9);
  EXPECT_EQ(ev[62]["fatte"], 497);
  EXPECT_EQ(ev[63]["fatte"], 500);
  EXPECT_TRUE(link_aperto());
}

TEST_F(Verifica, EachChangedSlotSaysWhatChanged) {
  const std::string foto = fotografa();
  core::Program nome_e_tag = emu_->slot(10);
  ASSERT_TRUE(core::set_name(nome_e_tag, "Renamed").ok());
  core::set_tags(nome_e_tag, core::tags_of(nome_e_tag) ^ 0x3);
  emu_->set_slot(10, nome_e_tag);
  // Changes three things at once, bytes 200 to 203 plus name and tags, to check that the
  // description joins them in the order sound, name, tags.
  core::Program tutto = cambiato(emu_->slot(20), 200, 4);
  ASSERT_TRUE(core::set_name(tutto, "All New").ok());
  core::set_tags(tutto, core::tags_of(tutto) ^ 0x1);
  emu_->set_slot(20, tutto);
  // Slot 30 differs only in the ignored bytes and slot 40 only in its save counter. Neither counts
  // as changed, which is why 500 slots give 497 identical and 3 different.
  emu_->set_slot(30, cambiato(emu_->slot(30), core::kIgnoredOffset, core::kIgnoredSize));
  core::Program contatore = emu_->slot(40);
  core::set_save_counter(contatore, 0xABCDEF01);
  emu_->set_slot(40, contatore);
  // One byte at 300 counts as sound, and the two ignored bytes add nothing to the description, so
  // only "the sound" is reported.
  emu_->set_slot(50, cambiato(cambiato(emu_->slot(50), 300, 1), core::kIgnoredOffset, 2));

  apri_link();
  auto r = verifica(foto, "a", "a");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["identici"], 497);
  EXPECT_EQ((*r)["diversi"], 3);
  EXPECT_EQ((*r)["voci_sistemate"], 1);
  EXPECT_EQ((*r)["curve_uguali"], true);
  // Changed slots come in slot order with three-digit numbers, and "nome" is the name now on the
  // instrument, not the one in the snapshot.
  EXPECT_EQ(
      (*r)["cambiati"],
      Json::parse(R"([{"slot":"010","nome":"Renamed","cosa":"the name and the tags"},)"
                  R"({"slot":"020","nome":"All New","cosa":"the sound and the name and the tags"},)"
                  R"({"slot":"050","nome":")" +
                  core::name_of(emu_->slot(50)) + R"(","cosa":"the sound"}])"));
}

TEST_F(Verifica, CalibrationFingerprintsAreComparedAsText) {
  const std::string foto = fotografa();
  apri_link();
  // The two differ only in letter case, and that is enough to count as different curves.
  auto r = verifica(foto, "abc", "ABC");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["curve_uguali"], false);
}

TEST_F(Verifica, RefusalsAndAnIncompleteCopy) {
  const std::string foto = fotografa();
  auto senza_link = verifica(foto);
  ASSERT_FALSE(senza_link.ok());
  EXPECT_EQ(senza_link.error(), "no instrument open");

  apri_link();
  // An unknown name, a path around a real one, a real name with "-dopo" and an empty name get the
  // same answer. The "-dopo" suffix is accepted by firmware_liste but not here.
  for (const std::string& nome :
       {std::string("nope"), "../" + foto, foto + "-dopo", std::string("")}) {
    auto r = verifica(nome);
    ASSERT_FALSE(r.ok()) << nome;
    EXPECT_EQ(r.error(), "Cannot find the safety copy taken before the update") << nome;
  }
  adesso_ += 5;
  // The copy lacks slot 250, and the pass stops there. Slots 0 to 249 come before the gap, and the
  // last progress step within them is 1 + 31 * 8 = 249; the next would be 257.
  const std::string manca = fotografa(250);
  auto r = verifica(manca);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("250"));
  const auto ev = eventi("avanzamento");
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back()["fatte"], 249);

  p_.stato().uid_scheda.blocca()->clear();
  auto ignota = verifica(foto);
  ASSERT_FALSE(ignota.ok());
  EXPECT_EQ(ignota.error(), "read the instrument first, so we know which unit this is");
}

TEST_F(Verifica, TheInstrumentGoingAwayEndsThePass) {
  const std::string foto = fotografa();
  apri_link();
  emu_->unplug_after(30 * 81 + 3);
  auto r = verifica(foto);
  ASSERT_FALSE(r.ok());
  // Losing the instrument in the middle of a pass gives an error but does not close the link,
  // unlike a failed reconnection.
  EXPECT_TRUE(link_aperto());
}

class Liste : public Verifica {};

TEST_F(Liste, CopiesBeforeAndAfterHaveTheSameFingerprint) {
  const std::string foto = fotografa();
  apri_link();
  auto prima = chiama("firmware_liste", {{"fotografia", foto}});
  ASSERT_TRUE(prima.ok()) << prima.error();
  EXPECT_FALSE(link_aperto());
  // The link is already closed after the first copy, and the second needs none. The suffix keeps
  // the two files apart, so the later copy does not replace the earlier one.
  auto dopo = chiama("firmware_liste", {{"fotografia", foto + "-dopo"}});
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  EXPECT_EQ(*prima, *dopo);
  const auto byte = standin_.setlists();
  // The returned text is the hex fingerprint of the downloaded bytes, so equal lists give equal
  // text and the two copies can be compared without opening the files.
  EXPECT_EQ(*prima, library::impronta_esadecimale(library::impronta_di(core::ByteView(byte))));
  EXPECT_TRUE(std::filesystem::exists(unita_dir() / "setlists" / (foto + ".setlists")));
  EXPECT_TRUE(std::filesystem::exists(unita_dir() / "setlists" / (foto + "-dopo.setlists")));
}

TEST_F(Liste, OnlyASnapshotNameNamesTheCopy) {
  const std::string foto = fotografa();
  apri_link();
  // The suffix has to follow a real snapshot name, so a bare "-dopo" is refused like the paths.
  // The link is still open and the tool has not run, which shows that the name is checked before
  // either step.
  for (const std::string& nome : {std::string("../../escape"), std::string("/tmp/x"),
                                  foto + "/../../x", std::string("-dopo"), std::string("nope")}) {
    auto r = chiama("firmware_liste", {{"fotografia", nome}});
    ASSERT_FALSE(r.ok()) << nome;
    EXPECT_EQ(r.error(), "Cannot find the safety copy taken before the update") << nome;
  }
  EXPECT_TRUE(link_aperto());
  EXPECT_THAT(standin_.runs(), IsEmpty());
}

TEST_F(Liste, TrivoMissingOrFailingIsItsText) {
  const std::string foto = fotografa();
  apri_link();
  // Here the tool does run and fails, so the link has already been closed and must be opened again
  // below. When the tool is missing, that is noticed earlier and the link stays open.
  standin_.set_faults("short_file=100");
  auto corto = chiama("firmware_liste", {{"fotografia", foto}});
  ASSERT_FALSE(corto.ok());
  EXPECT_FALSE(link_aperto());

  apri_link();
  std::filesystem::remove_all(standin_.root() / "trivo");
  auto r = chiama("firmware_liste", {{"fotografia", foto}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error(),
      "Cannot find TRIVO, the tool that knows how to download the Set Lists. It should be next "
      "to this application.");
  EXPECT_TRUE(link_aperto());
}

// The copy the watchdog gave up on still has the instrument: a reading is
// refused until the download has really ended.
TEST_F(Liste, AnAbandonedCopyKeepsTheInstrumentUntilItEnds) {
  const std::string foto = fotografa();
  apri_link();
  // The table is replaced to register the firmware commands with time limits short enough for a
  // test. The new table starts empty, so the session commands have to be registered again too.
  p_.tabella() = app::TabellaComandi();
  sessions::registra_comandi(p_.tabella(), servizi_);
  Dipendenze dip;
  dip.servizi = servizi_;
  dip.limiti_liste = LimitiListe{std::chrono::seconds(30), std::chrono::milliseconds(200)};
  registra_comandi(p_.tabella(), dip);
  standin_.set_faults("hold=download_all_setlists");

  auto r = chiama("firmware_liste", {{"fotografia", foto}});
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("TRIVO never came back."));
  // On a busy machine the watchdog may give up before the tool has even
  // reached its hold: the run is under way either way, and is waited for.
  const auto fino = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!standin_.held() && std::chrono::steady_clock::now() < fino)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(standin_.held());
  auto leggi = chiama("leggi");
  ASSERT_FALSE(leggi.ok());
  EXPECT_EQ(leggi.error(), app::kOccupato);

  standin_.release();
  // Releasing the tool does not free the instrument at once; the holder goes away when the run
  // ends, so the test polls for that before reading again.
  while (p_.stato().uso_strumento.titolare())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  leggi = chiama("leggi");
  // The reading may still fail for another reason; only kOccupato would mean that the instrument
  // is still held.
  EXPECT_TRUE(leggi.ok() || leggi.error() != app::kOccupato) << leggi.error();
}

class Curve : public Verifica {
 protected:
  // Readings are kept per unit, each in a file named after its own fingerprint plus ".calib".
  std::filesystem::path cartella_curve() const { return unita_dir() / "curve"; }
};

TEST_F(Curve, AReadingIsItsFingerprintAndIsKept) {
  auto senza = chiama("leggi_curve");
  ASSERT_FALSE(senza.ok());
  EXPECT_EQ(senza.error(), "no instrument open");

  apri_link();
  auto r = chiama("leggi_curve");
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string impronta = *r;
  const std::filesystem::path file = cartella_curve() / (impronta + ".calib");
  const std::string lettura = prova::leggi_file(file);
  // 8 values of v, 6 of p and 40 of i make 1920 curves; at six 4-byte floats, or 24 bytes, each,
  // that is 46080 bytes.
  ASSERT_EQ(lettura.size(), 46080u);
  EXPECT_EQ(impronta, library::impronta_esadecimale(library::impronta_di(lettura)));
  // Builds the 24 expected bytes by copying the floats as they lie in memory, so the comparison is
  // exact to the bit and not within a tolerance.
  const auto curva = [&](std::uint8_t v, std::uint8_t p, std::uint8_t i) {
    std::string atteso;
    for (float f : testing::calibration_for(v, p, i)) {
      char b[4];
      std::memcpy(b, &f, 4);
      atteso.append(b, 4);
    }
    return atteso;
  };
  EXPECT_EQ(lettura.substr(0, 24), curva(0, 0, 0));
  EXPECT_EQ(lettura.substr(24, 24), curva(0, 0, 1));
  // The index i runs fastest, then p, then v. One step of v is 6 * 40 * 24 = 5760 bytes, and the
  // last curve starts at (7 * 240 + 5 * 40 + 39) * 24 = 46056.
  EXPECT_EQ(lettura.substr(5760, 24), curva(1, 0, 0));
  EXPECT_EQ(lettura.substr(46056, 24), curva(7, 5, 39));
  EXPECT_EQ(posizione_curva(7, 5, 39), 46056u);

  // The same contents give the same name, so a repeated reading adds no second file.
  auto ancora = chiama("leggi_curve");
  ASSERT_TRUE(ancora.ok()) << ancora.error();
  EXPECT_EQ(*ancora, impronta);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cartella_curve()),
                          std::filesystem::directory_iterator()),
            1);

  auto letta = file_curve(p_.stato(), servizi_, impronta);
  ASSERT_TRUE(letta.has_value());
  EXPECT_EQ(std::string(letta->begin(), letta->end()), lettura);
}

TEST_F(Curve, OnlyAnIntactReadingUnderItsOwnNameIsHandedOn) {
  const std::string vera(46080, 'c');
  const std::string nome = library::impronta_esadecimale(library::impronta_di(vera));
  prova::scrivi_file(cartella_curve() / (nome + ".calib"), vera);
  ASSERT_TRUE(file_curve(p_.stato(), servizi_, nome).has_value());

  // Each name breaks one condition: upper-case hex, a correct fingerprint of only 100 bytes,
  // full-length contents under another name, 63 characters, a path, and a well-formed name with no
  // file.
  std::string maiuscolo = nome;
  for (char& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  prova::scrivi_file(cartella_curve() / (maiuscolo + ".calib"), vera);
  const std::string corta =
      library::impronta_esadecimale(library::impronta_di(std::string(100, 'c')));
  prova::scrivi_file(cartella_curve() / (corta + ".calib"), std::string(100, 'c'));
  const std::string altra(64, 'a');
  prova::scrivi_file(cartella_curve() / (altra + ".calib"), vera);
  for (const std::string& n :
       {maiuscolo, corta, altra, std::string(63, 'b'), std::string("../x"), std::string(64, 'd')}) {
    EXPECT_FALSE(file_curve(p_.stato(), servizi_, n).has_value()) << n;
  }
  // Without a known board there is no unit folder to look in, so even the intact reading is not
  // returned.
  p_.stato().uid_scheda.blocca()->clear();
  EXPECT_FALSE(file_curve(p_.stato(), servizi_, nome).has_value());
}

TEST_F(Curve, AnUnknownBoardStillGetsItsFingerprint) {
  emulatore_collegato_ = false;
  altre_porte_ = {prova::PortaFinta{emu_->port_path(), device::kInstrumentVid,
                                    device::kInstrumentPid, std::nullopt}};
  // Cleared before the link is opened, because a known board would refuse this port without a
  // serial. The fingerprint is still returned, but with no unit to file it under nothing is
  // written, not even the root folder.
  p_.stato().uid_scheda.blocca()->clear();
  apri_link();
  auto r = chiama("leggi_curve");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->get<std::string>().size(), 64u);
  EXPECT_FALSE(std::filesystem::exists(radice()));
}

TEST_F(Curve, ASilentInstrumentKeepsNothing) {
  apri_link();
  auto prima = chiama("leggi_curve");
  ASSERT_TRUE(prima.ok()) << prima.error();
  const std::filesystem::path vecchio = cartella_curve() / (prima->get<std::string>() + ".calib");
  const std::string contenuto = prova::leggi_file(vecchio);
  emu_->set_calibration_index_shift(0);
  // 3 * 6 * 40 = 720 corresponds to three of the eight v blocks, so the silence falls partway
  // through a reading. A partial reading must leave no file and must not touch the earlier one.
  emu_->go_silent_after(3 * 6 * 40);
  auto r = chiama("leggi_curve");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("read_calibration"));
  EXPECT_EQ(prova::leggi_file(vecchio), contenuto);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cartella_curve()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace ql::firmware
