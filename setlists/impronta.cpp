/*
 * Reduces described Set Lists to one canonical text, hashes that text, and parses it back into
 * lists. testo_liste fixes the format that both impronta_liste and liste_dal_testo depend on, so
 * changing it changes the fingerprints and needs the same change in the parser. The remaining
 * functions build paths inside the unit's own folder and create that folder when it is needed.
 */
#include "setlists/impronta.h"

#include <cstdint>

#include "core/program.h"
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
    // Bytes outside ASCII fail this test whether char is signed or not. Line feeds go too, which
    // matters because testo_liste ends a name with one. Trimming comes afterwards, since removing
    // a leading byte can expose a blank.
    if (c >= kPrimoStampabile && c <= kUltimoStampabile) tenuto += c;
  }
  return std::string(core::trim_blanks(tenuto));
}

std::string testo_liste(const std::vector<trivo::DescrizioneLista>& liste) {
  std::string testo;
  for (const auto& lista : liste) {
    testo += pulisci_nome_lista(lista.nome);
    testo += '\n';
    // Starts at 1 to leave out entry 0. A list "Gig" with entries 0, 12, 7 gives "Gig", a line
    // feed, "12,7," and a line feed.
    for (size_t i = 1; i < lista.voci.size(); ++i) {
      testo += std::to_string(lista.voci[i]);
      testo += ',';
    }
    testo += '\n';
  }
  return testo;
}

std::string impronta_liste(const std::vector<trivo::DescrizioneLista>& liste) {
  return library::impronta_esadecimale(library::impronta_di(std::string_view(testo_liste(liste))));
}

std::optional<std::vector<trivo::DescrizioneLista>> liste_dal_testo(std::string_view testo) {
  std::vector<trivo::DescrizioneLista> liste;
  while (!testo.empty()) {
    const size_t fine_nome = testo.find('\n');
    if (fine_nome == std::string_view::npos) return std::nullopt;
    // Entries start with a 0 standing in for the entry 0 that the text omits, so parsed numbers
    // land at their original indexes and the size check below counts it.
    trivo::DescrizioneLista d{std::string(testo.substr(0, fine_nome)), {0}};
    testo.remove_prefix(fine_nome + 1);
    const size_t fine_voci = testo.find('\n');
    if (fine_voci == std::string_view::npos) return std::nullopt;
    std::string_view voci = testo.substr(0, fine_voci);
    testo.remove_prefix(fine_voci + 1);
    while (!voci.empty()) {
      const size_t virgola = voci.find(',');
      // Every number needs its comma and one to five digits. The limit keeps `n` at 99999 or less,
      // so the 32-bit sum cannot overflow; 70000 gets through here and is refused by the
      // UINT16_MAX check.
      if (virgola == std::string_view::npos || virgola == 0 || virgola > 5) return std::nullopt;
      uint32_t n = 0;
      for (char c : voci.substr(0, virgola)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(c - '0');
      }
      if (n > UINT16_MAX) return std::nullopt;
      d.voci.push_back(static_cast<uint16_t>(n));
      voci.remove_prefix(virgola + 1);
    }
    if (d.voci.size() != trivo::kVociPerLista) return std::nullopt;
    liste.push_back(std::move(d));
  }
  // Also refuses an empty text, which skips the loop and leaves no lists.
  if (liste.size() != core::kSetListCount) return std::nullopt;
  return liste;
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
  // The name is checked before the folder is created, so a refused name leaves nothing on disk.
  // The extension is then appended, not substituted: "v1.2" becomes "v1.2.setlists".
  auto copia = library::unisci_nome(library::percorso_unita(unita) / kCartellaListe, nome);
  if (!copia.ok()) return copia;
  *copia += std::string(kEstensioneListe);
  QL_TRY(prepara_cartella_liste(unita));
  return copia;
}

}  // namespace ql::setlists
