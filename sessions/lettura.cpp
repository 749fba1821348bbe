#include "sessions/lettura.h"

#include <map>

#include "library/fotografie.h"
#include "library/tempo.h"
#include "sessions/collegamento.h"
#include "sessions/copie.h"
#include "sessions/interrotta.h"
#include "sessions/noto.h"
#include "sessions/unita.h"
#include "working/presenza.h"
#include "working/righe.h"
#include "working/storia.h"

namespace ql::sessions {

namespace {

// Said in place of a snapshot's name when the board gives nothing to file
// the reading under: kLeggiPrima would ask for the very reading just done.
constexpr std::string_view kSenzaSeriale =
    "this Quiverel's USB port reports no serial number this app can tell it by, so there is no "
    "instrument to file it under";

// Stores the reading as a snapshot of the unit: its name, or why none was
// kept (no unit known, the list of instruments unreadable, the library
// refusing). Objects already stored stay either way.
Result<std::string, std::string> archivia_lettura(app::Stato& stato, const Servizi& servizi,
                                                  const app::Banco& lettura) {
  if (uid_in_uso(stato).empty()) return fail(std::string(kSenzaSeriale));
  auto unita = cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  // A full disk or a refused write is said with the instrument's folder,
  // which the user can look at and free space for.
  auto non_scritta = [&](const std::string& perche) {
    return fail("it could not be written in " + library::percorso_unita(*unita).string() + ": " +
                perche);
  };
  std::vector<std::uint16_t> attese;
  for (const auto& [slot, p] : lettura) attese.push_back(slot);
  auto foto = library::inizia_fotografia_da_zero(*unita, core::kProgramSize, attese);
  if (!foto.ok()) return non_scritta(foto.error().text());
  for (const auto& [slot, p] : lettura) {
    if (auto r = library::aggiungi_alla_fotografia(*foto, slot, p); !r.ok()) {
      return non_scritta(r.error().text());
    }
  }
  auto completa = library::completa_fotografia(std::move(*foto));
  if (!completa.ok()) return non_scritta(completa.error().text());
  return library::scarta_doppione(*unita, std::move(*completa)).nome;
}

// Both banks become `banco`, the Programs of the board `origine` names,
// the history is emptied, and the rows are built, all under banco_strumento
// then banco_lavoro; `lettura` gets the rows and the write cut short, if
// any, of `unita` (none: no unit to look in). Refused while a write runs,
// which would take the banks back at its end.
Result<void, std::string> sostituisci_banchi(app::Stato& stato, app::Banco banco,
                                             app::OrigineBanco origine,
                                             const library::Libreria* unita,
                                             app::Lettura& lettura) {
  auto strumento = stato.banco_strumento.blocca();
  auto lavoro = stato.banco_lavoro.blocca();
  if (*stato.occupato.blocca()) return fail(std::string(app::kOccupato));
  *lavoro = banco;
  *strumento = std::move(banco);
  const std::set<std::uint16_t> in_dubbio = origine.in_dubbio;
  *stato.origine_strumento.blocca() = std::move(origine);
  working::svuota_storia(*stato.storia.blocca());
  lettura.righe = working::righe_del_banco(*strumento, *lavoro, in_dubbio);
  if (unita != nullptr) {
    // Nothing is pending now: a write cut short is only told, not carried on.
    const ContestoInterrotta contesto{{}, &*strumento, in_dubbio, giornali_propri(stato), nullptr};
    lettura.interrotta = ultima_interrotta(*unita, contesto);
  }
  return {};
}

// Known damage: an object found missing or corrupted, and why.
using Guasti = std::map<library::Impronta, library::ErroreFotografia>;

// The Programs of one backup, or the text of the damage that fails it. The
// damage is remembered for the backups after it and recorded against this
// one; an object already known damaged is not read again.
Result<app::Banco, std::string> carica_copia(app::Stato& stato, const library::Libreria& unita,
                                             const library::Fotografia& f, Guasti& guasti) {
  app::Banco banco;
  for (const auto& [slot, pos] : f.posizioni) {
    auto noto = guasti.find(pos.impronta);
    if (noto == guasti.end()) {
      auto p = library::programma_da_fotografia(unita, f, slot);
      if (p.ok()) {
        banco.emplace(slot, std::move(*p));
        continue;
      }
      noto = guasti.emplace(pos.impronta, p.error()).first;
    }
    ricorda_copia_guasta(stato, unita, f, slot, noto->second);
    return fail(noto->second.text());
  }
  return banco;
}

}  // namespace

void manda_avanzamento(app::Applicazione& app, std::uint16_t fatte, std::uint16_t totali,
                       const char* fase) {
  app.emetti("avanzamento", nlohmann::ordered_json(app::Avanzamento{fatte, totali, fase}));
}

Result<app::Lettura, std::string> leggi(app::Stato& stato, app::Applicazione& app,
                                        const Servizi& servizi) {
  if (*stato.occupato.blocca()) return fail(std::string(app::kOccupato));
  // The reading is filed under the board of the first port listed, so it
  // must come through that port: a link left open on another is replaced.
  auto preso = prendi_collegamento(stato, servizi, working::LinkAperto::SoloSullaPrima);
  if (!preso.ok()) return fail(preso.error());
  CollegamentoPreso collegamento = std::move(*preso);
  device::InstrumentLink* link = collegamento->get();

  app::Banco lettura;
  constexpr auto kTotali = static_cast<std::uint16_t>(core::kSlotCount);
  for (std::uint16_t slot = 0; slot <= core::kMaxSlot; ++slot) {
    auto p = link->load_program(slot, core::kProgramSize);
    if (!p.ok()) {
      std::string text = p.error().text();
      working::lascia_se_perso(*collegamento, p.error());
      return fail(std::move(text));
    }
    lettura.emplace(slot, std::move(*p));
    if (slot % kPassoAvanzamento == 0 || slot == core::kMaxSlot) {
      manda_avanzamento(app, static_cast<std::uint16_t>(slot + 1), kTotali, "read");
    }
  }
  app::Lettura out;
  out.letto = library::secondi_adesso(*servizi.ambiente);
  // Best effort: the reading stands without its backup, and says why.
  auto archiviata = archivia_lettura(stato, servizi, lettura);
  if (archiviata.ok()) {
    out.fotografia = std::move(*archiviata);
  } else {
    out.copia_non_tenuta = std::move(archiviata).error();
  }
  // The rows are the board's the link is open on, which may be none the
  // list of instruments knows.
  app::OrigineBanco origine{working::uid_della_porta(link->candidate()), out.letto, {}};
  std::optional<library::Libreria> unita;
  if (working::uid_valido(origine.uid)) {
    if (auto u = cartella_unita_di(origine.uid, servizi); u.ok()) unita = std::move(*u);
  }
  // The writes since this reading are the journals numbered after it,
  // whether or not its snapshot was kept (or gave way to an equal one).
  if (unita) origine.numero = library::numero_attuale(*unita);
  auto sostituiti = sostituisci_banchi(stato, std::move(lettura), std::move(origine),
                                       unita ? &*unita : nullptr, out);
  if (!sostituiti.ok()) return fail(sostituiti.error());
  return out;
}

Result<Cache, std::string> carica_cache(app::Stato& stato, const Servizi& servizi) {
  // Nothing to show while no board is known; a list of instruments that
  // cannot be read is an error, so the page can say why the pane is empty.
  const std::string uid = uid_in_uso(stato);
  if (uid.empty()) return Cache{};
  auto unita = cartella_unita_di(uid, servizi);
  if (!unita.ok()) return fail(unita.error());
  // Listed by name, read from the newest down: a unit's thousands of
  // backups cost no more than its newest few.
  const std::vector<library::VoceFotografia> voci = library::elenca_voci_fotografie(*unita);
  const std::vector<std::int64_t> tempi = library::tempi_delle_copie(voci);
  // The newest backup that loads; the first one passed over is named in the
  // answer, so the page can say that the latest backup is damaged.
  std::optional<app::CopiaDanneggiata> saltata;
  // An object found missing or corrupted fails every backup that names it:
  // those are passed over without reading their objects again.
  Guasti guasti;
  for (const library::VoceFotografia& v : voci) {
    auto letta = library::leggi_manifesto(unita->ambiente(), v.percorso);
    if (!letta.ok()) {
      if (!saltata) {
        saltata = descrivi_danno(
            library::FotografiaDanneggiata{v.nome, v.percorso, library::motivo_danno(letta.error()),
                                           v.scattata},
            tempi);
      }
      continue;
    }
    const library::Fotografia& f = *letta;
    if (!f.posizioni.empty() && f.posizioni.rbegin()->first > core::kMaxSlot) {
      return fail(core::SlotBeyondMemory{f.posizioni.rbegin()->first}.text());
    }
    auto banco = carica_copia(stato, *unita, f, guasti);
    if (!banco.ok()) {
      if (!saltata)
        saltata =
            app::CopiaDanneggiata{f.nome, library::quando_fotografia(f, tempi), banco.error()};
      continue;
    }
    // The instrument as known: this backup and the writes journalled since.
    StrumentoNoto noto = strumento_noto(*unita, f, std::move(*banco));
    app::Lettura out;
    auto sostituiti = sostituisci_banchi(
        stato, std::move(noto.banco),
        app::OrigineBanco{uid, f.scattata, std::move(noto.in_dubbio), f.numero}, &*unita, out);
    if (!sostituiti.ok()) return fail(sostituiti.error());
    out.letto = f.scattata;
    out.fotografia = f.nome;
    out.ultima_danneggiata = std::move(saltata);
    out.giornali_non_creduti = std::move(noto.non_creduti);
    return Cache{std::move(out), std::nullopt};
  }
  if (!saltata) return Cache{};
  return Cache{std::nullopt, app::NessunaCaricabile{voci.size(), std::move(*saltata)}};
}

}  // namespace ql::sessions
