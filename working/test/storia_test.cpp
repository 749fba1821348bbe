/*
 * Checks the undo and redo history of the working bank. A step is recorded with its description
 * and the slots it will touch before the bank is changed; undoing or redoing it then restores
 * those slots and moves the step to the other stack. The tests cover entries that appear or
 * vanish, empty stacks, the limit on steps and the emptying of both stacks.
 */
#include "working/storia.h"

#include <gtest/gtest.h>

#include "testing/supporto/programmi.h"

namespace ql::working {
namespace {

using ql::prova::banco;
using ql::prova::programma;

TEST(Storia, UndoAndRedoRestoreCreatedAndRemovedEntries) {
  app::Banco lavoro = banco({1, 2});
  app::Storia storia;
  const uint16_t slot[] = {2, 3};
  // Must come before the edits, while the old entries are still there. Slot 3 is empty at this
  // point, so undoing has to remove its entry, not just restore slot 2.
  registra_passo(storia, lavoro, "move N2 to 003", slot);
  lavoro.erase(2);
  lavoro.insert_or_assign(3, programma("N2", 2));
  const app::Banco dopo = lavoro;

  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  EXPECT_EQ(lavoro, banco({1, 2}));
  ASSERT_EQ(storia.redo.size(), 1u);
  EXPECT_EQ(storia.redo.back().descrizione, "move N2 to 003");

  ASSERT_TRUE(rifai_passo(storia, lavoro).ok());
  EXPECT_EQ(lavoro, dopo);
  EXPECT_TRUE(storia.redo.empty());
  EXPECT_EQ(storia.undo.size(), 1u);
}

TEST(Storia, EmptyStacksRefuseAndChangeNothing) {
  app::Banco lavoro = banco({1});
  app::Storia storia;
  auto u = annulla_passo(storia, lavoro);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error(), "nothing to undo");
  auto r = rifai_passo(storia, lavoro);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "nothing to redo");
  EXPECT_EQ(lavoro, banco({1}));
}

TEST(Storia, SixtyStepsAtMostAndOldestDroppedFirst) {
  app::Banco lavoro = banco({1});
  app::Storia storia;
  const uint16_t slot[] = {1};
  for (int i = 0; i < 61; ++i) registra_passo(storia, lavoro, "step " + std::to_string(i), slot);
  ASSERT_EQ(storia.undo.size(), kPassiMassimi);
  // Steps 0 to 60 are 61, one over the limit, so "step 0" is dropped.
  EXPECT_EQ(storia.undo.front().descrizione, "step 1");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(rifai_passo(storia, lavoro).ok());
  // Ten steps went to redo and back without any being lost.
  EXPECT_EQ(storia.undo.size(), 60u);
  EXPECT_TRUE(storia.redo.empty());
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  EXPECT_FALSE(annulla_passo(storia, lavoro).ok());
}

TEST(Storia, NewStepEmptiesRedoAndClearingEmptiesBoth) {
  app::Banco lavoro = banco({1});
  app::Storia storia;
  const uint16_t slot[] = {1};
  registra_passo(storia, lavoro, "a", slot);
  ASSERT_TRUE(annulla_passo(storia, lavoro).ok());
  registra_passo(storia, lavoro, "b", slot);
  EXPECT_TRUE(storia.redo.empty());
  svuota_storia(storia);
  EXPECT_TRUE(storia.undo.empty());
  EXPECT_TRUE(storia.redo.empty());
}

}  // namespace
}  // namespace ql::working
