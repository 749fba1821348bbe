// Where calibration readings are sent: the archive destination, looked up
// afresh at every upload from the first of three sources that gives a
// complete one: the environment (QUIVEREL_ARCHIVE_URL and _KEY, optional
// _CLASS), the file `archivio.conf` in the folder the caller names, then
// the archive catalogue the maker publishes. A source that gives nothing
// is passed over silently; nothing here writes a file or reports.
//
// The key is a secret: nothing here shows or logs it. Any thread; the
// catalogue request is made by the caller's fetcher (one new client per
// lookup).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "library/ambiente.h"
#include "app/lettore_json.h"

namespace ql::online {

inline constexpr std::string_view kPercorsoCatalogoArchivio = "/updates/quiverel/archivio.json";
inline constexpr std::string_view kFileArchivioConf = "archivio.conf";
// An address and a key; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoArchivioConf = 64ull << 10;

// Always trimmed; url and key never empty.
struct ConfigArchivio {
  std::string url;
  std::string key;
  std::string classe;  // may be empty: then no "X-Sender-Class" header
};

// The archive catalogue: `url` required, `chiave` and `classe` optional.
struct DalCatalogo {
  std::string url;
  std::string chiave;
  std::string classe;
};

// Trims the three texts (Unicode white space); none when url or key is
// then empty.
std::optional<ConfigArchivio> componi_config_archivio(std::string_view url, std::string_view key,
                                                      std::optional<std::string_view> classe);

std::optional<ConfigArchivio> leggi_archivio_conf(const library::Ambiente& a,
                                                  const library::Percorso& file);

// QUIVEREL_CATALOGO_ARCHIVIO unchanged when set, else the maker's address.
std::string indirizzo_catalogo_archivio(const library::Ambiente& a);

Esito<DalCatalogo> decodifica_dal_catalogo(std::string_view testo);

// GETs a catalogue address; the body text, or none for any failure
// (address, transport, status outside 200-299, unreadable body).
using ScaricaCatalogo = std::function<std::optional<std::string>(const std::string& indirizzo)>;

std::optional<ConfigArchivio> destinazione_archivio(const library::Ambiente& a,
                                                    const library::Percorso& cartella,
                                                    const ScaricaCatalogo& scarica);

// The upload accepts only an address that begins with "https://".
bool indirizzo_https(std::string_view url);

}  // namespace ql::online
