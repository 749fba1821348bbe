#include "library/giornali.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "library/tempo.h"
#include "library/testo.h"
#include "library/test/aiuti_test.h"
#include "testing/supporto/disco_guasto.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

class Giornali : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Libreria l = *Libreria::crea(t.percorso(), "QV1", p.ambiente());
  Percorso file(const std::string& nome) { return cartella_giornali(l) / nome; }
};

// A place in the unit's order before the sequence, at a time.
Ordine dal(std::int64_t secondi) { return Ordine{0, secondi, {}}; }
// The place of the record numbered `n`.
Ordine dopo_il(std::uint64_t n) { return Ordine{n, 0, {}}; }

TEST_F(Giornali, CorsaCompletaELaSuaForma) {
  const Impronta i = impronta_di(std::string_view("x"));
  auto g = apri_giornale(l, "2024-02-29_23-59-00", {7, 8, 9});
  ASSERT_TRUE(g.ok());
  ASSERT_TRUE(annota_mandato(*g, 7, i).ok());
  ASSERT_TRUE(annota_riuscito(*g, 7).ok());
  ASSERT_TRUE(annota_mandato(*g, 8, i).ok());
  ASSERT_TRUE(annota_saltato(*g, 8).ok());
  EXPECT_EQ(g->esiti(), (std::map<std::uint16_t, EsitoSlot>{{7, EsitoSlot::Riuscito},
                                                            {8, EsitoSlot::Saltato}}));
  p.adesso = 1709251299;
  ASSERT_TRUE(chiudi_giornale(std::move(*g)).ok());
  EXPECT_EQ(prova::leggi_tutto(file("00000001_2024-02-29_23-59-59.txt")),
            "quiverel-journal 1\ninstrument QV1\nstarted 1709251199\norder 1\n"
            "backup 2024-02-29_23-59-00\nplanned 3\nslots 007 008 009\nsent 007 " +
                impronta_esadecimale(i) + "\nok 007\nsent 008 " + impronta_esadecimale(i) +
                "\nskip 008\nfinished 1709251299\n");
  EXPECT_TRUE(giornali_interrotti(l).empty());
  // Sent and confirmed, or sent and found already there: both were sent.
  // A numbered journal comes after every place without a number, whatever
  // the time; after its own number there is nothing.
  EXPECT_EQ(mandati_dal(l, dal(1709251199 + 3600)),
            (std::map<std::uint16_t, Impronta>{{7, i}, {8, i}}));
  EXPECT_TRUE(mandati_dal(l, dopo_il(1)).empty());
}

// The counter read back goes with the "ok" or "skip" line, in the same
// write; every journal since a time is read, finished or not, in the order
// the runs began, and a slot sent without either line is in doubt.
TEST_F(Giornali, IlContatoreRilettoEIGiornaliDaUnMomento) {
  const Impronta a = impronta_di(std::string_view("a"));
  const Impronta b = impronta_di(std::string_view("b"));
  p.adesso = 1000;
  {
    auto g = apri_giornale(l, "prima", {7});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(annota_mandato(*g, 7, a).ok());
    ASSERT_TRUE(annota_riuscito(*g, 7).ok());
    ASSERT_TRUE(chiudi_giornale(std::move(*g)).ok());
  }
  p.adesso = 2000;
  {
    auto g = apri_giornale(l, "dopo", {7, 8, 9, 10});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(annota_mandato(*g, 7, b).ok());
    ASSERT_TRUE(annota_riuscito(*g, 7, 0x2b).ok());
    ASSERT_TRUE(annota_mandato(*g, 8, a).ok());
    ASSERT_TRUE(annota_saltato(*g, 8, 0x10).ok());
    ASSERT_TRUE(annota_mandato(*g, 9, a).ok());
    ASSERT_TRUE(annota_fallito(*g, 9, "no reply").ok());
    ASSERT_TRUE(annota_mandato(*g, 10, b).ok());
  }
  const std::string testo = prova::leggi_tutto(file("00000002_" + timbro_file(2000) + ".txt"));
  EXPECT_NE(testo.find("\nheld 007 0000002b\nok 007\nsent 008 "), std::string::npos) << testo;
  EXPECT_NE(testo.find("\nheld 008 00000010\nskip 008\n"), std::string::npos) << testo;

  const std::vector<GiornaleLetto> tutti = giornali_dal(l, dal(0));
  ASSERT_EQ(tutti.size(), 2u);
  EXPECT_TRUE(tutti[0].finito);
  EXPECT_EQ(tutti[0].backup, "prima");
  EXPECT_TRUE(tutti[0].tenuti.empty());
  EXPECT_TRUE(tutti[0].in_dubbio().empty());
  const GiornaleLetto& g = tutti[1];
  EXPECT_FALSE(g.finito);
  EXPECT_EQ(g.mandati, (std::map<std::uint16_t, Impronta>{{7, b}, {8, a}, {9, a}, {10, b}}));
  EXPECT_EQ(g.tenuti, (std::map<std::uint16_t, std::uint32_t>{{7, 0x2b}, {8, 0x10}}));
  EXPECT_EQ(g.in_dubbio(), (std::set<std::uint16_t>{9, 10}));
  ASSERT_EQ(giornali_dal(l, dopo_il(1)).size(), 1u);
  EXPECT_EQ(giornali_dal(l, dopo_il(1))[0].backup, "dopo");
  EXPECT_TRUE(giornali_dal(l, dopo_il(2)).empty());
}

TEST_F(Giornali, CorsaInterrottaSiRilegge) {
  {
    auto g = apri_giornale(l, "b", {12, 13});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(annota_mandato(*g, 12, impronta_di(std::string_view("a"))).ok());
    ASSERT_TRUE(annota_fallito(*g, 12, "time\rout\nno reply").ok());
  }
  p.adesso += 10;
  {
    auto g = apri_giornale(l, "c", {3});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(annota_mandato(*g, 3, impronta_di(std::string_view("b"))).ok());
  }
  auto elenco = giornali_interrotti(l);
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].backup, "c");
  EXPECT_EQ(elenco[0].in_sospeso, std::set<std::uint16_t>{3});
  EXPECT_EQ(elenco[0].piano, std::set<std::uint16_t>{3});
  EXPECT_EQ(elenco[1].strumento, "QV1");
  EXPECT_EQ(elenco[1].pianificati, 2u);
  EXPECT_EQ(elenco[1].piano, (std::set<std::uint16_t>{12, 13}));
  EXPECT_TRUE(elenco[1].in_sospeso.empty());
  EXPECT_EQ(elenco[1].falliti, (std::map<std::uint16_t, std::string>{{12, "time\rout no reply"}}));
}

TEST_F(Giornali, DueCorseNelloStessoSecondoNonDividonoIlFile) {
  auto g1 = apri_giornale(l, "a", {1});
  auto g2 = apri_giornale(l, "b", {1});
  ASSERT_TRUE(g1.ok() && g2.ok());
  EXPECT_EQ(g1->percorso().filename(), "00000001_2024-02-29_23-59-59.txt");
  EXPECT_EQ(g2->percorso().filename(), "00000002_2024-02-29_23-59-59.txt");
  ASSERT_TRUE(chiudi_giornale(std::move(*g1)).ok());
  // The second run still holds its journal: a write running, not cut short.
  EXPECT_TRUE(giornali_interrotti(l).empty());
  { const Giornale finito_qui = std::move(*g2); }
  auto elenco = giornali_interrotti(l);
  ASSERT_EQ(elenco.size(), 1u);
  EXPECT_EQ(elenco[0].backup, "b");
}

// A name taken by hand costs the run another number, never its journal.
TEST_F(Giornali, UnNomePresoCostaUnAltroNumero) {
  prova::scrivi_tutto(file("00000001_2024-02-29_23-59-59.txt"), "");
  prova::scrivi_tutto(cartella_giornali(l).parent_path() / "sequence", "0\n");
  auto g = apri_giornale(l, "a", {1});
  ASSERT_TRUE(g.ok()) << g.error().text();
  EXPECT_EQ(g->percorso().filename(), "00000002_2024-02-29_23-59-59.txt");
}

TEST_F(Giornali, EventoFallitoNonAggiornaGliEsiti) {
  // Every change to the disk fails once the journal is open.
  std::uint64_t guasto_da = UINT64_MAX;
  DiscoGuasto guasto(p.reale(), [&guasto_da](std::uint64_t n) { return n >= guasto_da; });
  p.usa_disco(guasto);
  auto g = apri_giornale(l, "a", {1});
  ASSERT_TRUE(g.ok());
  guasto_da = guasto.operazioni() + 1;
  auto r = annota_riuscito(*g, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Input/output error (os error 5)");
  EXPECT_TRUE(g->esiti().empty());
  EXPECT_FALSE(chiudi_giornale(std::move(*g)).ok());
  p.usa_disco(p.reale());
  EXPECT_EQ(giornali_interrotti(l).size(), 1u);
}

struct CasoGiornale {
  const char* nome;
  std::string testo;
  bool interrotto;
  std::set<std::uint16_t> riusciti;
  std::set<std::uint16_t> in_sospeso;
  std::int64_t iniziato;
  // in_dubbio(), how many lines do not count, and the first one's clause.
  std::set<std::uint16_t> dubbio = {};
  std::size_t scartate = 0;
  std::string danno = "";
};

// A line counts only where it can be vouched for; the slots a line that
// does not count names are in doubt, and nothing above 499 gets through.
TEST(LeggiGiornale, Casi) {
  const std::string h = "quiverel-journal 1\n";
  const std::string k = impronta_esadecimale(impronta_di(std::string_view("k")));
  const CasoGiornale casi[] = {
      {"crlf",
       "quiverel-journal 1\r\nstarted 5\r\nsent 001 " + k + "\r\nok 001\r\n",
       true,
       {1},
       {},
       5},
      {"intestazione con spazio", "quiverel-journal 1 \nok 001\n", false, {}, {}, 0},
      {"altra versione", "quiverel-journal 2\nok 001\n", false, {}, {}, 0},
      {"vuoto", "", false, {}, {}, 0},
      {"finito in mezzo", h + "ok 001\nfinished 9\nsent 002 x\n", false, {}, {}, 0},
      {"finito senza valore", h + "finished\n", false, {}, {}, 0},
      {"chiuso", h + "sent 001 x\nclosed 9\n", false, {}, {}, 0},
      {"chiuso dopo una riga monca", h + "ok 02#\nclosed 9\n", false, {}, {}, 0},
      {"ok oltre 499",
       h + "ok 500\nok 65535\nok 65536\nok x\nok -1\nok\n",
       true,
       {},
       {},
       0,
       {},
       6,
       "line 2 names slot 500, beyond 499"},
      {"slot 999",
       h + "sent 999 " + k + "\nheld 999 0000002b\nok 999\n",
       true,
       {},
       {},
       0,
       {},
       3,
       "line 2 names slot 999, beyond 499"},
      {"sent poi skip, sent senza chiave",
       h + "sent 007 " + k + "\nskip 007\nsent 009\n",
       true,
       {},
       {},
       0,
       {9},
       1,
       "line 4 is not in the form the program writes"},
      {"slot non di tre cifre",
       h + "started x\nsent 3 " + k + "\nok  3 \n",
       true,
       {},
       {},
       0,
       {},
       2,
       "line 3 is not in the form the program writes"},
      {"chiavi ignote", h + "OK 001\nnota libera\nstarted -7\n", true, {}, {}, -7},
      {"ultima riga senza a capo", h + "ok 001\nsent 004 k", true, {1}, {}, 0},
      {"ok mozzato", h + "started 3\nsent 020 " + k + "\nok 02", true, {}, {20}, 3, {20}},
      {"held corto",
       h + "sent 005 " + k + "\nheld 005 0000\nok 005\n",
       true,
       {},
       {},
       0,
       {5},
       1,
       "line 3 gives a save counter that is not 8 hexadecimal digits"},
      {"held non esadecimale",
       h + "sent 005 " + k + "\nheld 005 0000002g\nok 005\n",
       true,
       {},
       {},
       0,
       {5},
       1,
       "line 3 gives a save counter that is not 8 hexadecimal digits"},
      {"byte non UTF-8 in un ok",
       h + "sent 004 " + k + "\nok 004\xff\nsent 006 " + k + "\nok 006\n",
       true,
       {6},
       {4},
       0,
       {4},
       1,
       "line 3 is not UTF-8 text"},
      {"byte non UTF-8 in un held",
       h + "sent 004 " + k + "\nheld 004 0000\xc3\x28\nok 004\n",
       true,
       {},
       {},
       0,
       {4},
       1,
       "line 3 is not UTF-8 text"},
      {"piano oltre 499",
       h + "slots 003 999\nsent 003 " + k + "\nok 003\n",
       true,
       {},
       {},
       0,
       {3},
       1,
       "line 2 names slot 999, beyond 499"},
      {"pezzi di una scrittura fallita",
       h + "sent 004 " + k + "\nheld 004 0000#\nsent 005 " + k + "\nok 005finished 12\n",
       true,
       {},
       {4, 5},
       0,
       {4, 5}},
  };
  for (const CasoGiornale& c : casi) {
    SCOPED_TRACE(c.nome);
    auto g = leggi_giornale_testo("g.txt", c.testo);
    ASSERT_EQ(g.has_value(), c.interrotto);
    if (!g) continue;
    EXPECT_EQ(g->riusciti, c.riusciti);
    EXPECT_EQ(g->in_sospeso, c.in_sospeso);
    EXPECT_EQ(g->iniziato, c.iniziato);
    EXPECT_EQ(g->in_dubbio(), c.dubbio);
    EXPECT_EQ(g->righe_scartate, c.scartate);
    EXPECT_EQ(g->danno.value_or(""), c.danno);
    for (std::uint16_t s : g->nominati) EXPECT_LE(s, 499);
  }
}

// The reason of a "fail" line is made text first, so the line counts.
TEST_F(Giornali, IlMotivoDiUnFallimentoDiventaTesto) {
  {
    auto g = apri_giornale(l, "b", {4});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(annota_mandato(*g, 4, impronta_di(std::string_view("x"))).ok());
    ASSERT_TRUE(annota_fallito(*g, 4, std::string_view("no reply \xff\xfe\nat all")).ok());
  }
  auto elenco = giornali_interrotti(l);
  ASSERT_EQ(elenco.size(), 1u);
  EXPECT_EQ(elenco[0].righe_scartate, 0u);
  ASSERT_EQ(elenco[0].falliti.count(4), 1u);
  EXPECT_TRUE(utf8_valido(elenco[0].falliti.at(4)));
  EXPECT_EQ(elenco[0].in_dubbio(), std::set<std::uint16_t>{4});
}

TEST_F(Giornali, ElencoOrdineEFiltri) {
  const std::string h = "quiverel-journal 1\n";
  const auto hex = [](std::string_view x) { return impronta_esadecimale(impronta_di(x)); };
  const std::string u = "instrument QV1\n";
  prova::scrivi_tutto(file("a.txt"), h + u + "started 0\nsent 001 " + hex("a") + "\nok 1\n");
  prova::scrivi_tutto(file("b.TXT"), h + u + "started 50\nsent 002 " + hex("b") + "\nok 2\n");
  prova::scrivi_tutto(file("c.log"), h + u + "started 90\nsent 003 " + hex("c") + "\nok 3\n");
  prova::scrivi_tutto(file("d.txt"), h + u + "sent 004 " + hex("d") + "\n");
  prova::scrivi_tutto(file("e.txt"), "\xFF" + h + u + "started 99\nsent 005 " + hex("e") + "\n");
  prova::scrivi_tutto(file("f.txt"),
                      "altro\n" + u + "started 60\nsent 006 " + hex("f") + "\nok 6\nfinished 1\n");
  // Another unit's, and one that names none: neither counts.
  prova::scrivi_tutto(file("g.txt"), h + "instrument QV2\nstarted 70\nsent 007 " + hex("g") + "\n");
  prova::scrivi_tutto(file("h.txt"), h + "started 80\nsent 008 " + hex("h") + "\n");
  auto elenco = giornali_interrotti(l);
  ASSERT_EQ(elenco.size(), 3u);
  EXPECT_EQ(elenco[0].percorso.filename(), "b.TXT");
  EXPECT_EQ(elenco[1].iniziato, 0);
  const auto chiave = [](std::string_view x) { return impronta_di(x); };
  // Only journals of the unit: e and f are none, g and h another's.
  EXPECT_EQ(mandati_dal(l, dal(0)), (std::map<std::uint16_t, Impronta>{
                                        {1, chiave("a")}, {2, chiave("b")}, {4, chiave("d")}}));
  EXPECT_EQ(mandati_dal(l, dal(1)), (std::map<std::uint16_t, Impronta>{{2, chiave("b")}}));
  EXPECT_TRUE(mandati_dal(l, dal(51)).empty());
  // After a numbered snapshot no journal without a number counts.
  EXPECT_TRUE(mandati_dal(l, dopo_il(1)).empty());
}

// After a numbered snapshot only the journals its name numbers after it
// count, whatever else a name's digits seem to say: a number with no stamp
// after it, or too long to be one, or too short, is no number.
TEST_F(Giornali, DopoUnaFotografiaNumerataContaSoloIlNumeroDelNome) {
  const std::string h = "quiverel-journal 1\ninstrument QV1\nstarted 1000\nsent 001 " +
                        impronta_esadecimale(impronta_di(std::string_view("a"))) + "\nok 001\n";
  const std::string timbro = "_" + timbro_file(1000);
  const char* nomi[] = {
      "00000003", "00000010", "00000012", "00000011_notastamp", "99999999999999999999999",
      "11",       "00000013"};
  for (const char* n : nomi) {
    const std::string nome(n);
    const bool con_timbro = nome.find('_') == std::string::npos;
    prova::scrivi_tutto(file(nome + (con_timbro ? timbro : "") + ".txt"), h);
  }
  prova::scrivi_tutto(file("00000014" + timbro + ".log"), h);
  prova::scrivi_tutto(file("00000015" + timbro + ".TXT"), h);
  std::vector<std::string> dopo;
  for (const GiornaleLetto& g : giornali_dal(l, dopo_il(10))) {
    dopo.push_back(g.percorso.filename().string());
  }
  EXPECT_EQ(dopo,
            (std::vector<std::string>{"00000012" + timbro + ".txt", "00000013" + timbro + ".txt",
                                      "00000015" + timbro + ".TXT"}));
  EXPECT_EQ(mandati_dal(l, dopo_il(10)).size(), 1u);
  EXPECT_TRUE(giornali_dal(l, dopo_il(15)).empty());
  // Before any numbered record, the ones without a number count by start.
  EXPECT_EQ(giornali_dal(l, dal(0)).size(), 8u);
}

// The same slot sent by several runs: the last one sent counts, by start,
// then by name within one second; a line that does not read is left out.
TEST_F(Giornali, MandatiDalLUltimoMandato) {
  const std::string h = "quiverel-journal 1\n";
  const auto hex = [](std::string_view x) { return impronta_esadecimale(impronta_di(x)); };
  const std::string u = "instrument QV1\n";
  prova::scrivi_tutto(file("2024-03-01_00-00-00-10.txt"),
                      h + u + "started 100\nsent 007 " + hex("fourth") + "\nsent 008 nonsense\n");
  prova::scrivi_tutto(file("2024-03-01_00-00-00-9.txt"),
                      h + u + "started 100\nsent 007 " + hex("third") + "\n");
  prova::scrivi_tutto(
      file("2024-03-01_00-00-00.txt"),
      h + u + "started 100\nsent 007 " + hex("first") + "\nsent 007 " + hex("second") + "\n");
  prova::scrivi_tutto(file("2024-02-01_00-00-00.txt"), h + u + "started 200\nsent 009 " +
                                                           hex("later") + "\nsent 500 " + hex("x") +
                                                           "\nsent 010 " + hex("y") + "\xff\n");
  EXPECT_EQ(mandati_dal(l, dal(0)),
            (std::map<std::uint16_t, Impronta>{{7, impronta_di(std::string_view("fourth"))},
                                               {9, impronta_di(std::string_view("later"))}}));
}

TEST(LeggiGiornale, IlPianoElencato) {
  const std::string h = "quiverel-journal 1\nplanned 3\n";
  const struct {
    const char* nome;
    std::string testo;
    std::optional<std::set<std::uint16_t>> piano;
  } casi[] = {
      {"elencato", h + "slots 003 010 499\n", std::set<std::uint16_t>{3, 10, 499}},
      {"vuoto", h + "slots\n", std::set<std::uint16_t>{}},
      // A plan line that does not count lists nothing.
      {"numeri storti", h + "slots 003 x  010 -1\n", std::nullopt},
      {"oltre 499", h + "slots 003 500\n", std::nullopt},
      {"di una versione che non lo scrive", h + "ok 001\n", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto g = leggi_giornale_testo("g.txt", c.testo);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->piano, c.piano);
    EXPECT_EQ(g->pianificati, 3u);
  }
}

// The user closes the record of a write cut short: the journal stays, with
// a closing line, and reads as neither unfinished nor lost; its "ok" lines
// still count as this program's writes.
TEST_F(Giornali, ChiusoDallUtenteRestaMaNonEInterrotto) {
  {
    auto g = apri_giornale(l, "b", {4, 5});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(annota_mandato(*g, 4, impronta_di(std::string_view("a"))).ok());
    ASSERT_TRUE(annota_riuscito(*g, 4).ok());
  }
  ASSERT_EQ(giornali_interrotti(l).size(), 1u);
  p.adesso += 30;
  ASSERT_TRUE(chiudi_interrotto(l, "00000001_2024-02-29_23-59-59.txt").ok());
  const std::string testo = prova::leggi_tutto(file("00000001_2024-02-29_23-59-59.txt"));
  EXPECT_TRUE(testo.ends_with("\nok 004\nclosed 1709251229\n")) << testo;
  EXPECT_TRUE(giornali_interrotti(l).empty());
  EXPECT_EQ(mandati_dal(l, dal(0)),
            (std::map<std::uint16_t, Impronta>{{4, impronta_di(std::string_view("a"))}}));

  auto ancora = chiudi_interrotto(l, "00000001_2024-02-29_23-59-59.txt");
  ASSERT_FALSE(ancora.ok());
  EXPECT_EQ(ancora.error().text(),
            "The record of that write (00000001_2024-02-29_23-59-59.txt) is not one of a write "
            "cut short");
  EXPECT_EQ(prova::leggi_tutto(file("00000001_2024-02-29_23-59-59.txt")), testo);
}

// A run killed in the middle of a line: the closing line first ends the
// piece, so that a cut slot number does not count as a slot written.
TEST_F(Giornali, ChiusoDopoUnaRigaMonca) {
  prova::scrivi_tutto(file("x.txt"),
                      "quiverel-journal 1\ninstrument QV1\nstarted 0\nsent 020 k\nok 02");
  ASSERT_TRUE(chiudi_interrotto(l, "x.txt").ok());
  EXPECT_EQ(
      prova::leggi_tutto(file("x.txt")),
      "quiverel-journal 1\ninstrument QV1\nstarted 0\nsent 020 k\nok 02#\nclosed 1709251199\n");
  EXPECT_TRUE(giornali_interrotti(l).empty());
  EXPECT_TRUE(mandati_dal(l, dal(0)).empty());
}

TEST_F(Giornali, ChiusuraRifiutata) {
  auto vivo = apri_giornale(l, "a", {1});
  ASSERT_TRUE(vivo.ok());
  prova::scrivi_tutto(file("finito.txt"), "quiverel-journal 1\nstarted 0\nfinished 1\n");
  prova::scrivi_tutto(file("altro.txt"), "something else\n");
  prova::scrivi_tutto(file("g.log"), "quiverel-journal 1\nstarted 0\n");
  prova::scrivi_tutto(t.percorso() / "fuori.txt", "quiverel-journal 1\nstarted 0\n");
  const struct {
    std::string nome;
    int codice;
  } casi[] = {
      {"00000001_2024-02-29_23-59-59.txt", EBUSY},
      {"finito.txt", EINVAL},
      {"altro.txt", EINVAL},
      {"manca.txt", ENOENT},
      {"g.log", EINVAL},
      {"", EINVAL},
      {"..", EINVAL},
      {"../../fuori.txt", EINVAL},
      {"sub/x.txt", EINVAL},
      {std::string("x\0.txt", 6), EINVAL},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = chiudi_interrotto(l, c.nome);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().codice, c.codice) << r.error().text();
  }
  EXPECT_EQ(prova::leggi_tutto(file("finito.txt")), "quiverel-journal 1\nstarted 0\nfinished 1\n");
  EXPECT_EQ(prova::leggi_tutto(t.percorso() / "fuori.txt"), "quiverel-journal 1\nstarted 0\n");
  EXPECT_FALSE(fs::exists(file("manca.txt")));
  // The run goes on and finishes its journal as if nobody had asked.
  ASSERT_TRUE(annota_mandato(*vivo, 1, impronta_di(std::string_view("a"))).ok());
  ASSERT_TRUE(annota_riuscito(*vivo, 1).ok());
  ASSERT_TRUE(chiudi_giornale(std::move(*vivo)).ok());
  EXPECT_TRUE(prova::leggi_tutto(file("00000001_2024-02-29_23-59-59.txt"))
                  .ends_with("\nok 001\nfinished 1709251199\n"));
}

TEST_F(Giornali, CartellaMancante) {
  EXPECT_TRUE(giornali_interrotti(l).empty());
  EXPECT_TRUE(mandati_dal(l, dal(0)).empty());
}

}  // namespace
}  // namespace ql::library
