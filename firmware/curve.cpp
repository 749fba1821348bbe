/*
 * Reads the instrument's whole calibration over the open link, names the bytes by their SHA-256
 * and keeps a copy in the unit's folder. leggi_curve gathers the curves into one string, and
 * conserva stores it on a best-effort basis. file_curve goes the other way: it builds the same
 * path through file_della_lettura and checks the bytes again before handing them back.
 */
#include "firmware/curve.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "device/link.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "sessions/collegamento.h"
#include "sessions/unita.h"
#include "working/presenza.h"

namespace ql::firmware {
namespace {

// Shifting puts the lowest byte first whatever the host's byte order, so equal curves give equal
// fingerprints on any machine: 1.0f is 0x3F800000 and is appended as 00 00 80 3F.
void aggiungi_coefficienti(std::string& lettura, const device::Coefficients& c) {
  for (float f : c) {
    std::uint32_t bit = 0;
    std::memcpy(&bit, &f, sizeof bit);
    for (int b = 0; b < 4; ++b) lettura.push_back(static_cast<char>((bit >> (8 * b)) & 0xFF));
  }
}

// A reading that cannot be kept is still answered: the page needs the
// fingerprint, and the file is only a convenience for the upload.
void conserva(app::Stato& stato, const sessions::Servizi& servizi, const std::string& impronta,
              const std::string& lettura) {
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return;
  const library::Percorso file = file_della_lettura(*unita, impronta);
  if (!servizi.ambiente->disco->crea_cartelle(file.parent_path()).ok()) return;
  // The reading is answered either way; it is only not kept for a later upload.
  (void)library::scrivi_atomico(*servizi.ambiente, file, lettura);
}

}  // namespace

Result<std::string, std::string> leggi_curve(app::Stato& stato, const sessions::Servizi& servizi) {
  // Held until the return, so the link cannot be replaced between two curves by a thread that
  // takes this lock.
  auto collegamento = stato.collegamento.blocca();
  if (!*collegamento) return fail(std::string(sessions::kNessunCollegamento));
  std::string lettura;
  lettura.reserve(kDimensioneLettura);
  // The nesting must match posizione_curva: voice 1, part 2, index 3 lands at ((1 * 6 + 2) * 40 +
  // 3) * 24 = 7,752.
  for (std::uint8_t v = 0; v < kVociCurve; ++v) {
    for (std::uint8_t p = 0; p < kPartiCurve; ++p) {
      for (std::uint8_t i = 0; i < kIndiciCurve; ++i) {
        auto c = (*collegamento)->read_calibration(v, p, i);
        // One failed curve ends the reading; the partial bytes are neither fingerprinted nor kept.
        if (!c.ok()) {
          working::lascia_se_perso(*collegamento, c.error());
          return fail(c.error().text());
        }
        aggiungi_coefficienti(lettura, *c);
      }
    }
  }
  const std::string impronta = library::impronta_esadecimale(library::impronta_di(lettura));
  conserva(stato, servizi, impronta, lettura);
  return impronta;
}

// The text becomes part of a path, and hexadecimal digits leave no room for a separator or a dot.
bool nome_lettura_valido(std::string_view impronta) {
  return impronta.size() == library::kImprontaTesto &&
         impronta.find_first_not_of(core::kHexDigits) == std::string_view::npos;
}

library::Percorso file_della_lettura(const library::Libreria& unita, std::string_view impronta) {
  return library::percorso_unita(unita) / kCartellaCurve /
         (std::string(impronta) + kEstensioneCurve);
}

std::optional<core::Bytes> file_curve(app::Stato& stato, const sessions::Servizi& servizi,
                                      std::string_view impronta) {
  if (!nome_lettura_valido(impronta)) return std::nullopt;
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return std::nullopt;
  auto byte =
      servizi.ambiente->disco->leggi(file_della_lettura(*unita, impronta), kDimensioneLettura);
  // A file cut short, altered or stored under another reading's name counts as no reading.
  if (!byte.ok() || byte->size() != kDimensioneLettura ||
      library::impronta_esadecimale(library::impronta_di(*byte)) != impronta) {
    return std::nullopt;
  }
  return core::Bytes(byte->begin(), byte->end());
}

}  // namespace ql::firmware
