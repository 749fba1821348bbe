/*
 * Parses a configuration text into a Configurazione and, as a separate step, checks its update
 * settings. Parsing copies the plug-in settings unexamined, so a text with a bad updater section
 * still gives a configuration until controlla_impostazioni_aggiornamento is called on it. Both
 * steps report failure as a text for the caller.
 */
#include "app/configurazione.h"

#include "app/testo_configurazione_incorporato.h"

namespace ql::app {

std::string_view testo_configurazione() { return kTestoConfigurazioneIncorporato; }

Result<Configurazione, std::string> configurazione_da_testo(std::string_view testo) {
  auto j = nlohmann::json::parse(testo.begin(), testo.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    return fail(std::string("the application configuration is not valid JSON"));
  }
  Configurazione c;
  // This is a view and not a copy: the text passed in must outlive the configuration.
  c.testo = testo;
  // at() throws on a missing key and get() on a wrong kind, and the one catch turns both into an
  // error text. The version and the window's page are not read here and keep their defaults.
  try {
    c.nome_prodotto = j.at("productName").get<std::string>();
    c.identificatore = j.at("identifier").get<std::string>();
    const auto& f = j.at("app").at("windows").at(0);
    c.finestra.etichetta = f.at("label").get<std::string>();
    c.finestra.titolo = f.at("title").get<std::string>();
    c.finestra.larghezza = f.at("width").get<int>();
    c.finestra.altezza = f.at("height").get<int>();
    c.finestra.larghezza_minima = f.at("minWidth").get<int>();
    c.finestra.altezza_minima = f.at("minHeight").get<int>();
    c.politica = j.at("app").at("security").at("csp").get<std::string>();
    if (j.contains("plugins")) c.plugins = j.at("plugins");
  } catch (const nlohmann::json::exception& e) {
    return fail("the application configuration is incomplete: " + std::string(e.what()));
  }
  return c;
}

Result<Configurazione, std::string> configurazione_applicazione() {
  return configurazione_da_testo(testo_configurazione());
}

Result<void, std::string> controlla_impostazioni_aggiornamento(const Configurazione& c) {
  // Having no updater settings counts as success. Once they exist, the key is required even
  // without endpoints.
  if (!c.plugins.is_object() || !c.plugins.contains("updater")) return {};
  const auto& u = c.plugins.at("updater");
  if (!u.is_object()) return fail(std::string("updater: the settings are not an object"));
  if (u.contains("endpoints")) {
    const auto& e = u.at("endpoints");
    if (!e.is_array()) return fail(std::string("updater: `endpoints` is not a list of addresses"));
    for (const auto& indirizzo : e) {
      if (!indirizzo.is_string() || indirizzo.get<std::string>().rfind("https://", 0) != 0) {
        return fail("updater: the update endpoint " + indirizzo.dump() +
                    " is not an https address");
      }
    }
  }
  if (!u.contains("pubkey") || !u.at("pubkey").is_string() ||
      u.at("pubkey").get<std::string>().empty()) {
    return fail(std::string("updater: no public key to check updates with"));
  }
  return {};
}

}  // namespace ql::app
