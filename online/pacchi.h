// Sound packs: the maker's pack catalogue, where packs live on disk, and
// the installation of one downloaded pack into the working folder's
// `Packs` folder.
//
// Nothing is kept between calls: the catalogue is read afresh and the disk
// looked at afresh every time. installa_pacco writes nothing until every
// check of the downloaded bytes has passed (size, SHA-256, whole Programs,
// count, every Program readable), fills a staging folder beside the pack
// folder and puts it in place in one step when the pack is new. A pack
// whose folder is already there keeps everything in it, the user's own
// files too: only the pack's files that are missing are filled in the
// staging folder and moved in, each under a name nothing stands at, and a
// file under a pack file's name with other content is kept and named in the
// answer. A crash at any moment leaves whole files and at most a staging
// folder, which the start-up recovery removes (online/ripristino.h). A pack
// whose folder name cleans to
// nothing (or to "." or "..") is refused, and nothing outside `Packs` is
// ever removed. Any thread; two installations of the same pack folder in
// one process are kept apart by InstallazioniInCorso.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/ambiente.h"
#include "app/lettore_json.h"

namespace ql::online {

inline constexpr std::string_view kPercorsoCatalogoPacchi = "/updates/quiverel/packs/packs.json";
inline constexpr std::string_view kVariabileCatalogoPacchi = "QUIVEREL_CATALOGO_PACK";

// One catalogue entry ("Voce"), fields in catalogue order.
struct VocePacco {
  std::string id;
  std::string nome;
  std::string versione;
  std::string file;
  std::string url;
  std::string sha256;
  std::uint64_t byte = 0;
  std::uint64_t quanti = 0;
  std::string note;
  std::string letto_con;
  std::string fw_minimo;
  bool operator==(const VocePacco&) const = default;
};

// The catalogue ("Catalogo"). `formato` is read and then ignored.
struct CatalogoPacchi {
  std::uint32_t formato = 0;
  std::vector<VocePacco> pacchi;
};

Esito<VocePacco> leggi_voce_pacco(app::Sorgente& s);
Esito<CatalogoPacchi> decodifica_catalogo_pacchi(std::string_view testo);
// The entry the page sends back as the argument of pacco_scarica.
Esito<VocePacco> voce_pacco_da_valore(const nlohmann::json& v);

// All eleven keys in field order.
nlohmann::ordered_json in_json(const VocePacco& v);

// QUIVEREL_CATALOGO_PACK unchanged when set and valid UTF-8, else the
// maker's address.
std::string indirizzo_catalogo_pacchi(const library::Ambiente& a);

// The working folder's `Packs` (the proposed working folder when none is
// remembered); only computed. Fails as working::cartella_packs when the
// settings could not be read.
Result<library::Percorso, std::string> cartella_pacchi(const library::Ambiente& a);

// "{nome} {versione}" cleaned for a file name.
std::string nome_cartella_pacco(const VocePacco& v);
// False for a name that would not be a folder of its own ("", ".", "..").
bool nome_cartella_usabile(std::string_view nome);

// Whether the folder holds a file under the pack's own name for each of its
// `quanti` positions ("P001_….quiverel" or "P001.quiverel", the extension
// in any case), whatever else the user keeps there; links and folders do
// not count. False when it is not a folder or cannot be listed.
bool pacco_presente(const library::Ambiente& a, const library::Percorso& cartella,
                    std::uint64_t quanti);

struct PaccoDisponibile {
  VocePacco voce;
  bool locale = false;
  std::string cartella;
};
nlohmann::ordered_json in_json(const PaccoDisponibile& p);

std::vector<PaccoDisponibile> elenca_pacchi(const library::Ambiente& a,
                                            const std::vector<VocePacco>& voci,
                                            const library::Percorso& packs);

// `quanti`: the pack's Programs; `aggiunti`: the files written now (all of
// them for a pack that was not there); `diversi`: the pack's file names
// under which the folder already held something else, kept as it was.
struct PaccoScaricato {
  std::string cartella;
  std::uint64_t quanti = 0;
  std::uint64_t aggiunti = 0;
  std::vector<std::string> diversi;
};
nlohmann::ordered_json in_json(const PaccoScaricato& p);

// The pack folders whose installation is under way in this process. The
// command registration owns one; a folder is claimed for the whole
// download and installation.
class InstallazioniInCorso {
 public:
  class Prenotazione {
   public:
    Prenotazione(Prenotazione&& o) noexcept : elenco_(o.elenco_), chiave_(std::move(o.chiave_)) {
      o.elenco_ = nullptr;
    }
    Prenotazione(const Prenotazione&) = delete;
    Prenotazione& operator=(const Prenotazione&) = delete;
    Prenotazione& operator=(Prenotazione&&) = delete;
    ~Prenotazione();

   private:
    friend class InstallazioniInCorso;
    Prenotazione(InstallazioniInCorso* e, std::string k) : elenco_(e), chiave_(std::move(k)) {}
    InstallazioniInCorso* elenco_;
    std::string chiave_;
  };

  // None when the folder is already claimed.
  std::optional<Prenotazione> prenota(const library::Percorso& cartella);

 private:
  std::mutex mutex_;
  std::set<std::string> cartelle_;
};

// The refusal of an entry whose folder name names no folder of its own.
std::string testo_nome_inusabile(std::string_view nome);

// The most a pack file may be: it is held whole in memory, with its
// Programs parsed beside it. 64 MiB is over 52,000 Programs, a hundred
// times the instrument's 500 slots, and the same bound as any other answer
// of the maker's services that names no bound of its own (online/rete.h);
// the catalogues are held to 16 MiB, the update package to 512 MiB.
inline constexpr std::uint64_t kMassimoPacco = 64ull << 20;
// The refusal of an entry whose `byte` is past kMassimoPacco.
std::string testo_pacco_troppo_grande(std::uint64_t byte);

inline constexpr std::string_view kPaccoGiaInCorso =
    "this pack is already being downloaded. Wait for that download to finish, then try again.";

// Every check, then the staging folder, then the rename, or the missing
// files added to the folder already there. Errors are the texts the page
// shows.
Result<PaccoScaricato, std::string> installa_pacco(const library::Ambiente& a,
                                                   const VocePacco& voce, std::string_view byte,
                                                   const library::Percorso& packs);

}  // namespace ql::online
