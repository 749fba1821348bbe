/*
 * Checks how file names are turned into slot numbers and program names, how names are ordered in a
 * listing, and how paths are compared and cut back to their parent. A table drives both name
 * parsers over the same input, so the slot and the name found for each file are checked side by
 * side. The path checks use literal paths and expect results from their components alone.
 */
#include "working/nomi_file.h"
#include "working/percorsi.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace ql::working {
namespace {

struct CasoNome {
  const char* file;
  std::optional<uint16_t> slot;
  std::optional<std::string> nome;
};

TEST(NomiFile, SlotAndNameFromFileName) {
  // A leading number followed by an underscore is cut off even where it gives no slot, as in
  // "1.5_Pad". 65535 is the largest slot that fits; 70000 does not, and stays in the name. Accents
  // are folded before the cut to 16 characters: fifteen letters plus "Æ" become 17, and only the
  // "A" of "AE" survives.
  const CasoNome casi[] = {
      {"P012_Lead.quiverel", 12, "Lead"},
      {"012_Lead.quiverel", 12, "Lead"},
      {"p12.quiverel", 12, "p12"},
      {"P600_Lead.quiverel", 600, "Lead"},
      {"Lead.quiverel", std::nullopt, "Lead"},
      {"My_Lead.quiverel", std::nullopt, "My_Lead"},
      {"1.5_Pad.quiverel", std::nullopt, "Pad"},
      {"P+12_x.quiverel", std::nullopt, "P+12_x"},
      {"P_x.quiverel", std::nullopt, "P_x"},
      {"70000_Big.quiverel", std::nullopt, "70000_Big"},
      {"65535_Top.quiverel", 65535, "Top"},
      {"0000000000012_Z.quiverel", 12, "Z"},
      {"P001_Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e \xE2\x80\x93 Pad.quiverel",
       1, "Creme brulee - P"},
      {"P001_   .quiverel", 1, std::nullopt},
      {"P002_\xE6\x97\xA5\xE6\x9C\xAC.quiverel", 2, std::nullopt},
      {"\xC3\x86sop \xC3\x9F.quiverel", std::nullopt, "AEsop ss"},
      {"abcdefghijklmno\xC3\x86.quiverel", std::nullopt, "abcdefghijklmnoA"},
      {"P5_  Pad  .quiverel", 5, "Pad"},
      {"\xE2\x80\x98Q\xE2\x80\x99 \xE2\x80\x9CR\xE2\x80\x9D.quiverel", std::nullopt, "'Q' \"R\""},
      {"\xC3\x90\xC3\x97\xC3\x9E\x7F\x01.quiverel", std::nullopt, std::nullopt},
      {"bad\xFF"
       "name.quiverel",
       std::nullopt, "badname"},
      {".quiverel", std::nullopt, ".quiverel"},
      {"dir/sub/P7_x.quiverel", 7, "x"},
  };
  for (const CasoNome& c : casi) {
    EXPECT_EQ(slot_da_file(c.file), c.slot) << c.file;
    EXPECT_EQ(nome_da_file(c.file), c.nome) << c.file;
  }
}

TEST(NomiFile, PathWithoutFileNameGivesNothing) {
  EXPECT_EQ(slot_da_file("/"), std::nullopt);
  EXPECT_EQ(nome_da_file("cartella/"), std::nullopt);
}

TEST(NomiFile, ListingOrderIgnoresCaseAndPutsNamelessFirst) {
  std::vector<std::filesystem::path> p = {"x/b.quiverel", "x/A.quiverel", "x/",
                                          "x/\xC3\x89t\xC3\xA9", "x/a.quiverel"};
  std::stable_sort(p.begin(), p.end(), confronta_nomi_file);
  // "A" and "a" compare equal, so the stable sort leaves them in input order.
  std::vector<std::filesystem::path> atteso = {"x/", "x/A.quiverel", "x/a.quiverel", "x/b.quiverel",
                                               "x/\xC3\x89t\xC3\xA9"};
  EXPECT_EQ(p, atteso);
  EXPECT_TRUE(confronta_nomi("ab", "abc"));
  // Names equal but for case must give false, or std::stable_sort would lack a valid strict
  // ordering.
  EXPECT_FALSE(confronta_nomi("ABC", "abc"));
}

TEST(Percorsi, ComponentByComponent) {
  const struct {
    const char* p;
    const char* base;
    bool dentro;
  } casi[] =
      {
          {"/w/a/b", "/w", true},  {"/w", "/w/", true},   {"/w/./a", "/w", true},
          {"/wx/a", "/w", false},  {"/w", "/w/a", false}, {"w/a", "/w", false},
          {"/w/../x", "/w", true},  // lexical: the rename resolves links and ".." first
      };
  for (const auto& c : casi) EXPECT_EQ(inizia_con(c.p, c.base), c.dentro) << c.p << " " << c.base;
  EXPECT_EQ(genitore("/w/a/b/"), std::filesystem::path("/w/a"));
  EXPECT_EQ(genitore("/"), std::nullopt);
  EXPECT_EQ(genitore("/w"), std::filesystem::path("/"));
}

}  // namespace
}  // namespace ql::working
