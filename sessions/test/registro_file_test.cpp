/*
 * Checks how the registry of units, unita.txt, is read from and written to a folder on disk. Most
 * tests pass the result of a reading on to the write, which then sets an unreadable file aside
 * before it replaces it. The fixture fixes the clock and collects the warnings, so set-aside names
 * and notices can be compared exactly.
 */
#include "sessions/registro_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/supporto/cartella_temporanea.h"

namespace ql::sessions {
namespace {

class RegistroFile : public ::testing::Test {
 protected:
  void SetUp() override {
    radice_ = temporanea_.percorso();
    ambiente_ = library::Ambiente::sistema();
    ambiente_.orologio = [] { return std::int64_t{1700000000}; };  // 2023-11-14_22-13-20
    ambiente_.avviso = [this](const std::string& riga) { avvisi_.push_back(riga); };
  }

  std::string leggi(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the next call reads it.
  void metti(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  ql::prova::CartellaTemporanea temporanea_{"ql-registro"};
  std::filesystem::path radice_;
  library::Ambiente ambiente_;
  std::vector<std::string> avvisi_;
};

TEST_F(RegistroFile, MissingFileIsAnEmptyRegistryAndWritingCreatesIt) {
  // Nothing here creates "lib": a missing folder must read as empty, without an error, and the
  // write must make it.
  auto lettura = leggi_file_registro(ambiente_, radice_ / "lib");
  EXPECT_TRUE(lettura.unita.empty());
  EXPECT_FALSE(lettura.illeggibile.has_value());
  EXPECT_FALSE(lettura.errore.has_value());
  std::vector<Unita> units = {{"B1", "Mine", "", {"B1"}}};
  ASSERT_TRUE(scrivi_registro_unita(ambiente_, radice_ / "lib", lettura, units).ok());
  EXPECT_EQ(leggi_registro_unita(ambiente_, radice_ / "lib"), units);
  EXPECT_TRUE(avvisi_.empty());
}

TEST_F(RegistroFile, UnreadableFileIsSetAsideBeforeANewOneIsWritten) {
  const std::string foreign = "quiverel-unita 9\nunit precious\n";
  metti(radice_ / "unita.txt", foreign);
  auto lettura = leggi_file_registro(ambiente_, radice_);
  EXPECT_EQ(lettura.illeggibile,
            "it was written by another version of Quiverel Librarian (quiverel-unita 9)");
  EXPECT_TRUE(lettura.unita.empty());
  // Reading alone never moves anything.
  EXPECT_EQ(leggi(radice_ / "unita.txt"), foreign);

  ASSERT_TRUE(scrivi_registro_unita(ambiente_, radice_, lettura, {{"B1", "", "", {"B1"}}}).ok());
  EXPECT_EQ(leggi(radice_ / "unita.txt.unreadable-2023-11-14_22-13-20"), foreign);
  EXPECT_EQ(leggi(radice_ / "unita.txt"), "quiverel-unita 1\nunit B1\n  uid B1\n");
  ASSERT_EQ(avvisi_.size(), 1u);
  EXPECT_NE(avvisi_[0].find("unreadable-2023-11-14_22-13-20"), std::string::npos);

  // A second one in the same second keeps the first set-aside file.
  metti(radice_ / "unita.txt", "garbage");
  // The file is read again because `lettura` still describes the one before. With the clock fixed
  // the set-aside name is already taken, hence the "-2".
  lettura = leggi_file_registro(ambiente_, radice_);
  ASSERT_TRUE(scrivi_registro_unita(ambiente_, radice_, lettura, {}).ok());
  EXPECT_EQ(leggi(radice_ / "unita.txt.unreadable-2023-11-14_22-13-20"), foreign);
  EXPECT_EQ(leggi(radice_ / "unita.txt.unreadable-2023-11-14_22-13-20-2"), "garbage");
}

TEST_F(RegistroFile, TheNewestSetAsideRegistryIsFound) {
  EXPECT_FALSE(registro_messo_da_parte(ambiente_, radice_));
  // The time stamp is compared first, so the 2022 name loses despite its 50. Within one stamp the
  // suffix counts as a number: 10 beats 9, though "9" sorts later as text. The ".bak" name doesn't
  // count.
  for (const char* nome :
       {"unita.txt.unreadable-2023-11-14_22-13-20", "unita.txt.unreadable-2023-11-14_22-13-20-10",
        "unita.txt.unreadable-2023-11-14_22-13-20-9", "unita.txt.unreadable-2022-01-01_00-00-00-50",
        "unita.txt.bak"}) {
    metti(radice_ / nome, "x");
  }
  EXPECT_EQ(registro_messo_da_parte(ambiente_, radice_),
            radice_ / "unita.txt.unreadable-2023-11-14_22-13-20-10");
}

}  // namespace
}  // namespace ql::sessions
