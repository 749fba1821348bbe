// Where TRIVO is. A release puts the tool at trivo/quiverel in the running
// program's folder; developer builds (QL_DEV_TRIVO_SEARCH) also look for a
// copy in "docs/quiverel trivo/quiverel_*" below the current folder. A
// release never runs a program found relative to wherever it was started.
//
// Nothing is cached: every call looks again, so a tool added or removed
// between two commands is noticed. Never fails: every error on the way only
// removes a candidate. Stateless; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace ql::trivo {

inline constexpr const char* kCartellaTrivo = "trivo";
inline constexpr const char* kEseguibileTrivo = "quiverel";
inline constexpr const char* kCartellaSviluppo = "docs/quiverel trivo";
inline constexpr const char* kPrefissoSviluppo = "quiverel_";

struct LuoghiTrivo {
  // Where a release puts the trivo folder; none when it cannot be told.
  std::optional<std::filesystem::path> cartella_risorse;
  // The running program's folder; a candidate there is never taken.
  std::optional<std::filesystem::path> cartella_programma;
  // The development folder to search; none in a release.
  std::optional<std::filesystem::path> cartella_sviluppo;
};

// The places of this running program, found from /proc/self/exe.
LuoghiTrivo luoghi_trivo();

// The folders below `cartella` whose names begin with "quiverel_", in
// ascending byte order of their names; none when it cannot be listed.
std::vector<std::filesystem::path> cartelle_trivo_sviluppo(const std::filesystem::path& cartella);

// The canonical path of the tool, or nothing.
std::optional<std::filesystem::path> trova_trivo(const LuoghiTrivo& luoghi);
std::optional<std::filesystem::path> trova_trivo();

}  // namespace ql::trivo
