/*
 * Connects TRIVO runs to the application: where the tool may be, the release of the port, the
 * known firmware version, and progress sent as page events.
 */
#include "trivo/per_app.h"

#include "app/risposte.h"
#include "trivo/trova.h"

namespace ql::trivo {

std::optional<std::filesystem::path> trova_trivo(const app::Applicazione& app) {
  LuoghiTrivo luoghi = luoghi_trivo();
  std::filesystem::path risorse = app.cartella_risorse();
  if (risorse.empty()) {
    luoghi.cartella_risorse.reset();
  } else {
    luoghi.cartella_risorse = risorse;
  }
  return trova_trivo(luoghi);
}

// The guard is a temporary that lasts to the end of the statement, so the link is dropped under
// its lock.
void cedi_porta(app::Stato& stato) { stato.collegamento.blocca()->reset(); }

VersioneNota versione_conosciuta(app::Stato& stato) {
  // Copied out, so the lock is already released when the fields are read.
  const app::VersioneScheda v = *stato.versione_scheda.blocca();
  if (v.tipo != app::VersioneScheda::Tipo::Nota) return std::nullopt;
  return v.testo;
}

DestinoAvanzamento destino_firmware(app::Applicazione& app, uint32_t* ultimo_percento) {
  return DestinoAvanzamento{
      ultimo_percento, [&app](uint32_t percento, uint64_t secondi) {
        nlohmann::ordered_json dati = app::AvanzamentoFirmware{percento, secondi};
        app.emetti("firmware_avanzamento", dati);
      }};
}

}  // namespace ql::trivo
