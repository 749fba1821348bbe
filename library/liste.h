// Set List files: the nine Set Lists of one unit as the library keeps them,
// in "setlists.txt" (the user's) and "setlists-strumento.txt" (as last known
// on the instrument). A position holds the sound it stands for (a sound
// fingerprint) and the Program name it was made from. Version 2 is written;
// version 1, whose fingerprints are object keys, is still read and is
// converted once by converti_liste_al_suono.
//
// A missing file loads as nine empty lists, and so does a damaged one, there
// but understood by no reader (not UTF-8, another header, larger than
// kMassimoListe). So that a damaged file is never silently replaced by empty
// lists, saving first moves it aside ("<name>.unreadable-<stamp>") and says
// so on the Ambiente's diagnostic line. A file that could not be read at all
// (an I/O error, a folder or a named pipe in its place, no permission) is no
// list of known content: loading answers the error, naming the file and
// why, and saving refuses to replace it or set it aside, since whatever it
// wrote would stand for lists nobody has seen. Files are replaced whole
// through scrivi_atomico. Any thread; no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/oggetti.h"

namespace ql::library {

inline constexpr std::size_t kPosizioniLista = 99;
inline constexpr std::string_view kIntestazioneListe = "quiverel-setlists 2";
inline constexpr std::string_view kIntestazioneListe1 = "quiverel-setlists 1";
inline constexpr std::string_view kFileListe = "setlists.txt";
inline constexpr std::string_view kFileListeStrumento = "setlists-strumento.txt";
// Nine lists of 99 entries take a few tens of kilobytes; a larger file is
// damaged, refused unread.
inline constexpr std::uint64_t kMassimoListe = 4ull << 20;

struct VoceLista {
  std::string nome;
  Impronta impronta;
  friend bool operator==(const VoceLista&, const VoceLista&) = default;
};

struct Lista {
  std::string nome;
  std::array<std::optional<VoceLista>, kPosizioniLista> voci{};
  std::uint8_t numero = 0;
  friend bool operator==(const Lista&, const Lista&) = default;
};

struct VoceRicollegata {
  std::string nome;
  std::size_t indice = 0;
  std::uint8_t numero = 0;
  friend bool operator==(const VoceRicollegata&, const VoceRicollegata&) = default;
};

struct ConteggioListe {
  std::uint64_t tradotte = 0;
  std::uint64_t lasciate = 0;
};

// One empty list per number from `da` to `a`, inclusive.
std::vector<Lista> liste_vuote(std::uint8_t da, std::uint8_t a);
std::vector<Lista> nove_liste_vuote();
const Lista* trova_lista(const std::vector<Lista>& liste, std::uint8_t numero);
// "L3:01" for index 0 of list 3.
std::string etichetta_voce(const Lista& lista, std::size_t indice);
std::string etichetta_posizione(std::uint8_t numero, std::size_t indice);

std::string scrivi_liste(const std::vector<Lista>& liste);
// Always nine lists, numbered 1 to 9.
std::vector<Lista> leggi_liste(std::string_view testo);

// The error is a sentence for the user (testo_file_non_letto).
Result<std::vector<Lista>, std::string> carica_liste(const Libreria& l);
Result<std::vector<Lista>, std::string> carica_liste_da(const Libreria& l,
                                                        std::string_view nome_file);
// A file in place that could not be read fails with its code and the same
// sentence; the display text of any other error is the system's message.
RisultatoIo<void> salva_liste(const std::vector<Lista>& liste, const Libreria& l);
RisultatoIo<void> salva_liste_in(const std::vector<Lista>& liste, const Libreria& l,
                                 std::string_view nome_file);

// Turns the version-1 files of the unit into version 2.
ConteggioListe converti_liste_al_suono(const Libreria& l);

// Re-points positions whose sound is gone, by their Program name; answers
// the re-pointed positions of setlists.txt.
std::vector<VoceRicollegata> ricollega_voci(
    const Libreria& l, const std::function<bool(const Impronta&)>& suono_sparito,
    const std::function<std::optional<Impronta>(const std::string& nome)>& sostituto);

}  // namespace ql::library
