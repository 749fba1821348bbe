// How the maker's services are reached: one HTTPS exchange per call, with
// a new client each time (nothing is reused or retried), one time-out for
// the whole exchange, and a cap on the body so a download can never grow
// past what was announced.
//
// Rete is what the commands call; rete_https() is the program's, over the
// platform's HTTPS client. Tests hand in the same with their own
// certificate authority (the loopback server's). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/https/https_client.h"

namespace ql::online {

struct RichiestaHttp {
  std::string metodo = "GET";
  std::string indirizzo;
  std::vector<std::pair<std::string, std::string>> intestazioni;
  std::string corpo;  // POST only
  std::chrono::milliseconds limite{20000};
  // Downloads follow https redirects; an upload that carries a key never
  // follows one.
  bool segui_reindirizzi = true;
  // The body may not grow past this many bytes.
  std::uint64_t massimo_corpo = 64ull << 20;
};

struct RispostaHttp {
  std::uint16_t stato = 0;
  std::string corpo;
  std::string tipo_contenuto;  // the Content-Type header, may be empty
};

// A failure of the exchange. `nel_corpo`: the answer had begun (its status
// line and headers arrived) and its body then failed: cut short, out of
// time, or past massimo_corpo. How a command tells it is
// testo_scaricamento_fallito's business: a failure under a status outside
// 200-299 is reported by that status; under a good status the client's
// text alone, except for `troppo_lungo`, which goes into the download's own
// "could not be reached / downloaded" sentence, and `interrotto`, told in
// the user's words where the download names what stopped.
struct ErroreHttp {
  bool nel_corpo = false;
  bool troppo_lungo = false;  // the body passed massimo_corpo and was not read further
  std::uint16_t stato = 0;    // the status that had arrived, when nel_corpo
  std::string messaggio;
  // The body broke off or ran out of time: how much had arrived, and why.
  std::optional<platform::CutShort> interrotto = std::nullopt;

  std::string text() const { return messaggio; }
};

using Rete = std::function<Result<RispostaHttp, ErroreHttp>(const RichiestaHttp&)>;

// Status minus 200, as an unsigned 16-bit number, below 100.
inline bool stato_riuscito(std::uint16_t stato) {
  return static_cast<std::uint16_t>(stato - 200) < 100;
}

// "404 Not Found"; "599 <unknown status code>" for a number without a phrase.
std::string testo_stato(std::uint16_t stato);

// The texts of a download's failure, in the one wording every download
// shares (platform::download_failure_text): the exchange's failure, and an
// answer whose status is not a success.
using NomeScaricamento = platform::DownloadName;
std::string testo_scaricamento_fallito(const NomeScaricamento& nome, const ErroreHttp& e);
std::string testo_stato_rifiutato(const NomeScaricamento& nome, std::uint16_t stato);

// The program's: the platform's HTTPS client, which fetches only https
// addresses and verifies them against the system's trust store.
Rete rete_https();

// The body as text, decoded by the charset its content type names (UTF-8
// when none), every invalid sequence replaced.
std::string corpo_come_testo(const RispostaHttp& r);

}  // namespace ql::online
