/*
 * Reads and writes the fields of a Program at fixed offsets in its byte array. Untrusted bytes
 * enter through from_bytes, which settles length and format marker, so the accessors index without
 * further bounds checks. The setters change the array in place through friendship. identity_bytes
 * and sound_bytes blank fields in a copy, while compare skips the matching ranges, so a layout
 * change has to reach all three. The slot and extension helpers touch no Program.
 */
#include "core/program.h"

#include <algorithm>
#include <cstdio>

#include "core/utf8.h"

namespace ql::core {
namespace {

// Stores the least significant byte first whatever the host's byte order, matching read_u32_le:
// 0x01020304 becomes 04 03 02 01. The caller keeps at + 4 within the record.
void write_u32(std::array<std::uint8_t, kProgramSize>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Blanks bytes instead of removing them, so later offsets stay valid. No bounds check: at + n must
// not exceed b.size().
void zero(Bytes& b, std::size_t at, std::size_t n) {
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
            b.begin() + static_cast<std::ptrdiff_t>(at + n), std::uint8_t{0});
}

// Compares the half-open range [from, to), so a field's end offset can be passed as it is.
bool differs(const Program& a, const Program& b, std::size_t from, std::size_t to) {
  return !std::equal(a.bytes().begin() + static_cast<std::ptrdiff_t>(from),
                     a.bytes().begin() + static_cast<std::ptrdiff_t>(to),
                     b.bytes().begin() + static_cast<std::ptrdiff_t>(from));
}

// Characters that do not print by themselves are shown by code point so
// that the user sees exactly what was refused: control and format
// characters, separators other than the space, combining marks, private use
// and noncharacters.
bool prints_by_itself(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  // Both ends are inclusive. Some rows merge neighbouring groups: 0xD800-0xF8FF spans the
  // surrogates and the private use area after them.
  static constexpr Range kHidden[] = {
      {0x00, 0x1F},     {0x7F, 0xA0},     {0xAD, 0xAD},       {0x300, 0x36F},      {0x483, 0x489},
      {0x591, 0x5BD},   {0x600, 0x605},   {0x61C, 0x61C},     {0x6DD, 0x6DD},      {0x70F, 0x70F},
      {0x1680, 0x1680}, {0x180E, 0x180E}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},    {0x2000, 0x200F},
      {0x2028, 0x202F}, {0x205F, 0x206F}, {0x20D0, 0x20FF},   {0x3000, 0x3000},    {0x302A, 0x302F},
      {0x3099, 0x309A}, {0xD800, 0xF8FF}, {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},    {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  // The mask drops the lowest bit and everything above bit 15, so one test serves every plane:
  // 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE) return false;  // noncharacters U+xxFFFE/U+xxFFFF
  for (const Range& r : kHidden) {
    if (c >= r.lo && c <= r.hi) return false;
  }
  return true;
}

std::string quoted_char(char32_t c) {
  std::string out = "'";
  switch (c) {
    case U'\t': out += "\\t"; break;
    case U'\n': out += "\\n"; break;
    case U'\r': out += "\\r"; break;
    case U'\0': out += "\\0"; break;
    default:
      if (prints_by_itself(c)) {
        append_utf8(out, c);
      } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
        out += buf;
      }
  }
  out += "'";
  return out;
}

}  // namespace

std::string slot_text(std::uint32_t slot) {
  char buf[16];
  // Three is a minimum width; the largest 32-bit value has ten digits and still fits the buffer.
  std::snprintf(buf, sizeof buf, "%03u", static_cast<unsigned>(slot));
  return buf;
}

std::string SlotBeyondMemory::text() const {
  return "slot " + std::to_string(slot) + " oltre la memoria fisica dello strumento (massimo " +
         std::to_string(max_slot) + ")";
}

Result<Slot, SlotBeyondMemory> check_slot(std::uint32_t slot) {
  // Tested at 32 bits, before narrowing: a cast first would turn 65536 into slot 0 and accept it.
  if (slot > kMaxSlot) return fail(SlotBeyondMemory{slot, kMaxSlot});
  return static_cast<Slot>(slot);
}

// Like the other factories, sets just the fields its kind uses; the rest keep their defaults, and
// text() reads them according to kind.
ProgramError ProgramError::wrong_size(std::size_t length) {
  ProgramError e;
  e.kind = Kind::WrongSize;
  e.length = length;
  return e;
}

ProgramError ProgramError::unknown_version(std::uint32_t marker) {
  ProgramError e;
  e.kind = Kind::UnknownVersion;
  e.marker = marker;
  return e;
}

ProgramError ProgramError::version_zero() {
  ProgramError e;
  e.kind = Kind::VersionZero;
  return e;
}

ProgramError ProgramError::invalid_name(std::string message) {
  ProgramError e;
  e.kind = Kind::InvalidName;
  e.message = std::move(message);
  return e;
}

std::string ProgramError::text() const {
  switch (kind) {
    case Kind::WrongSize:
      return "a " + std::to_string(length) +
             " byte Program: we do not know this format (the only one we know is " +
             std::to_string(kProgramSize) + ")";
    case Kind::UnknownVersion: {
      char buf[48];
      std::snprintf(buf, sizeof buf, "unknown Program version: 0x%08X",
                    static_cast<unsigned>(marker));
      return buf;
    }
    case Kind::VersionZero:
      return "a version 0 Program: a withdrawn format that was never released, so it does "
             "not come from an instrument. We do not convert it: it is refused";
    case Kind::InvalidName: return "invalid name: " + message;
  }
  return {};
}

Result<Program, ProgramError> from_bytes(ByteView bytes) {
  // Must come first: the copy below writes into a fixed array and relies on this length.
  if (bytes.size() != kProgramSize) return fail(ProgramError::wrong_size(bytes.size()));
  Program p;
  std::copy(bytes.begin(), bytes.end(), p.bytes_.begin());
  const std::uint32_t marker = read_u32_le(p.bytes_, kFormatMarkerOffset);
  // Tested before the general mismatch, which would otherwise report the withdrawn format as an
  // unknown version.
  if (marker == kWithdrawnFormatMarker) return fail(ProgramError::version_zero());
  if (marker != kFormatMarker) return fail(ProgramError::unknown_version(marker));
  return p;
}

std::string name_of(const Program& p) {
  const auto* begin = p.bytes().data() + kNameOffset;
  // With no zero byte, find returns the end of the field, so a full 16-byte name needs no
  // terminator. Bytes after a first zero are not shown here, yet compare still sees them.
  const auto* end = std::find(begin, begin + kNameSize, std::uint8_t{0});
  return utf8_lossy(ByteView(begin, static_cast<std::size_t>(end - begin)));
}

Result<void, std::string> set_name(Program& p, std::string_view name) {
  std::size_t count = 0;
  char32_t refused = 0;
  bool has_refused = false;
  // Scans the whole name before anything is written, which is what keeps the Program unchanged on
  // refusal. next_code_point advances pos. Just the first refused character is remembered.
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = next_code_point(name, pos);
    ++count;
    if (!has_refused && (c < 0x20 || c > 0x7F)) {
      refused = c;
      has_refused = true;
    }
  }
  // Length wins over content: 17 characters including a tab report the count, not the tab.
  if (count > kNameSize) {
    return fail(std::to_string(count) + " caratteri, il massimo e' " + std::to_string(kNameSize));
  }
  if (has_refused) return fail("carattere non ammesso: " + quoted_char(refused));
  // Only ASCII remains, so the byte count equals the character count.
  std::fill_n(p.bytes_.begin() + kNameOffset, kNameSize, std::uint8_t{0});
  // The field was zeroed first so no old tail survives: "Pad" copied straight over "Strings" would
  // read back as "Padings".
  std::copy(name.begin(), name.end(), p.bytes_.begin() + kNameOffset);
  return {};
}

std::uint32_t save_counter_of(const Program& p) {
  // Reads the copy at the start of the record; the one at the end is not consulted.
  return read_u32_le(p.bytes(), kSaveCounterOffset);
}

void set_save_counter(Program& p, std::uint32_t value) {
  write_u32(p.bytes_, kSaveCounterOffset, value);
  write_u32(p.bytes_, kSaveCounterCopyOffset, value);
}

std::uint32_t format_marker_of(const Program& p) {
  return read_u32_le(p.bytes(), kFormatMarkerOffset);
}

std::uint64_t tags_of(const Program& p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < kTagFieldSize; ++i) {
    // Widened before the shift, because a byte promotes to int and shifts up to 56 would overflow
    // it. Bit 29 is therefore bit 5 of the field's byte 3.
    v |= static_cast<std::uint64_t>(p.bytes()[kTagFieldOffset + i]) << (8 * i);
  }
  return v;
}

void set_tags(Program& p, std::uint64_t tags) {
  for (std::size_t i = 0; i < kTagFieldSize; ++i) {
    p.bytes_[kTagFieldOffset + i] = static_cast<std::uint8_t>(tags >> (8 * i));
  }
}

std::uint8_t voicing_of(const Program& p) { return p.bytes()[kVoicingOffset]; }

std::optional<std::string_view> voicing_name(std::uint8_t voicing) {
  switch (voicing) {
    case 0: return "Single";
    case 1: return "Morph";
    case 2: return "Dual";
    case 3: return "Split";
    default: return std::nullopt;
  }
}

std::optional<std::pair<bool, bool>> arpeggiator_flags(const Program& p) {
  const std::uint8_t a = p.bytes()[kArpAOffset];
  const std::uint8_t b = p.bytes()[kArpBOffset];
  // Any other value in either byte voids the pair, so a caller never gets one flag without the
  // other.
  if (a > 1 || b > 1) return std::nullopt;
  return std::pair<bool, bool>(a == 1, b == 1);
}

Bytes identity_bytes(const Program& p) {
  // Works on an independent copy, so p keeps its counters. Programs differing only in save
  // counter, say 5 and 6, give equal bytes.
  Bytes out = p.to_bytes();
  zero(out, kSaveCounterOffset, 4);
  zero(out, kSaveCounterCopyOffset, 4);
  zero(out, kIgnoredOffset, kIgnoredSize);
  return out;
}

Bytes sound_bytes(const Program& p) {
  // Starts from identity_bytes, so whatever is blanked there is blanked here too.
  Bytes out = identity_bytes(p);
  zero(out, kNameOffset, kNameSize);
  zero(out, kTagFieldOffset, kTagFieldSize);
  return out;
}

std::string Difference::text() const {
  std::string out;
  const auto add = [&](bool flag, const char* word) {
    if (!flag) return;
    // The separator goes in only once a word is present: sound and tags give "suono + tag".
    if (!out.empty()) out += " + ";
    out += word;
  };
  add(sound, "suono");
  add(name, "nome");
  add(tags, "tag");
  return out.empty() ? "identico" : out;
}

// Compares raw bytes, not decoded values. With the current offsets, sound covers [4, 1230), [1238,
// 1246) and [1270, 1272); a field that moves must move these bounds as well.
Difference compare(const Program& a, const Program& b) {
  Difference d;
  d.name = differs(a, b, kNameOffset, kNameOffset + kNameSize);
  d.tags = differs(a, b, kTagFieldOffset, kTagFieldOffset + kTagFieldSize);
  // Sound: bytes 4 up to the counter copy, leaving out the ignored bytes,
  // the name and the tag field (which sit next to each other).
  d.sound = differs(a, b, kFormatMarkerOffset, kIgnoredOffset) ||
            differs(a, b, kIgnoredOffset + kIgnoredSize, kNameOffset) ||
            differs(a, b, kTagFieldOffset + kTagFieldSize, kSaveCounterCopyOffset);
  return d;
}

bool has_extension(const std::filesystem::path& path, std::string_view extension) {
  // Edits a copy of the text because filename() is empty for a path ending in a slash. A lone "/"
  // is kept, and its empty file name then yields false.
  std::string native = path.native();
  // "dir/a.quiverel/" names the file a.quiverel, as "dir/a.quiverel" does.
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return name_has_extension(std::filesystem::path(native).filename().native(), extension);
}

bool name_has_extension(std::string_view file, std::string_view extension) {
  if (file.empty() || file == "." || file == "..") return false;
  const std::string text = utf8_lossy(file);
  const std::size_t dot = text.rfind('.');
  // The last dot decides: "a.b.quiverel" has extension "quiverel", ".quiverel" has none.
  if (dot == std::string::npos || dot == 0) return false;
  // A view into text, which must therefore outlive it.
  const std::string_view ext = std::string_view(text).substr(dot + 1);
  // Equal lengths let the loop below index both strings with one counter.
  if (ext.size() != extension.size()) return false;
  const auto lower = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (lower(ext[i]) != lower(extension[i])) return false;
  }
  return true;
}

}  // namespace ql::core
