/*
 * Holds the two process-wide mutexes of TRIVO runs: one guards the stage record, the other is the
 * turn itself. They are independent, so the stage can be read while a run holds the turn.
 */
#include "trivo/tappa.h"

namespace ql::trivo {

namespace {

struct StatoTappa {
  std::mutex lock;
  Tappa tappa{std::string(kTappaIniziale), false};
};

StatoTappa& tappa_globale() {
  static StatoTappa stato;
  return stato;
}

std::mutex& turno_globale() {
  static std::mutex turno;
  return turno;
}

}  // namespace

void imposta_tappa(std::string_view tappa) {
  auto& s = tappa_globale();
  std::lock_guard<std::mutex> g(s.lock);
  s.tappa.testo = tappa;
  // Only the starting stage clears the flag; later stages keep it, so it stays true through
  // closing.
  if (tappa == kTappaAvvio) s.tappa.risposta_scritta = false;
}

std::string tappa_attuale() { return tappa_completa().testo; }

Tappa tappa_completa() {
  auto& s = tappa_globale();
  std::lock_guard<std::mutex> g(s.lock);
  return s.tappa;
}

void segna_risposta_scritta() {
  auto& s = tappa_globale();
  std::lock_guard<std::mutex> g(s.lock);
  s.tappa.risposta_scritta = true;
}

std::unique_lock<std::mutex> prova_turno_trivo() {
  return std::unique_lock<std::mutex>(turno_globale(), std::try_to_lock);
}

}  // namespace ql::trivo
