/*
 * Follows a pack from its catalogue entry to the files on disk, inside a temporary folder that
 * stands in for the user's home. Helpers build the pack's bytes and an entry that agrees with
 * them; a test then spoils one thing, calls installa_pacco, and compares both the message and what
 * is left in the folders. A pack whose folder is absent is filled in a staging folder and
 * delivered by one rename, while an existing folder receives its missing files one at a time. Disk
 * doubles, put into the environment before the call, make a chosen step of either path fail.
 */
#include "online/pacchi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "library/oggetti.h"
#include "testing/supporto/disco_rifiuta.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::nomi_in;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Joins the Programs with no header or separator, which is the whole pack format: Program n starts
// at (n - 1) * kProgramSize. Two Programs of 1276 bytes make 2552.
std::string byte_di(const std::vector<core::Program>& ps) {
  std::string out;
  for (const auto& p : ps)
    out.append(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
  return out;
}

// Fingerprint, length and count are all computed from `byte`, so the entry agrees with the content
// as long as that is whole Programs. To reach a later check, a test must build the entry from the
// spoiled bytes, or an earlier check answers first.
VocePacco voce_per(const std::string& byte, std::string nome = "Pads",
                   std::string versione = "1.0") {
  VocePacco v;
  v.id = "p";
  v.nome = std::move(nome);
  v.versione = std::move(versione);
  v.file = "pads.bin";
  v.url = "https://x/pads.bin";
  v.sha256 = library::impronta_esadecimale(library::impronta_di(std::string_view(byte)));
  v.byte = byte.size();
  // Integer division drops a partial Program: 2553 bytes still give 2.
  v.quanti = byte.size() / core::kProgramSize;
  return v;
}

class Pacchi : public ::testing::Test {
 protected:
  // Both variables point below the temporary folder, and neither folder is created here. Tests can
  // therefore take the absence of `casa` as proof that nothing was written.
  void SetUp() override {
    env_.variabili["HOME"] = (tmp_.percorso() / "casa").string();
    env_.variabili["LOCALAPPDATA"] = (tmp_.percorso() / "dati").string();
  }
  const library::Ambiente& a() { return env_.ambiente(); }
  // The result is dereferenced unchecked, so this needs the variables from SetUp. It is worked out
  // anew at each call and creates nothing.
  fs::path packs() { return *cartella_pacchi(a()); }
  // The expected path is spelled out by hand instead of being asked of the code under test, so a
  // change of the proposed folder is noticed.
  fs::path proposta() {
    return tmp_.percorso() / "casa" / "Documents" / "Narv" / "Quiverel Librarian" / "programs";
  }

  // Members are destroyed in reverse order, so the temporary folder outlives the environment that
  // points into it.
  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
};

TEST_F(Pacchi, FolderNamesAreCleanedNameAndVersion) {
  // A forbidden character becomes a space and spaces are not merged, so "Deep: Bass" keeps two.
  // None is left at the end of "Pads?", and an empty version adds no separator.
  struct Caso {
    std::string nome, versione, atteso;
  } casi[] = {{"Deep/Bass", "2.0", "Deep Bass 2.0"},
              {"Pads?", "", "Pads"},
              {"Deep: Bass", "2.0", "Deep  Bass 2.0"},
              {"..", "", ".."}};
  for (const auto& c : casi) {
    VocePacco v;
    v.nome = c.nome;
    v.versione = c.versione;
    EXPECT_EQ(nome_cartella_pacco(v), c.atteso) << c.nome;
  }
  // Cleaning lets ".." through, as the last case above shows, so this separate check has to stop
  // names that would lead to Packs itself or its parent.
  EXPECT_FALSE(nome_cartella_usabile(""));
  EXPECT_FALSE(nome_cartella_usabile("."));
  EXPECT_FALSE(nome_cartella_usabile(".."));
  EXPECT_TRUE(nome_cartella_usabile("..a"));
}

TEST_F(Pacchi, CatalogueAddressComesFromTheVariableUnchanged) {
  EXPECT_EQ(indirizzo_catalogo_pacchi(a()),
            "https://updates.narv.example/updates/quiverel/packs/packs.json");
  // The leading space must survive: the address is taken as given, without trimming.
  env_.variabili["QUIVEREL_CATALOGO_PACK"] = " http://127.0.0.1:9/p.json";
  EXPECT_EQ(indirizzo_catalogo_pacchi(a()), " http://127.0.0.1:9/p.json");
  // The byte 0xFF cannot occur in UTF-8, so the value is not readable text and the built-in
  // address is used, as if the variable were unset.
  env_.variabili["QUIVEREL_CATALOGO_PACK"] = "\xff";
  EXPECT_EQ(indirizzo_catalogo_pacchi(a()),
            "https://updates.narv.example/updates/quiverel/packs/packs.json");
}

// A pack is there by its own file names, one per position, never by how
// many Programs the folder holds: the user's own files there count for
// nothing, and a missing pack file is missed whatever stands beside it.
TEST_F(Pacchi, PresenceIsThePacksOwnFileNames) {
  const fs::path cartella = packs() / "Pads 1.0";
  // The near misses each break one part of the name: P1 and P0002 the digit count, P002x the
  // separator, p002 the capital letter, P002_B.txt the extension. P004 lies past the count of 3.
  // The extension may be in capitals, the P may not be small. Two files for position 1 do not make
  // up for a missing P002.
  struct Caso {
    const char* nome;
    std::vector<std::string> file;
    bool atteso;
  } casi[] = {
      {"every position", {"P001_Warm Pad.quiverel", "P002.quiverel", "P003_X.QUIVEREL"}, true},
      {"every position and the user's own",
       {"P001_Warm Pad.quiverel", "P002.quiverel", "P003_X.quiverel", "Mine.quiverel"},
       true},
      {"one missing, one of the user's added",
       {"P001_Warm Pad.quiverel", "P003_X.quiverel", "Mine.quiverel"},
       false},
      {"one missing, many of the user's added",
       {"P001_A.quiverel", "P003_C.quiverel", "Mine.quiverel", "Other.quiverel", "P1.quiverel",
        "P0002.quiverel", "P002x.quiverel", "p002.quiverel", "P002_B.txt", "P004_D.quiverel"},
       false},
      {"two files for one position",
       {"P001_A.quiverel", "P001.quiverel", "P003_C.quiverel"},
       false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Files left from the previous case could fill a missing position.
    fs::remove_all(cartella);
    fs::create_directories(cartella);
    // The content is a single letter, not a Program: presence is judged by name and kind of file,
    // without reading it.
    for (const auto& f : c.file) library::prova::scrivi_tutto(cartella / f, "x");
    EXPECT_EQ(pacco_presente(a(), cartella, 3), c.atteso);
  }
  // A position's name held by a folder or a link is not the pack's file.
  fs::remove_all(cartella);
  fs::create_directories(cartella / "P002_B.quiverel");
  library::prova::scrivi_tutto(cartella / "P001_A.quiverel", "x");
  fs::create_symlink(cartella / "P001_A.quiverel", cartella / "P003_C.quiverel");
  EXPECT_FALSE(pacco_presente(a(), cartella, 3));
  // The same folder passes for a count of 1, since P001 is a real file, and for 0, where no
  // position is asked for. The folder itself must still exist, even for 0.
  EXPECT_TRUE(pacco_presente(a(), cartella, 1));
  EXPECT_TRUE(pacco_presente(a(), cartella, 0));
  EXPECT_FALSE(pacco_presente(a(), packs() / "missing", 0));
  // A count no folder could hold.
  EXPECT_FALSE(pacco_presente(a(), cartella, UINT64_MAX));

  // Four digits from the thousandth position on.
  fs::remove_all(cartella);
  fs::create_directories(cartella);
  for (int i = 1; i <= 1000; ++i) {
    std::string n = std::to_string(i);
    // Pads to three digits: 7 becomes 007. The size test is needed because 3 - n.size() is
    // unsigned and would wrap to a huge count for "1000".
    if (n.size() < 3) n.insert(0, 3 - n.size(), '0');
    library::prova::scrivi_tutto(cartella / ("P" + n + ".quiverel"), "x");
  }
  EXPECT_TRUE(pacco_presente(a(), cartella, 1000));
  EXPECT_FALSE(pacco_presente(a(), cartella, 1001));
}

TEST_F(Pacchi, ListingWithNoWorkingFolderPointsIntoTheProposedOneAndCreatesNothing) {
  VocePacco v = voce_per("x");
  // With no positions to look for, the missing folder is the one reason left for `locale` to be
  // false.
  v.quanti = 0;
  VocePacco vuota = v;
  vuota.nome = "..";
  vuota.versione = "";
  auto elenco = elenca_pacchi(a(), {v, vuota}, packs());
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].cartella, (proposta() / "Packs" / "Pads 1.0").string());
  EXPECT_FALSE(elenco[0].locale);
  EXPECT_FALSE(elenco[1].locale);  // never `Packs` itself
  EXPECT_FALSE(fs::exists(tmp_.percorso() / "casa"));
  auto j = in_json(elenco[0]);
  // Comparing the dumped text also fixes the order of the keys, which comparing parsed objects
  // might not. The folder is spliced in unescaped, so this relies on a path without quotes or
  // backslashes.
  EXPECT_EQ(
      j.dump(),
      R"({"voce":{"id":"p","nome":"Pads","versione":"1.0","file":"pads.bin","url":"https://x/pads.bin","sha256":")" +
          v.sha256 +
          R"(","byte":1,"quanti":0,"note":"","letto_con":"","fw_minimo":""},"locale":false,"cartella":")" +
          elenco[0].cartella + "\"}");
}

TEST_F(Pacchi, EveryCheckFailsBeforeAnythingIsWritten) {
  using library::prova::programma;
  const std::string due = byte_di({programma(1, "A"), programma(2, "B")});
  std::string guasto = byte_di({programma(1, "A"), programma(2, "B"), programma(3, "C")});
  // Overwrites the format marker of the second Program. The bytes 78 56 34 12 are read
  // little-endian, which gives the 0x12345678 in the message.
  guasto[core::kProgramSize + core::kFormatMarkerOffset] = 0x78;
  guasto[core::kProgramSize + core::kFormatMarkerOffset + 1] = 0x56;
  guasto[core::kProgramSize + core::kFormatMarkerOffset + 2] = 0x34;
  guasto[core::kProgramSize + core::kFormatMarkerOffset + 3] = 0x12;

  struct Caso {
    std::string nome;
    std::string byte;
    VocePacco voce;
    std::string atteso;
  };
  std::vector<Caso> casi;
  // The entry describes all 2552 bytes while 2551 are handed over, so the length check answers
  // before the fingerprint is compared.
  casi.push_back({"short", due.substr(0, due.size() - 1), voce_per(due),
                  "it arrived 2551 bytes long, the list says 2552. Stopped here."});
  {
    VocePacco v = voce_per(due);
    // One digit is cut from the end, so the two 16-digit beginnings in the message are equal. A
    // comparison of beginnings alone would accept this entry.
    v.sha256 = v.sha256.substr(0, 63);
    casi.push_back(
        {"63 digits", due, v,
         "the fingerprint does not match. Expected " + v.sha256.substr(0, 16) + "…, got " +
             v.sha256.substr(0, 16) +
             "…. Either the download is damaged or the file is not the one that was published."});
  }
  {
    // The entry is made from the 2553 bytes themselves, so length and fingerprint agree and the
    // check for whole Programs is reached: 2 * 1276 leaves one byte over.
    std::string b = due + "x";
    casi.push_back(
        {"not whole", b, voce_per(b),
         "this is not a pack: 2553 bytes is not a whole number of Programs (1276 bytes each)."});
  }
  {
    VocePacco v = voce_per(due);
    v.quanti = 3;
    casi.push_back({"count", due, v, "it holds 2 Programs, the list says 3. Stopped here."});
  }
  // Zero bytes agree with their entry on length, fingerprint and count, and zero is a whole number
  // of Programs, so emptiness needs its own refusal.
  casi.push_back({"empty", "", voce_per(""), "this pack is empty"});
  casi.push_back(
      {"unknown format", guasto, voce_per(guasto),
       "Program 2 of 3 in this pack cannot be read: unknown Program version: 0x12345678. Nothing was unpacked."});
  {
    // An empty `atteso` tells the loop below to look for a fragment of the message instead of the
    // whole text.
    VocePacco v = voce_per(due, "..", "");
    casi.push_back({"dot dot", due, v, ""});
  }
  {
    VocePacco v = voce_per(due, "", "");
    casi.push_back({"nameless", due, v, ""});
  }
  for (const auto& c : casi) {
    auto r = installa_pacco(a(), c.voce, c.byte, packs());
    ASSERT_FALSE(r.ok()) << c.nome;
    if (!c.atteso.empty()) {
      EXPECT_EQ(r.error(), c.atteso) << c.nome;
    } else {
      EXPECT_THAT(r.error(), HasSubstr("no folder name of its own")) << c.nome;
    }
    // `casa` is the topmost folder an installation would have to create, so its absence covers
    // Packs, the staging folder and its proof at once.
    EXPECT_FALSE(fs::exists(tmp_.percorso() / "casa")) << c.nome;
  }
}

TEST_F(Pacchi, UpperCaseFingerprintMatches) {
  const std::string b = byte_di({library::prova::programma(1, "A")});
  VocePacco v = voce_per(b);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF. Digits pass through unchanged.
  for (auto& c : v.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(installa_pacco(a(), v, b, packs()).ok());
}

TEST_F(Pacchi, InstallsOneFilePerProgramNamedByPosition) {
  using library::prova::programma;
  // The three names cover a forbidden character, a plain name and no name. The last gives
  // P003.quiverel, without the underscore, which is still a name pacco_presente recognises.
  const std::string b = byte_di({programma(1, "Bass/Lead"), programma(2, "Pad"), programma(3, "")});
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path cartella = proposta() / "Packs" / "Pads 1.0";
  EXPECT_EQ(r->cartella, cartella.string());
  EXPECT_EQ(r->quanti, 3u);
  EXPECT_THAT(nomi_in(cartella),
              ElementsAre("P001_Bass Lead.quiverel", "P002_Pad.quiverel", "P003.quiverel"));
  // The file holds exactly the pack's second slice, bytes 1276 to 2551, so the Program is written
  // out as it came.
  EXPECT_EQ(library::prova::leggi_tutto(cartella / "P002_Pad.quiverel"),
            b.substr(core::kProgramSize, core::kProgramSize));
  EXPECT_THAT(nomi_in(proposta() / "Packs"), ElementsAre("Pads 1.0"));
  EXPECT_EQ(in_json(*r).dump(),
            R"({"cartella":")" + cartella.string() + R"(","quanti":3,"aggiunti":3,"diversi":[]})");
}

// The pack downloaded again into its folder, which holds two of its five
// files as the pack has them, one under a pack file's name that the user
// changed, a Program of the user's own and a note.
TEST_F(Pacchi, ADownloadIntoItsFolderAgainWritesOnlyTheMissingFiles) {
  using library::prova::leggi_tutto;
  using library::prova::programma;
  using library::prova::scrivi_tutto;
  const std::vector<core::Program> ps{programma(1, "A"), programma(2, "B"), programma(3, "C"),
                                      programma(4, "D"), programma(5, "E")};
  const std::string b = byte_di(ps);
  const fs::path cartella = packs() / "Pads 1.0";
  const std::string mio = byte_di({programma(9, "My Own Edit")});
  // The name is C, as in the pack, but the Program differs, so it stands under the right file name
  // with other bytes.
  const std::string cambiato = byte_di({programma(33, "C")});
  scrivi_tutto(cartella / "P001_A.quiverel", byte_di({ps[0]}));
  scrivi_tutto(cartella / "P003_C.quiverel", cambiato);
  scrivi_tutto(cartella / "P004_D.quiverel", byte_di({ps[3]}));
  scrivi_tutto(cartella / "My Own Edit.quiverel", mio);
  scrivi_tutto(cartella / "notes.txt", "my notes");
  // The time is kept because rewriting a file with identical bytes would not show in its content.
  const auto prima = fs::last_write_time(cartella / "P001_A.quiverel");

  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->cartella, cartella.string());
  // `quanti` counts the pack's Programs, not the files written: 5 is 2 added, 2 already identical
  // and 1 kept because it differs.
  EXPECT_EQ(r->quanti, 5u);
  EXPECT_EQ(r->aggiunti, 2u);
  EXPECT_THAT(r->diversi, ElementsAre("P003_C.quiverel"));
  EXPECT_THAT(nomi_in(cartella),
              ElementsAre("My Own Edit.quiverel", "P001_A.quiverel", "P002_B.quiverel",
                          "P003_C.quiverel", "P004_D.quiverel", "P005_E.quiverel", "notes.txt"));
  EXPECT_EQ(leggi_tutto(cartella / "My Own Edit.quiverel"), mio);
  EXPECT_EQ(leggi_tutto(cartella / "notes.txt"), "my notes");
  EXPECT_EQ(leggi_tutto(cartella / "P003_C.quiverel"), cambiato);
  EXPECT_EQ(leggi_tutto(cartella / "P001_A.quiverel"), byte_di({ps[0]}));
  EXPECT_EQ(fs::last_write_time(cartella / "P001_A.quiverel"), prima);
  EXPECT_EQ(leggi_tutto(cartella / "P002_B.quiverel"), byte_di({ps[1]}));
  EXPECT_EQ(leggi_tutto(cartella / "P005_E.quiverel"), byte_di({ps[4]}));
  // No staging folder nor its proof is left beside the pack.
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
  EXPECT_EQ(in_json(*r).dump(), R"({"cartella":")" + cartella.string() +
                                    R"(","quanti":5,"aggiunti":2,"diversi":["P003_C.quiverel"]})");

  // Once nothing is missing, nothing is written at all.
  auto di_nuovo = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_TRUE(di_nuovo.ok()) << di_nuovo.error();
  EXPECT_EQ(di_nuovo->aggiunti, 0u);
  EXPECT_THAT(di_nuovo->diversi, ElementsAre("P003_C.quiverel"));
  EXPECT_EQ(leggi_tutto(cartella / "P003_C.quiverel"), cambiato);
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
}

// What stands under a pack file's name and is not that file is never
// written through or over: a folder, a link to a file elsewhere, a link
// that leads nowhere.
TEST_F(Pacchi, WhatStandsUnderAPackFilesNameIsKeptAndNamed) {
  using library::prova::leggi_tutto;
  using library::prova::programma;
  const std::vector<core::Program> ps{programma(1, "A"), programma(2, "B"), programma(3, "C")};
  const std::string b = byte_di(ps);
  const fs::path cartella = packs() / "Pads 1.0";
  // This also creates the pack's folder, which the two links below need.
  fs::create_directories(cartella / "P001_A.quiverel");
  library::prova::scrivi_tutto(tmp_.percorso() / "altrove.quiverel", "elsewhere");
  fs::create_symlink(tmp_.percorso() / "altrove.quiverel", cartella / "P002_B.quiverel");
  // For a link that leads nowhere, fs::exists answers false because it follows the link. Code that
  // took the name as free on that answer would write through it and create nessuno.quiverel.
  fs::create_symlink(tmp_.percorso() / "nessuno.quiverel", cartella / "P003_C.quiverel");
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->aggiunti, 0u);
  EXPECT_THAT(r->diversi, ElementsAre("P001_A.quiverel", "P002_B.quiverel", "P003_C.quiverel"));
  EXPECT_EQ(leggi_tutto(tmp_.percorso() / "altrove.quiverel"), "elsewhere");
  EXPECT_FALSE(fs::exists(tmp_.percorso() / "nessuno.quiverel"));
  EXPECT_TRUE(fs::is_symlink(cartella / "P003_C.quiverel"));
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
}

TEST_F(Pacchi, APlainFileWhereThePackGoesIsNotReplaced) {
  const std::string b = byte_di({library::prova::programma(1, "A")});
  library::prova::scrivi_tutto(packs() / "Pads 1.0", "a file");
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_FALSE(r.ok());
  // The system's own reason follows the colon and is left out of the comparison.
  EXPECT_THAT(r.error(), HasSubstr("The folder that is already there could not be replaced: "));
  EXPECT_EQ(library::prova::leggi_tutto(packs() / "Pads 1.0"), "a file");
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
}

// The real disk, with one kind of operation made to fail (a rename, one that
// replaces nothing and an exchange of two names alike).
class DiscoSelettivo : public library::DiscoReale {
 public:
  // Receives source and destination, so a test can pick the failing move by either end. By default
  // nothing fails.
  std::function<bool(const fs::path&, const fs::path&)> rinomina_fallisce = [](auto&, auto&) {
    return false;
  };
  std::function<bool(const fs::path&)> apri_fallisce = [](auto&) { return false; };

  library::RisultatoIo<void> rinomina(const fs::path& da, const fs::path& a) override {
    // The failure comes before the real disk is touched, so the source stays where it was. EIO is
    // the "os error 5" of the messages.
    if (rinomina_fallisce(da, a)) return fail(library::errore_io(EIO));
    return DiscoReale::rinomina(da, a);
  }
  library::RisultatoIo<void> scambia(const fs::path& da, const fs::path& a) override {
    if (rinomina_fallisce(da, a)) return fail(library::errore_io(EIO));
    return DiscoReale::scambia(da, a);
  }
  library::RisultatoIo<void> rinomina_se_libero(const fs::path& da, const fs::path& a) override {
    if (rinomina_fallisce(da, a)) return fail(library::errore_io(EIO));
    return DiscoReale::rinomina_se_libero(da, a);
  }
  library::RisultatoIo<int> apri(const fs::path& p, library::Apertura modo) override {
    // Applies to opening in whatever mode, and gives the "os error 28" of a full disk.
    if (apri_fallisce(p)) return fail(library::errore_io(ENOSPC));
    return DiscoReale::apri(p, modo);
  }
};

TEST_F(Pacchi, AFailedDeliveryLeavesNoFolder) {
  const std::string b = byte_di({library::prova::programma(1, "A")});
  DiscoSelettivo d;
  d.rinomina_fallisce = [](const fs::path& da, const fs::path&) {
    // Matches the source by the staging folder's marker; \xC2\xB7 is the middle dot in UTF-8. The
    // pack's folder does not exist yet, so the move that fails is the delivery of the whole
    // folder.
    return da.filename().string().find("\xC2\xB7incompleto\xC2\xB7") != std::string::npos;
  };
  env_.usa_disco(d);
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("The folder could not be delivered: "));
  EXPECT_THAT(nomi_in(packs()), IsEmpty());
}

// A file that cannot be moved in stops the download there: what was in the
// folder stays as it was, what moved in before stays whole, and nothing is
// left beside the folder.
TEST_F(Pacchi, AFailedMoveIntoTheFolderReplacesNothing) {
  using library::prova::programma;
  const std::vector<core::Program> ps{programma(1, "A"), programma(2, "B"), programma(3, "C")};
  const std::string b = byte_di(ps);
  const fs::path cartella = packs() / "Pads 1.0";
  library::prova::scrivi_tutto(cartella / "old.quiverel", "old");
  DiscoSelettivo d;
  d.rinomina_fallisce = [](const fs::path&, const fs::path& a) {
    // Here the folder exists and files move in one by one, so the destination picks the failing
    // one. Third in order, it leaves P001 and P002 already in place.
    return a.filename() == "P003_C.quiverel";
  };
  env_.usa_disco(d);
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The missing files could not all be added to " + cartella.string() +
                           ": Input/output error (os error 5). Those added are whole, and "
                           "nothing in the folder was replaced.");
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
  EXPECT_THAT(nomi_in(cartella), ElementsAre("P001_A.quiverel", "P002_B.quiverel", "old.quiverel"));
  EXPECT_EQ(library::prova::leggi_tutto(cartella / "old.quiverel"), "old");
  EXPECT_EQ(library::prova::leggi_tutto(cartella / "P002_B.quiverel"), byte_di({ps[1]}));
}

TEST_F(Pacchi, AFailedFileWriteLeavesTheOldCopyAndNoStaging) {
  const std::string b =
      byte_di({library::prova::programma(1, "A"), library::prova::programma(2, "B")});
  const fs::path cartella = packs() / "Pads 1.0";
  library::prova::scrivi_tutto(cartella / "old.quiverel", "old");
  DiscoSelettivo d;
  // Matches the file name alone, because at this point the file is being written inside the
  // staging folder. The failure precedes any move, so not even P001_A reaches the pack's folder.
  d.apri_fallisce = [](const fs::path& p) { return p.filename() == "P002_B.quiverel"; };
  env_.usa_disco(d);
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_FALSE(r.ok());
  // The full disk is named with the folders the user knows, not the hidden
  // one the pack was being filled in.
  EXPECT_EQ(r.error(), "The pack could not be written into " + cartella.string() +
                           " (P002_B.quiverel: No space left on device (os error 28)). Nothing "
                           "was unpacked. Free some space on the disk that holds " +
                           packs().string() + ", then try again.");
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
  EXPECT_THAT(nomi_in(cartella), ElementsAre("old.quiverel"));
  EXPECT_EQ(library::prova::leggi_tutto(cartella / "old.quiverel"), "old");
}

// A full disk names the folder to free space in, whichever step finds it
// full: creating Packs, or the staging folder's proof, the first thing
// written for the pack, whose hidden name the user never sees.
TEST_F(Pacchi, AFullDiskBeforeTheFilesNamesWhereToFreeSpace) {
  const std::string b = byte_di({library::prova::programma(1, "A")});
  struct Caso {
    const char* nome;
    library::Operazione operazione;
    // `frammento` is the part of the path that picks the refused operation. `inizio` is empty for
    // Packs, where the message starts directly with the disk's error.
    std::string frammento, inizio;
  } casi[] = {
      {"the proof", library::Operazione::Apri, "segno", "The folder could not be prepared: "},
      {"the staging folder", library::Operazione::CreaCartelle, "incompleto",
       "The folder could not be prepared: "},
      {"Packs", library::Operazione::CreaCartelle, "Packs", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    library::DiscoRifiuta d(env_.reale(), library::rifiuta_su(c.operazione, c.frammento), ENOSPC);
    env_.usa_disco(d);
    auto r = installa_pacco(a(), voce_per(b), b, packs());
    // `d` ends with this round of the loop, so the real disk is put back before an ASSERT can
    // leave the round early.
    env_.usa_disco(env_.reale());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.inizio +
                             "No space left on device (os error 28). Nothing was unpacked. Free "
                             "some space on the disk that holds " +
                             packs().string() + ", then try again.");
    EXPECT_THAT(nomi_in(packs()), IsEmpty());
  }
}

// The real disk, where something takes the pack's name just before the
// staging folder is delivered to it.
class DiscoConcorrente : public library::DiscoReale {
 public:
  explicit DiscoConcorrente(fs::path finale) : finale_(std::move(finale)) {}
  library::Tipo tipo(const fs::path& p) override {
    // The counter rises for the pack's own path alone, thanks to the short circuit. The first look
    // finds the name free, so the whole-folder delivery is chosen; the second makes the folder
    // appear. Adding or removing a look at this path in the installation would shift that moment
    // and change what is tested.
    if (p == finale_ && ++viste_ == 2) fs::create_directories(finale_);
    return DiscoReale::tipo(p);
  }

 private:
  fs::path finale_;
  int viste_ = 0;
};

TEST_F(Pacchi, AFolderThatAppearsBeforeTheDeliveryIsNamedInEnglishAndKept) {
  const std::string b = byte_di({library::prova::programma(1, "A")});
  const fs::path cartella = packs() / "Pads 1.0";
  fs::create_directories(packs());
  DiscoConcorrente d(cartella);
  env_.usa_disco(d);
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The folder could not be delivered: " + cartella.string() +
                           " appeared while the pack was being unpacked, and was left as it is. "
                           "Try again to add the pack's files that are missing there; nothing in "
                           "it is replaced.");
  EXPECT_THAT(nomi_in(packs()), ElementsAre("Pads 1.0"));
  // The folder is still empty: the refused delivery put none of the pack's files into it.
  EXPECT_THAT(nomi_in(cartella), IsEmpty());

  // Trying again does what the text says.
  library::prova::scrivi_tutto(cartella / "Mine.quiverel", "mine");
  library::DiscoReale reale;
  env_.usa_disco(reale);
  auto di_nuovo = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_TRUE(di_nuovo.ok()) << di_nuovo.error();
  EXPECT_THAT(nomi_in(cartella), ElementsAre("Mine.quiverel", "P001_A.quiverel"));
  EXPECT_EQ(library::prova::leggi_tutto(cartella / "Mine.quiverel"), "mine");
}

// A folder of someone's under the staging name is left as it is, and the
// refusal says so in the page's language.
TEST_F(Pacchi, AFolderUnderTheStagingNameIsNamedInEnglishAndKept) {
  const std::string b = byte_di({library::prova::programma(1, "A")});
  // The literal is split before 4312 because a hex escape takes in all the hex digits that follow,
  // and \xB74312 would be read as one character.
  const fs::path altrui = packs() /
                          ".Pads 1.0\xC2\xB7incompleto\xC2\xB7"
                          "4312";
  library::prova::scrivi_tutto(altrui / "mine.txt", "mine");
  auto r = installa_pacco(a(), voce_per(b), b, packs());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The folder could not be prepared: " + altrui.string() +
                           " is already there and was not made by this program: move it out of "
                           "the way, then try again");
  EXPECT_EQ(library::prova::leggi_tutto(altrui / "mine.txt"), "mine");
}

TEST(InstallazioniInCorso, OneInstallationPerFolderAtATime) {
  InstallazioniInCorso in_corso;
  {
    auto prima = in_corso.prenota("Packs/Pads 1.0");
    ASSERT_TRUE(prima.has_value());
    EXPECT_FALSE(in_corso.prenota("Packs/Pads 1.0").has_value());
    // The path is compared after its "." is resolved; as plain text the two spellings would count
    // as different folders.
    EXPECT_FALSE(in_corso.prenota("Packs/./Pads 1.0").has_value());
    EXPECT_TRUE(in_corso.prenota("Packs/Pads 2.0").has_value());
  }
  EXPECT_TRUE(in_corso.prenota("Packs/Pads 1.0").has_value());
}

}  // namespace
}  // namespace ql::online
