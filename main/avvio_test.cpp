/*
 * Checks start-up behaviour without touching a real library: upkeep steps are replaced by lambdas
 * with fixed outcomes, and their report lines are captured in memory and compared whole. The
 * thread tests do create real threads, and look at the stack obtained, at both levels of the
 * nested result and at a creation that must fail.
 */
#include "main/avvio.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace ql::main {
namespace {

using library::EsitoIdentita;

// An in-memory stream for code that writes to a FILE. The buffer and size come before the stream,
// so they are initialised by the time their addresses are handed over. Copying an instance would
// close the stream and free the buffer twice.
struct Uscita {
  char* testo = nullptr;
  size_t n = 0;
  std::FILE* f = open_memstream(&testo, &n);
  std::string leggi() {
    // The buffer pointer and size are only up to date after a flush or close.
    std::fflush(f);
    return std::string(testo, n);
  }
  ~Uscita() {
    // Closing comes first because it still writes to the buffer and may move it; the buffer then
    // belongs to the caller and is released with free.
    std::fclose(f);
    std::free(testo);
  }
};

TEST(Manutenzione, LinesAndOutcomes) {
  struct Caso {
    std::optional<std::string> passo1;
    EsitoIdentita passo2;
    std::optional<std::string> passo3;
    bool continua;
    bool passo3_eseguito;
    const char* atteso;
  };
  const Caso casi[] = {
      {std::nullopt, {EsitoIdentita::Tipo::Niente, ""}, std::nullopt, true, true, ""},
      {"libreria spostata in /d",
       {EsitoIdentita::Tipo::Niente, ""},
       std::nullopt,
       true,
       true,
       "libreria: libreria spostata in /d\n"},
      {std::nullopt,
       {EsitoIdentita::Tipo::Rapporto, "identita' aggiornata"},
       "Set List x",
       true,
       true,
       "library: identita' aggiornata\nlibrary: Set List x\n"},
      {"mosso",
       {EsitoIdentita::Tipo::Errore, "impossibile: disco pieno"},
       "mai",
       false,
       false,
       "libreria: mosso\nQuiverel Librarian could not update its library.\n\n"
       "impossibile: disco pieno\n\nYour library has NOT been touched.\n"},
  };
  for (const auto& c : casi) {
    Uscita u;
    // Records whether the third step was called at all; the output alone could not tell a skipped
    // step from one that had nothing to report.
    bool passo3 = false;
    PassiManutenzione p{[&] { return c.passo1; }, [&] { return c.passo2; },
                        [&] {
                          passo3 = true;
                          return c.passo3;
                        }};
    EXPECT_EQ(esegui_manutenzione(p, u.f), c.continua);
    EXPECT_EQ(passo3, c.passo3_eseguito);
    EXPECT_EQ(u.leggi(), c.atteso);
  }
}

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
  // The lambda writes to locals of the test by reference, which is sound because the call returns
  // only after the thread has been joined.
  auto r = su_pila_grande<int>([&]() -> Result<int, std::string> {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
    altro_thread = pthread_equal(principale, pthread_self()) == 0;
    return 42;
  });
  // The outer result tells whether the thread was created, the inner one whether the work
  // succeeded; hence the double dereference to reach 42.
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->ok());
  EXPECT_EQ(**r, 42);
  EXPECT_TRUE(altro_thread);
  // At least, not exactly: the system may grant more stack than requested.
  EXPECT_GE(pila, kPilaContesto);
}

TEST(Avvio, ContextFailureComesBack) {
  auto r =
      su_pila_grande<int>([]() -> Result<int, std::string> { return fail(std::string("broken")); });
  // A failure inside the work leaves the outer result ok, so callers have to check both levels.
  ASSERT_TRUE(r.ok());
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error(), "broken");
}

TEST(Avvio, ThreadThatCannotBeCreated) {
  // A stack larger than the address space cannot be had.
  auto r = esegui_su_pila(static_cast<size_t>(1) << 62, [] {});
  ASSERT_FALSE(r.ok());
  // `rfind` from position 0 can match only at the start, so this is a prefix test; the system's
  // own wording after it is left open.
  EXPECT_EQ(r.error().rfind("unable to create thread with 8MiB stack: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace ql::main
