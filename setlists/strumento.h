// Reading the instrument's nine Set Lists through TRIVO: the download into
// a work file and the nine descriptions (leggi_liste_strumento, shared by
// the plan and the write), and the command that makes them the unit's own
// lists (liste_dallo_strumento).
//
// These block their worker thread while TRIVO runs; never call them on the
// main thread. Locks of Stato are taken one at a time, briefly, never while
// TRIVO runs. Every error is a text for the user.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/oggetti.h"
#include "sessions/servizi.h"
#include "trivo/liste_file.h"

namespace ql::setlists {

inline constexpr std::string_view kVersioneNonChiesta =
    "Still asking this Quiverel which firmware it is running.";
inline constexpr std::string_view kFirmwareVecchio =
    "This firmware is older than 1.1.5, the oldest one this app supports, so it cannot read or "
    "write Set Lists. Update it from Instrument \xE2\x86\x92 Firmware Update\xE2\x80\xA6";
inline constexpr std::string_view kTrivoAssente =
    "Cannot find the Narv tool, which is the only thing that knows the Set List format. It "
    "should be next to this application.";

// What the Set List commands take from the world: the library and port
// list of the sessions, and TRIVO's time limits (tests shorten them).
struct DipendenzeListe {
  sessions::Servizi servizi = sessions::servizi_di_sistema();
  std::chrono::milliseconds limite_scarica = trivo::kLimiteScaricaListe;
  std::chrono::milliseconds limite_spedisci = trivo::kLimiteSpedisciListe;
  std::chrono::milliseconds limite_file = trivo::kLimiteSemplice;
};

// The work file of one Set List transfer: made fresh, private to this
// process's user, under a name no other transfer uses, and removed when
// the guard goes away, whatever the outcome.
class FileLavoro {
 public:
  static Result<FileLavoro, std::string> crea(const library::Libreria& unita);
  FileLavoro(FileLavoro&& altro) noexcept;
  FileLavoro& operator=(FileLavoro&&) = delete;
  FileLavoro(const FileLavoro&) = delete;
  ~FileLavoro();

  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  explicit FileLavoro(std::filesystem::path p) : percorso_(std::move(p)) {}
  std::filesystem::path percorso_;
};

struct LetturaStrumento {
  std::vector<uint8_t> byte;                   // the downloaded file, 2,000 bytes or more
  std::vector<trivo::DescrizioneLista> liste;  // lists 1 to 9
  FileLavoro file;
};

// Refuses before TRIVO runs while the firmware version is unknown or too
// old, without TRIVO or without a unit; then closes the engine's link and
// has TRIVO download and describe the lists.
Result<LetturaStrumento, std::string> leggi_liste_strumento(app::Stato& stato,
                                                            const app::Applicazione& app,
                                                            const DipendenzeListe& dip);

// The firmware version the Set List commands may run TRIVO with, or the
// refusal while it is not asked yet or the firmware has none.
Result<std::string, std::string> versione_adatta(app::Stato& stato);

// Makes the instrument's lists the unit's own (setlists.txt) and its record
// of the instrument (setlists-strumento.txt, .sha); answers the view. The
// lists numbered in `tieni` (edits not yet written) stay in setlists.txt as
// they are, while the record takes the instrument's for all nine. Both
// files are read before either is written.
Result<app::ListeFuori, std::string> liste_dallo_strumento(app::Stato& stato,
                                                           const app::Applicazione& app,
                                                           const DipendenzeListe& dip,
                                                           const std::vector<uint8_t>& tieni = {});

// Replaces setlists-strumento.sha whole with the fingerprint of `liste`.
// A failure is not the caller's concern: the file only tells whether
// someone changed the lists on the instrument since.
void registra_impronta(const library::Libreria& unita,
                       const std::vector<trivo::DescrizioneLista>& liste);

// The instrument's lists as last read or written, when the record of their
// numbers is there and matches the recorded fingerprint; none otherwise
// (older libraries, a record that could not be written or read).
std::optional<std::vector<trivo::DescrizioneLista>> numeri_registrati(
    const library::Libreria& unita);

}  // namespace ql::setlists
