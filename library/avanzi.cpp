#include "library/avanzi.h"

#include <signal.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "library/scrivi_atomico.h"

namespace ql::library {

bool processo_vivo(std::int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t rimuovi_temporanei(const Ambiente& a, const Percorso& cartella,
                               const ProcessoVivo& vivo) {
  Disco& d = *a.disco;
  const std::int64_t adesso = a.orologio();
  std::size_t rimossi = 0;
  // A stack, not recursion: a folder tree of any depth costs no stack.
  std::vector<Percorso> da_vedere{cartella};
  while (!da_vedere.empty()) {
    const Percorso qui = std::move(da_vedere.back());
    da_vedere.pop_back();
    auto voci = d.elenca(qui);
    if (!voci.ok()) continue;
    for (const VoceCartella& v : *voci) {
      const Percorso p = qui / v.nome;
      if (v.tipo == Tipo::Cartella) {
        da_vedere.push_back(p);
        continue;
      }
      // The listing tells a link apart without following it: only a
      // regular file of its own goes.
      if (v.tipo != Tipo::File) continue;
      const std::optional<std::int64_t> pid = pid_del_temporaneo(v.nome);
      if (!pid || (*pid != a.pid && vivo(*pid))) continue;
      const std::optional<std::int64_t> quando = d.modificato(p);
      if (!quando || adesso - *quando < kEtaAvanzo) continue;
      if (d.rimuovi_file(p).ok()) ++rimossi;
    }
  }
  return rimossi;
}

}  // namespace ql::library
