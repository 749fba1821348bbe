/*
 * Works out the home and data folders from environment variables, each falling back to the next
 * when a value is unset or not UTF-8, and joins outside names to a path only after checking them.
 */
#include "library/cartella_dati.h"

#include "core/utf8.h"
#include "library/testo.h"

namespace ql::library {
namespace {

std::optional<std::string> variabile_utf8(const Ambiente& a, const char* nome) {
  auto v = a.variabile(nome);
  if (!v || !utf8_valido(*v)) return std::nullopt;
  return v;
}

}  // namespace

Percorso cartella_casa(const Ambiente& a) {
  if (auto v = variabile_utf8(a, "HOME")) return Percorso(*v);
  if (auto v = variabile_utf8(a, "USERPROFILE")) return Percorso(*v);
  return Percorso(".");
}

Percorso cartella_casa() { return cartella_casa(Ambiente::sistema()); }

Percorso cartella_dati_utente(const Ambiente& a) {
  if (auto v = variabile_utf8(a, "LOCALAPPDATA")) return Percorso(*v);
  // A relative XDG_DATA_HOME is skipped, since it would make the data folder depend on the current
  // directory.
  if (auto x = variabile_utf8(a, "XDG_DATA_HOME"); x && Percorso(*x).is_absolute()) {
    return Percorso(*x);
  }
  return cartella_casa(a) / ".local" / "share";
}

Percorso cartella_dati(const Ambiente& a) {
  return cartella_dati_utente(a) / "Narv" / "Quiverel Librarian";
}

Percorso cartella_dati() { return cartella_dati(Ambiente::sistema()); }

Result<Percorso, std::string> unisci_nome(const Percorso& base, std::string_view nome) {
  bool ammesso = !nome.empty() && nome != "." && nome != "..";
  for (char c : nome) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would count as
    // control characters without this cast. So "é" passes, while "a/b" is refused.
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) ammesso = false;
  }
  if (!ammesso) {
    return fail("\"" + core::utf8_lossy(nome) +
                "\" cannot be used as the name of a file or folder");
  }
  return base / Percorso(std::string(nome));
}

}  // namespace ql::library
