/*
 * Asks a configured server for a newer release, downloads its package, checks the package's
 * signature and signed version, swaps the program's folder and restarts. Checking and installing
 * share the same first steps: `costruisci` settles the endpoint and key, and `chiedi` fetches the
 * release document and drops one that is not newer. Installing asks again instead of reusing an
 * earlier check's answer, and runs with two flags raised for its whole length. Nothing on disk is
 * replaced before both the signature and the signed version have been accepted. The rest is strict
 * parsing of versions, dates and the release JSON, and the texts for refusals.
 */
#include "online/aggiornamenti.h"

#include <array>
#include <charconv>
#include <new>

#include "app/bandiera.h"
#include "library/ambiente.h"
#include "online/firma.h"
#include "online/pacchetto.h"

namespace ql::online {

namespace {

using namespace std::chrono_literals;

// The order counts: `decodifica_rilascio` picks the destination by position, 0 for version up to 3
// for platforms, so a field moved here must move there too.
constexpr std::array<app::Campo, 4> kCampiRilascio{
    {{"version", true}, {"notes", false}, {"pub_date", false}, {"platforms", true}}};
// `leggi_piattaforma` stores position 0 as the url and the other one as the signature.
constexpr std::array<app::Campo, 2> kCampiPiattaforma{{{"url", true}, {"signature", true}}};
constexpr auto kLimiteControllo = 30s;
constexpr auto kLimitePacchetto = 600s;
// 1 MiB for the release document; the package below may reach 512 MiB. Both are handed to the
// network call as the largest body to accept.
constexpr std::uint64_t kMassimoDocumento = 1u << 20;
constexpr std::uint64_t kMassimoPacchetto = 512ull << 20;
constexpr NomeScaricamento kServerAggiornamenti{
    "the update server answered ",
    "the update server could not be reached: ", "its answer is longer than a release can be"};
// Holds only what is the same for every package; `installa` adds the text naming the version to a
// copy.
constexpr NomeScaricamento kPacchetto{"Download request failed with status: ",
                                      "the update could not be downloaded: "};

// An empty `pre` means a finished release, which `confronta_pre` ranks above any pre-release of
// the same three numbers.
struct Versione {
  std::array<std::uint64_t, 3> numeri{};
  std::vector<std::string> pre;
};

// Accepts plain decimal digits only: "0" and "10" pass, while "", "01", "-1", "1a" and a value
// beyond 64 bits give none. `confronta_pre` also relies on none to tell a word from a number.
std::optional<std::uint64_t> numero(std::string_view t) {
  if (t.empty() || (t.size() > 1 && t[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece;
// callers must reject those themselves. The pieces are views into the caller's text.
std::vector<std::string_view> dividi(std::string_view t, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto p = t.find(sep);
    out.push_back(t.substr(0, p));
    // Must return before the prefix is removed: npos + 1 wraps to 0, nothing would be cut and the
    // loop would never end.
    if (p == std::string_view::npos) return out;
    t.remove_prefix(p + 1);
  }
}

// "1.2.0-rc.1+b7" becomes the numbers 1, 2, 0 and the pre-release parts "rc" and "1". The build
// part is cut first because it may itself contain a hyphen: "1.0.0+a-b" is not a pre-release.
std::optional<Versione> leggi_versione(std::string_view t) {
  t = t.substr(0, t.find('+'));  // build metadata plays no part
  Versione v;
  auto trattino = t.find('-');
  if (trattino != std::string_view::npos) {
    for (auto p : dividi(t.substr(trattino + 1), '.')) {
      // Refuses "1.0.0-" and "1.0.0-a..b", where a part between separators is empty.
      if (p.empty()) return std::nullopt;
      v.pre.emplace_back(p);
    }
    t = t.substr(0, trattino);
  }
  auto parti = dividi(t, '.');
  if (parti.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = numero(parti[i]);
    if (!n) return std::nullopt;
    v.numeri[i] = *n;
  }
  return v;
}

// Negative, zero or positive as `a` ranks below, level with or above `b`. The first differing part
// decides; the caller has already found the three numbers equal.
int confronta_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // With one list empty, that side is the finished release and wins: nothing against "rc" gives 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto na = numero(a[i]), nb = numero(b[i]);
    if (na && nb) {
      // Compared by value, so 2 comes before 10; as text "10" would come first.
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      // A number ranks below a word, so "1" comes before "alpha".
      return na ? -1 : 1;
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  // All shared parts are equal, so the longer list ranks higher: "rc" comes before "rc.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads exactly `n` digits starting at `da`; -1 stands for a text that is too short or any other
// character there, signs included. Callers ask for two or four digits, which cannot overflow an
// int.
int cifre(std::string_view t, std::size_t da, std::size_t n) {
  if (da + n > t.size()) return -1;
  int v = 0;
  for (std::size_t i = da; i < da + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

std::string due(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

Esito<PacchettoRilascio> leggi_piattaforma(app::Sorgente& s) {
  PacchettoRilascio p;
  auto r =
      app::leggi_record(s, kCampiPiattaforma, "Platform", false, [&](std::size_t i) -> Esito<> {
        auto t = app::leggi_testo(s);
        if (!t.ok()) return fail(std::move(t).error());
        (i == 0 ? p.url : p.firma) = std::move(*t);
        return {};
      });
  if (!r.ok()) return fail(std::move(r).error());
  return p;
}

// The platforms object: this platform's entry read strictly, the others skipped.
Esito<> leggi_piattaforme(app::Sorgente& s, std::optional<PacchettoRilascio>& nostra) {
  // The kind is looked at before anything is consumed, so a value that is not an object gets its
  // own error.
  auto g = s.guarda();
  if (!g.ok()) return fail(std::move(g).error());
  if (*g != app::Genere::Oggetto) {
    QL_TRY(s.salta());
    return fail(s.errore("invalid type: expected a map of platforms"));
  }
  QL_TRY(s.apri_oggetto());
  for (;;) {
    auto k = s.chiave();
    if (!k.ok()) return fail(std::move(k).error());
    // End of the object. `nostra` is still empty if this platform was not listed; that is no error
    // here, and `chiedi` then treats the release as not on offer.
    if (!*k) return {};
    if (**k != kPiattaforma) {
      QL_TRY(s.salta());
      continue;
    }
    // A second entry for this platform is refused instead of quietly replacing the first url and
    // signature.
    if (nostra) return fail(s.errore("duplicate field `" + **k + "`"));
    auto p = leggi_piattaforma(s);
    if (!p.ok()) return fail(std::move(p).error());
    nostra = std::move(*p);
  }
}

// The updater built from its settings: the first endpoint and the key.
struct Aggiornatore {
  std::string endpoint;
  ChiavePubblica chiave;
};

Result<Aggiornatore, std::string> costruisci(const app::Applicazione& app,
                                             const DipendenzeAggiornamento& dip) {
  // Settings given by the caller replace the program's own entirely; the two are not merged.
  FiduciaAggiornamento f = dip.fiducia ? *dip.fiducia : fiducia_del_programma(app.configurazione());
  if (f.endpoint.empty()) return fail(std::string("Updater does not have any endpoints set."));
  auto chiave = chiave_da_configurazione(f.chiave_pubblica);
  if (!chiave.ok()) return fail(std::move(chiave).error());
  return Aggiornatore{f.endpoint.front(), *chiave};
}

// The release offered, or none when nothing newer is.
Result<std::optional<DocumentoRilascio>, std::string> chiedi(const Aggiornatore& agg,
                                                             const std::string& attuale,
                                                             const Rete& rete) {
  RichiestaHttp r;
  r.indirizzo = agg.endpoint;
  r.limite = kLimiteControllo;
  r.massimo_corpo = kMassimoDocumento;
  r.intestazioni.emplace_back("Accept", "application/json");
  auto risposta = rete(r);
  if (!risposta.ok())
    return fail(testo_scaricamento_fallito(kServerAggiornamenti, risposta.error()));
  // Handled before the general status check because a 204 carries no document to decode: the
  // server has nothing to offer.
  if (risposta->stato == 204) return std::optional<DocumentoRilascio>();
  if (!stato_riuscito(risposta->stato))
    return fail(testo_stato_rifiutato(kServerAggiornamenti, risposta->stato));
  auto doc = decodifica_rilascio(corpo_come_testo(*risposta));
  if (!doc.ok()) {
    return fail("the update server's answer is not a release this program can read (" +
                doc.error() + ")");
  }
  auto nuova = piu_recente(doc->versione, attuale);
  if (!nuova) return fail("the release's version “" + doc->versione + "” is not a version number");
  // A release this program could not install is not one to offer.
  if (!*nuova || !doc->pacchetto) return std::optional<DocumentoRilascio>();
  return std::optional<DocumentoRilascio>(std::move(*doc));
}

// The release document is not signed: only the signed comment says which
// version the package is, and it must be the one offered, and newer than
// this one, or a genuine older package could be put back in its place.
Result<void, std::string> versione_da_installare(const std::string& commento,
                                                 const std::string& offerta,
                                                 const std::string& attuale) {
  auto firmata = versione_firmata(commento);
  if (!firmata.ok()) return fail(std::move(firmata).error());
  // Compared as text, not by rank: "1.2.0" and "1.2.0+b7" rank level but are still refused as
  // different.
  if (*firmata != offerta) {
    return fail("the package is signed as version " + *firmata + ", but the release offers " +
                offerta + ". Nothing was installed.");
  }
  // Comparing with `true` also refuses an empty answer, which `piu_recente` gives when either
  // version cannot be read.
  if (piu_recente(*firmata, attuale) != true) {
    return fail("the signed package is version " + *firmata + ", which is not newer than " +
                attuale + ", the version running. Nothing was installed.");
  }
  return {};
}

constexpr std::string_view kMemoriaFinita =
    "the update stopped: there was not enough memory for it. Close other programs and try again.";

// The order of steps matters: each check returns before the next costly or lasting step, and the
// folder swap comes after all of them. Runs only under the flags raised by
// `installa_aggiornamento`.
Result<void, std::string> installa(app::Applicazione& app, const DipendenzeAggiornamento& dip) {
  auto agg = costruisci(app, dip);
  if (!agg.ok()) return fail(std::move(agg).error());
  auto rilascio = chiedi(*agg, app.versione(), dip.rete);
  if (!rilascio.ok()) return fail(std::move(rilascio).error());
  // Having nothing newer is a failure here, whereas `controlla_aggiornamento` reports it as an
  // empty success.
  if (!*rilascio) return fail(std::string(kNessunAggiornamento));
  const DocumentoRilascio& doc = **rilascio;
  // Looked up before the download, so a program that cannot locate itself does not fetch a large
  // package for nothing.
  const std::filesystem::path programma = dip.programma_in_uso();
  if (programma.empty()) return fail(std::string("the running program's own file cannot be found"));

  RichiestaHttp r;
  r.indirizzo = doc.pacchetto->url;
  r.limite = kLimitePacchetto;
  r.massimo_corpo = kMassimoPacchetto;
  r.intestazioni.emplace_back("Accept", "application/octet-stream");
  const std::string fermato = "The download of the update to version " + doc.versione;
  NomeScaricamento nome = kPacchetto;
  nome.stopped = fermato;
  auto pacchetto = dip.rete(r);
  if (!pacchetto.ok()) return fail(testo_scaricamento_fallito(nome, pacchetto.error()));
  if (!stato_riuscito(pacchetto->stato))
    return fail(testo_stato_rifiutato(kPacchetto, pacchetto->stato));
  // The signature is checked over the whole body before any of it is unpacked. The comment it
  // yields feeds the version check below.
  auto commento = verifica_firma(agg->chiave, pacchetto->corpo, doc.pacchetto->firma);
  if (!commento.ok()) return fail(std::move(commento).error());
  QL_TRY(versione_da_installare(*commento, doc.versione, app.versione()));
  // The whole folder holding the executable is replaced, not just the file: for /opt/ql/app the
  // folder is /opt/ql and the name passed is "app".
  QL_TRY(sostituisci_cartella(library::Ambiente::sistema(), programma.parent_path(),
                              programma.filename().string(), pacchetto->corpo));
  // The new folder is in place and stays: only this process is still the
  // old program, and the user has to start the new one by hand.
  if (auto riavvio = app.riavvia(); !riavvio.ok()) {
    return fail("version " + doc.versione +
                " is installed, but the program could not start again (" + riavvio.error() +
                "). Quit Quiverel Librarian and start it again to use the new version.");
  }
  return {};
}

}  // namespace

// Missing or wrongly typed settings leave their field empty instead of raising an error;
// `costruisci` refuses an empty endpoint list.
FiduciaAggiornamento fiducia_da_configurazione(const app::Configurazione& c) {
  FiduciaAggiornamento f;
  auto u = c.plugins.find("updater");
  if (u == c.plugins.end() || !u->is_object()) return f;
  if (auto e = u->find("endpoints"); e != u->end() && e->is_array()) {
    for (const auto& v : *e) {
      // Entries that are not strings are skipped and order is kept, so the endpoint used is the
      // first string in the list.
      if (v.is_string()) f.endpoint.push_back(v.get<std::string>());
    }
  }
  if (auto k = u->find("pubkey"); k != u->end() && k->is_string())
    f.chiave_pubblica = k->get<std::string>();
  return f;
}

Esito<DocumentoRilascio> decodifica_rilascio(std::string_view testo) {
  return app::leggi_intero_testo<DocumentoRilascio>(
      testo, [](app::Sorgente& s) -> Esito<DocumentoRilascio> {
        DocumentoRilascio d;
        auto r =
            app::leggi_record(s, kCampiRilascio, "Release", false, [&](std::size_t i) -> Esito<> {
              // Platforms is an object, so it has to branch off before the text read that serves
              // the other three fields.
              if (i == 3) return leggi_piattaforme(s, d.pacchetto);
              auto t = app::leggi_testo(s);
              if (!t.ok()) return fail(std::move(t).error());
              if (i == 0) d.versione = std::move(*t);
              if (i == 1) d.note = std::move(*t);
              if (i == 2) {
                // The date is only validated here and kept as received; `controlla_aggiornamento`
                // formats it for display.
                if (!formato_pubblicato(*t))
                  return fail(s.errore("pub_date is not an RFC 3339 date and time"));
                d.data = std::move(*t);
              }
              return {};
            });
        if (!r.ok()) return fail(std::move(r).error());
        return d;
      });
}

// Three answers: true, false for equal or older, and none when either text is not a version.
// 1.10.0 is newer than 1.9.0, and 1.2.0 newer than 1.2.0-rc.1, but 1.2.0+b7 is not newer than
// 1.2.0.
std::optional<bool> piu_recente(std::string_view offerta, std::string_view attuale) {
  auto a = leggi_versione(offerta), b = leggi_versione(attuale);
  if (!a || !b) return std::nullopt;
  if (a->numeri != b->numeri) return a->numeri > b->numeri;
  return confronta_pre(a->pre, b->pre) > 0;
}

// Rewrites the date without shifting its time zone: "2024-02-29T08:05:09.120Z" becomes "2024-02-29
// 8:05:09.12 +00:00:00". The hour is left unpadded.
std::optional<std::string> formato_pubblicato(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  int anno = cifre(t, 0, 4), mese = cifre(t, 5, 2), giorno = cifre(t, 8, 2);
  int ora = cifre(t, 11, 2), minuto = cifre(t, 14, 2), secondo = cifre(t, 17, 2);
  // The digit checks come first on purpose: a valid `secondo` proves at least 19 characters, so
  // the separator positions tested after it exist. Second 60 is let through for leap seconds.
  if (anno < 0 || mese < 1 || mese > 12 || giorno < 1 || giorno > 31 || ora < 0 || ora > 23 ||
      minuto < 0 || minuto > 59 || secondo < 0 || secondo > 60 || t[4] != '-' || t[7] != '-' ||
      t[13] != ':' || t[16] != ':' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ')) {
    return std::nullopt;
  }
  std::size_t i = 19;
  std::string frazione;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') frazione += t[i++];
    // A point must be followed by at least one digit.
    if (frazione.empty()) return std::nullopt;
  }
  while (frazione.size() > 1 && frazione.back() == '0') frazione.pop_back();
  // No fraction at all reads as "0", the same as ".000", whose zeros are trimmed down to one.
  if (frazione.empty()) frazione = "0";
  std::string scarto;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size()) {
    scarto = "+00:00:00";
  } else if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':') {
    int h = cifre(t, i + 1, 2), m = cifre(t, i + 4, 2);
    if (h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
    // A zero offset loses its minus, so "-00:00" gives "+00:00:00", while "-00:30" keeps it.
    bool negativo = t[i] == '-' && (h != 0 || m != 0);
    scarto = std::string(negativo ? "-" : "+") + due(h) + ":" + due(m) + ":00";
  } else {
    return std::nullopt;
  }
  return std::string(t.substr(0, 4)) + "-" + due(mese) + "-" + due(giorno) + " " +
         std::to_string(ora) + ":" + due(minuto) + ":" + due(secondo) + "." + frazione + " " +
         scarto;
}

// All four keys are present every time, in this order; a missing note or date is written as null.
nlohmann::ordered_json in_json(const InfoAggiornamento& i) {
  nlohmann::ordered_json j;
  j["versione"] = i.versione;
  j["versione_attuale"] = i.versione_attuale;
  j["note"] = i.note ? nlohmann::ordered_json(*i.note) : nlohmann::ordered_json();
  j["pubblicato"] = i.pubblicato ? nlohmann::ordered_json(*i.pubblicato) : nlohmann::ordered_json();
  return j;
}

// Linux's link to the running executable. An empty path means it could not be read, which
// `installa` turns into an error.
std::filesystem::path programma_in_uso_sistema() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// Only asks: it raises no flag and downloads no package. An empty success means there is nothing
// to offer.
Result<std::optional<InfoAggiornamento>, std::string> controlla_aggiornamento(
    const app::Applicazione& app, const DipendenzeAggiornamento& dip) {
  const std::string attuale = app.versione();
  auto agg = costruisci(app, dip);
  if (!agg.ok()) return fail(std::move(agg).error());
  auto rilascio = chiedi(*agg, attuale, dip.rete);
  if (!rilascio.ok()) return fail(std::move(rilascio).error());
  if (!*rilascio) return std::optional<InfoAggiornamento>();
  const DocumentoRilascio& d = **rilascio;
  InfoAggiornamento info{d.versione, attuale, d.note, std::nullopt};
  // Cannot come back empty, since `decodifica_rilascio` refused any date this function does not
  // accept.
  if (d.data) info.pubblicato = formato_pubblicato(*d.data);
  return std::optional<InfoAggiornamento>(std::move(info));
}

// Turns the command holding the instrument into a refusal: "liste_scrivi" gives "Set Lists are
// being written to the instrument right now. Let it finish, then update." A command absent from
// the table gets the general wording.
std::string testo_strumento_occupato(std::string_view titolare) {
  struct Attivita {
    std::string_view comando;
    std::string_view cosa;
  };
  static constexpr Attivita kAttivita[] = {
      {"leggi", "the instrument is being read right now"},
      {"copia_adesso", "the instrument is being read right now (a backup)"},
      {"firmware_verifica", "the instrument is being read right now (the check after an update)"},
      {"leggi_curve", "the instrument's calibration is being read right now"},
      {"firmware_liste", "the instrument's Set Lists are being copied right now"},
      {"liste_dallo_strumento", "the instrument's Set Lists are being read right now"},
      {"liste_piano", "the instrument's Set Lists are being read right now"},
      {"sincronizza", "something is being written to the instrument right now"},
      {"liste_scrivi", "Set Lists are being written to the instrument right now"},
      {"firmware_spedisci", "a firmware update is being installed on the instrument right now"},
      {"programma_cambia", "a Program is being selected on the instrument right now"},
      {"programma_corrente", "the instrument is being asked which Program is selected right now"},
      {"firmware_chiedi_versione", "the instrument is being asked its firmware version right now"},
      {"firmware_riconnetti", "the connection to the instrument is being opened right now"},
  };
  // Answered apart from the table because its text is used whole, without the advice to wait and
  // then update.
  if (titolare == "installa_aggiornamento") return std::string(kInstallazioneInCorso);
  std::string_view cosa = "the instrument is in use right now";
  for (const Attivita& a : kAttivita) {
    if (a.comando == titolare) cosa = a.cosa;
  }
  return std::string(cosa) + ". Let it finish, then update.";
}

Result<void, std::string> installa_aggiornamento(app::Stato& stato, app::Applicazione& app,
                                                 const DipendenzeAggiornamento& dip) {
  // Tried before the instrument's flag, so a second install is told that one is already running
  // and not that the instrument is busy. Both flags are locals held until this function returns,
  // on every path.
  auto in_corso = app::BandieraAlzata::alza(*dip.in_corso);
  if (!in_corso) return fail(std::string(kInstallazioneInCorso));
  auto occupato = app::BandieraAlzata::alza(stato.occupato);
  if (!occupato) return fail(std::string(kScritturaInCorso));
  // By the time the handler runs, unwinding has destroyed `installa`'s locals, the package body
  // among them, which leaves room to build the message. Other exceptions pass through to the
  // caller.
  try {
    return installa(app, dip);
  } catch (const std::bad_alloc&) {
    // The package is large; memory is what runs out around it.
    return fail(std::string(kMemoriaFinita));
  }
}

}  // namespace ql::online
