/*
 * Decoding rests on one routine, next_code_point, which reads a sequence, moves the caller's
 * position past it and turns a bad sequence into U+FFFD. The validity check, the code point list
 * and the lossy conversion loop over it until the position reaches the end. The lossy conversion
 * re-encodes each result with append_utf8, so well-formed input comes out byte for byte the same.
 */
#include "core/utf8.h"

#include <cstdint>

namespace ql::core {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // Number of continuation bytes still to come. The lead supplies the top bits of cp and each
  // continuation byte adds six: E2 82 AC gives 0x2, 0x82, then 0x20AC.
  std::size_t need = 0;
  char32_t cp = 0;
  // The bounds of the second byte exclude overlong forms, surrogates and
  // values above U+10FFFF, so a sequence that passes is always valid.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes (80-BF) and the leads C0, C1 and F5-FF can start no sequence, so
    // one byte is consumed.
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= text.size()) break;
    const std::uint8_t b = byte(i);
    const std::uint8_t min = (k == 0) ? lo : std::uint8_t{0x80};
    const std::uint8_t max = (k == 0) ? hi : std::uint8_t{0xBF};
    if (b < min || b > max) break;
    cp = (cp << 6) | (b & 0x3Fu);
    if (k + 1 == need) {
      pos = i + 1;
      return cp;
    }
  }
  // i stands on the byte that did not fit, or at the end of the text, and that byte is decoded
  // afresh next time. E2 82 41 gives one replacement for two bytes, then 'A'.
  pos = i;
  return kReplacementChar;
}

void append_utf8(std::string& out, char32_t cp) {
  const auto put = [&](std::uint32_t v) { out.push_back(static_cast<char>(v)); };
  const std::uint32_t c = cp;
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

bool utf8_valid(std::string_view text) {
  static constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The call below moves pos, so the start is kept to cut out the bytes it consumed.
    const std::size_t start = pos;
    // A replacement character is either decoded from its own three bytes
    // or stands for an invalid sequence.
    if (next_code_point(text, pos) == kReplacementChar &&
        text.substr(start, pos - start) != kEncodedReplacement) {
      return false;
    }
  }
  return true;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Enough for well-formed input. Text with invalid bytes may outgrow it, since one bad byte
  // becomes three.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

std::string utf8_lossy(ByteView bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace ql::core
