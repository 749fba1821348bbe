// The unit in use: which folder of the library belongs to the board that is
// connected, and the two commands that show and change the unit registry.
//
// Every function copies uid_scheda under its own lock and holds no other
// lock of Stato; the registry file is read at every call. cartella_unita is
// called from the main thread and from workers alike.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/stato.h"
#include "core/result.h"
#include "library/oggetti.h"
#include "sessions/registro_unita.h"
#include "sessions/servizi.h"

namespace ql::sessions {

inline constexpr std::string_view kLeggiPrima =
    "read the instrument first, so we know which unit this is";

// The board uid in use; a text that is not a plain name counts as none ("").
std::string uid_in_uso(app::Stato& stato);

// The library folder, which is the data folder.
library::Percorso cartella_libreria(const Servizi& servizi);

// The unit's part of the library, or kLeggiPrima while no board is known,
// or the error of a registry that could not be read at all.
Result<library::Libreria, std::string> cartella_unita(app::Stato& stato, const Servizi& servizi);

// The same for the board `uid`, whether or not it is the one in use.
Result<library::Libreria, std::string> cartella_unita_di(const std::string& uid,
                                                         const Servizi& servizi);

// nullopt while no board is known. Only reports: while the board has no
// unit because the registry's content cannot be read (or one was set aside
// earlier), the answer says where that file is and why, and lists the
// library's unit folders, which unita_registra accepts as `unisci_a` even
// though the registry does not name them. A registry that cannot be read
// at all (an I/O error) is the error; nothing is moved either way.
Result<std::optional<StatoUnita>, std::string> unita_stato(app::Stato& stato,
                                                           const Servizi& servizi);

// The folders of the library that hold a unit's store, by name: real
// folders (no links, their store none either) whose names the registry
// keeps unchanged.
std::vector<CartellaUnita> cartelle_unita(const library::Ambiente& ambiente,
                                          const library::Percorso& radice);

// Joins only a unit of the registry or a folder cartelle_unita lists; sets
// a registry whose content cannot be read aside before writing the new one,
// and writes nothing when it cannot be read at all.
Result<StatoUnita, std::string> unita_registra(app::Stato& stato, const Servizi& servizi,
                                               const std::string& nome, const std::string& seriale,
                                               const std::optional<std::string>& unisci_a);

// JSON forms: Unita {cartella, nome, seriale, uid}, CartellaUnita
// {cartella, copie, ultima}, StatoUnita {uid, unita, altre, proposto,
// registro_illeggibile, perche, cartelle}.
void to_json(nlohmann::ordered_json& j, const Unita& u);
void to_json(nlohmann::ordered_json& j, const CartellaUnita& c);
void to_json(nlohmann::ordered_json& j, const StatoUnita& s);

}  // namespace ql::sessions
