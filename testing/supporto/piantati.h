// What someone else may have put at a name the program writes by name, and
// a picture of a folder that tells afterwards whether any of it changed:
// for proving that a write refuses or passes over such a name, never
// following, waiting on, emptying or removing what stands there.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ql::prova {

struct Piantato {
  const char* cosa;
  // Puts it at `nome`; a link leads to `fuori` (a file holding
  // kByteAltrui, or, for the dangling one, nothing at all).
  void (*metti)(const std::filesystem::path& nome, const std::filesystem::path& fuori);
};

inline constexpr const char* kByteAltrui = "the user's own bytes";

// A link to a file, a link leading nowhere, a named pipe nobody reads and a
// folder with something in it.
const std::vector<Piantato>& piantati();

// Each name in `cartella` with its kind, a link's target, a file's bytes or
// a folder's entries; empty when the folder cannot be listed.
std::map<std::string, std::string> fotografa(const std::filesystem::path& cartella);

}  // namespace ql::prova
