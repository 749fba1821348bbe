/*
 * Tests the updater from its small parts up to the whole command: reading the release document,
 * versions and dates, then signatures, unpacking, the folder swap, and finally check and install
 * together. The lower tests call one function each on data built in memory or in a temporary
 * folder. The Aggiornamento fixture joins the parts: a function stands in for the network, serving
 * a release document and a package signed with a key made for the test, while an installed folder
 * on disk is really replaced. Refusals are judged by their message and, where an installed folder
 * is at stake, by finding its old program unchanged.
 */
#include "online/aggiornamenti.h"

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/prova_comandi.h"
#include "online/firma.h"
#include "online/pacchetto.h"
#include "online/prova_aggiornamento.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::nomi_in;
using library::prova::scrivi_tutto;
using prova::ChiaveDiProva;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Rilascio, ReadsThisPlatformsPackage) {
  // The Windows entry has a number as its url and no signature, yet the document is accepted:
  // entries of other platforms are not checked, so a mistake there cannot block an update here.
  auto d =
      decodifica_rilascio(R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-11-14T09:05:00Z",
    "platforms":{"windows-x86_64":{"url":1},"linux-x86_64":{"url":"https://u/p.tar.gz","signature":"c2ln"}}})");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->versione, "1.2.0");
  EXPECT_EQ(d->note, "Fixes");
  ASSERT_TRUE(d->pacchetto);
  EXPECT_EQ(d->pacchetto->url, "https://u/p.tar.gz");
  EXPECT_EQ(d->pacchetto->firma, "c2ln");

  // An absent optional field is accepted and read as none, and so is a platform list without this
  // platform. An explicit null, tried below for the notes, is an error instead.
  auto nudo = decodifica_rilascio(R"({"version":"1.2.0","platforms":{}})");
  ASSERT_TRUE(nudo.ok());
  EXPECT_FALSE(nudo->note);
  EXPECT_FALSE(nudo->data);
  EXPECT_FALSE(nudo->pacchetto);

  EXPECT_THAT(decodifica_rilascio(R"({"platforms":{}})").error(),
              StartsWith("missing field `version`"));
  EXPECT_THAT(decodifica_rilascio(R"({"version":"1","notes":null,"platforms":{}})").error(),
              StartsWith("invalid type: null, expected a string"));
  EXPECT_THAT(
      decodifica_rilascio(R"({"version":"1","pub_date":"yesterday","platforms":{}})").error(),
      StartsWith("pub_date is not an RFC 3339 date and time"));
  // A plain nlohmann parse would keep one of two equal keys and say nothing; the decoder has to
  // notice the repetition itself, even when both entries are identical.
  EXPECT_THAT(
      decodifica_rilascio(R"({"version":"1","platforms":{"linux-x86_64":{"url":"a","signature":"b"},
    "linux-x86_64":{"url":"a","signature":"b"}}})")
          .error(),
      StartsWith("duplicate field `linux-x86_64`"));
}

// Numbers compare by value, in the pre-release too: 1.10.0 is newer than 1.9.0, and rc.2 is older
// than rc.10, where a comparison as text would say the opposite. A pre-release is older than its
// own release, and build data after "+" does not make a version newer. Two parts only, or a
// leading zero as in 01.0.0, give none rather than false.
TEST(Rilascio, VersionsCompareAsNumbers) {
  struct Caso {
    const char *offerta, *attuale;
    std::optional<bool> atteso;
  } casi[] = {{"1.0.1", "1.0.0", true},         {"1.0.0", "1.0.0", false},
              {"0.9.9", "1.0.0", false},        {"1.10.0", "1.9.0", true},
              {"2.0.0-beta.1", "1.0.0", true},  {"1.0.0-rc.1", "1.0.0", false},
              {"1.0.0", "1.0.0-rc.1", true},    {"1.0.0-rc.2", "1.0.0-rc.10", false},
              {"1.0.0+build7", "1.0.0", false}, {"1.0", "1.0.0", std::nullopt},
              {"01.0.0", "1.0.0", std::nullopt}};
  for (const auto& c : casi) EXPECT_EQ(piu_recente(c.offerta, c.attuale), c.atteso) << c.offerta;
}

// The hour loses its leading zero (09 becomes 9, 00 becomes 0), the fraction loses trailing zeros
// but keeps one digit (.1200 becomes .12, none becomes .0), and the offset gains seconds. The time
// stays in its own offset and is not converted to UTC: 19:05:30 at +02:00 remains 19:05:30. An
// offset of -00:00 is written with a plus, a small "t" is accepted, and a time without an offset
// is refused.
TEST(Rilascio, PublicationDateForm) {
  struct Caso {
    const char* rfc;
    std::optional<std::string> atteso;
  } casi[] = {{"2026-11-14T09:05:00Z", "2026-11-14 9:05:00.0 +00:00:00"},
              {"2026-11-14T19:05:30.1200+02:00", "2026-11-14 19:05:30.12 +02:00:00"},
              {"2026-01-02t00:00:00.5-05:30", "2026-01-02 0:00:00.5 -05:30:00"},
              {"2026-01-02T00:00:00-00:00", "2026-01-02 0:00:00.0 +00:00:00"},
              {"2026-13-02T00:00:00Z", std::nullopt},
              {"2026-01-02T00:00:00", std::nullopt},
              {"2026-01-02", std::nullopt}};
  for (const auto& c : casi) EXPECT_EQ(formato_pubblicato(c.rfc), c.atteso) << c.rfc;
}

TEST(Firma, OnlyTheTrustedKeyOverTheseBytesPasses) {
  ChiaveDiProva chiave, altra;
  auto pk = chiave_da_configurazione(chiave.pubblica_base64());
  ASSERT_TRUE(pk.ok()) << pk.error();
  const std::string dati = "the package bytes";
  const std::string firma = chiave.firma(dati);
  EXPECT_TRUE(verifica_firma(*pk, dati, firma).ok());
  EXPECT_TRUE(
      verifica_firma(*pk, dati, codifica_base64(firma)).ok());  // as release documents carry it

  std::string girato = dati;
  // One bit of one byte is enough; the length stays the same, so only the signature can tell.
  girato[3] ^= 0x01;
  EXPECT_THAT(verifica_firma(*pk, girato, firma).error(), HasSubstr("signature does not match"));
  // A sound signature over the right bytes, but by another key. It has its own message, distinct
  // from that of altered bytes.
  EXPECT_THAT(verifica_firma(*pk, dati, altra.firma(dati)).error(),
              HasSubstr("signed with another key"));
  // Key and bytes are the right ones here, so the refusal comes from the kind of signature alone.
  EXPECT_THAT(verifica_firma(*pk, dati, chiave.firma(dati, true)).error(), HasSubstr("prehashed"));
  std::string commento = firma;
  // Changes only the comment inside the signature text, at equal length, and leaves the package
  // bytes alone. The refusal shows that this comment is covered by the signature, which matters
  // because the updater reads the version from a signed comment.
  commento.replace(commento.find("quiverel test"), 13, "quiverel TEST");
  EXPECT_THAT(verifica_firma(*pk, dati, commento).error(), HasSubstr("signature does not match"));
  EXPECT_THAT(verifica_firma(*pk, dati, "nonsense").error(), HasSubstr("not a minisign signature"));
  EXPECT_FALSE(chiave_da_configurazione("bm90IGEga2V5").ok());
}

TEST(Firma, TheCompiledInKeyReads) {
  auto c = app::configurazione_applicazione();
  ASSERT_TRUE(c.ok());
  auto f = fiducia_da_configurazione(*c);
  EXPECT_EQ(f.chiave_pubblica.size(), 152u);
  EXPECT_TRUE(chiave_da_configurazione(f.chiave_pubblica).ok());
  // Stops the test when the list is empty, since the next line reads its first element.
  ASSERT_EQ(f.endpoint.size(), 1u);
  EXPECT_THAT(f.endpoint[0], StartsWith("https://"));
}

// A tar archive written by hand, for entries tar itself would not make.
class Tar {
 public:
  // Appends one entry: a 512-byte ustar header, the data, and zeros up to the next multiple of
  // 512. The name is written as given, with ".." or a leading slash, which is what the refusal
  // tests need; beyond 100 bytes it is cut. Type '0' is a file, '2' a symbolic link and '5' a
  // folder.
  void voce(const std::string& nome, char tipo, const std::string& dati = "",
            unsigned modo = 0644) {
    std::string h(512, '\0');
    // Replaces as many bytes as it inserts, so the header stays 512 long and the fixed offsets
    // below remain right.
    h.replace(0, std::min<std::size_t>(nome.size(), 100), nome.substr(0, 100));
    std::snprintf(&h[100], 8, "%07o", modo);
    std::snprintf(&h[108], 8, "%07o", 0u);
    std::snprintf(&h[116], 8, "%07o", 0u);
    std::snprintf(&h[124], 12, "%011o", static_cast<unsigned>(dati.size()));
    std::snprintf(&h[136], 12, "%011o", 0u);
    h[156] = tipo;
    // The literal is split because "\000" would be read as a single octal escape; in two pieces it
    // gives "ustar", a zero byte and "00", 8 bytes in all.
    std::memcpy(&h[257],
                "ustar\0"
                "00",
                8);
    // The checksum is defined over the header with its own field filled with spaces, so this must
    // come after all the other fields and before the sum.
    std::memset(&h[148], ' ', 8);
    unsigned somma = 0;
    for (unsigned char c : h) somma += c;
    // Six digits and a zero byte take 7 of the 8 places; the last keeps its space, as the format
    // has it.
    std::snprintf(&h[148], 8, "%06o", somma);
    // One byte of data is followed by 511 zeros; the outer remainder keeps empty data, or data of
    // exactly 512 bytes, from gaining a whole block of padding.
    out_ += h + dati + std::string((512 - dati.size() % 512) % 512, '\0');
  }
  // Closes the archive with two zero blocks, the tar end mark, and compresses it in memory. out_
  // is not changed.
  std::string gz() const {
    std::string tar = out_ + std::string(1024, '\0');
    // compressBound reckons with the shorter zlib wrapper; the 64 spare bytes leave room for the
    // gzip header and trailer, so that a single deflate call can finish.
    uLongf n = compressBound(static_cast<uLong>(tar.size())) + 64;
    std::string out(n, '\0');
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  std::string out_;
};

TEST(Pacchetto, UnpacksFoldersAndFilesWithTheirModes) {
  CartellaTemporanea tmp;
  const fs::path sorgente = tmp.percorso() / "quiverel-librarian";
  scrivi_tutto(sorgente / "quiverel-librarian", "#!/bin/sh\n");
  fs::permissions(sorgente / "quiverel-librarian", fs::perms(0755));
  scrivi_tutto(sorgente / "trivo" / "README", "tool goes here");
  // 120 characters without a slash fit neither the 100-byte name field nor a split at a folder, so
  // the archive must carry the name in an extended entry, which the unpacker has to understand.
  scrivi_tutto(sorgente / std::string(120, 'n'), "long name");
  const std::string gz = prova::pacchetto_di(sorgente);
  // The package's top folder is dropped: its contents land directly in "fuori", as the paths below
  // show.
  ASSERT_TRUE(scompatta_pacchetto(gz, tmp.percorso() / "fuori").ok());
  EXPECT_EQ(leggi_tutto(tmp.percorso() / "fuori" / "trivo" / "README"), "tool goes here");
  EXPECT_EQ(leggi_tutto(tmp.percorso() / "fuori" / std::string(120, 'n')), "long name");
  // Holds for root as well, who may execute a file only if at least one execute bit is set.
  EXPECT_EQ(::access((tmp.percorso() / "fuori" / "quiverel-librarian").c_str(), X_OK), 0);
}

TEST(Pacchetto, RefusesWhatMayNotBeUnpacked) {
  CartellaTemporanea tmp;
  struct Caso {
    const char* nome;
    std::function<void(Tar&)> fai;
    const char* atteso;
  } casi[] = {
      {"climbs", [](Tar& t) { t.voce("top/../../evil", '0', "x"); }, "may not be unpacked"},
      {"absolute", [](Tar& t) { t.voce("/etc/evil", '0', "x"); }, "may not be unpacked"},
      {"link",
       [](Tar& t) {
         t.voce("top/", '5');
         t.voce("top/l", '2');
       },
       "a link or a device"},
      {"two tops",
       [](Tar& t) {
         t.voce("a/x", '0', "x");
         t.voce("b/x", '0', "x");
       },
       "more than one folder"},
      {"twice",
       [](Tar& t) {
         t.voce("a/x", '0', "x");
         t.voce("a/x", '0', "y");
       },
       "File exists"},
  };
  int k = 0;
  for (const auto& c : casi) {
    Tar t;
    c.fai(t);
    // A new folder for each case, so that nothing left by one can cause the refusal of the next.
    const fs::path fuori = tmp.percorso() / ("fuori" + std::to_string(k++));
    auto r = scompatta_pacchetto(t.gz(), fuori);
    ASSERT_FALSE(r.ok()) << c.nome;
    EXPECT_THAT(r.error(), HasSubstr(c.atteso)) << c.nome;
  }
  // With the top folder dropped, "top/../../evil" would climb from fuori0 past the temporary
  // folder and land beside it, so that is where to look.
  EXPECT_FALSE(fs::exists(tmp.percorso().parent_path() / "evil"));
  EXPECT_THAT(scompatta_pacchetto("not gzip", tmp.percorso() / "x").error(),
              HasSubstr("not a gzip"));
  std::string gz = prova::pacchetto_di(tmp.percorso() / "fuori0");
  EXPECT_THAT(scompatta_pacchetto(gz.substr(0, gz.size() / 2), tmp.percorso() / "y").error(),
              HasSubstr("gzip"));
}

// An installed program folder as `cmake --install` leaves it.
struct Installazione {
  // Puts the folder alone under "lib", so that listing its parent shows anything a swap leaves
  // behind. The marker file is what makes the folder count as installed, and the tool in "trivo"
  // stands for a file the user added later.
  explicit Installazione(const fs::path& radice, const std::string& contenuto = "old program")
      : cartella(radice / "lib" / "quiverel-librarian") {
    scrivi_tutto(cartella / "quiverel-librarian", contenuto);
    fs::permissions(cartella / "quiverel-librarian", fs::perms(0755));
    scrivi_tutto(cartella / std::string(kSegnoInstallazione),
                 std::string(kIntestazioneInstallazione) + "\n");
    scrivi_tutto(cartella / "trivo" / "quiverel", "the maker's tool");
  }
  fs::path programma() const { return cartella / "quiverel-librarian"; }
  fs::path cartella;
};

// Builds the new version with an empty "trivo" folder; a tool found there after a swap can only
// have come from the old installation.
std::string pacchetto_nuovo(const fs::path& dove, const std::string& contenuto = "new program") {
  const fs::path c = dove / "quiverel-librarian";
  scrivi_tutto(c / "quiverel-librarian", contenuto);
  fs::permissions(c / "quiverel-librarian", fs::perms(0755));
  scrivi_tutto(c / std::string(kSegnoInstallazione),
               std::string(kIntestazioneInstallazione) + "\n");
  fs::create_directories(c / "trivo");
  return prova::pacchetto_di(c);
}

TEST(Sostituzione, SwapsTheFolderAndKeepsTheToolPlacedByHand) {
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  auto r = sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(leggi_tutto(inst.programma()), "new program");
  EXPECT_EQ(leggi_tutto(inst.cartella / "trivo" / "quiverel"), "the maker's tool");
  // Neither the old folder nor a working copy may remain beside the new one.
  EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

TEST(Sostituzione, AFailedSwapPutsTheInstalledFolderBack) {
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  int rinomine = 0;
  auto r = sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77,
                                [&](const fs::path& da, const fs::path& a) -> std::error_code {
                                  // Only the second rename fails. Later ones go through to the
                                  // system, because putting the old folder back may itself need a
                                  // rename.
                                  if (++rinomine == 2)
                                    return std::make_error_code(std::errc::io_error);
                                  return rinomina_sistema(da, a);
                                });
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("The installed version was put back."));
  EXPECT_EQ(leggi_tutto(inst.programma()), "old program");
  EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

TEST(Sostituzione, RefusesAProgramThatWasNotInstalledOrAPackageWithoutAProgram) {
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  fs::remove(inst.cartella / std::string(kSegnoInstallazione));
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  EXPECT_THAT(sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77).error(),
              HasSubstr("was not installed"));
  // A second installation with its marker in place, since the first would be refused for the
  // missing marker before its package mattered.
  Installazione vera(tmp.percorso() / "prefix2");
  EXPECT_THAT(sostituisci_cartella(vera.cartella, "another-name", gz, 77).error(),
              HasSubstr("holds no program another-name"));
  EXPECT_EQ(leggi_tutto(vera.programma()), "old program");
  EXPECT_THAT(nomi_in(vera.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

TEST(Sostituzione, AFolderTheUserCannotWriteIsRefusedAndUnchanged) {
  CartellaTemporanea tmp;
  // Lets other users pass through the temporary folder, so that the child is stopped by the lack
  // of write permission and not by a path it cannot reach.
  fs::permissions(tmp.percorso(), fs::perms(0755));
  Installazione inst(tmp.percorso() / "prefix");
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  // As another user than the folder's owner (the tests may run as root).
  pid_t figlio = ::fork();
  if (figlio == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Exit code 3 tells a failed change of user from a wrong answer by the swap, which gives
    // 1. The child leaves by _exit, so it runs neither the test framework's exit handlers nor the
    // destructor of the temporary folder the parent still uses.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto r = sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77);
    ::_exit(!r.ok() && r.error().find("cannot be written by this user") != std::string::npos ? 0
                                                                                             : 1);
  }
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  // The exit code has a meaning only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(stato));
  EXPECT_EQ(WEXITSTATUS(stato), 0);
  EXPECT_EQ(leggi_tutto(inst.programma()), "old program");
  EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

// The commands' bodies with the update server played by a function.
class Aggiornamento : public ::testing::Test {
 protected:
  void SetUp() override {
    dip_.fiducia = FiduciaAggiornamento{{"https://updates.test/aggiornamenti.json"},
                                        chiave_.pubblica_base64()};
    dip_.programma_in_uso = [this] { return inst_.programma(); };
    // Records each request before answering it, so tests can see what was asked, or that nothing
    // was. The members are read at the time of the request: a test may change the document, its
    // status or the package after SetUp and the next call sees it. Unknown addresses get 404.
    dip_.rete = [this](const RichiestaHttp& r) -> Result<RispostaHttp, ErroreHttp> {
      richieste_.push_back(r);
      if (r.indirizzo == "https://updates.test/aggiornamenti.json")
        return RispostaHttp{stato_documento_, documento_, ""};
      if (r.indirizzo == "https://updates.test/p.tar.gz") return RispostaHttp{200, pacchetto_, ""};
      return RispostaHttp{404, "", ""};
    };
    pacchetto_ = pacchetto_nuovo(tmp_.percorso() / "pkg");
    // Comes after the package is built, because the signature is made over its bytes.
    pubblica(chiave_.firma(pacchetto_));
  }
  // Offers version 1.0.1 with the given signature, which need not fit the package: tests use this
  // to publish a wrong one. The package itself is not touched.
  void pubblica(const std::string& firma) {
    documento_ =
        nlohmann::json{
            {"version", "1.0.1"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://updates.test/p.tar.gz"}, {"signature", codifica_base64(firma)}}}}}}
            .dump();
  }

  // Must stay before inst_, whose initialiser uses its path; it is also destroyed after it.
  CartellaTemporanea tmp_;
  Installazione inst_{tmp_.percorso() / "prefix"};
  ChiaveDiProva chiave_;
  app::ApplicazioneProva app_;
  app::Stato stato_;
  DipendenzeAggiornamento dip_;
  std::vector<RichiestaHttp> richieste_;
  std::string documento_, pacchetto_;
  std::uint16_t stato_documento_ = 200;
};

TEST_F(Aggiornamento, CheckDescribesANewerRelease) {
  auto r = controlla_aggiornamento(app_, dip_);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(*r);
  // The key order is part of the expected text, and absent notes and date appear as null instead
  // of being left out.
  EXPECT_EQ(in_json(**r).dump(),
            R"({"versione":"1.0.1","versione_attuale":"1.0.0","note":null,"pubblicato":null})");
  // No release is a normal answer for the check, an empty value without error, while the
  // installation reports the same state as a failure.
  stato_documento_ = 204;
  EXPECT_FALSE(*controlla_aggiornamento(app_, dip_));
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(), "there is no update to install");
  stato_documento_ = 503;
  EXPECT_THAT(controlla_aggiornamento(app_, dip_).error(), HasSubstr("503 Service Unavailable"));
}

TEST_F(Aggiornamento, AGoodPackageIsInstalledAndTheProgramRestarts) {
  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(leggi_tutto(inst_.programma()), "new program");
  // The restart is only counted here and returns, which is why the installation can return and be
  // examined.
  EXPECT_EQ(app_.riavvii(), 1);
  EXPECT_FALSE(*stato_.occupato.blocca());
  using Coppia = std::pair<std::string, std::string>;
  // The package is the last thing asked for, so back() is its download and not the request for the
  // document.
  EXPECT_THAT(richieste_.back().intestazioni,
              ElementsAre(Coppia{"Accept", "application/octet-stream"}));
}

TEST_F(Aggiornamento, AFlippedByteOrAnotherKeyIsNeverInstalled) {
  // The signature published in SetUp still belongs to the unaltered bytes.
  pacchetto_[pacchetto_.size() / 2] ^= 0x01;
  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("signature does not match"));

  // Sound bytes again, so that the second refusal can come only from the key.
  pacchetto_ = pacchetto_nuovo(tmp_.percorso() / "pkg2");
  ChiaveDiProva altra;
  pubblica(altra.firma(pacchetto_));
  r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("signed with another key"));

  EXPECT_EQ(leggi_tutto(inst_.programma()), "old program");
  EXPECT_THAT(nomi_in(inst_.cartella.parent_path()), ElementsAre("quiverel-librarian"));
  EXPECT_EQ(app_.riavvii(), 0);
  // The flag must come down after failures too, or writing to the instrument would stay blocked.
  EXPECT_FALSE(*stato_.occupato.blocca());
}

TEST_F(Aggiornamento, RefusedWhileTheInstrumentIsWrittenOrAnotherInstallRuns) {
  *stato_.occupato.blocca() = true;
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(), std::string(kScritturaInCorso));
  // The refusal comes before any request, so a busy instrument costs no download.
  EXPECT_TRUE(richieste_.empty());
  *stato_.occupato.blocca() = false;

  // The other flag alone, with the instrument free: the message must then speak of the
  // installation and not of a write.
  dip_.in_corso->store(true);
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(), std::string(kInstallazioneInCorso));
  EXPECT_TRUE(richieste_.empty());
  dip_.in_corso->store(false);
}

TEST_F(Aggiornamento, TheBusyFlagIsHeldForTheWholeInstall) {
  bool occupato_durante = false;
  Rete sotto = dip_.rete;
  dip_.rete = [&](const RichiestaHttp& r) {
    // Overwritten at each request, so the value left is that of the last one, the package
    // download; a flag lowered after reading the document would be caught.
    occupato_durante = *stato_.occupato.blocca();
    return sotto(r);
  };
  ASSERT_TRUE(installa_aggiornamento(stato_, app_, dip_).ok());
  EXPECT_TRUE(occupato_durante);
  EXPECT_FALSE(*stato_.occupato.blocca());
}

TEST_F(Aggiornamento, TheDownloadsStatusIsNamed) {
  // The signature "x" is no signature at all, yet the error names the download's status: a failed
  // download is reported before its signature is judged.
  documento_ =
      nlohmann::json{
          {"version", "1.0.1"},
          {"platforms",
           {{"linux-x86_64", {{"url", "https://updates.test/gone"}, {"signature", "x"}}}}}}
          .dump();
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(),
            "Download request failed with status: 404 Not Found");
}

}  // namespace
}  // namespace ql::online
