#include "platform/process/child_process.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/supporto/cartella_temporanea.h"

namespace ql::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 30s;

TEST(RunChild, KeepsStandardOutputAndErrorApartWithTheExitCode) {
  auto r = run_child("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, kGenerous);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->code, 4u);
}

TEST(RunChild, StandardInputIsEmpty) {
  auto r = run_child("/bin/sh", {"-c", "cat; echo end"}, kGenerous);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->out, "end\n");
}

TEST(RunChild, OutputLargerThanAPipeDoesNotStallTheChild) {
  auto r = run_child("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' a"}, kGenerous);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->out, std::string(300000, 'a'));
}

TEST(RunChild, ArgumentsAreNotInterpreted) {
  auto r = run_child("/bin/echo", {"$HOME", "a;b", "*"}, kGenerous);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->out, "$HOME a;b *\n");
}

TEST(RunChild, MissingProgramDidNotStart) {
  auto r = run_child("/nonexistent/tool", {}, kGenerous);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ChildError::Kind::kNotStarted);
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
}

TEST(RunChild, PastTheLimitTheChildAndItsGroupAreKilled) {
  prova::CartellaTemporanea cartella("ql_child");
  const std::filesystem::path& dir = cartella.percorso();
  std::string pids = (dir / "pids").string();
  pid_t shell = 0, sleeper = 0;
  // The shell must have started its grandchild and said so before the
  // limit; a busy machine may take longer than the limit that keeps this
  // test quick, and a shell stopped before that is started again under a
  // longer one.
  for (auto limit = std::chrono::milliseconds(300); sleeper == 0 && limit < 60s; limit *= 4) {
    std::filesystem::remove(pids);
    auto r = run_child("/bin/sh",
                       {"-c", "sleep 100 & echo $$ $! > '" + pids + ".new'; mv '" + pids +
                                  ".new' '" + pids + "'; wait"},
                       limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ChildError::Kind::kTooSlow);
    std::ifstream(pids) >> shell >> sleeper;
  }
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  // Our own child was reaped before the call returned.
  EXPECT_EQ(::kill(shell, 0), -1);
  // The grandchild was killed too; init reaps it in its own time.
  auto stat = "/proc/" + std::to_string(sleeper) + "/stat";
  for (int i = 0; i < 6000 && std::filesystem::exists(stat); ++i) {
    std::string line;
    std::getline(std::ifstream(stat), line);
    if (line.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  std::string line;
  std::getline(std::ifstream(stat), line);
  EXPECT_TRUE(line.empty() || line.find(") Z") != std::string::npos) << line;
}

}  // namespace
}  // namespace ql::platform
