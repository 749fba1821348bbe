// The application configuration: identity, the one window, its security
// policy, the update settings and the configuration text, all fixed when the
// program is built. configurazione_applicazione() builds it (on the context
// thread at start-up); afterwards it is read-only and any thread may read it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ql::app {

inline constexpr std::string_view kNomeProdotto = "Quiverel Librarian";
inline constexpr std::string_view kVersione = "1.0.0";
inline constexpr std::string_view kNomeBreve = "quiverel-app";
inline constexpr std::string_view kIdentificatore = "com.narv.quiverel";
inline constexpr std::string_view kPoliticaSicurezza =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'";
inline constexpr std::string_view kFirmwareMinimo = "1.2.0";

struct FinestraPrincipale {
  std::string etichetta = "main";
  std::string pagina = "index.html";
  std::string titolo{kNomeProdotto};
  int larghezza = 1180;
  int altezza = 760;
  int larghezza_minima = 940;
  int altezza_minima = 560;
};

struct Configurazione {
  std::string nome_prodotto{kNomeProdotto};
  std::string versione{kVersione};  // the package version every report uses
  std::string identificatore{kIdentificatore};
  FinestraPrincipale finestra;
  std::string politica{kPoliticaSicurezza};
  // The plug-in settings of the running configuration, keyed by plug-in
  // ("updater" holds "endpoints", "pubkey", "windows").
  nlohmann::json plugins = nlohmann::json::object();
  // The configuration as JSON text; only bundle.copyright is read from it.
  std::string_view testo;
};

// The compiled-in configuration text (CRLF line ends).
std::string_view testo_configurazione();

// Builds the configuration from the compiled-in text. Fails only when that
// text is not the JSON the build put there.
Result<Configurazione, std::string> configurazione_applicazione();

// Builds a configuration from any configuration text (tests use this).
Result<Configurazione, std::string> configurazione_da_testo(std::string_view testo);

// The check the self-update plug-in makes when the shell starts: every
// update endpoint must be an https address and the public key must be there.
// The error text names the updater, as the start failure message expects.
Result<void, std::string> controlla_impostazioni_aggiornamento(const Configurazione& c);

}  // namespace ql::app
