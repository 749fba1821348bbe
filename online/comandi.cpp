/*
 * Joins the online services to the program's command table. Each handler keeps its own copy of the
 * dependencies, since it runs after registration has returned, and turns the outcome of the
 * function it calls into JSON or an error text. The two pack functions work in stages, from the
 * request through the status check to decoding or installing, and the first failure ends the
 * command.
 */
#include "online/comandi.h"

#include <memory>

#include "library/testo.h"
#include "online/invio.h"

namespace ql::online {

namespace {

using namespace std::chrono_literals;
using app::Argomenti;
using app::Iniettati;
using app::Risposta;
using Json = nlohmann::ordered_json;

constexpr auto kLimiteCatalogo = 20s;
constexpr auto kLimitePacco = 180s;
// 16 MiB. This bounds the list only; a pack is bounded by the size its own entry gives.
constexpr std::uint64_t kMassimoCatalogo = 16u << 20;
constexpr NomeScaricamento kListaPacchi{
    "the pack list answered ", "The pack list could not be reached: ", "the list is too long"};
constexpr NomeScaricamento kPacco{"the download answered ", "It could not be downloaded: ",
                                  "the pack is longer than the list says"};

Result<Json, std::string> pacchi_disponibili(const DipendenzeOnline& dip) {
  const library::Ambiente& a = *dip.servizi.ambiente;
  RichiestaHttp r;
  r.indirizzo = indirizzo_catalogo_pacchi(a);
  r.limite = kLimiteCatalogo;
  r.massimo_corpo = kMassimoCatalogo;
  auto risposta = dip.rete(r);
  if (!risposta.ok()) return fail(testo_scaricamento_fallito(kListaPacchi, risposta.error()));
  // An answer with an error status still counts as a successful request, so the status is checked
  // before the body is decoded.
  if (!stato_riuscito(risposta->stato))
    return fail(testo_stato_rifiutato(kListaPacchi, risposta->stato));
  auto catalogo = decodifica_catalogo_pacchi(corpo_come_testo(*risposta));
  if (!catalogo.ok()) return fail("the pack list is not shaped as expected: " + catalogo.error());
  auto packs = cartella_pacchi(a);
  if (!packs.ok()) return fail(packs.error());
  Json out = Json::array();
  for (const auto& p : elenca_pacchi(a, catalogo->pacchi, *packs)) out.push_back(in_json(p));
  return out;
}

Result<PaccoScaricato, std::string> pacco_scarica(const DipendenzeOnline& dip,
                                                  InstallazioniInCorso& in_corso,
                                                  const VocePacco& voce) {
  const library::Ambiente& a = *dip.servizi.ambiente;
  if (voce.url.size() < 8 || !voce.url.starts_with("https://")) {
    return fail(std::string("a pack can only be downloaded over https"));
  }
  // The entry comes from the command's argument and its size becomes the body limit below, so it
  // is bounded before any request is made.
  if (voce.byte > kMassimoPacco) return fail(testo_pacco_troppo_grande(voce.byte));
  // Claimed by folder name, so a change of working folder during the
  // download cannot let a second installation of the same pack through.
  const std::string nome = nome_cartella_pacco(voce);
  if (!nome_cartella_usabile(nome)) return fail(testo_nome_inusabile(nome));
  // Kept in a named local until the function returns, so that the claim spans both the download
  // and the installation.
  auto prenotazione = in_corso.prenota(nome);
  if (!prenotazione) return fail(std::string(kPaccoGiaInCorso));
  RichiestaHttp r;
  r.indirizzo = voce.url;
  r.limite = kLimitePacco;
  // The listed size is the limit, so a longer body fails with the third text of kPacco.
  r.massimo_corpo = voce.byte;
  const std::string fermato = "The download of " + voce.nome + " " + voce.versione;
  NomeScaricamento pacco = kPacco;
  pacco.stopped = fermato;
  auto risposta = dip.rete(r);
  if (!risposta.ok()) return fail(testo_scaricamento_fallito(pacco, risposta.error()));
  if (!stato_riuscito(risposta->stato)) return fail(testo_stato_rifiutato(pacco, risposta->stato));
  // Asked for after the download, so the pack goes into the folder in use at that moment, not the
  // one in use when the command began.
  auto packs = cartella_pacchi(a);
  if (!packs.ok()) return fail(packs.error());
  return installa_pacco(a, voce, risposta->corpo, *packs);
}

// An empty `fiducia` is passed on empty, which leaves the compiled-in endpoint and key in force.
DipendenzeAggiornamento per_aggiornamento(const DipendenzeOnline& dip) {
  DipendenzeAggiornamento d;
  d.rete = dip.rete;
  d.fiducia = dip.fiducia;
  d.programma_in_uso = dip.programma_in_uso;
  return d;
}

}  // namespace

// `fiducia` stays empty and `programma_in_uso` keeps its default: only tests replace them.
DipendenzeOnline dipendenze_di_sistema() {
  DipendenzeOnline d;
  d.servizi = sessions::servizi_di_sistema();
  d.rete = rete_https();
  return d;
}

void registra_comandi(app::TabellaComandi& t, DipendenzeOnline dip) {
  // One set of claims, shared by pointer with the handler's copies. A set made inside the handler
  // would be new at each call and could not see a download already under way.
  auto installazioni = std::make_shared<InstallazioniInCorso>();
  const DipendenzeAggiornamento agg = per_aggiornamento(dip);

  t.aggiungi("pacchi_disponibili", app::Tipo::Asincrono, [dip](Argomenti&, Iniettati&) -> Risposta {
    auto r = pacchi_disponibili(dip);
    if (!r.ok()) return fail(std::move(r).error());
    return std::move(*r);
  });
  t.aggiungi("pacco_scarica", app::Tipo::Asincrono,
             [dip, installazioni](Argomenti& a, Iniettati&) -> Risposta {
               ARGOMENTO(voce, a.richiedi_con<VocePacco>("voce", voce_pacco_da_valore));
               auto r = pacco_scarica(dip, *installazioni, voce);
               if (!r.ok()) return fail(std::move(r).error());
               return in_json(*r);
             });
  t.aggiungi("invia_curve", app::Tipo::Asincrono, [dip](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(impronta, a.richiedi<std::string>("improntaCurve"));
    ARGOMENTO(durata, a.richiedi<float>("durata"));
    auto r =
        invia_all_archivio(*i.stato, i.app->versione(), impronta, durata, dip.servizi, dip.rete);
    if (!r.ok()) return fail(std::move(r).error());
    return in_json(*r);
  });
  t.aggiungi("controlla_aggiornamento", app::Tipo::Asincrono,
             [agg](Argomenti&, Iniettati& i) -> Risposta {
               auto r = controlla_aggiornamento(*i.app, agg);
               if (!r.ok()) return fail(std::move(r).error());
               // An empty result is an ordinary answer, not an error: it becomes JSON null, which
               // the caller must tell apart from an object.
               return *r ? in_json(**r) : Json();
             });
  // The installation holds the instrument from its start until the restart,
  // so nothing is sent to the instrument while the program replaces itself.
  t.aggiungi_strumento(
      "installa_aggiornamento", app::Tipo::Asincrono,
      [agg](Argomenti&, Iniettati& i) -> Risposta {
        // A failure leaves the handler here; success has no data to give, so the answer is null.
        QL_TRY(installa_aggiornamento(*i.stato, *i.app, agg));
        return Json();
      },
      [](const std::string& titolare) { return testo_strumento_occupato(titolare); });
}

}  // namespace ql::online
