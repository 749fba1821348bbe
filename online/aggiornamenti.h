// The program's update of itself, on Linux.
//
// The update endpoint of the configuration serves the release document:
// {"version", "notes"?, "pub_date"? (RFC 3339), "platforms": {"linux-x86_64":
// {"url", "signature"}}}; status 204 means no release. The package is the
// program's folder as a .tar.gz; its minisign signature is proven against
// the public key compiled into the program before anything is unpacked,
// then the folder is swapped in (online/pacchetto.h) and the program starts
// again from its folder. The release document is not signed, so the
// version is taken from the signature's trusted comment, which names the
// signed file "quiverel-librarian-X.Y.Z.tar.gz" (online/firma.h): it must
// be the version offered and newer than the running one. A release with no
// package for this platform is not offered. The compiled-in key is the only
// key the shipped program trusts; tests hand in their own endpoint and key
// in code (FiduciaAggiornamento), as they hand in their certificate
// authority.
//
// controlla_aggiornamento only reads. installa_aggiornamento holds the busy
// flag `occupato` for the whole installation, so no write to the instrument
// can begin while the program replaces itself; both of its flags are
// lowered however it ends (app/bandiera.h). Any worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/applicazione.h"
#include "app/bloccato.h"
#include "app/configurazione.h"
#include "app/stato.h"
#include "core/result.h"
#include "app/lettore_json.h"
#include "online/rete.h"

namespace ql::online {

inline constexpr std::string_view kPiattaforma = "linux-x86_64";
inline constexpr std::string_view kScritturaInCorso =
    "something is being written to the instrument right now. Let it finish, then update.";
inline constexpr std::string_view kNessunAggiornamento = "there is no update to install";
inline constexpr std::string_view kInstallazioneInCorso =
    "an update is already being installed. Wait for it to finish.";

// The refusal of an installation while the operation `titolare` (a command
// name) holds the instrument: what it is doing to the instrument, then
// "Let it finish, then update."; kInstallazioneInCorso for an installation.
std::string testo_strumento_occupato(std::string_view titolare);

// What the updater trusts: where it asks and which key signs releases.
struct FiduciaAggiornamento {
  std::vector<std::string> endpoint;
  std::string chiave_pubblica;  // base64 of the minisign public key file
};

// The configuration's `plugins.updater` settings.
FiduciaAggiornamento fiducia_da_configurazione(const app::Configurazione& c);

// What the running program trusts when no test hands its own in. This
// library's definition (fiducia_programma.cpp) is the configuration's. The
// test builds of the program (testing/aggiornamento) link an object that
// defines it again, which the linker takes before this library's member;
// the shipped program carries no other.
FiduciaAggiornamento fiducia_del_programma(const app::Configurazione& c);

struct PacchettoRilascio {
  std::string url;
  std::string firma;
};

struct DocumentoRilascio {
  std::string versione;
  std::optional<std::string> note;
  std::optional<std::string> data;             // as published, RFC 3339
  std::optional<PacchettoRilascio> pacchetto;  // this platform's
};
Esito<DocumentoRilascio> decodifica_rilascio(std::string_view testo);

// Three-part versions with an optional pre-release; true when `offerta` is
// newer than `attuale`. None when either is not a version.
std::optional<bool> piu_recente(std::string_view offerta, std::string_view attuale);

// "2026-11-14T09:05:00Z" -> "2026-11-14 9:05:00.0 +00:00:00"; none when the
// text is not an RFC 3339 date and time.
std::optional<std::string> formato_pubblicato(std::string_view rfc3339);

struct InfoAggiornamento {
  std::string versione;
  std::string versione_attuale;
  std::optional<std::string> note;
  std::optional<std::string> pubblicato;
};
nlohmann::ordered_json in_json(const InfoAggiornamento& i);

// Where the running program's file is (normally /proc/self/exe).
using ProgrammaInUso = std::function<std::filesystem::path()>;
std::filesystem::path programma_in_uso_sistema();

struct DipendenzeAggiornamento {
  Rete rete;
  // Tests only: their own endpoint and key. None: fiducia_del_programma.
  std::optional<FiduciaAggiornamento> fiducia;
  ProgrammaInUso programma_in_uso = programma_in_uso_sistema;
  // Shared by every copy: up while an installation runs.
  std::shared_ptr<app::Bloccato<bool>> in_corso = std::make_shared<app::Bloccato<bool>>();
};

// None when no newer release is offered.
Result<std::optional<InfoAggiornamento>, std::string> controlla_aggiornamento(
    const app::Applicazione& app, const DipendenzeAggiornamento& dip);

// Downloads, proves, swaps in and restarts. Returns only when the restart
// returns (tests) or on failure. A failure before the swap leaves the
// installed program untouched; a restart that fails leaves the new version
// installed and says so, for the user to start it.
Result<void, std::string> installa_aggiornamento(app::Stato& stato, app::Applicazione& app,
                                                 const DipendenzeAggiornamento& dip);

}  // namespace ql::online
