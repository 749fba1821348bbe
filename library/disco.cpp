#include "library/disco.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/base/os_error.h"

namespace ql::library {
namespace {

ErroreIo ultimo_errore() { return errore_io(errno); }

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

}  // namespace

ErroreIo errore_io(int codice) { return ErroreIo{codice, platform::os_error_text(codice)}; }

RisultatoIo<int> DiscoReale::apri(const Percorso& p, Apertura modo) {
  int flag = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (modo) {
    case Apertura::Sostituisci: flag |= O_TRUNC; break;
    case Apertura::Aggiungi: flag |= O_APPEND; break;
    case Apertura::Nuovo: flag |= O_APPEND | O_EXCL; break;
  }
  int fd;
  do {
    fd = ::open(p.c_str(), flag, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(ultimo_errore());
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

RisultatoIo<void> DiscoReale::permessi(const Percorso& p, unsigned modo) {
  if (::chmod(p.c_str(), static_cast<mode_t>(modo)) != 0) return fail(ultimo_errore());
  return {};
}

RisultatoIo<void> DiscoReale::crea_cartelle(const Percorso& p) {
  Percorso parziale;
  for (const Percorso& parte : p) {
    parziale /= parte;
    if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
    if (::mkdir(parziale.c_str(), 0755) == 0) {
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

RisultatoIo<std::string> DiscoReale::leggi(const Percorso& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ultimo_errore());
  std::string contenuto;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fail(errore_io(e));
    }
    if (n == 0) break;
    contenuto.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contenuto;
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
    // would otherwise make every walk of the tree endless.
    struct stat st {};
    if (::lstat((p / nome).c_str(), &st) == 0) {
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

}  // namespace ql::library
