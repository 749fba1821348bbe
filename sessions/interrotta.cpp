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

// The Programs of the journal's backup, at the slots its run was to write
// (all of them when it does not list them), that no slot of the instrument
// as known holds for certain; a slot in doubt holds neither. A Program the
// store cannot give back is left out, as are empty ones.
std::vector<app::ProgrammaMancante> mancanti(const library::Libreria& unita,
                                             const library::GiornaleLetto& g,
                                             const ContestoInterrotta& contesto) {
  std::vector<app::ProgrammaMancante> out;
  if (contesto.strumento == nullptr) return out;
  auto backup = library::leggi_fotografia(unita, g.backup);
  if (!backup.ok()) return out;
  std::set<library::Impronta> tenute;
  for (const auto& [slot, p] : *contesto.strumento) {
    if (contesto.in_dubbio.count(slot) == 0) {
      tenute.insert(library::impronta_di(core::identity_bytes(p)));
    }
  }
  // What the plan writes: a Program it puts on a slot comes back with it.
  std::set<library::Impronta> rimesse;
  if (contesto.lavoro != nullptr) {
    for (std::uint16_t slot : contesto.in_attesa) {
      auto it = contesto.lavoro->find(slot);
      if (it != contesto.lavoro->end()) {
        rimesse.insert(library::impronta_di(core::identity_bytes(it->second)));
      }
    }
  }
  for (const auto& [slot, pos] : backup->posizioni) {
    if (g.piano && g.piano->count(slot) == 0) continue;
    if (tenute.count(pos.impronta) != 0) continue;
    auto p = library::programma_della_posizione(unita, pos);
    if (!p.ok() || p->bytes()[core::kNameOffset] == 0) continue;
    out.push_back(app::ProgrammaMancante{"P" + core::slot_text(slot), core::name_of(*p),
                                         rimesse.count(pos.impronta) != 0});
  }
  return out;
}

}  // namespace

std::optional<app::ScritturaInterrotta> ultima_interrotta(const library::Libreria& unita,
                                                          const ContestoInterrotta& contesto) {
  const std::optional<library::GiornaleInterrotto> ultimo = library::ultimo_interrotto(unita);
  if (!ultimo) return std::nullopt;
  const library::GiornaleInterrotto& g = *ultimo;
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
