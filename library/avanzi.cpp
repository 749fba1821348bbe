/*
 * Clears temporary files left by stopped writers. The pid in a file's name is tested against the
 * system limit and the running processes, then the file's age decides.
 */
#include "library/avanzi.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>

#include "library/scrivi_atomico.h"

namespace ql::library {

bool processo_vivo(std::int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::int64_t pid_massimo(Disco& d) {
  auto letto = d.leggi(kFilePidMassimo, 32);
  if (letto.ok()) {
    std::string_view testo = *letto;
    while (!testo.empty() && (testo.back() == '\n' || testo.back() == ' ')) testo.remove_suffix(1);
    std::int64_t n = 0;
    auto r = std::from_chars(testo.data(), testo.data() + testo.size(), n);
    if (r.ec == std::errc() && r.ptr == testo.data() + testo.size() && n > 0) return n;
  }
  return kPidMassimoDelSistema;
}

std::size_t rimuovi_temporanei(const Ambiente& a, const Percorso& cartella,
                               const ProcessoVivo& vivo) {
  const std::int64_t adesso = a.orologio();
  // A number no pid of this system reaches was no writer's: the file
  // is someone's own, whatever its name looks like.
  const std::int64_t limite = pid_massimo(*a.disco);
  return a.disco->rimuovi_nell_albero(cartella, [&](const FileTrovato& f) {
    const std::optional<std::int64_t> pid = pid_del_temporaneo(f.nome);
    if (!pid || *pid >= limite || (*pid != a.pid && vivo(*pid))) return false;
    // A file 299 seconds old stays and one 300 seconds old goes; a modification time in the future
    // gives a negative age, so it stays too.
    return adesso - f.modificato >= kEtaAvanzo;
  });
}

}  // namespace ql::library
