// A stored file far larger than its kind ever is (a sparse 1 GiB file) is
// refused as damaged by every reader, named with its size in the reader's
// answer or on the diagnostic line, and never read whole. The time and memory this spares are
// measured by bench/file_enormi.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "app/stato.h"
#include "core/program.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/liste.h"
#include "library/oggetti.h"
#include "sessions/registro_file.h"
#include "testing/supporto/cartella_temporanea.h"
#include "working/cartella_aperta.h"
#include "working/cartella_lavoro.h"

namespace ql::sessions {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// 2 to the power of 30 is 1073741824, the figure spelled out in kDimensione. The two must change
// together, or the expected messages no longer match the files.
constexpr std::uint64_t kEnorme = 1ull << 30;
const std::string kDimensione = "it is 1073741824 bytes long";

// The real disk, remembering how many bytes the reads of each path brought
// back.
class DiscoMisura : public library::DiscoReale {
 public:
  // Both ways of reading a file are overridden and passed through conta. massimo goes on
  // unchanged, so the size limits under test are those the readers ask for, enforced by the real
  // disk.
  library::RisultatoIo<std::string> leggi(const library::Percorso& p,
                                          std::uint64_t massimo) override {
    return conta(p, DiscoReale::leggi(p, massimo));
  }
  library::RisultatoIo<std::string> leggi_file(const library::Percorso& p,
                                               std::uint64_t massimo) override {
    return conta(p, DiscoReale::leggi_file(p, massimo));
  }
  // Looking up a path that was never read adds it with a count of 0, so this cannot be const.
  std::uint64_t letti(const library::Percorso& p) {
    std::lock_guard lock(mutex_);
    return letti_[p];
  }

 private:
  // Called with the result of a finished read, so the lock covers the map and not the disk access.
  // Failed reads add nothing; repeated reads of one path add up.
  library::RisultatoIo<std::string> conta(const library::Percorso& p,
                                          library::RisultatoIo<std::string> r) {
    std::lock_guard lock(mutex_);
    if (r.ok()) letti_[p] += r->size();
    return r;
  }
  std::mutex mutex_;
  std::map<library::Percorso, std::uint64_t> letti_;
};

// The stream is a temporary, closed at the end of its statement, so the one byte is on file before
// resize_file extends it. The folders come first because ofstream does not create them.
void enorme(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << "x";
  fs::resize_file(p, kEnorme);
}

TEST(FileEnormi, EveryKindIsRefusedAsDamagedWithoutBeingReadWhole) {
  ql::prova::CartellaTemporanea tmp{"ql-enormi"};
  DiscoMisura disco;
  // The environment keeps a bare pointer to disco, which is declared before it and so outlives it.
  library::Ambiente a = library::Ambiente::sistema();
  a.disco = &disco;
  // HOME is the only variable that has a value here, which keeps the data folder inside the
  // temporary one whatever the real environment holds. The comparison goes through string_view
  // because == on two char pointers would compare addresses.
  a.variabile = [dir = tmp.percorso().string()](const char* nome) -> std::optional<std::string> {
    if (std::string_view(nome) == "HOME") return dir;
    return std::nullopt;
  };
  const fs::path radice = library::cartella_dati(a);
  auto lib = library::Libreria::crea(radice, "BOARD01", a);
  ASSERT_TRUE(lib.ok());
  const fs::path unita = library::percorso_unita(*lib);
  // The key only serves to give the object a valid path. The file put there never holds that text.
  const library::Impronta chiave = library::impronta_di(std::string_view("a Program"));
  const fs::path cartella_programmi = tmp.percorso() / "programs";
  app::Stato stato;

  std::vector<std::string> avvisi;
  a.avviso = [&](const std::string& riga) { avvisi.push_back(riga); };
  // What the reader answered, and the diagnostic lines it wrote.
  const auto con_avvisi = [&](std::string risposta) {
    for (const std::string& r : avvisi) risposta += " | " + r;
    avvisi.clear();
    return risposta;
  };
  const std::string limite_di = ", more than the ";
  const fs::path impostazioni = radice / "impostazioni.txt";
  const fs::path setlists = unita / "setlists.txt";
  const fs::path giornale = unita / "journals" / "2024-01-01_00-00-00.txt";
  const fs::path oggetto = library::percorso_oggetto(library::cartella_oggetti(*lib), chiave);
  const fs::path quiverel = cartella_programmi / "001 Pad.quiverel";

  // risposta is a function because the file does not exist yet when the table is built. attesa is
  // only a part of the answer: some messages go on with text that is not fixed here, such as the
  // name a damaged file is kept under.
  struct Caso {
    const char* tipo;
    fs::path file;
    // What the reader answered, in words, and where it named the file.
    std::function<std::string()> risposta;
    std::string attesa;
  } casi[] = {
      {"settings", impostazioni,
       [&]() -> std::string {
         auto cartella = working::cartella_stato(a);
         return cartella["scelta"].is_null()
                    ? "no folder: " + cartella["illeggibili"].get<std::string>()
                    : "a folder";
       },
       "no folder: the settings, " + impostazioni.string() + ", could not be read: " + kDimensione +
           limite_di + "65536 bytes it may be"},
      {"list of instruments", radice / "unita.txt",
       [&]() -> std::string {
         auto l = leggi_file_registro(a, radice);
         return l.errore ? "error: " + l.errore->text() : l.illeggibile.value_or("read");
       },
       kDimensione + ", more than the 4194304 bytes it may be"},
      {"Set Lists", setlists,
       [&]() -> std::string {
         auto l = library::carica_liste(*lib);
         if (!l.ok()) return "error: " + l.error();
         // The damaged file does not make the loading fail: it yields the nine empty lists, and
         // only the saving that follows reports the damage.
         if (*l != library::nove_liste_vuote()) return "lists";
         // Saving over it is where the damaged file is named and kept.
         auto salvate = library::salva_liste(*l, *lib);
         return con_avvisi(salvate.ok() ? "nine empty lists" : salvate.error().text());
       },
       "nine empty lists | " + setlists.string() + " could not be read as Set Lists (" +
           kDimensione + limite_di + "4194304 bytes it may be); it has been kept as "},
      {"manifest", unita / "snapshots" / "2024-01-01_00-00-00.txt",
       [&]() -> std::string {
         auto f = library::leggi_manifesto(a, unita / "snapshots" / "2024-01-01_00-00-00.txt");
         return f.ok() ? "a snapshot" : f.error().text();
       },
       kDimensione},
      {"journal", giornale,
       [&]() -> std::string {
         // A journal that cannot be read comes back as no journal, so the reason is found only
         // among the diagnostic lines.
         auto g = library::leggi_giornale(a, giornale);
         return con_avvisi(g ? "a journal" : "no journal");
       },
       "no journal | " + giornale.string() + " was left out as a write journal: " + kDimensione +
           limite_di + "16777216 bytes it may be"},
      {"object", oggetto,
       [&]() -> std::string {
         auto o = library::prendi_oggetto(a, library::cartella_oggetti(*lib), chiave);
         return o.ok() ? "an object" : o.error().text();
       },
       "object store: object " + library::impronta_breve(chiave) + ": " + kDimensione + limite_di +
           "1048576 bytes it may be"},
      {".quiverel file", quiverel,
       [&]() -> std::string {
         // A file that is too large does not stop the folder from opening: it is counted as
         // skipped and the rows are simply fewer, here none.
         auto e = working::apri_cartella(stato, a, cartella_programmi.string());
         if (!e.ok()) return "error: " + e.error();
         return con_avvisi(std::to_string(e->righe.size()) + " rows, " +
                           std::to_string(e->saltati) + " skipped");
       },
       "0 rows, 1 skipped | " + quiverel.string() +
           " was skipped as a Program file: " + kDimensione + limite_di + "1276 bytes it may be"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.tipo);
    // Made just before its own case, so the earlier cases do not meet it.
    enorme(c.file);
    EXPECT_THAT(c.risposta(), HasSubstr(c.attesa));
    // Zero means that no read of this path succeeded, not even one cut short at the limit.
    EXPECT_EQ(disco.letti(c.file), 0u);
    // Set aside, when the reader replaces it, and whole either way.
    const std::string nome = c.file.filename().string();
    // Saving the Set Lists sets the damaged file aside, so the 1 GiB file is then the one whose
    // name starts with setlists.txt.unreadable-. Where no such name is found, dove stays on the
    // original path.
    fs::path dove = c.file;
    for (const auto& v : fs::directory_iterator(c.file.parent_path())) {
      if (v.path().filename().string().starts_with(nome + ".unreadable-")) dove = v.path();
    }
    EXPECT_EQ(fs::file_size(dove), kEnorme);
  }
}

}  // namespace
}  // namespace ql::sessions
