// The instrument's calibration curves: leggi_curve reads all 1,920 of them
// over the engine's open link into one 46,080-byte reading, answers its
// fingerprint and keeps it in the unit's "curve" folder as
// "<fingerprint>.calib"; file_curve hands a kept reading back.
//
// Layout: voice 0-7, within it part 0-5, within it index 0-39; each curve
// six little-endian IEEE 754 floats, exactly as the instrument sent them.
// The fingerprint is the SHA-256 of the 46,080 bytes, 64 lower-case
// hexadecimal digits. leggi_curve holds collegamento for the whole reading
// (and takes uid_scheda briefly inside it); it is async.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/stato.h"
#include "core/bytes.h"
#include "core/result.h"
#include "library/oggetti.h"
#include "sessions/servizi.h"

namespace ql::firmware {

inline constexpr std::uint8_t kVociCurve = 8;
inline constexpr std::uint8_t kPartiCurve = 6;
inline constexpr std::uint8_t kIndiciCurve = 40;
inline constexpr std::size_t kByteCurva = 6 * 4;
inline constexpr std::size_t kDimensioneLettura =
    std::size_t{kVociCurve} * kPartiCurve * kIndiciCurve * kByteCurva;  // 46,080
inline constexpr const char* kCartellaCurve = "curve";
inline constexpr const char* kEstensioneCurve = ".calib";

// Where the curve of voice v, part p, index i starts in a reading.
constexpr std::size_t posizione_curva(std::size_t v, std::size_t p, std::size_t i) {
  return ((v * kPartiCurve + p) * kIndiciCurve + i) * kByteCurva;
}

// True when the text can name a kept reading: 64 lower-case hexadecimal digits.
bool nome_lettura_valido(std::string_view impronta);

// The kept reading named `impronta` in the unit folder `unita`.
library::Percorso file_della_lettura(const library::Libreria& unita, std::string_view impronta);

Result<std::string, std::string> leggi_curve(app::Stato& stato, const sessions::Servizi& servizi);

// The kept reading named `impronta`, only when the name is 64 lower-case
// hexadecimal digits and the file holds exactly a reading with that
// fingerprint; nothing otherwise.
std::optional<core::Bytes> file_curve(app::Stato& stato, const sessions::Servizi& servizi,
                                      std::string_view impronta);

}  // namespace ql::firmware
