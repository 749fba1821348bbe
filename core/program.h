// The Program record: one sound of the instrument, exactly kProgramSize
// bytes. This module owns the record layout, the checks that turn bytes into
// a Program, the field accessors, the name rules, the identity and sound
// bytes on which every fingerprint is computed, and the comparison of two
// Programs. It also owns the slot number and its texts.
//
// Pure code: no state, no I/O; every function may be called from any thread.
// Every failure is a returned value whose text() is what the user sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/bytes.h"
#include "core/result.h"

namespace ql::core {

inline constexpr std::size_t kProgramSize = 1276;

// Field positions. The trailing fields sit relative to the end of the record.
inline constexpr std::size_t kSaveCounterOffset = 0;
inline constexpr std::size_t kFormatMarkerOffset = 4;
inline constexpr std::size_t kVoicingOffset = 152;
inline constexpr std::size_t kArpAOffset = 474;
inline constexpr std::size_t kArpBOffset = 962;
inline constexpr std::size_t kIgnoredOffset = 1230;
inline constexpr std::size_t kIgnoredSize = 8;
inline constexpr std::size_t kNameOffset = kProgramSize - 30;  // 1246
inline constexpr std::size_t kNameSize = 16;
inline constexpr std::size_t kTagFieldOffset = kProgramSize - 14;  // 1262
inline constexpr std::size_t kTagFieldSize = 8;
inline constexpr std::size_t kSaveCounterCopyOffset = kProgramSize - 4;  // 1272

inline constexpr std::uint32_t kFormatMarker = 0xE77ECA55;
// Marks a withdrawn format (version 0) that is refused, never converted.
inline constexpr std::uint32_t kWithdrawnFormatMarker = 0xCA55E77E;

// Slot numbers: 000 to kMaxSlot; slot 000 is the Default State.
using Slot = std::uint16_t;
inline constexpr Slot kMaxSlot = 499;
inline constexpr std::size_t kSlotCount = 500;

// The instrument's Set Lists are numbered 1 to kSetListCount.
inline constexpr unsigned kSetListCount = 9;

// A slot as every text shows it: decimal, zero-padded to at least three
// digits (7 -> "007", 1000 -> "1000").
std::string slot_text(std::uint32_t slot);

// A slot number above kMaxSlot arrived.
struct SlotBeyondMemory {
  std::uint32_t slot = 0;
  std::uint16_t max_slot = kMaxSlot;

  // "slot 500 oltre la memoria fisica dello strumento (massimo 499)"
  std::string text() const;
};

// The slot itself, or SlotBeyondMemory when it is above kMaxSlot.
Result<Slot, SlotBeyondMemory> check_slot(std::uint32_t slot);

struct ProgramError {
  enum class Kind { WrongSize, UnknownVersion, VersionZero, InvalidName };

  Kind kind = Kind::WrongSize;
  std::size_t length = 0;    // WrongSize: the length that arrived
  std::uint32_t marker = 0;  // UnknownVersion: the format marker found
  std::string message;       // InvalidName: the message of set_name

  static ProgramError wrong_size(std::size_t length);
  static ProgramError unknown_version(std::uint32_t marker);
  static ProgramError version_zero();
  static ProgramError invalid_name(std::string message);

  std::string text() const;
};

// A record of exactly kProgramSize bytes that passed from_bytes. A value:
// copies are independent. The only way to make one is from_bytes.
class Program {
 public:
  const std::array<std::uint8_t, kProgramSize>& bytes() const { return bytes_; }
  ByteView view() const { return ByteView(bytes_.data(), bytes_.size()); }
  Bytes to_bytes() const { return Bytes(bytes_.begin(), bytes_.end()); }

  friend bool operator==(const Program&, const Program&) = default;

 private:
  friend Result<Program, ProgramError> from_bytes(ByteView bytes);
  friend Result<void, std::string> set_name(Program& p, std::string_view name);
  friend void set_save_counter(Program& p, std::uint32_t value);
  friend void set_tags(Program& p, std::uint64_t tags);

  Program() = default;

  std::array<std::uint8_t, kProgramSize> bytes_{};
};

// Checks, in order: the length is kProgramSize (else WrongSize), then the
// format marker (kWithdrawnFormatMarker gives VersionZero, any other value
// but kFormatMarker gives UnknownVersion). The name field is not checked.
Result<Program, ProgramError> from_bytes(ByteView bytes);

// The name field up to its first zero byte (all 16 bytes when none), as
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string name_of(const Program& p);

// Sets the name: at most 16 characters, each from 0x20 to 0x7F. On refusal
// the Program is unchanged and the message says why
// ("17 caratteri, il massimo e' 16", "carattere non ammesso: '\t'").
Result<void, std::string> set_name(Program& p, std::string_view name);

std::uint32_t save_counter_of(const Program& p);
// Writes both copies of the save counter.
void set_save_counter(Program& p, std::uint32_t value);

std::uint32_t format_marker_of(const Program& p);

std::uint64_t tags_of(const Program& p);
// Writes the whole tag field; no bit is refused.
void set_tags(Program& p, std::uint64_t tags);

// The voicing byte and its name: 0 "Single", 1 "Morph", 2 "Dual",
// 3 "Split"; other values have no name.
std::uint8_t voicing_of(const Program& p);
std::optional<std::string_view> voicing_name(std::uint8_t voicing);

// (Part A on, Part B on), present only when both bytes are 0 or 1.
std::optional<std::pair<bool, bool>> arpeggiator_flags(const Program& p);

// A copy with both save counters and the ignored bytes zeroed; name and tag
// field kept. A Program's fingerprint is the SHA-256 of these bytes.
Bytes identity_bytes(const Program& p);

// identity_bytes with the name and tag field zeroed too: what Set List
// entries follow, so renaming or retagging keeps the sound fingerprint.
Bytes sound_bytes(const Program& p);

// Which parts of two Programs differ.
struct Difference {
  bool name = false;
  bool tags = false;
  bool sound = false;

  bool any() const { return name || tags || sound; }
  // "identico", or the words of the true flags in the order "suono",
  // "nome", "tag", joined by " + ".
  std::string text() const;

  friend bool operator==(const Difference&, const Difference&) = default;
};

// Symmetric. The save counters and the ignored bytes are never compared.
Difference compare(const Program& a, const Program& b);

// True when the path's file name has an extension (the text after its last
// dot; a name whose only dot is its first character has none) equal to
// `extension`, ASCII letters compared without regard to case.
bool has_extension(const std::filesystem::path& path, std::string_view extension);
// The same for a bare file name, as a folder's listing gives it: a folder
// of thousands of entries is sorted without building a path for each.
bool name_has_extension(std::string_view file, std::string_view extension);

}  // namespace ql::core
