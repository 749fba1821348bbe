// The emulator, made to look like a USB device by virtual-usb, is found by
// the real finder (libserialport over the fake sysfs) and read through the
// real link. Skips when the machine does not allow a private mount
// namespace (it needs root).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/program.h"
#include "device/finder.h"
#include "testing/emulator/bank.h"

namespace ql::testing {
namespace {

constexpr int kSkipped = 77;

struct HarnessRun {
  int status = -1;
  std::string output;
};

HarnessRun run_harness(const std::string& options, const std::string& probe_args) {
  const std::string command = std::string("'") + QL_VIRTUAL_USB + "' " + options + " --emulator '" +
                              QL_EMULATOR_EXE + "' --emulator-arg --seed" +
                              " --emulator-arg 11 -- '" + QL_VIRTUAL_USB_PROBE + "' " + probe_args;
  HarnessRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) run.output += buf;
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string name_in_bank(std::uint16_t slot) {
  const auto bank = make_bank(11);
  return core::name_of(*core::from_bytes(core::ByteView(bank[slot].data(), bank[slot].size())));
}

TEST(VirtualUsb, TheFinderListsTheEmulatorAndASlotIsRead) {
  HarnessRun run = run_harness("", "7");
  if (run.status == kSkipped) GTEST_SKIP() << "virtual-usb needs root (unshare -m)";
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "normal /dev/ttyACM0 000102030405060708090A0B\n"
            "slot 007 " +
                name_in_bank(7) + "\n");
}

TEST(VirtualUsb, UpdateModeIsListedUnderItsOwnIdsAndMatchesTheBoard) {
  HarnessRun run = run_harness("--update", "7");
  if (run.status == kSkipped) GTEST_SKIP() << "virtual-usb needs root (unshare -m)";
  ASSERT_EQ(run.status, 0) << run.output;
  // No normal-mode port, so nothing is read.
  EXPECT_EQ(run.output, "update /dev/ttyACM0 0E0C0A080706\n");
  EXPECT_TRUE(device::uid_matches_serial("000102030405060708090A0B",
                                         device::PortCandidate{"/dev/ttyACM0", "0E0C0A080706"}));
}

TEST(VirtualUsb, AnotherSerialNumberIsReportedAsGiven) {
  HarnessRun run = run_harness("--serial QV-BOARD-42", "");
  if (run.status == kSkipped) GTEST_SKIP() << "virtual-usb needs root (unshare -m)";
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "normal /dev/ttyACM0 QV-BOARD-42\n");
}

}  // namespace
}  // namespace ql::testing
