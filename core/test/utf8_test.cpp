/*
 * Checks UTF-8 decoding in its forms: repairing text, judging it, and walking it one code point at
 * a time. The same kinds of malformed input recur, so that the functions agree on what is invalid.
 */
#include "core/utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string in, out;
  };
  // A sequence that starts well and is cut short gives one replacement, as E2 82 does. When the
  // second byte is already impossible after the first, each byte is replaced alone: E0 80 AF gives
  // three. Valid text right after a cut sequence must survive, as in the last case.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"},
      {"\x80", R},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC0\xAF", R + R},                  // overlong
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xE2\x82", R},                      // cut at the end: one replacement
      {"a\xC3", "a" + R},                   // a console chunk cut mid-character
      {"\xE2\x82"
       "x",
       R + "x"},
      {"\xF0\x9F\x8E", R},
      {"\xF0\x9F\x8E\xF0\x9F\x8E\xB9", R + "\xF0\x9F\x8E\xB9"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(std::string_view(c.in)), c.out) << c.in;
}

TEST(Utf8Valid, TellsWellFormedFromMalformed) {
  struct Case {
    std::string_view text;
    // U+FFFD is valid when it really stands in the text, so finding one in repaired output does
    // not prove that the input was malformed.
    bool valid;
  } cases[] = {
      {"", true},
      {"Warm Pad", true},
      {"caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x8E\xB9", true},
      {"\xEF\xBF\xBD", true},       // a real replacement character
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"ab\xE2\x82", false},        // cut short
      {"\x80", false},              // lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.text), c.valid) << c.text;
}

TEST(NextCodePoint, WalksEveryEncodedLength) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9";
  std::vector<char32_t> cps;
  // The loop has no step of its own: next_code_point moves `pos` past what it read, here by 1, 2,
  // 3 and 4 bytes.
  for (std::size_t pos = 0; pos < text.size();) cps.push_back(next_code_point(text, pos));
  EXPECT_EQ(cps, (std::vector<char32_t>{U'A', 0xE9, 0x20AC, 0x1F3B9}));
  std::string back;
  for (char32_t c : cps) append_utf8(back, c);
  // Encoding the code points again must restore the exact bytes.
  EXPECT_EQ(back, text);
}

TEST(CodePoints, OnePerCharacterAndPerInvalidSequence) {
  EXPECT_EQ(code_points(""), U"");
  // FF and the cut E2 82 count as one character each, giving four in all.
  EXPECT_EQ(code_points("a\xC3\xA9\xFF\xE2\x82"),
            (std::u32string{U'a', 0xE9, kReplacementChar, kReplacementChar}));
}

}  // namespace
}  // namespace ql::core
