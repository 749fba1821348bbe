/*
 * Drives the commands that list firmware images, download one and name the unit's folder, against
 * a loopback HTTPS server. Each test starts from one valid image and a catalogue entry derived
 * from it, then alters the entry, the served bytes, the folder or the disk so that a single rule
 * decides the answer. A download is checked by its returned JSON or error text and by what is on
 * disk afterwards, where the image and its fingerprint form a pair. The catalogue tests choose
 * their address through an environment variable, while the download tests pass the address inside
 * the entry.
 */
#include "firmware/scarica.h"

#include <gmock/gmock.h>

#include <set>

#include "firmware/test/prova_firmware.h"
#include "library/oggetti.h"
#include "testing/https/loopback_https.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/piantati.h"

namespace ql::firmware {
namespace {

using prova::immagine;
using prova::Json;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::HttpsRoute;
using ::testing::StartsWith;

// Hex digits come out in lower case; the uppercase variant in
// EveryCheckStopsBeforeAnythingIsWritten counts on that to get a mismatch.
std::string sha(const std::string& b) {
  return library::impronta_esadecimale(library::impronta_di(b));
}

class Scarica : public prova::Firmware {
 protected:
  // The base fixture registers the commands first. The image then takes 115 bytes: each record
  // costs 9 bytes of header (one tag, four of address, four of length), so 9 + 64 + 9 + 33.
  void SetUp() override {
    prova::Firmware::SetUp();
    server_.trust();
    immagine_ = immagine({{0x08020000, 64}, {0x08030000, 33}});
    HttpsRoute r;
    r.body = immagine_;
    server_.serve("/img/qv-1.3.0.bin", r);
  }
  void TearDown() override {
    ql::testing::trust_test_ca("");
    prova::Firmware::TearDown();
  }

  // An entry that agrees with immagine_ as it stands at the call: length and fingerprint are
  // computed each time, the counts are fixed. Blocks are 32 bytes and a partial one counts whole,
  // so 64 bytes give 2 and 33 give 2, hence 4. A test that changes the image's layout must set
  // "record" and "blocchi" itself.
  Json voce() const {
    return {{"versione", "1.3.0"},
            {"file", "qv-1.3.0.bin"},
            {"url", server_.url("/img/qv-1.3.0.bin")},
            {"sha256", sha(immagine_)},
            {"byte", immagine_.size()},
            {"record", 2},
            {"blocchi", 4},
            {"secondi_stimati", 1}};
  }
  std::filesystem::path destinazione() const { return cartella_ / "unit"; }
  // The command is handed destinazione() and adds the "firmware" subfolder on its own, so the
  // tests look one level below the folder they pass.
  std::filesystem::path salvato() const { return destinazione() / "firmware" / "qv-1.3.0.bin"; }
  Result<Json, std::string> scarica(const Json& v) {
    return chiama("firmware_scarica", {{"voce", v}, {"cartella", destinazione().string()}});
  }

  testing::LoopbackHttpsServer server_;
  // The route keeps its own copy of the bytes. Changing this member alters what voce() promises
  // but not what the server sends, so the route must be served again too.
  std::string immagine_;
};

TEST_F(Scarica, TheCatalogueIsAnsweredInItsOrder) {
  HttpsRoute r;
  r.headers = {{"Content-Type", "application/json"}};
  // The first entry has no "note", a plain http address and a fingerprint that is no digest. It is
  // listed all the same: those values are judged when an image is downloaded, not when the list is
  // read.
  r.body = R"({"firmware":[{"versione":"2.0","file":"b","url":"http://x","sha256":"S","byte":0,)"
           R"("record":0,"blocchi":0,"secondi_stimati":94},)" +
           Json::array({voce()})[0].dump() + "]}";
  server_.serve("/updates/quiverel/firmware/firmware.json", r);
  imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE",
                    server_.url("/updates/quiverel/firmware/firmware.json"));
  auto a = chiama("firmware_disponibili");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(a->size(), 2u);
  // The missing "note" is answered as an empty string, and the entry listed first stays first
  // although the other has a lower version.
  EXPECT_EQ((*a)[0],
            Json::parse(R"({"versione":"2.0","file":"b","url":"http://x","sha256":"S",)"
                        R"("byte":0,"record":0,"blocchi":0,"secondi_stimati":94.0,"note":""})"));
  EXPECT_EQ((*a)[1]["versione"], "1.3.0");
  // One command makes one request, so the list is neither fetched twice nor probed beforehand.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].method, "GET");
}

TEST_F(Scarica, CatalogueFailuresEachHaveTheirText) {
  HttpsRoute busy;
  busy.status = 503;
  server_.serve("/busy", busy);
  HttpsRoute html;
  // Padded to a known size, 6 + 1526 + 7 = 1539, because the error text quotes the number of bytes
  // received.
  html.body = "<html>" + std::string(1526, ' ') + "</html>";
  ASSERT_EQ(html.body.size(), 1539u);
  server_.serve("/html", html);
  HttpsRoute odd;
  // An unusual status in the 2xx range counts as success, so this answer gets as far as the parser
  // and fails there on its empty body rather than on its status.
  odd.status = 299;
  server_.serve("/odd", odd);

  // Three stages can fail, each with its own opening words: reaching the server, its status, and
  // reading the body. The last case points at the same port with http, and is refused for its
  // scheme.
  const std::pair<std::string, std::string> casi[] = {
      {server_.url("/busy"), "the firmware list answered 503 Service Unavailable"},
      {server_.url("/odd"),
       "the firmware list is not readable (EOF while parsing a value at line 1 "
       "column 0). The server answered 0 bytes"},
      {server_.url("/html"),
       "the firmware list is not readable (expected value at line 1 column 1). "
       "The server answered 1539 bytes that are not a catalogue \xE2\x80\x94 "
       "most likely an error page."},
      {"", "The firmware list could not be reached: "},
      {"http://127.0.0.1:" + std::to_string(server_.port()) + "/html",
       "The firmware list could not be reached: only https addresses are fetched"},
  };
  for (const auto& [indirizzo, atteso] : casi) {
    imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE", indirizzo);
    auto a = chiama("firmware_disponibili");
    ASSERT_FALSE(a.ok()) << indirizzo;
    EXPECT_THAT(a.error(), StartsWith(atteso)) << indirizzo;
  }
}

// One entry that is not as a catalogue's entry must be hides every version,
// and the text names that entry, not an error page.
TEST_F(Scarica, ACatalogueWithOneBadEntryNamesIt) {
  Json buona = voce();
  Json frazione = voce();
  frazione["versione"] = "1.4.0";
  // A length must be a whole number. A fraction is refused by type rather than rounded, and the
  // text quotes the value as it was written.
  frazione["byte"] = 5105.5;
  Json senza_url = voce();
  senza_url["versione"] = "1.2.0";
  senza_url.erase("url");
  // Entries are counted from one in the text. The bad one stands last in the first list and first
  // in the second, so the position is shown to be worked out and good neighbours do not rescue the
  // list.
  const struct {
    Json elenco;
    std::string atteso;
  } casi[] = {
      {Json::array({buona, frazione}),
       "the firmware list is not readable: its entry 2 of 2 (version 1.4.0) is wrong (invalid "
       "type: floating point `5105.5`, expected u64). No version is offered until the list is "
       "mended, so that none is installed from a list that is not as published."},
      {Json::array({senza_url, buona, buona}),
       "the firmware list is not readable: its entry 1 of 3 (version 1.2.0) is wrong (missing "
       "field `url`). No version is offered until the list is mended, so that none is installed "
       "from a list that is not as published."},
  };
  for (const auto& c : casi) {
    HttpsRoute r;
    r.body = Json{{"firmware", c.elenco}}.dump();
    server_.serve("/one-bad", r);
    imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE", server_.url("/one-bad"));
    auto a = chiama("firmware_disponibili");
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.atteso);
  }
}

TEST_F(Scarica, TheCatalogueIsReadUpToItsBound) {
  // Trailing spaces are valid JSON whitespace, so the padded list still parses at any size and
  // only its length can make it fail.
  const auto catalogo = [](std::size_t byte) {
    std::string testo = R"({"firmware":[]})";
    testo.resize(byte, ' ');
    return testo;
  };
  // The bound is inclusive: exactly kMassimoCatalogo bytes are read, one more is refused.
  HttpsRoute intero;
  intero.body = catalogo(kMassimoCatalogo);
  server_.serve("/whole", intero);
  HttpsRoute lungo;
  lungo.body = catalogo(kMassimoCatalogo + 1);
  server_.serve("/long", lungo);
  // Without a length the answer is stopped as it arrives.
  HttpsRoute senza_lunghezza = lungo;
  senza_lunghezza.omit_length = true;
  server_.serve("/unsized", senza_lunghezza);

  imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE", server_.url("/whole"));
  auto a = chiama("firmware_disponibili");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, Json::array());
  for (const char* via : {"/long", "/unsized"}) {
    imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE", server_.url(via));
    auto b = chiama("firmware_disponibili");
    ASSERT_FALSE(b.ok()) << via;
    EXPECT_THAT(b.error(),
                StartsWith("The firmware list could not be reached: the list is too long ("))
        << via;
    EXPECT_THAT(b.error(), EndsWith(")")) << via;
  }
}

TEST_F(Scarica, AnImageTooLongSaysWhichBoundItPassed) {
  // The entry still says 115 bytes and the server sends 215, so the listed length is the bound
  // that is passed.
  HttpsRoute lungo;
  lungo.body = immagine_ + std::string(100, 'x');
  server_.serve("/img/long.bin", lungo);
  HttpsRoute enorme;
  enorme.body = std::string(kMassimoImmagine + 1, 'x');
  server_.serve("/img/huge.bin", enorme);
  Json oltre_la_lista = voce();
  oltre_la_lista["url"] = server_.url("/img/long.bin");
  Json oltre_ogni_immagine = voce();
  oltre_ogni_immagine["url"] = server_.url("/img/huge.bin");
  // The entry admits to the full size, which takes the listed length out of play and leaves only
  // the fixed bound to stop the download. Without this line the first message would appear
  // instead.
  oltre_ogni_immagine["byte"] = kMassimoImmagine + 1;

  const std::pair<Json, std::string> casi[] = {
      {oltre_la_lista, "It could not be downloaded: the image is longer than the list says ("},
      {oltre_ogni_immagine,
       "It could not be downloaded: the image is longer than any firmware image ("},
  };
  for (const auto& [v, atteso] : casi) {
    auto a = scarica(v);
    ASSERT_FALSE(a.ok()) << v.dump();
    EXPECT_THAT(a.error(), StartsWith(atteso)) << v.dump();
    EXPECT_THAT(a.error(), EndsWith(")")) << v.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(salvato()));
}

// The image and its fingerprint are written under temporary names first:
// whatever someone put at either is passed over, never followed, waited
// on, written or removed, and the new pair lands all the same.
TEST_F(Scarica, TakenTemporaryNamesArePassedOver) {
  // The folder for outside targets is a sibling of the image folder, so clearing the latter
  // between cases leaves it alone. The counter k gives every case its own outside name.
  const std::filesystem::path cartella = salvato().parent_path();
  const std::filesystem::path fuori = destinazione() / "fuori";
  const std::string pid = std::to_string(ambiente_.pid);
  int k = 0;
  for (const char* provvisorio : {".qv-1.3.0.bin.", ".qv-1.3.0.bin.sha256."}) {
    for (const ql::prova::Piantato& piantato : ql::prova::piantati()) {
      SCOPED_TRACE(std::string(provvisorio) + ", " + piantato.cosa);
      std::filesystem::remove_all(cartella);
      std::filesystem::create_directories(cartella);
      std::filesystem::create_directories(fuori);
      // This must spell the temporary name exactly as the save builds it: a dot, the final name, a
      // dot, the process id, ".tmp". If the scheme changes, the planted object is no longer in the
      // way and the test passes without proving anything.
      const std::filesystem::path nome = cartella / (provvisorio + pid + ".tmp");
      piantato.metti(nome, fuori / ("altrui" + std::to_string(k++)));
      // Taken after planting, so the planted object is part of what must be found unchanged.
      auto prima = ql::prova::fotografa(cartella);
      const auto prima_fuori = ql::prova::fotografa(fuori);

      ql::prova::LettoreTubo lettore;
      // The time limit turns a save that blocks on the planted object into a failed assertion
      // instead of a test that hangs.
      auto r = ql::prova::entro(
          std::chrono::seconds(30), [&] { return scarica(voce()); }, [&] { lettore.apri(nome); });
      ASSERT_TRUE(r.has_value()) << "the save waited on " << piantato.cosa;
      ASSERT_TRUE(r->ok()) << r->error();
      // The expected folder is the earlier snapshot plus the final pair. Equality therefore also
      // shows that the save left no temporary file of its own behind.
      prima["qv-1.3.0.bin"] = "file: " + immagine_;
      prima["qv-1.3.0.bin.sha256"] = "file: " + sha(immagine_);
      EXPECT_EQ(ql::prova::fotografa(cartella), prima);
      EXPECT_EQ(ql::prova::fotografa(fuori), prima_fuori);
    }
  }
}

TEST_F(Scarica, AFailedSaveLeavesTheEarlierPairWhole) {
  const std::string vecchia = immagine({{0x08040000, 96}});
  const std::filesystem::path cartella = salvato().parent_path();
  // Writes through the standard library and not through ambiente_.disco, so preparing the folder
  // is neither counted nor made to fail.
  const auto metti_la_vecchia = [&] {
    std::filesystem::remove_all(cartella);
    prova::scrivi_file(salvato(), vecchia);
    prova::scrivi_file(file_impronta(salvato()), sha(vecchia));
  };
  const auto nomi = [&] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(cartella))
      out.insert(e.path().filename().string());
    return out;
  };
  const std::set<std::string> solo_la_coppia = {"qv-1.3.0.bin", "qv-1.3.0.bin.sha256"};
  library::Disco* reale = ambiente_.disco;

  // How many disk operations a save takes.
  metti_la_vecchia();
  // A predicate that never fails turns the faulty disk into a plain counter. The old pair is in
  // place for this run too, because the step numbers used below hold only if every save starts
  // from the same folder.
  library::DiscoGuasto contatore(*reale, [](std::uint64_t) { return false; });
  // The commands hold a pointer to ambiente_, so swapping the disk here reaches them without
  // registering them again.
  ambiente_.disco = &contatore;
  ASSERT_TRUE(scarica(voce()).ok());
  const std::uint64_t passi = contatore.operazioni();
  ASSERT_GE(passi, 3u);

  // A failure at one step, then a stop at each step: nothing after it
  // happens (a write cut halfway), as when the process dies there.
  for (const bool fermo : {false, true}) {
    for (std::uint64_t k = 1; k <= passi; ++k) {
      const std::string caso = (fermo ? "stopped at step " : "failed at step ") + std::to_string(k);
      metti_la_vecchia();
      // With n == k a single operation fails and the clean-up after it still works; with n >= k
      // the clean-up fails as well, which is what leaves temporary files behind.
      library::DiscoGuasto guasto(*reale,
                                  [fermo, k](std::uint64_t n) { return fermo ? n >= k : n == k; });
      ambiente_.disco = &guasto;
      const auto r = scarica(voce());
      // The real disk goes back before guasto leaves scope, and the repeat download further down
      // needs a disk that works.
      ambiente_.disco = reale;
      if (k < passi) {
        EXPECT_FALSE(r.ok()) << caso;
      } else {
        // Only the folder's flush failed: the download is whole, and says
        // what is in doubt.
        ASSERT_TRUE(r.ok()) << caso << ": " << r.error();
        EXPECT_TRUE((*r)["avviso"].is_string()) << caso;
      }

      // Which image and which fingerprint are in place now.
      const std::string immagine = prova::leggi_file(salvato());
      const std::string impronta = prova::leggi_file(file_impronta(salvato()));
      // A missing file reads as an empty string and a half-written one matches neither version, so
      // both come out as "other", which no branch below accepts.
      const auto quale = [&](const std::string& b, const std::string& vecchio,
                             const std::string& nuovo) {
        return std::string(b == vecchio ? "earlier" : b == nuovo ? "new" : "other");
      };
      const auto coppia = std::pair(quale(immagine, vecchia, immagine_),
                                    quale(impronta, sha(vecchia), sha(immagine_)));
      // If a save took 10 operations, failures at 1 to 8 would leave the old pair, 9 the new image
      // beside the old fingerprint, and 10 the new image with a save that reports success. The
      // image must be renamed before the fingerprint for this to hold.
      if (k + 2 <= passi) {
        // Anywhere before the last two steps (the fingerprint renamed into
        // place, the folder flushed): the earlier pair, whole.
        EXPECT_EQ(coppia, std::pair(std::string("earlier"), std::string("earlier"))) << caso;
      } else {
        // The new image is in place; beside the earlier fingerprint it is
        // refused, so no image is ever vouched for by another's fingerprint.
        EXPECT_EQ(coppia.first, "new") << caso;
        EXPECT_THAT(coppia.second, AnyOf("earlier", "new")) << caso;
      }
      // Checked only for a single failure, since after a stop the save has no working disk left to
      // remove its temporary files with.
      if (!fermo) {
        EXPECT_EQ(nomi(), solo_la_coppia) << caso;
      }
      // The next download puts the new pair in place and leaves nothing
      // else of its own. What a stop left under a temporary name stays: a
      // name taken is never written through nor removed, as nothing proves
      // who put it there.
      std::set<std::string> attesi = nomi();
      attesi.insert(solo_la_coppia.begin(), solo_la_coppia.end());
      ASSERT_TRUE(scarica(voce()).ok()) << caso;
      EXPECT_EQ(prova::leggi_file(salvato()), immagine_) << caso;
      EXPECT_EQ(prova::leggi_file(file_impronta(salvato())), sha(immagine_)) << caso;
      EXPECT_EQ(nomi(), attesi) << caso;
      for (const std::string& nome : attesi) {
        if (!solo_la_coppia.contains(nome)) std::filesystem::remove(cartella / nome);
      }
    }
  }
}

TEST_F(Scarica, ACheckedImageIsSavedWithItsFingerprintBeside) {
  auto a = scarica(voce());
  ASSERT_TRUE(a.ok()) << a.error();
  // The seconds come from the blocks, 4 * 0.0053 = 0.0212, not from the 1 in the entry. The last
  // address is one past the final byte: 0x08030000 + 33 = 0x08030021.
  EXPECT_EQ(*a, Json({{"versione", "1.3.0"},
                      {"percorso", salvato().string()},
                      {"byte", immagine_.size()},
                      {"record", 2},
                      {"blocchi", 4},
                      {"secondi_stimati", 4 * 0.0053},
                      {"primo_indirizzo", "0x08020000"},
                      {"ultimo_indirizzo", "0x08030021"},
                      {"bootloader_intatto_kb", 128},
                      {"avviso", nullptr}}));
  EXPECT_EQ(prova::leggi_file(salvato()), immagine_);
  EXPECT_EQ(prova::leggi_file(file_impronta(salvato())), sha(immagine_));
  // The same entry again replaces the file and answers the same.
  auto b = scarica(voce());
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*a, *b);
}

// One record fills the range from 0x08020000 up to 0x08080000, whose end is again exclusive.
// 0x60000 bytes are 393216, and in blocks of 32 that makes 12288.
TEST_F(Scarica, AWholeWindowImageAnswersItsEnds) {
  immagine_ = immagine({{0x08020000, 0x60000}});
  HttpsRoute r;
  r.body = immagine_;
  server_.serve("/img/qv-1.3.0.bin", r);
  Json v = voce();
  v["byte"] = immagine_.size();
  v["sha256"] = sha(immagine_);
  v["record"] = 1;
  v["blocchi"] = 12288;
  auto a = scarica(v);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ((*a)["ultimo_indirizzo"], "0x08080000");
  EXPECT_DOUBLE_EQ((*a)["secondi_stimati"].get<double>(), 12288 * 0.0053);
  EXPECT_EQ((*a)["bootloader_intatto_kb"], 128);
}

TEST_F(Scarica, EveryCheckStopsBeforeAnythingIsWritten) {
  // An image saved earlier must survive every failed download.
  prova::scrivi_file(salvato(), "earlier");
  // Well formed, but its address lies below 0x08020000, where the accepted images start. The case
  // that uses it also corrects length and fingerprint, so that only the address check is left to
  // refuse it.
  const std::string fuori = immagine({{0x08010000, 32}});
  HttpsRoute r;
  r.body = fuori;
  server_.serve("/img/outside.bin", r);
  HttpsRoute lungo;
  lungo.body = immagine_ + std::string(100000, 'x');
  server_.serve("/img/long.bin", lungo);
  HttpsRoute missing;
  missing.status = 404;
  server_.serve("/img/missing.bin", missing);

  // Starts from a valid entry and replaces only the named fields, so each case fails for the
  // reason it states.
  const auto con = [&](std::initializer_list<std::pair<const char*, Json>> cambi) {
    Json v = voce();
    for (const auto& [k, val] : cambi) v[k] = val;
    return v;
  };
  // The same digest in capitals: the comparison is by exact text, so it must be refused. The
  // message shows the first 16 digits of each side.
  std::string maiuscolo = sha(immagine_);
  for (char& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<Json, std::string> casi[] = {
      {con({{"url", server_.url("/img/missing.bin")}}), "the download answered 404 Not Found"},
      {con({{"byte", immagine_.size() + 1}}),
       "it arrived " + std::to_string(immagine_.size()) + " bytes long, the list says " +
           std::to_string(immagine_.size() + 1) + ". Stopped here."},
      {con({{"sha256", maiuscolo}}),
       "the fingerprint does not match. Expected " + maiuscolo.substr(0, 16) +
           "\xE2\x80\xA6, got " + sha(immagine_).substr(0, 16) +
           "\xE2\x80\xA6. Either the download is damaged or the file is not the one that was published."},
      {con({{"url", server_.url("/img/outside.bin")},
            {"byte", fuori.size()},
            {"sha256", sha(fuori)}}),
       "this file is not a valid update: "},
      {con({{"blocchi", 3}}),
       "the file does not match what the list says about it (2 records and 4 blocks, the list says 2 "
       "and 3). I stopped here."},
      {con({{"url", server_.url("/img/long.bin")}}), "It could not be downloaded: "},
      {con({{"url", "http://127.0.0.1:" + std::to_string(server_.port()) + "/img/qv-1.3.0.bin"}}),
       "It could not be downloaded: only https addresses are fetched"},
      {con({{"file", "../escape.bin"}}),
       "the list names the image \"../escape.bin\", which is not a plain file name."},
      {con({{"file", "a/b.bin"}}), "the list names the image"},
      {con({{"file", ".."}}), "the list names the image"},
      {con({{"file", ""}}), "the list names the image"},
      // Saved under this name it would overwrite that image's fingerprint.
      {con({{"file", "qv-1.3.0.bin.sha256"}}),
       "the list names the image \"qv-1.3.0.bin.sha256\", which is not a plain file name. Nothing "
       "was downloaded."},
  };
  for (const auto& [v, atteso] : casi) {
    auto a = scarica(v);
    ASSERT_FALSE(a.ok()) << v.dump();
    EXPECT_THAT(a.error(), StartsWith(atteso)) << v.dump();
    EXPECT_EQ(prova::leggi_file(salvato()), "earlier") << v.dump();
  }
  // Counts through the whole temporary folder, not just the image's. "../escape.bin" would land in
  // the unit folder, one level up, and a forgotten temporary file would show here as well.
  std::size_t file = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(cartella_)) {
    file += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(file, 1u);
  // A name that is not plain, or an address that is not https, is refused
  // before any request.
  EXPECT_EQ(server_.requests().size(), 6u);
}

TEST_F(Scarica, ABadEntryArgumentIsTheDecodersText) {
  // The entry is decoded before anything else happens, so a missing field costs no request and the
  // error names both the argument and the command.
  Json v = voce();
  v.erase("url");
  auto a = scarica(v);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "invalid args `voce` for command `firmware_scarica`: missing field `url`");
  EXPECT_TRUE(server_.requests().empty());
}

// The folder is named after the board's id, so there is no answer until one is known. Asking for
// the path does not create the folder.
TEST_F(Scarica, TheFolderIsTheUnitFolderOnceTheBoardIsKnown) {
  auto prima = chiama("cartella_firmware");
  ASSERT_FALSE(prima.ok());
  EXPECT_EQ(prima.error(), "read the instrument first, so we know which unit this is");
  conosci_scheda();
  auto dopo = chiama("cartella_firmware");
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  EXPECT_EQ(*dopo, unita_dir().string());
  EXPECT_FALSE(std::filesystem::exists(unita_dir()));
}

}  // namespace
}  // namespace ql::firmware
