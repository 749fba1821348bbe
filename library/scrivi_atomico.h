// Replacing a file whole, and installing a whole folder at once.
//
// scrivi_atomico writes the bytes to a file it creates as "." + name + "." +
// pid + ".tmp" beside the target (or, when that name is taken, the same
// with "-2", "-3"... after it, so what someone put there is never opened),
// forces it to disk, closes it, renames it over the target and
// forces the folder, so a reader (or a restart after a crash) always finds
// the complete old content or the complete new content. Writers of the same
// target inside this process take turns (a lock per target path). After a
// failed write, flush or rename the temporary file is removed, so a full
// disk leaves no temporary files behind.
//
// A staging folder (prepara_cartella_provvisoria) is filled by the caller and
// then delivered by one rename to its final name
// (consegna_cartella_provvisoria), or exchanged in one step with the folder
// already there (scambia_cartella_provvisoria), or its files added one by one
// to the folder already there (aggiungi_cartella_provvisoria); a staging
// folder that is not delivered is removed with its contents when its guard
// goes away. A process killed on the way leaves at most its staging folder,
// named after its pid, and that folder's proof, beside a whole final folder.
// Any thread; errors are the system's.
//
// A staging folder is named "." + the final folder's name + kMarcaProvvisoria
// + the pid, and a folder set aside on its way out gets kMarcaMessaDaParte
// after that. Both markers hold the middle dot (U+00B7), which no name
// cleaned for a file (every character outside printable ASCII becomes a
// blank) can hold; but a user can give a folder any name, the program's own
// folder rename included, so a name alone proves nothing. Each such folder
// has its proof beside it (segna): a file written before the folder takes
// the name and removed only once the folder has left it, so that whatever a
// crash leaves under such a name has its proof there, and the start-up
// recovery touches no folder without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "library/ambiente.h"

namespace ql::library {

inline constexpr std::string_view kMarcaProvvisoria = "\xC2\xB7incompleto\xC2\xB7";
inline constexpr std::string_view kMarcaMessaDaParte = "\xC2\xB7vecchio";

// "." + `nome` + `marca` + pid.
std::string nome_provvisorio(std::string_view nome, std::string_view marca, std::int64_t pid);

// What a name made by nome_provvisorio (with `marca`), perhaps followed by
// kMarcaMessaDaParte, says: the final folder's name, the pid and whether it
// was set aside. None for any other name.
struct NomeProvvisorio {
  std::string nome;
  std::int64_t pid = 0;
  bool messa_da_parte = false;
};
std::optional<NomeProvvisorio> leggi_nome_provvisorio(std::string_view voce,
                                                      std::string_view marca);

// The proof that the folder at `cartella` is this program's staging folder
// (or one it set aside): the file "<cartella>" + kMarcaSegno beside it,
// holding kIntestazioneSegno and a newline. The marker's middle dot keeps
// the name apart from any staging name, so the proof is never taken for one.
inline constexpr std::string_view kMarcaSegno = "\xC2\xB7segno";
inline constexpr std::string_view kIntestazioneSegno = "quiverel-provvisoria 1";
Percorso segno_di(const Percorso& cartella);
// Creates the proof only where nothing stands, writes it and forces it to
// disk; one that fails is removed. A proof of this program's already there
// is a leftover and is replaced; anything else there (a link, even a
// dangling one, a named pipe, a folder, someone's file) is neither followed
// nor waited on nor written, and is refused with EEXIST and testo_gia_li.
RisultatoIo<void> segna(Disco& disco, const Percorso& cartella);
// "<path> is already there and was not made by this program: move it out
// of the way, then try again".
std::string testo_gia_li(const Percorso& p);

// The temporary name of a whole write of `nome` by process `pid`:
// "." + nome + "." + pid + ".tmp"; a write that finds it taken goes on
// with the same followed by "-2", "-3"... up to kNomiTentati.
std::string nome_temporaneo(std::string_view nome, std::int64_t pid);
// The pid a folder entry's name says wrote it, when it has that form (the
// numbered ones included); none for any other name.
std::optional<std::int64_t> pid_del_temporaneo(std::string_view voce);
// The refusal of a write whose every temporary name is taken, `primo` the
// first: where they are, that they are leftovers of earlier runs, and what
// to do.
std::string testo_temporanei_presi(const Percorso& primo);
// Whether the proof stands beside `cartella`, whole.
bool segnata(Disco& disco, const Percorso& cartella);
// Whether the file at `segno` is a proof this program wrote, or began to
// write (a crash in its one write leaves the text's beginning, or nothing).
bool segno_nostro(Disco& disco, const Percorso& segno);

// The most a FontePezzi is ever asked for at once.
inline constexpr std::size_t kPezzoScrittura = 1 << 16;

// Where a file's bytes come from, a piece at a time: asked for at most `n`
// bytes (0 < n <= kPezzoScrittura), it answers the next piece, not empty
// and at most n long; none stops the write, the source keeping its reason.
using FontePezzi = std::function<std::optional<std::string_view>(std::size_t n)>;

// The step every whole write is made of, the atomic writer's own included:
// opens `p` as `apertura` says, writes `dimensione` bytes taken from
// `fonte`, gives the file the permission bits `modo` when asked (the umask
// may have taken some), forces it to disk and closes it. A source that
// stops fails with ECANCELED. After any failure the file is closed and
// left where it is, for the caller to remove or reuse; nothing is renamed.
RisultatoIo<void> scrivi_intero(Disco& disco, const Percorso& p, Apertura apertura,
                                std::uint64_t dimensione, const FontePezzi& fonte,
                                std::optional<unsigned> modo = std::nullopt);
// The same with every byte at hand.
RisultatoIo<void> scrivi_intero(Disco& disco, const Percorso& p, Apertura apertura,
                                std::string_view byte);

// The n-th name (from 1) a new file may take.
using NomeCandidato = std::function<Percorso(unsigned n)>;
inline constexpr unsigned kNomiTentati = 100;

// Writes `byte` whole into a file created where nothing stands, at the
// first free name among candidato(1), candidato(2) and on: a name taken by
// anything (a leftover, someone's file, link or named pipe) is never
// opened, followed or removed, only passed over. The file is forced to
// disk and closed; the answer is its path. A file made here that could not
// be finished is removed. With `tentativi` names taken, EEXIST and
// testo_gia_li of the first.
RisultatoIo<Percorso> scrivi_in_nome_libero(Disco& disco, const NomeCandidato& candidato,
                                            std::string_view byte,
                                            unsigned tentativi = kNomiTentati);
// The same with `p`, then `p` + "-2", "-3" and on.
RisultatoIo<Percorso> scrivi_in_nome_libero(Disco& disco, const Percorso& p, std::string_view byte);

RisultatoIo<void> scrivi_atomico(const Ambiente& ambiente, const Percorso& bersaglio,
                                 std::string_view byte);
RisultatoIo<void> scrivi_atomico(const Percorso& bersaglio, std::string_view byte);
RisultatoIo<void> scrivi_atomico(const Percorso& bersaglio, core::ByteView byte);

// The guard of one staging folder; movable, not copyable.
class CartellaProvvisoria {
 public:
  CartellaProvvisoria(const Ambiente& ambiente, Percorso provvisoria, Percorso finale);
  CartellaProvvisoria(CartellaProvvisoria&& altra) noexcept;
  CartellaProvvisoria& operator=(CartellaProvvisoria&&) = delete;
  CartellaProvvisoria(const CartellaProvvisoria&) = delete;
  ~CartellaProvvisoria();

  const Percorso& provvisoria() const { return provvisoria_; }
  const Percorso& finale() const { return finale_; }
  bool consegnata() const { return consegnata_; }

 private:
  friend RisultatoIo<Percorso> consegna_cartella_provvisoria(CartellaProvvisoria guardia);
  friend RisultatoIo<Percorso> scambia_cartella_provvisoria(CartellaProvvisoria guardia);
  friend RisultatoIo<std::vector<std::string>> aggiungi_cartella_provvisoria(
      CartellaProvvisoria guardia);

  const Ambiente* ambiente_;
  Percorso provvisoria_;
  Percorso finale_;
  bool consegnata_ = false;
  bool posseduta_ = true;  // false once moved from
};

// Makes the staging folder beside `finale`, with its proof, removing a
// leftover one of this program's; anything else under the staging name or
// the proof's fails with EEXIST and testo_gia_li, and is left as it is.
RisultatoIo<CartellaProvvisoria> prepara_cartella_provvisoria(const Ambiente& ambiente,
                                                              const Percorso& finale);
RisultatoIo<CartellaProvvisoria> prepara_cartella_provvisoria(const Percorso& finale);

// Renames the staging folder to its final name. Fails with EEXIST and
// "<final path> esiste gia'" when anything stands there; in every case of
// failure the staging folder is removed and the final folder is untouched.
// A staging folder's proof goes once the folder has gone or left its name.
RisultatoIo<Percorso> consegna_cartella_provvisoria(CartellaProvvisoria guardia);

// Puts the staging folder in the place of the folder at the final name by
// exchanging the two names, so the final name always holds a whole folder,
// the earlier one or the new one; then forces the parent folder and removes
// the earlier folder, now under the staging name. A file system that cannot
// exchange two names (EINVAL, as NFS answers) gets the older way instead:
// the earlier folder renamed to the staging name and kMarcaMessaDaParte, the staging
// folder renamed in, the earlier one removed or, when the rename in fails,
// put back; a crash between the two renames leaves the earlier folder under
// that name for the start-up recovery to put back. When the step fails
// (nothing at the final name, a file there) the final name is untouched and
// the staging folder removed. A removal that fails afterwards leaves the
// earlier folder beside the final one for the start-up recovery; the answer
// is still the final path.
RisultatoIo<Percorso> scambia_cartella_provvisoria(CartellaProvvisoria guardia);

// Adds the files of the staging folder to the folder already at the final
// name, each moved in under its own name only where nothing stands: what is
// in the final folder is never replaced nor removed. The staging folder then
// goes, with the files that found their name taken, whose names are the
// answer. A failure stops there: the files moved in stay (each one whole),
// the rest go with the staging folder. A crash on the way leaves whole
// files and the staging folder with its proof, for the start-up recovery.
RisultatoIo<std::vector<std::string>> aggiungi_cartella_provvisoria(CartellaProvvisoria guardia);

}  // namespace ql::library
