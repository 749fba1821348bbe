/*
 * Follows the self-update from the release document to the exchanged program folder. The first
 * tests take the stages one at a time: reading the document, comparing versions, checking
 * signatures, unpacking, and replacing the folder with disk operations made to fail. The
 * Aggiornamento fixture then joins them, with a function in place of the update server, keys and
 * packages made on the spot, and an application that counts restarts. A refused installation is
 * checked twice over, by its message and by the installed folder, which must be unchanged with
 * nothing left beside it.
 */
#include "online/aggiornamenti.h"

#include <new>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>

#include "app/test/prova_comandi.h"
#include "library/scrivi_atomico.h"
#include "online/firma.h"
#include "online/pacchetto.h"
#include "online/test/prova_aggiornamento.h"
#include "online/test/prova_tar.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/disco_rifiuta.h"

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

// The Windows entry is malformed on purpose, its url a number and its signature absent: an entry
// for another platform must not make the document unreadable here.
TEST(Rilascio, ReadsThisPlatformsPackage) {
  auto d =
      decodifica_rilascio(R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-11-14T09:05:00Z",
    "platforms":{"windows-x86_64":{"url":1},"linux-x86_64":{"url":"https://u/p.tar.gz","signature":"c2ln"}}})");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->versione, "1.2.0");
  EXPECT_EQ(d->note, "Fixes");
  ASSERT_TRUE(d->pacchetto);
  EXPECT_EQ(d->pacchetto->url, "https://u/p.tar.gz");
  EXPECT_EQ(d->pacchetto->firma, "c2ln");

  // A document that has no package for this platform is still a valid one; the absence shows as an
  // empty optional, not as an error.
  auto nudo = decodifica_rilascio(R"({"version":"1.2.0","platforms":{}})");
  ASSERT_TRUE(nudo.ok());
  EXPECT_FALSE(nudo->note);
  EXPECT_FALSE(nudo->data);
  EXPECT_FALSE(nudo->pacchetto);

  EXPECT_THAT(decodifica_rilascio(R"({"platforms":{}})").error(),
              StartsWith("missing field `version`"));
  // Leaving the notes out is fine, as above, but an explicit null is refused: the two are not
  // treated alike.
  EXPECT_THAT(decodifica_rilascio(R"({"version":"1","notes":null,"platforms":{}})").error(),
              StartsWith("invalid type: null, expected a string"));
  EXPECT_THAT(
      decodifica_rilascio(R"({"version":"1","pub_date":"yesterday","platforms":{}})").error(),
      StartsWith("pub_date is not an RFC 3339 date and time"));
  // Both entries are identical, so the repetition alone causes the refusal, and no choice between
  // two packages is ever made silently.
  EXPECT_THAT(
      decodifica_rilascio(R"({"version":"1","platforms":{"linux-x86_64":{"url":"a","signature":"b"},
    "linux-x86_64":{"url":"a","signature":"b"}}})")
          .error(),
      StartsWith("duplicate field `linux-x86_64`"));
}

// The answer has three values: newer, not newer, and none when a text is not a version at all.
// Numbers are compared as numbers, so 1.10.0 is newer than 1.9.0 and rc.2 is older than rc.10,
// both the reverse of a comparison by letters. A pre-release comes before its release, and build
// data after a plus sign makes nothing newer. "1.0" lacks a part and "01.0.0" has a leading zero,
// so neither is compared.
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

// The time stays in the offset it was written with and is not converted to UTC. The hour loses its
// leading zero, and the fraction loses its trailing zeros but keeps at least one digit: 09:05:00
// becomes 9:05:00.0 and .1200 becomes .12. An offset of -00:00 is shown as +00:00, and a date
// without a time or a time without an offset gives none.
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

// Two complete key pairs are made, and only the first is the trusted one. Each refusal below
// changes one thing against the pair of bytes and signature that has just passed, so its message
// can be tied to that change.
TEST(Firma, OnlyTheTrustedKeyOverTheseBytesPasses) {
  ChiaveDiProva chiave, altra;
  auto pk = chiave_da_configurazione(chiave.pubblica_base64());
  ASSERT_TRUE(pk.ok()) << pk.error();
  const std::string dati = "the package bytes";
  const std::string firma = chiave.firma(dati, "1.0.1");
  auto commento_firmato = verifica_firma(*pk, dati, firma);
  ASSERT_TRUE(commento_firmato.ok()) << commento_firmato.error();
  // The signed comment comes back on success because the version is later read from the file name
  // in it.
  EXPECT_THAT(*commento_firmato, HasSubstr("\tfile:quiverel-librarian-1.0.1.tar.gz"));
  EXPECT_TRUE(
      verifica_firma(*pk, dati, codifica_base64(firma)).ok());  // as release documents carry it

  std::string girato = dati;
  // A single flipped bit is enough to fail, with the signature itself left as it was.
  girato[3] ^= 0x01;
  EXPECT_THAT(verifica_firma(*pk, girato, firma).error(), HasSubstr("signature does not match"));
  EXPECT_THAT(verifica_firma(*pk, dati, altra.firma(dati, "1.0.1")).error(),
              HasSubstr("signed with another key"));
  // The legacy form is made with the trusted key over the right bytes and is refused all the same:
  // only signatures over the prehashed data are accepted.
  EXPECT_THAT(
      verifica_firma(*pk, dati, chiave.firma_come("quiverel-librarian-1.0.1.tar.gz", dati, "-l"))
          .error(),
      HasSubstr("prehashed"));
  // The trusted comment is signed too: another version written into it breaks the signature.
  std::string commento = firma;
  // "librarian-1.0.1" is 15 characters long and so is its replacement, so nothing in the signature
  // file moves and only one digit differs.
  commento.replace(commento.find("librarian-1.0.1"), 15, "librarian-9.0.1");
  EXPECT_THAT(verifica_firma(*pk, dati, commento).error(), HasSubstr("signature does not match"));
  EXPECT_THAT(verifica_firma(*pk, dati, "nonsense").error(), HasSubstr("not a minisign signature"));
  EXPECT_FALSE(chiave_da_configurazione("bm90IGEga2V5").ok());
}

// The file field is found at the start of the comment or after a tab, with or without a field
// behind it. The name must have the program's prefix, a version and the .tar.gz ending. Two file
// fields are refused even though each is well formed, since the comment would then name two
// versions.
TEST(Firma, TheSignedVersionIsTheOneTheTrustedCommentsFileNames) {
  struct Caso {
    const char* commento;
    const char* atteso;  // the version, or a part of the refusal
  } casi[] = {
      {"timestamp:1797310011\tfile:quiverel-librarian-1.1.0.tar.gz\thashed", "1.1.0"},
      {"timestamp:1797310011\tfile:quiverel-librarian-1.1.0.tar.gz", "1.1.0"},
      {"file:quiverel-librarian-2.0.0-rc.1.tar.gz", "2.0.0-rc.1"},
      {"quiverel test", "does not name"},
      {"timestamp:1797310011\tfile:pkg.tar.gz\thashed", "does not name"},
      {"timestamp:1\tfile:quiverel-librarian-.tar.gz", "does not name"},
      {"timestamp:1\tfile:quiverel-librarian-1.1.0.zip", "does not name"},
      {"file:quiverel-librarian-1.1.0.tar.gz\tfile:quiverel-librarian-1.0.0.tar.gz",
       "does not name"},
  };
  for (const auto& c : casi) {
    auto v = versione_firmata(c.commento);
    // Version or refusal, both end up in one text, so one matcher serves all the rows.
    const std::string esito = v.ok() ? *v : v.error();
    EXPECT_THAT(esito, HasSubstr(c.atteso)) << c.commento;
    // A row's kind is read from `atteso`: the refusals contain a space and the versions do not. A
    // new row has to keep to that.
    EXPECT_EQ(v.ok(), std::string(c.atteso).find(' ') == std::string::npos) << c.commento;
  }
}

// Uses the configuration the program itself is built with, not a key made by the test, so a key
// damaged while editing the configuration is noticed here and not at a user's first update.
TEST(Firma, TheCompiledInKeyReads) {
  auto c = app::configurazione_applicazione();
  ASSERT_TRUE(c.ok());
  auto f = fiducia_da_configurazione(*c);
  EXPECT_EQ(f.chiave_pubblica.size(), 152u);
  EXPECT_TRUE(chiave_da_configurazione(f.chiave_pubblica).ok());
  // Fatal when it fails, because the next line indexes the first endpoint.
  ASSERT_EQ(f.endpoint.size(), 1u);
  EXPECT_THAT(f.endpoint[0], StartsWith("https://"));
}

using prova::Tar;

// Packs with the real tar and unpacks with the program's own code. The archive's top folder is
// dropped on the way: quiverel-librarian/trivo/README arrives as fuori/trivo/README.
TEST(Pacchetto, UnpacksFoldersAndFilesWithTheirModes) {
  CartellaTemporanea tmp;
  const fs::path sorgente = tmp.percorso() / "quiverel-librarian";
  scrivi_tutto(sorgente / "quiverel-librarian", "#!/bin/sh\n");
  fs::permissions(sorgente / "quiverel-librarian", fs::perms(0755));
  scrivi_tutto(sorgente / "trivo" / "README", "tool goes here");
  // 120 characters do not fit the 100-byte name field of a tar header, so tar has to record this
  // name in another way, which the unpacking must understand.
  scrivi_tutto(sorgente / std::string(120, 'n'), "long name");
  const std::string gz = prova::pacchetto_di(sorgente);
  ASSERT_TRUE(scompatta_pacchetto(gz, tmp.percorso() / "fuori").ok());
  EXPECT_EQ(leggi_tutto(tmp.percorso() / "fuori" / "trivo" / "README"), "tool goes here");
  EXPECT_EQ(leggi_tutto(tmp.percorso() / "fuori" / std::string(120, 'n')), "long name");
  // Also tells something when run as root, who is granted execution only if some execute bit is
  // set on the file.
  EXPECT_EQ(::access((tmp.percorso() / "fuori" / "quiverel-librarian").c_str(), X_OK), 0);
}

// Archives that the tar command would not normally make are put together entry by entry. The type
// characters are those of the tar format: '0' a file, '5' a folder, '2' a symbolic link.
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
         // The second entry must not replace the first; the expected text is the system's own for
         // creating a file that already exists.
         t.voce("a/x", '0', "x");
         t.voce("a/x", '0', "y");
       },
       "File exists"},
  };
  int k = 0;
  for (const auto& c : casi) {
    Tar t;
    c.fai(t);
    // Each case unpacks into a folder of its own, so that what an earlier refusal left cannot
    // cause a later one.
    const fs::path fuori = tmp.percorso() / ("fuori" + std::to_string(k++));
    auto r = scompatta_pacchetto(t.gz(), fuori);
    ASSERT_FALSE(r.ok()) << c.nome;
    EXPECT_THAT(r.error(), HasSubstr(c.atteso)) << c.nome;
  }
  // Where the "climbs" entry would have landed: with its top folder dropped, "top/../../evil" is
  // "../../evil", which from fuori0 leads to the folder above the temporary one.
  EXPECT_FALSE(fs::exists(tmp.percorso().parent_path() / "evil"));
  EXPECT_THAT(scompatta_pacchetto("not gzip", tmp.percorso() / "x").error(),
              HasSubstr("not a gzip"));
  // pacchetto_di aborts the test program when tar fails, so this needs the folder of the first
  // case still to be there after its refusal.
  std::string gz = prova::pacchetto_di(tmp.percorso() / "fuori0");
  // Half of a good archive begins as valid gzip and never reaches its end, which must be an error
  // and not a shorter package.
  EXPECT_THAT(scompatta_pacchetto(gz.substr(0, gz.size() / 2), tmp.percorso() / "y").error(),
              HasSubstr("gzip"));
}

// A gzip stream of `testa` followed by `zeri` zero bytes, deflated a piece
// at a time so that the test itself never holds what it describes.
std::string gz_di_zeri(const std::string& testa, std::uint64_t zeri) {
  // Zeroed fields make zlib use its own allocation functions.
  z_stream z{};
  // Adding 16 to the window size of 15 asks for a gzip wrapper instead of zlib's. Level 1 is the
  // fastest, which matters for more than a gigabyte of input.
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  const std::string pezzo(1 << 20, '\0');
  char buf[1 << 16];
  // Hands one piece to deflate and collects what comes out. A completely filled buffer means that
  // more output may be waiting, so the loop goes on until some of the buffer stays free; stopping
  // earlier could lose input or the end of the stream.
  auto passa = [&](const char* dati, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dati));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  passa(testa.data(), testa.size(), Z_NO_FLUSH);
  // Stops with at most one piece left over for the closing call. With 3 MiB of zeros, two whole
  // pieces go out here and the third goes out below with Z_FINISH, which also writes the gzip
  // trailer.
  for (; zeri > pezzo.size(); zeri -= pezzo.size()) passa(pezzo.data(), pezzo.size(), Z_NO_FLUSH);
  passa(pezzo.data(), static_cast<std::size_t>(zeri), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The highest resident size so far, which Linux gives in KiB. It never goes down, so a difference
// between two readings shows only growth beyond the earlier peak.
long memoria_di_picco_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(Pacchetto, ABombIsRefusedAtTheBoundWithoutBeingHeld) {
  CartellaTemporanea tmp;
  // 1 MiB past the bound, so the refusal has to come from counting what is inflated, near the very
  // end of the stream.
  const std::uint64_t oltre = kMassimoScompattato + (1u << 20);
  // The header of one file that claims more than the bound, its data after it.
  Tar grande;
  grande.voce("top/huge", '0');
  std::string testa = grande.senza_fine();
  // The size field of a tar header starts at byte 124 and takes 12 bytes: eleven octal digits and
  // the closing zero that snprintf writes. The entry was made empty, so its size is set by hand,
  // and the checksum has to be made again after it or the header would be refused for that
  // instead.
  std::snprintf(&testa[124], 12, "%011llo", static_cast<unsigned long long>(oltre));
  Tar::somma(testa);
  struct Caso {
    const char* nome;
    std::string gz;
  } casi[] = {
      // Nothing but zeros: the archive ends at once, and the rest still inflates.
      {"zeros", gz_di_zeri("", oltre)},
      {"one huge file", gz_di_zeri(testa, oltre)},
  };
  int k = 0;
  for (const auto& c : casi) {
    EXPECT_LT(c.gz.size(), 8u << 20) << c.nome;  // a bomb: small, unpacking past 1 GiB
    // Read after the compressed data has been made, so that the test's own memory is already part
    // of the peak. The limit below is 64 MiB, far under the gigabyte that holding the archive
    // would take.
    const long prima = memoria_di_picco_kib();
    const fs::path fuori = tmp.percorso() / ("fuori" + std::to_string(k++));
    auto r = scompatta_pacchetto(c.gz, fuori);
    ASSERT_FALSE(r.ok()) << c.nome;
    EXPECT_THAT(r.error(), HasSubstr("unpacks to more than 1 GiB")) << c.nome;
    // The unpacking held pieces, never the archive.
    EXPECT_LT(memoria_di_picco_kib() - prima, 64 * 1024) << c.nome;
    // The top folder is dropped here too, so top/huge would have been fuori/huge.
    EXPECT_FALSE(fs::exists(fuori / "huge")) << c.nome;
  }
}

// An installed program folder as `cmake --install` leaves it.
struct Installazione {
  // The tool under trivo is written after the installation, as a user would add it by hand. The
  // packages made below do not contain it, so finding it after an update proves that it was
  // carried over.
  explicit Installazione(const fs::path& radice, const std::string& contenuto = "old program")
      : cartella(prova::programma_installato(radice, contenuto)) {
    scrivi_tutto(cartella / "trivo" / "quiverel", "the maker's tool");
  }
  fs::path programma() const { return cartella / "quiverel-librarian"; }
  fs::path cartella;
};

// Makes a package that passes as an update: the program, executable, and the installation marker.
// `dove` must not be the folder that holds an installation, since the package's folder has the
// same name as the installed one.
std::string pacchetto_nuovo(const fs::path& dove, const std::string& contenuto = "new program") {
  const fs::path c = dove / "quiverel-librarian";
  scrivi_tutto(c / "quiverel-librarian", contenuto);
  fs::permissions(c / "quiverel-librarian", fs::perms(0755));
  scrivi_tutto(c / std::string(kSegnoInstallazione),
               std::string(kIntestazioneInstallazione) + "\n");
  // Empty on purpose: a file of the same name in here would hide whether the user's tool was kept.
  fs::create_directories(c / "trivo");
  return prova::pacchetto_di(c);
}

// The last argument, 77, is the process id that goes into the name of the staging folder. The
// final listing shows that neither that folder, which holds the old version after the exchange,
// nor the proof beside it remains.
TEST(Sostituzione, SwapsTheFolderAndKeepsTheToolPlacedByHand) {
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  auto r = sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(leggi_tutto(inst.programma()), "new program");
  EXPECT_EQ(leggi_tutto(inst.cartella / "trivo" / "quiverel"), "the maker's tool");
  EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

using prova::albero;

TEST(Sostituzione, AFailedStepLeavesTheInstalledFolderAsItWas) {
  // Every disk operation of the installation, failing in turn.
  bool nuova_vista = false;
  // Each round starts from a new installation and makes only operation number `passo` fail. If an
  // installation took 40 operations, rounds 1 to 40 would fail one each, and round 41 would meet
  // no failure, has to succeed, and ends the loop. The number of operations is therefore not
  // written down anywhere and may change with the code.
  for (std::uint64_t passo = 1;; ++passo) {
    SCOPED_TRACE("operation " + std::to_string(passo) + " fails");
    CartellaTemporanea tmp;
    Installazione inst(tmp.percorso() / "prefix");
    // Taken before the attempt and compared after a refusal, so a partly changed folder is noticed
    // as well as a missing one.
    const auto vecchia = albero(inst.cartella);
    const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
    library::prova::AmbienteDiProva p;
    library::DiscoGuasto guasto(p.reale(), [passo](std::uint64_t n) { return n == passo; });
    p.usa_disco(guasto);
    auto r = sostituisci_cartella(p.ambiente(), inst.cartella, "quiverel-librarian", gz);
    if (guasto.operazioni() < passo) {
      ASSERT_TRUE(r.ok()) << r.error();
      break;  // every operation has had its turn
    }
    if (!r.ok()) {
      // The message has to promise what the next two checks verify: the old tree is the same and
      // nothing stands beside it.
      EXPECT_THAT(r.error(), ::testing::AnyOf(::testing::EndsWith("Nothing was installed."),
                                              ::testing::EndsWith("Nothing was changed.")));
      EXPECT_EQ(albero(inst.cartella), vecchia);
      EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
    } else {
      // Only the flush after the exchange or the removal of the old
      // version failed: the new one is in place all the same.
      EXPECT_EQ(leggi_tutto(inst.programma()), "new program");
      // Recorded so that the test also fails if no round gets this far, that is, if every late
      // failure were reported as a refused installation.
      nuova_vista = true;
    }
    // The checks above do not stop the loop themselves, so without this a broken step would be
    // reported again in every later round.
    if (HasFailure()) break;
  }
  EXPECT_TRUE(nuova_vista);
}

// A full disk is named by the folder that holds the program's folder, never
// by the hidden one the new version was being unpacked into.
TEST(Sostituzione, AFullDiskNamesTheFolderTheUserKnows) {
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  const auto vecchia = albero(inst.cartella);
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  library::prova::AmbienteDiProva p;
  // The disk can fill up while a file is written or while a folder is created, and both must give
  // the same sentence. One installation serves both rounds, since a refusal has to leave it
  // unchanged.
  for (library::Operazione o : {library::Operazione::Scrivi, library::Operazione::CreaCartelle}) {
    SCOPED_TRACE(static_cast<int>(o));
    library::DiscoRifiuta pieno(
        p.reale(), [o](library::Operazione fatta, const fs::path&) { return fatta == o; }, ENOSPC);
    p.usa_disco(pieno);
    auto r = sostituisci_cartella(p.ambiente(), inst.cartella, "quiverel-librarian", gz);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "there is not enough free space for the update on the disk that holds " +
                             inst.cartella.parent_path().string() +
                             ": No space left on device (os error 28). Nothing was installed.");
    EXPECT_EQ(albero(inst.cartella), vecchia);
    EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
  }
}

// A file system that cannot exchange two names, as NFS answers: the
// installed folder stays whole and the answer says why and what to do.
TEST(Sostituzione, AFileSystemThatCannotExchangeNamesSaysToInstallByHand) {
  // Only the exchange is overridden. Unpacking works on the real disk, so the failure comes at the
  // last step, with a complete staging folder that must still be cleared away.
  class SenzaScambio : public library::DiscoReale {
   public:
    library::RisultatoIo<void> scambia(const fs::path&, const fs::path&) override {
      return fail(library::errore_io(EINVAL));
    }
  } senza_scambio;
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  library::prova::AmbienteDiProva p;
  p.usa_disco(senza_scambio);
  auto r = sostituisci_cartella(p.ambiente(), inst.cartella, "quiverel-librarian", gz);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the new version could not be put in place: the file system of " +
                           inst.cartella.parent_path().string() +
                           " cannot replace the program's folder in one step (Invalid argument "
                           "(os error 22)). Nothing was changed. To update, quit Quiverel "
                           "Librarian and unpack the package over " +
                           inst.cartella.string() +
                           " by hand, as the README says under Installing.");
  EXPECT_EQ(leggi_tutto(inst.programma()), "old program");
  EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

// A link at the new version's staging name is someone else's, wherever it
// leads and whatever stands beside it: refused naming it, never followed,
// never removed; the installed folder is unchanged.
TEST(Sostituzione, ALinkAtTheStagingNameIsRefusedNamedAndKept) {
  struct Caso {
    const char* nome;
    bool cartella;  // the link leads to a folder (else nowhere)
    bool segno;     // a proof of this program's stands beside the name
  } casi[] = {
      {"a link leading nowhere", false, false},
      {"a link leading nowhere, a proof beside it", false, true},
      {"a link to someone's folder", true, false},
      {"a link to someone's folder, a proof beside it", true, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    CartellaTemporanea tmp;
    Installazione inst(tmp.percorso() / "prefix");
    const auto vecchia = albero(inst.cartella);
    const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
    const fs::path madre = inst.cartella.parent_path();
    // Built with the same function, marker and id that the installation uses. The 77 here must
    // match the one passed below, or the link would stand at a name nobody looks at.
    const fs::path nuova =
        madre / library::nome_provvisorio(inst.cartella.filename().string(), kMarcaNuova, 77);
    const fs::path altrove = tmp.percorso() / "someone's";
    if (c.cartella) scrivi_tutto(altrove / "keep.txt", "keep");
    // Makes the link whether or not its target exists, which the rows leading nowhere depend on.
    fs::create_directory_symlink(altrove, nuova);
    if (c.segno) {
      // A valid proof beside the name does not make the link this program's: its rows expect the
      // same refusal as those without one.
      scrivi_tutto(library::segno_di(nuova), std::string(library::kIntestazioneSegno) + "\n");
    }

    auto r = sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the new version cannot be unpacked: " + nuova.string() +
                             " is already there and was not made by this program. Move it "
                             "elsewhere, then try again. Nothing was changed.");
    EXPECT_TRUE(fs::is_symlink(nuova));
    EXPECT_EQ(fs::read_symlink(nuova), altrove);
    if (c.cartella) {
      EXPECT_THAT(nomi_in(altrove), ElementsAre("keep.txt"));
    } else {
      // Asks about the target itself, without following links: unpacking through the link would
      // have created it.
      EXPECT_FALSE(fs::exists(fs::symlink_status(altrove)));
    }
    EXPECT_EQ(albero(inst.cartella), vecchia);
  }
}

TEST(Sostituzione, RefusesAProgramThatWasNotInstalledOrAPackageWithoutAProgram) {
  CartellaTemporanea tmp;
  Installazione inst(tmp.percorso() / "prefix");
  fs::remove(inst.cartella / std::string(kSegnoInstallazione));
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  EXPECT_THAT(sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77).error(),
              HasSubstr("was not installed"));
  // A second, complete installation, so that the missing marker of the first cannot be the cause
  // of this refusal. The package is sound but contains no file of the name asked for.
  Installazione vera(tmp.percorso() / "prefix2");
  EXPECT_THAT(sostituisci_cartella(vera.cartella, "another-name", gz, 77).error(),
              HasSubstr("holds no program another-name"));
  EXPECT_EQ(leggi_tutto(vera.programma()), "old program");
  EXPECT_THAT(nomi_in(vera.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

TEST(Sostituzione, AFolderTheUserCannotWriteIsRefusedAndUnchanged) {
  CartellaTemporanea tmp;
  // Lets other users enter the temporary folder; otherwise the child would be stopped on the way
  // there and not by the folder it may not write.
  fs::permissions(tmp.percorso(), fs::perms(0755));
  Installazione inst(tmp.percorso() / "prefix");
  const std::string gz = pacchetto_nuovo(tmp.percorso() / "pkg");
  // As another user than the folder's owner (the tests may run as root).
  pid_t figlio = ::fork();
  if (figlio == 0) {
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group. Exit code 3 keeps a failure to change user apart from a wrong answer,
    // which gives 1. The child leaves through _exit, so it runs no destructors and does not delete
    // the temporary folders the parent still uses.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto r = sostituisci_cartella(inst.cartella, "quiverel-librarian", gz, 77);
    ::_exit(!r.ok() && r.error().find("cannot be written by this user") != std::string::npos ? 0
                                                                                             : 1);
  }
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  // The exit code means something only if the child ended by itself and was not killed by a
  // signal.
  ASSERT_TRUE(WIFEXITED(stato));
  EXPECT_EQ(WEXITSTATUS(stato), 0);
  EXPECT_EQ(leggi_tutto(inst.programma()), "old program");
  EXPECT_THAT(nomi_in(inst.cartella.parent_path()), ElementsAre("quiverel-librarian"));
}

// The commands' bodies with the update server played by a function.
class Aggiornamento : public ::testing::Test {
 protected:
  // The lambda reads the members at each call, so a test can change the document, its status or
  // the package after this has run. Every request is recorded before it is answered, and unknown
  // addresses get a 404. The package must be made before pubblica() is called, since the signature
  // covers its bytes.
  void SetUp() override {
    dip_.fiducia = FiduciaAggiornamento{{"https://updates.test/aggiornamenti.json"},
                                        chiave_.pubblica_base64()};
    dip_.programma_in_uso = [this] { return inst_.programma(); };
    dip_.rete = [this](const RichiestaHttp& r) -> Result<RispostaHttp, ErroreHttp> {
      richieste_.push_back(r);
      if (r.indirizzo == "https://updates.test/aggiornamenti.json")
        return RispostaHttp{stato_documento_, documento_, ""};
      if (r.indirizzo == "https://updates.test/p.tar.gz") return RispostaHttp{200, pacchetto_, ""};
      return RispostaHttp{404, "", ""};
    };
    pacchetto_ = pacchetto_nuovo(tmp_.percorso() / "pkg");
    pubblica(chiave_.firma(pacchetto_, "1.0.1"));
  }
  // Replaces the whole release document. The version stays 1.0.1 whatever the signature says,
  // which lets a test make the two disagree.
  void pubblica(const std::string& firma) {
    documento_ =
        nlohmann::json{
            {"version", "1.0.1"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://updates.test/p.tar.gz"}, {"signature", codifica_base64(firma)}}}}}}
            .dump();
  }

  // tmp_ has to be declared before inst_, whose initialiser uses its path; members are also
  // destroyed in reverse, so the folder outlives what refers to it.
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
  // The text pins the order of the keys, which is not alphabetical, and null for a note and a date
  // that the document leaves out.
  EXPECT_EQ(in_json(**r).dump(),
            R"({"versione":"1.0.1","versione_attuale":"1.0.0","note":null,"pubblicato":null})");
  // Status 204 means no update even though the body still holds a document that offers one, so the
  // status is judged first.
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
  EXPECT_EQ(app_.riavvii(), 1);
  EXPECT_FALSE(*stato_.occupato.blocca());
  using Coppia = std::pair<std::string, std::string>;
  // The package is the last thing requested, and this is the only header sent with it.
  EXPECT_THAT(richieste_.back().intestazioni,
              ElementsAre(Coppia{"Accept", "application/octet-stream"}));
}

// The new folder is already in place when the restart fails: the answer
// says so instead of reporting success over a process that still runs the
// old program.
TEST_F(Aggiornamento, ARestartThatFailsSaysTheNewVersionIsInstalled) {
  app_.rifiuta_riavvio("No such file or directory");
  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "version 1.0.1 is installed, but the program could not start again (No such file or "
            "directory). Quit Quiverel Librarian and start it again to use the new version.");
  // The refused attempt is counted as well: the restart was tried once and not repeated.
  EXPECT_EQ(app_.riavvii(), 1);
  EXPECT_EQ(leggi_tutto(inst_.programma()), "new program");
  EXPECT_THAT(nomi_in(inst_.cartella.parent_path()), ElementsAre("quiverel-librarian"));
  EXPECT_FALSE(*stato_.occupato.blocca());
}

TEST_F(Aggiornamento, AFlippedByteOrAnotherKeyIsNeverInstalled) {
  // Changed after SetUp signed the package, so the published signature still belongs to the
  // original bytes.
  pacchetto_[pacchetto_.size() / 2] ^= 0x01;
  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("signature does not match"));

  pacchetto_ = pacchetto_nuovo(tmp_.percorso() / "pkg2");
  ChiaveDiProva altra;
  // This time the bytes and the signature agree, and only the key is not the one in the
  // configuration.
  pubblica(altra.firma(pacchetto_, "1.0.1"));
  r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("signed with another key"));

  EXPECT_EQ(leggi_tutto(inst_.programma()), "old program");
  EXPECT_THAT(nomi_in(inst_.cartella.parent_path()), ElementsAre("quiverel-librarian"));
  EXPECT_EQ(app_.riavvii(), 0);
  EXPECT_FALSE(*stato_.occupato.blocca());
}

TEST_F(Aggiornamento, AReleaseWithoutAPackageForThisPlatformIsNotOffered) {
  documento_ =
      nlohmann::json{
          {"version", "1.0.1"},
          {"platforms",
           {{"windows-x86_64", {{"url", "https://updates.test/p.msi"}, {"signature", "c2ln"}}}}}}
          .dump();
  auto r = controlla_aggiornamento(app_, dip_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(*r);
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(), "there is no update to install");
  // The check and the installation each fetch the document themselves; the installation does not
  // rely on an earlier check.
  ASSERT_EQ(richieste_.size(), 2u);  // the release document, asked twice; no package
  EXPECT_EQ(richieste_[1].indirizzo, "https://updates.test/aggiornamenti.json");
  EXPECT_EQ(leggi_tutto(inst_.programma()), "old program");
}

TEST_F(Aggiornamento, OnlyTheNewerVersionTheSignatureNamesIsInstalled) {
  // Each package is signed with the trusted key; the release document,
  // which nobody signs, says 1.0.1 every time.
  const std::string piu_vecchio = pacchetto_nuovo(tmp_.percorso() / "old", "an older build");
  // All four signatures are valid, so the refusals can come only from the signed comment. The
  // first two name a version other than the offered one, and the last two name no package of this
  // program. Each row holds its own copy of the package, so assigning pacchetto_ in the loop does
  // not alter the rows still to come.
  struct Caso {
    const char* nome;
    std::string pacchetto, firma;
    const char* atteso;
  } casi[] = {
      {"an older build offered as newer", piu_vecchio, chiave_.firma(piu_vecchio, "0.9.0"),
       "the package is signed as version 0.9.0, but the release offers 1.0.1. Nothing was "
       "installed."},
      {"the running version offered as newer", piu_vecchio, chiave_.firma(piu_vecchio, "1.0.0"),
       "the package is signed as version 1.0.0, but the release offers 1.0.1. Nothing was "
       "installed."},
      {"a trusted comment of the signer's own", pacchetto_,
       chiave_.firma_come("quiverel-librarian-1.0.1.tar.gz", pacchetto_, "-t 'quiverel test'"),
       "the update's signature does not name the package it signs"},
      {"a file of another name", pacchetto_, chiave_.firma_come("pkg.tar.gz", pacchetto_),
       "the update's signature does not name the package it signs"},
  };
  for (const auto& c : casi) {
    pacchetto_ = c.pacchetto;
    pubblica(c.firma);
    auto r = installa_aggiornamento(stato_, app_, dip_);
    ASSERT_FALSE(r.ok()) << c.nome;
    // The refusal may go on after this part, so only its beginning is compared.
    EXPECT_THAT(r.error(), StartsWith(c.atteso)) << c.nome;
    EXPECT_EQ(leggi_tutto(inst_.programma()), "old program") << c.nome;
    EXPECT_THAT(nomi_in(inst_.cartella.parent_path()), ElementsAre("quiverel-librarian"));
  }
  EXPECT_EQ(app_.riavvii(), 0);
  EXPECT_FALSE(*stato_.occupato.blocca());
}

TEST_F(Aggiornamento, RefusedWhileTheInstrumentIsWrittenOrAnotherInstallRuns) {
  *stato_.occupato.blocca() = true;
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(), std::string(kScritturaInCorso));
  // No request went out, so the flag is looked at before the network is used and not just before
  // the folder is replaced.
  EXPECT_TRUE(richieste_.empty());
  *stato_.occupato.blocca() = false;

  *dip_.in_corso->blocca() = true;
  EXPECT_EQ(installa_aggiornamento(stato_, app_, dip_).error(), std::string(kInstallazioneInCorso));
  EXPECT_TRUE(richieste_.empty());
  *dip_.in_corso->blocca() = false;
}

TEST_F(Aggiornamento, TheBusyFlagIsHeldForTheWholeInstall) {
  bool occupato_durante = false;
  // A copy of the fixture's function, taken before the assignment: calling dip_.rete from inside
  // the new lambda would call the lambda itself.
  Rete sotto = dip_.rete;
  dip_.rete = [&](const RichiestaHttp& r) {
    // Written again at each request, so the value left at the end is the one seen while the
    // package, the last request, was downloaded.
    occupato_durante = *stato_.occupato.blocca();
    return sotto(r);
  };
  ASSERT_TRUE(installa_aggiornamento(stato_, app_, dip_).ok());
  EXPECT_TRUE(occupato_durante);
  EXPECT_FALSE(*stato_.occupato.blocca());
}

// An installation stopped by a thrown exception lowers both of its flags
// on the way out: edits, readings and the next installation are not
// refused until a restart. Memory refused around the package is a plain
// sentence.
TEST_F(Aggiornamento, AnInstallationThatThrowsLowersItsFlags) {
  Rete sotto = dip_.rete;
  int lancia = 2;
  // `lancia` chooses what the network does: 2 throws an ordinary exception, 1 reports that memory
  // ran out, 0 answers normally. The first must reach the caller unchanged, while the second is
  // turned into a refusal with a sentence for the user.
  dip_.rete = [&](const RichiestaHttp& r) -> Result<RispostaHttp, ErroreHttp> {
    if (lancia == 2) throw std::runtime_error("injected");
    if (lancia == 1) throw std::bad_alloc();
    return sotto(r);
  };
  EXPECT_THROW((void)installa_aggiornamento(stato_, app_, dip_), std::runtime_error);
  EXPECT_FALSE(*stato_.occupato.blocca());
  EXPECT_FALSE(*dip_.in_corso->blocca());

  lancia = 1;
  auto r = installa_aggiornamento(stato_, app_, dip_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "the update stopped: there was not enough memory for it. Close other programs and try "
            "again.");
  EXPECT_FALSE(*stato_.occupato.blocca());
  EXPECT_FALSE(*dip_.in_corso->blocca());

  // A complete installation as the last proof: a flag left up by either failure would refuse it.
  lancia = 0;
  ASSERT_TRUE(installa_aggiornamento(stato_, app_, dip_).ok());
  EXPECT_EQ(app_.riavvii(), 1);
}

// The address is unknown to the fixture and gives a 404. The signature "x" is no signature either,
// so the expected message also shows that the download's status is judged before the signature is.
TEST_F(Aggiornamento, TheDownloadsStatusIsNamed) {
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
