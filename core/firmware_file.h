// The firmware update file: records of a command byte, a flash address, a
// length and that many data bytes, one after another with nothing between.
// parse_firmware_file checks a whole file (every record well formed, inside
// the firmware window, no two overlapping) and gives its records and the
// totals shown to the user.
//
// Pure function over the caller's bytes; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/messages.h"
#include "core/result.h"

namespace ql::core {

inline constexpr std::size_t kFirmwareRecordHeader = 9;  // command, address, length
inline constexpr std::uint8_t kFirmwareCommandWrite = 1;
inline constexpr std::uint32_t kFirmwarePieceSize = 32;

struct FirmwareRecord {
  std::uint64_t data_offset = 0;  // where the record's data starts in the file
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint8_t command = 0;

  friend bool operator==(const FirmwareRecord&, const FirmwareRecord&) = default;
};

struct FirmwareImage {
  std::vector<FirmwareRecord> records;  // file order
  std::vector<std::size_t> uneven;      // record numbers whose length is not a multiple of 32
  std::uint64_t total_bytes = 0;
  std::uint64_t highest_end = 0;  // largest address + length
  std::uint64_t pieces = 0;       // sum of ceil(length / 32)
  std::uint32_t lowest_address = 0;
};

struct FirmwareFileError {
  enum class Kind { Empty, Truncated, UnknownCommand, OutsideWindow, Overlap };

  Kind kind = Kind::Empty;
  std::size_t record = 0;     // the record concerned (the first of an overlap)
  std::size_t second = 0;     // Overlap: the other record
  std::uint64_t needed = 0;   // Truncated
  std::uint64_t present = 0;  // Truncated
  std::uint8_t command = 0;   // UnknownCommand
  std::uint32_t address = 0;  // OutsideWindow
  std::uint32_t length = 0;   // OutsideWindow

  static FirmwareFileError empty();
  static FirmwareFileError truncated(std::size_t record, std::uint64_t needed,
                                     std::uint64_t present);
  static FirmwareFileError unknown_command(std::size_t record, std::uint8_t command);
  static FirmwareFileError outside_window(std::size_t record, std::uint32_t address,
                                          std::uint32_t length);
  static FirmwareFileError overlap(std::size_t first, std::size_t second);

  std::string text() const;
};

// The image of a good file, or the first error found: records are checked
// in file order (size, command, length, window), then for overlaps in
// address order.
Result<FirmwareImage, FirmwareFileError> parse_firmware_file(ByteView file);

}  // namespace ql::core
