// A library damaged in one file, the way users' libraries get damaged: what
// the start-up upkeep says of it, what the backup and unit commands answer
// afterwards, and that neither changes any file of the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "app/test/prova_comandi.h"
#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/manutenzione.h"
#include "library/migrazione.h"
#include "library/oggetti.h"
#include "library/tempo.h"
#include "sessions/comandi.h"
#include "sessions/test/prova_sessioni.h"
#include "testing/supporto/cartella_temporanea.h"
#include "testing/supporto/disco_guasto.h"
#include "testing/supporto/disco_rifiuta.h"
#include "testing/supporto/fifo_muta.h"
#include "testing/supporto/programmi.h"

namespace ql::sessions {
namespace {

namespace fs = std::filesystem;
using Albero = std::map<std::string, std::string>;
using library::EsitoIdentita;
using library::FileDanneggiato;

constexpr std::int64_t kT0 = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr const char* kUid = "BOARD01";
constexpr const char* kUnita = "Studio";
constexpr std::uint16_t kSlot = 20;
const std::string kRegistro = "quiverel-unita 1\nunit Studio\n  nome Studio\n  uid BOARD01\n";

std::string leggi(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void scrivi(const fs::path& p, const std::string& testo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << testo;
}

// Every file under the folder, by relative path, with its bytes.
Albero albero(const fs::path& cartella) {
  Albero fuori;
  if (!fs::exists(cartella)) return fuori;
  for (const auto& e : fs::recursive_directory_iterator(cartella)) {
    if (e.is_regular_file()) fuori[fs::relative(e.path(), cartella).string()] = leggi(e.path());
  }
  return fuori;
}

// The cases below reach into the fixture from their lambdas.
class Danni : public ::testing::Test {
 public:
  void SetUp() override {
    ambiente_ = library::Ambiente::sistema();
    const std::string dir = temporanea_.percorso().string();
    ambiente_.variabile = [dir](const char* nome) -> std::optional<std::string> {
      if (std::string_view(nome) == "LOCALAPPDATA" || std::string_view(nome) == "HOME") return dir;
      return std::nullopt;
    };
    ambiente_.orologio = [this] { return adesso_; };
    ambiente_.avviso = [this](const std::string& riga) { avvisi_.push_back(riga); };
    servizi_.ambiente = &ambiente_;
    servizi_.porte = []() -> Result<std::vector<platform::SerialPortInfo>, platform::SerialError> {
      return std::vector<platform::SerialPortInfo>{};
    };
    registra_comandi(p_.tabella(), servizi_);
  }

  // A library as readings of one unit leave it, without the marker of its
  // scheme (as the program wrote it before it wrote the marker at once): the
  // registry naming the unit, and two backups a minute apart in which
  // slot 3 differs.
  void prepara() {
    fs::remove_all(temporanea_.percorso());
    fs::create_directories(temporanea_.percorso());
    adesso_ = kT0;
    avvisi_.clear();
    *p_.stato().uid_scheda.blocca() = kUid;
    *p_.stato().banco_strumento.blocca() = {};
    *p_.stato().banco_lavoro.blocca() = {};
    p_.stato().storia.blocca()->undo.clear();
    p_.stato().copie_guaste.blocca()->clear();
    scrivi(L() / "unita.txt", kRegistro);
    app::Banco banco;
    for (std::uint16_t s = 0; s < kSlot; ++s) {
      banco.emplace(
          s, ql::prova::programma(static_cast<std::uint8_t>(s + 1), "P" + std::to_string(s), 1));
    }
    vecchia_ = fotografa(banco);
    adesso_ += 60;
    banco.insert_or_assign(3, ql::prova::programma(200, "Nuovo", 2));
    nuova_ = fotografa(banco);
    adesso_ = kT0 + 3600;
  }

  std::string fotografa(const app::Banco& banco) { return prova::fotografa_in(libreria(), banco); }

  library::Libreria libreria() { return *library::Libreria::crea(L(), kUnita, ambiente_); }
  fs::path L() const { return library::cartella_dati(ambiente_); }
  fs::path madre() const { return L().parent_path(); }
  fs::path lavoro() const { return library::cartella_accanto(L(), library::kSuffissoLavoro); }
  fs::path accantonata() const {
    return madre() / "Quiverel Librarian - prima della migrazione 2026-01-01";
  }
  fs::path manifesto(const std::string& nome) const {
    return L() / kUnita / "snapshots" / (nome + ".txt");
  }
  // The object file of slot 3 of the newer backup, which no other backup holds.
  fs::path oggetto_nuovo() {
    const auto f = library::leggi_manifesto(ambiente_, manifesto(nuova_));
    return library::percorso_oggetto(library::cartella_oggetti(libreria()),
                                     f->posizioni.at(3).impronta);
  }
  std::string chiave_nuova() {
    const auto f = library::leggi_manifesto(ambiente_, manifesto(nuova_));
    return library::impronta_breve(f->posizioni.at(3).impronta);
  }

  Result<nlohmann::json, std::string> chiama(const std::string& nome,
                                             nlohmann::json args = nlohmann::json::object()) {
    return p_.chiama(nome, std::move(args));
  }

  ql::prova::CartellaTemporanea temporanea_{"ql-danni"};
  std::int64_t adesso_ = kT0;
  library::Ambiente ambiente_;
  std::vector<std::string> avvisi_;
  Servizi servizi_;
  app::ProvaComandi p_;
  std::string vecchia_, nuova_;
};

// What one damaged file does, from the start-up to the backups list.
struct Caso {
  const char* nome;
  std::function<void(Danni&)> danno;
  bool segnata = false;  // the library already holds its scheme's marker
  // A failing disk under the upkeep: every changing operation from this one
  // on fails with `codice`. 0: the disk works.
  std::uint64_t guasto_dal = 0;
  int codice = 0;
  EsitoIdentita::Tipo esito = EsitoIdentita::Tipo::Rapporto;
  // The files the update names as damaged, or its error text.
  std::function<std::vector<FileDanneggiato>(Danni&)> danneggiati = [](Danni&) {
    return std::vector<FileDanneggiato>{};
  };
  std::function<std::string(Danni&)> errore = [](Danni&) { return std::string(); };
  // The backups list marks the newer backup damaged, with this reason.
  std::function<std::optional<std::string>(Danni&)> copia_danneggiata = [](Danni&) {
    return std::optional<std::string>();
  };
  // The cached reading skips the newer backup for this reason and loads the older.
  std::function<std::optional<std::string>(Danni&)> cache_saltata = [](Danni&) {
    return std::optional<std::string>();
  };
  bool registro_illeggibile = false;
  // Why unita_stato says the registry cannot be read.
  const char* perche = "";
};

TEST_F(Danni, OgniDannoVieneNominatoENessunFileCambia) {
  const auto manifesto_danneggiato = [](Danni& d, const std::string& motivo) {
    return std::vector<FileDanneggiato>{{d.manifesto(d.nuova_), motivo}};
  };
  const auto motivo = [](std::string m) {
    return [m](Danni&) { return std::optional<std::string>(m); };
  };
  const Caso casi[] = {
      {.nome = "manifest cut short",
       .danno =
           [](Danni& d) {
             const std::string t = leggi(d.manifesto(d.nuova_));
             scrivi(d.manifesto(d.nuova_), t.substr(0, t.size() - 40));
           },
       .danneggiati =
           [&](Danni& d) {
             return manifesto_danneggiato(d, "line 27: the save counter is missing");
           },
       .copia_danneggiata = motivo("line 27: the save counter is missing"),
       .cache_saltata = motivo("line 27: the save counter is missing")},
      {.nome = "manifest with a binary byte",
       .danno =
           [](Danni& d) {
             std::string t = leggi(d.manifesto(d.nuova_));
             t[60] = '\xFF';
             scrivi(d.manifesto(d.nuova_), t);
           },
       .danneggiati = [&](Danni& d) { return manifesto_danneggiato(d, "it is not UTF-8 text"); },
       .copia_danneggiata = motivo("it is not UTF-8 text"),
       .cache_saltata = motivo("it is not UTF-8 text")},
      {.nome = "one object corrupted",
       .danno =
           [](Danni& d) {
             std::string b = leggi(d.oggetto_nuovo());
             b[600] = static_cast<char>(b[600] ^ 0x20);
             scrivi(d.oggetto_nuovo(), b);
           },
       .segnata = true,
       .esito = EsitoIdentita::Tipo::Niente,
       .cache_saltata =
           [](Danni& d) {
             const std::string b = leggi(d.oggetto_nuovo());
             const auto trovata =
                 library::impronta_breve(library::impronta_di(library::byte_da_improntare(
                     core::ByteView(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()))));
             return std::optional<std::string>("object " + d.chiave_nuova() +
                                               " on disk has fingerprint " + trovata +
                                               ": it has been corrupted");
           }},
      {.nome = "one object missing",
       .danno = [](Danni& d) { fs::remove(d.oggetto_nuovo()); },
       .danneggiati =
           [&](Danni& d) {
             return manifesto_danneggiato(d, "object " + d.chiave_nuova() + " is missing");
           },
       .cache_saltata =
           [](Danni& d) {
             return std::optional<std::string>("object " + d.chiave_nuova() + " is missing");
           }},
      {.nome = "unit registry garbage",
       .danno = [](Danni& d) { scrivi(d.L() / "unita.txt", "\x01\x02garbage\xFF"); },
       .registro_illeggibile = true,
       .perche = "it is not UTF-8 text"},
      {.nome = "unit registry empty",
       .danno = [](Danni& d) { scrivi(d.L() / "unita.txt", ""); },
       .registro_illeggibile = true,
       .perche = "it is empty"},
      {.nome = "unit registry cut short in its first line",
       .danno = [](Danni& d) { scrivi(d.L() / "unita.txt", kRegistro.substr(0, 9)); },
       .registro_illeggibile = true,
       .perche = "its first line is not \u201Cquiverel-unita 1\u201D"},
      {.nome = "unit registry of another version",
       .danno =
           [](Danni& d) {
             scrivi(d.L() / "unita.txt", "quiverel-unita 2\nunit Studio\n  uid BOARD01\n");
           },
       .registro_illeggibile = true,
       .perche = "it was written by another version of Quiverel Librarian (quiverel-unita 2)"},
      {.nome = "marker garbage in a healthy library",
       .danno = [](Danni& d) { scrivi(d.L() / "impronta.txt", "quiverel-impronta \x01zz\n"); }},
      {.nome = "full disk",
       .danno = [](Danni&) {},
       .guasto_dal = 10,
       .codice = ENOSPC,
       .esito = EsitoIdentita::Tipo::Errore,
       .errore =
           [](Danni& d) {
             return "No space left on device (os error 28).\nFree some space on the disk that "
                    "holds " +
                    d.madre().string() + ", then start Quiverel Librarian again.";
           }},
      {.nome = "read-only folder",
       .danno = [](Danni&) {},
       .guasto_dal = 1,
       .codice = EROFS,
       .esito = EsitoIdentita::Tipo::Errore,
       .errore =
           [](Danni& d) {
             return "The folder " + d.lavoro().string() +
                    " could not be created: Read-only file system (os error 30).\nMake the "
                    "folder " +
                    d.madre().string() + " writable, then start Quiverel Librarian again.";
           }},
  };

  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    prepara();
    if (c.segnata) scrivi(L() / "impronta.txt", "quiverel-impronta 2\n");
    c.danno(*this);
    const Albero prima = albero(L());

    // The start-up upkeep.
    library::Disco* const disco = ambiente_.disco;
    const std::uint64_t dal = c.guasto_dal;
    library::DiscoGuasto guasto(
        *disco, [dal](std::uint64_t n) { return dal != 0 && n >= dal; }, library::Guasto::Errore,
        c.codice);
    ambiente_.disco = &guasto;
    EsitoIdentita esito = library::aggiorna_identita_suoni(ambiente_);
    ambiente_.disco = disco;
    ASSERT_EQ(esito.tipo, c.esito) << esito.testo;
    switch (esito.tipo) {
      case EsitoIdentita::Tipo::Errore: {
        const std::string atteso = c.errore(*this);
        ASSERT_GE(esito.testo.size(), atteso.size());
        // The path that failed (in the work folder), the system's text, the advice.
        EXPECT_EQ(esito.testo.substr(esito.testo.size() - atteso.size()), atteso);
        EXPECT_NE(esito.testo.find(lavoro().string()), std::string::npos) << esito.testo;
        EXPECT_EQ(albero(L()), prima);
        EXPECT_FALSE(fs::exists(accantonata()));
        // Once the disk works again, the next start removes what the failed
        // attempt left and updates the library.
        esito = library::aggiorna_identita_suoni(ambiente_);
        ASSERT_EQ(esito.tipo, EsitoIdentita::Tipo::Rapporto) << esito.testo;
        EXPECT_FALSE(fs::exists(lavoro()));
        [[fallthrough]];
      }
      case EsitoIdentita::Tipo::Rapporto: {
        EXPECT_EQ(esito.danneggiati, c.danneggiati(*this));
        EXPECT_EQ(esito.precedente, accantonata());
        // The library as it was is set aside whole; the updated one holds
        // every file unchanged (its keys were current already) and the marker.
        EXPECT_EQ(albero(accantonata()), prima);
        Albero dopo = prima;
        dopo["impronta.txt"] = "quiverel-impronta 2\n";
        EXPECT_EQ(albero(L()), dopo);
        break;
      }
      default: EXPECT_EQ(albero(L()), prima);
    }

    // The unit sheet, the backups list and the cached reading.
    const Albero prima_dei_comandi = albero(L());
    auto unita = chiama("unita_stato");
    ASSERT_TRUE(unita.ok()) << unita.error();
    if (c.registro_illeggibile) {
      // Asking only reports: the registry stays where it is, as it is, and
      // reads as empty.
      EXPECT_TRUE((*unita)["unita"].is_null());
      EXPECT_EQ((*unita)["altre"], nlohmann::json::array());
      EXPECT_EQ((*unita)["registro_illeggibile"], (L() / "unita.txt").string());
      EXPECT_EQ((*unita)["perche"], c.perche);
      EXPECT_EQ((*unita)["cartelle"],
                nlohmann::json::parse(
                    R"([{"cartella":"Studio","copie":2,"ultima":"01-01-2026 00:01"}])"));
      EXPECT_EQ(albero(L()), prima_dei_comandi);
      EXPECT_TRUE(avvisi_.empty());
      // Until the board joins its unit, nothing of the unit is shown.
      EXPECT_TRUE(chiama("carica_cache")->is_null());
      EXPECT_EQ(*chiama("copie"), nlohmann::json::array());
      // A second look says the same; still nothing is moved.
      EXPECT_EQ((*chiama("unita_stato"))["registro_illeggibile"], (L() / "unita.txt").string());
      EXPECT_EQ(albero(L()), prima_dei_comandi);
      // The answer makes a new registry: only now is the old one set aside.
      auto unito = chiama("unita_registra", {{"nome", ""}, {"seriale", ""}, {"unisciA", kUnita}});
      ASSERT_TRUE(unito.ok()) << unito.error();
      EXPECT_EQ((*unito)["unita"]["cartella"], kUnita);
      EXPECT_TRUE((*unito)["registro_illeggibile"].is_null());
      EXPECT_EQ(leggi(L() / "unita.txt"), "quiverel-unita 1\nunit Studio\n  uid BOARD01\n");
      const fs::path tenuto = L() / "unita.txt.unreadable-2026-01-01_01-00-00";
      EXPECT_EQ(leggi(tenuto), prima_dei_comandi.at("unita.txt"));
      ASSERT_EQ(avvisi_.size(), 1u);
      EXPECT_NE(avvisi_[0].find(tenuto.string()), std::string::npos);
    } else {
      EXPECT_EQ((*unita)["unita"]["cartella"], kUnita);
      EXPECT_TRUE((*unita)["registro_illeggibile"].is_null());
      EXPECT_EQ(albero(L()), prima_dei_comandi);
    }
    const Albero prima_delle_copie = albero(L());

    auto copie = chiama("copie");
    ASSERT_TRUE(copie.ok()) << copie.error();
    ASSERT_EQ(copie->size(), 2u);
    EXPECT_EQ((*copie)[0]["id"], nuova_);
    EXPECT_EQ((*copie)[0]["quando"], "01-01-2026 00:01");
    const std::optional<std::string> danneggiata = c.copia_danneggiata(*this);
    if (danneggiata) {
      EXPECT_EQ((*copie)[0]["danneggiata"], *danneggiata);
      auto caricata = chiama("carica_copia", {{"id", nuova_}});
      ASSERT_FALSE(caricata.ok());
      EXPECT_EQ(caricata.error(), "this backup cannot be loaded: its file " +
                                      manifesto(nuova_).string() + " cannot be read (" +
                                      *danneggiata + ")");
    } else {
      EXPECT_TRUE((*copie)[0]["danneggiata"].is_null());
      EXPECT_EQ((*copie)[0]["dalla_precedente"], 1);
    }
    EXPECT_EQ((*copie)[1]["id"], vecchia_);
    EXPECT_TRUE((*copie)[1]["danneggiata"].is_null());

    auto cache = chiama("carica_cache");
    ASSERT_TRUE(cache.ok()) << cache.error();
    ASSERT_FALSE(cache->is_null());
    const std::optional<std::string> saltata = c.cache_saltata(*this);
    if (saltata) {
      EXPECT_EQ((*cache)["fotografia"], vecchia_);
      EXPECT_EQ(
          (*cache)["ultima_danneggiata"],
          (nlohmann::json{{"id", nuova_}, {"quando", "01-01-2026 00:01"}, {"motivo", *saltata}}));
    } else {
      EXPECT_EQ((*cache)["fotografia"], nuova_);
      EXPECT_TRUE((*cache)["ultima_danneggiata"].is_null());
    }
    EXPECT_EQ((*cache)["righe"].size(), kSlot);
    // Once a load has found the newer backup damaged, the list says so.
    auto dopo = chiama("copie");
    ASSERT_TRUE(dopo.ok()) << dopo.error();
    const std::optional<std::string> segnata = danneggiata ? danneggiata : saltata;
    if (segnata) {
      EXPECT_EQ((*dopo)[0]["danneggiata"], *segnata);
    } else {
      EXPECT_TRUE((*dopo)[0]["danneggiata"].is_null());
    }
    EXPECT_TRUE((*dopo)[1]["danneggiata"].is_null());
    EXPECT_EQ(albero(L()), prima_delle_copie);
  }
}

// A read of the registry that fails once (a process out of descriptors):
// the poll answers the error and moves nothing; the next poll finds the
// unit; a registration meanwhile writes nothing.
TEST_F(Danni, APassingReadErrorNeverMovesTheRegistry) {
  prepara();
  const Albero prima = albero(L());
  int fallite = 0;
  library::DiscoRifiuta una_volta(
      *ambiente_.disco,
      [&](library::Operazione o, const fs::path& p) {
        return o == library::Operazione::Leggi && p.filename() == "unita.txt" && fallite++ == 0;
      },
      EMFILE);
  library::Disco* const reale = ambiente_.disco;
  ambiente_.disco = &una_volta;
  auto guasta = chiama("unita_stato");
  ASSERT_FALSE(guasta.ok());
  EXPECT_EQ(guasta.error(), "the list of instruments, " + (L() / "unita.txt").string() +
                                ", could not be read: Too many open files (os error 24). Nothing "
                                "was changed; try again.");
  EXPECT_EQ(albero(L()), prima);
  auto ancora = chiama("unita_stato");
  ASSERT_TRUE(ancora.ok()) << ancora.error();
  EXPECT_EQ((*ancora)["unita"]["cartella"], kUnita);

  fallite = 0;
  auto registrata =
      chiama("unita_registra", {{"nome", "X"}, {"seriale", ""}, {"unisciA", nullptr}});
  ASSERT_FALSE(registrata.ok());
  EXPECT_EQ(registrata.error(), guasta.error());
  // Nor is work filed under a folder guessed without the registry.
  fallite = 0;
  auto copie = chiama("copie");
  ASSERT_FALSE(copie.ok());
  EXPECT_EQ(copie.error(), guasta.error());
  ambiente_.disco = reale;
  EXPECT_EQ(albero(L()), prima);
  EXPECT_TRUE(avvisi_.empty());
}

// A named pipe in the registry's place: every unit command answers, none
// waits for a writer that never comes, and the pipe stays.
TEST_F(Danni, ARegistryThatIsAPipeIsAnErrorNotAWait) {
  prepara();
  fs::remove(L() / "unita.txt");
  const ql::prova::FifoMuta fifo(L() / "unita.txt");
  const std::string atteso = "the list of instruments, " + (L() / "unita.txt").string() +
                             ", could not be read: it is a named pipe (FIFO), not a regular "
                             "file. Nothing was changed: move it out of the way, then try "
                             "again.";
  for (const char* comando : {"unita_stato", "unita_registra", "copie", "carica_cache"}) {
    SCOPED_TRACE(comando);
    nlohmann::json args = nlohmann::json::object();
    if (std::string_view(comando) == "unita_registra") {
      args = {{"nome", ""}, {"seriale", ""}, {"unisciA", kUnita}};
    }
    auto r = ql::prova::entro(
        std::chrono::seconds(20), [&] { return chiama(comando, args); }, [&] { fifo.sblocca(); });
    ASSERT_TRUE(r.has_value()) << "it waited on the pipe";
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), atteso);
  }
  EXPECT_TRUE(fs::is_fifo(L() / "unita.txt"));
}

// One object that every backup holds (a Program nobody changed), corrupted:
// no backup loads. The cached reading names the damage instead of nothing;
// the list, sound until then, marks every backup the load found damaged,
// and forgets it once the object is whole again.
TEST_F(Danni, WhenNoBackupLoadsTheDamageIsNamed) {
  prepara();
  const auto f = library::leggi_manifesto(ambiente_, manifesto(nuova_));
  const fs::path oggetto =
      library::percorso_oggetto(library::cartella_oggetti(libreria()), f->posizioni.at(0).impronta);
  const std::string sano = leggi(oggetto);
  std::string b = sano;
  b[600] = static_cast<char>(b[600] ^ 0x20);
  scrivi(oggetto, b);
  const auto trovata = library::impronta_breve(library::impronta_di(library::byte_da_improntare(
      core::ByteView(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()))));
  const std::string motivo = "object " + library::impronta_breve(f->posizioni.at(0).impronta) +
                             " on disk has fingerprint " + trovata + ": it has been corrupted";

  auto prima = chiama("copie");
  ASSERT_TRUE(prima.ok()) << prima.error();
  ASSERT_EQ(prima->size(), 2u);
  for (const auto& c : *prima) EXPECT_TRUE(c["danneggiata"].is_null());

  auto cache = chiama("carica_cache");
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_EQ(*cache, (nlohmann::json{
                        {"nessuna_caricabile", 2},
                        {"ultima_danneggiata",
                         {{"id", nuova_}, {"quando", "01-01-2026 00:01"}, {"motivo", motivo}}}}));
  EXPECT_TRUE(p_.stato().banco_strumento.blocca()->empty());

  auto dopo = chiama("copie");
  ASSERT_TRUE(dopo.ok()) << dopo.error();
  ASSERT_EQ(dopo->size(), 2u);
  EXPECT_EQ((*dopo)[0]["danneggiata"], motivo);
  EXPECT_EQ((*dopo)[1]["danneggiata"], motivo);

  scrivi(oggetto, sano);
  auto guarita = chiama("copie");
  ASSERT_TRUE(guarita.ok()) << guarita.error();
  for (const auto& c : *guarita) EXPECT_TRUE(c["danneggiata"].is_null());
  auto caricata = chiama("carica_cache");
  ASSERT_TRUE(caricata.ok()) << caricata.error();
  EXPECT_EQ((*caricata)["fotografia"], nuova_);
}

// Joining takes only what the library's own listing offers: never a link
// (the unit's work would be written wherever it leads), never a folder
// whose name the registry would give back otherwise.
TEST_F(Danni, AUnitIsJoinedOnlyWhereTheLibraryKeepsIt) {
  prepara();
  const fs::path fuori = temporanea_.percorso() / "elsewhere";
  fs::create_directories(fuori / "objects");
  fs::create_directory_symlink(fuori, L() / "Link");
  fs::create_directories(L() / " Studio" / "objects");
  fs::create_directories(L() / "Studio " / "objects");
  scrivi(L() / "unita.txt", "garbage");
  const Albero prima = albero(L());

  auto offerte = chiama("unita_stato");
  ASSERT_TRUE(offerte.ok()) << offerte.error();
  std::vector<std::string> cartelle;
  for (const auto& c : (*offerte)["cartelle"]) cartelle.push_back(c["cartella"]);
  EXPECT_EQ(cartelle, std::vector<std::string>{kUnita});

  for (const char* nome : {"Link", " Studio", "Studio ", "Nowhere", ""}) {
    SCOPED_TRACE(std::string("\"") + nome + "\"");
    auto r = chiama("unita_registra", {{"nome", ""}, {"seriale", ""}, {"unisciA", nome}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no such instrument in the index");
    EXPECT_EQ(albero(L()), prima);
  }

  // A unit the registry names, whose folder has become a link.
  scrivi(L() / "unita.txt", "quiverel-unita 1\nunit Moved\n  uid OTHER\n");
  fs::create_directory_symlink(fuori, L() / "Moved");
  auto r = chiama("unita_registra", {{"nome", ""}, {"seriale", ""}, {"unisciA", "Moved"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "\u201CMoved\u201D in the library folder is not a folder of its own (a link, or a "
            "file), so this instrument's history cannot be kept there. Nothing was changed.");
  EXPECT_EQ(leggi(L() / "unita.txt"), "quiverel-unita 1\nunit Moved\n  uid OTHER\n");
  EXPECT_TRUE(fs::is_empty(fuori / "objects"));
}

}  // namespace
}  // namespace ql::sessions
