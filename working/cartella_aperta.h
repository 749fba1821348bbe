// The open folder: the folder pane's Programs (cartella_aperta of Stato),
// filled by listing a folder or by files dropped on the window. The name a
// file's name gives rules over the name stored inside the Program (in
// memory only: files on disk keep their bytes), and every such change is
// reported. Nothing here touches the instrument or the working bank.
//
// Both answers carry the first piece of their rows and of their renamed
// files and keep the rest in righe_cartella of Stato, for righe_cartella
// and rinominati_cartella below.
//
// Both commands read and write many files, so they run on a worker thread,
// telling their progress through `avanza` (which may be empty), never on
// the window's. cartella_aperta is locked only briefly, never with another
// lock, and no file work happens while it is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/avanzamento.h"
#include "app/risposte.h"
#include "app/stato.h"
#include "core/result.h"
#include "library/ambiente.h"

namespace ql::working {

inline constexpr uint16_t kPrimaChiaveSenzaSlot = 1000;
inline constexpr uint8_t kProfonditaConteggio = 3;

// Lists `percorso` into cartella_aperta, with its subfolders (links to
// folders among them) and their Program counts. Fails with the system's error text
// when the folder cannot be listed; cartella_aperta is then unchanged.
// Progress counts the Program files read.
Result<app::ElencoCartella, std::string> apri_cartella(app::Stato& stato,
                                                       const library::Ambiente& a,
                                                       const std::string& percorso,
                                                       const app::Avanza& avanza = {});

// Reads each dropped file, bounded to a Program's size, and adds its
// Program to cartella_aperta; a file from outside the working folder is
// then copied into its Imports folder, with exactly the bytes checked: the
// copy is written under a temporary name and only then given a name
// nothing stood at (its own, else "<stem> (n).quiverel", the stem cut short
// to keep within a file name's length), so it appears whole or not at all.
// A path that gives no Program, or whose copy fails, is counted in
// `saltati`, named in `scartati` with its reason and its kind (a folder,
// not a Program, not taken) and on the diagnostic line, and leaves nothing
// in Imports; `copiati` counts the copies made. Something other than a
// folder at Imports is named as such in each copy's refusal. `cartella`
// counts the dropped folders apart from the files ("2 dropped files and 1
// folder"). The new
// Programs take the keys after the last one the pane holds when the import
// ends. Settings that could not be read fail the whole import before
// anything is copied; cartella_aperta is then unchanged. Progress counts
// the dropped paths.
Result<app::ElencoCartella, std::string> importa_file(app::Stato& stato, const library::Ambiente& a,
                                                      const std::vector<std::string>& percorsi,
                                                      const app::Avanza& avanza = {});

// The piece of the rows the answer numbered `elenco` starting at row `da`:
// at most kRighePerPezzo rows, none past the end. Fails when a listing or
// a drop has answered since. Any thread; takes righe_cartella's lock alone.
Result<std::vector<app::Riga>, std::string> righe_cartella(app::Stato& stato, uint64_t elenco,
                                                           uint64_t da);

// The same for the renamed files of the answer numbered `elenco`, in the
// answer's order.
Result<std::vector<app::Rinominato>, std::string> rinominati_cartella(app::Stato& stato,
                                                                      uint64_t elenco, uint64_t da);

// Program files in the folder and in folders up to `profondita` below it,
// links followed (the depth bounds a link that leads back up).
uint64_t conta_programmi(const library::Ambiente& a, const library::Percorso& cartella,
                         uint8_t profondita);

}  // namespace ql::working
