#include "library/disco.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>

#include "library/test/aiuti_test.h"
#include "testing/supporto/fifo_muta.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prova::scrivi_tutto;

constexpr std::uint64_t kSenzaLimite = std::numeric_limits<std::uint64_t>::max();

class LetturaDisco : public ::testing::Test {
 protected:
  fs::path p(const char* nome) const { return tmp_.percorso() / nome; }

  // A read that waits would hold the whole run: it fails the test instead.
  RisultatoIo<std::string> leggi_entro(const std::function<RisultatoIo<std::string>()>& f,
                                       const ql::prova::FifoMuta* fifo) {
    auto r = ql::prova::entro(20s, f, [fifo] {
      if (fifo != nullptr) fifo->sblocca();
    });
    if (!r) {
      ADD_FAILURE() << "the read waited for a writer";
      return fail(ErroreIo{0, "waited"});
    }
    return *r;
  }

  prova::CartellaTemporanea tmp_{"ql-disco"};
  DiscoReale disco_;
};

TEST_F(LetturaDisco, OnlyARegularFileIsReadAndNothingElseIsWaitedFor) {
  const ql::prova::FifoMuta fifo(p("pipe"));
  fs::create_directories(p("cartella"));
  scrivi_tutto(p("file"), "content");
  fs::create_symlink(p("file"), p("link"));
  fs::create_symlink("/dev/null", p("device"));
  struct Caso {
    const char* nome;
    fs::path percorso;
    std::optional<std::string> letto;  // else the error's code and text
    int codice = 0;
    std::string testo;
    bool collegamento = false;  // a link, which the bounded read refuses as such
  } casi[] = {
      {"a file", p("file"), "content", 0, "", false},
      {"a link to a file is followed", p("link"), "content", 0, "", true},
      {"a named pipe", fifo.percorso(), std::nullopt, EINVAL,
       "it is a named pipe (FIFO), not a regular file"},
      {"a device, through a link", p("device"), std::nullopt, EINVAL,
       "it is a device, not a regular file", true},
      {"a folder", p("cartella"), std::nullopt, EISDIR, "Is a directory (os error 21)"},
      {"nothing", p("assente"), std::nullopt, ENOENT, "No such file or directory (os error 2)"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    for (bool limitata : {false, true}) {
      if (limitata && c.collegamento) continue;
      auto r = leggi_entro(
          [&] {
            return limitata ? disco_.leggi_file(c.percorso, kSenzaLimite)
                            : disco_.leggi(c.percorso, kSenzaLimite);
          },
          &fifo);
      if (c.letto) {
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(*r, *c.letto);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().codice, c.codice);
        EXPECT_EQ(r.error().text(), c.testo);
      }
    }
  }
}

TEST_F(LetturaDisco, ABoundedReadFollowsNoLinkAndStopsPastItsBound) {
  scrivi_tutto(p("file"), "0123456789");
  fs::create_symlink(p("file"), p("link"));

  auto link = disco_.leggi_file(p("link"), 100);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().codice, ELOOP);
  EXPECT_EQ(link.error().text(), "it is a link, and a link is not followed here");

  auto giusto = disco_.leggi_file(p("file"), 10);
  ASSERT_TRUE(giusto.ok()) << giusto.error().text();
  EXPECT_EQ(*giusto, "0123456789");

  auto oltre = disco_.leggi_file(p("file"), 9);
  ASSERT_FALSE(oltre.ok());
  EXPECT_EQ(oltre.error().codice, EFBIG);
  EXPECT_EQ(oltre.error().text(), "it is 10 bytes long, more than the 9 bytes it may be");
}

}  // namespace
}  // namespace ql::library
