// Parses arbitrary payloads as instrument replies. A reply must print, keep
// its limits, and not change when bytes beyond what its kind needs follow.
#include <cstddef>
#include <cstdint>

#include "core/messages.h"
#include "core/test/fuzz/check.h"

using ql::core::Bytes;
using ql::core::ByteView;
using ql::core::Reply;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  auto reply = ql::core::parse_reply(in);
  if (!reply.ok()) {
    QL_FUZZ_CHECK(!reply.error().text().empty());
    return 0;
  }
  if (const auto* d = reply->get_if<Reply::ProgramData>()) {
    QL_FUZZ_CHECK(d->data.size() <= ql::core::kMaxBlock);
    QL_FUZZ_CHECK(d->data.size() + 2 <= size);
  }
  const std::string text = ql::core::reply_text(*reply);
  QL_FUZZ_CHECK(text.rfind(ql::core::reply_name(*reply), 0) == 0);

  Bytes longer(in.begin(), in.end());
  longer.push_back(0x5A);
  auto same = ql::core::parse_reply(longer);
  QL_FUZZ_CHECK(same.ok() && same->kind.index() == reply->kind.index());
  QL_FUZZ_CHECK(ql::core::reply_text(*same) == text);
  return 0;
}
