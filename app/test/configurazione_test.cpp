/*
 * Checks the application's configuration. The first two tests read the built-in text, for its
 * parsed values and its line ends; the other two supply their own input, to pin down which update
 * settings are accepted and which texts are refused.
 */
#include "app/configurazione.h"

#include <gtest/gtest.h>

namespace ql::app {
namespace {

TEST(Configurazione, BuiltInValues) {
  auto c = configurazione_applicazione();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->nome_prodotto, "Quiverel Librarian");
  EXPECT_EQ(c->versione, "1.0.0");  // never the text's "0.4.0"
  EXPECT_EQ(c->finestra.etichetta, "main");
  EXPECT_EQ(c->finestra.titolo, "Quiverel Librarian");
  EXPECT_EQ(c->finestra.larghezza, 1180);
  EXPECT_EQ(c->finestra.altezza, 760);
  EXPECT_EQ(c->finestra.larghezza_minima, 940);
  EXPECT_EQ(c->finestra.altezza_minima, 560);
  EXPECT_EQ(c->politica, "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'");
  const auto& u = c->plugins.at("updater");
  EXPECT_EQ(u.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(u.at("windows").at("installMode"), "passive");
  // Only the scheme and the end of the path are checked, so the host can change without touching
  // this test.
  EXPECT_EQ(u.at("endpoints").at(0).get<std::string>().rfind("https://", 0), 0u);
  EXPECT_NE(
      u.at("endpoints").at(0).get<std::string>().find("/updates/quiverel/app/aggiornamenti.json"),
      std::string::npos);
  EXPECT_TRUE(controlla_impostazioni_aggiornamento(*c).ok());
}

TEST(Configurazione, TextHasCrlfLineEnds) {
  auto t = testo_configurazione();
  ASSERT_FALSE(t.empty());
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      ++lf;
      // The test on i keeps t[i - 1] in range when the text begins with a line feed.
      if (i > 0 && t[i - 1] == '\r') ++crlf;
    }
  }
  // Without this, a text with no line ends would pass the next check as 0 equal to 0.
  EXPECT_GT(lf, 0u);
  EXPECT_EQ(lf, crlf);
}

TEST(Configurazione, UpdateSettingsCheck) {
  struct Caso {
    const char* plugins;
    bool valido;
  };
  // Having no updater section is valid. Once there is one, the endpoints must be a list of https
  // strings and the key must not be empty; each refused row breaks one of these rules.
  const Caso casi[] = {
      {R"({"updater":{"endpoints":["https://u.example/a.json"],"pubkey":"K"}})", true},
      {R"({"updater":{"endpoints":["http://u.example/a.json"],"pubkey":"K"}})", false},
      {R"({"updater":{"endpoints":[3],"pubkey":"K"}})", false},
      {R"({"updater":{"endpoints":["https://u"],"pubkey":""}})", false},
      {R"({"updater":{"endpoints":"https://u","pubkey":"K"}})", false},
      {R"({})", true},
  };
  for (const auto& caso : casi) {
    Configurazione c;
    c.plugins = nlohmann::json::parse(caso.plugins);
    auto r = controlla_impostazioni_aggiornamento(c);
    EXPECT_EQ(r.ok(), caso.valido) << caso.plugins;
    if (!r.ok()) {
      EXPECT_NE(r.error().find("updater"), std::string::npos);
    }
  }
}

TEST(Configurazione, BrokenTextIsRefused) {
  EXPECT_FALSE(configurazione_da_testo("{").ok());
  EXPECT_FALSE(configurazione_da_testo("[]").ok());
  // Well-formed JSON with a product name is still refused, because the other required values are
  // absent.
  EXPECT_FALSE(configurazione_da_testo(R"({"productName":"x"})").ok());
}

}  // namespace
}  // namespace ql::app
