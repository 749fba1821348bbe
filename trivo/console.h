// Runs one TRIVO console verb in a pseudo terminal from start to end:
// collects what the tool prints, answers its port menu with the number of
// the one Quiverel listed, follows its progress, and turns the run into an
// EsitoTrivo with a transcript.
//
// Blocks the calling thread for the whole run; never call it on the main
// thread. It never touches the engine's shared state: freeing the
// instrument's port beforehand is the caller's business. Only one TRIVO run
// goes at a time in the process (see tappa.h); the tool is always terminated
// and reaped before the call returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ql::trivo {

inline constexpr std::string_view kMenuPrompt = "Select device:";
inline constexpr std::string_view kFatto = "Done.";
inline constexpr std::chrono::milliseconds kPassoConsole{120};
inline constexpr size_t kPezzoLettura = 4096;

struct EsitoTrivo {
  // 0: the menu was answered and "Done." came after the answer.
  // 1: the tool ended, or the time passed, without that.
  // 2: the menu was seen but not answered (no Quiverel, more than one, or
  //    the tool ended with its menu unanswered).
  uint8_t codice = 1;
  // The cleaned output; for codes 1 and 2 followed by a status line and a
  // tool line.
  std::string trascritto;
  // Where in `trascritto` the output after our menu answer begins; nothing
  // when the menu was never answered. Signs of work (progress, "Done.")
  // count only past this point.
  std::optional<size_t> risposta_a;
};

// Where the firmware installation's progress goes. `invia` receives the
// percentage and the whole seconds since the run started; the firmware
// installation binds it to the page event. A failure to send is its own
// business.
struct DestinoAvanzamento {
  uint32_t* ultimo_percento = nullptr;
  std::function<void(uint32_t percento, uint64_t secondi)> invia;
};

// Errors: kTrivoOccupato, "TRIVO did not start: ...", "Reading from TRIVO
// failed: ..." and "Answering TRIVO failed: ...". Everything else is an
// EsitoTrivo.
Result<EsitoTrivo, std::string> esegui_in_console(const std::string& tool,
                                                  const std::vector<std::string>& argomenti,
                                                  std::chrono::milliseconds limite,
                                                  DestinoAvanzamento* avanzamento = nullptr);

// What the runner sees at one look at the terminal: the cleaned output so
// far, whether the tool has ended (its last output then already read), and
// where the output after our menu answer begins, once answered.
struct Sguardo {
  std::string_view testo;
  bool finito = false;
  std::optional<size_t> risposta_a;
};

// What the runner does next: wait and look again, answer the menu with
// `numero`, or end the run with `codice` (as in EsitoTrivo).
struct Mossa {
  enum class Tipo { Aspetta, Rispondi, Fine };
  Tipo tipo = Tipo::Aspetta;
  uint32_t numero = 0;
  uint8_t codice = 0;
  bool operator==(const Mossa&) const = default;
};

// The runner's decisions, apart from the terminal: pure, any thread.
Mossa prossima_mossa(const Sguardo& s);

// "[the tool exited with code 3 (0x00000003) after 1.2 s]" or
// "[the tool was still running after 1.2 s]".
std::string riga_di_stato(std::optional<unsigned> codice_uscita, double secondi);

}  // namespace ql::trivo
