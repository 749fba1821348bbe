#include "trivo/console.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/utf8.h"
#include "platform/pty/pseudo_terminal.h"
#include "trivo/tappa.h"
#include "trivo/testo.h"

namespace ql::trivo {

namespace {

using Orologio = std::chrono::steady_clock;

// How long, after the tool has ended, its last output may take to come
// through the terminal before the run is read as it stands.
constexpr std::chrono::milliseconds kCodaDopoLaFine{2000};

// What the tool printed, shared by the runner and the collector thread.
struct Uscita {
  std::mutex lock;
  std::condition_variable finita_cv;
  std::string testo;  // decoded chunk by chunk, only grows
  bool finita = false;

  std::string pulita() {
    std::lock_guard<std::mutex> g(lock);
    return testo_pulito(testo);
  }
};

void raccogli_uscita(std::shared_ptr<platform::PtyReader> lettore, std::shared_ptr<Uscita> uscita) {
  for (;;) {
    auto pezzo = lettore->read(kPezzoLettura);
    if (!pezzo.ok() || pezzo->empty()) break;
    std::string decodificato = core::utf8_lossy(*pezzo);
    std::lock_guard<std::mutex> g(uscita->lock);
    uscita->testo += decodificato;
  }
  std::lock_guard<std::mutex> g(uscita->lock);
  uscita->finita = true;
  uscita->finita_cv.notify_all();
}

// Ends the collector whatever happened: it must not outlive what it reads.
class Raccoglitore {
 public:
  Raccoglitore(std::shared_ptr<platform::PtyReader> lettore, std::shared_ptr<Uscita> uscita)
      : lettore_(lettore), uscita_(uscita), filo_(raccogli_uscita, lettore, uscita) {}
  ~Raccoglitore() {
    lettore_->stop();
    filo_.join();
  }
  // Waits until the terminal has given everything it had, at most `limite`.
  void attendi_fine(std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> g(uscita_->lock);
    uscita_->finita_cv.wait_for(g, limite, [&] { return uscita_->finita; });
  }

 private:
  std::shared_ptr<platform::PtyReader> lettore_;
  std::shared_ptr<Uscita> uscita_;
  std::thread filo_;
};

bool contiene(std::string_view testo, std::string_view cosa) {
  return testo.find(cosa) != std::string_view::npos;
}

// "Done." counts only when the tool printed it after our answer: a "Done."
// from before the menu says nothing about the verb.
bool fatto_dopo(std::string_view testo, size_t risposta_a) {
  return risposta_a <= testo.size() && contiene(testo.substr(risposta_a), kFatto);
}

std::optional<uint32_t> menu_unico(std::string_view testo) {
  auto numeri = numeri_del_menu(testo);
  std::sort(numeri.begin(), numeri.end());
  numeri.erase(std::unique(numeri.begin(), numeri.end()), numeri.end());
  if (numeri.size() != 1) return std::nullopt;
  return numeri.front();
}

// Tells the page how far the tool has got, when that changed.
void riferisci(DestinoAvanzamento* avanzamento, std::string_view testo, uint32_t& ultimo_riferito,
               Orologio::time_point inizio) {
  if (!avanzamento) return;
  uint32_t percento = ultima_percentuale(testo).value_or(0);
  if (percento == ultimo_riferito) return;
  if (avanzamento->ultimo_percento) *avanzamento->ultimo_percento = percento;
  auto secondi = std::chrono::duration_cast<std::chrono::seconds>(Orologio::now() - inizio);
  if (avanzamento->invia) avanzamento->invia(percento, static_cast<uint64_t>(secondi.count()));
  ultimo_riferito = percento;
}

Mossa fine(uint8_t codice) { return Mossa{Mossa::Tipo::Fine, 0, codice}; }

}  // namespace

Mossa prossima_mossa(const Sguardo& s) {
  if (s.risposta_a) {
    if (fatto_dopo(s.testo, *s.risposta_a)) return fine(0);
    return s.finito ? fine(1) : Mossa{};
  }
  // A tool that has already ended cannot take an answer.
  if (s.finito) return fine(contiene(s.testo, kMenuPrompt) ? 2 : 1);
  if (!contiene(s.testo, kMenuPrompt)) return Mossa{};
  auto numero = menu_unico(s.testo);
  if (!numero) return fine(2);
  return Mossa{Mossa::Tipo::Rispondi, *numero, 0};
}

std::string riga_di_stato(std::optional<unsigned> codice_uscita, double secondi) {
  char buf[128];
  if (codice_uscita) {
    std::snprintf(buf, sizeof buf, "[the tool exited with code %u (0x%08X) after %.1f s]",
                  *codice_uscita, *codice_uscita, secondi);
  } else {
    std::snprintf(buf, sizeof buf, "[the tool was still running after %.1f s]", secondi);
  }
  return buf;
}

Result<EsitoTrivo, std::string> esegui_in_console(const std::string& tool,
                                                  const std::vector<std::string>& argomenti,
                                                  std::chrono::milliseconds limite,
                                                  DestinoAvanzamento* avanzamento) {
  auto turno = prova_turno_trivo();
  if (!turno.owns_lock()) return fail(std::string(kTrivoOccupato));

  imposta_tappa(kTappaAvvio);
  auto avviato = platform::PseudoTerminal::start(tool, argomenti);
  if (!avviato.ok()) return fail("TRIVO did not start: " + avviato.error());
  std::unique_ptr<platform::PseudoTerminal> pty = std::move(*avviato);
  auto lettore = pty->reader();
  if (!lettore.ok()) return fail("Reading from TRIVO failed: " + lettore.error());

  auto uscita = std::make_shared<Uscita>();
  std::optional<Raccoglitore> raccoglitore;
  try {
    raccoglitore.emplace(*lettore, uscita);
  } catch (const std::system_error& e) {
    return fail(std::string("Reading from TRIVO failed: ") + e.what());
  }

  imposta_tappa(kTappaAttesaMenu);
  const auto inizio = Orologio::now();
  const auto scadenza = inizio + limite;
  std::optional<size_t> risposta_a;  // length of the cleaned text when the answer went
  uint32_t ultimo_riferito = 0;
  std::optional<uint8_t> codice;  // set when the loop ends other than by the deadline
  std::string testo;

  while (!codice && Orologio::now() < scadenza) {
    std::this_thread::sleep_for(kPassoConsole);
    const bool finito = pty->exit_code().has_value();
    // The tool's last output may still be on its way through the terminal.
    if (finito) raccoglitore->attendi_fine(kCodaDopoLaFine);
    testo = uscita->pulita();
    riferisci(avanzamento, testo, ultimo_riferito, inizio);

    Mossa mossa = prossima_mossa(Sguardo{testo, finito, risposta_a});
    if (mossa.tipo == Mossa::Tipo::Fine) {
      codice = mossa.codice;
    } else if (mossa.tipo == Mossa::Tipo::Rispondi) {
      imposta_tappa(kTappaRisposta);
      segna_risposta_scritta();
      auto scritto = pty->write_all(std::to_string(mossa.numero) + "\r");
      if (!scritto.ok()) return fail("Answering TRIVO failed: " + scritto.error());
      imposta_tappa(kTappaAttesaFine);
      risposta_a = testo.size();
    }
  }

  std::string chiusura = uscita->pulita();
  std::optional<unsigned> stato = pty->exit_code();
  double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
  imposta_tappa(kTappaChiusura);
  pty->terminate();
  raccoglitore.reset();
  pty.reset();
  imposta_tappa(kTappaFatto);

  EsitoTrivo esito;
  if (!codice) {
    esito.codice = 1;
    testo = chiusura;
  } else {
    esito.codice = *codice;
  }
  esito.trascritto = testo;
  if (risposta_a) esito.risposta_a = std::min(*risposta_a, testo.size());
  if (esito.codice != 0) {
    esito.trascritto += "\n" + riga_di_stato(stato, secondi) + "\n[tool: " + tool + "]";
  }
  return esito;
}

}  // namespace ql::trivo
