// Backups: the unit's snapshots listed and compared, one shown slot by slot,
// one loaded into the working bank as a single undoable step. A backup
// whose file cannot be read is listed too, marked damaged with the reason,
// and refused when it is asked for; so is one that a load found damaged
// (a Program missing or corrupted in the store), remembered in Stato and
// checked again, that one Program only, at each listing.
//
// The backups are those of the board the rows were read from (the bank
// they are compared with and loaded into holds its Programs), whichever
// board is on the cable; with no rows yet, the board in use.
//
// Synchronous commands on the main thread. copie holds banco_strumento only
// while fingerprinting it (and origine_strumento inside it, as do the two
// others, to check the rows are still the board's); copia_dettaglio takes each bank alone to copy
// it; carica_copia rebuilds the backup before taking any lock, then holds
// banco_strumento, banco_lavoro and storia in that order. Nothing here
// touches the instrument or writes to the library.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/risposte.h"
#include "app/stato.h"
#include "core/program.h"
#include "core/result.h"
#include "library/fotografie.h"
#include "sessions/servizi.h"

namespace ql::sessions {

inline constexpr std::string_view kNessunaCopia = "no backup with that name";
// The rows were read from a board that reports no serial number: nothing
// of it is filed, so it has no backups.
inline constexpr std::string_view kRigheSenzaCopie =
    "the rows shown were read from a Quiverel whose USB port reports no serial number this app "
    "can tell it by, so it has no backups here";
// A reading replaced the rows while the backups were being looked at.
inline constexpr std::string_view kRigheCambiate =
    "the rows shown changed meanwhile (a new reading). Nothing was loaded: look at the backups "
    "again, they are those of the instrument the rows are now of";

using Impronte = std::map<std::uint16_t, library::Impronta>;

// The fingerprint of every Program of the bank.
Impronte impronte_del_banco(const app::Banco& banco);

// The Copia fields a backup gives on its own (id, quando, posizioni,
// verificate, ereditata_da); the comparisons are left empty. `tempi`: when
// each backup of the unit was taken, which its name depends on
// (library::nome_copia).
app::Copia copia_di(const library::Fotografia& f, const std::vector<std::int64_t>& tempi);

// One Copia per backup (newest first), compared with the instrument's
// fingerprints and with the next older backup.
std::vector<app::Copia> confronta_copie(const std::vector<library::Fotografia>& copie,
                                        const Impronte& strumento,
                                        const std::vector<std::int64_t>& tempi);

// Slots of `nuova` that `vecchia` also holds, with another fingerprint.
std::vector<std::uint16_t> slot_diversi_da_precedente(const library::Fotografia& nuova,
                                                      const library::Fotografia& vecchia);

// "sound", "name", "tags" for the differing parts, in this order, joined by " · ".
std::string parti_diverse(const core::Difference& d);

// One backup of the unit in the order the list shows them (newest first): a
// readable one, or one whose file cannot be read. Points into the
// ElencoFotografie it was made from.
struct VoceCopia {
  const library::Fotografia* fotografia = nullptr;
  const library::FotografiaDanneggiata* danneggiata = nullptr;
};

// Readable and damaged backups merged by time, newest first; a damaged one
// whose name gives no time comes after all others.
std::vector<VoceCopia> copie_in_ordine(const library::ElencoFotografie& elenco);

// How the list shows a damaged backup: its name, the date its name gives
// (else the name itself), and why it cannot be read.
app::Copia copia_danneggiata(const library::FotografiaDanneggiata& d, bool strumento_noto,
                             const std::vector<std::int64_t>& tempi);
app::CopiaDanneggiata descrivi_danno(const library::FotografiaDanneggiata& d,
                                     const std::vector<std::int64_t>& tempi);

// The backup as a bank, each Program read back from the object store.
Result<app::Banco, std::string> ricostruisci_copia(const library::Libreria& l,
                                                   const library::Fotografia& f);

// Remembers in Stato that the backup could not be rebuilt at `slot`, so
// that copie marks it damaged; a passing error (a read the disk refused)
// is not remembered.
void ricorda_copia_guasta(app::Stato& stato, const library::Libreria& l,
                          const library::Fotografia& f, std::uint16_t slot,
                          const library::ErroreFotografia& e);

// The first listed backup named `id`; kNessunaCopia, or for a damaged one
// why it cannot be loaded.
Result<library::Fotografia, std::string> trova_copia(const library::Libreria& l,
                                                     const std::string& id);

Result<std::vector<app::Copia>, std::string> copie(app::Stato& stato, const Servizi& servizi);
Result<app::DettaglioCopia, std::string> copia_dettaglio(app::Stato& stato, const Servizi& servizi,
                                                         const std::string& id);
// The undo step lists every slot of the working bank and of the backup, so
// undoing restores slots the backup lacked as well.
Result<std::vector<app::Riga>, std::string> carica_copia(app::Stato& stato, const Servizi& servizi,
                                                         const std::string& id);

}  // namespace ql::sessions
