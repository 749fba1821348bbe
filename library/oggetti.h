// The object store and fingerprints. Every Program the library has read or
// written is kept once, in the unit folder's "objects" folder, under its
// fingerprint (Impronta): the SHA-256 of its identity bytes. The object H
// lives at objects/<H[0..2]>/<H[2..64]>. The first writer of a key wins;
// nothing ever removes an object. An object is on disk (file and folder
// forced) before metti_oggetto returns, so a manifest written afterwards
// never names an object a crash could lose.
//
// Libreria is the handle of one unit's part of the library; its unit name
// is checked when the handle is made, so every path built from it stays
// inside the library folder. Any thread; no locks beyond scrivi_atomico's.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/result.h"
#include "library/ambiente.h"

namespace ql::library {

inline constexpr std::size_t kImprontaSize = 32;
inline constexpr std::size_t kImprontaTesto = 64;
inline constexpr std::size_t kImprontaBreve = 12;
// An object is one Program (core::kProgramSize bytes) or, from an older
// library, a few bytes more; a larger file is damaged, refused unread.
inline constexpr std::uint64_t kMassimoOggetto = 1ull << 20;

struct Impronta {
  std::array<std::uint8_t, kImprontaSize> byte{};
  friend auto operator<=>(const Impronta&, const Impronta&) = default;
};

// SHA-256 of any byte string.
Impronta impronta_di(core::ByteView byte);
Impronta impronta_di(std::string_view byte);
// 64 lower-case hexadecimal digits.
std::string impronta_esadecimale(const Impronta& i);
// The first 12 of them.
std::string impronta_breve(const Impronta& i);
// Exactly 64 hexadecimal digits of either case, else none.
std::optional<Impronta> leggi_impronta(std::string_view testo);

class Libreria {
 public:
  // Fails (with the text of unisci_nome) when `unita` is not a plain name.
  static Result<Libreria, std::string> crea(Percorso radice, std::string unita,
                                            const Ambiente& ambiente = Ambiente::sistema());

  const Percorso& radice() const { return radice_; }
  const std::string& unita() const { return unita_; }
  const Ambiente& ambiente() const { return *ambiente_; }

 private:
  Libreria(Percorso radice, std::string unita, const Ambiente& ambiente);

  Percorso radice_;
  std::string unita_;
  const Ambiente* ambiente_;
};

Percorso percorso_unita(const Libreria& l);
Percorso cartella_oggetti(const Libreria& l);
Percorso percorso_oggetto(const Percorso& oggetti, const Impronta& chiave);

struct ErroreOggetto {
  enum class Tipo { Io, Mancante, Corrotto };
  Tipo tipo = Tipo::Io;
  ErroreIo io;         // Io
  Impronta atteso{};   // Mancante, Corrotto: the key asked for
  Impronta trovato{};  // Corrotto: the fingerprint of what is on disk

  // "object store: {}", "object {} is missing",
  // "object {} on disk has fingerprint {}: it has been corrupted"
  std::string text() const;
};

// Stores `contenuto` under the SHA-256 of `identita` unless a file already
// holds that key; answers the key.
Result<Impronta, ErroreOggetto> metti_oggetto(const Ambiente& a, const Percorso& oggetti,
                                              core::ByteView contenuto, core::ByteView identita);
Result<Impronta, ErroreOggetto> metti_oggetto(const Percorso& oggetti, core::ByteView contenuto,
                                              core::ByteView identita);

// The stored bytes, after checking that they still hash to the key.
Result<core::Bytes, ErroreOggetto> prendi_oggetto(const Ambiente& a, const Percorso& oggetti,
                                                  const Impronta& chiave);
Result<core::Bytes, ErroreOggetto> prendi_oggetto(const Percorso& oggetti, const Impronta& chiave);

// The identity bytes when the bytes are a valid Program, else the bytes.
core::Bytes byte_da_improntare(core::ByteView byte);

}  // namespace ql::library
