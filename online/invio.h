// The calibration upload: one stored calibration reading of the board in
// use, sent to the maker's archive.
//
// A reading the archive already accepted (its fingerprint is in the unit's
// curve/inviata.txt) is announced by a light document without the data; the
// archive may ask for the data in its answer, and one full document then
// follows. Nothing is sent for a reading that is not in the library, whose
// size is not 46,080 bytes or whose SHA-256 is not its name, for a unit
// without a recorded serial number, or without a destination (answers with
// `mandato` false). The upload never follows a redirect, since the key
// would travel with it, and the key is never shown or logged.
//
// Runs on a worker; takes the lock of uid_scheda only to copy it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/stato.h"
#include "core/result.h"
#include "app/lettore_json.h"
#include "online/rete.h"
#include "sessions/servizi.h"

namespace ql::online {

inline constexpr std::string_view kFileInviata = "inviata.txt";
// One fingerprint; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoInviata = 4ull << 10;

struct EsitoInvio {
  bool mandato = false;
  std::string perche;
  bool leggero = false;
};
nlohmann::ordered_json in_json(const EsitoInvio& e);

// The archive's answer: serve_dati asks for the data after a light document.
struct RispostaArchivio {
  bool serve_dati = false;
};
Esito<RispostaArchivio> decodifica_risposta(std::string_view testo);

// RFC 4648 base64 with padding, no line breaks.
std::string codifica_base64(std::string_view byte);

// The uploaded document, compact. `dati` absent: the light document.
struct Documento {
  std::string invio_id;
  std::string seriale;
  std::string letto_il;
  std::string versione_programma;
  float durata = 0;
  std::uint64_t byte = 0;
  std::string sha256;
  std::optional<std::string> dati_base64;
};
std::string documento_curve(const Documento& d);

// The first 32 hexadecimal digits of SHA-256("serial|seconds|fingerprint").
std::string identificativo_invio(std::string_view seriale, std::int64_t secondi,
                                 std::string_view impronta);

// The whole upload; the errors are the texts the page shows.
Result<EsitoInvio, std::string> invia_all_archivio(app::Stato& stato, const std::string& versione,
                                                   const std::string& impronta, float durata,
                                                   const sessions::Servizi& servizi,
                                                   const Rete& rete);

}  // namespace ql::online
