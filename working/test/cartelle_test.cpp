// The working folder, the settings file, the shell actions and the open
// folder, on temporary folders.
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/test/prova_comandi.h"
#include "working/cartella_aperta.h"
#include "working/cartella_lavoro.h"
#include "working/comandi.h"
#include "library/file_nuovo.h"
#include "testing/supporto/disco_rifiuta.h"
#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/piantati.h"
#include "testing/supporto/programmi.h"
#include "working/test/prova_servizi.h"

namespace ql::working {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ql::prova::programma;

void scrivi(const fs::path& p, const std::string& testo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << testo;
}

void scrivi_programma(const fs::path& p, const std::string& nome_dentro, uint8_t seme = 1) {
  core::Bytes b = programma(nome_dentro, seme).to_bytes();
  scrivi(p, std::string(b.begin(), b.end()));
}

std::string leggi_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class Cartelle : public ::testing::Test {
 protected:
  void SetUp() override { registra_comandi(p.tabella(), Servizi{&ambiente, &scrivania, {}}); }
  Result<json, std::string> chiama(const std::string& comando, json argomenti = json::object()) {
    return p.chiama(comando, std::move(argomenti));
  }
  fs::path dati() const { return tmp.percorso() / "dati" / "Narv" / "Quiverel Librarian"; }
  void impostazioni(const std::string& testo) { scrivi(dati() / "impostazioni.txt", testo); }
  // Chooses `w` as the working folder through the command.
  void scegli(const fs::path& w) {
    auto r = chiama("cartella_scegli", {{"percorso", w.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
  }

  prova::CartellaTemporanea tmp;
  library::Ambiente ambiente =
      prova::ambiente_con({{"HOME", (tmp.percorso() / "casa").string()},
                           {"LOCALAPPDATA", (tmp.percorso() / "dati").string()}});
  prova::ScrivaniaFinta scrivania;
  app::ProvaComandi p;
};

TEST_F(Cartelle, NothingChosenProposesAFolderUnderHome) {
  auto r = chiama("cartella_stato");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["scelta"].is_null());
  EXPECT_EQ((*r)["proposta"],
            (tmp.percorso() / "casa/Documents/Narv/Quiverel Librarian/programs").string());
  library::Ambiente senza_casa = prova::ambiente_con({});
  EXPECT_EQ(cartella_lavoro_proposta(senza_casa),
            fs::path("./Documents/Narv/Quiverel Librarian/programs"));
  EXPECT_EQ(*cartella_exports(senza_casa),
            fs::path("./Documents/Narv/Quiverel Librarian/programs/Exports"));
}

TEST_F(Cartelle, ChoosingCreatesTheFoldersAndRemembersTheChoice) {
  const fs::path w = tmp.percorso() / "nuova" / "cartella";
  scegli(w);
  for (const char* sotto : {"Exports", "Imports", "Packs"})
    EXPECT_TRUE(fs::is_directory(w / sotto)) << sotto;
  EXPECT_FALSE(fs::exists(w / "Exports" / ".quiverel-prova"));
  EXPECT_EQ(leggi_file(dati() / "impostazioni.txt"),
            "quiverel-impostazioni 1\ncartella " + w.string() + "\n");
  EXPECT_EQ(cartella_stato(ambiente).dump(),
            "{\"scelta\":{\"radice\":" + json(w.string()).dump() +
                ",\"exports\":" + json((w / "Exports").string()).dump() +
                ",\"imports\":" + json((w / "Imports").string()).dump() +
                ",\"packs\":" + json((w / "Packs").string()).dump() + "},\"proposta\":" +
                json((tmp.percorso() / "casa/Documents/Narv/Quiverel Librarian/programs").string())
                    .dump() +
                ",\"illeggibili\":null}");
  EXPECT_EQ(*cartella_imports(ambiente), w / "Imports");
}

TEST_F(Cartelle, SettingsFileReading) {
  const fs::path a = tmp.percorso() / "a";
  const fs::path b = tmp.percorso() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  const struct {
    std::string testo;
    std::optional<fs::path> scelta;
  } casi[] = {
      {"quiverel-impostazioni 1\r\ncartella " + a.string() + "\r\n", a},
      {"  quiverel-impostazioni 1  \ncartella   " + a.string() + "  \n", a},
      {"quiverel-impostazioni 2\ncartella " + a.string() + "\n", std::nullopt},
      {"quiverel-impostazioni 1\ncartella \nqualcosa\ncartella " + b.string() + "\n", b},
      {"quiverel-impostazioni 1\ncartella " + (tmp.percorso() / "manca").string() + "\ncartella " +
           b.string(),
       std::nullopt},
      {"", std::nullopt},
      {"quiverel-impostazioni 1\ncartella " + a.string() + "\xFF\n", std::nullopt},
      {"quiverel-impostazioni 1\n", std::nullopt},
  };
  for (const auto& c : casi) {
    impostazioni(c.testo);
    EXPECT_EQ(leggi_cartella_lavoro(ambiente), c.scelta) << c.testo;
  }
}

// Settings that could not be read (something else in the file's place)
// are not "nothing chosen": the folder's state, the folder rename and the
// choice say so and why, and the file stays as it is.
TEST_F(Cartelle, SettingsThatCannotBeReadAreSaidSo) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  fs::create_directories(w / "Banks");
  const fs::path file = dati() / "impostazioni.txt";
  struct Caso {
    const char* cosa;
    std::function<void()> metti;
    std::string perche;
  } casi[] = {
      {"folder", [&] { fs::create_directories(file); },
       "Is a directory (os error 21). Nothing was changed: move it out of the way, then try "
       "again."},
      {"named pipe", [&] { ql::prova::FifoMuta f(file); },
       "it is a named pipe (FIFO), not a regular file. Nothing was changed: move it out of the "
       "way, then try again."},
      {"link loop", [&] { fs::create_symlink(file, file); },
       "Too many levels of symbolic links (os error 40). Nothing was changed: move it out of the "
       "way, then try again."},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    fs::remove_all(file);
    c.metti();
    const std::string atteso =
        "the settings, " + file.string() + ", could not be read: " + c.perche;
    auto stato = chiama("cartella_stato");
    ASSERT_TRUE(stato.ok()) << stato.error();
    EXPECT_TRUE((*stato)["scelta"].is_null());
    EXPECT_EQ((*stato)["illeggibili"], atteso);
    EXPECT_EQ(
        chiama("rinomina_cartella", {{"percorso", (w / "Banks").string()}, {"nome", "B"}}).error(),
        atteso);
    EXPECT_TRUE(fs::is_directory(w / "Banks"));
    EXPECT_EQ(chiama("cartella_scegli", {{"percorso", w.string()}}).error(), atteso);
    EXPECT_EQ(fs::symlink_status(file).type() == fs::file_type::regular, false);
  }
}

// Settings there but damaged (past their bound, another first line, not
// UTF-8) read as no folder chosen, and the folder state says why; choosing
// a folder then sets the file aside, naming it and why, before the new
// settings are written, so nothing the user had is written over.
TEST_F(Cartelle, DamagedSettingsAreSetAsideBeforeAChoice) {
  std::vector<std::string> avvisi;
  ambiente.avviso = [&](const std::string& riga) { avvisi.push_back(riga); };
  ambiente.orologio = [] { return std::int64_t{1709251199}; };  // 2024-02-29 23:59:59
  const fs::path w = tmp.percorso() / "w";
  const fs::path file = dati() / "impostazioni.txt";
  const fs::path da_parte = dati() / "impostazioni.txt.unreadable-2024-02-29_23-59-59";
  struct Caso {
    const char* cosa;
    std::function<void()> metti;
    std::string perche;
  } casi[] = {
      {"past its bound",
       [&] {
         impostazioni("quiverel-impostazioni 1\ncartella " + w.string() + "\n");
         fs::resize_file(file, 1u << 20);
       },
       "it is 1048576 bytes long, more than the 65536 bytes it may be"},
      {"another first line", [&] { impostazioni("quiverel-impostazioni 7\ncartella /x\n"); },
       "its first line is not \"quiverel-impostazioni 1\""},
      {"not UTF-8", [&] { impostazioni("quiverel-impostazioni 1\ncartella /x\xFF\n"); },
       "it is not UTF-8 text"},
      {"a path that is not a full one",
       [&] { impostazioni("quiverel-impostazioni 1\ncartella ~/Quiverel\n"); },
       "the folder it remembers, \"~/Quiverel\", is not a full path, so where it is depends on "
       "where Quiverel Librarian was started from"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    fs::remove_all(dati());
    avvisi.clear();
    c.metti();
    const std::string prima = leggi_file(file);
    auto stato = chiama("cartella_stato");
    ASSERT_TRUE(stato.ok()) << stato.error();
    EXPECT_TRUE((*stato)["scelta"].is_null());
    EXPECT_EQ((*stato)["illeggibili"],
              "the settings, " + file.string() + ", could not be read: " + c.perche +
                  ". The folder you choose now is remembered anew, and that file is kept beside "
                  "it.");

    scegli(w);
    EXPECT_EQ(leggi_file(da_parte), prima);
    EXPECT_EQ(leggi_file(file), "quiverel-impostazioni 1\ncartella " + w.string() + "\n");
    EXPECT_EQ(avvisi,
              std::vector<std::string>{file.string() + " could not be read as settings (" +
                                       c.perche + "); it has been kept as " + da_parte.string()});
    EXPECT_TRUE(chiama("cartella_stato")->at("illeggibili").is_null());
  }
  // Settings naming a folder that is gone are settings: replaced, not kept.
  fs::remove_all(dati());
  impostazioni("quiverel-impostazioni 1\ncartella " + (tmp.percorso() / "gone").string() + "\n");
  EXPECT_TRUE(chiama("cartella_stato")->at("illeggibili").is_null());
  scegli(w);
  EXPECT_FALSE(fs::exists(da_parte));
}

// Runs `f` with the current folder at `qui`, as a program started there.
template <class F>
void partendo_da(const fs::path& qui, F f) {
  const fs::path prima = fs::current_path();
  fs::create_directories(qui);
  fs::current_path(qui);
  f();
  fs::current_path(prima);
}

// A typed folder is a full path, "~" standing for the home folder: any other
// path is refused before anything is made or remembered, wherever the
// program was started.
TEST_F(Cartelle, ATypedFolderIsAFullPath) {
  const fs::path casa = tmp.percorso() / "casa";
  const fs::path avvio = tmp.percorso() / "avvio";
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  partendo_da(avvio, [&] {
    for (const char* relativo :
         {"x", "../x", "./x", "programs/Quiverel", "~x", "~bob/Quiverel", "Exports"}) {
      SCOPED_TRACE(relativo);
      auto r = chiama("cartella_scegli", {{"percorso", relativo}});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "That folder was not chosen: \"" + std::string(relativo) +
                               "\" is not a full path. Type one that begins with \"/\", or with "
                               "\"~/\" for a folder in your home folder.");
    }
    EXPECT_TRUE(fs::is_empty(avvio));
    EXPECT_FALSE(fs::exists(tmp.percorso() / "x"));
    EXPECT_EQ(leggi_cartella_lavoro(ambiente), w);

    const struct {
      const char* scritto;
      fs::path cartella;
    } casi[] = {{"~/Quiverel", casa / "Quiverel"}, {"~", casa}, {"~/a/b", casa / "a" / "b"}};
    for (const auto& c : casi) {
      SCOPED_TRACE(c.scritto);
      auto r = chiama("cartella_scegli", {{"percorso", c.scritto}});
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ((*r)["scelta"]["radice"], c.cartella.string());
      for (const char* sotto : {"Exports", "Imports", "Packs"})
        EXPECT_TRUE(fs::is_directory(c.cartella / sotto)) << sotto;
      EXPECT_EQ(leggi_file(dati() / "impostazioni.txt"),
                "quiverel-impostazioni 1\ncartella " + c.cartella.string() + "\n");
    }
    EXPECT_TRUE(fs::is_empty(avvio));
  });

  // Without a home folder that is a full path, "~" names none.
  library::Ambiente senza_casa =
      prova::ambiente_con({{"LOCALAPPDATA", (tmp.percorso() / "dati").string()}});
  EXPECT_THAT(
      cartella_scegli(senza_casa, "~/Quiverel").error(),
      ::testing::StartsWith("That folder was not chosen: \"~/Quiverel\" is not a full path"));
}

// A relative folder that earlier versions remembered is never looked for
// from where this run was started, even where one of that name stands.
TEST_F(Cartelle, ARememberedRelativeFolderIsNotLookedFor) {
  const fs::path avvio = tmp.percorso() / "avvio";
  fs::create_directories(avvio / "~" / "Quiverel" / "Exports");
  impostazioni("quiverel-impostazioni 1\ncartella ~/Quiverel\n");
  partendo_da(avvio, [&] {
    EXPECT_EQ(leggi_cartella_lavoro(ambiente), std::nullopt);
    auto stato = chiama("cartella_stato");
    ASSERT_TRUE(stato.ok()) << stato.error();
    EXPECT_TRUE((*stato)["scelta"].is_null());
    EXPECT_THAT((*stato)["illeggibili"].get<std::string>(),
                ::testing::HasSubstr("\"~/Quiverel\", is not a full path"));
    EXPECT_EQ(*cartella_imports(ambiente), cartella_lavoro_proposta(ambiente) / "Imports");
  });
}

TEST_F(Cartelle, FailedChoiceKeepsTheEarlierOne) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  scrivi(tmp.percorso() / "file", "x");
  auto r = chiama("cartella_scegli", {{"percorso", (tmp.percorso() / "file" / "sotto").string()}});
  EXPECT_THAT(r.error(), ::testing::MatchesRegex(
                             "That folder could not be created: .* \\(os error [0-9]+\\)"));

  const fs::path v = tmp.percorso() / "v";
  {
    library::DiscoRifiuta rifiuta(
        *ambiente.disco, library::rifiuta_su(library::Operazione::Apri, ".quiverel-prova"));
    library::Disco* reale = ambiente.disco;
    ambiente.disco = &rifiuta;
    r = chiama("cartella_scegli", {{"percorso", v.string()}});
    ambiente.disco = reale;
  }
  EXPECT_EQ(r.error(),
            "That folder can be created, but not written in: Input/output error (os error 5)");

  r = chiama("cartella_scegli", {{"percorso", ""}});
  EXPECT_EQ(r.error(), "That folder could not be created: No such file or directory (os error 2)");
  r = chiama("cartella_scegli", {{"percorso", (tmp.percorso() / "a\nb").string()}});
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(tmp.percorso() / "a\nb"));
  EXPECT_EQ(leggi_cartella_lavoro(ambiente), w);

  library::Ambiente senza_dati =
      prova::ambiente_con({{"LOCALAPPDATA", (tmp.percorso() / "file").string()}});
  auto ricordata = cartella_scegli(senza_dati, (tmp.percorso() / "u").string());
  EXPECT_THAT(
      ricordata.error(),
      ::testing::MatchesRegex("That choice could not be remembered: .* \\(os error [0-9]+\\)"));
}

// The folder choice writes by name twice: its probe in Exports and the
// settings' temporary file. Whatever someone put at either name is passed
// over, never followed, waited on, written or removed, and the choice is
// made all the same.
TEST_F(Cartelle, AChoiceNeverWritesThroughWhatStandsAtItsNames) {
  const fs::path fuori = tmp.percorso() / "fuori";
  fs::create_directories(fuori);
  int k = 0;
  for (const bool alla_prova : {true, false}) {
    for (const ql::prova::Piantato& piantato : ql::prova::piantati()) {
      SCOPED_TRACE(std::string(alla_prova ? "the probe, " : "the settings, ") + piantato.cosa);
      const fs::path w = tmp.percorso() / ("w" + std::to_string(k));
      fs::remove_all(dati());
      fs::create_directories(w / "Exports");
      fs::create_directories(dati());
      const fs::path cartella = alla_prova ? w / "Exports" : dati();
      const fs::path nome =
          alla_prova ? cartella / ".quiverel-prova"
                     : cartella / (".impostazioni.txt." + std::to_string(ambiente.pid) + ".tmp");
      piantato.metti(nome, fuori / ("altrui" + std::to_string(k++)));
      auto prima = ql::prova::fotografa(cartella);
      const auto prima_fuori = ql::prova::fotografa(fuori);

      ql::prova::LettoreTubo lettore;
      auto r = ql::prova::entro(
          std::chrono::seconds(30),
          [&] {
            return chiama("cartella_scegli", {{"percorso", w.string()}});
          },
          [&] { lettore.apri(nome); });
      ASSERT_TRUE(r.has_value()) << "the choice waited on " << piantato.cosa;
      ASSERT_TRUE(r->ok()) << r->error();
      if (!alla_prova) {
        prima["impostazioni.txt"] = "file: quiverel-impostazioni 1\ncartella " + w.string() + "\n";
      }
      EXPECT_EQ(ql::prova::fotografa(cartella), prima);
      EXPECT_EQ(ql::prova::fotografa(fuori), prima_fuori);
      EXPECT_EQ(leggi_cartella_lavoro(ambiente), w);
    }
  }
}

TEST_F(Cartelle, ShellActions) {
  const fs::path f = tmp.percorso() / "mostra.quiverel";
  scrivi(f, "x");
  ASSERT_TRUE(chiama("mostra_nel_finder", {{"percorso", f.string()}}).ok());
  EXPECT_EQ(scrivania.mostrati, std::vector<fs::path>{f});
  fs::remove(f);
  EXPECT_EQ(chiama("mostra_nel_finder", {{"percorso", f.string()}}).error(),
            f.string() + " is no longer there");

  auto m = chiama("apri_manuale");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_TRUE(m->is_null());
  EXPECT_EQ(scrivania.indirizzi, std::vector<std::string>{std::string(kIndirizzoManuale)});
  scrivania.errore = "no handler";
  // The address is given to be opened by hand.
  EXPECT_EQ(chiama("apri_manuale").error(),
            "the browser did not open the manual: no handler.\nIts address, to open by hand: "
            "https://www.narv.example/docs/Quiverel%20Manual.pdf");
  fs::create_directories(tmp.percorso() / "d");
  EXPECT_EQ(chiama("mostra_nel_finder", {{"percorso", (tmp.percorso() / "d").string()}}).error(),
            "no handler");
}

TEST_F(Cartelle, RenameFolderRefusals) {
  EXPECT_EQ(
      chiama("rinomina_cartella", {{"percorso", tmp.percorso().string()}, {"nome", "x"}}).error(),
      "no working folder has been chosen yet");
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  fs::create_directories(w / "Banks" / "Old");
  fs::create_directories(w / "Taken");
  fs::create_directories(tmp.percorso() / "fuori");
  scrivi(w / "file.quiverel", "x");
  fs::create_directory_symlink(tmp.percorso() / "fuori", w / "scorciatoia");
  const std::string old = (w / "Banks" / "Old").string();
  const struct {
    std::string percorso;
    std::string nome;
    std::string testo;
  } casi[] = {
      {old, "   ", "the name cannot be empty"},
      {old, "a/b", "that is a path, not a name: use a plain folder name"},
      {old, "a\\b", "that is a path, not a name: use a plain folder name"},
      {old, "..", "that is a path, not a name: use a plain folder name"},
      {(tmp.percorso() / "fuori").string(), "x",
       "Only folders inside the working folder can be renamed"},
      {(w / "scorciatoia").string(), "x", "Only folders inside the working folder can be renamed"},
      {(w / "Banks" / ".." / ".." / "fuori").string(), "x",
       "Only folders inside the working folder can be renamed"},
      {(w / "manca").string(), "x", "No such file or directory (os error 2)"},
      {(w / "file.quiverel").string(), "x", (w / "file.quiverel").string() + " is not a folder"},
      {(w / "Banks").string(), "Taken",
       "\xC2\xAB"
       "Taken\xC2\xBB already exists here"},
      {old, std::string(" Old\xE2\x80\x83"), ""},
  };
  for (const auto& c : casi) {
    auto r = chiama("rinomina_cartella", {{"percorso", c.percorso}, {"nome", c.nome}});
    if (c.testo.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, old);
    } else {
      ASSERT_FALSE(r.ok()) << c.percorso << " " << c.nome;
      EXPECT_EQ(r.error(), c.testo) << c.percorso << " " << c.nome;
    }
  }
  EXPECT_TRUE(fs::is_directory(tmp.percorso() / "fuori"));
  EXPECT_FALSE(fs::exists(tmp.percorso() / "x"));
  EXPECT_TRUE(fs::is_directory(w / "Banks" / "Old"));
}

TEST_F(Cartelle, RenameFolderRenamesTheCanonicalFolder) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  fs::create_directories(w / "Banks" / "Old");
  fs::create_directory_symlink(w / "Banks", w / "link");
  auto r =
      chiama("rinomina_cartella", {{"percorso", (w / "link" / "Old").string()}, {"nome", " New "}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (w / "Banks" / "New").string());
  EXPECT_TRUE(fs::is_directory(w / "Banks" / "New"));
  EXPECT_FALSE(fs::exists(w / "Banks" / "Old"));
}

TEST_F(Cartelle, OpenFolderKeysNamesAndSkips) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  const fs::path c = w / "Banks" / "Live";
  scrivi_programma(c / "P012_Lead.quiverel", "Old");
  scrivi_programma(c / "P005_A.quiverel", "A", 2);
  scrivi_programma(c / "p005_B.quiverel", "B", 3);
  scrivi_programma(c / "P600_Lead.quiverel", "Lead");
  scrivi_programma(c / "zeta.quiverel", "zeta");
  scrivi(c / "Beta.quiverel", "not a program");
  scrivi_programma(c / "alpha.QUIVEREL", "x");
  scrivi_programma(c / "P001_Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                       "e \xE2\x80\x93 Pad.quiverel",
                   "Pad");
  scrivi(c / "notes.txt", "x");
  scrivi_programma(c / "Sub" / "one.quiverel", "1");
  scrivi_programma(c / "Sub" / "two.quiverel", "2");
  for (const char* n : {"a.quiverel", "b.quiverel", "c.quiverel"})
    scrivi_programma(c / "Sub" / "deep" / n, "3");
  scrivi_programma(c / "Sub" / "a" / "b" / "c" / "d" / "too-deep.quiverel", "4");
  fs::create_directories(c / ".cache");
  fs::create_directories(c /
                         ".x\xC2\xB7incompleto\xC2\xB7"
                         "123");
  // A pack's folder whose version makes a name like an old staging folder's.
  fs::create_directories(c / "Pads 2.incompleto.4000000");
  fs::create_directories(c / "bad\xFFname");
  fs::create_directories(c / "alt");

  auto r = chiama("apri_cartella", {{"percorso", c.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  const json& e = *r;
  EXPECT_EQ(e["cartella"], c.string());
  EXPECT_EQ(e["saltati"], 1);
  // A listing counts what it skips; only a drop names them.
  EXPECT_EQ(e["scartati"], json::array());
  std::vector<std::pair<int, std::string>> righe;
  for (const json& riga : e["righe"]) righe.emplace_back(riga["slot"], riga["etichetta"]);
  // alpha, Beta (skipped: its key 1001 stays unused), P600, zeta.
  EXPECT_EQ(righe,
            (std::vector<std::pair<int, std::string>>{
                {1, "P001"}, {5, "P005"}, {12, "P012"}, {1000, ""}, {1002, ""}, {1003, ""}}));
  EXPECT_EQ(e["righe"][1]["nome"], "B");
  EXPECT_EQ(e["righe"][2]["nome"], "Lead");
  EXPECT_EQ(e["righe"][4]["nome"], "Lead");
  json rinominati = json::array();
  for (const json& x : e["rinominati"])
    rinominati.push_back({x["slot"], x["prima"], x["dopo"], x["accorciato"]});
  EXPECT_EQ(rinominati, json({{1000, "x", "alpha", false},
                              {1, "Pad", "Creme brulee - P", true},
                              {12, "Old", "Lead", false}}));
  EXPECT_EQ(e["rinominati"][0]["file"], "alpha.QUIVEREL");
  EXPECT_EQ(e["cartelle"],
            json({{{"nome", "alt"}, {"percorso", (c / "alt").string()}, {"quanti", 0}},
                  {{"nome", "Pads 2.incompleto.4000000"},
                   {"percorso", (c / "Pads 2.incompleto.4000000").string()},
                   {"quanti", 0}},
                  {{"nome", "Sub"}, {"percorso", (c / "Sub").string()}, {"quanti", 5}}}));
  EXPECT_EQ(e["su"], (w / "Banks").string());
  EXPECT_EQ(e["briciole"], json({"w", "Banks", "Live"}));
  EXPECT_EQ(p.stato().cartella_aperta.blocca()->size(), 6u);

  // The folder's Programs can now be placed by their keys.
  auto messo = chiama("metti", {{"destinazione", 3}, {"sorgente", 1003}});
  ASSERT_TRUE(messo.ok()) << messo.error();
  EXPECT_EQ(core::name_of(p.stato().banco_lavoro.blocca()->at(3)), "zeta");
}

// A long listing answers its first rows and the count of all; the rest
// come in pieces asked of that answer's number, in order, and a newer
// listing or drop makes the older number's pieces refused.
TEST_F(Cartelle, ALongListingComesInPieces) {
  const fs::path c = tmp.percorso() / "molti";
  const size_t n = 2 * app::kRighePerPezzo + 5;
  for (size_t i = 0; i < n; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "Pad%05zu.quiverel", i);
    scrivi_programma(c / nome, "Pad");
  }
  auto r = chiama("apri_cartella", {{"percorso", c.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["righe_in_tutto"], n);
  ASSERT_EQ((*r)["righe"].size(), app::kRighePerPezzo);
  const json elenco = (*r)["elenco"];
  std::vector<json> righe((*r)["righe"].begin(), (*r)["righe"].end());
  for (uint64_t da : {app::kRighePerPezzo, 2 * app::kRighePerPezzo}) {
    auto pezzo = chiama("righe_cartella", {{"elenco", elenco}, {"da", da}});
    ASSERT_TRUE(pezzo.ok()) << pezzo.error();
    righe.insert(righe.end(), pezzo->begin(), pezzo->end());
  }
  ASSERT_EQ(righe.size(), n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(righe[i]["slot"], 1000 + i) << i;
    char nome[16];
    std::snprintf(nome, sizeof nome, "Pad%05zu", i);
    ASSERT_EQ(righe[i]["nome"], nome) << i;
  }
  auto oltre = chiama("righe_cartella", {{"elenco", elenco}, {"da", n + 7}});
  ASSERT_TRUE(oltre.ok()) << oltre.error();
  EXPECT_EQ(*oltre, json::array());

  // A drop answers anew: its rows are the ones asked for now, whole in
  // one answer when they fit, and the listing's number is refused.
  const fs::path f = tmp.percorso() / "giu" / "Bass.quiverel";
  scrivi_programma(f, "Bass");
  auto lasciati = chiama("importa_file", {{"percorsi", {f.string()}}});
  ASSERT_TRUE(lasciati.ok()) << lasciati.error();
  EXPECT_EQ((*lasciati)["righe_in_tutto"], n + 1);
  EXPECT_NE((*lasciati)["elenco"], elenco);
  auto vecchio = chiama("righe_cartella", {{"elenco", elenco}, {"da", 0}});
  ASSERT_FALSE(vecchio.ok());
  EXPECT_EQ(vecchio.error(), "the folder pane was listed again meanwhile: open the folder again");
  auto ultimo = chiama("righe_cartella",
                       {{"elenco", (*lasciati)["elenco"]}, {"da", 2 * app::kRighePerPezzo}});
  ASSERT_TRUE(ultimo.ok()) << ultimo.error();
  ASSERT_EQ(ultimo->size(), 6u);
  EXPECT_EQ(ultimo->back()["nome"], "Bass");
  EXPECT_EQ(ultimo->back()["etichetta"], "P" + std::to_string(1000 + n));

  const fs::path poche = tmp.percorso() / "poche";
  scrivi_programma(poche / "P001_One.quiverel", "One");
  auto piccolo = chiama("apri_cartella", {{"percorso", poche.string()}});
  ASSERT_TRUE(piccolo.ok()) << piccolo.error();
  EXPECT_EQ((*piccolo)["righe"].size(), 1u);
  EXPECT_EQ((*piccolo)["righe_in_tutto"], 1);
}

// The renamed files of a long listing come as its rows do: the first piece
// in the answer with the count of all, the rest asked of the answer's
// number in the answer's own order (not the rows': a file whose name
// matches its Program has a row and no record); a newer answer makes the
// older number's pieces refused.
TEST_F(Cartelle, ALongListingsRenamedFilesComeInPieces) {
  const fs::path c = tmp.percorso() / "molti";
  const size_t n = 3 * app::kRighePerPezzo + 10;
  std::vector<std::string> attesi;
  for (size_t i = 0; i < n; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "Pad%05zu", i);
    const bool rinominato = i % 3 != 0;
    scrivi_programma(c / (std::string(nome) + ".quiverel"), rinominato ? "Pad" : nome);
    if (rinominato) attesi.push_back(nome);
  }
  auto r = chiama("apri_cartella", {{"percorso", c.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["rinominati_in_tutto"], attesi.size());
  ASSERT_EQ((*r)["rinominati"].size(), app::kRighePerPezzo);
  const json elenco = (*r)["elenco"];
  std::vector<json> rinominati((*r)["rinominati"].begin(), (*r)["rinominati"].end());
  while (rinominati.size() < attesi.size()) {
    auto pezzo = chiama("rinominati_cartella", {{"elenco", elenco}, {"da", rinominati.size()}});
    ASSERT_TRUE(pezzo.ok()) << pezzo.error();
    ASSERT_FALSE(pezzo->empty());
    ASSERT_LE(pezzo->size(), app::kRighePerPezzo);
    rinominati.insert(rinominati.end(), pezzo->begin(), pezzo->end());
  }
  ASSERT_EQ(rinominati.size(), attesi.size());
  for (size_t i = 0; i < attesi.size(); ++i) {
    ASSERT_EQ(rinominati[i]["dopo"], attesi[i]) << i;
    ASSERT_EQ(rinominati[i]["prima"], "Pad") << i;
    ASSERT_EQ(rinominati[i]["slot"], 1000 + std::stoul(attesi[i].substr(3))) << i;
  }
  // A start between pieces answers from there; one past the end, nothing.
  auto mezzo = chiama("rinominati_cartella", {{"elenco", elenco}, {"da", attesi.size() - 3}});
  ASSERT_TRUE(mezzo.ok()) << mezzo.error();
  ASSERT_EQ(mezzo->size(), 3u);
  EXPECT_EQ(mezzo->back()["dopo"], attesi.back());
  for (uint64_t oltre : {uint64_t{attesi.size()}, uint64_t{attesi.size()} + 7, UINT64_MAX}) {
    auto vuoto = chiama("rinominati_cartella", {{"elenco", elenco}, {"da", oltre}});
    ASSERT_TRUE(vuoto.ok()) << vuoto.error();
    EXPECT_EQ(*vuoto, json::array()) << oltre;
  }

  // A drop answers anew, its one renamed file whole in the answer and in
  // its own pieces; the listing's number is refused, for rows and renamed
  // files alike.
  const fs::path f = tmp.percorso() / "giu" / "Bass.quiverel";
  scrivi_programma(f, "Other");
  auto lasciati = chiama("importa_file", {{"percorsi", {f.string()}}});
  ASSERT_TRUE(lasciati.ok()) << lasciati.error();
  EXPECT_EQ((*lasciati)["rinominati_in_tutto"], 1);
  ASSERT_EQ((*lasciati)["rinominati"].size(), 1u);
  EXPECT_EQ((*lasciati)["rinominati"][0]["dopo"], "Bass");
  auto suo = chiama("rinominati_cartella", {{"elenco", (*lasciati)["elenco"]}, {"da", 0}});
  ASSERT_TRUE(suo.ok()) << suo.error();
  EXPECT_EQ(*suo, (*lasciati)["rinominati"]);
  for (const char* comando : {"rinominati_cartella", "righe_cartella"}) {
    auto vecchio = chiama(comando, {{"elenco", elenco}, {"da", 0}});
    ASSERT_FALSE(vecchio.ok()) << comando;
    EXPECT_EQ(vecchio.error(), "the folder pane was listed again meanwhile: open the folder again");
  }
  // A number not yet given is refused as well.
  auto futuro = chiama("rinominati_cartella",
                       {{"elenco", (*lasciati)["elenco"].get<uint64_t>() + 1}, {"da", 0}});
  EXPECT_FALSE(futuro.ok());
}

TEST_F(Cartelle, PiecesBeforeAnyListingAreRefused) {
  for (const char* comando : {"rinominati_cartella", "righe_cartella"}) {
    auto r = chiama(comando, {{"elenco", 0}, {"da", 0}});
    ASSERT_FALSE(r.ok()) << comando;
    EXPECT_EQ(r.error(), "the folder pane was listed again meanwhile: open the folder again");
    auto senza = chiama(comando, {{"da", 0}});
    EXPECT_FALSE(senza.ok()) << comando;
  }
}

// Linked folders are listed and counted, linked Program files read and
// counted, as if they were there; a link to nothing is left out.
TEST_F(Cartelle, OpenFolderFollowsLinks) {
  const fs::path fuori = tmp.percorso() / "fuori";
  scrivi_programma(fuori / "Banca" / "one.quiverel", "one");
  scrivi_programma(fuori / "Banca" / "two.quiverel", "two");
  scrivi_programma(fuori / "solo.quiverel", "solo");
  const fs::path c = tmp.percorso() / "c";
  fs::create_directories(c / "Sub");
  fs::create_directory_symlink(fuori / "Banca", c / "Linked");
  fs::create_directory_symlink(fuori / "Banca", c / "Sub" / "inside");
  fs::create_symlink(fuori / "solo.quiverel", c / "Sub" / "solo.quiverel");
  fs::create_symlink(fuori / "solo.quiverel", c / "P007_Solo.quiverel");
  fs::create_directory_symlink(fuori / "manca", c / "Rotto");

  auto r = chiama("apri_cartella", {{"percorso", c.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["cartelle"],
            json({{{"nome", "Linked"}, {"percorso", (c / "Linked").string()}, {"quanti", 2}},
                  {{"nome", "Sub"}, {"percorso", (c / "Sub").string()}, {"quanti", 3}}}));
  ASSERT_EQ((*r)["righe"].size(), 1u);
  EXPECT_EQ((*r)["righe"][0]["slot"], 7);
  EXPECT_EQ((*r)["saltati"], 0);
  EXPECT_EQ(conta_programmi(ambiente, c, kProfonditaConteggio), 6u);
}

TEST_F(Cartelle, OpenFolderOutsideTheWorkingFolderAndFailures) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  auto r = chiama("apri_cartella", {{"percorso", w.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["su"].is_null());
  EXPECT_EQ((*r)["briciole"], json({"w"}));
  EXPECT_EQ((*r)["righe"], json::array());

  const fs::path fuori = tmp.percorso() / "fuori";
  scrivi_programma(fuori / "one.quiverel", "one");
  r = chiama("apri_cartella", {{"percorso", fuori.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["su"].is_null());
  EXPECT_EQ((*r)["briciole"], json({"fuori"}));
  EXPECT_EQ(p.stato().cartella_aperta.blocca()->size(), 1u);

  r = chiama("apri_cartella", {{"percorso", (tmp.percorso() / "manca").string()}});
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(p.stato().cartella_aperta.blocca()->size(), 1u);
}

TEST_F(Cartelle, ImportCopiesDroppedFilesUnderFreeNames) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  scrivi_programma(w / "Imports" / "Pad.quiverel", "Pad");
  scrivi_programma(w / "Imports" / "Pad (2).quiverel", "Pad");
  const fs::path fuori = tmp.percorso() / "giu" / "Pad.quiverel";
  scrivi_programma(fuori, "Pad", 7);
  scrivi_programma(w / "Banks" / "P3_Keep.quiverel", "Keep", 8);
  scrivi(tmp.percorso() / "giu" / "read-me.txt", "x");
  scrivi(tmp.percorso() / "giu" / "Broken.quiverel", "short");

  auto r = chiama("importa_file", {{"percorsi", {fuori.string()}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["cartella"], "1 dropped file");
  EXPECT_EQ((*r)["copiati"], 1);
  ASSERT_EQ((*r)["righe"].size(), 1u);
  EXPECT_EQ((*r)["righe"][0]["slot"], 0);
  EXPECT_EQ((*r)["righe"][0]["etichetta"], "P000");
  EXPECT_EQ((*r)["righe"][0]["nome"], "Pad (3)");
  EXPECT_EQ(leggi_file(w / "Imports" / "Pad (3).quiverel"), leggi_file(fuori));
  EXPECT_EQ((*r)["rinominati"], json({{{"slot", nullptr},
                                       {"file", "Pad (3).quiverel"},
                                       {"prima", "Pad"},
                                       {"dopo", "Pad (3)"},
                                       {"accorciato", false}}}));

  r = chiama("importa_file", {{"percorsi",
                               {(tmp.percorso() / "giu" / "read-me.txt").string(),
                                (w / "Banks" / "P3_Keep.quiverel").string(),
                                (tmp.percorso() / "giu" / "Broken.quiverel").string()}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["cartella"], "3 dropped files");
  EXPECT_EQ((*r)["saltati"], 2);
  // A file already in the working folder is listed, not copied.
  EXPECT_EQ((*r)["copiati"], 0);
  ASSERT_EQ((*r)["righe"].size(), 2u);
  EXPECT_EQ((*r)["righe"][1]["slot"], 1);
  EXPECT_EQ((*r)["righe"][1]["nome"], "Keep");
  // Files inside the working folder are used where they lie.
  EXPECT_FALSE(fs::exists(w / "Imports" / "P3_Keep.quiverel"));
  // A broken file is checked before anything is copied: none is made.
  EXPECT_FALSE(fs::exists(w / "Imports" / "Broken.quiverel"));

  p.stato().cartella_aperta.blocca()->insert_or_assign(2000, programma("High", 9));
  r = chiama("importa_file", {{"percorsi", {(w / "Banks" / "P3_Keep.quiverel").string()}}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["righe"].back()["slot"], 2001);
  EXPECT_EQ((*r)["righe"].back()["etichetta"], "P2001");
  EXPECT_EQ((*r)["scartati"], json::array());

  // With the last number taken, a good file is refused, and said so.
  p.stato().cartella_aperta.blocca()->insert_or_assign(UINT16_MAX, programma("Last", 9));
  r = chiama("importa_file", {{"percorsi", {(w / "Banks" / "P3_Keep.quiverel").string()}}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["saltati"], 1);
  EXPECT_EQ((*r)["scartati"], json({{{"nome", "P3_Keep.quiverel"},
                                     {"motivo", "the folder pane has no number left for it"},
                                     {"tipo", "non_preso"}}}));
}

// Copying dropped files is long work: it runs off the thread that hands the
// commands over, telling its progress, and another command is answered
// while it is held halfway.
TEST_F(Cartelle, AnImportRunsAsideAndTheWindowAnswersMeanwhile) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  std::vector<std::string> percorsi;
  for (int i = 0; i < 40; ++i) {
    const fs::path f = tmp.percorso() / "giu" / ("Pad " + std::to_string(i) + ".quiverel");
    scrivi_programma(f, "Pad", static_cast<uint8_t>(i));
    percorsi.push_back(f.string());
  }
  p.app().trattieni("avanzamento");
  auto importa = p.avvia("importa_file", json{{"percorsi", percorsi}});
  ASSERT_TRUE(p.app().attendi_trattenuto(std::chrono::seconds(60)))
      << "the import told no progress before it ended";
  auto stato = chiama("cartella_stato");
  ASSERT_TRUE(stato.ok()) << stato.error();
  EXPECT_EQ(importa.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  p.app().lascia();
  auto r = importa.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["righe"].size(), 40u);
  EXPECT_EQ((*r)["copiati"], 40);
  std::vector<json> fasi;
  for (const auto& [nome, dati] : p.app().eventi()) {
    if (nome == "avanzamento") fasi.push_back(dati);
  }
  ASSERT_FALSE(fasi.empty());
  EXPECT_EQ(fasi.front(), json({{"fatte", 0}, {"totali", 40}, {"fase", "import"}}));
  EXPECT_EQ(fasi.back(), json({{"fatte", 40}, {"totali", 40}, {"fase", "import"}}));
}

// A copy that fails is a refusal: named with why, not counted as copied,
// nothing left in Imports for it, the other files copied all the same.
TEST_F(Cartelle, ACopyThatFailsIsRefusedWithWhy) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  const fs::path giu = tmp.percorso() / "giu";
  scrivi_programma(giu / "Good.quiverel", "Good", 1);
  scrivi_programma(giu / "Bad.quiverel", "Bad", 2);
  const std::string copia = "it could not be copied into Imports: ";
  struct Caso {
    library::Operazione operazione;
    const char* frammento;
    int codice;
    std::string perche;
    std::vector<std::string> restano;  // what Imports holds after
  } casi[] = {
      {library::Operazione::Rinomina,
       "Bad",
       ENAMETOOLONG,
       "the name would be too long",
       {"Good.quiverel"}},
      {library::Operazione::Scrivi, "Bad", ENOSPC, "the disk is full", {"Good.quiverel"}},
      {library::Operazione::Forza, "Bad", EDQUOT, "the disk is full", {"Good.quiverel"}},
      {library::Operazione::Apri, "Bad", EROFS, "the disk is read-only", {"Good.quiverel"}},
      {library::Operazione::CreaCartelle, "Imports", EACCES, "this user may not write there", {}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.perche);
    fs::remove_all(w / "Imports");
    p.stato().cartella_aperta.blocca()->clear();
    library::DiscoRifiuta rifiuta(*library::Ambiente::sistema().disco,
                                  library::rifiuta_su(c.operazione, c.frammento), c.codice);
    ambiente.disco = &rifiuta;
    auto r =
        chiama("importa_file",
               {{"percorsi", {(giu / "Good.quiverel").string(), (giu / "Bad.quiverel").string()}}});
    ambiente.disco = library::Ambiente::sistema().disco;
    ASSERT_TRUE(r.ok()) << r.error();
    const bool nessuna = c.restano.empty();
    json scartati = json::array();
    const auto scartato = [&](const char* nome) {
      return json{{"nome", nome}, {"motivo", copia + c.perche}, {"tipo", "non_preso"}};
    };
    if (nessuna) scartati.push_back(scartato("Good.quiverel"));
    scartati.push_back(scartato("Bad.quiverel"));
    EXPECT_EQ((*r)["scartati"], scartati);
    EXPECT_EQ((*r)["saltati"], scartati.size());
    EXPECT_EQ((*r)["copiati"], nessuna ? 0 : 1);
    EXPECT_EQ((*r)["righe"].size(), nessuna ? 0u : 1u);
    std::vector<std::string> restano;
    if (fs::exists(w / "Imports")) {
      for (const auto& e : fs::directory_iterator(w / "Imports"))
        restano.push_back(e.path().filename().string());
    }
    EXPECT_EQ(restano, c.restano);
  }
}

// "(n)" shortens the name's stem rather than ask for a name longer than a
// file system takes: a file whose name is 254 bytes long, dropped three
// times, stands in Imports three times.
TEST_F(Cartelle, NumberedCopiesStayWithinTheNameLimit) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  // A two-byte character stands where the cut falls: it goes whole.
  const std::string tronco = std::string(241, 'a') + "\xC3\xA9" + "bb";
  const std::string nome = tronco + ".quiverel";
  ASSERT_EQ(nome.size(), 254u);
  const fs::path f = tmp.percorso() / "giu" / nome;
  scrivi_programma(f, "Pad", 4);
  auto r = chiama("importa_file", {{"percorsi", {f.string(), f.string()}}});
  ASSERT_TRUE(r.ok()) << r.error();
  r = chiama("importa_file", {{"percorsi", {f.string()}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scartati"], json::array());
  EXPECT_EQ((*r)["copiati"], 1);
  const std::string corto = std::string(241, 'a');
  EXPECT_EQ(
      ql::prova::fotografa(w / "Imports"),
      (std::map<std::string, std::string>{{nome, "file: " + leggi_file(f)},
                                          {corto + " (2).quiverel", "file: " + leggi_file(f)},
                                          {corto + " (3).quiverel", "file: " + leggi_file(f)}}));
}

// The copy goes under a temporary name and takes a free one only when
// whole; a name someone takes meanwhile, even by a link, is passed over,
// never written through or replaced.
TEST_F(Cartelle, ACopyTakesAFreeNameWholeAndReplacesNothing) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  const fs::path f = tmp.percorso() / "giu" / "Pad.quiverel";
  scrivi_programma(f, "Pad", 5);
  const fs::path altrove = tmp.percorso() / "altrove.txt";
  scrivi(altrove, "mine");
  std::vector<std::string> visti;
  library::DiscoRifiuta spia(*library::Ambiente::sistema().disco,
                             [&](library::Operazione o, const fs::path& q) {
                               if (o == library::Operazione::Rinomina) {
                                 // Someone takes the name just before the copy would.
                                 visti.push_back(q.filename().string());
                                 if (q.filename() == "Pad.quiverel") fs::create_symlink(altrove, q);
                               }
                               if (o == library::Operazione::Apri)
                                 visti.push_back(q.filename().string());
                               return false;
                             });
  ambiente.disco = &spia;
  auto r = chiama("importa_file", {{"percorsi", {f.string()}}});
  ambiente.disco = library::Ambiente::sistema().disco;
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["copiati"], 1);
  const std::string temporaneo = ".Pad.quiverel." + std::to_string(ambiente.pid) + ".tmp";
  EXPECT_EQ(visti, (std::vector<std::string>{temporaneo, "Pad.quiverel", "Pad (2).quiverel"}));
  EXPECT_EQ(leggi_file(altrove), "mine");
  EXPECT_TRUE(fs::is_symlink(w / "Imports" / "Pad.quiverel"));
  EXPECT_EQ(leggi_file(w / "Imports" / "Pad (2).quiverel"), leggi_file(f));
  EXPECT_EQ((*r)["righe"][0]["nome"], "Pad (2)");
}

// A dropped file is read, bounded to a Program's size, before anything is
// copied: one that is no Program (far too long, empty, cut short, one byte
// too many, not a file at all, not a Program file by its name) leaves
// nothing in Imports and is named to the user with its reason, a folder as
// a folder; one that is goes in with exactly the bytes that were checked.
TEST_F(Cartelle, ADroppedFileIsCheckedBeforeAnythingIsCopied) {
  std::vector<std::string> avvisi;
  ambiente.avviso = [&](const std::string& riga) { avvisi.push_back(riga); };
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  const fs::path giu = tmp.percorso() / "giu";
  const core::Bytes b = programma("Pad", 3).to_bytes();
  const std::string intero(b.begin(), b.end());
  const std::string n = std::to_string(core::kProgramSize);
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> metti;
    std::string perche;
  } casi[] = {
      {"Huge.quiverel",
       [](const fs::path& f) {
         scrivi(f, "");
         fs::resize_file(f, std::uintmax_t{1} << 30);
       },
       "it is 1073741824 bytes long, more than the " + n + " bytes it may be"},
      {"Empty.quiverel", [](const fs::path& f) { scrivi(f, ""); }, "it is empty"},
      {"Cut.quiverel", [&](const fs::path& f) { scrivi(f, intero.substr(0, 700)); },
       "it is 700 bytes long, fewer than the " + n + " of a Program"},
      {"Long.quiverel", [&](const fs::path& f) { scrivi(f, intero + "x"); },
       "it is " + std::to_string(core::kProgramSize + 1) + " bytes long, more than the " + n +
           " bytes it may be"},
      {"Pipe.quiverel", [](const fs::path&) {}, "it is a named pipe (FIFO), not a regular file"},
      // A folder is said as one, whatever its name.
      {"Folder.quiverel", [](const fs::path& f) { fs::create_directories(f); },
       "it is a folder: open it with File › Open Folder… to see its Programs"},
      {"Folder", [](const fs::path& f) { fs::create_directories(f); },
       "it is a folder: open it with File › Open Folder… to see its Programs"},
      {"Notes.txt", [&](const fs::path& f) { scrivi(f, intero); }, "it is not a .quiverel file"},
  };
  std::vector<std::string> percorsi;
  std::vector<std::string> attesi;
  json scartati = json::array();
  const ql::prova::FifoMuta fifo(giu / "Pipe.quiverel");
  for (const Caso& c : casi) {
    c.metti(giu / c.nome);
    percorsi.push_back((giu / c.nome).string());
    if (std::string_view(c.nome).ends_with(".quiverel") && !fs::is_directory(giu / c.nome))
      attesi.push_back((giu / c.nome).string() + " was skipped as a Program file: " + c.perche);
    const bool cartella = fs::is_directory(giu / c.nome);
    scartati.push_back({{"nome", c.nome},
                        {"motivo", c.perche},
                        {"tipo", cartella ? "cartella" : "non_programma"}});
  }
  scrivi(giu / "Pad.quiverel", intero);
  percorsi.push_back((giu / "Pad.quiverel").string());

  auto r = ql::prova::entro(
      std::chrono::seconds(30),
      [&] {
        return chiama("importa_file", {{"percorsi", percorsi}});
      },
      [&] { fifo.sblocca(); });
  ASSERT_TRUE(r.has_value()) << "the import waited on the named pipe";
  ASSERT_TRUE(r->ok()) << r->error();
  EXPECT_EQ((**r)["saltati"], std::size(casi));
  EXPECT_EQ((**r)["scartati"], scartati);
  // The two folders are counted as folders, the rest as files.
  EXPECT_EQ((**r)["cartella"], "7 dropped files and 2 folders");
  ASSERT_EQ((**r)["righe"].size(), 1u);
  EXPECT_EQ((**r)["righe"][0]["nome"], "Pad");
  EXPECT_EQ(ql::prova::fotografa(w / "Imports"),
            (std::map<std::string, std::string>{{"Pad.quiverel", "file: " + intero}}));
  EXPECT_EQ(avvisi, attesi);
}

// Something other than a folder at Imports (a file, a link that leads
// nowhere, a link to a file) is named as what it is in every dropped
// file's refusal, not taken for names that are all taken; nothing is made
// or written through it.
TEST_F(Cartelle, ANonFolderAtImportsIsNamedInTheDrop) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  const fs::path giu = tmp.percorso() / "giu";
  scrivi_programma(giu / "Pad.quiverel", "Pad", 1);
  scrivi_programma(giu / "Keys.quiverel", "Keys", 2);
  const fs::path imports = w / "Imports";
  const fs::path altrui = tmp.percorso() / "altrui.txt";
  const struct {
    const char* cosa;
    std::function<void()> metti;
    std::string perche;
  } casi[] = {
      {"a file", [&] { scrivi(imports, "mine"); }, imports.string() + " is a file, not a folder"},
      {"a link that leads nowhere",
       [&] { fs::create_symlink(tmp.percorso() / "nessuno", imports); },
       imports.string() + " is a link that leads nowhere, not a folder"},
      {"a link to a file", [&] { fs::create_symlink(altrui, imports); },
       imports.string() + " is a file, not a folder"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.cosa);
    fs::remove_all(imports);
    scrivi(altrui, "the user's own bytes");
    c.metti();
    const auto prima = ql::prova::fotografa(w);
    auto r =
        chiama("importa_file",
               {{"percorsi", {(giu / "Pad.quiverel").string(), (giu / "Keys.quiverel").string()}}});
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string motivo = "it could not be copied into Imports: " + c.perche;
    EXPECT_EQ((*r)["scartati"],
              json({{{"nome", "Pad.quiverel"}, {"motivo", motivo}, {"tipo", "non_preso"}},
                    {{"nome", "Keys.quiverel"}, {"motivo", motivo}, {"tipo", "non_preso"}}}));
    EXPECT_EQ((*r)["copiati"], 0);
    EXPECT_EQ(ql::prova::fotografa(w), prima);
    EXPECT_EQ(leggi_file(altrui), "the user's own bytes");
  }
}

// A choice refused at any step leaves none of the folders it made: a path
// too long for the system (checked before anything is made), a file where
// Imports goes (named as one, and Exports not made beside it), a folder
// that cannot be written in, a choice that cannot be remembered. Folders
// that stood before stay, and the earlier choice holds.
TEST_F(Cartelle, ARefusedFolderLeavesNothingItMade) {
  const fs::path w = tmp.percorso() / "w";
  scegli(w);
  const fs::path base = tmp.percorso() / "base";
  fs::create_directories(base / "c'era");

  // 5,000 characters of nested folders, each a name the system takes.
  fs::path lungo = base;
  while (lungo.native().size() < 5000) lungo /= std::string(150, 'n');
  auto r = chiama("cartella_scegli", {{"percorso", lungo.string()}});
  EXPECT_EQ(r.error(), "That folder could not be created: File name too long (os error 36)");
  EXPECT_EQ(ql::prova::fotografa(base), (std::map<std::string, std::string>{{"c'era", "folder:"}}));

  // A name longer than a file name may be.
  r = chiama("cartella_scegli", {{"percorso", (base / "a" / std::string(300, 'x')).string()}});
  EXPECT_EQ(r.error(), "That folder could not be created: File name too long (os error 36)");
  EXPECT_FALSE(fs::exists(base / "a"));

  // A file at Imports, a link leading nowhere at Packs.
  const fs::path v = base / "v";
  scrivi(v / "Imports", "mine");
  r = chiama("cartella_scegli", {{"percorso", v.string()}});
  EXPECT_EQ(r.error(), "That folder could not be created: " + (v / "Imports").string() +
                           " is a file, not a folder");
  EXPECT_EQ(ql::prova::fotografa(v),
            (std::map<std::string, std::string>{{"Imports", "file: mine"}}));
  fs::remove(v / "Imports");
  fs::create_symlink(base / "nessuno", v / "Packs");
  r = chiama("cartella_scegli", {{"percorso", v.string()}});
  EXPECT_EQ(r.error(), "That folder could not be created: " + (v / "Packs").string() +
                           " is a link that leads nowhere, not a folder");
  fs::remove(v / "Packs");

  // Refused after the folders were made: each of them goes again, the
  // deepest first; what stood before stays.
  const struct {
    const char* cosa;
    library::Operazione operazione;
    const char* frammento;
    const char* inizio;
  } dopo[] = {
      {"the probe", library::Operazione::Apri, ".quiverel-prova",
       "That folder can be created, but not written in: "},
      {"Packs", library::Operazione::CreaCartelle, "Packs", "That folder could not be created: "},
      {"the settings", library::Operazione::Rinomina, "impostazioni.txt",
       "That choice could not be remembered: "},
  };
  for (const auto& c : dopo) {
    SCOPED_TRACE(c.cosa);
    library::DiscoRifiuta rifiuta(*library::Ambiente::sistema().disco,
                                  library::rifiuta_su(c.operazione, c.frammento));
    ambiente.disco = &rifiuta;
    r = chiama("cartella_scegli", {{"percorso", (base / "c'era" / "nuova" / "w").string()}});
    ambiente.disco = library::Ambiente::sistema().disco;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(c.inizio) + "Input/output error (os error 5)");
    EXPECT_EQ(ql::prova::fotografa(base),
              (std::map<std::string, std::string>{{"c'era", "folder:"}, {"v", "folder:"}}));
  }
  EXPECT_EQ(leggi_cartella_lavoro(ambiente), w);
}

// A relative path typed at any length is quoted back only as far as it can
// be recognised.
TEST_F(Cartelle, ARefusedRelativePathIsQuotedBackBounded) {
  const std::string scritto = std::string(4990, 'r') + "/fine";
  auto r = chiama("cartella_scegli", {{"percorso", scritto}});
  EXPECT_EQ(r.error(), "That folder was not chosen: \"" + std::string(99, 'r') +
                           "\u2026\" is not a full path. Type one that begins with \"/\", or "
                           "with \"~/\" for a folder in your home folder.");
}

}  // namespace
}  // namespace ql::working
