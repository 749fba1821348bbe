// The firmware procedure's view of the cable and the unit: what is plugged
// in and in which mode (firmware_situazione), the engine's link opened
// afresh after TRIVO or a restart had the port (firmware_riconnetti), and
// the unit's log of installed firmware (firmware_annota).
//
// All three run on the main thread and take the locks of uid_scheda and
// collegamento one at a time. firmware_riconnetti refuses an instrument
// that is another unit than the one in use and then keeps no link to it,
// so nothing read afterwards is filed under the wrong unit.
//
// firmware-installati.txt, in the unit folder, has no header line; each
// line is "DD-MM-YYYY HH:MM  <version>  <first 16 of sha256>" (UTC), only
// ever appended to, and only when it is a regular file: a link, a named
// pipe or a folder under its name is refused with the name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "sessions/servizi.h"

namespace ql::firmware {

inline constexpr const char* kFileInstallati = "firmware-installati.txt";
// One version a line, a line an installation; a larger file is damaged,
// refused unread.
inline constexpr std::uint64_t kMassimoInstallati = 1ull << 20;

Result<std::filesystem::path, std::string> file_firmware_installati(
    app::Stato& stato, const sessions::Servizi& servizi);

Result<app::SituazioneFirmware, std::string> firmware_situazione(app::Stato& stato,
                                                                 const app::Applicazione& app,
                                                                 const sessions::Servizi& servizi);

// The USB serial number of the port it opened ("" when it reports none).
Result<std::string, std::string> firmware_riconnetti(app::Stato& stato,
                                                     const sessions::Servizi& servizi);

// The line appended, without its line feed.
Result<std::string, std::string> firmware_annota(app::Stato& stato,
                                                 const sessions::Servizi& servizi,
                                                 const std::string& versione,
                                                 const std::string& sha256);

}  // namespace ql::firmware
