/*
 * Checks an instrument against a safety copy around a firmware update. One entry point pairs each
 * slot read over the link with the same slot of the snapshot, sorts it into identical or changed,
 * and reports progress on the way. The other has TRIVO download the Set Lists to a file in the
 * unit's folder and answers a digest of the bytes. Both resolve the unit folder and the snapshot
 * name before they touch the instrument, and return at the first failure.
 */
#include "firmware/verifica.h"

#include <algorithm>

#include "core/program.h"
#include "device/link.h"
#include "library/fotografie.h"
#include "library/oggetti.h"
#include "sessions/collegamento.h"
#include "sessions/unita.h"
#include "trivo/per_app.h"

namespace ql::firmware {
namespace {

constexpr std::uint16_t kOgniQuanti = 8;

// With sound and tags set this gives "the sound and the tags": the joiner goes in only once
// something precedes it.
std::string cosa_cambia(const core::Difference& d) {
  std::string cosa;
  const auto aggiungi = [&](const char* parte) {
    if (!cosa.empty()) cosa += " and ";
    cosa += parte;
  };
  if (d.sound) aggiungi("the sound");
  if (d.name) aggiungi("the name");
  if (d.tags) aggiungi("the tags");
  return cosa;
}

// Looks only at the kIgnoredSize bytes from kIgnoredOffset, so it can be true for two programs in
// which core::compare found no difference.
bool ignorati_diversi(const core::Program& a, const core::Program& b) {
  return !std::equal(a.bytes().begin() + core::kIgnoredOffset,
                     a.bytes().begin() + core::kIgnoredOffset + core::kIgnoredSize,
                     b.bytes().begin() + core::kIgnoredOffset);
}

// Any read failure becomes none, so the callers answer kCopiaNonTrovata whatever the reason was.
std::optional<library::Fotografia> fotografia_di(const library::Libreria& unita,
                                                 std::string_view nome) {
  auto f = library::leggi_fotografia(unita, nome);
  if (!f.ok()) return std::nullopt;
  return std::move(*f);
}

}  // namespace

Result<app::EsitoVerifica, std::string> firmware_verifica(
    app::Applicazione& app, app::Stato& stato, const sessions::Servizi& servizi,
    const std::string& fotografia, const std::optional<std::string>& curve_prima,
    const std::optional<std::string>& curve_dopo) {
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  auto copia = fotografia_di(*unita, fotografia);
  if (!copia) return fail(std::string(kCopiaNonTrovata));

  app::EsitoVerifica esito;
  {
    auto collegamento = stato.collegamento.blocca();
    if (!*collegamento) return fail(std::string(sessions::kNessunCollegamento));
    device::InstrumentLink& link = **collegamento;
    for (std::uint16_t slot = 0; slot <= core::kMaxSlot; ++slot) {
      // The first failed read, from the link or from the snapshot, ends the check, and the counts
      // so far are dropped with esito.
      auto ora = link.load_program(slot, static_cast<std::uint32_t>(core::kProgramSize));
      if (!ora.ok()) return fail(ora.error().text());
      auto prima = library::programma_da_fotografia(*unita, *copia, slot);
      if (!prima.ok()) return fail(prima.error().text());
      const core::Difference d = core::compare(*prima, *ora);
      if (!d.any()) {
        ++esito.identici;
        // A slot counted in voci_sistemate is also in identici, never in cambiati.
        if (ignorati_diversi(*prima, *ora)) ++esito.voci_sistemate;
      } else {
        esito.cambiati.push_back({core::slot_text(slot), core::name_of(*ora), cosa_cambia(d)});
      }
      // With a step of 8 this reports after slots 0, 8, 16 and so on, as 1, 9, 17 slots done; the
      // second test makes sure the last slot is reported too.
      if (slot % kOgniQuanti == 0 || slot == core::kMaxSlot) {
        nlohmann::ordered_json dati =
            app::Avanzamento{static_cast<std::uint16_t>(slot + 1),
                             static_cast<std::uint16_t>(core::kSlotCount), "verifica"};
        app.emetti("avanzamento", dati);
      }
    }
  }
  esito.diversi = esito.cambiati.size();
  if (curve_prima && curve_dopo) esito.curve_uguali = *curve_prima == *curve_dopo;
  return esito;
}

Result<std::string, std::string> firmware_liste(const app::Applicazione& app, app::Stato& stato,
                                                const sessions::Servizi& servizi,
                                                const std::string& fotografia,
                                                const LimitiListe& limiti) {
  auto tool = trivo::trova_trivo(app);
  if (!tool) {
    return fail(
        std::string("Cannot find TRIVO, the tool that knows how to download the Set Lists. "
                    "It should be next to this application."));
  }
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  // The name becomes a file name: only a snapshot the library lists (or it
  // with the after-update suffix) can name one.
  std::string_view prima = fotografia;
  const bool dopo = prima.ends_with(kSuffissoDopo);
  if (dopo) prima.remove_suffix(std::string_view(kSuffissoDopo).size());
  // For "backup-dopo" the full name is tried first, then "backup", so a snapshot whose own name
  // ends in the suffix is still found.
  if (!fotografia_di(*unita, fotografia) && !(dopo && fotografia_di(*unita, prima))) {
    return fail(std::string(kCopiaNonTrovata));
  }

  const library::Percorso cartella = library::percorso_unita(*unita) / kCartellaListe;
  if (auto fatta = servizi.ambiente->disco->crea_cartelle(cartella); !fatta.ok()) {
    return fail(fatta.error().text());
  }
  // The suffix stays in the file name, so the copy for "backup-dopo" does not overwrite the one
  // for "backup".
  const library::Percorso file = cartella / (fotografia + kEstensioneListe);
  trivo::cedi_porta(stato);
  auto byte = trivo::con_sorveglianza_strumento(
      stato,
      trivo::filo_scarica_liste(tool->string(), file.string(), limiti.verbo,
                                trivo::versione_conosciuta(stato)),
      limiti.sorveglianza);
  if (!byte.ok()) return fail(byte.error());
  return library::impronta_esadecimale(library::impronta_di(core::ByteView(*byte)));
}

}  // namespace ql::firmware
