/*
 * Links Set List entries to the Programs of the working bank in both directions. An entry is made
 * from a Program's name and the fingerprint of its sound bytes, and is found again by comparing
 * that fingerprint, so it follows its sound when the Program changes slot.
 */
#include "setlists/ricerche.h"

#include "sessions/unita.h"

namespace ql::setlists {

Result<library::Libreria, std::string> unita_delle_liste(app::Stato& stato,
                                                         const sessions::Servizi& servizi) {
  return sessions::cartella_unita(stato, servizi);
}

bool liste_mai_lette(const library::Libreria& unita) {
  const library::Percorso record = library::percorso_unita(unita) / library::kFileListeStrumento;
  return unita.ambiente().disco->tipo(record) == library::Tipo::Assente;
}

library::Impronta impronta_del_suono(const core::Program& p) {
  return library::impronta_di(core::sound_bytes(p));
}

bool ha_nome(const core::Program& p) { return p.bytes()[core::kNameOffset] != 0; }

bool voce_del_suono(const library::VoceLista& voce, const core::Program& p) {
  return impronta_del_suono(p) == voce.impronta;
}

std::optional<uint16_t> slot_del_suono(app::Stato& stato, const library::VoceLista& voce) {
  std::optional<uint16_t> primo;
  auto banco = stato.banco_lavoro.blocca();
  for (const auto& [slot, programma] : *banco) {
    if (!voce_del_suono(voce, programma)) continue;
    if (core::name_of(programma) == voce.nome) return slot;
    // Kept only as a fallback while the search goes on for a matching name: with the sound in slot
    // 12 under another name and in slot 40 under the entry's name, the answer is 40.
    if (!primo) primo = slot;
  }
  return primo;
}

std::string nome_nello_slot(app::Stato& stato, uint16_t slot) {
  auto banco = stato.banco_lavoro.blocca();
  auto it = banco->find(slot);
  if (it == banco->end() || !ha_nome(it->second)) return {};
  return core::name_of(it->second);
}

Result<library::VoceLista, std::string> voce_di(const core::Program& p) {
  if (!ha_nome(p)) return fail(std::string(kSlotVuoto));
  return library::VoceLista{core::name_of(p), impronta_del_suono(p)};
}

// Works on a bank already locked by the caller, so many slots can be turned into entries from one
// unchanging state.
Result<library::VoceLista, std::string> voce_dello_slot(const app::Banco& banco, uint16_t slot) {
  auto it = banco.find(slot);
  if (it == banco.end()) return fail(std::string(kSlotNonLetto));
  return voce_di(it->second);
}

}  // namespace ql::setlists
