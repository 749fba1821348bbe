/*
 * Checks what liste_quante and scheda_build answer. Some tests go through the command layer with
 * ProvaComandi; others call scheda_build directly, so that they can vary the plugin settings and
 * the raw configuration text. All of them pass fixed sources in a FontiScheda, which keeps the
 * paths in the answer independent of the machine.
 */
#include "app/comandi_app.h"

#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"

namespace ql::app {
namespace {

// The lambdas copy the optionals, so the sources stay usable after this function returns.
FontiScheda fonti(std::optional<std::string> cartella, std::optional<std::string> trivo) {
  return FontiScheda{[] { return std::string("/home/u/.local/share/Narv/Quiverel Librarian"); },
                     [cartella] { return cartella; }, [trivo] { return trivo; }};
}

TEST(ComandiApp, ListeQuanteAnswersNineWhateverThePayload) {
  ProvaComandi p;
  registra_comandi_app(p.tabella(), fonti(std::nullopt, std::nullopt));
  // The last payload is a byte payload, from which any request for a key fails; the command can
  // answer it only by asking for none.
  for (auto payload : {std::optional<nlohmann::json>(nlohmann::json::object()),
                       std::optional<nlohmann::json>(nlohmann::json{{"x", 1}}),
                       std::optional<nlohmann::json>(std::nullopt)}) {
    auto r = p.chiama("liste_quante", payload);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 9);
  }
}

TEST(ComandiApp, SchedaBuildThroughTheCommandLayer) {
  ProvaComandi p;
  registra_comandi_app(p.tabella(), fonti(std::nullopt, std::nullopt));
  auto r = p.chiama("scheda_build");
  ASSERT_TRUE(r.ok()) << r.error();
  // The key order is checked on the record itself below.
  EXPECT_EQ((*r)["nome"], "Quiverel Librarian");
  EXPECT_EQ((*r)["versione"], "1.0.0");
  EXPECT_EQ((*r)["firmware_minimo"], "1.2.0");
  EXPECT_EQ((*r)["posizioni"], "000-499 (max 499)");
  EXPECT_EQ((*r)["cartella"], "not chosen yet");
  EXPECT_TRUE((*r)["trivo"].is_null());
  EXPECT_EQ((*r)["copyright"], "Copyright © Narv. All rights reserved.");
  EXPECT_EQ((*r)["canale"].get<std::string>().rfind("https://", 0), 0u);
}

TEST(ComandiApp, SchedaBuildFieldOrderAndFolders) {
  Configurazione c = *configurazione_applicazione();
  auto s = scheda_build(c, "1.0.0", fonti("/w/programs", "/opt/q/trivo/quiverel"));
  // Comparing the whole text also pins the key order. The command layer test cannot do that,
  // because chiama() parses into nlohmann::json, which sorts its keys.
  EXPECT_EQ(Json(s).dump(),
            R"({"nome":"Quiverel Librarian","copyright":"Copyright © Narv. All rights reserved.",)"
            R"("versione":"1.0.0","canale":"https://updates.narv.example/updates/quiverel/app/)"
            R"x(aggiornamenti.json","firmware_minimo":"1.2.0","posizioni":"000-499 (max 499)",)x"
            R"("libreria":"/home/u/.local/share/Narv/Quiverel Librarian","cartella":"/w/programs",)"
            R"("trivo":"/opt/q/trivo/quiverel"})");
}

TEST(ComandiApp, SchedaBuildChannel) {
  struct Caso {
    const char* plugins;
    const char* canale;
  };
  // The first endpoint is the channel whenever it is a string, even an empty one. An empty list, a
  // first element of another type, or settings with no endpoints list give "nessuno" instead of an
  // error.
  const Caso casi[] = {
      {R"({"updater":{"endpoints":["https://a/x.json","https://b"]}})", "https://a/x.json"},
      {R"({"updater":{"endpoints":[""]}})", ""},
      {R"({"updater":{"endpoints":[]}})", "nessuno"},
      {R"({"updater":{"endpoints":[5]}})", "nessuno"},
      {R"({"updater":{"endpoints":"https://a"}})", "nessuno"},
      {R"({"updater":{}})", "nessuno"},
      {R"({})", "nessuno"},
      {R"(null)", "nessuno"},
  };
  for (const auto& caso : casi) {
    Configurazione c;
    c.plugins = nlohmann::json::parse(caso.plugins);
    EXPECT_EQ(scheda_build(c, "1.0.0", fonti({}, {})).canale, caso.canale) << caso.plugins;
  }
}

TEST(ComandiApp, SchedaBuildCopyright) {
  struct Caso {
    const char* testo;
    const char* copyright;
  };
  const Caso casi[] = {
      {R"({"bundle":{"copyright":"(c) N"}})", "(c) N"},
      {R"({"bundle":{"copyright":7}})", ""},
      {R"({"bundle":{}})", ""},
      {R"({"bundle":null})", ""},
      {R"({})", ""},
      {R"({"bundle":)", ""},
      {"", ""},
  };
  for (const auto& caso : casi) {
    Configurazione c;
    c.testo = caso.testo;
    EXPECT_EQ(scheda_build(c, "1.0.0", fonti({}, {})).copyright, caso.copyright) << caso.testo;
  }
}

}  // namespace
}  // namespace ql::app
