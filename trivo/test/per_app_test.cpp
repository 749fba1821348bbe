#include "trivo/per_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"
#include "testing/trivo/standin.h"
#include "trivo/verbi.h"

namespace ql::trivo {
namespace {

using namespace std::chrono_literals;
using testing_trivo::StandinFolder;

TEST(PerApp, TrivoIsLookedForInTheShellsResourceFolder) {
  StandinFolder s;
  app::ProvaComandi p;
  p.app().imposta_cartella_risorse(s.root());
  EXPECT_EQ(trova_trivo(p.app()), s.tool());
  // Neither a folder without the tool nor an empty path is an error: both give nothing.
  p.app().imposta_cartella_risorse(s.work());
  EXPECT_EQ(trova_trivo(p.app()), std::nullopt);
  p.app().imposta_cartella_risorse({});
  EXPECT_EQ(trova_trivo(p.app()), std::nullopt);
}

TEST(PerApp, FirmwareProgressReachesThePage) {
  StandinFolder s;
  s.set_faults("step_ms=30");
  std::string firmware = (s.work() / "fw.bin").string();
  testing_trivo::write_text(firmware, "image");
  app::ProvaComandi p;
  uint32_t ultimo = 0;
  // The destination is handed a pointer to ultimo, so ultimo must outlive it.
  auto destino = destino_firmware(p.app(), &ultimo);
  auto r = aggiorna_firmware(s.tool().string(), firmware, 30s, &destino);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ultimo, 100u);
  auto eventi = p.app().eventi();
  ASSERT_FALSE(eventi.empty());
  for (const auto& [nome, dati] : eventi) {
    EXPECT_EQ(nome, "firmware_avanzamento");
    // Checks the serialised text, so percento must also be the first key.
    EXPECT_EQ(dati.dump().rfind("{\"percento\":", 0), 0u) << dati.dump();
    EXPECT_TRUE(dati.at("secondi").is_number_unsigned());
  }
  EXPECT_EQ(eventi.back().second.at("percento"), 100);
}

}  // namespace
}  // namespace ql::trivo
