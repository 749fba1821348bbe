// Setting a damaged stored file aside before it is replaced: a file that is
// there but that no reader understands (too large, another header, not
// UTF-8) is kept beside itself as "<name>.unreadable-<stamp>" (then "-2",
// "-3" ... within one second, so an earlier one is never replaced), and the
// Ambiente's diagnostic line names both and says why. Any thread.
#pragma once

#include <string_view>

#include "library/ambiente.h"

namespace ql::library {

inline constexpr std::string_view kSuffissoDaParte = ".unreadable-";

// The first free "<file>.unreadable-<stamp>" of now.
Percorso nome_da_parte(const Ambiente& a, const Percorso& file);

// Renames `file` to nome_da_parte and says so: "<file> could not be read as
// <come> (<perche>); it has been kept as <new name>". Answers the new name,
// or the rename's error with the file where it was.
RisultatoIo<Percorso> metti_da_parte(const Ambiente& a, const Percorso& file, std::string_view come,
                                     std::string_view perche);

}  // namespace ql::library
