#include "main/programma.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "app/applicazione.h"
#include "main/avvio.h"
#include "app/comandi.h"
#include "main/corpi.h"
#include "main/riga_comando.h"
#include "app/icona.h"
#include "app/menu.h"
#include "app/smistatore.h"
#include "app/stato.h"
#include "library/cartella_dati.h"
#include "working/cartella_lavoro.h"
#include "online/aggiornamenti.h"
#include "online/ripristino.h"
#include "platform/base/os_error.h"
#include "platform/shell/dialogo.h"
#include "platform/shell/raster.h"
#include "platform/shell/shell.h"

namespace ql::main {

namespace shell = platform::shell;
using app::Applicazione;
using app::Bloccato;
using app::Configurazione;
using app::Iniettati;
using app::Messaggio;
using app::Smistatore;
using app::Stato;
using app::TabellaComandi;

Result<Contesto, std::string> contesto_applicazione(shell::TabellaAsset asset) {
  auto c = app::configurazione_applicazione();
  if (!c.ok()) return fail(c.error());
  const shell::Asset* indice = shell::cerca_asset(asset, "/" + c->finestra.pagina);
  if (indice == nullptr || std::string_view(indice->percorso) != "/" + c->finestra.pagina) {
    return fail("the compiled-in page has no " + c->finestra.pagina);
  }
  return Contesto{std::move(*c), asset};
}

std::optional<std::string> controlla_pagina(shell::TabellaAsset asset) {
  for (std::size_t i = 0; i < asset.quante; ++i) {
    auto r = shell::scompatta(asset.voci[i]);
    if (!r.ok()) return r.error();
  }
  return std::nullopt;
}

Result<void, std::string> riavvia_programma(const std::filesystem::path& programma,
                                            std::vector<std::string> argomenti) {
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(programma.c_str(), argv.data());
  return fail(platform::last_os_error_text());
}

std::optional<std::string> togli_avanzi(const library::Ambiente& a,
                                        const library::ProcessoVivo& vivo) {
  std::size_t rimossi = library::rimuovi_temporanei(a, library::cartella_dati(a), vivo);
  // Settings that cannot be read name no folder: its leftovers wait for a
  // start that can read them.
  if (auto lavoro = working::leggi_cartella_lavoro(a)) {
    for (const char* sotto : {"Exports", "Imports"}) {
      rimossi += library::rimuovi_temporanei(a, *lavoro / sotto, vivo);
    }
  }
  if (rimossi == 0) return std::nullopt;
  return "leftovers: removed " + std::to_string(rimossi) + " temporary " +
         (rimossi == 1 ? "file" : "files") + " that earlier runs left unfinished";
}

namespace {

std::future<std::optional<std::string>> a_parte(std::function<std::optional<std::string>()> f) {
  try {
    return std::async(std::launch::async, f);
  } catch (const std::system_error&) {
    // No thread to spare: the work is done where it is waited for.
    return std::async(std::launch::deferred, std::move(f));
  }
}

}  // namespace

std::future<std::optional<std::string>> togli_avanzi_a_parte(
    std::function<std::optional<std::string>()> togli) {
  if (!togli) togli = [] { return togli_avanzi(library::Ambiente::sistema()); };
  return a_parte(std::move(togli));
}

std::future<std::optional<std::string>> controlla_pagina_a_parte(shell::TabellaAsset asset) {
  return a_parte([asset] { return controlla_pagina(asset); });
}

std::optional<std::string> pagina_guasta(std::future<std::optional<std::string>>& controllo) {
  if (!controllo.valid()) return std::nullopt;
  try {
    return controllo.get();
  } catch (const std::exception& e) {
    return std::string("the compiled-in page could not be unpacked: ") + e.what();
  }
}

void riporta_avanzi(std::future<std::optional<std::string>>& avanzi, std::FILE* err) {
  if (!avanzi.valid()) return;
  try {
    if (auto riga = avanzi.get()) std::fprintf(err, "%s\n", riga->c_str());
  } catch (const std::exception& e) {
    // What could not be removed stays for the next start, as a file that
    // cannot be removed does.
    std::fprintf(err, "leftovers: not cleared: %s\n", e.what());
  }
}

namespace {

constexpr int kUscitaContesto = 101;

void contesto_fallito(const std::string& errore) {
  std::fprintf(stderr, "%s\nbuilding the generated application context failed\n", errore.c_str());
}

// The application handle over the running shell.
class ApplicazioneShell : public Applicazione {
 public:
  ApplicazioneShell(const Configurazione& c, std::vector<std::string> argomenti)
      : configurazione_(c), argomenti_(std::move(argomenti)) {
    std::error_code ec;
    programma_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  }

  void collega(std::function<void(const std::string&, const std::string&)> e) {
    emettitore_ = std::move(e);
  }

  void emetti(const std::string& nome, const nlohmann::ordered_json& dati) override {
    if (!emettitore_) return;
    std::string testo;
    try {
      testo = dati.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception&) {
      return;  // an event that cannot be written is dropped, like a failed send
    }
    emettitore_(nome, testo);
  }
  std::filesystem::path cartella_risorse() const override {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
  }
  std::string versione() const override { return configurazione_.versione; }
  const Configurazione& configurazione() const override { return configurazione_; }
  // Starts the program again from the path it was started from, so that
  // after an update the new program in that folder runs, not the old file.
  Result<void, std::string> riavvia() override {
    return riavvia_programma(programma_.empty() ? "/proc/self/exe" : programma_, argomenti_);
  }

 private:
  const Configurazione& configurazione_;
  std::vector<std::string> argomenti_;
  std::filesystem::path programma_;  // the program file as started
  std::function<void(const std::string&, const std::string&)> emettitore_;
};

// What the start-up hook creates and the commands receive.
struct Motore {
  std::unique_ptr<Stato> stato;
  Bloccato<shell::ElementoMenu*> voce;
  Bloccato<shell::ElementoMenu*> voce_rifai;
  std::unique_ptr<ApplicazioneShell> app;
  Iniettati iniettati;
};

Result<void, std::string> imposta_app(shell::Shell& s, Motore& m, const PassiManutenzione& passi) {
  // The window is not up yet: what the user must see comes in a dialog of its own.
  if (!esegui_manutenzione(passi, stderr, shell::mostra_dialogo)) std::exit(1);
  m.app->collega(s.emettitore());
  m.stato = std::make_unique<Stato>();
  m.iniettati.stato = m.stato.get();
  auto voci = s.imposta_menu(app::costruisci_menu());
  if (!voci.ok()) return fail(voci.error());
  for (const char* id : {app::kIdUndo, app::kIdRifai}) {
    if (voci->count(id) == 0) return fail(std::string("the menu has no item ") + id);
  }
  *m.voce.blocca() = voci->at(app::kIdUndo);
  *m.voce_rifai.blocca() = voci->at(app::kIdRifai);
  ApplicazioneShell* shell_app = m.app.get();
  s.ascolta_menu([shell_app](const std::string& id) { app::inoltra_menu(*shell_app, id); });
  return {};
}

// Answers --help and --version, or refuses a command line it does not
// know; none when the window is to open.
std::optional<int> rispondi_riga_comando(const RigaComando& riga) {
  using R = RigaComando::Richiesta;
  if (riga.richiesta == R::Finestra) return std::nullopt;
  if (riga.richiesta == R::Sbagliata) {
    std::fputs(riga.errore.c_str(), stderr);
    return kUscitaUsoSbagliato;
  }
  auto c = app::configurazione_applicazione();
  if (!c.ok()) {
    std::fprintf(stderr, "%s\n", c.error().c_str());
    return 101;
  }
  const std::string testo = riga.richiesta == R::Aiuto
                                ? testo_aiuto(*c, library::Ambiente::sistema())
                                : testo_versione(*c);
  std::fputs(testo.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int programma(int argc, char** argv, shell::TabellaAsset (*tabella_asset)(),
              void (*altri_comandi)(TabellaComandi&)) {
  std::vector<std::string> argomenti(argv, argv + argc);
  const RigaComando riga =
      leggi_riga_comando(std::vector<std::string>(argomenti.begin() + (argc > 0), argomenti.end()));
  if (auto uscita = rispondi_riga_comando(riga)) return *uscita;
  // First, while this is the only thread: it may set the environment.
  shell::scegli_rasterizzazione();

  // Before anything reads the program's folder or the packs: what an
  // update or a pack installation cut short by a crash left is cleared.
  for (const std::string& nota : online::ripristina_installazioni(
           library::Ambiente::sistema(), online::programma_in_uso_sistema())) {
    std::fprintf(stderr, "installation: %s\n", nota.c_str());
  }
  // The walk for leftovers takes longer the larger the library grows: it
  // goes on beside the display's and the web view's start, and the start-up
  // hook waits for it before the library's upkeep and before the page can
  // send its first command.
  std::future<std::optional<std::string>> avanzi = togli_avanzi_a_parte();
  // However the start ends, the walk's line is written once: by the
  // start-up hook, or here on the way out when the start stopped before it.
  struct RiportaAllUscita {
    std::future<std::optional<std::string>>& avanzi;
    ~RiportaAllUscita() { riporta_avanzi(avanzi, stderr); }
  } riporta_all_uscita{avanzi};

  TabellaComandi tabella;
  registra_corpi(tabella);
  if (altri_comandi != nullptr) altri_comandi(tabella);

  auto costruito =
      su_pila_grande<Contesto>([tabella_asset] { return contesto_applicazione(tabella_asset()); });
  if (!costruito.ok()) {
    std::fprintf(stderr, "%s\n", costruito.error().c_str());
    return kUscitaContesto;
  }
  if (!costruito->ok()) {
    contesto_fallito(costruito->error());
    return kUscitaContesto;
  }
  const Contesto contesto = std::move(**costruito);
  const Configurazione& c = contesto.configurazione;
  // Every page file is unpacked once to see that the build stored it whole
  // (the page protocol unpacks each again when it is asked for): beside
  // the display's and the web view's start, which take far longer, and
  // waited for by the start-up hook, before the page is asked for.
  std::future<std::optional<std::string>> pagina = controlla_pagina_a_parte(contesto.asset);

  Motore m;
  m.app = std::make_unique<ApplicazioneShell>(c, argomenti);
  m.iniettati = Iniettati{nullptr, m.app.get(), &m.voce, &m.voce_rifai};
  PassiManutenzione passi = PassiManutenzione::sistema();

  shell::Impostazioni imp;
  imp.titolo = c.finestra.titolo;
  imp.larghezza = c.finestra.larghezza;
  imp.altezza = c.finestra.altezza;
  imp.larghezza_minima = c.finestra.larghezza_minima;
  imp.altezza_minima = c.finestra.altezza_minima;
  imp.pagina = c.finestra.pagina;
  imp.politica = c.politica;
  imp.asset = contesto.asset;
  imp.cartella_dati_web =
      cartella_dati_web(library::Ambiente::sistema(), c.identificatore).string();
  imp.automazione = riga.automazione;
  imp.icona_rgba = app::icona_finestra();
  imp.lato_icona = app::kLatoIcona;

  // Last out: its destructor waits for running tasks, which use the rest.
  Smistatore smistatore(tabella, m.iniettati);
  shell::Ganci ganci;
  bool impostazioni_rifiutate = false;
  ganci.controlli_plugin.push_back([&c, &impostazioni_rifiutate] {
    auto controllo = app::controlla_impostazioni_aggiornamento(c);
    impostazioni_rifiutate = !controllo.ok();
    return controllo;
  });
  ganci.avvio = [&m, &passi, &avanzi, &pagina](shell::Shell& s) {
    riporta_avanzi(avanzi, stderr);
    if (auto guasto = pagina_guasta(pagina)) {
      // The window is not shown yet: the start ends as when the context
      // itself could not be built.
      contesto_fallito(*guasto);
      std::exit(kUscitaContesto);
    }
    return imposta_app(s, m, passi);
  };
  ganci.comando = [&smistatore](shell::Richiesta r) {
    return smistatore.smista_comando(
        Messaggio{std::move(r.nome), std::move(r.payload), std::move(r.rispondi)});
  };
  // Asked to end by the system: a write under way stops before its next
  // slot; the window then closes, and the tasks still running are waited
  // for below, as after any close.
  ganci.fine_chiesta = [&m] {
    if (m.stato) m.stato->fine_chiesta.store(true);
  };
  auto r = shell::esegui(imp, std::move(ganci));
  if (!r.ok()) {
    std::fputs(testo_avvio_fallito(r.error(), impostazioni_rifiutate).c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace ql::main
