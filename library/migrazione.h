// Bringing a whole library folder to the current fingerprint scheme.
//
// The migration never changes the library it reads: it builds a complete
// re-keyed copy in a work folder beside it ("<library> - in migrazione"),
// checks that every snapshot of the copy restores from the copy's own store,
// writes the scheme marker "impronta.txt" into the copy last, then renames
// the old library aside ("<library> - prima della migrazione YYYY-MM-DD")
// and the copy into its place. Every file of the copy is on disk before the
// marker is written, so a copy that holds the marker is complete: when a
// crash fell between the two renames, the next run finds no library but a
// marked copy, and installs it.
//
// A damaged file does not stop the migration: a manifest or Set List file
// that cannot be read as one, and an object that is no Program, are carried
// into the copy byte for byte, and every manifest is checked against the
// copy's store; what could not be read is listed in the report, by path.
// Only a failure of the disk itself (a file that cannot be read at all, a
// write, a rename) stops it, with a text that names the path and says what
// the user can do.
//
// Runs on the main thread at start-up, before anything else touches the
// library; it takes no lock. Every error is one final text for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "library/ambiente.h"

namespace ql::library {

inline constexpr std::uint32_t SCHEMA_IMPRONTE = 2;
inline constexpr std::string_view kFileSchema = "impronta.txt";
inline constexpr std::string_view kParolaSchema = "quiverel-impronta";
// Any file a migration copies from a unit folder: the largest kind the
// library writes (a journal) with room to spare; a larger one stops the
// migration, named with its size, instead of being read whole.
inline constexpr std::uint64_t kMassimoFileUnita = 64ull << 20;
// The work folder beside the library: "<library> - in migrazione".
inline constexpr std::string_view kSuffissoLavoro = "- in migrazione";

// A file of the library that could not be read for what it is.
struct FileDanneggiato {
  Percorso percorso;   // where it is in the library once migrated
  std::string motivo;  // why, without the path
  friend bool operator==(const FileDanneggiato&, const FileDanneggiato&) = default;
};

struct RapportoMigrazione {
  std::vector<std::string> unita;
  std::optional<Percorso> precedente;
  std::uint64_t oggetti_prima = 0;
  std::uint64_t oggetti_dopo = 0;
  std::uint64_t fotografie_riscritte = 0;
  std::uint64_t voci_di_lista = 0;
  std::vector<FileDanneggiato> danneggiati;  // in the order they were met
};

// None: nothing to do. A report: a migration ran. An error: it stopped.
Esito<std::optional<RapportoMigrazione>> migra_libreria(const Ambiente& a,
                                                        const Percorso& libreria);

// The scheme of the folder's marker; 1 when it is missing or unreadable.
std::uint32_t leggi_schema_impronte(const Ambiente& a, const Percorso& cartella);
// The scheme a marker's text says: its last word as a u32, else 1.
std::uint32_t schema_da_testo(std::string_view testo);
Result<void, std::string> scrivi_schema_impronte(const Ambiente& a, const Percorso& cartella);

Result<void, std::string> migra_unita(const Ambiente& a, const Percorso& vecchia,
                                      const Percorso& lavoro, const std::string& nome,
                                      RapportoMigrazione& rapporto);

// Offers every maximal run of exactly 64 characters from 0-9 and a-f to
// `funzione`; a replacement it answers is copied instead of the run. Answers
// the new text and how many runs were replaced by a different text.
using FunzioneImpronta = std::function<std::optional<std::string>(std::string_view run)>;
std::pair<std::string, std::uint64_t> sostituisci_impronte(std::string_view testo,
                                                           const FunzioneImpronta& funzione);
// Collects every run offered into `dove` and replaces none.
FunzioneImpronta raccogli_impronta(std::vector<std::string>& dove);
// Replaces the runs found in the translation table.
FunzioneImpronta traduci_impronta(const std::map<std::string, std::string>& tabella);

// The texts of a failed disk operation: what failed, on which path, and on
// a second line what the user can do about it; for a write, about
// `cartella` (the folder the user knows, which holds the one written).
std::string testo_non_letto(const Percorso& p, const ErroreIo& e);
std::string testo_non_scritto(const Percorso& p, const ErroreIo& e, const Percorso& cartella);
std::string testo_cartella_non_creata(const Percorso& p, const ErroreIo& e,
                                      const Percorso& cartella);
// What to do when writing into `cartella` failed with `e`: free space, make
// it writable, or look at the disk.
std::string consiglio_scrittura(const ErroreIo& e, const Percorso& cartella);

Result<void, std::string> copia_cartella(const Ambiente& a, const Percorso& da,
                                         const Percorso& verso);
// Every regular file under the folder, recursively, in listing order.
std::vector<Percorso> elenca_file(const Ambiente& a, const Percorso& cartella);
// "<folder's name> <suffisso>" in the same parent.
Percorso cartella_accanto(const Percorso& cartella, std::string_view suffisso);

}  // namespace ql::library
