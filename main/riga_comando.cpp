/*
 * Turns the arguments into one request and builds the texts that answer it. The parser only
 * records the outcome, with the refusal sentence when there is one; printing and the exit status
 * are left to the caller. The help text resolves its folders through the environment it is given
 * and ends with the version text, so both answers show the same version line.
 */
#include "main/riga_comando.h"

#include "library/cartella_dati.h"
#include "library/testo.h"
#include "working/cartella_lavoro.h"

namespace ql::main {

namespace {

constexpr const char* kNomeComando = "quiverel-librarian";

// Both lines end in a newline, so the caller can write the text as it is.
std::string rifiuto(const std::string& frase) {
  return std::string(kNomeComando) + ": " + frase + "\nTry '" + kNomeComando + " --help'.\n";
}

}  // namespace

RigaComando leggi_riga_comando(const std::vector<std::string>& argomenti) {
  RigaComando r;
  // Set by the first help or version option: with "--version --help" the request stays Versione,
  // yet the loop reads on, since a later argument may still be refused.
  bool decisa = false;
  for (const std::string& a : argomenti) {
    if (a == "--automation") {
      r.automazione = true;
    } else if (a == "--help" || a == "-h" || a == "--version") {
      if (!decisa) {
        r.richiesta =
            a == "--version" ? RigaComando::Richiesta::Versione : RigaComando::Richiesta::Aiuto;
        decisa = true;
      }
    } else {
      // Replaces a request already decided and stops, so only the first bad argument is named. An
      // empty argument has no leading dash and counts as unexpected.
      r.richiesta = RigaComando::Richiesta::Sbagliata;
      r.errore = rifiuto(a.starts_with('-') ? "unknown option '" + a + "'"
                                            : "unexpected argument '" + a + "'");
      return r;
    }
  }
  return r;
}

library::Percorso cartella_dati_web(const library::Ambiente& a, const std::string& identificatore) {
  return library::cartella_dati_utente(a) / identificatore / "webview";
}

std::string testo_aiuto(const app::Configurazione& c, const library::Ambiente& a) {
  std::string lavoro;
  auto scelta = working::leggi_impostazioni(a);
  if (!scelta.ok()) {
    // Whether one was chosen is not known: the settings say why.
    lavoro = "    not known: " + scelta.error() + "\n";
  } else if (*scelta) {
    lavoro = "    " + library::testo_percorso(**scelta) + "\n";
  } else {
    // Only a proposal is shown here: asking for help chooses no folder.
    lavoro = "    not chosen yet; the first start proposes\n    " +
             library::testo_percorso(working::cartella_lavoro_proposta(a)) + "\n";
  }
  return std::string("Usage: ") + kNomeComando + " [--help | --version | --automation]\n\n" +
         "Opens the window of " + c.nome_prodotto +
         ", the librarian of the Quiverel synthesizer.\n\n"
         "  -h, --help      print this text and exit\n"
         "      --version   print the version and exit\n"
         "      --automation  let WebKitWebDriver drive the window (for tests)\n\n"
         "Where your data is kept:\n"
         "  the library (backups, write journals, Set Lists, settings):\n"
         "    " +
         library::testo_percorso(library::cartella_dati(a)) + "\n" +
         "  the working folder of .quiverel files (Exports, Imports, Packs):\n" + lavoro +
         "  the page's own storage:\n"
         "    " +
         library::testo_percorso(cartella_dati_web(a, c.identificatore)) + "\n\n" +
         testo_versione(c);
}

std::string testo_versione(const app::Configurazione& c) {
  return c.nome_prodotto + " " + c.versione + "\n";
}

}  // namespace ql::main
