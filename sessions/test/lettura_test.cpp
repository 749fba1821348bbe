/*
 * Reads a whole emulated instrument with "leggi" and checks what each outcome leaves in the shared
 * state, in the progress events and in the library on disk. A test first clears or fills the
 * state, then changes the emulator, the list of ports or the disk, and only then sends the
 * command. A good reading fills both banks and, when it can be filed, ends as a snapshot.
 * "carica_cache" later fills the same banks from that snapshot, without asking the instrument.
 */
#include "sessions/lettura.h"

#include <cerrno>
#include <functional>

#include "device/link.h"
#include "library/manutenzione.h"
#include "sessions/test/prova_sessioni.h"
#include "testing/supporto/disco_rifiuta.h"
#include "working/presenza.h"
#include "working/righe.h"

namespace ql::sessions {
namespace {

using prova::Sessione;

TEST_F(Sessione, FullReadingFillsBanksSendsProgressAndKeepsOneSnapshot) {
  // An earlier snapshot equal to what the instrument holds stands for the
  // new reading, whose own manifest goes.
  const std::string earlier = prepara_come_letto();
  *p_.stato().banco_strumento.blocca() = {};
  *p_.stato().banco_lavoro.blocca() = {};
  *p_.stato().uid_scheda.blocca() = "";
  // The banks and the board's identity were emptied just above, so whatever is found in them
  // afterwards comes from this reading.
  auto r = leggi_ok();
  ASSERT_EQ(r["righe"].size(), 500u);
  ASSERT_TRUE(r["fotografia"].is_string());
  EXPECT_GT(r["letto"].get<std::int64_t>(), 0);

  // Progress goes out after the first slot, then after every eighth, and once more at the end:
  // event 62 is 1 + 62 * 8 = 497, and the last one closes at 500, only three slots later.
  auto ev = avanzamenti("read");
  ASSERT_EQ(ev.size(), 64u);
  EXPECT_EQ(ev[0]["fatte"], 1);
  EXPECT_EQ(ev[1]["fatte"], 9);
  EXPECT_EQ(ev[62]["fatte"], 497);
  EXPECT_EQ(ev[63]["fatte"], 500);
  EXPECT_EQ(ev[63]["totali"], 500);

  app::Stato& st = p_.stato();
  EXPECT_EQ(*st.uid_scheda.blocca(), kUid);
  {
    auto strumento = st.banco_strumento.blocca();
    ASSERT_EQ(strumento->size(), 500u);
    EXPECT_EQ(strumento->at(123), emu_->slot(123));
    // The working bank starts out equal to the instrument's, so a fresh reading has no changes
    // waiting to be written.
    EXPECT_EQ(*strumento, *st.banco_lavoro.blocca());
  }
  EXPECT_TRUE(st.storia.blocca()->undo.empty());
  EXPECT_NE(st.collegamento.blocca()->get(), nullptr);

  EXPECT_EQ(r["fotografia"], earlier);
  EXPECT_TRUE(r["copia_non_tenuta"].is_null());
  EXPECT_EQ(file_in("snapshots").size(), 1u);
}

// Whatever keeps a reading from becoming a backup, the reading stands and
// its answer says why none was kept.
TEST_F(Sessione, AReadingNotKeptAsABackupSaysWhy) {
  const auto registro = [this] { return radice() / "unita.txt"; };
  // Refuses only writes whose parent path contains the given text, so one part of the library
  // fails while the rest still works.
  const auto sotto = [](const char* cartella) {
    return [cartella](library::Operazione o, const library::Percorso& p) {
      return o == library::Operazione::Scrivi &&
             p.parent_path().string().find(cartella) != std::string::npos;
    };
  };
  // prepara runs on a cleared library, rifiuta picks the disk operations that fail with the errno
  // in codice, and perche gives the expected words. A null prepara or rifiuta skips that step.
  // perche is called after the reading, so it builds its paths only then.
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    library::DiscoRifiuta::Scelta rifiuta;
    int codice;
    std::function<std::string()> perche;
  };
  const Caso casi[] = {
      {"a folder in place of the list of instruments",
       [&] { std::filesystem::create_directories(registro()); }, nullptr, 0,
       [&] {
         return "the list of instruments, " + registro().string() +
                ", could not be read: Is a directory (os error 21). Nothing was changed: move "
                "it out of the way, then try again.";
       }},
      {"the list of instruments refused", nullptr,
       library::rifiuta_su(library::Operazione::Leggi, "unita.txt"), EMFILE,
       [&] {
         return "the list of instruments, " + registro().string() +
                ", could not be read: Too many open files (os error 24). Nothing was changed; "
                "try again.";
       }},
      {"a full disk in the object store", nullptr, sotto("/objects/"), ENOSPC,
       [&] {
         return "it could not be written in " + unita_dir().string() +
                ": object store: No space left on device (os error 28)";
       }},
      {"a full disk under the manifest", nullptr, sotto("snapshots"), ENOSPC,
       [&] {
         return "it could not be written in " + unita_dir().string() +
                ": No space left on device (os error 28)";
       }},
      {"a port without a serial number",
       [&] {
         porte_ = {{emu_->port_path(), std::nullopt}};
       },
       nullptr, 0,
       [] {
         return std::string(
             "this Quiverel's USB port reports no serial number this app can tell it by, so "
             "there is no instrument to file it under");
       }},
  };
  library::Disco* const reale = ambiente_.disco;
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // Each case starts without a library, so a folder or file left by the one before cannot change
    // its answer. The port is set again too, since a case may replace it.
    std::filesystem::remove_all(radice());
    porte_ = {{emu_->port_path(), std::string(kUid)}};
    *p_.stato().banco_strumento.blocca() = {};
    *p_.stato().banco_lavoro.blocca() = {};
    if (c.prepara) c.prepara();
    // Lives for one pass of the loop; ambiente_ only points at it and does not own it.
    std::optional<library::DiscoRifiuta> rifiuta;
    if (c.rifiuta) {
      rifiuta.emplace(*reale, c.rifiuta, c.codice);
      ambiente_.disco = &*rifiuta;
    }
    auto r = chiama("leggi");
    // Put back before the checks: a failed ASSERT returns from the test at once, which would leave
    // ambiente_.disco pointing at a destroyed rifiuta.
    ambiente_.disco = reale;
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE((*r)["fotografia"].is_null());
    EXPECT_EQ((*r)["copia_non_tenuta"], c.perche());
    EXPECT_EQ((*r)["righe"].size(), 500u);
    // Failing to file the reading must not undo it: the bank is full although no manifest exists.
    EXPECT_EQ(p_.stato().banco_strumento.blocca()->size(), 500u);
    EXPECT_TRUE(file_in("snapshots").empty());
    // A full disk leaves no temporary file behind, empty or cut short.
    std::vector<std::string> provvisori;
    // The iterator throws on a missing folder, and a reading that is filed nowhere may leave no
    // library at all.
    if (std::filesystem::exists(radice())) {
      for (const auto& v : std::filesystem::recursive_directory_iterator(radice())) {
        if (v.path().extension() == ".tmp") provvisori.push_back(v.path().string());
      }
    }
    EXPECT_EQ(provvisori, std::vector<std::string>());
  }
}

TEST_F(Sessione, AReadingOfAChangedInstrumentIsANewSnapshot) {
  const std::string earlier = prepara_come_letto();
  // One renamed slot out of 500 is enough for the reading to be kept as a snapshot of its own,
  // next to the earlier one.
  emu_->set_slot(3, prova::rinominato(emu_->slot(3), "Changed"));
  auto r = leggi_ok();
  ASSERT_TRUE(r["fotografia"].is_string());
  EXPECT_NE(r["fotografia"], earlier);
  auto manifest = unita_dir() / "snapshots" / (r["fotografia"].get<std::string>() + ".txt");
  EXPECT_TRUE(std::filesystem::exists(manifest)) << manifest;
  EXPECT_EQ(file_in("snapshots").size(), 2u);
}

TEST_F(Sessione, ReadingRefusalsLeaveTheStateAlone) {
  *p_.stato().uid_scheda.blocca() = "OLD";
  // With no port the command stops before it touches the identity, so "OLD" is still there.
  porte_.clear();
  auto none = chiama("leggi");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no Quiverel connected");
  EXPECT_EQ(*p_.stato().uid_scheda.blocca(), "OLD");

  // A port whose serial is not a plain name is read, but filed nowhere.
  porte_ = {{emu_->port_path(), std::string("../evil")}};
  auto r = leggi_ok();
  EXPECT_TRUE(r["fotografia"].is_null());
  EXPECT_EQ(r["righe"].size(), 500u);
  // This reading succeeds, so "OLD" is replaced, but by an empty identity, because the serial
  // cannot be used to file anything.
  EXPECT_EQ(*p_.stato().uid_scheda.blocca(), "");
  EXPECT_FALSE(std::filesystem::exists(radice()));
}

TEST_F(Sessione, ADeviceErrorMidReadingDiscardsTheSlotsAndKeepsTheLink) {
  // The emulator answers for ten slots and then stops. Progress was sent at 1 and 9; the next
  // would be due at 17, which is never reached, hence two events.
  emu_->go_silent_after(10 * prova::kRichiestePerLettura);
  auto r = chiama("leggi");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("did not answer"), std::string::npos) << r.error();
  auto ev = avanzamenti("read");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1]["fatte"], 9);
  // Slots already read go into neither bank: a reading is stored whole or not at all.
  EXPECT_TRUE(p_.stato().banco_strumento.blocca()->empty());
  EXPECT_TRUE(p_.stato().banco_lavoro.blocca()->empty());
  EXPECT_FALSE(std::filesystem::exists(unita_dir() / "snapshots"));
  // A silent instrument is no pulled cable: the link stays for the next command.
  EXPECT_NE(p_.stato().collegamento.blocca()->get(), nullptr);
}

TEST_F(Sessione, AnOpenLinkOnAnotherPortIsReplacedBeforeReading) {
  testing::EmulatorOptions altre;
  // Another seed gives the second emulator other Programs, so slot 1 tells which of the two was
  // read.
  altre.seed = 99;
  auto other = testing::Emulator::start(altre);
  ASSERT_TRUE(other.ok());
  auto link = device::InstrumentLink::open({(*other)->port_path(), std::string("OTHER")});
  ASSERT_TRUE(link.ok()) << link.error().text();
  // Puts the link to the other port into the state, as if an earlier command had left it open. The
  // reading must not reuse it just because it is there.
  working::metti_link(*p_.stato().collegamento.blocca(), std::move(*link));

  leggi_ok();
  EXPECT_EQ(p_.stato().banco_strumento.blocca()->at(1), emu_->slot(1));
  EXPECT_NE(emu_->slot(1), (*other)->slot(1));
  EXPECT_EQ(p_.stato().collegamento.blocca()->get()->candidate().port, emu_->port_path());
  p_.stato().collegamento.blocca()->reset();
}

TEST_F(Sessione, ALibraryThisProgramMadeIsNeverTakenForAnOldOne) {
  // First start: there is no library yet.
  EXPECT_FALSE(library::sposta_libreria_vecchia(ambiente_));
  EXPECT_EQ(library::aggiorna_identita_suoni(ambiente_).tipo, library::EsitoIdentita::Tipo::Niente);
  // The first start leaves this file even though there was no library to update.
  EXPECT_EQ(prova::leggi_file(radice() / "impronta.txt"), "quiverel-impronta 2\n");
  // A reading files the instrument's Programs in the library.
  const auto r = leggi_ok();
  ASSERT_TRUE(r["fotografia"].is_string());
  const auto manifesto = unita_dir() / "snapshots" / (r["fotografia"].get<std::string>() + ".txt");
  const std::string letto = prova::leggi_file(manifesto);
  // Second start: nothing to update, nothing copied or set aside.
  const library::EsitoIdentita secondo = library::aggiorna_identita_suoni(ambiente_);
  EXPECT_EQ(secondo.tipo, library::EsitoIdentita::Tipo::Niente) << secondo.testo;
  // Anything copied or set aside would appear beside the library's folder, so its parent must hold
  // that folder and nothing else.
  std::vector<std::string> accanto;
  for (const auto& e : std::filesystem::directory_iterator(radice().parent_path())) {
    accanto.push_back(e.path().filename().string());
  }
  EXPECT_EQ(accanto, std::vector<std::string>{radice().filename().string()});
  EXPECT_EQ(prova::leggi_file(manifesto), letto);
}

TEST_F(Sessione, CachedReadingComesFromTheNewestSnapshot) {
  auto before = chiama("carica_cache");
  ASSERT_TRUE(before.ok());
  // Having no snapshot is not an error: the command succeeds with null.
  EXPECT_TRUE(before->is_null());

  const std::string nome = prepara_come_letto();
  // Taken before the banks are cleared, to serve as the expected rows once the cache has filled
  // them again.
  auto righe = working::righe_dello_stato(p_.stato());
  *p_.stato().banco_strumento.blocca() = {};
  *p_.stato().banco_lavoro.blocca() = {};
  // An undo step is planted so that its absence later shows that loading the cache clears the
  // history.
  p_.stato().storia.blocca()->undo.push_back(app::Passo{});
  auto cached = chiama("carica_cache");
  ASSERT_TRUE(cached.ok()) << cached.error();
  ASSERT_FALSE(cached->is_null());
  EXPECT_EQ((*cached)["fotografia"], nome);
  // righe is made into ordered_json first and then into plain json, the kind the answer uses, so
  // the order of the keys plays no part in the comparison.
  EXPECT_EQ((*cached)["righe"], nlohmann::json(nlohmann::ordered_json(righe)));
  EXPECT_TRUE(p_.stato().storia.blocca()->undo.empty());
  EXPECT_EQ(p_.stato().banco_strumento.blocca()->at(42), emu_->slot(42));

  // A missing object makes the only snapshot unusable: the damage is
  // named, not a bare null, and the state is kept.
  std::filesystem::remove_all(unita_dir() / "objects");
  *p_.stato().banco_lavoro.blocca() = {};
  auto broken = chiama("carica_cache");
  ASSERT_TRUE(broken.ok());
  ASSERT_FALSE(broken->is_null());
  EXPECT_EQ((*broken)["nessuna_caricabile"], 1);
  EXPECT_EQ((*broken)["ultima_danneggiata"]["id"], nome);
  EXPECT_TRUE(p_.stato().banco_lavoro.blocca()->empty());
}

}  // namespace
}  // namespace ql::sessions
