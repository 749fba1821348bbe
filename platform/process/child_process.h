// Runs a program to its end as a plain child process and hands back what it
// printed. Standard input is /dev/null; standard output and standard error
// each go through a pipe that is drained while the child runs, so a child
// that prints a lot never stalls on a full pipe. The program and arguments
// go to the child exactly as given (no shell, no search path).
//
// Blocks the calling thread until the child ends or the limit passes; a child
// past the limit is killed with its process group and reaped before the call
// returns. Any thread may call it; calls share nothing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"

namespace ql::platform {

struct ChildOutput {
  std::string out;    // raw bytes of standard output
  std::string err;    // raw bytes of standard error
  unsigned code = 0;  // exit status, or 128 + signal number
};

struct ChildError {
  enum class Kind {
    kNotStarted,  // spawn or exec failed; the message is the system's text
    kLostTrack,   // waiting for the child failed
    kUnreadable,  // reading a pipe failed
    kTooSlow,     // the limit passed; the child was killed and reaped
  };
  Kind kind;
  std::string message;

  std::string text() const { return message; }
};

Result<ChildOutput, ChildError> run_child(const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit);

}  // namespace ql::platform
