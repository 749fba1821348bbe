// A fault-injecting disk that picks its faults by what they touch: a Disco
// that passes through to another and refuses the changing operations a test
// chooses by their kind and path. Where DiscoGuasto counts operations (for
// crash proofs that walk every step), this one names a file, so a test of a
// command can say "setlists.txt cannot be written" without knowing how
// many disk operations come before it. Any thread, as the Disco it wraps.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "library/disco.h"

namespace ql::library {

enum class Operazione {
  Apri,
  Scrivi,
  Forza,
  Chiudi,
  Rinomina,
  CreaCartelle,
  RimuoviFile,
  RimuoviCartella,
  RimuoviTutto,
  ForzaCartella,
  Scambia,
  Permessi,
  Leggi,
};

// `rifiuta(operazione, percorso)` decides for every changing operation and
// every read of a file. The path is the one the operation names; for a
// write, force or close on a descriptor it is the path the descriptor was
// opened with, for a rename it is the target, and for an exchange of two
// names the second. A refused operation fails with `codice` (EIO unless
// told: EMFILE plays a process out of descriptors) and does nothing, except
// a write, which first writes half its bytes, as a full disk would, and a
// close, which still releases the descriptor. Listing and looking at paths
// always pass.
class DiscoRifiuta final : public Disco {
 public:
  using Scelta = std::function<bool(Operazione, const Percorso&)>;

  DiscoRifiuta(Disco& sotto, Scelta rifiuta, int codice = EIO);

  // How many operations were refused so far.
  std::uint64_t rifiutate() const;

  RisultatoIo<int> apri(const Percorso& p, Apertura modo) override;
  RisultatoIo<void> scrivi(int fd, std::string_view byte) override;
  RisultatoIo<void> forza(int fd) override;
  RisultatoIo<void> chiudi(int fd) override;
  RisultatoIo<void> rinomina(const Percorso& da, const Percorso& a) override;
  RisultatoIo<void> crea_cartelle(const Percorso& p,
                                  std::vector<Percorso>* fatte = nullptr) override;
  RisultatoIo<void> rimuovi_file(const Percorso& p) override;
  RisultatoIo<void> rimuovi_cartella_vuota(const Percorso& p) override;
  RisultatoIo<void> rimuovi_tutto(const Percorso& p) override;
  RisultatoIo<void> forza_cartella(const Percorso& p) override;
  RisultatoIo<void> scambia(const Percorso& a, const Percorso& b) override;
  RisultatoIo<void> rinomina_se_libero(const Percorso& da, const Percorso& a) override;
  RisultatoIo<void> permessi(int fd, unsigned modo) override;
  RisultatoIo<std::string> leggi(const Percorso& p, std::uint64_t massimo) override;
  RisultatoIo<std::string> leggi_file(const Percorso& p, std::uint64_t massimo) override;
  RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) override;
  Tipo tipo(const Percorso& p) override;
  std::optional<std::int64_t> modificato(const Percorso& p) override;
  std::size_t rimuovi_nell_albero(const Percorso& cartella,
                                  const std::function<bool(const FileTrovato&)>& scegli) override;

 private:
  bool rifiuta(Operazione o, const Percorso& p);
  bool rifiuta_descrittore(Operazione o, int fd);

  Disco& sotto_;
  Scelta scelta_;
  int codice_;
  mutable std::mutex mutex_;
  std::map<int, Percorso> aperti_;
  std::uint64_t rifiutate_ = 0;
};

// A choice for DiscoRifiuta: every operation of kind `o` whose path's file
// name holds `frammento` (so "setlists.txt" also picks the temporary file
// ".setlists.txt.<pid>.tmp" that replaces it).
DiscoRifiuta::Scelta rifiuta_su(Operazione o, std::string frammento);

}  // namespace ql::library
