#include "setlists/strumento.h"

#include <cctype>
#include <functional>

#include "library/liste.h"
#include "setlists/impronta.h"
#include "setlists/test/prova_liste.h"
#include "setlists/ricerche.h"

namespace ql::setlists {
namespace {

using prova::argomenti_scrittura;
using prova::descritte;
using prova::nomina;
using prova::ProvaListe;
using ql::prova::programma;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Json = nlohmann::json;
namespace tt = testing_trivo;

class Strumento : public ProvaListe {
 protected:
  // Takes the first three named slots and the first unnamed one from slot 10 up, which keeps them
  // apart from the low slots that tests name by number, such as 0 and 1. Slot 1 must bear a name
  // because the plan shows it for never-set and emptied positions.
  void SetUp() override {
    ProvaListe::SetUp();
    banco_ = banco_emulatore();
    for (const auto& [slot, p] : banco_) {
      if (slot < 10) continue;
      if (!ha_nome(p)) {
        if (!vuoto_) vuoto_ = slot;
      } else if (nominati_.size() < 3) {
        nominati_.push_back(slot);
      }
    }
    ASSERT_TRUE(vuoto_.has_value());
    ASSERT_EQ(nominati_.size(), 3u);
    ASSERT_TRUE(ha_nome(banco_.at(1)));
  }

  // Looks in the bank as copied by SetUp, so the answer stays the same after modifica_lavoro has
  // put another program in a slot.
  std::string nome(uint16_t slot) const { return core::name_of(banco_.at(slot)); }
  uint16_t a() const { return nominati_[0]; }
  uint16_t b() const { return nominati_[1]; }
  uint16_t c() const { return nominati_[2]; }

  // Verbs TRIVO ran since the start, first argument of each run.
  std::vector<std::string> verbi() const {
    // A run without arguments still gives an item, an empty string, so positions counted from the
    // end of the result match the runs.
    std::vector<std::string> out;
    for (const auto& r : trivo_.runs()) out.push_back(r.empty() ? "" : r[0]);
    return out;
  }

  // The three Set List records of the unit.
  std::vector<std::string> record() const {
    // Callers index the result, so the order counts: the unit's own lists, the record of the
    // instrument's lists, the fingerprint.
    return {testo_unita("setlists.txt"), testo_unita("setlists-strumento.txt"),
            testo_unita("setlists-strumento.sha")};
  }

  // The instrument's default lists, list 3 holding sound a at position 11,
  // its other entries never set, as this program has read them.
  void liste_di_fabbrica_lette() {
    // Element 0 of the hundred is not a position, so element 10 is the one labelled L3:10, which
    // the list commands reach with indice 9.
    auto liste = tt::default_setlists();
    auto e = mai_impostate();
    e[10] = a();
    tt::set_list_entries(liste, 3, e);
    sullo_strumento(liste);
    prepara_come_letto();
  }

  // Read the instrument's default lists, then: list 2 renamed, list 3 given
  // two sounds and one position emptied, list 4 holding a sound no slot has
  // any more, list 5 a name of 17 characters, list 6 one of 16.
  Json prepara_piano() {
    // The read has to come before the edits, because it replaces the unit's lists and would undo
    // them. Against the factory state this gives changes in lists 2, 3 and 6 and stops lists 4 and
    // 5, the numbers that the plan and write tests count on.
    liste_di_fabbrica_lette();
    ok("liste_dallo_strumento");
    ok("lista_nome", {{"numero", 2}, {"nome", "Encore"}});
    ok("lista_metti", {{"numero", 3}, {"indice", 0}, {"slot", {a(), b()}}});
    ok("lista_togli", {{"numero", 3}, {"indice", 9}});
    // Gone has to sit in slot c while lista_metti takes the sound from there; Other then replaces
    // it, which leaves the entry of list 4 with a sound that no slot holds.
    modifica_lavoro(c(), programma("Gone", 77));
    ok("lista_metti", {{"numero", 4}, {"indice", 0}, {"slot", {c()}}});
    modifica_lavoro(c(), programma("Other", 78));
    ok("lista_nome", {{"numero", 5}, {"nome", "Seventeen chars!!"}});
    ok("lista_nome", {{"numero", 6}, {"nome", "Sixteen chars!!!"}});
    return ok("liste_piano");
  }

  app::Banco banco_;
  std::vector<uint16_t> nominati_;
  std::optional<uint16_t> vuoto_;
};

TEST_F(Strumento, ReadingMakesTheInstrumentsListsTheUnitsOwn) {
  ok("leggi");
  ASSERT_NE(*p_.stato().collegamento.blocca(), nullptr);
  auto liste = tt::default_setlists();
  nomina(liste, 1, "Live Set");
  auto e = mai_impostate();
  // Covers the ways a number can read: 0 is a real slot, the unnamed slot and 500 become empty
  // positions, the same sound may stand twice, and a never-set 1 reads as the sound of slot 1. The
  // 7 in element 0 shows up in no position.
  e[0] = 7;
  e[1] = 0;
  e[2] = a();
  e[3] = *vuoto_;
  e[4] = 500;
  e[5] = a();
  tt::set_list_entries(liste, 1, e);
  // The control byte, the two bytes beyond ASCII and the outer spaces are all dropped on reading,
  // which leaves Caf.
  nomina(liste, 2, "\x01 Caf\xC3\xA9 ");
  sullo_strumento(liste);

  auto v = ok("liste_dallo_strumento");
  // The link that leggi left in place is gone once the TRIVO command has run.
  EXPECT_EQ(*p_.stato().collegamento.blocca(), nullptr);
  EXPECT_EQ(v["mai_lette"], false);
  auto l1 = v["liste"][0];
  EXPECT_EQ(l1["nome"], "Live Set");
  EXPECT_EQ(l1["voci"][0]["programma"], "P000");
  EXPECT_EQ(l1["voci"][0]["nome"], nome(0));
  EXPECT_EQ(l1["voci"][1]["slot"], a());
  EXPECT_EQ(l1["voci"][1]["nome"], nome(a()));
  EXPECT_TRUE(l1["voci"][2].is_null());
  EXPECT_TRUE(l1["voci"][3].is_null());
  EXPECT_EQ(l1["voci"][4]["slot"], a());
  EXPECT_EQ(l1["voci"][4]["etichetta"], "L1:05");
  EXPECT_EQ(l1["voci"][5]["slot"], 1);
  // 99 positions less the two that read as empty leave 97; the first free one is index 2, which
  // names the unnamed slot.
  EXPECT_EQ(l1["quante"], 97);
  EXPECT_EQ(l1["prima_libera"], 2);
  EXPECT_EQ(v["liste"][1]["nome"], "Caf");
  // An untouched list counts as full, since its 99 entries all read as slot 1, and yet its first
  // free position is 0: with no empty position left, one that reads as slot 1 counts as free.
  EXPECT_EQ(v["liste"][8]["quante"], 99);
  EXPECT_EQ(v["liste"][8]["prima_libera"], 0);

  auto r = record();
  EXPECT_THAT(r[0], StartsWith("quiverel-setlists 2\nlist 1 Live Set\n  0 "));
  EXPECT_EQ(r[1], r[0]);
  // The fingerprint is taken over the numbers as the instrument holds them, with 500 and the
  // unnamed slot still in place, and not over the unit's lists, where those two positions are
  // empty.
  EXPECT_EQ(r[2], impronta_liste(descritte(liste)));
  EXPECT_THAT(in_setlists(), IsEmpty());
  // One download fetches all the lists, then each of the nine is described on its own.
  EXPECT_THAT(verbi(), ElementsAre("download_all_setlists", "describe_setlist", "describe_setlist",
                                   "describe_setlist", "describe_setlist", "describe_setlist",
                                   "describe_setlist", "describe_setlist", "describe_setlist",
                                   "describe_setlist"));
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array());

  // Once more, with nothing changed: the same three files.
  ok("liste_dallo_strumento");
  EXPECT_EQ(record(), r);
}

TEST_F(Strumento, RefusalsBeforeTrivoRuns) {
  prepara_come_letto();
  struct {
    std::function<void()> prepara;
    std::string errore;
  } casi[] = {
      {[&] { *p_.stato().versione_scheda.blocca() = app::VersioneScheda::non_chiesta(); },
       "Still asking this Quiverel which firmware it is running."},
      {[&] { *p_.stato().versione_scheda.blocca() = app::VersioneScheda::nessuna(); },
       "This firmware is older than 1.1.5, the oldest one this app supports, so it cannot read or "
       "write Set Lists. Update it from Instrument \xE2\x86\x92 Firmware Update\xE2\x80\xA6"},
      {[&] { p_.app().imposta_cartella_risorse(trivo_.work()); },
       "Cannot find the Narv tool, which is the only thing that knows the Set List format. It "
       "should be next to this application."},
      {[&] { *p_.stato().uid_scheda.blocca() = ""; },
       "read the instrument first, so we know which unit this is"},
  };
  // Each case is tried with all three commands, so a condition checked by one and forgotten by
  // another would show. The fingerprints x and y are made up: the refusal has to come before they
  // are compared with a plan.
  for (const auto& c : casi) {
    for (const auto& [comando, args] : std::vector<std::pair<std::string, Json>>{
             {"liste_dallo_strumento", Json::object()},
             {"liste_piano", Json::object()},
             {"liste_scrivi", {{"impronta", "x"}, {"impronta_piano", "y"}}}}) {
      SCOPED_TRACE(comando + ": " + c.errore);
      *p_.stato().versione_scheda.blocca() = app::VersioneScheda::nota("0.9.0");
      p_.app().imposta_cartella_risorse(trivo_.root());
      *p_.stato().uid_scheda.blocca() = std::string(kUid);
      // Has to follow the resets above, which undo what the earlier case changed; the other way
      // round they would wipe out the condition under test.
      c.prepara();
      auto r = chiama(comando, args);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.errore);
    }
  }
  EXPECT_THAT(trivo_.runs(), IsEmpty());
  EXPECT_FALSE(esiste("setlists.txt"));
}

TEST_F(Strumento, AFailedDownloadOrDescriptionKeepsNothing) {
  prepara_come_letto();
  struct {
    const char* guasto;
    std::string inizio;
  } casi[] = {
      {"short_file=100", "the Set List file came out 100 bytes instead of 2000: not kept"},
      {"describe_count=99", "the Narv tool listed 99 entries for this Set List instead of 100"},
  };
  for (const auto& c : casi) {
    // The second case passes only if its fault takes the place of the first: with the file still
    // short, the download would fail before any description.
    trivo_.set_faults(c.guasto);
    auto r = chiama("liste_dallo_strumento");
    ASSERT_FALSE(r.ok()) << c.guasto;
    EXPECT_THAT(r.error(), StartsWith(c.inizio));
    // The first reading failed, so the unit must have neither lists nor a fingerprint, and the
    // downloaded file must not stay behind in the setlists folder.
    EXPECT_FALSE(esiste("setlists.txt"));
    EXPECT_FALSE(esiste("setlists-strumento.sha"));
    EXPECT_THAT(in_setlists(), IsEmpty());
  }
}

TEST_F(Strumento, PlanSortsListsIntoChangedUnchangedAndStopped) {
  auto piano = prepara_piano();
  // In voci, slot is the position in the list counted from 1, while prima and dopo are slots of
  // the bank. Position 10 goes from sound a to 1 because an empty position is written as slot 1,
  // and it is the one counted in svuotate.
  const Json atteso_3 = {{"numero", 3},
                         {"nome_prima", "Set List 3"},
                         {"nome_dopo", "Set List 3"},
                         {"nome_cambia", false},
                         {"voci",
                          {{{"slot", 1},
                            {"etichetta", "L3:01"},
                            {"prima", 1},
                            {"dopo", a()},
                            {"nome_prima", nome(1)},
                            {"nome_dopo", nome(a())}},
                           {{"slot", 2},
                            {"etichetta", "L3:02"},
                            {"prima", 1},
                            {"dopo", b()},
                            {"nome_prima", nome(1)},
                            {"nome_dopo", nome(b())}},
                           {{"slot", 10},
                            {"etichetta", "L3:10"},
                            {"prima", a()},
                            {"dopo", 1},
                            {"nome_prima", nome(a())},
                            {"nome_dopo", nome(1)}}}},
                         {"svuotate", 1},
                         {"dal_pannello", Json::array()}};
  ASSERT_EQ(piano["cambi"].size(), 3u) << piano.dump(1);
  EXPECT_EQ(piano["cambi"][0], (Json{{"numero", 2},
                                     {"nome_prima", "Set List 2"},
                                     {"nome_dopo", "Encore"},
                                     {"nome_cambia", true},
                                     {"voci", Json::array()},
                                     {"svuotate", 0},
                                     {"dal_pannello", Json::array()}}));
  EXPECT_EQ(piano["cambi"][1], atteso_3);
  EXPECT_EQ(piano["cambi"][2]["numero"], 6);
  EXPECT_EQ(piano["cambi"][2]["nome_dopo"], "Sixteen chars!!!");
  // Nine lists less three changed and two stopped leave lists 1, 7, 8 and 9.
  EXPECT_EQ(piano["invariate"], 4);
  EXPECT_EQ(piano["ferme"],
            (Json{{{"numero", 4},
                   {"nome", "Set List 4"},
                   {"perche",
                    {"L4:01 holds \xE2\x80\x9C"
                     "Gone"
                     "\xE2\x80\x9D, and that sound is not in any slot of this library. Put it back "
                     "in a slot, or take that entry out."}}},
                  {{"numero", 5},
                   {"nome", "Seventeen chars!!"},
                   {"perche", {"the name of Set List 5 is 17 characters: 16 is the limit."}}}}));
  EXPECT_EQ(piano["impronta"], impronta_liste(descritte(sullo_strumento())));
  EXPECT_EQ(piano["toccate_dal_pannello"], false);
  EXPECT_THAT(in_setlists(), IsEmpty());

  // Writes the stored fingerprint again with a line end after it, which must not make it count as
  // different. Only the later change of list 9 on the instrument may turn toccate_dal_pannello
  // true.
  ASSERT_TRUE(tt::write_text(file_unita("setlists-strumento.sha"),
                             piano["impronta"].get<std::string>() + "\n"));
  EXPECT_EQ(ok("liste_piano")["toccate_dal_pannello"], false);
  auto liste = sullo_strumento();
  nomina(liste, 9, "Changed here");
  sullo_strumento(liste);
  EXPECT_EQ(ok("liste_piano")["toccate_dal_pannello"], true);
}

// Names are compared cleaned; every entry without a slot gives its own
// reason, before the name's.
TEST_F(Strumento, PlanReasonsComeInPositionOrderAndNamesCompareCleaned) {
  prepara_come_letto();
  ok("liste_dallo_strumento");
  auto unita = libreria();
  // The lists are edited in the library directly, because lista_metti takes a sound from a slot
  // and these entries need one that no slot holds. Indexes count from 0: liste[7].voci[3] is
  // reported as L8:04 and voci[40] as L8:41.
  auto liste = library::carica_liste(unita).value();
  liste[6].nome = "Set List 7\x01\x7F";
  const library::Impronta nessuno = impronta_del_suono(programma("Nowhere", 99));
  liste[7].nome = "A name of twenty ch.";
  liste[7].voci[3] = library::VoceLista{"", nessuno};
  liste[7].voci[40] = library::VoceLista{"Lost", nessuno};
  ASSERT_TRUE(library::salva_liste(liste, unita).ok());
  auto piano = ok("liste_piano");
  // List 7 counts as unchanged, since its two extra control bytes vanish in the cleaning. List 8
  // is stopped and so is missing from cambi, although its name differs too.
  EXPECT_EQ(piano["invariate"], 8);
  EXPECT_EQ(piano["cambi"], Json::array());
  ASSERT_EQ(piano["ferme"].size(), 1u);
  EXPECT_EQ(piano["ferme"][0]["numero"], 8);
  EXPECT_EQ(piano["ferme"][0]["perche"],
            (Json{"L8:04 holds \xE2\x80\x9Cno name\xE2\x80\x9D, and that sound is not in any slot "
                  "of this library. Put it back in a slot, or take that entry out.",
                  "L8:41 holds \xE2\x80\x9CLost\xE2\x80\x9D, and that sound is not in any slot of "
                  "this library. Put it back in a slot, or take that entry out.",
                  "the name of Set List 8 is 20 characters: 16 is the limit."}));
}

TEST_F(Strumento, WriteSendsTheChangesReadsThemBackAndRecordsWhatTheInstrumentHolds) {
  auto piano = prepara_piano();
  const std::string strumento_prima = testo_unita("setlists-strumento.txt");
  auto r = ok("liste_scrivi", argomenti_scrittura(piano));
  // The three lists are 2, 3 and 6, the three entries are positions 1, 2 and 10 of list 3, and the
  // two names are those of lists 2 and 6. An emptied position counts as an entry written.
  EXPECT_EQ(r, (Json{{"liste_scritte", 3},
                     {"voci_scritte", 3},
                     {"nomi_scritti", 2},
                     {"ferme", {4, 5}},
                     {"non_confermate", nullptr}}));

  // A name alone is renamed, numbers alone replaced; every edit is checked
  // on the file before the one upload, then everything is read back.
  auto corse = verbi();
  // The last 17 runs are 7 for the write and 10 for reading back: three edits with a description
  // each, one upload, then a download and nine descriptions. With fewer runs the iterators below
  // would start before the vector.
  ASSERT_GE(corse.size(), 17u);
  std::vector<std::string> scrittura(corse.end() - 17, corse.end() - 10);
  EXPECT_THAT(scrittura, ElementsAre("rename_setlist", "describe_setlist", "replace_setlist",
                                     "describe_setlist", "rename_setlist", "describe_setlist",
                                     "upload_all_setlists"));
  EXPECT_EQ(corse[corse.size() - 10], "download_all_setlists");

  auto ora = sullo_strumento();
  EXPECT_EQ(tt::list_name(ora, 2), "Encore");
  EXPECT_EQ(tt::list_name(ora, 6), "Sixteen chars!!!");
  // Stopped lists stay untouched on the instrument: list 5 keeps its old name and list 4 its
  // never-set entries.
  EXPECT_EQ(tt::list_name(ora, 5), "Set List 5");
  auto e3 = tt::list_entries(ora, 3);
  EXPECT_EQ(e3[1], a());
  EXPECT_EQ(e3[2], b());
  EXPECT_EQ(e3[10], 1);
  EXPECT_EQ(tt::list_entries(ora, 4), mai_impostate());
  // The stored fingerprint is that of the lists after the write, so the plan drawn below does not
  // take the program's own changes for changes made on the panel.
  EXPECT_EQ(testo_unita("setlists-strumento.sha"), impronta_liste(descritte(ora)));
  EXPECT_THAT(in_setlists(), IsEmpty());

  // The stopped lists keep their earlier record, so they stay to be written;
  // the written ones are recorded as sent.
  auto unita = libreria();
  auto record = library::carica_liste_da(unita, library::kFileListeStrumento).value();
  auto prima = library::leggi_liste(strumento_prima);
  auto nostre = library::carica_liste(unita).value();
  // Indexes count from 0, so record[3] and record[4] are the stopped lists 4 and 5, and record[1]
  // and record[2] the written lists 2 and 3.
  EXPECT_EQ(record[3], prima[3]);
  EXPECT_EQ(record[4], prima[4]);
  EXPECT_EQ(record[1], nostre[1]);
  EXPECT_EQ(record[2], nostre[2]);
  EXPECT_EQ(ok("liste_da_scrivere"), Json::array({4, 5}));

  auto dopo = ok("liste_piano");
  EXPECT_EQ(dopo["toccate_dal_pannello"], false);
  EXPECT_EQ(dopo["cambi"], Json::array());
  EXPECT_EQ(dopo["ferme"].size(), 2u);
}

TEST_F(Strumento, WriteRefusesAnotherPlanAndSendsNothing) {
  auto piano = prepara_piano();
  const auto prima = record();
  std::string impronta = piano["impronta"];
  // Changes only the letter case of the fingerprint and leaves impronta_piano as it was, so the
  // refusal shows that the comparison is exact and that one wrong fingerprint is enough.
  for (char& ch : impronta) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto r =
      chiama("liste_scrivi", {{"impronta", impronta}, {"impronta_piano", piano["impronta_piano"]}});
  ASSERT_FALSE(r.ok());
  // The write draws up its own plan before refusing, and so can name the lists it would change
  // now. Stopped lists 4 and 5 are not among them.
  EXPECT_EQ(r.error(),
            "The Set Lists on this Quiverel changed since the plan above was drawn up. Nothing was "
            "written. Look at it again.\nNow the write would change L2, L3, L6.");
  EXPECT_EQ(record(), prima);
  EXPECT_THAT(verbi(), ::testing::Not(::testing::Contains("upload_all_setlists")));
  EXPECT_THAT(in_setlists(), IsEmpty());
}

TEST_F(Strumento, WriteWithNothingChangedSendsNothing) {
  prepara_come_letto();
  ok("liste_dallo_strumento");
  const size_t corse = trivo_.runs().size();
  auto piano = ok("liste_piano");
  auto r = ok("liste_scrivi", argomenti_scrittura(piano));
  // With no change to send the write ends after its own plan: an upload would show among the
  // verbs, and a read-back would add ten runs to the twenty counted below.
  EXPECT_EQ(r, (Json{{"liste_scritte", 0},
                     {"voci_scritte", 0},
                     {"nomi_scritti", 0},
                     {"ferme", Json::array()},
                     {"non_confermate", nullptr}}));
  EXPECT_EQ(trivo_.runs().size(), corse + 20);  // two plans: a download and nine descriptions each
  EXPECT_THAT(verbi(), ::testing::Not(::testing::Contains("upload_all_setlists")));
}

// What counts as pending is what the plan would write: on a factory
// instrument, whose never-set entries read as slot 001, an entry taken out
// or a name the instrument cannot hold differently changes nothing there.
TEST_F(Strumento, PendingListsAreThoseThePlanWouldWrite) {
  liste_di_fabbrica_lette();
  struct {
    const char* nome;
    std::vector<std::pair<std::string, Json>> modifiche;
    Json attese;
  } casi[] = {
      {"an entry taken out where the instrument holds its empty value",
       {{"lista_togli", {{"numero", 1}, {"indice", 0}}}},
       Json::array()},
      {"a name equal to the instrument's once cleaned",
       {{"lista_nome", {{"numero", 2}, {"nome", "Set List 2\xC3\xA9"}}}},
       Json::array()},
      {"an entry taken out where the instrument holds a sound",
       {{"lista_togli", {{"numero", 3}, {"indice", 9}}}},
       Json::array({3})},
      {"slot 001 put where the instrument holds it",
       {{"lista_togli", {{"numero", 1}, {"indice", 0}}},
        {"lista_metti", {{"numero", 1}, {"indice", 0}, {"slot", {1}}}}},
       Json::array()},
      {"another sound, and another name",
       {{"lista_metti", {{"numero", 4}, {"indice", 0}, {"slot", {b()}}}},
        {"lista_nome", {{"numero", 5}, {"nome", "Encore"}}}},
       Json::array({4, 5})},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Reading again replaces the unit's lists, so the edits of one case do not carry over into the
    // next.
    ok("liste_dallo_strumento");
    for (const auto& [comando, args] : c.modifiche) ok(comando, args);
    EXPECT_EQ(ok("liste_da_scrivere"), c.attese);
    Json da_scrivere = Json::array();
    auto piano = ok("liste_piano");
    // The answer of liste_da_scrivere and the changes of the plan are held against the same
    // expected numbers. No case here stops a list, so cambi is enough; a stopped list stays
    // pending as well.
    for (const auto& cambiata : piano["cambi"]) da_scrivere.push_back(cambiata["numero"]);
    EXPECT_EQ(da_scrivere, c.attese) << piano.dump(1);
  }
}

// A write that fails anywhere leaves the record of the instrument's lists
// as it was, so the next plan still measures against the last known state.
TEST_F(Strumento, AFailedWriteRecordsNothing) {
  // The faults strike at three stages: an edit on the file, the read-back after the upload, and
  // the upload itself. The order counts, because verbi also holds the runs of earlier cases:
  // edit_ignored, which must show no upload, has to come first.
  struct {
    const char* guasto;
    std::string inizio;
    bool spedito;
  } casi[] = {
      {"edit_ignored",
       "the name did not take: \xE2\x80\x9C"
       "Encore\xE2\x80\x9D was asked for",
       false},
      {"upload_ignored",
       "Set List 3 came back with 3 entries different from what was sent. The copy taken before "
       "the update still has the old ones.",
       true},
      {"upload_hang", "TRIVO opened the port but did not finish. It printed:\n", true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.guasto);
    // The preparation runs TRIVO too, so the fault of the previous case must be cleared before it
    // and the new one set only after the plan is drawn.
    trivo_.set_faults("");
    auto piano = prepara_piano();
    const auto prima = record();
    const auto strumento = sullo_strumento();
    trivo_.set_faults(c.guasto);
    auto r = chiama("liste_scrivi", argomenti_scrittura(piano));
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(c.inizio));
    EXPECT_EQ(record(), prima);
    EXPECT_EQ(sullo_strumento(), strumento);
    // spedito says whether an upload was started, not whether it took effect: the instrument's
    // lists stay the same in all three cases.
    EXPECT_EQ(::testing::Matches(::testing::Contains("upload_all_setlists"))(verbi()), c.spedito);
    EXPECT_THAT(in_setlists(), IsEmpty());
    trivo_.set_faults("");
    // All five edited lists are still pending, the two stopped ones included, because the record
    // did not move.
    EXPECT_EQ(ok("liste_da_scrivere"), Json::array({2, 3, 4, 5, 6}));
  }
}

}  // namespace
}  // namespace ql::setlists
