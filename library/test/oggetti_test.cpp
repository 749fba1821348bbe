/*
 * Exercises a store that files each object under the SHA-256 fingerprint of its identifying bytes.
 * Pure checks cover the text forms of a fingerprint and the paths built from it. The fixture tests
 * then write through the store, change or replace the file on disk directly, and read it back by
 * key. A read hashes what it finds again, so the outcome depends on which bytes were touched and
 * on what kind of entry stands at the path.
 */
#include "library/oggetti.h"

#include <gtest/gtest.h>

#include "library/test/aiuti_test.h"
#include "testing/supporto/fifo_muta.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

class Oggetti : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Percorso oggetti() { return t.percorso() / "unit" / "objects"; }
  // Stores the whole program but takes the key from its identity bytes alone, so programs that
  // differ only elsewhere get the same key.
  Result<Impronta, ErroreOggetto> metti(const core::Program& pr) {
    return metti_oggetto(p.ambiente(), oggetti(), pr.view(), core::identity_bytes(pr));
  }
};

TEST(Impronte, FormeDiTesto) {
  const Impronta i = impronta_di(std::string_view("abc"));
  EXPECT_EQ(impronta_esadecimale(i),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(impronta_breve(i), "ba7816bf8f01");
  EXPECT_EQ(leggi_impronta("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), i);
  EXPECT_EQ(leggi_impronta(impronta_esadecimale(i)), i);
  const std::string buona = impronta_esadecimale(i);
  // The first two have 63 and 65 digits. The next three keep the right length of 64, so only a
  // check of every character rejects them; a lenient number parser would accept a leading plus or
  // space.
  for (const std::string& male : {buona.substr(1), buona + "0", "g" + buona.substr(1),
                                  "+" + buona.substr(1), " " + buona.substr(1), std::string()}) {
    EXPECT_FALSE(leggi_impronta(male)) << male;
  }
}

TEST(Impronte, LibreriaRifiutaNomiDiUnitaPericolosi) {
  EXPECT_FALSE(Libreria::crea("/lib", "..").ok());
  EXPECT_FALSE(Libreria::crea("/lib", "a/b").ok());
  auto l = Libreria::crea("/lib", "QV1");
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(percorso_unita(*l), Percorso("/lib/QV1"));
  EXPECT_EQ(cartella_oggetti(*l), Percorso("/lib/QV1/objects"));
  const Impronta i = impronta_di(std::string_view("abc"));
  // The first two hex digits name a folder and the other 62 the file inside it.
  EXPECT_EQ(percorso_oggetto("/o", i),
            Percorso("/o/ba/7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(Oggetti, IlPrimoScrittoreVince) {
  const core::Program primo = prova::programma(1, "Bass", 5);
  const core::Program secondo = prova::programma(1, "Bass", 9);
  auto k1 = metti(primo);
  auto k2 = metti(secondo);
  ASSERT_TRUE(k1.ok() && k2.ok());
  EXPECT_EQ(*k1, *k2);
  EXPECT_EQ(*k1, impronta_di(core::identity_bytes(primo)));
  auto letto = prendi_oggetto(p.ambiente(), oggetti(), *k1);
  ASSERT_TRUE(letto.ok());
  // Both writes succeed with one key, yet the bytes on disk are still those of the first: a second
  // write under a known key changes nothing.
  EXPECT_EQ(*letto, primo.to_bytes());
  EXPECT_EQ(prova::nomi_in(oggetti()).size(), 1u);
}

TEST_F(Oggetti, ByteIgnoratiEContatoriNonContano) {
  const core::Program pr = prova::programma(2);
  auto k = metti(pr);
  ASSERT_TRUE(k.ok());
  const Percorso file = percorso_oggetto(oggetti(), *k);
  std::string byte = prova::leggi_tutto(file);
  // These three offsets lie outside the fingerprinted bytes, so the recomputed fingerprint still
  // equals the key. Offset 100, changed in the next test, lies inside them.
  byte[0] = 0x77;
  byte[1231] = 0x55;
  byte[1275] = 0x01;
  prova::scrivi_tutto(file, byte);
  EXPECT_TRUE(prendi_oggetto(p.ambiente(), oggetti(), *k).ok());
}

TEST_F(Oggetti, OggettoAlteratoECorrotto) {
  const core::Program pr = prova::programma(3);
  auto k = metti(pr);
  ASSERT_TRUE(k.ok());
  const Percorso file = percorso_oggetto(oggetti(), *k);
  std::string byte = prova::leggi_tutto(file);
  byte[100] ^= 0x01;
  prova::scrivi_tutto(file, byte);
  auto r = prendi_oggetto(p.ambiente(), oggetti(), *k);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().tipo, ErroreOggetto::Tipo::Corrotto);
  core::Bytes b(byte.begin(), byte.end());
  // The message gives the fingerprint of the altered bytes, not the key twice, so the expected
  // text is computed from what is now on disk.
  EXPECT_EQ(r.error().text(), "object " + impronta_breve(*k) + " on disk has fingerprint " +
                                  impronta_breve(impronta_di(byte_da_improntare(b))) +
                                  ": it has been corrupted");
  // A failed check leaves the damaged file as it was.
  EXPECT_EQ(prova::leggi_tutto(file), byte);
}

TEST_F(Oggetti, MancanteECartellaAlPostoDelFile) {
  const core::Program pr = prova::programma(4);
  const Impronta k = impronta_di(core::identity_bytes(pr));
  auto r = prendi_oggetto(p.ambiente(), oggetti(), k);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "object " + impronta_breve(k) + " is missing");

  // Creating the child x turns the object's own path into a non-empty folder. Reading reports that
  // as missing, while storing there must fail.
  fs::create_directories(percorso_oggetto(oggetti(), k) / "x");
  EXPECT_EQ(prendi_oggetto(p.ambiente(), oggetti(), k).error().tipo, ErroreOggetto::Tipo::Mancante);
  auto m = metti(pr);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text().rfind("object store: ", 0), 0u);
}

// A named pipe in an object's place is named for what it is, without
// waiting for a writer: the object is not missing, something else is there.
TEST_F(Oggetti, UnaFifoAlPostoDelFileNonEMancante) {
  const core::Program pr = prova::programma(5);
  const Impronta k = impronta_di(core::identity_bytes(pr));
  const ql::prova::FifoMuta fifo(percorso_oggetto(oggetti(), k));
  // An empty result means the time limit passed; the second callback releases the pipe so a stuck
  // read can end.
  auto r = ql::prova::entro(
      std::chrono::seconds(20), [&] { return prendi_oggetto(p.ambiente(), oggetti(), k); },
      [&] { fifo.sblocca(); });
  ASSERT_TRUE(r.has_value()) << "it waited on the pipe";
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error().tipo, ErroreOggetto::Tipo::Io);
  EXPECT_EQ(r->error().text(), "object store: object " + impronta_breve(k) +
                                   ": it is a named pipe (FIFO), not a regular file");
}

TEST_F(Oggetti, ContenutoQualsiasiSiVerificaSuiByteGrezzi) {
  const std::string dati = "calibration";
  const core::ByteView v(reinterpret_cast<const std::uint8_t*>(dati.data()), dati.size());
  // The same view serves as content and identity. These 11 bytes are no program, so the read must
  // hash them whole to arrive at the same key.
  auto k = metti_oggetto(p.ambiente(), oggetti(), v, v);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(*k, impronta_di(dati));
  EXPECT_TRUE(prendi_oggetto(p.ambiente(), oggetti(), *k).ok());
}

}  // namespace
}  // namespace ql::library
