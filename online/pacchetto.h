// The program's update package on Linux, and how it replaces the installed
// program.
//
// The package is a gzip-compressed tar archive of the program's folder:
// every entry lies inside one top folder, whose name does not matter.
// Only folders and regular files are unpacked; a name that is absolute,
// climbs with "..", holds a NUL, or any other kind of entry (links,
// devices) refuses the whole package. The folder is unpacked beside the installed one and
// swapped in by two renames; if the second fails the first is undone, so
// the installed folder is either wholly the old one or wholly the new one.
// The signature is proven by the caller before anything here runs.
//
// The installed folder is the one `cmake --install` lays out: it holds the
// marker file kSegnoInstallazione; a program run from anywhere else (a
// build folder) is never replaced. Any thread; one installation at a time
// (the command takes care of that).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace ql::online {

inline constexpr std::string_view kSegnoInstallazione = ".quiverel-installazione";
inline constexpr std::string_view kIntestazioneInstallazione = "quiverel-installazione 1";
// Unpacked bytes beyond this refuse the package (a bomb, not a program).
inline constexpr std::uint64_t kMassimoScompattato = 1ull << 30;

// Unpacks the archive into `destinazione`, which is created and must not
// exist yet. The top folder is left out: its contents land in
// `destinazione`.
Result<void, std::string> scompatta_pacchetto(std::string_view tar_gz,
                                              const std::filesystem::path& destinazione);

// The renames of the swap, so a test can make one fail.
using Rinomina =
    std::function<std::error_code(const std::filesystem::path& da, const std::filesystem::path& a)>;
std::error_code rinomina_sistema(const std::filesystem::path& da, const std::filesystem::path& a);

// Replaces `cartella` (the installed program's folder, holding the program
// file `programma`) with the package's folder. `pid` names the folders set
// beside it. Errors are sentences for the user; after any error the
// installed folder is as it was.
Result<void, std::string> sostituisci_cartella(const std::filesystem::path& cartella,
                                               const std::string& programma,
                                               std::string_view tar_gz, std::int64_t pid,
                                               const Rinomina& rinomina = rinomina_sistema);

}  // namespace ql::online
