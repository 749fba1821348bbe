// TRIVO's six console verbs, each one blocking run of esegui_in_console
// under its own time limit, read into the caller's result or into one
// sentence for the user. Nothing here keeps state or touches the engine's
// shared state; the callers free the instrument's port first and run these
// on worker, watchdog or blocking-pool threads.
//
// Every error is a text for the user; a text that TRIVO's output explains
// ends with a line feed and the tail of the transcript.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "trivo/console.h"

namespace ql::trivo {

inline constexpr std::chrono::milliseconds kLimiteSpedisciListe{60'000};
inline constexpr std::chrono::milliseconds kLimiteScaricaListe{30'000};
inline constexpr std::chrono::milliseconds kLimiteVerboBreve{12'000};
inline constexpr size_t kDimensioneFileListe = 2000;
// A file TRIVO leaves in its work folder (the Set List file, 2,000 bytes,
// longer ones accepted) is read up to this bound and refused beyond it.
inline constexpr std::uint64_t kMassimoFileLavoro = 1ull << 20;

// A file TRIVO left in its work folder, read through the disk layer: a
// named pipe or a device there is refused at once as not a regular file
// instead of holding the caller, and a runaway file is refused at
// kMassimoFileLavoro. The error is the system's text.
Esito<std::string> leggi_file_lavoro(const std::string& percorso);

// "upgrade_fw" file. Succeeds on "Done." or when progress reached 100.
Esito<> aggiorna_firmware(const std::string& tool, const std::string& file,
                          std::chrono::milliseconds limite, DestinoAvanzamento* avanzamento);

// The firmware version the caller knows the board runs; none when it is not
// known. A run that opened the port and then failed is put down to old
// firmware only while the version is unknown or older than 1.1.5: with a
// version known to answer, TRIVO's own output says what went wrong.
using VersioneNota = std::optional<std::string>;

// Whether `versione` names a firmware older than 1.1.5, compared number by
// number (1.1.10 is newer). A text that is no version is not older.
bool firmware_troppo_vecchio(std::string_view versione);

// "upload_all_setlists" file.
Esito<> spedisci_liste(const std::string& tool, const std::string& file,
                       std::chrono::milliseconds limite = kLimiteSpedisciListe,
                       const VersioneNota& versione = std::nullopt);

// "download_all_setlists" file; answers every byte TRIVO wrote (2,000 or more).
Esito<std::vector<uint8_t>> scarica_liste(const std::string& tool, const std::string& file,
                                          std::chrono::milliseconds limite = kLimiteScaricaListe,
                                          const VersioneNota& versione = std::nullopt);

// "change_program" slot. A slot above 499 is refused without running TRIVO.
Esito<> cambia_programma(const std::string& tool, uint16_t slot,
                         std::chrono::milliseconds limite = kLimiteVerboBreve,
                         const VersioneNota& versione = std::nullopt);

// "get_program". Nothing when TRIVO gave no slot, also when the instrument
// did not answer at all (firmware older than 1.1.5).
Esito<std::optional<uint16_t>> programma_attuale(
    const std::string& tool, std::chrono::milliseconds limite = kLimiteVerboBreve,
    const VersioneNota& versione = std::nullopt);

// "get_fw_version". Nothing when TRIVO gave no version, as above.
// `versione`: what was known before asking again, if anything.
Esito<std::optional<std::string>> chiedi_versione(
    const std::string& tool, std::chrono::milliseconds limite = kLimiteVerboBreve,
    const VersioneNota& versione = std::nullopt);

}  // namespace ql::trivo
