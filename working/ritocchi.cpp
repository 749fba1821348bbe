// Renaming, tagging, discarding and the pending balance.
#include <array>
#include <set>

#include "core/bank_diff.h"
#include "core/program.h"
#include "core/tags.h"
#include "working/modifiche.h"
#include "working/storia.h"
#include "working/testo.h"

namespace ql::working {

namespace {

constexpr const char* kNonLetto = "that slot has not been read yet";

struct Etichetta {
  std::string_view id;
  std::string_view testo;
};

// The ids are the keys that etichetta_tag searches for, so they must match those in core::kTags
// letter for letter. The array size is fixed: an added label needs the count raised too, or it
// does not compile.
constexpr std::array<Etichetta, 30> kEtichette = {{
    {"type.pad", "Pad"},
    {"type.synth", "PolySynth"},
    {"type.ep", "E.Piano"},
    {"type.lead", "Lead"},
    {"type.brass", "Brass"},
    {"type.string", "Strings"},
    {"type.pluck", "Plucked"},
    {"type.guitar", "Guitar"},
    {"type.woodw", "Wind"},
    {"type.world", "World"},
    {"type.organ", "Organ"},
    {"type.fx", "SoundFX"},
    {"type.bass", "Bass"},
    {"type.bells", "Bells"},
    {"type.vox", "Vox"},
    {"type.accordion", "Accordion"},
    {"attr.arp", "Arpeggio"},
    {"attr.cine", "Cinematic"},
    {"attr.dst", "Distorted"},
    {"attr.drone", "Drone"},
    {"attr.generative", "Generative"},
    {"attr.soundscape", "Texture"},
    {"attr.soft", "Soft"},
    {"attr.aggressive", "Harsh"},
    {"attr.bright", "Bright"},
    {"attr.dark", "Dark"},
    {"attr.atmospheric", "Ambient"},
    {"attr.complex", "Complex"},
    {"type.sequence", "Sequence"},
    {"type.modular", "Modular"},
}};

std::string nome_o_vuoto(const std::optional<core::Program>& p) {
  return p ? core::name_of(*p) : std::string();
}

// Changes the slot's Program with `cambia` (Program& -> Esito<>) as one step
// described as "<verbo> <slot> <name before>". Nothing changes when it fails.
template <class F>
Esito<> ritocca(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia, uint16_t slot,
                std::string_view verbo, F cambia) {
  if (slot > core::kMaxSlot) return fail(core::SlotBeyondMemory{slot}.text());
  std::optional<core::Program> ora = programma_dello_slot(strumento, lavoro, slot);
  // Composed before the change runs, so a rename is described by the old name: renaming "Lead" to
  // "Pad" leaves a step that ends in "Lead".
  std::string descrizione =
      std::string(verbo) + " " + core::slot_text(slot) + " " + nome_o_vuoto(ora);
  if (!ora) return fail(std::string(kNonLetto));
  // The change works on the copy in ora. A refusal returns here, before the history or the working
  // bank has been touched.
  QL_TRY(cambia(*ora));
  const uint16_t toccati[] = {slot};
  // The step is recorded while lavoro still holds the state from before the change; storing the
  // Program first would lose what undo has to bring back.
  registra_passo(storia, lavoro, std::move(descrizione), toccati);
  lavoro.insert_or_assign(slot, std::move(*ora));
  return {};
}

}  // namespace

Esito<> rinomina(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
                 uint16_t slot, const std::string& nome) {
  return ritocca(strumento, lavoro, storia, slot, "rename", [&](core::Program& p) -> Esito<> {
    auto rinominato = core::set_name(p, taglia_spazi(nome));
    if (!rinominato.ok()) return fail(core::ProgramError::invalid_name(rinominato.error()).text());
    return {};
  });
}

Esito<> imposta_tag(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
                    uint16_t slot, uint8_t bit, bool acceso) {
  // Checked ahead of ritocca, so a bit out of range is reported even when the slot is wrong as
  // well.
  if (bit >= core::kTagFieldBits) {
    return fail("bit " + std::to_string(bit) + " is outside the 64-bit field");
  }
  return ritocca(strumento, lavoro, storia, slot, "tag", [&](core::Program& p) -> Esito<> {
    // A local copy of the field is changed and goes back into the Program only once set_tag_bit
    // has accepted the bit.
    uint64_t campo = core::tags_of(p);
    auto impostato = core::set_tag_bit(campo, bit, acceso);
    if (!impostato.ok()) return fail(impostato.error().text());
    core::set_tags(p, campo);
    return {};
  });
}

void scarta(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
            std::optional<uint16_t> slot) {
  // One slot goes back to what the instrument holds, and the step carries the instrument's name
  // for it rather than the pending one. If the instrument bank has no such slot, the name is empty
  // and the working entry is removed.
  if (slot) {
    auto sullo_strumento = strumento.find(*slot);
    std::string nome =
        sullo_strumento == strumento.end() ? std::string() : core::name_of(sullo_strumento->second);
    const uint16_t toccati[] = {*slot};
    registra_passo(storia, lavoro, "discard changes to " + core::slot_text(*slot) + " " + nome,
                   toccati);
    if (sullo_strumento != strumento.end()) {
      lavoro.insert_or_assign(*slot, sullo_strumento->second);
    } else {
      lavoro.erase(*slot);
    }
    return;
  }
  // The step also lists the slots only the instrument bank holds: the copy
  // below creates their working entries, and undo has to remove them again.
  std::set<uint16_t> toccati;
  // With slots 2 and 3 in the working bank and 1 and 2 on the instrument, the step lists 1, 2 and
  // 3. The set drops the duplicate 2 and keeps the slots ascending.
  for (const auto& [s, p] : lavoro) toccati.insert(s);
  for (const auto& [s, p] : strumento) toccati.insert(s);
  registra_passo(storia, lavoro, "discard all my changes",
                 std::vector<uint16_t>(toccati.begin(), toccati.end()));
  lavoro = strumento;
}

Result<app::Bilancio, std::string> bilancio(const app::Banco& strumento, const app::Banco& lavoro,
                                            const app::Storia& storia) {
  // An empty instrument bank leaves nothing to compare with, so the caller gets a message instead
  // of a balance full of zeros.
  if (strumento.empty()) return fail(std::string(kLeggiPrima));
  app::Bilancio b;
  // The newest step is at the back of each list; back() on an empty one would be undefined, hence
  // the tests.
  if (!storia.undo.empty()) b.undo = storia.undo.back().descrizione;
  if (!storia.redo.empty()) b.rifai = storia.redo.back().descrizione;
  auto differenze = core::diff_banks(strumento, lavoro);
  if (!differenze.ok()) return fail(differenze.error().text());
  for (const core::SlotDiff& d : *differenze) {
    if (d.kind == core::DiffKind::Identical) ++b.identici;
    // Kinds other than Identical and Changed add to none of the counts.
    if (d.kind != core::DiffKind::Changed) continue;
    ++b.da_scrivere;
    // A subset of da_scrivere, not a separate total: three changed slots, one of them only
    // renamed, give da_scrivere 3 and solo_metadati 1.
    if (!d.changes.sound) ++b.solo_metadati;
    // sostituzioni and coperti grow together, so the count equals the length of the list of names
    // about to be covered.
    if (d.replaces_named) {
      ++b.sostituzioni;
      b.coperti.push_back(core::slot_text(d.slot) + " " + d.before_name);
    }
  }
  b.secondi = core::estimated_write_seconds(*differenze);
  return b;
}

std::string etichetta_tag(std::string_view id) {
  for (const Etichetta& e : kEtichette) {
    if (e.id == id) return std::string(e.testo);
  }
  // An id without a label is shown as it is, so a tag added to core::kTags still appears in
  // tassonomia before it gets a label here.
  return std::string(id);
}

std::vector<app::Tag> tassonomia() {
  std::vector<app::Tag> voci;
  // Entries keep the order of core::kTags. The family comes from the id's prefix: "type.ep" gives
  // the label "E.Piano" and "type", and an id without "type." counts as "attr".
  for (const core::TagEntry& t : core::kTags) {
    voci.push_back(app::Tag{t.bit, std::string(t.id), etichetta_tag(t.id),
                            t.id.starts_with("type.") ? "type" : "attr"});
  }
  return voci;
}

}  // namespace ql::working
