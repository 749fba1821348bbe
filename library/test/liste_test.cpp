/*
 * Checks how nine numbered lists of entries turn into text and back, and how that text is saved,
 * set aside, converted and relinked inside a library folder. The first tests are pure: they build
 * lists or raw text in memory and compare the two forms. The fixture tests write setlists.txt or
 * setlists-strumento.txt by hand into the unit folder, call one operation on the library, then
 * read the files back from disk. Warnings raised on the way gather in the test environment, where
 * some tests count them.
 */
#include "library/liste.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "testing/supporto/disco_guasto.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// Digests of one-letter strings give three distinct, well-formed keys. No object is stored under
// them, so a lookup of kC in the conversion test finds nothing.
const Impronta kA = impronta_di(std::string_view("a"));
const Impronta kB = impronta_di(std::string_view("b"));
const Impronta kC = impronta_di(std::string_view("c"));

std::string h(const Impronta& i) { return impronta_esadecimale(i); }

// Member order matters: l is built from the folder in t and the environment in p, so both must be
// declared before it and outlive it.
class Liste : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Libreria l = *Libreria::crea(t.percorso(), "QV1", p.ambiente());
};

// Lists are numbered from 1 while the array counts from 0, so index 8 holds list 9. An empty list
// leaves no line in the text, and reading fills it in again. trova_lista goes by number, so 0
// matches nothing and gives null.
TEST(TestoListe, NoveVuoteSonoSoloLaPrimaRiga) {
  const auto vuote = nove_liste_vuote();
  ASSERT_EQ(vuote.size(), 9u);
  EXPECT_EQ(vuote[8].numero, 9);
  EXPECT_EQ(scrivi_liste(vuote), "quiverel-setlists 2\n");
  EXPECT_EQ(leggi_liste(scrivi_liste(vuote)), vuote);
  EXPECT_EQ(trova_lista(vuote, 4)->numero, 4);
  EXPECT_EQ(trova_lista(vuote, 0), nullptr);
}

// A list is written once it has a name or an entry: list 5 has no name and keeps the blank after
// its number, list 7 has a name and no entries. Entry names keep their outer blanks, so " spazi  "
// must come back unchanged.
TEST(TestoListe, AndataERitorno) {
  auto liste = nove_liste_vuote();
  liste[2].nome = "Live";
  liste[2].voci[0] = VoceLista{"Bass", kA};
  liste[2].voci[98] = VoceLista{" spazi  ", kB};
  liste[4].voci[5] = VoceLista{"", kC};
  liste[6].nome = "due\nrighe";
  const std::string testo = scrivi_liste(liste);
  EXPECT_EQ(testo, "quiverel-setlists 2\nlist 3 Live\n  0 " + h(kA) + " Bass\n  98 " + h(kB) +
                       "  spazi  \nlist 5 \n  5 " + h(kC) + " \nlist 7 due righe\n");
  auto letto = leggi_liste(testo);
  // A line break inside a name would split the line in two, so it is written as a blank. The round
  // trip is therefore not exact here, and the expected value is adjusted before comparing.
  liste[6].nome = "due righe";
  EXPECT_EQ(letto, liste);
  EXPECT_EQ(etichetta_voce(letto[2], 0), "L3:01");
  // Positions count from 0 in memory and in the file but from 1 in labels: position 98 of list 3
  // shows as L3:99. Labels pad to two digits.
  EXPECT_EQ(etichetta_voce(letto[2], 98), "L3:99");
  EXPECT_EQ(etichetta_posizione(9, 9), "L9:10");
}

// One bad line must not cost the good ones around it. Position 3 of list 2 is filled, survives the
// second "list 2" line that empties the name, and is then overwritten by "Dopo". Position 99, an
// indent of three blanks, and keys of 63 or 65 digits are skipped. A header with version 1 and
// lines ending in CR LF are accepted.
TEST(TestoListe, RigheMalformateSiSaltano) {
  const std::string v = " " + h(kA) + " N";
  const std::string testo =
      "quiverel-setlists 1\r\n"
      "  1" +
      v +
      "\n"  // before any list
      "list 2 Due\r\n"
      "  3" +
      v +
      "\n"
      "list 0 zero\n"
      "  4" +
      v +
      "\n"  // no current list
      "list 256 x\n"
      "list -1 x\n"
      "list x y\n"
      "  5" +
      v +
      "\n"        // still no current list
      "list 2\n"  // name becomes empty
      "  6" +
      v +
      "\n"
      "  99" +
      v +
      "\n"
      "   7" +
      v +
      "\n"
      "  8 " +
      h(kA).substr(1) +
      " N\n"
      "  9 " +
      h(kA) +
      "0 N\n"
      "  3 " +
      std::string(64, 'B') +
      " Dopo\n"
      "list 12 y\n"
      "  10" +
      v + "\n";
  const auto liste = leggi_liste(testo);
  EXPECT_EQ(liste[1].nome, "");
  // The key was written with capital B digits and equals the one read from small letters, so case
  // does not matter when a key is read.
  EXPECT_EQ(liste[1].voci[3], (VoceLista{"Dopo", *leggi_impronta(std::string(64, 'b'))}));
  EXPECT_EQ(liste[1].voci[6], (VoceLista{"N", kA}));
  // Counting over all nine lists shows that no stray entry landed elsewhere. Positions 1, 4, 5 and
  // 10 follow no valid list line: a bad number such as 0, 256 or 12 ends the current list instead
  // of leaving the previous one open.
  int piene = 0;
  for (const auto& lista : liste)
    for (const auto& voce : lista.voci) piene += voce.has_value();
  EXPECT_EQ(piene, 2);
}

// The first line must match exactly: an unknown version or even one trailing blank discards the
// rest, so list 1 is not read. The result is nine empty lists, not an error.
TEST(TestoListe, PrimaRigaSbagliataDaNoveVuote) {
  for (const char* t :
       {"", "quiverel-setlists 3\nlist 1 A\n", "quiverel-setlists 2 \nlist 1 A\n"}) {
    EXPECT_EQ(leggi_liste(t), nove_liste_vuote()) << t;
  }
}

// A file that does not exist loads as nine empty lists. The two file names are independent of each
// other, and a name that climbs out of the unit folder is refused before anything is written.
TEST_F(Liste, SalvaECarica) {
  EXPECT_EQ(carica_liste(l).value(), nove_liste_vuote());
  auto liste = nove_liste_vuote();
  liste[0].nome = "Uno";
  liste[0].voci[1] = VoceLista{"Bass", kA};
  ASSERT_TRUE(salva_liste(liste, l).ok());
  EXPECT_EQ(carica_liste(l).value(), liste);
  EXPECT_EQ(carica_liste_da(l, "setlists-strumento.txt").value(), nove_liste_vuote());
  ASSERT_TRUE(salva_liste_in(liste, l, "setlists-strumento.txt").ok());
  EXPECT_EQ(carica_liste_da(l, "setlists-strumento.txt").value(), liste);
  EXPECT_FALSE(salva_liste_in(liste, l, "../fuori.txt").ok());
  EXPECT_FALSE(fs::exists(t.percorso() / "fuori.txt"));
  EXPECT_TRUE(p.avvisi.empty());
}

// Loading gives empty lists for content it cannot read, so a plain save after it would wipe that
// content. The save therefore first renames the old file to a name with the time in it. An empty
// file counts as unreadable too.
TEST_F(Liste, FileIlleggibileVieneMessoDaParte) {
  const Percorso file = percorso_unita(l) / "setlists.txt";
  for (const std::string& vecchio : {std::string("quiverel-setlists 9\nlist 1 Mio\n"),
                                     std::string("\xFF\xFE"), std::string("")}) {
    SCOPED_TRACE(vecchio);
    // Clears the copies of the previous round. The clock reads the same in each round, so a
    // leftover would push the new copy to the "-2" name.
    fs::remove_all(percorso_unita(l));
    prova::scrivi_tutto(file, vecchio);
    p.avvisi.clear();
    EXPECT_EQ(carica_liste(l).value(), nove_liste_vuote());
    ASSERT_TRUE(salva_liste(nove_liste_vuote(), l).ok());
    const Percorso accanto = percorso_unita(l) / "setlists.txt.unreadable-2024-02-29_23-59-59";
    EXPECT_EQ(prova::leggi_tutto(accanto), vecchio);
    EXPECT_EQ(prova::leggi_tutto(file), "quiverel-setlists 2\n");
    ASSERT_EQ(p.avvisi.size(), 1u);
    EXPECT_NE(p.avvisi[0].find("kept as " + accanto.string()), std::string::npos);
    // The same second again: the earlier copy is not replaced.
    prova::scrivi_tutto(file, "rotto");
    ASSERT_TRUE(salva_liste(nove_liste_vuote(), l).ok());
    EXPECT_EQ(prova::leggi_tutto(accanto), vecchio);
    EXPECT_EQ(prova::leggi_tutto(accanto.string() + "-2"), "rotto");
  }
}

// If the old file cannot be set aside, the save must stop there: going on would destroy content
// that exists nowhere else. The folder listing also shows that no temporary file stays behind.
TEST_F(Liste, SeNonSiPuoMettereDaParteNonSiSalva) {
  const Percorso file = percorso_unita(l) / "setlists.txt";
  prova::scrivi_tutto(file, "versione sconosciuta");
  DiscoGuasto guasto(p.reale(), [](std::uint64_t n) { return n == 1; });  // the rename aside
  p.usa_disco(guasto);
  auto r = salva_liste(nove_liste_vuote(), l);
  // The real disk comes back before the assertion, which may leave the test early while guasto is
  // about to be destroyed.
  p.usa_disco(p.reale());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Input/output error (os error 5)");
  EXPECT_EQ(prova::leggi_tutto(file), "versione sconosciuta");
  EXPECT_EQ(prova::nomi_in(percorso_unita(l)), std::vector<std::string>{"setlists.txt"});
}

// Version 1 is still readable, so the save replaces the file in place and makes no copy.
TEST_F(Liste, FileLeggibileNonVieneMessoDaParte) {
  const Percorso file = percorso_unita(l) / "setlists.txt";
  prova::scrivi_tutto(file, "quiverel-setlists 1\nlist 1 A\n");
  ASSERT_TRUE(salva_liste(nove_liste_vuote(), l).ok());
  EXPECT_EQ(prova::nomi_in(percorso_unita(l)), std::vector<std::string>{"setlists.txt"});
}

TEST_F(Liste, ConversioneAlSuono) {
  const core::Program a = prova::programma(1, "Alfa");
  const core::Program b = prova::programma(2, "Beta");
  const Impronta ka =
      *metti_oggetto(p.ambiente(), cartella_oggetti(l), a.view(), core::identity_bytes(a));
  const Impronta kb =
      *metti_oggetto(p.ambiente(), cartella_oggetti(l), b.view(), core::identity_bytes(b));
  // Corrupt b's object, so its entry is left as it was.
  const Percorso ob = percorso_oggetto(cartella_oggetti(l), kb);
  std::string byte = prova::leggi_tutto(ob);
  // Flipping one bit keeps the size right, so the damage shows only when the content is checked.
  byte[300] ^= 1;
  prova::scrivi_tutto(ob, byte);
  prova::scrivi_tutto(percorso_unita(l) / "setlists.txt", "quiverel-setlists 1\nlist 1 Uno\n  0 " +
                                                              h(ka) + " Alfa\n  1 " + h(kb) +
                                                              " Beta\n  2 " + h(kC) + " Assente\n");
  prova::scrivi_tutto(percorso_unita(l) / "setlists-strumento.txt",
                      "quiverel-setlists 2\nlist 1 Uno\n  0 " + h(ka) + " Alfa\n");
  // Of three entries, Alfa moves from its identity key to its sound key, while the damaged and the
  // absent object keep theirs: 1 translated, 2 left.
  const ConteggioListe c = converti_liste_al_suono(l);
  EXPECT_EQ(c.tradotte, 1u);
  EXPECT_EQ(c.lasciate, 2u);
  const auto liste = carica_liste(l).value();
  EXPECT_EQ(liste[0].voci[0]->impronta, impronta_di(core::sound_bytes(a)));
  EXPECT_EQ(liste[0].voci[1]->impronta, kb);
  EXPECT_EQ(prova::leggi_tutto(percorso_unita(l) / "setlists.txt").substr(0, 20),
            "quiverel-setlists 2\n");
  // A version-2 file is never converted.
  EXPECT_EQ(carica_liste_da(l, "setlists-strumento.txt").value()[0].voci[0]->impronta, ka);
  // The file now says version 2, so a second run skips it, including the two entries that were
  // left.
  const ConteggioListe ancora = converti_liste_al_suono(l);
  EXPECT_EQ(ancora.tradotte + ancora.lasciate, 0u);
}

TEST_F(Liste, RicollegaVoci) {
  prova::scrivi_tutto(percorso_unita(l) / "setlists.txt",
                      "quiverel-setlists 2\nlist 1 Uno\n  0 " + h(kA) + " Alfa\n  1 " + h(kB) +
                          " Beta\nlist 2 Due\n  4 " + h(kA) + " AltroNome\n");
  prova::scrivi_tutto(percorso_unita(l) / "setlists-strumento.txt",
                      "quiverel-setlists 2\nlist 3 Tre\n  7 " + h(kA) + " X\n");
  std::vector<std::string> chiesti;
  auto sparito = [](const Impronta& i) { return i != kB; };
  auto sostituto = [&](const std::string& nome) -> std::optional<Impronta> {
    chiesti.push_back(nome);
    if (nome == "Alfa") return kC;
    return std::nullopt;
  };
  // The substitute is asked for once per missing key, with the first name met, and its answer
  // serves each entry with that key, even under other names. The report gives name, position from
  // 0 and list number. It omits X from the second file, although that entry is relinked as well.
  const auto r = ricollega_voci(l, sparito, sostituto);
  EXPECT_EQ(chiesti, std::vector<std::string>{"Alfa"});
  EXPECT_EQ(r, (std::vector<VoceRicollegata>{{"Alfa", 0, 1}, {"AltroNome", 4, 2}}));
  EXPECT_EQ(carica_liste(l).value()[1].voci[4], (VoceLista{"AltroNome", kC}));
  EXPECT_EQ(carica_liste_da(l, "setlists-strumento.txt").value()[2].voci[7], (VoceLista{"X", kC}));
}

// A substitute equal to the old key changes nothing, so the file must keep its time stamp and the
// absent second file must not be created.
TEST_F(Liste, RicollegaSenzaNienteNonScrive) {
  const Percorso file = percorso_unita(l) / "setlists.txt";
  prova::scrivi_tutto(file, "quiverel-setlists 2\nlist 1 Uno\n  0 " + h(kA) + " Alfa\n");
  const auto prima = fs::last_write_time(file);
  auto r = ricollega_voci(
      l, [](const Impronta&) { return true; },
      [](const std::string&) -> std::optional<Impronta> { return kA; });
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(fs::last_write_time(file), prima);
  EXPECT_FALSE(fs::exists(percorso_unita(l) / "setlists-strumento.txt"));
}

}  // namespace
}  // namespace ql::library
