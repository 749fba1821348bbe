/*
 * Runs one TRIVO command for each verb and turns its exit code and transcript into a value or a
 * message for the user. The runner's own failures are passed on unchanged; otherwise exit code 0
 * is success, and any other code is explained from what was printed. Most verbs share
 * `errore_comune` for that, while the firmware update judges by the percentage reached. The
 * version a caller passes in only chooses the wording of a failure; it never stops a command from
 * running.
 */
#include "trivo/verbi.h"

#include <algorithm>

#include "core/program.h"
#include "core/text.h"
#include "library/disco.h"
#include "trivo/testo.h"

namespace ql::trivo {

namespace {

constexpr std::string_view kVecchioFirmware =
    "The instrument did not answer. This firmware is older than 1.1.5, the oldest one this "
    "app supports.\n";
constexpr std::string_view kMaiAperto = "TRIVO never got as far as opening the port. It printed:\n";
constexpr std::string_view kNonUnoSoloQuiverel =
    "There is not exactly one Quiverel among the ports. TRIVO listed:\n";
constexpr std::string_view kNonUnoSoloInAggiornamento =
    "There is not exactly one Quiverel in update mode. TRIVO listed:\n";
constexpr std::string_view kMaiScritto = "TRIVO never got as far as writing. It printed:\n";
constexpr std::string_view kApertura = "Opening";
constexpr std::string_view kNonFinito = "TRIVO opened the port but did not finish. It printed:\n";
// The oldest firmware that answers TRIVO's console verbs.
constexpr uint32_t kVersioneMinima[] = {1, 1, 5};

// The sentences passed in end with a line break, so the tail starts on a line of its own.
std::string con_coda(std::string_view frase, const EsitoTrivo& esito) {
  return std::string(frase) + coda_trascritto(esito.trascritto);
}

bool ha_aperto(const EsitoTrivo& esito) {
  return esito.trascritto.find(kApertura) != std::string::npos;
}

// The common reading of an outcome that did not end with "Done.": whether
// the instrument stayed silent (TRIVO opened the port) decides the text.
std::string errore_comune(const EsitoTrivo& esito, const VersioneNota& versione = std::nullopt) {
  // The order matters. Code 2 means the port choice failed, so it is read before looking for
  // "Opening"; only a run that opened the port can say anything about the firmware.
  if (esito.codice == 2) return con_coda(kNonUnoSoloQuiverel, esito);
  if (!ha_aperto(esito)) return con_coda(kMaiAperto, esito);
  // With no version known, silence is put down to old firmware. A version that cannot be parsed
  // does not count as old and falls through to the neutral sentence.
  if (!versione || firmware_troppo_vecchio(*versione)) return con_coda(kVecchioFirmware, esito);
  return con_coda(kNonFinito, esito);
}

}  // namespace

// Compares number by number: 1.1.10 becomes {1, 1, 10} and is not older, since 10 is above 5,
// while 1.1 becomes {1, 1, 0} and is.
bool firmware_troppo_vecchio(std::string_view versione) {
  // Numbers separated by dots, missing ones counting as 0 (1.1 is 1.1.0);
  // any other text names no version this can compare.
  std::string_view resto = core::trim_blanks(versione);
  std::vector<uint32_t> numeri;
  while (!resto.empty()) {
    const size_t fine = std::min(resto.find('.'), resto.size());
    auto n = leggi_decimale(resto.substr(0, fine), UINT32_MAX);
    // `leggi_decimale` accepts a leading '+', which a version may not have. `n` is tested first,
    // so `front` is called only on a piece that parsed.
    if (!n || resto.substr(0, fine).front() == '+') return false;
    numeri.push_back(*n);
    resto.remove_prefix(fine);
    // Steps over the dot. One at the very end adds no number, so "1.2." reads as 1.2.
    if (!resto.empty()) resto.remove_prefix(1);
  }
  if (numeri.empty()) return false;
  const std::vector<uint32_t> minima(std::begin(kVersioneMinima), std::end(kVersioneMinima));
  numeri.resize(std::max(numeri.size(), minima.size()), 0);
  return std::lexicographical_compare(numeri.begin(), numeri.end(), minima.begin(), minima.end());
}

Esito<std::string> leggi_file_lavoro(const std::string& percorso) {
  library::DiscoReale disco;
  auto byte = disco.leggi(percorso, kMassimoFileLavoro);
  // The disk error becomes plain text here, so that callers can append it to a sentence of their
  // own.
  if (!byte.ok()) return fail(byte.error().text());
  return std::move(*byte);
}

Esito<> aggiorna_firmware(const std::string& tool, const std::string& file,
                          std::chrono::milliseconds limite, DestinoAvanzamento* avanzamento) {
  auto esito = esegui_in_console(tool, {"upgrade_fw", file}, limite, avanzamento);
  if (!esito.ok()) return fail(std::move(esito).error());
  if (esito->codice == 0) return {};
  if (esito->codice == 2) return fail(con_coda(kNonUnoSoloInAggiornamento, *esito));
  // Progress printed before the menu was answered is no sign of writing.
  std::optional<uint32_t> percento;
  // `risposta_a` is the offset in the transcript where the menu was answered. Without it
  // `percento` stays empty and the run counts as never having written.
  if (esito->risposta_a) {
    percento = ultima_percentuale(std::string_view(esito->trascritto).substr(*esito->risposta_a));
  }
  // Tests for a missing percentage, not for zero: a run stopped at 0% goes on to the bootloader
  // message.
  if (!percento) return fail(con_coda(kMaiScritto, *esito));
  // Everything was written, so a bad exit code or a deadline after that point is still a success.
  if (*percento >= 100) return {};
  return fail("the update stopped at " + std::to_string(*percento) +
              "%. The instrument is still in the bootloader: hold transpose while powering it "
              "on and start again.\n" +
              coda_trascritto(esito->trascritto));
}

Esito<> spedisci_liste(const std::string& tool, const std::string& file,
                       std::chrono::milliseconds limite, const VersioneNota& versione) {
  auto esito = esegui_in_console(tool, {"upload_all_setlists", file}, limite);
  if (!esito.ok()) return fail(std::move(esito).error());
  if (esito->codice != 0) return fail(errore_comune(*esito, versione));
  return {};
}

Esito<std::vector<uint8_t>> scarica_liste(const std::string& tool, const std::string& file,
                                          std::chrono::milliseconds limite,
                                          const VersioneNota& versione) {
  auto esito = esegui_in_console(tool, {"download_all_setlists", file}, limite);
  if (!esito.ok()) return fail(std::move(esito).error());
  if (esito->codice != 0) return fail(errore_comune(*esito, versione));
  // Read only after exit code 0, so whatever a failed run left at this path is not returned.
  auto byte = leggi_file_lavoro(file);
  if (!byte.ok()) return fail("TRIVO said it was done, but the file is not there: " + byte.error());
  // Only a file that is too short is refused: 1999 bytes fail, 2048 are returned whole. The 2000
  // in the message is written out, so it has to change together with the constant.
  if (byte->size() < kDimensioneFileListe) {
    return fail("the Set List file came out " + std::to_string(byte->size()) +
                " bytes instead of 2000: not kept");
  }
  return std::vector<uint8_t>(byte->begin(), byte->end());
}

Esito<> cambia_programma(const std::string& tool, uint16_t slot, std::chrono::milliseconds limite,
                         const VersioneNota& versione) {
  // Checked before the tool is started, so a refused slot causes no run at all.
  if (slot > core::kMaxSlot) {
    return fail("P" + core::slot_text(slot) + " cannot be selected: the Narv tool only reaches P" +
                core::slot_text(core::kMaxSlot) +
                ". The preset is there and it is safe, but the instrument cannot be sent to it "
                "from software yet.");
  }
  auto esito = esegui_in_console(tool, {"change_program", std::to_string(slot)}, limite);
  if (!esito.ok()) return fail(std::move(esito).error());
  if (esito->codice != 0) return fail(errore_comune(*esito, versione));
  return {};
}

Esito<std::optional<uint16_t>> programma_attuale(const std::string& tool,
                                                 std::chrono::milliseconds limite,
                                                 const VersioneNota& versione) {
  auto esito = esegui_in_console(tool, {"get_program"}, limite);
  if (!esito.ok()) return fail(std::move(esito).error());
  // Code 0 without a readable program line also gives an empty answer, so an empty result does not
  // prove that the instrument was silent.
  if (esito->codice == 0) return programma_dal_trascritto(esito->trascritto);
  // Code 1 after "Opening" means the port was reached but no answer came, which is an empty answer
  // here. Other codes, and code 1 without "Opening", are errors.
  if (esito->codice == 1 && ha_aperto(*esito)) return std::optional<uint16_t>();
  return fail(errore_comune(*esito, versione));
}

Esito<std::optional<std::string>> chiedi_versione(const std::string& tool,
                                                  std::chrono::milliseconds limite,
                                                  const VersioneNota& versione) {
  auto esito = esegui_in_console(tool, {"get_fw_version"}, limite);
  if (!esito.ok()) return fail(std::move(esito).error());
  if (esito->codice == 0) return versione_dal_trascritto(esito->trascritto);
  // The same rule as in `programma_attuale`: a silent instrument leaves the version unknown, and
  // passing that on as `versione` makes later failures after "Opening" read as old firmware.
  if (esito->codice == 1 && ha_aperto(*esito)) return std::optional<std::string>();
  return fail(errore_comune(*esito, versione));
}

}  // namespace ql::trivo
