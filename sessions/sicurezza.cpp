/*
 * Reads Programs off the instrument slot by slot into a snapshot of the unit and completes it only
 * when every slot asked for has been read and stored. copia_adesso settles which board the link is
 * on, then hands over to copia_di_sicurezza, which takes the link, checks the board again and runs
 * the snapshot from start to completion. Both return early with a text for the user on a failure.
 */
#include "sessions/sicurezza.h"

#include "core/program.h"
#include "sessions/collegamento.h"
#include "sessions/copie.h"
#include "sessions/lettura.h"
#include "sessions/scheda.h"
#include "sessions/unita.h"
#include "working/presenza.h"

namespace ql::sessions {

namespace {

// The bound is inclusive: slots run from 0 to kMaxSlot, 500 in all.
std::vector<std::uint16_t> tutti_gli_slot() {
  std::vector<std::uint16_t> out;
  for (std::uint16_t s = 0; s <= core::kMaxSlot; ++s) out.push_back(s);
  return out;
}

// `fatte` counts slots already stored, so a full backup that fails on slot 120 says "stopped at
// 120 of 500". The ending depends on `per`, because only a safety copy has a write waiting behind
// it.
std::string copia_fermata(CopiaPer per, std::size_t fatte, std::size_t totali,
                          const std::string& errore) {
  const std::string dove =
      std::to_string(fatte) + " of " + std::to_string(totali) + " (" + errore + ")";
  if (per == CopiaPer::CopiaAdesso) {
    return "the backup stopped at " + dove +
           ". It is not kept as a backup, and nothing on the instrument was changed.";
  }
  return "the safety copy stopped at " + dove +
         ". Nothing was written: without a complete copy we do not start.";
}

// The board the open link is on; none while no link is open.
std::optional<std::string> link_su(app::Stato& stato) {
  auto collegamento = stato.collegamento.blocca();
  if (!*collegamento) return std::nullopt;
  return working::uid_della_porta((*collegamento)->candidate());
}

// Both boards are looked up in one call, so that two of the same name still read differently in
// the sentence.
std::string copia_altra_scheda(const Servizi& servizi, const std::string& suo,
                               const std::string& cavo) {
  const auto [nome_suo, nome_cavo] = schede_citate(servizi, suo, cavo);
  return "Back Up Now files the backup under " + nome_suo + ", but the Quiverel on the cable is " +
         nome_cavo + ". Nothing was read: back up again once the app shows the one on the cable.";
}

}  // namespace

Result<CopiaFatta, std::string> copia_di_sicurezza(
    app::Applicazione& app, app::Stato& stato, const Servizi& servizi,
    const library::Libreria& unita, const library::Fotografia* precedente,
    const std::optional<std::vector<std::uint16_t>>& slot, const std::optional<std::string>& scheda,
    CopiaPer per, bool scarta_doppione) {
  // Held until the function returns, so the board checked below is the board every slot is read
  // from.
  auto preso = prendi_collegamento(stato, servizi);
  if (!preso.ok()) return fail(preso.error());
  CollegamentoPreso collegamento = std::move(*preso);
  device::InstrumentLink* link = collegamento->get();
  if (scheda) {
    auto suo = link_sulla_scheda(servizi, *link, *scheda);
    if (!suo.ok()) return fail(suo.error());
  }

  const std::vector<std::uint16_t> elenco = slot ? *slot : tutti_gli_slot();
  const auto totali = static_cast<std::uint16_t>(elenco.size());
  auto foto = library::inizia_fotografia(unita, core::kProgramSize, elenco, precedente);
  if (!foto.ok()) return fail(foto.error().text());

  CopiaFatta out;
  std::uint16_t fatte = 0;
  for (std::uint16_t s : elenco) {
    // Checked before the read, so a slot out of range never reaches the link.
    if (s > core::kMaxSlot) return fail(core::SlotBeyondMemory{s}.text());
    auto p = link->load_program(s, core::kProgramSize);
    if (!p.ok()) {
      const std::string errore = p.error().text();
      // The read error is the one to report; the interrupted copy is kept aside either way.
      (void)library::interrompi_fotografia(std::move(*foto),
                                           errore + " at slot " + core::slot_text(s));
      // Comes after the snapshot is set aside; `errore` was copied earlier and serves both the
      // interrupted snapshot and the answer.
      working::lascia_se_perso(*collegamento, p.error());
      return fail(copia_fermata(per, fatte, totali, errore));
    }
    auto messo = library::aggiungi_alla_fotografia(*foto, s, *p);
    if (!messo.ok()) return fail(messo.error().text());
    // The Program is moved out here, so it has to be stored in the snapshot first.
    out.lette.insert_or_assign(s, std::move(*p));
    ++fatte;
    // The second condition sends the final count even when the total is not a multiple of the
    // step.
    if (fatte % kPassoAvanzamento == 0 || fatte == totali) {
      manda_avanzamento(app, fatte, totali, "backup");
    }
  }
  auto completa = library::completa_fotografia(std::move(*foto));
  if (!completa.ok()) return fail(completa.error().text());
  // Kept before the move below: a different name on the snapshot that comes back is how
  // `gia_tenuta` learns that an older equal backup took its place.
  const std::string nuova = completa->nome;
  out.fotografia = scarta_doppione ? library::scarta_doppione(unita, std::move(*completa))
                                   : std::move(*completa);
  out.gia_tenuta = out.fotografia.nome != nuova;
  return out;
}

Result<app::Copia, std::string> copia_adesso(app::Stato& stato, app::Applicazione& app,
                                             const Servizi& servizi) {
  const std::string uid = uid_in_uso(stato);
  auto unita = cartella_unita_di(uid, servizi);
  if (!unita.ok()) return fail(unita.error());
  // The backup is filed under the board in use, so it is read from that
  // board only: a link left open on another (a second instrument on another
  // port) is replaced by one on the first port, and nothing is read unless
  // that is this board.
  if (link_su(stato) != uid) {
    // Also reached with no link open, since an empty optional differs from any uid.
    QL_TRY(working::collega_se_serve(stato, servizi.porte, working::LinkAperto::SoloSullaPrima));
    const std::optional<std::string> cavo = link_su(stato);
    if (cavo && *cavo != uid) return fail(copia_altra_scheda(servizi, uid, *cavo));
  }
  // Passing `uid` repeats the board check once the link is held: link_su let go of it on
  // returning, so the link may have changed since.
  auto fatta = copia_di_sicurezza(app, stato, servizi, *unita, nullptr, std::nullopt, uid,
                                  CopiaPer::CopiaAdesso);
  if (!fatta.ok()) return fail(fatta.error());
  // The times are read after the copy is complete, so they describe the folder as the copy left
  // it.
  app::Copia c = copia_di(fatta->fotografia, library::tempi_delle_copie(*unita));
  c.strumento_noto = true;
  c.gia_tenuta = fatta->gia_tenuta;
  return c;
}

}  // namespace ql::sessions
