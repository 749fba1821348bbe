/*
 * Checks that a fresh Stato holds nothing, that two members can be locked at once from different
 * threads, and that concurrent increments through Bloccato are not lost.
 */
#include "app/stato.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
}

TEST(Stato, EachMemberIsItsOwnLock) {
  Stato s;
  auto banco = s.banco_strumento.blocca();
  // Another member can be taken from another thread while one is held.
  std::thread t([&] { *s.occupato.blocca() = true; });
  // Joined while banco is still held: if the two members shared a lock, the test would hang here.
  t.join();
  EXPECT_TRUE(*s.occupato.blocca());
}

TEST(Stato, LockSerialisesWriters) {
  Bloccato<int> contatore;
  std::vector<std::thread> fili;
  for (int i = 0; i < 4; ++i) {
    fili.emplace_back([&] {
      // The temporary guard lives until the end of the statement, so reading, incrementing and
      // storing happen under one lock.
      for (int k = 0; k < 10000; ++k) ++*contatore.blocca();
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_EQ(*contatore.blocca(), 40000);
}

}  // namespace
}  // namespace ql::app
