#include "main/programma.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "library/cartella_dati.h"
#include "library/test/aiuti_test.h"
#include "platform/base/os_error.h"

namespace ql::main {
namespace {

std::vector<std::uint8_t> comprimi(const std::string& s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

TEST(Contesto, NeedsAnIndexPageThatUnpacks) {
  auto html = comprimi("<!doctype html>");
  auto js = comprimi("1");
  const std::uint8_t rotti[] = {0xff, 0xfe};
  using platform::shell::Asset;
  const Asset completa[] = {{"/app.js", js.data(), js.size()},
                            {"/index.html", html.data(), html.size()}};
  const Asset senza_indice[] = {{"/app.js", js.data(), js.size()}};
  const Asset guasta[] = {{"/app.js", rotti, sizeof rotti},
                          {"/index.html", html.data(), html.size()}};
  auto ok = contesto_applicazione({completa, 2});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->configurazione.versione, "1.0.0");
  auto a = contesto_applicazione({senza_indice, 1});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "the compiled-in page has no index.html");
  // Whether every file unpacks is checked apart, beside the display's start.
  EXPECT_TRUE(contesto_applicazione({guasta, 2}).ok());
  EXPECT_EQ(controlla_pagina({completa, 2}), std::nullopt);
  auto b = controlla_pagina_a_parte({guasta, 2});
  auto guasto = pagina_guasta(b);
  ASSERT_TRUE(guasto.has_value());
  EXPECT_NE(guasto->find("/app.js"), std::string::npos);
  auto c = controlla_pagina_a_parte({completa, 2});
  EXPECT_EQ(pagina_guasta(c), std::nullopt);
}

// A restart that cannot start the program comes back with the system's
// text, and this process goes on.
TEST(Riavvio, AProgramThatCannotStartIsTheSystemsText) {
  auto r = riavvia_programma("/nonexistent/quiverel-librarian", {"quiverel-librarian"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), platform::os_error_text(ENOENT));
}

namespace fs = std::filesystem;

// A library folder under a temporary folder, a working folder `w` beside it,
// and files made old enough to be leftovers.
class Avanzi : public ::testing::Test {
 protected:
  void SetUp() override {
    p.variabili["LOCALAPPDATA"] = (t.percorso() / "dati").string();
    lib = library::cartella_dati(p.ambiente());
  }

  // Writes `f` with `contenuto`, last changed longer ago than a leftover's age.
  void vecchio(const fs::path& f, const std::string& contenuto = "part") {
    library::prova::scrivi_tutto(f, contenuto);
    const timespec q{static_cast<time_t>(p.adesso - library::kEtaAvanzo - 60), 0};
    const timespec tempi[2] = {q, q};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), tempi, 0), 0);
  }

  library::prova::CartellaTemporanea t;
  library::prova::AmbienteDiProva p;
  fs::path lib;
  const fs::path w = t.percorso() / "w";
};

// At start, the leftovers of writes that earlier runs did not finish go from
// the library and from the working folder's Exports and Imports, and one
// line says how many; a live writer's, a young one and anything outside
// those folders stay.
TEST_F(Avanzi, TheStartRemovesLeftoversOfEndedRunsAndSaysHowMany) {
  const auto nessuno_vivo = [](std::int64_t pid) { return pid == 888; };
  EXPECT_EQ(togli_avanzi(p.ambiente(), nessuno_vivo), std::nullopt);

  vecchio(lib / ".unita.txt.777.tmp");
  vecchio(lib / "A1B2" / "objects" / ".ab.obj.777.tmp-3");
  vecchio(lib / ".vivo.txt.888.tmp");
  vecchio(w / "Exports" / "2024-02-29_23-59-59" / ".000_Init.quiverel.777.tmp");
  vecchio(w / "Imports" / ".m3.quiverel.777.tmp");
  vecchio(w / "Imports" / ".m3.quiverel.888.tmp");
  vecchio(w / "Packs" / ".P000_Init.quiverel.777.tmp");
  vecchio(w / ".mine.txt.777.tmp");
  library::prova::scrivi_tutto(lib / ".giovane.txt.777.tmp", "part");
  // Without a remembered working folder only the library is looked at.
  EXPECT_EQ(togli_avanzi(p.ambiente(), nessuno_vivo),
            "leftovers: removed 2 temporary files that earlier runs left unfinished");
  library::prova::scrivi_tutto(lib / "impostazioni.txt",
                               "quiverel-impostazioni 1\ncartella " + w.string() + "\n");
  EXPECT_EQ(togli_avanzi(p.ambiente(), nessuno_vivo),
            "leftovers: removed 2 temporary files that earlier runs left unfinished");
  EXPECT_EQ(library::prova::nomi_in(lib),
            (std::vector<std::string>{".giovane.txt.777.tmp", ".vivo.txt.888.tmp", "A1B2",
                                      "impostazioni.txt"}));
  EXPECT_TRUE(fs::is_empty(w / "Exports" / "2024-02-29_23-59-59"));
  EXPECT_EQ(library::prova::nomi_in(w / "Imports"),
            std::vector<std::string>{".m3.quiverel.888.tmp"});
  EXPECT_EQ(library::prova::nomi_in(w / "Packs"),
            std::vector<std::string>{".P000_Init.quiverel.777.tmp"});
  EXPECT_TRUE(fs::exists(w / ".mine.txt.777.tmp"));

  vecchio(w / "Imports" / ".m4.quiverel.777.tmp");
  EXPECT_EQ(togli_avanzi(p.ambiente(), nessuno_vivo),
            "leftovers: removed 1 temporary file that earlier runs left unfinished");
}

// Links planted as the library folder, as Imports or as Exports lead the
// start's cleaning nowhere: what they point at is left as it was, however
// old its leftovers look.
TEST_F(Avanzi, LinksPlantedAsItsFoldersAreNotFollowed) {
  const fs::path fuori = t.percorso() / "fuori";
  const std::string suoi = "the user's own bytes";
  vecchio(fuori / "lib" / ".unita.txt.777.tmp", suoi);
  vecchio(fuori / "imp" / ".m3.quiverel.777.tmp", suoi);
  vecchio(fuori / "exp" / "2024-02-29_23-59-59" / ".000_Init.quiverel.777.tmp", suoi);
  library::prova::scrivi_tutto(fuori / "lib" / "impostazioni.txt",
                               "quiverel-impostazioni 1\ncartella " + w.string() + "\n");
  fs::create_directories(lib.parent_path());
  fs::create_directory_symlink(fuori / "lib", lib);
  fs::create_directories(w / "Packs");
  fs::create_directory_symlink(fuori / "imp", w / "Imports");
  fs::create_directory_symlink(fuori / "exp", w / "Exports");

  EXPECT_EQ(togli_avanzi(p.ambiente(), [](std::int64_t) { return false; }), std::nullopt);
  EXPECT_TRUE(fs::exists(fuori / "lib" / ".unita.txt.777.tmp"));
  EXPECT_TRUE(fs::exists(fuori / "imp" / ".m3.quiverel.777.tmp"));
  EXPECT_TRUE(fs::exists(fuori / "exp" / "2024-02-29_23-59-59" / ".000_Init.quiverel.777.tmp"));
}

// The walk runs beside the window's start and its line is written when the
// start-up hook waits for it; a walk that throws is reported and the start
// goes on.
TEST(AvanziAParte, TheLineOrTheFailureIsWrittenWhenWaitedFor) {
  struct Caso {
    std::function<std::optional<std::string>()> togli;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {[] { return std::nullopt; }, ""},
      {[] { return std::optional<std::string>("leftovers: removed 1 temporary file"); },
       "leftovers: removed 1 temporary file\n"},
      {[]() -> std::optional<std::string> { throw std::runtime_error("disk gone"); },
       "leftovers: not cleared: disk gone\n"},
  };
  for (const Caso& c : casi) {
    auto avanzi = togli_avanzi_a_parte(c.togli);
    char* testo = nullptr;
    std::size_t quanti = 0;
    std::FILE* err = open_memstream(&testo, &quanti);
    ASSERT_NE(err, nullptr);
    riporta_avanzi(avanzi, err);
    riporta_avanzi(avanzi, err);  // waited for once: a second wait writes nothing
    std::fclose(err);
    EXPECT_EQ(std::string(testo, quanti), c.atteso);
    std::free(testo);
  }
}

}  // namespace
}  // namespace ql::main
