// The order of a unit's snapshots and journals: a number that only grows,
// kept in the unit folder's "sequence" file and handed out under a lock on
// the unit folder, so that two runs, in this process or another, never get
// the same one. Every new snapshot and journal takes the next number when
// it is begun; the instrument as known, the backups list and the write cut
// short all go by it. The computer's clock can be put back, or be hours
// ahead when a record is made: a time names a record and is shown, it
// never orders it.
//
// Records written before the unit kept a sequence have no number (0): they
// come before every record that has one and keep among themselves the
// order of their times, the name breaking a tie ("-2" after the bare stamp,
// "-10" after "-9").
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/disco.h"
#include "library/oggetti.h"

namespace ql::library {

inline constexpr std::string_view kFileSequenza = "sequence";

// A record's place among the unit's snapshots and journals.
struct Ordine {
  std::uint64_t numero = 0;  // 0: made before the unit kept a sequence
  std::int64_t secondi = 0;  // its time, which orders only records without a number
  std::string nome;          // its file name without ".txt", the same
};

// True when `a` comes before `b`.
bool prima_di(const Ordine& a, const Ordine& b);
// True when a journal at `giornale` adds to a snapshot at `fotografia`:
// it comes after it. A journal without a number counts from the second of
// a snapshot without one, as it did before the sequence existed.
bool giornale_dopo(const Ordine& giornale, const Ordine& fotografia);

// Takes the unit's next number. When the "sequence" file is missing or
// unreadable, it starts after the highest number any snapshot or journal
// of the unit holds, so that a record is never ordered before one already
// there.
RisultatoIo<std::uint64_t> prossimo_numero(const Libreria& l);

// The last number the unit handed out; 0 when it has none yet. A place
// after every record there now.
std::uint64_t numero_attuale(const Libreria& l);

// A journal's file name, without ".txt": the number, then the stamp of its
// start ("00000042_2024-02-29_23-59-59"), so that the order is read from
// the folder's listing without opening the journals.
std::string nome_con_numero(std::uint64_t numero, std::string_view timbro);
// The number a name made by nome_con_numero holds; none for any other.
std::optional<std::uint64_t> numero_dal_nome(std::string_view nome);

}  // namespace ql::library
