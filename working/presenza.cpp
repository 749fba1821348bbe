/*
 * Finds the first instrument port, describes it for the page, and opens the link that the engine
 * keeps in Stato. cerca only reports, apart from filling an empty uid_scheda and, when asked,
 * trying the port; collega_se_serve replaces the stored link and makes uid_scheda follow the port.
 * The two sides meet only through the locked fields of Stato, each taken in a short scope of its
 * own. An operation that fails on the stored link passes its error to lascia_se_perso, which
 * decides whether the link stays.
 */
#include "working/presenza.h"

#include <algorithm>
#include <memory>

#include "app/configurazione.h"
#include "core/program.h"
#include "core/utf8.h"

namespace ql::working {

namespace {

constexpr size_t kCifreNomeUnita = 6;

}  // namespace

bool uid_valido(std::string_view uid) {
  if (uid.empty() || uid.size() > kUidMaxLength) return false;
  // Explicit ASCII ranges keep the answer independent of the locale; '.' and '/' are refused,
  // which matters for a text used as a folder name.
  return std::all_of(uid.begin(), uid.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::string uid_della_porta(const device::PortCandidate& porta) {
  if (!porta.serial || !uid_valido(*porta.serial)) return std::string();
  return *porta.serial;
}

namespace {

// Whether another program holds the port; nullopt when this one has the
// instrument, and so cannot look without meeting itself.
std::optional<bool> occupata_da_altri(app::Stato& stato, const device::PortCandidate& porta) {
  // The lease is held until the return. As tenuta is declared before link, it is destroyed after
  // it, so the trial link closes while the lease is still held.
  auto tenuta = stato.uso_strumento.prendi("cerca");
  if (!tenuta.ok()) return std::nullopt;
  if (*stato.collegamento.blocca() != nullptr) return std::nullopt;
  auto link = device::InstrumentLink::open(porta);
  if (link.ok()) return false;
  const auto kind = link.error().kind;
  return kind == device::DeviceError::Kind::AlreadyOpen || kind == device::DeviceError::Kind::Busy;
}

}  // namespace

Result<std::optional<app::StrumentoTrovato>, std::string> cerca(app::Stato& stato,
                                                                const device::PortLister& porte,
                                                                bool guarda_porta) {
  auto elenco = device::list_instrument_ports(porte);
  if (!elenco.ok()) return fail(elenco.error().text());
  if (elenco->empty()) return std::optional<app::StrumentoTrovato>();
  const device::PortCandidate& porta = elenco->front();
  const std::string serie = uid_della_porta(porta);
  {
    auto uid = stato.uid_scheda.blocca();
    if (uid->empty() && !serie.empty()) *uid = serie;
  }
  bool stessa_scheda = false;
  {
    auto di = stato.versione_di.blocca();
    // The stored version counts only when it was read from this same board; otherwise the page
    // would show the firmware of a board plugged in earlier.
    stessa_scheda = *di == serie;
  }
  app::StrumentoTrovato trovato;
  if (stessa_scheda) {
    app::VersioneScheda versione = *stato.versione_scheda.blocca();
    trovato.versione_chiesta = versione.tipo != app::VersioneScheda::Tipo::NonChiesta;
    if (versione.tipo == app::VersioneScheda::Tipo::Nota)
      trovato.versione_firmware = versione.testo;
  }
  // Port names and serials come from the system as bytes; the answer is
  // JSON text, so they travel in their display form.
  trovato.porta = core::utf8_lossy(porta.port);
  trovato.serie = core::utf8_lossy(serie);
  // The last six characters make the name: "AB12CD34" gives "Unit 12CD34". The length test also
  // keeps the subtraction from wrapping below zero for a shorter or missing serial.
  trovato.nome = serie.size() >= kCifreNomeUnita
                     ? "Unit " + core::utf8_lossy(
                                     std::string_view(serie).substr(serie.size() - kCifreNomeUnita))
                     : "Quiverel";
  if (guarda_porta) trovato.occupata = occupata_da_altri(stato, porta).value_or(false);
  return std::optional<app::StrumentoTrovato>(std::move(trovato));
}

void ricorda_unita(app::Stato& stato, const std::string& serie) {
  *stato.uid_scheda.blocca() = uid_valido(serie) ? serie : std::string();
}

app::Limiti limiti(const app::Applicazione& app) {
  app::Limiti l;
  l.versione = app.versione();
  l.posizioni = static_cast<uint16_t>(core::kSlotCount);
  l.massimo = core::slot_text(core::kMaxSlot);
  l.massimo_fisico = core::slot_text(core::kMaxSlot);
  l.secondi_lettura = kSecondiLettura;
  l.tetto_selezione = core::kMaxSlot;
  l.firmware_minimo = std::string(app::kFirmwareMinimo);
  l.gestore_file = std::string(kGestoreFile);
  l.menu_prende_i_tasti = false;
  return l;
}

Result<void, std::string> collega_se_serve(app::Stato& stato, const device::PortLister& porte,
                                           LinkAperto se_aperto) {
  if (se_aperto == LinkAperto::Tieni && *stato.collegamento.blocca()) return {};
  auto elenco = device::list_instrument_ports(porte);
  if (!elenco.ok()) return fail(elenco.error().text());
  if (elenco->empty()) return fail(std::string(app::kNessunoStrumento));
  const device::PortCandidate porta = elenco->front();
  *stato.uid_scheda.blocca() = uid_della_porta(porta);
  if (se_aperto == LinkAperto::SoloSullaPrima) {
    auto c = stato.collegamento.blocca();
    // The whole candidate is compared, not just the port name, so a different board on the same
    // port does not pass for the one already linked.
    if (*c && (*c)->candidate() == porta) return {};
    // Another board can come up on the same port name: the link opened for
    // the one before goes first, or it would hold the port against it.
    if (*c && (*c)->candidate().port == porta.port) c->reset();
  }
  auto collegamento = device::InstrumentLink::open(porta);
  if (!collegamento.ok()) return fail(collegamento.error().text());
  // Declared outside the lock's scope so that the old link is closed only after the lock is
  // released. The move leaves *c null, so metti_link has nothing to close under the lock. When
  // opening fails above, this point is not reached.
  app::Collegamento vecchio;
  {
    auto c = stato.collegamento.blocca();
    vecchio = std::move(*c);
    metti_link(*c, std::move(*collegamento));
  }
  return {};
}

void metti_link(app::Collegamento& collegamento, device::InstrumentLink link) {
  collegamento = std::make_unique<device::InstrumentLink>(std::move(link));
}

bool collegamento_perso(const device::DeviceError& errore) {
  return errore.kind == device::DeviceError::Kind::Io ||
         errore.kind == device::DeviceError::Kind::Gone ||
         errore.kind == device::DeviceError::Kind::Serial;
}

// A dead link must not stay stored: with LinkAperto::Tieni, collega_se_serve returns at once for a
// non-null link and would not open the port again. Other errors leave the link in place.
void lascia_se_perso(app::Collegamento& collegamento, const device::DeviceError& errore) {
  if (collegamento_perso(errore)) collegamento.reset();
}

}  // namespace ql::working
