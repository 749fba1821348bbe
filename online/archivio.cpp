/*
 * Finds where a calibration reading is to be sent and with what key. The sources are tried in
 * order, and the first that gives both an address and a key wins whole: parts of two sources are
 * not mixed. Their texts all pass through one function that trims them and refuses an empty
 * address or key, so a caller need only test for a value. The catalogue is decoded here, but its
 * request goes through the caller's function.
 */
#include "online/archivio.h"

#include <array>

#include "core/text.h"
#include "core/utf8.h"
#include "library/testo.h"
#include "online/indirizzi.h"
#include "working/testo.h"

namespace ql::online {

namespace {

// The flag marks a required field. The order is that of `campi` in decodifica_dal_catalogo, which
// stores each text by its index here: change both together.
constexpr std::array<app::Campo, 3> kCampiDalCatalogo{
    {{"url", true}, {"chiave", false}, {"classe", false}}};

// The value of a variable that is set and valid UTF-8.
std::optional<std::string> variabile(const library::Ambiente& a, const char* nome) {
  auto v = a.variabile(nome);
  if (!v || !core::utf8_valid(*v)) return std::nullopt;
  return v;
}

std::optional<std::string> testo_utf8(const library::Ambiente& a, const library::Percorso& p) {
  auto t = a.disco->leggi(p, kMassimoArchivioConf);
  if (!t.ok() || !core::utf8_valid(*t)) return std::nullopt;
  return std::move(*t);
}

}  // namespace

std::optional<ConfigArchivio> componi_config_archivio(std::string_view url, std::string_view key,
                                                      std::optional<std::string_view> classe) {
  ConfigArchivio c{working::taglia_spazi(url), working::taglia_spazi(key),
                   classe ? working::taglia_spazi(*classe) : std::string()};
  if (c.url.empty() || c.key.empty()) return std::nullopt;
  return c;
}

std::optional<ConfigArchivio> leggi_archivio_conf(const library::Ambiente& a,
                                                  const library::Percorso& file) {
  auto testo = testo_utf8(a, file);
  if (!testo) return std::nullopt;
  // An optional tells a name that is absent from one with an empty value. When a name is repeated,
  // under either spelling, the last line wins.
  std::optional<std::string> url, key, key_file, classe;
  for (std::string_view riga : core::split_lines(*testo)) {
    std::string r = working::taglia_spazi(riga);
    if (r.empty() || r[0] == '#') continue;
    // Only the first '=' splits the line, so a value may hold more of them: "key = ab==" gives the
    // name "key" and the value "ab==".
    auto uguale = r.find('=');
    if (uguale == std::string::npos) continue;
    std::string nome = working::taglia_spazi(std::string_view(r).substr(0, uguale));
    std::string valore = working::taglia_spazi(std::string_view(r).substr(uguale + 1));
    if (nome == "url") {
      url = std::move(valore);
    } else if (nome == "key" || nome == "chiave") {
      key = std::move(valore);
    } else if (nome == "key_file" || nome == "chiave_file") {
      key_file = std::move(valore);
    } else if (nome == "class" || nome == "classe") {
      classe = std::move(valore);
    }
  }
  // Done after the loop, so a key file beats an inline key whatever the order of their lines. If
  // it cannot be read, the whole source gives nothing, even with an inline key present.
  if (key_file) {
    auto contenuto = testo_utf8(a, *key_file);
    if (!contenuto) return std::nullopt;
    key = working::taglia_spazi(*contenuto);
  }
  if (!url || !key) return std::nullopt;
  return componi_config_archivio(*url, *key,
                                 classe ? std::optional<std::string_view>(*classe) : std::nullopt);
}

std::string indirizzo_catalogo_archivio(const library::Ambiente& a) {
  if (auto v = variabile(a, "QUIVEREL_CATALOGO_ARCHIVIO")) return *v;
  return std::string(kServerMaker) + std::string(kPercorsoCatalogoArchivio);
}

Esito<DalCatalogo> decodifica_dal_catalogo(std::string_view testo) {
  return app::leggi_intero_testo<DalCatalogo>(testo, [](app::Sorgente& s) -> Esito<DalCatalogo> {
    DalCatalogo c;
    std::array<std::string*, 3> campi{&c.url, &c.chiave, &c.classe};
    auto r = app::leggi_record(s, kCampiDalCatalogo, "DalCatalogo", false,
                               [&](std::size_t i) -> Esito<> {
                                 auto t = app::leggi_testo(s);
                                 if (!t.ok()) return fail(std::move(t).error());
                                 *campi[i] = std::move(*t);
                                 return {};
                               });
    if (!r.ok()) return fail(std::move(r).error());
    return c;
  });
}

std::optional<ConfigArchivio> destinazione_archivio(const library::Ambiente& a,
                                                    const library::Percorso& cartella,
                                                    const ScaricaCatalogo& scarica) {
  auto url = variabile(a, "QUIVEREL_ARCHIVE_URL");
  auto key = variabile(a, "QUIVEREL_ARCHIVE_KEY");
  // Both are needed: an address alone in the environment is dropped, and the search goes on to the
  // file.
  if (url && key) {
    auto classe = variabile(a, "QUIVEREL_ARCHIVE_CLASS");
    auto c = componi_config_archivio(
        *url, *key, classe ? std::optional<std::string_view>(*classe) : std::nullopt);
    if (c) return c;
  }
  if (auto c = leggi_archivio_conf(a, cartella / kFileArchivioConf)) return c;
  // Reached only when the environment and the file gave nothing, so a complete local setting costs
  // no request.
  auto testo = scarica(indirizzo_catalogo_archivio(a));
  if (!testo) return std::nullopt;
  auto catalogo = decodifica_dal_catalogo(*testo);
  if (!catalogo.ok()) return std::nullopt;
  return componi_config_archivio(catalogo->url, catalogo->chiave, catalogo->classe);
}

bool indirizzo_https(std::string_view url) { return url.starts_with("https://"); }

}  // namespace ql::online
