/*
 * Pins down how Result carries either a value or an error, and how QL_TRY leaves the calling
 * function at the first failing step. A small function that fails on odd numbers feeds both the
 * direct checks and the chained ones.
 */
#include "core/result.h"

#include <string>

#include <gtest/gtest.h>

namespace ql {
namespace {

// A plain int converts to a success, while fail() marks its argument as the error.
Result<int, std::string> half(int n) {
  if (n % 2 != 0) return fail(std::string("odd"));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 4);
  auto b = half(3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "odd");
  EXPECT_EQ(b.value_or(-1), -1);
}

TEST(Result, VoidSpecialisation) {
  // With no value to carry, a default-constructed result means success.
  Result<void, std::string> good;
  EXPECT_TRUE(good.ok());
  Result<void, std::string> bad = fail(std::string("no"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no");
}

// Two fallible steps, each one line; `passi` counts the steps that ran.
Esito<> due_passi(int a, int b, int& passi) {
  // An error returns from due_passi at once, so the counter below it stays put. The halved value
  // is dropped.
  QL_TRY(half(a));
  ++passi;
  QL_TRY(half(b));
  ++passi;
  return {};
}

TEST(Result, TryReturnsTheFirstErrorAndRunsNothingAfterIt) {
  struct Case {
    int a, b;
    bool ok;
    int passi;
  };
  // In {2, 5} the first step passes and counts 1, then 5 is odd and the second count is never
  // reached.
  for (const Case& c : {Case{2, 4, true, 2}, Case{3, 4, false, 0}, Case{2, 5, false, 1}}) {
    int passi = 0;
    auto r = due_passi(c.a, c.b, passi);
    EXPECT_EQ(r.ok(), c.ok) << c.a << " " << c.b;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "odd");
    }
    EXPECT_EQ(passi, c.passi) << c.a << " " << c.b;
  }
}

// The step's error converts to the caller's own error type.
struct Errore {
  // Being explicit, this constructor shows that QL_TRY converts the error even where an implicit
  // conversion is not available.
  explicit Errore(std::string t) : testo(std::move(t)) {}
  std::string testo;
};

Result<int, Errore> con_errore_proprio(int a) {
  QL_TRY(half(a));
  return a;
}

TEST(Result, TryConvertsTheError) {
  // Yields the argument 6, not its half, since the macro only checks the step.
  EXPECT_EQ(*con_errore_proprio(6), 6);
  auto r = con_errore_proprio(5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().testo, "odd");
}

}  // namespace
}  // namespace ql
