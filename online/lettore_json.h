// The strict reader of the records the maker's services publish (pack
// catalogue, archive catalogue, archive answer, release document) and of
// catalogue entries the page hands back as command arguments.
//
// One record reader is written once against Sorgente and reads either the
// text of a catalogue (SorgenteTesto: messages end with " at line L column
// C", the place where reading stopped) or a value the command layer has
// already parsed (SorgenteValore: messages carry no place). The rules: keys
// match exactly; unknown keys are skipped with their values; a known key
// given twice is "duplicate field `k`"; a missing required key is "missing
// field `k`" (the first in field order); null is never a text or a number;
// counts are JSON integers without fraction or exponent; a record may also
// be an array of its values in field order; after the whole text only JSON
// white space may follow ("trailing characters"). Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ql::online {

using Errore = std::string;

// One scalar JSON value as read.
struct Scalare {
  enum class Genere { Stringa, Intero, Negativo, Decimale, Booleano, Nullo };
  Genere genere = Genere::Nullo;
  std::string testo;      // Stringa
  std::uint64_t intero = 0;  // Intero
  std::int64_t negativo = 0;  // Negativo
  double decimale = 0;    // Decimale
  bool booleano = false;  // Booleano
};

enum class Genere { Oggetto, Array, Scalare };

// Where a record reader takes its values from. Every method either consumes
// what it names or fails with the reader's complete message.
class Sorgente {
 public:
  virtual ~Sorgente() = default;
  // The kind of the next value, without consuming it.
  virtual Result<Genere, Errore> guarda() = 0;
  virtual Result<Scalare, Errore> scalare() = 0;
  virtual Result<void, Errore> apri_oggetto() = 0;
  // The next key of the open object, or none after its end.
  virtual Result<std::optional<std::string>, Errore> chiave() = 0;
  virtual Result<void, Errore> apri_array() = 0;
  // True when the open array has a further element; false closes it.
  virtual Result<bool, Errore> altro_elemento() = 0;
  // Closes an array after a record's last value; more values are an error.
  virtual Result<void, Errore> chiudi_array_pieno() = 0;
  virtual Result<void, Errore> salta() = 0;
  // The message completed with the place, where the source has one.
  virtual Errore errore(std::string messaggio) const = 0;
};

// Reads a catalogue text. finito() checks that only white space follows.
class SorgenteTesto final : public Sorgente {
 public:
  explicit SorgenteTesto(std::string_view testo) : t_(testo) {}
  Result<Genere, Errore> guarda() override;
  Result<Scalare, Errore> scalare() override;
  Result<void, Errore> apri_oggetto() override;
  Result<std::optional<std::string>, Errore> chiave() override;
  Result<void, Errore> apri_array() override;
  Result<bool, Errore> altro_elemento() override;
  Result<void, Errore> chiudi_array_pieno() override;
  Result<void, Errore> salta() override;
  Errore errore(std::string messaggio) const override;
  Result<void, Errore> finito();

 private:
  void spazi();
  Errore errore_a(std::string messaggio, std::size_t indice) const;
  Errore sintassi(std::string_view messaggio) const;  // at the next character
  Result<std::string, Errore> stringa();
  Result<Scalare, Errore> numero();
  Result<void, Errore> parola(std::string_view resto);

  std::string_view t_;
  std::size_t i_ = 0;
  std::size_t fine_ = 0;  // where the last value read ends: messages point there
  struct Livello {
    bool oggetto;
    bool primo;
  };
  std::vector<Livello> livelli_;
};

// Reads an already parsed value (a command argument).
class SorgenteValore final : public Sorgente {
 public:
  explicit SorgenteValore(const nlohmann::json& v) : corrente_(&v) {}
  Result<Genere, Errore> guarda() override;
  Result<Scalare, Errore> scalare() override;
  Result<void, Errore> apri_oggetto() override;
  Result<std::optional<std::string>, Errore> chiave() override;
  Result<void, Errore> apri_array() override;
  Result<bool, Errore> altro_elemento() override;
  Result<void, Errore> chiudi_array_pieno() override;
  Result<void, Errore> salta() override;
  Errore errore(std::string messaggio) const override { return messaggio; }

 private:
  struct Livello {
    const nlohmann::json* v;
    nlohmann::json::const_iterator it;
    std::size_t indice;
  };
  const nlohmann::json* corrente_;
  std::vector<Livello> livelli_;
};

// "string \"x\"", "integer `5`", "floating point `1.0`", "null", "map"...
std::string descrivi(const Scalare& s);

Result<std::string, Errore> leggi_testo(Sorgente& s);
Result<std::uint64_t, Errore> leggi_u64(Sorgente& s);
Result<std::uint32_t, Errore> leggi_u32(Sorgente& s);
Result<bool, Errore> leggi_booleano(Sorgente& s);

// One field of a record: its key, and whether it may be absent (then its
// value keeps what the record was built with).
struct Campo {
  std::string_view chiave;
  bool richiesto;
};

// Reads one record of the given fields into the caller's value:
// `leggi(i)` reads the value of field i. `nome` is the record's name in
// messages ("Voce"). `posizionale`: also accept the array form.
Result<void, Errore> leggi_record(Sorgente& s, std::span<const Campo> campi, std::string_view nome,
                                  bool posizionale,
                                  const std::function<Result<void, Errore>(std::size_t)>& leggi);

// Reads a JSON array, `elemento()` reading each element.
Result<void, Errore> leggi_sequenza(Sorgente& s,
                                    const std::function<Result<void, Errore>()>& elemento);

// Reads a whole text with `leggi`, then refuses anything but white space after it.
template <class T>
Result<T, Errore> leggi_intero_testo(std::string_view testo,
                                     const std::function<Result<T, Errore>(Sorgente&)>& leggi) {
  SorgenteTesto s(testo);
  auto r = leggi(s);
  if (!r.ok()) return r;
  auto f = s.finito();
  if (!f.ok()) return fail(std::move(f).error());
  return r;
}

}  // namespace ql::online
