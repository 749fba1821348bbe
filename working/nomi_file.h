// What a Program file's name says: the slot number at its front, the name
// it gives its Program, and the order in which folder listings show files.
// Pure functions over file names, any thread; nothing here touches disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ql::working {

// At most this many bytes of a file name become a Program's name.
inline constexpr size_t kLunghezzaNomeFile = 16;

// The file name of a path as text; none when the path has no file name.
std::optional<std::string> nome_del_file(const std::filesystem::path& p);

// The stem of a file name: all of it before the last dot, except that a name
// whose only dot is its first character stays whole.
std::string_view tronco(std::string_view nome_file);

// "P012_Lead.quiverel" -> 12: an optional "P"/"p", decimal digits that fit
// 16 bits, then "_" or the end of the stem. Not bounded to the slot range.
std::optional<uint16_t> slot_da_file(const std::filesystem::path& p);

// The Program name a file name gives: the stem without its slot prefix,
// folded to printable ASCII of at most 16 characters and trimmed.
std::optional<std::string> nome_da_file(const std::filesystem::path& p);

// Listing order: file names lower-cased, compared byte by byte; a path
// without a file name sorts first. True when `a` sorts before `b`.
bool confronta_nomi_file(const std::filesystem::path& a, const std::filesystem::path& b);
bool confronta_nomi(std::string_view a, std::string_view b);

}  // namespace ql::working
