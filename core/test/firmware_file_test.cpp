/*
 * Checks the parser that walks a firmware file as back-to-back records and returns either the
 * record list with its totals or one error. The helpers build files in memory and can announce a
 * length that the data does not match. The good files pin offsets, totals and the edges of the
 * address window; the bad ones pin the exact error text and which error wins when a file has
 * several faults.
 */
#include "core/firmware_file.h"

#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

// Low byte first: 0x08020000 becomes 00 00 02 08.
void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One record; `present` data bytes follow the header (the announced length
// by default).
Bytes record(std::uint32_t address, std::uint32_t length, std::uint8_t command = 1,
             std::int64_t present = -1) {
  // The header is one command byte, four of address and four of length, 9 in all, so a record of
  // 64 data bytes takes 73.
  Bytes b = {command};
  put_u32(b, address);
  put_u32(b, length);
  // Zero is a real count here, a header with no data, so only a negative `present` means the
  // announced length. That lets a test announce 0xFFFFFFFF bytes without building them.
  const std::size_t n = present < 0 ? length : static_cast<std::size_t>(present);
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return b;
}

Bytes file(std::initializer_list<Bytes> records) {
  Bytes out;
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TEST(FirmwareFile, OneGoodRecord) {
  const Bytes f = record(0x08020000, 64);
  ASSERT_EQ(f.size(), 73u);
  auto img = parse_firmware_file(f);
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img->records.size(), 1u);
  // The first field is where the data starts in the file, after the 9 header bytes, not where the
  // record starts.
  EXPECT_EQ(img->records[0], (FirmwareRecord{9, 0x08020000, 64, 1}));
  EXPECT_TRUE(img->uneven.empty());
  EXPECT_EQ(img->total_bytes, 64u);
  // The end is exclusive: 0x08020000 + 0x40 is one past the last byte written.
  EXPECT_EQ(img->highest_end, 0x08020040u);
  EXPECT_EQ(img->pieces, 2u);
  EXPECT_EQ(img->lowest_address, 0x08020000u);
}

TEST(FirmwareFile, TotalsOverSeveralRecordsKeepFileOrder) {
  const Bytes f = file({record(0x08040000, 33), record(0x08020000, 0), record(0x08030000, 32),
                        record(0x08030020, 1)});
  auto img = parse_firmware_file(f);
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img->records.size(), 4u);
  EXPECT_EQ(img->records[0].address, 0x08040000u);
  EXPECT_EQ(img->records[0].data_offset, 9u);
  EXPECT_EQ(img->records[1].data_offset, 9u + 33 + 9);
  EXPECT_EQ(img->records[2].data_offset, 9u + 33 + 9 + 0 + 9);
  // These are indices of records whose length is no multiple of 32, here 33 and 1; a length of 0
  // counts as even.
  EXPECT_EQ(img->uneven, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(img->total_bytes, 66u);
  // Pieces of 32 bytes are rounded up for each record: 33 gives 2, 0 gives 0, 32 and 1 give 1
  // each. The 66 bytes taken together would need only 3.
  EXPECT_EQ(img->pieces, 2u + 0 + 1 + 1);
  EXPECT_EQ(img->highest_end, 0x08040021u);
  // This address comes from the empty record, so a record that writes nothing still counts here.
  EXPECT_EQ(img->lowest_address, 0x08020000u);
}

TEST(FirmwareFile, WindowEdges) {
  struct Case {
    std::uint32_t address, length;
    bool ok;
  };
  // The window ends before 0x08080000: 0x0807FFF0 + 16 lands exactly there and passes, one byte
  // more fails. An empty record may even start at that end.
  const std::vector<Case> cases = {
      {0x0807FFF0, 16, true}, {0x0807FFF0, 17, false},     {0x08000000, 16, false},
      {0x0801FFFF, 1, false}, {0x08020000, 0x60000, true}, {0x08080000, 0, true},
  };
  for (const Case& c : cases) {
    auto img = parse_firmware_file(record(c.address, c.length));
    EXPECT_EQ(img.ok(), c.ok) << std::hex << c.address << " " << c.length;
  }
}

TEST(FirmwareFile, ErrorsHaveTheirTexts) {
  struct Case {
    Bytes file;
    std::string text;
  };
  // A short header counts all its bytes against 9, while short data counts data bytes alone.
  // 0xFFFFFFF0 + 32 would wrap to 0x10 in 32 bits and must still be refused. Overlaps name the
  // record with the lower address first, whatever the file order: record 1 ends at 0x08020000 +
  // 0x10001 = 0x08030001, one byte into record 0.
  const std::vector<Case> cases = {
      {{}, "the file is empty"},
      {{1, 0, 0, 2, 8}, "the file ends halfway through record 0: 9 bytes are needed, 5 are there"},
      {record(0x08020000, 100, 1, 40),
       "the file ends halfway through record 0: 100 bytes are needed, 40 are there"},
      {file({record(0x08020000, 4), {1, 2}}),
       "the file ends halfway through record 1: 9 bytes are needed, 2 are there"},
      // A record that is both short and outside the window is reported as short.
      {record(0x08000000, 100, 1, 3),
       "the file ends halfway through record 0: 100 bytes are needed, 3 are there"},
      // A huge announced length is only a truncation, never a large read.
      {record(0x08020000, 0xFFFFFFFF, 1, 0),
       "the file ends halfway through record 0: 4294967295 bytes are needed, 0 are there"},
      {file({record(0x08020000, 1), record(0x08021000, 1), record(0x08022000, 1),
             record(0x08023000, 1, 2), record(0, 1, 9)}),
       "record 3 has command 2, which we do not know: this file is not a valid update for this "
       "instrument"},
      {record(0x08000000, 16),
       "record 0 writes 16 bytes at 0x08000000, outside the 0x08020000-0x0807FFFF window. Below "
       "it lives the code that receives the update"},
      {record(0xFFFFFFF0, 32),
       "record 0 writes 32 bytes at 0xFFFFFFF0, outside the 0x08020000-0x0807FFFF window. Below "
       "it lives the code that receives the update"},
      {file({record(0x08030000, 0x100), record(0x08020000, 0x10001)}), "records 1 and 0 overlap"},
      {file({record(0x08020000, 8), record(0x08030000, 8), record(0x08030004, 8)}),
       "records 1 and 2 overlap"},
      // Equal addresses keep file order; an empty record inside another overlaps it.
      {file({record(0x08020010, 0), record(0x08020000, 32)}), "records 1 and 0 overlap"},
  };
  for (const Case& c : cases) {
    auto img = parse_firmware_file(c.file);
    ASSERT_FALSE(img.ok()) << c.text;
    EXPECT_EQ(img.error().text(), c.text);
  }
}

TEST(FirmwareFile, TouchingRecordsDoNotOverlap) {
  // The second record ends at 0x08020020, just where the first begins, and the file holds them in
  // falling address order.
  const Bytes f = file({record(0x08020020, 32), record(0x08020000, 32)});
  auto img = parse_firmware_file(f);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img->highest_end, 0x08020040u);
  // An empty record writes nothing; ahead of another at its address it
  // touches it rather than overlapping.
  EXPECT_TRUE(parse_firmware_file(file({record(0x08020000, 0), record(0x08020000, 32)})).ok());
}

}  // namespace
}  // namespace ql::core
