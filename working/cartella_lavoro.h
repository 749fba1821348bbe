// The working folder: the one folder of Program files the user works with,
// remembered in the settings file `impostazioni.txt` of the data folder,
// with its `Exports`, `Imports` and `Packs` folders; and the folder rename
// the page offers inside it.
//
// Only cartella_scegli writes the settings file (through scrivi_atomico);
// every reader reads it afresh, nothing is cached. Main thread for the
// commands; the readers from any thread. Failures are texts for the user,
// with the system's error text ("... (os error N)") where a file operation
// failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/ambiente.h"
#include "platform/desktop/scrivania.h"

namespace ql::working {

inline constexpr std::string_view kFileImpostazioni = "impostazioni.txt";
inline constexpr std::string_view kIntestazioneImpostazioni = "quiverel-impostazioni 1";
inline constexpr std::string_view kChiaveCartella = "cartella ";
// The header and one path; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoImpostazioni = 64ull << 10;
inline constexpr std::string_view kFileProva = ".quiverel-prova";
inline constexpr std::string_view kIndirizzoManuale =
    "https://www.narv.example/docs/Quiverel%20Manual.pdf";

// The folder a settings file's text names (first "cartella " line), or none
// when the text is not a settings file. Nothing is checked on disk.
std::optional<std::string> cartella_dalle_impostazioni(std::string_view testo);

// The remembered working folder, only while it is an existing folder; none
// for a missing or damaged settings file. Settings that could not be read
// (an I/O error, something else in the file's place, no permission) are an
// error naming the file and why.
Result<std::optional<library::Percorso>, std::string> leggi_impostazioni(
    const library::Ambiente& a);

// The same, where every problem counts as none: for readers that only show
// or propose a folder; only cartella_scegli, which writes, tells them apart.
std::optional<library::Percorso> leggi_cartella_lavoro(
    const library::Ambiente& a = library::Ambiente::sistema());

// The home folder joined with Documents/Narv/Quiverel Librarian/programs.
// Neither created nor tested.
library::Percorso cartella_lavoro_proposta(
    const library::Ambiente& a = library::Ambiente::sistema());

// The remembered working folder, else the proposed one, joined with the
// subfolder. Nothing is created. These name where something will be
// written, so settings that could not be read are the error of
// leggi_impostazioni, never the proposed folder the user did not choose.
Result<library::Percorso, std::string> cartella_exports(
    const library::Ambiente& a = library::Ambiente::sistema());
Result<library::Percorso, std::string> cartella_imports(
    const library::Ambiente& a = library::Ambiente::sistema());
Result<library::Percorso, std::string> cartella_packs(
    const library::Ambiente& a = library::Ambiente::sistema());

// StatoCartella {scelta: {radice, exports, imports, packs} or null,
// proposta, illeggibili}: `illeggibili` is null, or, for settings that
// could not be read (so no folder is known, though one may have been
// chosen), the error of leggi_impostazioni.
nlohmann::ordered_json cartella_stato(const library::Ambiente& a = library::Ambiente::sistema());

// Why `p`, where a folder of the working folder goes, is none: "<p> is a
// file, not a folder", or another kind, or a link that leads nowhere; none
// for a folder (or a link to one) and for nothing there.
std::optional<std::string> non_cartella(const library::Ambiente& a, const library::Percorso& p);

// Makes `percorso` the working folder: creates its three subfolders, proves
// it can be written in, remembers it; answers cartella_stato. A choice
// refused at any step leaves none of the folders it made; what stands in
// the way of a subfolder (a file at `Imports`) is named before anything is
// made. Settings that could not be read are refused with the error of
// leggi_impostazioni; settings there but damaged (too large, not a settings file) are set aside
// first (library::metti_da_parte), never written over.
Result<nlohmann::ordered_json, std::string> cartella_scegli(const library::Ambiente& a,
                                                            const std::string& percorso);

// Shows a file or folder in the file manager.
Result<void, std::string> mostra_nel_finder(const library::Ambiente& a,
                                            platform::Scrivania& scrivania,
                                            const std::string& percorso);

// Opens the online manual with the default handler.
Result<void, std::string> apri_manuale(platform::Scrivania& scrivania);

// Renames a folder inside the working folder; answers its new path.
// Settings that could not be read are the error of leggi_impostazioni, not
// a folder never chosen. The
// folder renamed is the one whose canonical path passed the check, so a
// link inside the working folder cannot lead the rename outside it.
Result<std::string, std::string> rinomina_cartella(const library::Ambiente& a,
                                                   const std::string& percorso,
                                                   const std::string& nome);

}  // namespace ql::working
