/*
 * Supplies the texts for a run that gave no result and the jobs that con_sorveglianza runs on its
 * own thread. Each filo_ function only packs its arguments into a closure; the verb starts when
 * that closure is called.
 */
#include "trivo/sorveglianza.h"

#include "trivo/tappa.h"

namespace ql::trivo {

std::string testo_mai_tornato() {
  // Stage and flag come from one copy taken under one lock, so the two halves of the message
  // describe the same moment.
  Tappa tappa = tappa_completa();
  return "TRIVO never came back. It got as far as: " + tappa.testo + ". \n" +
         (tappa.risposta_scritta ? "The instrument may have received the request."
                                 : "Nothing was sent to the instrument.");
}

std::string testo_filo_non_avviato(const std::string& motivo) {
  return "TRIVO could not be run: no thread could be started for it (" + motivo +
         "). Nothing was sent to the instrument.";
}

std::function<Esito<>()> filo_cambia_programma(std::string tool, uint16_t slot,
                                               std::chrono::milliseconds limite,
                                               VersioneNota versione) {
  // Everything is captured by value because the job may go on after the watchdog has given up and
  // its caller has returned; a reference to the caller's strings would then dangle. The same holds
  // for the three jobs below.
  return [tool = std::move(tool), slot, limite, versione = std::move(versione)] {
    return cambia_programma(tool, slot, limite, versione);
  };
}

std::function<Esito<std::optional<uint16_t>>()> filo_programma_attuale(
    std::string tool, std::chrono::milliseconds limite, VersioneNota versione) {
  return [tool = std::move(tool), limite, versione = std::move(versione)] {
    return programma_attuale(tool, limite, versione);
  };
}

std::function<Esito<std::optional<std::string>>()> filo_versione(std::string tool,
                                                                 std::chrono::milliseconds limite,
                                                                 VersioneNota versione) {
  return [tool = std::move(tool), limite, versione = std::move(versione)] {
    return chiedi_versione(tool, limite, versione);
  };
}

std::function<Esito<std::vector<uint8_t>>()> filo_scarica_liste(std::string tool, std::string file,
                                                                std::chrono::milliseconds limite,
                                                                VersioneNota versione) {
  return [tool = std::move(tool), file = std::move(file), limite, versione = std::move(versione)] {
    return scarica_liste(tool, file, limite, versione);
  };
}

}  // namespace ql::trivo
