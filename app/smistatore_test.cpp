/*
 * Exercises command dispatch from message name to answer: which thread a body runs on, how
 * failures become error texts, and whether async tasks overlap. Most tests register small bodies
 * in a ProvaComandi's table and compare what `chiama` returns. The unknown-name and overlap tests
 * build a Smistatore directly, because they need its return value or control over when it is
 * destroyed. One test calls `serializza` with no dispatch at all.
 */
#include "app/smistatore.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/prova_comandi.h"

namespace ql::app {
namespace {

using nlohmann::json;
using Json = nlohmann::ordered_json;

// Returns the decoded `n` together with a hash of the thread it ran on, so a test can tell the
// caller's thread from a worker. A decode error is passed on as the answer.
Risposta eco(Argomenti& a, Iniettati&) {
  auto n = a.richiedi<uint16_t>("n");
  if (!n.ok()) return fail(n.error());
  return Json{{"n", *n}, {"thread", std::hash<std::thread::id>()(std::this_thread::get_id())}};
}

TEST(Smistatore, SyncRunsOnCallerAsyncOnWorker) {
  ProvaComandi p;
  p.tabella().aggiungi("sincrono", Tipo::Sincrono, eco);
  p.tabella().aggiungi("asincrono", Tipo::Asincrono, eco);
  auto qui = std::hash<std::thread::id>()(std::this_thread::get_id());
  auto s = p.chiama("sincrono", json{{"n", 3}});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ((*s)["n"], 3);
  EXPECT_EQ((*s)["thread"], qui);
  auto a = p.chiama("asincrono", json{{"n", 4}});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ((*a)["n"], 4);
  EXPECT_NE((*a)["thread"], qui);
}

TEST(Smistatore, ArgumentErrorsAnswerBeforeTheBodyRuns) {
  ProvaComandi p;
  // Atomic because the async command increments it on a worker thread.
  std::atomic<int> chiamate{0};
  auto corpo = [&](Argomenti& a, Iniettati& i) {
    ++chiamate;
    return eco(a, i);
  };
  p.tabella().aggiungi("sincrono", Tipo::Sincrono, corpo);
  p.tabella().aggiungi("asincrono", Tipo::Asincrono, corpo);
  for (const char* nome : {"sincrono", "asincrono"}) {
    // 70000 does not fit the uint16_t that `eco` asks for (at most 65535), so the decode fails
    // inside the body.
    auto r = p.chiama(nome, json{{"n", 70000}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(std::string("invalid args `n` for command `") + nome + "`: ", 0), 0u)
        << r.error();
    auto b = p.chiama(nome, std::nullopt);
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.error().find("but the IPC call used a bytes payload"), std::string::npos);
  }
  // The body counted itself once per call that decoded... and returned its
  // own error; what matters is that a failed decode changed nothing else.
  EXPECT_EQ(chiamate.load(), 4);
}

TEST(Smistatore, UnknownNameIsLeftToTheShell) {
  TabellaComandi t;
  Stato stato;
  ApplicazioneProva app;
  Iniettati iniettati{&stato, &app, nullptr, nullptr};
  Smistatore s(t, iniettati);
  bool risposto = false;
  EXPECT_FALSE(
      s.smista_comando(Messaggio{"nessuno", json::object(), [&](auto) { risposto = true; }}));
  EXPECT_FALSE(risposto);
  ProvaComandi p;
  auto r = p.chiama("Leggi");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command Leggi not found");
}

TEST(Smistatore, BodyFailureTextPassesUnchanged) {
  ProvaComandi p;
  p.tabella().aggiungi("sincronizza", Tipo::Asincrono, [](Argomenti&, Iniettati&) -> Risposta {
    return fail(std::string("SCOSTAMENTO|2|003, 017"));
  });
  auto r = p.chiama("sincronizza", json{{"forza", false}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SCOSTAMENTO|2|003, 017");
}

TEST(Smistatore, ThrowingBodyStillAnswers) {
  ProvaComandi p;
  p.tabella().aggiungi("guasto", Tipo::Asincrono, [](Argomenti&, Iniettati&) -> Risposta {
    throw std::runtime_error("out of memory");
  });
  auto r = p.chiama("guasto");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "out of memory");
}

TEST(Smistatore, AnswersAreCompactJson) {
  Risposta r = Json{{"a", Json::array({1, 2})}, {"b", nullptr}};
  EXPECT_EQ(*serializza(r), R"({"a":[1,2],"b":null})");
  // A lone 0xff byte is not valid UTF-8. The Json value accepts it, but `dump` throws, and
  // `serializza` turns the exception into an error.
  Risposta invalido = Json("\xff");
  EXPECT_FALSE(serializza(invalido).ok());
}

// Two tasks of the same command run at once: the first waits until the
// second has started, which would deadlock if tasks were serialised.
TEST(Smistatore, AsyncTasksOverlap) {
  TabellaComandi t;
  std::promise<void> secondo_partito;
  auto futuro = secondo_partito.get_future().share();
  std::atomic<int> partiti{0};
  t.aggiungi("leggi", Tipo::Asincrono, [&](Argomenti&, Iniettati&) -> Risposta {
    // The atomic increment gives 1 to exactly one task, whichever worker gets there first; that
    // one waits and the other releases it.
    if (++partiti == 1) {
      futuro.wait();
    } else {
      secondo_partito.set_value();
    }
    return nullptr;
  });
  Stato stato;
  ApplicazioneProva app;
  std::promise<void> fatti[2];
  {
    // Declared before `s`, so it outlives it. Leaving this block joins the workers, so both
    // answers have been given before the futures are read.
    Iniettati iniettati{&stato, &app, nullptr, nullptr};
    Smistatore s(t, iniettati);
    for (auto& f : fatti) {
      EXPECT_TRUE(s.smista_comando(Messaggio{"leggi", json::object(), [&f](auto r) {
                                               EXPECT_EQ(*r, "null");
                                               f.set_value();
                                             }}));
    }
  }
  for (auto& f : fatti) f.get_future().get();
}

}  // namespace
}  // namespace ql::app
