/*
 * Runs the "esporta" command on Programs placed straight into the working bank, then compares its
 * JSON answer with the folders and files found on disk. The fixture pins the clock and the
 * destination before each test, so the expected folder names can be written out in full. A test
 * fills banco_lavoro before it calls esporta, because an empty bank is refused. The last test only
 * asks for the default destination and exports nothing.
 */
#include "sessions/esporta.h"

#include "sessions/test/prova_sessioni.h"
#include "testing/supporto/programmi.h"

namespace ql::sessions {
namespace {

using prova::Sessione;
using ql::prova::programma;

class Esporta : public Sessione {
 protected:
  void SetUp() override {
    Sessione::SetUp();
    dove_ = cartella_ / "out";
    adesso_ = 1700000000;  // 2023-11-14_22-13-20
  }

  // A null etichetta leaves the folder's label to the command: "all" for an empty slot list, "3
  // selected" for three slots.
  Result<nlohmann::json, std::string> esporta(nlohmann::json slot,
                                              nlohmann::json etichetta = nullptr) {
    return chiama(
        "esporta",
        {{"slot", std::move(slot)}, {"dove", dove_.string()}, {"etichetta", std::move(etichetta)}});
  }

  // Sorted because directory_iterator gives entries in no set order. The folder must exist, or the
  // iterator throws.
  std::vector<std::string> nomi_in(const std::filesystem::path& p) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(p))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dove_;
};

TEST_F(Esporta, AllProgramsSkippingEmptyOnes) {
  app::Banco b;
  // s % 10 == 5 holds for 5, 15 and 25, so three of the thirty Programs have no name: 27 are
  // written and 3 skipped.
  for (std::uint16_t s = 0; s < 30; ++s)
    b.emplace(s,
              programma(s % 10 == 5 ? "" : "P" + std::to_string(s), static_cast<std::uint8_t>(s)));
  *p_.stato().banco_lavoro.blocca() = b;
  // An empty selection stands for the whole bank.
  auto r = esporta(nlohmann::json::array());
  ASSERT_TRUE(r.ok()) << r.error();
  const auto cartella = dove_ / "2023-11-14_22-13-20 all";
  EXPECT_EQ((*r)["cartella"], cartella.string());
  EXPECT_EQ((*r)["scritti"], 27);
  EXPECT_EQ((*r)["saltati"], 3);
  auto nomi = nomi_in(cartella);
  ASSERT_EQ(nomi.size(), 27u);
  EXPECT_EQ(nomi[0], "000_P0.quiverel");
  // The file is the Program's bytes as they are, with nothing added before or after.
  const auto& bytes = b.at(12).bytes();
  EXPECT_EQ(prova::leggi_file(cartella / "012_P12.quiverel"),
            std::string(bytes.begin(), bytes.end()));
}

TEST_F(Esporta, SelectionNamesAndClashes) {
  app::Banco b;
  b.emplace(3, programma("Pad/Lead?", 3));
  // Blanks are not the same as no name: slot 7 is written, as a bare number, while slot 9 with its
  // empty name is skipped.
  b.emplace(7, programma("   ", 7));
  b.emplace(9, programma("", 9));
  *p_.stato().banco_lavoro.blocca() = b;

  // The label counts the slots asked for, so the folder says 3 although two files are written.
  auto r = esporta({7, 3, 42});
  ASSERT_TRUE(r.ok()) << r.error();
  const auto cartella = dove_ / "2023-11-14_22-13-20 3 selected";
  EXPECT_EQ((*r)["cartella"], cartella.string());
  EXPECT_EQ((*r)["scritti"], 2);  // 42 is held by no one: counted nowhere
  EXPECT_EQ((*r)["saltati"], 0);
  EXPECT_EQ(nomi_in(cartella), (std::vector<std::string>{"003_Pad Lead.quiverel", "007.quiverel"}));

  // Same second, same label: numbered folders, never a shared one.
  for (const char* atteso : {" (2)", " (3)"}) {
    auto again = esporta({7, 3, 42});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["cartella"], cartella.string() + atteso);
  }

  // The colon and the star each become a blank and the one at the end is trimmed, which leaves two
  // blanks inside "Live  set". The folder is made even though its only Program is skipped.
  auto empty_only = esporta({9}, "Live: set*");
  ASSERT_TRUE(empty_only.ok());
  EXPECT_EQ((*empty_only)["cartella"], (dove_ / "2023-11-14_22-13-20 Live  set").string());
  EXPECT_EQ((*empty_only)["scritti"], 0);
  EXPECT_EQ((*empty_only)["saltati"], 1);
  EXPECT_TRUE(std::filesystem::is_directory(dove_ / "2023-11-14_22-13-20 Live  set"));
}

TEST_F(Esporta, RefusalsLeaveNothingBehind) {
  auto r = esporta({1, 2});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "nothing has been read yet, so there is nothing to export");
  // The refusal comes before the destination is created.
  EXPECT_FALSE(std::filesystem::exists(dove_));

  p_.stato().banco_lavoro.blocca()->emplace(1, programma("One", 1));
  std::filesystem::create_directories(cartella_);
  { std::ofstream(cartella_ / "file") << "x"; }
  dove_ = cartella_ / "file";  // a file where the folder should go
  auto blocked = esporta({1});
  ASSERT_FALSE(blocked.ok());
  // Only the start of the message is compared, since the system's own reason follows it.
  const std::string inizio =
      (dove_ / "2023-11-14_22-13-20 1 selected").string() + " could not be created: ";
  EXPECT_EQ(blocked.error().rfind(inizio, 0), 0u) << blocked.error();
}

TEST_F(Esporta, DefaultDestinationIsTheWorkingFoldersExports) {
  auto r = chiama("cartella_program");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->is_string());
  EXPECT_EQ(std::filesystem::path(r->get<std::string>()).filename(), "Exports");
  // Asking for the path must not create the folder.
  EXPECT_FALSE(std::filesystem::exists(r->get<std::string>()));
}

}  // namespace
}  // namespace ql::sessions
