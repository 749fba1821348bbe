/*
 * Tests the helpers around the program's start without opening a window. The maintenance tests
 * feed made-up step results to esegui_manutenzione, catch its text in memory and collect its
 * dialogs in a vector, then look at the dialog builders on their own. The remaining tests cover
 * the text for a failed start and the helpers that run work on a thread with a large stack, where
 * failing to get the thread and failing in the work are reported separately.
 */
#include "main/avvio.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace ql::main {
namespace {

using library::EsitoIdentita;

// A FILE* that writes to memory, for code that reports to a stream. testo and n must be declared
// before f: members are initialised in that order, and f's initialiser passes their addresses to
// open_memstream.
struct Uscita {
  char* testo = nullptr;
  size_t n = 0;
  std::FILE* f = open_memstream(&testo, &n);
  std::string leggi() {
    // open_memstream brings testo and n up to date only on a flush or close, so without this the
    // copy could be stale or start from a null pointer.
    std::fflush(f);
    return std::string(testo, n);
  }
  ~Uscita() {
    // The stream goes first, because closing it may still write to the buffer; the buffer then
    // belongs to the caller and has to be freed.
    std::fclose(f);
    std::free(testo);
  }
};

using library::EsitoSpostamento;

EsitoIdentita esito(EsitoIdentita::Tipo tipo, std::string testo) {
  EsitoIdentita e;
  e.tipo = tipo;
  e.testo = std::move(testo);
  return e;
}
using platform::shell::Dialogo;

TEST(Manutenzione, LinesAndOutcomes) {
  // One run of the three steps: what each one returns, then whether the start goes on, whether the
  // third step is reached, and the exact text and dialogs expected.
  struct Caso {
    std::optional<EsitoSpostamento> passo1;
    EsitoIdentita passo2;
    std::optional<std::string> passo3;
    bool continua;
    bool passo3_eseguito;
    const char* atteso;
    std::vector<std::string> dialoghi;  // the bold sentence of each dialog shown
  };
  // In the Errore case the third step would return "mai"; the word is missing from the expected
  // text because that step must not run. An Avviso, by contrast, shows a dialog and lets the start
  // go on.
  const Caso casi[] = {
      {std::nullopt, esito(EsitoIdentita::Tipo::Niente, ""), std::nullopt, true, true, "", {}},
      {EsitoSpostamento{"libreria spostata in /d", false, "", ""},
       esito(EsitoIdentita::Tipo::Niente, ""),
       std::nullopt,
       true,
       true,
       "libreria: libreria spostata in /d\n",
       {}},
      {std::nullopt,
       esito(EsitoIdentita::Tipo::Rapporto, "identita' aggiornata"),
       "Set List x",
       true,
       true,
       "library: identita' aggiornata\nlibrary: Set List x\n",
       {}},
      {EsitoSpostamento{"mosso", false, "", ""},
       esito(EsitoIdentita::Tipo::Errore, "impossibile: disco pieno\nFree some space."),
       "mai",
       false,
       false,
       "libreria: mosso\nQuiverel Librarian could not update its library.\n\n"
       "impossibile: disco pieno\nFree some space.\n\nYour library has NOT been touched.\n",
       {"Quiverel Librarian could not update its library."}},
      {EsitoSpostamento{"la libreria e' rimasta in /v", true, "You can move it.",
                        "Your library stayed in /v."},
       esito(EsitoIdentita::Tipo::Niente, ""),
       std::nullopt,
       true,
       true,
       "libreria: la libreria e' rimasta in /v\nYou can move it.\n",
       {"Quiverel Librarian could not move your library."}},
      {std::nullopt,
       esito(EsitoIdentita::Tipo::Avviso, "The folder /d could not be created: x.\nMake it."),
       std::nullopt,
       true,
       true,
       "library: The folder /d could not be created: x.\nMake it.\n",
       {"Quiverel Librarian cannot keep your library."}},
      {std::nullopt,
       EsitoIdentita{EsitoIdentita::Tipo::Rapporto,
                     "aggiornata",
                     {{"/d/QV1/snapshots/s.txt", "it is not UTF-8 text"},
                      {"/d/QV1/objects/ab/cd", "it holds 3 bytes, not a Program of 1276"}},
                     "/d - prima"},
       std::nullopt,
       true,
       true,
       "library: aggiornata\nlibrary: damaged: /d/QV1/snapshots/s.txt: it is not UTF-8 text\n"
       "library: damaged: /d/QV1/objects/ab/cd: it holds 3 bytes, not a Program of 1276\n",
       {"Some files of your library could not be read."}},
  };
  for (const auto& c : casi) {
    Uscita u;
    bool passo3 = false;
    std::vector<Dialogo> visti;
    // The third step also sets a flag, since a step that returns nullopt leaves the same empty
    // output as one that was never called.
    PassiManutenzione p{[&] { return c.passo1; }, [&] { return c.passo2; },
                        [&] {
                          passo3 = true;
                          return c.passo3;
                        }};
    EXPECT_EQ(esegui_manutenzione(p, u.f, [&](const Dialogo& d) { visti.push_back(d); }),
              c.continua);
    EXPECT_EQ(passo3, c.passo3_eseguito);
    EXPECT_EQ(u.leggi(), c.atteso);
    std::vector<std::string> messaggi;
    for (const Dialogo& d : visti) messaggi.push_back(d.messaggio);
    // The cases have no names, so the expected text is printed to tell which one failed.
    EXPECT_EQ(messaggi, c.dialoghi) << c.atteso;
  }
}

// Each * relies on the builder returning a dialog for that input; the inputs that must give none
// are checked with EXPECT_FALSE instead.
TEST(Manutenzione, DialogsSayWhatFailedWhereAndWhatToDo) {
  const Dialogo errore = *dialogo_identita(
      esito(EsitoIdentita::Tipo::Errore,
            "/d - in migrazione could not be created: No space.\nFree some space."));
  EXPECT_EQ(errore.tipo, Dialogo::Tipo::Errore);
  EXPECT_EQ(errore.dettaglio,
            "/d - in migrazione could not be created: No space.\nFree some space.\n\n"
            "Your library has NOT been touched.");

  EsitoIdentita rapporto{EsitoIdentita::Tipo::Rapporto, "aggiornata", {}, "/x/d - prima"};
  EXPECT_FALSE(dialogo_identita(rapporto));  // nothing damaged: standard error is enough
  // Twelve damaged files exceed the ten that the dialog lists: 0 to 9 are named, while 10 and 11
  // are only counted, as "... and 2 more."
  for (int i = 0; i < 12; ++i) {
    rapporto.danneggiati.push_back(
        {"/d/QV1/snapshots/" + std::to_string(i) + ".txt", "it is not UTF-8 text"});
  }
  const Dialogo danni = *dialogo_identita(rapporto);
  EXPECT_EQ(danni.tipo, Dialogo::Tipo::Avviso);
  // rfind with position 0 can match only at the start, so this checks the opening sentence and
  // leaves the rest of the text free.
  EXPECT_EQ(
      danni.dettaglio.rfind("Your library was updated, but these files could not be read.", 0), 0u);
  EXPECT_NE(danni.dettaglio.find("\n/d/QV1/snapshots/0.txt\n    it is not UTF-8 text\n"),
            std::string::npos);
  EXPECT_NE(danni.dettaglio.find("/d/QV1/snapshots/9.txt"), std::string::npos);
  EXPECT_EQ(danni.dettaglio.find("/d/QV1/snapshots/10.txt"), std::string::npos);
  EXPECT_NE(
      danni.dettaglio.find(
          "\n... and 2 more.\n\nThe library as it was before the update is kept in /x/d - prima."),
      std::string::npos);

  const Dialogo spostamento = *dialogo_spostamento(
      {"la libreria e' rimasta in /v", true, "You can move it.", "Your library stayed in /v."});
  // The fourth field leads and the third follows after a blank line; on standard error, as the
  // case table shows, the third follows the first instead.
  EXPECT_EQ(spostamento.dettaglio, "Your library stayed in /v.\n\nYou can move it.");
  EXPECT_FALSE(dialogo_spostamento({"libreria spostata in /d", false, "", ""}));
}

// The flag is passed separately from the message, as programma() does with the result of its
// plug-in check.
TEST(Avvio, StartFailureTextHintsAtTheUpdateSettingsOnlyWhenTheyFailed) {
  struct Caso {
    const char* errore;
    bool dalle_impostazioni;
    const char* atteso;
  };
  const Caso casi[] = {
      {"updater: the update endpoint \"http://x\" is not an https address", true,
       "Quiverel Librarian could not start.\n\n"
       "updater: the update endpoint \"http://x\" is not an https address\n\n"
       "If the message mentions 'updater', it is the update settings:\n"
       "the address has to be https.\n"},
      {"cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)", false,
       "Quiverel Librarian could not start.\n\n"
       "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n"},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(testo_avvio_fallito(c.errore, c.dalle_impostazioni), c.atteso);
  }
}

TEST(Avvio, ContextThreadHasEightMebibyteStack) {
  size_t pila = 0;
  bool altro_thread = false;
  auto principale = pthread_self();
  // The result has two layers: the outer one says whether the thread could be had, the inner one
  // is what the work itself returned. Hence r.ok(), then r->ok(), then **r.
  auto r = su_pila_grande<int>([&]() -> Result<int, std::string> {
    pthread_attr_t a;
    // A GNU extension that reads the attributes of the running thread, so the size is the one
    // really given. The attributes it fills in must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
    altro_thread = pthread_equal(principale, pthread_self()) == 0;
    return 42;
  });
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->ok());
  EXPECT_EQ(**r, 42);
  EXPECT_TRUE(altro_thread);
  // At least, not exactly: the thread library may give more than was asked for.
  EXPECT_GE(pila, kPilaContesto);
}

TEST(Avvio, ContextFailureComesBack) {
  auto r =
      su_pila_grande<int>([]() -> Result<int, std::string> { return fail(std::string("broken")); });
  // The outer layer is still a success, because the thread ran; only the inner one carries
  // "broken".
  ASSERT_TRUE(r.ok());
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error(), "broken");
}

TEST(Avvio, ThreadThatCannotBeCreated) {
  // A stack larger than the address space cannot be had.
  auto r = esegui_su_pila(static_cast<size_t>(1) << 62, [] {});
  ASSERT_FALSE(r.ok());
  // The message says 8MiB although 2^62 bytes were asked for here: the size in it does not follow
  // the argument. Only the beginning is compared, since the system's own text comes after it.
  EXPECT_EQ(r.error().rfind("unable to create thread with 8MiB stack: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace ql::main
