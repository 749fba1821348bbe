// firmware_spedisci: installs a downloaded image through TRIVO's upgrade_fw
// while the instrument waits in update mode, passing TRIVO's progress to
// the page as `firmware_avanzamento` {percento, secondi}.
//
// Only an image of the unit's own firmware folder is installed, and only
// while its SHA-256 still equals the fingerprint checked at download (kept
// beside it), and only while exactly one board waits in update mode and it
// is the unit in use. The engine's own link is left alone: in update mode
// the instrument is another USB device; firmware_riconnetti replaces the
// stale link afterwards. Async; blocks its worker for the whole run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/applicazione.h"
#include "app/stato.h"
#include "core/result.h"
#include "sessions/servizi.h"

namespace ql::firmware {

inline constexpr std::chrono::seconds kMarginePerInstallare{180};
inline constexpr double kFattoreStima = 10;

// 180 s plus ten times the estimated writing time of `blocchi` pieces.
std::chrono::nanoseconds limite_installazione(std::uint64_t blocchi);

// firmware_immagine: whether `percorso` is an image firmware_spedisci would
// install (a file of the unit's firmware folder, no larger than any image, a
// valid update, still the bytes checked at download), asked without TRIVO
// or the instrument, so that the page can offer an image kept from an
// earlier run. Answers its number of 32-byte blocks, or the text the
// installation would refuse it with. Async, since it reads the file; holds
// no lock of Stato beyond cartella_unita's.
Result<std::uint64_t, std::string> firmware_immagine(app::Stato& stato,
                                                     const sessions::Servizi& servizi,
                                                     const std::string& percorso);

// The last percentage TRIVO reported (0 when it reported none). `limite`,
// when given, replaces the time limit grown from the image (tests shorten
// it).
Result<std::uint32_t, std::string> firmware_spedisci(
    app::Applicazione& app, app::Stato& stato, const sessions::Servizi& servizi,
    const std::string& percorso, std::optional<std::chrono::milliseconds> limite = std::nullopt);

}  // namespace ql::firmware
