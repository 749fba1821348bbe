/*
 * Fixes the edge behaviour of the text helpers: line endings, strict number forms, blanks,
 * hexadecimal digits and shortened quotations. Inputs lie mostly at or just past a limit.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace ql::core {
namespace {

TEST(Text, AppendHex) {
  // The text starts non-empty to show that digits are appended; an empty view then adds nothing.
  std::string t = "x";
  const std::uint8_t b[] = {0x00, 0xAB, 0xFF};
  append_hex(b, t);
  EXPECT_EQ(t, "x00abff");
  append_hex({}, t);
  EXPECT_EQ(t, "x00abff");
}

TEST(Text, LinesDropOneEndingCr) {
  // "b\r\r" loses one CR and keeps the other, and the two LFs in a row enclose an empty line. The
  // final "c" counts without an LF, whereas the LF ending "solo\n" opens no further line.
  const auto r = split_lines("a\r\nb\r\r\n\nc");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], "a");
  EXPECT_EQ(r[1], "b\r");
  EXPECT_EQ(r[2], "");
  EXPECT_EQ(r[3], "c");
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("solo\n").size(), 1u);
}

TEST(Text, StrictNumbers) {
  EXPECT_EQ(parse_i64("-5"), -5);
  EXPECT_EQ(parse_i64("+5"), 5);
  // The lowest value has a magnitude one above the positive maximum, so it is accepted only with
  // the minus sign.
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_i64("9223372036854775808"));
  for (const char* bad : {"", "+", "-", "+-1", "--1", " 1", "1 ", "0x1", "1a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_i64(bad));
  }
  EXPECT_EQ(parse_u16("+7"), 7);
  // Leading zeros do not select octal: "0500" is 500.
  EXPECT_EQ(parse_u16("0500"), 500);
  EXPECT_FALSE(parse_u16("65536"));
  EXPECT_FALSE(parse_u16("-1"));
  EXPECT_FALSE(parse_u16("++1"));
  EXPECT_EQ(parse_hex_u32("+00FF"), 0xFFu);
  EXPECT_FALSE(parse_hex_u32("100000000"));
  EXPECT_FALSE(parse_hex_u32("0x1"));
  EXPECT_EQ(parse_u8("255"), 255);
  EXPECT_FALSE(parse_u8("256"));
}

TEST(Text, TrimBlanks) {
  EXPECT_EQ(trim_blanks(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(trim_blanks(" \t "), "");
  EXPECT_EQ(trim_blanks(""), "");
  EXPECT_EQ(trim_blanks("\xC2\xA0x"), "\xC2\xA0x");  // only ASCII white space
}

TEST(Text, SplitAtBlank) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  };
  // Only the first blank splits, so later ones stay in the value. A blank at either end gives an
  // empty part, which differs from having no blank at all; a TAB does not split.
  const Case cases[] = {
      {"key value with blanks", std::pair{"key", "value with blanks"}},
      {"key ", std::pair{"key", ""}},
      {" value", std::pair{"", "value"}},
      {"key\tvalue", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_at_blank(c.text), c.parts) << c.text;
  using Parts = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(cut_at_blank("key value"), Parts("key", "value"));
  EXPECT_EQ(cut_at_blank("key"), Parts("key", ""));
}

TEST(Text, HexDigitsAndAddresses) {
  EXPECT_EQ(hex_value('0'), 0);
  EXPECT_EQ(hex_value('a'), 10);
  EXPECT_EQ(hex_value('F'), 15);
  // Most of these are the direct neighbours of the three digit ranges, such as '/' and ':' around
  // '0' to '9'.
  for (char c : {'g', 'G', ' ', 'x', '/', ':', '@', '`'}) EXPECT_EQ(hex_value(c), -1) << c;
  EXPECT_EQ(hex_address(0x0800C000), "0x0800C000");
  // Eight digits are a minimum: small values are padded, and a nine-digit one is not cut.
  EXPECT_EQ(hex_address(0x1F), "0x0000001F");
  EXPECT_EQ(hex_address(0x123456789ULL), "0x123456789");
}

// Quoted back whole up to the bound, else cut on a character's edge with
// the ellipsis taking the last place; bytes that are no UTF-8 are replaced.
TEST(Text, BoundedText) {
  // The limit counts characters and includes the ellipsis: 5000 slashes become 99 and "…", 100 in
  // all. Six two-byte letters are cut after the fourth, never inside one. A limit of 0 leaves no
  // room even for the ellipsis.
  const struct {
    std::string text;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"", 5, ""},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\u2026"},
      {"\u00e8\u00e8\u00e8\u00e8\u00e8\u00e8", 5, "\u00e8\u00e8\u00e8\u00e8\u2026"},
      {"ab\xff", 5, "ab\uFFFD"},
      {"abc", 0, ""},
      {std::string(5000, '/'), kEchoedTextMax, std::string(99, '/') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(bounded_text(c.text, c.max), c.out) << c.text.substr(0, 9);
}

}  // namespace
}  // namespace ql::core
