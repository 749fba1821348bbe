#include "sessions/copie.h"

#include <set>

#include "core/bank_diff.h"
#include "sessions/unita.h"
#include "working/righe.h"
#include "working/storia.h"

namespace ql::sessions {

namespace {

constexpr std::string_view kSeparatore = " \xC2\xB7 ";  // " · "

struct CopiaAperta {
  library::Fotografia fotografia;
  app::Banco banco;
};

// The unit's backup named `id`, rebuilt from the object store.
Result<CopiaAperta, std::string> apri_copia(app::Stato& stato, const Servizi& servizi,
                                            const std::string& id) {
  auto unita = cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  auto f = trova_copia(*unita, id);
  if (!f.ok()) return fail(f.error());
  auto banco = ricostruisci_copia(*unita, *f);
  if (!banco.ok()) return fail(banco.error());
  return CopiaAperta{std::move(*f), std::move(*banco)};
}

}  // namespace

Impronte impronte_del_banco(const app::Banco& banco) {
  Impronte out;
  for (const auto& [slot, p] : banco)
    out.emplace(slot, library::impronta_di(core::identity_bytes(p)));
  return out;
}

std::vector<std::uint16_t> slot_diversi_da_precedente(const library::Fotografia& nuova,
                                                      const library::Fotografia& vecchia) {
  std::vector<std::uint16_t> out;
  for (const auto& [slot, pos] : nuova.posizioni) {
    auto it = vecchia.posizioni.find(slot);
    if (it != vecchia.posizioni.end() && it->second.impronta != pos.impronta) out.push_back(slot);
  }
  return out;
}

app::Copia copia_di(const library::Fotografia& f) {
  app::Copia c;
  c.id = f.nome;
  c.quando = library::quando_fotografia(f);
  c.posizioni = f.posizioni.size();
  c.verificate = f.verificate;
  if (f.ereditata_da) c.ereditata_da = f.ereditata_da->nome;
  return c;
}

std::vector<app::Copia> confronta_copie(const std::vector<library::Fotografia>& elenco,
                                        const Impronte& strumento) {
  std::vector<app::Copia> out;
  for (std::size_t i = 0; i < elenco.size(); ++i) {
    const library::Fotografia& f = elenco[i];
    app::Copia c = copia_di(f);
    for (const auto& [slot, pos] : f.posizioni) {
      auto it = strumento.find(slot);
      if (it != strumento.end() && it->second != pos.impronta) ++c.diversi;
    }
    if (i + 1 < elenco.size()) {
      std::vector<std::uint16_t> diversi = slot_diversi_da_precedente(f, elenco[i + 1]);
      c.dalla_precedente = diversi.size();
      for (std::size_t k = 0; k < diversi.size() && k < 12; ++k) c.quali.push_back(diversi[k]);
    }
    c.strumento_noto = !strumento.empty();
    out.push_back(std::move(c));
  }
  return out;
}

std::string parti_diverse(const core::Difference& d) {
  std::string out;
  auto add = [&](bool on, std::string_view word) {
    if (!on) return;
    if (!out.empty()) out += kSeparatore;
    out += word;
  };
  add(d.sound, "sound");
  add(d.name, "name");
  add(d.tags, "tags");
  return out;
}

Result<app::Banco, std::string> ricostruisci_copia(const library::Libreria& l,
                                                   const library::Fotografia& f) {
  app::Banco banco;
  for (const auto& [slot, pos] : f.posizioni) {
    auto p = library::programma_da_fotografia(l, f, slot);
    if (!p.ok()) return fail(p.error().text());
    banco.emplace(slot, std::move(*p));
  }
  return banco;
}

Result<library::Fotografia, std::string> trova_copia(const library::Libreria& l,
                                                     const std::string& id) {
  for (library::Fotografia& f : library::elenca_fotografie(l)) {
    if (f.nome == id) return std::move(f);
  }
  return fail(std::string(kNessunaCopia));
}

Result<std::vector<app::Copia>, std::string> copie(app::Stato& stato, const Servizi& servizi) {
  auto unita = cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  Impronte strumento;
  {
    auto banco = stato.banco_strumento.blocca();
    strumento = impronte_del_banco(*banco);
  }
  return confronta_copie(library::elenca_fotografie(*unita), strumento);
}

Result<app::DettaglioCopia, std::string> copia_dettaglio(app::Stato& stato, const Servizi& servizi,
                                                         const std::string& id) {
  auto copia = apri_copia(stato, servizi, id);
  if (!copia.ok()) return fail(copia.error());

  app::DettaglioCopia out;
  out.quando = library::quando_fotografia(copia->fotografia);
  app::Banco base = *stato.banco_strumento.blocca();
  out.contro_strumento = !base.empty();
  if (base.empty()) base = *stato.banco_lavoro.blocca();

  auto diffs = core::diff_banks(base, copia->banco);
  if (!diffs.ok()) return fail(diffs.error().text());
  for (const core::SlotDiff& d : *diffs) {
    if (d.kind != core::DiffKind::Changed) continue;
    out.righe.push_back(
        app::DifferenzaCopia{d.slot, d.before_name, d.after_name, parti_diverse(d.changes)});
  }
  return out;
}

Result<std::vector<app::Riga>, std::string> carica_copia(app::Stato& stato, const Servizi& servizi,
                                                         const std::string& id) {
  auto copia = apri_copia(stato, servizi, id);
  if (!copia.ok()) return fail(copia.error());

  auto strumento = stato.banco_strumento.blocca();
  auto lavoro = stato.banco_lavoro.blocca();
  if (*stato.occupato.blocca()) return fail(std::string(app::kOccupato));
  {
    auto storia = stato.storia.blocca();
    std::set<std::uint16_t> toccati;
    for (const auto& [slot, p] : *lavoro) toccati.insert(slot);
    for (const auto& [slot, p] : copia->banco) toccati.insert(slot);
    std::vector<std::uint16_t> elenco(toccati.begin(), toccati.end());
    working::registra_passo(*storia, *lavoro,
                            "load backup " + library::quando_fotografia(copia->fotografia), elenco);
    *lavoro = std::move(copia->banco);
  }
  return working::righe_del_banco(*strumento, *lavoro);
}

}  // namespace ql::sessions
