// The file layer under every library operation. Everything the library does
// to the disk goes through a Disco, so that a test can make the Nth
// operation fail (DiscoGuasto) or stop the process there, and prove that no
// file is ever seen half-written.
//
// DiscoReale is the durable implementation: forza() is fsync, and the
// callers flush a folder after renaming into it. Every method may be called
// from any thread; a Disco holds no state of its own beyond what a test
// wrapper counts. Errors carry the errno and the system's text
// (os_error_text), which is what the user is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ql::library {

using Percorso = std::filesystem::path;

// The operating system's error: errno and its display text.
struct ErroreIo {
  int codice = 0;
  std::string testo;
};

ErroreIo errore_io(int codice);

template <class T>
using RisultatoIo = Result<T, ErroreIo>;

enum class Tipo { Assente, File, Cartella, Altro };

struct VoceCartella {
  std::string nome;
  Tipo tipo = Tipo::Altro;
};

enum class Apertura {
  Sostituisci,  // create or truncate, write only
  Aggiungi,     // create if missing, never truncate, append
  Nuovo,        // create, failing with EEXIST when the name is taken; append
};

class Disco {
 public:
  virtual ~Disco() = default;

  virtual RisultatoIo<int> apri(const Percorso& p, Apertura modo) = 0;
  // Writes every byte; a partial write continues, EINTR is retried.
  virtual RisultatoIo<void> scrivi(int fd, std::string_view byte) = 0;
  // Forces the file's data to the storage device.
  virtual RisultatoIo<void> forza(int fd) = 0;
  virtual RisultatoIo<void> chiudi(int fd) = 0;
  // Replaces an existing target in one step.
  virtual RisultatoIo<void> rinomina(const Percorso& da, const Percorso& a) = 0;
  // Creates the folder and every missing level above it.
  virtual RisultatoIo<void> crea_cartelle(const Percorso& p) = 0;
  virtual RisultatoIo<void> rimuovi_file(const Percorso& p) = 0;
  // Removes a file, or a folder with everything in it.
  virtual RisultatoIo<void> rimuovi_tutto(const Percorso& p) = 0;
  // Forces a folder's entries (new names, renames) to the storage device.
  virtual RisultatoIo<void> forza_cartella(const Percorso& p) = 0;

  virtual RisultatoIo<std::string> leggi(const Percorso& p) = 0;
  // The entries of a folder, without "." and ".."; entries whose kind
  // cannot be read are left out. Links are not followed: they are Altro.
  virtual RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) = 0;
  // What stands at a path, following links; Assente when its metadata
  // cannot be read.
  virtual Tipo tipo(const Percorso& p) = 0;
};

class DiscoReale : public Disco {
 public:
  RisultatoIo<int> apri(const Percorso& p, Apertura modo) override;
  RisultatoIo<void> scrivi(int fd, std::string_view byte) override;
  RisultatoIo<void> forza(int fd) override;
  RisultatoIo<void> chiudi(int fd) override;
  RisultatoIo<void> rinomina(const Percorso& da, const Percorso& a) override;
  RisultatoIo<void> crea_cartelle(const Percorso& p) override;
  RisultatoIo<void> rimuovi_file(const Percorso& p) override;
  RisultatoIo<void> rimuovi_tutto(const Percorso& p) override;
  RisultatoIo<void> forza_cartella(const Percorso& p) override;
  RisultatoIo<std::string> leggi(const Percorso& p) override;
  RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) override;
  Tipo tipo(const Percorso& p) override;
};

// For tests: passes every call to `sotto`, counting the operations that
// change the disk (everything but leggi, elenca and tipo). Before the
// operation numbered n (from 1) it asks `al_passo(n)`; when that answers
// true the operation goes wrong, in one of two ways:
// - Errore: it fails with EIO and does nothing; a write first writes half
//   its bytes, as a full disk would.
// - Uccidi: the process kills itself with SIGKILL; a write is cut after
//   half its bytes first, as a crash in the middle of it would.
enum class Guasto { Errore, Uccidi };

class DiscoGuasto final : public Disco {
 public:
  DiscoGuasto(Disco& sotto, std::function<bool(std::uint64_t n)> al_passo,
              Guasto modo = Guasto::Errore);

  // How many changing operations were asked for so far.
  std::uint64_t operazioni() const { return contate_.load(); }

  RisultatoIo<int> apri(const Percorso& p, Apertura modo) override;
  RisultatoIo<void> scrivi(int fd, std::string_view byte) override;
  RisultatoIo<void> forza(int fd) override;
  RisultatoIo<void> chiudi(int fd) override;
  RisultatoIo<void> rinomina(const Percorso& da, const Percorso& a) override;
  RisultatoIo<void> crea_cartelle(const Percorso& p) override;
  RisultatoIo<void> rimuovi_file(const Percorso& p) override;
  RisultatoIo<void> rimuovi_tutto(const Percorso& p) override;
  RisultatoIo<void> forza_cartella(const Percorso& p) override;
  RisultatoIo<std::string> leggi(const Percorso& p) override;
  RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) override;
  Tipo tipo(const Percorso& p) override;

 private:
  bool guasto();

  Disco& sotto_;
  std::function<bool(std::uint64_t)> al_passo_;
  Guasto modo_;
  std::atomic<std::uint64_t> contate_{0};
};

}  // namespace ql::library
