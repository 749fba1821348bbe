/*
 * Spawns the program with one pipe for each output stream, then loops on the calling thread: a
 * non-blocking waitpid, a look at the deadline, and a short poll on both pipes. drain moves
 * whatever has arrived into the result, so reading and waiting need no second thread. Once waitpid
 * has reaped the child, a last drain collects the rest and decode_status makes the code. Failures
 * met before the child is reaped go through kill_and_reap before they are returned.
 */
#include "platform/process/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/os_error.h"

extern char** environ;

namespace ql::platform {

namespace {

// The end of the child is seen by waitpid, not by poll, so this bounds how late an exit or the
// limit is noticed while both pipes are silent.
constexpr int kPollMs = 20;

// Owns one descriptor; -1 means closed, which lets reset() run again harmlessly from the
// destructor.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads what is waiting on `fd` into `into`; closes it at end of stream.
// Returns false with errno set on a read error.
bool drain(Fd& fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      fd.reset();
      return true;
    }
    if (errno == EINTR) continue;
    // EAGAIN means empty for now, which counts as success. This relies on O_NONBLOCK: on a
    // blocking pipe the loop would sit in read() and the deadline would not be checked.
    return errno == EAGAIN;
  }
}

// Exit status 4 gives 4; a child ended by SIGKILL (9) gives 128 + 9 = 137.
unsigned decode_status(int status) {
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<unsigned>(WTERMSIG(status));
  return 0;
}

// The negative pid addresses the process group, whose id equals the child's pid. SIGKILL cannot be
// ignored, so the wait that follows needs no time limit.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

ChildError error(ChildError::Kind kind, int errnum) {
  return ChildError{kind, os_error_text(errnum)};
}

}  // namespace

Result<ChildOutput, ChildError> run_child(const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit) {
  std::vector<std::string> owned{program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `owned`, so `owned` must not change from here until the spawn.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(error(ChildError::Kind::kNotStarted, errno));
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(error(ChildError::Kind::kNotStarted, errno));
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag; the original pipe ends keep it and vanish
  // at exec.
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a kill at the limit reaches anything it
  // started; default signal handling and mask whatever ours are.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While we held a write end ourselves, the pipes would never report end of stream.
  out_w.reset();
  err_w.reset();
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return fail(error(ChildError::Kind::kNotStarted, rc));

  ::fcntl(out_r.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_r.fd, F_SETFL, O_NONBLOCK);
  ChildOutput result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno != EINTR) {
      // Saved first, because the calls in kill_and_reap may overwrite errno.
      int e = errno;
      kill_and_reap(pid);
      return fail(error(ChildError::Kind::kLostTrack, e));
    }
    if (r == pid) {
      // Whatever it left in the pipes; a descendant still holding a pipe
      // open does not keep us waiting.
      if ((out_r.fd >= 0 && !drain(out_r, result.out)) ||
          (err_r.fd >= 0 && !drain(err_r, result.err))) {
        return fail(error(ChildError::Kind::kUnreadable, errno));
      }
      result.code = decode_status(status);
      return result;
    }
    // Tested after waitpid, so a child found ended in this round counts as finished even when the
    // limit has passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap(pid);
      return fail(ChildError{ChildError::Kind::kTooSlow, ""});
    }
    // Closed pipes have fd -1, which poll() skips; it still paces the loop.
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
    int n = ::poll(fds, 2, kPollMs);
    if (n < 0 && errno != EINTR) {
      int e = errno;
      kill_and_reap(pid);
      return fail(error(ChildError::Kind::kUnreadable, e));
    }
    if (n > 0) {
      // Any event counts, not just POLLIN: a pipe whose writers have left may report only a
      // hang-up, and drain must then read the end and close it.
      if ((fds[0].revents != 0 && !drain(out_r, result.out)) ||
          (fds[1].revents != 0 && !drain(err_r, result.err))) {
        int e = errno;
        kill_and_reap(pid);
        return fail(error(ChildError::Kind::kUnreadable, e));
      }
    }
  }
}

}  // namespace ql::platform
