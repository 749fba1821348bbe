/*
 * Fills one command table from six subsystems in a fixed order. The app's own commands also
 * receive three callbacks for the data folder, the working folder and a tool's path, so each
 * lookup happens when a callback runs, not at registration.
 */
#include "main/corpi.h"

#include "app/comandi_app.h"
#include "firmware/comandi.h"
#include "library/cartella_dati.h"
#include "library/testo.h"
#include "online/comandi.h"
#include "sessions/comandi.h"
#include "setlists/comandi.h"
#include "trivo/trova.h"
#include "working/cartella_lavoro.h"
#include "working/comandi.h"

namespace ql::main {

namespace {

app::FontiScheda fonti_scheda() {
  return app::FontiScheda{[] { return library::testo_percorso(library::cartella_dati()); },
                          []() -> std::optional<std::string> {
                            // Three outcomes reach the caller: a failed read as a "not known: ..."
                            // text, no choice as nullopt, a chosen folder as its path.
                            auto c = working::leggi_impostazioni(library::Ambiente::sistema());
                            // Not known is not the same as not chosen.
                            if (!c.ok()) return "not known: " + c.error();
                            if (!*c) return std::nullopt;
                            // The first * opens the result, the second the optional inside it;
                            // both were checked above.
                            return library::testo_percorso(**c);
                          },
                          []() -> std::optional<std::string> {
                            auto t = trivo::trova_trivo();
                            if (!t) return std::nullopt;
                            return library::testo_percorso(*t);
                          }};
}

}  // namespace

void registra_corpi(app::TabellaComandi& t) {
  app::registra_comandi_app(t, fonti_scheda());
  working::registra_comandi(t);
  sessions::registra_comandi(t);
  setlists::registra_comandi(t);
  firmware::registra_comandi(t);
  online::registra_comandi(t);
}

}  // namespace ql::main
