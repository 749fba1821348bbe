// Program selection and the firmware version, through TRIVO: the commands
// programma_cambia, programma_corrente and firmware_chiedi_versione.
//
// Each command hands the instrument's port to TRIVO (the engine's link
// becomes none) and runs one verb under the watchdog, so that a run that
// never returns still ends the command; such a run keeps the instrument
// until it has really ended (trivo::con_sorveglianza_strumento). They run as async commands on a
// worker thread and take the locks of Stato one at a time, each only for a
// single read or write. Only firmware_chiedi_versione writes versione_scheda
// and versione_di, the latter as the board serial uid_scheda would hold
// (working/presenza.h). Every error is a text for the page, passed on
// unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/applicazione.h"
#include "app/comandi.h"
#include "app/stato.h"
#include "core/result.h"
#include "device/finder.h"
#include "trivo/sorveglianza.h"

namespace ql::firmware {

// What the commands depend on besides Stato and the application; tests
// hand in their own port listing and shorter limits.
struct DipendenzeProgramma {
  device::PortLister elenca_porte = platform::list_serial_ports;
  std::chrono::milliseconds limite_verbo = trivo::kLimiteVerboBreve;
  std::chrono::milliseconds limite_sorveglianza = trivo::kSorveglianzaBreve;
};

Result<void, std::string> programma_cambia(app::Stato& stato, const app::Applicazione& app,
                                           uint16_t slot, const DipendenzeProgramma& dip = {});

Result<std::optional<uint16_t>, std::string> programma_corrente(
    app::Stato& stato, const app::Applicazione& app, const DipendenzeProgramma& dip = {});

// The version text, or nothing when TRIVO gave none (firmware older than
// 1.1.5). With `rileggi` the remembered version is forgotten first.
Result<std::optional<std::string>, std::string> firmware_chiedi_versione(
    app::Stato& stato, const app::Applicazione& app, bool rileggi,
    const DipendenzeProgramma& dip = {});

// Registers the three commands (async); registra_comandi (comandi.h) calls it.
void registra_comandi_programma(app::TabellaComandi& tabella, DipendenzeProgramma dip = {});

}  // namespace ql::firmware
