/*
 * Translates between the 64-bit tag field and its table, leaving bits without an entry untouched.
 */
#include "core/tags.h"

namespace ql::core {

std::vector<std::string_view> tag_ids(std::uint64_t tag_field) {
  std::vector<std::string_view> ids;
  for (const TagEntry& t : kTags) {
    if ((tag_field >> t.bit) & 1u) ids.push_back(t.id);
  }
  return ids;
}

std::string TagBitError::text() const {
  return "bit " + std::to_string(bit) + " fuori dal bitfield";
}

Result<void, TagBitError> set_tag_bit(std::uint64_t& tag_field, std::uint32_t bit, bool on) {
  // Checked before the shift, since shifting a 64-bit value by 64 or more is undefined.
  if (bit >= kTagFieldBits) return fail(TagBitError{bit});
  const std::uint64_t mask = std::uint64_t{1} << bit;
  tag_field = on ? (tag_field | mask) : (tag_field & ~mask);
  return {};
}

}  // namespace ql::core
