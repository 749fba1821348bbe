#include "online/invio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firmware/curve.h"
#include "library/test/aiuti_test.h"
#include "library/oggetti.h"
#include "sessions/registro_unita.h"
#include "sessions/unita.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::scrivi_tutto;
using ::testing::HasSubstr;
using Json = nlohmann::json;

RispostaHttp ok(std::uint16_t stato, std::string corpo) {
  return RispostaHttp{stato, std::move(corpo), ""};
}

// Lengths 0 to 6 cover each padding case twice.
TEST(Base64, Rfc4648Vectors) {
  EXPECT_EQ(codifica_base64(""), "");
  EXPECT_EQ(codifica_base64("f"), "Zg==");
  EXPECT_EQ(codifica_base64("fo"), "Zm8=");
  EXPECT_EQ(codifica_base64("foo"), "Zm9v");
  EXPECT_EQ(codifica_base64("foob"), "Zm9vYg==");
  EXPECT_EQ(codifica_base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(codifica_base64("foobar"), "Zm9vYmFy");
  // The explicit length keeps the zero byte, which would otherwise end the literal. The result
  // also needs '/', so the URL-safe alphabet would fail here.
  EXPECT_EQ(codifica_base64(std::string("\xff\xfe\x00", 3)), "//4A");
  // 46080 bytes divide evenly by three, so the text is 46080 / 3 * 4 = 61440 characters with no
  // padding.
  EXPECT_EQ(codifica_base64(std::string(firmware::kDimensioneLettura, 'x')).size(), 61440u);
}

TEST(Documento, KeysInOrderLightLeavesTheDataOut) {
  // The last field is the optional data: while it is empty the dati_base64 key must be absent, not
  // null. The comparison is on text, because parsing would hide a change in key order.
  Documento d{"0123", "SN-1", "2024-02-29T23:59:59.000Z", "1.0.0", 0.0f, 46080, "ab", std::nullopt};
  EXPECT_EQ(
      documento_curve(d),
      R"({"versione_formato":2,"invio_id":"0123","seriale":"SN-1","letto_il":"2024-02-29T23:59:59.000Z",)"
      R"("programma":{"nome":"quiverel-librarian","versione":"1.0.0","modo":"cliente"},)"
      R"("strumento":{"dimensione_programma":1276},)"
      R"("lettura":{"punti_attesi":1920,"punti_mancanti":0,"durata_s":0.0,"completa":true},)"
      R"("curve":{"formato":"calib-8x6x40x6f32-le","byte":46080,"sha256":"ab"}})");
  d.durata = 12.1f;
  d.dati_base64 = "QUJD";
  d.seriale = "a\"b";
  auto j = Json::parse(documento_curve(d));
  EXPECT_EQ(j["curve"]["dati_base64"], "QUJD");
  EXPECT_EQ(j["seriale"], "a\"b");
  // A float widened to double would print as 12.1000003..., so the shortest form of the float
  // itself has to be written.
  EXPECT_NE(documento_curve(d).find("\"durata_s\":12.1,"), std::string::npos);
  // JSON has no NaN, so an unknown duration becomes null and the document stays parseable.
  d.durata = std::nanf("");
  EXPECT_NE(documento_curve(d).find("\"durata_s\":null,"), std::string::npos);
}

// A missing key means no data is wanted and unknown keys are ignored, but a value of another type,
// a repeated key or text after the object makes the whole answer an error.
TEST(Risposta, OnlyAStrictObjectAsksForData) {
  EXPECT_TRUE(decodifica_risposta(R"({"serve_dati":true,"x":[1]})")->serve_dati);
  EXPECT_FALSE(decodifica_risposta("{}")->serve_dati);
  EXPECT_FALSE(decodifica_risposta(R"({"serve_dati":"true"})").ok());
  EXPECT_FALSE(decodifica_risposta(R"({"serve_dati":true,"serve_dati":true})").ok());
  EXPECT_FALSE(decodifica_risposta(R"({"serve_dati":true} x)").ok());
}

// The upload, with the archive played by a function that records requests.
class Invio : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.variabili["HOME"] = (tmp_.percorso() / "casa").string();
    env_.variabili["LOCALAPPDATA"] = (tmp_.percorso() / "dati").string();
    env_.variabili["QUIVEREL_ARCHIVE_URL"] = "https://archive/";
    env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "secret";
    // A borrowed pointer: env_ must outlive servizi_. Tests change variabili after this point and
    // the next upload sees the new values.
    servizi_.ambiente = &env_.ambiente();
    *stato_.uid_scheda.blocca() = "BOARD1";
    registra("SN-42");
    lettura_ = std::string(firmware::kDimensioneLettura, '\x5a');
    impronta_ = library::impronta_esadecimale(library::impronta_di(lettura_));
    scrivi_tutto(curve() / (impronta_ + ".calib"), lettura_);
    // An empty object accepts the upload and asks for nothing more.
    risposte_ = {ok(200, "{}")};
  }
  fs::path libreria() { return tmp_.percorso() / "dati" / "Narv" / "Quiverel Librarian"; }
  fs::path curve() { return libreria() / "BOARD1" / "curve"; }
  // Rewrites the register with a single unit, so calling it again changes the serial number of the
  // same board.
  void registra(const std::string& seriale) {
    sessions::Unita u{"BOARD1", "Mine", seriale, {"BOARD1"}};
    scrivi_tutto(libreria() / "unita.txt", sessions::testo_registro({u}));
  }
  Result<EsitoInvio, std::string> invia(float durata = 1.5f) {
    Rete rete = [this](const RichiestaHttp& r) -> Result<RispostaHttp, ErroreHttp> {
      // Recorded before any failure is returned, so failed attempts are counted too.
      richieste_.push_back(r);
      if (errore_) return fail(*errore_);
      auto risposta = risposte_.front();
      // The last answer is never removed: it serves every later request, and front() stays valid
      // as long as a test queues at least one.
      if (risposte_.size() > 1) risposte_.erase(risposte_.begin());
      return risposta;
    };
    return invia_all_archivio(stato_, "1.0.0", impronta_, durata, servizi_, rete);
  }
  // Flattens success and failure into one string, so a test can compare the whole outcome at once.
  std::string esito(const Result<EsitoInvio, std::string>& r) {
    return r.ok() ? in_json(*r).dump() : "error: " + r.error();
  }

  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
  sessions::Servizi servizi_;
  app::Stato stato_;
  std::string lettura_, impronta_;
  std::vector<RispostaHttp> risposte_;
  std::optional<ErroreHttp> errore_;
  std::vector<RichiestaHttp> richieste_;
};

TEST_F(Invio, FirstUploadIsFullThenLight) {
  EXPECT_EQ(esito(invia()), R"({"mandato":true,"perche":"","leggero":false})");
  ASSERT_EQ(richieste_.size(), 1u);
  // This reference dies when the next upload grows the vector, so it is used only before the
  // second call.
  const RichiestaHttp& r = richieste_[0];
  EXPECT_EQ(r.metodo, "POST");
  EXPECT_EQ(r.indirizzo, "https://archive/");
  EXPECT_FALSE(r.segui_reindirizzi);
  EXPECT_EQ(r.limite, std::chrono::seconds(60));
  using Coppia = std::pair<std::string, std::string>;
  EXPECT_THAT(r.intestazioni, ::testing::ElementsAre(Coppia{"X-API-Key", "secret"}));
  auto doc = Json::parse(r.corpo);
  EXPECT_EQ(doc["seriale"], "SN-42");
  EXPECT_EQ(doc["letto_il"], "2024-02-29T23:59:59.000Z");
  // 1709251199 is the same instant as letto_il above, in Unix seconds.
  EXPECT_EQ(doc["invio_id"], identificativo_invio("SN-42", 1709251199, impronta_));
  EXPECT_EQ(doc["curve"]["dati_base64"], codifica_base64(lettura_));
  EXPECT_EQ(leggi_tutto(curve() / "inviata.txt"), impronta_);

  // The fingerprint just stored matches this reading, so the data is left out.
  EXPECT_EQ(esito(invia()), R"({"mandato":true,"perche":"","leggero":true})");
  ASSERT_EQ(richieste_.size(), 2u);
  EXPECT_FALSE(Json::parse(richieste_[1].corpo)["curve"].contains("dati_base64"));
  EXPECT_LT(richieste_[1].corpo.size(), 500u);
}

TEST_F(Invio, ALightAttemptAskedForDataIsFollowedByAFullOneWithANewIdentifier) {
  // The trailing newline must not spoil the match, or the first attempt would already be full.
  scrivi_tutto(curve() / "inviata.txt", impronta_ + "\n");
  env_.variabili["QUIVEREL_ARCHIVE_CLASS"] = "lab";
  // The second answer asks for data again, yet the count of two below shows there is no third
  // attempt.
  risposte_ = {ok(201, "\n{\"serve_dati\":true}"), ok(200, R"({"serve_dati":true})")};
  EXPECT_EQ(esito(invia()), R"({"mandato":true,"perche":"","leggero":false})");
  ASSERT_EQ(richieste_.size(), 2u);
  auto primo = Json::parse(richieste_[0].corpo), secondo = Json::parse(richieste_[1].corpo);
  EXPECT_FALSE(primo["curve"].contains("dati_base64"));
  EXPECT_TRUE(secondo["curve"].contains("dati_base64"));
  EXPECT_NE(primo["invio_id"], secondo["invio_id"]);  // the clock stood still in between
  EXPECT_EQ(richieste_[0].intestazioni[1].first, "X-Sender-Class");
}

TEST_F(Invio, AFullFirstAttemptIsNeverRepeated) {
  scrivi_tutto(curve() / "inviata.txt", "ABC");  // another reading, or capitals: full
  risposte_ = {ok(200, R"({"serve_dati":true})")};
  EXPECT_EQ(esito(invia()), R"({"mandato":true,"perche":"","leggero":false})");
  EXPECT_EQ(richieste_.size(), 1u);
}

// A 2xx status is not enough: an empty body or HTML fails, while a body opening with a brace after
// blank space passes even if it does not parse.
TEST_F(Invio, AnswersThatAreNoProof) {
  struct Caso {
    RispostaHttp risposta;
    std::string atteso;
  } casi[] = {
      {ok(200, ""),
       "error: the archive answered 200 OK and not JSON, so there is no proof it arrived"},
      {ok(200, "<html>"),
       "error: the archive answered 200 OK and not JSON, so there is no proof it arrived"},
      // A refusal is said as one, JSON or not.
      {ok(500, "{}"),
       "error: the archive answered 500 Internal Server Error, so there is no proof it arrived"},
      {ok(401, R"({"error":"unknown key"})"),
       "error: the archive answered 401 Unauthorized, so there is no proof it arrived"},
      {ok(299, "{}"), R"({"mandato":true,"perche":"","leggero":false})"},
      {ok(201, "\n{ not json"), R"({"mandato":true,"perche":"","leggero":false})"},
  };
  for (const auto& c : casi) {
    // The 299 case succeeds and leaves its mark; without this removal the 201 case after it would
    // start light and report "leggero":true.
    fs::remove(curve() / "inviata.txt");
    risposte_ = {c.risposta};
    EXPECT_EQ(esito(invia()), c.atteso) << c.risposta.stato << c.risposta.corpo;
  }
}

TEST_F(Invio, ATransportFailureNamesTheClientsTextButNeverTheKey) {
  errore_ = ErroreHttp{false, false, 0, "Could not resolve host: archive"};
  EXPECT_EQ(esito(invia()),
            "error: the archive could not be reached: Could not resolve host: archive");
  // With no mark left behind, the next upload is full again.
  EXPECT_FALSE(fs::exists(curve() / "inviata.txt"));
}

TEST_F(Invio, ReasonsNotToSendComeInOrder) {
  // A serial number of blanks counts as none, and this is decided before the catalogue is asked:
  // the single GET counted below belongs to the second call.
  registra("  ");
  env_.variabili.erase("QUIVEREL_ARCHIVE_URL");
  EXPECT_EQ(
      esito(invia()),
      R"({"mandato":false,"perche":"no serial number is recorded for this instrument","leggero":false})");
  registra("SN-42");
  EXPECT_EQ(esito(invia()),
            R"({"mandato":false,"perche":"no archive address is configured","leggero":false})");
  ASSERT_EQ(richieste_.size(), 1u);  // the catalogue was asked
  EXPECT_EQ(richieste_[0].metodo, "GET");
  // The scheme is compared with its case, so capitals are refused, as an error and not as a reason
  // for not sending.
  env_.variabili["QUIVEREL_ARCHIVE_URL"] = "HTTPS://archive/";
  EXPECT_EQ(esito(invia()), "error: the archive address must be https");
  env_.variabili["QUIVEREL_ARCHIVE_URL"] = "https://archive/";
  // A line break in the key could split the request header. The message must not repeat any part
  // of the key.
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "se\ncret";
  EXPECT_THAT(esito(invia()), HasSubstr("error: the archive key or sender class"));
  EXPECT_EQ(esito(invia()).find("cret"), std::string::npos);
  // Still only the catalogue's GET: a bad address or key stops the upload before any request.
  EXPECT_EQ(richieste_.size(), 1u);
}

TEST_F(Invio, OnlyAWholeReadingThatMatchesItsNameIsSent) {
  const std::string fuori =
      R"({"mandato":false,"perche":"that calibration reading is not in the library","leggero":false})";
  // A name that is no fingerprint gets the same answer as a well-formed one with no file behind
  // it.
  impronta_ = "../../../../etc/passwd";
  EXPECT_EQ(esito(invia()), fuori);
  impronta_ = std::string(64, 'a');
  EXPECT_EQ(esito(invia()), fuori);
  scrivi_tutto(curve() / (impronta_ + ".calib"), lettura_);  // named for other bytes
  EXPECT_THAT(esito(invia()), HasSubstr("is damaged in the library"));
  std::string corta(100, 'x');
  // Here the name does match the bytes, so only the length, 100 instead of 46080, can give the
  // reading away.
  impronta_ = library::impronta_esadecimale(library::impronta_di(corta));
  scrivi_tutto(curve() / (impronta_ + ".calib"), corta);
  EXPECT_THAT(esito(invia()), HasSubstr("is damaged in the library"));
  // The short file is still there, but without a board identifier there is no folder to look in,
  // so the answer is "not in the library" and no longer "damaged".
  stato_.uid_scheda.blocca()->clear();
  EXPECT_EQ(esito(invia()), fuori);
  EXPECT_TRUE(richieste_.empty());
}

}  // namespace
}  // namespace ql::online
