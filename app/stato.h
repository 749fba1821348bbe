// Stato: the mutable state the engine's commands share.
//
// The start-up hook creates it once, every member empty, before the first
// command runs; it lives until the window closes, when every command has
// answered but a TRIVO run the watchdog gave up on may still go on (its
// share of the lease outlives Stato: app/uso_strumento.h). Synchronous
// commands (main thread) and asynchronous ones (worker threads) meet only
// here. Every member sits behind a lock of its own and there is no lock
// over the whole:
//   auto banco = stato.banco_lavoro.blocca();  banco->insert(...);
// Lock order where a command holds several bank locks at once:
// banco_strumento, then banco_lavoro, then storia; origine_strumento is
// taken inside banco_strumento or alone. cartella_aperta is held alone, as
// is righe_cartella.
// collegamento is held for as long as a command talks through the link (a
// full reading holds it for all 500 slots). uso_strumento, the instrument
// lease, keeps its own lock and is held by a command's run, not by a lock
// (app/uso_strumento.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/bloccato.h"
#include "app/risposte.h"
#include "app/uso_strumento.h"
#include "core/bank_diff.h"
#include "core/program.h"
#include "device/link.h"

namespace ql::app {

// The answers of every command that needs the instrument when it cannot
// have it: another command holds the instrument lease, or no link is open.
// The busy answer also refuses every change to the banks while `occupato`
// is set: a change made while the write runs would otherwise be taken for
// one the instrument now holds.
inline constexpr std::string_view kOccupato =
    "The instrument is busy right now. Wait for the current operation to finish, then try again.";
inline constexpr std::string_view kNessunoStrumento = "no Quiverel connected";

// Instrument and working banks use slots 0-499; the open-folder bank also
// keys from 1000 upward for files whose name gives no slot.
using core::Banco;

// The board's firmware version as last asked through TRIVO.
struct VersioneScheda {
  enum class Tipo { NonChiesta, Nessuna, Nota };
  Tipo tipo = Tipo::NonChiesta;
  std::string testo;  // the version text; meaningful only for Nota

  static VersioneScheda non_chiesta() { return {}; }
  static VersioneScheda nessuna() { return {Tipo::Nessuna, {}}; }
  static VersioneScheda nota(std::string v) { return {Tipo::Nota, std::move(v)}; }
  bool operator==(const VersioneScheda&) const = default;
};

// One undo step: what the user did, and the working entry of every slot the
// step may change as it was before (nullopt: the slot had no entry).
struct Passo {
  std::string descrizione;
  std::map<uint16_t, std::optional<core::Program>> prima;
};

// The undo and redo history of the working bank; the back of each vector is
// the top of its stack. Its operations belong to the working model.
struct Storia {
  std::vector<Passo> undo;
  std::vector<Passo> redo;
};

// A backup that a load found damaged past a passing error: the slot whose
// Program could not be rebuilt, and why. The backups list marks it so
// until that Program loads again.
struct CopiaGuasta {
  uint16_t slot = 0;
  std::string motivo;
};

// Where the instrument bank came from: the board (its USB serial, as
// uid_scheda keeps it) that was read or whose backup was loaded, the time
// of that reading or backup, and the slots that a write journal since then
// sent and never read back (the bank keeps what they held before). A write
// goes only to that board, and takes as its own only the journals begun
// since then. Set together with banco_strumento, under its lock.
struct OrigineBanco {
  std::string uid;
  std::int64_t dal = 0;
  std::set<std::uint16_t> in_dubbio;
  // Where the bank stands in the unit's order of snapshots and journals:
  // the journals after it are the writes since. 0 with `dal`: a place
  // before the unit kept a sequence.
  std::uint64_t numero = 0;
  // The bank is what a write of this run left when it stopped, and the
  // working bank and its history still follow from the edits that led to
  // it: while changes are pending, the working Program of a slot in doubt
  // is the one the user wants there, a change taken back included. False
  // for a reading or a backup loaded, where the working bank took the slots
  // in doubt as they were.
  bool storia_tenuta = false;
  bool operator==(const OrigineBanco&) const = default;
};

// The saves the last "someone saved on the instrument" refusal of a write
// named (each slot with the save counter it found there), with the
// fingerprint of the plan it refused: a forced run of that same plan may
// write over these slots while they still hold those saves, and no others.
struct ScostamentoNominato {
  std::string impronta;
  std::map<std::uint16_t, std::uint32_t> slot;
};

// The engine's own serial link; closed by dropping it.
using Collegamento = std::unique_ptr<device::InstrumentLink>;

// The folder pane's rows as the last listing or drop answered them, which
// the page takes in pieces: each answer numbers its rows anew, so a piece
// asked of an older one is refused rather than mixed in.
struct RigheCartella {
  std::uint64_t elenco = 0;
  std::shared_ptr<const std::vector<Riga>> righe;
  std::shared_ptr<const std::vector<Rinominato>> rinominati;
};

struct Stato {
  Bloccato<Banco> banco_strumento;
  Bloccato<OrigineBanco> origine_strumento;
  Bloccato<Banco> banco_lavoro;
  Bloccato<Banco> cartella_aperta;
  Bloccato<RigheCartella> righe_cartella;
  Bloccato<std::string> uid_scheda;
  Bloccato<VersioneScheda> versione_scheda;
  Bloccato<std::string> versione_di;
  Bloccato<Collegamento> collegamento;
  Bloccato<Storia> storia;
  // A write run is under way (or the program is replacing itself): the
  // banks take no change from anyone else until it ends.
  Bloccato<bool> occupato;
  // Taken alone, by the write run only.
  Bloccato<ScostamentoNominato> scostamento;
  // The journals (paths) of the writes run by this run of the program.
  Bloccato<std::set<std::string>> giornali_propri;
  // Which command has the instrument (its port) right now.
  UsoStrumento uso_strumento;
  // The backups loads found damaged, by unit folder and backup name.
  Bloccato<std::map<std::pair<std::string, std::string>, CopiaGuasta>> copie_guaste;
  // The system asked the program to end (a logout, a shutdown, Ctrl+C): a
  // write stops before its next slot, as a pulled cable stops it, with
  // every slot it sent read back. Set once, from the main thread.
  std::atomic<bool> fine_chiesta{false};
};

}  // namespace ql::app
