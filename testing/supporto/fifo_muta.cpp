/*
 * Makes a named pipe and opens either end of it without blocking, so that a test can release
 * whoever waits on the other end.
 */
#include "testing/supporto/fifo_muta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace ql::prova {

FifoMuta::FifoMuta(std::filesystem::path p) : p_(std::move(p)) {
  std::filesystem::create_directories(p_.parent_path());
  if (::mkfifo(p_.c_str(), 0600) != 0) {
    std::cerr << "cannot make the fifo " << p_ << "\n";
    std::abort();
  }
}

void FifoMuta::sblocca() const {
  // Without a reader waiting this fails at once (ENXIO), which is fine.
  const int fd = ::open(p_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

void LettoreTubo::apri(const std::filesystem::path& p) {
  // A failed open leaves fd_ negative, so a later call tries again.
  if (fd_ < 0) fd_ = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void LettoreTubo::chiudi() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace ql::prova
