#include "app/stato.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/bandiera.h"

namespace ql::app {
namespace {

TEST(Stato, StartsEmpty) {
  Stato s;
  EXPECT_TRUE(s.banco_strumento.blocca()->empty());
  EXPECT_TRUE(s.banco_lavoro.blocca()->empty());
  EXPECT_TRUE(s.cartella_aperta.blocca()->empty());
  EXPECT_TRUE(s.uid_scheda.blocca()->empty());
  EXPECT_EQ(*s.versione_scheda.blocca(), VersioneScheda::non_chiesta());
  EXPECT_TRUE(s.versione_di.blocca()->empty());
  EXPECT_EQ(s.collegamento.blocca()->get(), nullptr);
  EXPECT_TRUE(s.storia.blocca()->undo.empty());
  EXPECT_TRUE(s.storia.blocca()->redo.empty());
  EXPECT_FALSE(*s.occupato.blocca());
  EXPECT_EQ(s.uso_strumento.titolare(), std::nullopt);
}

TEST(Stato, EachMemberIsItsOwnLock) {
  Stato s;
  auto banco = s.banco_strumento.blocca();
  // Another member can be taken from another thread while one is held.
  std::thread t([&] { *s.occupato.blocca() = true; });
  t.join();
  EXPECT_TRUE(*s.occupato.blocca());
}

TEST(Stato, LockSerialisesWriters) {
  Bloccato<int> contatore;
  std::vector<std::thread> fili;
  for (int i = 0; i < 4; ++i) {
    fili.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) ++*contatore.blocca();
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_EQ(*contatore.blocca(), 40000);
}

// Threads reaching for the instrument all at once: it never has two
// holders, a refusal names the holder, and it is free once all are done.
TEST(Stato, TheInstrumentHasOneHolderAtATime) {
  UsoStrumento uso;
  std::atomic<int> dentro{0};
  std::atomic<int> massimo{0};
  std::atomic<int> prese{0};
  std::vector<std::thread> fili;
  for (int i = 0; i < 4; ++i) {
    fili.emplace_back([&, nome = "filo " + std::to_string(i)] {
      for (int k = 0; k < 2000; ++k) {
        auto tenuta = uso.prendi(nome);
        if (!tenuta.ok()) {
          EXPECT_EQ(tenuta.error().rfind("filo ", 0), 0u) << tenuta.error();
          continue;
        }
        const int ora = ++dentro;
        int visto = massimo.load();
        while (ora > visto && !massimo.compare_exchange_weak(visto, ora)) {}
        EXPECT_EQ(uso.titolare(), nome);
        --dentro;
        ++prese;
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_EQ(massimo.load(), 1);
  EXPECT_GT(prese.load(), 0);
  EXPECT_EQ(uso.titolare(), std::nullopt);
}

TEST(Stato, AMovedLeaseIsGivenBackByItsLastHolder) {
  UsoStrumento uso;
  std::optional<UsoStrumento::Tenuta> dopo;
  {
    auto tenuta = uso.prendi("leggi");
    ASSERT_TRUE(tenuta.ok());
    dopo.emplace(std::move(*tenuta));
  }
  EXPECT_EQ(uso.titolare(), "leggi");
  auto altra = uso.prendi("sincronizza");
  ASSERT_FALSE(altra.ok());
  EXPECT_EQ(altra.error(), "leggi");
  dopo.reset();
  EXPECT_EQ(uso.titolare(), std::nullopt);
  EXPECT_TRUE(uso.prendi("sincronizza").ok());
}

// A share keeps the lease under its holder's name after the holder's own
// Tenuta went; the last share gives it back. A free lease has no share to give.
TEST(Stato, TheLeaseGoesBackWithItsLastShare) {
  UsoStrumento uso;
  EXPECT_FALSE(uso.condividi());
  std::optional<UsoStrumento::Tenuta> quota, seconda;
  {
    auto tenuta = uso.prendi("programma_cambia");
    ASSERT_TRUE(tenuta.ok());
    quota = uso.condividi();
    seconda = uso.condividi();
    ASSERT_TRUE(quota && seconda);
  }
  EXPECT_EQ(uso.titolare(), "programma_cambia");
  auto rifiutata = uso.prendi("leggi");
  ASSERT_FALSE(rifiutata.ok());
  EXPECT_EQ(rifiutata.error(), "programma_cambia");
  quota.reset();
  EXPECT_EQ(uso.titolare(), "programma_cambia");
  seconda.reset();
  EXPECT_EQ(uso.titolare(), std::nullopt);
  EXPECT_TRUE(uso.prendi("leggi").ok());
}

// The window closes (Stato goes) while a run the watchdog gave up on still
// holds its share; the run ends later, on its own thread, and gives the
// share back. Under the address sanitizer a share pointing into the freed
// Stato fails here.
TEST(Stato, AShareOutlivesTheStateItWasTakenFrom) {
  auto stato = std::make_unique<Stato>();
  std::optional<UsoStrumento::Tenuta> comando;
  {
    auto presa = stato->uso_strumento.prendi("programma_cambia");
    ASSERT_TRUE(presa.ok());
    comando.emplace(std::move(*presa));
  }
  auto quota = stato->uso_strumento.condividi();
  ASSERT_TRUE(quota);
  std::promise<void> chiusa;
  std::thread corsa([quota = std::move(*quota), chiusa = chiusa.get_future()]() mutable {
    chiusa.wait();
    std::optional<UsoStrumento::Tenuta> finita(std::move(quota));
  });
  comando.reset();
  stato.reset();
  chiusa.set_value();
  corsa.join();
}

// A flag is up for one run and down however the run ends; a second run
// finds it up and changes nothing.
TEST(Stato, AFlagRaisedForARunIsLoweredOnEveryExit) {
  Bloccato<bool> bandiera;
  {
    auto alzata = BandieraAlzata::alza(bandiera);
    ASSERT_TRUE(alzata);
    EXPECT_TRUE(*bandiera.blocca());
    EXPECT_FALSE(BandieraAlzata::alza(bandiera));
    EXPECT_TRUE(*bandiera.blocca());
  }
  EXPECT_FALSE(*bandiera.blocca());
  EXPECT_THROW(
      {
        auto alzata = BandieraAlzata::alza(bandiera);
        ASSERT_TRUE(alzata);
        throw std::runtime_error("stopped");
      },
      std::runtime_error);
  EXPECT_FALSE(*bandiera.blocca());
  *bandiera.blocca() = true;
  EXPECT_FALSE(BandieraAlzata::alza(bandiera));
  EXPECT_TRUE(*bandiera.blocca());
}

}  // namespace
}  // namespace ql::app
