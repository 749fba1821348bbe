/*
 * start() forks the child onto a new terminal and learns through a close-on-exec pipe whether exec
 * worked. From then on keystrokes go to the master descriptor, while a PtyReader polls a duplicate
 * of it together with a wake pipe that stop() writes to. The end of the child is learned through
 * waitpid and kept in reaped_ and code_. Once reaped_ is set the pid is neither signalled nor
 * waited for again, since the system may give that number to another process.
 */
#include "platform/pty/pseudo_terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/base/os_error.h"

namespace ql::platform {

namespace {

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Only async-signal-safe calls from here until exec: the parent may have
// other threads holding locks at the moment of the fork.
[[noreturn]] void exec_child(const char* program, char* const* argv, int report_fd) {
  // The signal mask and ignored signals survive exec, so both are reset here; otherwise the
  // program could start out deaf to the SIGTERM that terminate() sends.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) signal(sig, SIG_DFL);
  execv(program, argv);
  // execv returns only when it failed; its errno goes to start() as a raw int.
  int err = errno;
  ssize_t unused = ::write(report_fd, &err, sizeof err);
  (void)unused;
  // Unlike exit(), _exit does not run the parent's exit handlers or flush its copied stdio buffers
  // in the child.
  _exit(127);
}

}  // namespace

// Takes ownership of all three descriptors; the destructor closes them.
PtyReader::PtyReader(int fd, int wake_read, int wake_write)
    : fd_(fd), wake_read_(wake_read), wake_write_(wake_write) {}

PtyReader::~PtyReader() {
  close_quietly(fd_);
  close_quietly(wake_read_);
  close_quietly(wake_write_);
}

// The byte is never read back, so the wake pipe stays readable and one call stops every later
// read() as well.
void PtyReader::stop() {
  char one = 1;
  ssize_t unused = ::write(wake_write_, &one, 1);
  (void)unused;
}

Result<std::string, std::string> PtyReader::read(size_t max_bytes) {
  std::string buf(max_bytes, '\0');
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // Only noted here: the terminal is looked at first, so bytes already waiting are handed out
    // before the stop takes effect.
    bool stopped = (fds[1].revents & POLLIN) != 0;
    if (fds[0].revents != 0) {
      ssize_t got = ::read(fd_, buf.data(), buf.size());
      if (got > 0) {
        buf.resize(static_cast<size_t>(got));
        return buf;
      }
      // EIO is how a terminal master says the last user of the slave left.
      if (got == 0 || errno == EIO) return std::string();
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(last_os_error_text());
    }
    if (stopped) return std::string();
  }
}

Result<std::unique_ptr<PseudoTerminal>, std::string> PseudoTerminal::start(
    const std::string& program, const std::vector<std::string>& args) {
  // Built before the fork: the child may not allocate.
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  // A successful exec closes the child's write end, so the parent reads 0 bytes; a failed one
  // delivers a whole errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(last_os_error_text());

  winsize size{};
  size.ws_col = kPtyColumns;
  size.ws_row = kPtyRows;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::string err = last_os_error_text();
    close_quietly(report[0]);
    close_quietly(report[1]);
    return fail(err);
  }
  if (pid == 0) {
    ::close(report[0]);
    exec_child(program.c_str(), argv.data(), report[1]);
  }
  ::close(report[1]);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  // From here the object owns the child and the master, and its destructor cleans up on every
  // return.
  std::unique_ptr<PseudoTerminal> pty(new PseudoTerminal(pid, master));

  int child_errno = 0;
  ssize_t got;
  // Waits until exec has succeeded or failed. The parent's own write end had to be closed before
  // this, or the end of the pipe would never come.
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    // The child is on its way out after the failed exec; this reaps it.
    pty->terminate();
    return fail(os_error_text(child_errno));
  }
  return pty;
}

PseudoTerminal::~PseudoTerminal() {
  terminate();
  close_quietly(master_);
}

Result<std::shared_ptr<PtyReader>, std::string> PseudoTerminal::reader() {
  // The duplicate refers to the same open terminal, which therefore stays open until the reader is
  // gone too.
  int fd = ::fcntl(master_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(last_os_error_text());
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    std::string err = last_os_error_text();
    ::close(fd);
    return fail(err);
  }
  return std::shared_ptr<PtyReader>(new PtyReader(fd, wake[0], wake[1]));
}

Result<void, std::string> PseudoTerminal::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // A write may take only part of the bytes; the next round sends the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void PseudoTerminal::record_status(int status) {
  reaped_ = true;
  if (WIFEXITED(status)) {
    code_ = static_cast<unsigned>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    code_ = 128u + static_cast<unsigned>(WTERMSIG(status));
  }
}

// waitpid hands out a status only once, so the code is remembered and later calls answer from
// code_.
std::optional<unsigned> PseudoTerminal::exit_code() {
  if (!reaped_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) record_status(status);
  }
  if (reaped_) return code_;
  return std::nullopt;
}

// The first exit_code() call reaps a child that has already ended, so it keeps its own code and
// gets no signal. The loop then looks every 5 ms until `grace` has passed.
void PseudoTerminal::terminate(std::chrono::milliseconds grace) {
  if (exit_code()) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  auto give_up = std::chrono::steady_clock::now() + grace;
  while (!exit_code() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // A blocking wait is enough now, as SIGKILL cannot be caught or ignored.
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    record_status(status);
  } else {
    reaped_ = true;  // ECHILD: someone else reaped it; nothing left to wait for
    code_ = 128u + SIGKILL;
  }
}

}  // namespace ql::platform
