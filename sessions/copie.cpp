/*
 * Lists a unit's backups, compares them by fingerprint and rebuilds them from the object store.
 * Each command first settles which board is meant, then does its disk work without holding a bank
 * lock, and checks under the lock of banco_strumento that the rows are still that board's before
 * using them. A backup that fails to rebuild is recorded in copie_guaste by apri_copia; the next
 * listing tries the failed Program again and either shows the reason or drops the record. Readable
 * and damaged backups are kept in separate lists until copie_in_ordine merges them for display.
 */
#include "sessions/copie.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/bank_diff.h"
#include "library/tempo.h"
#include "library/testo.h"
#include "sessions/scheda.h"
#include "sessions/unita.h"
#include "working/presenza.h"
#include "working/righe.h"
#include "working/storia.h"

namespace ql::sessions {

namespace {

// UTF-8 bytes written as escapes, so the text does not depend on the encoding of the source. The
// space after \xB7 also ends the escape, which would otherwise take in any hex digit that
// followed.
constexpr std::string_view kSeparatore = " \xC2\xB7 ";  // " · "

// Owns everything it holds, so it stays valid after the library and the listing it came from are
// gone.
struct CopiaAperta {
  library::Fotografia fotografia;
  app::Banco banco;
  std::string quando;
};

// The slot whose Program could not be rebuilt, and why.
struct Guasto {
  std::uint16_t slot = 0;
  library::ErroreFotografia errore;
};

// All or nothing: the first Program that cannot be rebuilt ends the loop and the partial bank is
// dropped. The slot travels with the error because guasti_ancora later tries that one slot again.
Result<app::Banco, Guasto> ricostruisci(const library::Libreria& l, const library::Fotografia& f) {
  app::Banco banco;
  for (const auto& [slot, pos] : f.posizioni) {
    auto p = library::programma_da_fotografia(l, f, slot);
    if (!p.ok()) return fail(Guasto{slot, p.error()});
    banco.emplace(slot, std::move(*p));
  }
  return banco;
}

// The unit's folder is part of the key, so backups of two units that share a name keep separate
// records.
std::pair<std::string, std::string> chiave_guasto(const library::Libreria& l,
                                                  const std::string& nome) {
  return {library::testo_percorso(library::percorso_unita(l)), nome};
}

// The board whose backups are meant: the one the rows were read from while
// there are rows, since the bank the backups are compared with and loaded
// into holds that board's Programs; else the board in use.
struct SchedaDelleCopie {
  std::string uid;
  bool delle_righe = false;
};

// The origin is read while the bank is still locked, so the uid belongs to the rows just seen. The
// lock is released before the board in use is looked up.
SchedaDelleCopie scheda_delle_copie(app::Stato& stato) {
  {
    auto banco = stato.banco_strumento.blocca();
    if (!banco->empty()) return {origine_del_banco(stato).uid, true};
  }
  return {uid_in_uso(stato), false};
}

Result<library::Libreria, std::string> cartella_delle_copie(const SchedaDelleCopie& scheda,
                                                            const Servizi& servizi) {
  // Rows from a board without a valid uid are refused here. Falling through to the board in use
  // would offer another instrument's backups for these rows.
  if (scheda.delle_righe && !working::uid_valido(scheda.uid))
    return fail(std::string(kRigheSenzaCopie));
  return cartella_unita_di(scheda.uid, servizi);
}

// Whether the rows (`banco`, held by the caller) are still of the board
// the backups were taken from: none then and none now, or the same board's.
bool della_scheda(app::Stato& stato, const app::Banco& banco, const SchedaDelleCopie& scheda) {
  // If there were no rows at the start and a reading has filled the bank since, the answer is
  // false even when it is the same board, because delle_righe was recorded as false.
  if (banco.empty()) return !scheda.delle_righe;
  return scheda.delle_righe && origine_del_banco(stato).uid == scheda.uid;
}

// The backup named `id` of the board `scheda`, rebuilt from the object
// store, with the name the user knows it by.
Result<CopiaAperta, std::string> apri_copia(app::Stato& stato, const Servizi& servizi,
                                            const SchedaDelleCopie& scheda, const std::string& id) {
  auto unita = cartella_delle_copie(scheda, servizi);
  if (!unita.ok()) return fail(unita.error());
  auto f = trova_copia(*unita, id);
  if (!f.ok()) return fail(f.error());
  auto banco = ricostruisci(*unita, *f);
  if (!banco.ok()) {
    // Recorded before failing, so the next listing can mark this backup as damaged.
    ricorda_copia_guasta(stato, *unita, *f, banco.error().slot, banco.error().errore);
    return fail(banco.error().errore.text());
  }
  // The name has to be worked out before the return statement moves the Fotografia away.
  std::string quando = library::nome_copia(*unita, f->nome);
  return CopiaAperta{std::move(*f), std::move(*banco), std::move(quando)};
}

// The remembered damage of the listed backups, checked again: by backup
// name, today's reason for each that still fails, and the names of those
// that load now.
struct GuastiRivisti {
  std::map<std::string, std::string> ancora;
  std::vector<std::string> guariti;
};

// Each remembered damage is checked again on the one Program that failed
// (once per object, however many backups share it). Only reads Stato.
GuastiRivisti guasti_ancora(app::Stato& stato, const library::Libreria& l,
                            const std::vector<library::Fotografia>& elenco) {
  // The matching records are copied out under the lock, so that it is not held during the store
  // reads below.
  std::map<std::string, app::CopiaGuasta> ricordati;
  {
    auto guaste = stato.copie_guaste.blocca();
    for (const library::Fotografia& f : elenco) {
      auto it = guaste->find(chiave_guasto(l, f.nome));
      if (it != guaste->end()) ricordati.emplace(f.nome, it->second);
    }
  }
  GuastiRivisti fuori;
  if (ricordati.empty()) return fuori;
  // Results by object fingerprint: a missing key means not tried yet, while a key with an empty
  // optional means the Program loads. If three backups remember the same broken object, it is read
  // once and all three get the same reason.
  std::map<library::Impronta, std::optional<std::string>> provati;
  for (const library::Fotografia& f : elenco) {
    auto r = ricordati.find(f.nome);
    if (r == ricordati.end()) continue;
    auto pos = f.posizioni.find(r->second.slot);
    std::optional<std::string> motivo;
    // When the backup no longer has the remembered slot there is nothing to try; the reason stays
    // empty and the backup counts as recovered.
    if (pos != f.posizioni.end()) {
      auto gia = provati.find(pos->second.impronta);
      if (gia == provati.end()) {
        auto p = library::programma_da_fotografia(l, f, r->second.slot);
        gia = provati
                  .emplace(pos->second.impronta,
                           p.ok() ? std::nullopt : std::optional<std::string>(p.error().text()))
                  .first;
      }
      motivo = gia->second;
    }
    if (motivo) {
      fuori.ancora.emplace(f.nome, *motivo);
    } else {
      // Recovered means only that the remembered Program loads. Should another slot of the backup
      // fail, the next attempt to open it makes a new record.
      fuori.guariti.push_back(f.nome);
    }
  }
  return fuori;
}

// A backup that loads now is no longer marked damaged.
void dimentica_guariti(app::Stato& stato, const library::Libreria& l,
                       const std::vector<std::string>& guariti) {
  auto guaste = stato.copie_guaste.blocca();
  for (const std::string& nome : guariti) guaste->erase(chiave_guasto(l, nome));
}

}  // namespace

// Hashes the identity bytes, which makes the values comparable with the fingerprints stored in a
// backup's positions.
Impronte impronte_del_banco(const app::Banco& banco) {
  Impronte out;
  for (const auto& [slot, p] : banco)
    out.emplace(slot, library::impronta_di(core::identity_bytes(p)));
  return out;
}

std::vector<std::uint16_t> slot_diversi_da_precedente(const library::Fotografia& nuova,
                                                      const library::Fotografia& vecchia) {
  std::vector<std::uint16_t> out;
  for (const auto& [slot, pos] : nuova.posizioni) {
    auto it = vecchia.posizioni.find(slot);
    // A slot held by only one of the two backups is not a difference. With nuova {1:a, 2:b, 3:c}
    // and vecchia {1:a, 2:x} the result is just slot 2.
    if (it != vecchia.posizioni.end() && it->second.impronta != pos.impronta) out.push_back(slot);
  }
  return out;
}

app::Copia copia_di(const library::Fotografia& f, const std::vector<std::int64_t>& tempi) {
  app::Copia c;
  c.id = f.nome;
  c.quando = library::quando_fotografia(f, tempi);
  c.posizioni = f.posizioni.size();
  c.verificate = f.verificate;
  if (f.ereditata_da) c.ereditata_da = f.ereditata_da->nome;
  return c;
}

// Expects the list newest first, since the entry after each one is taken as its older neighbour.
// The last entry has none, so its comparison fields stay unset. With no instrument fingerprints
// diversi stays 0, and strumento_noto tells that apart from a real match.
std::vector<app::Copia> confronta_copie(const std::vector<library::Fotografia>& elenco,
                                        const Impronte& strumento,
                                        const std::vector<std::int64_t>& tempi) {
  std::vector<app::Copia> out;
  for (std::size_t i = 0; i < elenco.size(); ++i) {
    const library::Fotografia& f = elenco[i];
    app::Copia c = copia_di(f, tempi);
    for (const auto& [slot, pos] : f.posizioni) {
      auto it = strumento.find(slot);
      if (it != strumento.end() && it->second != pos.impronta) ++c.diversi;
    }
    if (i + 1 < elenco.size()) {
      std::vector<std::uint16_t> diversi = slot_diversi_da_precedente(f, elenco[i + 1]);
      c.dalla_precedente = diversi.size();
      // Only the first 12 slots are named while dalla_precedente keeps the full count: 15 changed
      // slots give a count of 15 and 12 names.
      for (std::size_t k = 0; k < diversi.size() && k < 12; ++k) c.quali.push_back(diversi[k]);
    }
    c.strumento_noto = !strumento.empty();
    out.push_back(std::move(c));
  }
  return out;
}

// A two-way merge that relies on both lists being newest first already, with undated damaged
// entries at the end of theirs. Readable ones at 30 and 10 with damaged ones at 20 and undated
// come out as 30, 20, 10, undated. The readable entries keep their relative order, which copie
// depends on.
std::vector<VoceCopia> copie_in_ordine(const library::ElencoFotografie& elenco) {
  std::vector<VoceCopia> out;
  std::size_t i = 0, k = 0;
  while (i < elenco.leggibili.size() || k < elenco.danneggiate.size()) {
    // The test for exhausted readable entries comes first, so leggibili[i] is never read past the
    // end. On equal times the readable backup goes first, because the comparison is strict.
    const bool prima_danneggiata =
        k < elenco.danneggiate.size() &&
        (i == elenco.leggibili.size() ||
         (elenco.danneggiate[k].scattata &&
          *elenco.danneggiate[k].scattata > elenco.leggibili[i].scattata));
    if (prima_danneggiata) {
      out.push_back(VoceCopia{nullptr, &elenco.danneggiate[k++]});
    } else {
      out.push_back(VoceCopia{&elenco.leggibili[i++], nullptr});
    }
  }
  return out;
}

app::CopiaDanneggiata descrivi_danno(const library::FotografiaDanneggiata& d,
                                     const std::vector<std::int64_t>& tempi) {
  return app::CopiaDanneggiata{
      d.nome, d.scattata ? library::nome_copia(d.nome, *d.scattata, tempi) : d.nome, d.motivo};
}

app::Copia copia_danneggiata(const library::FotografiaDanneggiata& d, bool strumento_noto,
                             const std::vector<std::int64_t>& tempi) {
  app::Copia c;
  c.id = d.nome;
  // The counts and comparisons keep their defaults, since they would need the positions from the
  // unreadable file.
  c.quando = descrivi_danno(d, tempi).quando;
  c.strumento_noto = strumento_noto;
  c.danneggiata = d.motivo;
  return c;
}

// The separator goes in only once some text is there: sound and tags without name give "sound ·
// tags", and no difference gives an empty string.
std::string parti_diverse(const core::Difference& d) {
  std::string out;
  auto add = [&](bool on, std::string_view word) {
    if (!on) return;
    if (!out.empty()) out += kSeparatore;
    out += word;
  };
  add(d.sound, "sound");
  add(d.name, "name");
  add(d.tags, "tags");
  return out;
}

// Passes on only the error text: the failing slot is dropped and nothing is recorded in Stato. A
// caller that wants the damage remembered has to call ricorda_copia_guasta with the slot itself.
Result<app::Banco, std::string> ricostruisci_copia(const library::Libreria& l,
                                                   const library::Fotografia& f) {
  auto banco = ricostruisci(l, f);
  if (!banco.ok()) return fail(banco.error().errore.text());
  return std::move(*banco);
}

void ricorda_copia_guasta(app::Stato& stato, const library::Libreria& l,
                          const library::Fotografia& f, std::uint16_t slot,
                          const library::ErroreFotografia& e) {
  using T = library::ErroreFotografia::Tipo;
  // A read error can arrive in two forms, as the snapshot error itself or wrapped in an object
  // error, and both have to be recognised. Otherwise a momentary disk failure would be listed as
  // damage.
  const bool passeggero = e.tipo == T::Io || (e.tipo == T::Oggetto &&
                                              e.oggetto.tipo == library::ErroreOggetto::Tipo::Io);
  // Leaves any earlier record for this backup as it was, whereas a lasting error replaces it.
  if (passeggero) return;
  (*stato.copie_guaste.blocca())[chiave_guasto(l, f.nome)] = app::CopiaGuasta{slot, e.text()};
}

Result<library::Fotografia, std::string> trova_copia(const library::Libreria& l,
                                                     const std::string& id) {
  library::ElencoFotografie elenco = library::elenca_tutte_le_fotografie(l);
  // Readable backups are searched first, so one of them wins over a damaged entry of the same
  // name. The match can be moved out because the listing is local.
  for (library::Fotografia& f : elenco.leggibili) {
    if (f.nome == id) return std::move(f);
  }
  for (const library::FotografiaDanneggiata& d : elenco.danneggiate) {
    if (d.nome == id) {
      return fail("this backup cannot be loaded: its file " + library::testo_percorso(d.percorso) +
                  " cannot be read (" + d.motivo + ")");
    }
  }
  return fail(std::string(kNessunaCopia));
}

Result<std::vector<app::Copia>, std::string> copie(app::Stato& stato, const Servizi& servizi) {
  const SchedaDelleCopie scheda = scheda_delle_copie(stato);
  auto unita = cartella_delle_copie(scheda, servizi);
  if (!unita.ok()) return fail(unita.error());
  // Filled under the bank lock and used after its release, so listing and checking the backups on
  // disk does not block other users of the bank.
  Impronte strumento;
  {
    auto banco = stato.banco_strumento.blocca();
    // A reading of another board since: these backups are not its.
    if (!della_scheda(stato, *banco, scheda)) return fail(std::string(kRigheCambiate));
    strumento = impronte_del_banco(*banco);
    // A slot in doubt may hold either Program: it is compared with neither.
    for (std::uint16_t s : working::slot_in_dubbio(stato)) strumento.erase(s);
  }
  const library::ElencoFotografie elenco = library::elenca_tutte_le_fotografie(*unita);
  const std::vector<std::int64_t> tempi = library::tempi_delle_copie(elenco);
  // Each readable backup is compared with the next older readable one.
  std::vector<app::Copia> leggibili = confronta_copie(elenco.leggibili, strumento, tempi);
  // Only the readable list is checked again; entries in danneggiate already carry their own
  // reason.
  GuastiRivisti rivisti = guasti_ancora(stato, *unita, elenco.leggibili);
  dimentica_guariti(stato, *unita, rivisti.guariti);
  const std::map<std::string, std::string>& guaste = rivisti.ancora;
  std::vector<app::Copia> out;
  std::size_t i = 0;
  for (const VoceCopia& v : copie_in_ordine(elenco)) {
    if (v.danneggiata) {
      out.push_back(copia_danneggiata(*v.danneggiata, !strumento.empty(), tempi));
      continue;
    }
    // Walks leggibili in step with the merged list. This works because confronta_copie returns one
    // entry per readable backup, in the same order that copie_in_ordine preserves. Each entry is
    // moved out once.
    app::Copia c = std::move(leggibili[i++]);
    if (auto g = guaste.find(c.id); g != guaste.end()) c.danneggiata = g->second;
    out.push_back(std::move(c));
  }
  return out;
}

Result<app::DettaglioCopia, std::string> copia_dettaglio(app::Stato& stato, const Servizi& servizi,
                                                         const std::string& id) {
  const SchedaDelleCopie scheda = scheda_delle_copie(stato);
  auto copia = apri_copia(stato, servizi, scheda, id);
  if (!copia.ok()) return fail(copia.error());

  app::DettaglioCopia out;
  out.quando = copia->quando;
  app::Banco base;
  {
    auto strumento = stato.banco_strumento.blocca();
    // Opening the backup took time without a lock, so a new reading may have replaced the rows
    // since scheda was determined.
    if (!della_scheda(stato, *strumento, scheda)) return fail(std::string(kRigheCambiate));
    base = *strumento;
  }
  // Must be set before the next line, which may fill base from the working bank and hide that
  // there were no instrument rows.
  out.contro_strumento = !base.empty();
  if (base.empty()) base = *stato.banco_lavoro.blocca();

  // The current bank goes first and the backup second, so before_name is the present name and
  // after_name the one in the backup.
  auto diffs = core::diff_banks(base, copia->banco);
  if (!diffs.ok()) return fail(diffs.error().text());
  for (const core::SlotDiff& d : *diffs) {
    if (d.kind != core::DiffKind::Changed) continue;
    out.righe.push_back(
        app::DifferenzaCopia{d.slot, d.before_name, d.after_name, parti_diverse(d.changes)});
  }
  return out;
}

Result<std::vector<app::Riga>, std::string> carica_copia(app::Stato& stato, const Servizi& servizi,
                                                         const std::string& id) {
  const SchedaDelleCopie scheda = scheda_delle_copie(stato);
  auto copia = apri_copia(stato, servizi, scheda, id);
  if (!copia.ok()) return fail(copia.error());

  // Both banks stay locked until the returned rows are built, so the checks, the swap and the rows
  // all see the same state.
  auto strumento = stato.banco_strumento.blocca();
  auto lavoro = stato.banco_lavoro.blocca();
  // Tested before anything is altered, so a refusal leaves the working bank and the history
  // untouched.
  if (*stato.occupato.blocca()) return fail(std::string(app::kOccupato));
  // One board's backup never becomes pending changes for another's rows.
  if (!della_scheda(stato, *strumento, scheda)) return fail(std::string(kRigheCambiate));
  {
    auto storia = stato.storia.blocca();
    // A sorted union without duplicates: a working bank with slots 1 and 2 and a backup with 2 and
    // 5 give 1, 2, 5. Slot 1 belongs in it because the swap below replaces the whole bank and
    // removes it.
    std::set<std::uint16_t> toccati;
    for (const auto& [slot, p] : *lavoro) toccati.insert(slot);
    for (const auto& [slot, p] : copia->banco) toccati.insert(slot);
    std::vector<std::uint16_t> elenco(toccati.begin(), toccati.end());
    // The step has to be recorded while lavoro still holds the old Programs; after the swap there
    // would be nothing left to undo to.
    working::registra_passo(*storia, *lavoro, "load backup " + copia->quando, elenco);
    *lavoro = std::move(copia->banco);
  }
  return working::righe_del_banco(*strumento, *lavoro, working::slot_in_dubbio(stato));
}

}  // namespace ql::sessions
