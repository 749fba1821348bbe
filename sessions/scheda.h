// Which board a change belongs to. The instrument bank holds the Programs
// of one board (origine_strumento): a write planned on them goes to that
// board only, and is refused while another board is on the cable, before
// anything is copied or sent. Boards are named as the list of instruments
// names them.
//
// Any thread. Takes origine_strumento and uid_scheda one at a time, each
// only to copy it; reads the list of instruments at every call.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "app/stato.h"
#include "core/result.h"
#include "device/link.h"
#include "sessions/registro_unita.h"
#include "sessions/servizi.h"

namespace ql::sessions {

// A board the list of instruments gives no name.
inline constexpr std::string_view kNomeSchedaPredefinito = kNomeUnitaPredefinito;

// The board whose Programs the instrument bank holds, and since when.
app::OrigineBanco origine_del_banco(app::Stato& stato);

// The board's name in the list of instruments, kNomeSchedaPredefinito when
// it has none (or the list cannot be read).
std::string nome_della_scheda(const Servizi& servizi, std::string_view uid);

// How many characters of its serial tell a board apart from another of
// the same name ("“Quiverel” (…A41F)"), at the least.
inline constexpr std::size_t kFinaleSeriale = 4;

// Two boards' names for one text, in quotes. A board that goes by the name
// of another known to the list of instruments, or of the other board here,
// is followed by the end of its serial ("“Quiverel” (…A41F)"): when the
// two go by one name, by as much of it as tells them apart.
std::pair<std::string, std::string> schede_citate(const Servizi& servizi, std::string_view uno,
                                                  std::string_view altro);

// What a refusal says was made on the other board: pending Program
// changes, or Set Lists planned on its Programs.
inline constexpr std::string_view kModificheProgrammi = "These changes were made on";
inline constexpr std::string_view kListePianificate = "These Set Lists were planned on";

// The refusal of a write planned on the Programs of `banco` while `cavo` is
// on the cable, with both boards' names (schede_citate).
std::string testo_altra_scheda(const Servizi& servizi, std::string_view banco,
                               std::string_view cavo,
                               std::string_view che_cosa = kModificheProgrammi);

// Fails with testo_altra_scheda when the first instrument port is another
// board than `uid`. Ports that cannot be listed, or none, pass: the step
// that needs the link says that in its own words.
Result<void, std::string> scheda_sul_cavo(const Servizi& servizi, const std::string& uid,
                                          std::string_view che_cosa = kModificheProgrammi);

// Fails with testo_altra_scheda when `link` is open on another board than
// `uid`; for a caller that holds collegamento.
Result<void, std::string> link_sulla_scheda(const Servizi& servizi,
                                            const device::InstrumentLink& link,
                                            const std::string& uid);

}  // namespace ql::sessions
