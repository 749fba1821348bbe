// Snapshots (backups): which Program, by object key, stood in each slot of
// one unit and with which save counter. A snapshot is a manifest file,
// "<name>.txt", in the unit folder's "snapshots" folder when complete and in
// "snapshots-interrotti" when the copy was interrupted; the Programs live in
// the object store (oggetti.h), each stored before any manifest names it.
//
// A new snapshot's name (timbro_file of the start, then "-2" ... "-999") is
// reserved when it is begun by creating its file in "snapshots-interrotti"
// exclusively, so two snapshots begun in the same second, by any thread or
// process, never share a name. Completing writes the manifest and removes
// the reservation; interrupting writes the interrupted manifest over it;
// dropping the copy removes it. A reservation left by a crash is an empty
// interrupted manifest: never listed, it only keeps its name taken.
//
// Each new snapshot takes the unit's next number (sequenza.h) when it is
// begun, kept on its "slots" line ("slots 500 order 42"), whose value an
// older program skips; the listing goes by it, never by the time taken.
//
// Any thread; no locks. The readers never fail the caller: listing leaves
// out every manifest it cannot read, and elenca_tutte_le_fotografie names
// those apart, with the reason, so a damaged backup is never just gone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.h"
#include "library/oggetti.h"
#include "library/sequenza.h"

namespace ql::library {

// The folders of a unit that hold its snapshots, finished and interrupted.
inline constexpr std::string_view kCartellaFotografie = "snapshots";
inline constexpr std::string_view kCartellaInterrotte = "snapshots-interrotti";

inline constexpr std::string_view kIntestazioneManifesto = "quiverel-snapshot 1";
inline constexpr int kNumeriPerSecondo = 999;
// A manifest names 500 slots in a few tens of kilobytes; a larger file is
// damaged, refused unread.
inline constexpr std::uint64_t kMassimoManifesto = 8ull << 20;

struct Posizione {
  Impronta impronta;
  std::uint32_t contatore = 0;
  friend bool operator==(const Posizione&, const Posizione&) = default;
};

struct Ereditata {
  std::string nome;
  std::int64_t scattata = 0;
  friend bool operator==(const Ereditata&, const Ereditata&) = default;
};

struct Fotografia {
  std::string nome;
  std::string strumento;
  std::optional<Ereditata> ereditata_da;
  std::int64_t scattata = 0;
  // Its place in the unit's order; 0 for one taken before the unit kept a
  // sequence.
  std::uint64_t numero = 0;
  std::map<std::uint16_t, Posizione> posizioni;
  std::uint64_t verificate = 0;
  std::uint32_t dimensione_programma = 0;
};

struct ErroreFotografia {
  enum class Tipo { Io, Oggetto, Incompleta, Interrotta, Manifesto, NomiEsauriti };
  Tipo tipo = Tipo::Io;
  ErroreIo io;                       // Io
  ErroreOggetto oggetto;             // Oggetto
  std::uint64_t presenti = 0;        // Incompleta
  std::uint64_t attese = 0;          // Incompleta
  std::uint16_t prima_mancante = 0;  // Incompleta
  Percorso percorso;                 // Interrotta, Manifesto
  std::uint64_t riga = 0;            // Manifesto
  std::string messaggio;             // Manifesto; NomiEsauriti: the stamp

  std::string text() const;
};

// A snapshot being taken; owns its name reservation until it is completed,
// interrupted or dropped. Movable, not copyable.
class FotografiaInCorso {
 public:
  FotografiaInCorso(FotografiaInCorso&& altra) noexcept;
  FotografiaInCorso& operator=(FotografiaInCorso&&) = delete;
  FotografiaInCorso(const FotografiaInCorso&) = delete;
  ~FotografiaInCorso();

  const Fotografia& fotografia() const { return fotografia_; }
  const std::vector<std::uint16_t>& attese() const { return attese_; }
  const std::set<std::uint16_t>& lette_ora() const { return lette_ora_; }

 private:
  FotografiaInCorso(Libreria libreria, Fotografia f, std::vector<std::uint16_t> attese,
                    Percorso prenotazione);
  void libera();

  friend Result<FotografiaInCorso, ErroreFotografia> inizia_fotografia(const Libreria&,
                                                                       std::uint32_t,
                                                                       std::vector<std::uint16_t>,
                                                                       const Fotografia*);
  friend Result<Impronta, ErroreOggetto> aggiungi_alla_fotografia(FotografiaInCorso&, std::uint16_t,
                                                                  const core::Program&);
  friend Result<Fotografia, ErroreFotografia> completa_fotografia(FotografiaInCorso);
  friend Result<Percorso, ErroreFotografia> interrompi_fotografia(FotografiaInCorso,
                                                                  std::string_view);

  Libreria libreria_;
  Fotografia fotografia_;
  std::vector<std::uint16_t> attese_;
  std::set<std::uint16_t> lette_ora_;
  Percorso prenotazione_;  // empty once handed over
};

Percorso cartella_fotografie(const Libreria& l);
Percorso cartella_interrotte(const Libreria& l);
// True when "<nome>.txt" exists in either folder.
bool nome_occupato(const Libreria& l, std::string_view nome);

// Where a snapshot stands in the unit's order.
Ordine ordine_di(const Fotografia& f);
// The number a manifest's "slots" line holds; none without one.
std::optional<std::uint64_t> numero_nel_manifesto(std::string_view testo);

// Names, numbers and reserves a new snapshot taken now; with `precedente`,
// its positions are carried over. Fails only when the number cannot be
// taken or the reservation made (Io), or every name of this second is
// taken (NomiEsauriti).
Result<FotografiaInCorso, ErroreFotografia> inizia_fotografia(const Libreria& l,
                                                              std::uint32_t dimensione_programma,
                                                              std::vector<std::uint16_t> attese,
                                                              const Fotografia* precedente);
Result<FotografiaInCorso, ErroreFotografia> inizia_fotografia_da_zero(
    const Libreria& l, std::uint32_t dimensione_programma, std::vector<std::uint16_t> attese);

// Stores the Program and records its slot; on error nothing changes.
Result<Impronta, ErroreOggetto> aggiungi_alla_fotografia(FotografiaInCorso& f, std::uint16_t slot,
                                                         const core::Program& p);
Result<Fotografia, ErroreFotografia> completa_fotografia(FotografiaInCorso f);
// Answers the path of the interrupted manifest.
Result<Percorso, ErroreFotografia> interrompi_fotografia(FotografiaInCorso f,
                                                         std::string_view motivo);

// A manifest of the "snapshots" folder that cannot be read as a complete
// snapshot.
struct FotografiaDanneggiata {
  std::string nome;  // the file name without ".txt", as for a Fotografia
  Percorso percorso;
  std::string motivo;  // why it cannot be read, without the path
  // When it was taken, as its name says; none when the name is no stamp.
  std::optional<std::int64_t> scattata;
};

struct ElencoFotografie {
  std::vector<Fotografia> leggibili;  // newest first, as elenca_fotografie
  // Newest first by the time their name gives, unknown times last: a
  // manifest that cannot be read cannot say its place in the order.
  std::vector<FotografiaDanneggiata> danneggiate;
};

// The reason an unreadable manifest gives, without its path: "line 9:
// invalid fingerprint", "it is not UTF-8 text", "it is not marked complete".
std::string motivo_danno(const ErroreFotografia& e);

// A manifest of the "snapshots" folder known by its name, unread.
struct VoceFotografia {
  std::string nome;  // the file name without ".txt", as for a Fotografia
  Percorso percorso;
  // When it was taken: as its name says (a snapshot is named after the
  // second it was begun), or for a name that says no time, as its manifest
  // does; none when neither does.
  std::optional<std::int64_t> scattata;
  // Its place in the unit's order, from its manifest; 0 for one taken before
  // the unit kept a sequence, or that cannot be read.
  std::uint64_t numero = 0;
};

// Every manifest of the "snapshots" folder, newest first in the unit's
// order (ordine_di); those of no known time last among those without a
// number. Reads each manifest only as far as its number, so that a unit
// with thousands of backups lists them without parsing their positions:
// what needs one snapshot parses that one.
std::vector<VoceFotografia> elenca_voci_fotografie(const Libreria& l);
// The newest complete snapshot that can be read: the manifests are read
// from the newest down, up to the first that reads.
std::optional<Fotografia> ultima_fotografia(const Libreria& l);
// The complete snapshot `nome` (a name as listed, without ".txt") of the
// "snapshots" folder. A name that is not a plain file name is none there.
Result<Fotografia, ErroreFotografia> leggi_fotografia(const Libreria& l, std::string_view nome);
// The newest other snapshot that can be read, when its positions equal the
// new one's (the new manifest is then removed); else the new snapshot.
Fotografia scarta_doppione(const Libreria& l, Fotografia nuova);
// Every readable complete manifest, newest first in the unit's order.
std::vector<Fotografia> elenca_fotografie(const Libreria& l);
// Every manifest of the "snapshots" folder, the unreadable ones apart.
ElencoFotografie elenca_tutte_le_fotografie(const Libreria& l);
// The slot's Program with the save counter the snapshot recorded.
Result<core::Program, ErroreFotografia> programma_da_fotografia(const Libreria& l,
                                                                const Fotografia& f,
                                                                std::uint16_t slot);
// The Program stored under the position's key, with its save counter.
Result<core::Program, ErroreFotografia> programma_della_posizione(const Libreria& l,
                                                                  const Posizione& pos);
// A backup as the user is shown it, the one rule wherever one is named: the
// minute it was taken (data_leggibile), with the seconds as well when
// another backup of the unit was taken in that same minute, and, for one
// begun in the same second as an earlier one (its name `id` is the stamp,
// "-" and a counter), the counter in parentheses: "29-02-2024 23:59:59 (2)";
// so that a name stands for one backup. `tempi`: when each backup of the
// unit was taken, this one among them (tempi_delle_copie).
std::string nome_copia(std::string_view id, std::int64_t scattata,
                       const std::vector<std::int64_t>& tempi);
// When each listed backup was taken: the readable ones, and the damaged
// ones whose name gives a time.
std::vector<std::int64_t> tempi_delle_copie(const ElencoFotografie& elenco);
// The same from the names alone.
std::vector<std::int64_t> tempi_delle_copie(const std::vector<VoceFotografia>& voci);
// The same for the unit `l`, read from the folder's names: what names no
// time is read for it, and no manifest is read for its place in the order.
std::vector<std::int64_t> tempi_delle_copie(const Libreria& l);
// nome_copia of a snapshot among the unit's backups.
std::string quando_fotografia(const Fotografia& f, const std::vector<std::int64_t>& tempi);
// nome_copia of the unit's backup named `id` (a snapshot's name), among the
// backups listed now; a name that gives no time and is no listed backup's
// is shown as it is.
std::string nome_copia(const Libreria& l, std::string_view id);

Result<Fotografia, ErroreFotografia> leggi_manifesto(const Ambiente& a, const Percorso& p);
Result<Fotografia, ErroreFotografia> leggi_manifesto(const Percorso& p);
// The reader on a text already in memory; `p` names it in messages.
Result<Fotografia, ErroreFotografia> leggi_manifesto_testo(const Percorso& p,
                                                           std::string_view testo);
std::string scrivi_manifesto(const Fotografia& f, bool completa,
                             std::optional<std::string_view> motivo);

}  // namespace ql::library
