/*
 * Selects a program, asks which one is selected and asks the firmware version by running TRIVO,
 * then exposes the three as commands. Each function finds the tool before cedi_porta gives up the
 * engine's link, so a missing tool leaves that link in place; the run itself then goes through
 * con_sorveglianza_strumento. The version question also records its outcome in Stato, where later
 * runs find it through versione_conosciuta.
 */
#include "firmware/programma.h"

#include "trivo/per_app.h"
#include "working/presenza.h"

namespace ql::firmware {

namespace {

std::string trivo_mancante(const char* per) {
  return std::string("Cannot find TRIVO, the tool that knows how to ") + per +
         ". It should be next to this application.";
}

}  // namespace

Result<void, std::string> programma_cambia(app::Stato& stato, const app::Applicazione& app,
                                           uint16_t slot, const DipendenzeProgramma& dip) {
  // Read before anything is touched, so a refusal leaves the link as it was. The lock lasts only
  // for this statement and is not held during the run.
  if (*stato.occupato.blocca()) return fail(std::string(app::kOccupato));
  auto tool = trivo::trova_trivo(app);
  if (!tool) return fail(trivo_mancante("select a program"));
  trivo::cedi_porta(stato);
  return trivo::con_sorveglianza_strumento(
      stato,
      trivo::filo_cambia_programma(tool->string(), slot, dip.limite_verbo,
                                   trivo::versione_conosciuta(stato)),
      dip.limite_sorveglianza);
}

// An empty optional is a success without a program number, distinct from the error text of a
// failed run.
Result<std::optional<uint16_t>, std::string> programma_corrente(app::Stato& stato,
                                                                const app::Applicazione& app,
                                                                const DipendenzeProgramma& dip) {
  auto tool = trivo::trova_trivo(app);
  if (!tool) return fail(trivo_mancante("ask which program is selected"));
  trivo::cedi_porta(stato);
  return trivo::con_sorveglianza_strumento(
      stato,
      trivo::filo_programma_attuale(tool->string(), dip.limite_verbo,
                                    trivo::versione_conosciuta(stato)),
      dip.limite_sorveglianza);
}

Result<std::optional<std::string>, std::string> firmware_chiedi_versione(
    app::Stato& stato, const app::Applicazione& app, bool rileggi, const DipendenzeProgramma& dip) {
  auto porte = device::list_instrument_ports(dip.elenca_porte);
  // Both refusals come before anything is forgotten, so with no instrument listed the remembered
  // version survives even when rileggi is set.
  if (!porte.ok()) return fail(porte.error().text());
  if (porte->empty()) return fail(std::string(app::kNessunoStrumento));
  // Kept as the instrument search compares it, so that the version asked
  // is the one it reports.
  const std::string seriale = working::uid_della_porta(porte->front());

  // Clearing versione_di as well makes the comparison below fail for any non-empty serial, so the
  // run starts from an empty VersioneNota. This happens before the tool is looked for, so the
  // version stays forgotten if TRIVO is missing.
  if (rileggi) {
    *stato.versione_scheda.blocca() = app::VersioneScheda::non_chiesta();
    stato.versione_di.blocca()->clear();
  }
  auto tool = trivo::trova_trivo(app);
  if (!tool) return fail(trivo_mancante("ask the firmware version"));
  // What this board was last known to run, to read a failure by.
  const trivo::VersioneNota prima = *stato.versione_di.blocca() == seriale
                                        ? trivo::versione_conosciuta(stato)
                                        : trivo::VersioneNota();
  trivo::cedi_porta(stato);
  auto risultato = trivo::con_sorveglianza_strumento(
      stato, trivo::filo_versione(tool->string(), dip.limite_verbo, prima),
      dip.limite_sorveglianza);

  *stato.versione_di.blocca() = seriale;
  // The serial is recorded whether or not the run succeeded, but a failure leaves the version as
  // not asked. The nessuna state is kept for a run that succeeded and gave no text.
  if (!risultato.ok()) {
    *stato.versione_scheda.blocca() = app::VersioneScheda::non_chiesta();
    return risultato;
  }
  *stato.versione_scheda.blocca() =
      *risultato ? app::VersioneScheda::nota(**risultato) : app::VersioneScheda::nessuna();
  return risultato;
}

// Each handler captures its own copy of dip, because the handlers run after this function has
// returned and its parameter is gone.
void registra_comandi_programma(app::TabellaComandi& t, DipendenzeProgramma dip) {
  using app::Argomenti;
  using app::Iniettati;
  using app::Risposta;
  using Json = nlohmann::ordered_json;

  t.aggiungi_strumento("programma_cambia", app::Tipo::Asincrono,
                       [dip](Argomenti& a, Iniettati& i) -> Risposta {
                         ARGOMENTO(slot, a.richiedi<uint16_t>("slot"));
                         QL_TRY(programma_cambia(*i.stato, *i.app, slot, dip));
                         // Selecting a program has no value to report, so success is answered with
                         // JSON null.
                         return Json();
                       });
  t.aggiungi_strumento("programma_corrente", app::Tipo::Asincrono,
                       [dip](Argomenti&, Iniettati& i) -> Risposta {
                         auto r = programma_corrente(*i.stato, *i.app, dip);
                         if (!r.ok()) return fail(r.error());
                         // The test is on the optional and not on the number: program 0 is
                         // answered as 0, and only a missing number becomes null.
                         return *r ? Json(**r) : Json();
                       });
  t.aggiungi_strumento("firmware_chiedi_versione", app::Tipo::Asincrono,
                       [dip](Argomenti& a, Iniettati& i) -> Risposta {
                         ARGOMENTO(rileggi, a.facoltativo<bool>("rileggi"));
                         // Leaving out rileggi counts as false, which keeps the remembered version
                         // for reading a failure by.
                         auto r = firmware_chiedi_versione(*i.stato, *i.app,
                                                           rileggi.value_or(false), dip);
                         if (!r.ok()) return fail(r.error());
                         return *r ? Json(**r) : Json();
                       });
}

}  // namespace ql::firmware
