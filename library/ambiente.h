// What the library takes from the world around it: the file layer, the
// environment variables, the clock, the process id, where diagnostic lines
// go, and the locks that keep two threads of this process from replacing the
// same file at once, and what a run keeps of the manifests it read.
// Ambiente::sistema() is the real world, used by the program (which adds its
// own MemoriaNumeri); tests build their own with a fake clock, environment or
// a failing Disco. An Ambiente must outlive every operation that uses it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "library/disco.h"

namespace ql::library {

// One lock per target path, so that two writers of this process never share
// the temporary file of the same target.
class BloccoBersagli {
 public:
  class Guardia {
   public:
    Guardia(BloccoBersagli& blocco, std::string chiave);
    ~Guardia();
    Guardia(const Guardia&) = delete;
    Guardia& operator=(const Guardia&) = delete;

   private:
    BloccoBersagli& blocco_;
    std::string chiave_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable liberato_;
  std::set<std::string> occupati_;
};

// The order numbers one run of the program has read from the heads of
// manifests, by folder and name, each with the identity of the file it was
// read from: a listing of thousands of snapshots reads again only the heads
// of those added or changed since. Owned by the engine; any thread.
class MemoriaNumeri {
 public:
  struct Voce {
    IdentitaFile identita;
    std::uint64_t numero = 0;
  };
  using Cartella = std::unordered_map<std::string, Voce>;

  // Runs `usa` on what is kept for `cartella`, under the lock.
  void usa(const Percorso& cartella, const std::function<void(Cartella&)>& usa);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Cartella> cartelle_;
};

struct Ambiente {
  Disco* disco = nullptr;
  // The value of an environment variable as raw bytes, or none when unset.
  std::function<std::optional<std::string>(const char* nome)> variabile;
  // Unix seconds, truncated towards zero; may be negative.
  std::function<std::int64_t()> orologio;
  std::int64_t pid = 0;
  // One diagnostic line for standard error, without its LF.
  std::function<void(const std::string& riga)> avviso;
  BloccoBersagli* blocchi = nullptr;
  // None: every listing reads every manifest's head.
  MemoriaNumeri* numeri = nullptr;

  // The process's own: the real disk, environment, clock and process id,
  // and standard error.
  static const Ambiente& sistema();
};

}  // namespace ql::library
