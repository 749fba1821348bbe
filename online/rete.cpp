/*
 * Carries the online commands' requests to the platform's HTTPS client and brings the answers
 * back. Each request is copied field by field into the client's own, sent once, and its answer or
 * error turned into this namespace's structs, while the wording of failures and statuses is left
 * to the platform's functions.
 */
#include "online/rete.h"

#include "platform/https/https_client.h"

namespace ql::online {

std::string testo_stato(std::uint16_t stato) { return platform::status_text(stato); }

std::string testo_scaricamento_fallito(const NomeScaricamento& nome, const ErroreHttp& e) {
  return platform::download_failure_text(nome, e.nel_corpo, e.troppo_lungo, e.stato, e.text(),
                                         e.interrotto);
}

std::string testo_stato_rifiutato(const NomeScaricamento& nome, std::uint16_t stato) {
  return platform::refused_status_text(nome, stato);
}

// The client's response type is filled only to borrow its decoding; `r` is const, so the body is
// copied.
std::string corpo_come_testo(const RispostaHttp& r) {
  platform::HttpsResponse h;
  h.content_type = r.tipo_contenuto;
  h.body = r.corpo;
  return h.text();
}

Rete rete_https() {
  return [](const RichiestaHttp& r) -> Result<RispostaHttp, ErroreHttp> {
    platform::HttpsRequest q;
    // Only the exact text "POST" posts: an empty or lower-case method goes out as GET.
    q.method = r.metodo == "POST" ? platform::HttpsRequest::Method::kPost
                                  : platform::HttpsRequest::Method::kGet;
    q.url = r.indirizzo;
    q.headers = r.intestazioni;
    q.json_body = r.corpo;
    q.timeout = r.limite;
    q.body_limit = static_cast<std::size_t>(r.massimo_corpo);
    q.follow_redirects = r.segui_reindirizzi;
    auto risposta = platform::https_send(q);
    if (!risposta.ok()) {
      const auto& e = risposta.error();
      // Stays empty unless the client reports a cut, so other failures carry no byte counts.
      std::optional<platform::CutShort> interrotto;
      if (e.cut) {
        interrotto = platform::CutShort{e.received, e.expected,
                                        e.kind == platform::HttpsError::Kind::kTimedOut, r.limite};
      }
      return fail(ErroreHttp{e.in_body(), e.kind == platform::HttpsError::Kind::kTooLarge,
                             static_cast<std::uint16_t>(e.status), e.text(), interrotto});
    }
    return RispostaHttp{static_cast<std::uint16_t>(risposta->status), std::move(risposta->body),
                        std::move(risposta->content_type)};
  };
}

}  // namespace ql::online
