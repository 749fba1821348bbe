// UTF-8 helpers of the Program model: lossy decoding (every invalid
// sequence becomes U+FFFD, one per maximal invalid subpart) and walking the
// code points of a text. Pure; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace ql::core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An invalid
// sequence yields kReplacementChar and advances past its maximal subpart
// (at least one byte). `pos` must be below text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// True when the text is well-formed UTF-8 (no overlong form, surrogate or
// code point beyond U+10FFFF).
bool utf8_valid(std::string_view text);

// The code points of the text, each invalid sequence one kReplacementChar.
std::u32string code_points(std::string_view text);

// The bytes as UTF-8 text with every invalid sequence replaced.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(ByteView bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace ql::core
