#include "platform/shell/permessi.h"

#include <gtest/gtest.h>

namespace ql::platform::shell {
namespace {

TEST(Permessi, GrantedAndRefusedNames) {
  struct Caso {
    const char* nome;
    Permesso atteso;
  };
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
  EXPECT_FALSE(e_comando_plugin("Plugin:x|y"));
}

}  // namespace
}  // namespace ql::platform::shell
