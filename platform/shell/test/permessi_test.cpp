/*
 * Pins down which plug-in commands the page may call and the wording of refusals. Names go through
 * the permission check and the prefix test, then through the functions that build refusal texts,
 * where long names must come out shortened.
 */
#include "platform/shell/permessi.h"

#include <gtest/gtest.h>

namespace ql::platform::shell {
namespace {

TEST(Permessi, GrantedAndRefusedNames) {
  struct Caso {
    const char* nome;
    Permesso atteso;
  };
  // Matching is exact: a capital letter, a trailing space or a bare "plugin:" is enough to be
  // refused, as is an ungranted command of a plug-in that has a granted one.
  const Caso casi[] = {
      {"plugin:dialog|open", Permesso::Ammesso},
      {"plugin:event|listen", Permesso::Ammesso},
      {"plugin:event|unlisten", Permesso::Ammesso},
      {"plugin:window|title", Permesso::Ammesso},
      {"plugin:menu|set_as_app_menu", Permesso::Ammesso},
      {"plugin:dialog|save", Permesso::Rifiutato},
      {"plugin:dialog|message", Permesso::Rifiutato},
      {"plugin:updater|check", Permesso::Rifiutato},
      {"plugin:updater|install", Permesso::Rifiutato},
      {"plugin:fs|read_file", Permesso::Rifiutato},
      {"plugin:shell|execute", Permesso::Rifiutato},
      {"plugin:Dialog|open", Permesso::Rifiutato},
      {"plugin:dialog|open ", Permesso::Rifiutato},
      {"plugin:", Permesso::Rifiutato},
  };
  for (const auto& c : casi) EXPECT_EQ(permesso(c.nome), c.atteso) << c.nome;
}

TEST(Permessi, Texts) {
  EXPECT_EQ(testo_rifiuto_acl("plugin:dialog|save"),
            "Command plugin:dialog|save not allowed by ACL");
  EXPECT_TRUE(e_comando_plugin("plugin:x|y"));
  EXPECT_FALSE(e_comando_plugin("leggi"));
  // The prefix is case-sensitive, so this name does not count as a plug-in command.
  EXPECT_FALSE(e_comando_plugin("Plugin:x|y"));
}

// A name of any length comes back as its first 100 characters, cut only
// between whole characters, so a refusal never grows with the page's name.
TEST(Permessi, ARefusalNamesAtMostTheFirstHundredCharacters) {
  const std::string e_accentata = "\xC3\xA9";
  const std::string ellissi = "\xE2\x80\xA6";
  std::string cento_e;
  for (int i = 0; i < 100; ++i) cento_e += e_accentata;
  struct Caso {
    std::string nome;
    std::string atteso;
  };
  // The limit counts characters, not bytes: 100 two-byte letters (200 bytes) stay whole, and the
  // four-byte emoji after 99 letters is the hundredth character, so it is kept entire and only
  // "tail" goes.
  const Caso casi[] = {
      {"leggi", "leggi"},
      {std::string(100, 'x'), std::string(100, 'x')},
      {std::string(101, 'x'), std::string(100, 'x') + ellissi},
      {cento_e, cento_e},
      {cento_e + "x", cento_e + ellissi},
      {std::string(99, 'x') + "\xF0\x9F\x8E\xB9" + "tail",
       std::string(99, 'x') + "\xF0\x9F\x8E\xB9" + ellissi},
  };
  for (const Caso& c : casi) EXPECT_EQ(nome_nel_rifiuto(c.nome), c.atteso) << c.nome;

  const std::string enorme = "plugin:" + std::string(1u << 20, 'x');
  for (const std::string& testo : {testo_comando_sconosciuto(enorme), testo_rifiuto_acl(enorme),
                                   testo_non_supportato(enorme)}) {
    EXPECT_LT(testo.size(), 200u);
    // The prefix counts towards the limit: 7 characters of "plugin:" plus 93 of the name make 100,
    // then the ellipsis.
    EXPECT_NE(testo.find("plugin:" + std::string(93, 'x') + ellissi), std::string::npos) << testo;
  }
  EXPECT_EQ(testo_comando_sconosciuto(std::string(101, 'a')),
            "Command " + std::string(100, 'a') + ellissi + " not found");
}

}  // namespace
}  // namespace ql::platform::shell
