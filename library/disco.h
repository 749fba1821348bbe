// The file layer under every library operation. Everything the library does
// to the disk goes through a Disco, so that a test can make the Nth
// operation fail or stop the process there (testing/supporto/disco_guasto.h),
// and prove that no file is ever seen half-written.
//
// DiscoReale is the durable implementation: forza() is fsync, and the
// callers flush a folder after renaming into it. Every method may be called
// from any thread; a Disco holds no state of its own beyond what a test
// wrapper counts. Errors carry the errno and the system's text
// (os_error_text), which is what the user is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ql::library {

using Percorso = std::filesystem::path;

// The operating system's error: errno and its display text.
struct ErroreIo {
  int codice = 0;
  std::string messaggio;

  std::string text() const { return messaggio; }
};

ErroreIo errore_io(int codice);

// The answer to a stored file that could not be read, so that nothing was
// changed: what the file is to the user (`cosa`), its path, why, and what
// can be done. Trying again is offered alone only where the cause may pass
// (an I/O error, no descriptor or memory left); what stands in a file's
// place (a folder, a named pipe, a device, a link) has to be moved away,
// and a file this user may not read needs its permission first.
std::string testo_file_non_letto(std::string_view cosa, const Percorso& p, const ErroreIo& e);

template <class T>
using RisultatoIo = Result<T, ErroreIo>;

enum class Tipo { Assente, File, Cartella, Altro };

struct VoceCartella {
  std::string nome;
  Tipo tipo = Tipo::Altro;
};

// A regular file met by rimuovi_nell_albero: its path, for the caller to
// choose by and to name (the removal itself never goes by it), its name in
// the folder it was found in, and when it was last changed (Unix seconds).
struct FileTrovato {
  const Percorso& percorso;
  std::string_view nome;
  std::int64_t modificato = 0;
};

// A regular file as its metadata shows it: rewriting, replacing (a rename
// over it) or touching the file gives it another identity.
struct IdentitaFile {
  std::uint64_t dispositivo = 0;
  std::uint64_t inode = 0;
  std::uint64_t byte = 0;
  std::int64_t modificato_ns = 0;
  std::int64_t cambiato_ns = 0;

  bool operator==(const IdentitaFile&) const = default;
};

enum class Apertura {
  Sostituisci,  // create or empty a regular file, write only
  Aggiungi,     // create if missing, never empty, append
  Nuovo,        // create, failing with EEXIST when the name is taken by anything,
                // a link or a named pipe included (never followed nor opened); append
};

class Disco {
 public:
  virtual ~Disco() = default;

  // Opens for writing, close-on-exec. Only a regular file at the name is
  // ever written: a link there (even one leading nowhere), a named pipe, a
  // socket, a device or a folder is refused with a text that names the
  // path and says what stands there, without following, waiting or
  // emptying anything, and is left as it is.
  virtual RisultatoIo<int> apri(const Percorso& p, Apertura modo) = 0;
  // Writes every byte; a partial write continues, EINTR is retried.
  virtual RisultatoIo<void> scrivi(int fd, std::string_view byte) = 0;
  // Forces the file's data to the storage device.
  virtual RisultatoIo<void> forza(int fd) = 0;
  virtual RisultatoIo<void> chiudi(int fd) = 0;
  // Replaces an existing target in one step.
  virtual RisultatoIo<void> rinomina(const Percorso& da, const Percorso& a) = 0;
  // Exchanges two existing names in one step: each then names what the
  // other named, and at no moment does either name stand empty.
  virtual RisultatoIo<void> scambia(const Percorso& a, const Percorso& b) = 0;
  // Renames a file to a name nothing stands at (not even a link): EEXIST
  // when something does, both names then left as they were.
  virtual RisultatoIo<void> rinomina_se_libero(const Percorso& da, const Percorso& a) = 0;
  // Sets the permission bits of the file open on `fd` (the umask took some
  // at its creation): the file written, whatever its name leads to since.
  virtual RisultatoIo<void> permessi(int fd, unsigned modo) = 0;
  // Creates the folder and every missing level above it. `fatte`, when
  // given, gets each folder this call made, the outermost first, also when
  // a deeper level then fails: what a refused choice must take away again.
  virtual RisultatoIo<void> crea_cartelle(const Percorso& p,
                                          std::vector<Percorso>* fatte = nullptr) = 0;
  virtual RisultatoIo<void> rimuovi_file(const Percorso& p) = 0;
  // Removes a folder only while it is empty (ENOTEMPTY otherwise).
  virtual RisultatoIo<void> rimuovi_cartella_vuota(const Percorso& p) = 0;
  // Removes a file, or a folder with everything in it.
  virtual RisultatoIo<void> rimuovi_tutto(const Percorso& p) = 0;
  // Forces a folder's entries (new names, renames) to the storage device.
  virtual RisultatoIo<void> forza_cartella(const Percorso& p) = 0;

  // A regular file's content, read through one descriptor opened without
  // waiting (a named pipe or a device never blocks the caller) and
  // close-on-exec, for a file of at most `massimo` bytes: a larger one is
  // refused with EFBIG, its size named, after reading at most `massimo` + 1
  // bytes of it, so a damaged file never costs its whole size in memory or
  // time. Anything but a regular file is refused with a text that says what
  // stands there. Each kind of stored file names its bound beside its format.
  virtual RisultatoIo<std::string> leggi(const Percorso& p, std::uint64_t massimo) = 0;
  // The same, without following a link at the last component (refused with
  // ELOOP).
  virtual RisultatoIo<std::string> leggi_file(const Percorso& p, std::uint64_t massimo) = 0;
  // The first `quanti` bytes of a regular file (all of a shorter one), read
  // as `leggi` reads: a file's head, where a format keeps what a listing
  // needs, costs no more than its head whatever the file's size. A disk
  // that has no cheaper way reads the whole file.
  virtual RisultatoIo<std::string> leggi_inizio(const Percorso& p, std::uint64_t quanti);
  // The heads of many files of one folder, as leggi_inizio reads each one:
  // `dai` gets the index of each name in `nomi` (plain names of entries of
  // `cartella`) and what was read, one file at a time, in their order. The
  // folder is opened once, so a folder of thousands of files does not cost
  // thousands of walks down its path. A disk that has no cheaper way reads
  // them one by one.
  using TesteLette = std::function<void(std::size_t, RisultatoIo<std::string>)>;
  virtual void leggi_inizi(const Percorso& cartella, const std::vector<std::string>& nomi,
                           std::uint64_t quanti, const TesteLette& dai);
  // The identity of each name of `nomi` (plain names of entries of
  // `cartella`) that is a regular file, the folder opened once; none for a
  // link (never followed), anything else, or what cannot be looked at.
  // Whoever keeps what it read of a file by its identity reads again what
  // has none: a disk that cannot tell answers none for every name.
  using IdentitaLette = std::function<void(std::size_t, std::optional<IdentitaFile>)>;
  virtual void identita(const Percorso& cartella, const std::vector<std::string>& nomi,
                        const IdentitaLette& dai);
  // The entries of a folder, without "." and ".."; entries whose kind
  // cannot be read are left out. Links are not followed: they are Altro.
  virtual RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) = 0;
  // What stands at a path, following links; Assente when its metadata
  // cannot be read.
  virtual Tipo tipo(const Percorso& p) = 0;
  // When what stands at a path (a link itself, not followed) was last
  // changed, in Unix seconds; none when its metadata cannot be read.
  virtual std::optional<std::int64_t> modificato(const Percorso& p) = 0;

  // Walks `cartella` and every folder below it, each one opened without
  // following a link (a link planted at `cartella` itself or at any name
  // below is never entered), and removes each regular file `scegli` picks
  // by its name in the folder it was found in, that folder held open: a
  // folder above swapped for a link meanwhile cannot lead the removal
  // elsewhere. Just before, the name is looked at again there, without
  // following it: only the same regular file goes. Answers how many went;
  // a folder that cannot be opened or listed is passed over.
  virtual std::size_t rimuovi_nell_albero(
      const Percorso& cartella, const std::function<bool(const FileTrovato&)>& scegli) = 0;
};

class DiscoReale : public Disco {
 public:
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
  RisultatoIo<std::string> leggi_inizio(const Percorso& p, std::uint64_t quanti) override;
  void leggi_inizi(const Percorso& cartella, const std::vector<std::string>& nomi,
                   std::uint64_t quanti, const TesteLette& dai) override;
  void identita(const Percorso& cartella, const std::vector<std::string>& nomi,
                const IdentitaLette& dai) override;
  RisultatoIo<std::vector<VoceCartella>> elenca(const Percorso& p) override;
  Tipo tipo(const Percorso& p) override;
  std::optional<std::int64_t> modificato(const Percorso& p) override;
  std::size_t rimuovi_nell_albero(const Percorso& cartella,
                                  const std::function<bool(const FileTrovato&)>& scegli) override;
};

}  // namespace ql::library
