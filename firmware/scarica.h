// The firmware catalogue fetched from the maker, and one image downloaded,
// proven against its entry and saved in the unit's folder.
//
// firmware_disponibili and firmware_scarica run as async commands, each
// with its own HTTPS exchange and no shared state; cartella_firmware runs
// on the main thread. Nothing is written before every check has passed: a
// failed download never replaces an image saved earlier. Beside each saved
// image lies its SHA-256 (file name + ".sha256"), the fingerprint checked
// at download, which the installation demands again. The two are written
// so that a failure leaves the earlier pair whole, and no stop in between
// ever leaves an image beside a fingerprint that vouches for it wrongly.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "firmware/catalogo.h"
#include "library/ambiente.h"
#include "sessions/servizi.h"

namespace ql::firmware {

inline constexpr std::chrono::seconds kLimiteCatalogo{20};
inline constexpr std::chrono::seconds kLimiteImmagine{120};
// As for the other catalogues: far above any real list, and a bound on
// what a server (or any host it redirects to) can make us hold.
inline constexpr std::size_t kMassimoCatalogo = 16u << 20;
// No image is larger: the update window holds 384 KiB of records.
inline constexpr std::size_t kMassimoImmagine = 4 * 1024 * 1024;
inline constexpr double kSecondiPerBlocco = 0.0053;
inline constexpr std::uint32_t kInizioFlash = 0x08000000;
inline constexpr const char* kCartellaFirmware = "firmware";
inline constexpr const char* kEstensioneImpronta = ".sha256";

Result<std::vector<VoceFirmware>, std::string> firmware_disponibili(
    const library::Ambiente& ambiente, std::chrono::milliseconds limite = kLimiteCatalogo);

Result<app::FirmwareScaricato, std::string> firmware_scarica(const library::Ambiente& ambiente,
                                                             const VoceFirmware& voce,
                                                             const std::string& cartella);

// The unit folder's path as text, or cartella_unita's text.
Result<std::string, std::string> cartella_firmware(app::Stato& stato,
                                                   const sessions::Servizi& servizi);

// One plain file name: letters, digits, '.', '-' and '_', not "." or "..",
// and not a fingerprint's name (ending in ".sha256"), which an image saved
// under it would overwrite.
bool nome_file_semplice(std::string_view nome);

// Where the fingerprint checked at download is kept, beside the image.
std::filesystem::path file_impronta(const std::filesystem::path& immagine);

}  // namespace ql::firmware
