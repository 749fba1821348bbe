/*
 * Checks prossima_mossa alone, with invented transcripts and no terminal or tool. Each row gives
 * the text so far, whether the tool has ended and where the answer's output begins, and names the
 * move expected.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "trivo/console.h"

namespace ql::trivo {
namespace {

// The expected answer, 1, is the number printed in front of the Quiverel entry.
constexpr const char* kMenuUno = "0 - COM1\r\n1 - Quiverel (ttyACM0)\r\nSelect device: ";
constexpr const char* kMenuDue =
    "1 - Quiverel (ttyACM0)\r\n2 - Quiverel (ttyACM1)\r\nSelect device: ";
constexpr const char* kMenuVuoto = "0 - COM1\r\nSelect device: ";

// Mossa's equality compares all three fields, so these helpers leave the fields a move does not
// use at 0.
Mossa aspetta() { return Mossa{}; }
Mossa rispondi(uint32_t n) { return Mossa{Mossa::Tipo::Rispondi, n, 0}; }
Mossa fine(uint8_t c) { return Mossa{Mossa::Tipo::Fine, 0, c}; }

struct Caso {
  const char* nome;
  std::string testo;
  bool finito;
  std::optional<size_t> risposta_a;
  Mossa attesa;
};

TEST(ProssimaMossa, FromTranscripts) {
  const std::string menu = kMenuUno;
  // An offset of menu.size() puts the echoed "1" after the answer. In the last two rows
  // "Done.\r\n" adds 7 bytes in front, so that early "Done." lies before the offset and must not
  // count.
  const Caso casi[] = {
      {"nothing yet", "", false, std::nullopt, aspetta()},
      {"banner before the menu", "TRIVO 2.1\r\n", false, std::nullopt, aspetta()},
      {"one Quiverel in the menu", menu, false, std::nullopt, rispondi(1)},
      {"two Quiverels", kMenuDue, false, std::nullopt, fine(2)},
      {"no Quiverel", kMenuVuoto, false, std::nullopt, fine(2)},
      {"ended with its menu unanswered", menu, true, std::nullopt, fine(2)},
      {"ended before any menu", "error: no devices\r\n", true, std::nullopt, fine(1)},
      {"answered, working", menu + "1\r\n[ 42%]", false, menu.size(), aspetta()},
      {"answered, done", menu + "1\r\n[100%]\r\nDone.\r\n", false, menu.size(), fine(0)},
      {"answered, ended without done", menu + "1\r\nerror\r\n", true, menu.size(), fine(1)},
      {"answered, done then ended", menu + "1\r\nDone.\r\n", true, menu.size(), fine(0)},
      {"a done from before the answer", "Done.\r\n" + menu + "1\r\n", false, 7 + menu.size(),
       aspetta()},
      {"a done from before the answer, ended", "Done.\r\n" + menu + "1\r\n", true, 7 + menu.size(),
       fine(1)},
  };
  for (const Caso& c : casi) {
    // The view points into the row's own string, which outlives the call.
    Mossa m = prossima_mossa(Sguardo{c.testo, c.finito, c.risposta_a});
    EXPECT_EQ(m, c.attesa) << c.nome;
  }
}

}  // namespace
}  // namespace ql::trivo
