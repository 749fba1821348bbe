/*
 * Exercises Result in its success and failure states, for a value type and for void.
 */
#include "core/result.h"

#include <string>

#include <gtest/gtest.h>

namespace ql {
namespace {

// Fails on odd input, giving the tests both outcomes: 8 yields 4, 3 yields "odd".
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
  Result<void, std::string> good;
  EXPECT_TRUE(good.ok());
  Result<void, std::string> bad = fail(std::string("no"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no");
}

}  // namespace
}  // namespace ql
