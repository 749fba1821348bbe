// Dates of the library: every date is computed from Unix seconds in UTC,
// never in local time. Pure functions, any thread; the clock itself is read
// through the Ambiente (see ambiente.h) so tests can set it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql::library {

struct Ambiente;

// Now as Unix seconds, 0 when the clock reads before 1970.
std::int64_t secondi_adesso(const Ambiente& ambiente);
std::int64_t secondi_adesso();

// "2024-02-29_23-59-59": names snapshots, journals and export folders.
std::string timbro_file(std::int64_t secondi);
// The seconds a name made by timbro_file stands for; a "-2" ... "-999"
// appended to it is allowed. None for any other text.
std::optional<std::int64_t> secondi_da_timbro(std::string_view nome);
// "2024-02-29T23:59:59.000Z"
std::string timbro_iso(std::int64_t secondi);
// "29-02-2024 23:59"
std::string data_leggibile(std::int64_t secondi);
// "29-02-2024 23:59:59"
std::string data_leggibile_con_secondi(std::int64_t secondi);
// Whether two times fall in the same minute of the clock.
bool stesso_minuto(std::int64_t a, std::int64_t b);
// "2024-02-29": today's date, UTC.
std::string data_di_oggi(const Ambiente& ambiente);

}  // namespace ql::library
