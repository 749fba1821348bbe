#include "platform/shell/messaggio_pagina.h"

#include <gtest/gtest.h>

#include <string>

namespace ql::platform::shell {
namespace {

constexpr std::string_view kGettone = "0123456789abcdef0123456789abcdef";

std::string con_gettone(const std::string& resto) {
  return "{\"gettone\":\"" + std::string(kGettone) + "\"" + (resto.empty() ? "" : "," + resto) +
         "}";
}

std::string annidato(std::size_t livelli) {
  return std::string(livelli, '[') + std::string(livelli, ']');
}

std::string oggetti_annidati(std::size_t livelli) {
  std::string s;
  for (std::size_t i = 0; i < livelli; ++i) s += "{\"a\":";
  return s + "1" + std::string(livelli, '}');
}

TEST(MessaggioPagina, AWellFormedCallIsRead) {
  auto m = leggi_messaggio(
      con_gettone(
          R"("id":7,"cmd":"leggi","byte":false,"args":{"slot":3,"nome":"Caff\u00e8 \ud83c\udfb9"})"),
      kGettone);
  ASSERT_TRUE(m.ok()) << m.error().testo;
  EXPECT_EQ(m->id, 7);
  EXPECT_EQ(m->cmd, "leggi");
  EXPECT_FALSE(m->byte);
  EXPECT_EQ(m->args["slot"], 3);
  EXPECT_EQ(m->args["nome"], "Caff\xC3\xA8 \xF0\x9F\x8E\xB9");

  // byte and args may be left out; nesting up to the bound is fine.
  auto corto = leggi_messaggio(con_gettone(R"("id":1,"cmd":"limiti")"), kGettone);
  ASSERT_TRUE(corto.ok());
  EXPECT_TRUE(corto->args.is_object() && corto->args.empty());
  auto profondo = leggi_messaggio(con_gettone("\"id\":2,\"cmd\":\"x\",\"args\":{\"a\":" +
                                              annidato(kProfonditaMassima - 2) + "}"),
                                  kGettone);
  EXPECT_TRUE(profondo.ok()) << profondo.error().testo;
}

// Every malformed message that names its call is answered with a refusal
// that says what was wrong.
TEST(MessaggioPagina, MalformedCallsAreRefusedWithTheirId) {
  struct Caso {
    std::string testo;
    std::string_view motivo;
  };
  const Caso casi[] = {
      {con_gettone(R"("id":5,"cmd":"x","byte":"si")"), "byte"},
      {con_gettone(R"("id":5,"cmd":"x","byte":1)"), "byte"},
      {con_gettone(R"("id":5,"cmd":"x","byte":null)"), "byte"},
      {con_gettone(R"("id":5,"cmd":7)"), "cmd"},
      {con_gettone(R"("id":5,"cmd":null)"), "cmd"},
      {con_gettone(R"("id":5)"), "cmd"},
      {con_gettone(R"("id":5,"cmd":"x","args":[1,2])"), "args"},
      {con_gettone(R"("id":5,"cmd":"x","args":"testo")"), "args"},
      {con_gettone(R"("id":5,"cmd":"x","args":null)"), "args"},
      {con_gettone("\"id\":5,\"cmd\":\"x\",\"args\":{\"a\":" + annidato(200000) + "}"), "nested"},
      {con_gettone("\"id\":5,\"cmd\":\"x\",\"args\":" + oggetti_annidati(200000)), "nested"},
      {con_gettone("\"id\":5,\"cmd\":\"x\",\"args\":{\"a\":" + annidato(kProfonditaMassima) + "}"),
       "nested"},
      // Half of an emoji, as JSON.stringify writes it, high or low half.
      {con_gettone(R"("id":5,"cmd":"x","args":{"nome":"Pad \ud83c"})"), "Unicode"},
      {con_gettone(R"("id":5,"cmd":"x","args":{"nome":"\udfb9 Pad"})"), "Unicode"},
      {con_gettone(R"("id":5,"cmd":"x","args":{"nome":"\ud83c\u0041"})"), "Unicode"},
      // The same half as raw bytes, and bytes that are no UTF-8 at all.
      {con_gettone("\"id\":5,\"cmd\":\"x\",\"args\":{\"nome\":\"\xED\xA0\xBC\"}"), "Unicode"},
      {con_gettone("\"id\":5,\"cmd\":\"x\",\"args\":{\"nome\":\"\xFF\xC3\"}"), "Unicode"},
      {con_gettone("\"id\":5,\"cmd\":\"x\xC0\xAF\""), "Unicode"},
  };
  for (const auto& c : casi) {
    auto m = leggi_messaggio(c.testo, kGettone);
    ASSERT_FALSE(m.ok()) << c.testo.substr(0, 120);
    EXPECT_EQ(m.error().id, std::optional<long>(5)) << c.testo.substr(0, 120);
    EXPECT_NE(m.error().testo.find(c.motivo), std::string::npos)
        << c.testo.substr(0, 120) << " -> " << m.error().testo;
  }
}

// Without a call to answer, or without the token, a message is only
// dropped; its refusal never repeats the token.
TEST(MessaggioPagina, MessagesNamingNoCallAreDropped) {
  const std::string casi[] = {
      "",
      "not json",
      "[1,2,3]",
      "\"testo\"",
      "null",
      std::string(200000, '['),
      "{\"id\":5,\"cmd\":\"x\"}",
      "{\"gettone\":\"sbagliato\",\"id\":5,\"cmd\":\"x\"}",
      "{\"gettone\":7,\"id\":5,\"cmd\":\"x\"}",
      con_gettone(R"("cmd":"x")"),
      con_gettone(R"("id":"5","cmd":"x")"),
      con_gettone(R"("id":5.5,"cmd":"x")"),
      con_gettone(R"("id":null,"cmd":"x")"),
      con_gettone(R"("id":99999999999999999999,"cmd":"x")"),
      con_gettone(R"("id":5,"cmd":"x")").substr(0, 30),
  };
  for (const auto& c : casi) {
    auto m = leggi_messaggio(c, kGettone);
    ASSERT_FALSE(m.ok()) << c.substr(0, 120);
    EXPECT_FALSE(m.error().id.has_value()) << c.substr(0, 120);
    EXPECT_FALSE(m.error().testo.empty());
    EXPECT_EQ(m.error().testo.find(kGettone), std::string::npos);
  }
}

// A message past the bound is refused before it is parsed, so nothing of
// it is read, not even its id; the same call within the bound is read.
TEST(MessaggioPagina, AMessagePastTheBoundIsRefusedUnread) {
  const std::string chiamata =
      con_gettone(R"("id":9,"cmd":"aggiorna_undo","args":{"descrizione":"x"})");
  const std::string oltre = chiamata + std::string(kMessaggioMassimo + 1 - chiamata.size(), ' ');
  ASSERT_TRUE(leggi_messaggio(chiamata + "   ", kGettone).ok());
  auto rifiutato = leggi_messaggio(oltre, kGettone);
  ASSERT_FALSE(rifiutato.ok());
  EXPECT_FALSE(rifiutato.error().id.has_value());
  EXPECT_EQ(rifiutato.error().testo, "the message is more than 64 MiB long, so it was not read");
}

// The folder dialog's options are read with their kinds checked: each key
// may be absent or null, and one of the wrong kind is refused by name
// before any dialog is shown.
TEST(MessaggioPagina, FolderDialogOptionsAreTypeChecked) {
  using nlohmann::json;
  auto letto = leggi_opzioni_cartella(json{{"options",
                                            {{"directory", true},
                                             {"multiple", false},
                                             {"title", "Where?"},
                                             {"defaultPath", "/home/ada"}}}});
  ASSERT_TRUE(letto.ok()) << letto.error();
  EXPECT_EQ(letto->titolo, "Where?");
  EXPECT_EQ(letto->cartella_iniziale, "/home/ada");

  auto in_cima = leggi_opzioni_cartella(json{{"title", "Top"}, {"defaultPath", nullptr}});
  ASSERT_TRUE(in_cima.ok()) << in_cima.error();
  EXPECT_EQ(in_cima->titolo, "Top");
  EXPECT_FALSE(in_cima->cartella_iniziale.has_value());
  auto vuoto = leggi_opzioni_cartella(json::object());
  ASSERT_TRUE(vuoto.ok());
  EXPECT_EQ(vuoto->titolo, "Choose a folder");

  struct Caso {
    json args;
    std::string testo;
  };
  const Caso casi[] = {
      {json{{"options", "folder"}}, "the folder dialog's \"options\" is not an object"},
      {json{{"options", json::array()}}, "the folder dialog's \"options\" is not an object"},
      {json{{"options", {{"title", 5}}}}, "the folder dialog's \"title\" is not text"},
      {json{{"options", {{"title", {{"a", 1}}}}}}, "the folder dialog's \"title\" is not text"},
      {json{{"options", {{"defaultPath", json::array({"/a"})}}}},
       "the folder dialog's \"defaultPath\" is not text"},
      {json{{"options", {{"directory", "yes"}}}},
       "the folder dialog's \"directory\" is not true or false"},
      {json{{"options", {{"multiple", 0}}}},
       "the folder dialog's \"multiple\" is not true or false"},
      {json{{"title", false}}, "the folder dialog's \"title\" is not text"},
      {json::array(), "the folder dialog's arguments are not an object"},
  };
  for (const Caso& c : casi) {
    auto r = leggi_opzioni_cartella(c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.testo + ", so no dialog was shown") << c.args.dump();
  }
}

}  // namespace
}  // namespace ql::platform::shell
