#include "setlists/scrittura.h"

#include "setlists/impronta.h"
#include "setlists/piano.h"
#include "setlists/ricerche.h"
#include "sessions/scheda.h"
#include "sessions/unita.h"
#include "trivo/per_app.h"
#include "trivo/verbi.h"

namespace ql::setlists {

namespace {

// What the instrument holds as far as this run knows, list by list.
// A record that could not be read is an error: the lists left out of the
// write would otherwise be recorded as empty.
Result<std::vector<library::Lista>, std::string> liste_sullo_strumento(
    const library::Libreria& unita, const PianoCompleto& piano) {
  auto caricate = library::carica_liste_da(unita, library::kFileListeStrumento);
  if (!caricate.ok()) return fail(caricate.error());
  const std::vector<library::Lista>& prima = *caricate;
  std::vector<library::Lista> fuori = piano.liste;
  for (const auto& ferma : piano.piano.ferme) {
    for (auto& l : fuori) {
      if (l.numero != ferma.numero) continue;
      if (const library::Lista* vecchia = library::trova_lista(prima, ferma.numero)) l = *vecchia;
    }
  }
  return fuori;
}

// What the record will hold after the write, made before anything is sent:
// a record that cannot be read stops the write while nothing has changed.
Result<std::vector<library::Lista>, std::string> da_registrare(app::Stato& stato,
                                                               const DipendenzeListe& dip,
                                                               const PianoCompleto& piano) {
  auto unita = unita_delle_liste(stato, dip.servizi);
  if (!unita.ok()) return fail(unita.error());
  return liste_sullo_strumento(*unita, piano);
}

Result<void, std::string> registra_strumento(app::Stato& stato, const DipendenzeListe& dip,
                                             const std::vector<library::Lista>& sullo_strumento,
                                             const std::vector<trivo::DescrizioneLista>& lette) {
  auto unita = unita_delle_liste(stato, dip.servizi);
  if (!unita.ok()) return fail(unita.error());
  auto r = library::salva_liste_in(sullo_strumento, *unita, library::kFileListeStrumento);
  if (!r.ok()) return fail(r.error().text());
  registra_impronta(*unita, lette);
  return {};
}

Result<void, std::string> confronta_lette(const PianoCompleto& piano,
                                          const std::vector<trivo::DescrizioneLista>& lette) {
  for (size_t k = 0; k < lette.size() && k < piano.numeri.size(); ++k) {
    size_t diverse = 0;
    for (size_t i = 0; i < trivo::kVociPerLista; ++i) {
      uint16_t letto = i < lette[k].voci.size() ? lette[k].voci[i] : 0;
      if (letto != piano.numeri[k][i]) ++diverse;
    }
    if (diverse != 0) {
      return fail("Set List " + std::to_string(k + 1) + " came back with " +
                  std::to_string(diverse) +
                  " entries different from what was sent. The copy taken before the update still "
                  "has the old ones.");
    }
  }
  for (const auto& cambiata : piano.piano.cambi) {
    if (!cambiata.nome_cambia) continue;
    const std::string& letto = lette[cambiata.numero - 1u].nome;
    if (pulisci_nome_lista(letto) != cambiata.nome_dopo) {
      return fail("Set List " + std::to_string(cambiata.numero) + " came back named \xE2\x80\x9C" +
                  letto + "\xE2\x80\x9D instead of \xE2\x80\x9C" + cambiata.nome_dopo +
                  "\xE2\x80\x9D.");
    }
  }
  return {};
}

// The new plan in a few words, for a refusal: which lists it would write.
std::string piano_in_breve(const app::PianoListe& piano) {
  if (piano.cambi.empty()) return "\nNow no Set List would change.";
  std::string t = "\nNow the write would change ";
  for (size_t k = 0; k < piano.cambi.size(); ++k) {
    if (k != 0) t += ", ";
    t += "L" + std::to_string(piano.cambi[k].numero);
  }
  return t + ".";
}

// Lists planned on one board are never written onto another: the board on
// the cable must be the one whose lists the library keeps in use and the
// one whose Programs the positions follow (the rows), when they are known.
Result<void, std::string> sulla_scheda_giusta(app::Stato& stato, const DipendenzeListe& dip) {
  for (const std::string& uid :
       {sessions::origine_del_banco(stato).uid, sessions::uid_in_uso(stato)}) {
    if (uid.empty()) continue;
    QL_TRY(sessions::scheda_sul_cavo(dip.servizi, uid, sessions::kListePianificate));
  }
  return {};
}

}  // namespace

Result<app::ListeScritte, std::string> liste_scrivi(app::Stato& stato, const app::Applicazione& app,
                                                    const DipendenzeListe& dip,
                                                    const std::string& impronta,
                                                    const std::string& impronta_piano) {
  auto tool = trivo::trova_trivo(app);
  if (!tool) return fail(std::string(kTrivoAssente));
  QL_TRY(sulla_scheda_giusta(stato, dip));
  // A plan drawn up on another board than the one in use now (a board
  // swapped since, and its own rows read) is that board's, not a changed one.
  const std::string del_piano = scheda_del_piano(impronta_piano);
  const std::string in_uso = sessions::uid_in_uso(stato);
  if (!del_piano.empty() && !in_uso.empty() && del_piano != in_uso) {
    return fail(
        sessions::testo_altra_scheda(dip.servizi, del_piano, in_uso, sessions::kListePianificate));
  }
  auto versione = versione_adatta(stato);
  if (!versione.ok()) return fail(versione.error());
  auto piano = piano_liste(stato, app, dip);
  if (!piano.ok()) return fail(piano.error());
  if (piano->piano.impronta != impronta) {
    return fail(std::string(kListeCambiate) + piano_in_breve(piano->piano));
  }
  if (piano->piano.impronta_piano != impronta_piano) {
    return fail(std::string(kPianoCambiato) + piano_in_breve(piano->piano));
  }
  auto registro = da_registrare(stato, dip, *piano);
  if (!registro.ok()) return fail(registro.error());

  app::ListeScritte scritte;
  for (const auto& ferma : piano->piano.ferme) scritte.ferme.push_back(ferma.numero);
  if (piano->piano.cambi.empty()) {
    // Nothing to send: the instrument already holds every list that can be
    // written, so the record says so.
    if (auto r = registra_strumento(stato, dip, *registro, piano->lettura.liste); !r.ok()) {
      return fail(r.error());
    }
    return scritte;
  }

  const std::string strumento = tool->string();
  const std::string file = piano->lettura.file.percorso().string();
  for (const auto& cambiata : piano->piano.cambi) {
    if (cambiata.nome_cambia) {
      QL_TRY(trivo::rinomina_lista(strumento, file, cambiata.numero, cambiata.nome_dopo,
                                   dip.limite_file));
      ++scritte.nomi_scritti;
    }
    if (!cambiata.voci.empty()) {
      const Numeri& numeri = piano->numeri[cambiata.numero - 1u];
      QL_TRY(trivo::sostituisci_lista(strumento, file, cambiata.numero,
                                      std::vector<uint16_t>(numeri.begin(), numeri.end()),
                                      dip.limite_file));
      scritte.voci_scritte += cambiata.voci.size();
    }
  }
  scritte.liste_scritte = piano->piano.cambi.size();
  if (auto r = trivo::spedisci_liste(strumento, file, dip.limite_spedisci, *versione); !r.ok()) {
    return fail(r.error());
  }

  std::vector<trivo::DescrizioneLista> lette;
  {
    // From here the lists are on the instrument: a read-back that fails
    // leaves them unconfirmed, not unwritten, and the record as it was, so
    // the next plan measures the instrument afresh.
    auto rilettura = leggi_liste_strumento(stato, app, dip);
    if (!rilettura.ok()) {
      scritte.non_confermate =
          std::string(kNonRiletti) + rilettura.error() + std::string(kNonRilettiRimedio);
      return scritte;
    }
    lette = std::move(rilettura->liste);
  }
  QL_TRY(confronta_lette(*piano, lette));
  QL_TRY(registra_strumento(stato, dip, *registro, lette));
  return scritte;
}

}  // namespace ql::setlists
