// Readers of what TRIVO prints. Every function here is pure: text in, value
// out, no state, safe on any thread. They are kept apart from the runners so
// that each rule can be tried on a table of outputs without running a tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::trivo {

// Console output as plain text: escape sequences and control characters
// other than TAB, LF and CR removed. Cleaning a longer output never changes
// the cleaned form of what came before, so offsets into it stay valid.
std::string testo_pulito(std::string_view console);

// The menu numbers, in line order, of the port menu's lines that name a
// Quiverel ("2 - Quiverel (ttyACM0)").
std::vector<uint32_t> numeri_del_menu(std::string_view testo);

// The last percentage written right after a "[" ("[ 42%]"), capped at 100.
std::optional<uint32_t> ultima_percentuale(std::string_view testo);

// The last eight non-blank lines of a transcript, for a message; never empty.
std::string coda_trascritto(std::string_view testo);

// The slot of the last valid "Current program:" line.
std::optional<uint16_t> programma_dal_trascritto(std::string_view testo);

// The version on the first line naming "FW version", after its last ':'.
std::optional<std::string> versione_dal_trascritto(std::string_view testo);

// A decimal number with at most one leading '+' and nothing else, at most
// `massimo`; what TRIVO prints for slots, entries and menu numbers.
std::optional<uint32_t> leggi_decimale(std::string_view testo, uint32_t massimo);

// Every CR as LF, so that output with CR, CR LF or LF line ends reads alike.
std::string cr_in_lf(std::string_view testo);

}  // namespace ql::trivo
