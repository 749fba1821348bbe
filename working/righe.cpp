/*
 * Builds the rows of the slot list by setting each Program beside its pending working entry, if it
 * has one. riga_di computes a single row, and the list functions walk a bank and call it per
 * entry, then add what depends on the list: the doubt flag or a cleared label. The functions that
 * take Stato do the locking themselves and hand plain banks to the others.
 */
#include "working/righe.h"

#include <cstdio>

#include "core/tags.h"
#include "library/oggetti.h"

namespace ql::working {

namespace {

std::vector<std::string> id_dei_tag(uint64_t campo) {
  std::vector<std::string> id;
  for (std::string_view v : core::tag_ids(campo)) id.emplace_back(v);
  return id;
}

std::string etichetta_di(uint16_t slot) { return "P" + core::slot_text(slot); }

std::string contatore_di(uint32_t contatore) {
  // Eight hex digits and the terminating zero: 0x1A2B becomes "00001A2B".
  char testo[9];
  std::snprintf(testo, sizeof testo, "%08X", contatore);
  return testo;
}

std::string stato_di(const core::Program& p, const core::Program* lavoro) {
  if (lavoro == nullptr) return "identico";
  core::Difference d = core::compare(p, *lavoro);
  if (!d.any()) return "identico";
  // A sound change outranks the rest, so an entry that differs in sound, name and tags is "suono",
  // or "nuovo" when p has no name. With the sound equal, a name change outranks a tag change.
  if (d.sound) return p.bytes()[core::kNameOffset] != 0 ? "suono" : "nuovo";
  return d.name ? "nome" : "tag";
}

}  // namespace

app::Riga riga_di(uint16_t slot, const core::Program& p, const core::Program* lavoro) {
  app::Riga r;
  r.slot = slot;
  r.etichetta = etichetta_di(slot);
  r.nome = core::name_of(p);
  if (auto v = core::voicing_name(core::voicing_of(p))) r.voicing = std::string(*v);
  if (auto arp = core::arpeggiator_flags(p)) r.arp = std::array<bool, 2>{arp->first, arp->second};
  r.tags = id_dei_tag(core::tags_of(p));
  // The bits follow the pending entry when there is one, whereas r.tags above describes p; a
  // pending tag change therefore shows in r.bit and r.tags_dopo but not in r.tags.
  const uint64_t bit = core::tags_of(lavoro != nullptr ? *lavoro : p);
  for (uint8_t b = 0; b < core::kTagFieldBits; ++b) {
    if ((bit >> b) & 1u) r.bit.push_back(b);
  }
  r.vuoto = p.bytes()[core::kNameOffset] == 0;
  r.contatore = contatore_di(core::save_counter_of(p));
  r.impronta = library::impronta_breve(library::impronta_di(core::identity_bytes(p)));
  r.stato = stato_di(p, lavoro);
  if (lavoro != nullptr) {
    core::Difference d = core::compare(p, *lavoro);
    // A changed sound fills both "after" fields even where name and tags are equal. A change of
    // tags alone leaves nome_dopo unset.
    if (d.name || d.sound) r.nome_dopo = core::name_of(*lavoro);
    if (d.tags || d.sound) r.tags_dopo = id_dei_tag(core::tags_of(*lavoro));
  }
  return r;
}

std::vector<app::Riga> righe_del_banco(const app::Banco& strumento, const app::Banco& lavoro,
                                       const std::set<uint16_t>& in_dubbio) {
  std::vector<app::Riga> righe;
  righe.reserve(strumento.size());
  for (const auto& [slot, p] : strumento) {
    auto it = lavoro.find(slot);
    // The pointer goes into the map's own entry and is used only during the call, so the bank must
    // not change meanwhile.
    righe.push_back(riga_di(slot, p, it == lavoro.end() ? nullptr : &it->second));
    righe.back().in_dubbio = in_dubbio.count(slot) != 0;
  }
  return righe;
}

std::vector<app::Riga> righe_senza_lavoro(const app::Banco& banco) {
  return righe_della_cartella(banco, {});
}

std::vector<app::Riga> righe_della_cartella(const app::Banco& banco,
                                            const std::set<uint16_t>& senza_etichetta) {
  std::vector<app::Riga> righe;
  righe.reserve(banco.size());
  for (const auto& [chiave, p] : banco) {
    righe.push_back(riga_di(chiave, p, nullptr));
    if (senza_etichetta.count(chiave) != 0) righe.back().etichetta.clear();
  }
  return righe;
}

std::vector<app::Riga> righe_dello_stato(app::Stato& stato) {
  auto strumento = stato.banco_strumento.blocca();
  auto lavoro = stato.banco_lavoro.blocca();
  return righe_del_banco(*strumento, *lavoro, slot_in_dubbio(stato));
}

std::set<uint16_t> slot_in_dubbio(app::Stato& stato) {
  return stato.origine_strumento.blocca()->in_dubbio;
}

std::optional<core::Program> programma_dello_slot(app::Stato& stato, uint16_t slot) {
  {
    // This lock is released before the instrument bank's is taken. Holding both here would take
    // them in the reverse order of righe_dello_stato, and two threads could then wait for each
    // other.
    auto lavoro = stato.banco_lavoro.blocca();
    if (auto it = lavoro->find(slot); it != lavoro->end()) return it->second;
  }
  auto strumento = stato.banco_strumento.blocca();
  if (auto it = strumento->find(slot); it != strumento->end()) return it->second;
  return std::nullopt;
}

}  // namespace ql::working
