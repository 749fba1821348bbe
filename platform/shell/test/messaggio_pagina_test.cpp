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

}  // namespace
}  // namespace ql::platform::shell
