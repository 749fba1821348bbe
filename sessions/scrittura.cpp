#include "sessions/scrittura.h"

#include <future>
#include <map>
#include <set>

#include "app/bandiera.h"
#include "core/bank_diff.h"
#include "core/program.h"
#include "core/text.h"
#include "library/fotografie.h"
#include "library/tempo.h"
#include "library/testo.h"
#include "sessions/collegamento.h"
#include "sessions/copie.h"
#include "sessions/interrotta.h"
#include "sessions/lettura.h"
#include "sessions/noto.h"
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

std::string scrittura_fermata(const std::string& errore, std::uint16_t slot, std::uint64_t scritte,
                              const std::string& backup) {
  return errore + "\n\nI stopped at slot " + core::slot_text(slot) + ": " +
         std::to_string(scritte) +
         " written and read back. Everything that was there before is in the backup " + backup +
         ".";
}

// Why a write asked to end stopped: said at the next start by its journal,
// and to whoever still listens now.
constexpr const char* kFineChiesta =
    "Quiverel Librarian was asked to end (by the system, or by Ctrl+C), so the write stopped";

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

// The unit's newest snapshot, its Programs, and the instrument as known
// from it; none without a snapshot, or when it cannot be rebuilt from the
// store (the copy then reads everything).
struct Base {
  const library::Fotografia* fotografia = nullptr;
  app::Banco banco;
  StrumentoNoto noto;
};

std::optional<Base> base_di(const library::Libreria& unita, const library::Fotografia* ultima) {
  if (ultima == nullptr) return std::nullopt;
  auto banco = ricostruisci_copia(unita, *ultima);
  if (!banco.ok()) return std::nullopt;
  StrumentoNoto noto = strumento_noto(unita, *ultima, *banco);
  return Base{ultima, std::move(*banco), std::move(noto)};
}

// What the safety copy leaves for the write: the rows' bank with what the
// copy read, the backup's name, the slots someone else changed since the
// bank the plan was made from (only when a refusal named them and the run
// is forced past them), and the newest snapshot now with its Programs, on
// which the instrument as known rests once the run has written.
struct DopoLaCopia {
  app::Banco noto;
  std::string backup;
  bool gia_tenuta = false;
  std::vector<std::uint16_t> cambiate_da_altri;
  library::Fotografia fotografia;
  app::Banco banco_fotografia;
};

// The slots of `letti` that still hold what this program last sent there
// since the rows were read (its journals): those it may take as its own.
std::set<std::uint16_t> ancora_nostri(const library::Libreria& unita, const library::Ordine& dal,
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

// The slots of `altri` whose save (`visti`: the save counter the copy found
// in each) no refusal of the plan `impronta` has named yet: all of them
// unless the run is forced. They are recorded as named for that plan; a
// run that finds none left spends the record, as it goes on to write.
std::vector<std::uint16_t> non_ancora_nominati(app::Stato& stato, const std::string& impronta,
                                               bool forza, const std::vector<std::uint16_t>& altri,
                                               const Contatori& visti) {
  auto nominato = stato.scostamento.blocca();
  std::map<std::uint16_t, std::uint32_t> passano;
  if (forza && nominato->impronta == impronta) passano = nominato->slot;
  std::vector<std::uint16_t> nuovi;
  for (std::uint16_t s : altri) {
    auto n = passano.find(s);
    auto v = visti.find(s);
    if (n == passano.end() || v == visti.end() || n->second != v->second) nuovi.push_back(s);
  }
  if (nuovi.empty()) {
    *nominato = {};
  } else {
    for (std::uint16_t s : nuovi) {
      if (auto v = visti.find(s); v != visti.end()) passano.insert_or_assign(s, v->second);
    }
    *nominato = app::ScostamentoNominato{impronta, std::move(passano)};
  }
  return nuovi;
}

// The slots in doubt a write may send though its plan does not name them:
// after a write of this run stopped, while changes are pending, the working
// bank says what the user wants in each (a change taken back is a change),
// and the write sends it where the copy finds something else. Otherwise
// none: with the working bank equal to the rows, or rows from a reading or
// the cached reading, a slot in doubt is only read, and the working bank
// takes what it holds.
std::set<std::uint16_t> dubbi_da_riscrivere(const app::OrigineBanco& origine,
                                            const std::vector<std::uint16_t>& piano) {
  if (!origine.storia_tenuta || piano.empty()) return {};
  return origine.in_dubbio;
}

// What the copy reads when the rows rest on the instrument as known: the
// slots in doubt first, then the plan's.
std::vector<std::uint16_t> da_copiare(const std::set<std::uint16_t>& in_dubbio,
                                      const std::vector<std::uint16_t>& piano) {
  std::vector<std::uint16_t> out(in_dubbio.begin(), in_dubbio.end());
  for (std::uint16_t s : piano) {
    if (in_dubbio.count(s) == 0) out.push_back(s);
  }
  return out;
}

// The slots the safety copy reads, or none when it reads the whole
// instrument. Rows that rest on the instrument as known (`base`) need only
// the slots in doubt and those about to be written copied; the rest is
// inherited from what is known. Rows that do not (older than a backup taken
// after a save on the panel, or than another copy's write) hide nothing: the
// whole instrument is copied and compared. `in_dubbio`: the slots the rows
// or the instrument as known leave in doubt.
std::optional<std::vector<std::uint16_t>> slot_della_copia(
    const std::optional<Base>& base, const app::Banco& righe, const app::OrigineBanco& origine,
    const std::vector<std::uint16_t>& piano, const std::set<std::uint16_t>& in_dubbio) {
  if (!base || !righe_sul_noto(righe, origine.in_dubbio, base->noto)) return std::nullopt;
  return da_copiare(in_dubbio, piano);
}

// The slots in doubt for the write's copy: the rows' and the instrument's
// as known from the newest backup.
std::set<std::uint16_t> dubbi_della_copia(const std::optional<Base>& base,
                                          const app::OrigineBanco& origine) {
  std::set<std::uint16_t> out = origine.in_dubbio;
  if (base) out.insert(base->noto.in_dubbio.begin(), base->noto.in_dubbio.end());
  return out;
}

// Takes the safety copy of what the run is about to change and refuses when
// the copy shows slots changed by someone else that no refusal of this plan
// named before the user forced the run: slots where the copy differs from
// `noto`, the bank the rows show, other than those that still hold what
// this program wrote there since that bank was read (its journals). `piano`:
// the slots the plan names; `impronta`: its fingerprint; `in_dubbio`: the
// slots the rows or the instrument as known leave in doubt.
Result<DopoLaCopia, std::string> copia_e_controlla(
    app::Applicazione& app, app::Stato& stato, const Servizi& servizi,
    const library::Libreria& unita, const std::optional<Base>& base, bool forza,
    const std::string& impronta, const app::OrigineBanco& origine, app::Banco noto,
    const app::Banco& voluto, const std::vector<std::uint16_t>& piano,
    const std::set<std::uint16_t>& in_dubbio) {
  DopoLaCopia out{std::move(noto), {}, false, {}, {}, {}};

  const std::optional<std::vector<std::uint16_t>> elenco =
      slot_della_copia(base, out.noto, origine, piano, in_dubbio);
  std::optional<library::Fotografia> come_noto;
  if (elenco) {
    if (elenco->empty()) {
      // Nothing to read: the newest backup and the journals since already
      // say what the instrument holds, and no backup is taken for nothing.
      (void)non_ancora_nominati(stato, impronta, forza, {}, {});
      out.backup = base->fotografia->nome;
      out.gia_tenuta = true;
      out.fotografia = *base->fotografia;
      out.banco_fotografia = base->banco;
      return out;
    }
    come_noto = *base->fotografia;
    come_noto->posizioni = posizioni_del_banco(base->noto.banco);
  }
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
  // A copy equal to the newest backup gives way to it only while the
  // journals since that backup add nothing to it: else the instrument as
  // known would take back slots in doubt this copy has just read.
  const bool scarta = !base || !base->noto.dai_giornali;
  auto copia = copia_di_sicurezza(app, stato, servizi, unita, come_noto ? &*come_noto : nullptr,
                                  elenco, origine.uid, CopiaPer::Scrittura, scarta);
  prima_gli_oggetti.wait();
  if (!copia.ok()) return fail(copia.error());
  out.backup = copia->fotografia.nome;
  out.gia_tenuta = copia->gia_tenuta;

  const Contatori visti = contatori_di(copia->fotografia);
  const std::set<std::uint16_t> nostri =
      ancora_nostri(unita, library::Ordine{origine.numero, origine.dal, {}}, copia->lette);
  std::vector<std::uint16_t> altri =
      slot_cambiati_da_altri(visti, contatori_del_banco(out.noto), nostri);
  const std::vector<std::uint16_t> nuovi =
      non_ancora_nominati(stato, impronta, forza, altri, visti);
  if (!nuovi.empty()) return fail(testo_scostamento(nuovi));
  out.cambiate_da_altri = std::move(altri);
  if (base && copia->fotografia.nome == base->fotografia->nome) {
    out.banco_fotografia = base->banco;
  } else {
    // What the new backup holds: what is known, and what was read now.
    if (elenco) out.banco_fotografia = base->noto.banco;
    for (const auto& [slot, p] : copia->lette) out.banco_fotografia.insert_or_assign(slot, p);
  }
  for (auto& [slot, p] : copia->lette) out.noto.insert_or_assign(slot, std::move(p));
  out.fotografia = std::move(copia->fotografia);
  return out;
}

// Writes the slots in `piano` in order with read-back, each one journalled
// before and after (with the save counter read back), and closes the
// journal when all went. Before the journal is opened or anything sent,
// the run keeps its promise here: every slot is one of `consentiti` (the
// plan's, and those a refusal named that the user forced past) and the
// link is on the board the rows were read from; else nothing is written.
// Stops at the first slot that fails, or before the next slot once the
// program is asked to end, leaving the journal open: it tells the next
// start which slots are in doubt and which were never sent. Counts into `esito` what was
// written; `aperto` is set once the journal exists.
Result<void, std::string> scrivi_gli_slot(app::Applicazione& app, app::Stato& stato,
                                          const Servizi& servizi, const library::Libreria& unita,
                                          const std::string& scheda,
                                          const std::set<std::uint16_t>& consentiti,
                                          const std::vector<std::uint16_t>& piano,
                                          const app::Banco& voluto, app::EsitoSync& esito,
                                          bool& aperto) {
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

  if (stato.fine_chiesta.load()) return fail(std::string(kFineChiesta) + ". Nothing was written.");
  auto creato = library::apri_giornale(unita, esito.backup, piano);
  if (!creato.ok()) return fail(creato.error().text());
  library::Giornale giornale = std::move(*creato);
  stato.giornali_propri.blocca()->insert(giornale.percorso().string());
  aperto = true;

  const auto totali = static_cast<std::uint16_t>(piano.size());
  const library::Percorso oggetti = library::cartella_oggetti(unita);
  std::uint16_t fatte = 0;
  for (std::uint16_t s : piano) {
    // Between two slots, the one before read back: nothing is in doubt.
    if (stato.fine_chiesta.load()) {
      return fail(scrittura_fermata(kFineChiesta, s, esito.scritte, esito.quando_backup));
    }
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
    std::optional<std::uint32_t> contatore;
    if (tenuto) contatore = core::save_counter_of(*tenuto);
    // A lost "ok" or "skip" line leaves the slot in doubt, which is safe.
    if (*scritto) {
      (void)library::annota_riuscito(giornale, s, contatore);
      ++esito.scritte;
    } else {
      (void)library::annota_saltato(giornale, s, contatore);
      ++esito.gia_identiche;
    }
    manda_avanzamento(app, fatte, totali, "write");
  }
  (void)library::chiudi_giornale(std::move(giornale));
  return {};
}

// Once the run has journalled, however it ended: the rows' instrument bank
// becomes the instrument as known (the newest snapshot, `fotografia` with
// its Programs `banco`, and the journals since, this run's included), save
// counters as read back, so that a later save on the panel shows as someone
// else's. A slot in doubt the plan did not name (`adottati`) was only read:
// the working bank takes what it holds where it still holds what the run
// started from (`voluto`), so that it shows no change nobody made. A run
// that `finita` spent the history that led to it; a stopped one leaves it,
// so that a change already written can be taken back and written again.
void adotta(app::Stato& stato, const library::Libreria& unita,
            const library::Fotografia& fotografia, app::Banco banco, const std::string& uid,
            const app::Banco& voluto, const std::set<std::uint16_t>& adottati, bool finita,
            app::EsitoSync& esito) {
  StrumentoNoto noto = strumento_noto(unita, fotografia, std::move(banco));
  auto strumento = stato.banco_strumento.blocca();
  *strumento = std::move(noto.banco);
  {
    auto origine = stato.origine_strumento.blocca();
    *origine = app::OrigineBanco{uid, fotografia.scattata, noto.in_dubbio, fotografia.numero};
    origine->storia_tenuta = !finita;
  }
  auto lavoro = stato.banco_lavoro.blocca();
  for (std::uint16_t s : adottati) {
    auto tiene = strumento->find(s);
    auto era = voluto.find(s);
    auto ora = lavoro->find(s);
    if (tiene == strumento->end() || era == voluto.end() || ora == lavoro->end()) continue;
    if (ora->second == era->second) ora->second = tiene->second;
  }
  if (finita) working::svuota_storia(*stato.storia.blocca());
  esito.righe = working::righe_del_banco(*strumento, *lavoro, noto.in_dubbio);
}

}  // namespace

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
  const std::vector<std::uint16_t> piano = slot_del_piano(*diffs);
  app::PianoSync out;
  out.impronta = impronta_del_piano(origine.uid, origine.dal, *strumento, *lavoro, piano);
  out.da_scrivere = conti.da_scrivere;
  out.sostituzioni = conti.sostituzioni;
  out.solo_metadati = conti.solo_metadati;
  out.identici = conti.identici;
  out.coperti = elenco_coperti(*diffs);
  out.secondi_scrittura = core::estimated_write_seconds(*diffs);
  // The sheet says the copy the write will take, as the write decides it,
  // with its time from the slots it reads.
  {
    const std::optional<library::Fotografia> ultima = library::ultima_fotografia(*unita);
    const std::optional<Base> base = base_di(*unita, ultima ? &*ultima : nullptr);
    const std::set<std::uint16_t> in_dubbio = dubbi_della_copia(base, origine);
    out.copia_slot = slot_della_copia(base, *strumento, origine, piano, in_dubbio);
    out.secondi_backup = kSecondiBackup;
    if (out.copia_slot) {
      const std::set<std::uint16_t> nel_piano(piano.begin(), piano.end());
      for (std::uint16_t s : in_dubbio) {
        if (nel_piano.count(s) == 0) out.copia_in_dubbio.push_back(s);
      }
      out.secondi_backup = kSecondiBackup * static_cast<double>(out.copia_slot->size()) /
                           static_cast<double>(core::kSlotCount);
    }
  }
  out.cartella = library::testo_percorso(library::percorso_unita(*unita));
  std::set<std::uint16_t> in_attesa = dubbi_da_riscrivere(origine, piano);
  in_attesa.insert(piano.begin(), piano.end());
  const ContestoInterrotta contesto{std::move(in_attesa), &*strumento, origine.in_dubbio,
                                    giornali_propri(stato), &*lavoro};
  out.interrotta = ultima_interrotta(*unita, contesto);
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
  const std::optional<library::Fotografia> ultima = library::ultima_fotografia(*unita);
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
  // righe: the instrument as the rows show it, refreshed by the copy;
  // voluto: what it is to hold. Edits made meanwhile stay pending.
  app::Banco righe;
  app::OrigineBanco origine;
  {
    auto strumento = stato.banco_strumento.blocca();
    righe = *strumento;
    origine = origine_del_banco(stato);
  }
  app::Banco voluto = *stato.banco_lavoro.blocca();
  auto pianificati = core::diff_banks(righe, voluto);
  if (!pianificati.ok()) return fail(pianificati.error().text());
  const std::vector<std::uint16_t> piano = slot_del_piano(*pianificati);
  // Only the plan the user was shown runs: an edit, a reading or a write
  // since then makes another one, which the user has not seen.
  const std::string questa = impronta_del_piano(origine.uid, origine.dal, righe, voluto, piano);
  if (impronta != questa) return fail(testo_piano_cambiato(piano));
  const std::set<std::uint16_t> nel_piano(piano.begin(), piano.end());
  const std::set<std::uint16_t> riscrivibili = dubbi_da_riscrivere(origine, piano);

  // The write cut short this run carries on, if any: named before this
  // run's own journal hides it.
  std::set<std::uint16_t> in_attesa = riscrivibili;
  in_attesa.insert(nel_piano.begin(), nel_piano.end());
  const ContestoInterrotta contesto{std::move(in_attesa), nullptr, origine.in_dubbio, {}, nullptr};
  const std::optional<app::ScritturaInterrotta> ripresa = ultima_interrotta(unita, contesto);

  const std::optional<Base> base = base_di(unita, ultima);
  const std::set<std::uint16_t> in_dubbio = dubbi_della_copia(base, origine);
  auto copiata = copia_e_controlla(app, stato, servizi, unita, base, forza, questa, origine,
                                   std::move(righe), voluto, piano, in_dubbio);
  if (!copiata.ok()) return fail(copiata.error());

  app::EsitoSync esito;
  esito.backup = copiata->backup;
  esito.quando_backup = library::nome_copia(unita, esito.backup);
  esito.gia_tenuta = copiata->gia_tenuta;
  esito.cambiate_da_altri = std::move(copiata->cambiate_da_altri);
  if (ripresa && ripresa->da_continuare) {
    esito.backup_prima = ripresa->backup;
    esito.quando_backup_prima = library::nome_copia(unita, ripresa->backup);
  }

  // What the run may change: the plan's slots, and those a refusal named
  // that the user forced past.
  std::set<std::uint16_t> consentiti = nel_piano;
  consentiti.insert(esito.cambiate_da_altri.begin(), esito.cambiate_da_altri.end());
  // A slot in doubt that the plan does not name keeps its working Program
  // where the user's history holds it (sent only where the copy found
  // something else); any other was read only to know what it holds: it is
  // written to nothing.
  std::set<std::uint16_t> adottati;
  app::Banco da_scrivere = voluto;
  for (std::uint16_t s : in_dubbio) {
    if (consentiti.count(s) != 0) continue;
    auto letto = copiata->noto.find(s);
    if (letto == copiata->noto.end()) continue;
    if (riscrivibili.count(s) != 0 && voluto.count(s) != 0) {
      consentiti.insert(s);
      continue;
    }
    da_scrivere.insert_or_assign(s, letto->second);
    adottati.insert(s);
  }

  auto diffs = core::diff_banks(copiata->noto, da_scrivere);
  if (!diffs.ok()) return fail(diffs.error().text());
  bool aperto = false;
  auto scritti = scrivi_gli_slot(app, stato, servizi, unita, origine.uid, consentiti,
                                 slot_del_piano(*diffs), da_scrivere, esito, aperto);
  if (aperto) {
    adotta(stato, unita, copiata->fotografia, std::move(copiata->banco_fotografia), origine.uid,
           voluto, adottati, scritti.ok(), esito);
  }
  if (!scritti.ok()) return fail(scritti.error());
  return esito;
}

}  // namespace ql::sessions
