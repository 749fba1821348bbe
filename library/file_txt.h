// The listing the unit's records share: its snapshots and its journals are
// each one ".txt" file in their folder. Any thread.
#pragma once

#include <vector>

#include "library/disco.h"

namespace ql::library {

// The entries of `cartella` that are not folders and whose names end in
// ".txt", as the folder lists them (no order); none when it cannot be
// listed. What each one is, is left to the reader that opens it.
std::vector<Percorso> file_txt(Disco& disco, const Percorso& cartella);

}  // namespace ql::library
