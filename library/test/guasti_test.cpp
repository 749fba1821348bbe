// Crash and fault tests: the library's writers are stopped at every single
// file operation, either by SIGKILL in a child process or by a failed
// operation, and the library must then reopen with every reader working and
// every file either its old whole self or its new whole self.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "library/test/aiuti_test.h"
#include "core/text.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/liste.h"
#include "library/migrazione.h"
#include "library/oggetti.h"
#include "library/testo.h"
#include "testing/supporto/disco_guasto.h"

namespace ql::library {
namespace {

namespace fs = std::filesystem;

// Generation 1 is written at this time and generation 2 at kT0 + 100, so the two sessions carry
// different time stamps.
constexpr std::int64_t kT0 = 1000000000;
const std::vector<std::uint16_t> kSlot = {0, 1, 2};
const std::string kEio = "Input/output error (os error 5)";

// Each generation and slot gives a different first argument, which is cut to one byte. Generations
// 1 and 2 give 10 to 12 and 20 to 22; lavoro's journal programs use generations 51 and 52, where
// 510 and 511 become 254 and 255, and 520 and 521 become 8 and 9. None of these collide.
core::Program programma_di(int generazione, std::uint16_t slot) {
  return prova::programma(static_cast<std::uint8_t>(generazione * 10 + slot),
                          "G" + std::to_string(generazione),
                          static_cast<std::uint32_t>(generazione));
}

// The list name carries the generation, so the two generations serialize to different texts and
// verifica can tell a whole old file from a whole new one.
std::vector<Lista> liste_di(int generazione) {
  auto liste = nove_liste_vuote();
  liste[0].nome = "Gen " + std::to_string(generazione);
  const core::Program p = programma_di(generazione, 0);
  liste[0].voci[0] = VoceLista{"G", impronta_di(core::sound_bytes(p))};
  return liste;
}

// One session's worth of writes; answers the first error text.
std::optional<std::string> lavoro(const Ambiente& a, const Percorso& radice, int generazione) {
  const Libreria l = *Libreria::crea(radice, "QV1", a);
  auto f = inizia_fotografia_da_zero(l, 1276, kSlot);
  if (!f.ok()) return f.error().text();
  // The steps run in a fixed order: full snapshot, journal, lists, interrupted snapshot. A stop at
  // a given operation therefore leaves everything before it finished and everything after it not
  // begun.
  for (std::uint16_t s : kSlot) {
    if (auto r = aggiungi_alla_fotografia(*f, s, programma_di(generazione, s)); !r.ok())
      return r.error().text();
  }
  auto c = completa_fotografia(std::move(*f));
  if (!c.ok()) return c.error().text();

  // The plan of slots 0 and 1 is what makes "slots 000 001" the one plan line that
  // riga_di_giornale_valida accepts. Change both together.
  auto g = apri_giornale(l, c->nome, {0, 1});
  if (!g.ok()) return g.error().text();
  for (std::uint16_t s : {std::uint16_t{0}, std::uint16_t{1}}) {
    const core::Program p = programma_di(generazione + 50, s);
    // The object goes to disk before annota_mandato names its key. In the other order, a stop
    // between the two would leave a "sent" line pointing at nothing, which verifica rejects.
    auto k = metti_oggetto(a, cartella_oggetti(l), p.view(), core::identity_bytes(p));
    if (!k.ok()) return k.error().text();
    if (auto r = annota_mandato(*g, s, *k); !r.ok()) return r.error().text();
    if (auto r = annota_riuscito(*g, s); !r.ok()) return r.error().text();
  }
  if (auto r = chiudi_giornale(std::move(*g)); !r.ok()) return r.error().text();

  if (auto r = salva_liste(liste_di(generazione), l); !r.ok()) return r.error().text();

  // Only slot 0 of the three planned is added before the interruption, so this snapshot is
  // partial. Its reason, "cable pulled", is the text verifica looks for in the interrupted
  // manifest.
  auto interrotta = inizia_fotografia_da_zero(l, 1276, kSlot);
  if (!interrotta.ok()) return interrotta.error().text();
  if (auto r = aggiungi_alla_fotografia(*interrotta, 0, programma_di(generazione, 0)); !r.ok()) {
    return r.error().text();
  }
  if (auto r = interrompi_fotografia(std::move(*interrotta), "cable pulled"); !r.ok())
    return r.error().text();
  // An empty answer means that each step reported success. The fault test relies on this to tell a
  // reported failure from one the writers passed over.
  return std::nullopt;
}

// Accepts just the line kinds that lavoro can produce; "held", "skip", "fail" and "closed" lines
// are absent because it never asks for them. A new kind of journal line in lavoro needs an entry
// here too.
bool riga_di_giornale_valida(std::string_view riga) {
  if (riga == kIntestazioneGiornale) return true;
  for (std::string_view k :
       {"instrument ", "started ", "order ", "backup ", "planned ", "ok ", "finished "}) {
    if (riga.starts_with(k)) return true;
  }
  if (riga == "slots 000 001") return true;
  // The length is "sent " (5), a three-digit slot, a space and 64 hexadecimal digits, 73
  // characters in all. A "sent" line with a shortened key fails here.
  return riga.starts_with("sent ") && riga.size() == 5 + 3 + 1 + 64;
}

// Everything a restart reads must read, and nothing may be half-written.
// `liste_ammesse`: the texts setlists.txt may hold (absent is allowed too).
void verifica(const Ambiente& a, const Percorso& radice,
              const std::vector<std::string>& liste_ammesse) {
  const Libreria l = *Libreria::crea(radice, "QV1", a);
  for (const Percorso& file : elenca_file(a, cartella_oggetti(l))) {
    if (file.filename().string().starts_with(".")) continue;  // an unfinished temporary file
    // An object's key is split on disk: the first two digits name the folder and the rest name the
    // file, so joining the two gives the key back.
    const auto chiave =
        leggi_impronta(file.parent_path().filename().string() + file.filename().string());
    ASSERT_TRUE(chiave) << file;
    EXPECT_TRUE(prendi_oggetto(a, cartella_oggetti(l), *chiave).ok()) << file;
  }
  for (const Percorso& file : elenca_file(a, cartella_fotografie(l))) {
    if (file.filename().string().starts_with(".")) continue;
    auto f = leggi_manifesto(a, file);
    ASSERT_TRUE(f.ok()) << f.error().text();
    // Reading the manifest is not enough: each slot it lists must also lead to a program that can
    // be loaded, so a manifest that reached the disk before its objects is caught here.
    for (const auto& [slot, pos] : f->posizioni) {
      EXPECT_TRUE(programma_da_fotografia(l, *f, slot).ok()) << file;
    }
  }
  const auto manifesti = elenca_file(a, cartella_fotografie(l));
  // The listing must hold as many snapshots as there are manifests without a leading dot. This
  // catches a reader that quietly drops a file instead of reporting it.
  EXPECT_EQ(elenca_fotografie(l).size(),
            static_cast<std::size_t>(std::count_if(
                manifesti.begin(), manifesti.end(),
                [](const Percorso& m) { return !m.filename().string().starts_with("."); })));
  for (const Percorso& file : elenca_file(a, cartella_interrotte(l))) {
    if (file.filename().string().starts_with(".")) continue;
    const std::string testo = prova::leggi_tutto(file);
    // Empty: a name reservation. Otherwise a whole interrupted manifest.
    if (!testo.empty()) {
      EXPECT_TRUE(testo.starts_with(kIntestazioneManifesto)) << file;
      EXPECT_NE(testo.find("\ncomplete no\ninterrupted cable pulled\n"), std::string::npos) << file;
      EXPECT_EQ(testo.back(), '\n');
    }
  }
  const Percorso liste = percorso_unita(l) / kFileListe;
  // A missing file passes, since a first session may stop before it saves any lists. A file that
  // exists must match one allowed text byte for byte.
  if (fs::exists(liste)) {
    const std::string testo = prova::leggi_tutto(liste);
    EXPECT_NE(std::find(liste_ammesse.begin(), liste_ammesse.end(), testo), liste_ammesse.end())
        << testo;
  }
  // The unit's sequence is whole: a number and its line feed.
  const Percorso sequenza = percorso_unita(l) / std::string(kFileSequenza);
  if (fs::exists(sequenza)) {
    const std::string testo = prova::leggi_tutto(sequenza);
    EXPECT_TRUE(testo.ends_with("\n") &&
                core::parse_u64(std::string_view(testo).substr(0, testo.size() - 1)).has_value())
        << testo;
  }
  for (const Percorso& file : elenca_file(a, cartella_giornali(l))) {
    const std::string testo = prova::leggi_tutto(file);
    const auto linee = core::split_lines(testo);
    for (std::size_t i = 0; i < linee.size(); ++i) {
      // Only the last line can be cut by a kill, and it shows by its missing line feed. Such a
      // line is excused from the form check; each earlier line must be whole.
      const bool ultima_troncata = i + 1 == linee.size() && !testo.ends_with("\n");
      if (!ultima_troncata) {
        EXPECT_TRUE(riga_di_giornale_valida(linee[i])) << file << ": " << linee[i];
      }
      // The key starts at character 9, after "sent ", three digits and a space. A final line that
      // lacks only its line feed still has all 73 characters, so its object is checked as well.
      if (linee[i].starts_with("sent ") && linee[i].size() == 73) {
        // The object a journal names is on disk before the line.
        EXPECT_TRUE(
            prendi_oggetto(a, cartella_oggetti(l), *leggi_impronta(linee[i].substr(9))).ok());
      }
    }
  }
  (void)giornali_interrotti(l);
  (void)ultimo_interrotto(l);
  (void)mandati_dal(l, Ordine{});
}

// Runs `fai` in a child process that kills itself at its disk operation
// number `passo`; answers true when it was killed.
bool uccidi_al_passo(std::uint64_t passo, const std::function<void(const Ambiente&)>& fai,
                     prova::AmbienteDiProva& p) {
  // The child works on its own copy of memory, so the faulty disk it installs in p never reaches
  // the parent; only the files are shared. It leaves by SIGKILL or by _exit, and neither runs
  // destructors, so the child's copies of the test objects clean nothing up.
  const pid_t figlio = ::fork();
  if (figlio == 0) {
    DiscoGuasto guasto(
        p.reale(), [passo](std::uint64_t n) { return n == passo; }, Guasto::Uccidi);
    p.usa_disco(guasto);
    fai(p.ambiente());
    ::_exit(0);
  }
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  // False covers a child that ran to its end and one that died of another signal, so a crash in
  // the library is not taken for the planned kill.
  return WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL;
}

std::uint64_t conta_operazioni(const std::function<void(const Ambiente&)>& fai,
                               prova::AmbienteDiProva& p) {
  // This disk never fails; it only counts. Operations are numbered from 1, so the total is also
  // the last step worth stopping at.
  DiscoGuasto contatore(p.reale(), [](std::uint64_t) { return false; });
  p.usa_disco(contatore);
  fai(p.ambiente());
  p.usa_disco(p.reale());
  return contatore.operazioni();
}

// Generation 1 is written whole, then generation 2 is killed at one operation, checked, and run
// again to the end. Each pass starts from a fresh folder, so a failure belongs to its own step
// alone.
TEST(Crash, LavoroUccisoAOgniPasso) {
  std::uint64_t operazioni = 0;
  {
    prova::CartellaTemporanea t;
    prova::AmbienteDiProva p;
    p.adesso = kT0 + 100;
    // The count comes from an empty folder, while the killed runs find generation 1 already there.
    // Those runs must make at least as many operations, or the last steps would end without a kill
    // and fail the assertion.
    operazioni =
        conta_operazioni([&](const Ambiente& a) { ASSERT_FALSE(lavoro(a, t.percorso(), 2)); }, p);
  }
  // With a count of zero the loop below would run no pass and the test would succeed without
  // checking anything.
  ASSERT_GT(operazioni, 50u);
  const std::vector<std::string> ammesse = {scrivi_liste(liste_di(1)), scrivi_liste(liste_di(2))};
  for (std::uint64_t passo = 1; passo <= operazioni; ++passo) {
    SCOPED_TRACE("killed at operation " + std::to_string(passo));
    prova::CartellaTemporanea t;
    prova::AmbienteDiProva p;
    p.adesso = kT0;
    ASSERT_FALSE(lavoro(p.ambiente(), t.percorso(), 1));
    p.adesso = kT0 + 100;
    ASSERT_TRUE(uccidi_al_passo(
        passo, [&](const Ambiente& a) { (void)lavoro(a, t.percorso(), 2); }, p));
    verifica(p.ambiente(), t.percorso(), ammesse);
    // The library goes on working after the restart.
    p.adesso = kT0 + 100;
    // The clock reads the same as in the killed run, so the new session meets files that run may
    // have left under the same time stamp and must cope with them.
    const auto di_nuovo = lavoro(p.ambiente(), t.percorso(), 2);
    ASSERT_FALSE(di_nuovo) << *di_nuovo;
    verifica(p.ambiente(), t.percorso(), {ammesse[1]});
    // An ASSERT inside verifica leaves only verifica, not this loop. Stopping here keeps the first
    // bad step from being buried under repeats.
    if (HasFailure()) break;
  }
}

TEST(Guasti, OgniOperazioneFallitaDaUnErroreENonRovinaNiente) {
  const std::vector<std::string> ammesse = {scrivi_liste(liste_di(1)), scrivi_liste(liste_di(2))};
  // No count is needed beforehand. If a run made 60 operations, passes 1 to 60 would each fail
  // one, and pass 61 would reach no fault and end the loop.
  for (std::uint64_t passo = 1;; ++passo) {
    SCOPED_TRACE("operation " + std::to_string(passo) + " fails");
    prova::CartellaTemporanea t;
    prova::AmbienteDiProva p;
    p.adesso = kT0;
    ASSERT_FALSE(lavoro(p.ambiente(), t.percorso(), 1));
    p.adesso = kT0 + 100;
    // Exactly one operation fails and the later ones work again, so whatever the writers do after
    // the error also takes effect on disk.
    DiscoGuasto guasto(p.reale(), [passo](std::uint64_t n) { return n == passo; });
    p.usa_disco(guasto);
    const auto errore = lavoro(p.ambiente(), t.percorso(), 2);
    p.usa_disco(p.reale());
    if (guasto.operazioni() < passo) break;  // every operation has had its turn
    if (errore) {
      // The error must reach the caller as the disk gave it, either bare or with the object
      // store's prefix; any other text means it was lost or replaced on the way.
      EXPECT_TRUE(*errore == kEio || *errore == "object store: " + kEio) << *errore;
      verifica(p.ambiente(), t.percorso(), ammesse);
    } else {
      // A failure the writer passed over must not have cost anything.
      verifica(p.ambiente(), t.percorso(), {ammesse[1]});
    }
    if (HasFailure()) break;
  }
}

// A library of the earlier scheme: objects under keys of their own.
void libreria_vecchia(const Percorso& L) {
  // No impronta.txt is written, and the keys are taken over the whole of p.view(), where lavoro
  // hands identity_bytes to the store. The contents are fixed, so each call builds the same
  // library.
  std::string manifesto = "quiverel-snapshot 1\ninstrument QV1\ntaken 1\ncomplete yes\n";
  std::string liste = "quiverel-setlists 1\nlist 1 A\n";
  for (std::uint16_t s = 0; s < 4; ++s) {
    // The first argument runs 0, 1, 2, 0, so slots 0 and 3 share it and differ only in the last
    // argument.
    const core::Program p = prova::programma(static_cast<std::uint8_t>(s % 3), "P", s);
    const std::string k = impronta_esadecimale(impronta_di(p.view()));
    prova::scrivi_tutto(
        L / "QV1" / "objects" / k.substr(0, 2) / k.substr(2),
        std::string(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size()));
    // The "00" prefix gives the three-digit slot only while s is below 10; the loop stops at 3.
    manifesto += "00" + std::to_string(s) + " " + k + " 00000001\n";
    liste += "  " + std::to_string(s) + " " + k + " P\n";
  }
  prova::scrivi_tutto(L / "QV1" / "snapshots" / "2024-01-01_00-00-00.txt", manifesto);
  prova::scrivi_tutto(L / "QV1" / "setlists.txt", liste);
  prova::scrivi_tutto(L / "QV1" / "giornali" / "g.txt", "quiverel-journal 1\n");
  prova::scrivi_tutto(L / "unita.txt", "quiverel-unita 1\n");
}

// Maps each regular file's relative path to its bytes, so two trees are equal when they hold the
// same files with the same contents. Empty folders do not show.
std::map<std::string, std::string> albero(const Percorso& cartella) {
  std::map<std::string, std::string> fuori;
  for (const auto& e : fs::recursive_directory_iterator(cartella)) {
    if (e.is_regular_file())
      fuori[fs::relative(e.path(), cartella).string()] = prova::leggi_tutto(e.path());
  }
  return fuori;
}

// After any stop and one more start, the library is migrated and whole, and
// the old library is kept whole under a set-aside name.
void verifica_migrata(const Ambiente& a, const Percorso& base,
                      const std::map<std::string, std::string>& originale) {
  const Percorso L = base / "Dati";
  // This call is the restart. It may find the old library, a half-done migration or one already
  // finished, and must succeed in each case.
  auto r = migra_libreria(a, L);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(leggi_schema_impronte(a, L), 2u);
  const Libreria l = *Libreria::crea(L, "QV1", a);
  const auto foto = elenca_fotografie(l);
  ASSERT_EQ(foto.size(), 1u);
  for (const auto& [slot, pos] : foto[0].posizioni)
    EXPECT_TRUE(programma_da_fotografia(l, foto[0], slot).ok());
  // The four entries are those libreria_vecchia put in its list; a smaller count would mean that
  // an old key could no longer be translated.
  EXPECT_EQ(converti_liste_al_suono(l).tradotte, 4u);
  bool tenuta = false;
  // Several set-aside folders may exist after a stop and a second start. One that equals the
  // original is enough, and the others may be incomplete.
  for (const auto& e : fs::directory_iterator(base)) {
    const std::string nome = e.path().filename().string();
    if (nome.starts_with("Dati - prima della migrazione"))
      tenuta = tenuta || albero(e.path()) == originale;
  }
  EXPECT_TRUE(tenuta);
}

TEST(Crash, MigrazioneUccisaAOgniPasso) {
  std::map<std::string, std::string> originale;
  std::uint64_t operazioni = 0;
  {
    prova::CartellaTemporanea t;
    prova::AmbienteDiProva p;
    libreria_vecchia(t.percorso() / "Dati");
    originale = albero(t.percorso() / "Dati");
    operazioni = conta_operazioni(
        [&](const Ambiente& a) { ASSERT_TRUE(migra_libreria(a, t.percorso() / "Dati").ok()); }, p);
  }
  ASSERT_GT(operazioni, 30u);
  for (std::uint64_t passo = 1; passo <= operazioni; ++passo) {
    SCOPED_TRACE("killed at operation " + std::to_string(passo));
    prova::CartellaTemporanea t;
    prova::AmbienteDiProva p;
    libreria_vecchia(t.percorso() / "Dati");
    ASSERT_TRUE(uccidi_al_passo(
        passo, [&](const Ambiente& a) { (void)migra_libreria(a, t.percorso() / "Dati"); }, p));
    // Before the restart the library is the old one, untouched, or the new one.
    if (fs::exists(t.percorso() / "Dati") &&
        leggi_schema_impronte(p.ambiente(), t.percorso() / "Dati") < 2) {
      // Dati may also be absent at this point, and then this comparison is skipped;
      // verifica_migrata still requires the next start to bring the library back.
      EXPECT_EQ(albero(t.percorso() / "Dati"), originale);
    }
    verifica_migrata(p.ambiente(), t.percorso(), originale);
    if (HasFailure()) break;
  }
}

TEST(Guasti, MigrazioneConOgniOperazioneFallita) {
  for (std::uint64_t passo = 1;; ++passo) {
    SCOPED_TRACE("operation " + std::to_string(passo) + " fails");
    prova::CartellaTemporanea t;
    prova::AmbienteDiProva p;
    const Percorso L = t.percorso() / "Dati";
    libreria_vecchia(L);
    const auto originale = albero(L);
    DiscoGuasto guasto(p.reale(), [passo](std::uint64_t n) { return n == passo; });
    p.usa_disco(guasto);
    auto r = migra_libreria(p.ambiente(), L);
    p.usa_disco(p.reale());
    if (guasto.operazioni() < passo) break;
    if (!r.ok()) {
      // The migration's error is a plain string that may say more than the disk's message, so the
      // test searches for that message instead of comparing the whole text.
      EXPECT_NE(r.error().find(kEio), std::string::npos) << r.error();
      // A failed migration leaves the library as it was.
      ASSERT_TRUE(fs::exists(L));
      EXPECT_EQ(albero(L), originale);
    }
    // This runs after a reported failure and after a success alike, now on the real disk: a failed
    // migration must be repeatable, and a finished one must bear a second call.
    verifica_migrata(p.ambiente(), t.percorso(), originale);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace ql::library
