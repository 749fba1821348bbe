/*
 * Checks how a command's JSON arguments are decoded and how the table finds a command by name.
 * Argomenti is asked for a key as a given C++ type, and every refusal tested must name the key and
 * the command ahead of the reason. The table-driven cases pass through decodifica, which turns
 * results of different types into strings that one loop can compare. The last tests cover exact
 * name lookup and the refusal of a name registered twice.
 */
#include "app/comandi.h"

#include <gtest/gtest.h>

#include "platform/shell/permessi.h"

namespace ql::app {
namespace {

using nlohmann::json;

// Asks for key k as the type that tipo names and flattens the outcome to "OK" or "ERR " plus the
// error. Only the optional form reports the value too, as in "OK 7", or "NONE". A type name not
// handled here gives "?", which matches neither expected outcome, so a mistyped row fails its
// test.
std::string decodifica(const std::string& tipo, const json& payload, bool facoltativo = false) {
  Argomenti a("cmd", payload);
  auto testo = [](auto r) -> std::string {
    if (!r.ok()) return "ERR " + r.error();
    return "OK";
  };
  if (facoltativo) {
    if (tipo == "u16") {
      auto r = a.facoltativo<uint16_t>("k");
      if (!r.ok()) return "ERR " + r.error();
      // Two layers are opened here: the Result, then the optional inside it, which is empty when
      // the key is absent or null.
      return *r ? "OK " + std::to_string(**r) : "NONE";
    }
    return "?";
  }
  if (tipo == "text") return testo(a.richiedi<std::string>("k"));
  if (tipo == "bool") return testo(a.richiedi<bool>("k"));
  if (tipo == "u8") return testo(a.richiedi<uint8_t>("k"));
  if (tipo == "u16") return testo(a.richiedi<uint16_t>("k"));
  if (tipo == "u64") return testo(a.richiedi<uint64_t>("k"));
  if (tipo == "f32") return testo(a.richiedi<float>("k"));
  if (tipo == "list u16") return testo(a.richiedi<std::vector<uint16_t>>("k"));
  if (tipo == "list text") return testo(a.richiedi<std::vector<std::string>>("k"));
  return "?";
}

struct Caso {
  const char* tipo;
  json valore;
  bool accettato;
};

TEST(Argomenti, AcceptsAndRefusesEachKind) {
  // Numbers are refused when out of range, not wrapped: 256 as u8 would otherwise become 0. Kinds
  // are not converted either, so 1 is no bool and "1" no number, though the integer 0 is a valid
  // f32. 600 passes as u16 although instrument slots end at 499: decoding checks the type, not the
  // slot.
  const Caso casi[] = {
      {"text", "abc", true},
      {"text", 3, false},
      {"text", nullptr, false},
      {"bool", true, true},
      {"bool", 1, false},
      {"bool", "true", false},
      {"u8", 0, true},
      {"u8", 255, true},
      {"u8", 256, false},
      {"u8", -1, false},
      {"u8", 1.5, false},
      {"u16", 65535, true},
      {"u16", 70000, false},
      {"u16", "1", false},
      {"u16", 600, true},
      {"u64", 18446744073709551615ull, true},
      {"u64", -1, false},
      {"u64", 2.5, false},
      {"f32", 0, true},
      {"f32", 1.25, true},
      {"f32", "1", false},
      {"list u16", json::array({1, 2, 499}), true},
      {"list u16", json::array(), true},
      {"list u16", json::array({1, -2}), false},
      {"list u16", 1, false},
      {"list text", json::array({"a", "b"}), true},
      {"list text", json::array({"a", 1}), false},
  };
  for (const auto& c : casi) {
    auto r = decodifica(c.tipo, json{{"k", c.valore}});
    if (c.accettato) {
      EXPECT_EQ(r, "OK") << c.tipo << " " << c.valore.dump();
    } else {
      // Searching backwards from position 0 makes this a "starts with" check; the reason after the
      // prefix differs by kind and is not compared.
      EXPECT_EQ(r.rfind("ERR invalid args `k` for command `cmd`: ", 0), 0u)
          << c.tipo << " " << c.valore.dump() << " -> " << r;
    }
  }
}

// A string sent where something else was expected is quoted back only as
// far as it can be recognised: 100 characters at most, however long it was.
TEST(Argomenti, AWrongTypedTextIsQuotedBackBounded) {
  const std::string prefisso = "invalid args `k` for command `cmd`: invalid type: string ";
  const std::string coda = ", expected u16";
  const std::string cento(100, 'x');
  const std::string lungo = std::string(20u << 20, 'x');
  // The limit counts the ellipsis: 100 characters are quoted whole, while 101 become 99 plus the
  // ellipsis, again 100. The surrounding quotes are not counted. The last row shows that quotes
  // and line ends inside the text come back escaped.
  const struct {
    std::string inviato;
    std::string citato;
  } casi[] = {
      {"1", "\"1\""},
      {cento, "\"" + cento + "\""},
      {cento + "y", "\"" + std::string(99, 'x') + "\u2026\""},
      {lungo, "\"" + std::string(99, 'x') + "\u2026\""},
      {std::string(150, 'e') + "\u00e8", "\"" + std::string(99, 'e') + "\u2026\""},
      {"\u00e8\"\n", "\"\u00e8\\\"\\n\""},
  };
  for (const auto& c : casi) {
    Argomenti a("cmd", json{{"k", c.inviato}});
    auto r = a.richiedi<uint16_t>("k");
    ASSERT_FALSE(r.ok());
    // Only the first 20 bytes go into the failure message, since one of the inputs is 20 MiB long.
    EXPECT_EQ(r.error(), prefisso + c.citato + coda) << c.inviato.substr(0, 20);
  }
}

TEST(Argomenti, DecodedValuesAreExact) {
  Argomenti a("cmd", json{{"n", 499}, {"f", 0}, {"l", {3, 1}}, {"t", "Pad \"x\""}});
  EXPECT_EQ(*a.richiedi<uint16_t>("n"), 499);
  EXPECT_EQ(*a.richiedi<float>("f"), 0.0f);
  EXPECT_EQ(*a.richiedi<std::vector<uint16_t>>("l"), (std::vector<uint16_t>{3, 1}));
  EXPECT_EQ(*a.richiedi<std::string>("t"), "Pad \"x\"");
}

TEST(Argomenti, MissingRequiredKeyText) {
  Argomenti a("sposta", json{{"a", 3}, {"inserisci", false}});
  auto r = a.richiedi<uint16_t>("da");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `da` for command `sposta`: command sposta missing required key da");
}

TEST(Argomenti, BytePayloadText) {
  auto a = Argomenti::byte("rinomina");
  // Even an optional key is an error with a byte payload; it does not count as absent, as it does
  // with a JSON payload that is no object.
  for (bool facoltativo : {false, true}) {
    std::string errore = facoltativo ? a.facoltativo<std::string>("nome").error()
                                     : a.richiedi<std::string>("nome").error();
    EXPECT_EQ(errore,
              "invalid args `nome` for command `rinomina`: command rinomina expected a value for "
              "key nome but the IPC call used a bytes payload");
  }
}

TEST(Argomenti, OptionalAbsentAndNullAreTheSame) {
  EXPECT_EQ(decodifica("u16", json::object(), true), "NONE");
  EXPECT_EQ(decodifica("u16", json{{"k", nullptr}}, true), "NONE");
  EXPECT_EQ(decodifica("u16", json{{"k", 7}}, true), "OK 7");
  // An optional key that is present with the wrong type is refused, not treated as absent.
  EXPECT_EQ(decodifica("u16", json{{"k", "7"}}, true).rfind("ERR invalid args `k`", 0), 0u);
  // A payload that is no object has no keys at all.
  EXPECT_EQ(decodifica("u16", json::array({1}), true), "NONE");
  EXPECT_NE(decodifica("u16", json::array({1})).find("missing required key k"), std::string::npos);
}

TEST(Argomenti, KeysAreCaseSensitiveAndExtraKeysIgnored) {
  Argomenti a("cmd", json{{"Slot", 1}, {"slot", 2}, {"altro", "x"}});
  EXPECT_EQ(*a.richiedi<uint16_t>("slot"), 2);
  EXPECT_FALSE(a.richiedi<uint16_t>("SLOT").ok());
}

TEST(Argomenti, RecordReaderFailureBecomesArgumentError) {
  Argomenti a("firmware_scarica", json{{"voce", 3}});
  // The reader gets the raw JSON value and returns only the reason; richiedi_con puts the key and
  // command in front of it.
  auto r =
      a.richiedi_con<std::string>("voce", [](const json& v) -> Result<std::string, std::string> {
        if (!v.is_object())
          return fail(std::string("invalid type: integer `3`, expected struct Voce"));
        return std::string("ok");
      });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `voce` for command `firmware_scarica`: invalid type: integer `3`, "
            "expected struct Voce");
}

TEST(TabellaComandi, MatchesWholeNamesOnly) {
  TabellaComandi t;
  t.aggiungi("leggi", Tipo::Asincrono, [](Argomenti&, Iniettati&) -> Risposta { return nullptr; });
  EXPECT_NE(t.trova("leggi"), nullptr);
  // Near misses: other case, stray spaces, one letter short, one letter over, and the empty name.
  for (const char* n : {"Leggi", "leggi ", " leggi", "legg", "leggii", ""}) {
    EXPECT_EQ(t.trova(n), nullptr) << n;
  }
  EXPECT_EQ(platform::shell::testo_comando_sconosciuto("Leggi"), "Command Leggi not found");
}

// GoogleTest runs suites whose name ends in DeathTest before the others, so the suffix matters.
TEST(TabellaComandiDeathTest, RefusesDuplicateRegistration) {
  TabellaComandi t;
  auto corpo = [](Argomenti&, Iniettati&) -> Risposta { return nullptr; };
  t.aggiungi("elenco", Tipo::Sincrono, corpo);
  // The statement runs in a child process, which must end with this text on stderr. Even an
  // identical repeat, same kind and same body, is refused.
  EXPECT_DEATH(t.aggiungi("elenco", Tipo::Sincrono, corpo), "registered twice");
}

}  // namespace
}  // namespace ql::app
