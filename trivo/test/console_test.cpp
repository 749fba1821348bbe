#include "trivo/console.h"

#include <future>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/trivo/standin.h"
#include "trivo/tappa.h"

namespace ql::trivo {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_trivo::StandinFolder;

// Long enough for any run that ends by itself on a loaded machine.
constexpr auto kMolto = 30s;
// For runs that must end by the deadline; kept short so the suite stays fast.
constexpr auto kBreve = 800ms;

// risposta_a is an offset into the transcript, so the text before it must already hold the prompt
// that was answered. A run that ends well carries no trailer naming the tool.
TEST(EseguiInConsole, AnswersTheMenuAndEndsOnDone) {
  StandinFolder s;
  s.set_program(12);
  auto r = esegui_in_console(s.tool().string(), {"get_program"}, kMolto);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->codice, 0);
  EXPECT_THAT(r->trascritto, HasSubstr("Current program: 12"));
  EXPECT_THAT(r->trascritto, Not(HasSubstr("[tool:")));
  ASSERT_TRUE(r->risposta_a.has_value());
  EXPECT_THAT(r->trascritto.substr(0, *r->risposta_a), HasSubstr("Select device:"));
  EXPECT_EQ(tappa_attuale(), kTappaFatto);
}

struct CasoFine {
  const char* guasti;
  // 1 covers both a tool that shows no menu and one that hangs after its answer, so the code alone
  // does not tell whether the menu was answered.
  uint8_t codice;
  // Null means that no status line is looked for; the firmware version must be in the transcript
  // instead.
  const char* stato;  // how the status line begins
  std::chrono::milliseconds limite;
};

TEST(EseguiInConsole, EveryWayARunCanEnd) {
  const CasoFine casi[] = {
      {"no_menu", 1, "[the tool exited with code 3 (0x00000003) after ", kMolto},
      {"no_menu,exit_code=0", 1, "[the tool exited with code 0 (0x00000000) after ", kMolto},
      {"two_quiverels", 2, "[the tool was still running after ", kMolto},
      {"no_quiverel", 2, "[the tool was still running after ", kMolto},
      {"exit_at_menu", 2, "[the tool exited with code 0 (0x00000000) after ", kMolto},
      {"repaint_menu", 0, nullptr, kMolto},
      {"colour", 0, nullptr, kMolto},
      {"hang_before_menu", 1, "[the tool was still running after ", kBreve},
      {"hang_before_opening", 1, "[the tool was still running after ", kBreve},
      // A "Done." from before the menu says nothing about the verb.
      {"done_before_menu,hang_before_opening", 1, "[the tool was still running after ", kBreve},
      {"done_before_menu,hang_before_menu", 1, "[the tool was still running after ", kBreve},
      {"done_before_menu", 0, nullptr, kMolto},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.guasti);
    StandinFolder s;
    s.set_faults(c.guasti);
    auto limite = c.limite;
    auto r = esegui_in_console(s.tool().string(), {"get_fw_version"}, limite);
    // A tool meant to hang once its menu was answered must get that far
    // before the deadline; a busy machine may take longer than the short
    // one, and a run that ended before the answer is made again under a
    // longer deadline.
    const bool dopo_la_risposta =
        std::string_view(c.guasti).find("hang_before_opening") != std::string_view::npos;
    // The limits go 800 ms, 3.2 s, 12.8 s, 51.2 s: the last is past kMolto, so there are at most
    // three further runs.
    while (dopo_la_risposta && r.ok() && !r->risposta_a && limite < kMolto) {
      limite *= 4;
      r = esegui_in_console(s.tool().string(), {"get_fw_version"}, limite);
    }
    ASSERT_TRUE(r.ok()) << r.error();
    if (dopo_la_risposta) {
      EXPECT_TRUE(r->risposta_a.has_value()) << r->trascritto;
    }
    EXPECT_EQ(r->codice, c.codice) << r->trascritto;
    EXPECT_THAT(r->trascritto, Not(HasSubstr("\x1b")));
    if (c.stato) {
      // Cuts out the last two lines. The inner rfind finds the newline before the tool line, the
      // outer one the newline before the status line. If the status line opens the transcript,
      // npos + 1 wraps to 0 and the whole text is taken.
      auto ultime =
          r->trascritto.substr(r->trascritto.rfind('\n', r->trascritto.rfind('\n') - 1) + 1);
      EXPECT_THAT(ultime, StartsWith(c.stato));
      EXPECT_THAT(ultime, EndsWith(" s]\n[tool: " + s.tool().string() + "]"));
    } else {
      EXPECT_THAT(r->trascritto, HasSubstr("FW version: 1.2.0"));
    }
    // Once the tool has started, the stage ends here however the run went, even when the deadline
    // cut it short.
    EXPECT_EQ(tappa_attuale(), kTappaFatto);
  }
}

TEST(EseguiInConsole, ToolThatIgnoresSigtermIsStillEndedBeforeTheCallReturns) {
  StandinFolder s;
  // With SIGTERM ignored, the runner cannot rest on that signal alone to end the tool.
  s.set_faults("ignore_term,hang_before_opening");
  auto r = esegui_in_console(s.tool().string(), {"get_program"}, kBreve);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->codice, 1);
  // The turn is free again, so the tool is gone.
  s.set_faults("");
  // A turn still held would make this call fail with the "busy" error instead of giving code 0.
  auto dopo = esegui_in_console(s.tool().string(), {"get_program"}, kMolto);
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  EXPECT_EQ(dopo->codice, 0);
}

TEST(EseguiInConsole, MissingToolDidNotStart) {
  StandinFolder s;
  auto r = esegui_in_console((s.root() / "nothing").string(), {"get_program"}, kMolto);
  // A tool that cannot be launched gives an error and not a result with a code, and the stage
  // stays at the start.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "TRIVO did not start: No such file or directory (os error 2)");
  EXPECT_EQ(tappa_attuale(), kTappaAvvio);
}

TEST(EseguiInConsole, ASecondRunWhileOneIsUnderWayIsRefused) {
  StandinFolder s;
  s.set_faults("hang_before_menu");
  // The lambda borrows s. That holds even if an assertion leaves the test early, because the
  // future waits for its thread when destroyed and s, declared before it, is destroyed after it.
  auto prima = std::async(std::launch::async, [&] {
    return esegui_in_console(s.tool().string(), {"get_program"}, 3s);
  });
  while (tappa_attuale() != kTappaAttesaMenu) std::this_thread::sleep_for(5ms);
  auto seconda = esegui_in_console(s.tool().string(), {"get_program"}, kMolto);
  ASSERT_FALSE(seconda.ok());
  EXPECT_EQ(seconda.error(),
            "TRIVO is busy with another task. Wait for it to finish, then try again. Nothing was "
            "sent to the instrument.");
  auto r = prima.get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->codice, 1);
  // One launch on record: the refused call never got as far as starting the tool.
  EXPECT_EQ(s.runs().size(), 1u);
}

TEST(EseguiInConsole, ProgressGoesToTheSinkOncePerChange) {
  StandinFolder s;
  s.set_faults("step_ms=40");
  std::string firmware = (s.work() / "fw.bin").string();
  testing_trivo::write_text(firmware, "image");
  uint32_t ultimo = 0;
  std::vector<uint32_t> visti;
  // The destination works on ultimo through a pointer. As it starts at 0, a first reading of 0
  // percent is no change and must not reach the callback.
  DestinoAvanzamento destino{&ultimo, [&](uint32_t p, uint64_t) { visti.push_back(p); }};
  auto r = esegui_in_console(s.tool().string(), {"upgrade_fw", firmware}, kMolto, &destino);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->codice, 0);
  ASSERT_FALSE(visti.empty());
  EXPECT_NE(visti.front(), 0u);
  // Strictly rising, so a repeated percentage fails here as well as one that goes back.
  for (size_t i = 1; i < visti.size(); ++i) EXPECT_GT(visti[i], visti[i - 1]);
  EXPECT_EQ(ultimo, visti.back());
}

TEST(RigaDiStato, ExitCodeInDecimalAndEightHexDigits) {
  // 1.25 is exact in binary and lies halfway, so it rounds to the even digit and gives 1.2.
  EXPECT_EQ(riga_di_stato(3u, 1.25), "[the tool exited with code 3 (0x00000003) after 1.2 s]");
  // This code is above the signed 32-bit range and must still print as a positive number.
  EXPECT_EQ(riga_di_stato(3221225477u, 0.0),
            "[the tool exited with code 3221225477 (0xC0000005) after 0.0 s]");
  EXPECT_EQ(riga_di_stato(std::nullopt, 12.06), "[the tool was still running after 12.1 s]");
}

}  // namespace
}  // namespace ql::trivo
