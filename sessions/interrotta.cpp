#include "sessions/interrotta.h"

#include <vector>

#include "core/program.h"
#include "core/text.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/tempo.h"
#include "sessions/piano.h"
#include "sessions/scheda.h"
#include "sessions/unita.h"

namespace ql::sessions {

namespace {

// A journal's place in time: its start, then its file name ("-2" after the
// bare stamp, "-10" after "-9") for runs begun within the same second.
struct Ordine {
  std::int64_t iniziato = 0;
  std::size_t lunghezza = 0;
  std::string nome;
  auto operator<=>(const Ordine&) const = default;
};

Ordine ordine_di(std::int64_t iniziato, const library::Percorso& p) {
  std::string nome = p.stem().string();
  return {iniziato, nome.size(), nome};
}

// The start of every journal of the unit that ended: finished, or closed
// by the user after it was cut short.
std::vector<Ordine> giornali_finiti(const library::Libreria& unita) {
  std::vector<Ordine> out;
  const library::Ambiente& amb = unita.ambiente();
  const library::Percorso cartella = library::cartella_giornali(unita);
  auto voci = amb.disco->elenca(cartella);
  if (!voci.ok()) return out;
  for (const library::VoceCartella& v : *voci) {
    if (v.tipo != library::Tipo::File) continue;
    const library::Percorso p = cartella / v.nome;
    if (!core::has_extension(p, "txt")) continue;
    auto testo = amb.disco->leggi(p, library::kMassimoGiornale);
    if (!testo.ok()) continue;
    auto righe = core::split_lines(*testo);
    if (righe.empty() || righe[0] != library::kIntestazioneGiornale) continue;
    std::optional<std::int64_t> iniziato;
    bool finito = false;
    bool dell_unita = false;
    for (std::string_view r : righe) {
      if (r.starts_with("instrument ") && !iniziato) dell_unita = r.substr(11) == unita.unita();
      if (r.starts_with("started ") && !iniziato) iniziato = core::parse_i64(r.substr(8));
      if (r.starts_with("finished ") || r.starts_with("closed ")) finito = true;
    }
    // Another instrument's record ends none of this one's writes.
    if (finito && iniziato && dell_unita) out.push_back(ordine_di(*iniziato, p));
  }
  return out;
}

// The Programs of the journal's backup, at the slots its run was to write
// (all of them when it does not list them), that no slot of the instrument
// as known holds for certain; a slot in doubt holds neither. A Program the
// store cannot give back is left out, as are empty ones.
std::vector<app::ProgrammaMancante> mancanti(const library::Libreria& unita,
                                             const library::GiornaleLetto& g,
                                             const ContestoInterrotta& contesto) {
  std::vector<app::ProgrammaMancante> out;
  if (contesto.strumento == nullptr) return out;
  std::optional<library::Fotografia> backup;
  for (library::Fotografia& f : library::elenca_fotografie(unita)) {
    if (f.nome == g.backup) {
      backup = std::move(f);
      break;
    }
  }
  if (!backup) return out;
  std::set<library::Impronta> tenute;
  for (const auto& [slot, p] : *contesto.strumento) {
    if (contesto.in_dubbio.count(slot) == 0) {
      tenute.insert(library::impronta_di(core::identity_bytes(p)));
    }
  }
  for (const auto& [slot, pos] : backup->posizioni) {
    if (g.piano && g.piano->count(slot) == 0) continue;
    if (tenute.count(pos.impronta) != 0) continue;
    auto p = library::programma_della_posizione(unita, pos);
    if (!p.ok() || p->bytes()[core::kNameOffset] == 0) continue;
    out.push_back(app::ProgrammaMancante{"P" + core::slot_text(slot), core::name_of(*p)});
  }
  return out;
}

}  // namespace

std::optional<app::ScritturaInterrotta> ultima_interrotta(const library::Libreria& unita,
                                                          const ContestoInterrotta& contesto) {
  std::vector<library::GiornaleInterrotto> interrotti = library::giornali_interrotti(unita);
  if (interrotti.empty()) return std::nullopt;
  const library::GiornaleInterrotto& g = interrotti.front();
  const Ordine suo = ordine_di(g.iniziato, g.percorso);
  for (const Ordine& finito : giornali_finiti(unita)) {
    if (finito > suo) return std::nullopt;
  }
  // A slot of a line that does not count is in doubt, as if sent.
  std::set<std::uint16_t> mandati = g.non_garantiti;
  for (const auto& [slot, chiave] : g.mandati) mandati.insert(slot);
  const BilancioInterrotta conti =
      conta_interrotta(g.piano, g.pianificati, g.riusciti, g.saltati, mandati);

  app::ScritturaInterrotta out;
  out.quando = library::data_leggibile(g.iniziato);
  out.confermate = conti.raggiunte;
  out.in_dubbio = conti.in_dubbio;
  out.da_rifare = conti.in_dubbio.size() + conti.non_mandate;
  out.backup = g.backup;
  out.pianificate = conti.pianificate;
  out.quando_backup = library::nome_copia(unita, g.backup);
  out.giornale = g.percorso.filename().string();
  out.stessa_esecuzione = contesto.propri.count(g.percorso.string()) != 0;
  // Pending changes live only as long as the program: what of that write
  // the current plan would write is carried on; a journal that does not
  // list its slots is an older program's, whose changes are gone.
  const std::set<std::uint16_t> resto(conti.resto.begin(), conti.resto.end());
  for (std::uint16_t s : contesto.in_attesa) {
    (resto.count(s) != 0 ? out.continua : out.altre).push_back(s);
  }
  out.da_continuare = !out.continua.empty();
  out.mancanti = mancanti(unita, g, contesto);
  return out;
}

std::set<std::string> giornali_propri(app::Stato& stato) { return *stato.giornali_propri.blocca(); }

Result<void, std::string> chiudi_interrotta(app::Stato& stato, const Servizi& servizi,
                                            const std::string& giornale) {
  // The journals are those of the board the rows were read from, as the
  // plan that named this one.
  auto unita = cartella_unita_di(origine_del_banco(stato).uid, servizi);
  if (!unita.ok()) return fail(unita.error());
  auto chiuso = library::chiudi_interrotto(*unita, giornale);
  if (!chiuso.ok()) return fail(chiuso.error().text());
  return {};
}

}  // namespace ql::sessions
