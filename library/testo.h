// Small text helpers shared by the readers and writers of library files:
// UTF-8 checks, lossy display of names, the hexadecimal text of bytes and
// the strict number forms the file formats accept. Pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace ql::library {

bool utf8_valido(std::string_view testo);

// A path as the user sees it: its text with invalid sequences replaced.
std::string testo_percorso(const std::filesystem::path& percorso);

// Appends two lower-case hexadecimal digits per byte, high nibble first.
void esadecimale(core::ByteView byte, std::string& testo);

// Splits at LF, dropping one CR that ends a line; a last line without LF
// counts as a line, and an empty text has no line at all.
std::vector<std::string_view> righe(std::string_view testo);

// Every LF replaced by one blank: values are one line in every file.
std::string senza_a_capo(std::string_view testo);

// Strict decimal forms: an optional sign as stated, then one or more
// digits, nothing else, no overflow.
std::optional<std::int64_t> leggi_i64(std::string_view testo);   // "+" or "-"
std::optional<std::uint64_t> leggi_u64(std::string_view testo);  // optional "+"
std::optional<std::uint32_t> leggi_u32(std::string_view testo);  // optional "+"
std::optional<std::uint16_t> leggi_u16(std::string_view testo);  // optional "+"
std::optional<std::uint8_t> leggi_u8(std::string_view testo);    // optional "+"
// Hexadecimal digits of either case, optional "+".
std::optional<std::uint32_t> leggi_u32_esadecimale(std::string_view testo);

// Leading and trailing ASCII white space removed.
std::string_view senza_spazi(std::string_view testo);

}  // namespace ql::library
