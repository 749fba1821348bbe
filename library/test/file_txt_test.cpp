#include "library/file_txt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library/test/aiuti_test.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// A record is a ".txt" file of any case; what an interrupted write leaves
// (".<name>.txt.<pid>.tmp") and a folder that happens to end in ".txt" are
// none, and must not reach the readers that would take them for one.
TEST(FileTxt, ListsTheTextFilesAndNothingElse) {
  prova::CartellaTemporanea t{"ql-file-txt"};
  const fs::path c = t.percorso() / "c";
  prova::scrivi_tutto(c / "00000001_2024-02-29_23-59-59.txt", "a");
  prova::scrivi_tutto(c / "VECCHIO.TXT", "b");
  prova::scrivi_tutto(c / ".00000002_2024-03-01_00-00-00.txt.4312.tmp", "c");
  prova::scrivi_tutto(c / "note.log", "d");
  prova::scrivi_tutto(c / "cartella.txt" / "dentro.txt", "e");
  DiscoReale disco;

  std::vector<std::string> nomi = file_txt(disco, c);
  std::sort(nomi.begin(), nomi.end());
  EXPECT_EQ(nomi, (std::vector<std::string>{"00000001_2024-02-29_23-59-59.txt", "VECCHIO.TXT"}));
}

// A unit with no records yet has no folder for them: that is an empty list,
// not an error.
TEST(FileTxt, AMissingFolderListsNothing) {
  prova::CartellaTemporanea t{"ql-file-txt"};
  DiscoReale disco;
  EXPECT_TRUE(file_txt(disco, t.percorso() / "manca").empty());
}

}  // namespace
}  // namespace ql::library
