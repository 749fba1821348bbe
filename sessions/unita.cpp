#include "sessions/unita.h"

#include <algorithm>

#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/testo.h"
#include "sessions/registro_file.h"
#include "working/presenza.h"

namespace ql::sessions {

Servizi servizi_di_sistema() {
  return Servizi{&library::Ambiente::sistema(), platform::list_serial_ports};
}

std::string uid_in_uso(app::Stato& stato) {
  std::string uid = *stato.uid_scheda.blocca();
  return working::uid_valido(uid) ? uid : std::string();
}

library::Percorso cartella_libreria(const Servizi& servizi) {
  return library::cartella_dati(*servizi.ambiente);
}

Result<library::Libreria, std::string> cartella_unita(app::Stato& stato, const Servizi& servizi) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return fail(std::string(kLeggiPrima));
  const library::Percorso radice = cartella_libreria(servizi);
  std::string cartella =
      cartella_della_scheda(leggi_registro_unita(*servizi.ambiente, radice), uid);
  return library::Libreria::crea(radice, std::move(cartella), *servizi.ambiente);
}

std::vector<CartellaUnita> cartelle_unita(const library::Ambiente& ambiente,
                                          const library::Percorso& radice) {
  std::vector<CartellaUnita> fuori;
  auto voci = ambiente.disco->elenca(radice);
  if (!voci.ok()) return fuori;
  for (const library::VoceCartella& v : *voci) {
    if (v.tipo != library::Tipo::Cartella) continue;
    auto l = library::Libreria::crea(radice, v.nome, ambiente);
    if (!l.ok() || ambiente.disco->tipo(library::cartella_oggetti(*l)) != library::Tipo::Cartella) {
      continue;
    }
    const library::ElencoFotografie copie = library::elenca_tutte_le_fotografie(*l);
    CartellaUnita c{v.nome, copie.leggibili.size() + copie.danneggiate.size(), std::nullopt};
    if (!copie.leggibili.empty()) c.ultima = library::quando_fotografia(copie.leggibili.front());
    fuori.push_back(std::move(c));
  }
  std::sort(fuori.begin(), fuori.end(),
            [](const CartellaUnita& a, const CartellaUnita& b) { return a.cartella < b.cartella; });
  return fuori;
}

std::optional<StatoUnita> unita_stato(app::Stato& stato, const Servizi& servizi) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return std::nullopt;
  const library::Ambiente& ambiente = *servizi.ambiente;
  const library::Percorso radice = cartella_libreria(servizi);
  const LetturaRegistro lettura = leggi_file_registro(ambiente, radice);
  StatoUnita s = stato_unita(lettura.unita, uid);
  if (s.unita || !lettura.unita.empty()) return s;
  // The board's unit may be in the registry that could not be read: the
  // page asks which of the library's units it is, rather than silently
  // starting a new one.
  std::optional<library::Percorso> da_parte;
  if (lettura.illeggibile) {
    auto messo = metti_da_parte_registro(ambiente, radice);
    da_parte = messo.ok() ? *messo : radice / std::string(kRegistroFile);
  } else {
    da_parte = registro_messo_da_parte(ambiente, radice);
  }
  if (!da_parte) return s;
  s.registro_illeggibile = library::testo_percorso(*da_parte);
  s.cartelle = cartelle_unita(ambiente, radice);
  return s;
}

Result<StatoUnita, std::string> unita_registra(app::Stato& stato, const Servizi& servizi,
                                               const std::string& nome, const std::string& seriale,
                                               const std::optional<std::string>& unisci_a) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return fail(std::string("no instrument connected"));
  const library::Percorso radice = cartella_libreria(servizi);
  LetturaRegistro lettura = leggi_file_registro(*servizi.ambiente, radice);
  std::vector<Unita> units = lettura.unita;
  // A unit folder the registry does not name (its registry was lost) is
  // joined as a unit of its own.
  if (unisci_a && std::none_of(units.begin(), units.end(),
                               [&](const Unita& u) { return u.cartella == *unisci_a; })) {
    auto l = library::Libreria::crea(radice, *unisci_a, *servizi.ambiente);
    if (l.ok() &&
        servizi.ambiente->disco->tipo(library::cartella_oggetti(*l)) == library::Tipo::Cartella) {
      units.push_back(Unita{*unisci_a, {}, {}, {}});
    }
  }
  QL_TRY(applica_registrazione(units, uid, nome, seriale, unisci_a));
  QL_TRY(scrivi_registro_unita(*servizi.ambiente, radice, lettura, units));
  return stato_unita(leggi_registro_unita(*servizi.ambiente, radice), uid);
}

void to_json(nlohmann::ordered_json& j, const Unita& u) {
  j = nlohmann::ordered_json::object();
  j["cartella"] = u.cartella;
  j["nome"] = u.nome;
  j["seriale"] = u.seriale;
  j["uid"] = u.uid;
}

void to_json(nlohmann::ordered_json& j, const CartellaUnita& c) {
  j = nlohmann::ordered_json::object();
  j["cartella"] = c.cartella;
  j["copie"] = c.copie;
  j["ultima"] = c.ultima ? nlohmann::ordered_json(*c.ultima) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& j, const StatoUnita& s) {
  j = nlohmann::ordered_json::object();
  j["uid"] = s.uid;
  j["unita"] = s.unita ? nlohmann::ordered_json(*s.unita) : nlohmann::ordered_json(nullptr);
  j["altre"] = s.altre;
  j["registro_illeggibile"] = s.registro_illeggibile
                                  ? nlohmann::ordered_json(*s.registro_illeggibile)
                                  : nlohmann::ordered_json(nullptr);
  j["cartelle"] = nlohmann::ordered_json::array();
  for (const CartellaUnita& c : s.cartelle) j["cartelle"].push_back(c);
}

}  // namespace ql::sessions
