// A child program running in a pseudo terminal of its own, the way a console
// tool expects to be run when it prints menus and reads the answer from its
// keyboard.
//
// Owns the child (its own session and process group) and the master side of
// the terminal. The program and its arguments go to execv exactly as given:
// no shell, no search path. An exec failure is known before start() returns.
// The destructor terminates and reaps the child, so no child outlives the
// object. One thread drives the object; a PtyReader taken from it may be read
// from another thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/result.h"

namespace ql::platform {

inline constexpr unsigned short kPtyColumns = 80;
inline constexpr unsigned short kPtyRows = 25;
// How long a terminated child gets to end on SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kTerminateGrace{500};

// The reading side of the terminal, shared with a collector thread. read()
// blocks until bytes arrive, the terminal ends, or stop() is called; after
// stop() it returns only what is already waiting, then end.
class PtyReader {
 public:
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // Up to max_bytes; an empty string means the output has ended (or was
  // stopped); an error carries the system's text.
  Result<std::string, std::string> read(size_t max_bytes);
  void stop();

 private:
  friend class PseudoTerminal;
  PtyReader(int fd, int wake_read, int wake_write);
  int fd_;
  int wake_read_;
  int wake_write_;
};

class PseudoTerminal {
 public:
  // Starts `program` with argv = {program, args...} in a new 80x25 terminal.
  // Errors are the system's text of the failed fork or exec.
  static Result<std::unique_ptr<PseudoTerminal>, std::string> start(
      const std::string& program, const std::vector<std::string>& args);

  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // A reader on its own descriptor, so that closing the terminal never
  // pulls a descriptor away under a blocked read.
  Result<std::shared_ptr<PtyReader>, std::string> reader();

  // Writes every byte as keystrokes.
  Result<void, std::string> write_all(std::string_view bytes);

  // The exit code once the child has ended (128 + signal number when a
  // signal ended it); nothing while it runs. Never blocks.
  std::optional<unsigned> exit_code();

  // SIGTERM to the child's process group, SIGKILL after `grace`, then reaps.
  // Does nothing to a child already reaped.
  void terminate(std::chrono::milliseconds grace = kTerminateGrace);

  pid_t pid() const { return pid_; }

 private:
  PseudoTerminal(pid_t pid, int master) : pid_(pid), master_(master) {}
  void record_status(int status);

  pid_t pid_;
  int master_;
  bool reaped_ = false;
  unsigned code_ = 0;
};

}  // namespace ql::platform
