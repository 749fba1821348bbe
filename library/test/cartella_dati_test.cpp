/*
 * Checks which home and data folders are chosen for given environment variables, that asking for
 * the data folder creates nothing, and which names may be joined to a folder. The variables come
 * from a test Ambiente, so the machine's own environment plays no part.
 */
#include "library/cartella_dati.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"

namespace ql::library {
namespace {

struct CasoCartella {
  std::map<std::string, std::string> variabili;
  const char* casa;
  const char* dati;
};

// The cases fix the precedence: LOCALAPPDATA wins over XDG_DATA_HOME, which wins over the home
// folder, and HOME wins over USERPROFILE. With no variable set the home is ".".
TEST(CartellaDati, DallAmbiente) {
  const CasoCartella casi[] = {
      {{{"LOCALAPPDATA", "/l"}, {"HOME", "/h"}}, "/h", "/l/Narv/Quiverel Librarian"},
      {{{"LOCALAPPDATA", ""}}, ".", "Narv/Quiverel Librarian"},
      {{{"HOME", "/h"}}, "/h", "/h/.local/share/Narv/Quiverel Librarian"},
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h", "/h/.local/share/Narv/Quiverel Librarian"},
      {{{"USERPROFILE", "/u"}}, "/u", "/u/.local/share/Narv/Quiverel Librarian"},
      {{}, ".", "./.local/share/Narv/Quiverel Librarian"},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, "/h", "/x/Narv/Quiverel Librarian"},
      // A relative data home is not trusted.
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "x"}}, "/h", "/h/.local/share/Narv/Quiverel Librarian"},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}, {"LOCALAPPDATA", "/l"}},
       "/h",
       "/l/Narv/Quiverel Librarian"},
      // A value that is not valid UTF-8 counts as unset.
      {{{"HOME", "/h\xFF"}, {"USERPROFILE", "/u"}},
       "/u",
       "/u/.local/share/Narv/Quiverel Librarian"},
      {{{"HOME", "/h"}, {"LOCALAPPDATA", "/l\xFF"}},
       "/h",
       "/h/.local/share/Narv/Quiverel Librarian"},
  };
  for (const CasoCartella& c : casi) {
    // A new one for each case, so no variable carries over from the case before.
    prova::AmbienteDiProva p;
    p.variabili = c.variabili;
    SCOPED_TRACE(c.dati);
    EXPECT_EQ(cartella_casa(p.ambiente()).string(), c.casa);
    EXPECT_EQ(cartella_dati(p.ambiente()).string(), c.dati);
  }
}

TEST(CartellaDati, NonCreaNiente) {
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  // Puts the answer inside the temporary folder, where anything created would show up in the
  // listing.
  p.variabili["LOCALAPPDATA"] = t.percorso().string();
  (void)cartella_dati(p.ambiente());
  EXPECT_TRUE(prova::nomi_in(t.percorso()).empty());
}

TEST(UnisciNome, RifiutaCioCheUscirebbeDallaCartella) {
  // Both kinds of slash are refused, as are control characters and the two names that mean a
  // folder itself or its parent.
  for (const char* male : {"", ".", "..", "/etc", "a/b", "a\\b", "a\nb", "a\tb", "\x7f"}) {
    SCOPED_TRACE(male);
    auto r = unisci_nome("/lib", male);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("cannot be used as the name of a file or folder"), std::string::npos);
  }
  // Three dots are an ordinary name, and blanks at the ends and UTF-8 letters are accepted.
  for (const char* buono : {"QV-123", "a.b", "...", " spazio ", "caf\xC3\xA9"}) {
    SCOPED_TRACE(buono);
    auto r = unisci_nome("/lib", buono);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->parent_path(), Percorso("/lib"));
  }
}

}  // namespace
}  // namespace ql::library
