/*
 * Takes, orders and reads back a unit's snapshots, each a text manifest that ties slots to object
 * fingerprints and save counters. A snapshot begins by reserving a name among the interrupted
 * ones, stores its programs as objects one at a time, and ends as a complete manifest in the
 * snapshots folder or as an interrupted one over its own reservation. The manifest is written
 * last, so a complete one names only objects stored earlier or inherited. Listings order by the
 * number inside each manifest, reading heads only and remembering numbers by file identity.
 * Reading back parses the manifest strictly, fetches the object and puts the slot's save counter
 * into its bytes.
 */
#include "library/fotografie.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "core/program.h"
#include "core/text.h"
#include "core/utf8.h"
#include "library/file_txt.h"
#include "library/scrivi_atomico.h"
#include "library/tempo.h"
#include "library/testo.h"

namespace ql::library {
namespace {

constexpr const char* kEstensione = ".txt";

ErroreFotografia errore_io_fotografia(ErroreIo io) {
  ErroreFotografia e;
  e.tipo = ErroreFotografia::Tipo::Io;
  e.io = std::move(io);
  return e;
}

// `riga` counts from 1; programma_della_posizione passes 0, where no line of a manifest is
// concerned.
ErroreFotografia errore_manifesto(const Percorso& p, std::uint64_t riga, std::string messaggio) {
  ErroreFotografia e;
  e.tipo = ErroreFotografia::Tipo::Manifesto;
  e.percorso = p;
  e.riga = riga;
  e.messaggio = std::move(messaggio);
  return e;
}

ErroreFotografia errore_incompleta(std::uint64_t presenti, std::uint64_t attese,
                                   std::uint16_t prima_mancante) {
  ErroreFotografia e;
  e.tipo = ErroreFotografia::Tipo::Incompleta;
  e.presenti = presenti;
  e.attese = attese;
  e.prima_mancante = prima_mancante;
  return e;
}

// Pads to eight digits, so 42 gives "0000002a"; those and the closing zero fit well within the
// buffer.
std::string otto_cifre_esadecimali(std::uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", n);
  return buf;
}

bool solo_spazi(std::string_view riga) { return core::trim_blanks(riga).empty(); }

// The one order of a unit's snapshots, newest first: by when they were
// taken; those begun in one second by their names' counters (the bare
// stamp, then "-2" ... "-999"), the latest first; those of no known time
// last.
bool piu_recente(const std::optional<std::int64_t>& quando_x, std::string_view nome_x,
                 const std::optional<std::int64_t>& quando_y, std::string_view nome_y) {
  // The times differ here, so at most one is missing: with none for y, x has one and comes first;
  // with none for x the answer is false.
  if (quando_x != quando_y) {
    if (!quando_y) return true;
    return quando_x && *quando_x > *quando_y;
  }
  // Length is compared before text, so a stamp ending in "-10" counts as later than the same stamp
  // ending in "-9", which plain text order would reverse.
  return std::make_pair(nome_x.size(), nome_x) > std::make_pair(nome_y.size(), nome_y);
}

// A name a manifest of the unit can have: one plain file name.
bool nome_semplice(std::string_view nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
  // The explicit length 3 keeps the zero byte in the set; without it the literal would end there
  // and only the two slashes would be looked for.
  return nome.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Takes the name reservation: the first free name of the stamp, created
// exclusively so that no other writer can take it at the same time.
Result<std::string, ErroreFotografia> prenota_nome(const Libreria& l, const std::string& timbro,
                                                   Percorso& prenotazione) {
  Disco& disco = *l.ambiente().disco;
  const Percorso interrotte = cartella_interrotte(l);
  if (auto r = disco.crea_cartelle(interrotte); !r.ok())
    return fail(errore_io_fotografia(r.error()));
  // The first try is the bare stamp, the second adds "-2"; no name ever ends in "-1".
  for (int i = 1; i <= kNumeriPerSecondo; ++i) {
    const std::string nome = i == 1 ? timbro : timbro + "-" + std::to_string(i);
    // This look spares a creation for names already seen as taken; the exclusive creation below is
    // what decides between two writers.
    if (nome_occupato(l, nome)) continue;
    const Percorso p = interrotte / (nome + kEstensione);
    auto fd = disco.apri(p, Apertura::Nuovo);
    if (!fd.ok()) {
      // Another writer took the name after the check above, so the next counter is tried; any
      // other error would likely meet every name and ends the search.
      if (fd.error().codice == EEXIST) continue;
      return fail(errore_io_fotografia(fd.error()));
    }
    // The file only reserves the name: it is empty, nothing is lost if closing fails.
    (void)disco.chiudi(*fd);
    // A snapshot of that name completed between the check and the creation.
    if (disco.tipo(cartella_fotografie(l) / (nome + kEstensione)) != Tipo::Assente) {
      // A reservation left behind is an empty interrupted manifest: never listed.
      (void)disco.rimuovi_file(p);
      continue;
    }
    // The reservation's folder entry is forced to disk before the name is handed out, and a name
    // that cannot be made durable is given back.
    if (auto r = disco.forza_cartella(interrotte); !r.ok()) {
      // The folder error is the one to report; the reservation is empty.
      (void)disco.rimuovi_file(p);
      return fail(errore_io_fotografia(r.error()));
    }
    // Set only on success, so after a failure the caller's path is still empty and there is
    // nothing to release.
    prenotazione = p;
    return nome;
  }
  // The bare stamp travels in `messaggio`, and text() builds the whole sentence around it.
  ErroreFotografia e;
  e.tipo = ErroreFotografia::Tipo::NomiEsauriti;
  e.messaggio = timbro;
  return fail(std::move(e));
}

}  // namespace

std::string ErroreFotografia::text() const {
  switch (tipo) {
    case Tipo::Io: return io.text();
    case Tipo::Oggetto: return oggetto.text();
    case Tipo::Incompleta:
      return "incomplete copy: " + std::to_string(presenti) + " positions out of " +
             std::to_string(attese) + ", the first one missing is " +
             core::slot_text(prima_mancante);
    case Tipo::Interrotta:
      return testo_percorso(percorso) + " is an interrupted copy: it cannot be used to restore";
    case Tipo::Manifesto:
      return testo_percorso(percorso) + ":" + std::to_string(riga) + ": " + messaggio;
    case Tipo::NomiEsauriti:
      return "every snapshot name of " + messaggio + " is taken, up to " + messaggio + "-" +
             std::to_string(kNumeriPerSecondo) + ": try again in a second";
  }
  // Reached only if `tipo` holds none of the values handled above.
  return {};
}

// Takes over the reservation: from here on this object's destructor removes the file unless the
// path is cleared first.
FotografiaInCorso::FotografiaInCorso(Libreria libreria, Fotografia f,
                                     std::vector<std::uint16_t> attese, Percorso prenotazione)
    : libreria_(std::move(libreria)),
      fotografia_(std::move(f)),
      attese_(std::move(attese)),
      prenotazione_(std::move(prenotazione)) {}

// The library is copied, while the reservation changes owner. A moved-from path has no guaranteed
// content, so it is cleared explicitly: otherwise the destructor of `altra` could remove the
// reservation the new object still relies on.
FotografiaInCorso::FotografiaInCorso(FotografiaInCorso&& altra) noexcept
    : libreria_(altra.libreria_),
      fotografia_(std::move(altra.fotografia_)),
      attese_(std::move(altra.attese_)),
      lette_ora_(std::move(altra.lette_ora_)),
      prenotazione_(std::move(altra.prenotazione_)) {
  altra.prenotazione_.clear();
}

// A snapshot dropped before it is completed or interrupted gives its name back.
FotografiaInCorso::~FotografiaInCorso() { libera(); }

// An empty path means no reservation is held, so a second call, such as the destructor's after
// completa_fotografia, does nothing.
void FotografiaInCorso::libera() {
  if (prenotazione_.empty()) return;
  // A reservation left behind is an empty interrupted manifest: never listed.
  (void)libreria_.ambiente().disco->rimuovi_file(prenotazione_);
  prenotazione_.clear();
}

Percorso cartella_fotografie(const Libreria& l) { return percorso_unita(l) / kCartellaFotografie; }
Percorso cartella_interrotte(const Libreria& l) { return percorso_unita(l) / kCartellaInterrotte; }

// Both folders share one set of names, since a reservation in the interrupted one becomes a
// manifest in either. Disco::tipo also answers Assente when it cannot read the metadata, so "free"
// is only a first answer, and prenota_nome still creates the file exclusively.
bool nome_occupato(const Libreria& l, std::string_view nome) {
  Disco& disco = *l.ambiente().disco;
  const std::string file = std::string(nome) + kEstensione;
  return disco.tipo(cartella_fotografie(l) / file) != Tipo::Assente ||
         disco.tipo(cartella_interrotte(l) / file) != Tipo::Assente;
}

// Gathers everything that can fail before building the snapshot. The returned object owns the
// reservation, and nothing is listed as a snapshot until completa_fotografia writes the manifest.
Result<FotografiaInCorso, ErroreFotografia> inizia_fotografia(const Libreria& l,
                                                              std::uint32_t dimensione_programma,
                                                              std::vector<std::uint16_t> attese,
                                                              const Fotografia* precedente) {
  // The clock is read once, so that the stamp in the name and the time in the manifest agree.
  const std::int64_t adesso = secondi_adesso(l.ambiente());
  // The number is asked for before the name is reserved, so a failure here leaves no reservation
  // behind.
  auto numero = prossimo_numero(l);
  if (!numero.ok()) return fail(errore_io_fotografia(numero.error()));
  Percorso prenotazione;
  auto nome = prenota_nome(l, timbro_file(adesso), prenotazione);
  if (!nome.ok()) return fail(nome.error());
  Fotografia f;
  f.nome = *nome;
  f.strumento = l.unita();
  f.scattata = adesso;
  f.numero = *numero;
  f.dimensione_programma = dimensione_programma;
  // The new snapshot starts with all the positions of the previous one, and
  // aggiungi_alla_fotografia replaces those read again. Slots that are not read keep the inherited
  // fingerprint and counter, and the source's name and time are recorded.
  if (precedente != nullptr) {
    f.posizioni = precedente->posizioni;
    f.ereditata_da = Ereditata{precedente->nome, precedente->scattata};
  }
  return FotografiaInCorso(l, std::move(f), std::move(attese), std::move(prenotazione));
}

// With no predecessor the positions start empty, so the manifest will hold only slots added in
// this run and no "inherited-from" line.
Result<FotografiaInCorso, ErroreFotografia> inizia_fotografia_da_zero(
    const Libreria& l, std::uint32_t dimensione_programma, std::vector<std::uint16_t> attese) {
  return inizia_fotografia(l, dimensione_programma, std::move(attese), nullptr);
}

// Stores the program first and records the slot only once the object is there, so a failed store
// leaves the snapshot as it was, without that slot counted as read.
Result<Impronta, ErroreOggetto> aggiungi_alla_fotografia(FotografiaInCorso& f, std::uint16_t slot,
                                                         const core::Program& p) {
  const core::Bytes identita = core::identity_bytes(p);
  auto chiave =
      metti_oggetto(f.libreria_.ambiente(), cartella_oggetti(f.libreria_), p.view(), identita);
  if (!chiave.ok()) return chiave;
  // Replaces an inherited entry or an earlier reading of the slot. The counter is kept beside the
  // fingerprint because programma_della_posizione writes it back over the object's own counter
  // bytes.
  f.fotografia_.posizioni[slot] = Posizione{*chiave, core::save_counter_of(p)};
  f.lette_ora_.insert(slot);
  return chiave;
}

// Takes the snapshot by value, so it is used up whatever the outcome: on failure the parameter's
// destructor frees the reservation. A caller that wants an interrupted manifest has to call
// interrompi_fotografia instead, not afterwards.
Result<Fotografia, ErroreFotografia> completa_fotografia(FotografiaInCorso f) {
  // The check goes by what was read now, not by the positions held, so an inherited slot does not
  // stand in for an expected one. With slots 0, 1 and 2 expected and only 0 and 2 read, the error
  // says 2 out of 3, the first missing being 1.
  for (std::uint16_t slot : f.attese_) {
    if (f.lette_ora_.count(slot) == 0) {
      return fail(errore_incompleta(f.lette_ora_.size(), f.attese_.size(), slot));
    }
  }
  // Counts only the slots read in this run; the manifest may hold more positions, inherited from
  // the previous snapshot.
  f.fotografia_.verificate = f.lette_ora_.size();
  const Percorso p = cartella_fotografie(f.libreria_) / (f.fotografia_.nome + kEstensione);
  const std::string testo = scrivi_manifesto(f.fotografia_, true, std::nullopt);
  if (auto r = scrivi_atomico(f.libreria_.ambiente(), p, testo); !r.ok()) {
    return fail(errore_io_fotografia(r.error()));
  }
  // Released only after the manifest stands in the other folder, so nome_occupato finds the name
  // taken in one place or the other throughout.
  f.libera();
  return std::move(f.fotografia_);
}

// Writes to the very path of the reservation, replacing the empty file with the positions gathered
// so far and the reason. If the write fails, the reservation is still owned by `f` and goes with
// it.
Result<Percorso, ErroreFotografia> interrompi_fotografia(FotografiaInCorso f,
                                                         std::string_view motivo) {
  const Percorso p = cartella_interrotte(f.libreria_) / (f.fotografia_.nome + kEstensione);
  const std::string testo = scrivi_manifesto(f.fotografia_, false, motivo);
  if (auto r = scrivi_atomico(f.libreria_.ambiente(), p, testo); !r.ok()) {
    return fail(errore_io_fotografia(r.error()));
  }
  // The interrupted manifest now stands where the reservation stood.
  f.prenotazione_.clear();
  return p;
}

Ordine ordine_di(const Fotografia& f) { return Ordine{f.numero, f.scattata, f.nome}; }

namespace {

// Shared by numero_di_slots and scrivi_manifesto, so that what is written is what is looked for.
constexpr std::string_view kParolaOrdine = "order";

// "500" or "500 order 42": the number of positions, which no reader uses,
// then the snapshot's number when it has one.
std::optional<std::uint64_t> numero_di_slots(std::string_view valore) {
  // "500 order 42" is cut into "500" and "order 42", and the rest then into "order" and "42"; a
  // bare "500" leaves no word to match and gives none.
  const auto [quante, resto] = core::cut_at_blank(valore);
  const auto [parola, numero] = core::cut_at_blank(core::trim_blanks(resto));
  if (parola != kParolaOrdine) return std::nullopt;
  auto n = core::parse_u64(core::trim_blanks(numero));
  // Zero stands for "no number" throughout, and scrivi_manifesto leaves it out, so it is not
  // accepted as one here.
  if (!n || *n == 0) return std::nullopt;
  return n;
}

}  // namespace

// The first "slots" line settles the answer, even when it carries no number.
std::optional<std::uint64_t> numero_nel_manifesto(std::string_view testo) {
  for (std::string_view riga : core::split_lines(testo)) {
    if (riga.starts_with("slots ")) return numero_di_slots(riga.substr(6));
  }
  return std::nullopt;
}

namespace {

// A manifest's lines before its positions fit here: the unit folder's name
// and the inherited snapshot's are short, and an interrupted reason comes
// after the "slots" line.
constexpr std::uint64_t kTestaManifesto = 4096;

// The number on a manifest's "slots" line, which comes before its
// positions: the scan stops there, so ordering a folder of thousands of
// snapshots costs one read each and no parse of their positions.
std::optional<std::uint64_t> numero_in_testa(std::string_view testo) {
  while (!testo.empty()) {
    const std::size_t fine = testo.find('\n');
    // A line the head cut short says nothing.
    if (fine == std::string_view::npos) break;
    const std::string_view riga = testo.substr(0, fine);
    if (riga.starts_with("slots ")) return numero_di_slots(riga.substr(6));
    // A position line has its blank right after a three-character slot that begins with a digit,
    // whereas the keys the writer puts before the positions begin with a letter.
    if (riga.size() > 3 && riga[3] == ' ' && riga[0] >= '0' && riga[0] <= '9') {
      return std::nullopt;  // the positions have begun
    }
    testo.remove_prefix(fine + 1);
  }
  return std::nullopt;
}

// An entry of no known time gets the smallest 64-bit value, below any real date, so that every
// entry can be compared the same way.
Ordine ordine_della_voce(const VoceFotografia& v) {
  return Ordine{v.numero, v.scattata.value_or(std::numeric_limits<std::int64_t>::min()), v.nome};
}

// The name (without ".txt") and the time of each manifest of the
// "snapshots" folder, with its file name: when each was taken is in its
// name, and only a name that says no time costs a read of its manifest.
struct NomeETempo {
  // This reference and the view below point into the list nomi_e_tempi is walking: they hold only
  // during the callback, which must copy what it keeps.
  const std::string& file;
  std::string_view nome;
  std::optional<std::int64_t> scattata;
};

// Hands each manifest's name and time to `dai` in the folder's order, one at a time, without
// sorting or reading numbers.
template <class F>
void nomi_e_tempi(const Libreria& l, F&& dai) {
  const Ambiente& a = l.ambiente();
  const Percorso cartella = cartella_fotografie(l);
  for (const std::string& file : file_txt(*a.disco, cartella)) {
    // Only the length of the extension is cut, so a name ending in ".TXT" is shortened as
    // correctly as one in ".txt".
    const std::string_view nome =
        std::string_view(file).substr(0, file.size() - std::string_view(kEstensione).size());
    std::optional<std::int64_t> scattata = secondi_da_timbro(nome);
    if (!scattata) {
      // A manifest that cannot be read is still handed on, without a time, so the callers decide
      // what to do with it.
      if (auto f = leggi_manifesto(a, cartella / file); f.ok()) scattata = f->scattata;
    }
    dai(NomeETempo{file, nome, scattata});
  }
}

// The manifests by their names, unnumbered.
std::vector<VoceFotografia> voci_per_nome(const Libreria& l) {
  const Percorso cartella = cartella_fotografie(l);
  std::vector<VoceFotografia> fuori;
  nomi_e_tempi(l, [&](const NomeETempo& v) {
    // The name is made valid UTF-8 for display, while the path keeps the file's own bytes, without
    // which it might not open. The number stays 0 until a head or the memory supplies it.
    fuori.push_back(VoceFotografia{core::utf8_lossy(v.nome), cartella / v.file, v.scattata, 0});
  });
  return fuori;
}

}  // namespace

// Works on parallel arrays: an entry, its file name, its identity and its "known" flag share one
// index. Numbers come first from the memory, then from the heads of the remaining files, and only
// then is the order made; `voci` must not be reordered before that.
std::vector<VoceFotografia> elenca_voci_fotografie(const Libreria& l) {
  std::vector<VoceFotografia> voci = voci_per_nome(l);
  // The unit's order is the number inside the manifest, never the time in
  // its name; one that cannot be read is placed by its name's time. The
  // heads are read through the folder held open: thousands of them cost
  // one read each, and a head this run read already is not read again
  // while its file is the same: a plan and a write after the start read
  // only what was added.
  const Percorso cartella = cartella_fotografie(l);
  // The raw file names are taken from the paths, not from the display names, because they are
  // opened inside the folder and serve as keys of the memory.
  std::vector<std::string> file;
  file.reserve(voci.size());
  for (const VoceFotografia& v : voci) file.push_back(v.percorso.filename().native());
  MemoriaNumeri* memoria = l.ambiente().numeri;
  std::vector<std::optional<IdentitaFile>> identita(voci.size());
  // Becomes 1 once an entry's number is settled, by the memory or by a head read in this call;
  // entries left at 0 are not remembered.
  std::vector<char> noto(voci.size(), 0);
  if (memoria != nullptr) {
    l.ambiente().disco->identita(
        cartella, file,
        [&identita](std::size_t i, std::optional<IdentitaFile> id) { identita[i] = id; });
    memoria->usa(cartella, [&](MemoriaNumeri::Cartella& tenuti) {
      for (std::size_t i = 0; i < voci.size(); ++i) {
        const auto t = tenuti.find(file[i]);
        // A remembered number is used only when the file has an identity now and it equals the one
        // kept with the number; otherwise the head is read again.
        if (!identita[i] || t == tenuti.end() || !(t->second.identita == *identita[i])) continue;
        voci[i].numero = t->second.numero;
        noto[i] = 1;
      }
    });
  }
  // Maps the index leggi_inizi reports back to the entry: if entries 1 and 3 of five are unknown,
  // this holds {1, 3}, and a callback with j = 1 fills entry 3.
  std::vector<std::size_t> da_leggere;
  std::vector<std::string> nomi_da_leggere;
  for (std::size_t i = 0; i < voci.size(); ++i) {
    if (noto[i] != 0) continue;
    da_leggere.push_back(i);
    nomi_da_leggere.push_back(file[i]);
  }
  l.ambiente().disco->leggi_inizi(cartella, nomi_da_leggere, kTestaManifesto,
                                  [&](std::size_t j, RisultatoIo<std::string> testa) {
                                    if (!testa.ok()) return;  // read again next time
                                    // A head without a number gives 0 and still counts as known,
                                    // so an unnumbered manifest is not read again at every
                                    // listing.
                                    voci[da_leggere[j]].numero =
                                        numero_in_testa(*testa).value_or(0);
                                    noto[da_leggere[j]] = 1;
                                  });
  if (memoria != nullptr) {
    // The identity was taken before the head was read: a file changed in
    // between is read again next time, never kept with a stale number.
    MemoriaNumeri::Cartella nuovi;
    // The new memory is built from the files listed now alone, so swapping it in also forgets
    // those that have been removed.
    for (std::size_t i = 0; i < voci.size(); ++i) {
      if (noto[i] != 0 && identita[i]) nuovi[file[i]] = {*identita[i], voci[i].numero};
    }
    memoria->usa(cartella,
                 [&nuovi](MemoriaNumeri::Cartella& tenuti) { tenuti = std::move(nuovi); });
  }
  // Each place is made once, not at every comparison of the sort.
  std::vector<Ordine> ordini;
  ordini.reserve(voci.size());
  for (const VoceFotografia& v : voci) ordini.push_back(ordine_della_voce(v));
  // Indices are sorted rather than entries, so `ordini` stays lined up with `voci` while the sort
  // runs.
  std::vector<std::size_t> posti(voci.size());
  for (std::size_t i = 0; i < posti.size(); ++i) posti[i] = i;
  std::stable_sort(posti.begin(), posti.end(), [&ordini](std::size_t x, std::size_t y) {
    // The arguments are swapped to turn "comes before" into newest first; entries that compare
    // equal keep the folder's order.
    return prima_di(ordini[y], ordini[x]);
  });
  std::vector<VoceFotografia> fuori;
  fuori.reserve(voci.size());
  for (std::size_t i : posti) fuori.push_back(std::move(voci[i]));
  return fuori;
}

// The list is newest first, so the first manifest that reads well is the answer; damaged ones are
// passed over, and none is returned when no manifest can be read.
std::optional<Fotografia> ultima_fotografia(const Libreria& l) {
  for (const VoceFotografia& v : elenca_voci_fotografie(l)) {
    if (auto f = leggi_manifesto(l.ambiente(), v.percorso); f.ok()) return std::move(*f);
  }
  return std::nullopt;
}

Result<Fotografia, ErroreFotografia> leggi_fotografia(const Libreria& l, std::string_view nome) {
  // A name with a separator, or "..", would lead out of the snapshots folder; it is answered as a
  // file that does not exist, without touching the disk.
  if (!nome_semplice(nome)) return fail(errore_io_fotografia(errore_io(ENOENT)));
  return leggi_manifesto(l.ambiente(), cartella_fotografie(l) / (std::string(nome) + kEstensione));
}

// Compares the new snapshot with the newest other one that can be read. When both hold the same
// positions the new file is removed and the older snapshot returned; otherwise the new one comes
// back unchanged. Callers must go on with the returned value, since the one they passed may no
// longer have a file.
Fotografia scarta_doppione(const Libreria& l, Fotografia nuova) {
  for (const VoceFotografia& v : elenca_voci_fotografie(l)) {
    if (v.nome == nuova.nome) continue;
    auto altra = leggi_manifesto(l.ambiente(), v.percorso);
    if (!altra.ok()) continue;
    // The first readable one decides: after contents A then B, a new A is kept, because B differs
    // and older snapshots are not looked at.
    if (altra->posizioni != nuova.posizioni) return nuova;
    // The same positions stay in the other snapshot; a copy left behind is harmless.
    (void)l.ambiente().disco->rimuovi_file(cartella_fotografie(l) / (nuova.nome + kEstensione));
    return std::move(*altra);
  }
  return nuova;
}

// Gives the reason without the path, which FotografiaDanneggiata carries separately, whereas
// ErroreFotografia::text puts the path in front.
std::string motivo_danno(const ErroreFotografia& e) {
  switch (e.tipo) {
    case ErroreFotografia::Tipo::Io:
      // leggi_manifesto uses this code for content that is not valid UTF-8, so it gets its own
      // words instead of the system's text.
      if (e.io.codice == EILSEQ) return "it is not UTF-8 text";
      return "it could not be read: " + e.io.text();
    case ErroreFotografia::Tipo::Manifesto:
      return "line " + std::to_string(e.riga) + ": " + e.messaggio;
    case ErroreFotografia::Tipo::Interrotta: return "it is not marked complete";
    default: return e.text();
  }
}

// Reads every manifest in full, unlike elenca_voci_fotografie, and sets those that fail apart with
// their reason instead of dropping them.
ElencoFotografie elenca_tutte_le_fotografie(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  ElencoFotografie fuori;
  const Percorso cartella = cartella_fotografie(l);
  for (const std::string& file : file_txt(*a.disco, cartella)) {
    const Percorso p = cartella / file;
    auto f = leggi_manifesto(a, p);
    if (f.ok()) {
      fuori.leggibili.push_back(std::move(*f));
      continue;
    }
    // The content could not be used, so both the name and the time shown for a damaged manifest
    // come from its file name.
    const std::string nome = core::utf8_lossy(std::string_view(p.stem().native()));
    fuori.danneggiate.push_back(
        FotografiaDanneggiata{nome, p, motivo_danno(f.error()), secondi_da_timbro(nome)});
  }
  std::stable_sort(fuori.leggibili.begin(), fuori.leggibili.end(),
                   [](const Fotografia& x, const Fotografia& y) {
                     return prima_di(ordine_di(y), ordine_di(x));
                   });
  // Damaged manifests yield no number, so they are ordered by the time and counter in their names.
  std::stable_sort(fuori.danneggiate.begin(), fuori.danneggiate.end(),
                   [](const FotografiaDanneggiata& x, const FotografiaDanneggiata& y) {
                     return piu_recente(x.scattata, x.nome, y.scattata, y.nome);
                   });
  return fuori;
}

std::vector<Fotografia> elenca_fotografie(const Libreria& l) {
  return elenca_tutte_le_fotografie(l).leggibili;
}

Result<core::Program, ErroreFotografia> programma_da_fotografia(const Libreria& l,
                                                                const Fotografia& f,
                                                                std::uint16_t slot) {
  const auto trovata = f.posizioni.find(slot);
  if (trovata == f.posizioni.end()) {
    // The missing slot is reported as one position short: a snapshot of 499 positions reads as 499
    // out of 500.
    return fail(errore_incompleta(f.posizioni.size(), f.posizioni.size() + 1, slot));
  }
  return programma_della_posizione(l, trovata->second);
}

// The object is found by fingerprint alone and may have been stored with another save counter, so
// the counter of this position is written into the bytes before they are parsed.
Result<core::Program, ErroreFotografia> programma_della_posizione(const Libreria& l,
                                                                  const Posizione& pos) {
  auto byte = prendi_oggetto(l.ambiente(), cartella_oggetti(l), pos.impronta);
  if (!byte.ok()) {
    ErroreFotografia e;
    e.tipo = ErroreFotografia::Tipo::Oggetto;
    e.oggetto = byte.error();
    return fail(std::move(e));
  }
  core::Bytes& b = *byte;
  const std::uint32_t c = pos.contatore;
  // A shorter object is left as it is: the offset from its end would wrap below zero. from_bytes
  // then judges it.
  if (b.size() >= 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      // Lowest byte first, the same value at both ends of the object: 0x01020304 is written as 04
      // 03 02 01 in the first four bytes and in the last four.
      const auto v = static_cast<std::uint8_t>(c >> (8 * k));
      b[k] = v;
      b[b.size() - 4 + k] = v;
    }
  }
  auto p = core::from_bytes(b);
  if (!p.ok()) return fail(errore_manifesto(percorso_unita(l), 0, p.error().text()));
  return std::move(*p);
}

// `tempi` must include the time of this copy itself. A copy alone in its minute is shown without
// seconds; the seconds appear only when another copy shares the minute.
std::string nome_copia(std::string_view id, std::int64_t scattata,
                       const std::vector<std::int64_t>& tempi) {
  const auto stesso = [&](std::int64_t t) { return stesso_minuto(t, scattata); };
  // The copy's own time makes the count 1, so it takes a second match to count as shared: times at
  // 10:15:05 and 10:15:40 give 2, and both are shown with seconds.
  const bool condiviso = std::count_if(tempi.begin(), tempi.end(), stesso) > 1;
  std::string nome = condiviso ? data_leggibile_con_secondi(scattata) : data_leggibile(scattata);
  // Backups begun in one second share every digit of their time; the
  // counter after the stamp in the later ones' names tells them apart.
  constexpr std::size_t kTimbro = 19;
  // At least one character must follow the dash, and the name must read as a stamp: a 19-character
  // stamp followed by "-2" adds " (2)", while the bare stamp adds nothing.
  if (id.size() > kTimbro + 1 && id[kTimbro] == '-' && secondi_da_timbro(id)) {
    nome += " (" + std::string(id.substr(kTimbro + 1)) + ")";
  }
  return nome;
}

// Damaged copies count too when their time is known, so a readable copy sharing a minute with one
// is also shown with seconds.
std::vector<std::int64_t> tempi_delle_copie(const ElencoFotografie& elenco) {
  std::vector<std::int64_t> tempi;
  for (const Fotografia& f : elenco.leggibili) tempi.push_back(f.scattata);
  for (const FotografiaDanneggiata& d : elenco.danneggiate) {
    if (d.scattata) tempi.push_back(*d.scattata);
  }
  return tempi;
}

std::vector<std::int64_t> tempi_delle_copie(const std::vector<VoceFotografia>& voci) {
  std::vector<std::int64_t> tempi;
  for (const VoceFotografia& v : voci) {
    if (v.scattata) tempi.push_back(*v.scattata);
  }
  return tempi;
}

std::string quando_fotografia(const Fotografia& f, const std::vector<std::int64_t>& tempi) {
  return nome_copia(f.nome, f.scattata, tempi);
}

// Goes through the names alone, so it costs no head reads, and a whole manifest is read only where
// a name tells no time.
std::vector<std::int64_t> tempi_delle_copie(const Libreria& l) {
  std::vector<std::int64_t> tempi;
  nomi_e_tempi(l, [&tempi](const NomeETempo& v) {
    if (v.scattata) tempi.push_back(*v.scattata);
  });
  return tempi;
}

std::string nome_copia(const Libreria& l, std::string_view id) {
  // Only times are needed here, and names give them: no order, no head read.
  std::optional<std::int64_t> scattata;
  std::vector<std::int64_t> tempi;
  nomi_e_tempi(l, [&](const NomeETempo& v) {
    if (!v.scattata) return;
    tempi.push_back(*v.scattata);
    if (v.nome == id) scattata = v.scattata;
  });
  if (!scattata) {
    // Not listed (any more): its name still says when it was taken.
    scattata = secondi_da_timbro(id);
    // A name that says no time is shown as it stands.
    if (!scattata) return std::string(id);
    // An unlisted copy is not among the times gathered, and nome_copia counts on finding its own
    // there: without this, one other copy in the same minute would go unnoticed.
    tempi.push_back(*scattata);
  }
  return nome_copia(id, *scattata, tempi);
}

// The size bound comes first, then the check of the encoding, so the parser and every message made
// from its fields work on valid UTF-8.
Result<Fotografia, ErroreFotografia> leggi_manifesto(const Ambiente& a, const Percorso& p) {
  auto testo = a.disco->leggi(p, kMassimoManifesto);
  if (!testo.ok()) return fail(errore_io_fotografia(testo.error()));
  if (!utf8_valido(*testo)) return fail(errore_io_fotografia(errore_io(EILSEQ)));
  return leggi_manifesto_testo(p, *testo);
}

Result<Fotografia, ErroreFotografia> leggi_manifesto(const Percorso& p) {
  return leggi_manifesto(Ambiente::sistema(), p);
}

// One malformed line refuses the whole manifest, with its line number. The first line must match
// the heading exactly, blank lines are skipped, and a key that is not known is taken for a slot
// number, so a misspelt key fails as an invalid slot. Completeness is judged last: a manifest both
// malformed and interrupted is reported as malformed.
Result<Fotografia, ErroreFotografia> leggi_manifesto_testo(const Percorso& p,
                                                           std::string_view testo) {
  const std::vector<std::string_view> linee = core::split_lines(testo);
  Fotografia f;
  // Starts as false, so a manifest with no "complete" line, such as one cut short, counts as
  // interrupted.
  bool completa = false;
  std::optional<std::uint64_t> verificate;
  for (std::size_t i = 0; i < linee.size(); ++i) {
    const std::uint64_t numero = i + 1;
    const std::string_view riga = linee[i];
    if (i == 0) {
      if (riga != kIntestazioneManifesto) {
        return fail(errore_manifesto(p, numero, "not a snapshot manifest"));
      }
      continue;
    }
    if (solo_spazi(riga)) continue;
    const auto parti = core::split_at_blank(riga);
    if (!parti) return fail(errore_manifesto(p, numero, "line without a value"));
    const auto [chiave, valore] = *parti;
    if (chiave == "taken") {
      auto v = core::parse_i64(valore);
      if (!v) return fail(errore_manifesto(p, numero, "invalid date"));
      f.scattata = *v;
    } else if (chiave == "slots") {
      f.numero = numero_di_slots(valore).value_or(0);
    } else if (chiave == "interrupted") {
    } else if (chiave == "complete") {
      // Any value other than "yes" means not complete.
      completa = valore == "yes";
    } else if (chiave == "instrument") {
      f.strumento = std::string(valore);
    } else if (chiave == "program-size") {
      auto v = core::parse_u32(valore);
      if (!v) return fail(errore_manifesto(p, numero, "invalid size"));
      f.dimensione_programma = *v;
    } else if (chiave == "verified-now") {
      auto v = core::parse_u64(valore);
      if (!v) return fail(errore_manifesto(p, numero, "invalid number"));
      verificate = *v;
    } else if (chiave == "inherited-from") {
      const auto origine = core::split_at_blank(valore);
      if (!origine) {
        return fail(errore_manifesto(p, numero, "the date of the source snapshot is missing"));
      }
      auto quando = core::parse_i64(origine->second);
      if (!quando) return fail(errore_manifesto(p, numero, "invalid date"));
      f.ereditata_da = Ereditata{std::string(origine->first), *quando};
    } else {
      auto slot = core::parse_u16(chiave);
      if (!slot) return fail(errore_manifesto(p, numero, "invalid slot number"));
      auto valido = core::check_slot(*slot);
      if (!valido.ok()) return fail(errore_manifesto(p, numero, valido.error().text()));
      const auto stato = core::split_at_blank(valore);
      if (!stato) return fail(errore_manifesto(p, numero, "the save counter is missing"));
      auto impronta = leggi_impronta(stato->first);
      if (!impronta) return fail(errore_manifesto(p, numero, "invalid fingerprint"));
      auto contatore = core::parse_hex_u32(stato->second);
      if (!contatore) return fail(errore_manifesto(p, numero, "invalid counter"));
      // emplace keeps the first entry and reports the second, so a repeated slot is an error
      // rather than a silent replacement.
      if (!f.posizioni.emplace(*slot, Posizione{*impronta, *contatore}).second) {
        return fail(errore_manifesto(p, numero, "this position appears twice"));
      }
    }
  }
  if (!completa) {
    ErroreFotografia e;
    e.tipo = ErroreFotografia::Tipo::Interrotta;
    e.percorso = p;
    return fail(std::move(e));
  }
  // The manifest does not hold its own name: the file name gives it, so a renamed file is a
  // snapshot of the new name.
  f.nome = core::utf8_lossy(std::string_view(p.stem().native()));
  // Without a "verified-now" line, every position counts as verified.
  f.verificate = verificate.value_or(f.posizioni.size());
  return f;
}

// The order of the lines matters: "slots" has to come before the positions and before the
// free-text reason, because numero_in_testa sees only the head of the file and stops at the first
// position.
std::string scrivi_manifesto(const Fotografia& f, bool completa,
                             std::optional<std::string_view> motivo) {
  std::string t;
  t += kIntestazioneManifesto;
  t += "\ninstrument " + f.strumento;
  t += "\ntaken " + std::to_string(f.scattata);
  t += "\nprogram-size " + std::to_string(f.dimensione_programma);
  t += "\nslots " + std::to_string(f.posizioni.size());
  // An unnumbered snapshot ends the line at the count, "slots 500"; a numbered one gives "slots
  // 500 order 42".
  if (f.numero != 0) t += " " + std::string(kParolaOrdine) + " " + std::to_string(f.numero);
  t += "\nverified-now " + std::to_string(f.verificate);
  if (f.ereditata_da) {
    t +=
        "\ninherited-from " + f.ereditata_da->nome + " " + std::to_string(f.ereditata_da->scattata);
  }
  t += completa ? "\ncomplete yes" : "\ncomplete no";
  // The reason is free text, and a line break in it would start a new line that
  // leggi_manifesto_testo reads as a key of its own.
  if (!completa && motivo) t += "\ninterrupted " + senza_a_capo(*motivo);
  // One line per position: slot, fingerprint, then the counter in hexadecimal, the three parts the
  // reader splits at blanks.
  for (const auto& [slot, pos] : f.posizioni) {
    t += "\n" + core::slot_text(slot) + " " + impronta_esadecimale(pos.impronta) + " " +
         otto_cifre_esadecimali(pos.contatore);
  }
  t += "\n";
  return t;
}

}  // namespace ql::library
