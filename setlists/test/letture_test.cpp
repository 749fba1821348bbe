// Every command that reads a stored file and then writes it (or writes
// what it planned from it to the instrument), when that read is refused:
// the answer is an error naming the file and why, the file is left byte for
// byte as it was, nothing is set aside and the instrument keeps its lists.
// With the file absent, each works as it always has.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "library/liste.h"
#include "setlists/test/prova_liste.h"
#include "testing/supporto/disco_rifiuta.h"
#include "working/cartella_lavoro.h"

namespace ql::setlists {
namespace {

namespace fs = std::filesystem;
using library::Operazione;
using prova::nomina;
using prova::ProvaListe;
using ql::prova::programma;
using Json = nlohmann::json;
namespace tt = testing_trivo;

constexpr uint8_t kTag = 7;

class LettureRifiutate : public ProvaListe {
 protected:
  void SetUp() override {
    ProvaListe::SetUp();
    reale_ = ambiente_.disco;
    prepara_come_letto();
    auto strumento = tt::default_setlists();
    nomina(strumento, 1, "Opening");
    sullo_strumento(strumento);
    ok("liste_dallo_strumento");
    ok("lista_nome", {{"numero", 2}, {"nome", "Middle"}});
    ok("lista_nome", {{"numero", 3}, {"nome", "Encore"}});
    // One Program carries the tag a list can be made from.
    modifica_lavoro(20, programma("Tagged", 20, 1ull << kTag));
    liste_ = testo_unita("setlists.txt");
    strumento_ = sullo_strumento();
  }
  void TearDown() override {
    ambiente_.disco = reale_;
    ProvaListe::TearDown();
  }

  // Every read of a file whose name holds `nome` is refused, or only the
  // first one.
  void rifiuta_letture(const std::string& nome, bool una_volta, int codice = EIO) {
    auto contate = std::make_shared<int>(0);
    auto scelta = library::rifiuta_su(Operazione::Leggi, nome);
    guasto_.emplace(
        *reale_,
        [=](Operazione o, const library::Percorso& p) {
          if (!scelta(o, p)) return false;
          return !una_volta || (*contate)++ == 0;
        },
        codice);
    ambiente_.disco = &*guasto_;
  }

  // Names in the unit folder and the library folder that were set aside.
  std::vector<std::string> messi_da_parte() const {
    std::vector<std::string> out;
    for (const fs::path& d : {radice(), unita_dir()}) {
      for (const auto& e : fs::directory_iterator(d)) {
        if (e.path().filename().string().find(".unreadable-") != std::string::npos)
          out.push_back(e.path().filename().string());
      }
    }
    return out;
  }

  library::Disco* reale_ = nullptr;
  std::optional<library::DiscoRifiuta> guasto_;
  std::string liste_;
  tt::Bytes strumento_;
};

TEST_F(LettureRifiutate, AFileThatCouldNotBeReadIsNeverWrittenOver) {
  struct Caso {
    const char* comando;
    // The arguments, made before any fault (a write needs its plan).
    std::function<Json()> argomenti;
    fs::path file;
    std::string cosa;
    // A command that reads the file again afterwards answers once that
    // read is not refused; only a read refused for good shows there.
    bool una_volta = true;
    // Makes the file when it is not there yet.
    std::function<void()> crea = nullptr;
    // Runs the command other than through the command table.
    std::function<Result<Json, std::string>(const Json&)> esegui = nullptr;
  };
  const fs::path setlists = unita_dir() / "setlists.txt";
  const fs::path registro = radice() / "unita.txt";
  const fs::path impostazioni = radice() / "impostazioni.txt";
  const Json cartella = {{"percorso", (cartella_ / "programs").string()}};
  auto scegli = [&](const Json& j) -> Result<Json, std::string> {
    auto r = working::cartella_scegli(ambiente_, j["percorso"]);
    if (!r.ok()) return fail(r.error());
    return Json(*r);
  };
  auto registra = [&] {
    ok("unita_registra", {{"nome", "Studio"}, {"seriale", ""}, {"unisciA", nullptr}});
  };
  auto fisse = [](Json j) { return [j] { return j; }; };
  const Caso casi[] = {
      {"lista_nome", fisse({{"numero", 5}, {"nome", "Encore"}}), setlists, "the Set Lists"},
      {"lista_metti", fisse({{"numero", 1}, {"indice", 4}, {"slot", {20}}}), setlists,
       "the Set Lists"},
      {"lista_muovi", fisse({{"numero", 1}, {"da", 0}, {"a", 1}}), setlists, "the Set Lists"},
      {"lista_togli", fisse({{"numero", 1}, {"indice", 0}}), setlists, "the Set Lists"},
      {"lista_da_tag", fisse({{"numero", 4}, {"bit", kTag}}), setlists, "the Set Lists"},
      {"lista_aggiungi", fisse({{"numero", 2}, {"slot", 20}}), setlists, "the Set Lists"},
      // Showing the lists re-points entries whose sound is gone, and saves.
      {"liste_leggi", fisse(Json::object()), setlists, "the Set Lists", false},
      {"liste_scrivi", [&] { return prova::argomenti_scrittura(ok("liste_piano")); }, setlists,
       "the Set Lists"},
      {"liste_scrivi", [&] { return prova::argomenti_scrittura(ok("liste_piano")); },
       unita_dir() / "setlists-strumento.txt", "the record of the instrument's Set Lists"},
      {"unita_registra", fisse({{"nome", "Studio"}, {"seriale", ""}, {"unisciA", nullptr}}),
       registro, "the list of instruments", true, registra},
      {"cartella_scegli", fisse(cartella), impostazioni, "the settings", true,
       [&] { ASSERT_TRUE(scegli(cartella).ok()); }, scegli},
  };
  for (const Caso& c : casi) {
    for (const char* modo : {"refused once", "refused for good", "absent"}) {
      if (!c.una_volta && std::string_view(modo) == "refused once") continue;
      SCOPED_TRACE(std::string(c.comando) + " " + c.file.filename().string() + ": " + modo);
      ambiente_.disco = reale_;
      sullo_strumento(strumento_);
      { std::ofstream(setlists, std::ios::binary) << liste_; }
      if (c.crea && !fs::exists(c.file)) c.crea();
      const Json argomenti = c.argomenti();
      const std::string prima = sessions::prova::leggi_file(c.file);

      if (std::string_view(modo) == "absent") {
        fs::remove(c.file);
        auto r = c.esegui ? c.esegui(argomenti) : chiama(c.comando, argomenti);
        // The lists the plan was drawn up from are gone: not the plan's.
        if (std::string_view(c.comando) == "liste_scrivi" && c.file == setlists) {
          ASSERT_FALSE(r.ok());
          EXPECT_THAT(r.error(), ::testing::StartsWith("The Set Lists to be written changed"));
          EXPECT_EQ(sullo_strumento(), strumento_);
        } else {
          EXPECT_TRUE(r.ok()) << r.error();
        }
        continue;
      }
      rifiuta_letture(c.file.filename().string(), std::string_view(modo) == "refused once");
      auto r = c.esegui ? c.esegui(argomenti) : chiama(c.comando, argomenti);
      ambiente_.disco = reale_;
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.cosa + ", " + c.file.string() +
                               ", could not be read: Input/output error (os error 5). Nothing "
                               "was changed; try again.");
      EXPECT_GE(guasto_->rifiutate(), 1u);
      EXPECT_EQ(sessions::prova::leggi_file(c.file), prima);
      EXPECT_EQ(messi_da_parte(), std::vector<std::string>());
      EXPECT_EQ(sullo_strumento(), strumento_);
    }
  }
}

// What the answer offers depends on why the file could not be read:
// trying again only where the cause may pass, otherwise what to do first.
TEST_F(LettureRifiutate, TheAnswerSaysWhatToDo) {
  const fs::path setlists = unita_dir() / "setlists.txt";
  const std::string muovi = "Nothing was changed: move it out of the way, then try again.";
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::string perche;
    std::string dopo;
  } casi[] = {
      {"a folder", [&] { fs::create_directory(setlists); }, "Is a directory (os error 21)", muovi},
      {"a named pipe", [&] { ::mkfifo(setlists.c_str(), 0644); },
       "it is a named pipe (FIFO), not a regular file", muovi},
      {"no permission", [&] { rifiuta_letture("setlists.txt", false, EACCES); },
       "Permission denied (os error 13)",
       "Nothing was changed: give your user permission to read it, then try again."},
      {"no descriptor left", [&] { rifiuta_letture("setlists.txt", false, EMFILE); },
       "Too many open files (os error 24)", "Nothing was changed; try again."},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ambiente_.disco = reale_;
    fs::remove(setlists);
    c.prepara();
    auto r = chiama("lista_nome", {{"numero", 5}, {"nome", "Encore"}});
    ambiente_.disco = reale_;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the Set Lists, " + setlists.string() +
                             ", could not be read: " + c.perche + ". " + c.dopo);
    EXPECT_EQ(messi_da_parte(), std::vector<std::string>());
  }
}

// Taking the lists from the instrument writes two files: both are read
// before either is written, so an unreadable one leaves both as they were,
// the unwritten edits included, and says which and why.
TEST_F(LettureRifiutate, TakingTheInstrumentsListsReadsBothFilesBeforeWritingEither) {
  const fs::path setlists = unita_dir() / "setlists.txt";
  const fs::path registro = unita_dir() / "setlists-strumento.txt";
  const std::string muovi = "Nothing was changed: move it out of the way, then try again.";
  struct Caso {
    fs::path file;
    std::string cosa;
    const char* modo;
    std::string perche;
    std::string dopo;
  } casi[] = {
      {setlists, "the Set Lists", "refused", "Input/output error (os error 5)",
       "Nothing was changed; try again."},
      {registro, "the record of the instrument's Set Lists", "refused",
       "Input/output error (os error 5)", "Nothing was changed; try again."},
      {setlists, "the Set Lists", "a folder", "Is a directory (os error 21)", muovi},
      {registro, "the record of the instrument's Set Lists", "a folder",
       "Is a directory (os error 21)", muovi},
      {registro, "the record of the instrument's Set Lists", "a named pipe",
       "it is a named pipe (FIFO), not a regular file", muovi},
  };
  const std::string registrate = sessions::prova::leggi_file(registro);
  auto cambiate = strumento_;
  nomina(cambiate, 2, "Panel");
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.file.filename().string() + ": " + c.modo);
    ambiente_.disco = reale_;
    { std::ofstream(setlists, std::ios::binary) << liste_; }
    { std::ofstream(registro, std::ios::binary) << registrate; }
    sullo_strumento(cambiate);
    const fs::path altro = c.file == setlists ? registro : setlists;
    const std::string prima_altro = sessions::prova::leggi_file(altro);
    if (std::string_view(c.modo) == "refused") {
      rifiuta_letture(c.file.filename().string(), false);
    } else {
      fs::remove(c.file);
      if (std::string_view(c.modo) == "a folder")
        fs::create_directory(c.file);
      else
        ::mkfifo(c.file.c_str(), 0644);
    }
    auto r = chiama("liste_dallo_strumento");
    ambiente_.disco = reale_;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              c.cosa + ", " + c.file.string() + ", could not be read: " + c.perche + ". " + c.dopo);
    EXPECT_EQ(sessions::prova::leggi_file(altro), prima_altro);
    if (std::string_view(c.modo) == "refused") {
      EXPECT_EQ(sessions::prova::leggi_file(c.file), c.file == setlists ? liste_ : registrate);
    } else {
      EXPECT_FALSE(fs::is_regular_file(c.file));
      fs::remove(c.file);
    }
    EXPECT_EQ(messi_da_parte(), std::vector<std::string>());
  }
  // Put back, the reading goes and takes the instrument's lists.
  { std::ofstream(setlists, std::ios::binary) << liste_; }
  { std::ofstream(registro, std::ios::binary) << registrate; }
  EXPECT_EQ(ok("liste_dallo_strumento")["liste"][1]["nome"], "Panel");
}

// An edit saved answers as saved, though the view cannot be read back
// after it: the view of what was saved, never "nothing was changed", so
// nobody makes the edit a second time.
TEST_F(LettureRifiutate, AnEditSavedAnswersAsSavedWhenItsViewCannotBeReadBack) {
  auto tagged = [](const Json& lista) {
    int n = 0;
    for (const auto& v : lista["voci"]) n += !v.is_null() && v["nome"] == "Tagged";
    return n;
  };
  const Json prima = ok("liste_leggi")["liste"][1];
  ASSERT_EQ(tagged(prima), 0);
  const size_t dove = prima["prima_libera"].get<size_t>();
  // Every read of setlists.txt after the save (its rename into place).
  auto salvato = std::make_shared<bool>(false);
  auto leggi = library::rifiuta_su(Operazione::Leggi, "setlists.txt");
  auto rinomina = library::rifiuta_su(Operazione::Rinomina, "setlists.txt");
  guasto_.emplace(
      *reale_,
      [=](Operazione o, const library::Percorso& p) {
        if (rinomina(o, p)) *salvato = true;
        return *salvato && leggi(o, p);
      },
      EIO);
  ambiente_.disco = &*guasto_;
  auto r = chiama("lista_aggiungi", {{"numero", 2}, {"slot", 20}});
  ambiente_.disco = reale_;
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_GE(guasto_->rifiutate(), 1u);
  EXPECT_EQ((*r)["liste"][1]["nome"], "Middle");
  EXPECT_EQ((*r)["liste"][1]["voci"][dove]["nome"], "Tagged");
  EXPECT_EQ(tagged((*r)["liste"][1]), 1);
  EXPECT_EQ(tagged(ok("liste_leggi")["liste"][1]), 1);
}

}  // namespace
}  // namespace ql::setlists
