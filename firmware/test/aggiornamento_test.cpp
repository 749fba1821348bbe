// A whole firmware update as the page drives it, against the emulated
// instrument, the TRIVO stand-in and the loopback catalogue server.
#include <gmock/gmock.h>

#include "firmware/test/prova_firmware.h"
#include "library/oggetti.h"
#include "testing/https/loopback_https.h"

namespace ql::firmware {
namespace {

using prova::Json;

class Aggiornamento : public prova::Firmware {
 protected:
  void TearDown() override {
    ql::testing::trust_test_ca("");
    prova::Firmware::TearDown();
  }

  Json ok(const std::string& nome, Json args = Json::object()) {
    auto r = chiama(nome, std::move(args));
    EXPECT_TRUE(r.ok()) << nome << ": " << r.error();
    return r.ok() ? *r : Json();
  }
};

TEST_F(Aggiornamento, EverySlotSurvivesAFullUpdate) {
  testing::LoopbackHttpsServer server;
  server.trust();
  const std::string immagine = prova::immagine({{0x08020000, 4096}, {0x08040000, 1000}});
  const std::string sha = library::impronta_esadecimale(library::impronta_di(immagine));
  testing::HttpsRoute img;
  img.body = immagine;
  server.serve("/fw/qv-1.3.0.bin", img);
  testing::HttpsRoute cat;
  cat.body = Json({{"firmware",
                    {{{"versione", "1.3.0"},
                      {"file", "qv-1.3.0.bin"},
                      {"url", server.url("/fw/qv-1.3.0.bin")},
                      {"sha256", sha},
                      {"byte", immagine.size()},
                      {"record", 2},
                      {"blocchi", 128 + 32},
                      {"secondi_stimati", 0.85}}}}})
                 .dump();
  server.serve("/updates/quiverel/firmware/firmware.json", cat);
  imposta_variabile("QUIVEREL_CATALOGO_FIRMWARE",
                    server.url("/updates/quiverel/firmware/firmware.json"));
  standin_.set_next_version("1.3.0");

  // Before: a reading, the calibration, the safety copy and the Set Lists.
  ok("leggi");
  EXPECT_EQ(ok("firmware_chiedi_versione"), "1.2.0");
  ok("firmware_riconnetti");
  const std::string curve_prima = ok("leggi_curve");
  adesso_ += 1;
  const std::string copia = ok("copia_adesso")["id"];
  const std::string liste_prima = ok("firmware_liste", {{"fotografia", copia}});

  // The image, downloaded into the unit's folder.
  const Json voci = ok("firmware_disponibili");
  ASSERT_EQ(voci.size(), 1u);
  const std::string cartella = ok("cartella_firmware");
  const Json scaricato = ok("firmware_scarica", {{"voce", voci[0]}, {"cartella", cartella}});
  EXPECT_EQ(scaricato["blocchi"], 160);

  // The user puts the instrument in update mode; the page sees it.
  entra_in_aggiornamento();
  const Json attesa = ok("firmware_situazione");
  EXPECT_EQ(attesa["collegato"], false);
  EXPECT_EQ(attesa["bootloader"]["e_la_mia"], true);

  EXPECT_EQ(ok("firmware_spedisci", {{"percorso", scaricato["percorso"]}}), 100);
  const std::string riga =
      ok("firmware_annota", {{"versione", scaricato["versione"]}, {"sha256", sha}});

  // The instrument restarts with the new firmware.
  const Json tornato = ok("firmware_situazione");
  EXPECT_EQ(tornato["collegato"], true);
  EXPECT_TRUE(tornato["bootloader"].is_null());
  EXPECT_EQ(tornato["ultima_installata"], riga);

  // After: the link again, the calibration, every slot, the Set Lists.
  EXPECT_EQ(ok("firmware_riconnetti"), std::string(kUid));
  const std::string curve_dopo = ok("leggi_curve");
  const Json esito =
      ok("firmware_verifica",
         {{"fotografia", copia}, {"curvePrima", curve_prima}, {"curveDopo", curve_dopo}});
  EXPECT_EQ(esito, Json::parse(R"({"identici":500,"diversi":0,"cambiati":[],"voci_sistemate":0,)"
                               R"("curve_uguali":true})"));
  EXPECT_EQ(ok("firmware_liste", {{"fotografia", copia + "-dopo"}}), liste_prima);
  EXPECT_EQ(ok("firmware_chiedi_versione", {{"rileggi", true}}), "1.3.0");
  const auto installata = standin_.installed_image();
  ASSERT_TRUE(installata.has_value());
  EXPECT_EQ(std::string(installata->begin(), installata->end()), immagine);
}

}  // namespace
}  // namespace ql::firmware
