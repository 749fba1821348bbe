#include "platform/shell/messaggio_pagina.h"

#include <climits>
#include <cstdint>

namespace ql::platform::shell {

namespace {

constexpr std::string_view kSostituto = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0:
// no overlong forms, no surrogates (a cut emoji comes out of the web
// view's lenient conversion as one), nothing past U+10FFFF.
std::size_t sequenza_utf8(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char min = 0x80, max = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) min = 0xA0;
    if (c == 0xED) max = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) min = 0x90;
    if (c == 0xF4) max = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < min || b(1) > max) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

std::optional<unsigned> unita_utf16(std::string_view s, std::size_t da) {
  if (da + 6 > s.size() || s[da] != '\\' || s[da + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = da + 2; i < da + 6; ++i) {
    const char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

bool alta(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool bassa(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The text with what is not Unicode put right (bytes that are not UTF-8,
// lone surrogates written as \u escapes), so that the call it names can
// still be read and answered; `guasto` tells whether anything was.
std::string ripara_unicode(std::string_view testo, bool& guasto) {
  std::string out;
  out.reserve(testo.size());
  bool in_stringa = false;
  std::size_t i = 0;
  while (i < testo.size()) {
    const char c = testo[i];
    if (in_stringa && c == '\\') {
      if (auto u = unita_utf16(testo, i)) {
        if (alta(*u)) {
          auto dopo = unita_utf16(testo, i + 6);
          if (dopo && bassa(*dopo)) {
            out.append(testo.substr(i, 12));
            i += 12;
            continue;
          }
        }
        if (alta(*u) || bassa(*u)) {
          guasto = true;
          out += "\\ufffd";
        } else {
          out.append(testo.substr(i, 6));
        }
        i += 6;
        continue;
      }
      // Any other escape: the parser judges it; only its next byte must
      // not be taken for the string's end.
      out += c;
      ++i;
      if (i < testo.size() && static_cast<unsigned char>(testo[i]) < 0x80) out += testo[i++];
      continue;
    }
    if (c == '"') in_stringa = !in_stringa;
    const std::size_t n = sequenza_utf8(testo.substr(i));
    if (n == 0) {
      guasto = true;
      out += kSostituto;
      ++i;
      continue;
    }
    out.append(testo.substr(i, n));
    i += n;
  }
  return out;
}

RifiutoMessaggio rifiuto(std::optional<long> id, std::string testo) {
  return RifiutoMessaggio{id, std::move(testo)};
}

// The call's id, when the message names one this shell could answer.
std::optional<long> id_di(const nlohmann::json& m) {
  auto it = m.find("id");
  if (it == m.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(LONG_MAX)) return std::nullopt;
    return static_cast<long>(v);
  }
  if (it->is_number_integer()) return static_cast<long>(it->get<std::int64_t>());
  return std::nullopt;
}

// One optional key of the dialog's options: absent or null is none; a value
// of another kind is refused, named.
Result<const nlohmann::json*, std::string> campo(const nlohmann::json& o, const char* chiave,
                                                 bool (nlohmann::json::*tipo)() const noexcept,
                                                 const char* atteso) {
  auto it = o.find(chiave);
  if (it == o.end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  if (!((*it).*tipo)()) {
    return fail("the folder dialog's \"" + std::string(chiave) + "\" is not " + atteso +
                ", so no dialog was shown");
  }
  return &*it;
}

}  // namespace

std::string testo_messaggio_troppo_lungo() {
  return "the message is more than " + std::to_string(kMessaggioMassimo >> 20) +
         " MiB long, so it was not read";
}

Result<OpzioniCartella, std::string> leggi_opzioni_cartella(const nlohmann::json& args) {
  if (!args.is_object()) {
    return fail(
        std::string("the folder dialog's arguments are not an object, so no dialog was shown"));
  }
  const nlohmann::json* o = &args;
  auto opzioni = campo(args, "options", &nlohmann::json::is_object, "an object");
  if (!opzioni.ok()) return fail(opzioni.error());
  if (*opzioni != nullptr) o = *opzioni;
  OpzioniCartella out;
  auto titolo = campo(*o, "title", &nlohmann::json::is_string, "text");
  if (!titolo.ok()) return fail(titolo.error());
  if (*titolo != nullptr) out.titolo = (*titolo)->get<std::string>();
  auto iniziale = campo(*o, "defaultPath", &nlohmann::json::is_string, "text");
  if (!iniziale.ok()) return fail(iniziale.error());
  if (*iniziale != nullptr) out.cartella_iniziale = (*iniziale)->get<std::string>();
  for (const char* chiave : {"directory", "multiple"}) {
    auto verita = campo(*o, chiave, &nlohmann::json::is_boolean, "true or false");
    if (!verita.ok()) return fail(verita.error());
  }
  return out;
}

Result<MessaggioPagina, RifiutoMessaggio> leggi_messaggio(std::string_view testo,
                                                          std::string_view gettone) {
  // Refused before anything else reads it: its size is all that is known.
  if (testo.size() > kMessaggioMassimo) {
    return fail(rifiuto(std::nullopt, testo_messaggio_troppo_lungo()));
  }
  bool guasto = false;
  const std::string riparato = ripara_unicode(testo, guasto);

  // The parser keeps its own stack, but the tree it builds is copied and
  // freed recursively: anything deeper than the bound is never built.
  bool troppo_profondo = false;
  const nlohmann::json::parser_callback_t limite =
      [&troppo_profondo](int profondita, nlohmann::json::parse_event_t evento, nlohmann::json&) {
        if ((evento == nlohmann::json::parse_event_t::object_start ||
             evento == nlohmann::json::parse_event_t::array_start) &&
            profondita >= kProfonditaMassima) {
          troppo_profondo = true;
          return false;
        }
        return true;
      };
  nlohmann::json m;
  try {
    m = nlohmann::json::parse(riparato, limite, false);
  } catch (const std::exception&) {
    m = nlohmann::json(nlohmann::json::value_t::discarded);
  }
  if (m.is_discarded()) return fail(rifiuto(std::nullopt, "the message is not JSON"));
  if (!m.is_object()) return fail(rifiuto(std::nullopt, "the message is not a JSON object"));
  // Only a page that got this run's token may be answered at all.
  auto g = m.find("gettone");
  if (g == m.end() || !g->is_string() || g->get_ref<const std::string&>() != gettone) {
    return fail(rifiuto(std::nullopt, "the message does not carry this run's token"));
  }
  const std::optional<long> id = id_di(m);
  if (!id) return fail(rifiuto(std::nullopt, "the message's id is missing or not an integer"));

  if (troppo_profondo) {
    return fail(rifiuto(id, "the arguments are nested more than " +
                                std::to_string(kProfonditaMassima) +
                                " levels deep, so the command was not run"));
  }
  if (guasto) {
    return fail(rifiuto(id,
                        "the message holds text that is not valid Unicode (half of a character, "
                        "perhaps of an emoji that was cut), so the command was not run"));
  }
  MessaggioPagina out;
  out.id = *id;
  auto cmd = m.find("cmd");
  if (cmd == m.end() || !cmd->is_string()) {
    return fail(rifiuto(id, "the message's cmd is missing or not text"));
  }
  out.cmd = cmd->get<std::string>();
  if (auto b = m.find("byte"); b != m.end()) {
    if (!b->is_boolean()) return fail(rifiuto(id, "the message's byte is not true or false"));
    out.byte = b->get<bool>();
  }
  if (auto a = m.find("args"); a != m.end()) {
    if (!a->is_object()) return fail(rifiuto(id, "the message's args is not an object"));
    out.args = std::move(*a);
  }
  return out;
}

}  // namespace ql::platform::shell
