// The commands over the working bank: rows, history, editing, balance.
#include <set>

#include "working/comandi.h"
#include "working/comandi_interni.h"
#include "working/modifiche.h"
#include "working/righe.h"
#include "working/storia.h"

namespace ql::working {

namespace {

using app::Argomenti;
using app::Iniettati;
using app::Json;
using app::Risposta;

// Holds the bank locks in Stato's order, lets `modifica` refuse or record
// its step and change the working bank, and answers the instrument rows.
// Refused while a write runs: the busy flag is read under the bank locks,
// so an edit either lands before the write takes its copy of the working
// bank or is refused.
template <class F>
Risposta modifica_e_righe(app::Stato& stato, F modifica) {
  // Both guards live until the function returns, so the rows at the end show the banks as this
  // edit left them, with no other change in between. `modifica` must not lock either bank itself.
  auto strumento = stato.banco_strumento.blocca();
  auto lavoro = stato.banco_lavoro.blocca();
  // The guard on the flag is a temporary, released as soon as the condition has been evaluated.
  // The bank locks, still held, are what keeps the answer good for the rest of the edit.
  if (*stato.occupato.blocca()) return fail(std::string(app::kOccupato));
  {
    // The history is locked last and only for this block, so it is free again before the rows are
    // built.
    auto storia = stato.storia.blocca();
    Esito<> esito = modifica(*strumento, *lavoro, *storia);
    // Editing functions refuse before they change anything, so leaving here needs no rollback.
    if (!esito.ok()) return fail(esito.error());
  }
  return Json(righe_del_banco(*strumento, *lavoro, slot_in_dubbio(stato)));
}

// Copies of the open-folder Programs under the given keys, taken under
// cartella_aperta's lock alone (never together with a bank lock).
app::Banco copia_dalla_cartella(app::Stato& stato, const std::vector<uint16_t>& chiavi) {
  app::Banco copia;
  auto cartella = stato.cartella_aperta.blocca();
  for (uint16_t k : chiavi) {
    // A key that is not in the open folder is skipped without an error, and a repeated one is
    // stored once: keys 5, 9, 5 with 9 absent give a copy holding only 5. The editing functions
    // therefore also receive the key list.
    if (auto it = cartella->find(k); it != cartella->end()) copia.insert_or_assign(k, it->second);
  }
  return copia;
}

Risposta elenco(Argomenti&, Iniettati& i) { return Json(righe_dello_stato(*i.stato)); }

Risposta annulla_o_rifai(Iniettati& i, bool annulla) {
  return modifica_e_righe(
      *i.stato, [annulla](const app::Banco&, app::Banco& lavoro, app::Storia& storia) {
        // Undo and redo go through the same wrapper as the edits, so they too are refused during a
        // write and answer the fresh rows.
        return annulla ? annulla_passo(storia, lavoro) : rifai_passo(storia, lavoro);
      });
}

// The `cmd_` prefix keeps the handlers apart from the editing functions of the same name that they
// call.
Risposta cmd_sposta(Argomenti& a, Iniettati& i) {
  ARGOMENTO(da, a.richiedi<uint16_t>("da"));
  // The page's key is "a", a name already taken here by the arguments, hence `verso`.
  ARGOMENTO(verso, a.richiedi<uint16_t>("a"));
  ARGOMENTO(ins, a.richiedi<bool>("inserisci"));
  return modifica_e_righe(*i.stato,
                          [&](const app::Banco&, app::Banco& lavoro, app::Storia& storia) {
                            // With `da` 3 and `verso` 6, inserting puts the Program on 6 and
                            // shifts those on 4, 5 and 6 to 3, 4 and 5; without inserting, only 3
                            // and 6 change places.
                            return sposta(lavoro, storia, da, verso, ins);
                          });
}

Risposta cmd_sposta_molti(Argomenti& a, Iniettati& i) {
  ARGOMENTO(da, a.richiedi<std::vector<uint16_t>>("da"));
  ARGOMENTO(verso, a.richiedi<uint16_t>("a"));
  return modifica_e_righe(*i.stato,
                          [&](const app::Banco&, app::Banco& lavoro, app::Storia& storia) {
                            // The order in which the page lists the sources does not matter: {7,
                            // 2} moved to 10 puts 2 on 10 and 7 on 11.
                            return sposta_molti(lavoro, storia, da, verso);
                          });
}

Risposta cmd_metti(Argomenti& a, Iniettati& i) {
  ARGOMENTO(destinazione, a.richiedi<uint16_t>("destinazione"));
  ARGOMENTO(sorgente, a.richiedi<uint16_t>("sorgente"));
  // Copied before the wrapper locks the banks, because the folder's lock is not to be held
  // together with theirs. If the folder changes in between, the edit still works from this copy.
  app::Banco cartella = copia_dalla_cartella(*i.stato, {sorgente});
  return modifica_e_righe(
      *i.stato, [&](const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia) {
        return metti(strumento, lavoro, storia, cartella, destinazione, sorgente);
      });
}

Risposta cmd_metti_molti(Argomenti& a, Iniettati& i) {
  ARGOMENTO(destinazione, a.richiedi<uint16_t>("destinazione"));
  ARGOMENTO(sorgenti, a.richiedi<std::vector<uint16_t>>("sorgenti"));
  app::Banco cartella = copia_dalla_cartella(*i.stato, sorgenti);
  return modifica_e_righe(*i.stato,
                          [&](const app::Banco&, app::Banco& lavoro, app::Storia& storia) {
                            // The copy is looked up by key and does not keep the order or repeats
                            // of the request, so `sorgenti` goes along with it.
                            return metti_molti(lavoro, storia, cartella, destinazione, sorgenti);
                          });
}

Risposta cmd_inserisci(Argomenti& a, Iniettati& i) {
  ARGOMENTO(destinazione, a.richiedi<uint16_t>("destinazione"));
  ARGOMENTO(sorgente, a.richiedi<uint16_t>("sorgente"));
  app::Banco cartella = copia_dalla_cartella(*i.stato, {sorgente});
  return modifica_e_righe(*i.stato,
                          [&](const app::Banco&, app::Banco& lavoro, app::Storia& storia) {
                            // Unlike cmd_metti, this can be refused for lack of room, when a
                            // Program would be pushed out of the bank.
                            return inserisci(lavoro, storia, cartella, destinazione, sorgente);
                          });
}

Risposta cmd_inserisci_molti(Argomenti& a, Iniettati& i) {
  ARGOMENTO(destinazione, a.richiedi<uint16_t>("destinazione"));
  ARGOMENTO(sorgenti, a.richiedi<std::vector<uint16_t>>("sorgenti"));
  app::Banco cartella = copia_dalla_cartella(*i.stato, sorgenti);
  return modifica_e_righe(
      *i.stato, [&](const app::Banco&, app::Banco& lavoro, app::Storia& storia) {
        return inserisci_molti(lavoro, storia, cartella, destinazione, sorgenti);
      });
}

Risposta cmd_quanto_scorre(Argomenti& a, Iniettati& i) {
  ARGOMENTO(destinazione, a.richiedi<uint16_t>("destinazione"));
  ARGOMENTO(quanti, a.richiedi<uint16_t>("quanti"));
  // Changes nothing, so it takes just the one lock and skips the wrapper, with its busy check and
  // rows. The count holds for this moment only; a later insert makes its own refusals.
  auto lavoro = i.stato->banco_lavoro.blocca();
  auto n = quanto_scorre(*lavoro, destinazione, quanti);
  if (!n.ok()) return fail(n.error());
  return Json(*n);
}

Risposta cmd_rinomina(Argomenti& a, Iniettati& i) {
  ARGOMENTO(slot, a.richiedi<uint16_t>("slot"));
  ARGOMENTO(nome, a.richiedi<std::string>("nome"));
  return modifica_e_righe(
      *i.stato, [&](const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia) {
        return rinomina(strumento, lavoro, storia, slot, nome);
      });
}

Risposta cmd_imposta_tag(Argomenti& a, Iniettati& i) {
  ARGOMENTO(slot, a.richiedi<uint16_t>("slot"));
  // Only the type is settled here; whether the slot and the bit can be used is for imposta_tag to
  // decide, under the locks.
  ARGOMENTO(bit, a.richiedi<uint8_t>("bit"));
  ARGOMENTO(acceso, a.richiedi<bool>("acceso"));
  return modifica_e_righe(
      *i.stato, [&](const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia) {
        return imposta_tag(strumento, lavoro, storia, slot, bit, acceso);
      });
}

Risposta cmd_scarta(Argomenti& a, Iniettati& i) {
  // Leaving "slot" out is not an error: it discards the pending changes of every slot.
  ARGOMENTO(slot, a.facoltativo<uint16_t>("slot"));
  return modifica_e_righe(
      *i.stato, [&](const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia) {
        scarta(strumento, lavoro, storia, slot);
        // scarta returns nothing and never refuses, so an empty success is supplied to satisfy the
        // wrapper. The command can still be refused while a write runs.
        return Esito<>();
      });
}

Risposta cmd_bilancio(Argomenti&, Iniettati& i) {
  auto strumento = i.stato->banco_strumento.blocca();
  auto lavoro = i.stato->banco_lavoro.blocca();
  // Holds at most the newest undo and redo step, reduced to their descriptions with empty slot
  // lists. With 40 undo steps and no redo, it gets one undo entry and none for redo. This avoids
  // copying the recorded Programs and lets the history lock go early.
  app::Storia cime;
  {
    auto storia = i.stato->storia.blocca();
    if (!storia->undo.empty()) cime.undo.push_back({storia->undo.back().descrizione, {}});
    if (!storia->redo.empty()) cime.redo.push_back({storia->redo.back().descrizione, {}});
  }
  // Because it is handed `cime` and not the real history, bilancio must not rely on the number of
  // steps or on the slots they list.
  auto b = bilancio(*strumento, *lavoro, cime);
  if (!b.ok()) return fail(b.error());
  return Json(*b);
}

Risposta cmd_tassonomia(Argomenti&, Iniettati&) { return Json(tassonomia()); }

}  // namespace

void registra_comandi_modello(app::TabellaComandi& t) {
  using app::Tipo;
  t.aggiungi("elenco", Tipo::Sincrono, elenco);
  // Undo and redo share one handler; the lambdas only fix its direction.
  t.aggiungi("annulla", Tipo::Sincrono,
             [](Argomenti&, Iniettati& i) { return annulla_o_rifai(i, true); });
  t.aggiungi("rifai", Tipo::Sincrono,
             [](Argomenti&, Iniettati& i) { return annulla_o_rifai(i, false); });
  t.aggiungi("sposta", Tipo::Sincrono, cmd_sposta);
  t.aggiungi("sposta_molti", Tipo::Sincrono, cmd_sposta_molti);
  t.aggiungi("metti", Tipo::Sincrono, cmd_metti);
  t.aggiungi("metti_molti", Tipo::Sincrono, cmd_metti_molti);
  t.aggiungi("inserisci", Tipo::Sincrono, cmd_inserisci);
  t.aggiungi("inserisci_molti", Tipo::Sincrono, cmd_inserisci_molti);
  t.aggiungi("quanto_scorre", Tipo::Sincrono, cmd_quanto_scorre);
  t.aggiungi("rinomina", Tipo::Sincrono, cmd_rinomina);
  t.aggiungi("imposta_tag", Tipo::Sincrono, cmd_imposta_tag);
  t.aggiungi("scarta", Tipo::Sincrono, cmd_scarta);
  t.aggiungi("bilancio", Tipo::Sincrono, cmd_bilancio);
  t.aggiungi("tassonomia", Tipo::Sincrono, cmd_tassonomia);
}

}  // namespace ql::working
