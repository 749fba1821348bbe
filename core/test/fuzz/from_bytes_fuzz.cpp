// Turns arbitrary bytes into Programs, and arbitrary text into names.
// A Program keeps its bytes exactly; its name is valid UTF-8; a name that
// set_name accepts reads back whole; a refused name changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/test/fuzz/check.h"
#include "core/program.h"
#include "core/utf8.h"

using ql::core::Bytes;
using ql::core::ByteView;
using ql::core::Program;
namespace core = ql::core;

namespace {

void exercise(Program p) {
  const std::string name = core::name_of(p);
  QL_FUZZ_CHECK(core::utf8_lossy(std::string_view(name)) == name);
  QL_FUZZ_CHECK(!core::compare(p, p).any());
  const Bytes id = core::identity_bytes(p);
  const Bytes snd = core::sound_bytes(p);
  QL_FUZZ_CHECK(id.size() == core::kProgramSize && snd.size() == core::kProgramSize);
  Program q = p;
  core::set_save_counter(q, core::save_counter_of(p) + 1);
  QL_FUZZ_CHECK(core::identity_bytes(q) == id);
  core::set_tags(q, ~core::tags_of(p));
  QL_FUZZ_CHECK(core::sound_bytes(q) == snd);
  QL_FUZZ_CHECK(core::compare(p, q).tags && !core::compare(p, q).sound);
  (void)core::arpeggiator_flags(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  auto direct = core::from_bytes(in);
  if (direct.ok()) {
    QL_FUZZ_CHECK(direct->to_bytes() == Bytes(in.begin(), in.end()));
    exercise(*direct);
  } else {
    QL_FUZZ_CHECK(!direct.error().text().empty());
  }

  // Most inputs are not 1276 bytes long: lay them over a valid record so
  // the accessors see arbitrary field contents too.
  Bytes record(core::kProgramSize, 0);
  // Laid from the end, so short inputs reach the name and tag fields.
  for (std::size_t i = 0; i < size; ++i) {
    record[core::kProgramSize - 1 - i % core::kProgramSize] = data[i];
  }
  record[4] = 0x55;
  record[5] = 0xCA;
  record[6] = 0x7E;
  record[7] = 0xE7;
  auto p = core::from_bytes(record);
  QL_FUZZ_CHECK(p.ok());
  exercise(*p);

  // The input as a proposed name.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Program named = *p;
  auto r = core::set_name(named, text);
  if (r.ok()) {
    QL_FUZZ_CHECK(core::name_of(named) == text);
    QL_FUZZ_CHECK(!core::compare(*p, named).sound && !core::compare(*p, named).tags);
  } else {
    QL_FUZZ_CHECK(named == *p);
    QL_FUZZ_CHECK(!r.error().empty());
  }
  return 0;
}
