#include "library/disco.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "library/testo.h"
#include "platform/base/os_error.h"

namespace ql::library {
namespace {

ErroreIo ultimo_errore() { return errore_io(errno); }

// The code of "not a regular file", which no errno names: EINVAL, as a
// read of such a thing through this layer is an invalid request.
constexpr int kNonRegolare = EINVAL;

// The room a read takes ahead for a file's whole size, no more.
constexpr std::uint64_t kPrenotaFinoA = 64ull << 20;

// A file larger than a read may take: its size as the descriptor told it,
// or, when it grew while it was read, the bytes read before stopping.
ErroreIo troppo_grande(std::uint64_t dimensione, bool cresciuto, std::uint64_t massimo) {
  return ErroreIo{EFBIG, "it is " + std::string(cresciuto ? "at least " : "") +
                             std::to_string(dimensione) + " bytes long, more than the " +
                             std::to_string(massimo) + " bytes it may be"};
}

RisultatoIo<void> scrivi_tutto(int fd, std::string_view byte) {
  while (!byte.empty()) {
    const ssize_t n = ::write(fd, byte.data(), byte.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ultimo_errore());
    }
    if (n == 0) return fail(errore_io(EIO));
    byte.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// What stands at a path that is not a regular file, said plainly; a folder
// keeps the system's own code and text.
ErroreIo non_regolare(mode_t modo) {
  if (S_ISDIR(modo)) return errore_io(EISDIR);
  const char* cosa = S_ISFIFO(modo)                   ? "a named pipe (FIFO)"
                     : S_ISSOCK(modo)                 ? "a socket"
                     : S_ISCHR(modo) || S_ISBLK(modo) ? "a device"
                                                      : "something other than a file";
  return ErroreIo{kNonRegolare, std::string("it is ") + cosa + ", not a regular file"};
}

// A name a write refuses: what stands there is not a regular file of its
// own, and is left as it is. Named, as the caller may not name it.
ErroreIo non_scrivibile(const Percorso& p, mode_t modo) {
  const int codice = S_ISLNK(modo) ? ELOOP : S_ISDIR(modo) ? EISDIR : kNonRegolare;
  const char* cosa = S_ISLNK(modo)                    ? "a link, which is not followed here"
                     : S_ISDIR(modo)                  ? "a folder"
                     : S_ISFIFO(modo)                 ? "a named pipe (FIFO)"
                     : S_ISSOCK(modo)                 ? "a socket"
                     : S_ISCHR(modo) || S_ISBLK(modo) ? "a device"
                                                      : "something other than a file";
  return ErroreIo{codice, testo_percorso(p) + " is " + cosa +
                              ", not a regular file: nothing was written to it. Move it out of "
                              "the way, then try again."};
}

// What stands open on `fd`, when it is a regular file: all of it up to
// `massimo` bytes or, with `inizio`, its first `massimo` bytes (a longer
// file is then no error).
RisultatoIo<std::string> leggi_descrittore(int fd, std::uint64_t massimo, bool inizio) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(ultimo_errore());
  if (!S_ISREG(st.st_mode)) return fail(non_regolare(st.st_mode));
  const auto dimensione = static_cast<std::uint64_t>(st.st_size);
  if (inizio) {
    // A head is read at once and the descriptor closed: the flag that kept
    // the open from waiting, which a regular file's reads ignore, stays,
    // sparing two calls per file of a folder of thousands.
    std::string testa(static_cast<std::size_t>(std::min(dimensione, massimo)), '\0');
    std::size_t letti = 0;
    while (letti < testa.size()) {
      const ssize_t n = ::read(fd, testa.data() + letti, testa.size() - letti);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(ultimo_errore());
      }
      if (n == 0) break;
      letti += static_cast<std::size_t>(n);
    }
    testa.resize(letti);
    return testa;
  }
  // A regular file never waits; the flag only kept the open from waiting.
  const int flag = ::fcntl(fd, F_GETFL);
  if (flag >= 0) (void)::fcntl(fd, F_SETFL, flag & ~O_NONBLOCK);
  if (dimensione > massimo) return fail(troppo_grande(dimensione, false, massimo));
  std::string contenuto;
  if (dimensione < kPrenotaFinoA) contenuto.reserve(static_cast<std::size_t>(dimensione));
  char buf[65536];
  for (;;) {
    // At most one byte past the bound: enough to tell that it grew.
    const std::uint64_t resta =
        massimo == std::numeric_limits<std::uint64_t>::max()
            ? sizeof buf
            : std::min<std::uint64_t>(sizeof buf, massimo + 1 - contenuto.size());
    const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(resta));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ultimo_errore());
    }
    if (n == 0) break;
    contenuto.append(buf, static_cast<std::size_t>(n));
    if (contenuto.size() > massimo) return fail(troppo_grande(contenuto.size(), true, massimo));
  }
  return contenuto;
}

// Reads through one descriptor: opened without waiting for a writer (a
// FIFO) or a carrier (a device), never becoming the controlling terminal;
// what fstat finds on that descriptor is what is read.
RisultatoIo<std::string> leggi_regolare(const Percorso& p, int altri_flag, std::uint64_t massimo,
                                        bool inizio = false) {
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | altri_flag);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP && (altri_flag & O_NOFOLLOW) != 0) {
      return fail(ErroreIo{ELOOP, "it is a link, and a link is not followed here"});
    }
    return fail(errore_io(e));
  }
  auto esito = leggi_descrittore(fd, massimo, inizio);
  ::close(fd);
  return esito;
}

}  // namespace

ErroreIo errore_io(int codice) { return ErroreIo{codice, platform::os_error_text(codice)}; }

std::string testo_file_non_letto(std::string_view cosa, const Percorso& p, const ErroreIo& e) {
  std::string_view dopo = ". Nothing was changed; try again.";
  if (e.codice == EISDIR || e.codice == ELOOP || e.codice == kNonRegolare) {
    dopo = ". Nothing was changed: move it out of the way, then try again.";
  } else if (e.codice == EACCES || e.codice == EPERM) {
    dopo = ". Nothing was changed: give your user permission to read it, then try again.";
  }
  return std::string(cosa) + ", " + testo_percorso(p) + ", could not be read: " + e.text() +
         std::string(dopo);
}

RisultatoIo<int> DiscoReale::apri(const Percorso& p, Apertura modo) {
  // Never through a link at the name, never waiting on a pipe or a device,
  // never truncating before the descriptor is known to be a regular file:
  // whatever someone put at the name is left as it was.
  int flag = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  switch (modo) {
    case Apertura::Sostituisci: break;
    case Apertura::Aggiungi: flag |= O_APPEND; break;
    case Apertura::Nuovo: flag |= O_APPEND | O_EXCL; break;
  }
  int fd;
  do {
    fd = ::open(p.c_str(), flag, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    // A link (ELOOP), a folder (EISDIR), a pipe nobody reads or a socket
    // (ENXIO): said as what stands there, with its name.
    struct stat st {};
    if (modo != Apertura::Nuovo && (e == ELOOP || e == EISDIR || e == ENXIO) &&
        ::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return fail(non_scrivibile(p, st.st_mode));
    }
    return fail(errore_io(e));
  }
  auto pronto = [&]() -> RisultatoIo<void> {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(ultimo_errore());
    if (!S_ISREG(st.st_mode)) return fail(non_scrivibile(p, st.st_mode));
    // A regular file never waits; the flag only kept the open from waiting.
    const int attuali = ::fcntl(fd, F_GETFL);
    if (attuali >= 0) (void)::fcntl(fd, F_SETFL, attuali & ~O_NONBLOCK);
    if (modo == Apertura::Sostituisci && st.st_size != 0) {
      int r;
      do {
        r = ::ftruncate(fd, 0);
      } while (r != 0 && errno == EINTR);
      if (r != 0) return fail(ultimo_errore());
    }
    return {};
  }();
  if (!pronto.ok()) {
    ::close(fd);
    return fail(pronto.error());
  }
  return fd;
}

RisultatoIo<void> DiscoReale::scrivi(int fd, std::string_view byte) {
  return scrivi_tutto(fd, byte);
}

RisultatoIo<void> DiscoReale::forza(int fd) {
  if (::fsync(fd) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::chiudi(int fd) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::rinomina(const Percorso& da, const Percorso& a) {
  if (::rename(da.c_str(), a.c_str()) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::scambia(const Percorso& a, const Percorso& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return fail(ultimo_errore());
  return {};
}

// A file system that cannot refuse to replace in the rename itself (NFS
// answers EINVAL) gets a new link, which is never made over a name taken,
// and the old name then dropped.
RisultatoIo<void> DiscoReale::rinomina_se_libero(const Percorso& da, const Percorso& a) {
  if (::renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(ultimo_errore());
  if (::link(da.c_str(), a.c_str()) != 0) return fail(ultimo_errore());
  if (::unlink(da.c_str()) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::permessi(int fd, unsigned modo) {
  if (::fchmod(fd, static_cast<mode_t>(modo)) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::crea_cartelle(const Percorso& p, std::vector<Percorso>* fatte) {
  Percorso parziale;
  for (const Percorso& parte : p) {
    parziale /= parte;
    if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
    if (::mkdir(parziale.c_str(), 0755) == 0) {
      if (fatte != nullptr) fatte->push_back(parziale);
      // The new name must survive a crash as much as what goes inside it.
      Percorso genitore = parziale.parent_path();
      if (genitore.empty()) genitore = ".";
      const auto r = forza_cartella(genitore);
      if (!r.ok()) return r;
      continue;
    }
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::stat(parziale.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return fail(errore_io(e));
  }
  return {};
}

RisultatoIo<void> DiscoReale::rimuovi_file(const Percorso& p) {
  if (::unlink(p.c_str()) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::rimuovi_cartella_vuota(const Percorso& p) {
  if (::rmdir(p.c_str()) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::rimuovi_tutto(const Percorso& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  if (ec) return fail(errore_io(ec.value()));
  return {};
}

RisultatoIo<void> DiscoReale::forza_cartella(const Percorso& p) {
  const int fd = ::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(ultimo_errore());
  const int esito = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (esito != 0) return fail(errore_io(e));
  return {};
}

RisultatoIo<std::string> DiscoReale::leggi(const Percorso& p, std::uint64_t massimo) {
  return leggi_regolare(p, 0, massimo);
}

RisultatoIo<std::string> DiscoReale::leggi_file(const Percorso& p, std::uint64_t massimo) {
  return leggi_regolare(p, O_NOFOLLOW, massimo);
}

RisultatoIo<std::string> DiscoReale::leggi_inizio(const Percorso& p, std::uint64_t quanti) {
  return leggi_regolare(p, 0, quanti, true);
}

RisultatoIo<std::string> Disco::leggi_inizio(const Percorso& p, std::uint64_t quanti) {
  auto tutto = leggi(p, std::numeric_limits<std::uint64_t>::max());
  if (tutto.ok() && tutto->size() > quanti) tutto->resize(static_cast<std::size_t>(quanti));
  return tutto;
}

namespace {

// A name `leggi_inizi` reads: an entry of the folder, never a way out of it.
bool nome_nella_cartella(std::string_view nome) {
  return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string_view::npos;
}

// A folder opened for reading its entries relative to it; -1 with errno.
int apri_cartella(const Percorso& cartella) {
  int fd;
  do {
    fd = ::open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void Disco::leggi_inizi(const Percorso& cartella, const std::vector<std::string>& nomi,
                        std::uint64_t quanti, const TesteLette& dai) {
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    if (!nome_nella_cartella(nomi[i])) {
      dai(i, fail(errore_io(EINVAL)));
      continue;
    }
    dai(i, leggi_inizio(cartella / nomi[i], quanti));
  }
}

void DiscoReale::leggi_inizi(const Percorso& cartella, const std::vector<std::string>& nomi,
                             std::uint64_t quanti, const TesteLette& dai) {
  const int cartella_fd = apri_cartella(cartella);
  if (cartella_fd < 0) {
    const ErroreIo e = ultimo_errore();
    for (std::size_t i = 0; i < nomi.size(); ++i) dai(i, fail(e));
    return;
  }
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    const std::string& nome = nomi[i];
    if (!nome_nella_cartella(nome)) {
      dai(i, fail(errore_io(EINVAL)));
      continue;
    }
    int fd;
    do {
      fd = ::openat(cartella_fd, nome.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      dai(i, fail(ultimo_errore()));
      continue;
    }
    auto testa = leggi_descrittore(fd, quanti, true);
    ::close(fd);
    dai(i, std::move(testa));
  }
  ::close(cartella_fd);
}

void Disco::identita(const Percorso&, const std::vector<std::string>& nomi,
                     const IdentitaLette& dai) {
  for (std::size_t i = 0; i < nomi.size(); ++i) dai(i, std::nullopt);
}

void DiscoReale::identita(const Percorso& cartella, const std::vector<std::string>& nomi,
                          const IdentitaLette& dai) {
  const int cartella_fd = apri_cartella(cartella);
  if (cartella_fd < 0) {
    Disco::identita(cartella, nomi, dai);
    return;
  }
  for (std::size_t i = 0; i < nomi.size(); ++i) {
    struct stat st {};
    if (!nome_nella_cartella(nomi[i]) ||
        ::fstatat(cartella_fd, nomi[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      dai(i, std::nullopt);
      continue;
    }
    dai(i, IdentitaFile{
               static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec});
  }
  ::close(cartella_fd);
}

RisultatoIo<std::vector<VoceCartella>> DiscoReale::elenca(const Percorso& p) {
  DIR* d = ::opendir(p.empty() ? "." : p.c_str());
  if (d == nullptr) return fail(ultimo_errore());
  std::vector<VoceCartella> voci;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    // A link is reported as Altro, never followed: a link to a folder above
    // would otherwise make every walk of the tree endless. The kind the
    // folder itself records spares a call per entry, which counts in a
    // folder of thousands; a file system that records none is asked, in the
    // folder held open.
    if (e->d_type != DT_UNKNOWN) {
      const Tipo t = e->d_type == DT_REG   ? Tipo::File
                     : e->d_type == DT_DIR ? Tipo::Cartella
                                           : Tipo::Altro;
      voci.push_back(VoceCartella{nome, t});
    } else if (struct stat st{};
               ::fstatat(::dirfd(d), nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const Tipo t = S_ISREG(st.st_mode)   ? Tipo::File
                     : S_ISDIR(st.st_mode) ? Tipo::Cartella
                                           : Tipo::Altro;
      voci.push_back(VoceCartella{nome, t});
    }
    errno = 0;
  }
  const int e = errno;
  ::closedir(d);
  if (e != 0) return fail(errore_io(e));
  return voci;
}

Tipo DiscoReale::tipo(const Percorso& p) {
  struct stat st {};
  if (::stat(p.empty() ? "." : p.c_str(), &st) != 0) return Tipo::Assente;
  if (S_ISREG(st.st_mode)) return Tipo::File;
  if (S_ISDIR(st.st_mode)) return Tipo::Cartella;
  return Tipo::Altro;
}

std::optional<std::int64_t> DiscoReale::modificato(const Percorso& p) {
  struct stat st {};
  if (::lstat(p.empty() ? "." : p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

namespace {

// A folder's descriptor, shared by the folders below it still to be opened
// from it.
struct CartellaAperta {
  int fd = -1;
  ~CartellaAperta() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr int kApriCartella = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::size_t DiscoReale::rimuovi_nell_albero(const Percorso& cartella,
                                            const std::function<bool(const FileTrovato&)>& scegli) {
  struct DaVedere {
    std::shared_ptr<CartellaAperta> madre;  // none: `percorso` itself, from the current folder
    std::string nome;
    Percorso percorso;
  };
  std::size_t rimossi = 0;
  // A stack, not recursion: a tree of any depth costs no stack. Only the
  // folders above those still to be seen stay open.
  std::vector<DaVedere> pila{{nullptr, cartella.empty() ? "." : cartella.native(), cartella}};
  while (!pila.empty()) {
    DaVedere qui = std::move(pila.back());
    pila.pop_back();
    auto aperta = std::make_shared<CartellaAperta>();
    aperta->fd = ::openat(qui.madre ? qui.madre->fd : AT_FDCWD, qui.nome.c_str(), kApriCartella);
    qui.madre.reset();
    if (aperta->fd < 0) continue;
    // The listing reads its own descriptor, which closedir closes.
    const int per_elenco = ::dup(aperta->fd);
    if (per_elenco < 0) continue;
    DIR* d = ::fdopendir(per_elenco);
    if (d == nullptr) {
      ::close(per_elenco);
      continue;
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string nome = e->d_name;
      if (nome == "." || nome == "..") continue;
      struct stat st {};
      if (::fstatat(aperta->fd, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const Percorso percorso = qui.percorso / nome;
      if (S_ISDIR(st.st_mode)) {
        pila.push_back(DaVedere{aperta, nome, percorso});
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      if (!scegli(FileTrovato{percorso, nome, static_cast<std::int64_t>(st.st_mtim.tv_sec)})) {
        continue;
      }
      struct stat ora {};
      if (::fstatat(aperta->fd, nome.c_str(), &ora, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(ora.st_mode) || ora.st_ino != st.st_ino || ora.st_dev != st.st_dev) {
        continue;
      }
      if (::unlinkat(aperta->fd, nome.c_str(), 0) == 0) ++rimossi;
    }
    ::closedir(d);
  }
  return rimossi;
}

}  // namespace ql::library
