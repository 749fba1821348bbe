// The Set List file of the TRIVO stand-in and the instrument state it shares
// with the tests (and with the instrument emulator) through a state folder.
//
// Set List file, 2,000 bytes:
//   0..15      header: "QVSL", format byte 1, zeros
//   16*n..+15  name of list n (1..9), ASCII, zero-padded
//   160 + 200*(n-1) + 2*i   entry i (0..99) of list n, u16 little-endian
//   1960..1999 zeros
//
// State folder (every file optional):
//   program       the selected slot, decimal (0 when missing)
//   version       the firmware version text ("1.2.0" when missing); below
//                 1.1.5 the instrument does not answer console verbs
//   next_version  after a successful upgrade_fw, becomes `version`
//   installed.bin the image the last successful upgrade_fw read
//   setlists.bin  the instrument's Set List file (the default layout when
//                 missing)
//   runs.log      one line per run, the arguments separated by tabs
//   held, release the hold switch: a held run made the first and waits
//                 for the second
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::testing_trivo {

inline constexpr size_t kFileSize = 2000;
inline constexpr size_t kNameSize = 16;
inline constexpr size_t kEntriesOffset = 160;
inline constexpr size_t kEntriesPerList = 100;
inline constexpr unsigned kLists = 9;
inline constexpr const char* kDefaultVersion = "1.2.0";

using Bytes = std::vector<uint8_t>;

// Names "Set List n"; entry 0 of each list 0 and every position 1, which
// is what the instrument shows for a position never set (P001).
Bytes default_setlists();
size_t name_offset(unsigned list);
size_t entry_offset(unsigned list, size_t index);
std::string list_name(const Bytes& file, unsigned list);
std::array<uint16_t, kEntriesPerList> list_entries(const Bytes& file, unsigned list);
void set_list_name(Bytes& file, unsigned list, const std::string& name);
void set_list_entries(Bytes& file, unsigned list, const std::array<uint16_t, kEntriesPerList>& e);

std::optional<Bytes> read_bytes(const std::filesystem::path& p);
bool write_bytes(const std::filesystem::path& p, const Bytes& b);
std::optional<std::string> read_text(const std::filesystem::path& p);
bool write_text(const std::filesystem::path& p, const std::string& s);

}  // namespace ql::testing_trivo
