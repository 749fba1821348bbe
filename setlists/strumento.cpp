#include "setlists/strumento.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "core/program.h"
#include "core/text.h"
#include "library/liste.h"
#include "library/scrivi_atomico.h"
#include "platform/base/os_error.h"
#include "setlists/impronta.h"
#include "setlists/ricerche.h"
#include "setlists/vista.h"
#include "trivo/per_app.h"
#include "trivo/verbi.h"

namespace ql::setlists {

namespace {

constexpr std::string_view kPrefissoLavoro = "lavoro.";
constexpr std::string_view kSegnaposto = "XXXXXX";

}  // namespace

Result<std::string, std::string> versione_adatta(app::Stato& stato) {
  const app::VersioneScheda v = *stato.versione_scheda.blocca();
  switch (v.tipo) {
    case app::VersioneScheda::Tipo::NonChiesta: return fail(std::string(kVersioneNonChiesta));
    case app::VersioneScheda::Tipo::Nessuna: return fail(std::string(kFirmwareVecchio));
    case app::VersioneScheda::Tipo::Nota: break;
  }
  return v.testo;
}

namespace {}  // namespace

Result<FileLavoro, std::string> FileLavoro::crea(const library::Libreria& unita) {
  auto cartella = prepara_cartella_liste(unita);
  if (!cartella.ok()) return fail(cartella.error());
  // mkstemps makes the name unique and the file readable by its owner only,
  // so no other transfer, and no other user, shares it.
  std::string modello =
      (*cartella / (std::string(kPrefissoLavoro) + std::to_string(unita.ambiente().pid) + "." +
                    std::string(kSegnaposto) + std::string(kEstensioneListe)))
          .string();
  int fd = ::mkstemps(modello.data(), static_cast<int>(kEstensioneListe.size()));
  if (fd < 0) return fail(platform::last_os_error_text());
  ::close(fd);
  return FileLavoro(std::filesystem::path(modello));
}

FileLavoro::FileLavoro(FileLavoro&& altro) noexcept : percorso_(std::move(altro.percorso_)) {
  altro.percorso_.clear();
}

FileLavoro::~FileLavoro() {
  if (percorso_.empty()) return;
  std::error_code ignorato;
  std::filesystem::remove(percorso_, ignorato);
}

Result<LetturaStrumento, std::string> leggi_liste_strumento(app::Stato& stato,
                                                            const app::Applicazione& app,
                                                            const DipendenzeListe& dip) {
  auto versione = versione_adatta(stato);
  if (!versione.ok()) return fail(versione.error());
  auto tool = trivo::trova_trivo(app);
  if (!tool) return fail(std::string(kTrivoAssente));
  auto unita = unita_delle_liste(stato, dip.servizi);
  if (!unita.ok()) return fail(unita.error());
  auto file = FileLavoro::crea(*unita);
  if (!file.ok()) return fail(file.error());
  const std::string percorso = file->percorso().string();

  trivo::cedi_porta(stato);
  auto byte = trivo::scarica_liste(tool->string(), percorso, dip.limite_scarica, *versione);
  if (!byte.ok()) return fail(byte.error());
  std::vector<trivo::DescrizioneLista> liste;
  for (unsigned n = 1; n <= core::kSetListCount; ++n) {
    auto d =
        trivo::descrivi_lista(tool->string(), percorso, static_cast<uint8_t>(n), dip.limite_file);
    if (!d.ok()) return fail(d.error());
    liste.push_back(std::move(*d));
  }
  return LetturaStrumento{std::move(*byte), std::move(liste), std::move(*file)};
}

void registra_impronta(const library::Libreria& unita,
                       const std::vector<trivo::DescrizioneLista>& liste) {
  // Without the record the next comparison only finds the lists changed.
  // The numbers go first: they count only beside the fingerprint of the
  // same text, so a failure between the two leaves the old pair unusable,
  // never a new fingerprint that vouches for old numbers.
  (void)library::scrivi_atomico(
      unita.ambiente(), library::percorso_unita(unita) / kFileNumeriStrumento, testo_liste(liste));
  (void)library::scrivi_atomico(unita.ambiente(),
                                library::percorso_unita(unita) / kFileImprontaStrumento,
                                impronta_liste(liste));
}

std::optional<std::vector<trivo::DescrizioneLista>> numeri_registrati(
    const library::Libreria& unita) {
  library::Disco& disco = *unita.ambiente().disco;
  const library::Percorso cartella = library::percorso_unita(unita);
  auto impronta = disco.leggi(cartella / kFileImprontaStrumento, kMassimoImprontaStrumento);
  if (!impronta.ok()) return std::nullopt;
  auto testo = disco.leggi(cartella / kFileNumeriStrumento, kMassimoNumeriStrumento);
  if (!testo.ok()) return std::nullopt;
  auto liste = liste_dal_testo(*testo);
  if (!liste || impronta_liste(*liste) != core::trim_blanks(*impronta)) return std::nullopt;
  return liste;
}

Result<app::ListeFuori, std::string> liste_dallo_strumento(app::Stato& stato,
                                                           const app::Applicazione& app,
                                                           const DipendenzeListe& dip,
                                                           const std::vector<uint8_t>& tieni) {
  std::vector<trivo::DescrizioneLista> descritte;
  {
    auto letta = leggi_liste_strumento(stato, app, dip);
    if (!letta.ok()) return fail(letta.error());
    descritte = std::move(letta->liste);
  }  // the downloaded bytes and the work file go here
  auto unita = unita_delle_liste(stato, dip.servizi);
  if (!unita.ok()) return fail(unita.error());

  std::vector<library::Lista> liste = library::nove_liste_vuote();
  {
    auto banco = stato.banco_lavoro.blocca();
    for (size_t k = 0; k < liste.size() && k < descritte.size(); ++k) {
      library::Lista& lista = liste[k];
      lista.nome = pulisci_nome_lista(descritte[k].nome);
      for (size_t p = 1; p < descritte[k].voci.size() && p <= library::kPosizioniLista; ++p) {
        auto voce = voce_dello_slot(*banco, descritte[k].voci[p]);
        if (voce.ok()) lista.voci[p - 1] = std::move(*voce);
      }
    }
  }
  // Both files are read before either is written: a record that cannot be
  // read would otherwise stop the reading after the lists were replaced.
  auto nostre = library::carica_liste(*unita);
  if (!nostre.ok()) return fail(nostre.error());
  auto registrate = library::carica_liste_da(*unita, library::kFileListeStrumento);
  if (!registrate.ok()) return fail(registrate.error());
  // The record is what the instrument holds; the unit's own lists keep the
  // edits still to be written.
  std::vector<library::Lista> proprie = liste;
  for (uint8_t numero : tieni) {
    const library::Lista* tenuta = library::trova_lista(*nostre, numero);
    for (auto& l : proprie) {
      if (tenuta != nullptr && l.numero == numero) l = *tenuta;
    }
  }
  if (auto r = library::salva_liste(proprie, *unita); !r.ok()) return fail(r.error().text());
  if (auto r = library::salva_liste_in(liste, *unita, library::kFileListeStrumento); !r.ok()) {
    return fail(r.error().text());
  }
  registra_impronta(*unita, descritte);
  return liste_leggi(stato, dip.servizi);
}

}  // namespace ql::setlists
