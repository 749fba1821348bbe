/*
 * Runs small system programs in a real pseudo terminal and checks their output, their exit codes
 * and the errors from start(). start_ok turns a failed start into a test failure and a null
 * pointer, so its callers assert on the pointer before using it. Output is matched by substring,
 * because the terminal adds to it: line ends become "\r\n" and typed keys are echoed.
 */
#include "platform/pty/pseudo_terminal.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ql::platform {
namespace {

using ::testing::HasSubstr;

// An error ends the loop just as the end of output does; the caller gets what had arrived by then.
std::string read_to_end(PtyReader& r) {
  std::string all;
  for (;;) {
    auto chunk = r.read(4096);
    if (!chunk.ok() || chunk->empty()) return all;
    all += *chunk;
  }
}

std::unique_ptr<PseudoTerminal> start_ok(const std::string& program,
                                         const std::vector<std::string>& args) {
  auto pty = PseudoTerminal::start(program, args);
  EXPECT_TRUE(pty.ok()) << (pty.ok() ? "" : pty.error());
  return pty.ok() ? std::move(*pty) : nullptr;
}

TEST(PseudoTerminal, ChildSeesAnEightyByTwentyFiveTerminal) {
  auto pty = start_ok("/bin/sh", {"-c", "stty size; exit 3"});
  ASSERT_TRUE(pty);
  auto reader = pty->reader();
  ASSERT_TRUE(reader.ok());
  EXPECT_THAT(read_to_end(**reader), HasSubstr("25 80"));
  // Output can end a moment before the child can be reaped; terminate() waits for that, so
  // exit_code() has a value.
  pty->terminate();
  EXPECT_EQ(pty->exit_code(), 3u);
}

TEST(PseudoTerminal, ArgumentsReachTheProgramUntouchedByAnyShell) {
  auto pty = start_ok("/bin/echo", {"$HOME", "a b", "\"q\"", "`id`;x"});
  ASSERT_TRUE(pty);
  auto reader = pty->reader();
  ASSERT_TRUE(reader.ok());
  EXPECT_THAT(read_to_end(**reader), HasSubstr("$HOME a b \"q\" `id`;x"));
}

TEST(PseudoTerminal, ExecFailureIsReportedByStart) {
  auto pty = PseudoTerminal::start("/nonexistent/tool", {});
  ASSERT_FALSE(pty.ok());
  EXPECT_EQ(pty.error(), "No such file or directory (os error 2)");
}

TEST(PseudoTerminal, KeystrokesReachTheChild) {
  auto pty = start_ok("/bin/sh", {"-c", "read x; echo got:$x"});
  ASSERT_TRUE(pty);
  auto reader = pty->reader();
  ASSERT_TRUE(reader.ok());
  // The terminal turns "\r" into the newline that `read` waits for. Its echo shows only "abc", so
  // "got:abc" must come from the child.
  ASSERT_TRUE(pty->write_all("abc\r").ok());
  EXPECT_THAT(read_to_end(**reader), HasSubstr("got:abc"));
}

// A killed grandchild stays a zombie until init reaps it, in its own time.
bool ends_up_dead(pid_t pid) {
  auto stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 1000; ++i) {
    std::string line;
    std::getline(std::ifstream(stat), line);
    // An empty line means the process is gone; Z after the bracketed command name marks a zombie.
    // The loop allows about 10 seconds.
    if (line.empty() || line.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(PseudoTerminal, TerminateKillsAChildThatIgnoresSigtermAndItsGroup) {
  // The ignored SIGTERM is inherited by sleep, so only the SIGKILL sent to the group can end it.
  auto pty = start_ok("/bin/sh", {"-c", "trap '' TERM; sleep 100 & echo ready $! end; wait"});
  ASSERT_TRUE(pty);
  auto reader = pty->reader();
  ASSERT_TRUE(reader.ok());
  std::string seen;
  // A chunk may break off inside the number; " end" shows that the whole pid has arrived.
  while (seen.find(" end") == std::string::npos) {
    auto chunk = (*reader)->read(4096);
    ASSERT_TRUE(chunk.ok() && !chunk->empty());
    seen += *chunk;
  }
  pid_t sleeper = std::stoi(seen.substr(seen.find("ready ") + 6));
  pty->terminate(std::chrono::milliseconds(100));
  EXPECT_EQ(pty->exit_code(), 128u + SIGKILL);
  EXPECT_TRUE(ends_up_dead(sleeper));
}

TEST(PseudoTerminal, StoppedReaderReturnsWhileTheChildRuns) {
  auto pty = start_ok("/bin/sleep", {"100"});
  ASSERT_TRUE(pty);
  auto reader = pty->reader();
  ASSERT_TRUE(reader.ok());
  (*reader)->stop();
  // stop() came first and sleep prints nothing, so only the byte left in the wake pipe can end
  // this read.
  auto chunk = (*reader)->read(4096);
  ASSERT_TRUE(chunk.ok());
  EXPECT_TRUE(chunk->empty());
  EXPECT_FALSE(pty->exit_code().has_value());
}

}  // namespace
}  // namespace ql::platform
