/*
 * Reads the pack catalogue, tells which packs are already on disk, and turns a downloaded pack
 * into a folder holding one file per Program. Catalogue text becomes VocePacco entries through
 * leggi_voce_pacco, which also reads the entry the page sends back; elenca_pacchi pairs each entry
 * with its folder, and installa_pacco takes one entry with its bytes. There the bytes are checked
 * and parsed in memory first, then go to a new folder or, when the folder exists, through
 * completa_pacco. File names tie the two halves together: nome_file_pacco writes them and
 * posizione_nel_pacco recognises them. installa_pacco does not claim the folder itself, so the
 * caller holds a Prenotazione around it.
 */
#include "online/pacchi.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <set>

#include "core/program.h"
#include "core/utf8.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"
#include "online/indirizzi.h"
#include "sessions/nomi_esportazione.h"
#include "working/cartella_lavoro.h"

namespace ql::online {

namespace {

// The order matters: leggi_voce_pacco gets a field's index in this table and uses it to pick the
// member to fill. A key added or moved here needs the same change in its `testi` array and in the
// numeric positions 6 and 7.
constexpr std::array<app::Campo, 11> kCampiVoce{{{"id", true},
                                                 {"nome", true},
                                                 {"versione", true},
                                                 {"file", true},
                                                 {"url", true},
                                                 {"sha256", true},
                                                 {"byte", true},
                                                 {"quanti", true},
                                                 {"note", false},
                                                 {"letto_con", false},
                                                 {"fw_minimo", false}}};

// The decoder tells the two apart by index: 0 is `formato`, the other is the list.
constexpr std::array<app::Campo, 2> kCampiCatalogo{{{"formato", true}, {"pacchi", true}}};

// The first `n` characters of a text (whole UTF-8 sequences).
std::string inizio(std::string_view t, std::size_t n) {
  // Counts characters, not bytes, because the text may come from the catalogue: a cut inside a
  // UTF-8 sequence would put broken text in the message. A text shorter than `n` comes back whole.
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < t.size(); ++k) core::next_code_point(t, pos);
  return std::string(t.substr(0, pos));
}

// Folds only ASCII A-Z, whatever the locale, which is enough for hexadecimal digits. The lengths
// are compared first, so b[i] stays in range.
bool uguali_senza_maiuscole(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto minuscola = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (minuscola(a[i]) != minuscola(b[i])) return false;
  }
  return true;
}

// `posizione` counts from 1 and is padded to at least three digits: 7 gives "P007", 1234 gives
// "P1234". When the Program's name cleans to nothing, the underscore goes too. posizione_nel_pacco
// accepts exactly this form, so a change here must be made there as well, or installed packs stop
// being recognised.
std::string nome_file_pacco(std::size_t posizione, const core::Program& p) {
  std::string numero = std::to_string(posizione);
  if (numero.size() < 3) numero.insert(0, 3 - numero.size(), '0');
  std::string nome = sessions::nome_file_sicuro(core::name_of(p));
  std::string out = "P" + numero;
  if (!nome.empty()) out += "_" + nome;
  return out + std::string(sessions::kEstensioneProgram);
}

// A user's exhausted quota counts as a full disk: the remedy, freeing space, is the same.
bool disco_pieno(const library::ErroreIo& e) { return e.codice == ENOSPC || e.codice == EDQUOT; }

// A full disk is to be freed where the user keeps the packs, whichever of
// the pack's steps found it full.
std::string libera_spazio(const library::Percorso& packs) {
  // Starts with a space because it is appended to a sentence already closed.
  return " Free some space on the disk that holds " + library::testo_percorso(packs) +
         ", then try again.";
}

// A file of the pack that could not be written, named inside the folder the
// pack is going to (the user never sees the hidden one it is filled in
// first).
std::string testo_non_scritto(const library::Percorso& finale, const library::Percorso& file,
                              const library::ErroreIo& e, const library::Percorso& packs) {
  return "The pack could not be written into " + library::testo_percorso(finale) + " (" +
         library::testo_percorso(file.filename()) + ": " + e.text() + "). Nothing was unpacked." +
         (disco_pieno(e) ? libera_spazio(packs) : "");
}

// A step before the pack's files failed; on a full disk (where the first
// thing written is the staging folder's proof, whose hidden name would tell
// the user nothing) it says where to free space.
std::string testo_prima_dei_file(std::string testo, const library::ErroreIo& e,
                                 const library::Percorso& packs) {
  // `testo` must come without its full stop: the stop is added here when the disk is full, and
  // otherwise the text goes out as it came.
  if (!disco_pieno(e)) return testo;
  return testo + ". Nothing was unpacked." + libera_spazio(packs);
}

// Delivery refused because something took the pack's name while the pack
// was being unpacked (the library's own text for it is not the user's
// language).
std::string testo_non_consegnata(const library::ErroreIo& e, const library::Percorso& finale) {
  if (e.codice == EEXIST) {
    return "The folder could not be delivered: " + library::testo_percorso(finale) +
           " appeared while the pack was being unpacked, and was left as it is. Try again to "
           "add the pack's files that are missing there; nothing in it is replaced.";
  }
  return "The folder could not be delivered: " + e.text();
}

// The view owns nothing, so the Program must outlive it.
std::string_view byte_di(const core::Program& p) {
  const auto& b = p.bytes();
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Whether the pack's file `nome` stands in `cartella` as the pack has it: a
// regular file (a link is not followed) holding exactly its bytes.
bool uguale_al_pacco(library::Disco& d, const library::Percorso& file, std::string_view byte) {
  // A file that cannot be read counts as different, so completa_pacco reports it and leaves it
  // alone.
  auto letto = d.leggi_file(file, core::kProgramSize);
  return letto.ok() && *letto == byte;
}

// The pack is already in `finale`, whole or in part, perhaps beside the
// user's own files and edits: only the files missing are written, through a
// staging folder beside it, each moved in under a name nothing stands at.
// Nothing in the folder is replaced or removed.
Result<PaccoScaricato, std::string> completa_pacco(const library::Ambiente& a,
                                                   const std::vector<core::Program>& programmi,
                                                   const library::Percorso& finale,
                                                   const library::Percorso& packs) {
  library::Disco& d = *a.disco;
  PaccoScaricato esito{library::testo_percorso(finale), programmi.size(), 0, {}};
  std::vector<std::size_t> mancanti;
  // Sorts each pack file into one of three cases: absent goes to `mancanti`, present with other
  // content to `diversi`, present and identical to neither. With three Programs, the first intact,
  // the second edited and the third deleted, `mancanti` is {2} (an index from 0) and `diversi`
  // names the P002 file.
  for (std::size_t k = 0; k < programmi.size(); ++k) {
    const library::Percorso file = finale / nome_file_pacco(k + 1, programmi[k]);
    // A link with nowhere to go looks absent here; the move in below finds
    // its name taken all the same.
    if (d.tipo(file) == library::Tipo::Assente) {
      mancanti.push_back(k);
    } else if (!uguale_al_pacco(d, file, byte_di(programmi[k]))) {
      esito.diversi.push_back(file.filename().string());
    }
  }
  // With nothing absent the disk is left untouched; `aggiunti` stays 0, while `diversi` may still
  // hold names.
  if (mancanti.empty()) return esito;

  auto provvisoria = library::prepara_cartella_provvisoria(a, finale);
  if (!provvisoria.ok()) {
    return fail(
        testo_prima_dei_file("The folder could not be prepared: " + provvisoria.error().text(),
                             provvisoria.error(), packs));
  }
  // The staged files already bear their final names, since they are moved in under the same name.
  for (std::size_t k : mancanti) {
    library::Percorso file = provvisoria->provvisoria() / nome_file_pacco(k + 1, programmi[k]);
    auto w = library::scrivi_intero(d, file, library::Apertura::Nuovo, byte_di(programmi[k]));
    if (!w.ok()) return fail(testo_non_scritto(finale, file, w.error(), packs));
  }
  // Forces the staged names to disk before the moves start, as for a new pack.
  if (auto r = d.forza_cartella(provvisoria->provvisoria()); !r.ok())
    return fail(testo_prima_dei_file("The folder could not be prepared: " + r.error().text(),
                                     r.error(), packs));
  // On success `prese` holds the names that were already taken in the pack's folder, so those
  // files were not moved in.
  auto prese = library::aggiungi_cartella_provvisoria(std::move(*provvisoria));
  if (!prese.ok()) {
    return fail("The missing files could not all be added to " + library::testo_percorso(finale) +
                ": " + prese.error().text() +
                ". Those added are whole, and nothing in the folder was replaced.");
  }
  // Three files missing at the first look and one name taken since then give 2 added.
  esito.aggiunti = mancanti.size() - prese->size();
  // A name taken while the pack was written is the user's as much as one
  // taken before.
  for (std::size_t k : mancanti) {
    const library::Percorso file = finale / nome_file_pacco(k + 1, programmi[k]);
    const std::string nome = file.filename().string();
    if (std::find(prese->begin(), prese->end(), nome) == prese->end()) continue;
    // Someone may have put the very same bytes there meanwhile: such a file is counted neither as
    // added nor as different.
    if (uguale_al_pacco(d, file, byte_di(programmi[k]))) continue;
    esito.diversi.push_back(nome);
  }
  // The second loop appends after the names of the first, so the two groups are merged into one
  // order. It is plain text order: "P1000" comes before "P101".
  std::sort(esito.diversi.begin(), esito.diversi.end());
  return esito;
}

}  // namespace

// One reader serves both the catalogue and the entry sent back by the page. The first failing
// field ends the reading with its error, and no partly filled entry is returned.
Esito<VocePacco> leggi_voce_pacco(app::Sorgente& s) {
  VocePacco v;
  // Runs parallel to kCampiVoce, index by index. The two null slots are `byte` and `quanti`, which
  // are numbers and must be handled before testi[i] is dereferenced.
  std::array<std::string*, 11> testi{&v.id,   &v.nome,      &v.versione, &v.file,
                                     &v.url,  &v.sha256,    nullptr,     nullptr,
                                     &v.note, &v.letto_con, &v.fw_minimo};
  auto r = app::leggi_record(s, kCampiVoce, "Voce", true, [&](std::size_t i) -> Esito<> {
    if (i == 6 || i == 7) {
      auto n = app::leggi_u64(s);
      if (!n.ok()) return fail(std::move(n).error());
      (i == 6 ? v.byte : v.quanti) = *n;
      return {};
    }
    auto t = app::leggi_testo(s);
    if (!t.ok()) return fail(std::move(t).error());
    *testi[i] = std::move(*t);
    return {};
  });
  if (!r.ok()) return fail(std::move(r).error());
  return v;
}

Esito<CatalogoPacchi> decodifica_catalogo_pacchi(std::string_view testo) {
  return app::leggi_intero_testo<CatalogoPacchi>(
      testo, [](app::Sorgente& s) -> Esito<CatalogoPacchi> {
        CatalogoPacchi c;
        auto r =
            app::leggi_record(s, kCampiCatalogo, "Catalogo", true, [&](std::size_t i) -> Esito<> {
              if (i == 0) {
                // The number has no effect later, but a value that does not read as a 32-bit
                // unsigned integer still fails the catalogue.
                auto f = app::leggi_u32(s);
                if (!f.ok()) return fail(std::move(f).error());
                c.formato = *f;
                return {};
              }
              // Starts the list afresh, so that if this field were delivered twice the lists would
              // not be joined.
              c.pacchi.clear();
              return app::leggi_sequenza(s, [&]() -> Esito<> {
                auto v = leggi_voce_pacco(s);
                if (!v.ok()) return fail(std::move(v).error());
                c.pacchi.push_back(std::move(*v));
                return {};
              });
            });
        if (!r.ok()) return fail(std::move(r).error());
        return c;
      });
}

// Goes through the same reader as the catalogue, so what the page sends back is held to the same
// field rules.
Esito<VocePacco> voce_pacco_da_valore(const nlohmann::json& v) {
  app::SorgenteValore s(v);
  return leggi_voce_pacco(s);
}

// The keys are those of kCampiVoce, so the page can return this object unchanged to
// voce_pacco_da_valore. ordered_json keeps them in the order of insertion.
nlohmann::ordered_json in_json(const VocePacco& v) {
  nlohmann::ordered_json j;
  j["id"] = v.id;
  j["nome"] = v.nome;
  j["versione"] = v.versione;
  j["file"] = v.file;
  j["url"] = v.url;
  j["sha256"] = v.sha256;
  j["byte"] = v.byte;
  j["quanti"] = v.quanti;
  j["note"] = v.note;
  j["letto_con"] = v.letto_con;
  j["fw_minimo"] = v.fw_minimo;
  return j;
}

// `cartella` is filled in even when `locale` is false: it is then where the pack would go.
nlohmann::ordered_json in_json(const PaccoDisponibile& p) {
  nlohmann::ordered_json j;
  j["voce"] = in_json(p.voce);
  j["locale"] = p.locale;
  j["cartella"] = p.cartella;
  return j;
}

nlohmann::ordered_json in_json(const PaccoScaricato& p) {
  nlohmann::ordered_json j;
  j["cartella"] = p.cartella;
  j["quanti"] = p.quanti;
  j["aggiunti"] = p.aggiunti;
  j["diversi"] = p.diversi;
  return j;
}

std::string indirizzo_catalogo_pacchi(const library::Ambiente& a) {
  // data() passes the name without its length; this works because the view covers a whole string
  // literal, which ends in NUL.
  auto v = a.variabile(kVariabileCatalogoPacchi.data());
  if (v && core::utf8_valid(*v)) return *v;
  return std::string(kServerMaker) + std::string(kPercorsoCatalogoPacchi);
}

Result<library::Percorso, std::string> cartella_pacchi(const library::Ambiente& a) {
  return working::cartella_packs(a);
}

// The version is part of the name, so a new version normally gets a folder of its own instead of
// being merged into the old one's.
std::string nome_cartella_pacco(const VocePacco& v) {
  return sessions::nome_file_sicuro(v.nome + " " + v.versione);
}

// Appended to `Packs`, these names would lead to `Packs` itself or, for "..", to its parent.
bool nome_cartella_usabile(std::string_view nome) {
  return !nome.empty() && nome != "." && nome != "..";
}

namespace {

// The position in the pack that a file name of the pack's own form names
// (nome_file_pacco: "P" and the position, then "_" and a name or nothing,
// then the extension), or none for any other name.
std::optional<std::uint64_t> posizione_nel_pacco(std::string_view nome) {
  // "P012_Pad.quiverel" loses the "P" and the extension, leaving "012_Pad"; the digits before the
  // underscore are "012", so the answer is 12. The value 0 can come out of here too, and
  // pacco_presente discards it.
  if (!nome.starts_with('P') || !core::has_extension(nome, "quiverel")) return std::nullopt;
  std::string_view resto = nome.substr(1, nome.size() - 1 - sessions::kEstensioneProgram.size());
  // Without an underscore find gives npos, and min turns that into the whole remainder, as in
  // "P012.quiverel".
  const std::size_t cifre = std::min(resto.find('_'), resto.size());
  const std::string_view numero = resto.substr(0, cifre);
  // Nineteen digits always fit in 64 bits, while twenty could overflow the sum below.
  if (numero.empty() || numero.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : numero) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Only the way the pack writes the number: "P7.quiverel" or "P0007" is
  // someone else's name.
  std::string scritto = std::to_string(n);
  if (scritto.size() < 3) scritto.insert(0, 3 - scritto.size(), '0');
  if (scritto != numero) return std::nullopt;
  return n;
}

}  // namespace

// Judges by names alone: a file the user has edited still counts, because its content is not read.
bool pacco_presente(const library::Ambiente& a, const library::Percorso& cartella,
                    std::uint64_t quanti) {
  if (a.disco->tipo(cartella) != library::Tipo::Cartella) return false;
  auto voci = a.disco->elenca(cartella);
  if (!voci.ok()) return false;
  std::set<std::uint64_t> trovate;
  for (const auto& v : *voci) {
    if (v.tipo != library::Tipo::File) continue;
    auto k = posizione_nel_pacco(v.nome);
    // A set of positions, not a count of files: "P001_A" and "P001_B" fill one position, so they
    // cannot make a two-Program pack look complete. Numbers past `quanti` are left out for the
    // same reason.
    if (k && *k >= 1 && *k <= quanti) trovate.insert(*k);
  }
  return trovate.size() == quanti;
}

std::vector<PaccoDisponibile> elenca_pacchi(const library::Ambiente& a,
                                            const std::vector<VocePacco>& voci,
                                            const library::Percorso& packs) {
  std::vector<PaccoDisponibile> out;
  out.reserve(voci.size());
  for (const auto& v : voci) {
    std::string nome = nome_cartella_pacco(v);
    library::Percorso cartella = packs / nome;
    // A name that names no folder of its own would make `Packs` itself
    // look like the pack.
    bool locale = nome_cartella_usabile(nome) && pacco_presente(a, cartella, v.quanti);
    out.push_back({v, locale, library::testo_percorso(cartella)});
  }
  return out;
}

std::string testo_nome_inusabile(std::string_view nome) {
  return "this pack's name and version leave no folder name of its own (“" + std::string(nome) +
         "”), so it cannot be unpacked. Nothing was written.";
}

std::string testo_pacco_troppo_grande(std::uint64_t byte) {
  return "the list says this pack is " + std::to_string(byte) + " bytes long, more than the " +
         std::to_string(kMassimoPacco) +
         " bytes (64 MiB) a pack may be, so it was not downloaded. Nothing was written.";
}

// A moved-from Prenotazione has a null `elenco_` and releases nothing, so a claim is given back
// once. The test must come before the lock: prenota destroys its moved-from temporary while still
// holding this same mutex, and locking again there would deadlock. The InstallazioniInCorso must
// outlive its claims, which keep a plain pointer to it.
InstallazioniInCorso::Prenotazione::~Prenotazione() {
  if (elenco_ == nullptr) return;
  std::lock_guard<std::mutex> l(elenco_->mutex_);
  elenco_->cartelle_.erase(chiave_);
}

std::optional<InstallazioniInCorso::Prenotazione> InstallazioniInCorso::prenota(
    const library::Percorso& cartella) {
  // Normalising makes "Packs/./A" and "Packs/A" the same key. It works on the text alone, so the
  // folder need not exist yet.
  std::string chiave = cartella.lexically_normal().string();
  std::lock_guard<std::mutex> l(mutex_);
  // insert both looks and claims under one lock, so of two threads asking for the same folder only
  // one gets it.
  if (!cartelle_.insert(chiave).second) return std::nullopt;
  return Prenotazione(this, std::move(chiave));
}

Result<PaccoScaricato, std::string> installa_pacco(const library::Ambiente& a,
                                                   const VocePacco& voce, std::string_view byte,
                                                   const library::Percorso& packs) {
  // The size comes first: it costs nothing, and a download cut short gets a plainer message than a
  // fingerprint mismatch.
  const std::uint64_t size = byte.size();
  if (size != voce.byte) {
    return fail("it arrived " + std::to_string(size) + " bytes long, the list says " +
                std::to_string(voce.byte) + ". Stopped here.");
  }
  // The fingerprint covers the whole download and is checked before any of it is parsed.
  std::string calcolata = library::impronta_esadecimale(library::impronta_di(byte));
  if (!uguali_senza_maiuscole(voce.sha256, calcolata)) {
    return fail("the fingerprint does not match. Expected " + inizio(voce.sha256, 16) + "…, got " +
                calcolata.substr(0, 16) +
                "…. Either the download is damaged or the file is not the one that was published.");
  }
  // Must precede the division below, which would silently drop a trailing piece of a Program. Zero
  // bytes pass here and are dealt with further down.
  if (size % core::kProgramSize != 0) {
    return fail("this is not a pack: " + std::to_string(size) +
                " bytes is not a whole number of Programs (" + std::to_string(core::kProgramSize) +
                " bytes each).");
  }
  const std::uint64_t n = size / core::kProgramSize;
  if (n != voce.quanti) {
    return fail("it holds " + std::to_string(n) + " Programs, the list says " +
                std::to_string(voce.quanti) + ". Stopped here.");
  }
  // Reached with zero only when the list also says zero Programs; otherwise the count check has
  // already refused. Without it an empty folder would be delivered as a pack.
  if (n == 0) return fail(std::string("this pack is empty"));
  std::vector<core::Program> programmi;
  programmi.reserve(n);
  // Every Program is parsed before the disk is touched, so an unreadable third one out of ten
  // leaves no two files behind. The slices stay inside `byte` because n is its size divided by the
  // Program size.
  for (std::uint64_t k = 0; k < n; ++k) {
    auto pezzo =
        core::ByteView(reinterpret_cast<const std::uint8_t*>(byte.data()) + k * core::kProgramSize,
                       core::kProgramSize);
    auto p = core::from_bytes(pezzo);
    if (!p.ok()) {
      return fail("Program " + std::to_string(k + 1) + " of " + std::to_string(n) +
                  " in this pack cannot be read: " + p.error().text() + ". Nothing was unpacked.");
    }
    programmi.push_back(std::move(*p));
  }
  const std::string nome = nome_cartella_pacco(voce);
  if (!nome_cartella_usabile(nome)) return fail(testo_nome_inusabile(nome));

  library::Disco& d = *a.disco;
  // The first change to the disk; every refusal above leaves even `Packs` uncreated.
  if (auto r = d.crea_cartelle(packs); !r.ok())
    return fail(testo_prima_dei_file(r.error().text(), r.error(), packs));
  const library::Percorso finale = packs / nome;
  const library::Tipo gia = d.tipo(finale);
  // An existing folder is completed, never replaced, since the user may keep edits in it.
  if (gia == library::Tipo::Cartella) return completa_pacco(a, programmi, finale, packs);
  // Something that is not a folder holds the name: it is left in place, and ENOTDIR only supplies
  // the wording of the reason.
  if (gia != library::Tipo::Assente) {
    return fail("The folder that is already there could not be replaced: " +
                library::errore_io(ENOTDIR).text());
  }
  auto provvisoria = library::prepara_cartella_provvisoria(a, finale);
  if (!provvisoria.ok()) {
    return fail(
        testo_prima_dei_file("The folder could not be prepared: " + provvisoria.error().text(),
                             provvisoria.error(), packs));
  }
  // The files are written in the staging folder, while errors name `finale`, the folder the user
  // knows.
  for (std::size_t k = 0; k < programmi.size(); ++k) {
    library::Percorso file = provvisoria->provvisoria() / nome_file_pacco(k + 1, programmi[k]);
    const auto& b = programmi[k].bytes();
    auto w =
        library::scrivi_intero(d, file, library::Apertura::Nuovo,
                               std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    if (!w.ok()) return fail(testo_non_scritto(finale, file, w.error(), packs));
  }

  // The files' names must be on disk before the folder takes the pack's name.
  if (auto r = d.forza_cartella(provvisoria->provvisoria()); !r.ok())
    return fail(testo_prima_dei_file("The folder could not be prepared: " + r.error().text(),
                                     r.error(), packs));

  // The name was free when looked at above, but may have been taken during the writing; delivery
  // then fails with EEXIST, which testo_non_consegnata explains.
  auto consegnata = library::consegna_cartella_provvisoria(std::move(*provvisoria));
  if (!consegnata.ok()) return fail(testo_non_consegnata(consegnata.error(), finale));
  // For a new pack every file was added and none can differ, hence `n` twice and an empty list.
  return PaccoScaricato{library::testo_percorso(*consegnata), n, n, {}};
}

}  // namespace ql::online
