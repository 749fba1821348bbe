// The files TRIVO leaves in its work folder are read through the disk
// layer's bounded read: whatever stands there, the reader answers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/fifo_muta.h"
#include "trivo/verbi.h"

namespace ql::trivo {
namespace {

namespace fs = std::filesystem;

TEST(FileLavoro, WhateverStandsThereIsAnsweredAtOnce) {
  ql::prova::CartellaTemporanea tmp{"ql-lavoro"};
  const fs::path file = tmp.percorso() / "liste.bin";
  const ql::prova::FifoMuta fifo(tmp.percorso() / "pipe.bin");
  {
    std::ofstream(file, std::ios::binary) << std::string(kDimensioneFileListe, 'x');
    std::ofstream(tmp.percorso() / "enorme.bin", std::ios::binary) << "x";
    // Sets the length to 1 << 30 = 1073741824 bytes without writing them, far above the 1048576
    // the reader accepts.
    fs::resize_file(tmp.percorso() / "enorme.bin", 1ull << 30);
    fs::create_directory(tmp.percorso() / "cartella.bin");
  }
  // Only the regular file of the right size gives its content back; each other entry must give the
  // reason it was turned down.
  struct Caso {
    const char* nome;
    std::string risposta;
  } casi[] = {
      {"liste.bin", std::string(kDimensioneFileListe, 'x')},
      {"pipe.bin", "error: it is a named pipe (FIFO), not a regular file"},
      {"enorme.bin", "error: it is 1073741824 bytes long, more than the 1048576 bytes it may be"},
      {"cartella.bin", "error: Is a directory (os error 21)"},
      {"assente.bin", "error: No such file or directory (os error 2)"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The last function is there to release a reader stuck on the pipe, so that a failure shows up
    // as an empty result and does not hang the suite.
    auto r = ql::prova::entro(
        std::chrono::seconds(20),
        [&] {
          auto letto = leggi_file_lavoro((tmp.percorso() / c.nome).string());
          // Content and error share one string, with a prefix on errors, so a single comparison
          // checks both outcomes.
          return letto.ok() ? *letto : "error: " + letto.error();
        },
        [&] { fifo.sblocca(); });
    ASSERT_TRUE(r.has_value()) << "it waited";
    EXPECT_EQ(*r, c.risposta);
  }
}

}  // namespace
}  // namespace ql::trivo
