/*
 * Pins down how a firmware catalogue and its entries are decoded, how an entry is written back,
 * and which address the catalogue is fetched from. The catalogue tests pass JSON text and expect
 * either exact fields or an error with its line and column; the VoceFirmwareArgomento tests start
 * from an already parsed value, whose errors carry no position. Most inputs are made from the one
 * complete entry, kVoce, by cutting or inserting text, so changes to its shape affect many cases
 * at once.
 */
#include "firmware/catalogo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ql::firmware {
namespace {

using ::testing::HasSubstr;

// The helpers below edit this as plain text. It must stay a flat object whose values hold no comma
// or closing brace, because senza takes the first of those after a key's colon as the end of the
// member. A colon inside a value, as in the url, does no harm.
const char* const kVoce =
    R"({"versione":"1.2.0","file":"qv-1.2.0.bin","url":"https://h/x.bin",)"
    R"("sha256":"ab","byte":1024,"record":2,"blocchi":32,"secondi_stimati":0.17,"note":"n"})";

// Joins text without checking it, so a broken entry reaches the decoder exactly as written.
std::string catalogo_di(const std::string& voci) { return R"({"firmware":[)" + voci + "]}"; }

TEST(CatalogoFirmware, ReadsEntriesInOrderWithEveryField) {
  // The second entry leaves out note, the one field the decoder lets go missing, and gives
  // secondi_stimati as the integer 94, which must be accepted for a floating-point field.
  auto r = decodifica_catalogo_firmware(catalogo_di(
      std::string(kVoce) + R"(,{"versione":"1.1.0","file":"b","url":"u","sha256":"s","byte":1,)"
                           R"("record":1,"blocchi":1,"secondi_stimati":94})"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->firmware.size(), 2u);
  const VoceFirmware& a = r->firmware[0];
  EXPECT_EQ(a.versione, "1.2.0");
  EXPECT_EQ(a.file, "qv-1.2.0.bin");
  EXPECT_EQ(a.url, "https://h/x.bin");
  EXPECT_EQ(a.sha256, "ab");
  EXPECT_EQ(a.byte, 1024u);
  EXPECT_EQ(a.record, 2u);
  EXPECT_EQ(a.blocchi, 32u);
  EXPECT_DOUBLE_EQ(a.secondi_stimati, 0.17);
  EXPECT_EQ(a.note, "n");
  EXPECT_EQ(r->firmware[1].versione, "1.1.0");
  EXPECT_EQ(r->firmware[1].note, "");
  EXPECT_EQ(r->firmware[1].secondi_stimati, 94.0);
}

TEST(CatalogoFirmware, UnknownKeysAreSkippedWhateverTheyHold) {
  // insert(1, ...) puts the text just after the opening brace. The unknown key appears twice,
  // which must not count as a duplicate field, and the versione nested inside it must not be taken
  // for the entry's own.
  const std::string voce =
      std::string(kVoce).insert(1, R"("extra":{"a":[1,{"b":null}],"versione":1},"extra":true,)");
  // Keys match by exact case and only at their own level: neither the firmware inside altro nor
  // the capitalised Firmware may replace or duplicate the real list.
  auto r = decodifica_catalogo_firmware(R"({"altro":[{"firmware":1}],"firmware":[)" + voce +
                                        R"(],"Firmware":2})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->firmware.size(), 1u);
  EXPECT_EQ(r->firmware[0].versione, "1.2.0");
}

TEST(CatalogoFirmware, EmptyListAndPositionalForm) {
  auto vuoto = decodifica_catalogo_firmware(" \r\n\t{\"firmware\":[]} \n");
  ASSERT_TRUE(vuoto.ok()) << vuoto.error();
  EXPECT_TRUE(vuoto->firmware.empty());
  // In the positional form the outer array is the catalogue, its single element is the list, and
  // each inner array is an entry with its fields in declared order. Only the last field, note, may
  // be left off, so eight elements are enough.
  auto pos = decodifica_catalogo_firmware(
      R"([[["v","f","u","s",1,2,3,4.5],["v2","f","u","s",1,2,3,4,"nota"]]])");
  ASSERT_TRUE(pos.ok()) << pos.error();
  ASSERT_EQ(pos->firmware.size(), 2u);
  EXPECT_EQ(pos->firmware[0].note, "");
  EXPECT_EQ(pos->firmware[0].secondi_stimati, 4.5);
  EXPECT_EQ(pos->firmware[1].note, "nota");
}

TEST(CatalogoFirmware, EveryFaultMakesTheWholeCatalogueUnreadable) {
  const std::string voce = kVoce;
  // Removes one member and keeps the object well formed. For url, the erased span runs from the
  // key's quote through the comma after its value. For note, the last member, the span stops
  // before the brace, and the comma left in front of it is removed by the check on the
  // next-to-last character.
  const auto senza = [&](const std::string& chiave) {
    std::string v = voce;
    const auto at = v.find("\"" + chiave + "\"");
    const auto fine = v.find_first_of(",}", v.find(':', at));
    v.erase(at, fine - at + (v[fine] == ',' ? 1 : 0));
    if (v[v.size() - 2] == ',') v.erase(v.size() - 2, 1);
    return v;
  };
  // Removes the member before inserting the new one at the front, so the decoder meets a wrong
  // value and not a duplicate field.
  const auto con = [&](const std::string& chiave, const std::string& valore) {
    std::string v = senza(chiave);
    return v.insert(1, "\"" + chiave + "\":" + valore + ",");
  };
  // Each expected text is a fragment; the position is spelled out where the place itself matters.
  // Columns count from 1: in {"firmware":[]} {} the object takes 15 characters and a space
  // follows, so the stray brace is at 17, while a repeated key is reported at its closing quote,
  // column 25. The integer 18446744073709551616 is 2^64, one more than a u64 can hold.
  const std::pair<std::string, std::string> casi[] = {
      {"<html><body>503</body></html>", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"firmware":[]} {})", "trailing characters at line 1 column 17"},
      {R"({"firmware":[]}x)", "trailing characters at line 1 column 16"},
      {R"({"firmware":[],"firmware":[]})", "duplicate field `firmware` at line 1 column 25"},
      {R"({"Firmware":[]})", "missing field `firmware` at line 1 column 15"},
      {catalogo_di(senza("url")), "missing field `url`"},
      {catalogo_di(senza("sha256").insert(1, "\"zz\":1,")).replace(0, 0, ""),
       "missing field `sha256`"},
      {catalogo_di(con("byte", "1048576.0")),
       "invalid type: floating point `1048576.0`, expected u64"},
      {catalogo_di(con("record", "1e3")), "invalid type: floating point `1e3`, expected u64"},
      {catalogo_di(con("blocchi", "-1")), "invalid value: integer `-1`, expected u64"},
      {catalogo_di(con("byte", "18446744073709551616")), "expected u64"},
      {catalogo_di(con("note", "null")), "invalid type: null, expected a string"},
      {catalogo_di(con("versione", "12")), "invalid type: integer `12`, expected a string"},
      {catalogo_di(con("secondi_stimati", "\"94\"")), "invalid type: string \"94\", expected f64"},
      {catalogo_di(con("url", "[]")), "invalid type: sequence, expected a string"},
      {catalogo_di(voce.substr(0, voce.size() - 1) + ",\"byte\":3}"), "duplicate field `byte`"},
      {catalogo_di(voce + ",7"), "invalid type: integer `7`, expected struct Voce"},
      {R"({"firmware":{}})", "invalid type: map, expected a sequence"},
      {R"("firmware")", "invalid type: string \"firmware\", expected struct Catalogo"},
      {R"([[["v","f","u"]]])", "invalid length 3, expected struct Voce with 9 elements"},
      {R"([[["v","f","u","s",1,2,3,4,"n",5]]])", "trailing characters"},
      {R"([])", "invalid length 0, expected struct Catalogo with 1 element"},
      {R"([[],[]])", "trailing characters"},
      {"{\"firmware\":[\n" + voce + ",\n{}]}", "missing field `versione` at line 3 column 2"},
      {R"({"firmware":[)", "EOF while parsing a list"},
  };
  for (const auto& [testo, atteso] : casi) {
    auto r = decodifica_catalogo_firmware(testo);
    ASSERT_FALSE(r.ok()) << testo;
    EXPECT_THAT(r.error(), HasSubstr(atteso)) << testo;
    // Holds for each case, including those whose expected fragment names no position.
    EXPECT_THAT(r.error(), HasSubstr(" at line ")) << testo;
  }
}

TEST(CatalogoFirmware, AnEntryLackingUrlAndShaIsReportedAsMissingUrl) {
  // Two required fields are absent, and the message must name the one declared first, so the
  // answer does not depend on the order of checking.
  auto r = decodifica_catalogo_firmware(
      R"({"firmware":[{"versione":"v","file":"f","byte":1,"record":1,"blocchi":1,"secondi_stimati":1}]})");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), ::testing::StartsWith("missing field `url` at line 1 column "));
}

TEST(VoceFirmwareArgomento, ReadsObjectOrArrayWithoutPosition) {
  auto r = voce_firmware_da_valore(nlohmann::json::parse(kVoce));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->file, "qv-1.2.0.bin");

  // Compared whole below, which also proves that no position is appended. An array of ten elements
  // is reported here by its length, whereas the text decoder, which reads as it goes, calls the
  // same excess trailing characters.
  const std::pair<nlohmann::json, std::string> casi[] = {
      {nlohmann::json::parse(R"({"versione":"v"})"), "missing field `file`"},
      {nlohmann::json::parse(R"(["v","f","u"])"),
       "invalid length 3, expected struct Voce with 9 elements"},
      {nlohmann::json::parse(R"(["v","f","u","s",1,2,3,4,"n",5])"),
       "invalid length 10, expected fewer elements in array"},
      {nlohmann::json("text"), "invalid type: string \"text\", expected struct Voce"},
  };
  for (const auto& [valore, atteso] : casi) {
    auto e = voce_firmware_da_valore(valore);
    ASSERT_FALSE(e.ok()) << valore;
    EXPECT_EQ(e.error(), atteso);
  }
}

TEST(VoceFirmwareArgomento, WritesAllNineKeysInOrder) {
  VoceFirmware v;
  // The other seven fields are left untouched, so the expected text also fixes their defaults.
  // ordered_json keeps the keys in the order they were written; plain json would sort them.
  v.versione = "1.0";
  v.secondi_stimati = 94;
  nlohmann::ordered_json j = v;
  EXPECT_EQ(j.dump(),
            R"({"versione":"1.0","file":"","url":"","sha256":"","byte":0,"record":0,"blocchi":0,)"
            R"("secondi_stimati":94.0,"note":""})");
  // j holds a copy made at conversion, so it must be assigned again to show the new value.
  v.secondi_stimati = 65.1264;
  j = v;
  EXPECT_THAT(j.dump(), HasSubstr("\"secondi_stimati\":65.1264,"));
}

TEST(IndirizzoCatalogo, TheVariableIsTakenUnchangedWhenItIsText) {
  library::Ambiente a;
  // The lookup captures this by reference, so each assignment below changes what the next call
  // sees. While it holds nothing, the built-in address is used.
  std::optional<std::string> valore;
  a.variabile = [&](const char* nome) -> std::optional<std::string> {
    return std::string(nome) == kVariabileCatalogo ? valore : std::nullopt;
  };
  EXPECT_EQ(indirizzo_catalogo_firmware(a),
            "https://updates.narv.example/updates/quiverel/firmware/firmware.json");
  // The surrounding spaces must survive: the value is neither trimmed nor checked as an address.
  valore = " http://x/y.json ";
  EXPECT_EQ(indirizzo_catalogo_firmware(a), " http://x/y.json ");
  valore = "";
  EXPECT_EQ(indirizzo_catalogo_firmware(a), "");
  // The byte 0xFF never occurs in valid UTF-8, so this value is not text and the built-in address
  // is used, as if the variable were not set.
  valore = "https://x/\xff";
  EXPECT_EQ(indirizzo_catalogo_firmware(a),
            "https://updates.narv.example/updates/quiverel/firmware/firmware.json");
}

}  // namespace
}  // namespace ql::firmware
