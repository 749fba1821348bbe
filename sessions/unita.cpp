#include "sessions/unita.h"

#include "library/cartella_dati.h"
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

std::optional<StatoUnita> unita_stato(app::Stato& stato, const Servizi& servizi) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return std::nullopt;
  return stato_unita(leggi_registro_unita(*servizi.ambiente, cartella_libreria(servizi)), uid);
}

Result<StatoUnita, std::string> unita_registra(app::Stato& stato, const Servizi& servizi,
                                               const std::string& nome, const std::string& seriale,
                                               const std::optional<std::string>& unisci_a) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return fail(std::string("no instrument connected"));
  const library::Percorso radice = cartella_libreria(servizi);
  LetturaRegistro lettura = leggi_file_registro(*servizi.ambiente, radice);
  std::vector<Unita> units = lettura.unita;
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

void to_json(nlohmann::ordered_json& j, const StatoUnita& s) {
  j = nlohmann::ordered_json::object();
  j["uid"] = s.uid;
  j["unita"] = s.unita ? nlohmann::ordered_json(*s.unita) : nlohmann::ordered_json(nullptr);
  j["altre"] = s.altre;
}

}  // namespace ql::sessions
