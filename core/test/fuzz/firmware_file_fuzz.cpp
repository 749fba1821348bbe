// Parses arbitrary bytes as a firmware update file. A file that passes is
// tiled exactly by its records, every record lies in the window, no two
// overlap, and the totals agree with the records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/firmware_file.h"
#include "core/test/fuzz/check.h"

using ql::core::ByteView;
namespace core = ql::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto img = core::parse_firmware_file(ByteView(data, size));
  if (!img.ok()) {
    QL_FUZZ_CHECK(!img.error().text().empty());
    return 0;
  }
  QL_FUZZ_CHECK(!img->records.empty());
  std::uint64_t at = 0, total = 0, pieces = 0, highest = 0;
  std::uint32_t lowest = UINT32_MAX;
  for (const core::FirmwareRecord& r : img->records) {
    QL_FUZZ_CHECK(r.data_offset == at + core::kFirmwareRecordHeader);
    QL_FUZZ_CHECK(r.command == core::kFirmwareCommandWrite);
    QL_FUZZ_CHECK(core::in_firmware_window(r.address, r.length));
    at = r.data_offset + r.length;
    total += r.length;
    pieces += (r.length + 31) / 32;
    highest = std::max<std::uint64_t>(highest, std::uint64_t{r.address} + r.length);
    lowest = std::min(lowest, r.address);
  }
  QL_FUZZ_CHECK(at == size);
  QL_FUZZ_CHECK(total == img->total_bytes && pieces == img->pieces);
  QL_FUZZ_CHECK(highest == img->highest_end && lowest == img->lowest_address);

  // Records that write something never share a byte. (An empty record
  // writes nothing; where it lands among the others is not checked here.)
  std::vector<core::FirmwareRecord> sorted;
  for (const core::FirmwareRecord& r : img->records) {
    if (r.length > 0) sorted.push_back(r);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.address < b.address; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const core::FirmwareRecord& before = sorted[i - 1];
    QL_FUZZ_CHECK(sorted[i].address >= std::uint64_t{before.address} + before.length);
  }
  return 0;
}
