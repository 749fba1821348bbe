#include "trivo/verbi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/trivo/standin.h"

namespace ql::trivo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_trivo::StandinFolder;

// The limit for runs meant to end by themselves. It is wide so that a slow machine does not turn a
// normal exit into a deadline, which would select another message.
constexpr auto kMolto = 30s;
// For runs that end by the deadline after the tool got somewhere (the menu
// answered, "Opening" printed); long enough for that on a loaded machine.
constexpr auto kBreve = 2s;

// These sentences repeat the ones in verbi.cpp, which are private to that file. A change of
// wording there fails here until both are changed.
constexpr std::string_view kVecchio =
    "The instrument did not answer. This firmware is older than 1.1.5, the oldest one this app "
    "supports.\n";
constexpr std::string_view kMaiAperto = "TRIVO never got as far as opening the port. It printed:\n";
constexpr std::string_view kNonUno =
    "There is not exactly one Quiverel among the ports. TRIVO listed:\n";

TEST(CambiaProgramma, SelectsTheSlotInDecimal) {
  StandinFolder s;
  // 499 is the highest slot the verb accepts, so the pair covers an ordinary slot and the upper
  // edge.
  for (uint16_t slot : {uint16_t{7}, uint16_t{499}}) {
    auto r = cambia_programma(s.tool().string(), slot, kMolto);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(s.program(), std::to_string(slot));
  }
  // One run for each call, with the slot as a separate argument and no zeros in front: "7", not
  // "007".
  EXPECT_THAT(s.runs(), ElementsAre(ElementsAre("change_program", "7"),
                                    ElementsAre("change_program", "499")));
}

TEST(CambiaProgramma, AboveTheReachableSlotsNothingRuns) {
  StandinFolder s;
  // 500 is the first slot refused and 1000 shows that a fourth digit is printed whole.
  struct {
    uint16_t slot;
    const char* atteso;
  } casi[] = {
      {500,
       "P500 cannot be selected: the Narv tool only reaches P499. The preset is there and it "
       "is safe, but the instrument cannot be sent to it from software yet."},
      {1000,
       "P1000 cannot be selected: the Narv tool only reaches P499. The preset is there and "
       "it is safe, but the instrument cannot be sent to it from software yet."},
  };
  for (const auto& c : casi) {
    auto r = cambia_programma(s.tool().string(), c.slot, kMolto);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.atteso);
  }
  // The refusal has to come before the tool is started. A run recorded here would mean that the
  // slot was checked too late.
  EXPECT_THAT(s.runs(), IsEmpty());
}

// The common reading of a run that did not finish, through each verb that
// uses it.
TEST(VerbiComuni, FailuresReadTheSameWayForEveryVerb) {
  // Each row leads to one branch of the common reading. A wrong number of Quiverels is told by the
  // exit code, the two kMaiAperto rows never print "Opening", and the last two print it but get no
  // answer. No version is passed to the verbs, so those last two are put down to old firmware.
  struct {
    const char* guasti;
    const char* versione;
    std::string_view inizio;
    std::chrono::milliseconds limite;
  } casi[] = {
      {"two_quiverels", "1.2.0", kNonUno, kMolto},
      {"no_quiverel", "1.2.0", kNonUno, kMolto},
      {"no_menu", "1.2.0", kMaiAperto, kMolto},
      {"hang_before_opening", "1.2.0", kMaiAperto, kBreve},
      {"", "1.1.4", kVecchio, kMolto},
      {"hang_after_opening", "1.2.0", kVecchio, kBreve},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.guasti + std::string(" ") + c.versione);
    StandinFolder s;
    s.set_faults(c.guasti);
    s.set_version(c.versione);
    std::string file = (s.work() / "liste.bin").string();
    std::vector<std::string> errori;
    // Only failures are collected. A verb that succeeds by mistake leaves fewer than three entries
    // and is caught by the count below.
    if (auto r = cambia_programma(s.tool().string(), 3, c.limite); !r.ok())
      errori.push_back(r.error());
    if (auto r = spedisci_liste(s.tool().string(), file, c.limite); !r.ok())
      errori.push_back(r.error());
    if (auto r = scarica_liste(s.tool().string(), file, c.limite); !r.ok())
      errori.push_back(r.error());
    ASSERT_EQ(errori.size(), 3u);
    for (const auto& e : errori) {
      EXPECT_THAT(e, StartsWith(std::string(c.inizio)));
      // The tail of the transcript follows, never empty.
      EXPECT_GT(e.size(), c.inizio.size());
    }
  }
}

// A run that opened the port and then failed blames old firmware only while
// the version is unknown or truly older, whichever verb it was. (The two
// questions answer nothing then, rather than fail.)
TEST(VerbiComuni, OldFirmwareIsNamedOnlyWhenTheVersionIsUnknownOrOlder) {
  const std::string finito = "TRIVO opened the port but did not finish. It printed:\n";
  // "1.1.10" guards against comparing versions as text: as text it sorts before "1.1.5", as
  // numbers 10 is above 5. "not a version" cannot be compared, so it does not count as old and
  // gets the plain sentence.
  struct {
    VersioneNota nota;
    std::string inizio;
  } casi[] = {
      {std::nullopt, std::string(kVecchio)},
      {"1.1.4", std::string(kVecchio)},
      {"1.2.0", finito},
      {"1.1.10", finito},
      {"not a version", finito},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nota.value_or("unknown"));
    StandinFolder s;
    // Every verb gets as far as "Opening", hears nothing and exits with a
    // code of its own.
    s.set_version("1.1.0");
    s.set_faults("exit_code=4");
    const std::string tool = s.tool().string();
    const std::string file = (s.work() / "liste.bin").string();
    std::vector<std::pair<std::string, std::string>> errori;
    // Generic because the verbs return different result types. ADD_FAILURE does not stop the test,
    // so the remaining verbs are still tried after one succeeds wrongly.
    auto annota = [&](const char* verbo, const auto& r) {
      if (r.ok()) {
        ADD_FAILURE() << verbo << " succeeded";
      } else {
        errori.emplace_back(verbo, r.error());
      }
    };
    annota("change_program", cambia_programma(tool, 3, kMolto, c.nota));
    annota("upload_all_setlists", spedisci_liste(tool, file, kMolto, c.nota));
    annota("download_all_setlists", scarica_liste(tool, file, kMolto, c.nota));
    for (const auto& [verbo, e] : errori) EXPECT_THAT(e, StartsWith(c.inizio)) << verbo;
  }
}

TEST(VerbiComuni, TheTailEndsWithTheStatusAndToolLines) {
  StandinFolder s;
  s.set_faults("no_menu");
  auto r = cambia_programma(s.tool().string(), 3, kMolto);
  ASSERT_FALSE(r.ok());
  // The match spans the line break, so it also proves that the status line comes right after the
  // tool's last printed line.
  EXPECT_THAT(r.error(), HasSubstr("No serial devices found.\n[the tool exited with code 3"));
  EXPECT_THAT(r.error(), EndsWith("\n[tool: " + s.tool().string() + "]"));
}

TEST(ProgrammaAttuale, AnswersTheSlotOrNothing) {
  StandinFolder s;
  s.set_program(12);
  auto r = programma_attuale(s.tool().string(), kMolto);
  ASSERT_TRUE(r.ok()) << r.error();
  // The result has two layers: the outer one says whether the question could be put, the inner one
  // whether a slot came back.
  EXPECT_EQ(*r, std::optional<uint16_t>(12));

  // An instrument too old to answer gives nothing, not an error.
  s.set_version("1.1.4");
  r = programma_attuale(s.tool().string(), kMolto);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::nullopt);

  // Back to a version that answers, so that the error below can come only from the two Quiverels
  // and not from a silent instrument.
  s.set_version("1.2.0");
  s.set_faults("two_quiverels");
  r = programma_attuale(s.tool().string(), kMolto);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith(std::string(kNonUno)));
}

TEST(ChiediVersione, AnswersTheVersionOrNothing) {
  StandinFolder s;
  // The blanks and brackets check that the version is handed on as printed, not cut down to its
  // numbers.
  s.set_version("1.3.0 (build 7)");
  auto r = chiedi_versione(s.tool().string(), kMolto);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::optional<std::string>("1.3.0 (build 7)"));

  // A silent instrument is an empty answer only if the port was opened. Here the run ends by the
  // short limit after "Opening"; in the no_menu case below the port is never reached, so the same
  // question is an error.
  s.set_faults("hang_after_opening");
  r = chiedi_versione(s.tool().string(), kBreve);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::nullopt);

  s.set_faults("no_menu");
  r = chiedi_versione(s.tool().string(), kMolto);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith(std::string(kMaiAperto)));
}

TEST(ScaricaListe, AnswersTheFileOrSaysWhatIsWrongWithIt) {
  // 2000 bytes is the smallest size accepted, so 1999 is the nearest refusal and 2048 shows that a
  // longer file passes. An empty file and a missing one are kept apart: the first is reported by
  // its size, the second by the system's error.
  struct {
    const char* guasti;
    size_t dimensione_stato;
    std::optional<size_t> dimensione;
    std::string errore;
  } casi[] = {
      {"", 2000, 2000, ""},
      {"", 2048, 2048, ""},
      {"short_file=1999", 2000, std::nullopt,
       "the Set List file came out 1999 bytes instead of 2000: not kept"},
      {"short_file=0", 2000, std::nullopt,
       "the Set List file came out 0 bytes instead of 2000: not kept"},
      {"no_file", 2000, std::nullopt,
       "TRIVO said it was done, but the file is not there: No such file or directory (os error 2)"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.guasti);
    StandinFolder s;
    s.set_faults(c.guasti);
    auto liste = testing_trivo::default_setlists();
    // A changed name makes the content differ from the default lists, so the comparison below
    // checks real data.
    testing_trivo::set_list_name(liste, 4, "Live");
    liste.resize(c.dimensione_stato, 0xAB);
    s.set_setlists(liste);
    auto r = scarica_liste(s.tool().string(), (s.work() / "liste.bin").string(), kMolto);
    if (c.dimensione) {
      ASSERT_TRUE(r.ok()) << r.error();
      // Equality over the full length: with 2048 bytes, those past 2000 must come back too, not be
      // trimmed.
      EXPECT_EQ(*r, liste);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.errore);
    }
  }
}

// A run that opened the port and then failed is put down to old firmware
// only while the version is unknown or older than 1.1.5; with a version
// known to answer, TRIVO's own reason is said (here: it could not write its
// file, as on a full disk).
TEST(ScaricaListe, AFailureAfterOpeningIsTrivosOwnWithAKnownVersion) {
  const std::string ragione = "TRIVO opened the port but did not finish. It printed:\n";
  struct {
    std::optional<std::string> versione;
    std::string_view inizio;
  } casi[] = {
      {std::nullopt, kVecchio},
      {"1.1.4", kVecchio},
      {"1.2.0", ragione},
      {"1.1.10", ragione},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.versione.value_or("unknown"));
    StandinFolder s;
    // The parent folder is not created, so the tool cannot write its file.
    const std::string file = (s.work() / "no-such-folder" / "liste.bin").string();
    auto r = scarica_liste(s.tool().string(), file, kMolto, c.versione);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(std::string(c.inizio)));
    // The tool's own line stays in the tail even when the opening sentence blames the firmware, so
    // the real reason can still be read.
    EXPECT_THAT(r.error(), HasSubstr("Cannot write " + file));
  }
}

TEST(SpedisciListe, TheInstrumentGetsTheFile) {
  StandinFolder s;
  auto liste = testing_trivo::default_setlists();
  testing_trivo::set_list_name(liste, 9, "Encore");
  std::string file = (s.work() / "liste.bin").string();
  testing_trivo::write_bytes(file, liste);
  auto r = spedisci_liste(s.tool().string(), file, kMolto);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(s.setlists(), liste);
}

// Holds a firmware file and a progress destination whose pointer and callback lead back into the
// fixture. `ultimo_` and `eventi_` are not cleared between calls to `aggiorna`, so a test that
// runs several updates cannot read them as the progress of the last one.
class AggiornaFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    firmware_ = (s_.work() / "fw.bin").string();
    testing_trivo::write_text(firmware_, "image");
  }
  Esito<> aggiorna(std::chrono::milliseconds limite = kMolto) {
    destino_.ultimo_percento = &ultimo_;
    // Keeps the percentages in the order they arrive and ignores the second value.
    destino_.invia = [this](uint32_t p, uint64_t) { eventi_.push_back(p); };
    return aggiorna_firmware(s_.tool().string(), firmware_, limite, &destino_);
  }
  StandinFolder s_;
  std::string firmware_;
  uint32_t ultimo_ = 0;
  std::vector<uint32_t> eventi_;
  DestinoAvanzamento destino_;
};

TEST_F(AggiornaFirmware, SucceedsWithProgressUpToOneHundred) {
  s_.set_faults("step_ms=30");
  testing_trivo::write_text(s_.state() / "next_version", "1.3.0\n");
  auto r = aggiorna();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ultimo_, 100u);
  ASSERT_FALSE(eventi_.empty());
  EXPECT_EQ(eventi_.back(), 100u);
  // Checked before asking the version, because that question is a run of its own and would add a
  // second entry.
  EXPECT_THAT(s_.runs(), ElementsAre(ElementsAre("upgrade_fw", firmware_)));
  auto v = chiedi_versione(s_.tool().string(), kMolto);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, std::optional<std::string>("1.3.0"));
}

TEST_F(AggiornaFirmware, EndsWithoutDone) {
  // Success depends on the percentage reached, not on how the run ended: 100 passes even when the
  // tool then hangs until the limit. 0% is still a percentage, so it reads as a stopped update,
  // while no percentage at all reads as never having written.
  struct {
    const char* guasti;
    std::chrono::milliseconds limite;
    std::string inizio;  // empty: success
  } casi[] = {
      {"stop_at=55", kMolto,
       "the update stopped at 55%. The instrument is still in the bootloader: hold transpose "
       "while powering it on and start again.\n"},
      {"stop_at=0", kMolto,
       "the update stopped at 0%. The instrument is still in the bootloader: hold transpose "
       "while powering it on and start again.\n"},
      {"stop_at=100", kMolto, ""},
      {"stop_at=100,hang_at_stop", kBreve, ""},
      {"stop_at=55,hang_at_stop", kBreve, "the update stopped at 55%."},
      {"no_menu", kMolto, "TRIVO never got as far as writing. It printed:\n"},
      {"hang_before_opening", kBreve, "TRIVO never got as far as writing. It printed:\n"},
      {"two_quiverels", kMolto,
       "There is not exactly one Quiverel in update mode. TRIVO listed:\n"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.guasti);
    s_.set_faults(c.guasti);
    auto r = aggiorna(c.limite);
    // An empty prefix would match any error text, so success needs a check of its own.
    if (c.inizio.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), StartsWith(c.inizio));
    }
  }
}

// Progress printed before the port menu was answered is no sign that
// anything was written.
TEST(AggiornaFirmwareOutput, ProgressBeforeTheMenuIsNotWriting) {
  StandinFolder s;
  std::string script = (s.work() / "tool.sh").string();
  // Exit code 1 sends the verb on to look for a percentage. No menu is answered, so the 100 must
  // be ignored; if the whole transcript were searched, this run would pass as a finished update.
  testing_trivo::write_text(script, "#!/bin/sh\necho '[100%] cached'\nexit 1\n");
  // The script is started as a program, so it needs the execute permission.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The null destination also checks that progress reporting is optional.
  auto r = aggiorna_firmware(script, "fw.bin", kMolto, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(),
              StartsWith("TRIVO never got as far as writing. It printed:\n[100%] cached"));
}

}  // namespace
}  // namespace ql::trivo
