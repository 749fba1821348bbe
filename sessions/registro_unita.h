// The unit registry: which instruments this installation knows and which
// main boards belong to each, kept in `unita.txt` in the library folder.
//
// Pure text work only: parsing and writing the file's text and applying a
// registration. Reading and replacing the file lives in registro_file.h.
// No state, no locks; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ql::sessions {

inline constexpr std::string_view kRegistroFile = "unita.txt";
inline constexpr std::string_view kRegistroHeader = "quiverel-unita 1";
// A unit takes a few lines; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoRegistro = 4ull << 20;
// The name a unit is known by until it is given one, and the stem of the
// name proposed for a new one ("Quiverel 2", "Quiverel 3", ...).
inline constexpr std::string_view kNomeUnitaPredefinito = "Quiverel";

struct Unita {
  std::string cartella;  // folder name inside the library and registry key
  std::string nome;
  std::string seriale;  // as the user typed it; the instrument never reports it
  std::vector<std::string> uid;

  bool operator==(const Unita&) const = default;
};

// A folder of the library that holds a unit's store ("objects"), with what
// lets the user recognise it: how many backups it holds, and the date of
// the newest as the backups list shows it.
struct CartellaUnita {
  std::string cartella;
  std::uint64_t copie = 0;
  std::optional<std::string> ultima;
  bool operator==(const CartellaUnita&) const = default;
};

struct StatoUnita {
  std::string uid;
  std::optional<Unita> unita;  // first unit listing the board
  std::vector<Unita> altre;    // every other unit, file order
  // The name proposed for a board that starts a unit of its own: one no
  // unit of `altre` goes by.
  std::string proposto;
  // While the board has no unit because the registry could not be read:
  // where that file is, why it could not be read (none for one set aside
  // earlier), and the unit folders the board may join.
  std::optional<std::string> registro_illeggibile;
  std::optional<std::string> perche;
  std::vector<CartellaUnita> cartelle;
};

// The units of a registry text, in file order, or nullopt when the text is
// not a registry (not UTF-8, or a first line other than kRegistroHeader).
std::optional<std::vector<Unita>> analizza_registro(std::string_view text);

// Why analizza_registro refuses `text`, as a clause for the user: "it is not
// UTF-8 text", "it is empty", "it was written by another version of
// Quiverel Librarian (quiverel-unita 2)", "its first line is not
// “quiverel-unita 1”".
std::string perche_non_registro(std::string_view text);

// Whether `cartella` can name a unit: a plain folder name that the registry
// gives back unchanged (UTF-8, no blank at either end, no control
// character, no path separator, not "." or "..").
bool cartella_registrabile(std::string_view cartella);

// The whole file text for `units`; LF inside nome and seriale becomes a blank.
std::string testo_registro(const std::vector<Unita>& units);

// The folder of the first unit listing `uid`, or `uid` itself.
std::string cartella_della_scheda(const std::vector<Unita>& units, std::string_view uid);

StatoUnita stato_unita(const std::vector<Unita>& units, std::string_view uid);

// The name texts give the unit: its own, kNomeUnitaPredefinito when it has none.
std::string nome_mostrato(const Unita& u);

// kNomeUnitaPredefinito, or the first of "Quiverel 2", "Quiverel 3", ...
// that none of `units` goes by (nome_mostrato).
std::string nome_libero(const std::vector<Unita>& units);

// Applies one `unita_registra` to `units`. Fails only with
// "no such instrument in the index" when `unisci_a` names no unit.
Result<void, std::string> applica_registrazione(std::vector<Unita>& units, std::string_view uid,
                                                std::string_view nome, std::string_view seriale,
                                                const std::optional<std::string>& unisci_a);

}  // namespace ql::sessions
