#include "setlists/impronta.h"

#include "core/text.h"
#include "library/cartella_dati.h"
#include "library/testo.h"

namespace ql::setlists {

namespace {

constexpr char kPrimoStampabile = ' ';
constexpr char kUltimoStampabile = '~';

}  // namespace

std::string pulisci_nome_lista(std::string_view nome) {
  std::string tenuto;
  for (char c : nome) {
    if (c >= kPrimoStampabile && c <= kUltimoStampabile) tenuto += c;
  }
  return std::string(core::trim_blanks(tenuto));
}

std::string impronta_liste(const std::vector<trivo::DescrizioneLista>& liste) {
  std::string testo;
  for (const auto& lista : liste) {
    testo += pulisci_nome_lista(lista.nome);
    testo += '\n';
    for (size_t i = 1; i < lista.voci.size(); ++i) {
      testo += std::to_string(lista.voci[i]);
      testo += ',';
    }
    testo += '\n';
  }
  return library::impronta_esadecimale(library::impronta_di(std::string_view(testo)));
}

Result<library::Percorso, std::string> prepara_cartella_liste(const library::Libreria& unita) {
  library::Percorso cartella = library::percorso_unita(unita) / kCartellaListe;
  if (auto r = unita.ambiente().disco->crea_cartelle(cartella); !r.ok()) {
    return fail(r.error().text());
  }
  return cartella;
}

Result<library::Percorso, std::string> percorso_copia_liste(const library::Libreria& unita,
                                                            std::string_view nome) {
  auto copia = library::unisci_nome(library::percorso_unita(unita) / kCartellaListe, nome);
  if (!copia.ok()) return copia;
  *copia += std::string(kEstensioneListe);
  QL_TRY(prepara_cartella_liste(unita));
  return copia;
}

}  // namespace ql::setlists
