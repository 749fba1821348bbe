#include "sessions/scrittura.h"

#include <future>
#include <map>
#include <set>

#include "app/bandiera.h"
#include "core/bank_diff.h"
#include "core/text.h"
#include "library/fotografie.h"
#include "library/tempo.h"
#include "library/testo.h"
#include "sessions/collegamento.h"
#include "sessions/lettura.h"
#include "sessions/piano.h"
#include "sessions/scheda.h"
#include "sessions/sicurezza.h"
#include "sessions/unita.h"
#include "working/modifiche.h"
#include "working/presenza.h"
#include "working/righe.h"
#include "working/storia.h"

namespace ql::sessions {

namespace {

Contatori contatori_di(const library::Fotografia& f) {
  Contatori out;
  for (const auto& [slot, pos] : f.posizioni) out.emplace(slot, pos.contatore);
  return out;
}

// A journal's place in time: its start, then its file name ("-2" after the
// bare stamp, "-10" after "-9") for runs begun within the same second.
struct Ordine {
  std::int64_t iniziato = 0;
  std::size_t lunghezza = 0;
  std::string nome;
  auto operator<=>(const Ordine&) const = default;
};

Ordine ordine_di(std::int64_t iniziato, const library::Percorso& p) {
  std::string nome = p.stem().string();
  return {iniziato, nome.size(), nome};
}

// The start of every journal of the unit that ended: finished, or closed
// by the user after it was cut short.
std::vector<Ordine> giornali_finiti(const library::Libreria& unita) {
  std::vector<Ordine> out;
  const library::Ambiente& amb = unita.ambiente();
  const library::Percorso cartella = library::cartella_giornali(unita);
  auto voci = amb.disco->elenca(cartella);
  if (!voci.ok()) return out;
  for (const library::VoceCartella& v : *voci) {
    if (v.tipo != library::Tipo::File) continue;
    const library::Percorso p = cartella / v.nome;
    if (!core::has_extension(p, "txt")) continue;
    auto testo = amb.disco->leggi(p, library::kMassimoGiornale);
    if (!testo.ok()) continue;
    auto righe = core::split_lines(*testo);
    if (righe.empty() || righe[0] != library::kIntestazioneGiornale) continue;
    std::optional<std::int64_t> iniziato;
    bool finito = false;
    for (std::string_view r : righe) {
      if (r.starts_with("started ") && !iniziato) iniziato = core::parse_i64(r.substr(8));
      if (r.starts_with("finished ") || r.starts_with("closed ")) finito = true;
    }
    if (finito && iniziato) out.push_back(ordine_di(*iniziato, p));
  }
  return out;
}

std::string scrittura_fermata(const std::string& errore, std::uint16_t slot, std::uint64_t scritte,
                              const std::string& backup) {
  return errore + "\n\nI stopped at slot " + core::slot_text(slot) + ": " +
         std::to_string(scritte) +
         " written and read back. Everything that was there before is in the backup " + backup +
         ".";
}

Contatori contatori_del_banco(const app::Banco& banco) {
  Contatori out;
  for (const auto& [slot, p] : banco) out.emplace(slot, core::save_counter_of(p));
  return out;
}

std::string testo_fuori_piano(const std::vector<std::uint16_t>& fuori) {
  std::string elenco;
  for (const std::string& s : elenco_slot_testo(fuori, kSlotMostrati)) {
    if (!elenco.empty()) elenco += ", ";
    elenco += s;
  }
  return "This write would also change " + std::to_string(fuori.size()) +
         (fuori.size() == 1 ? " slot" : " slots") + " its plan does not name (" + elenco +
         "). Nothing was written: read the instrument again, then sync.";
}

// What the safety copy leaves for the write: the instrument as now known,
// the backup's name and the slots someone else changed since the bank the
// plan was made from (only when a refusal named them and the run is forced
// past them).
struct DopoLaCopia {
  app::Banco noto;
  std::string backup;
  bool gia_tenuta = false;
  std::vector<std::uint16_t> cambiate_da_altri;
};

// The slots of `letti` that still hold what this program last sent there
// since the rows were read (its journals): those it may take as its own.
std::set<std::uint16_t> ancora_nostri(const library::Libreria& unita, std::int64_t dal,
                                      const app::Banco& letti) {
  const std::map<std::uint16_t, library::Impronta> mandati = library::mandati_dal(unita, dal);
  std::set<std::uint16_t> out;
  for (const auto& [slot, p] : letti) {
    auto it = mandati.find(slot);
    if (it != mandati.end() && it->second == library::impronta_di(core::identity_bytes(p))) {
      out.insert(slot);
    }
  }
  return out;
}

// The slots of `altri` that no refusal of the plan `impronta` has named
// yet: all of them unless the run is forced. They are recorded as named for
// that plan; a run that finds none left spends the record, as it goes on to
// write.
std::vector<std::uint16_t> non_ancora_nominati(app::Stato& stato, const std::string& impronta,
                                               bool forza,
                                               const std::vector<std::uint16_t>& altri) {
  auto nominato = stato.scostamento.blocca();
  std::set<std::uint16_t> passano;
  if (forza && nominato->impronta == impronta) passano = nominato->slot;
  std::vector<std::uint16_t> nuovi;
  for (std::uint16_t s : altri) {
    if (passano.count(s) == 0) nuovi.push_back(s);
  }
  if (nuovi.empty()) {
    *nominato = {};
  } else {
    passano.insert(nuovi.begin(), nuovi.end());
    *nominato = app::ScostamentoNominato{impronta, std::move(passano)};
  }
  return nuovi;
}

// Takes the safety copy of what the run is about to change and refuses when
// the copy shows slots changed by someone else that no refusal of this plan
// named before the user forced the run: slots where the copy differs from
// `noto`, the bank the rows show, other than those that still hold what
// this program wrote there since that bank was read (its journals). `piano`:
// the slots the plan names; `impronta`: its fingerprint.
Result<DopoLaCopia, std::string> copia_e_controlla(
    app::Applicazione& app, app::Stato& stato, const Servizi& servizi,
    const library::Libreria& unita, const library::Fotografia* ultima, bool forza,
    const std::string& impronta, const app::OrigineBanco& origine, app::Banco noto,
    const app::Banco& voluto, const std::vector<std::uint16_t>& piano) {
  DopoLaCopia out{std::move(noto), {}, false, {}};

  // When the newest snapshot still describes the instrument bank, only the
  // slots about to be written need copying; the rest is inherited. A newer
  // snapshot that does not (a backup taken after a save on the panel)
  // hides nothing: the whole instrument is copied and compared.
  const bool ridotta =
      ultima != nullptr && copia_ridotta_possibile(out.noto, contatori_di(*ultima));
  std::optional<std::vector<std::uint16_t>> da_copiare;
  if (ridotta) da_copiare = piano;
  // The Programs about to be written go into the object store while the
  // copy talks to the instrument, so the write loop finds them there. An
  // error here is not looked at: the loop stores and reports it itself.
  std::future<void> prima_gli_oggetti = std::async(std::launch::async, [&unita, &voluto, &piano] {
    const library::Percorso oggetti = library::cartella_oggetti(unita);
    for (std::uint16_t s : piano) {
      const core::Program& p = voluto.at(s);
      (void)library::metti_oggetto(unita.ambiente(), oggetti, p.view(), core::identity_bytes(p));
    }
  });
  auto copia = copia_di_sicurezza(app, stato, servizi, unita, ridotta ? ultima : nullptr,
                                  da_copiare, origine.uid);
  prima_gli_oggetti.wait();
  if (!copia.ok()) return fail(copia.error());
  out.backup = copia->fotografia.nome;
  out.gia_tenuta = copia->gia_tenuta;

  const std::set<std::uint16_t> nostri = ancora_nostri(unita, origine.dal, copia->lette);
  std::vector<std::uint16_t> altri = slot_cambiati_da_altri(contatori_di(copia->fotografia),
                                                            contatori_del_banco(out.noto), nostri);
  const std::vector<std::uint16_t> nuovi = non_ancora_nominati(stato, impronta, forza, altri);
  if (!nuovi.empty()) return fail(testo_scostamento(nuovi));
  out.cambiate_da_altri = std::move(altri);
  for (auto& [slot, p] : copia->lette) out.noto.insert_or_assign(slot, p);
  return out;
}

// Writes the slots in `piano` in order with read-back, each one journalled
// before and after, and closes the journal when all went. Before the
// journal is opened or anything sent, the run keeps its promise here: every
// slot is one of `consentiti` (the plan's, and those a refusal named that
// the user forced past) and the link is on the board the rows were read
// from; else nothing is written. Stops at the first slot that fails,
// leaving the journal open: it tells the next start which slots are in
// doubt. Counts into `esito` what was written, and puts into `tenuti` each
// slot as the instrument holds it after its write.
Result<void, std::string> scrivi_gli_slot(app::Applicazione& app, app::Stato& stato,
                                          const Servizi& servizi, const library::Libreria& unita,
                                          const std::string& scheda,
                                          const std::set<std::uint16_t>& consentiti,
                                          const std::vector<std::uint16_t>& piano,
                                          const app::Banco& voluto, app::EsitoSync& esito,
                                          app::Banco& tenuti) {
  std::vector<std::uint16_t> fuori;
  for (std::uint16_t s : piano) {
    if (consentiti.count(s) == 0) fuori.push_back(s);
  }
  if (!fuori.empty()) return fail(testo_fuori_piano(fuori));

  auto preso = prendi_collegamento(stato, servizi);
  if (!preso.ok()) return fail(preso.error());
  CollegamentoPreso collegamento = std::move(*preso);
  device::InstrumentLink* link = collegamento->get();
  QL_TRY(link_sulla_scheda(servizi, *link, scheda));

  auto aperto = library::apri_giornale(unita, esito.backup, piano);
  if (!aperto.ok()) return fail(aperto.error().text());
  library::Giornale giornale = std::move(*aperto);

  const auto totali = static_cast<std::uint16_t>(piano.size());
  const library::Percorso oggetti = library::cartella_oggetti(unita);
  std::uint16_t fatte = 0;
  for (std::uint16_t s : piano) {
    if (s > core::kMaxSlot) return fail(core::SlotBeyondMemory{s}.text());
    auto it = voluto.find(s);
    if (it == voluto.end()) return fail(std::string("the plan does not match the model"));
    const core::Program& p = it->second;
    ++fatte;
    auto chiave =
        library::metti_oggetto(unita.ambiente(), oggetti, p.view(), core::identity_bytes(p));
    if (!chiave.ok()) return fail(chiave.error().text());
    // A slot sent without its "sent" line on disk could be changed by a
    // run that then crashes with no journal naming it as in doubt.
    if (auto mandato = library::annota_mandato(giornale, s, *chiave); !mandato.ok()) {
      (void)library::annota_fallito(giornale, s, mandato.error().text());
      return fail(scrittura_fermata(mandato.error().text(), s, esito.scritte, esito.quando_backup));
    }
    std::optional<core::Program> tenuto;
    auto scritto = link->write_program(s, p, &tenuto);
    if (!scritto.ok()) {
      const std::string errore = scritto.error().text();
      (void)library::annota_fallito(giornale, s, errore);
      working::lascia_se_perso(*collegamento, scritto.error());
      return fail(scrittura_fermata(errore, s, esito.scritte, esito.quando_backup));
    }
    if (tenuto) tenuti.insert_or_assign(s, std::move(*tenuto));
    // A lost "ok" or "skip" line leaves the slot in doubt, which is safe.
    if (*scritto) {
      (void)library::annota_riuscito(giornale, s);
      ++esito.scritte;
    } else {
      (void)library::annota_saltato(giornale, s);
      ++esito.gia_identiche;
    }
    manda_avanzamento(app, fatte, totali, "write");
  }
  (void)library::chiudi_giornale(std::move(giornale));
  return {};
}

// The instrument now holds what the run wrote: the rows' instrument bank
// becomes `strumento`, each slot as last read from the instrument (save
// counter included), so that a later save on the panel shows as someone
// else's; it holds what the working bank holds, and the history that led
// to it is spent.
void adotta(app::Stato& stato, app::Banco strumento, const app::Banco& voluto,
            app::EsitoSync& esito) {
  *stato.banco_strumento.blocca() = std::move(strumento);
  working::svuota_storia(*stato.storia.blocca());
  auto tenuto = stato.banco_strumento.blocca();
  esito.righe = working::righe_del_banco(*tenuto, voluto);
}

}  // namespace

std::optional<app::ScritturaInterrotta> ultima_interrotta(
    const library::Libreria& unita, const std::set<std::uint16_t>& in_attesa) {
  std::vector<library::GiornaleInterrotto> interrotti = library::giornali_interrotti(unita);
  if (interrotti.empty()) return std::nullopt;
  const library::GiornaleInterrotto& g = interrotti.front();
  const Ordine suo = ordine_di(g.iniziato, g.percorso);
  for (const Ordine& finito : giornali_finiti(unita)) {
    if (finito > suo) return std::nullopt;
  }
  app::ScritturaInterrotta out;
  out.quando = library::data_leggibile(g.iniziato);
  out.confermate = g.riusciti.size();
  out.in_dubbio.assign(g.in_sospeso.begin(), g.in_sospeso.end());
  const RestoInterrotta resto =
      riassunto_interrotta(g.piano, g.pianificati, g.riusciti, g.saltati, g.in_sospeso);
  out.da_rifare = resto.quante;
  out.pianificate = resto.pianificate;
  out.backup = g.backup;
  out.quando_backup = library::nome_copia(unita, g.backup);
  // Pending changes live only as long as the program: a journal that does
  // not list its slots is an older program's, whose changes are gone.
  for (std::uint16_t s : resto.slot) {
    if (in_attesa.count(s) != 0) out.da_continuare = true;
  }
  out.giornale = g.percorso.filename().string();
  return out;
}

Result<void, std::string> chiudi_interrotta(app::Stato& stato, const Servizi& servizi,
                                            const std::string& giornale) {
  // The journals are those of the board the rows were read from, as the
  // plan that named this one.
  auto unita = cartella_unita_di(origine_del_banco(stato).uid, servizi);
  if (!unita.ok()) return fail(unita.error());
  auto chiuso = library::chiudi_interrotto(*unita, giornale);
  if (!chiuso.ok()) return fail(chiuso.error().text());
  return {};
}

Result<app::PianoSync, std::string> prepara_sync(app::Stato& stato, const Servizi& servizi) {
  // No plan while the board on the cable cannot be told apart.
  auto sul_cavo = cartella_unita(stato, servizi);
  if (!sul_cavo.ok()) return fail(sul_cavo.error());
  auto strumento = stato.banco_strumento.blocca();
  const app::OrigineBanco origine = origine_del_banco(stato);
  auto lavoro = stato.banco_lavoro.blocca();
  if (strumento->empty()) return fail(std::string(working::kLeggiPrima));
  // The plan is of the board the rows were read from, wherever it is now.
  auto unita = cartella_unita_di(origine.uid, servizi);
  if (!unita.ok()) return fail(unita.error());
  auto diffs = core::diff_banks(*strumento, *lavoro);
  if (!diffs.ok()) return fail(diffs.error().text());

  const ConteggiPiano conti = conta_piano(*diffs);
  app::PianoSync out;
  out.impronta =
      impronta_del_piano(origine.uid, origine.dal, *strumento, *lavoro, slot_del_piano(*diffs));
  out.da_scrivere = conti.da_scrivere;
  out.sostituzioni = conti.sostituzioni;
  out.solo_metadati = conti.solo_metadati;
  out.identici = conti.identici;
  out.coperti = elenco_coperti(*diffs);
  out.secondi_scrittura = core::estimated_write_seconds(*diffs);
  out.secondi_backup = kSecondiBackup;
  out.cartella = library::testo_percorso(library::percorso_unita(*unita));
  const std::vector<std::uint16_t> piano = slot_del_piano(*diffs);
  out.interrotta = ultima_interrotta(*unita, std::set<std::uint16_t>(piano.begin(), piano.end()));
  out.scheda = origine.uid;
  out.nome_scheda = nome_della_scheda(servizi, origine.uid);
  const std::string cavo = uid_in_uso(stato);
  if (!cavo.empty() && cavo != origine.uid) {
    out.altra_scheda = testo_altra_scheda(servizi, origine.uid, cavo);
  }
  return out;
}

Result<app::EsitoSync, std::string> sincronizza(app::Stato& stato, app::Applicazione& app,
                                                const Servizi& servizi, bool forza,
                                                const std::string& impronta) {
  const app::OrigineBanco origine = origine_del_banco(stato);
  // Another board on the cable is refused before anything is copied or
  // sent; the pending changes stay for the board they were made on.
  QL_TRY(scheda_sul_cavo(servizi, origine.uid));
  auto unita = cartella_unita_di(origine.uid, servizi);
  if (!unita.ok()) return fail(unita.error());
  std::vector<library::Fotografia> elenco = library::elenca_fotografie(*unita);
  std::optional<library::Fotografia> ultima;
  if (!elenco.empty()) ultima = std::move(elenco.front());
  auto occupato = app::BandieraAlzata::alza(stato.occupato);
  if (!occupato) return fail(std::string(app::kOccupato));
  return esegui_scrittura(app, stato, servizi, *unita, ultima ? &*ultima : nullptr, forza,
                          impronta);
}

Result<app::EsitoSync, std::string> esegui_scrittura(app::Applicazione& app, app::Stato& stato,
                                                     const Servizi& servizi,
                                                     const library::Libreria& unita,
                                                     const library::Fotografia* ultima, bool forza,
                                                     const std::string& impronta) {
  // noto: the instrument as the rows show it, refreshed by the copy;
  // voluto: what it is to hold. Edits made meanwhile stay pending.
  app::Banco noto;
  app::OrigineBanco origine;
  {
    auto strumento = stato.banco_strumento.blocca();
    noto = *strumento;
    origine = origine_del_banco(stato);
  }
  const app::Banco voluto = *stato.banco_lavoro.blocca();
  auto pianificati = core::diff_banks(noto, voluto);
  if (!pianificati.ok()) return fail(pianificati.error().text());
  const std::vector<std::uint16_t> piano = slot_del_piano(*pianificati);
  // Only the plan the user was shown runs: an edit, a reading or a write
  // since then makes another one, which the user has not seen.
  const std::string questa = impronta_del_piano(origine.uid, origine.dal, noto, voluto, piano);
  if (impronta != questa) return fail(testo_piano_cambiato(piano));

  auto copiata = copia_e_controlla(app, stato, servizi, unita, ultima, forza, questa, origine,
                                   std::move(noto), voluto, piano);
  if (!copiata.ok()) return fail(copiata.error());

  app::EsitoSync esito;
  esito.backup = copiata->backup;
  esito.quando_backup = library::nome_copia(unita, esito.backup);
  esito.gia_tenuta = copiata->gia_tenuta;
  esito.cambiate_da_altri = std::move(copiata->cambiate_da_altri);

  // What the run may change: the plan's slots, and those a refusal named
  // that the user forced past.
  std::set<std::uint16_t> consentiti(piano.begin(), piano.end());
  consentiti.insert(esito.cambiate_da_altri.begin(), esito.cambiate_da_altri.end());

  auto diffs = core::diff_banks(copiata->noto, voluto);
  if (!diffs.ok()) return fail(diffs.error().text());
  app::Banco tenuti;
  auto scritti = scrivi_gli_slot(app, stato, servizi, unita, origine.uid, consentiti,
                                 slot_del_piano(*diffs), voluto, esito, tenuti);
  if (!scritti.ok()) return fail(scritti.error());

  app::Banco strumento = std::move(copiata->noto);
  for (auto& [slot, p] : tenuti) strumento.insert_or_assign(slot, std::move(p));
  adotta(stato, std::move(strumento), voluto, esito);
  return esito;
}

}  // namespace ql::sessions
