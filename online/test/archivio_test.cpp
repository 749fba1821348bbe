/*
 * Checks how the archive destination (url, key and class) is chosen: the environment first, then
 * archivio.conf in the given folder, then a catalogue fetched through a callback. The fixture
 * feeds the three sources from memory and a temporary folder, and its callback records each
 * address it is asked for. A test can therefore show both which source won and that the catalogue
 * was left alone. Results are flattened to one url|key|class string for comparison.
 */
#include "online/archivio.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::scrivi_tutto;

class Archivio : public ::testing::Test {
 protected:
  std::optional<ConfigArchivio> cerca() {
    return destinazione_archivio(env_.ambiente(), tmp_.percorso(),
                                 [this](const std::string& indirizzo) {
                                   chiesti_.push_back(indirizzo);
                                   return catalogo_;
                                 });
  }
  void conf(const std::string& testo) { scrivi_tutto(tmp_.percorso() / "archivio.conf", testo); }
  static std::string come_testo(const std::optional<ConfigArchivio>& c) {
    return c ? c->url + "|" + c->key + "|" + c->classe : "(none)";
  }

  CartellaTemporanea tmp_;
  AmbienteDiProva env_;
  // An empty optional stands for a fetch that failed; the callback returns whatever is here at the
  // moment it is called.
  std::optional<std::string> catalogo_;
  std::vector<std::string> chiesti_;
};

TEST_F(Archivio, TheEnvironmentComesFirstAndNeedsBothUrlAndKey) {
  conf("url=https://file/\nkey=k2\n");
  env_.variabili["QUIVEREL_ARCHIVE_URL"] = " https://env/ ";
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "k1";
  EXPECT_EQ(come_testo(cerca()), "https://env/|k1|");
  env_.variabili["QUIVEREL_ARCHIVE_CLASS"] = " lab ";
  EXPECT_EQ(come_testo(cerca()), "https://env/|k1|lab");
  EXPECT_TRUE(chiesti_.empty());

  env_.variabili.erase("QUIVEREL_ARCHIVE_KEY");  // the class alone gives nothing
  EXPECT_EQ(come_testo(cerca()), "https://file/|k2|");
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = " \u3000 ";  // blank after trimming: the file
  EXPECT_EQ(come_testo(cerca()), "https://file/|k2|");
  env_.variabili["QUIVEREL_ARCHIVE_KEY"] = "\xff";  // not Unicode: not set
  EXPECT_EQ(come_testo(cerca()), "https://file/|k2|");
  EXPECT_TRUE(chiesti_.empty());
}

TEST_F(Archivio, ConfigurationFileGrammar) {
  fs::path key_file = tmp_.percorso() / "chiave.txt";
  scrivi_tutto(key_file, "  from-file\n");
  // Key names are case-sensitive, a line starting with # is skipped, and a value runs from the
  // first =, so k=v=w survives whole. key and chiave name the same setting and the later one wins.
  // key_file beats key, even when key comes after it, and if its file cannot be read the whole
  // configuration gives nothing instead of falling back to key. A \r is dropped at a line's end
  // but does not end a line: k\rclass=x is one value.
  struct Caso {
    std::string testo, atteso;
  } casi[] = {
      {"url=https://a/\r\nkey=k\r\n", "https://a/|k|"},
      {"URL=https://a/\nkey=k\n", "(none)"},
      {"#url=https://a/\nkey=k\n", "(none)"},
      {"url = https://a/#frag \nchiave= k=v=w \nclasse=c\n", "https://a/#frag|k=v=w|c"},
      {"url=https://a/\nkey=\n", "(none)"},
      {"url=https://a/\nkey=k\nchiave=k2\n", "https://a/|k2|"},
      {"url=https://a/\nkey_file=" + key_file.string() + "\nkey=k\n", "https://a/|from-file|"},
      {"url=https://a/\nkey=k\nkey_file=" + (tmp_.percorso() / "missing").string() + "\n",
       "(none)"},
      {"no equals sign\nurl=https://a/\nkey=k\rclass=x\n", "https://a/|k\rclass=x|"},
      {"url=https://a/\nkey=\xff\n", "(none)"},
  };
  for (const auto& c : casi) {
    conf(c.testo);
    EXPECT_EQ(come_testo(leggi_archivio_conf(env_.ambiente(), tmp_.percorso() / "archivio.conf")),
              c.atteso)
        << c.testo;
  }
  EXPECT_FALSE(leggi_archivio_conf(env_.ambiente(), tmp_.percorso() / "none.conf"));
}

TEST_F(Archivio, TheCatalogueIsAskedLast) {
  // The key_file that cannot be read disqualifies the configuration, which lets the search go on
  // to the catalogue.
  conf("url=https://a/\nkey=k\nkey_file=/nonexistent/k\n");
  catalogo_ = R"({"url":"  https://cat/  ","chiave":"z","altro":[1]})";
  EXPECT_EQ(come_testo(cerca()), "https://cat/|z|");
  ASSERT_EQ(chiesti_.size(), 1u);
  EXPECT_EQ(chiesti_[0], "https://updates.narv.example/updates/quiverel/archivio.json");

  env_.variabili["QUIVEREL_CATALOGO_ARCHIVIO"] = "";
  catalogo_.reset();  // the empty address fails: nothing
  EXPECT_EQ(come_testo(cerca()), "(none)");
  EXPECT_EQ(chiesti_.back(), "");
}

TEST_F(Archivio, UnusableCataloguesGiveNothing) {
  // A repeated field is refused even though each of its values would do, and so are a null or
  // empty key and text after the closing brace; only whitespace may follow it, as the last check
  // shows.
  const char* casi[] = {
      R"({"url":"https://a/"})",
      R"({"url":"https://a/","chiave":""})",
      R"({"url":"https://a/","url":"https://b/","chiave":"k"})",
      R"({"url":"https://a/","chiave":null})",
      R"({"url":"https://a/","chiave":"k"} x)",
      R"(["https://a/","k"])",
      "<html>",
  };
  for (const char* c : casi) {
    catalogo_ = c;
    EXPECT_EQ(come_testo(cerca()), "(none)") << c;
  }
  catalogo_ = R"({"url":"https://a/","chiave":"k"}  )"
              "\r\n";
  EXPECT_EQ(come_testo(cerca()), "https://a/|k|");
}

TEST(ArchivioHttps, OnlyLowerCaseHttpsPasses) {
  EXPECT_TRUE(indirizzo_https("https://a/"));
  EXPECT_FALSE(indirizzo_https("HTTPS://a/"));
  EXPECT_FALSE(indirizzo_https("http://a/"));
}

}  // namespace
}  // namespace ql::online
