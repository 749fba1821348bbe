#include "library/migrazione.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/bytes.h"
#include "core/program.h"
#include "core/text.h"
#include "core/utf8.h"
#include "library/fotografie.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "library/tempo.h"
#include "library/testo.h"

namespace ql::library {
namespace {

constexpr const char* kOggetti = "objects";
constexpr std::string_view kSuffissoAccantonata = "- prima della migrazione ";
constexpr std::string_view kRiprova = ", then start Quiverel Librarian again.";
constexpr std::string_view kNonUtf8 = "it is not UTF-8 text";

core::ByteView vista(const std::string& s) {
  return core::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

bool cifra_minuscola(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string nome_come_testo(const Percorso& p) {
  return core::utf8_lossy(std::string_view(p.filename().native()));
}

bool lettura_vietata(int codice) { return codice == EACCES || codice == EPERM; }

std::string consiglio_lettura(const ErroreIo& e) {
  if (lettura_vietata(e.codice)) {
    return "Make it readable, or move it out of the library folder" + std::string(kRiprova);
  }
  return "Move it out of the library folder" + std::string(kRiprova);
}

std::string testo_cartella_non_letta(const Percorso& p, const ErroreIo& e) {
  return "The folder " + testo_percorso(p) + " could not be read: " + e.text() + ".\n" +
         consiglio_lettura(e);
}

// Why an object file holds no Program, for the report.
std::string motivo_oggetto(const std::string& byte, const core::ProgramError& e) {
  if (byte.size() != core::kProgramSize) {
    return "it holds " + std::to_string(byte.size()) + " bytes, not a Program of " +
           std::to_string(core::kProgramSize);
  }
  return "it holds no valid Program: " + e.text();
}

// What the migration carries over: the work folder of a unit and, for the
// report, where its files stand once the copy is installed.
struct Luoghi {
  Percorso vecchia;  // the unit in the library as it is
  Percorso nuova;    // the unit in the work folder
  Percorso finale;   // the unit in the library once installed
  Percorso madre;    // the folder that holds the library and the work folder
};

// `madre` is the folder that holds the library and the work folder: the one
// a user can free space on or make writable.
Result<void, std::string> copia_file(const Ambiente& a, const Percorso& da, const Percorso& verso,
                                     const Percorso& madre) {
  auto byte = a.disco->leggi(da, kMassimoFileUnita);
  if (!byte.ok()) return fail(testo_non_letto(da, byte.error()));
  // Through the atomic writer, so the copy is on disk before the marker.
  if (auto r = scrivi_atomico(a, verso, *byte); !r.ok()) {
    return fail(testo_non_scritto(verso, r.error(), madre));
  }
  return {};
}

Result<void, std::string> copia_cartella_in(const Ambiente& a, const Percorso& da,
                                            const Percorso& verso, const Percorso& madre) {
  if (auto r = a.disco->crea_cartelle(verso); !r.ok()) {
    return fail(testo_cartella_non_creata(verso, r.error(), madre));
  }
  auto voci = a.disco->elenca(da);
  if (!voci.ok()) return fail(testo_cartella_non_letta(da, voci.error()));
  for (const VoceCartella& v : *voci) {
    if (v.tipo == Tipo::Cartella) {
      QL_TRY(copia_cartella_in(a, da / v.nome, verso / v.nome, madre));
    } else if (v.tipo == Tipo::File) {
      QL_TRY(copia_file(a, da / v.nome, verso / v.nome, madre));
    }
  }
  return {};
}

// The unit folders of the library: folders holding a folder "objects".
std::vector<std::string> unita_di(const Ambiente& a, const Percorso& libreria) {
  std::vector<std::string> nomi;
  auto voci = a.disco->elenca(libreria);
  if (!voci.ok()) return nomi;
  for (const VoceCartella& v : *voci) {
    if (a.disco->tipo(libreria / v.nome / kOggetti) == Tipo::Cartella) nomi.push_back(v.nome);
  }
  std::sort(nomi.begin(), nomi.end());
  return nomi;
}

Result<void, std::string> metti(const Ambiente& a, const Percorso& oggetti, const std::string& byte,
                                const Percorso& madre) {
  const core::Bytes identita = byte_da_improntare(vista(byte));
  auto r = metti_oggetto(a, oggetti, vista(byte), identita);
  if (!r.ok()) {
    const Percorso dove = percorso_oggetto(oggetti, impronta_di(identita));
    if (r.error().tipo == ErroreOggetto::Tipo::Io)
      return fail(testo_non_scritto(dove, r.error().io, madre));
    return fail(testo_percorso(dove) + ": " + r.error().text());
  }
  return {};
}

// Rewrites the manifests of one folder of the unit with the new keys. A file
// that cannot be read as text, or in "snapshots" as a manifest, is carried
// over byte for byte and reported; `portati` gets its path in the copy.
Result<void, std::string> riscrivi_manifesti(const Ambiente& a, const Luoghi& u,
                                             std::string_view cartella, bool da_leggere,
                                             const std::map<std::string, std::string>& tabella,
                                             RapportoMigrazione& rapporto,
                                             std::set<Percorso>& portati) {
  const Percorso vecchia = u.vecchia / cartella;
  const Percorso nuova = u.nuova / cartella;
  if (a.disco->tipo(vecchia) != Tipo::Cartella) return {};
  if (auto r = a.disco->crea_cartelle(nuova); !r.ok()) {
    return fail(testo_cartella_non_creata(nuova, r.error(), u.madre));
  }
  for (const Percorso& file : elenca_file(a, vecchia)) {
    auto byte = a.disco->leggi(file, kMassimoFileUnita);
    if (!byte.ok()) return fail(testo_non_letto(file, byte.error()));
    const Percorso verso = nuova / file.filename();
    std::optional<std::string> motivo;
    if (!utf8_valido(*byte)) {
      motivo = std::string(kNonUtf8);
    } else if (da_leggere && core::has_extension(file, "txt")) {
      auto letto = leggi_manifesto_testo(file, *byte);
      if (!letto.ok()) motivo = motivo_danno(letto.error());
    }
    std::string testo;
    if (motivo) {
      testo = std::move(*byte);
      rapporto.danneggiati.push_back(
          FileDanneggiato{u.finale / cartella / file.filename(), std::move(*motivo)});
      portati.insert(verso);
    } else {
      testo = sostituisci_impronte(*byte, traduci_impronta(tabella)).first;
    }
    if (auto r = scrivi_atomico(a, verso, testo); !r.ok()) {
      return fail(testo_non_scritto(verso, r.error(), u.madre));
    }
    ++rapporto.fotografie_riscritte;
  }
  return {};
}

// Every readable snapshot of the migrated unit must restore from its own
// store. An object this migration wrote and cannot fetch back stops it; one
// that was missing or damaged in the old library already is reported with
// the manifest that names it.
Result<void, std::string> verifica_unita(const Ambiente& a, const Luoghi& u,
                                         const std::set<std::string>& scritte,
                                         const std::set<Percorso>& portati,
                                         RapportoMigrazione& rapporto) {
  for (const Percorso& file : elenca_file(a, u.nuova / kCartellaFotografie)) {
    if (portati.count(file) != 0) continue;
    auto testo = a.disco->leggi(file, kMassimoFileUnita);
    if (!testo.ok()) return fail(testo_non_letto(file, testo.error()));
    std::vector<std::string> chiavi;
    // Only the keys it collects are wanted here, not the rewritten text.
    (void)sostituisci_impronte(*testo, raccogli_impronta(chiavi));
    std::set<std::string> dette;
    for (const std::string& chiave : chiavi) {
      if (!dette.insert(chiave).second) continue;
      const auto impronta = leggi_impronta(chiave);
      auto r = prendi_oggetto(a, u.nuova / kOggetti, *impronta);
      if (r.ok()) continue;
      if (scritte.count(chiave) == 0) {
        rapporto.danneggiati.push_back(
            FileDanneggiato{u.finale / kCartellaFotografie / file.filename(), r.error().text()});
        continue;
      }
      return fail(nome_come_testo(file) + ": " + r.error().text() +
                  " \xE2\x80\x94 non scambio niente\n" +
                  consiglio_scrittura(r.error().io, u.madre));
    }
  }
  return {};
}

Percorso accantonata_libera(const Ambiente& a, const Percorso& libreria) {
  const Percorso base =
      cartella_accanto(libreria, std::string(kSuffissoAccantonata) + data_di_oggi(a));
  Percorso p = base;
  for (int i = 2; a.disco->tipo(p) != Tipo::Assente; ++i) {
    p = Percorso(base.native() + " (" + std::to_string(i) + ")");
  }
  return p;
}

std::string testo_segno() {
  return std::string(kParolaSchema) + " " + std::to_string(SCHEMA_IMPRONTE) + "\n";
}

// The folder that holds the library, where the work and set-aside folders go.
Percorso madre_di(const Percorso& libreria) {
  Percorso base = libreria;
  if (!base.has_filename()) base = base.parent_path();
  Percorso madre = base.parent_path();
  return madre.empty() ? Percorso(".") : madre;
}

}  // namespace

std::string consiglio_scrittura(const ErroreIo& e, const Percorso& cartella) {
  const std::string c = testo_percorso(cartella);
  if (e.codice == ENOSPC || e.codice == EDQUOT) {
    return "Free some space on the disk that holds " + c + std::string(kRiprova);
  }
  if (e.codice == EACCES || e.codice == EPERM || e.codice == EROFS) {
    return "Make the folder " + c + " writable" + std::string(kRiprova);
  }
  return "Check that the disk that holds " + c + " is connected and working" +
         std::string(kRiprova);
}

std::string testo_non_letto(const Percorso& p, const ErroreIo& e) {
  return testo_percorso(p) + " could not be read: " + e.text() + ".\n" + consiglio_lettura(e);
}

std::string testo_non_scritto(const Percorso& p, const ErroreIo& e, const Percorso& cartella) {
  return testo_percorso(p) + " could not be written: " + e.text() + ".\n" +
         consiglio_scrittura(e, cartella);
}

std::string testo_cartella_non_creata(const Percorso& p, const ErroreIo& e,
                                      const Percorso& cartella) {
  return "The folder " + testo_percorso(p) + " could not be created: " + e.text() + ".\n" +
         consiglio_scrittura(e, cartella);
}

std::uint32_t schema_da_testo(std::string_view testo) {
  // Words are split at white space; the marker is ASCII, so a word that is
  // not a plain number, whatever else it holds, reads as scheme 1.
  std::string_view ultima;
  std::size_t i = 0;
  while (i < testo.size()) {
    while (i < testo.size() &&
           std::string_view(" \t\n\r\f\v").find(testo[i]) != std::string_view::npos)
      ++i;
    const std::size_t inizio = i;
    while (i < testo.size() &&
           std::string_view(" \t\n\r\f\v").find(testo[i]) == std::string_view::npos)
      ++i;
    if (i > inizio) ultima = testo.substr(inizio, i - inizio);
  }
  return core::parse_u32(ultima).value_or(1);
}

std::uint32_t leggi_schema_impronte(const Ambiente& a, const Percorso& cartella) {
  auto testo = a.disco->leggi(cartella / kFileSchema, kMassimoFileUnita);
  if (!testo.ok() || !utf8_valido(*testo)) return 1;
  return schema_da_testo(*testo);
}

Result<void, std::string> scrivi_schema_impronte(const Ambiente& a, const Percorso& cartella) {
  if (auto r = scrivi_atomico(a, cartella / kFileSchema, testo_segno()); !r.ok()) {
    return fail(testo_non_scritto(cartella / kFileSchema, r.error(), cartella));
  }
  return {};
}

std::pair<std::string, std::uint64_t> sostituisci_impronte(std::string_view testo,
                                                           const FunzioneImpronta& funzione) {
  std::string fuori;
  fuori.reserve(testo.size());
  std::uint64_t cambiate = 0;
  std::size_t i = 0;
  while (i < testo.size()) {
    if (!cifra_minuscola(testo[i])) {
      fuori += testo[i++];
      continue;
    }
    const std::size_t inizio = i;
    while (i < testo.size() && cifra_minuscola(testo[i])) ++i;
    const std::string_view run = testo.substr(inizio, i - inizio);
    std::optional<std::string> nuova;
    if (run.size() == 64) nuova = funzione(run);
    if (nuova) {
      if (*nuova != run) ++cambiate;
      fuori += *nuova;
    } else {
      fuori += run;
    }
  }
  return {fuori, cambiate};
}

FunzioneImpronta raccogli_impronta(std::vector<std::string>& dove) {
  return [&dove](std::string_view run) -> std::optional<std::string> {
    dove.emplace_back(run);
    return std::nullopt;
  };
}

FunzioneImpronta traduci_impronta(const std::map<std::string, std::string>& tabella) {
  return [&tabella](std::string_view run) -> std::optional<std::string> {
    const auto trovata = tabella.find(std::string(run));
    if (trovata == tabella.end()) return std::nullopt;
    return trovata->second;
  };
}

std::vector<Percorso> elenca_file(const Ambiente& a, const Percorso& cartella) {
  std::vector<Percorso> fuori;
  auto voci = a.disco->elenca(cartella);
  if (!voci.ok()) return fuori;
  for (const VoceCartella& v : *voci) {
    if (v.tipo == Tipo::Cartella) {
      for (Percorso& p : elenca_file(a, cartella / v.nome)) fuori.push_back(std::move(p));
    } else if (v.tipo == Tipo::File) {
      fuori.push_back(cartella / v.nome);
    }
  }
  return fuori;
}

Percorso cartella_accanto(const Percorso& cartella, std::string_view suffisso) {
  Percorso base = cartella;
  if (!base.has_filename()) base = base.parent_path();
  return base.parent_path() / (base.filename().native() + " " + std::string(suffisso));
}

Result<void, std::string> copia_cartella(const Ambiente& a, const Percorso& da,
                                         const Percorso& verso) {
  return copia_cartella_in(a, da, verso, madre_di(verso));
}

namespace {

// An old object that is no Program: where it lies under the store, and why.
struct OggettoDanneggiato {
  Percorso dentro;
  std::string motivo;
};

// A unit's old objects, under their old keys.
struct OggettiVecchi {
  std::map<std::string, std::string> traduzione;  // old key to new key
  std::map<std::string, std::string> contenuto;   // old key to the Program's bytes
  std::vector<OggettoDanneggiato> danneggiati;    // in the order they were met
  std::uint64_t quanti = 0;                       // old keys, Programs or not
};

// Reads the unit's old objects, each Program under its old key and with
// the key it takes; those that are no Program are only listed.
Result<OggettiVecchi, std::string> leggi_oggetti(const Ambiente& a, const Luoghi& u) {
  const Percorso& o = u.vecchia;
  OggettiVecchi v;
  std::set<std::string> non_programmi;
  for (const Percorso& file : elenca_file(a, o / kOggetti)) {
    auto byte = a.disco->leggi(file, kMassimoFileUnita);
    if (!byte.ok()) return fail(testo_non_letto(file, byte.error()));
    const std::string vecchia_chiave =
        file.parent_path().filename().native() + file.filename().native();
    if (auto programma = core::from_bytes(vista(*byte)); !programma.ok()) {
      v.danneggiati.push_back(OggettoDanneggiato{file.lexically_relative(o / kOggetti),
                                                 motivo_oggetto(*byte, programma.error())});
      non_programmi.insert(vecchia_chiave);
      continue;
    }
    v.traduzione[vecchia_chiave] =
        impronta_esadecimale(impronta_di(byte_da_improntare(vista(*byte))));
    v.contenuto[vecchia_chiave] = std::move(*byte);
  }
  v.quanti = v.traduzione.size();
  for (const std::string& chiave : non_programmi)
    v.quanti += v.traduzione.count(chiave) == 0 ? 1 : 0;
  return v;
}

// The objects that are no Program are copied as they are, under their old
// names, so that every manifest naming one still names it and loading one
// says which object is damaged; the report names each.
Result<void, std::string> porta_danneggiati(const Ambiente& a, const Luoghi& u,
                                            const std::vector<OggettoDanneggiato>& danneggiati,
                                            RapportoMigrazione& rapporto) {
  for (const OggettoDanneggiato& d : danneggiati) {
    rapporto.danneggiati.push_back(FileDanneggiato{u.finale / kOggetti / d.dentro, d.motivo});
    QL_TRY(copia_file(a, u.vecchia / kOggetti / d.dentro, u.nuova / kOggetti / d.dentro, u.madre));
  }
  return {};
}

// Objects named by the newest manifests go first, so that when old objects
// merge, the bytes kept are the ones those manifests recorded.
Result<void, std::string> scrivi_oggetti(const Ambiente& a, const Luoghi& u,
                                         const std::map<std::string, std::string>& contenuto) {
  std::vector<Percorso> manifesti = elenca_file(a, u.vecchia / kCartellaFotografie);
  std::sort(manifesti.begin(), manifesti.end());
  std::reverse(manifesti.begin(), manifesti.end());
  for (const Percorso& m : manifesti) {
    auto testo = a.disco->leggi(m, kMassimoFileUnita);
    if (!testo.ok()) return fail(testo_non_letto(m, testo.error()));
    // A manifest that is no text names nothing; it is reported later.
    if (!utf8_valido(*testo)) continue;
    std::vector<std::string> chiavi;
    // Only the keys it collects are wanted here, not the rewritten text.
    (void)sostituisci_impronte(*testo, raccogli_impronta(chiavi));
    for (const std::string& chiave : chiavi) {
      const auto trovato = contenuto.find(chiave);
      if (trovato == contenuto.end()) continue;
      QL_TRY(metti(a, u.nuova / kOggetti, trovato->second, u.madre));
    }
  }
  for (const auto& [chiave, byte] : contenuto) {
    QL_TRY(metti(a, u.nuova / kOggetti, byte, u.madre));
  }
  return {};
}

// Everything else in the unit's folder comes along as it is, but for the Set
// List files, whose keys are rewritten.
Result<void, std::string> porta_il_resto(const Ambiente& a, const Luoghi& u,
                                         const std::map<std::string, std::string>& traduzione,
                                         RapportoMigrazione& rapporto) {
  const Percorso& o = u.vecchia;
  const Percorso& n = u.nuova;
  auto voci = a.disco->elenca(o);
  if (!voci.ok()) return fail(testo_cartella_non_letta(o, voci.error()));
  for (const VoceCartella& v : *voci) {
    if (v.nome == kOggetti || v.nome == kCartellaFotografie || v.nome == kCartellaInterrotte)
      continue;
    if (v.tipo == Tipo::Cartella) {
      QL_TRY(copia_cartella_in(a, o / v.nome, n / v.nome, u.madre));
    } else if (v.tipo == Tipo::File && v.nome.starts_with("setlists") && v.nome.ends_with(".txt")) {
      auto testo = a.disco->leggi(o / v.nome, kMassimoFileUnita);
      if (!testo.ok()) return fail(testo_non_letto(o / v.nome, testo.error()));
      if (!utf8_valido(*testo)) {
        rapporto.danneggiati.push_back(FileDanneggiato{u.finale / v.nome, std::string(kNonUtf8)});
        QL_TRY(copia_file(a, o / v.nome, n / v.nome, u.madre));
        continue;
      }
      const auto nuovo = sostituisci_impronte(*testo, traduci_impronta(traduzione));
      if (auto r = scrivi_atomico(a, n / v.nome, nuovo.first); !r.ok())
        return fail(testo_non_scritto(n / v.nome, r.error(), u.madre));
      rapporto.voci_di_lista += nuovo.second;
    } else if (v.tipo == Tipo::File) {
      QL_TRY(copia_file(a, o / v.nome, n / v.nome, u.madre));
    }
  }
  return {};
}

}  // namespace

Result<void, std::string> migra_unita(const Ambiente& a, const Percorso& vecchia,
                                      const Percorso& lavoro, const std::string& nome,
                                      RapportoMigrazione& rapporto) {
  const Luoghi u{vecchia / nome, lavoro / nome, vecchia / nome, madre_di(lavoro)};
  if (auto r = a.disco->crea_cartelle(u.nuova); !r.ok()) {
    return fail(testo_cartella_non_creata(u.nuova, r.error(), u.madre));
  }
  auto oggetti = leggi_oggetti(a, u);
  if (!oggetti.ok()) return fail(std::move(oggetti).error());
  rapporto.oggetti_prima += oggetti->quanti;
  QL_TRY(porta_danneggiati(a, u, oggetti->danneggiati, rapporto));
  QL_TRY(scrivi_oggetti(a, u, oggetti->contenuto));
  rapporto.oggetti_dopo += elenca_file(a, u.nuova / kOggetti).size();

  std::set<Percorso> portati;
  QL_TRY(
      riscrivi_manifesti(a, u, kCartellaFotografie, true, oggetti->traduzione, rapporto, portati));
  QL_TRY(
      riscrivi_manifesti(a, u, kCartellaInterrotte, false, oggetti->traduzione, rapporto, portati));
  QL_TRY(porta_il_resto(a, u, oggetti->traduzione, rapporto));

  std::set<std::string> scritte;
  for (const auto& [vecchia_chiave, nuova_chiave] : oggetti->traduzione)
    scritte.insert(nuova_chiave);
  return verifica_unita(a, u, scritte, portati, rapporto);
}

Esito<std::optional<RapportoMigrazione>> migra_libreria(const Ambiente& a,
                                                        const Percorso& libreria) {
  Disco& disco = *a.disco;
  const Percorso lavoro = cartella_accanto(libreria, kSuffissoLavoro);
  const Percorso madre = madre_di(libreria);
  const std::string da_lavoro_a_libreria =
      " (renaming " + testo_percorso(lavoro) + " to " + testo_percorso(libreria) + ").\n";

  // A crash between setting the old library aside and installing the copy
  // leaves no library but a complete, marked copy: finish the installation.
  if (disco.tipo(libreria) == Tipo::Assente && disco.tipo(lavoro) == Tipo::Cartella &&
      leggi_schema_impronte(a, lavoro) >= SCHEMA_IMPRONTE) {
    if (auto r = disco.rinomina(lavoro, libreria); !r.ok()) {
      return fail("The migrated library could not be installed: " + r.error().text() +
                  da_lavoro_a_libreria + consiglio_scrittura(r.error(), madre));
    }
    // The rename is done; forcing the folder only hastens it to disk.
    (void)disco.forza_cartella(madre);
  }

  if (disco.tipo(libreria) != Tipo::Cartella) return std::optional<RapportoMigrazione>();
  if (leggi_schema_impronte(a, libreria) >= SCHEMA_IMPRONTE) {
    return std::optional<RapportoMigrazione>();
  }

  RapportoMigrazione rapporto;
  rapporto.unita = unita_di(a, libreria);
  if (rapporto.unita.empty()) {
    QL_TRY(scrivi_schema_impronte(a, libreria));
    return std::optional<RapportoMigrazione>(std::move(rapporto));
  }

  if (disco.tipo(lavoro) != Tipo::Assente) {
    if (auto r = disco.rimuovi_tutto(lavoro); !r.ok()) {
      return fail("The unfinished work folder " + testo_percorso(lavoro) +
                  " of an earlier update could not be removed: " + r.error().text() +
                  "\nIt holds only an unfinished copy: delete it" + std::string(kRiprova));
    }
  }
  if (auto r = disco.crea_cartelle(lavoro); !r.ok()) {
    return fail(testo_cartella_non_creata(lavoro, r.error(), madre));
  }

  for (const std::string& nome : rapporto.unita) {
    QL_TRY(migra_unita(a, libreria, lavoro, nome, rapporto));
  }

  auto voci = disco.elenca(libreria);
  if (!voci.ok()) return fail(testo_cartella_non_letta(libreria, voci.error()));
  for (const VoceCartella& v : *voci) {
    if (std::binary_search(rapporto.unita.begin(), rapporto.unita.end(), v.nome)) continue;
    // Folders that are not units are carried over unchanged.
    if (v.tipo == Tipo::Cartella) {
      QL_TRY(copia_cartella_in(a, libreria / v.nome, lavoro / v.nome, madre));
    } else if (v.tipo == Tipo::File && v.nome != kFileSchema) {
      QL_TRY(copia_file(a, libreria / v.nome, lavoro / v.nome, madre));
    }
  }

  if (auto r = scrivi_atomico(a, lavoro / kFileSchema, testo_segno()); !r.ok()) {
    return fail(testo_non_scritto(lavoro / kFileSchema, r.error(), madre));
  }

  const Percorso accantonata = accantonata_libera(a, libreria);
  if (auto r = disco.rinomina(libreria, accantonata); !r.ok()) {
    return fail("The library could not be set aside: " + r.error().text() + " (renaming " +
                testo_percorso(libreria) + " to " + testo_percorso(accantonata) + ").\n" +
                consiglio_scrittura(r.error(), madre));
  }
  if (auto r = disco.rinomina(lavoro, libreria); !r.ok()) {
    const std::string installazione = r.error().text();
    if (auto indietro = disco.rinomina(accantonata, libreria); !indietro.ok()) {
      // The next start finds no library but the marked copy, and installs it.
      return fail("The migrated library could not be installed: " + installazione +
                  ". Putting the old library back failed too (" + indietro.error().text() +
                  "): it is now in " + testo_percorso(accantonata) +
                  ".\nStart Quiverel Librarian again: it installs the updated library from " +
                  testo_percorso(lavoro) + ".");
    }
    return fail("The migrated library could not be installed: " + installazione +
                da_lavoro_a_libreria + consiglio_scrittura(r.error(), madre));
  }
  // The rename is done; forcing the folder only hastens it to disk.
  (void)disco.forza_cartella(madre);
  rapporto.precedente = accantonata;
  return std::optional<RapportoMigrazione>(std::move(rapporto));
}

}  // namespace ql::library
