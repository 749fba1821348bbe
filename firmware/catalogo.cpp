#include "firmware/catalogo.h"

#include <array>
#include <bitset>
#include <iterator>

#include "core/utf8.h"

namespace ql::firmware {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, kCampiVoce> kNomiCampi = {
    "versione", "file", "url", "sha256", "byte", "record", "blocchi", "secondi_stimati", "note"};
constexpr int kCampoNote = 9;
constexpr int kCampoSecondi = 8;
constexpr std::size_t kMinimoPosizionale = kCampiVoce - 1;  // `note` may be left off

bool campo_testo(int n) { return n <= 4 || n == kCampoNote; }

// One value as the parser saw it, kept only for the reader's messages.
struct Scalare {
  enum class Tipo { Nullo, Booleano, Negativo, Naturale, Decimale, Testo };
  Tipo tipo = Tipo::Nullo;
  bool booleano = false;
  std::int64_t negativo = 0;
  std::uint64_t naturale = 0;
  double decimale = 0;
  std::string testo;  // Testo: the string; Decimale: the number as written

  std::string descrizione() const {
    switch (tipo) {
      case Tipo::Nullo: return "null";
      case Tipo::Booleano: return std::string("boolean `") + (booleano ? "true" : "false") + "`";
      case Tipo::Negativo: return "integer `" + std::to_string(negativo) + "`";
      case Tipo::Naturale: return "integer `" + std::to_string(naturale) + "`";
      case Tipo::Decimale: return "floating point `" + testo + "`";
      case Tipo::Testo: return "string " + Json(testo).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return "";
  }
};

std::string tipo_sbagliato(const std::string& visto, std::string_view atteso) {
  return "invalid type: " + visto + ", expected " + std::string(atteso);
}

enum class Genere { Catalogo, Elenco, Voce, Salta };

struct Cornice {
  Genere genere = Genere::Salta;
  bool posizionale = false;
  std::size_t elementi = 0;  // values seen so far, in an array
  int campo = 0;             // in an object: the field of the next value, 0 when skipped
  std::bitset<kCampiVoce + 1> visti;
  int profondita = 0;        // Salta: open containers inside the skipped value
};

// Where the next value goes.
struct Destino {
  enum class Tipo { Catalogo, Elenco, Voce, Campo, Ignora, Troppi } tipo = Tipo::Ignora;
  int campo = 0;
};

// Reads a catalogue (or one entry) from the parser's events, checking as it
// goes, so that the first fault in document order is the one reported, at
// the place where reading stopped.
class Lettore {
 public:
  Lettore(bool catalogo, bool testo, const std::size_t* letti)
      : catalogo_(catalogo), testo_(testo), letti_(letti) {}

  bool null() { return scalare({}); }
  bool boolean(bool b) {
    Scalare s;
    s.tipo = Scalare::Tipo::Booleano;
    s.booleano = b;
    return scalare(s);
  }
  bool number_integer(Json::number_integer_t n) {
    Scalare s;
    s.tipo = n < 0 ? Scalare::Tipo::Negativo : Scalare::Tipo::Naturale;
    s.negativo = n;
    s.naturale = n < 0 ? 0 : static_cast<std::uint64_t>(n);
    return scalare(s);
  }
  bool number_unsigned(Json::number_unsigned_t n) {
    Scalare s;
    s.tipo = Scalare::Tipo::Naturale;
    s.naturale = n;
    return scalare(s);
  }
  bool number_float(Json::number_float_t n, const Json::string_t& scritto) {
    Scalare s;
    s.tipo = Scalare::Tipo::Decimale;
    s.decimale = n;
    s.testo = scritto;
    return scalare(s);
  }
  bool string(Json::string_t& t) {
    Scalare s;
    s.tipo = Scalare::Tipo::Testo;
    s.testo = t;
    return scalare(s);
  }
  bool binary(Json::binary_t&) { return errore("unexpected binary value"); }

  bool start_object(std::size_t) { return apri(false); }
  bool start_array(std::size_t) { return apri(true); }

  bool key(Json::string_t& k) {
    Cornice& c = pila_.back();
    if (c.genere == Genere::Salta) return true;
    int n = 0;
    if (c.genere == Genere::Catalogo) {
      n = k == "firmware" ? 1 : 0;
    } else if (auto campo = campi_voce_firmware(k)) {
      n = *campo;
    }
    if (n > 0 && c.visti[static_cast<std::size_t>(n)]) {
      return errore("duplicate field `" + k + "`");
    }
    if (n > 0) c.visti.set(static_cast<std::size_t>(n));
    c.campo = n;
    return true;
  }

  bool end_object() { return chiudi(); }
  bool end_array() { return chiudi(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    messaggio_ = con_posizione(testo_errore_sintassi(e.what()));
    return false;
  }

  const std::string& messaggio() const { return messaggio_; }
  CatalogoFirmware& catalogo() { return catalogo_letto_; }
  VoceFirmware& voce() { return voce_; }

  void posizione(std::string_view testo) { sorgente_ = testo; }

 private:
  Destino destino() const {
    using T = Destino::Tipo;
    if (pila_.empty()) return {catalogo_ ? T::Catalogo : T::Voce};
    const Cornice& c = pila_.back();
    switch (c.genere) {
      case Genere::Catalogo:
        if (c.posizionale) return {c.elementi == 0 ? T::Elenco : T::Troppi};
        return {c.campo == 1 ? T::Elenco : T::Ignora};
      case Genere::Elenco:
        return {T::Voce};
      case Genere::Voce:
        if (c.posizionale) {
          if (c.elementi >= static_cast<std::size_t>(kCampiVoce)) return {T::Troppi};
          return {T::Campo, static_cast<int>(c.elementi) + 1};
        }
        return c.campo > 0 ? Destino{T::Campo, c.campo} : Destino{T::Ignora};
      case Genere::Salta:
        return {T::Ignora};
    }
    return {T::Ignora};
  }

  static std::string_view atteso(Destino::Tipo t) {
    switch (t) {
      case Destino::Tipo::Catalogo: return "struct Catalogo";
      case Destino::Tipo::Elenco: return "a sequence";
      default: return "struct Voce";
    }
  }

  bool scalare(const Scalare& s) {
    const Destino d = destino();
    switch (d.tipo) {
      case Destino::Tipo::Ignora:
        break;
      case Destino::Tipo::Troppi:
        return errore("trailing characters");
      case Destino::Tipo::Campo:
        if (!assegna(d.campo, s)) return false;
        break;
      default:
        return errore(tipo_sbagliato(s.descrizione(), atteso(d.tipo)));
    }
    valore_finito();
    return true;
  }

  bool apri(bool array) {
    const Destino d = destino();
    if (!pila_.empty() && pila_.back().genere == Genere::Salta) {
      ++pila_.back().profondita;
      return true;
    }
    Cornice c;
    c.posizionale = array;
    switch (d.tipo) {
      case Destino::Tipo::Ignora:
        c.profondita = 1;
        break;
      case Destino::Tipo::Troppi:
        return errore("trailing characters");
      case Destino::Tipo::Campo:
        return errore(tipo_sbagliato(array ? "sequence" : "map", tipo_campo(d.campo)));
      case Destino::Tipo::Catalogo:
        c.genere = Genere::Catalogo;
        break;
      case Destino::Tipo::Elenco:
        if (!array) return errore(tipo_sbagliato("map", "a sequence"));
        c.genere = Genere::Elenco;
        break;
      case Destino::Tipo::Voce:
        c.genere = Genere::Voce;
        voce_ = VoceFirmware{};
        break;
    }
    pila_.push_back(c);
    return true;
  }

  bool chiudi() {
    Cornice c = pila_.back();
    switch (c.genere) {
      case Genere::Salta:
        if (--pila_.back().profondita > 0) return true;
        break;
      case Genere::Catalogo:
        if (c.posizionale && c.elementi < 1) {
          return errore("invalid length " + std::to_string(c.elementi) +
                        ", expected struct Catalogo with 1 element");
        }
        if (!c.posizionale && !c.visti[1]) return errore("missing field `firmware`");
        break;
      case Genere::Elenco:
        break;
      case Genere::Voce:
        if (c.posizionale && c.elementi < kMinimoPosizionale) {
          return errore("invalid length " + std::to_string(c.elementi) +
                        ", expected struct Voce with 9 elements");
        }
        if (!c.posizionale) {
          for (int n = 1; n < kCampoNote; ++n) {
            if (!c.visti[static_cast<std::size_t>(n)]) {
              return errore("missing field `" + std::string(kNomiCampi[n - 1]) + "`");
            }
          }
        }
        if (pila_.size() > 1) catalogo_letto_.firmware.push_back(voce_);
        break;
    }
    pila_.pop_back();
    valore_finito();
    return true;
  }

  void valore_finito() {
    if (pila_.empty()) return;
    Cornice& c = pila_.back();
    if (c.genere == Genere::Salta) return;
    ++c.elementi;
    c.campo = 0;
  }

  static std::string_view tipo_campo(int n) {
    if (campo_testo(n)) return "a string";
    return n == kCampoSecondi ? "f64" : "u64";
  }

  bool assegna(int n, const Scalare& s) {
    using T = Scalare::Tipo;
    if (campo_testo(n)) {
      if (s.tipo != T::Testo) return errore(tipo_sbagliato(s.descrizione(), "a string"));
      std::string* campi[] = {&voce_.versione, &voce_.file, &voce_.url, &voce_.sha256};
      (n == kCampoNote ? voce_.note : *campi[n - 1]) = s.testo;
      return true;
    }
    if (n == kCampoSecondi) {
      switch (s.tipo) {
        case T::Naturale: voce_.secondi_stimati = static_cast<double>(s.naturale); return true;
        case T::Negativo: voce_.secondi_stimati = static_cast<double>(s.negativo); return true;
        case T::Decimale: voce_.secondi_stimati = s.decimale; return true;
        default: return errore(tipo_sbagliato(s.descrizione(), "f64"));
      }
    }
    if (s.tipo == T::Negativo) return errore("invalid value: " + s.descrizione() + ", expected u64");
    if (s.tipo != T::Naturale) return errore(tipo_sbagliato(s.descrizione(), "u64"));
    std::uint64_t* conti[] = {&voce_.byte, &voce_.record, &voce_.blocchi};
    *conti[n - 5] = s.naturale;
    return true;
  }

  bool errore(std::string m) {
    messaggio_ = con_posizione(std::move(m));
    return false;
  }

  std::string con_posizione(std::string m) const {
    if (!testo_) return m;
    const std::size_t letti = std::min(*letti_, sorgente_.size());
    std::size_t riga = 1, colonna = 0;
    for (std::size_t i = 0; i < letti; ++i) {
      if (sorgente_[i] == '\n') {
        ++riga;
        colonna = 0;
      } else {
        ++colonna;
      }
    }
    return m + " at line " + std::to_string(riga) + " column " + std::to_string(colonna);
  }

  // The parser's own complaint, in the reader's words.
  std::string testo_errore_sintassi(std::string_view quale) const {
    const auto contiene = [&](std::string_view s) { return quale.find(s) != std::string_view::npos; };
    if (contiene("expected end of input") && !contiene("unexpected end of input")) {
      return "trailing characters";
    }
    if (*letti_ >= sorgente_.size() || contiene("unexpected end of input")) {
      if (contiene("missing closing quote")) return "EOF while parsing a string";
      if (!pila_.empty()) {
        return pila_.back().posizionale ? "EOF while parsing a list" : "EOF while parsing an object";
      }
      return "EOF while parsing a value";
    }
    if (contiene("control character")) {
      return "control character (\\u0000-\\u001F) found while parsing a string";
    }
    if (contiene("invalid string")) return "invalid escape";
    if (contiene("expected string literal")) return "key must be a string";
    if (contiene("expected ':'")) return "expected `:`";
    if (contiene("expected '}'")) return "expected `,` or `}`";
    if (contiene("expected ']'")) return "expected `,` or `]`";
    return "expected value";
  }

  bool catalogo_;
  bool testo_;
  const std::size_t* letti_;
  std::string_view sorgente_;
  std::vector<Cornice> pila_;
  CatalogoFirmware catalogo_letto_;
  VoceFirmware voce_;
  std::string messaggio_;
};

// A character iterator that counts what the parser has read, so that a
// fault found by the reader can name where reading stopped.
class Contatore {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Contatore(const char* p, std::size_t* letti) : p_(p), letti_(letti) {}
  reference operator*() const { return *p_; }
  Contatore& operator++() {
    ++p_;
    ++*letti_;
    return *this;
  }
  Contatore operator++(int) {
    Contatore prima = *this;
    ++*this;
    return prima;
  }
  friend bool operator!=(const Contatore& a, const Contatore& b) { return a.p_ != b.p_; }

 private:
  const char* p_;
  std::size_t* letti_;
};

Result<void, std::string> leggi(Lettore& lettore, std::string_view testo, std::size_t& letti) {
  lettore.posizione(testo);
  Contatore inizio(testo.data(), &letti);
  Contatore fine(testo.data() + testo.size(), &letti);
  if (!Json::sax_parse(inizio, fine, &lettore)) return fail(lettore.messaggio());
  return {};
}

}  // namespace

std::optional<int> campi_voce_firmware(std::string_view chiave) {
  for (int i = 0; i < kCampiVoce; ++i) {
    if (kNomiCampi[static_cast<std::size_t>(i)] == chiave) return i + 1;
  }
  return std::nullopt;
}

Result<CatalogoFirmware, std::string> decodifica_catalogo_firmware(std::string_view testo) {
  std::size_t letti = 0;
  Lettore lettore(true, true, &letti);
  auto r = leggi(lettore, testo, letti);
  if (!r.ok()) return fail(std::move(r).error());
  return std::move(lettore.catalogo());
}

Result<VoceFirmware, std::string> voce_firmware_da_valore(const nlohmann::json& valore) {
  if (valore.is_array() && valore.size() > static_cast<std::size_t>(kCampiVoce)) {
    return fail("invalid length " + std::to_string(valore.size()) +
                ", expected fewer elements in array");
  }
  const std::string testo = valore.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::size_t letti = 0;
  Lettore lettore(false, false, &letti);
  auto r = leggi(lettore, testo, letti);
  if (!r.ok()) return fail(std::move(r).error());
  return std::move(lettore.voce());
}

void to_json(nlohmann::ordered_json& j, const VoceFirmware& v) {
  j = nlohmann::ordered_json::object();
  j["versione"] = v.versione;
  j["file"] = v.file;
  j["url"] = v.url;
  j["sha256"] = v.sha256;
  j["byte"] = v.byte;
  j["record"] = v.record;
  j["blocchi"] = v.blocchi;
  j["secondi_stimati"] = v.secondi_stimati;
  j["note"] = v.note;
}

std::string indirizzo_catalogo_firmware(const library::Ambiente& ambiente) {
  if (auto valore = ambiente.variabile(kVariabileCatalogo); valore && core::utf8_valid(*valore)) {
    return *valore;
  }
  return std::string(kHostAggiornamenti) + std::string(kPercorsoCatalogo);
}

}  // namespace ql::firmware
