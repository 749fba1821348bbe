// Write journals: one text file per write run in the unit folder's
// "giornali" folder, grown line by line, each line forced to disk before the
// call that wrote it returns; after a write that failed part way, the next
// event line first ends the broken piece with kChiudiMonca. A run that
// completes ends its journal with a "finished" line; one cut short stays
// unfinished until the user closes its record, which adds a "closed" line
// and keeps the file.
//
// A slot read back after its write (or found already holding the Program)
// gets, in the same forced write as its "ok" or "skip" line and just before
// it, a "held" line with the save counter read back ("held 007 0000002b"),
// which counts only once that outcome line follows: what the slot
// holds is then known exactly, the Program by its "sent" line's key.
// Readers that do not know the word skip the line. A reader takes no line
// that does not end in LF: the run writes each line whole before it acts
// on it, so a piece left by a crash records nothing.
//
// The run holds an advisory lock (flock) on its journal from its creation
// to its end, so that another copy of the program, or another thread of
// this one, does not take a write still running for one cut short; the
// system drops the lock with the process, however it ends.
//
// A journal's file name is the unit's next number, then timbro_file of its
// start ("00000042_2024-02-29_23-59-59", sequenza.h), the number also on
// its "order" line; the file is created exclusively. Journals go in the
// order of their numbers, read from the names alone; one written before
// the unit kept a sequence ("2024-02-29_23-59-59", "-2" ... "-999" after
// it) comes before them all, by its start.
//
// A journal is read as bytes, line by line (every word the program acts on
// is ASCII), and a line counts only where it can be vouched for: UTF-8
// text, a slot of three digits up to 499, a "held" counter of 8 hexadecimal
// digits, a key of 64. A line that does not count confirms nothing, and the
// slots it names are in doubt; so are all those a journal of another unit
// names (its "instrument" line), which counts for nothing. A piece of a line
// that a failed write left (ended by kChiudiMonca, or joined by the closing
// line) records nothing and is no damage.
//
// A Giornale belongs to the one run that opened it; the readers open the
// files afresh on every call and never fail: what they cannot read they
// leave out. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library/oggetti.h"
#include "library/sequenza.h"

namespace ql::library {

inline constexpr std::string_view kIntestazioneGiornale = "quiverel-journal 1";
// Ends a line that a failed write left in pieces.
inline constexpr std::string_view kChiudiMonca = "#\n";
// A journal of a full write takes a few tens of kilobytes, retries
// included; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoGiornale = 16ull << 20;

enum class EsitoSlot { Saltato, Mandato, Riuscito, Fallito };

// The open journal of one run; dropping it closes the file and leaves the
// journal unfinished. Movable, not copyable.
class Giornale {
 public:
  Giornale(Giornale&& altro) noexcept;
  Giornale& operator=(Giornale&&) = delete;
  Giornale(const Giornale&) = delete;
  ~Giornale();

  const Percorso& percorso() const { return percorso_; }
  const std::string& backup() const { return backup_; }
  std::size_t pianificati() const { return pianificati_; }
  // The latest outcome of each slot whose line reached the disk.
  const std::map<std::uint16_t, EsitoSlot>& esiti() const { return esiti_; }

 private:
  Giornale(const Ambiente& a, Percorso percorso, std::string backup, int fd,
           std::size_t pianificati);
  RisultatoIo<void> annota(std::uint16_t slot, EsitoSlot esito, const std::string& riga);
  RisultatoIo<void> scrivi_riga(const std::string& riga);

  friend Result<Giornale, ErroreIo> apri_giornale(const Libreria&, std::string,
                                                  const std::vector<std::uint16_t>&);
  friend RisultatoIo<void> annota_mandato(Giornale&, std::uint16_t, const Impronta&);
  friend RisultatoIo<void> annota_riuscito(Giornale&, std::uint16_t, std::optional<std::uint32_t>);
  friend RisultatoIo<void> annota_saltato(Giornale&, std::uint16_t, std::optional<std::uint32_t>);
  friend RisultatoIo<void> annota_fallito(Giornale&, std::uint16_t, std::string_view);
  friend RisultatoIo<void> chiudi_giornale(Giornale);

  const Ambiente* ambiente_;
  Percorso percorso_;
  std::string backup_;
  int fd_;  // -1 once closed or moved from
  // A write failed part way: the file may end in a piece of a line.
  bool riga_monca_ = false;
  std::size_t pianificati_;
  std::map<std::uint16_t, EsitoSlot> esiti_;
};

// One journal as read back, finished or not.
struct GiornaleLetto {
  Percorso percorso;
  std::string strumento;
  std::string backup;
  std::int64_t iniziato = 0;
  // Its number, from its name; 0 for one written before the sequence.
  std::uint64_t numero = 0;
  std::uint64_t pianificati = 0;
  // The slots the run was to write; none when the journal does not list
  // them (written by an older version of the program).
  std::optional<std::set<std::uint16_t>> piano;
  std::set<std::uint16_t> riusciti;
  std::set<std::uint16_t> saltati;
  std::set<std::uint16_t> in_sospeso;
  std::map<std::uint16_t, std::string> falliti;
  // The key of the Program each slot was last sent, from the "sent" lines
  // whose key reads (a line cut short names nothing that went out).
  std::map<std::uint16_t, Impronta> mandati;
  // The save counter read back of each slot with a "held" line.
  std::map<std::uint16_t, std::uint32_t> tenuti;
  // A "finished" or "closed" line.
  bool finito = false;
  // Every slot up to 499 a line names, whether the line counts or not.
  std::set<std::uint16_t> nominati;
  // The slots named by lines that do not count.
  std::set<std::uint16_t> non_garantiti;
  // The first line that does not count, as a clause for the user ("line 7
  // names slot 999, beyond 499"), and how many lines do not count.
  std::optional<std::string> danno;
  std::size_t righe_scartate = 0;

  // Slots sent and never read back (no "ok" or "skip" after their "sent"
  // line): the instrument may hold the Program sent or the one before; and
  // the slots of lines that do not count.
  std::set<std::uint16_t> in_dubbio() const;
};

// Whether the journal is one of the unit `l`: its "instrument" line names
// the unit's folder, as the run wrote it.
bool del_unita(const GiornaleLetto& g, const Libreria& l);

// Why a journal of another unit counts for nothing, as a clause for the
// user.
std::string perche_estraneo(const GiornaleLetto& g);

// An unfinished journal: finito is false.
using GiornaleInterrotto = GiornaleLetto;

Percorso cartella_giornali(const Libreria& l);

// Creates the journal, locks it and writes its seven header lines, forced to
// disk; the last one lists the slots of `piano` ("slots 003 010 020").
Result<Giornale, ErroreIo> apri_giornale(const Libreria& l, std::string backup,
                                         const std::vector<std::uint16_t>& piano);
// "sent 007 <64 digits>"
RisultatoIo<void> annota_mandato(Giornale& g, std::uint16_t slot, const Impronta& impronta);
// "ok 007", after "held 007 <counter>" when the counter read back is given.
RisultatoIo<void> annota_riuscito(Giornale& g, std::uint16_t slot,
                                  std::optional<std::uint32_t> contatore = std::nullopt);
// "skip 007", after "held 007 <counter>" when the counter found is given.
RisultatoIo<void> annota_saltato(Giornale& g, std::uint16_t slot,
                                 std::optional<std::uint32_t> contatore = std::nullopt);
// "fail 007 <reason, LF as blanks, made valid UTF-8>"
RisultatoIo<void> annota_fallito(Giornale& g, std::uint16_t slot, std::string_view motivo);
// "finished <seconds>"; the file is closed in every case.
RisultatoIo<void> chiudi_giornale(Giornale g);

// "closed <seconds>": the record of a run cut short, closed by the user;
// the journal stays where it is, no longer unfinished. Refused when `nome`
// is not a plain file name of the unit's journals, when that journal is not
// unfinished, and (EBUSY) while its run still holds it.
RisultatoIo<void> chiudi_interrotto(const Libreria& l, std::string_view nome);

// None when the file cannot be read, is empty, is not a journal or is
// finished or closed.
std::optional<GiornaleInterrotto> leggi_giornale(const Ambiente& a, const Percorso& p);
std::optional<GiornaleInterrotto> leggi_giornale(const Percorso& p);
std::optional<GiornaleInterrotto> leggi_giornale_testo(const Percorso& p, std::string_view testo);
// The same for a journal finished or not; none when it is not a journal.
std::optional<GiornaleLetto> leggi_giornale_intero(const Percorso& p, std::string_view testo);

// Where a journal stands in the unit's order.
Ordine ordine_del_giornale(const GiornaleLetto& g);

// Unfinished journals whose run no longer holds them, newest first in the
// unit's order.
std::vector<GiornaleInterrotto> giornali_interrotti(const Libreria& l);
// The write cut short to tell the user of: the newest unfinished journal
// that no run holds, unless a write after it in the unit's order ended
// since (finished, or its record closed by the user); a write that had no
// slot to write hides nothing. Opens the journals from the newest back,
// only as far as that answer needs.
std::optional<GiornaleInterrotto> ultimo_interrotto(const Libreria& l);
// Every journal after `dal` (a snapshot's place, giornale_dopo), finished
// or not, whatever run holds it, oldest first in the unit's order.
std::vector<GiornaleLetto> giornali_dal(const Libreria& l, const Ordine& dal);
// For every slot a journal after `dal` sent, the Program last sent there
// (its "sent" line's fingerprint): the journals in the unit's order, lines
// in file order. A sent slot's outcome does not matter: the caller
// compares the fingerprint with what the slot holds now.
std::map<std::uint16_t, Impronta> mandati_dal(const Libreria& l, const Ordine& dal);

}  // namespace ql::library
