#include "sessions/scheda.h"

#include <algorithm>

#include "device/finder.h"
#include "sessions/registro_file.h"
#include "sessions/unita.h"
#include "working/presenza.h"

namespace ql::sessions {

app::OrigineBanco origine_del_banco(app::Stato& stato) { return *stato.origine_strumento.blocca(); }

namespace {

std::vector<Unita> unita_note(const Servizi& servizi) {
  return leggi_registro_unita(*servizi.ambiente, cartella_libreria(servizi));
}

bool della_scheda(const Unita& u, std::string_view uid) {
  return std::find(u.uid.begin(), u.uid.end(), uid) != u.uid.end();
}

std::string nome_in(const std::vector<Unita>& units, std::string_view uid) {
  for (const Unita& u : units) {
    if (!u.nome.empty() && della_scheda(u, uid)) return u.nome;
  }
  return std::string(kNomeSchedaPredefinito);
}

// Whether a unit that does not hold the board `uid` goes by `nome`.
bool nome_di_altri(const std::vector<Unita>& units, std::string_view uid, const std::string& nome) {
  return std::any_of(units.begin(), units.end(), [&](const Unita& u) {
    return !della_scheda(u, uid) && nome_mostrato(u) == nome;
  });
}

// The last `n` characters of `uid`, all of it when shorter.
std::string_view fine(std::string_view uid, std::size_t n) {
  return uid.substr(uid.size() - std::min(n, uid.size()));
}

// The board's quoted name, followed by the last `n` characters of its
// serial when `omonima`. A board that reports no serial has none to show.
std::string citata(const std::string& nome, std::string_view uid, bool omonima, std::size_t n) {
  std::string out = "\u201c" + nome + "\u201d";
  if (!omonima || uid.empty()) return out;
  const std::string_view f = fine(uid, n);
  return out + " (" + (f.size() < uid.size() ? "\u2026" : "") + std::string(f) + ")";
}

}  // namespace

std::string nome_della_scheda(const Servizi& servizi, std::string_view uid) {
  return nome_in(unita_note(servizi), uid);
}

std::pair<std::string, std::string> schede_citate(const Servizi& servizi, std::string_view uno,
                                                  std::string_view altro) {
  const std::vector<Unita> units = unita_note(servizi);
  const std::string nome_uno = nome_in(units, uno);
  const std::string nome_altro = nome_in(units, altro);
  const bool stesso = nome_uno == nome_altro;
  // Two boards of one name are told apart by as much of their serials'
  // ends as it takes.
  std::size_t n = kFinaleSeriale;
  while (stesso && fine(uno, n) == fine(altro, n) && n < std::max(uno.size(), altro.size())) ++n;
  return {citata(nome_uno, uno, stesso || nome_di_altri(units, uno, nome_uno), n),
          citata(nome_altro, altro, stesso || nome_di_altri(units, altro, nome_altro), n)};
}

std::string testo_altra_scheda(const Servizi& servizi, std::string_view banco,
                               std::string_view cavo, std::string_view che_cosa) {
  const auto [suo, altro] = schede_citate(servizi, banco, cavo);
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
