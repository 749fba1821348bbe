#include "sessions/scheda.h"

#include <algorithm>

#include "device/finder.h"
#include "sessions/registro_file.h"
#include "sessions/unita.h"
#include "working/presenza.h"

namespace ql::sessions {

app::OrigineBanco origine_del_banco(app::Stato& stato) { return *stato.origine_strumento.blocca(); }

std::string nome_della_scheda(const Servizi& servizi, std::string_view uid) {
  const std::vector<Unita> units =
      leggi_registro_unita(*servizi.ambiente, cartella_libreria(servizi));
  for (const Unita& u : units) {
    if (u.nome.empty()) continue;
    if (std::find(u.uid.begin(), u.uid.end(), uid) != u.uid.end()) return u.nome;
  }
  return std::string(kNomeSchedaPredefinito);
}

std::string testo_altra_scheda(const Servizi& servizi, std::string_view banco,
                               std::string_view cavo, std::string_view che_cosa) {
  const std::string suo = "\u201c" + nome_della_scheda(servizi, banco) + "\u201d";
  const std::string altro = "\u201c" + nome_della_scheda(servizi, cavo) + "\u201d";
  return std::string(che_cosa) + " the Programs of " + suo + "; the Quiverel on the cable is " +
         altro + ". Plug " + suo + " back in to write them, or read this one. Nothing was written.";
}

Result<void, std::string> scheda_sul_cavo(const Servizi& servizi, const std::string& uid,
                                          std::string_view che_cosa) {
  auto porte = device::list_instrument_ports(servizi.porte);
  if (!porte.ok() || porte->empty()) return {};
  const std::string cavo = working::uid_della_porta(porte->front());
  if (cavo != uid) return fail(testo_altra_scheda(servizi, uid, cavo, che_cosa));
  return {};
}

Result<void, std::string> link_sulla_scheda(const Servizi& servizi,
                                            const device::InstrumentLink& link,
                                            const std::string& uid) {
  const std::string cavo = working::uid_della_porta(link.candidate());
  if (cavo != uid) return fail(testo_altra_scheda(servizi, uid, cavo));
  return {};
}

}  // namespace ql::sessions
