// The one strict reader of JSON records from outside: what the maker's
// services publish (firmware catalogue, pack catalogue, archive catalogue,
// archive answer, release document) and the catalogue entries the page
// hands back as command arguments.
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

namespace ql::app {

// One scalar JSON value as read.
struct Scalare {
  enum class Genere { Stringa, Intero, Negativo, Decimale, Booleano, Nullo };
  Genere genere = Genere::Nullo;
  std::string testo;          // Stringa; Decimale read from text: the number as written
  std::uint64_t intero = 0;   // Intero
  std::int64_t negativo = 0;  // Negativo
  double decimale = 0;        // Decimale
  bool booleano = false;      // Booleano
};

enum class Genere { Oggetto, Array, Scalare };

// Where a record reader takes its values from. Every method either consumes
// what it names or fails with the reader's complete message.
class Sorgente {
 public:
  virtual ~Sorgente() = default;
  // The kind of the next value, without consuming it.
  virtual Esito<Genere> guarda() = 0;
  virtual Esito<Scalare> scalare() = 0;
  virtual Esito<> apri_oggetto() = 0;
  // The next key of the open object, or none after its end.
  virtual Esito<std::optional<std::string>> chiave() = 0;
  virtual Esito<> apri_array() = 0;
  // True when the open array has a further element; false closes it.
  virtual Esito<bool> altro_elemento() = 0;
  // Closes an array after a record's last value; more values are an error.
  virtual Esito<> chiudi_array_pieno() = 0;
  virtual Esito<> salta() = 0;
  // The message completed with the place, where the source has one.
  virtual std::string errore(std::string messaggio) const = 0;
};

// Reads a catalogue text. finito() checks that only white space follows.
class SorgenteTesto final : public Sorgente {
 public:
  explicit SorgenteTesto(std::string_view testo) : t_(testo) {}
  Esito<Genere> guarda() override;
  Esito<Scalare> scalare() override;
  Esito<> apri_oggetto() override;
  Esito<std::optional<std::string>> chiave() override;
  Esito<> apri_array() override;
  Esito<bool> altro_elemento() override;
  Esito<> chiudi_array_pieno() override;
  Esito<> salta() override;
  std::string errore(std::string messaggio) const override;
  Esito<> finito();

 private:
  void spazi();
  std::string errore_a(std::string messaggio, std::size_t indice) const;
  std::string sintassi(std::string_view messaggio) const;  // at the next character
  Esito<std::string> stringa();
  Esito<Scalare> numero();
  Esito<> parola(std::string_view resto);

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
  Esito<Genere> guarda() override;
  Esito<Scalare> scalare() override;
  Esito<> apri_oggetto() override;
  Esito<std::optional<std::string>> chiave() override;
  Esito<> apri_array() override;
  Esito<bool> altro_elemento() override;
  Esito<> chiudi_array_pieno() override;
  Esito<> salta() override;
  std::string errore(std::string messaggio) const override { return messaggio; }

 private:
  struct Livello {
    const nlohmann::json* v;
    nlohmann::json::const_iterator it;
    std::size_t indice;
  };
  const nlohmann::json* corrente_;
  std::vector<Livello> livelli_;
};

// "string \"x\"", "integer `5`", "floating point `1e3`" (as written, when
// read from text), "null", "map"...
std::string descrivi(const Scalare& s);

Esito<std::string> leggi_testo(Sorgente& s);
Esito<std::uint64_t> leggi_u64(Sorgente& s);
Esito<std::uint32_t> leggi_u32(Sorgente& s);
Esito<bool> leggi_booleano(Sorgente& s);
// Any JSON number.
Esito<double> leggi_f64(Sorgente& s);

// One field of a record: its key, and whether it may be absent (then its
// value keeps what the record was built with).
struct Campo {
  std::string_view chiave;
  bool richiesto;
};

// Reads one record of the given fields into the caller's value:
// `leggi(i)` reads the value of field i. `nome` is the record's name in
// messages ("Voce"). `posizionale`: also accept the array form.
Esito<> leggi_record(Sorgente& s, std::span<const Campo> campi, std::string_view nome,
                     bool posizionale, const std::function<Esito<>(std::size_t)>& leggi);

// Reads a JSON array, `elemento()` reading each element.
Esito<> leggi_sequenza(Sorgente& s, const std::function<Esito<>()>& elemento);

// Reads a whole text with `leggi`, then refuses anything but white space after it.
template <class T>
Esito<T> leggi_intero_testo(std::string_view testo,
                            const std::function<Esito<T>(Sorgente&)>& leggi) {
  SorgenteTesto s(testo);
  auto r = leggi(s);
  if (!r.ok()) return r;
  QL_TRY(s.finito());
  return r;
}

}  // namespace ql::app
