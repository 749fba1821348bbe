// Generic text and number helpers shared by every reader and writer of
// text: line splitting, blank trimming, cutting at the first blank, the
// strict decimal and hexadecimal forms the file formats and the tools'
// outputs use, and hexadecimal digits. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.h"

namespace ql::core {

inline constexpr std::string_view kHexDigits = "0123456789abcdef";
inline constexpr std::string_view kHexDigitsUpper = "0123456789ABCDEF";

// Splits at LF, dropping one CR that ends a line; a last line without LF
// counts as a line, and an empty text has no line at all.
std::vector<std::string_view> split_lines(std::string_view text);

// Leading and trailing ASCII white space (blank, TAB, LF, CR, VT, FF) removed.
std::string_view trim_blanks(std::string_view text);

// What stands before and after the first blank (' '), or none when the
// text holds no blank.
std::optional<std::pair<std::string_view, std::string_view>> split_at_blank(std::string_view text);
// The same, but the whole text and nothing after it when it holds no blank.
std::pair<std::string_view, std::string_view> cut_at_blank(std::string_view text);

// Strict decimal forms: an optional sign as stated, then one or more
// digits, nothing else, no overflow.
std::optional<std::int64_t> parse_i64(std::string_view text);   // "+" or "-"
std::optional<std::uint64_t> parse_u64(std::string_view text);  // optional "+"
std::optional<std::uint32_t> parse_u32(std::string_view text);  // optional "+"
std::optional<std::uint16_t> parse_u16(std::string_view text);  // optional "+"
std::optional<std::uint8_t> parse_u8(std::string_view text);    // optional "+"
// Hexadecimal digits of either case, optional "+".
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);

// The value of one hexadecimal digit of either case, or -1.
int hex_value(char c);

// Appends two lower-case hexadecimal digits per byte, high nibble first.
void append_hex(ByteView bytes, std::string& text);

// "0x" and at least eight upper-case hexadecimal digits: how addresses are shown.
std::string hex_address(std::uint64_t value);

// How many characters of something the user typed or sent an answer quotes
// back: enough to recognise it, never the whole of a text of any size.
inline constexpr std::size_t kEchoedTextMax = 100;

// The text as UTF-8 (invalid sequences replaced) when it holds at most
// `max_chars` code points; otherwise its first `max_chars` - 1 and "…".
std::string bounded_text(std::string_view text, std::size_t max_chars = kEchoedTextMax);

}  // namespace ql::core
