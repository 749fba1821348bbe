// The five commands through the command layer, against the loopback HTTPS
// server, the way the page calls them.
#include "online/comandi.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"
#include "firmware/curve.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "online/invio.h"
#include "online/pacchetto.h"
#include "online/test/prova_aggiornamento.h"
#include "sessions/registro_unita.h"
#include "testing/https/loopback_https.h"
#include "testing/supporto/fifo_muta.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::nomi_in;
using library::prova::scrivi_tutto;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Json = nlohmann::json;
using ql::testing::answer;

// Common ground for the command tests: the home and data folders lie under a temporary folder and
// both catalogue addresses lead to the loopback server, so a test decides what the network answers
// by serving routes. GoogleTest builds a new fixture for each test, so request counts start from
// zero. The derived fixtures run this SetUp before adding their own files, routes and
// dependencies.
class Comandi : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.trust();
    env_.variabili["HOME"] = (tmp_.percorso() / "casa").string();
    env_.variabili["LOCALAPPDATA"] = (tmp_.percorso() / "dati").string();
    env_.variabili["QUIVEREL_CATALOGO_PACK"] = server_.url("/packs.json");
    env_.variabili["QUIVEREL_CATALOGO_ARCHIVIO"] = server_.url("/archivio.json");
    dip_.servizi.ambiente = &env_.ambiente();
    dip_.rete = rete_https();
  }
  void TearDown() override { ql::testing::trust_test_ca(""); }

  // Builds the command table anew on each call, so one test can call many times without
  // registering a name twice, and the commands are registered with dip_ as it stands at that
  // moment. The check on the type does not stop the test: an unknown name is reported and the call
  // is still made.
  Result<Json, std::string> chiama(const std::string& nome, Json args = Json::object()) {
    p_.tabella() = app::TabellaComandi();
    registra_comandi(p_.tabella(), dip_);
    const app::Comando* c = p_.tabella().trova(nome);
    EXPECT_TRUE(c != nullptr && c->tipo == app::Tipo::Asincrono) << nome;
    return p_.chiama(nome, std::move(args));
  }
  // Puts success and failure into one string, so a single comparison also catches a call that
  // ended the wrong way: the JSON text for a success, "error: " and the message for a failure.
  static std::string esito(const Result<Json, std::string>& r) {
    return r.ok() ? r->dump() : "error: " + r.error();
  }
  fs::path packs() {
    return tmp_.percorso() / "casa" / "Documents" / "Narv" / "Quiverel Librarian" / "programs" /
           "Packs";
  }
  // Adds the result of the comparison, 1 or 0, for each recorded request; the target has to match
  // whole, so a longer path does not count.
  std::size_t richieste(std::string_view percorso) {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.target == percorso;
    return n;
  }

  // The order matters: dip_ keeps a pointer to the environment in env_, and members are destroyed
  // in reverse, so dip_ goes first.
  ql::testing::LoopbackHttpsServer server_;
  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
  DipendenzeOnline dip_;
  app::ProvaComandi p_;
};

// ---- packs ----

class ComandiPacchi : public Comandi {
 protected:
  // Builds a pack of three Programs laid end to end, 3 * 1276 = 3828 bytes, and a list entry whose
  // size, count and fingerprint agree with it; the tests then spoil one thing at a time. The slash
  // in Bass/Lead is there to be replaced in the file name, and preview is a field the listing has
  // to leave out.
  void SetUp() override {
    Comandi::SetUp();
    for (std::uint8_t i = 1; i <= 3; ++i) {
      auto p = library::prova::programma(i, i == 1 ? "Bass/Lead" : "Pad");
      pacco_.append(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
    }
    voce_ = {{"id", "p1"},
             {"nome", "Pads"},
             {"versione", "1.0"},
             {"file", "pads.bin"},
             {"url", server_.url("/pads.bin")},
             {"sha256", library::impronta_esadecimale(library::impronta_di(pacco_))},
             {"byte", pacco_.size()},
             {"quanti", 3},
             {"preview", "dropped"}};
    server_.serve("/pads.bin", answer(200, pacco_));
  }
  // Wraps voce_ as it is now: a change made to voce_ afterwards reaches the server only with
  // another call.
  void pubblica_catalogo() {
    Json cat = {{"formato", 1}, {"pacchi", Json::array({voce_})}};
    server_.serve("/packs.json", answer(200, cat.dump(), "application/json"));
  }
  std::string pacco_;
  Json voce_;
};

TEST_F(ComandiPacchi, ListThenDownloadThenListAgain) {
  pubblica_catalogo();
  auto elenco = chiama("pacchi_disponibili");
  ASSERT_TRUE(elenco.ok()) << elenco.error();
  ASSERT_EQ(elenco->size(), 1u);
  // locale follows what is on disk: false here, true at the end of the test, once the download has
  // filled the folder.
  EXPECT_EQ((*elenco)[0]["locale"], false);
  EXPECT_EQ((*elenco)[0]["cartella"], (packs() / "Pads 1.0").string());
  EXPECT_FALSE((*elenco)[0]["voce"].contains("preview"));
  // The published entry has no fw_minimo; the command fills it in with an empty string, and the
  // entry it returned is then handed to pacco_scarica as it is.
  EXPECT_EQ((*elenco)[0]["voce"]["fw_minimo"], "");

  auto scaricato = chiama("pacco_scarica", {{"voce", (*elenco)[0]["voce"]}});
  ASSERT_TRUE(scaricato.ok()) << scaricato.error();
  EXPECT_EQ(scaricato->dump(), Json({{"aggiunti", 3},
                                     {"cartella", (packs() / "Pads 1.0").string()},
                                     {"diversi", Json::array()},
                                     {"quanti", 3}})
                                   .dump());
  // Each file name joins a three-digit number and the Program's name, with the slash turned into a
  // space so that it cannot act as a folder separator.
  EXPECT_THAT(nomi_in(packs() / "Pads 1.0"),
              ElementsAre("P001_Bass Lead.quiverel", "P002_Pad.quiverel", "P003_Pad.quiverel"));

  EXPECT_EQ((*chiama("pacchi_disponibili"))[0]["locale"], true);
}

TEST_F(ComandiPacchi, ListFailures) {
  // The column in a message is where reading gave up. {"formato":1} is 13 characters long and the
  // missing field is noticed at its closing brace; in the last row column 107 is the closing quote
  // of "12760", a string where a number is due.
  struct Caso {
    ql::testing::HttpsRoute risposta;
    std::string atteso;
  } casi[] = {
      {answer(404, "no"), "error: the pack list answered 404 Not Found"},
      {answer(200, "<!DOCTYPE html>"),
       "error: the pack list is not shaped as expected: expected value at line 1 column 1"},
      {answer(200, R"({"formato":1})"),
       "error: the pack list is not shaped as expected: missing field `pacchi` at line 1 column 13"},
      {answer(
           200,
           R"({"formato":1,"pacchi":[{"id":"a","nome":"b","versione":"c","file":"d","url":"e","sha256":"f","byte":"12760","quanti":1}]})"),
       "error: the pack list is not shaped as expected: invalid type: string \"12760\", expected u64 at line 1 column 107"},
  };
  for (const auto& c : casi) {
    server_.serve("/packs.json", c.risposta);
    EXPECT_EQ(esito(chiama("pacchi_disponibili")), c.atteso);
  }
  // Here the connection itself fails, so there is no status to report; the end of the message is
  // the client's own text and stays out of the comparison.
  env_.variabili["QUIVEREL_CATALOGO_PACK"] = "https://127.0.0.1:1/packs.json";
  EXPECT_THAT(esito(chiama("pacchi_disponibili")),
              StartsWith("error: The pack list could not be reached: "));
  // None of these failed listings may create the packs folder, or any parent of it, as a side
  // effect.
  EXPECT_FALSE(fs::exists(tmp_.percorso() / "casa"));
}

TEST_F(ComandiPacchi, EveryDownloadCheckLeavesTheDiskUntouched) {
  // One bit is changed and the length kept, so the size check passes and only the fingerprint can
  // tell.
  std::string girato = pacco_;
  girato[100] ^= 1;
  const std::string sha = voce_["sha256"];
  // Each row spoils either the entry, through modifica, or the served answer, through risposta;
  // when risposta is unset the good pack is served. The "long" body has 3828 + 5000 = 8828 bytes
  // and is stopped at the 3828 the list declares. In "past the bound" the size is 67108864 + 1 =
  // 67108865 and the count 67108865 / 1276 = 52593, rounded down.
  struct Caso {
    std::string nome;
    Json modifica;
    std::optional<ql::testing::HttpsRoute> risposta;
    std::string atteso;
  } casi[] = {
      {"http",
       {{"url", "http://127.0.0.1/pads.bin"}},
       {},
       "error: a pack can only be downloaded over https"},
      {"caps",
       {{"url", "HTTPS://127.0.0.1/pads.bin"}},
       {},
       "error: a pack can only be downloaded over https"},
      {"status", {}, answer(500, ""), "error: the download answered 500 Internal Server Error"},
      {"short",
       {},
       answer(200, pacco_.substr(1)),
       "error: it arrived 3827 bytes long, the list says 3828. Stopped here."},
      {"long",
       {},
       answer(200, pacco_ + std::string(5000, 'x')),
       "error: It could not be downloaded: the pack is longer than the list says (the answer is "
       "longer than the 3828 bytes allowed)"},
      {"flipped",
       {},
       answer(200, girato),
       "error: the fingerprint does not match. Expected " + sha.substr(0, 16) + "…, got "},
      {"count", {{"quanti", 4}}, {}, "error: it holds 3 Programs, the list says 4. Stopped here."},
      {"no folder",
       {{"nome", ".."}, {"versione", ""}},
       {},
       "error: this pack's name and version leave no folder name"},
      {"argument",
       {{"url", nullptr}},
       {},
       "error: invalid args `voce` for command `pacco_scarica`: invalid type: null, expected a string"},
      {"past the bound",
       {{"byte", kMassimoPacco + 1}, {"quanti", (kMassimoPacco + 1) / 1276}},
       {},
       "error: the list says this pack is 67108865 bytes long, more than the 67108864 bytes (64 "
       "MiB) a pack may be, so it was not downloaded. Nothing was written."},
  };
  for (const auto& c : casi) {
    // Works on a copy, so the changes of one row do not carry over to the next; an empty modifica
    // leaves the entry as it was.
    Json v = voce_;
    for (auto& [k, val] : c.modifica.items()) v[k] = val;
    server_.serve("/pads.bin", c.risposta.value_or(answer(200, pacco_)));
    auto prima = server_.requests().size();
    // Only the beginning is compared because the "flipped" message goes on with the fingerprint
    // that was computed, which the table does not spell out.
    EXPECT_THAT(esito(chiama("pacco_scarica", {{"voce", v}})), StartsWith(c.atteso)) << c.nome;
    // These rows are decided from the entry alone, before anything is asked of the server; the
    // others need an answer first.
    if (c.nome == "http" || c.nome == "caps" || c.nome == "argument" || c.nome == "no folder" ||
        c.nome == "past the bound") {
      EXPECT_EQ(server_.requests().size(), prima) << c.nome;
    }
    // The home folder does not exist even after the rows in which bytes arrived, so the checks on
    // them have to come before any folder is made.
    EXPECT_FALSE(fs::exists(tmp_.percorso() / "casa")) << c.nome;
  }
  EXPECT_EQ(
      esito(chiama("pacco_scarica")),
      "error: invalid args `voce` for command `pacco_scarica`: command pacco_scarica missing required key voce");
}

TEST_F(ComandiPacchi, DownloadsFollowHttpsRedirects) {
  server_.serve("/moved.bin", ql::testing::redirect_to(server_.url("/pads.bin")));
  // Size and fingerprint in the entry still describe the pack at the end of the redirect, so the
  // checks apply to what finally arrives. The calibration upload behaves the other way and refuses
  // a redirect.
  voce_["url"] = server_.url("/moved.bin");
  auto r = chiama("pacco_scarica", {{"voce", voce_}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(richieste("/pads.bin"), 1u);
}

// What may stand at the name of a staging folder's proof, put there by
// someone else; `fuori` is a folder outside the program's, where a link
// leads.
struct Piantato {
  const char* nome;
  std::function<void(const fs::path& segno, const fs::path& fuori)> pianta;
};
// A link can be created without its target; a write that followed the dangling one would make
// nobody.txt, which the listing of fuori would show. The pipe must outlive its FifoMuta, destroyed
// as soon as the lambda returns, because the tests later expect the name to be still there.
const Piantato kPiantati[] = {
    {"link to a file",
     [](const fs::path& segno, const fs::path& fuori) {
       scrivi_tutto(fuori / "target.txt", "target");
       fs::create_symlink(fuori / "target.txt", segno);
     }},
    {"dangling link",
     [](const fs::path& segno, const fs::path& fuori) {
       fs::create_symlink(fuori / "nobody.txt", segno);
     }},
    {"named pipe", [](const fs::path& segno, const fs::path&) { ql::prova::FifoMuta f(segno); }},
};

// A proof's name taken by a link (leading somewhere or nowhere) or a named
// pipe: the download is refused at once, naming it, writes nothing through
// it, and holds nothing: with the name free again the next download goes
// through.
TEST_F(ComandiPacchi, SomethingAtTheProofsNameIsRefusedAndHoldsNothing) {
  // The name is spelled out in full, so a change in the naming scheme shows up here. The bytes C2
  // B7 are a middle dot in UTF-8. The literal is split before 4312 because a hex escape takes in
  // all the hex digits that follow it: joined, \xB74312 would be read as one escape, too large for
  // a char.
  const fs::path segno = packs() /
                         ".Pads 1.0\xC2\xB7incompleto\xC2\xB7"
                         "4312\xC2\xB7segno";
  const fs::path fuori = tmp_.percorso() / "fuori";
  for (const Piantato& c : kPiantati) {
    SCOPED_TRACE(c.nome);
    // Each row starts with an empty outside folder; otherwise target.txt from the first row would
    // still be there for the next ones.
    fs::remove_all(fuori);
    fs::create_directories(fuori);
    fs::create_directories(packs());
    c.pianta(segno, fuori);
    const auto prima = nomi_in(fuori);
    // Opening a pipe for writing normally waits until someone opens it for reading, so a download
    // that used the name could hang. The call is given 20 seconds, and the last lambda opens the
    // reading end so that a stuck call can get out. An empty r means the time ran out.
    ql::prova::LettoreTubo lettore;
    auto r = ql::prova::entro(
        std::chrono::seconds(20),
        [&] {
          return esito(chiama("pacco_scarica", {{"voce", voce_}}));
        },
        [&] { lettore.apri(segno); });
    lettore.chiudi();
    ASSERT_TRUE(r.has_value()) << "it waited on what stands there";
    EXPECT_EQ(*r, "error: The folder could not be prepared: " + segno.string() +
                      " is already there and was not made by this program: move it out of the "
                      "way, then try again");
    // The same names as before mean that nothing was created through the dangling link.
    // Overwriting an existing target would not change the listing, so its content is compared
    // separately below.
    EXPECT_EQ(nomi_in(fuori), prima);
    if (fs::exists(fuori / "target.txt")) {
      EXPECT_EQ(leggi_tutto(fuori / "target.txt"), "target");
    }
    // The planted name is still there and stands alone: the program did not delete it, and no
    // staging folder remains beside it.
    EXPECT_THAT(nomi_in(packs()), ElementsAre(segno.filename().string()));

    fs::remove(segno);
    // The same entry in the same process: had the refusal kept a lock or a busy mark, this call
    // would be refused too.
    auto dopo = chiama("pacco_scarica", {{"voce", voce_}});
    ASSERT_TRUE(dopo.ok()) << dopo.error();
    EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
    // The finished pack has to go, or the next row would find it already in place and the listing
    // after the refusal would hold two names.
    fs::remove_all(packs());
  }
}

// ---- calibration upload ----

class ComandiInvio : public Comandi {
 protected:
  // Prepares what an upload needs on disk: the connected board's unit in the registry and a saved
  // reading. The reading's file is named after the fingerprint of its own bytes and invia passes
  // that same fingerprint, so name and content have to stay in step if either is changed.
  void SetUp() override {
    Comandi::SetUp();
    *p_.stato().uid_scheda.blocca() = "BOARD1";
    sessions::Unita u{"BOARD1", "Mine", "SN-42", {"BOARD1"}};
    scrivi_tutto(libreria() / "unita.txt", sessions::testo_registro({u}));
    lettura_ = std::string(firmware::kDimensioneLettura, '\x3c');
    impronta_ = library::impronta_esadecimale(library::impronta_di(lettura_));
    scrivi_tutto(curve() / (impronta_ + ".calib"), lettura_);
    server_.serve("/upload", answer(200, "{}", "application/json"));
  }
  fs::path libreria() { return tmp_.percorso() / "dati" / "Narv" / "Quiverel Librarian"; }
  fs::path curve() { return libreria() / "BOARD1" / "curve"; }
  Result<Json, std::string> invia() {
    return chiama("invia_curve", {{"improntaCurve", impronta_}, {"durata", 0}});
  }
  // Returns copies, in the order received, of the requests to /upload alone; those for the
  // catalogue or for another upload address are left out.
  std::vector<ql::testing::RecordedRequest> caricamenti() {
    std::vector<ql::testing::RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if (r.target == "/upload") out.push_back(r);
    }
    return out;
  }
  std::string lettura_, impronta_;
};

TEST_F(ComandiInvio, FullThenLightWithTheHeadersAndTheRecord) {
  // The configuration sits in the board's own folder. The spaces around k-123 must not reach the
  // header.
  scrivi_tutto(libreria() / "BOARD1" / "archivio.conf",
               "url=" + server_.url("/upload") + "\nkey=  k-123  \nclasse=lab\n");
  EXPECT_EQ(esito(invia()), R"({"leggero":false,"mandato":true,"perche":""})");
  // An accepted upload leaves the reading's fingerprint here. The second invia is for the same
  // reading, so it sends the light form, without the base64 data.
  EXPECT_EQ(leggi_tutto(curve() / "inviata.txt"), impronta_);
  EXPECT_EQ(esito(invia()), R"({"leggero":true,"mandato":true,"perche":""})");
  auto c = caricamenti();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].method, "POST");
  EXPECT_EQ(c[0].header("X-API-Key"), "k-123");
  EXPECT_EQ(c[0].header("X-Sender-Class"), "lab");
  EXPECT_THAT(c[0].header("Content-Type"), StartsWith("application/json"));
  auto pieno = Json::parse(c[0].body), leggero = Json::parse(c[1].body);
  // 61440 base64 characters are 15360 groups of four, each carrying up to three bytes: at most
  // 46080 bytes of reading.
  EXPECT_EQ(pieno["curve"]["dati_base64"].get<std::string>().size(), 61440u);
  EXPECT_EQ(pieno["lettura"]["durata_s"], 0.0);
  // The parsed value cannot tell 0 from 0.0, since the JSON library compares them as equal, so the
  // raw text is searched: durata was passed as the integer 0 and has to leave as a decimal number.
  EXPECT_NE(c[0].body.find("\"durata_s\":0.0,"), std::string::npos);
  EXPECT_FALSE(leggero["curve"].contains("dati_base64"));
  EXPECT_EQ(richieste("/archivio.json"), 0u);  // the file came first
}

TEST_F(ComandiInvio, TheCatalogueIsAskedWhenNothingElseGivesADestination) {
  server_.serve("/archivio.json",
                answer(200, Json({{"url", server_.url("/upload")}, {"chiave", "z"}}).dump()));
  EXPECT_EQ(esito(invia()), R"({"leggero":false,"mandato":true,"perche":""})");
  EXPECT_EQ(richieste("/archivio.json"), 1u);
  ASSERT_EQ(caricamenti().size(), 1u);
  EXPECT_EQ(caricamenti()[0].header("X-API-Key"), "z");
  EXPECT_EQ(caricamenti()[0].header("X-Sender-Class"), "");

  // Having no destination is not an error: the command succeeds with mandato false and the reason
  // in perche. This call asks the catalogue for the second time, which is where the final count of
  // 2 comes from.
  server_.serve("/archivio.json", answer(404, ""));
  EXPECT_EQ(esito(invia()),
            R"({"leggero":false,"mandato":false,"perche":"no archive address is configured"})");

  // The environment gives a destination before the catalogue's turn comes. The upload is light
  // because the first one was accepted, even though that destination came from another source.
  env_.variabili["QUIVEREL_ARCHIVE_URL"] = server_.url("/upload");
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "from-env";
  EXPECT_EQ(esito(invia()), R"({"leggero":true,"mandato":true,"perche":""})");
  EXPECT_EQ(caricamenti().back().header("X-API-Key"), "from-env");
  EXPECT_EQ(richieste("/archivio.json"), 2u);  // not asked again
}

TEST_F(ComandiInvio, TheUploadNeverFollowsARedirect) {
  env_.variabili["QUIVEREL_ARCHIVE_URL"] = server_.url("/old-upload");
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "secret";
  // A 307 asks the client to repeat the POST, body included, at the new address; following it
  // would hand the reading and the key to a place the configuration did not name. /upload would
  // accept them, so an empty caricamenti shows that the redirect was not followed.
  server_.serve("/old-upload", ql::testing::redirect_to(server_.url("/upload"), 307));
  EXPECT_EQ(esito(invia()),
            "error: the archive answered 307 Temporary Redirect, so there is no proof it arrived");
  EXPECT_THAT(caricamenti(), IsEmpty());
  // With no proof of arrival there is no record either, so the reading does not pass for one
  // already sent.
  EXPECT_FALSE(fs::exists(curve() / "inviata.txt"));
}

// A body that cannot be read is said for what it is: past its limit, or cut
// short; under a refused status, the status alone.
TEST_F(ComandiInvio, AnAnswerCutAtItsLimitKeepsItsStatus) {
  env_.variabili["QUIVEREL_ARCHIVE_URL"] = server_.url("/upload");
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "k";
  // The body {"serve_dati":false} is 20 characters long and the server stops after 5, hence the 15
  // bytes remaining in the expected message.
  const auto tagliata = [](int stato) {
    auto r = answer(stato, "{\"serve_dati\":false}", "application/json");
    r.stall_after = 5;
    r.cut = true;
    return r;
  };
  const struct {
    const char* nome;
    ql::testing::HttpsRoute risposta;
    const char* atteso;
  } casi[] = {
      {"past its limit",
       answer(200, "{\"serve_dati\":false" + std::string(2 << 20, ' ') + "}", "application/json"),
       "error: the archive answered 200 OK with an answer longer than the 1048576 bytes allowed, "
       "so there is no proof it arrived"},
      {"cut short", tagliata(200),
       "error: the archive answered 200 OK, but its answer broke off (transfer closed with 15 "
       "bytes remaining to read), so there is no proof it arrived"},
      {"cut short under an error", tagliata(503),
       "error: the archive answered 503 Service Unavailable, so there is no proof it arrived"},
  };
  // Expects exactly one POST per row, so a doubtful answer is not followed by a retry. The body of
  // the first row carries 2 << 20 = 2097152 spaces, twice the 1048576 bytes allowed.
  std::size_t inviati = 0;
  for (const auto& c : casi) {
    server_.serve("/upload", c.risposta);
    EXPECT_EQ(esito(invia()), c.atteso) << c.nome;
    EXPECT_EQ(caricamenti().size(), ++inviati) << c.nome;
    // A 200 status is not enough by itself: unless the answer can be read to its end, the upload
    // is not recorded as done.
    EXPECT_FALSE(fs::exists(curve() / "inviata.txt")) << c.nome;
  }
}

// ---- the program's update ----

class ComandiAggiornamento : public Comandi {
 protected:
  // Lays out an installation whose program file holds "old" and a package that holds "new", so
  // reading one file tells whether the update took place. The key accepted for updates is the
  // public half of chiave_, and programma_in_uso points into the temporary installation, so that
  // is the one the commands replace.
  void SetUp() override {
    Comandi::SetUp();
    cartella_ = prova::programma_installato(tmp_.percorso() / "prefix", "old");
    pacchetto_ = prova::pacchetto_con(tmp_.percorso() / "pkg", "new");
    server_.serve("/pkg.tar.gz", answer(200, pacchetto_, "application/octet-stream"));
    dip_.fiducia =
        FiduciaAggiornamento{{server_.url("/aggiornamenti.json")}, chiave_.pubblica_base64()};
    dip_.programma_in_uso = [this] { return cartella_ / "quiverel-librarian"; };
  }
  // Publishes a release document that leads to the served package. The caller makes the signature,
  // from the package and the version, and it is base64-encoded here; passing one made with another
  // key is how a test gets a release that must be refused.
  void pubblica(const std::string& firma, const std::string& versione = "1.1.0") {
    Json doc = {{"version", versione},
                {"notes", "Faster reads"},
                {"pub_date", "2026-11-14T09:05:00Z"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", server_.url("/pkg.tar.gz")}, {"signature", codifica_base64(firma)}}}}}};
    server_.serve("/aggiornamenti.json", answer(200, doc.dump()));
  }
  fs::path cartella_;
  std::string pacchetto_;
  prova::ChiaveDiProva chiave_;
};

TEST_F(ComandiAggiornamento, CheckAndInstallWithAGoodSignature) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  // The publication time is rewritten for the page: 09:05 in the document becomes 9:05:00.0, with
  // the offset from UTC written out. versione_attuale is the version in use, which the release has
  // to exceed.
  EXPECT_EQ(
      esito(chiama("controlla_aggiornamento")),
      R"({"note":"Faster reads","pubblicato":"2026-11-14 9:05:00.0 +00:00:00","versione":"1.1.0","versione_attuale":"1.0.0"})");
  EXPECT_EQ(esito(chiama("installa_aggiornamento")), "null");
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "new");
  // One restart is requested by a completed installation; the refused ones in the other tests
  // leave this count at 0.
  EXPECT_EQ(p_.app().riavvii(), 1);
}

TEST_F(ComandiAggiornamento, AFlippedByteOrAnotherKeyIsNeverInstalled) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  // The release document and its signature stay as they were; a single changed bit in the served
  // package has to be enough for a refusal.
  std::string girato = pacchetto_;
  girato[girato.size() - 20] ^= 1;
  server_.serve("/pkg.tar.gz", answer(200, girato));
  EXPECT_THAT(esito(chiama("installa_aggiornamento")), HasSubstr("signature does not match"));

  // The good package is served again first, so the only thing wrong in this second half is the
  // key, which gets a message of its own.
  server_.serve("/pkg.tar.gz", answer(200, pacchetto_));
  prova::ChiaveDiProva altra;
  pubblica(altra.firma(pacchetto_, "1.1.0"));
  EXPECT_THAT(esito(chiama("installa_aggiornamento")), HasSubstr("signed with another key"));
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");
  // Staging takes place beside the installation, so this listing shows that neither refusal left a
  // folder behind.
  EXPECT_THAT(nomi_in(cartella_.parent_path()), ElementsAre("quiverel-librarian"));
  EXPECT_EQ(p_.app().riavvii(), 0);
}

// A named pipe where the installation marker should be is refused without
// waiting for a writer, and the installation leaves nothing held: the next
// one, with the marker back, goes through.
TEST_F(ComandiAggiornamento, AMarkerThatIsAPipeIsAnsweredAndHoldsNothing) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  const fs::path segno = cartella_ / std::string(kSegnoInstallazione);
  // Kept so that the marker can be put back with the same content for the second attempt.
  const std::string contenuto = leggi_tutto(segno);
  fs::remove(segno);
  {
    // Here the program would be reading, so a stuck call waits for a writer, and sblocca is its
    // way out. The pipe itself stays on disk after this block and is removed by hand before the
    // marker is restored.
    const ql::prova::FifoMuta fifo(segno);
    auto r = ql::prova::entro(
        std::chrono::seconds(20), [&] { return esito(chiama("installa_aggiornamento")); },
        [&] { fifo.sblocca(); });
    ASSERT_TRUE(r.has_value()) << "it waited on the pipe";
    EXPECT_EQ(*r, "error: The installation marker, " + segno.string() +
                      ", could not be read: it is a named pipe (FIFO), not a regular file. "
                      "Nothing was changed: move it out of the way, then try again.");
    EXPECT_TRUE(fs::is_fifo(segno));
  }
  // Both the busy flag and the instrument's holder must be clear: either one left set would have
  // the next installation refused, as the two tests on a busy instrument show.
  EXPECT_FALSE(*p_.stato().occupato.blocca());
  EXPECT_EQ(p_.stato().uso_strumento.titolare(), std::nullopt);
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");

  fs::remove(segno);
  scrivi_tutto(segno, contenuto);
  EXPECT_EQ(esito(chiama("installa_aggiornamento")), "null");
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "new");
}

// The update's staging folder has its proof too: a link or a named pipe at
// its name is refused at once, naming it, nothing is written through it,
// and the update is not held: with the name free again it goes through.
TEST_F(ComandiAggiornamento, SomethingAtTheProofsNameIsRefusedAndHoldsNothing) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  // The new version is staged next to the installation folder, so listing madre is enough to see
  // what an attempt left behind.
  const fs::path madre = cartella_.parent_path();
  // The update is this process's own: its staging name holds the real pid.
  const fs::path segno = library::segno_di(
      madre / library::nome_provvisorio(cartella_.filename().string(), kMarcaNuova, ::getpid()));
  const fs::path fuori = tmp_.percorso() / "fuori";
  for (const Piantato& c : kPiantati) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(fuori);
    fs::create_directories(fuori);
    c.pianta(segno, fuori);
    const auto prima = nomi_in(fuori);
    ql::prova::LettoreTubo lettore;
    auto r = ql::prova::entro(
        std::chrono::seconds(20), [&] { return esito(chiama("installa_aggiornamento")); },
        [&] { lettore.apri(segno); });
    lettore.chiudi();
    ASSERT_TRUE(r.has_value()) << "it waited on what stands there";
    EXPECT_EQ(*r, "error: the new version's folder could not be written: " + segno.string() +
                      " is already there and was not made by this program: move it out of the "
                      "way, then try again. Nothing was changed.");
    EXPECT_EQ(nomi_in(fuori), prima);
    if (fs::exists(fuori / "target.txt")) {
      EXPECT_EQ(leggi_tutto(fuori / "target.txt"), "target");
    }
    EXPECT_THAT(nomi_in(madre), ElementsAre(segno.filename().string(), "quiverel-librarian"));
    EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");
    EXPECT_EQ(p_.app().riavvii(), 0);
    // Unlike the pack test, the successful retry waits until after the loop: once the update is
    // installed the program file reads "new", and the remaining rows could no longer check for
    // "old".
    fs::remove(segno);
  }
  EXPECT_EQ(esito(chiama("installa_aggiornamento")), "null");
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "new");
  EXPECT_THAT(nomi_in(madre), ElementsAre("quiverel-librarian"));
}

TEST_F(ComandiAggiornamento, NothingNewerAndBusy) {
  // 1.0.0 is also the version in use, so even a correctly signed release is not offered. Checking
  // then answers null, while installing is an error.
  pubblica(chiave_.firma(pacchetto_, "1.0.0"), "1.0.0");
  EXPECT_EQ(esito(chiama("controlla_aggiornamento")), "null");
  EXPECT_EQ(esito(chiama("installa_aggiornamento")), "error: there is no update to install");
  // A 204 carries no document and counts as having no update, not as a document that could not be
  // read.
  server_.serve("/aggiornamenti.json", answer(204, ""));
  EXPECT_EQ(esito(chiama("controlla_aggiornamento")), "null");
  *p_.stato().occupato.blocca() = true;
  // Counted after the busy flag is set, to show that the refusal comes before the release document
  // is fetched.
  auto prima = server_.requests().size();
  EXPECT_EQ(
      esito(chiama("installa_aggiornamento")),
      "error: something is being written to the instrument right now. Let it finish, then update.");
  EXPECT_EQ(server_.requests().size(), prima);
}

// Refused while another operation has the instrument, the installation
// says what that operation is doing, and asks nothing of the network.
TEST_F(ComandiAggiornamento, ARefusalNamesWhatHoldsTheInstrument) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  // sincronizza gets the same sentence as the bare busy flag in the test before. An update that
  // meets another update is told to wait for it, instead of being told to update afterwards.
  const struct {
    const char* titolare;
    const char* atteso;
  } casi[] = {
      {"leggi", "the instrument is being read right now. Let it finish, then update."},
      {"sincronizza",
       "something is being written to the instrument right now. Let it finish, then update."},
      {"firmware_chiedi_versione",
       "the instrument is being asked its firmware version right now. Let it finish, then "
       "update."},
      {"installa_aggiornamento", "an update is already being installed. Wait for it to finish."},
  };
  const auto prima = server_.requests().size();
  for (const auto& c : casi) {
    // Held for one turn of the loop: tenuta gives the instrument back when it goes out of scope,
    // and the prendi of the next row depends on that.
    auto tenuta = p_.stato().uso_strumento.prendi(c.titolare);
    ASSERT_TRUE(tenuta.ok());
    EXPECT_EQ(esito(chiama("installa_aggiornamento")), std::string("error: ") + c.atteso)
        << c.titolare;
  }
  EXPECT_EQ(server_.requests().size(), prima);
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");
}

// A download cut short after a good status says what stopped, how much had
// arrived and that nothing was written; a list cut short is the client's
// text alone. Under an error status the status is the answer, as it is
// checked before the body is read, also when the body ran past its cap.
TEST_F(ComandiAggiornamento, ABodyCutShortIsTheClientsTextOrItsStatus) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  const std::string corpo(1000, 'x');
  // The body is 1000 bytes and the server stops after 100, which gives the 900 bytes remaining in
  // the client's text and the 100 of 1000 in the download sentences.
  const auto tagliata = [&](int stato) {
    auto r = answer(stato, corpo);
    r.stall_after = 100;
    r.cut = true;
    return r;
  };
  // The declared size agrees with corpo, so a failure can only come from the broken transfer or
  // the status; no row gets as far as comparing the fingerprint or counting Programs.
  const Json voce = {{"id", "p1"},
                     {"nome", "Pads"},
                     {"versione", "1.0"},
                     {"file", "pads.bin"},
                     {"url", server_.url("/pads.bin")},
                     {"sha256", std::string(64, '0')},
                     {"byte", corpo.size()},
                     {"quanti", 1}};
  const Json pacco = {{"voce", voce}};
  const std::string chiuso = "error: transfer closed with 900 bytes remaining to read";
  // Each command appears with a good status and with a refused one, to tell the two kinds of
  // answer apart. The 404 page in the fifth row is 2000 bytes long, past the 1000 the entry
  // allows, and still the status is what gets reported.
  struct Caso {
    const char* comando;
    Json args;
    const char* percorso;
    ql::testing::HttpsRoute risposta;
    std::string atteso;
  } casi[] = {
      {"pacchi_disponibili", Json::object(), "/packs.json", tagliata(200), chiuso},
      {"pacchi_disponibili", Json::object(), "/packs.json", tagliata(404),
       "error: the pack list answered 404 Not Found"},
      {"pacco_scarica", pacco, "/pads.bin", tagliata(200),
       "error: The download of Pads 1.0 stopped before it was complete: 100 of 1000 bytes had "
       "arrived when the connection broke off. Nothing was written. Try again."},
      {"pacco_scarica", pacco, "/pads.bin", tagliata(503),
       "error: the download answered 503 Service Unavailable"},
      // An error page longer than the pack.
      {"pacco_scarica", pacco, "/pads.bin", answer(404, corpo + corpo),
       "error: the download answered 404 Not Found"},
      {"installa_aggiornamento", Json::object(), "/pkg.tar.gz", tagliata(200),
       "error: The download of the update to version 1.1.0 stopped before it was complete: 100 of "
       "1000 bytes had arrived when the connection broke off. Nothing was written. Try again."},
      {"installa_aggiornamento", Json::object(), "/pkg.tar.gz", tagliata(404),
       "error: Download request failed with status: 404 Not Found"},
  };
  // The release document is published before the loop and no row replaces it, so the last two rows
  // find their update and fail only on the package.
  for (const auto& c : casi) {
    server_.serve(c.percorso, c.risposta);
    EXPECT_EQ(esito(chiama(c.comando, c.args)), c.atteso) << c.comando << " " << c.percorso;
  }
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");
  EXPECT_EQ(p_.app().riavvii(), 0);
  EXPECT_FALSE(fs::exists(packs()));
}

TEST_F(ComandiAggiornamento, ADownloadPastItsLimitIsNamedInItsOwnSentence) {
  pubblica(chiave_.firma(pacchetto_, "1.1.0"));
  ql::testing::HttpsRoute enorme = answer(200, "not sent whole", "application/octet-stream");
  // Only the announced length is large: 600 << 20 = 629145600 bytes against a limit of 536870912.
  // The refusal can thus be tested without producing a body of that size.
  enorme.announce_length = std::size_t{600} << 20;
  // The first two bodies pass their limits by a single byte, 16777217 against 16777216 and 1048577
  // against 1048576, so raising either limit makes its row fail.
  struct Caso {
    const char* comando;
    const char* percorso;
    ql::testing::HttpsRoute risposta;
    const char* atteso;
  } casi[] = {
      {"pacchi_disponibili", "/packs.json", answer(200, std::string((16u << 20) + 1, ' ')),
       "error: The pack list could not be reached: the list is too long (the answer is longer than "
       "the 16777216 bytes allowed)"},
      {"controlla_aggiornamento", "/aggiornamenti.json",
       answer(200, std::string((1u << 20) + 1, ' ')),
       "error: the update server could not be reached: its answer is longer than a release can be "
       "(the answer is longer than the 1048576 bytes allowed)"},
      {"installa_aggiornamento", "/pkg.tar.gz", enorme,
       "error: the update could not be downloaded: the answer is longer than the 536870912 bytes "
       "allowed"},
  };
  for (const auto& c : casi) {
    server_.serve(c.percorso, c.risposta);
    EXPECT_EQ(esito(chiama(c.comando)), c.atteso) << c.comando;
    // The second row puts blanks in place of the release document; without this the third row
    // would stop at the document and never reach the package.
    pubblica(chiave_.firma(pacchetto_, "1.1.0"));  // the release document back as it was
  }
  EXPECT_EQ(leggi_tutto(cartella_ / "quiverel-librarian"), "old");
  EXPECT_EQ(p_.app().riavvii(), 0);
}

}  // namespace
}  // namespace ql::online
