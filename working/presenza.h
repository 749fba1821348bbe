// Whether an instrument is on the cable, which board it is, the fixed
// limits of the system, and the engine's own link opened when a reading or
// a write needs it.
//
// cerca, ricorda_unita and limiti run on the main thread; collega_se_serve
// and the link helpers on the task runtime. No operation holds two locks of
// Stato at once, and none holds collegamento while ports are listed or a
// port is opened.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "device/device_error.h"
#include "device/finder.h"
#include "device/link.h"

namespace ql::working {

inline constexpr double kSecondiLettura = 20.5;
// Linux desktops have no single file manager name; the page says
// "Show in file manager".
inline constexpr std::string_view kGestoreFile = "file manager";

// A board serial names the unit's folder in the library, so only a plain
// name counts as one: letters, digits, '-' and '_', 1 to kUidMaxLength long.
inline constexpr std::size_t kUidMaxLength = 64;
bool uid_valido(std::string_view uid);

// The board serial a port reports, as uid_scheda keeps it: "" when the port
// reports none or one that is not a plain name.
std::string uid_della_porta(const device::PortCandidate& porta);

// The first instrument port, or none; fills uid_scheda only while it is
// empty. A serial that is not a plain name is reported and kept as none.
// Fails with the link error's text when ports cannot be listed.
// With `guarda_porta`, and while nothing of this program has the instrument
// (its lease free, no link of its own open), the port is opened and closed
// at once to tell `occupata`: whether another program holds it. Any other
// failure to open counts as not held: the reading that follows says it.
Result<std::optional<app::StrumentoTrovato>, std::string> cerca(
    app::Stato& stato, const device::PortLister& porte = platform::list_serial_ports,
    bool guarda_porta = false);

// Remembers the board the page saw last (an empty serial, or one that is
// not a plain name, clears it).
void ricorda_unita(app::Stato& stato, const std::string& serie);

app::Limiti limiti(const app::Applicazione& app);

// What collega_se_serve makes of a link that is already open.
enum class LinkAperto {
  // Used as it is: no port listing, uid_scheda untouched.
  Tieni,
  // The ports are listed and uid_scheda follows the first all the same; the
  // link is kept only when it is on that port and board, else replaced by one that is,
  // so that what is read through it is filed under the board it came from.
  SoloSullaPrima,
};

// Makes sure collegamento holds an open link: nothing to do when it holds
// one (see LinkAperto); otherwise lists the ports ("no Quiverel connected"
// when none), stores the first port's serial in uid_scheda (uid_della_porta),
// opens the link and stores it (closing any link stored meanwhile). Fails
// with the link error's text.
Result<void, std::string> collega_se_serve(
    app::Stato& stato, const device::PortLister& porte = platform::list_serial_ports,
    LinkAperto se_aperto = LinkAperto::Tieni);

// Stores a freshly opened link, closing whatever was there.
void metti_link(app::Collegamento& collegamento, device::InstrumentLink link);

// True for the errors after which the link is dead (the cable was pulled):
// I/O and serial-port errors.
bool collegamento_perso(const device::DeviceError& errore);

// For a caller that holds collegamento's lock: drops the link when `errore`
// says it is dead, so the next collega_se_serve opens the port afresh.
void lascia_se_perso(app::Collegamento& collegamento, const device::DeviceError& errore);

// Runs `operazione` on the open link under collegamento's lock, dropping
// the link when the operation fails with a dead-link error. Fails with
// "no Quiverel connected" when no link is open.
template <class T>
Result<T, std::string> con_collegamento(
    app::Stato& stato,
    const std::function<Result<T, device::DeviceError>(device::InstrumentLink&)>& operazione) {
  auto collegamento = stato.collegamento.blocca();
  if (!*collegamento) return fail(std::string(app::kNessunoStrumento));
  Result<T, device::DeviceError> esito = operazione(**collegamento);
  if (!esito.ok()) {
    lascia_se_perso(*collegamento, esito.error());
    return fail(esito.error().text());
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*esito);
  }
}

}  // namespace ql::working
