/*
 * Checks the watchdog con_sorveglianza, which runs a job and waits for its answer up to a limit.
 * An answer in time comes back as it is; otherwise the error is built from the shared stage and
 * from the mark that the menu answer was written. A job may outlive the call that gave up on it,
 * so the tests hold jobs back with promises and let them finish later.
 */
#include "trivo/sorveglianza.h"

#include <future>

#include <gtest/gtest.h>

#include "trivo/tappa.h"

namespace ql::trivo {
namespace {

using namespace std::chrono_literals;
using Risposta = Esito<std::optional<uint16_t>>;

// Far longer than any test waits for a job that does answer.
constexpr auto kMolto = 30s;

TEST(ConSorveglianza, AJobsValueOrErrorComesBackUnchanged) {
  auto valore =
      con_sorveglianza<Risposta>([] { return Risposta(std::optional<uint16_t>(42)); }, kMolto);
  ASSERT_TRUE(valore.ok());
  EXPECT_EQ(*valore, std::optional<uint16_t>(42));

  // An error the job returns itself is passed on as it is, without the watchdog's own text.
  auto errore =
      con_sorveglianza<Risposta>([] { return Risposta(fail(std::string("P500 no"))); }, kMolto);
  ASSERT_FALSE(errore.ok());
  EXPECT_EQ(errore.error(), "P500 no");

  auto vuoto = con_sorveglianza<Esito<>>([] { return Esito<>(); }, kMolto);
  EXPECT_TRUE(vuoto.ok());
}

// A job that answers only when the test lets it, after the watchdog gave up.
struct Trattenuto {
  std::promise<void> via;
  // Must come after via, since members are initialised in order and this one takes its future from
  // it.
  std::shared_future<void> segnale{via.get_future().share()};
  // Set by the job once it has been let go, so the test can wait for it.
  std::promise<void> finito;
};

TEST(ConSorveglianza, AJobThatNeverAnswersGivesTheStageWhereItStuck) {
  struct {
    bool risposta_scritta;
    std::string_view tappa;
    std::string atteso;
  } casi[] = {
      {false, kTappaAttesaMenu,
       "TRIVO never came back. It got as far as: waiting for the port menu. \n"
       "Nothing was sent to the instrument."},
      {true, kTappaAttesaFine,
       "TRIVO never came back. It got as far as: waiting for TRIVO to finish. \n"
       "The instrument may have received the request."},
  };
  for (const auto& c : casi) {
    // Going back to the start stage also clears the mark of a written answer, so each case sets
    // its own; the mark decides the second line of the error.
    imposta_tappa(kTappaAvvio);
    if (c.risposta_scritta) segna_risposta_scritta();
    imposta_tappa(c.tappa);
    // Shared with the job, which holds its own copy of the pointer: it still uses the promises
    // after the call has returned.
    auto t = std::make_shared<Trattenuto>();
    auto finito = t->finito.get_future();
    auto r = con_sorveglianza<Risposta>(
        [t] {
          t->segnale.wait();
          t->finito.set_value();
          return Risposta(std::optional<uint16_t>(7));
        },
        100ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.atteso);
    // The late answer goes nowhere and nothing breaks.
    t->via.set_value();
    // Keeps the late job from running on into the next case.
    finito.wait();
  }
}

TEST(ConSorveglianza, AJobThatEndsWithoutAnAnswerIsReportedAtOnce) {
  // An earlier test in the same process may have left the answer marked as written. Without this
  // reset the error would say that the instrument may have received the request.
  imposta_tappa(kTappaAvvio);
  imposta_tappa(kTappaAttesaMenu);
  // The deadline is far away: only the closed channel can end this wait.
  auto r =
      con_sorveglianza<Risposta>([]() -> Risposta { throw std::runtime_error("boom"); }, kMolto);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "TRIVO never came back. It got as far as: waiting for the port menu. \n"
            "Nothing was sent to the instrument.");
}

TEST(ConSorveglianza, ALateValueNeverReachesTheNextCall) {
  auto t = std::make_shared<Trattenuto>();
  auto finito = t->finito.get_future();
  auto prima = con_sorveglianza<Risposta>(
      [t] {
        t->segnale.wait();
        t->finito.set_value();
        return Risposta(std::optional<uint16_t>(1));
      },
      50ms);
  EXPECT_FALSE(prima.ok());
  // The second job itself releases the first, so the late 1 can arrive while this call is waiting.
  // The result must still be 2, which a channel shared between calls would not ensure.
  auto seconda = con_sorveglianza<Risposta>(
      [t] {
        t->via.set_value();
        return Risposta(std::optional<uint16_t>(2));
      },
      kMolto);
  finito.wait();
  ASSERT_TRUE(seconda.ok());
  EXPECT_EQ(*seconda, std::optional<uint16_t>(2));
}

}  // namespace
}  // namespace ql::trivo
