/*
 * Builds the emulator's memory from one splitmix64 stream. The generator passes by reference
 * through the record, name and tag steps, so the number and order of draws shape the result: one
 * draw more or less changes the bytes that follow, in this slot and in later ones. Empty slots
 * skip the name and tag draws. The calibration values come from their arguments alone.
 */
#include "testing/emulator/bank.h"

#include <string>

#include "core/tags.h"

namespace ql::testing {
namespace {

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t state_;
};

constexpr const char* kWords[] = {
    "Warm",  "Glass", "Dusty", "Bright", "Deep",  "Hollow", "Velvet", "Iron",
    "Pad",   "Lead",  "Bass",  "Keys",   "Choir", "Drone",  "Pluck",  "Bells",
    "Night", "Solar", "Rust",  "Amber",  "Mist",  "Tidal",  "Quartz", "Ember",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

void put_u32(Record& r, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    r[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u64(Record& r, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    r[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string name_for(Rng& rng, std::uint16_t slot) {
  std::string name = kWords[rng.below(kWordCount)];
  name += ' ';
  name += kWords[rng.below(kWordCount)];
  switch (rng.below(4)) {
    case 0: name += ' ' + std::to_string(slot); break;
    case 1: name += " ~"; break;  // punctuation is allowed in names too
    default: break;
  }
  if (rng.below(9) == 0) name = (name + " Extended Mix").substr(0, core::kNameSize);
  return name.substr(0, core::kNameSize);
}

std::uint64_t tags_for(Rng& rng) {
  std::uint64_t tags = 0;
  const std::uint32_t count = rng.below(4);
  // A tag drawn twice sets the same bit again, so a count of 3 can leave one, two or three tags.
  for (std::uint32_t i = 0; i < count; ++i) {
    tags |= std::uint64_t{1} << core::kTags[rng.below(core::kTags.size())].bit;
  }
  return tags;
}

Record make_record(Rng& rng, std::uint16_t slot, bool empty) {
  Record r;
  // The random filler goes in first and the fields with rules of their own are written over it;
  // the other order would destroy them.
  for (auto& b : r) b = static_cast<std::uint8_t>(rng.next());
  const std::uint32_t counter = rng.below(5000);
  put_u32(r, core::kSaveCounterOffset, counter);
  put_u32(r, core::kSaveCounterCopyOffset, counter);
  put_u32(r, core::kFormatMarkerOffset, core::kFormatMarker);
  r[core::kVoicingOffset] = static_cast<std::uint8_t>(rng.below(4));
  r[core::kArpAOffset] = static_cast<std::uint8_t>(rng.below(2));
  r[core::kArpBOffset] = static_cast<std::uint8_t>(rng.below(2));
  for (std::size_t i = 0; i < core::kNameSize; ++i) r[core::kNameOffset + i] = 0;
  put_u64(r, core::kTagFieldOffset, 0);
  if (empty) return r;
  const std::string name = name_for(rng, slot);
  // The field was zeroed above, so a shorter name ends in zeros, while one of kNameSize bytes
  // fills it with no zero after.
  for (std::size_t i = 0; i < name.size(); ++i) {
    r[core::kNameOffset + i] = static_cast<std::uint8_t>(name[i]);
  }
  put_u64(r, core::kTagFieldOffset, tags_for(rng));
  return r;
}

}  // namespace

std::vector<Record> make_bank(std::uint64_t seed) {
  Rng rng(seed);
  std::vector<Record> bank;
  bank.reserve(core::kSlotCount);
  for (std::uint16_t slot = 0; slot < core::kSlotCount; ++slot) {
    // Slot 0 fails the first test and so makes no draw here.
    const bool empty = slot != 0 && rng.below(11) == 0;
    bank.push_back(make_record(rng, slot, empty));
  }
  return bank;
}

std::array<float, 6> calibration_for(std::uint8_t voice, std::uint8_t part, std::uint8_t index) {
  // Multiples of 1/64 and 1/1024 are exact in f32 at these magnitudes.
  const float base = static_cast<float>(voice) + static_cast<float>(part) / 8.0f;
  // Voice 2, part 4, index 32 give base 2.5 and step 0.5, so the answer is 1.5, 2.5, -1.25,
  // 0.03125, 0.5, 0.03125.
  const float step = static_cast<float>(index) / 64.0f;
  return {1.0f + step, base, -base / 2.0f, step / 16.0f, 0.5f, static_cast<float>(index) / 1024.0f};
}

}  // namespace ql::testing
