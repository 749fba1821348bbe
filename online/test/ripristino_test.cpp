#include "online/ripristino.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "library/cartella_dati.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "online/pacchetto.h"
#include "online/pacchi.h"
#include "testing/supporto/fifo_muta.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::nomi_in;
using library::prova::scrivi_tutto;
using ::testing::ElementsAreArray;

constexpr std::int64_t kVivo = 222;

class Ripristino : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.variabili["HOME"] = (tmp_.percorso() / "casa").string();
    env_.variabili["LOCALAPPDATA"] = (tmp_.percorso() / "dati").string();
    scrivi_tutto(cartella() / "quiverel-librarian", "program");
    scrivi_tutto(cartella() / std::string(kSegnoInstallazione),
                 std::string(kIntestazioneInstallazione) + "\n");
  }
  fs::path cartella() const { return tmp_.percorso() / "lib" / "quiverel-librarian"; }
  fs::path packs() const { return *cartella_pacchi(env_.ambiente()); }
  std::vector<std::string> avvio() {
    return ripristina_installazioni(env_.ambiente(), cartella() / "quiverel-librarian",
                                    [](std::int64_t pid) { return pid == kVivo; });
  }

  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
};

// Names as this program makes them: a leading dot, the folder's name, a
// marker with the middle dot, the pid.
std::string nuova(const std::string& pid) {
  return ".quiverel-librarian\xC2\xB7nuovo\xC2\xB7" + pid;
}
std::string provvisoria(const std::string& pack, const std::string& pid) {
  return "." + pack + "\xC2\xB7incompleto\xC2\xB7" + pid;
}
std::string messa_da_parte(const std::string& pack, const std::string& pid) {
  return provvisoria(pack, pid) + "\xC2\xB7vecchio";
}

// The proof a staging folder has beside it, as this program writes it.
void segna(const fs::path& cartella, const std::string& testo = "quiverel-provvisoria 1\n") {
  scrivi_tutto(library::segno_di(cartella), testo);
}

std::string segno(const std::string& cartella) { return cartella + "\xC2\xB7segno"; }

TEST_F(Ripristino, StartUpClearsWhatAnInterruptedInstallationLeft) {
  struct Caso {
    const char* nome;
    std::vector<std::string> lib, pacchi;  // folders beside the program's, and in Packs
    std::vector<std::string> lib_dopo, pacchi_dopo;
    // The folders beside the program hold the installation marker.
    bool segnate = false;
    // Each folder under a staging name has its proof beside it, as this
    // program leaves them.
    bool provate = true;
  } casi[] = {
      {"a new version half unpacked, or the old one after the exchange",
       {nuova("111")},
       {},
       {},
       {}},
      {"an earlier version's names, installed programs",
       {"quiverel-librarian.nuovo.111", "quiverel-librarian.vecchio.112"},
       {},
       {},
       {},
       true},
      {"an earlier version's names, nothing saying they were installed",
       {"quiverel-librarian.nuovo.111", "quiverel-librarian.vecchio.112"},
       {},
       {"quiverel-librarian.nuovo.111", "quiverel-librarian.vecchio.112"},
       {}},
      {"a pack's staging folder",
       {},
       {"Pads 1.0", provvisoria("Pads 1.0", "111")},
       {},
       {"Pads 1.0"}},
      {"a pack's earlier copy set aside, the pack there",
       {},
       {"Pads 1.0", messa_da_parte("Pads 1.0", "111")},
       {},
       {"Pads 1.0"}},
      {"a pack's earlier copy set aside, the pack gone",
       {},
       {provvisoria("Pads 1.0", "111"), messa_da_parte("Pads 1.0", "111")},
       {},
       {"Pads 1.0"}},
      {"leftovers of a process still at work",
       {nuova("222")},
       {provvisoria("Pads 1.0", "222")},
       {nuova("222"), segno(nuova("222"))},
       {provvisoria("Pads 1.0", "222"), segno(provvisoria("Pads 1.0", "222"))}},
      {"leftovers under this process's own id",
       {nuova("4312")},
       {provvisoria("Pads 1.0", "4312")},
       {},
       {}},
      {"packs named as an earlier version named its staging folders",
       {},
       {"Pads 2.incompleto.4000000", "Keys 1.0.incompleto.111.vecchio"},
       {},
       {"Keys 1.0.incompleto.111.vecchio", "Pads 2.incompleto.4000000"}},
      {"names that are no leftovers",
       {".quiverel-librarian\xC2\xB7nuovo\xC2\xB7",
        ".quiverel-librarian\xC2\xB7nuovo\xC2\xB7"
        "12a",
        ".other\xC2\xB7nuovo\xC2\xB7"
        "111",
        "quiverel-librarian\xC2\xB7nuovo\xC2\xB7"
        "111"},
       {"\xC2\xB7incompleto\xC2\xB7"
        "111",
        ".\xC2\xB7incompleto\xC2\xB7"
        "111",
        ".Pads 1.0\xC2\xB7incompleto\xC2\xB7x",
        "Pads 1.0\xC2\xB7incompleto\xC2\xB7"
        "111"},
       {".other\xC2\xB7nuovo\xC2\xB7"
        "111",
        ".quiverel-librarian\xC2\xB7nuovo\xC2\xB7",
        ".quiverel-librarian\xC2\xB7nuovo\xC2\xB7"
        "12a",
        "quiverel-librarian\xC2\xB7nuovo\xC2\xB7"
        "111"},
       {".Pads 1.0\xC2\xB7incompleto\xC2\xB7x",
        ".\xC2\xB7incompleto\xC2\xB7"
        "111",
        "Pads 1.0\xC2\xB7incompleto\xC2\xB7"
        "111",
        "\xC2\xB7incompleto\xC2\xB7"
        "111"},
       true,
       false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const fs::path lib = cartella().parent_path();
    for (const auto& n : nomi_in(lib)) {
      if (n != "quiverel-librarian") fs::remove_all(lib / n);
    }
    fs::remove_all(packs());
    for (const auto& n : c.lib) {
      scrivi_tutto(lib / n / "quiverel-librarian", n);
      if (c.provate && n.starts_with('.')) segna(lib / n);
      if (c.segnate) {
        scrivi_tutto(lib / n / std::string(kSegnoInstallazione),
                     std::string(kIntestazioneInstallazione) + "\n");
      }
    }
    for (const auto& n : c.pacchi) {
      scrivi_tutto(packs() / n / "P001.quiverel", n);
      if (c.provate && n.starts_with('.')) segna(packs() / n);
    }

    avvio();
    std::vector<std::string> lib_attesa = c.lib_dopo;
    lib_attesa.push_back("quiverel-librarian");
    std::sort(lib_attesa.begin(), lib_attesa.end());
    EXPECT_THAT(nomi_in(lib), ElementsAreArray(lib_attesa));
    EXPECT_EQ(leggi_tutto(cartella() / "quiverel-librarian"), "program");
    if (fs::exists(packs())) {
      std::vector<std::string> pacchi_attesi = c.pacchi_dopo;
      std::sort(pacchi_attesi.begin(), pacchi_attesi.end());
      EXPECT_THAT(nomi_in(packs()), ElementsAreArray(pacchi_attesi));
    } else {
      EXPECT_TRUE(c.pacchi_dopo.empty());
    }
  }
}

// The catalogue's name and version make the pack's folder, dots kept: an
// installed pack can be named exactly as an earlier version named its
// staging folders, and the next start keeps it.
TEST_F(Ripristino, APackNamedLikeAStagingFolderSurvivesTheNextStart) {
  std::string byte;
  for (std::uint8_t i = 1; i <= 2; ++i) {
    const auto b = library::prova::programma(i, "Pad " + std::to_string(i), 1).bytes();
    byte.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  VocePacco voce;
  voce.nome = "Pads";
  voce.versione = "2.incompleto.4000000";
  voce.byte = byte.size();
  voce.quanti = 2;
  voce.sha256 = library::impronta_esadecimale(library::impronta_di(byte));
  auto installato = installa_pacco(env_.ambiente(), voce, byte, packs());
  ASSERT_TRUE(installato.ok()) << installato.error();
  ASSERT_EQ(installato->cartella, (packs() / "Pads 2.incompleto.4000000").string());

  EXPECT_THAT(avvio(), ::testing::IsEmpty());
  EXPECT_THAT(nomi_in(packs() / "Pads 2.incompleto.4000000"),
              ElementsAreArray({"P001_Pad 1.quiverel", "P002_Pad 2.quiverel"}));
}

// The settings file is read to find `Packs`; a named pipe in its place
// (nobody writing to it) must not hold the start, which has no window yet.
// Nor does it name a Packs folder: the start goes on without recovering
// any, and what lies in the proposed one is left for a start that can read
// the settings.
TEST_F(Ripristino, ASettingsFileThatIsAPipeDoesNotHoldTheStart) {
  const fs::path proposta = packs();
  const ql::prova::FifoMuta fifo(library::cartella_dati(env_.ambiente()) / "impostazioni.txt");
  scrivi_tutto(proposta / provvisoria("Pads 1.0", "111") / "P001.quiverel", "x");
  segna(proposta / provvisoria("Pads 1.0", "111"));
  const std::vector<std::string> prima = nomi_in(proposta);
  auto righe = ql::prova::entro(
      std::chrono::seconds(20), [&] { return avvio(); }, [&] { fifo.sblocca(); });
  ASSERT_TRUE(righe.has_value()) << "the start waited on the pipe";
  EXPECT_THAT(*righe, ::testing::IsEmpty());
  EXPECT_EQ(nomi_in(proposta), prima);
  EXPECT_TRUE(fs::is_fifo(fifo.percorso()));
}

// A folder under a staging name is this program's only with its proof
// beside it: a user's own folder of that name (made by hand, or renamed in
// the folder pane) survives a start, while a real leftover still goes, its
// proof with it. A proof whose folder is gone, whole or cut short by a
// crash, goes too; a file of that name holding anything else is not one.
TEST_F(Ripristino, OnlyAFolderWithItsProofBesideItIsTakenForALeftover) {
  const fs::path lib = cartella().parent_path();
  const struct {
    const char* nome;
    fs::path madre;
    std::string cartella;
    std::optional<std::string> segno;  // the proof's text; none: no proof
    bool cartella_c_e = true;
    bool resta = false;
  } casi[] = {
      {"a user's folder in Packs", packs(), provvisoria("Pads 1.0", "111"), std::nullopt, true,
       true},
      {"a user's folder in Packs, named as set aside", packs(), messa_da_parte("Pads 1.0", "111"),
       std::nullopt, true, true},
      {"a user's folder beside the program", lib, nuova("111"), std::nullopt, true, true},
      {"a proof that says something else", packs(), provvisoria("Pads 1.0", "111"),
       std::string("my notes\n"), true, true},
      {"a staging folder with its proof", packs(), provvisoria("Pads 1.0", "111"),
       std::string("quiverel-provvisoria 1\n")},
      {"the program's staging folder with its proof", lib, nuova("111"),
       std::string("quiverel-provvisoria 1\n")},
      {"a proof alone", packs(), provvisoria("Pads 1.0", "111"),
       std::string("quiverel-provvisoria 1\n"), false},
      {"a proof a crash left empty", lib, nuova("111"), std::string(), false},
      {"a proof a crash cut short", packs(), provvisoria("Pads 1.0", "111"),
       std::string("quiverel-prov"), false},
      {"a file named as a proof that holds something else", packs(), provvisoria("Pads 1.0", "111"),
       std::string("my notes\n"), false, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const fs::path cartella_c = c.madre / c.cartella;
    if (c.cartella_c_e) scrivi_tutto(cartella_c / "P001.quiverel", "mine");
    if (c.segno) segna(cartella_c, *c.segno);

    avvio();
    EXPECT_EQ(fs::exists(cartella_c), c.resta && c.cartella_c_e);
    EXPECT_EQ(fs::exists(library::segno_di(cartella_c)), c.resta && c.segno.has_value());
    if (c.resta && c.cartella_c_e) {
      EXPECT_EQ(leggi_tutto(cartella_c / "P001.quiverel"), "mine");
    }
    fs::remove_all(cartella_c);
    fs::remove(library::segno_di(cartella_c));
  }
}

TEST_F(Ripristino, AProgramThatWasNotInstalledLeavesItsFolderAlone) {
  fs::remove(cartella() / std::string(kSegnoInstallazione));
  scrivi_tutto(cartella().parent_path() / nuova("111") / "x", "x");
  segna(cartella().parent_path() / nuova("111"));
  avvio();
  EXPECT_TRUE(fs::exists(cartella().parent_path() / nuova("111")));
}

}  // namespace
}  // namespace ql::online
