/*
 * Exercises a unit's snapshots on a real temporary folder, from beginning one to listing, reading
 * and restoring it, and then the manifest grammar on plain text. A snapshot is begun with the
 * slots it expects, filled slot by slot, and either completed into the snapshots folder,
 * interrupted into a folder beside it, or dropped. The programs go to a store of objects found by
 * fingerprint, while the manifest keeps slot, fingerprint and save counter. The fixture's clock
 * stands still until a test moves it, so file names, times and collisions within one second are
 * exact. Many tests write damaged or hand-made manifests next to good ones to show what each
 * reader skips, reports or refuses.
 */
#include "library/fotografie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "library/test/aiuti_test.h"
#include "library/tempo.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// Sixty-four hex digits are a well-formed fingerprint, so the grammar cases that use it fail for
// some other reason; with one digit cut off it becomes the "invalid fingerprint" case.
const std::string kChiave(64, 'a');

// The order of the members matters: the library is built from the folder and the environment, so
// it must stay declared after both. It is also destroyed before them.
class Fotografie : public ::testing::Test {
 protected:
  prova::CartellaTemporanea t;
  prova::AmbienteDiProva p;
  Libreria l = *Libreria::crea(t.percorso(), "QV1", p.ambiente());

  // Takes a snapshot from start to end and expects just the slots it is given. With `prima`, the
  // slots not given are inherited from that snapshot. The checks are EXPECT and not ASSERT because
  // a fatal assertion can't be used in a function that returns a value.
  Fotografia completa(std::vector<std::pair<std::uint16_t, core::Program>> slot,
                      const Fotografia* prima = nullptr) {
    std::vector<std::uint16_t> attese;
    for (auto& [s, pr] : slot) attese.push_back(s);
    auto f = inizia_fotografia(l, 1276, attese, prima);
    EXPECT_TRUE(f.ok());
    for (auto& [s, pr] : slot) EXPECT_TRUE(aggiungi_alla_fotografia(*f, s, pr).ok());
    // Completing consumes the snapshot in progress, hence the move; `f` must not be used after it.
    auto c = completa_fotografia(std::move(*f));
    EXPECT_TRUE(c.ok()) << c.error().text();
    return *c;
  }
};

// A backup's name points at one backup: the minute alone, unless another
// backup of the unit was taken in the same minute.
TEST(NomeCopia, ConISecondiSoloQuandoUnAltraCondivideIlMinuto) {
  const std::int64_t t = 1765816807;  // 15-12-2025 16:40:07
  struct Caso {
    const char* cosa;
    std::vector<std::int64_t> tempi;
    const char* nome;
  };
  // The minute of `t` runs from t - 7 (16:40:00) to t + 52 (16:40:59). So t + 40 and t - 7 share
  // it and bring out the seconds, while t - 8 (16:39:59) and t + 53 (16:41:00) fall just outside.
  // The list holds the backup's own time too, so one `t` means it is alone and two mean another of
  // the same second.
  const Caso casi[] = {
      {"alone", {t}, "15-12-2025 16:40"},
      {"another in the same minute, later", {t, t + 40}, "15-12-2025 16:40:07"},
      {"another in the same minute, earlier", {t - 7, t}, "15-12-2025 16:40:07"},
      {"the minutes either side", {t - 8, t, t + 53}, "15-12-2025 16:40"},
      {"another in the same second", {t, t}, "15-12-2025 16:40:07"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    EXPECT_EQ(nome_copia("2025-12-15_16-40-07", t, c.tempi), c.nome);
  }
}

// Backups begun in the same second are named by their stamp and a counter
// ("X", "X-2", "X-3"): the names shown tell them apart by that counter.
TEST_F(Fotografie, CopieDelloStessoSecondoHannoNomiDiversi) {
  // The clock is set once and not moved, so the three backups below begin in the same second and
  // differ in their counters alone.
  p.adesso = 1765816807;
  const Fotografia prima = completa({{0, prova::programma(1, "A", 1)}});
  const Fotografia seconda = completa({{0, prova::programma(2, "B", 2)}});
  const Fotografia terza = completa({{0, prova::programma(3, "C", 3)}});
  // The checks on the shown names rest on these file names, so a mismatch ends the test here.
  ASSERT_EQ(seconda.nome, prima.nome + "-2");
  ASSERT_EQ(terza.nome, prima.nome + "-3");
  EXPECT_EQ(nome_copia(l, prima.nome), "15-12-2025 16:40:07");
  EXPECT_EQ(nome_copia(l, seconda.nome), "15-12-2025 16:40:07 (2)");
  EXPECT_EQ(nome_copia(l, terza.nome), "15-12-2025 16:40:07 (3)");
  const auto elenco = elenca_tutte_le_fotografie(l);
  const auto tempi = tempi_delle_copie(elenco);
  // A set drops equal names, so three entries at the end mean that no two backups are shown alike.
  std::set<std::string> nomi;
  for (const Fotografia& f : elenco.leggibili) nomi.insert(quando_fotografia(f, tempi));
  EXPECT_EQ(nomi.size(), 3u);
  // A damaged one of that second is named the same way.
  prova::scrivi_tutto(cartella_fotografie(l) / (prima.nome + "-4.txt"), "rotto");
  EXPECT_EQ(nome_copia(l, prima.nome + "-4"), "15-12-2025 16:40:07 (4)");
}

TEST_F(Fotografie, NomeDiUnaCopiaDellUnita) {
  p.adesso = 1765816807;
  const Fotografia prima = completa({{0, prova::programma(1, "A", 1)}});
  EXPECT_EQ(nome_copia(l, prima.nome), "15-12-2025 16:40");
  // 16:40:07 plus 30 seconds is 16:40:37, in the same minute as the first; the 60 more below give
  // 16:41:37, alone in its minute for now.
  p.adesso += 30;
  const Fotografia seconda = completa({{0, prova::programma(2, "B", 2)}});
  p.adesso += 60;
  const Fotografia terza = completa({{0, prova::programma(3, "C", 3)}});
  // The first backup was "16:40" while alone; its shown name is worked out from the backups
  // present at the time of asking, so it gains seconds once another shares the minute.
  EXPECT_EQ(nome_copia(l, prima.nome), "15-12-2025 16:40:07");
  EXPECT_EQ(nome_copia(l, seconda.nome), "15-12-2025 16:40:37");
  EXPECT_EQ(nome_copia(l, terza.nome), "15-12-2025 16:41");
  // A damaged backup is still a backup of the unit: its minute is taken.
  prova::scrivi_tutto(cartella_fotografie(l) / "2025-12-15_16-41-59.txt", "rotto");
  // The third backup, shown as "16:41" just above, now shares its minute with the damaged one of
  // 16:41:59.
  EXPECT_EQ(nome_copia(l, terza.nome), "15-12-2025 16:41:37");
  EXPECT_EQ(nome_copia(l, "2025-12-15_16-41-59"), "15-12-2025 16:41:59");
  // A name no backup has any more still says its time; any other stays.
  EXPECT_EQ(nome_copia(l, "2025-12-15_16-40-50"), "15-12-2025 16:40:50");
  // No backup was taken in the minute of 17:00, so the seconds stay out, unlike 16:40:50, whose
  // minute holds two.
  EXPECT_EQ(nome_copia(l, "2025-12-15_17-00-00"), "15-12-2025 17:00");
  EXPECT_EQ(nome_copia(l, "earlier"), "earlier");
}

TEST_F(Fotografie, CompletaRileggiERipristina) {
  const core::Program a = prova::programma(1, "A", 42);
  const core::Program b = prova::programma(2, "B", 7);
  // The slots are given as 7 then 0 on purpose: the manifest below must list 000 before 007.
  const Fotografia f = completa({{7, a}, {0, b}});
  EXPECT_EQ(f.nome, "2024-02-29_23-59-59");
  EXPECT_EQ(f.verificate, 2u);

  const Percorso file = cartella_fotografie(l) / "2024-02-29_23-59-59.txt";
  const std::string testo = prova::leggi_tutto(file);
  // The whole manifest is compared byte for byte, so a change to the format shows here. The
  // counters are eight hex digits: 42 is written 0000002a and 7 is 00000007. The fingerprints are
  // taken from the programs' identity bytes.
  const std::string atteso =
      "quiverel-snapshot 1\ninstrument QV1\ntaken 1709251199\nprogram-size 1276\nslots 2 order 1\n"
      "verified-now 2\ncomplete yes\n000 " +
      impronta_esadecimale(impronta_di(core::identity_bytes(b))) + " 00000007\n007 " +
      impronta_esadecimale(impronta_di(core::identity_bytes(a))) + " 0000002a\n";
  EXPECT_EQ(testo, atteso);
  // The name reservation is gone once the snapshot is complete.
  EXPECT_TRUE(prova::nomi_in(cartella_interrotte(l)).empty());

  auto elenco = elenca_fotografie(l);
  ASSERT_EQ(elenco.size(), 1u);
  EXPECT_EQ(elenco[0].posizioni, f.posizioni);
  // The list of times holds this snapshot alone, so the minute is enough and the 59 seconds are
  // not shown.
  EXPECT_EQ(quando_fotografia(elenco[0], {elenco[0].scattata}), "29-02-2024 23:59");

  // The object was stored with another counter: restoring puts 42 back.
  auto altro = prova::programma(1, "A", 99);
  ASSERT_TRUE(
      metti_oggetto(p.ambiente(), cartella_oggetti(l), altro.view(), core::identity_bytes(altro))
          .ok());
  // Slot 7 has 0000002a in the manifest, which is the 42 that the restored program must carry, and
  // not the 99 of the program stored just before.
  auto r = programma_da_fotografia(l, f, 7);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, a);
  // Slot 42 was never in this snapshot. The error counts the two positions held plus the one asked
  // for, hence "2 positions out of 3".
  auto manca = programma_da_fotografia(l, f, 42);
  ASSERT_FALSE(manca.ok());
  EXPECT_EQ(manca.error().text(),
            "incomplete copy: 2 positions out of 3, the first one missing is 042");
}

TEST_F(Fotografie, NomiNelloStessoSecondo) {
  // Neither of these two is completed, yet the second gets "-2": a name is reserved as soon as a
  // snapshot begins.
  auto f1 = inizia_fotografia_da_zero(l, 1276, {});
  auto f2 = inizia_fotografia_da_zero(l, 1276, {});
  ASSERT_TRUE(f1.ok() && f2.ok());
  EXPECT_EQ(f1->fotografia().nome, "2024-02-29_23-59-59");
  EXPECT_EQ(f2->fotografia().nome, "2024-02-29_23-59-59-2");
  // The reason holds a line break, which must become a space: the manifest is read line by line,
  // and the rest of the reason would otherwise stand as a line of its own.
  ASSERT_TRUE(interrompi_fotografia(std::move(*f1), "cavo\nstaccato").ok());
  auto f3 = inizia_fotografia_da_zero(l, 1276, {});
  ASSERT_TRUE(f3.ok());
  // The interrupted copy keeps its name, so the third snapshot goes on to "-3" and does not take
  // the first name again.
  EXPECT_EQ(f3->fotografia().nome, "2024-02-29_23-59-59-3");
  const std::string interrotto =
      prova::leggi_tutto(cartella_interrotte(l) / "2024-02-29_23-59-59.txt");
  EXPECT_NE(interrotto.find("\ncomplete no\ninterrupted cavo staccato\n"), std::string::npos);
  EXPECT_NE(interrotto.find("\nverified-now 0\n"), std::string::npos);
}

TEST_F(Fotografie, AbbandonataLiberaIlNome) {
  {
    // Neither completed nor interrupted: leaving this block destroys the snapshot in progress, and
    // that alone must give its name back.
    auto f = inizia_fotografia_da_zero(l, 1276, {});
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(nome_occupato(l, "2024-02-29_23-59-59"));
  }
  EXPECT_FALSE(nome_occupato(l, "2024-02-29_23-59-59"));
}

TEST_F(Fotografie, TuttiINomiPresiEUnErrore) {
  fs::create_directories(cartella_fotografie(l));
  // The plain name is taken in the snapshots folder and the numbered ones among the interrupted
  // copies, so the search must look in both. The files are empty because a name counts as taken
  // whatever its file holds.
  prova::scrivi_tutto(cartella_fotografie(l) / "2024-02-29_23-59-59.txt", "");
  // The counters start at 2 since the plain name is the first: with 2 to 999 that makes 999 names,
  // and no free one is left.
  for (int i = 2; i <= 999; ++i) {
    prova::scrivi_tutto(
        cartella_interrotte(l) / ("2024-02-29_23-59-59-" + std::to_string(i) + ".txt"), "");
  }
  auto f = inizia_fotografia_da_zero(l, 1276, {});
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text(),
            "every snapshot name of 2024-02-29_23-59-59 is taken, up to "
            "2024-02-29_23-59-59-999: try again in a second");
}

TEST_F(Fotografie, IncompletaNonScriveNiente) {
  std::vector<std::uint16_t> attese;
  for (std::uint16_t s = 0; s < 500; ++s) attese.push_back(s);
  auto f = inizia_fotografia_da_zero(l, 1276, attese);
  ASSERT_TRUE(f.ok());
  // Slots 0 to 99 of the 500 expected are added, so the first one missing is 100.
  for (std::uint16_t s = 0; s < 100; ++s) {
    ASSERT_TRUE(
        aggiungi_alla_fotografia(*f, s, prova::programma(static_cast<std::uint8_t>(s))).ok());
  }
  auto c = completa_fotografia(std::move(*f));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text(),
            "incomplete copy: 100 positions out of 500, the first one missing is 100");
  EXPECT_TRUE(prova::nomi_in(cartella_fotografie(l)).empty());
}

TEST_F(Fotografie, EreditaEScartaIlDoppione) {
  p.adesso = 1000;
  const Fotografia prima = completa({{1, prova::programma(1)}, {2, prova::programma(2)}});
  p.adesso = 2000;
  // Slot 2 alone is read again, with the same program, and slot 1 comes from `prima`. So one
  // position counts as verified while the positions equal those of the first snapshot.
  const Fotografia seconda = completa({{2, prova::programma(2)}}, &prima);
  EXPECT_EQ(seconda.ereditata_da, (Ereditata{prima.nome, 1000}));
  EXPECT_EQ(seconda.verificate, 1u);
  EXPECT_EQ(seconda.posizioni, prima.posizioni);
  // With the same positions as its source the new snapshot is a duplicate: its file goes, and the
  // older one is handed back as the one kept.
  const Fotografia tenuta = scarta_doppione(l, seconda);
  EXPECT_EQ(tenuta.nome, prima.nome);
  EXPECT_EQ(prova::nomi_in(cartella_fotografie(l)), std::vector<std::string>{prima.nome + ".txt"});

  p.adesso = 3000;
  // Slot 2 now holds another program, so the positions differ from those inherited and discarding
  // must leave this snapshot in place.
  const Fotografia terza = completa({{2, prova::programma(2, "Bass", 2)}}, &prima);
  EXPECT_EQ(scarta_doppione(l, terza).nome, terza.nome);
  auto elenco = elenca_fotografie(l);
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].nome, terza.nome);
}

TEST_F(Fotografie, ElencoSaltaCioCheNonLegge) {
  p.adesso = 5000;
  completa({{1, prova::programma(1)}});
  const Percorso c = cartella_fotografie(l);
  prova::scrivi_tutto(c / "rotto.txt", "quiverel-snapshot 1\ncomplete yes\nnote x\n");
  prova::scrivi_tutto(c / "vuoto.txt", "");
  // The extension in capitals is accepted. This manifest has no order number, and its time of 9000
  // is later than the 5000 of the good one, so sorting by time alone would put it first.
  prova::scrivi_tutto(c / "altro.TXT", "quiverel-snapshot 1\ntaken 9000\ncomplete yes\n");
  prova::scrivi_tutto(c / "ignorato.md", "quiverel-snapshot 1\ntaken 9999\ncomplete yes\n");
  // The byte FF never occurs in UTF-8, so this manifest is left out although it is marked
  // complete.
  prova::scrivi_tutto(c / "non-utf8.txt", "quiverel-snapshot 1\ninstrument \xFF\ncomplete yes\n");
  fs::create_directories(c / "cartella.txt");
  // The one without a number was made before the unit kept a sequence:
  // older than the numbered one, whatever time it says.
  auto elenco = elenca_fotografie(l);
  ASSERT_EQ(elenco.size(), 2u);
  EXPECT_EQ(elenco[0].scattata, 5000);
  EXPECT_EQ(elenco[1].nome, "altro");
}

TEST_F(Fotografie, ElencoCompletoNominaIDanneggiatiConIlMotivo) {
  p.adesso = 1709251199;  // 2024-02-29_23-59-59
  const Fotografia buona = completa({{1, prova::programma(1)}});
  const Percorso c = cartella_fotografie(l);
  const std::string testo = prova::leggi_tutto(c / (buona.nome + ".txt"));
  struct Caso {
    const char* nome;
    std::string testo;
    const char* motivo;
  };
  const Caso casi[] = {
      {"2024-03-01_00-00-00", testo.substr(0, testo.size() - 20),
       "line 8: the save counter is missing"},
      {"2024-03-02_00-00-00", testo + "\xC3\x28\xA0\xA1", "it is not UTF-8 text"},
      {"2024-03-03_00-00-00", testo.substr(0, 35), "it is not marked complete"},
      {"2024-03-04_00-00-00-2", "", "it is not marked complete"},
      {"senza-data", "quiverel-snapshot 1\ncomplete yes\nnote x\n", "line 3: invalid slot number"},
  };
  for (const Caso& k : casi) prova::scrivi_tutto(c / (std::string(k.nome) + ".txt"), k.testo);
  fs::create_directories(c / "cartella.txt");

  const ElencoFotografie elenco = elenca_tutte_le_fotografie(l);
  ASSERT_EQ(elenco.leggibili.size(), 1u);
  EXPECT_EQ(elenco.leggibili[0].nome, buona.nome);
  // Newest first by the stamp of the name; a name that is no stamp comes last.
  const std::vector<std::size_t> ordine = {3, 2, 1, 0, 4};
  ASSERT_EQ(elenco.danneggiate.size(), ordine.size());
  // The numbers in `ordine` are indexes into `casi`: 4 March comes first, then 3, 2 and 1 March,
  // then the name without a date.
  for (std::size_t i = 0; i < ordine.size(); ++i) {
    const Caso& k = casi[ordine[i]];
    const FotografiaDanneggiata& d = elenco.danneggiate[i];
    EXPECT_EQ(d.nome, k.nome);
    EXPECT_EQ(d.percorso, c / (std::string(k.nome) + ".txt"));
    EXPECT_EQ(d.motivo, k.motivo) << k.nome;
    EXPECT_EQ(d.scattata, secondi_da_timbro(k.nome));
  }
  // The plain listing gives the good snapshot alone; the damaged ones are reported by the full
  // listing.
  EXPECT_EQ(elenca_fotografie(l).size(), 1u);
}

// The order every reader of a unit's snapshots shares, listed from the
// names alone: newest first, one second's by their counters, a name that
// gives no time placed by its manifest, none at all last.
TEST_F(Fotografie, VociInOrdineDaiNomi) {
  p.adesso = 1709251199;  // 2024-02-29_23-59-59
  const Fotografia buona = completa({{1, prova::programma(1)}});
  // Copies made by hand, as from before the unit kept a sequence: without
  // a number, the time orders them.
  std::string testo = prova::leggi_tutto(cartella_fotografie(l) / (buona.nome + ".txt"));
  const std::size_t numero = testo.find(" order ");
  ASSERT_NE(numero, std::string::npos);
  // Erases from " order " up to the end of that line and keeps the newline, so the line still
  // gives the number of slots.
  testo.erase(numero, testo.find('\n', numero) - numero);
  prova::scrivi_tutto(cartella_fotografie(l) / (buona.nome + ".txt"), testo);
  const Percorso c = cartella_fotografie(l);
  // The counters 10, 9 and 2 must be compared as numbers: as text "10" would come before "2". The
  // files are written out of order so that the order found can't come from their creation.
  for (const char* nome : {"2024-03-01_00-00-00-10", "2024-03-01_00-00-00", "2024-03-01_00-00-00-9",
                           "2024-03-01_00-00-00-2"}) {
    prova::scrivi_tutto(c / (std::string(nome) + ".txt"), testo);
  }
  // Named by no stamp: its manifest says when it was taken.
  std::string importata = testo;
  // The text replaced is 16 characters long, "taken " and ten digits. The new time is 2 March 2024
  // at midnight, a day after the stamps above, so this snapshot must come first.
  importata.replace(importata.find("taken 1709251199"), 16, "taken 1709337600");
  prova::scrivi_tutto(c / "importata.txt", importata);
  prova::scrivi_tutto(c / "senza-data.txt", "rotto");
  fs::create_directories(c / "cartella.txt");

  const std::vector<VoceFotografia> voci = elenca_voci_fotografie(l);
  std::vector<std::string> nomi;
  for (const VoceFotografia& v : voci) nomi.push_back(v.nome);
  EXPECT_EQ(nomi, (std::vector<std::string>{"importata", "2024-03-01_00-00-00-10",
                                            "2024-03-01_00-00-00-9", "2024-03-01_00-00-00-2",
                                            "2024-03-01_00-00-00", buona.nome, "senza-data"}));
  EXPECT_EQ(voci[0].scattata, 1709337600);
  // The manifest in this file still says 1709251199, one second earlier: where the name holds a
  // stamp, the stamp decides the time.
  EXPECT_EQ(voci[1].scattata, 1709251200);
  EXPECT_EQ(voci.back().scattata, std::nullopt);
  EXPECT_EQ(voci[1].percorso, c / "2024-03-01_00-00-00-10.txt");
  // The backups' times from the names alone are the listing's: a name that
  // gives none still read from its manifest.
  std::vector<std::int64_t> dai_nomi = tempi_delle_copie(l);
  std::vector<std::int64_t> dall_elenco = tempi_delle_copie(voci);
  // Both lists are sorted because the times must agree, not the order in which each function gives
  // them.
  std::sort(dai_nomi.begin(), dai_nomi.end());
  std::sort(dall_elenco.begin(), dall_elenco.end());
  EXPECT_EQ(dai_nomi, dall_elenco);
  // One less than the entries: "senza-data" has no time in its name, and its manifest can't be
  // read to give one.
  EXPECT_EQ(dai_nomi.size(), voci.size() - 1);
  // The full listing keeps the same order.
  std::vector<std::string> leggibili;
  for (const Fotografia& f : elenca_fotografie(l)) leggibili.push_back(f.nome);
  // The last entry is "senza-data", which is listed by name but doesn't read, so it is absent from
  // the full listing.
  nomi.pop_back();
  EXPECT_EQ(leggibili, nomi);
}

// A run keeps the order numbers it read: a listing after the first reads
// only the heads of manifests added or changed since, and orders them as a
// listing that kept nothing would.
TEST_F(Fotografie, OrdineTenutoMentreIlManifestoNonCambia) {
  // Notes the names whose heads are asked for and then reads them as the real disk does, so a test
  // can tell which manifests were opened again by a listing.
  class DiscoCheConta : public DiscoReale {
   public:
    std::set<std::string> lette;
    void leggi_inizi(const Percorso& cartella, const std::vector<std::string>& nomi,
                     std::uint64_t quanti, const TesteLette& dai) override {
      lette.insert(nomi.begin(), nomi.end());
      DiscoReale::leggi_inizi(cartella, nomi, quanti, dai);
    }
  };
  DiscoCheConta disco;
  p.usa_disco(disco);
  MemoriaNumeri numeri;
  p.usa_numeri(numeri);
  // Each call makes a fresh listing, so it is also what causes the reads noted in `disco.lette`.
  const auto in_ordine = [this] {
    std::vector<std::string> nomi;
    for (const VoceFotografia& v : elenca_voci_fotografie(l)) nomi.push_back(v.nome);
    return nomi;
  };
  const Fotografia a = completa({{1, prova::programma(1)}});
  const Fotografia b = completa({{1, prova::programma(2)}});
  const Fotografia c = completa({{1, prova::programma(3)}});
  const Percorso cartella = cartella_fotografie(l);
  // Gives a manifest another number, in place or by a rename over it.
  const auto rinumera = [&](const Fotografia& f, const std::string& numero, bool rinomina) {
    std::string testo = prova::leggi_tutto(cartella / (f.nome + ".txt"));
    // " order " is seven characters long, so `da` falls on the first digit of the number.
    const std::size_t da = testo.find(" order ") + 7;
    testo.replace(da, testo.find('\n', da) - da, numero);
    if (!rinomina) return prova::scrivi_tutto(cartella / (f.nome + ".txt"), testo);
    // The temporary name doesn't end in ".txt", so it doesn't count as a snapshot; the rename then
    // puts another file in the place of the manifest.
    prova::scrivi_tutto(cartella / "nuovo", testo);
    fs::rename(cartella / "nuovo", cartella / (f.nome + ".txt"));
  };
  rinumera(a, "10", false);
  rinumera(b, "20", false);
  rinumera(c, "30", false);

  // The three share one second, so it is the numbers that order them, the highest first: 30, 20,
  // 10.
  EXPECT_EQ(in_ordine(), (std::vector<std::string>{c.nome, b.nome, a.nome}));
  EXPECT_EQ(disco.lette.size(), 3u);
  disco.lette.clear();
  EXPECT_EQ(in_ordine(), (std::vector<std::string>{c.nome, b.nome, a.nome}));
  EXPECT_TRUE(disco.lette.empty());

  // Changed in place (by a hand, another program) or replaced: read again.
  rinumera(a, "400", false);
  // The numbers are now 400, 30 and 20. Only the manifest rewritten may be read again.
  EXPECT_EQ(in_ordine(), (std::vector<std::string>{a.nome, c.nome, b.nome}));
  EXPECT_EQ(disco.lette, std::set<std::string>{a.nome + ".txt"});
  disco.lette.clear();
  // "40" is as long as the "20" it replaces, so the size of the file stays the same and the change
  // must be noticed by something else.
  rinumera(b, "40", true);
  EXPECT_EQ(in_ordine(), (std::vector<std::string>{a.nome, b.nome, c.nome}));
  EXPECT_EQ(disco.lette, std::set<std::string>{b.nome + ".txt"});
  disco.lette.clear();

  // One gone is gone; one added is read, alone.
  fs::remove(cartella / (c.nome + ".txt"));
  EXPECT_EQ(in_ordine(), (std::vector<std::string>{a.nome, b.nome}));
  EXPECT_TRUE(disco.lette.empty());
  const Fotografia d = completa({{1, prova::programma(4)}});
  rinumera(d, "500", false);
  EXPECT_EQ(in_ordine(), (std::vector<std::string>{d.nome, a.nome, b.nome}));
  // The names noted were not cleared after `d` was made, so making it must not have read the heads
  // of the older manifests either.
  EXPECT_EQ(disco.lette, std::set<std::string>{d.nome + ".txt"});
}

// What needs one snapshot reads that one: the newest that reads, or the
// one a name gives, never by a path the name could make.
TEST_F(Fotografie, UltimaELettaPerNome) {
  EXPECT_EQ(ultima_fotografia(l), std::nullopt);
  p.adesso = 1000;
  const Fotografia prima = completa({{1, prova::programma(1)}});
  p.adesso = 2000;
  const Fotografia seconda = completa({{1, prova::programma(2)}});
  const Percorso c = cartella_fotografie(l);
  // This file and the next have later stamps than the two good snapshots, one unreadable and one
  // not complete. Looking for the newest must pass over both and reach the one of 2000.
  prova::scrivi_tutto(c / (timbro_file(3000) + ".txt"), "rotto");
  prova::scrivi_tutto(c / (timbro_file(4000) + ".txt"), "quiverel-snapshot 1\ncomplete no\n");
  auto ultima = ultima_fotografia(l);
  ASSERT_TRUE(ultima.has_value());
  EXPECT_EQ(ultima->nome, seconda.nome);
  EXPECT_EQ(ultima->posizioni, seconda.posizioni);

  auto letta = leggi_fotografia(l, prima.nome);
  ASSERT_TRUE(letta.ok()) << letta.error().text();
  EXPECT_EQ(letta->posizioni, prima.posizioni);
  // The two bad files give different kinds of error: one has a manifest that can't be read, the
  // other is a copy that was not completed.
  EXPECT_EQ(leggi_fotografia(l, timbro_file(3000)).error().tipo, ErroreFotografia::Tipo::Manifesto);
  EXPECT_EQ(leggi_fotografia(l, timbro_file(4000)).error().tipo,
            ErroreFotografia::Tipo::Interrotta);
  // Beside the snapshots folder, a manifest the name would reach is not read.
  fs::create_directories(cartella_interrotte(l));
  // The manifest copied here is a good one, so if the name were followed as a path the read would
  // succeed.
  prova::scrivi_tutto(cartella_interrotte(l) / "fuori.txt",
                      prova::leggi_tutto(c / (prima.nome + ".txt")));
  // Names that are empty, stand for a folder or hold a separator give the same kind of error as a
  // plain name with no file.
  for (const std::string nome :
       {"", ".", "..", "../snapshots-interrotti/fuori", "a/b", "assente"}) {
    auto r = leggi_fotografia(l, nome);
    ASSERT_FALSE(r.ok()) << nome;
    EXPECT_EQ(r.error().tipo, ErroreFotografia::Tipo::Io) << nome;
  }
}

TEST_F(Fotografie, OggettoMancanteOAlteratoAlRipristino) {
  const Fotografia f = completa({{3, prova::programma(3)}});
  const Percorso file = percorso_oggetto(cartella_oggetti(l), f.posizioni.at(3).impronta);
  std::string byte = prova::leggi_tutto(file);
  // Flips one bit and leaves the length as it was, so the change shows in the content alone.
  byte[200] ^= 1;
  prova::scrivi_tutto(file, byte);
  auto r = programma_da_fotografia(l, f, 3);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("has been corrupted"), std::string::npos);
  // With the object gone the error must say it is missing, which is told apart from an altered
  // one.
  fs::remove(file);
  EXPECT_NE(programma_da_fotografia(l, f, 3).error().text().find("is missing"), std::string::npos);
}

struct CasoManifesto {
  const char* nome;
  // The text is the whole manifest, heading included, since some cases are about the heading
  // itself.
  std::string testo;
  std::string errore;  // empty: reads
};

TEST(Manifesto, Grammatica) {
  const std::string h = "quiverel-snapshot 1\n";
  // Starts with a space so that a slot number can be put before it; used bare, it is a line with
  // an empty slot.
  const std::string pos = " " + kChiave + " 0000002a";
  // A manifest without an exact "complete yes" line is an interrupted copy, so "Yes" or a trailing
  // space is not enough. A line with an unknown key is taken for a slot line, hence "invalid slot
  // number". 0500 is read as decimal 500 and is out of range, while 65536 doesn't fit sixteen bits
  // and is no slot number at all. "001" and "+1" are the same slot. The last case gathers what is
  // accepted: CRLF endings, blank lines, a negative time, signs and capital hex digits.
  const CasoManifesto casi[] = {
      {"vuoto", "", "m.txt is an interrupted copy: it cannot be used to restore"},
      {"solo intestazione", h, "m.txt is an interrupted copy: it cannot be used to restore"},
      {"prima riga vuota", "\n" + h + "complete yes\n", "m.txt:1: not a snapshot manifest"},
      {"altra versione", "quiverel-snapshot 2\ncomplete yes\n", "m.txt:1: not a snapshot manifest"},
      {"yes con spazio", h + "complete yes \n",
       "m.txt is an interrupted copy: it cannot be used to restore"},
      {"Yes", h + "complete Yes\n", "m.txt is an interrupted copy: it cannot be used to restore"},
      {"senza valore", h + "complete yes\ntaken\n", "m.txt:3: line without a value"},
      {"data vuota", h + "\ncomplete yes\ntaken \n", "m.txt:4: invalid date"},
      {"chiave ignota", h + "complete yes\nnote x\n", "m.txt:3: invalid slot number"},
      {"slot 0500", h + "complete yes\n0500" + pos + "\n",
       "m.txt:3: slot 500 oltre la memoria fisica dello strumento (massimo 499)"},
      {"slot 65536", h + "complete yes\n65536" + pos + "\n", "m.txt:3: invalid slot number"},
      {"slot vuoto", h + "complete yes\n" + pos + "\n", "m.txt:3: invalid slot number"},
      {"segno solo", h + "complete yes\n+" + pos + "\n", "m.txt:3: invalid slot number"},
      {"contatore mancante", h + "complete yes\n001 " + kChiave + "\n",
       "m.txt:3: the save counter is missing"},
      {"impronta corta", h + "complete yes\n001 " + kChiave.substr(1) + " 0\n",
       "m.txt:3: invalid fingerprint"},
      {"contatore male", h + "complete yes\n001 " + kChiave + " 1g\n", "m.txt:3: invalid counter"},
      {"doppio", h + "complete yes\n001" + pos + "\n+1" + pos + "\n",
       "m.txt:4: this position appears twice"},
      {"dimensione", h + "complete yes\nprogram-size -1\n", "m.txt:3: invalid size"},
      {"verificate", h + "complete yes\nverified-now x\n", "m.txt:3: invalid number"},
      {"eredita senza data", h + "complete yes\ninherited-from nome\n",
       "m.txt:3: the date of the source snapshot is missing"},
      {"eredita data male", h + "complete yes\ninherited-from nome x\n", "m.txt:3: invalid date"},
      {"buono", h + "\r\n  \ntaken -5\ncomplete yes\n+7 " + std::string(64, 'A') + " +00FF\r\n",
       ""},
  };
  for (const CasoManifesto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The name passed here is the one that opens each error text, followed by the line number
    // where a line is at fault.
    auto r = leggi_manifesto_testo("m.txt", c.testo);
    if (c.errore.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.errore);
    }
  }
}

TEST(Manifesto, ValoriPredefinitiERilettura) {
  auto r = leggi_manifesto_testo(
      "/x/2024-01-01_00-00-00.txt",
      "quiverel-snapshot 1\ntaken +5\ntaken -5\ncomplete yes\ninstrument un nome\n"
      "inherited-from prima 12\n007 " +
          std::string(64, 'A') + " +00FF\n");
  ASSERT_TRUE(r.ok());
  // The name comes from the path, without folder and extension; nothing in the text gives it.
  EXPECT_EQ(r->nome, "2024-01-01_00-00-00");
  // "taken" appears twice and the later value stands.
  EXPECT_EQ(r->scattata, -5);
  EXPECT_EQ(r->strumento, "un nome");
  // There is no "verified-now" line: with one position in the manifest the value read is 1. The
  // missing "program-size" below gives 0.
  EXPECT_EQ(r->verificate, 1u);
  EXPECT_EQ(r->dimensione_programma, 0u);
  EXPECT_EQ(r->ereditata_da, (Ereditata{"prima", 12}));
  // Written as complete, because the text is read back below and an incomplete one would be
  // refused.
  const std::string scritto = scrivi_manifesto(*r, true, std::nullopt);
  // Writing brings the values to one form: the capital fingerprint becomes lower case, and +00FF
  // becomes eight digits without a sign.
  EXPECT_NE(scritto.find("\n007 " + std::string(64, 'a') + " 000000ff\n"), std::string::npos);
  EXPECT_NE(scritto.find("\ninherited-from prima 12\n"), std::string::npos);
  auto di_nuovo = leggi_manifesto_testo("/x/2024-01-01_00-00-00.txt", scritto);
  ASSERT_TRUE(di_nuovo.ok());
  EXPECT_EQ(di_nuovo->posizioni, r->posizioni);
}

}  // namespace
}  // namespace ql::library
