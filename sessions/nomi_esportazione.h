// Names of what an export writes: the cleaned text every file and folder
// name made from a Program name or a label goes through, the export
// folder's name and the Program file's name. Pure functions, any thread.
// Sound-pack installation names its folders with nome_file_sicuro too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ql::sessions {

inline constexpr std::string_view kEstensioneProgram = ".quiverel";

// One output character per input character (a UTF-8 sequence counts as one):
// printable ASCII 33-126 stays, except " * / : < > ? \ |; everything else
// (controls, blank, DEL, non-ASCII, those nine) becomes a blank.
std::string pulisci_nome_file(std::string_view text);

// pulisci_nome_file, then blanks removed at both ends.
std::string nome_file_sicuro(std::string_view text);

// "{:03}_{}.quiverel", or "{:03}.quiverel" when the cleaned name is empty.
std::string nome_file_program(std::uint16_t slot, std::string_view program_name);

// The label before cleaning: `etichetta` when given, else "{} selected" with
// the count of listed slots when there are any, else "all".
std::string etichetta_esportazione(const std::string* etichetta, std::size_t slot_scelti);

// "{stamp} {label}", or "{stamp} {label} ({n})" for n >= 2.
std::string nome_cartella_esportazione(std::string_view stamp, std::string_view label,
                                       unsigned counter);

}  // namespace ql::sessions
