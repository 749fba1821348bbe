/*
 * Pins down the text rules behind a Set List fingerprint and the naming of a list copy. Names are
 * cleaned first, then hashed together with the positions, so two readings that differ only in what
 * cleaning drops share one fingerprint. The expected hash is rebuilt by hand from plain text.
 */
#include "setlists/impronta.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "library/oggetti.h"
#include "testing/supporto/cartella_temporanea.h"

namespace ql::setlists {
namespace {

// Nine lists of 100 entries, with entry 0 set to 0 and positions 1 to 99 holding `valore`.
std::vector<trivo::DescrizioneLista> nove(uint16_t valore = 1) {
  std::vector<trivo::DescrizioneLista> l;
  for (unsigned n = 1; n <= 9; ++n) {
    trivo::DescrizioneLista d{"Set List " + std::to_string(n), std::vector<uint16_t>(100, valore)};
    d.voci[0] = 0;
    l.push_back(d);
  }
  return l;
}

// Filtering comes before trimming: " \xC3\xA9 x" loses its two bytes, leaving two leading blanks
// that the trim then removes. Length is not cut.
TEST(PulisciNomeLista, KeepsPrintableAsciiThenTrims) {
  struct {
    std::string dato, atteso;
  } casi[] = {
      {"  Live  ", "Live"},
      {"Caf\xC3\xA9 Set", "Caf Set"},
      {"\tA\x01"
       "B\x7F ",
       "AB"},
      {"\xE2\x80\x94\xE2\x80\x94", ""},
      {" \xC3\xA9 x", "x"},
      {"Seventeen chars!!", "Seventeen chars!!"},
  };
  for (const auto& c : casi) EXPECT_EQ(pulisci_nome_lista(c.dato), c.atteso) << c.dato;
}

TEST(ImprontaListe, IsTheHashOfNamesAndPositions) {
  auto liste = nove();
  std::string testo;
  for (unsigned n = 1; n <= 9; ++n) {
    testo += "Set List " + std::to_string(n) + "\n";
    // 99 numbers, not 100, because entry 0 stays out of the hashed text.
    for (int i = 0; i < 99; ++i) testo += "1,";
    testo += "\n";
  }
  EXPECT_EQ(impronta_liste(liste),
            library::impronta_esadecimale(library::impronta_di(std::string_view(testo))));
  EXPECT_EQ(impronta_liste(liste).size(), 64u);
}

TEST(ImprontaListe, ChangesWithACleanedNameOrAPositionOnly) {
  const std::string base = impronta_liste(nove());
  auto entry0 = nove();
  entry0[3].voci[0] = 77;
  EXPECT_EQ(impronta_liste(entry0), base);
  auto blanks = nove();
  // Cleans back to "Set List 3", so the hash must not move.
  blanks[2].nome = "  Set List 3\x01 ";
  EXPECT_EQ(impronta_liste(blanks), base);
  auto posizione = nove();
  posizione[8].voci[99] = 2;
  EXPECT_NE(impronta_liste(posizione), base);
  auto nome = nove();
  nome[0].nome = "Live";
  EXPECT_NE(impronta_liste(nome), base);
}

TEST(PercorsoCopiaListe, RefusesANameThatIsNotAPlainFileName) {
  ql::prova::CartellaTemporanea tmp("ql-copia");
  auto unita = library::Libreria::crea(tmp.percorso(), "BOARD");
  ASSERT_TRUE(unita.ok());
  auto buono = percorso_copia_liste(*unita, "2026-01-01_10-00-00-dopo");
  ASSERT_TRUE(buono.ok()) << buono.error();
  EXPECT_EQ(*buono, tmp.percorso() / "BOARD" / "setlists" / "2026-01-01_10-00-00-dopo.setlists");
  EXPECT_TRUE(std::filesystem::is_directory(buono->parent_path()));
  // A parent path, a separator and an empty name are each refused.
  for (const char* cattivo : {"../fuori", "a/b", ""}) {
    EXPECT_FALSE(percorso_copia_liste(*unita, cattivo).ok()) << cattivo;
  }
}

}  // namespace
}  // namespace ql::setlists
