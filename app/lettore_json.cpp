/*
 * Reads JSON into values and records through one pull interface, either straight from text or from
 * an already parsed value. The leggi functions look at the next value with guarda, then take it
 * with scalare, or open it and loop on chiave or altro_elemento until it closes. Each source keeps
 * a stack of open levels, so an opened object or array has to be read to its end before its parent
 * goes on. In the text source, syntax errors mostly point at the reading position i_, and errors
 * about a value at fine_.
 */
#include "app/lettore_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "core/utf8.h"

namespace ql::app {

namespace {

// Deeper nesting than this is refused rather than followed.
constexpr std::size_t kProfonditaMassima = 128;

bool spazio_json(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Fixed notation has no exponent, so the buffer must hold the 309 digits of the largest double and
// the more than 320 decimal places of the smallest. A whole number gets ".0" to show that it is a
// float: 1000 reads "1000.0".
std::string testo_decimale(double d) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// A text as a debugging view shows it: quoted, with escapes.
std::string citato(std::string_view t) {
  std::string out = "\"";
  for (unsigned char c : t) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string tipo_sbagliato(const std::string& trovato, std::string_view atteso) {
  return "invalid type: " + trovato + ", expected " + std::string(atteso);
}

}  // namespace

std::string descrivi(const Scalare& s) {
  switch (s.genere) {
    case Scalare::Genere::Stringa: return "string " + citato(s.testo);
    case Scalare::Genere::Intero: return "integer `" + std::to_string(s.intero) + "`";
    case Scalare::Genere::Negativo: return "integer `" + std::to_string(s.negativo) + "`";
    case Scalare::Genere::Decimale:
      // A number read from text is quoted as it was written, so 1e3 stays 1e3. One from a parsed
      // value has no text and is printed as 1000.0.
      return "floating point `" + (s.testo.empty() ? testo_decimale(s.decimale) : s.testo) + "`";
    case Scalare::Genere::Booleano:
      return std::string("boolean `") + (s.booleano ? "true" : "false") + "`";
    case Scalare::Genere::Nullo: return "null";
  }
  return "null";
}

// ---- the catalogue text ----

void SorgenteTesto::spazi() {
  while (i_ < t_.size() && spazio_json(t_[i_])) ++i_;
}

// Finds the line by rescanning from the start, so nothing has to count lines during normal
// reading. `indice` is the number of bytes up to and including the one at fault, and columns count
// bytes, not characters.
std::string SorgenteTesto::errore_a(std::string messaggio, std::size_t indice) const {
  std::size_t riga = 1, inizio = 0;
  for (std::size_t k = 0; k < indice && k < t_.size(); ++k) {
    if (t_[k] == '\n') {
      ++riga;
      inizio = k + 1;
    }
  }
  return messaggio + " at line " + std::to_string(riga) + " column " +
         std::to_string(indice - inizio);
}

std::string SorgenteTesto::sintassi(std::string_view messaggio) const {
  return errore_a(std::string(messaggio), i_ < t_.size() ? i_ + 1 : t_.size());
}

// guarda sets fine_ to the start of a value and scalare to its end. So a map found where a string
// was expected is reported where it begins, and a number of the wrong kind where it ends, before
// any whitespace that follows.
std::string SorgenteTesto::errore(std::string messaggio) const {
  return errore_a(std::move(messaggio), fine_);
}

// Steps over whitespace but leaves the value unread, so it can be called again with the same
// result. The first byte alone decides: a word starting with t counts as a scalar here, and its
// spelling is checked when it is read.
Esito<Genere> SorgenteTesto::guarda() {
  spazi();
  fine_ = i_;
  if (i_ >= t_.size()) return fail(sintassi("EOF while parsing a value"));
  char c = t_[i_];
  if (c == '{') return Genere::Oggetto;
  if (c == '[') return Genere::Array;
  if (c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
    return Genere::Scalare;
  }
  return fail(sintassi("expected value"));
}

// The caller has matched the first letter, which is stepped over here; that is why "rue", "alse"
// and "ull" are passed. What comes after the word is left to the next read.
Esito<> SorgenteTesto::parola(std::string_view resto) {
  ++i_;
  for (char atteso : resto) {
    if (i_ >= t_.size()) return fail(sintassi("EOF while parsing a value"));
    if (t_[i_] != atteso) return fail(sintassi("expected ident"));
    ++i_;
  }
  return {};
}

// Must be called with i_ on the opening quote. Each byte is stepped over before it is judged, so
// the errors here pass i_ as it is, where sintassi would add one.
Esito<std::string> SorgenteTesto::stringa() {
  ++i_;  // the opening quote
  std::string out;
  for (;;) {
    if (i_ >= t_.size()) return fail(errore_a("EOF while parsing a string", t_.size()));
    char c = t_[i_++];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail(errore_a("control character (\\u0000-\\u001F) found while parsing a string", i_));
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i_ >= t_.size()) return fail(errore_a("EOF while parsing a string", t_.size()));
    char e = t_[i_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // Reads four hex digits; it serves both halves of a surrogate pair.
        auto quattro = [&]() -> Esito<char32_t> {
          char32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            if (i_ >= t_.size()) return fail(errore_a("EOF while parsing a string", t_.size()));
            int d = core::hex_value(t_[i_++]);
            if (d < 0) return fail(errore_a("invalid escape", i_));
            v = v * 16 + static_cast<char32_t>(d);
          }
          return v;
        };
        auto cp = quattro();
        if (!cp.ok()) return fail(std::move(cp).error());
        char32_t v = *cp;
        // A low surrogate cannot come first, so it is refused before a pair is looked for.
        if (v >= 0xDC00 && v <= 0xDFFF) return fail(errore_a("invalid unicode code point", i_));
        if (v >= 0xD800 && v <= 0xDBFF) {
          if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u') {
            return fail(errore_a("lone leading surrogate in hex escape", i_));
          }
          i_ += 2;
          auto basso = quattro();
          if (!basso.ok()) return fail(std::move(basso).error());
          if (*basso < 0xDC00 || *basso > 0xDFFF) {
            return fail(errore_a("lone leading surrogate in hex escape", i_));
          }
          v = 0x10000 + ((v - 0xD800) << 10) + (*basso - 0xDC00);
        }
        core::append_utf8(out, v);
        break;
      }
      default: return fail(errore_a("invalid escape", i_));
    }
  }
}

// Walks the JSON grammar first and converts afterwards, because from_chars alone would stop
// quietly at a malformed tail: "1." has to be an error, not 1.
Esito<Scalare> SorgenteTesto::numero() {
  std::size_t inizio = i_;
  auto cifre = [&] {
    std::size_t da = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > da;
  };
  bool negativo = false;
  if (t_[i_] == '-') {
    negativo = true;
    ++i_;
  }
  if (i_ >= t_.size()) return fail(sintassi("EOF while parsing a value"));
  // A leading zero stands alone. In 012 the number ends after the 0, and the 1 is left for the
  // next read to refuse.
  if (t_[i_] == '0') {
    ++i_;
  } else if (!cifre()) {
    return fail(sintassi("invalid number"));
  }
  bool intero = true;
  if (i_ < t_.size() && t_[i_] == '.') {
    intero = false;
    ++i_;
    if (!cifre())
      return fail(sintassi(i_ >= t_.size() ? "EOF while parsing a value" : "invalid number"));
  }
  if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
    intero = false;
    ++i_;
    if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
    if (!cifre())
      return fail(sintassi(i_ >= t_.size() ? "EOF while parsing a value" : "invalid number"));
  }
  std::string_view testo = t_.substr(inizio, i_ - inizio);
  Scalare s;
  // Whole numbers stay exact while they fit: up to 18446744073709551615 without a sign, down to
  // -9223372036854775808 with one. Beyond that the conversion fails and the number falls through
  // to the double below, losing precision instead of being refused.
  if (intero && !negativo) {
    auto r = std::from_chars(testo.data(), testo.data() + testo.size(), s.intero);
    if (r.ec == std::errc()) {
      s.genere = Scalare::Genere::Intero;
      return s;
    }
  } else if (intero) {
    auto r = std::from_chars(testo.data(), testo.data() + testo.size(), s.negativo);
    if (r.ec == std::errc()) {
      s.genere = Scalare::Genere::Negativo;
      return s;
    }
  }
  // from_chars ignores the locale, so the decimal mark is the point on every system. 1e400 is
  // refused here.
  auto r = std::from_chars(testo.data(), testo.data() + testo.size(), s.decimale);
  if (r.ec != std::errc() || !std::isfinite(s.decimale)) {
    return fail(errore_a("number out of range", i_));
  }
  s.genere = Scalare::Genere::Decimale;
  s.testo = std::string(testo);
  return s;
}

Esito<Scalare> SorgenteTesto::scalare() {
  auto g = guarda();
  if (!g.ok()) return fail(std::move(g).error());
  if (*g != Genere::Scalare) return fail(sintassi("expected value"));
  Scalare s;
  char c = t_[i_];
  if (c == '"') {
    auto t = stringa();
    if (!t.ok()) return fail(std::move(t).error());
    s.genere = Scalare::Genere::Stringa;
    s.testo = std::move(*t);
  } else if (c == 't' || c == 'f') {
    QL_TRY(parola(c == 't' ? "rue" : "alse"));
    s.genere = Scalare::Genere::Booleano;
    s.booleano = c == 't';
  } else if (c == 'n') {
    // Nothing is set for null, so a new Scalare has to start out as Nullo.
    QL_TRY(parola("ull"));
  } else {
    auto n = numero();
    if (!n.ok()) return n;
    s = std::move(*n);
  }
  fine_ = i_;
  return s;
}

Esito<> SorgenteTesto::apri_oggetto() {
  spazi();
  if (i_ >= t_.size() || t_[i_] != '{') return fail(sintassi("expected value"));
  // Objects and arrays count together: with 128 levels open, the next one is refused.
  if (livelli_.size() >= kProfonditaMassima) return fail(sintassi("recursion limit exceeded"));
  ++i_;
  // The first flag tells an object from an array; the second says that no member has been read
  // yet, so no comma is due.
  livelli_.push_back({true, true});
  return {};
}

// Reads a key and its colon and leaves i_ before the value, which the caller must read or skip
// before asking for the next key. None means that the object has just closed and its level is
// gone.
Esito<std::optional<std::string>> SorgenteTesto::chiave() {
  spazi();
  if (i_ >= t_.size()) return fail(sintassi("EOF while parsing an object"));
  Livello& l = livelli_.back();
  // Tested before the comma, so that both {} and a brace after the last value close the object. A
  // brace after a comma is caught further down.
  if (t_[i_] == '}') {
    ++i_;
    fine_ = i_;
    // The reference l is dead from here on.
    livelli_.pop_back();
    return std::optional<std::string>();
  }
  if (!l.primo) {
    if (t_[i_] != ',') return fail(sintassi("expected `,` or `}`"));
    ++i_;
    spazi();
    if (i_ >= t_.size()) return fail(sintassi("EOF while parsing an object"));
    if (t_[i_] == '}') return fail(sintassi("trailing comma"));
  }
  l.primo = false;
  if (t_[i_] != '"') return fail(sintassi("key must be a string"));
  auto k = stringa();
  if (!k.ok()) return fail(std::move(k).error());
  // Makes an error about the key itself, such as a duplicate field, point just behind it.
  fine_ = i_;
  spazi();
  if (i_ >= t_.size()) return fail(sintassi("EOF while parsing an object"));
  if (t_[i_] != ':') return fail(sintassi("expected `:`"));
  ++i_;
  return std::optional<std::string>(std::move(*k));
}

Esito<> SorgenteTesto::apri_array() {
  spazi();
  if (i_ >= t_.size() || t_[i_] != '[') return fail(sintassi("expected value"));
  if (livelli_.size() >= kProfonditaMassima) return fail(sintassi("recursion limit exceeded"));
  ++i_;
  livelli_.push_back({false, true});
  return {};
}

// True leaves the element unread at i_. When the text ends after a comma, as in "[1,", the answer
// is still true and the read that follows reports the end of the text.
Esito<bool> SorgenteTesto::altro_elemento() {
  spazi();
  if (i_ >= t_.size()) return fail(sintassi("EOF while parsing a list"));
  Livello& l = livelli_.back();
  if (t_[i_] == ']') {
    ++i_;
    fine_ = i_;
    livelli_.pop_back();
    return false;
  }
  if (!l.primo) {
    if (t_[i_] != ',') return fail(sintassi("expected `,` or `]`"));
    ++i_;
    spazi();
    if (i_ < t_.size() && t_[i_] == ']') return fail(sintassi("trailing comma"));
  }
  l.primo = false;
  return true;
}

// For an array whose expected elements have all been read: just the closing bracket may follow.
// With two expected, [1,2,3] fails with "trailing characters" at the 3, while [1,2,] is told apart
// as a trailing comma.
Esito<> SorgenteTesto::chiudi_array_pieno() {
  spazi();
  if (i_ >= t_.size()) return fail(sintassi("EOF while parsing a list"));
  if (t_[i_] == ']') {
    ++i_;
    fine_ = i_;
    livelli_.pop_back();
    return {};
  }
  if (t_[i_] != ',') return fail(sintassi("expected `,` or `]`"));
  ++i_;
  spazi();
  if (i_ < t_.size() && t_[i_] == ']') return fail(sintassi("trailing comma"));
  return fail(sintassi("trailing characters"));
}

// Skips one whole value of whatever depth without recursion: the walk ends when the stack is back
// at the size it had at the start. The skipped text is still checked as JSON, so a syntax error
// inside it fails the read.
Esito<> SorgenteTesto::salta() {
  const std::size_t base = livelli_.size();
  do {
    auto g = guarda();
    if (!g.ok()) return fail(std::move(g).error());
    Esito<> passo;
    if (*g == Genere::Oggetto) {
      passo = apri_oggetto();
    } else if (*g == Genere::Array) {
      passo = apri_array();
    } else {
      QL_TRY(scalare());
    }
    if (!passo.ok()) return passo;
    // Closes as many levels as end after the value just read; break means another value comes
    // next. For {"a":[1]} the key breaks out, then the element does, and once 1 is read both the
    // array and the object close in this loop.
    while (livelli_.size() > base) {
      if (livelli_.back().oggetto) {
        auto k = chiave();
        if (!k.ok()) return fail(std::move(k).error());
        if (*k) break;
      } else {
        auto altro = altro_elemento();
        if (!altro.ok()) return fail(std::move(altro).error());
        if (*altro) break;
      }
    }
  } while (livelli_.size() > base);
  return {};
}

// The leggi functions stop at the end of their value, so the caller has to ask here whether
// anything but whitespace follows the outermost one.
Esito<> SorgenteTesto::finito() {
  spazi();
  if (i_ < t_.size()) return fail(sintassi("trailing characters"));
  return {};
}

// ---- an already parsed value ----

Esito<Genere> SorgenteValore::guarda() {
  if (corrente_->is_object()) return Genere::Oggetto;
  if (corrente_->is_array()) return Genere::Array;
  return Genere::Scalare;
}

// Gives the same Scalare as the text source would, so the leggi functions serve both. A float gets
// no text here, since its original spelling is not known.
Esito<Scalare> SorgenteValore::scalare() {
  const nlohmann::json& v = *corrente_;
  Scalare s;
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      s.genere = Scalare::Genere::Stringa;
      s.testo = v.get<std::string>();
      break;
    case nlohmann::json::value_t::boolean:
      s.genere = Scalare::Genere::Booleano;
      s.booleano = v.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      s.genere = Scalare::Genere::Intero;
      s.intero = v.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto n = v.get<std::int64_t>();
      // Values built in code may hold 5 as a signed integer. It becomes Intero, as it would from
      // text, so the unsigned readers accept it.
      if (n >= 0) {
        s.genere = Scalare::Genere::Intero;
        s.intero = static_cast<std::uint64_t>(n);
      } else {
        s.genere = Scalare::Genere::Negativo;
        s.negativo = n;
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      s.genere = Scalare::Genere::Decimale;
      s.decimale = v.get<double>();
      break;
    case nlohmann::json::value_t::null: break;
    default: return fail(std::string("invalid type: byte array"));
  }
  return s;
}

// The kind is not tested: corrente_ must be an object, so guarda has to be asked first.
Esito<> SorgenteValore::apri_oggetto() {
  livelli_.push_back({corrente_, corrente_->begin(), 0});
  return {};
}

Esito<std::optional<std::string>> SorgenteValore::chiave() {
  Livello& l = livelli_.back();
  if (l.it == l.v->end()) {
    livelli_.pop_back();
    return std::optional<std::string>();
  }
  std::string k = l.it.key();
  // The next guarda or scalare looks at this member's value, while the iterator already moves on
  // to the following member.
  corrente_ = &l.it.value();
  ++l.it;
  return std::optional<std::string>(std::move(k));
}

Esito<> SorgenteValore::apri_array() {
  livelli_.push_back({corrente_, {}, 0});
  return {};
}

Esito<bool> SorgenteValore::altro_elemento() {
  Livello& l = livelli_.back();
  if (l.indice >= l.v->size()) {
    livelli_.pop_back();
    return false;
  }
  corrente_ = &(*l.v)[l.indice++];
  return true;
}

Esito<> SorgenteValore::chiudi_array_pieno() {
  // A copy, because the level is removed before its counts are compared. With two elements read
  // from [1,2,3], indice is 2 and the size 3, which gives "invalid length 3, expected fewer
  // elements in array".
  Livello l = livelli_.back();
  livelli_.pop_back();
  if (l.indice < l.v->size()) {
    return fail("invalid length " + std::to_string(l.v->size()) +
                ", expected fewer elements in array");
  }
  return {};
}

// Nothing to do: chiave and altro_elemento have already moved past the value when they hand it
// out.
Esito<> SorgenteValore::salta() { return {}; }

// ---- values and records ----

namespace {

// A value that is not a scalar where one was expected: the message names
// what was found, at the place it begins.
template <class T>
Esito<T> non_scalare(Sorgente& s, Genere g, std::string_view atteso) {
  return fail(s.errore(tipo_sbagliato(g == Genere::Oggetto ? "map" : "sequence", atteso)));
}

Esito<Scalare> scalare_atteso(Sorgente& s, std::string_view atteso) {
  auto g = s.guarda();
  if (!g.ok()) return fail(std::move(g).error());
  if (*g != Genere::Scalare) return non_scalare<Scalare>(s, *g, atteso);
  return s.scalare();
}

}  // namespace

Esito<std::string> leggi_testo(Sorgente& s) {
  auto v = scalare_atteso(s, "a string");
  if (!v.ok()) return fail(std::move(v).error());
  if (v->genere != Scalare::Genere::Stringa)
    return fail(s.errore(tipo_sbagliato(descrivi(*v), "a string")));
  return std::move(v->testo);
}

// -1 is a number out of range and so an invalid value, while 1.0 is an invalid type. A whole
// number too large for 64 bits arrives from the text as Decimale and is therefore reported as a
// floating point.
Esito<std::uint64_t> leggi_u64(Sorgente& s) {
  auto v = scalare_atteso(s, "u64");
  if (!v.ok()) return fail(std::move(v).error());
  if (v->genere == Scalare::Genere::Intero) return v->intero;
  if (v->genere == Scalare::Genere::Negativo) {
    return fail(s.errore("invalid value: " + descrivi(*v) + ", expected u64"));
  }
  return fail(s.errore(tipo_sbagliato(descrivi(*v), "u64")));
}

// 4294967295 passes, and 4294967296 is an invalid value.
Esito<std::uint32_t> leggi_u32(Sorgente& s) {
  auto v = scalare_atteso(s, "u32");
  if (!v.ok()) return fail(std::move(v).error());
  if (v->genere == Scalare::Genere::Intero &&
      v->intero <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v->intero);
  }
  if (v->genere == Scalare::Genere::Intero || v->genere == Scalare::Genere::Negativo) {
    return fail(s.errore("invalid value: " + descrivi(*v) + ", expected u32"));
  }
  return fail(s.errore(tipo_sbagliato(descrivi(*v), "u32")));
}

Esito<bool> leggi_booleano(Sorgente& s) {
  auto v = scalare_atteso(s, "a boolean");
  if (!v.ok()) return fail(std::move(v).error());
  if (v->genere != Scalare::Genere::Booleano)
    return fail(s.errore(tipo_sbagliato(descrivi(*v), "a boolean")));
  return v->booleano;
}

// Whole numbers are accepted too; above 2^53 they may be rounded to a nearby double.
Esito<double> leggi_f64(Sorgente& s) {
  auto v = scalare_atteso(s, "f64");
  if (!v.ok()) return fail(std::move(v).error());
  switch (v->genere) {
    case Scalare::Genere::Intero: return static_cast<double>(v->intero);
    case Scalare::Genere::Negativo: return static_cast<double>(v->negativo);
    case Scalare::Genere::Decimale: return v->decimale;
    default: return fail(s.errore(tipo_sbagliato(descrivi(*v), "f64")));
  }
}

// Reads a record from an object with its keys in any order or, if `posizionale`, from an array in
// the order of `campi`. leggi(i) must consume exactly the value of field i, or the next key or
// element is looked for in the wrong place. Fields read before an error keep their new values.
Esito<> leggi_record(Sorgente& s, std::span<const Campo> campi, std::string_view nome,
                     bool posizionale, const std::function<Esito<>(std::size_t)>& leggi) {
  const std::string atteso = "struct " + std::string(nome);
  auto g = s.guarda();
  if (!g.ok()) return fail(std::move(g).error());
  if (*g == Genere::Oggetto) {
    QL_TRY(s.apri_oggetto());
    std::vector<bool> visti(campi.size(), false);
    for (;;) {
      auto k = s.chiave();
      if (!k.ok()) return fail(std::move(k).error());
      if (!*k) break;
      std::size_t i = 0;
      while (i < campi.size() && campi[i].chiave != **k) ++i;
      // An unknown key is not an error; its value is skipped so that the next key can be found.
      if (i == campi.size()) {
        QL_TRY(s.salta());
        continue;
      }
      // Tested before leggi runs, so a repeated key does not overwrite the first value.
      if (visti[i]) return fail(s.errore("duplicate field `" + **k + "`"));
      QL_TRY(leggi(i));
      visti[i] = true;
    }
    // Only the first missing field in the order of `campi` is named.
    for (std::size_t i = 0; i < campi.size(); ++i) {
      if (campi[i].richiesto && !visti[i]) {
        return fail(s.errore("missing field `" + std::string(campi[i].chiave) + "`"));
      }
    }
    return {};
  }
  if (*g == Genere::Array && posizionale) {
    QL_TRY(s.apri_array());
    for (std::size_t i = 0; i < campi.size(); ++i) {
      auto altro = s.altro_elemento();
      if (!altro.ok()) return fail(std::move(altro).error());
      // The array may stop early when the next field is not required. If it is required, as the
      // third of three is for [1,2], the text says "invalid length 2" and "with 3 elements".
      if (!*altro) {
        if (!campi[i].richiesto) return {};
        return fail(s.errore("invalid length " + std::to_string(i) + ", expected " + atteso +
                             " with " + std::to_string(campi.size()) +
                             (campi.size() == 1 ? " element" : " elements")));
      }
      QL_TRY(leggi(i));
    }
    return s.chiudi_array_pieno();
  }
  if (*g != Genere::Scalare) return non_scalare<void>(s, *g, atteso);
  // The scalar is read so that the message can quote it, as in "invalid type: integer `5`"; if it
  // is malformed, its syntax error is given instead.
  auto v = s.scalare();
  if (!v.ok()) return fail(std::move(v).error());
  return fail(s.errore(tipo_sbagliato(descrivi(*v), atteso)));
}

// `elemento` runs once per element and must consume it whole. It gets no index, so the caller
// keeps its own count. An empty array succeeds without a call, and after an error the caller still
// holds the elements already read.
Esito<> leggi_sequenza(Sorgente& s, const std::function<Esito<>()>& elemento) {
  auto g = s.guarda();
  if (!g.ok()) return fail(std::move(g).error());
  if (*g == Genere::Oggetto) return non_scalare<void>(s, *g, "a sequence");
  if (*g == Genere::Scalare) {
    auto v = s.scalare();
    if (!v.ok()) return fail(std::move(v).error());
    return fail(s.errore(tipo_sbagliato(descrivi(*v), "a sequence")));
  }
  QL_TRY(s.apri_array());
  for (;;) {
    auto altro = s.altro_elemento();
    if (!altro.ok()) return fail(std::move(altro).error());
    if (!*altro) return {};
    QL_TRY(elemento());
  }
}

}  // namespace ql::app
