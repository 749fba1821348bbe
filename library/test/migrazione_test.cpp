/*
 * Tests the move of a whole library from one key scheme to the next, in which object files are
 * renamed and the texts that mention their keys are rewritten. The first tests cover helpers that
 * work on plain values. The fixture then lays out an old library by hand, runs the migration and
 * compares the resulting folders. The new library is built in a work folder beside the old one.
 * Two renames finish the job: the old library goes to a dated name, then the work folder takes its
 * place. The marker impronta.txt says which scheme a folder follows and so makes later runs do
 * nothing.
 */
#include "library/migrazione.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "library/fotografie.h"
#include "library/liste.h"
#include "library/manutenzione.h"
#include "library/oggetti.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// An object stored the way an earlier scheme did: under a key of its own.
std::string chiave_vecchia(const core::Program& p) {
  // Hashes the complete record, save counter included, so two saves of the same program that
  // differ only in the counter get two keys.
  return impronta_esadecimale(impronta_di(p.view()));
}

// The key after migration hashes only the identity bytes, which leave the save counter out.
// Programs that differ in nothing else fall together under one key.
std::string nuova(const core::Program& p) {
  return impronta_esadecimale(impronta_di(core::identity_bytes(p)));
}

// L is only a path here: nothing creates the folder until a test writes into it, so a test can
// also start without a library.
class Migrazione : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Percorso L = t.percorso() / "Dati";
  const Ambiente& a() { return p.ambiente(); }

  // Writes the file straight to disk under objects, with the first two key digits as folder and
  // the other 62 as name. Going through metti_oggetto would not reproduce the old layout, because
  // the key must come from chiave_vecchia.
  void metti_vecchio(const std::string& unita, const core::Program& pr) {
    const std::string k = chiave_vecchia(pr);
    const std::string byte(reinterpret_cast<const char*>(pr.bytes().data()), pr.bytes().size());
    prova::scrivi_tutto(L / unita / "objects" / k.substr(0, 2) / k.substr(2), byte);
  }
  // Writes a snapshot text: five header lines, then one line per position with slot, old key and
  // counter. completo decides both the "complete" line and the folder, so the two always agree.
  // The programs are only named by key: a test that wants their objects present must also call
  // metti_vecchio.
  void manifesto(const std::string& unita, const std::string& nome,
                 const std::vector<std::pair<int, const core::Program*>>& pos,
                 bool completo = true) {
    std::string testo = "quiverel-snapshot 1\ninstrument " + unita +
                        "\ntaken 1\nprogram-size 1276\n" +
                        (completo ? "complete yes\n" : "complete no\n");
    for (auto& [s, pr] : pos) {
      char buf[8];
      // Slots are padded to three digits, so slot 0 becomes "000". The buffer has room for seven
      // characters and the closing zero.
      std::snprintf(buf, sizeof buf, "%03d", s);
      // The counter in the text is fixed at 1, whatever counter the program itself carries.
      testo += std::string(buf) + " " + chiave_vecchia(*pr) + " 00000001\n";
    }
    prova::scrivi_tutto(
        L / unita / (completo ? "snapshots" : "snapshots-interrotti") / (nome + ".txt"), testo);
  }
};

// Only the last word counts, so "2" alone and "x 3" both work. A last word that is not a number of
// fitting size gives 1, the oldest scheme, which leads to a migration rather than to skipping one:
// 99999999999 does not fit into 32 bits, and "-2" is refused. A plus sign is accepted before
// digits, but not alone. A written 0 stays 0.
TEST(Schema, UltimaParola) {
  struct Caso {
    const char* testo;
    std::uint32_t schema;
  };
  const Caso casi[] = {{"quiverel-impronta 2\n", 2},
                       {"quiverel-impronta 2", 2},
                       {"2", 2},
                       {"x 3", 3},
                       {"quiverel-impronta 1", 1},
                       {"quiverel-impronta", 1},
                       {"", 1},
                       {" \n\t", 1},
                       {"quiverel-impronta -2", 1},
                       {"quiverel-impronta 99999999999", 1},
                       {"quiverel-impronta +7", 7},
                       {"quiverel-impronta 0", 0},
                       {"quiverel-impronta +", 1}};
  for (const Caso& c : casi) EXPECT_EQ(schema_da_testo(c.testo), c.schema) << c.testo;
}

// The advice follows from the error code. A read refused for permissions suggests making the file
// readable, another read error suggests moving it away. On writing, a full disk, missing
// permission and a failing device each get their own sentence. The last argument is the folder
// named in the advice, here /p, and not the path that failed.
TEST(Consigli, OgniGuastoDiceCosaFare) {
  struct Caso {
    std::string testo;
    const char* atteso;
  };
  const Caso casi[] = {
      {testo_non_letto("/l/a.txt", errore_io(EACCES)),
       "/l/a.txt could not be read: Permission denied (os error 13).\nMake it readable, or move "
       "it out of the library folder, then start Quiverel Librarian again."},
      {testo_non_letto("/l/a.txt", errore_io(EIO)),
       "/l/a.txt could not be read: Input/output error (os error 5).\nMove it out of the library "
       "folder, then start Quiverel Librarian again."},
      {testo_non_scritto("/p/w/x", errore_io(ENOSPC), "/p"),
       "/p/w/x could not be written: No space left on device (os error 28).\nFree some space on "
       "the disk that holds /p, then start Quiverel Librarian again."},
      {testo_non_scritto("/p/w/x", errore_io(EACCES), "/p"),
       "/p/w/x could not be written: Permission denied (os error 13).\nMake the folder /p "
       "writable, then start Quiverel Librarian again."},
      {testo_cartella_non_creata("/p/w", errore_io(EIO), "/p"),
       "The folder /p/w could not be created: Input/output error (os error 5).\nCheck that the "
       "disk that holds /p is connected and working, then start Quiverel Librarian again."},
  };
  for (const Caso& c : casi) EXPECT_EQ(c.testo, c.atteso);
}

TEST(CartellaAccanto, NomeNellaStessaCartella) {
  EXPECT_EQ(cartella_accanto("/a/Dati", "- in migrazione"), Percorso("/a/Dati - in migrazione"));
  // With a trailing slash the last path component is empty, so simply appending would name a
  // folder inside Dati instead of one beside it.
  EXPECT_EQ(cartella_accanto("/a/Dati/", "- in migrazione"), Percorso("/a/Dati - in migrazione"));
  EXPECT_EQ(cartella_accanto("Dati", "x"), Percorso("Dati x"));
}

// A key is a run of exactly 64 small hexadecimal digits. The first k counts although "x" touches
// it, since x is no such digit. Runs of 63 and 65 do not count, nor does the run that ends in a
// capital D. That leaves two matches, both k.
TEST(SostituisciImpronte, SoloCorseDiEsattamente64) {
  const std::string k(64, 'a');
  const std::string testo = "x" + k + " " + std::string(63, 'b') + " " + std::string(65, 'c') +
                            " " + std::string(63, 'd') + "D" + " " + k + "\n";
  std::vector<std::string> visti;
  // The collecting callback only looks: the text comes back unchanged and the count is 0. A key
  // met twice is collected twice.
  auto r = sostituisci_impronte(testo, raccogli_impronta(visti));
  EXPECT_EQ(r.first, testo);
  EXPECT_EQ(r.second, 0u);
  EXPECT_EQ(visti, (std::vector<std::string>{k, k}));
  const std::map<std::string, std::string> tabella{{k, std::string(64, 'f')}};
  auto t2 = sostituisci_impronte(testo, traduci_impronta(tabella));
  EXPECT_EQ(t2.second, 2u);
  EXPECT_EQ(t2.first.find(k), std::string::npos);
  // A key that maps to itself is not counted as replaced, so the count tells whether the text
  // really changed.
  const std::map<std::string, std::string> identica{{k, k}};
  EXPECT_EQ(sostituisci_impronte(testo, traduci_impronta(identica)).second, 0u);
}

TEST_F(Migrazione, NienteDaFare) {
  // The outer result tells whether the call succeeded, the inner optional whether there was work.
  // A library folder that does not exist is a success without work, like one whose marker already
  // says 2.
  EXPECT_FALSE(migra_libreria(a(), L)->has_value());
  prova::scrivi_tutto(L / "impronta.txt", "quiverel-impronta 2");
  EXPECT_FALSE(migra_libreria(a(), L)->has_value());
}

// QV1 has no objects folder and so is no unit. Without units there are no keys to change: the
// marker is written in place, no copy is made and the old folder is not set aside.
TEST_F(Migrazione, SenzaUnitaScriveSoloIlSegno) {
  prova::scrivi_tutto(L / "QV1" / "snapshots" / "x.txt", "y");
  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_TRUE((*r)->unita.empty());
  EXPECT_FALSE((*r)->precedente);
  EXPECT_EQ(prova::leggi_tutto(L / "impronta.txt"), "quiverel-impronta 2\n");
  EXPECT_EQ(prova::nomi_in(t.percorso()), std::vector<std::string>{"Dati"});
  // With no previous library the last sentence still appears, with a dash where the folder name
  // would go.
  EXPECT_EQ(
      testo_rapporto(**r),
      "identita' dei suoni aggiornata: 0 unita', 0 oggetti \xE2\x86\x92 0 (0 fusi), 0 "
      "fotografie riscritte, 0 voci di lista. La precedente e' in \xC2\xAB\xE2\x80\x94\xC2\xBB.");
}

// Follows a full migration. Three objects become two, because a5 and a9 share their identity,
// hence "1 fusi". All three snapshots are rewritten, the interrupted one included, and the single
// list entry gets its new key. Files that hold no old keys, and folders that are no unit, are
// carried over unchanged.
TEST_F(Migrazione, RiChiaveTuttoEMetteDaParteLaVecchia) {
  const core::Program a5 = prova::programma(1, "Alfa", 5);
  const core::Program a9 = prova::programma(1, "Alfa", 9);  // same identity, other counter
  const core::Program b = prova::programma(2, "Beta");
  metti_vecchio("QV1", a5);
  metti_vecchio("QV1", a9);
  metti_vecchio("QV1", b);
  manifesto("QV1", "2024-01-01_00-00-00", {{0, &a5}, {1, &b}});
  // This later manifest names a9, which decides that the merged object keeps the bytes of a9 and
  // not those of a5.
  manifesto("QV1", "2024-02-01_00-00-00", {{0, &a9}});
  manifesto("QV1", "2024-03-01_00-00-00", {{2, &b}}, false);
  prova::scrivi_tutto(L / "QV1" / "setlists.txt",
                      "quiverel-setlists 1\nlist 1 A\n  0 " + chiave_vecchia(b) + " Beta\n");
  prova::scrivi_tutto(L / "QV1" / "setlists-strumento.sha", "sha");
  prova::scrivi_tutto(L / "QV1" / "giornali" / "g.txt", "quiverel-journal 1\n");
  prova::scrivi_tutto(L / "unita.txt", "quiverel-unita 1\n");
  prova::scrivi_tutto(L / "impronta.txt", "quiverel-impronta 1\n");
  prova::scrivi_tutto(L / "altro" / "file", "tenuto");  // a folder that is no unit
  p.adesso = 1773014400;                                // 2026-03-09

  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  // The first star opens the result, the second the optional inside it. rap refers into r, so r
  // has to stay alive while it is used.
  const RapportoMigrazione& rap = **r;
  EXPECT_EQ(rap.unita, std::vector<std::string>{"QV1"});
  EXPECT_EQ(rap.oggetti_prima, 3u);
  EXPECT_EQ(rap.oggetti_dopo, 2u);
  EXPECT_EQ(rap.fotografie_riscritte, 3u);
  EXPECT_EQ(rap.voci_di_lista, 1u);
  const Percorso A = t.percorso() / "Dati - prima della migrazione 2026-03-09";
  EXPECT_EQ(rap.precedente, A);
  EXPECT_EQ(testo_rapporto(rap),
            "identita' dei suoni aggiornata: 1 unita', 3 oggetti \xE2\x86\x92 2 (1 fusi), 3 "
            "fotografie riscritte, 1 voci di lista. La precedente e' in "
            "\xC2\xAB"
            "Dati - prima della migrazione 2026-03-09\xC2\xBB.");

  // The work folder must be gone: only the new library and the dated old one remain.
  EXPECT_EQ(prova::nomi_in(t.percorso()),
            (std::vector<std::string>{"Dati", "Dati - prima della migrazione 2026-03-09"}));
  EXPECT_EQ(prova::leggi_tutto(L / "impronta.txt"), "quiverel-impronta 2\n");
  EXPECT_EQ(prova::leggi_tutto(L / "unita.txt"), "quiverel-unita 1\n");
  EXPECT_EQ(prova::leggi_tutto(L / "altro" / "file"), "tenuto");
  EXPECT_EQ(prova::leggi_tutto(L / "QV1" / "setlists-strumento.sha"), "sha");
  EXPECT_EQ(prova::leggi_tutto(L / "QV1" / "giornali" / "g.txt"), "quiverel-journal 1\n");
  EXPECT_NE(prova::leggi_tutto(L / "QV1" / "setlists.txt").find(nuova(b)), std::string::npos);
  EXPECT_NE(prova::leggi_tutto(L / "QV1" / "snapshots-interrotti" / "2024-03-01_00-00-00.txt")
                .find(nuova(b)),
            std::string::npos);

  // Every snapshot restores, and the merged object kept the bytes the newest
  // manifest named.
  const Libreria l = *Libreria::crea(L, "QV1", a());
  auto elenco = elenca_fotografie(l);
  // The interrupted snapshot is not listed, so two of the three manifests appear.
  ASSERT_EQ(elenco.size(), 2u);
  for (const Fotografia& f : elenco) {
    // Reading a program goes from the manifest line through its key to the object file, so a key
    // rewritten in only one of the two places would fail here.
    for (const auto& [slot, pos] : f.posizioni)
      EXPECT_TRUE(programma_da_fotografia(l, f, slot).ok());
  }
  // a5 and a9 have the same identity key, so finding the object proves nothing about which one was
  // kept. Comparing the full bytes, counter included, does.
  auto oggetto = prendi_oggetto(a(), cartella_oggetti(l), impronta_di(core::identity_bytes(a9)));
  ASSERT_TRUE(oggetto.ok());
  EXPECT_EQ(*oggetto, a9.to_bytes());
  // The old library is left as it was.
  EXPECT_EQ(prova::leggi_tutto(A / "impronta.txt"), "quiverel-impronta 1\n");

  EXPECT_FALSE(migra_libreria(a(), L)->has_value());
}

TEST_F(Migrazione, UnCollegamentoAUnaCartellaSopraNonVieneSeguito) {
  const core::Program b = prova::programma(2);
  metti_vecchio("QV1", b);
  manifesto("QV1", "m", {{0, &b}});
  // Seen from QV1, ".." is the library folder itself. Following the link while copying would enter
  // the library again and again without end.
  fs::create_directory_symlink("..", L / "QV1" / "giro");
  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok()) << r.error();
  // The new library simply lacks the link, and the rest of the unit migrates as usual.
  EXPECT_FALSE(fs::exists(L / "QV1" / "giro"));
  EXPECT_EQ(elenca_fotografie(*Libreria::crea(L, "QV1", a())).size(), 1u);
}

// A manifest may name an object that is not in the store. This does not stop the migration: the
// manifest is reported with the first 12 digits of the missing key, and its sound positions are
// still translated.
TEST_F(Migrazione, ChiaveNonNelloStoreVieneNominataELaRestoMigra) {
  const core::Program b = prova::programma(2);
  const core::Program assente = prova::programma(3);
  metti_vecchio("QV1", b);
  manifesto("QV1", "m", {{0, &b}, {1, &assente}});
  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->danneggiati,
            (std::vector<FileDanneggiato>{
                {L / "QV1" / "snapshots" / "m.txt",
                 "object " + chiave_vecchia(assente).substr(0, 12) + " is missing"}}));
  EXPECT_EQ(leggi_schema_impronte(a(), L), 2u);
  // The present object is re-keyed; the missing one keeps its key.
  const std::string m = prova::leggi_tutto(L / "QV1" / "snapshots" / "m.txt");
  EXPECT_NE(m.find(nuova(b)), std::string::npos);
  EXPECT_NE(m.find(chiave_vecchia(assente)), std::string::npos);
  // The dated name takes its day from the environment's clock, which this test leaves at its
  // preset value.
  EXPECT_EQ(prova::nomi_in(t.percorso()),
            (std::vector<std::string>{"Dati", "Dati - prima della migrazione 2024-02-29"}));
}

TEST_F(Migrazione, FileDanneggiatiPassanoComeSono) {
  const core::Program b = prova::programma(2);
  const core::Program c = prova::programma(3);
  metti_vecchio("QV1", b);
  metti_vecchio("QV1", c);
  manifesto("QV1", "2024-01-01_00-00-00", {{0, &b}});
  manifesto("QV1", "2024-01-02_00-00-00", {{0, &b}, {1, &c}});
  const Percorso s = L / "QV1" / "snapshots";
  // A manifest with a stray byte, one cut short, and a Set List file that is no text.
  const std::string con_byte = prova::leggi_tutto(s / "2024-01-02_00-00-00.txt") + "\xC3\x28";
  prova::scrivi_tutto(s / "2024-01-02_00-00-00.txt", con_byte);
  const std::string corto = prova::leggi_tutto(s / "2024-01-01_00-00-00.txt").substr(0, 90);
  prova::scrivi_tutto(s / "2024-01-03_00-00-00.txt", corto);
  prova::scrivi_tutto(L / "QV1" / "setlists.txt", "quiverel-setlists 1\n\xFF\n");
  // An object cut short.
  const std::string kc = chiave_vecchia(c);
  const Percorso oggetto_c = L / "QV1" / "objects" / kc.substr(0, 2) / kc.substr(2);
  // Only the manifest with the stray byte names this object. That manifest is reported for its
  // encoding alone, so the damaged object appears once in the list, under its own path.
  prova::scrivi_tutto(oggetto_c, prova::leggi_tutto(oggetto_c).substr(0, 1000));

  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  const std::vector<FileDanneggiato> attesi = {
      {oggetto_c, "it holds 1000 bytes, not a Program of 1276"},
      {s / "2024-01-02_00-00-00.txt", "it is not UTF-8 text"},
      {s / "2024-01-03_00-00-00.txt", "line 6: the save counter is missing"},
      {L / "QV1" / "setlists.txt", "it is not UTF-8 text"},
  };
  // The test does not depend on the order in which damage is found: both lists are sorted by path
  // before they are compared.
  std::vector<FileDanneggiato> trovati = (*r)->danneggiati;
  std::sort(trovati.begin(), trovati.end(), [](const FileDanneggiato& x, const FileDanneggiato& y) {
    return x.percorso < y.percorso;
  });
  std::vector<FileDanneggiato> ordinati = attesi;
  std::sort(
      ordinati.begin(), ordinati.end(),
      [](const FileDanneggiato& x, const FileDanneggiato& y) { return x.percorso < y.percorso; });
  EXPECT_EQ(trovati, ordinati);
  // Each is byte for byte what it was; the sound snapshot migrated.
  EXPECT_EQ(prova::leggi_tutto(s / "2024-01-02_00-00-00.txt"), con_byte);
  EXPECT_EQ(prova::leggi_tutto(s / "2024-01-03_00-00-00.txt"), corto);
  EXPECT_EQ(prova::leggi_tutto(L / "QV1" / "setlists.txt"), "quiverel-setlists 1\n\xFF\n");
  EXPECT_EQ(prova::leggi_tutto(oggetto_c).size(), 1000u);
  const Libreria l = *Libreria::crea(L, "QV1", a());
  const auto elenco = elenca_tutte_le_fotografie(l);
  // Of the three manifests only the first is still readable. Its object b was re-keyed, so it must
  // restore.
  ASSERT_EQ(elenco.leggibili.size(), 1u);
  EXPECT_TRUE(programma_da_fotografia(l, elenco.leggibili[0], 0).ok());
  EXPECT_EQ(elenco.danneggiate.size(), 2u);
}

// Damaged content can be copied as it is, but a file that cannot be read cannot be copied at all.
// Going on would lose it without a word, so the migration stops, names the file and writes no
// marker, which lets the next start try again.
TEST_F(Migrazione, UnFileCheNonSiLeggeFermaLaMigrazioneENominaIlFile) {
  const core::Program b = prova::programma(2);
  metti_vecchio("QV1", b);
  manifesto("QV1", "m", {{0, &b}});
  const Percorso m = L / "QV1" / "snapshots" / "m.txt";
  struct NonLegge : DiscoReale {
    Percorso vietato;
    RisultatoIo<std::string> leggi(const Percorso& p, std::uint64_t massimo) override {
      // Only the chosen path fails; other reads go to the real disk, so the migration gets as far
      // as this manifest.
      if (p == vietato) return fail(errore_io(EIO));
      return DiscoReale::leggi(p, massimo);
    }
  } disco;
  disco.vietato = m;
  p.usa_disco(disco);
  auto r = migra_libreria(a(), L);
  p.usa_disco(p.reale());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), m.string() +
                           " could not be read: Input/output error (os error 5).\nMove it out of "
                           "the library folder, then start Quiverel Librarian again.");
  EXPECT_FALSE(fs::exists(L / "impronta.txt"));
}

// A work folder without the marker is an unfinished copy, so it is deleted and built anew, and
// "avanzo" does not reach the library. The dated name is already taken, even if only by an empty
// folder, so the old library gets the same name with " (2)" after it.
TEST_F(Migrazione, LavoroAvanzatoVieneRifattoENomeAccantonatoNumerato) {
  const core::Program b = prova::programma(2);
  metti_vecchio("QV1", b);
  manifesto("QV1", "m", {{0, &b}});
  prova::scrivi_tutto(t.percorso() / "Dati - in migrazione" / "avanzo", "x");
  fs::create_directories(t.percorso() / "Dati - prima della migrazione 2024-02-29");
  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)->precedente, t.percorso() / "Dati - prima della migrazione 2024-02-29 (2)");
  EXPECT_FALSE(fs::exists(L / "avanzo"));
  EXPECT_FALSE(fs::exists(t.percorso() / "Dati - in migrazione"));
}

// Building into a work folder that could not be emptied would mix old leftovers into the new
// library. The migration therefore fails before it touches the old one, and the text tells the
// user that the folder may be deleted.
TEST_F(Migrazione, LavoroAvanzatoNonRimovibileFallisce) {
  const core::Program b = prova::programma(2);
  metti_vecchio("QV1", b);
  const Percorso W = t.percorso() / "Dati - in migrazione";
  prova::scrivi_tutto(W / "avanzo", "x");
  struct NonRimuove : DiscoReale {
    RisultatoIo<void> rimuovi_tutto(const Percorso&) override { return fail(errore_io(EACCES)); }
  } disco;
  p.usa_disco(disco);
  auto r = migra_libreria(a(), L);
  p.usa_disco(p.reale());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The unfinished work folder " + W.string() +
                " of an earlier update could not be removed: Permission denied (os error 13)\n"
                "It holds only an unfinished copy: delete it, then start Quiverel Librarian "
                "again.");
  // Nothing of the leftovers is carried into the library.
  EXPECT_FALSE(fs::exists(L / "avanzo"));
  EXPECT_FALSE(fs::exists(L / "impronta.txt"));
}

// An objects folder makes QV1 a unit even when it is empty. The new library gets such a folder
// only when an object is written into it, so the unit survives without one.
TEST_F(Migrazione, UnitaConObjectsVuotoNonHaPiuObjects) {
  fs::create_directories(L / "QV1" / "objects");
  auto r = migra_libreria(a(), L);
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ((*r)->unita, std::vector<std::string>{"QV1"});
  EXPECT_TRUE(fs::exists(L / "QV1"));
  EXPECT_FALSE(fs::exists(L / "QV1" / "objects"));
}

// Between the two renames no folder stands at L: the old library has its dated name and the
// finished copy still waits in the work folder. The next run must recognise that state and
// complete it without migrating again.
TEST_F(Migrazione, CrashTraLeDueRinomineSiCompletaAllaProssima) {
  const core::Program b = prova::programma(2);
  metti_vecchio("QV1", b);
  manifesto("QV1", "m", {{0, &b}});
  // Fail the second rename and the rename back, as a crash between the two would leave it.
  std::uint64_t rinomine = 0;
  struct ContaRinomine : DiscoReale {
    std::uint64_t* n;
    RisultatoIo<void> rinomina(const Percorso& da, const Percorso& verso) override {
      // The test goes by the name of the source. "Dati" passes, while the work folder and the
      // dated old library both contain "migrazione" and fail, which blocks the installation and
      // the attempt to undo it. The increment stands first so that each rename is counted.
      if (++*n >= 2 && da.filename().string().find("migrazione") != std::string::npos) {
        return fail(errore_io(EIO));
      }
      return DiscoReale::rinomina(da, verso);
    }
  } disco;
  // The pointer has no initial value, so it must be set before the disk is put to use.
  disco.n = &rinomine;
  p.usa_disco(disco);
  auto r = migra_libreria(a(), L);
  p.usa_disco(p.reale());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(
      r.error().find("The migrated library could not be installed: Input/output error (os error 5)"
                     ". Putting the old library back failed too"),
      std::string::npos);
  // The old library is no longer where the user knows it, so the message has to say where it went.
  EXPECT_NE(r.error().find("it is now in " +
                           (t.percorso() / "Dati - prima della migrazione 2024-02-29").string()),
            std::string::npos);
  EXPECT_FALSE(fs::exists(L));
  // The finished copy already carries the marker, so this run only renames it into place. Nothing
  // is translated, hence success without a report.
  auto di_nuovo = migra_libreria(a(), L);
  ASSERT_TRUE(di_nuovo.ok());
  EXPECT_FALSE(di_nuovo->has_value());
  EXPECT_EQ(leggi_schema_impronte(a(), L), 2u);
  const Libreria l = *Libreria::crea(L, "QV1", a());
  ASSERT_EQ(elenca_fotografie(l).size(), 1u);
}

}  // namespace
}  // namespace ql::library
