// The program's update package on Linux, and how it replaces the installed
// program.
//
// The package is a gzip-compressed tar archive of the program's folder:
// every entry lies inside one top folder, whose name does not matter.
// Only folders and regular files are unpacked; a name that is absolute,
// climbs with "..", holds a NUL, or any other kind of entry (links,
// devices) refuses the whole package. It is inflated as it is read, a piece
// at a time, and refused as soon as it would unpack to more than
// kMassimoScompattato.
//
// The folder is unpacked beside the installed one, as
// ".<folder>·nuovo·<pid>" (library::nome_provvisorio with kMarcaNuova),
// forced to disk, and exchanged with the installed
// folder in one step (both names swapped at once, then the parent folder
// forced): at every moment the installed folder's name holds a whole
// program, the old or the new, so its `bin/` link and desktop entry never
// point at nothing. The old version, then under the other name, is removed;
// a process killed on the way leaves only that folder, with the proof that
// it is this program's beside it (library::segna, written before the folder
// is made), which the start-up recovery removes (online/ripristino.h). A file system that cannot
// exchange two names refuses the update, changes nothing, and the answer
// tells the user to unpack the package by hand. The signature
// is proven by the caller before anything here runs.
//
// Every change to the disk goes through the Ambiente's Disco, so a test can
// stop the installation at any of them.
//
// The installed folder is the one `cmake --install` lays out: it holds the
// marker file kSegnoInstallazione; a program run from anywhere else (a
// build folder) is never replaced. Any thread; one installation at a time
// (the command takes care of that).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "library/ambiente.h"

namespace ql::online {

inline constexpr std::string_view kSegnoInstallazione = ".quiverel-installazione";
inline constexpr std::string_view kIntestazioneInstallazione = "quiverel-installazione 1";
// The new version's folder beside the installed one is named after it with
// this marker and the process id (library::nome_provvisorio).
inline constexpr std::string_view kMarcaNuova = "\xC2\xB7nuovo\xC2\xB7";
// Unpacked bytes beyond this refuse the package (a bomb, not a program).
inline constexpr std::uint64_t kMassimoScompattato = 1ull << 30;

// Whether `cartella` holds the installation marker as its installer wrote
// it: false when it is absent or holds anything else, an error when it
// cannot be read (a named pipe in its place is refused, never waited on).
library::RisultatoIo<bool> porta_il_segno(library::Disco& d, const std::filesystem::path& cartella);

// Unpacks the archive into `destinazione`, which is created and must not
// exist yet; every file and folder written is forced to disk. The top
// folder is left out: its contents land in `destinazione`.
Result<void, std::string> scompatta_pacchetto(library::Disco& disco, std::string_view tar_gz,
                                              const std::filesystem::path& destinazione);
// The same on the real disk.
Result<void, std::string> scompatta_pacchetto(std::string_view tar_gz,
                                              const std::filesystem::path& destinazione);

// Replaces `cartella` (the installed program's folder, holding the program
// file `programma`) with the package's folder, naming the folder set beside
// it after the Ambiente's pid. Errors are sentences for the user; after any
// error the installed folder is as it was.
Result<void, std::string> sostituisci_cartella(const library::Ambiente& ambiente,
                                               const std::filesystem::path& cartella,
                                               const std::string& programma,
                                               std::string_view tar_gz);
// The same on the real disk, naming the folder after `pid`.
Result<void, std::string> sostituisci_cartella(const std::filesystem::path& cartella,
                                               const std::string& programma,
                                               std::string_view tar_gz, std::int64_t pid);

}  // namespace ql::online
