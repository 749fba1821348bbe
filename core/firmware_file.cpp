/*
 * Turns the bytes of an update file into checked records and totals, or into the first error met.
 * parse_firmware_file walks the file to collect the records, sorts their numbers by address to
 * look for overlaps, then adds up the totals. The walk must come first: the later steps rely on
 * there being at least one record and on each one lying inside the file and the window.
 */
#include "core/firmware_file.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace ql::core {
namespace {}  // namespace

FirmwareFileError FirmwareFileError::empty() { return FirmwareFileError{}; }

FirmwareFileError FirmwareFileError::truncated(std::size_t record, std::uint64_t needed,
                                               std::uint64_t present) {
  FirmwareFileError e;
  e.kind = Kind::Truncated;
  e.record = record;
  e.needed = needed;
  e.present = present;
  return e;
}

FirmwareFileError FirmwareFileError::unknown_command(std::size_t record, std::uint8_t command) {
  FirmwareFileError e;
  e.kind = Kind::UnknownCommand;
  e.record = record;
  e.command = command;
  return e;
}

FirmwareFileError FirmwareFileError::outside_window(std::size_t record, std::uint32_t address,
                                                    std::uint32_t length) {
  FirmwareFileError e;
  e.kind = Kind::OutsideWindow;
  e.record = record;
  e.address = address;
  e.length = length;
  return e;
}

FirmwareFileError FirmwareFileError::overlap(std::size_t first, std::size_t second) {
  FirmwareFileError e;
  e.kind = Kind::Overlap;
  e.record = first;
  e.second = second;
  return e;
}

std::string FirmwareFileError::text() const {
  const auto n = [](auto v) { return std::to_string(v); };
  switch (kind) {
    case Kind::Empty: return "the file is empty";
    case Kind::Truncated:
      return "the file ends halfway through record " + n(record) + ": " + n(needed) +
             " bytes are needed, " + n(present) + " are there";
    case Kind::UnknownCommand:
      return "record " + n(record) + " has command " + n(command) +
             ", which we do not know: this file is not a valid update for this instrument";
    case Kind::OutsideWindow:
      return "record " + n(record) + " writes " + n(length) + " bytes at " + hex_address(address) +
             ", outside the " + hex_address(kFirmwareWindowStart) + "-" +
             hex_address(kFirmwareWindowLast) +
             " window. Below it lives the code that receives the update";
    case Kind::Overlap: return "records " + n(record) + " and " + n(second) + " overlap";
  }
  return {};
}

Result<FirmwareImage, FirmwareFileError> parse_firmware_file(ByteView file) {
  if (file.empty()) return fail(FirmwareFileError::empty());
  FirmwareImage image;
  const std::size_t size = file.size();
  std::size_t p = 0;
  for (std::size_t r = 0; p < size; ++r) {
    // p < size holds here, so the subtraction cannot wrap. A tail of 5 bytes is Truncated (9
    // needed, 5 present) whatever its command byte says.
    if (size - p < kFirmwareRecordHeader) {
      return fail(FirmwareFileError::truncated(r, kFirmwareRecordHeader, size - p));
    }
    const std::uint8_t command = file[p];
    if (command != kFirmwareCommandWrite) {
      return fail(FirmwareFileError::unknown_command(r, command));
    }
    const std::uint32_t address = read_u32_le(file, p + 1);
    const std::uint32_t length = read_u32_le(file, p + 5);
    // Leaves the header out, so the error for missing data counts data bytes alone.
    const std::size_t rest = size - p - kFirmwareRecordHeader;
    if (rest < length) return fail(FirmwareFileError::truncated(r, length, rest));
    if (!in_firmware_window(address, length)) {
      return fail(FirmwareFileError::outside_window(r, address, length));
    }
    image.records.push_back(FirmwareRecord{p + kFirmwareRecordHeader, address, length, command});
    // rest >= length keeps p at or below size. A 32 byte record at offset 0 has its data at 9 and
    // is followed by the next record at 41.
    p += kFirmwareRecordHeader + length;
  }

  std::vector<std::size_t> order(image.records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts record numbers rather than records, so image.records stays in file order and an overlap
  // can be reported by position in the file.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return image.records[a].address < image.records[b].address;
  });
  // Checking neighbours is enough: a record that reaches into any later one also reaches into the
  // next, which starts no higher. Records that only touch are accepted.
  for (std::size_t i = 1; i < order.size(); ++i) {
    const FirmwareRecord& first = image.records[order[i - 1]];
    const FirmwareRecord& second = image.records[order[i]];
    if (second.address < static_cast<std::uint64_t>(first.address) + first.length) {
      return fail(FirmwareFileError::overlap(order[i - 1], order[i]));
    }
  }

  // A file that is not empty has given at least one record by now. If this started from the
  // default 0, std::min below would leave it at 0.
  image.lowest_address = image.records.front().address;
  for (std::size_t i = 0; i < image.records.size(); ++i) {
    const FirmwareRecord& rec = image.records[i];
    if (rec.length % kFirmwarePieceSize != 0) image.uneven.push_back(i);
    image.total_bytes += rec.length;
    image.highest_end =
        std::max(image.highest_end, static_cast<std::uint64_t>(rec.address) + rec.length);
    // Rounds up: 70 bytes give (70 + 31) / 32 = 3 pieces, 64 give 2 and 0 give none.
    image.pieces +=
        (static_cast<std::uint64_t>(rec.length) + kFirmwarePieceSize - 1) / kFirmwarePieceSize;
    image.lowest_address = std::min(image.lowest_address, rec.address);
  }
  return image;
}

}  // namespace ql::core
