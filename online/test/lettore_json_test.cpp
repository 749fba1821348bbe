/*
 * Exercises the reader of the pack catalogue through its two entrances: one takes JSON text, the
 * other a value that is already parsed. Small builders make a valid one-line catalogue and swap in
 * one piece, so a refusal can be put down to that piece. Many errors are compared as whole
 * messages, column included, so a change in wording, or in the point where reading stops, breaks
 * these tests.
 */
#include "app/lettore_json.h"

#include <gtest/gtest.h>

#include "online/pacchi.h"

namespace ql::online {
namespace {

// A record of the catalogue as text, with one field's JSON swapped in.
std::string voce(const std::string& byte = "2552", const std::string& extra = "") {
  // `byte` goes in without quotes, so the caller picks its JSON type: 2552 is a number, "12760"
  // with its own quotes a string. `extra` lands after the last field and must bring its own
  // leading comma.
  return R"({"id":"p1","nome":"Pads","versione":"1.0","file":"pads.bin","url":"https://x/p","sha256":"ab","byte":)" +
         byte + R"(,"quanti":2)" + extra + "}";
}

std::string catalogo(const std::string& voci) { return R"({"formato":1,"pacchi":[)" + voci + "]}"; }

// Accepted text answers "(read)", which matches no expected message, so a text accepted by mistake
// shows as a plain mismatch.
std::string errore_di(const std::string& testo) {
  auto r = decodifica_catalogo_pacchi(testo);
  return r.ok() ? std::string("(read)") : r.error();
}

std::string colonna_dopo(const std::string& testo, const std::string& pezzo) {
  // The zero-based offset just past the piece is also the one-based column of its last character:
  // in {"a":null} the piece null starts at offset 5, and 5 + 4 = 9 is the column of its final l.
  // This holds for one-line text that contains the piece, counted at its first occurrence.
  return std::to_string(testo.find(pezzo) + pezzo.size());
}

TEST(LettoreCatalogo, MessagesNameWhatAndWhereReadingStopped) {
  const std::string byte_testo = catalogo(voce("\"12760\""));
  const std::string note_nulla = catalogo(voce("2552", R"(,"note":null)"));
  const std::string decimale = catalogo(voce("2552.0"));
  const std::string negativo = catalogo(voce("-1"));
  // The column tells when the fault became known. A missing field is known at the closing brace
  // (column 13 of {"formato":1}), a duplicate at the end of the second key, a wrong string or
  // number after its last character. A map in place of the sequence is refused before its brace is
  // consumed: the brace is character 23, the message says 22.
  struct Caso {
    std::string testo, atteso;
  } casi[] = {
      {"{}", "missing field `formato` at line 1 column 2"},
      {R"({"formato":1})", "missing field `pacchi` at line 1 column 13"},
      {R"({"pacchi":[]})", "missing field `formato` at line 1 column 13"},
      {R"({"formato":1,"formato":2,"pacchi":[]})", "duplicate field `formato` at line 1 column 22"},
      {byte_testo, "invalid type: string \"12760\", expected u64 at line 1 column " +
                       colonna_dopo(byte_testo, "\"12760\"")},
      {note_nulla, "invalid type: null, expected a string at line 1 column " +
                       colonna_dopo(note_nulla, "null")},
      {decimale, "invalid type: floating point `2552.0`, expected u64 at line 1 column " +
                     colonna_dopo(decimale, "2552.0")},
      {negativo, "invalid value: integer `-1`, expected u64 at line 1 column " +
                     colonna_dopo(negativo, "-1")},
      {R"({"formato":4294967296,"pacchi":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"formato":1,"pacchi":{}})",
       "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"formato":1,"pacchi":["x"]})",
       "invalid type: string \"x\", expected struct Voce at line 1 column 26"},
      {catalogo(voce()) + "\n{}", "trailing characters at line 2 column 1"},
      {"<!DOCTYPE html><html></html>", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1]", "invalid length 1, expected struct Catalogo with 2 elements at line 1 column 3"},
      {"[1,[],3]", "trailing characters at line 1 column 7"},
      {R"({"formato":1,"pacchi":[["a","b","c","d","e","f",1]]})",
       "invalid length 7, expected struct Voce with 11 elements at line 1 column 50"},
      {"{\"formato\":1,\n\"pacchi\":[\n{\"id\":1}]}",
       "invalid type: integer `1`, expected a string at line 3 column 7"},
      {R"({"formato":1,"pacchi":[]   )", "EOF while parsing an object at line 1 column 27"},
      {R"({"formato":1,"pacchi":[],})", "trailing comma at line 1 column 26"},
  };
  for (const auto& c : casi) EXPECT_EQ(errore_di(c.testo), c.atteso) << c.testo;
}

TEST(LettoreCatalogo, AcceptsWhatTheRulesAllow) {
  // Unknown keys (whatever they hold, twice too), white space after the
  // text, any format number, the array form with the optional values left off.
  auto r = decodifica_catalogo_pacchi(
      R"({"formato":99,"altro":[1,{"a":null}],"altro":2,"pacchi":[)" +
      voce("2552", R"(,"preview":{"x":[true,false,null,-1.5e3,"\u00e8\ud83c\udfb9"]})") +
      R"(,["i","n","v","f","https://u","s",5,6]]}  )" + "\r\n\t\n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->formato, 99u);
  // The second entry is an array matched by position, with 8 of the 11 values. The last three are
  // optional, and fw_minimo, the final one, reads as empty.
  ASSERT_EQ(r->pacchi.size(), 2u);
  EXPECT_EQ(r->pacchi[0].nome, "Pads");
  EXPECT_EQ(r->pacchi[0].byte, 2552u);
  EXPECT_EQ(r->pacchi[0].note, "");
  EXPECT_EQ(r->pacchi[1].url, "https://u");
  EXPECT_EQ(r->pacchi[1].quanti, 6u);
  EXPECT_EQ(r->pacchi[1].fw_minimo, "");
  EXPECT_TRUE(decodifica_catalogo_pacchi(R"({"formato":1,"pacchi":[]})").ok());
}

TEST(LettoreCatalogo, EscapesAreDecoded) {
  auto r = decodifica_catalogo_pacchi(
      catalogo(voce("2552", R"(,"note":"a\nb \"c\" \u00e8\ud83c\udfb9\/")")));
  ASSERT_TRUE(r.ok()) << r.error();
  // The surrogate pair joins into one code point: 0x10000 + (0x3C << 10) + 0x3B9 = 0x1F3B9, four
  // bytes in UTF-8.
  EXPECT_EQ(r->pacchi[0].note, "a\nb \"c\" \xC3\xA8\xF0\x9F\x8E\xB9/");
  EXPECT_NE(errore_di(catalogo(voce("2552", R"(,"note":"\ud83c")"))).find("lone leading surrogate"),
            std::string::npos);
  EXPECT_NE(errore_di(catalogo(voce("2552", R"(,"note":"\q")"))).find("invalid escape"),
            std::string::npos);
  // This literal is not raw, so \t puts a real tab byte inside the JSON string, which JSON
  // forbids. In a raw literal it would be a valid escape.
  EXPECT_NE(errore_di(catalogo(voce("2552", ",\"note\":\"a\tb\""))).find("control character"),
            std::string::npos);
}

TEST(LettoreCatalogo, DeepNestingInASkippedValueIsRefusedNotFollowed) {
  // The brackets balance, so depth is the one thing wrong. The depth limit has to hold for skipped
  // values too, since a reader recursing once per bracket could exhaust the stack.
  std::string profondo = std::string(100000, '[') + std::string(100000, ']');
  auto e = errore_di(R"({"formato":1,"x":)" + profondo + R"(,"pacchi":[]})");
  EXPECT_NE(e.find("recursion limit exceeded"), std::string::npos) << e;
}

TEST(LettoreArgomento, MessagesCarryNoPlace) {
  using Json = nlohmann::json;
  Json buona = Json::parse(voce());
  ASSERT_TRUE(voce_pacco_da_valore(buona).ok());

  Json senza = buona;
  // With two fields gone, the message names the first in the entry's order.
  senza.erase("url");
  senza.erase("sha256");
  EXPECT_EQ(voce_pacco_da_valore(senza).error(), "missing field `url`");
  Json decimale = buona;
  // Stored as floating point, 12.0 is refused although it is whole. The -1 below is an integer,
  // hence "invalid value" and not "invalid type".
  decimale["byte"] = 12.0;
  EXPECT_EQ(voce_pacco_da_valore(decimale).error(),
            "invalid type: floating point `12.0`, expected u64");
  Json negativo = buona;
  negativo["quanti"] = -1;
  EXPECT_EQ(voce_pacco_da_valore(negativo).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(voce_pacco_da_valore(Json("x")).error(),
            "invalid type: string \"x\", expected struct Voce");
  EXPECT_EQ(voce_pacco_da_valore(Json::array({"a", "b"})).error(),
            "invalid length 2, expected struct Voce with 11 elements");
  // The first eleven values fit their fields, so the twelfth is the sole fault, and excess has a
  // message of its own.
  Json lunga = Json::array({"i", "n", "v", "f", "u", "s", 1, 2, "", "", "", "troppo"});
  EXPECT_EQ(voce_pacco_da_valore(lunga).error(),
            "invalid length 12, expected fewer elements in array");
}

}  // namespace
}  // namespace ql::online
