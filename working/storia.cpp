/*
 * Keeps undo and redo as two stacks of partial snapshots, each holding just the slots a change may
 * touch. Undoing and redoing are one operation with the stacks swapped: the last step is applied
 * to the bank, and the inverse it yields goes on the other stack. A slot changed but not listed
 * when the step was recorded would not be restored.
 */
#include "working/storia.h"

#include <utility>

namespace ql::working {

std::map<uint16_t, std::optional<core::Program>> voci_passo(std::span<const uint16_t> slot,
                                                            const app::Banco& lavoro) {
  std::map<uint16_t, std::optional<core::Program>> voci;
  for (uint16_t s : slot) {
    auto it = lavoro.find(s);
    voci.emplace(s, it == lavoro.end() ? std::nullopt : std::optional<core::Program>(it->second));
  }
  return voci;
}

void registra_passo(app::Storia& storia, const app::Banco& lavoro, std::string descrizione,
                    std::span<const uint16_t> slot) {
  // Redo steps hold contents that followed the old state; applied after a new change, they would
  // overwrite it.
  storia.redo.clear();
  storia.undo.push_back(app::Passo{std::move(descrizione), voci_passo(slot, lavoro)});
  if (storia.undo.size() > kPassiMassimi) {
    storia.undo.erase(
        storia.undo.begin(),
        storia.undo.begin() + static_cast<std::ptrdiff_t>(storia.undo.size() - kPassiMassimi));
  }
}

app::Passo applica_passo(app::Banco& banco, app::Passo passo) {
  app::Passo inverso{std::move(passo.descrizione), {}};
  for (auto& [s, voce] : passo.prima) {
    auto it = banco.find(s);
    // The current entry is saved before it is overwritten or erased, otherwise the inverse would
    // hold the new content.
    inverso.prima.emplace(
        s, it == banco.end() ? std::nullopt : std::optional<core::Program>(it->second));
    if (voce) {
      banco.insert_or_assign(s, std::move(*voce));
    } else if (it != banco.end()) {
      banco.erase(it);
    }
  }
  return inverso;
}

void svuota_storia(app::Storia& storia) {
  storia.undo.clear();
  storia.redo.clear();
}

namespace {

Result<void, std::string> sposta_passo(std::vector<app::Passo>& da, std::vector<app::Passo>& a,
                                       app::Banco& lavoro, const char* vuoto) {
  if (da.empty()) return fail(std::string(vuoto));
  app::Passo passo = std::move(da.back());
  da.pop_back();
  a.push_back(applica_passo(lavoro, std::move(passo)));
  return {};
}

}  // namespace

Result<void, std::string> annulla_passo(app::Storia& storia, app::Banco& lavoro) {
  return sposta_passo(storia.undo, storia.redo, lavoro, "nothing to undo");
}

Result<void, std::string> rifai_passo(app::Storia& storia, app::Banco& lavoro) {
  return sposta_passo(storia.redo, storia.undo, lavoro, "nothing to redo");
}

}  // namespace ql::working
