/*
 * Keeps a unit's Set Lists as text files and repairs their entries. Loading goes from leggi_testo
 * to leggi_liste, which turns the text into nine lists. Saving goes through salva_liste_in, which
 * sets an unintelligible file aside before scrivi_atomico puts the text from scrivi_liste in its
 * place. Two further operations load, change and write back both files: one replaces object keys
 * with sound fingerprints, the other points entries at a substitute sound. Nothing is held in
 * memory between calls, so the files are the state they share.
 */
#include "library/liste.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "core/program.h"
#include "core/text.h"
#include "library/cartella_dati.h"
#include "library/da_parte.h"
#include "library/scrivi_atomico.h"
#include "library/tempo.h"
#include "library/testo.h"

namespace ql::library {
namespace {

constexpr std::uint8_t kPrimaLista = 1;
constexpr std::string_view kPrefissoLista = "list ";
constexpr std::string_view kPrefissoVoce = "  ";

// Version 1 counts as known, so saving over such a file replaces it without setting it aside.
// Empty text has no known first line and answers false.
bool intestazione_nota(std::string_view testo) {
  const auto linee = core::split_lines(testo);
  return !linee.empty() && (linee[0] == kIntestazioneListe || linee[0] == kIntestazioneListe1);
}

bool versione_1(std::string_view testo) {
  const auto linee = core::split_lines(testo);
  return !linee.empty() && linee[0] == kIntestazioneListe1;
}

// What the user calls each file, in the answer to one that could not be read.
std::string_view cosa_e(const Percorso& p) {
  return p.filename() == kFileListeStrumento ? "the record of the instrument's Set Lists"
                                             : "the Set Lists";
}

// The text of a file, none when it is missing or damaged (too large, not
// UTF-8); an error, with the user's sentence, when it could not be read.
RisultatoIo<std::optional<std::string>> leggi_testo(const Ambiente& a, const Percorso& p) {
  auto testo = a.disco->leggi(p, kMassimoListe);
  if (!testo.ok()) {
    const int codice = testo.error().codice;
    if (codice == ENOENT || codice == EFBIG) return std::optional<std::string>();
    return fail(ErroreIo{codice, testo_file_non_letto(cosa_e(p), p, testo.error())});
  }
  if (!utf8_valido(*testo)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*testo));
}

// A file that is there but that no reader understands is kept under another
// name before it is replaced, so nothing the user had is lost; the
// diagnostic line names it and says why.
RisultatoIo<void> metti_da_parte_se_illeggibile(const Ambiente& a, const Percorso& p) {
  Disco& disco = *a.disco;
  if (disco.tipo(p) == Tipo::Assente) return {};
  auto testo = a.disco->leggi(p, kMassimoListe);
  std::string perche;
  if (!testo.ok()) {
    // The file may vanish between the type check and this read; then nothing is left to keep and
    // the save can go on.
    if (testo.error().codice == ENOENT) return {};
    // Success from this function means the path may be overwritten, so a file whose content is
    // unknown has to stop the save here. A file that is too large is known to be damaged and goes
    // on to be set aside.
    if (testo.error().codice != EFBIG) {
      return fail(
          ErroreIo{testo.error().codice, testo_file_non_letto(cosa_e(p), p, testo.error())});
    }
    perche = testo.error().text();
  } else if (!utf8_valido(*testo)) {
    perche = "it is not UTF-8 text";
  } else if (!intestazione_nota(*testo)) {
    perche = "its first line is not \"" + std::string(kIntestazioneListe) + "\"";
  } else {
    return {};
  }
  QL_TRY(metti_da_parte(a, p, "Set Lists", perche));
  return {};
}

}  // namespace

std::vector<Lista> liste_vuote(std::uint8_t da, std::uint8_t a) {
  std::vector<Lista> fuori;
  // The counter is wider than the bounds: an eight-bit one would wrap from 255 to 0 and the loop
  // would not end with an upper bound of 255. A lower bound above the upper one gives an empty
  // vector.
  for (unsigned n = da; n <= a; ++n) {
    Lista l;
    l.numero = static_cast<std::uint8_t>(n);
    fuori.push_back(std::move(l));
  }
  return fuori;
}

std::vector<Lista> nove_liste_vuote() {
  return liste_vuote(kPrimaLista, static_cast<std::uint8_t>(core::kSetListCount));
}

// Answers the first match, or null when no list has that number. The pointer goes into the
// caller's vector, so it must not be used after that vector reallocates or is destroyed.
const Lista* trova_lista(const std::vector<Lista>& liste, std::uint8_t numero) {
  for (const Lista& l : liste) {
    if (l.numero == numero) return &l;
  }
  return nullptr;
}

std::string etichetta_voce(const Lista& lista, std::size_t indice) {
  return etichetta_posizione(lista.numero, indice);
}

std::string etichetta_posizione(std::uint8_t numero, std::size_t indice) {
  char buf[48];
  // Indices start at 0 and labels at 1: list 3, index 11 gives "L3:12". Three digits for the list
  // and twenty for the position still fit the buffer.
  std::snprintf(buf, sizeof buf, "L%u:%02zu", static_cast<unsigned>(numero), indice + 1);
  return buf;
}

// Positions are written from 0, unlike the labels shown to the user. List 2 named Live with a
// sound at index 4 gives "list 2 Live", then a line made of two blanks, 4, the fingerprint and the
// Program name.
std::string scrivi_liste(const std::vector<Lista>& liste) {
  std::string t(kIntestazioneListe);
  t += "\n";
  for (const Lista& l : liste) {
    bool piena = false;
    for (const auto& v : l.voci) piena = piena || v.has_value();
    // A list with neither name nor entries can be left out, because leggi_liste starts from nine
    // empty lists and so gives it back.
    if (l.nome.empty() && !piena) continue;
    t += std::string(kPrefissoLista) + std::to_string(l.numero) + " " + senza_a_capo(l.nome) + "\n";
    for (std::size_t i = 0; i < l.voci.size(); ++i) {
      if (!l.voci[i]) continue;
      // The name goes last because it may hold blanks: the reader cuts off the index and the
      // fingerprint, then takes the rest of the line.
      t += std::string(kPrefissoVoce) + std::to_string(i) + " " +
           impronta_esadecimale(l.voci[i]->impronta) + " " + senza_a_capo(l.voci[i]->nome) + "\n";
    }
  }
  return t;
}

// Does not fail: it fills in what it understands and passes over lines of any other shape. Both
// versions go through this parser, so the caller has to check the header itself when it matters
// whether the fingerprints are object keys or sounds.
std::vector<Lista> leggi_liste(std::string_view testo) {
  std::vector<Lista> liste = nove_liste_vuote();
  const auto linee = core::split_lines(testo);
  if (linee.empty() || (linee[0] != kIntestazioneListe && linee[0] != kIntestazioneListe1)) {
    return liste;
  }
  Lista* corrente = nullptr;
  for (std::size_t i = 1; i < linee.size(); ++i) {
    const std::string_view riga = linee[i];
    if (riga.starts_with(kPrefissoLista)) {
      const auto [numero, nome] = core::cut_at_blank(riga.substr(kPrefissoLista.size()));
      const auto n = core::parse_u8(numero);
      if (!n) continue;
      // A number that matches no list, such as 12, leaves this null, and the entries below that
      // line are skipped instead of landing in the previous list.
      corrente = nullptr;
      for (Lista& l : liste) {
        if (l.numero == *n) corrente = &l;
      }
      if (corrente != nullptr) corrente->nome = std::string(nome);
    } else if (riga.starts_with(kPrefissoVoce)) {
      if (corrente == nullptr) continue;
      const auto [indice_testo, resto] = core::cut_at_blank(riga.substr(kPrefissoVoce.size()));
      const auto [impronta_testo, nome] = core::cut_at_blank(resto);
      const auto indice = core::parse_u64(indice_testo);
      const auto impronta = leggi_impronta(impronta_testo);
      // The bound protects the array access below: index 98 is the last one accepted, 99 is
      // skipped. If an index appears twice in a list, the later line wins.
      if (!indice || !impronta || *indice >= kPosizioniLista) continue;
      corrente->voci[*indice] = VoceLista{std::string(nome), *impronta};
    }
  }
  return liste;
}

Result<std::vector<Lista>, std::string> carica_liste(const Libreria& l) {
  return carica_liste_da(l, kFileListe);
}

Result<std::vector<Lista>, std::string> carica_liste_da(const Libreria& l,
                                                        std::string_view nome_file) {
  auto p = unisci_nome(percorso_unita(l), nome_file);
  if (!p.ok()) return nove_liste_vuote();
  auto testo = leggi_testo(l.ambiente(), *p);
  if (!testo.ok()) return fail(testo.error().text());
  if (!*testo) return nove_liste_vuote();
  return leggi_liste(**testo);
}

RisultatoIo<void> salva_liste(const std::vector<Lista>& liste, const Libreria& l) {
  return salva_liste_in(liste, l, kFileListe);
}

RisultatoIo<void> salva_liste_in(const std::vector<Lista>& liste, const Libreria& l,
                                 std::string_view nome_file) {
  auto p = unisci_nome(percorso_unita(l), nome_file);
  if (!p.ok()) return fail(ErroreIo{EINVAL, p.error()});
  // This has to come before the write, which replaces the file whole and would leave no copy of
  // the damaged content.
  QL_TRY(metti_da_parte_se_illeggibile(l.ambiente(), *p));
  return scrivi_atomico(l.ambiente(), *p, scrivi_liste(liste));
}

ConteggioListe converti_liste_al_suono(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  ConteggioListe conteggio;
  for (std::string_view nome_file : {kFileListe, kFileListeStrumento}) {
    const Percorso p = percorso_unita(l) / nome_file;
    auto testo = leggi_testo(a, p);
    // Once rewritten, the file carries the version 2 header, so a second run passes over it and
    // does not take a sound fingerprint for an object key. A known header also means there is
    // nothing to set aside, so the write below goes straight to scrivi_atomico.
    if (!testo.ok() || !*testo || !versione_1(**testo)) continue;
    std::vector<Lista> liste = leggi_liste(**testo);
    for (Lista& lista : liste) {
      for (auto& voce : lista.voci) {
        if (!voce) continue;
        // The old fingerprint is the key of a stored object: the object is fetched and parsed as a
        // Program, and the fingerprint of its sound bytes then takes the key's place.
        auto byte = prendi_oggetto(a, cartella_oggetti(l), voce->impronta);
        std::optional<core::Program> programma;
        if (byte.ok()) {
          if (auto letto = core::from_bytes(*byte); letto.ok()) programma = *letto;
        }
        // An object that cannot be fetched or parsed leaves its entry with the old key. The file
        // is still rewritten as version 2, so after a successful write the entry is not tried
        // again.
        if (!programma) {
          ++conteggio.lasciate;
          continue;
        }
        voce->impronta = impronta_di(core::sound_bytes(*programma));
        ++conteggio.tradotte;
      }
    }
    // A list that cannot be rewritten keeps its old fingerprints and is converted again next time.
    (void)scrivi_atomico(a, p, scrivi_liste(liste));
  }
  return conteggio;
}

// Works in two passes: the first decides on a substitute per missing sound across both files, the
// second applies the decisions. A sound present in both files therefore gets the same substitute
// in both, chosen by the Program name of the first entry met.
std::vector<VoceRicollegata> ricollega_voci(
    const Libreria& l, const std::function<bool(const Impronta&)>& suono_sparito,
    const std::function<std::optional<Impronta>(const std::string& nome)>& sostituto) {
  struct FileCaricato {
    std::string_view nome;
    std::vector<Lista> liste;
  };
  std::vector<FileCaricato> file;
  for (std::string_view nome_file : {kFileListe, kFileListeStrumento}) {
    if (l.ambiente().disco->tipo(percorso_unita(l) / nome_file) == Tipo::Assente) continue;
    // A file that could not be read is left as it is; whoever shows it says why.
    auto liste = carica_liste_da(l, nome_file);
    if (!liste.ok()) continue;
    file.push_back(FileCaricato{nome_file, std::move(*liste)});
  }

  std::map<Impronta, Impronta> sostituzioni;
  std::set<Impronta> senza_sostituto;
  for (const FileCaricato& f : file) {
    for (const Lista& lista : f.liste) {
      for (const auto& voce : lista.voci) {
        if (!voce) continue;
        // A fingerprint already decided on, with or without a substitute, is not put to the
        // callbacks again.
        if (sostituzioni.count(voce->impronta) || senza_sostituto.count(voce->impronta)) continue;
        if (!suono_sparito(voce->impronta)) continue;
        const std::optional<Impronta> nuova = sostituto(voce->nome);
        // A substitute equal to the missing fingerprint counts as none; otherwise the entry would
        // be reported and its file saved with nothing changed.
        if (nuova && *nuova != voce->impronta) {
          sostituzioni[voce->impronta] = *nuova;
        } else {
          senza_sostituto.insert(voce->impronta);
        }
      }
    }
  }

  std::vector<VoceRicollegata> fuori;
  if (sostituzioni.empty()) return fuori;
  for (FileCaricato& f : file) {
    bool cambiato = false;
    for (Lista& lista : f.liste) {
      for (std::size_t i = 0; i < lista.voci.size(); ++i) {
        auto& voce = lista.voci[i];
        if (!voce) continue;
        const auto trovata = sostituzioni.find(voce->impronta);
        if (trovata == sostituzioni.end()) continue;
        voce->impronta = trovata->second;
        cambiato = true;
        // The index is reported from 0, as etichetta_posizione expects it.
        if (f.nome == kFileListe) fuori.push_back(VoceRicollegata{voce->nome, i, lista.numero});
      }
    }
    // The relinking is redone at the next start when the file could not be saved.
    if (cambiato) (void)salva_liste_in(f.liste, l, f.nome);
  }
  return fuori;
}

}  // namespace ql::library
