/*
 * Exercises the upkeep done on the library folder at program start, against folders inside a
 * temporary directory. The steps build on each other through the disk: first an old library is
 * moved to the new place, then its keys are brought to the current scheme, then the set lists are
 * converted. The marker impronta.txt tells the second step whether work is left. The tests also
 * pin the exact wording of answers, since these are shown to the user.
 */
#include "library/manutenzione.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "library/cartella_dati.h"
#include "library/liste.h"
#include "library/oggetti.h"
#include "testing/supporto/disco_guasto.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// The three paths derive from t, which must stay declared first. None of the folders exists at the
// start: each test creates the ones its case needs, because the mere presence of dati changes what
// the move does.
class Manutenzione : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Percorso casa = t.percorso() / "casa";
  Percorso dati = t.percorso() / "dati" / "Narv" / "Quiverel Librarian";
  Percorso vecchia = casa / "Music" / "Quiverel";
  // Both variables point into the temporary folder, so the tests never touch the user's own files.
  // HOME leads to the old library, LOCALAPPDATA to the new one.
  void SetUp() override {
    p.variabili["HOME"] = casa.string();
    p.variabili["LOCALAPPDATA"] = (t.percorso() / "dati").string();
  }
  const Ambiente& a() { return p.ambiente(); }
};

TEST_F(Manutenzione, PrimoAvvioSenzaLibreria) {
  EXPECT_FALSE(sposta_libreria_vecchia(a()));
  // The library folder is made at once in the current scheme, silently.
  EXPECT_EQ(aggiorna_identita_suoni(a()).tipo, EsitoIdentita::Tipo::Niente);
  EXPECT_FALSE(liste_seguono_il_suono(a()));
  EXPECT_EQ(prova::nomi_in(dati), std::vector<std::string>{"impronta.txt"});
  EXPECT_EQ(prova::leggi_tutto(dati / "impronta.txt"), "quiverel-impronta 2\n");
  // Listing the parent shows that no work folder and no set-aside copy is left beside the library.
  EXPECT_EQ(prova::nomi_in(dati.parent_path()), std::vector<std::string>{"Quiverel Librarian"});
}

TEST_F(Manutenzione, UnaCartellaVuotaPrendeIlSegnoEUnaChiusaLoDice) {
  fs::create_directories(dati);
  EXPECT_EQ(aggiorna_identita_suoni(a()).tipo, EsitoIdentita::Tipo::Niente);
  EXPECT_EQ(prova::nomi_in(dati), std::vector<std::string>{"impronta.txt"});
  EXPECT_EQ(prova::nomi_in(dati.parent_path()), std::vector<std::string>{"Quiverel Librarian"});

  // A folder that cannot be made or written: the start goes on, and says so.
  struct Caso {
    bool cartella_presente;
    std::string atteso;
  };
  // The advice must name a folder the user can act on. If the library folder is missing, that is
  // its parent. If the folder exists, it is the folder itself, because the write of the marker
  // failed inside it.
  const Caso casi[] = {
      {false, "The folder " + dati.string() +
                  " could not be created: Read-only file system (os error 30).\nMake the folder " +
                  dati.parent_path().string() + " writable, then start Quiverel Librarian again."},
      {true, (dati / "impronta.txt").string() +
                 " could not be written: Read-only file system (os error 30).\nMake the folder " +
                 dati.string() + " writable, then start Quiverel Librarian again."},
  };
  for (const Caso& c : casi) {
    // Removes the whole tree, so the first case starts without even the parent folder.
    fs::remove_all(t.percorso() / "dati");
    if (c.cartella_presente) fs::create_directories(dati);
    // Each disk operation fails with EROFS, which is error 30 in the expected texts.
    DiscoGuasto guasto(
        p.reale(), [](std::uint64_t) { return true; }, Guasto::Errore, EROFS);
    p.usa_disco(guasto);
    const EsitoIdentita esito = aggiorna_identita_suoni(a());
    // guasto lives for one round only, so the environment must let go of it before the round ends.
    p.usa_disco(p.reale());
    EXPECT_EQ(esito.tipo, EsitoIdentita::Tipo::Avviso);
    EXPECT_EQ(esito.testo, c.atteso);
  }
}

// The move is a rename of the whole folder, so nothing remains at the old place. The moved library
// carries no marker and counts as the old scheme: the first update reports its work, the second
// finds the marker and has nothing to do.
TEST_F(Manutenzione, SpostaLaLibreriaVecchia) {
  prova::scrivi_tutto(vecchia / "QV1" / "unita.txt", "x");
  auto spostata = sposta_libreria_vecchia(a());
  ASSERT_TRUE(spostata);
  EXPECT_EQ(spostata->testo, "libreria spostata in " + dati.string());
  EXPECT_FALSE(spostata->fallito);
  EXPECT_EQ(prova::leggi_tutto(dati / "QV1" / "unita.txt"), "x");
  EXPECT_FALSE(fs::exists(vecchia));
  // The moved library has no marker: the next step updates it.
  auto esito = aggiorna_identita_suoni(a());
  EXPECT_EQ(esito.tipo, EsitoIdentita::Tipo::Rapporto);
  EXPECT_EQ(aggiorna_identita_suoni(a()).tipo, EsitoIdentita::Tipo::Niente);
}

// A library folder at the new place blocks the move even when it is empty, so nothing there can be
// overwritten or mixed with the old library.
TEST_F(Manutenzione, DatiGiaPresentiLascianoStareLaVecchia) {
  prova::scrivi_tutto(vecchia / "f", "x");
  fs::create_directories(dati);
  EXPECT_FALSE(sposta_libreria_vecchia(a()));
  EXPECT_TRUE(fs::exists(vecchia / "f"));
}

// A work folder that already holds the version 2 marker is a finished migration waiting for its
// last rename. Moving the old library into the free place would block that rename, so the move
// declines and the update step installs the waiting copy.
TEST_F(Manutenzione, CopiaMigrataInAttesaNonVieneScavalcata) {
  prova::scrivi_tutto(vecchia / "f", "x");
  prova::scrivi_tutto(cartella_accanto(dati, "- in migrazione") / "impronta.txt",
                      "quiverel-impronta 2\n");
  EXPECT_FALSE(sposta_libreria_vecchia(a()));
  EXPECT_EQ(aggiorna_identita_suoni(a()).tipo, EsitoIdentita::Tipo::Niente);
  EXPECT_EQ(prova::leggi_tutto(dati / "impronta.txt"), "quiverel-impronta 2\n");
  EXPECT_TRUE(fs::exists(vecchia / "f"));
}

// EXDEV is what a rename between two file systems gives. The move does not fall back to copying:
// the old library stays whole, and the answer carries a log line, advice and an explanation for
// the dialog.
TEST_F(Manutenzione, SpostamentoRifiutato) {
  prova::scrivi_tutto(vecchia / "f", "x");
  struct NoRinomina : DiscoReale {
    RisultatoIo<void> rinomina(const Percorso&, const Percorso&) override {
      return fail(errore_io(EXDEV));
    }
  } disco;
  p.usa_disco(disco);
  auto testo = sposta_libreria_vecchia(a());
  p.usa_disco(p.reale());
  ASSERT_TRUE(testo);
  // The run of blanks inside the sentence belongs to the expected text and is compared exactly, so
  // it must not be tidied up here alone.
  EXPECT_EQ(testo->testo,
            "la libreria e' rimasta in " + vecchia.string() +
                ": non sono riuscito a spostarla (Invalid cross-device link (os error 18))."
                "              Niente e' stato copiato e niente e' stato cancellato.");
  EXPECT_TRUE(testo->fallito);
  EXPECT_EQ(testo->consiglio, "You can move the folder " + vecchia.string() + " to " +
                                  dati.string() +
                                  " yourself while Quiverel Librarian is closed; it is used "
                                  "from the next start.");
  // The dialog's own sentence, in English and without the line's blanks.
  EXPECT_EQ(testo->spiegazione, "Your library stayed in " + vecchia.string() +
                                    ": it could not be moved to " + dati.string() +
                                    " (Invalid cross-device link (os error 18)). Nothing was "
                                    "copied and nothing was deleted.");
  EXPECT_TRUE(fs::exists(vecchia / "f"));
  // No new library takes the place the old one is to move to.
  EXPECT_EQ(aggiorna_identita_suoni(a()).tipo, EsitoIdentita::Tipo::Niente);
  EXPECT_FALSE(fs::exists(dati));
}

TEST_F(Manutenzione, MadreNonCreabile) {
  prova::scrivi_tutto(vecchia / "f", "x");
  // A plain file where a folder is needed makes creating the parent fail on the real disk, without
  // a faulty one. The texts are compared only up to the system's reason, as rfind with start 0
  // tests for a prefix.
  prova::scrivi_tutto(t.percorso() / "dati", "un file, non una cartella");
  auto testo = sposta_libreria_vecchia(a());
  ASSERT_TRUE(testo);
  EXPECT_TRUE(testo->fallito);
  EXPECT_EQ(testo->testo.rfind(
                "non ho potuto creare " + (t.percorso() / "dati" / "Narv").string() + ": ", 0),
            0u);
  EXPECT_EQ(
      testo->spiegazione.rfind("Your library stayed in " + vecchia.string() + ": the folder " +
                                   (t.percorso() / "dati" / "Narv").string() +
                                   " it is to move into could not be created (",
                               0),
      0u);
}

TEST_F(Manutenzione, FileDanneggiatiNonFermanoLAggiornamento) {
  // An object that is no Program and a file that is no manifest: both are
  // carried over as they are and named in the answer.
  prova::scrivi_tutto(dati / "QV1" / "objects" / "aa" / std::string(62, 'a'), "non un programma");
  prova::scrivi_tutto(dati / "QV1" / "snapshots" / "s.txt", "ref " + std::string(64, 'b') + "\n");
  auto esito = aggiorna_identita_suoni(a());
  ASSERT_EQ(esito.tipo, EsitoIdentita::Tipo::Rapporto) << esito.testo;
  EXPECT_EQ(esito.danneggiati,
            (std::vector<FileDanneggiato>{
                {dati / "QV1" / "objects" / "aa" / std::string(62, 'a'),
                 "it holds 16 bytes, not a Program of 1276"},
                {dati / "QV1" / "snapshots" / "s.txt", "line 1: not a snapshot manifest"}}));
  // Damage does not turn the update into a no-op: a new library was built, and the previous one
  // stands beside it in the same parent folder.
  ASSERT_TRUE(esito.precedente);
  EXPECT_EQ(esito.precedente->parent_path(), dati.parent_path());
  EXPECT_EQ(prova::leggi_tutto(dati / "QV1" / "objects" / "aa" / std::string(62, 'a')),
            "non un programma");
  EXPECT_EQ(prova::leggi_tutto(dati / "QV1" / "snapshots" / "s.txt"),
            "ref " + std::string(64, 'b') + "\n");
}

TEST_F(Manutenzione, ListeSeguonoIlSuonoSommaLeUnita) {
  fs::create_directories(dati);
  // Writing the current marker by hand keeps key migration out of this test, so only the version 1
  // lists are left to convert.
  prova::scrivi_tutto(dati / "impronta.txt", "quiverel-impronta 2\n");
  // Unit one: three entries translated.
  const Libreria uno = *Libreria::crea(dati, "uno", a());
  std::string testo = "quiverel-setlists 1\nlist 1 A\n";
  for (int i = 0; i < 3; ++i) {
    // i + 1 gives three different programs and so three different keys. The first entry line reads
    // "  0 <key> n".
    const core::Program pr = prova::programma(static_cast<std::uint8_t>(i + 1));
    const Impronta k =
        *metti_oggetto(a(), cartella_oggetti(uno), pr.view(), core::identity_bytes(pr));
    testo += "  " + std::to_string(i) + " " + impronta_esadecimale(k) + " n\n";
  }
  prova::scrivi_tutto(percorso_unita(uno) / "setlists.txt", testo);
  // Unit two: two entries whose objects are missing.
  prova::scrivi_tutto(dati / "due" / "objects" / "x", "");
  prova::scrivi_tutto(dati / "due" / "setlists-strumento.txt",
                      "quiverel-setlists 1\nlist 2 B\n  0 " + std::string(64, 'c') + " n\n  1 " +
                          std::string(64, 'd') + " m\n");
  // A folder without objects is not a unit.
  prova::scrivi_tutto(dati / "tre" / "setlists.txt", testo);
  // The totals run over units and over both file names: 3 from setlists.txt in "uno", 2 from
  // setlists-strumento.txt in "due". The folder "tre" holds the same text as "uno" but has no
  // objects folder, so its file stays unread and unchanged.
  EXPECT_EQ(liste_seguono_il_suono(a()),
            "Set List entries now follow the sound: 3 translated, 2 left as they were");
  // Converted files are now version 2, so a second run has nothing to report, even though two
  // entries kept their old keys.
  EXPECT_FALSE(liste_seguono_il_suono(a()));
  EXPECT_EQ(prova::leggi_tutto(dati / "tre" / "setlists.txt"), testo);
}

}  // namespace
}  // namespace ql::library
