// The tag table: what each bit of a Program's 64-bit tag field means, and
// the two operations on tag bits. Bits 0-29 have an entry in kTags; bits
// 30-63 have none, survive every operation and are never shown as tags.
//
// Pure data and pure functions; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ql::core {

inline constexpr unsigned kTagFieldBits = 64;

struct TagEntry {
  std::string_view id;  // "type.*" names an instrument type, "attr.*" an attribute
  std::uint8_t bit;
};

// In listing order, which is ascending bit order. Bits 28 and 29 are types
// although they follow the attributes.
inline constexpr std::array<TagEntry, 30> kTags = {{
    {"type.pad", 0},         {"type.synth", 1},     {"type.ep", 2},
    {"type.lead", 3},        {"type.brass", 4},     {"type.string", 5},
    {"type.pluck", 6},       {"type.guitar", 7},    {"type.woodw", 8},
    {"type.world", 9},       {"type.organ", 10},    {"type.fx", 11},
    {"type.bass", 12},       {"type.bells", 13},    {"type.vox", 14},
    {"type.accordion", 15},  {"attr.arp", 16},      {"attr.cine", 17},
    {"attr.dst", 18},        {"attr.drone", 19},    {"attr.generative", 20},
    {"attr.soundscape", 21}, {"attr.soft", 22},     {"attr.aggressive", 23},
    {"attr.bright", 24},     {"attr.dark", 25},     {"attr.atmospheric", 26},
    {"attr.complex", 27},    {"type.sequence", 28}, {"type.modular", 29},
}};

// The ids of the set bits that have a table entry, in table order. The views
// point into kTags and stay valid for the life of the program.
std::vector<std::string_view> tag_ids(std::uint64_t tag_field);

// A bit number of 64 or more reached set_tag_bit: the caller broke its own
// check. Text: "bit 64 fuori dal bitfield".
struct TagBitError {
  std::uint32_t bit = 0;
  std::string text() const;
};

// Sets (on) or clears (off) one bit and leaves every other bit alone. Any
// bit below 64 is accepted, with or without a table entry; a larger bit
// changes nothing and is reported as TagBitError (never aborts).
Result<void, TagBitError> set_tag_bit(std::uint64_t& tag_field, std::uint32_t bit, bool on);

}  // namespace ql::core
