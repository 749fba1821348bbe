// Small text helpers of the library files: UTF-8 checks, lossy display of
// paths and one-line values. The generic ones (lines, numbers, hexadecimal)
// are in core/text.h. Pure functions, any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ql::library {

bool utf8_valido(std::string_view testo);

// A path as the user sees it: its text with invalid sequences replaced.
std::string testo_percorso(const std::filesystem::path& percorso);

// Every LF replaced by one blank: values are one line in every file.
std::string senza_a_capo(std::string_view testo);

}  // namespace ql::library
