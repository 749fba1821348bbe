/*
 * Reads and writes set lists in a byte image of their file, and moves whole files between disk and
 * memory. Getters and setters share name_offset() and entry_offset(), so the layout is decided
 * there alone. Lists count from 1 and entries from 0; callers must pass numbers in range and an
 * image of full size.
 */
#include "testing/trivo/layout.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ql::testing_trivo {

Bytes default_setlists() {
  Bytes file(kFileSize, 0);
  std::memcpy(file.data(), "QVSL\x01", 5);
  std::array<uint16_t, kEntriesPerList> mai_impostate{};
  mai_impostate.fill(1);
  mai_impostate[0] = 0;
  for (unsigned n = 1; n <= kLists; ++n) {
    // The image is still all zeros here, so a name shorter than its field ends in a zero.
    set_list_name(file, n, "Set List " + std::to_string(n));
    set_list_entries(file, n, mai_impostate);
  }
  return file;
}

// List 1 starts one whole field in, which leaves the start of the file to the header.
size_t name_offset(unsigned list) { return kNameSize * list; }

size_t entry_offset(unsigned list, size_t index) {
  // An entry takes two bytes. If a list held 64, entry 3 of list 2 would lie 128 + 6 = 134 bytes
  // past kEntriesOffset.
  return kEntriesOffset + (list - 1) * kEntriesPerList * 2 + index * 2;
}

std::string list_name(const Bytes& file, unsigned list) {
  std::string name;
  for (size_t i = 0; i < kNameSize; ++i) {
    char c = static_cast<char>(file[name_offset(list) + i]);
    // A name that fills its field has no closing zero; the loop bound ends it then.
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

std::array<uint16_t, kEntriesPerList> list_entries(const Bytes& file, unsigned list) {
  std::array<uint16_t, kEntriesPerList> e{};
  for (size_t i = 0; i < kEntriesPerList; ++i) {
    size_t at = entry_offset(list, i);
    // Low byte first, the reverse of set_list_entries(): 0x34 then 0x12 reads as 0x1234.
    e[i] = static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
  }
  return e;
}

// Like the tool it stands in for, writes the name's bytes and leaves the
// rest of the field as it was.
void set_list_name(Bytes& file, unsigned list, const std::string& name) {
  // A name too long for the field is cut. Writing "Bass" over "Set List 1" reads back as "BassList
  // 1".
  for (size_t i = 0; i < name.size() && i < kNameSize; ++i) {
    file[name_offset(list) + i] = static_cast<uint8_t>(name[i]);
  }
}

void set_list_entries(Bytes& file, unsigned list, const std::array<uint16_t, kEntriesPerList>& e) {
  for (size_t i = 0; i < kEntriesPerList; ++i) {
    size_t at = entry_offset(list, i);
    file[at] = static_cast<uint8_t>(e[i] & 0xFF);
    file[at + 1] = static_cast<uint8_t>(e[i] >> 8);
  }
}

std::optional<Bytes> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // No value means the file did not open; an empty file gives an empty one.
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(const std::filesystem::path& p, const Bytes& b) {
  // The old content is gone once this opens. If it does not open, the write does nothing and the
  // answer is false.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

std::optional<std::string> read_text(const std::filesystem::path& p) {
  // Binary here too, so line endings arrive as they stand on disk.
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_text(const std::filesystem::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
  return static_cast<bool>(out);
}

}  // namespace ql::testing_trivo
