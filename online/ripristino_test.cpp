/*
 * Runs the start-up recovery over folders laid out in a temporary place and compares the names and
 * contents found afterwards. The fixture installs a small program folder with its marker, avvio()
 * starts the recovery with a fixed answer to which process is alive, and each test lays its
 * leftovers beside the program or in Packs before calling it.
 */
#include "online/ripristino.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library/aiuti_test.h"
#include "online/pacchetto.h"
#include "online/pacchi.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::nomi_in;
using library::prova::scrivi_tutto;
using ::testing::ElementsAreArray;

// The one process id avvio() reports as alive. Folders ending in 222 therefore belong to a running
// process and those ending in 111 to one that has ended, without asking the system.
constexpr std::int64_t kVivo = 222;

class Ripristino : public ::testing::Test {
 protected:
  // Both variables point below the temporary folder, so that paths taken from them stay inside the
  // test. The marker is written because ripristina_installazioni skips the program's side when the
  // running program's folder lacks it.
  void SetUp() override {
    env_.variabili["HOME"] = (tmp_.percorso() / "casa").string();
    env_.variabili["LOCALAPPDATA"] = (tmp_.percorso() / "dati").string();
    scrivi_tutto(cartella() / "quiverel-librarian", "program");
    scrivi_tutto(cartella() / std::string(kSegnoInstallazione),
                 std::string(kIntestazioneInstallazione) + "\n");
  }
  fs::path cartella() const { return tmp_.percorso() / "lib" / "quiverel-librarian"; }
  fs::path packs() const { return cartella_pacchi(env_.ambiente()); }
  std::vector<std::string> avvio() {
    return ripristina_installazioni(env_.ambiente(), cartella() / "quiverel-librarian",
                                    [](std::int64_t pid) { return pid == kVivo; });
  }

  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
};

TEST_F(Ripristino, StartUpClearsWhatAnInterruptedInstallationLeft) {
  // The program's own folder is left out of `lib` and `lib_dopo`, since it is there in each case
  // and is added to the expected names below.
  struct Caso {
    const char* nome;
    std::vector<std::string> lib, pacchi;  // folders beside the program's, and in Packs
    std::vector<std::string> lib_dopo, pacchi_dopo;
  } casi[] = {
      {"a new version half unpacked, or the old one after the exchange",
       {"quiverel-librarian.nuovo.111"},
       {},
       {},
       {}},
      {"the old version set aside by an earlier program",
       {"quiverel-librarian.vecchio.111"},
       {},
       {},
       {}},
      {"a pack's staging folder", {}, {"Pads 1.0", "Pads 1.0.incompleto.111"}, {}, {"Pads 1.0"}},
      {"a pack's earlier copy set aside, the pack there",
       {},
       {"Pads 1.0", "Pads 1.0.incompleto.111.vecchio"},
       {},
       {"Pads 1.0"}},
      {"a pack's earlier copy set aside, the pack gone",
       {},
       {"Pads 1.0.incompleto.111", "Pads 1.0.incompleto.111.vecchio"},
       {},
       {"Pads 1.0"}},
      {"leftovers of a process still at work",
       {"quiverel-librarian.nuovo.222"},
       {"Pads 1.0.incompleto.222"},
       {"quiverel-librarian.nuovo.222"},
       {"Pads 1.0.incompleto.222"}},
      {"leftovers under this process's own id",
       {"quiverel-librarian.nuovo.4312"},
       {"Pads 1.0.incompleto.4312"},
       {},
       {}},
      {"names that are no leftovers",
       {"quiverel-librarian.nuovo.", "quiverel-librarian.nuovo.12a", "other.nuovo.111",
        "quiverel-librarian.old.111"},
       {".incompleto.111", "Pads 1.0.incompleto.x"},
       {"other.nuovo.111", "quiverel-librarian.nuovo.", "quiverel-librarian.nuovo.12a",
        "quiverel-librarian.old.111"},
       {".incompleto.111", "Pads 1.0.incompleto.x"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const fs::path lib = cartella().parent_path();
    // The cases share one fixture, so what the case before left is cleared first; the installed
    // folder alone stays.
    for (const auto& n : nomi_in(lib)) {
      if (n != "quiverel-librarian") fs::remove_all(lib / n);
    }
    fs::remove_all(packs());
    for (const auto& n : c.lib) scrivi_tutto(lib / n / "quiverel-librarian", n);
    for (const auto& n : c.pacchi) scrivi_tutto(packs() / n / "P001.quiverel", n);

    avvio();
    // ElementsAreArray compares in order, hence the sort after the program's folder is appended.
    std::vector<std::string> lib_attesa = c.lib_dopo;
    lib_attesa.push_back("quiverel-librarian");
    std::sort(lib_attesa.begin(), lib_attesa.end());
    EXPECT_THAT(nomi_in(lib), ElementsAreArray(lib_attesa));
    EXPECT_EQ(leggi_tutto(cartella() / "quiverel-librarian"), "program");
    // A case without packs may never have created the folder; then nothing may have been expected
    // in it.
    if (fs::exists(packs())) {
      EXPECT_THAT(nomi_in(packs()), ElementsAreArray(c.pacchi_dopo));
    } else {
      EXPECT_TRUE(c.pacchi_dopo.empty());
    }
  }
}

// The two copies hold files of different names, so the listing of "Pads 1.0" tells which one took
// the name and that the two were not merged.
TEST_F(Ripristino, ASetAsidePackIsPutBackWithItsFiles) {
  scrivi_tutto(packs() / "Pads 1.0.incompleto.111.vecchio" / "P001_Warm.quiverel", "old pad");
  scrivi_tutto(packs() / "Pads 1.0.incompleto.111" / "P001_Cold.quiverel", "new pad, unfinished");
  const auto righe = avvio();
  EXPECT_EQ(leggi_tutto(packs() / "Pads 1.0" / "P001_Warm.quiverel"), "old pad");
  EXPECT_THAT(nomi_in(packs() / "Pads 1.0"), ElementsAreArray({"P001_Warm.quiverel"}));
  EXPECT_EQ(righe.size(), 2u);  // one line for each folder put back or removed
}

// With the marker gone from the running program's folder, ripristina_installazioni never looks
// beside it, so a leftover's name alone gets nothing removed.
TEST_F(Ripristino, AProgramThatWasNotInstalledLeavesItsFolderAlone) {
  fs::remove(cartella() / std::string(kSegnoInstallazione));
  scrivi_tutto(cartella().parent_path() / "quiverel-librarian.nuovo.111" / "x", "x");
  avvio();
  EXPECT_TRUE(fs::exists(cartella().parent_path() / "quiverel-librarian.nuovo.111"));
}

}  // namespace
}  // namespace ql::online
