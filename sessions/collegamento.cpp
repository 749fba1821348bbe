#include "sessions/collegamento.h"

#include <memory>

#include "sessions/registro_unita.h"
#include "working/presenza.h"

namespace ql::sessions {

Result<device::PortCandidate, std::string> primo_strumento(const Servizi& servizi) {
  auto porte = device::list_instrument_ports(servizi.porte);
  if (!porte.ok()) return fail(porte.error().text());
  if (porte->empty()) return fail(std::string(working::kNessunoStrumento));
  return porte->front();
}

std::string uid_della_porta(const device::PortCandidate& porta) {
  if (!porta.serial || !uid_valido(*porta.serial)) return std::string();
  return *porta.serial;
}

device::InstrumentLink* link_di(app::Collegamento& collegamento) { return collegamento.get(); }

void metti_link(app::Collegamento& collegamento, device::InstrumentLink link) {
  collegamento = app::possiedi_collegamento(std::make_unique<device::InstrumentLink>(std::move(link)));
}

}  // namespace ql::sessions
