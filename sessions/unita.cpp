#include "sessions/unita.h"

#include <algorithm>

#include "library/cartella_dati.h"
#include "library/fotografie.h"
#include "library/testo.h"
#include "sessions/registro_file.h"
#include "working/presenza.h"

namespace ql::sessions {

namespace {

struct AmbienteDelMotore {
  library::Ambiente ambiente = library::Ambiente::sistema();
  library::MemoriaNumeri numeri;
};

}  // namespace

Servizi servizi_di_sistema() {
  auto motore = std::make_shared<AmbienteDelMotore>();
  motore->ambiente.numeri = &motore->numeri;
  const library::Ambiente* ambiente = &motore->ambiente;
  return Servizi{ambiente, platform::list_serial_ports, std::move(motore)};
}

std::string uid_in_uso(app::Stato& stato) {
  std::string uid = *stato.uid_scheda.blocca();
  return working::uid_valido(uid) ? uid : std::string();
}

library::Percorso cartella_libreria(const Servizi& servizi) {
  return library::cartella_dati(*servizi.ambiente);
}

Result<library::Libreria, std::string> cartella_unita(app::Stato& stato, const Servizi& servizi) {
  return cartella_unita_di(uid_in_uso(stato), servizi);
}

Result<library::Libreria, std::string> cartella_unita_di(const std::string& uid,
                                                         const Servizi& servizi) {
  if (!working::uid_valido(uid)) return fail(std::string(kLeggiPrima));
  const library::Percorso radice = cartella_libreria(servizi);
  // A registry that could not be read at all may name the board's unit:
  // guessing the board's own folder would file work away from it.
  const LetturaRegistro lettura = leggi_file_registro(*servizi.ambiente, radice);
  if (lettura.errore) return fail(testo_registro_non_letto(radice, *lettura.errore));
  std::string cartella = cartella_della_scheda(lettura.unita, uid);
  return library::Libreria::crea(radice, std::move(cartella), *servizi.ambiente);
}

namespace {

// What stands at `nome` in the library folder, as its listing tells it
// (a link is Altro, never followed); Assente when nothing does.
library::Tipo voce_della_libreria(const library::Ambiente& ambiente,
                                  const library::Percorso& radice, const std::string& nome) {
  auto voci = ambiente.disco->elenca(radice);
  if (!voci.ok()) return library::Tipo::Assente;
  for (const library::VoceCartella& v : *voci) {
    if (v.nome == nome) return v.tipo;
  }
  return library::Tipo::Assente;
}

// What stands at a unit folder's store, as the unit folder's listing tells.
library::Tipo voce_del_negozio(const library::Ambiente& ambiente, const library::Libreria& l) {
  const library::Percorso oggetti = library::cartella_oggetti(l);
  return voce_della_libreria(ambiente, oggetti.parent_path(), oggetti.filename().string());
}

// A unit folder's store is a real folder of its own, as its listing tells.
bool negozio_proprio(const library::Ambiente& ambiente, const library::Libreria& l) {
  return voce_del_negozio(ambiente, l) == library::Tipo::Cartella;
}

// A unit folder of the library: `tipo` is what the library's listing says
// stands at `nome` (a link is never a folder there), its store is no link
// either, and the registry can keep its name unchanged.
bool cartella_di_unita(const library::Ambiente& ambiente, const library::Percorso& radice,
                       const std::string& nome, library::Tipo tipo) {
  if (tipo != library::Tipo::Cartella || !cartella_registrabile(nome)) return false;
  auto l = library::Libreria::crea(radice, nome, ambiente);
  return l.ok() && negozio_proprio(ambiente, *l);
}

// Joining is refused unless the folder is one the page was offered: a unit
// of the registry whose folder is a real folder of the library (or not made
// yet), or a unit folder of the library's own listing.
Result<void, std::string> unibile(const library::Ambiente& ambiente,
                                  const library::Percorso& radice, const std::vector<Unita>& units,
                                  const std::string& cartella) {
  const std::string nessuna = "no such instrument in the index";
  if (!cartella_registrabile(cartella)) return fail(nessuna);
  const bool registrata = std::any_of(units.begin(), units.end(),
                                      [&](const Unita& u) { return u.cartella == cartella; });
  const library::Tipo t = voce_della_libreria(ambiente, radice, cartella);
  if (!registrata) {
    if (!cartella_di_unita(ambiente, radice, cartella, t)) return fail(nessuna);
    return {};
  }
  library::Tipo negozio = library::Tipo::Assente;
  if (t == library::Tipo::Cartella) {
    auto l = library::Libreria::crea(radice, cartella, ambiente);
    if (!l.ok()) return fail(nessuna);
    negozio = voce_del_negozio(ambiente, *l);
  }
  const auto propria = [](library::Tipo x) {
    return x == library::Tipo::Assente || x == library::Tipo::Cartella;
  };
  if (!propria(t) || !propria(negozio)) {
    return fail("\u201C" + cartella +
                "\u201D in the library folder is not a folder of its own (a link, or a file), so "
                "this instrument's history cannot be kept there. Nothing was changed.");
  }
  return {};
}

}  // namespace

std::vector<CartellaUnita> cartelle_unita(const library::Ambiente& ambiente,
                                          const library::Percorso& radice) {
  std::vector<CartellaUnita> fuori;
  auto voci = ambiente.disco->elenca(radice);
  if (!voci.ok()) return fuori;
  for (const library::VoceCartella& v : *voci) {
    if (!cartella_di_unita(ambiente, radice, v.nome, v.tipo)) continue;
    auto l = library::Libreria::crea(radice, v.nome, ambiente);
    const library::ElencoFotografie copie = library::elenca_tutte_le_fotografie(*l);
    CartellaUnita c{v.nome, copie.leggibili.size() + copie.danneggiate.size(), std::nullopt};
    if (!copie.leggibili.empty()) {
      c.ultima =
          library::quando_fotografia(copie.leggibili.front(), library::tempi_delle_copie(copie));
    }
    fuori.push_back(std::move(c));
  }
  std::sort(fuori.begin(), fuori.end(),
            [](const CartellaUnita& a, const CartellaUnita& b) { return a.cartella < b.cartella; });
  return fuori;
}

Result<std::optional<StatoUnita>, std::string> unita_stato(app::Stato& stato,
                                                           const Servizi& servizi) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return std::optional<StatoUnita>();
  const library::Ambiente& ambiente = *servizi.ambiente;
  const library::Percorso radice = cartella_libreria(servizi);
  const LetturaRegistro lettura = leggi_file_registro(ambiente, radice);
  if (lettura.errore) return fail(testo_registro_non_letto(radice, *lettura.errore));
  StatoUnita s = stato_unita(lettura.unita, uid);
  if (s.unita || !lettura.unita.empty()) return std::optional<StatoUnita>(std::move(s));
  // The board's unit may be in the registry that could not be read (or in
  // one set aside earlier): the page asks which of the library's units it
  // is, rather than silently starting a new one. Nothing is moved here.
  if (lettura.illeggibile) {
    s.registro_illeggibile = library::testo_percorso(percorso_registro(radice));
    s.perche = lettura.illeggibile;
  } else if (auto da_parte = registro_messo_da_parte(ambiente, radice)) {
    s.registro_illeggibile = library::testo_percorso(*da_parte);
  } else {
    return std::optional<StatoUnita>(std::move(s));
  }
  s.cartelle = cartelle_unita(ambiente, radice);
  return std::optional<StatoUnita>(std::move(s));
}

Result<StatoUnita, std::string> unita_registra(app::Stato& stato, const Servizi& servizi,
                                               const std::string& nome, const std::string& seriale,
                                               const std::optional<std::string>& unisci_a) {
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return fail(std::string("no instrument connected"));
  const library::Ambiente& ambiente = *servizi.ambiente;
  const library::Percorso radice = cartella_libreria(servizi);
  LetturaRegistro lettura = leggi_file_registro(ambiente, radice);
  if (lettura.errore) return fail(testo_registro_non_letto(radice, *lettura.errore));
  std::vector<Unita> units = lettura.unita;
  if (unisci_a) {
    QL_TRY(unibile(ambiente, radice, units, *unisci_a));
    // A unit folder the registry does not name (its registry was lost) is
    // joined as a unit of its own.
    if (std::none_of(units.begin(), units.end(),
                     [&](const Unita& u) { return u.cartella == *unisci_a; })) {
      units.push_back(Unita{*unisci_a, {}, {}, {}});
    }
  }
  QL_TRY(applica_registrazione(units, uid, nome, seriale, unisci_a));
  QL_TRY(scrivi_registro_unita(ambiente, radice, lettura, units));
  return stato_unita(leggi_registro_unita(ambiente, radice), uid);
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
  j["proposto"] = s.proposto;
  j["registro_illeggibile"] = s.registro_illeggibile
                                  ? nlohmann::ordered_json(*s.registro_illeggibile)
                                  : nlohmann::ordered_json(nullptr);
  j["perche"] = s.perche ? nlohmann::ordered_json(*s.perche) : nlohmann::ordered_json(nullptr);
  j["cartelle"] = nlohmann::ordered_json::array();
  for (const CartellaUnita& c : s.cartelle) j["cartelle"].push_back(c);
}

}  // namespace ql::sessions
