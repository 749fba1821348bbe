/*
 * Registers three synchronous commands and gathers the record behind `scheda_build`. That record
 * joins the configuration, the version, constants and the texts of the FontiScheda callbacks. The
 * callbacks are asked again at each call, so a folder changed while the program runs shows the
 * next time. They are moved into the command's lambda and live as long as it does.
 */
#include "app/comandi_app.h"

#include <cstdio>

#include "app/menu.h"
#include "core/program.h"

namespace ql::app {

namespace {

// Answers the first endpoint as it is written and ignores later ones; a missing or wrongly typed
// step on the way there ends in "nessuno".
std::string canale(const nlohmann::json& plugins) {
  if (!plugins.is_object()) return "nessuno";
  auto u = plugins.find("updater");
  if (u == plugins.end() || !u->is_object()) return "nessuno";
  auto e = u->find("endpoints");
  if (e == u->end() || !e->is_array() || e->empty() || !(*e)[0].is_string()) return "nessuno";
  return (*e)[0].get<std::string>();
}

std::string copyright(std::string_view testo) {
  // The last argument turns exceptions off: bad text comes back as a discarded value, tested on
  // the next line.
  auto j = nlohmann::json::parse(testo.begin(), testo.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "";
  auto b = j.find("bundle");
  if (b == j.end() || !b->is_object()) return "";
  auto c = b->find("copyright");
  if (c == b->end() || !c->is_string()) return "";
  return c->get<std::string>();
}

std::string posizioni() {
  char s[32];
  std::snprintf(s, sizeof s, "000-%03u (max %03u)", unsigned{core::kMaxSlot},
                unsigned{core::kMaxSlot});
  return s;
}

}  // namespace

SchedaBuild scheda_build(const Configurazione& c, const std::string& versione,
                         const FontiScheda& fonti) {
  SchedaBuild s;
  s.canale = canale(c.plugins);
  s.nome = c.nome_prodotto;
  s.copyright = copyright(c.testo);
  s.versione = versione;
  s.posizioni = posizioni();
  s.libreria = fonti.libreria ? fonti.libreria() : std::string();
  // An unset callback counts like one that answers none, so an empty FontiScheda still gives a
  // complete record.
  auto cartella = fonti.cartella_lavoro ? fonti.cartella_lavoro() : std::nullopt;
  s.cartella = cartella ? *cartella : std::string("not chosen yet");
  s.trivo = fonti.trivo ? fonti.trivo() : std::nullopt;
  s.firmware_minimo = std::string(kFirmwareMinimo);
  return s;
}

void registra_comandi_app(TabellaComandi& t, FontiScheda fonti) {
  t.aggiungi("aggiorna_undo", Tipo::Sincrono, [](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(descrizione, a.facoltativo<std::string>("descrizione"));
    ARGOMENTO(rifai, a.facoltativo<std::string>("rifai"));
    aggiorna_undo(*i.voce, *i.voce_rifai, descrizione, rifai);
    return nullptr;
  });
  t.aggiungi("liste_quante", Tipo::Sincrono,
             [](Argomenti&, Iniettati&) -> Risposta { return core::kSetListCount; });
  t.aggiungi("scheda_build", Tipo::Sincrono,
             [fonti = std::move(fonti)](Argomenti&, Iniettati& i) -> Risposta {
               return Json(scheda_build(i.app->configurazione(), i.app->versione(), fonti));
             });
}

}  // namespace ql::app
