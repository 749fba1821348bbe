#include "trivo/liste_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/piantati.h"
#include "testing/trivo/standin.h"

namespace ql::trivo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_trivo::StandinFolder;

// Upper bound for one replacement; past it the test reports which planted object it waited on.
constexpr auto kMolto = 30s;

// One hundred lines as the tool prints them: cento(0) is "0\n1\n" up to "99\n".
std::string cento(uint16_t da) {
  std::string s;
  for (uint16_t i = 0; i < 100; ++i) s += std::to_string(da + i) + "\n";
  return s;
}

// The same run of numbers as values. The highest entry allowed is 499, so a valid list needs da to
// be 400 at most.
std::vector<uint16_t> voci_da(uint16_t da) {
  std::vector<uint16_t> v;
  for (uint16_t i = 0; i < 100; ++i) v.push_back(static_cast<uint16_t>(da + i));
  return v;
}

TEST(LeggiDescrizione, NameAndEntries) {
  // Line ends may be LF, CRLF or a lone CR. One outer pair of quotes is taken off, so 'It's' keeps
  // its apostrophe; an empty name is still a name; and of two name lines the later counts.
  struct {
    std::string stampato;
    std::string nome;
  } casi[] = {
      {"Setlist name: 'Bass Pads'\nContent:\n" + cento(0), "Bass Pads"},
      {"Setlist name: It's\r\nContent:\r\n" + cento(0), "It's"},
      {"Setlist name: 'It's'\rContent:\r" + cento(0), "It's"},
      {"Setlist name:\nContent:\n" + cento(0), ""},
      {"Setlist name: 'A'\nSetlist name: 'B'\nContent:\n" + cento(0), "B"},
      // Numbers before the content line and unreadable lines after it are
      // skipped; "+7" and "007" count.
      {"5\nSetlist name: 'N'\n6\nContent:\n-1\n1 2\n70000\nword\n+0\n007\n" + cento(0).substr(4),
       "N"},
  };
  for (const auto& c : casi) {
    auto d = leggi_descrizione(c.stampato);
    ASSERT_TRUE(d.ok()) << c.stampato << d.error();
    EXPECT_EQ(d->nome, c.nome);
    ASSERT_EQ(d->voci.size(), 100u);
  }
  // substr(4) drops "0\n1\n" and leaves 98 numbers, so "+0" and "007" bring the count back to 100.
  // They take the first two places as 0 and 7, and the next entry is 2.
  auto d = leggi_descrizione("Setlist name: 'N'\nContent:\n+0\n007\n" + cento(0).substr(4));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->voci[0], 0);
  EXPECT_EQ(d->voci[1], 7);
  EXPECT_EQ(d->voci[2], 2);
}

TEST(LeggiDescrizione, NoNameOrWrongCount) {
  auto senza_nome = leggi_descrizione("Content:\n" + cento(0));
  ASSERT_FALSE(senza_nome.ok());
  // The error quotes the end of what was printed, its last eight lines: 92 to 99.
  EXPECT_EQ(senza_nome.error(),
            "the Narv tool did not describe the Set List. It printed:\n"
            "92\n93\n94\n95\n96\n97\n98\n99");
  // One too few and one too many: either count is an error, and the list is neither padded nor cut
  // to 100.
  for (int quante : {99, 101}) {
    std::string s = "Setlist name: 'X'\nContent:\n";
    for (int i = 0; i < quante; ++i) s += "1\n";
    auto r = leggi_descrizione(s);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("the Narv tool listed " + std::to_string(quante) +
                                      " entries for this Set List instead of 100: there is no "
                                      "guessing which ones are missing.\n"));
  }
}

TEST(PercorsoNumeri, ExtensionReplaced) {
  // The arguments after the path are the list and the process number. Only the last extension
  // goes, so the "4120" already in the file name stays; a path without an extension just gets the
  // suffix added.
  EXPECT_EQ(percorso_numeri("/l/lavoro.4120.setlists", 3, 4120), "/l/lavoro.4120.lista3.4120.txt");
  EXPECT_EQ(percorso_numeri("/l/lavoro", 9, 7), "/l/lavoro.lista9.7.txt");
  std::string t;
  numeri_per_trivo({0, 12, 499}, t);
  // One number to a line, with a newline after the last one too.
  EXPECT_EQ(t, "0\n12\n499\n");
}

class FileListe : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (s_.work() / "lavoro.1.setlists").string();
    // liste_ stays in memory as the reference for what was on disk before the tool ran, so it must
    // get the same changes as the file.
    liste_ = testing_trivo::default_setlists();
    testing_trivo::set_list_name(liste_, 9, "A Longer Name");
    std::array<uint16_t, 100> e{};
    // List 2 holds 0, 3, 6 and so on up to 99 * 3 = 297, so an entry's value tells its position.
    for (size_t i = 0; i < 100; ++i) e[i] = static_cast<uint16_t>(i * 3);
    testing_trivo::set_list_entries(liste_, 2, e);
    testing_trivo::write_bytes(file_, liste_);
  }
  // Reads from disk again at each call, so the result shows what the last run left. The file must
  // exist.
  testing_trivo::Bytes file() const { return *testing_trivo::read_bytes(file_); }
  std::string tool() const { return s_.tool().string(); }

  StandinFolder s_;
  std::string file_;
  testing_trivo::Bytes liste_;
};

TEST_F(FileListe, DescribeReadsNameAndEntries) {
  auto d = descrivi_lista(tool(), file_, 2);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->nome, "Set List 2");
  // The last entry, 99 * 3, shows that all the lines were read and kept in order.
  EXPECT_EQ(d->voci[99], 297);
  EXPECT_THAT(s_.runs(),
              ::testing::ElementsAre(::testing::ElementsAre("describe_setlist", file_, "2")));
}

// What the tool prints has to pass the same checks as in leggi_descrizione, and the error begins
// with the same words.
TEST_F(FileListe, DescribeFailures) {
  struct {
    const char* guasti;
    std::string inizio;
  } casi[] = {
      {"describe_no_name", "the Narv tool did not describe the Set List. It printed:\n"},
      {"describe_count=99", "the Narv tool listed 99 entries"},
      {"describe_count=101", "the Narv tool listed 101 entries"},
  };
  for (const auto& c : casi) {
    s_.set_faults(c.guasti);
    auto d = descrivi_lista(tool(), file_, 2);
    ASSERT_FALSE(d.ok()) << c.guasti;
    EXPECT_THAT(d.error(), StartsWith(c.inizio));
  }
}

TEST_F(FileListe, RenameZeroesWhatIsLeftOfTheOldName) {
  ASSERT_TRUE(rinomina_lista(tool(), file_, 9, "Encore").ok());
  auto dopo = file();
  // Names take 16 bytes each and list 9 starts at 9 * 16 = 144. "A Longer Name" has 13 characters
  // and "Encore" 6, so without the zeroing the tail of the old name would stay in the field.
  EXPECT_EQ(std::string(dopo.begin() + 144, dopo.begin() + 160),
            std::string("Encore") + std::string(10, '\0'));
  // Nothing outside the field moved.
  for (size_t i = 0; i < dopo.size(); ++i) {
    if (i < 144 || i >= 160) {
      ASSERT_EQ(dopo[i], liste_[i]) << i;
    }
  }
  // A name of exactly 16 characters fills the field and leaves no room for a zero at the end;
  // reading it back must stop at the field's edge.
  ASSERT_TRUE(rinomina_lista(tool(), file_, 1, "Sixteen chars ok").ok());
  EXPECT_EQ(testing_trivo::list_name(file(), 1), "Sixteen chars ok");
}

TEST_F(FileListe, RenameRefusesNamesBeforeRunning) {
  struct {
    std::string nome;
    std::string errore;
  } casi[] = {
      {"Seventeen chars!!", "“Seventeen chars!!” is 17 characters: a Set List name holds 16."},
      {"Café", "“Café” has characters the instrument cannot store."},
      // Sixteen two-byte characters: within the length, not storable.
      {std::string(16 * 2, '\0'), ""},
  };
  // Becomes sixteen "é", 32 bytes in UTF-8. The length is counted in characters, so the name
  // passes that check and is refused for what it contains; a count in bytes would give the other
  // error.
  casi[2].nome.clear();
  for (int i = 0; i < 16; ++i) casi[2].nome += "é";
  casi[2].errore = "“" + casi[2].nome + "” has characters the instrument cannot store.";
  for (const auto& c : casi) {
    auto r = rinomina_lista(tool(), file_, 3, c.nome);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.errore);
  }
  // No run on record and an unchanged file: the refusals come before any work.
  EXPECT_THAT(s_.runs(), IsEmpty());
  EXPECT_EQ(file(), liste_);
}

TEST_F(FileListe, RenameThatDoesNotTake) {
  s_.set_faults("edit_ignored");
  // The tool left the old name; zeroing past the new name's length cut it.
  auto r = rinomina_lista(tool(), file_, 3, "Live  ");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "the name did not take: “Live  ” was asked for, and reading it back gives “Set Li”. "
            "Nothing was sent to the instrument.");
}

TEST_F(FileListe, RenameOnAShortFile) {
  // The name of list 9 ends at byte 160, so 159 is short by a single byte.
  liste_.resize(159);
  testing_trivo::write_bytes(file_, liste_);
  // The stand-in refuses a short file but, like TRIVO, its exit status is
  // not what decides.
  auto r = rinomina_lista(tool(), file_, 9, "X");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the Set List file is too short to hold the names");
}

TEST_F(FileListe, ListsOutsideOneToNineAreRefusedBeforeTheFileIsTouched) {
  // The values just outside the range on either side.
  for (uint8_t lista : {uint8_t{0}, uint8_t{10}}) {
    auto r = rinomina_lista(tool(), file_, lista, "X");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Set List " + std::to_string(lista) +
                             " does not exist: the instrument has Set Lists 1 to 9. Nothing was "
                             "sent to the instrument.");
  }
  EXPECT_EQ(file(), liste_);
  EXPECT_THAT(s_.runs(), IsEmpty());
}

TEST_F(FileListe, ReplaceWritesTheEntriesAndRemovesTheNumbersFile) {
  auto voci = voci_da(400);
  ASSERT_TRUE(sostituisci_lista(tool(), file_, 5, voci).ok());
  EXPECT_THAT(testing_trivo::list_entries(file(), 5), ElementsAreArray(voci));
  auto runs = s_.runs();
  // One run makes the replacement, the other reads the list back to compare it.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][0], "replace_setlist");
  // The name carries the number of the process that calls the function, here the test itself, so
  // getpid() foretells it.
  EXPECT_EQ(runs[0][3], percorso_numeri(file_, 5, ::getpid()).string());
  // The path comes from the recorded arguments, so this checks the very file the tool was given.
  EXPECT_FALSE(std::filesystem::exists(runs[0][3]));
}

// The numbers file is written by name beside the Set List file: whatever
// someone put at that name is passed over, never followed, waited on,
// written or removed, and the list is replaced all the same.
TEST_F(FileListe, ATakenNumbersFileNameIsPassedOver) {
  const std::filesystem::path cartella = std::filesystem::path(file_).parent_path();
  const std::filesystem::path fuori = s_.work().parent_path() / "fuori";
  std::filesystem::create_directories(fuori);
  const std::filesystem::path nome = percorso_numeri(file_, 5, ::getpid());
  int k = 0;
  for (const ql::prova::Piantato& piantato : ql::prova::piantati()) {
    SCOPED_TRACE(piantato.cosa);
    // Clears the previous round's object before planting the next one, and puts the original lists
    // back so that no round profits from an earlier edit.
    std::filesystem::remove_all(nome);
    testing_trivo::write_bytes(file_, liste_);
    // k++ gives each planted object a target of its own in the outside folder, so rounds do not
    // share one.
    piantato.metti(nome, fuori / ("altrui" + std::to_string(k++)));
    // Taken after planting, so that only what the replacement does can make a difference. A write
    // that followed a link out of the work folder would show here.
    const auto prima_fuori = ql::prova::fotografa(fuori);
    auto prima = ql::prova::fotografa(cartella);
    // The Set List file is meant to change, so it is left out of both snapshots; everything else
    // must match, the planted object and the absence of new files included.
    prima.erase(std::filesystem::path(file_).filename().string());

    // k has already gone up, so the first round writes 301 to 400. Each round asks for different
    // numbers, and they stay within 499 while k is at most 100.
    const auto voci = voci_da(static_cast<uint16_t>(300 + k));
    ql::prova::LettoreTubo lettore;
    auto r = ql::prova::entro(
        kMolto, [&] { return sostituisci_lista(tool(), file_, 5, voci); },
        [&] { lettore.apri(nome); });
    ASSERT_TRUE(r.has_value()) << "the replacement waited on " << piantato.cosa;
    ASSERT_TRUE(r->ok()) << r->error();
    EXPECT_THAT(testing_trivo::list_entries(file(), 5), ElementsAreArray(voci));
    auto dopo = ql::prova::fotografa(cartella);
    dopo.erase(std::filesystem::path(file_).filename().string());
    EXPECT_EQ(dopo, prima);
    EXPECT_EQ(ql::prova::fotografa(fuori), prima_fuori);
  }
}

TEST_F(FileListe, ReplaceRefusals) {
  auto troppe = voci_da(0);
  // A single entry one past the limit, in the middle of the list, is enough to refuse the whole
  // list.
  troppe[57] = 500;
  struct {
    std::vector<uint16_t> voci;
    std::string errore;
  } casi[] = {
      {std::vector<uint16_t>(99, 1),
       "a Set List is written 100 entries at a time, and there are 99."},
      {troppe, "P500 cannot go in a Set List: the highest a Set List entry reaches is P499."},
  };
  for (const auto& c : casi) {
    auto r = sostituisci_lista(tool(), file_, 5, c.voci);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.errore);
  }
  EXPECT_THAT(s_.runs(), IsEmpty());
  EXPECT_EQ(file(), liste_);
}

TEST_F(FileListe, ReplaceThatDoesNotTakeCountsTheDifferences) {
  s_.set_faults("edit_ignored");
  auto voci = voci_da(0);  // list 2 holds 0, 3, 6, ...: equal where i*3 == i, at 0 only
  auto r = sostituisci_lista(tool(), file_, 2, voci);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Set List 2 did not take: 99 of the 100 entries read back different from what I "
            "asked. Nothing was sent to the instrument.");
  // The numbers file has to go after a failed replacement as well as after a good one.
  EXPECT_FALSE(std::filesystem::exists(percorso_numeri(file_, 2, ::getpid())));
}

TEST_F(FileListe, ATaskThatHangsIsKilledAtTheLimit) {
  s_.set_faults("hang");
  // The limit is passed explicitly here, and the error text repeats it in seconds.
  auto r = descrivi_lista(tool(), file_, 2, 1s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The Narv tool did not finish within 1 seconds while working on the Set List file. "
            "Nothing was sent to the instrument.");
}

TEST_F(FileListe, MissingToolDidNotStart) {
  // A failed launch has its own message, separate from the errors about what the tool printed.
  auto r = esegui_semplice((s_.root() / "none").string(), {"describe_setlist"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The Narv tool did not start: No such file or directory (os error 2)");
}

TEST_F(FileListe, AnErrorExitStillGivesItsText) {
  // The tool prints its description and then exits with 5. The text decides, so the description is
  // still accepted.
  s_.set_faults("exit_code=5");
  auto d = descrivi_lista(tool(), file_, 1);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->nome, "Set List 1");
}

}  // namespace
}  // namespace ql::trivo
