// The listing the unit's records share: its snapshots and its journals are
// each one ".txt" file in their folder. Any thread.
#pragma once

#include <string>
#include <vector>

#include "library/disco.h"

namespace ql::library {

// The names of the entries of `cartella` that are not folders and end in
// ".txt" (of any case), as the folder lists them (no order); none when it
// cannot be listed. Names, not paths: a unit's thousands of records are
// mostly passed over by name. What each one is, is left to the reader that
// opens it.
std::vector<std::string> file_txt(Disco& disco, const Percorso& cartella);

}  // namespace ql::library
