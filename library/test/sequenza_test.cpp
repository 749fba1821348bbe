#include "library/sequenza.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/tempo.h"
#include "library/test/aiuti_test.h"

namespace ql::library {
namespace {

constexpr std::int64_t kOre2 = 2 * 3600;

class Sequenza : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Libreria l = *Libreria::crea(t.percorso(), "QV1", p.ambiente());

  // A complete snapshot of slot 1 holding `nome`, taken now.
  Fotografia fotografa(const std::string& nome) {
    auto f = inizia_fotografia_da_zero(l, core::kProgramSize, {1});
    EXPECT_TRUE(f.ok());
    EXPECT_TRUE(aggiungi_alla_fotografia(*f, 1, prova::programma(nome)).ok());
    auto fatta = completa_fotografia(std::move(*f));
    EXPECT_TRUE(fatta.ok());
    return *fatta;
  }

  // A journal of one slot, finished or left cut short.
  Percorso scrivi(const std::string& backup, std::vector<std::uint16_t> piano, bool finita) {
    auto g = apri_giornale(l, backup, piano);
    EXPECT_TRUE(g.ok());
    for (std::uint16_t s : piano) {
      EXPECT_TRUE(annota_mandato(*g, s, impronta_di(std::string_view(backup))).ok());
      if (finita) {
        EXPECT_TRUE(annota_riuscito(*g, s, 1).ok());
      }
    }
    Percorso percorso = g->percorso();
    if (finita) {
      EXPECT_TRUE(chiudi_giornale(std::move(*g)).ok());
    }
    return percorso;
  }

  Percorso unita() const { return t.percorso() / "QV1"; }
};

// The clock two hours ahead, then put right: what was made later comes
// later, whatever its time says.
TEST_F(Sequenza, LOrologioAvantiNonScavalcaCiòCheVieneDopo) {
  const std::int64_t giusto = p.adesso;
  p.adesso = giusto + kOre2;
  const Fotografia avanti = fotografa("Avanti");
  const Percorso scritto_avanti = scrivi(avanti.nome, {40}, true);
  p.adesso = giusto;
  const Fotografia dopo = fotografa("Dopo");
  const Percorso scritto_dopo = scrivi(dopo.nome, {40}, true);

  EXPECT_LT(avanti.numero, dopo.numero);
  const std::vector<Fotografia> elenco = elenca_fotografie(l);
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].nome, dopo.nome);  // newest first in the order, not by time
  EXPECT_EQ(elenco[0].scattata, giusto);

  const std::vector<GiornaleLetto> da_avanti = giornali_dal(l, ordine_di(avanti));
  ASSERT_EQ(da_avanti.size(), 2u);
  EXPECT_EQ(da_avanti[0].percorso, scritto_avanti);
  EXPECT_EQ(da_avanti[1].percorso, scritto_dopo);
  const std::vector<GiornaleLetto> da_dopo = giornali_dal(l, ordine_di(dopo));
  ASSERT_EQ(da_dopo.size(), 1u);
  EXPECT_EQ(da_dopo[0].percorso, scritto_dopo);
  EXPECT_EQ(mandati_dal(l, ordine_di(dopo)),
            (std::map<std::uint16_t, Impronta>{{40, impronta_di(std::string_view(dopo.nome))}}));
}

// In one second the order is the order things were done in: the journal of
// a write, then a backup of the panel's save, the backup last; two
// snapshots, the second one newest, every time.
TEST_F(Sequenza, NelloStessoSecondoDecideLOrdine) {
  const Fotografia lettura = fotografa("Letto");
  scrivi(lettura.nome, {7}, true);
  const Fotografia backup = fotografa("Pannello");
  EXPECT_EQ(lettura.scattata, backup.scattata);
  EXPECT_TRUE(giornali_dal(l, ordine_di(backup)).empty());
  EXPECT_EQ(giornali_dal(l, ordine_di(lettura)).size(), 1u);
  for (int i = 0; i < 6; ++i) {
    const Fotografia nuova = fotografa("Altra " + std::to_string(i));
    EXPECT_EQ(elenca_fotografie(l).front().nome, nuova.nome);
  }
}

// Records made before the unit kept a sequence come before all the
// numbered ones and keep the order of their times among themselves.
TEST_F(Sequenza, IRecordDiPrimaVengonoPrima) {
  const std::string h = "quiverel-journal 1\ninstrument QV1\n";
  const std::string m =
      "quiverel-snapshot 1\ninstrument QV1\nprogram-size 1\nslots 0\n"
      "complete yes\ntaken ";
  // Stamped far ahead of everything numbered.
  prova::scrivi_tutto(cartella_fotografie(l) / "2030-01-01_00-00-00.txt", m + "1893456000\n");
  prova::scrivi_tutto(cartella_fotografie(l) / "2030-01-01_00-00-00-2.txt", m + "1893456000\n");
  prova::scrivi_tutto(cartella_fotografie(l) / "2029-01-01_00-00-00.txt", m + "1861920000\n");
  prova::scrivi_tutto(cartella_giornali(l) / "2030-01-01_00-00-00.txt",
                      h + "started 1893456000\nplanned 0\nslots\nfinished 1\n");
  const Fotografia numerata = fotografa("Nuova");
  EXPECT_EQ(numerata.numero, 1u);

  std::vector<std::string> nomi;
  for (const Fotografia& f : elenca_fotografie(l)) nomi.push_back(f.nome);
  EXPECT_EQ(nomi, (std::vector<std::string>{numerata.nome, "2030-01-01_00-00-00-2",
                                            "2030-01-01_00-00-00", "2029-01-01_00-00-00"}));
  // A journal without a number: after the old snapshots of its second or
  // before, never after a numbered one.
  Fotografia vecchia;
  vecchia.nome = "2030-01-01_00-00-00";
  vecchia.scattata = 1893456000;
  EXPECT_EQ(giornali_dal(l, ordine_di(vecchia)).size(), 1u);
  vecchia.scattata += 1;
  EXPECT_TRUE(giornali_dal(l, ordine_di(vecchia)).empty());
  EXPECT_TRUE(giornali_dal(l, ordine_di(numerata)).empty());
}

// A missing or damaged "sequence" file: the next number comes after the
// highest any record holds.
TEST_F(Sequenza, SenzaIlFileRiprendeDalPiuAlto) {
  fotografa("a");
  scrivi("b", {1}, true);
  const Fotografia c = fotografa("c");
  EXPECT_EQ(c.numero, 3u);
  EXPECT_EQ(prova::leggi_tutto(unita() / "sequence"), "3\n");
  for (const std::string danno : {"", "x\n", "-1\n"}) {
    SCOPED_TRACE(danno);
    prova::scrivi_tutto(unita() / "sequence", danno);
    const std::uint64_t atteso = numero_attuale(l) + 1;
    EXPECT_GE(atteso, 4u);
    EXPECT_EQ(fotografa("d").numero, atteso);
  }
  std::filesystem::remove(unita() / "sequence");
  scrivi("e", {1}, true);
  std::filesystem::remove(unita() / "sequence");
  const Percorso dopo = scrivi("f", {1}, true);
  EXPECT_EQ(numero_dal_nome(dopo.stem().string()), numero_attuale(l));
  EXPECT_EQ(elenca_fotografie(l).front().numero + 2, numero_attuale(l));
}

// Numbers taken at once by several threads are never the same.
TEST_F(Sequenza, NumeriPresiInsiemeSonoDiversi) {
  constexpr int kFili = 4, kPerFilo = 25;
  std::vector<std::vector<std::uint64_t>> presi(kFili);
  std::vector<std::thread> fili;
  for (int i = 0; i < kFili; ++i) {
    fili.emplace_back([this, &presi, i] {
      for (int k = 0; k < kPerFilo; ++k) {
        auto n = prossimo_numero(l);
        if (n.ok()) presi[i].push_back(*n);
      }
    });
  }
  for (std::thread& f : fili) f.join();
  std::set<std::uint64_t> tutti;
  for (const auto& v : presi) tutti.insert(v.begin(), v.end());
  EXPECT_EQ(tutti.size(), static_cast<std::size_t>(kFili * kPerFilo));
  EXPECT_EQ(*tutti.rbegin(), static_cast<std::uint64_t>(kFili * kPerFilo));
}

// The number rides on the "slots" line, whose value an older reader skips;
// a manifest without it reads as one from before the sequence.
TEST_F(Sequenza, IlNumeroNelManifesto) {
  const Fotografia f = fotografa("a");
  const std::string testo = prova::leggi_tutto(cartella_fotografie(l) / (f.nome + ".txt"));
  EXPECT_NE(testo.find("\nslots 1 order 1\n"), std::string::npos) << testo;
  const struct {
    const char* riga;
    std::optional<std::uint64_t> numero;
  } casi[] = {
      {"slots 1 order 1", 1},
      {"slots 500 order 42", 42},
      {"slots 500", std::nullopt},
      {"slots 500 order", std::nullopt},
      {"slots 500 order x", std::nullopt},
      {"slots 500 order 0", std::nullopt},
      {"slots 500 altro 4", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    const std::string m =
        "quiverel-snapshot 1\ninstrument QV1\ntaken 5\n" + std::string(c.riga) + "\ncomplete yes\n";
    EXPECT_EQ(numero_nel_manifesto(m), c.numero);
    auto letta = leggi_manifesto_testo("x.txt", m);
    ASSERT_TRUE(letta.ok()) << letta.error().text();
    EXPECT_EQ(letta->numero, c.numero.value_or(0));
  }
}

TEST(NomeConNumero, AndataERitorno) {
  EXPECT_EQ(nome_con_numero(42, "2024-02-29_23-59-59"), "00000042_2024-02-29_23-59-59");
  EXPECT_EQ(nome_con_numero(123456789, "2024-02-29_23-59-59"), "123456789_2024-02-29_23-59-59");
  EXPECT_EQ(numero_dal_nome("00000042_2024-02-29_23-59-59"), 42u);
  EXPECT_EQ(numero_dal_nome("123456789_2024-02-29_23-59-59"), 123456789u);
  for (const char* altro : {"2024-02-29_23-59-59", "2024-02-29_23-59-59-2",
                            "42_2024-02-29_23-59-59", "00000000_2024-02-29_23-59-59",
                            "0000004x_2024-02-29_23-59-59", "00000042_oggi", "00000042_"}) {
    SCOPED_TRACE(altro);
    EXPECT_FALSE(numero_dal_nome(altro).has_value());
  }
}

// The write cut short to announce: a later write that ended hides it, one
// with nothing to write does not; the time stamped on either is no matter.
TEST_F(Sequenza, LaScritturaInterrottaDaAnnunciare) {
  const std::int64_t giusto = p.adesso;
  p.adesso = giusto + kOre2;
  scrivi("avanti", {3}, true);
  p.adesso = giusto;
  const Percorso fermata = scrivi("fermata", {5, 6}, false);
  auto annunciata = ultimo_interrotto(l);
  ASSERT_TRUE(annunciata.has_value());
  EXPECT_EQ(annunciata->percorso, fermata);

  scrivi("vuota", {}, true);
  annunciata = ultimo_interrotto(l);
  ASSERT_TRUE(annunciata.has_value());
  EXPECT_EQ(annunciata->percorso, fermata);

  p.adesso = giusto - kOre2;  // the clock put back: still after
  scrivi("piena", {5}, true);
  EXPECT_FALSE(ultimo_interrotto(l).has_value());
}

}  // namespace
}  // namespace ql::library
