// The fault-injecting disk for tests of the library's durability: a Disco
// that passes through to another and makes a chosen operation fail or kill
// the process. Any thread, as the Disco it wraps.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "library/disco.h"

namespace ql::library {

// Passes every call to `sotto`, counting the operations that
// change the disk (everything but leggi, elenca and tipo). Before the
// operation numbered n (from 1) it asks `al_passo(n)`; when that answers
// true the operation goes wrong, in one of two ways:
// - Errore: it fails with `codice` (EIO unless told: ENOSPC plays a full
//   disk, EROFS a read-only folder) and does nothing; a write first writes
//   half its bytes, as a full disk would.
// - Uccidi: the process kills itself with SIGKILL; a write is cut after
//   half its bytes first, as a crash in the middle of it would.
enum class Guasto { Errore, Uccidi };

class DiscoGuasto final : public Disco {
 public:
  DiscoGuasto(Disco& sotto, std::function<bool(std::uint64_t n)> al_passo,
              Guasto modo = Guasto::Errore, int codice = EIO);

  // How many changing operations were asked for so far.
  std::uint64_t operazioni() const { return contate_.load(); }

  RisultatoIo<int> apri(const Percorso& p, Apertura modo) override;
  RisultatoIo<void> scrivi(int fd, std::string_view byte) override;
  RisultatoIo<void> forza(int fd) override;
  RisultatoIo<void> chiudi(int fd) override;
  RisultatoIo<void> rinomina(const Percorso& da, const Percorso& a) override;
  RisultatoIo<void> scambia(const Percorso& a, const Percorso& b) override;
  RisultatoIo<void> rinomina_se_libero(const Percorso& da, const Percorso& a) override;
  RisultatoIo<void> permessi(int fd, unsigned modo) override;
  RisultatoIo<void> crea_cartelle(const Percorso& p,
                                  std::vector<Percorso>* fatte = nullptr) override;
  RisultatoIo<void> rimuovi_file(const Percorso& p) override;
  RisultatoIo<void> rimuovi_cartella_vuota(const Percorso& p) override;
  RisultatoIo<void> rimuovi_tutto(const Percorso& p) override;
  RisultatoIo<void> forza_cartella(const Percorso& p) override;
  RisultatoIo<std::string> leggi(const Percorso& p, std::uint64_t massimo) override;
  RisultatoIo<std::string> leggi_file(const Percorso& p, std::uint64_t massimo) override;
  RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) override;
  Tipo tipo(const Percorso& p) override;
  std::optional<std::int64_t> modificato(const Percorso& p) override;
  std::size_t rimuovi_nell_albero(const Percorso& cartella,
                                  const std::function<bool(const FileTrovato&)>& scegli) override;

 private:
  bool guasto();

  Disco& sotto_;
  std::function<bool(std::uint64_t)> al_passo_;
  Guasto modo_;
  int codice_;
  std::atomic<std::uint64_t> contate_{0};
};

}  // namespace ql::library
