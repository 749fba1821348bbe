/*
 * Implements the text helpers as single passes over string views. The unsigned parsers share one
 * template, and the signed one adds its own sign and range handling on top of it. Functions that
 * split or trim return views into the caller's text, so that text must outlive the results.
 */
#include "core/text.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "core/utf8.h"

namespace ql::core {
namespace {

// T sets the range: "256" fails for an 8-bit type and passes for a 16-bit one. A minus sign is
// refused by the digit scan.
template <class T>
std::optional<T> parse_unsigned(std::string_view t, int base) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    const bool digit = base == 16 ? hex_value(c) >= 0 : (c >= '0' && c <= '9');
    if (!digit) return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // After the scan above, overflow is the one failure left for from_chars to report.
  if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::string_view trim_blanks(std::string_view t) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const std::size_t begin = t.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = t.find_last_not_of(kBlanks);
  // `end` is the index of the last kept character, hence the + 1: for " a b " it is 3 with begin
  // 1, giving length 3.
  return t.substr(begin, end - begin + 1);
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_blank(std::string_view t) {
  const std::size_t blank = t.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  // When the blank is the last character, blank + 1 equals the size, which substr allows and
  // answers with an empty view.
  return std::pair{t.substr(0, blank), t.substr(blank + 1)};
}

std::pair<std::string_view, std::string_view> cut_at_blank(std::string_view t) {
  return split_at_blank(t).value_or(std::pair{t, std::string_view{}});
}

std::optional<std::int64_t> parse_i64(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // parse_unsigned accepts a '+' of its own, so without this test "-+1" would pass as -1.
  if (t.empty() || t.front() == '+') return std::nullopt;
  const auto magnitude = parse_unsigned<std::uint64_t>(t, 10);
  if (!magnitude) return std::nullopt;
  // Widened to unsigned so that kMax + 1, the magnitude of the lowest value, can be formed without
  // overflow.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    // Returned directly, because this magnitude has no positive int64 counterpart to negate.
    if (*magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint64_t> parse_u64(std::string_view t) {
  return parse_unsigned<std::uint64_t>(t, 10);
}
std::optional<std::uint32_t> parse_u32(std::string_view t) {
  return parse_unsigned<std::uint32_t>(t, 10);
}
std::optional<std::uint16_t> parse_u16(std::string_view t) {
  return parse_unsigned<std::uint16_t>(t, 10);
}
std::optional<std::uint8_t> parse_u8(std::string_view t) {
  return parse_unsigned<std::uint8_t>(t, 10);
}
std::optional<std::uint32_t> parse_hex_u32(std::string_view t) {
  return parse_unsigned<std::uint32_t>(t, 16);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_hex(ByteView bytes, std::string& text) {
  for (std::uint8_t b : bytes) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
}

std::string hex_address(std::uint64_t value) {
  char buf[32];
  // At most 2 + 16 characters and the terminator are written, well within the buffer.
  std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(value));
  return buf;
}

// Decodes no further than the limit, however long the text is. For "abcdef" with a limit of 5,
// `cut` becomes 4 once four characters are read; a sixth character remains after five, so "abcd…"
// is returned. With exactly five the loop ends first and the text is kept whole.
std::string bounded_text(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  std::size_t chars = 0;
  std::size_t cut = 0;  // where the kept part ends once the text proves too long
  while (pos < text.size()) {
    // Remembers the place one character before the limit, leaving room for the ellipsis. With a
    // limit of 0 this never matches and `cut` stays 0.
    if (chars + 1 == max_chars) cut = pos;
    if (chars == max_chars) {
      std::string out = utf8_lossy(text.substr(0, cut));
      if (max_chars > 0) out += "\u2026";
      return out;
    }
    (void)next_code_point(text, pos);
    ++chars;
  }
  return utf8_lossy(text);
}

}  // namespace ql::core
