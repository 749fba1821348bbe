/*
 * Sends one stored calibration reading to the archive. The reading is checked against its own
 * name, the instrument's serial and the destination are looked up, and a JSON document is posted.
 * When the record beside the readings names this same reading, the document goes without the data,
 * and the archive may ask once for the full one. The outcome has two levels: a result marked not
 * sent when something needed is lacking, and an error when the destination is unusable or the
 * archive gives no proof of receipt.
 */
#include "online/invio.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/text.h"
#include "core/utf8.h"
#include "firmware/curve.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "library/tempo.h"
#include "online/archivio.h"
#include "sessions/registro_file.h"
#include "sessions/unita.h"
#include "working/testo.h"

namespace ql::online {

namespace {

using namespace std::chrono_literals;

// The one field is optional: an answer without it is still decoded.
constexpr std::array<app::Campo, 1> kCampiRisposta{{{"serve_dati", false}}};
constexpr std::string_view kNonInLibreria = "that calibration reading is not in the library";
constexpr std::string_view kLetturaGuasta =
    "that calibration reading is damaged in the library: its size or its fingerprint does not "
    "match its name, so it was not sent";
constexpr std::string_view kSenzaSeriale = "no serial number is recorded for this instrument";
constexpr std::string_view kSenzaIndirizzo = "no archive address is configured";
constexpr std::string_view kSoloHttps = "the archive address must be https";
// The page says "calibration not sent" before every failure of its own: the
// engine's texts say only why.
constexpr std::string_view kNonRaggiunto = "the archive could not be reached: ";
// Applied to each request, so a light send followed by a full one can take twice this.
constexpr auto kLimiteInvio = 60s;
constexpr auto kLimiteCatalogo = 15s;
// 1 MiB, for the archive's answer and for the catalogue alike; the error for a longer answer
// prints it as 1048576.
constexpr std::uint64_t kMassimoRisposta = 1u << 20;

std::string citato(std::string_view t) {
  // Bytes that are not valid UTF-8 become the replacement character; with the library's default
  // handler, dump would throw on them.
  return nlohmann::json(std::string(t))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The shortest text that reads back as the same float; whole numbers keep
// a ".0" so the value reads as a decimal.
std::string testo_float(float f) {
  // JSON has no infinity or NaN, so these become null. Otherwise 3 gives "3.0", 1.5 stays "1.5",
  // and a text with an exponent is left as it is. to_chars ignores the locale, so the decimal sign
  // is a point everywhere.
  if (!std::isfinite(f)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// A request header cannot carry a line break (it would end the header).
bool valore_intestazione(std::string_view t) {
  // The length 3 is given because the set holds a NUL, at which a plain literal would be cut
  // short.
  return t.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// For a send that could not start: the caller gets a normal result with the reason in it, not an
// error.
EsitoInvio non_mandato(std::string_view perche) {
  return EsitoInvio{false, std::string(perche), false};
}

}  // namespace

nlohmann::ordered_json in_json(const EsitoInvio& e) {
  nlohmann::ordered_json j;
  j["mandato"] = e.mandato;
  j["perche"] = e.perche;
  j["leggero"] = e.leggero;
  return j;
}

Esito<RispostaArchivio> decodifica_risposta(std::string_view testo) {
  return app::leggi_intero_testo<RispostaArchivio>(
      testo, [](app::Sorgente& s) -> Esito<RispostaArchivio> {
        RispostaArchivio r;
        auto esito =
            app::leggi_record(s, kCampiRisposta, "Risposta", false, [&](std::size_t) -> Esito<> {
              auto b = app::leggi_booleano(s);
              if (!b.ok()) return fail(std::move(b).error());
              r.serve_dati = *b;
              return {};
            });
        if (!esito.ok()) return fail(std::move(esito).error());
        return r;
      });
}

std::string codifica_base64(std::string_view byte) {
  static constexpr char kAlfabeto[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes begun: 3 bytes take 4 characters, 4 bytes take 8.
  out.reserve((byte.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto b = [&](std::size_t k) {
    // Through unsigned char first: where char is signed, a byte above 127 would otherwise fill the
    // upper bits and spoil its neighbours.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(byte[k]));
  };
  for (; i + 3 <= byte.size(); i += 3) {
    std::uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    out += kAlfabeto[v >> 18 & 63];
    out += kAlfabeto[v >> 12 & 63];
    out += kAlfabeto[v >> 6 & 63];
    out += kAlfabeto[v & 63];
  }
  // One byte left gives two characters and "==": 'M' is 0x4D, whose six-bit groups are 19 and 16,
  // so "TQ==". Two bytes left give three characters and one '='.
  if (byte.size() - i == 1) {
    std::uint32_t v = b(i) << 16;
    out += kAlfabeto[v >> 18 & 63];
    out += kAlfabeto[v >> 12 & 63];
    out += "==";
  } else if (byte.size() - i == 2) {
    std::uint32_t v = b(i) << 16 | b(i + 1) << 8;
    out += kAlfabeto[v >> 18 & 63];
    out += kAlfabeto[v >> 12 & 63];
    out += kAlfabeto[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// Builds the JSON by hand, with free text going through citato and the duration through
// testo_float. The counts and "completa" are fixed text, so this suits only a whole reading;
// invia_all_archivio checks size and fingerprint before calling it.
std::string documento_curve(const Documento& d) {
  std::string out = "{\"versione_formato\":2";
  out += ",\"invio_id\":" + citato(d.invio_id);
  out += ",\"seriale\":" + citato(d.seriale);
  out += ",\"letto_il\":" + citato(d.letto_il);
  out += ",\"programma\":{\"nome\":\"quiverel-librarian\",\"versione\":" +
         citato(d.versione_programma) + ",\"modo\":\"cliente\"}";
  out += ",\"strumento\":{\"dimensione_programma\":1276}";
  out += ",\"lettura\":{\"punti_attesi\":1920,\"punti_mancanti\":0,\"durata_s\":" +
         testo_float(d.durata) + ",\"completa\":true}";
  out += ",\"curve\":{\"formato\":\"calib-8x6x40x6f32-le\",\"byte\":" + std::to_string(d.byte) +
         ",\"sha256\":" + citato(d.sha256);
  // Left out in a light send, where size and fingerprint still say which reading is meant. The
  // base64 alphabet needs no JSON escaping, so the text goes in directly.
  if (d.dati_base64) out += ",\"dati_base64\":\"" + *d.dati_base64 + "\"";
  out += "}}";
  return out;
}

// The same serial, second and fingerprint give the same identifier, so two sends differ only if
// their seconds do. The first 32 hex digits of the hash are kept, that is 128 bits.
std::string identificativo_invio(std::string_view seriale, std::int64_t secondi,
                                 std::string_view impronta) {
  std::string testo =
      std::string(seriale) + "|" + std::to_string(secondi) + "|" + std::string(impronta);
  return library::impronta_esadecimale(library::impronta_di(testo)).substr(0, 32);
}

Result<EsitoInvio, std::string> invia_all_archivio(app::Stato& stato, const std::string& versione,
                                                   const std::string& impronta, float durata,
                                                   const sessions::Servizi& servizi,
                                                   const Rete& rete) {
  const library::Ambiente& a = *servizi.ambiente;
  // The fingerprint names a file: only the 64 digits a reading is named by
  // can lead to one, so no text from the page reaches another path.
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!firmware::nome_lettura_valido(impronta) || !unita.ok()) return non_mandato(kNonInLibreria);
  const library::Percorso curve = library::percorso_unita(*unita) / firmware::kCartellaCurve;
  auto lettura =
      a.disco->leggi(firmware::file_della_lettura(*unita, impronta), firmware::kDimensioneLettura);
  if (!lettura.ok()) return non_mandato(kNonInLibreria);
  // The document gives `impronta` as the hash of the data, so the bytes must really match it
  // before anything is sent.
  if (lettura->size() != firmware::kDimensioneLettura ||
      library::impronta_esadecimale(library::impronta_di(*lettura)) != impronta) {
    return non_mandato(kLetturaGuasta);
  }

  const std::string uid = sessions::uid_in_uso(stato);
  const library::Percorso libreria = sessions::cartella_libreria(servizi);
  std::string seriale;
  // The first unit that lists the uid in use decides. If none does, the serial stays empty and the
  // send stops below, as it does for one of white space alone.
  for (const auto& u : sessions::leggi_registro_unita(a, libreria)) {
    if (std::find(u.uid.begin(), u.uid.end(), uid) != u.uid.end()) {
      seriale = u.seriale;
      break;
    }
  }
  if (working::taglia_spazi(seriale).empty()) return non_mandato(kSenzaSeriale);

  // Every failure of the catalogue request becomes "no text", so it ends as a missing address, not
  // as an error of its own. Capturing `rete` by reference is enough, since the lookup finishes
  // within this call.
  auto destinazione =
      destinazione_archivio(a, library::percorso_unita(*unita),
                            [&rete](const std::string& indirizzo) -> std::optional<std::string> {
                              RichiestaHttp r;
                              r.indirizzo = indirizzo;
                              r.limite = kLimiteCatalogo;
                              r.massimo_corpo = kMassimoRisposta;
                              auto risposta = rete(r);
                              if (!risposta.ok() || !stato_riuscito(risposta->stato)) {
                                return std::nullopt;
                              }
                              return corpo_come_testo(*risposta);
                            });
  if (!destinazione) return non_mandato(kSenzaIndirizzo);
  // The lookup does not check the scheme, so this test covers the addresses of all three sources,
  // and it comes before the key is put into a request.
  if (!indirizzo_https(destinazione->url)) return fail(std::string(kSoloHttps));
  // Trimming took breaks from the ends only; one in the middle of a value is still there.
  if (!valore_intestazione(destinazione->key) || !valore_intestazione(destinazione->classe)) {
    return fail(std::string(
        "the archive key or sender class holds a line break, which a request header cannot carry"));
  }

  const library::Percorso inviata = curve / kFileInviata;
  bool leggero = false;
  // Light only when the record names this very reading. A record that is missing, unreadable or
  // about another reading leads to a full send.
  if (auto t = a.disco->leggi(inviata, kMassimoInviata); t.ok() && core::utf8_valid(*t)) {
    leggero = working::taglia_spazi(*t) == impronta;
  }

  std::int64_t secondi_prima = 0;
  // At most two rounds: the second happens only after a light send that the archive answered by
  // asking for the data.
  for (int tentativo = 0;; ++tentativo) {
    // A resend must carry an identifier of its own, even within one second.
    std::int64_t secondi = library::secondi_adesso(a);
    // If the first try used second 1000 and the clock still says 1000, or has gone back, the
    // resend uses 1001.
    if (tentativo > 0 && secondi <= secondi_prima) secondi = secondi_prima + 1;
    secondi_prima = secondi;

    Documento d;
    d.invio_id = identificativo_invio(seriale, secondi, impronta);
    d.seriale = seriale;
    d.letto_il = library::timbro_iso(secondi);
    d.versione_programma = versione;
    d.durata = durata;
    d.byte = lettura->size();
    d.sha256 = impronta;
    if (!leggero) d.dati_base64 = codifica_base64(*lettura);

    RichiestaHttp r;
    r.metodo = "POST";
    r.indirizzo = destinazione->url;
    r.intestazioni.emplace_back("X-API-Key", destinazione->key);
    if (!destinazione->classe.empty())
      r.intestazioni.emplace_back("X-Sender-Class", destinazione->classe);
    r.corpo = documento_curve(d);
    r.limite = kLimiteInvio;
    // A redirect is not followed: its status is outside the successful range and is reported as a
    // refusal, and the key goes only to the configured address.
    r.segui_reindirizzi = false;
    r.massimo_corpo = kMassimoRisposta;

    auto risposta = rete(r);
    // Only a failure before the body means the archive was not reached. If the body broke off, the
    // status is already known and is judged below.
    if (!risposta.ok() && !risposta.error().nel_corpo)
      return fail(std::string(kNonRaggiunto) + risposta.error().text());
    const std::uint16_t codice = risposta.ok() ? risposta->stato : risposta.error().stato;
    const std::string risposto = "the archive answered " + testo_stato(codice);
    constexpr std::string_view kNessunaProva = ", so there is no proof it arrived";
    // A refusal is a refusal whatever its body says.
    if (!stato_riuscito(codice)) return fail(risposto + std::string(kNessunaProva));
    if (!risposta.ok() && risposta.error().troppo_lungo) {
      return fail(risposto + " with an answer longer than the " + std::to_string(kMassimoRisposta) +
                  " bytes allowed" + std::string(kNessunaProva));
    }
    if (!risposta.ok()) {
      return fail(risposto + ", but its answer broke off (" + risposta.error().text() + ")" +
                  std::string(kNessunaProva));
    }
    const std::string corpo = corpo_come_testo(*risposta);
    std::string inizio_corpo = working::taglia_spazi(corpo);
    // A successful status alone is no proof, since a page from something in between can carry one
    // too: the body must at least open as a JSON object.
    if (inizio_corpo.empty() || inizio_corpo[0] != '{')
      return fail(risposto + " and not JSON" + std::string(kNessunaProva));
    auto letta = decodifica_risposta(corpo);
    // An object that does not decode counts as asking for nothing, so the send stands.
    bool serve_dati = letta.ok() && letta->serve_dati;
    // Without the test on `leggero`, an archive that asks again after a full send would be sent
    // the same data twice.
    if (serve_dati && tentativo == 0 && leggero) {
      leggero = false;
      continue;
    }
    break;
  }
  // The upload succeeded; without the record the next send is a full one.
  (void)library::scrivi_atomico(a, inviata, impronta);
  // `leggero` tells how the accepted send went: false if the archive had to ask for the data.
  return EsitoInvio{true, "", leggero};
}

}  // namespace ql::online
