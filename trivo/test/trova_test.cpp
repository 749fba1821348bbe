/*
 * Checks where the tool is looked for and which copy wins. trova_trivo takes a LuoghiTrivo with a
 * resource, a program and a development folder, each of which may be absent; it tries the copy
 * under the resources first, then the development folders. The tests build these folders in a
 * temporary place and compare full paths. The last test checks the places luoghi_trivo gives for
 * the running program.
 */
#include "trivo/trova.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/supporto/cartella_temporanea.h"

namespace ql::trivo {
namespace {

namespace fs = std::filesystem;

class TrovaTrivo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers come back canonical, so the expected paths must be too: a temporary folder reached
    // through a link would otherwise never compare equal.
    root_ = fs::canonical(cartella_.percorso());
    programma_ = root_ / "app";
    sviluppo_ = root_ / "docs" / "quiverel trivo";
    fs::create_directories(programma_);
    fs::create_directories(sviluppo_);
  }

  // Makes the missing parents, then a plain file without execute permission: being a regular file
  // is enough to be found.
  static void file(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // Resources and program share one folder, as in what luoghi_trivo returns.
  LuoghiTrivo luoghi() const { return {programma_, programma_, sviluppo_}; }

  prova::CartellaTemporanea cartella_{"ql_trova"};
  fs::path root_, programma_, sviluppo_;
};

TEST_F(TrovaTrivo, NothingAnywhereIsNothing) {
  EXPECT_EQ(trova_trivo(luoghi()), std::nullopt);
  EXPECT_EQ(trova_trivo(LuoghiTrivo{}), std::nullopt);
}

TEST_F(TrovaTrivo, ReleaseCopyBesideTheProgramComesFirst) {
  file(programma_ / "trivo" / "quiverel");
  file(sviluppo_ / "quiverel_1.0" / "quiverel");
  EXPECT_EQ(trova_trivo(luoghi()), programma_ / "trivo" / "quiverel");
}

TEST_F(TrovaTrivo, AFolderWhereTheToolShouldBeIsPassedOver) {
  // A directory takes the tool's own name, so a check that the path merely exists would choose it.
  fs::create_directories(programma_ / "trivo" / "quiverel");
  file(sviluppo_ / "quiverel_1.0" / "quiverel");
  EXPECT_EQ(trova_trivo(luoghi()), sviluppo_ / "quiverel_1.0" / "quiverel");
}

TEST_F(TrovaTrivo, DevelopmentFoldersFromTheHighestNameDown) {
  struct {
    std::vector<std::string> con_tool;
    std::vector<std::string> senza_tool;
    std::optional<std::string> scelta;
  } casi[] = {
      {{"quiverel_1.0", "quiverel_1.1"}, {}, "quiverel_1.1"},
      {{"quiverel_1.0"}, {"quiverel_1.1"}, "quiverel_1.0"},
      {{"quiverel_9", "quiverel_10"}, {}, "quiverel_9"},  // byte order, not numbers
      {{"quiverel_"}, {}, "quiverel_"},
      {{"Quiverel_2", "quiverel2"}, {}, std::nullopt},
  };
  // A folder without the tool does not end the search: with quiverel_1.1 empty, quiverel_1.0 is
  // chosen. The prefix must match exactly, in letter case and underscore.
  for (const auto& c : casi) {
    // Starts each case from an empty folder, since a higher name left by the previous case would
    // win.
    fs::remove_all(sviluppo_);
    fs::create_directories(sviluppo_);
    for (const auto& d : c.con_tool) file(sviluppo_ / d / "quiverel");
    for (const auto& d : c.senza_tool) fs::create_directories(sviluppo_ / d);
    auto trovato = trova_trivo(luoghi());
    if (c.scelta) {
      EXPECT_EQ(trovato, sviluppo_ / *c.scelta / "quiverel") << *c.scelta;
    } else {
      EXPECT_EQ(trovato, std::nullopt);
    }
  }
}

TEST_F(TrovaTrivo, AFileNamedLikeADevelopmentFolderIsIgnored) {
  file(sviluppo_ / "quiverel_2");
  EXPECT_THAT(cartelle_trivo_sviluppo(sviluppo_), ::testing::IsEmpty());
  // A folder that does not exist gives an empty list and not an error.
  EXPECT_THAT(cartelle_trivo_sviluppo(root_ / "missing"), ::testing::IsEmpty());
}

TEST_F(TrovaTrivo, NeverACandidateInTheProgramsOwnFolder) {
  file(programma_ / "trivo" / "quiverel");
  // The only candidate stands in the folder named as the program's own, so it must be refused.
  LuoghiTrivo qui{programma_, programma_ / "trivo", std::nullopt};
  EXPECT_EQ(trova_trivo(qui), std::nullopt);
  // Appending "" adds a trailing separator. The folder is still the same one, so the comparison
  // must not be on the bare text.
  qui.cartella_programma = programma_ / "trivo" / "";
  EXPECT_EQ(trova_trivo(qui), std::nullopt);
  // With no program folder known there is nothing to exclude, and the same file is found.
  qui.cartella_programma = std::nullopt;
  EXPECT_EQ(trova_trivo(qui), programma_ / "trivo" / "quiverel");
}

TEST_F(TrovaTrivo, AnswerIsCanonical) {
  file(root_ / "real" / "quiverel");
  fs::create_directory_symlink(root_ / "real", programma_ / "trivo");
  // The link is resolved: the path returned is the real one, not the one under the program folder.
  EXPECT_EQ(trova_trivo(luoghi()), root_ / "real" / "quiverel");
}

TEST_F(TrovaTrivo, ARelativeDevelopmentCandidateIsMadeAbsolute) {
  file(sviluppo_ / "quiverel_1" / "quiverel");
  fs::path prima = fs::current_path();
  // The relative path is resolved against the current folder, which belongs to the whole process;
  // it is put back before the check so that later tests start from where they expect.
  fs::current_path(root_);
  auto trovato =
      trova_trivo(LuoghiTrivo{std::nullopt, programma_, fs::path("docs/quiverel trivo")});
  fs::current_path(prima);
  EXPECT_EQ(trovato, sviluppo_ / "quiverel_1" / "quiverel");
}

TEST(LuoghiTrivo, ReleaseLooksBesideTheRunningProgram) {
  auto luoghi = luoghi_trivo();
  ASSERT_TRUE(luoghi.cartella_risorse.has_value());
  EXPECT_EQ(luoghi.cartella_risorse, luoghi.cartella_programma);
  // The test's own executable must be there, which ties the folder to the running program and not
  // to the current one.
  EXPECT_TRUE(fs::exists(*luoghi.cartella_programma / "trivo_trova_test"));
#ifdef QL_DEV_TRIVO_SEARCH
  // A development folder is given only in builds with this macro, and it is relative, so it
  // depends on where the program is started.
  EXPECT_EQ(luoghi.cartella_sviluppo, fs::path("docs/quiverel trivo"));
#else
  EXPECT_EQ(luoghi.cartella_sviluppo, std::nullopt);
#endif
}

}  // namespace
}  // namespace ql::trivo
