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
#include <type_traits>

#include "app/applicazione.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "device/device_error.h"
#include "device/finder.h"
#include "device/link.h"

namespace ql::working {

inline constexpr std::string_view kNessunoStrumento = "no Quiverel connected";
inline constexpr double kSecondiLettura = 20.5;
// Linux desktops have no single file manager name; the page says
// "Show in file manager".
inline constexpr std::string_view kGestoreFile = "file manager";

// The first instrument port, or none; fills uid_scheda only while it is
// empty. Fails with the link error's text when ports cannot be listed.
Result<std::optional<app::StrumentoTrovato>, std::string> cerca(
    app::Stato& stato, const device::PortLister& porte = platform::list_serial_ports);

// Remembers the board the page saw last (an empty serial clears it).
void ricorda_unita(app::Stato& stato, const std::string& serie);

app::Limiti limiti(const app::Applicazione& app);

// Makes sure collegamento holds an open link: nothing to do when it holds
// one; otherwise lists the ports ("no Quiverel connected" when none),
// stores the first port's serial in uid_scheda, opens the link and stores
// it (closing any link stored meanwhile). Fails with the link error's text.
Result<void, std::string> collega_se_serve(
    app::Stato& stato, const device::PortLister& porte = platform::list_serial_ports);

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
  if (!*collegamento) return fail(std::string(kNessunoStrumento));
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
