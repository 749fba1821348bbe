/*
 * Stores objects as files named by a SHA-256 fingerprint and fetches them back by it. The
 * fingerprint covers the identity bytes of the content rather than the content itself, so Programs
 * whose bytes differ but whose identity bytes agree share one file. Writing and reading meet at
 * percorso_oggetto, which turns a key into a path, and reading hashes the bytes again to check
 * them against the key asked for. Failures come back as an ErroreOggetto, which tells a disk
 * error, a missing object and a corrupted one apart.
 */
#include "library/oggetti.h"

#include <openssl/evp.h>

#include "core/program.h"
#include "core/text.h"
#include "library/cartella_dati.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"

namespace ql::library {
namespace {

constexpr const char* kCartellaOggetti = "objects";

core::ByteView vista(std::string_view s) {
  return core::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string_view come_testo(core::ByteView b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Answers -1 for a character that is no hex digit; both letter cases are accepted, so 'c' and 'C'
// give 12.
int cifra(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Impronta impronta_di(core::ByteView byte) {
  Impronta i;
  unsigned int lunghezza = 0;
  // SHA-256 over a memory buffer cannot fail short of memory exhaustion.
  EVP_Digest(byte.data(), byte.size(), i.byte.data(), &lunghezza, EVP_sha256(), nullptr);
  return i;
}

Impronta impronta_di(std::string_view byte) { return impronta_di(vista(byte)); }

std::string impronta_esadecimale(const Impronta& i) {
  std::string t;
  t.reserve(kImprontaTesto);
  core::append_hex(i.byte, t);
  return t;
}

std::string impronta_breve(const Impronta& i) {
  return impronta_esadecimale(i).substr(0, kImprontaBreve);
}

// Two characters make one byte, high digit first: "a3" gives 10 * 16 + 3 = 163. A wrong length or
// a single bad digit rejects the whole text.
std::optional<Impronta> leggi_impronta(std::string_view testo) {
  if (testo.size() != kImprontaTesto) return std::nullopt;
  Impronta i;
  for (std::size_t k = 0; k < kImprontaSize; ++k) {
    const int alto = cifra(testo[2 * k]);
    const int basso = cifra(testo[2 * k + 1]);
    if (alto < 0 || basso < 0) return std::nullopt;
    i.byte[k] = static_cast<std::uint8_t>(alto * 16 + basso);
  }
  return i;
}

// Keeps the address of `ambiente`, not a copy, so the Ambiente must outlive the Libreria.
Libreria::Libreria(Percorso radice, std::string unita, const Ambiente& ambiente)
    : radice_(std::move(radice)), unita_(std::move(unita)), ambiente_(&ambiente) {}

Result<Libreria, std::string> Libreria::crea(Percorso radice, std::string unita,
                                             const Ambiente& ambiente) {
  // Only the error matters here: a unit name that cannot be joined to the root ends the call
  // before a Libreria exists.
  QL_TRY(unisci_nome(radice, unita));
  return Libreria(std::move(radice), std::move(unita), ambiente);
}

Percorso percorso_unita(const Libreria& l) { return l.radice() / l.unita(); }

Percorso cartella_oggetti(const Libreria& l) { return percorso_unita(l) / kCartellaOggetti; }

// The first two hex digits name a subfolder and the rest the file, so a key starting "ab12" lies
// in "ab" under a name starting "12". The migration rebuilds old keys by joining the two names
// again; change both together.
Percorso percorso_oggetto(const Percorso& oggetti, const Impronta& chiave) {
  const std::string h = impronta_esadecimale(chiave);
  return oggetti / h.substr(0, 2) / h.substr(2);
}

std::string ErroreOggetto::text() const {
  switch (tipo) {
    case Tipo::Io: return "object store: " + io.text();
    case Tipo::Mancante: return "object " + impronta_breve(atteso) + " is missing";
    case Tipo::Corrotto:
      return "object " + impronta_breve(atteso) + " on disk has fingerprint " +
             impronta_breve(trovato) + ": it has been corrupted";
  }
  // Reached only if `tipo` holds none of the listed values.
  return {};
}

// `identita` must be what byte_da_improntare gives for `contenuto`: prendi_oggetto derives the key
// again from the stored bytes, and would report any other pairing as corrupted.
Result<Impronta, ErroreOggetto> metti_oggetto(const Ambiente& a, const Percorso& oggetti,
                                              core::ByteView contenuto, core::ByteView identita) {
  const Impronta chiave = impronta_di(identita);
  const Percorso percorso = percorso_oggetto(oggetti, chiave);
  // The first content stored under a key stays; later content with the same identity is dropped,
  // and the existing file is not checked. This is why the migration's order of writing decides
  // which bytes survive a merge.
  if (a.disco->tipo(percorso) == Tipo::File) return chiave;
  if (auto r = scrivi_atomico(a, percorso, come_testo(contenuto)); !r.ok()) {
    ErroreOggetto e;
    e.tipo = ErroreOggetto::Tipo::Io;
    e.io = r.error();
    return fail(std::move(e));
  }
  return chiave;
}

Result<Impronta, ErroreOggetto> metti_oggetto(const Percorso& oggetti, core::ByteView contenuto,
                                              core::ByteView identita) {
  return metti_oggetto(Ambiente::sistema(), oggetti, contenuto, identita);
}

Result<core::Bytes, ErroreOggetto> prendi_oggetto(const Ambiente& a, const Percorso& oggetti,
                                                  const Impronta& chiave) {
  const Percorso percorso = percorso_oggetto(oggetti, chiave);
  ErroreOggetto e;
  e.atteso = chiave;
  // A named pipe or a device in an object's place is no missing object: the
  // read refuses it without waiting and says what stands there.
  const Tipo tipo = a.disco->tipo(percorso);
  if (tipo == Tipo::Assente || tipo == Tipo::Cartella) {
    e.tipo = ErroreOggetto::Tipo::Mancante;
    return fail(std::move(e));
  }
  auto letto = a.disco->leggi(percorso, kMassimoOggetto);
  if (!letto.ok()) {
    e.tipo = ErroreOggetto::Tipo::Io;
    // Which object, among the thousands of the store.
    e.io = ErroreIo{letto.error().codice,
                    "object " + impronta_breve(chiave) + ": " + letto.error().text()};
    return fail(std::move(e));
  }
  core::Bytes byte(letto->begin(), letto->end());
  // Hashes the identity bytes, as on writing; hashing the raw file would reject a Program whose
  // identity bytes differ from its stored ones.
  const Impronta trovato = impronta_di(byte_da_improntare(byte));
  if (trovato != chiave) {
    e.tipo = ErroreOggetto::Tipo::Corrotto;
    e.trovato = trovato;
    return fail(std::move(e));
  }
  return byte;
}

Result<core::Bytes, ErroreOggetto> prendi_oggetto(const Percorso& oggetti, const Impronta& chiave) {
  return prendi_oggetto(Ambiente::sistema(), oggetti, chiave);
}

// Bytes that are no valid Program stand for themselves, so they still get a key, and a damaged
// file yields a fingerprint to compare instead of a parse error.
core::Bytes byte_da_improntare(core::ByteView byte) {
  auto programma = core::from_bytes(byte);
  if (programma.ok()) return core::identity_bytes(*programma);
  return core::Bytes(byte.begin(), byte.end());
}

}  // namespace ql::library
