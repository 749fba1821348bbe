#include "sessions/noto.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/program.h"
#include "library/giornali.h"

namespace ql::sessions {

namespace {

// The snapshots of the unit by name, each read once when first needed.
class CopieDellUnita {
 public:
  explicit CopieDellUnita(const library::Libreria& unita) : unita_(unita) {}

  const library::Fotografia* trova(const std::string& nome) {
    auto it = lette_.find(nome);
    if (it == lette_.end()) {
      auto f = library::leggi_fotografia(unita_, nome);
      it = lette_.emplace(nome, f.ok() ? std::optional(std::move(*f)) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  const library::Libreria& unita_;
  std::map<std::string, std::optional<library::Fotografia>> lette_;
};

// The save counter of a slot a journal confirms without a "held" line
// (written before the program kept one): the counter the run's safety copy
// found there, else the one known before, moved on by the save an "ok"
// stands for. Only the rows show it; whether a slot is this program's own
// write goes by the Program, not by the counter.
std::uint32_t contatore_supposto(const library::GiornaleLetto& g, std::uint16_t slot,
                                 const app::Banco& banco, CopieDellUnita& copie) {
  std::uint32_t prima = 0;
  const library::Fotografia* backup = copie.trova(g.backup);
  std::optional<library::Posizione> copiata;
  if (backup != nullptr) {
    if (auto pos = backup->posizioni.find(slot); pos != backup->posizioni.end()) {
      copiata = pos->second;
    }
  }
  if (copiata) {
    prima = copiata->contatore;
  } else if (auto it = banco.find(slot); it != banco.end()) {
    prima = core::save_counter_of(it->second);
  }
  return g.riusciti.count(slot) != 0 ? prima + 1 : prima;
}

// A journal that counts only in part, or not at all (`estraneo`: of
// another unit), as the user is told of it.
app::GiornaleNonCreduto non_creduto(const library::GiornaleLetto& g, bool estraneo) {
  app::GiornaleNonCreduto out;
  out.giornale = g.percorso.filename().string();
  if (estraneo) {
    out.perche = library::perche_estraneo(g);
    out.in_dubbio.assign(g.nominati.begin(), g.nominati.end());
  } else {
    out.perche = g.danno.value_or(std::string());
    if (g.righe_scartate > 1) {
      const std::size_t altre = g.righe_scartate - 1;
      out.perche +=
          " (and " + std::to_string(altre) + (altre == 1 ? " more line)" : " more lines)");
    }
    out.in_dubbio.assign(g.non_garantiti.begin(), g.non_garantiti.end());
  }
  return out;
}

}  // namespace

StrumentoNoto strumento_noto(const library::Libreria& unita, const library::Fotografia& fotografia,
                             app::Banco banco) {
  StrumentoNoto out;
  out.banco = std::move(banco);
  CopieDellUnita copie(unita);
  const auto in_dubbio = [&out](const std::set<std::uint16_t>& slot) {
    if (slot.empty()) return;
    out.in_dubbio.insert(slot.begin(), slot.end());
    out.dai_giornali = true;
  };
  for (const library::GiornaleLetto& g :
       library::giornali_dal(unita, library::ordine_di(fotografia))) {
    if (!library::del_unita(g, unita)) {
      out.non_creduti.push_back(non_creduto(g, true));
      in_dubbio(g.nominati);
      continue;
    }
    if (g.righe_scartate > 0) out.non_creduti.push_back(non_creduto(g, false));
    for (const auto& [slot, chiave] : g.mandati) {
      const bool riletto = g.riusciti.count(slot) != 0 || g.saltati.count(slot) != 0;
      if (!riletto) {
        out.in_dubbio.insert(slot);
        out.dai_giornali = true;
        continue;
      }
      auto tenuto = g.tenuti.find(slot);
      const std::uint32_t contatore =
          tenuto != g.tenuti.end() ? tenuto->second : contatore_supposto(g, slot, out.banco, copie);
      auto p = library::programma_della_posizione(unita, library::Posizione{chiave, contatore});
      if (!p.ok()) {
        out.in_dubbio.insert(slot);
        out.dai_giornali = true;
        continue;
      }
      out.in_dubbio.erase(slot);
      auto it = out.banco.find(slot);
      if (it != out.banco.end() && it->second == *p) continue;
      out.banco.insert_or_assign(slot, std::move(*p));
      out.dai_giornali = true;
    }
    in_dubbio(g.non_garantiti);
  }
  return out;
}

std::map<std::uint16_t, library::Posizione> posizioni_del_banco(const app::Banco& banco) {
  std::map<std::uint16_t, library::Posizione> out;
  for (const auto& [slot, p] : banco) {
    out.emplace(slot, library::Posizione{library::impronta_di(core::identity_bytes(p)),
                                         core::save_counter_of(p)});
  }
  return out;
}

bool righe_sul_noto(const app::Banco& righe, const std::set<std::uint16_t>& dubbi_righe,
                    const StrumentoNoto& noto) {
  const auto in_dubbio = [&](std::uint16_t s) {
    return dubbi_righe.count(s) != 0 || noto.in_dubbio.count(s) != 0;
  };
  const auto stesso = [](const core::Program& a, const core::Program& b) {
    return core::save_counter_of(a) == core::save_counter_of(b) && !core::compare(a, b).any();
  };
  for (const auto& [slot, p] : righe) {
    if (in_dubbio(slot)) continue;
    auto it = noto.banco.find(slot);
    if (it == noto.banco.end() || !stesso(p, it->second)) return false;
  }
  for (const auto& [slot, p] : noto.banco) {
    if (!in_dubbio(slot) && righe.count(slot) == 0) return false;
  }
  return true;
}

}  // namespace ql::sessions
