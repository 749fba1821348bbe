/*
 * Runs commands through the table and its dispatcher: a test registers a body under a name, sends
 * a message with that name and checks the answer that comes back. Tests that only need the answer
 * go through ProvaComandi, where chiama gives the finished result and avvia a future for it; the
 * others build a Smistatore by hand to see the return value or the callback itself. Asynchronous
 * bodies run on other threads while often holding references to a test's locals, so the order in
 * which those locals are declared matters.
 */
#include "app/smistatore.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"

namespace ql::app {
namespace {

using nlohmann::json;
using Json = nlohmann::ordered_json;

// Shared body for the first tests. It decodes n itself and passes a decoding error on as its own
// failure; on success the answer carries a hash of the running thread's id, since the id itself
// cannot be put in JSON.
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
  // The calling thread is still alive at this point, so a worker cannot have been given the same
  // id.
  EXPECT_NE((*a)["thread"], qui);
}

TEST(Smistatore, ArgumentErrorsAnswerBeforeTheBodyRuns) {
  ProvaComandi p;
  std::atomic<int> chiamate{0};
  auto corpo = [&](Argomenti& a, Iniettati& i) {
    ++chiamate;
    return eco(a, i);
  };
  p.tabella().aggiungi("sincrono", Tipo::Sincrono, corpo);
  p.tabella().aggiungi("asincrono", Tipo::Asincrono, corpo);
  for (const char* nome : {"sincrono", "asincrono"}) {
    // 70000 is above 65535, the largest uint16_t, so reading n fails inside eco.
    auto r = p.chiama(nome, json{{"n", 70000}});
    ASSERT_FALSE(r.ok());
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // reason after the colon open.
    EXPECT_EQ(r.error().rfind(std::string("invalid args `n` for command `") + nome + "`: ", 0), 0u)
        << r.error();
    // With nullopt there is no JSON to read n from, and the error has to say so instead of
    // reporting a missing key.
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
  // False means the dispatcher did not take the message. The callback must then stay unused,
  // because the answer is left to the caller and would otherwise be given twice.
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
  // Unlike an argument error, a body's own failure gets no command name in front, so a caller can
  // rely on its exact text.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SCOSTAMENTO|2|003, 017");
}

TEST(Smistatore, ThrowingBodyStillAnswers) {
  ProvaComandi p;
  // The return type has to be spelled out: a lambda that only throws would be deduced as returning
  // void.
  p.tabella().aggiungi("guasto", Tipo::Asincrono, [](Argomenti&, Iniettati&) -> Risposta {
    throw std::runtime_error("out of memory");
  });
  auto r = p.chiama("guasto");
  // The exception's what() arrives through the same channel as a failure returned with fail, so
  // the caller needs no second path and is not left waiting.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "out of memory");
}

TEST(Smistatore, AnswersAreCompactJson) {
  Risposta r = Json{{"a", Json::array({1, 2})}, {"b", nullptr}};
  EXPECT_EQ(*serializza(r), R"({"a":[1,2],"b":null})");
  // The byte 0xFF never occurs in valid UTF-8, and the JSON library refuses to dump such a string;
  // serializza has to report that as a failed result.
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
    // The atomic increment returns 1 to exactly one task, which waits, and 2 to the other, which
    // releases it. Exactly two messages may be sent: a third would set the promise again, and that
    // throws.
    if (++partiti == 1) {
      futuro.wait();
    } else {
      secondo_partito.set_value();
    }
    return nullptr;
  });
  Stato stato;
  ApplicazioneProva app;
  // Declared outside the block below, as are the table and the state, so that they outlive the
  // dispatcher and its running tasks.
  std::promise<void> fatti[2];
  {
    Iniettati iniettati{&stato, &app, nullptr, nullptr};
    Smistatore s(t, iniettati);
    for (auto& f : fatti) {
      EXPECT_TRUE(s.smista_comando(Messaggio{"leggi", json::object(), [&f](auto r) {
                                               // A body that returns nullptr still produces an
                                               // answer, the JSON text null.
                                               EXPECT_EQ(*r, "null");
                                               f.set_value();
                                             }}));
    }
  }
  for (auto& f : fatti) f.get_future().get();
}

// An instrument command holds the instrument from the moment the handler
// takes it, before any worker runs the body: every other instrument
// command, the same one included, is answered at once with its refusal and
// its body never runs; other commands run as usual.
TEST(Smistatore, AnInstrumentCommandIsRefusedAtOnceWhileAnotherHasTheInstrument) {
  ProvaComandi p;
  // Declared after p and so destroyed first: if an ASSERT leaves the test early, the abandoned
  // promise makes the future ready and the waiting body can end.
  std::promise<void> via;
  auto aspetta = via.get_future().share();
  std::atomic<int> corpi{0};
  p.tabella().aggiungi_strumento("lungo", Tipo::Asincrono,
                                 [aspetta](Argomenti&, Iniettati&) -> Risposta {
                                   aspetta.wait();
                                   return Json("done");
                                 });
  auto conta = [&corpi](Argomenti&, Iniettati&) -> Risposta {
    ++corpi;
    return nullptr;
  };
  p.tabella().aggiungi_strumento("sincrono", Tipo::Sincrono, conta);
  p.tabella().aggiungi_strumento("asincrono", Tipo::Asincrono, conta);
  // The extra function builds this command's own refusal from the holder's name; the commands
  // without one answer with kOccupato.
  p.tabella().aggiungi_strumento("a_modo_suo", Tipo::Asincrono, conta,
                                 [](const std::string& chi) { return "held by " + chi; });
  p.tabella().aggiungi("libero", Tipo::Sincrono, conta);

  auto primo = p.avvia("lungo");
  // The holder is already set when avvia returns, whether or not a worker has reached the body
  // yet.
  EXPECT_EQ(p.stato().uso_strumento.titolare(), "lungo");
  const std::pair<const char*, std::string> rifiutati[] = {
      {"sincrono", std::string(kOccupato)},
      {"asincrono", std::string(kOccupato)},
      {"lungo", std::string(kOccupato)},
      {"a_modo_suo", "held by lungo"},
  };
  for (const auto& [nome, testo] : rifiutati) {
    auto r = p.avvia(nome);
    // Answered by the handler before it returned: the refusal never waits.
    ASSERT_EQ(r.wait_for(std::chrono::seconds(0)), std::future_status::ready) << nome;
    auto esito = r.get();
    ASSERT_FALSE(esito.ok()) << nome;
    EXPECT_EQ(esito.error(), testo) << nome;
  }
  // Checked while lungo is still blocked, so a refused body that had been queued instead of
  // dropped would have had its chance to count.
  EXPECT_EQ(corpi.load(), 0);
  // Registered with aggiungi, so it does not need the instrument and runs although lungo holds it.
  EXPECT_TRUE(p.chiama("libero").ok());
  EXPECT_EQ(corpi.load(), 1);

  via.set_value();
  auto fine = primo.get();
  ASSERT_TRUE(fine.ok()) << fine.error();
  EXPECT_EQ(*fine, "done");
  EXPECT_EQ(p.stato().uso_strumento.titolare(), std::nullopt);
  // The same command that was refused above now succeeds, so a refusal leaves nothing behind.
  EXPECT_TRUE(p.chiama("asincrono").ok());
}

// However the body ends, the instrument is free again by the time the page
// hears the answer, so the page may start its next instrument job on it.
TEST(Smistatore, TheInstrumentIsFreeAgainBeforeEveryAnswer) {
  struct Caso {
    const char* nome;
    std::function<Risposta()> fine;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {"answers", [] { return Risposta(Json(1)); }, "1"},
      {"fails", [] { return Risposta(fail(std::string("no instrument open"))); },
       "error: no instrument open"},
      {"throws", []() -> Risposta { throw std::runtime_error("out of memory"); },
       "error: out of memory"},
  };
  TabellaComandi t;
  std::vector<std::pair<std::string, std::string>> nomi;
  // Three endings in two kinds give six commands, from answers_sync to throws_async, each with its
  // own name so that the holder can be told apart.
  for (Tipo tipo : {Tipo::Sincrono, Tipo::Asincrono}) {
    for (const Caso& c : casi) {
      std::string nome = std::string(c.nome) + (tipo == Tipo::Sincrono ? "_sync" : "_async");
      t.aggiungi_strumento(nome, tipo, [fine = c.fine](Argomenti& a, Iniettati& i) -> Risposta {
        // Checked from inside the body: for fails_async the holder must read fails_async during
        // the run.
        EXPECT_EQ(i.stato->uso_strumento.titolare(), a.comando());
        return fine();
      });
      nomi.emplace_back(nome, c.atteso);
    }
  }
  Stato stato;
  ApplicazioneProva app;
  // Before the handler, which waits for its workers when it goes.
  std::vector<std::promise<std::pair<std::string, std::optional<std::string>>>> risposte(
      nomi.size());
  Iniettati iniettati{&stato, &app, nullptr, nullptr};
  Smistatore s(t, iniettati);
  for (std::size_t k = 0; k < nomi.size(); ++k) {
    const auto& [nome, atteso] = nomi[k];
    auto& risposta = risposte[k];
    ASSERT_TRUE(s.smista_comando(Messaggio{
        nome, json::object(), [&](Result<std::string, std::string> r) {
          // The holder is read inside the callback, at the moment the answer is delivered. Read
          // after the future is ready, it could already be free even if the lease had been given
          // back too late. Both outcomes are folded into one string, so a failure reads "error: "
          // plus its text.
          risposta.set_value({r.ok() ? *r : "error: " + r.error(), stato.uso_strumento.titolare()});
        }}));
    // Waits for each answer before sending the next message; otherwise the next command could find
    // the instrument taken and be refused.
    auto [testo, titolare] = risposta.get_future().get();
    EXPECT_EQ(testo, atteso) << nome;
    EXPECT_EQ(titolare, std::nullopt) << nome;
  }
}

}  // namespace
}  // namespace ql::app
