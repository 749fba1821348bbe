// The two checks around a firmware update: every slot read again and
// compared with the safety copy taken before it (firmware_verifica), and a
// copy of the instrument's Set List file made through TRIVO, answered by
// its fingerprint (firmware_liste), once before and once after the update.
//
// Both take only a snapshot name of the unit as the library lists it (the
// Set List copy also that name followed by "-dopo"), never a path.
// firmware_verifica holds collegamento for the whole pass and writes
// nothing; firmware_liste hands the port to TRIVO (the link becomes none)
// and runs the download under the watchdog, the run keeping the instrument
// until it has really ended. Both are async.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "sessions/servizi.h"
#include "trivo/sorveglianza.h"

namespace ql::firmware {

inline constexpr const char* kCopiaNonTrovata =
    "Cannot find the safety copy taken before the update";
inline constexpr const char* kSuffissoDopo = "-dopo";
inline constexpr const char* kCartellaListe = "setlists";
inline constexpr const char* kEstensioneListe = ".setlists";

Result<app::EsitoVerifica, std::string> firmware_verifica(
    app::Applicazione& app, app::Stato& stato, const sessions::Servizi& servizi,
    const std::string& fotografia, const std::optional<std::string>& curve_prima,
    const std::optional<std::string>& curve_dopo);

struct LimitiListe {
  std::chrono::milliseconds verbo = trivo::kLimiteScaricaListe;
  std::chrono::milliseconds sorveglianza = trivo::kSorveglianzaListe;
};

// The SHA-256 of every byte of the copy, as 64 lower-case hexadecimal digits.
Result<std::string, std::string> firmware_liste(const app::Applicazione& app, app::Stato& stato,
                                                const sessions::Servizi& servizi,
                                                const std::string& fotografia,
                                                const LimitiListe& limiti = {});

}  // namespace ql::firmware
