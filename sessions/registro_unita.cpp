/*
 * Converts the registry between text and a list of units, and answers questions about that list.
 * analizza_registro and testo_registro are the two directions, so a change to the line format must
 * be made in both. Lookups by board take the first unit that lists it, which makes file order
 * matter. applica_registrazione changes the caller's list in memory; the result reaches the disk
 * only when it is turned into text and written.
 */
#include "sessions/registro_unita.h"

#include <algorithm>

#include "core/text.h"
#include "library/cartella_dati.h"
#include "library/testo.h"

namespace ql::sessions {

namespace {

constexpr std::string_view kUnitKey = "unit ";
constexpr std::string_view kNomeKey = "nome ";
constexpr std::string_view kSerialeKey = "seriale ";
constexpr std::string_view kUidKey = "uid ";

bool has_uid(const Unita& u, std::string_view uid) {
  return std::find(u.uid.begin(), u.uid.end(), uid) != u.uid.end();
}

}  // namespace

std::optional<std::vector<Unita>> analizza_registro(std::string_view text) {
  if (!library::utf8_valido(text)) return std::nullopt;
  std::vector<std::string_view> lines = core::split_lines(text);
  if (lines.empty() || core::trim_blanks(lines[0]) != kRegistroHeader) return std::nullopt;
  std::vector<Unita> units;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // A unit line is recognised only at the very start of a line, while the fields below are
    // matched after trimming. An indented "unit " therefore never opens a new unit.
    if (line.starts_with(kUnitKey)) {
      units.push_back(
          Unita{std::string(core::trim_blanks(line.substr(kUnitKey.size()))), {}, {}, {}});
      continue;
    }
    // Fields before the first unit have no owner and are skipped. Lines with an unknown key are
    // passed over too, so they are lost when the file is next written.
    if (units.empty()) continue;
    Unita& u = units.back();
    std::string_view t = core::trim_blanks(line);
    // The key word's own blank ends the key; further blanks belong to the value.
    if (t.starts_with(kNomeKey)) {
      u.nome = std::string(t.substr(kNomeKey.size()));
    } else if (t.starts_with(kSerialeKey)) {
      u.seriale = std::string(t.substr(kSerialeKey.size()));
    } else if (t.starts_with(kUidKey)) {
      // Boards add up, one line each, whereas a repeated nome or seriale replaces the earlier one.
      u.uid.emplace_back(t.substr(kUidKey.size()));
    }
  }
  return units;
}

// The tests follow the order of analizza_registro, and the result has meaning only for a text it
// refused. A blank first line with text further down is not "empty" but a wrong first line;
// "quiverel-unita" with no version gets that answer too.
std::string perche_non_registro(std::string_view text) {
  if (!library::utf8_valido(text)) return "it is not UTF-8 text";
  std::vector<std::string_view> lines = core::split_lines(text);
  const std::string_view prima = lines.empty() ? std::string_view() : core::trim_blanks(lines[0]);
  if (prima.empty() && core::trim_blanks(text).empty()) return "it is empty";
  constexpr std::string_view kGenere = "quiverel-unita ";
  if (prima.starts_with(kGenere) && prima != kRegistroHeader) {
    return "it was written by another version of Quiverel Librarian (" + std::string(prima) + ")";
  }
  return "its first line is not \u201C" + std::string(kRegistroHeader) + "\u201D";
}

bool cartella_registrabile(std::string_view cartella) {
  // Reading trims the folder name, so one with a blank at either end would come back as another
  // key. Joining it to an empty path borrows the library's own check on names.
  return library::utf8_valido(cartella) && core::trim_blanks(cartella) == cartella &&
         library::unisci_nome(library::Percorso(), cartella).ok();
}

std::string testo_registro(const std::vector<Unita>& units) {
  std::string out(kRegistroHeader);
  out += '\n';
  for (const Unita& u : units) {
    out += "unit " + u.cartella + "\n";
    // An empty nome or seriale gets no line, and reads back as empty.
    if (!u.nome.empty()) out += "  nome " + library::senza_a_capo(u.nome) + "\n";
    if (!u.seriale.empty()) out += "  seriale " + library::senza_a_capo(u.seriale) + "\n";
    for (const std::string& id : u.uid) out += "  uid " + id + "\n";
  }
  return out;
}

std::string cartella_della_scheda(const std::vector<Unita>& units, std::string_view uid) {
  for (const Unita& u : units) {
    if (has_uid(u, uid)) return u.cartella;
  }
  // A board in no unit answers its own uid, the folder applica_registrazione gives a new unit, so
  // registering it alone leaves its folder unchanged.
  return std::string(uid);
}

StatoUnita stato_unita(const std::vector<Unita>& units, std::string_view uid) {
  StatoUnita s;
  s.uid = std::string(uid);
  for (const Unita& u : units) {
    if (!s.unita && has_uid(u, uid)) {
      s.unita = u;
    } else if (!has_uid(u, uid)) {
      // A later unit that also lists the board goes neither here nor in s.unita.
      s.altre.push_back(u);
    }
  }
  s.proposto = nome_libero(s.altre);
  return s;
}

std::string nome_mostrato(const Unita& u) {
  return u.nome.empty() ? std::string(kNomeUnitaPredefinito) : u.nome;
}

std::string nome_libero(const std::vector<Unita>& units) {
  const auto preso = [&](const std::string& nome) {
    return std::any_of(units.begin(), units.end(),
                       [&](const Unita& u) { return nome_mostrato(u) == nome; });
  };
  std::string nome(kNomeUnitaPredefinito);
  // One more candidate than there are units: one of them is free.
  for (std::size_t n = 2; preso(nome) && n <= units.size() + 1; ++n) {
    nome = std::string(kNomeUnitaPredefinito) + " " + std::to_string(n);
  }
  return nome;
}

Result<void, std::string> applica_registrazione(std::vector<Unita>& units, std::string_view uid,
                                                std::string_view nome, std::string_view seriale,
                                                const std::optional<std::string>& unisci_a) {
  std::string_view nome_t = core::trim_blanks(nome);
  std::string_view seriale_t = core::trim_blanks(seriale);
  if (unisci_a) {
    auto it = std::find_if(units.begin(), units.end(),
                           [&](const Unita& u) { return u.cartella == *unisci_a; });
    if (it == units.end()) return fail(std::string("no such instrument in the index"));
    if (!has_uid(*it, uid)) it->uid.emplace_back(uid);
    // Joining an existing unit keeps its name and serial where the new ones are blank. Registering
    // again without `unisci_a`, below, overwrites both, so a blank there clears the old value.
    if (!nome_t.empty()) it->nome = std::string(nome_t);
    if (!seriale_t.empty()) it->seriale = std::string(seriale_t);
    return {};
  }
  auto own =
      std::find_if(units.begin(), units.end(), [&](const Unita& u) { return has_uid(u, uid); });
  if (own != units.end()) {
    own->nome = std::string(nome_t);
    own->seriale = std::string(seriale_t);
    return {};
  }
  units.push_back(
      Unita{std::string(uid), std::string(nome_t), std::string(seriale_t), {std::string(uid)}});
  return {};
}

}  // namespace ql::sessions
