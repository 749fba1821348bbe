/*
 * Turns the page's JSON arguments into typed C++ values and keeps the map from name to command. A
 * typed read looks its key up with valore, then converti picks the leggi specialisation for the
 * type, and errore wraps a failure with the key and the command name. Decoding checks the JSON
 * kind and does not coerce, so the string "5" is refused where a number is expected. The map is
 * filled through registra, whichever way a command is added.
 */
#include "app/comandi.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "core/text.h"

namespace ql::app {

namespace {

// Fills each {} in turn. The search resumes after the inserted text, so a key that itself contains
// {} is not filled by a later value. Surplus values are dropped, and surplus places stay as {}.
std::string sostituisci(std::string modello, std::initializer_list<std::string_view> valori) {
  size_t da = 0;
  for (auto v : valori) {
    auto p = modello.find("{}", da);
    if (p == std::string::npos) break;
    modello.replace(p, 2, v);
    da = p + v.size();
  }
  return modello;
}

// How a JSON value reads when an argument of another kind was expected.
std::string descrivi(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Quoted back only as far as it can be recognised: an argument of any
    // size never comes back whole.
    case nlohmann::json::value_t::string:
      // The text is wrapped in a JSON value so that dump() adds the quotes and the escapes.
      return "string " + nlohmann::json(core::bounded_text(v.get_ref<const std::string&>())).dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "binary data";
  }
}

std::string tipo_sbagliato(const nlohmann::json& v, std::string_view atteso) {
  return "invalid type: " + descrivi(v) + ", expected " + std::string(atteso);
}

std::string valore_sbagliato(const nlohmann::json& v, std::string_view atteso) {
  return "invalid value: " + descrivi(v) + ", expected " + std::string(atteso);
}

// Reads an integer into U without wrapping round: for uint8_t, 255 passes, while 256 gives
// "invalid value: integer `256`, expected u8". A float such as 3.0 is an invalid type even though
// it is whole.
template <class U>
Result<U, std::string> intero(const nlohmann::json& v, std::string_view nome) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > std::numeric_limits<U>::max()) return fail(valore_sbagliato(v, nome));
    return static_cast<U>(n);
  }
  // is_number_integer is also true for unsigned values, so this test has to follow the unsigned
  // one; get<int64_t> would turn a value above the int64_t maximum negative.
  if (v.is_number_integer()) {  // a signed integer: parsed negatives, or built in code
    auto n = v.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<U>::max()) {
      return fail(valore_sbagliato(v, nome));
    }
    return static_cast<U>(n);
  }
  return fail(tipo_sbagliato(v, nome));
}

template <class T>
Result<T, std::string> leggi(const nlohmann::json& v);

template <>
Result<std::string, std::string> leggi(const nlohmann::json& v) {
  if (!v.is_string()) return fail(tipo_sbagliato(v, "a string"));
  return v.get<std::string>();
}
template <>
Result<bool, std::string> leggi(const nlohmann::json& v) {
  if (!v.is_boolean()) return fail(tipo_sbagliato(v, "a boolean"));
  return v.get<bool>();
}
template <>
Result<uint8_t, std::string> leggi(const nlohmann::json& v) {
  return intero<uint8_t>(v, "u8");
}
template <>
Result<uint16_t, std::string> leggi(const nlohmann::json& v) {
  return intero<uint16_t>(v, "u16");
}
template <>
Result<uint64_t, std::string> leggi(const nlohmann::json& v) {
  return intero<uint64_t>(v, "u64");
}
template <>
Result<float, std::string> leggi(const nlohmann::json& v) {
  // is_number covers integers too, so 1 and 1.0 both read as a float.
  if (!v.is_number()) return fail(tipo_sbagliato(v, "f32"));
  return static_cast<float>(v.get<double>());
}
template <>
Result<nlohmann::json, std::string> leggi(const nlohmann::json& v) {
  return v;
}

// Stops at the first bad element and returns that element's text, which does not tell its
// position: [1, true] read as uint16_t gives "invalid type: boolean `true`, expected u16".
template <class E>
Result<std::vector<E>, std::string> leggi_lista(const nlohmann::json& v) {
  if (!v.is_array()) return fail(tipo_sbagliato(v, "a sequence"));
  std::vector<E> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = leggi<E>(e);
    if (!r.ok()) return fail(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}
template <>
Result<std::vector<uint16_t>, std::string> leggi(const nlohmann::json& v) {
  return leggi_lista<uint16_t>(v);
}
template <>
Result<std::vector<std::string>, std::string> leggi(const nlohmann::json& v) {
  return leggi_lista<std::string>(v);
}

}  // namespace

Argomenti::Argomenti(std::string comando, nlohmann::json payload)
    : comando_(std::move(comando)), payload_(std::move(payload)) {}

Argomenti Argomenti::byte(std::string comando) { return Argomenti(std::move(comando), Byte{}); }

std::string Argomenti::errore(std::string_view chiave, std::string_view perche) const {
  return sostituisci("invalid args `{}` for command `{}`: {}", {chiave, comando_, perche});
}

// The pointer returned aims into payload_, so it must not outlive this object. A payload that is
// not an object, such as an array, counts as one without the key: a required read fails, an
// optional one answers none.
Result<const nlohmann::json*, std::string> Argomenti::valore(std::string_view chiave,
                                                             bool facoltativo) const {
  if (!payload_) {
    return fail(errore(chiave, sostituisci("command {} expected a value for key {} but the IPC "
                                           "call used a bytes payload",
                                           {comando_, chiave})));
  }
  const nlohmann::json* trovato = nullptr;
  if (payload_->is_object()) {
    auto it = payload_->find(std::string(chiave));
    if (it != payload_->end()) trovato = &*it;
  }
  if (trovato == nullptr) {
    if (facoltativo) return static_cast<const nlohmann::json*>(nullptr);
    return fail(
        errore(chiave, sostituisci("command {} missing required key {}", {comando_, chiave})));
  }
  // A required read lets null through, so the decoder of the type reports "invalid type: null", or
  // accepts it when the type is nlohmann::json.
  if (facoltativo && trovato->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return trovato;
}

template <class T>
Result<T, std::string> Argomenti::converti(std::string_view chiave, const nlohmann::json& v) const {
  auto r = leggi<T>(v);
  if (!r.ok()) return fail(errore(chiave, r.error()));
  return std::move(*r);
}

template <class T>
Result<T, std::string> Argomenti::richiedi(std::string_view chiave) const {
  auto v = valore(chiave, false);
  if (!v.ok()) return fail(std::move(v).error());
  return converti<T>(chiave, **v);
}

// Absence is not failure here, but a wrong kind is: a key that is present with an undecodable
// value gives the error text, not nullopt.
template <class T>
Result<std::optional<T>, std::string> Argomenti::facoltativo(std::string_view chiave) const {
  auto v = valore(chiave, true);
  if (!v.ok()) return fail(std::move(v).error());
  if (*v == nullptr) return std::optional<T>();
  auto r = converti<T>(chiave, **v);
  if (!r.ok()) return fail(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

// The template bodies are in this source and not in the header, so a new argument type needs a
// line in this list as well as a leggi specialisation; without the line, callers elsewhere do not
// link.
#define QL_ARGOMENTO(T)                                                           \
  template Result<T, std::string> Argomenti::richiedi<T>(std::string_view) const; \
  template Result<std::optional<T>, std::string> Argomenti::facoltativo<T>(std::string_view) const;
QL_ARGOMENTO(std::string)
QL_ARGOMENTO(bool)
QL_ARGOMENTO(uint8_t)
QL_ARGOMENTO(uint16_t)
QL_ARGOMENTO(uint64_t)
QL_ARGOMENTO(float)
QL_ARGOMENTO(std::vector<uint16_t>)
QL_ARGOMENTO(std::vector<std::string>)
QL_ARGOMENTO(nlohmann::json)
#undef QL_ARGOMENTO

void TabellaComandi::aggiungi(std::string nome, Tipo tipo, Corpo corpo) {
  registra(Comando{std::move(nome), tipo, std::move(corpo), false, {}});
}

void TabellaComandi::aggiungi_strumento(std::string nome, Tipo tipo, Corpo corpo, Rifiuto rifiuto) {
  registra(Comando{std::move(nome), tipo, std::move(corpo), true, std::move(rifiuto)});
}

void TabellaComandi::registra(Comando c) {
  if (comandi_.count(c.nome) != 0) {
    std::fprintf(stderr, "command %s registered twice\n", c.nome.c_str());
    std::abort();
  }
  // The name is stored twice, as the key and inside the command, so it is copied before c is moved
  // from.
  std::string nome = c.nome;
  comandi_.emplace(std::move(nome), std::move(c));
}

// The map's transparent comparison takes a string_view without building a string. The pointer
// stays valid while the table lives, since map nodes do not move and no method erases one.
const Comando* TabellaComandi::trova(std::string_view nome) const {
  auto it = comandi_.find(nome);
  return it == comandi_.end() ? nullptr : &it->second;
}

// The names come out sorted by byte, not in the order of registration.
std::vector<std::string> TabellaComandi::nomi() const {
  std::vector<std::string> out;
  for (const auto& [nome, c] : comandi_) out.push_back(nome);
  return out;
}

}  // namespace ql::app
