// The instrument's Set Lists as TRIVO describes them, reduced to what this
// program compares: the cleaned list name and the fingerprint of nine
// described lists. Also where the Set List files TRIVO writes for a unit
// go (the unit's "setlists" folder), for the Set List commands and for the
// copy of the instrument's lists around a firmware update.
//
// Pure functions except the folder ones, which create the folder. Any
// thread; no locks. Errors are texts for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/oggetti.h"
#include "trivo/liste_file.h"

namespace ql::setlists {

inline constexpr std::string_view kCartellaListe = "setlists";
inline constexpr std::string_view kEstensioneListe = ".setlists";
inline constexpr std::string_view kFileImprontaStrumento = "setlists-strumento.sha";
// One fingerprint in hexadecimal; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoImprontaStrumento = 4ull << 10;
// Beside the fingerprint, the text it is taken over (testo_liste): the
// instrument's numbers as last read or written, so that a plan can name
// the positions changed on the instrument since. Nine lists of at most 99
// numbers of five digits and a name of TRIVO's field fit well within it.
inline constexpr std::string_view kFileNumeriStrumento = "setlists-strumento.numeri";
inline constexpr std::uint64_t kMassimoNumeriStrumento = 16ull << 10;

// Keeps only the characters from " " to "~", then drops the blanks at both
// ends. Never shortens the name otherwise.
std::string pulisci_nome_lista(std::string_view nome);

// SHA-256, as 64 lower-case hexadecimal digits, over each list's cleaned
// name, a line feed, its positions 1 to 99 in decimal each followed by ","
// and a line feed. Entry 0 and the rest of TRIVO's file do not count.
std::string impronta_liste(const std::vector<trivo::DescrizioneLista>& liste);

// The text impronta_liste hashes.
std::string testo_liste(const std::vector<trivo::DescrizioneLista>& liste);

// The nine lists back from testo_liste (names already cleaned, entry 0 as
// 0); none for any other text.
std::optional<std::vector<trivo::DescrizioneLista>> liste_dal_testo(std::string_view testo);

// The unit's "setlists" folder, created with any missing parents. The error
// is the operating system's text alone.
Result<library::Percorso, std::string> prepara_cartella_liste(const library::Libreria& unita);

// Where a named copy of the instrument's Set List file goes: `nome` plus
// ".setlists" in the unit's "setlists" folder (created). A name that is not
// a plain file name is refused, so a name from the page never leads a file
// out of that folder.
Result<library::Percorso, std::string> percorso_copia_liste(const library::Libreria& unita,
                                                            std::string_view nome);

}  // namespace ql::setlists
