// The command table and the argument decoding of the page's commands.
//
// Each body subsystem registers its own commands into one TabellaComandi at
// start-up (a `void registra_comandi(TabellaComandi&)` per body library,
// called from main/corpi.cpp). A body gets the page's arguments through
// Argomenti, decoded by key, and the values the engine injects through
// Iniettati; it answers a JSON value or an error text for the user.
//
// Sync bodies run on the main thread; async bodies on a worker thread of
// the command runtime (app/smistatore.h). A body never sees a failure of
// argument decoding: it returns the decoder's text unchanged.
//
// A command that talks to the instrument, through the engine's link or
// through TRIVO, is registered with aggiungi_strumento: the handler takes
// the instrument lease (Stato::uso_strumento) under the command's name
// before the body starts and gives it back when the body has ended, before
// the page hears the answer; a body whose run goes on after it answers
// keeps a share of the lease for that run (app/uso_strumento.h). While
// another command holds the lease the command is refused at once, its body
// never run.
//
//   t.aggiungi("rinomina", Tipo::Sincrono, [](Argomenti& a, Iniettati& i) -> Risposta {
//     auto slot = a.richiedi<uint16_t>("slot");
//     if (!slot.ok()) return fail(slot.error());
//     ...
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/applicazione.h"
#include "app/bloccato.h"
#include "app/menu_voce.h"
#include "app/stato.h"
#include "core/result.h"

namespace ql::app {

using Risposta = Result<nlohmann::ordered_json, std::string>;

// What the engine hands a body besides the page's arguments. Every pointer
// is set whenever a command runs (the start-up hook registers them first).
struct Iniettati {
  Stato* stato = nullptr;
  Applicazione* app = nullptr;
  Bloccato<ElementoMenu*>* voce = nullptr;        // the Undo item
  Bloccato<ElementoMenu*>* voce_rifai = nullptr;  // the Redo item
};

// The page's arguments of one command message. Every failure text is the
// complete answer: "invalid args `K` for command `C`: <reason>".
class Argomenti {
 public:
  // A JSON payload (normally an object of named arguments).
  Argomenti(std::string comando, nlohmann::json payload);
  // A raw byte payload, from which no argument can be read.
  static Argomenti byte(std::string comando);

  const std::string& comando() const { return comando_; }

  // T is one of: std::string, bool, uint8_t, uint16_t, uint64_t, float,
  // std::vector<uint16_t>, std::vector<std::string>, nlohmann::json (any
  // value, for records a catalogue reader decodes; see richiedi_con).
  template <class T>
  Result<T, std::string> richiedi(std::string_view chiave) const;
  // Absent key or null -> nullopt.
  template <class T>
  Result<std::optional<T>, std::string> facoltativo(std::string_view chiave) const;

  // For records read the way a catalogue reader reads one entry: `lettore`
  // turns the value into T or gives its own description of what is wrong.
  template <class T>
  Result<T, std::string> richiedi_con(
      std::string_view chiave,
      const std::function<Result<T, std::string>(const nlohmann::json&)>& lettore) const {
    auto grezzo = valore(chiave, false);
    if (!grezzo.ok()) return fail(std::move(grezzo).error());
    auto letto = lettore(**grezzo);
    if (!letto.ok()) return fail(errore(chiave, letto.error()));
    return std::move(*letto);
  }

  // The complete failure text for key `chiave` with reason `perche`.
  std::string errore(std::string_view chiave, std::string_view perche) const;

 private:
  struct Byte {};
  Argomenti(std::string comando, Byte) : comando_(std::move(comando)) {}
  // The value under `chiave`: nullptr when absent (or null and facoltativo).
  Result<const nlohmann::json*, std::string> valore(std::string_view chiave,
                                                    bool facoltativo) const;
  template <class T>
  Result<T, std::string> converti(std::string_view chiave, const nlohmann::json& v) const;

  std::string comando_;
  std::optional<nlohmann::json> payload_;  // nullopt: a byte payload
};

// Decodes one page argument into the variable `nome`, or answers the
// decoder's text: `ARGOMENTO(slot, a.richiedi<uint16_t>("slot"));`
#define ARGOMENTO(nome, ...)                                       \
  auto nome##_letto = (__VA_ARGS__);                               \
  if (!nome##_letto.ok()) return ::ql::fail(nome##_letto.error()); \
  auto nome = std::move(*nome##_letto)

// The answer of a body: its record as JSON (through the record's to_json),
// or its error text unchanged.
template <class T>
Risposta rispondi(Result<T, std::string> r) {
  if (!r.ok()) return fail(std::move(r).error());
  return nlohmann::ordered_json(*r);
}

enum class Tipo { Sincrono, Asincrono };

using Corpo = std::function<Risposta(Argomenti&, Iniettati&)>;

// The answer of an instrument command refused because the operation
// `titolare` holds the instrument.
using Rifiuto = std::function<std::string(const std::string& titolare)>;

struct Comando {
  std::string nome;
  Tipo tipo = Tipo::Sincrono;
  Corpo corpo;
  // Holds the instrument lease for the whole run of the body.
  bool strumento = false;
  // For an instrument command: its refusal; unset, the busy text kOccupato.
  Rifiuto rifiuto;
};

// Name -> command. Filled once at start-up, read-only afterwards, so any
// thread may look a name up. Names are matched whole, byte for byte.
class TabellaComandi {
 public:
  // Registers `nome`. Registering a name twice is a programming error the
  // program refuses at start-up (aborts), so a body can never be shadowed.
  void aggiungi(std::string nome, Tipo tipo, Corpo corpo);
  // Registers an instrument command (Comando::strumento), refused with
  // `rifiuto`, or kOccupato without one, while another holds the lease.
  void aggiungi_strumento(std::string nome, Tipo tipo, Corpo corpo, Rifiuto rifiuto = {});
  const Comando* trova(std::string_view nome) const;
  std::vector<std::string> nomi() const;

 private:
  void registra(Comando c);
  std::map<std::string, Comando, std::less<>> comandi_;
};

}  // namespace ql::app
