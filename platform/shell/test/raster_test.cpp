/*
 * Runs the render-node check on temporary folders filled with plain files, so the answer depends
 * on entry names alone and needs no graphics hardware.
 */
#include "platform/shell/raster.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/supporto/cartella_temporanea.h"

namespace ql::platform::shell {
namespace {

TEST(Raster, OnlyARenderNodeIsAGpu) {
  struct Caso {
    const char* descrizione;
    std::vector<std::string> voci;
    bool atteso;
  };
  const Caso casi[] = {
      {"no device at all", {}, false},
      {"display only (firmware frame buffer)", {"card0"}, false},
      {"display and render node", {"card0", "renderD128"}, true},
      {"render node alone", {"renderD129"}, true},
      {"by-path links only", {"by-path"}, false},
  };
  for (const auto& c : casi) {
    prova::CartellaTemporanea cartella("ql_dri");
    // The temporary stream closes at the end of its statement, so each entry exists before the
    // check.
    for (const auto& v : c.voci) std::ofstream(cartella.percorso() / v).put('\0');
    EXPECT_EQ(ha_nodo_di_rendering(cartella.percorso()), c.atteso) << c.descrizione;
  }
}

TEST(Raster, AMissingFolderIsNoGpu) {
  prova::CartellaTemporanea cartella("ql_dri");
  // The subfolder is never created, unlike the existing but empty folder of the first case.
  EXPECT_FALSE(ha_nodo_di_rendering(cartella.percorso() / "dri"));
}

}  // namespace
}  // namespace ql::platform::shell
