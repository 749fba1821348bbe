// The firmware catalogue the maker publishes, read by the program's strict
// JSON reader (app/lettore_json.h).
//
// CatalogoFirmware is {"firmware": [VoceFirmware, ...]}; each entry has the
// nine keys of VoceFirmware, `note` alone optional. The reader refuses what
// a lenient JSON library would quietly accept: a known key given twice, a
// missing required key, a count written as 12.0 or -1, a null anywhere,
// anything but white space after the record. Keys it does not know are
// skipped (their values must still be well-formed JSON). A record may also
// come in positional form, as an array of its values in field order.
// Any fault anywhere makes the whole catalogue unreadable.
//
// Messages name the fault first ("duplicate field `byte`", "missing field
// `url`", "invalid length 3, expected struct Voce with 9 elements",
// "trailing characters", "expected value"); when reading text they end
// with " at line L column C". Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/ambiente.h"

namespace ql::firmware {

struct VoceFirmware {
  std::string versione;
  std::string file;
  std::string url;
  std::string sha256;
  std::uint64_t byte = 0;
  std::uint64_t record = 0;
  std::uint64_t blocchi = 0;
  double secondi_stimati = 0;
  std::string note;

  friend bool operator==(const VoceFirmware&, const VoceFirmware&) = default;
};

struct CatalogoFirmware {
  std::vector<VoceFirmware> firmware;
};

inline constexpr std::size_t kCampiVoce = 9;
inline constexpr std::string_view kPercorsoCatalogo = "/updates/quiverel/firmware/firmware.json";
inline constexpr std::string_view kHostAggiornamenti = "https://updates.narv.example";
inline constexpr const char* kVariabileCatalogo = "QUIVEREL_CATALOGO_FIRMWARE";

Esito<CatalogoFirmware> decodifica_catalogo_firmware(std::string_view testo);

// An entry given as a command argument; the message carries no position.
Esito<VoceFirmware> voce_firmware_da_valore(const nlohmann::json& valore);

// All nine keys in field order, `note` always present.
void to_json(nlohmann::ordered_json& j, const VoceFirmware& v);

// QUIVEREL_CATALOGO_FIRMWARE when set to valid UTF-8, unchanged; else the
// maker's address.
std::string indirizzo_catalogo_firmware(const library::Ambiente& ambiente);

}  // namespace ql::firmware
