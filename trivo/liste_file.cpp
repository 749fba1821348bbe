/*
 * Reads, renames and refills one Set List in a file by running the tool on it and judging the text
 * it prints. A change first checks the list number and its arguments, then runs the tool, then
 * compares what descrivi_lista reads back with what was asked. esegui_semplice takes the TRIVO
 * turn for a single tool run, so a change takes it twice, once to write and once to read back, and
 * either attempt can be refused as busy. A caller must therefore not hold the turn itself.
 */
#include "trivo/liste_file.h"

#include <unistd.h>

#include <cstdio>

#include "core/program.h"
#include "core/text.h"
#include "core/utf8.h"
#include "library/disco.h"
#include "library/scrivi_atomico.h"
#include "platform/process/child_process.h"
#include "trivo/tappa.h"
#include "trivo/testo.h"

namespace ql::trivo {

namespace {

constexpr std::string_view kEtichettaNome = "Setlist name:";
constexpr std::string_view kEtichettaContenuto = "Content:";
constexpr std::string_view kApre = "\xE2\x80\x9C";    // “
constexpr std::string_view kChiude = "\xE2\x80\x9D";  // ”

// Replaces the whole content of the Set List file, a regular file this
// program made: whatever else stands at its name is refused, not written
// through.
Esito<> riscrivi(const std::string& percorso, std::string_view byte) {
  // `byte` has to be the complete file, not just the altered field, because it replaces everything
  // that was there.
  library::DiscoReale disco;
  auto scritto = library::scrivi_intero(disco, percorso, library::Apertura::Sostituisci, byte);
  if (!scritto.ok()) return fail(scritto.error().text());
  return {};
}

// Lists 0 and above 9 do not exist; list 0's place in the file is TRIVO's
// header, which must never be touched.
Esito<> lista_valida(uint8_t lista) {
  if (lista >= kPrimaLista && lista <= core::kSetListCount) return {};
  return fail("Set List " + std::to_string(lista) +
              " does not exist: the instrument has Set Lists 1 to 9. Nothing was sent to the "
              "instrument.");
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "è" is the
// two bytes C3 A8 and counts as 1. It gives the user a length that matches what they typed.
size_t caratteri(std::string_view testo) {
  size_t n = 0;
  for (char c : testo) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Lets the name comparison in rinomina_lista ignore blanks at the end; blanks at the start still
// count as a difference.
std::string_view senza_spazi_finali(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' ||
                        t.back() == '\r' || t.back() == '\v' || t.back() == '\f')) {
    t.remove_suffix(1);
  }
  return t;
}

}  // namespace

Esito<std::string> esegui_semplice(const std::string& tool,
                                   const std::vector<std::string>& argomenti,
                                   std::chrono::milliseconds limite) {
  // Held until this function returns, so it covers the whole child run. The attempt does not wait:
  // a second caller gets the busy text at once.
  auto turno = prova_turno_trivo();
  if (!turno.owns_lock()) return fail(std::string(kTrivoOccupato));
  auto r = platform::run_child(tool, argomenti, limite);
  if (r.ok()) return core::utf8_lossy(r->out) + core::utf8_lossy(r->err);
  using Kind = platform::ChildError::Kind;
  // Only kTooSlow leaves the switch; the other kinds return here, so the text below can speak of
  // the time limit alone.
  switch (r.error().kind) {
    case Kind::kNotStarted: return fail("The Narv tool did not start: " + r.error().text());
    case Kind::kLostTrack: return fail("Lost track of the Narv tool: " + r.error().text());
    case Kind::kUnreadable:
      return fail("What the Narv tool printed could not be read: " + r.error().text());
    case Kind::kTooSlow: break;
  }
  // Whole seconds, rounded down: 20000 ms reads as 20, and a limit under one second would read as
  // 0.
  auto secondi = std::chrono::duration_cast<std::chrono::seconds>(limite).count();
  return fail("The Narv tool did not finish within " + std::to_string(secondi) +
              " seconds while working on the Set List file. Nothing was sent to the instrument.");
}

// Walks the output line by line: the name may stand anywhere, while numbers count only after a
// line that is exactly "Content:". Success guarantees exactly kVociPerLista entries, which lets
// sostituisci_lista index them without a check of its own.
Esito<DescrizioneLista> leggi_descrizione(std::string_view stampato) {
  std::optional<std::string> nome;
  std::vector<uint16_t> voci;
  bool contenuto = false;
  std::string piano = cr_in_lf(stampato);
  for (auto riga : core::split_lines(piano)) {
    riga = core::trim_blanks(riga);
    if (riga.size() >= kEtichettaNome.size() &&
        riga.substr(0, kEtichettaNome.size()) == kEtichettaNome) {
      auto resto = core::trim_blanks(riga.substr(kEtichettaNome.size()));
      // The first and the last quote delimit the name, so an apostrophe inside survives:
      // 'Rock'n'Roll' gives Rock'n'Roll. With no quote, or a single one, the trimmed text is taken
      // as it stands.
      size_t prima = resto.find('\'');
      size_t ultima = resto.rfind('\'');
      if (prima != std::string_view::npos && ultima > prima) {
        resto = resto.substr(prima + 1, ultima - prima - 1);
      }
      nome = std::string(resto);
    } else if (riga == kEtichettaContenuto) {
      contenuto = true;
    } else if (contenuto && !riga.empty()) {
      // A line that does not parse as a number up to 65535 is passed over here; if it stood for an
      // entry, the count below comes out short and the whole reading fails.
      if (auto v = leggi_decimale(riga, UINT16_MAX)) voci.push_back(static_cast<uint16_t>(*v));
    }
  }
  if (!nome) {
    return fail("the Narv tool did not describe the Set List. It printed:\n" +
                coda_trascritto(stampato));
  }
  if (voci.size() != kVociPerLista) {
    return fail("the Narv tool listed " + std::to_string(voci.size()) +
                " entries for this Set List instead of 100: there is no guessing which ones are "
                "missing.\n" +
                coda_trascritto(stampato));
  }
  return DescrizioneLista{std::move(*nome), std::move(voci)};
}

Esito<DescrizioneLista> descrivi_lista(const std::string& tool, const std::string& file,
                                       uint8_t lista, std::chrono::milliseconds limite) {
  QL_TRY(lista_valida(lista));
  auto stampato = esegui_semplice(tool, {"describe_setlist", file, std::to_string(lista)}, limite);
  if (!stampato.ok()) return fail(std::move(stampato).error());
  return leggi_descrizione(*stampato);
}

// `limite` applies to each of the two tool runs, not to their sum, so the call can last about
// twice that long.
Esito<> rinomina_lista(const std::string& tool, const std::string& file, uint8_t lista,
                       const std::string& nome, std::chrono::milliseconds limite) {
  QL_TRY(lista_valida(lista));
  // Measured before the ASCII check so that an accented name that is too long is reported with its
  // true character count. Once both checks have passed, characters and bytes are the same number,
  // and nome.size() fits the field.
  size_t lunghezza = caratteri(nome);
  if (lunghezza > kCampoNome) {
    return fail(std::string(kApre) + nome + std::string(kChiude) + " is " +
                std::to_string(lunghezza) + " characters: a Set List name holds 16.");
  }
  for (char c : nome) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return fail(std::string(kApre) + nome + std::string(kChiude) +
                  " has characters the instrument cannot store.");
    }
  }
  QL_TRY(esegui_semplice(tool, {"rename_setlist", file, std::to_string(lista), nome}, limite));

  // Read only after the tool has run, so that the rewrite below carries the tool's own changes
  // along instead of undoing them.
  auto contenuto = leggi_file_lavoro(file);
  if (!contenuto.ok()) return fail("The file could not be reopened: " + contenuto.error());
  // List 1 has bytes 16 to 31 and list 9 bytes 144 to 159. The size check that follows keeps the
  // loop inside the buffer.
  size_t campo = kCampoNome * lista;
  if (contenuto->size() < campo + kCampoNome) {
    return fail(std::string("the Set List file is too short to hold the names"));
  }
  // TRIVO writes the new name over the old one; what is left of a longer
  // old name would otherwise show through.
  for (size_t i = campo + nome.size(); i < campo + kCampoNome; ++i) (*contenuto)[i] = '\0';
  auto scritto = riscrivi(file, *contenuto);
  if (!scritto.ok()) return fail("The file could not be rewritten: " + scritto.error());

  // Asks the tool again rather than looking at the buffer, so the check covers both its rename and
  // the rewrite above.
  auto riletta = descrivi_lista(tool, file, lista, limite);
  if (!riletta.ok()) return fail(std::move(riletta).error());
  if (senza_spazi_finali(riletta->nome) != senza_spazi_finali(nome)) {
    return fail("the name did not take: " + std::string(kApre) + nome + std::string(kChiude) +
                " was asked for, and reading it back gives " + std::string(kApre) + riletta->nome +
                std::string(kChiude) + ". Nothing was sent to the instrument.");
  }
  return {};
}

void numeri_per_trivo(const std::vector<uint16_t>& voci, std::string& testo) {
  for (uint16_t v : voci) {
    testo += std::to_string(v);
    testo += '\n';
  }
}

// With "liste.bin", list 3 and process 812 this gives "liste.lista3.812.txt" in the same folder.
// The list and process numbers keep the names of different replacements apart.
std::filesystem::path percorso_numeri(const std::filesystem::path& file, uint8_t lista, long pid) {
  std::filesystem::path p = file;
  p.replace_extension("lista" + std::to_string(lista) + "." + std::to_string(pid) + ".txt");
  return p;
}

Esito<> sostituisci_lista(const std::string& tool, const std::string& file, uint8_t lista,
                          const std::vector<uint16_t>& voci, std::chrono::milliseconds limite) {
  QL_TRY(lista_valida(lista));
  if (voci.size() != kVociPerLista) {
    return fail("a Set List is written 100 entries at a time, and there are " +
                std::to_string(voci.size()) + ".");
  }
  // Checked before any file is made or the tool is run, so a refused entry leaves everything as it
  // was. An entry of 500 is reported as P500.
  for (uint16_t v : voci) {
    if (v > core::kMaxSlot) {
      char p[16];
      std::snprintf(p, sizeof p, "P%03u", static_cast<unsigned>(v));
      return fail(std::string(p) +
                  " cannot go in a Set List: the highest a Set List entry reaches is P499.");
    }
  }
  std::string numeri_testo;
  numeri_per_trivo(voci, numeri_testo);
  // A file of its own, made where nothing stands: a name taken is passed
  // over, never written through nor removed.
  library::DiscoReale disco;
  // The path that comes back may differ from the one proposed, so the tool and the removal below
  // must both use *numeri.
  auto numeri = library::scrivi_in_nome_libero(
      disco, percorso_numeri(file, lista, static_cast<long>(::getpid())), numeri_testo);
  if (!numeri.ok()) {
    return fail("The list of numbers for the Narv tool could not be written: " +
                numeri.error().text());
  }
  auto corsa = esegui_semplice(
      tool, {"replace_setlist", file, std::to_string(lista), numeri->string()}, limite);
  (void)disco.rimuovi_file(*numeri);
  if (!corsa.ok()) return fail(std::move(corsa).error());

  auto riletta = descrivi_lista(tool, file, lista, limite);
  if (!riletta.ok()) return fail(std::move(riletta).error());
  // Entry 0 is compared like the rest, so the caller must pass on the value it read for it.
  // Differences are counted rather than stopping at the first, since the error text quotes how
  // many there are.
  size_t diverse = 0;
  for (size_t i = 0; i < kVociPerLista; ++i) {
    if (riletta->voci[i] != voci[i]) ++diverse;
  }
  if (diverse != 0) {
    return fail("Set List " + std::to_string(lista) + " did not take: " + std::to_string(diverse) +
                " of the 100 entries read back different from what I asked. Nothing was sent to "
                "the instrument.");
  }
  return {};
}

}  // namespace ql::trivo
