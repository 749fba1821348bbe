#include "library/migrazione.h"

#include <algorithm>

#include "core/bytes.h"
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

core::ByteView vista(const std::string& s) {
  return core::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

bool cifra_minuscola(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string nome_come_testo(const Percorso& p) {
  return core::utf8_lossy(std::string_view(p.filename().native()));
}

Result<std::string, std::string> leggi_utf8(const Ambiente& a, const Percorso& p) {
  auto testo = a.disco->leggi(p);
  if (!testo.ok()) return fail(testo.error().text());
  if (!utf8_valido(*testo)) return fail(errore_io(EILSEQ).text());
  return std::move(*testo);
}

Result<void, std::string> copia_file(const Ambiente& a, const Percorso& da, const Percorso& verso) {
  auto byte = a.disco->leggi(da);
  if (!byte.ok()) return fail(byte.error().text());
  // Through the atomic writer, so the copy is on disk before the marker.
  if (auto r = scrivi_atomico(a, verso, *byte); !r.ok()) return fail(r.error().text());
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

Result<void, std::string> metti(const Ambiente& a, const Percorso& oggetti,
                                const std::string& unita, const std::string& byte) {
  const core::Bytes identita = byte_da_improntare(vista(byte));
  auto r = metti_oggetto(a, oggetti, vista(byte), identita);
  if (!r.ok()) return fail(unita + ": " + r.error().text());
  return {};
}

Result<void, std::string> riscrivi_manifesti(const Ambiente& a, const Percorso& vecchia,
                                             const Percorso& nuova,
                                             const std::map<std::string, std::string>& tabella,
                                             RapportoMigrazione& rapporto) {
  if (a.disco->tipo(vecchia) != Tipo::Cartella) return {};
  if (auto r = a.disco->crea_cartelle(nuova); !r.ok()) return fail(r.error().text());
  for (const Percorso& file : elenca_file(a, vecchia)) {
    auto testo = leggi_utf8(a, file);
    if (!testo.ok()) return fail(testo.error());
    const auto nuovo = sostituisci_impronte(*testo, traduci_impronta(tabella));
    if (auto r = scrivi_atomico(a, nuova / file.filename(), nuovo.first); !r.ok()) {
      return fail(r.error().text());
    }
    ++rapporto.fotografie_riscritte;
  }
  return {};
}

// Every snapshot of the migrated unit must restore from its own store.
Result<void, std::string> verifica_unita(const Ambiente& a, const Percorso& unita) {
  for (const Percorso& file : elenca_file(a, unita / kCartellaFotografie)) {
    auto testo = leggi_utf8(a, file);
    if (!testo.ok()) return fail(testo.error());
    std::vector<std::string> chiavi;
    // Only the keys it collects are wanted here, not the rewritten text.
    (void)sostituisci_impronte(*testo, raccogli_impronta(chiavi));
    for (const std::string& chiave : chiavi) {
      const auto impronta = leggi_impronta(chiave);
      auto r = prendi_oggetto(a, unita / kOggetti, *impronta);
      if (!r.ok()) {
        return fail(nome_come_testo(file) + ": " + r.error().text() +
                    " \xE2\x80\x94 non scambio niente");
      }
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

}  // namespace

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
  auto testo = a.disco->leggi(cartella / kFileSchema);
  if (!testo.ok() || !utf8_valido(*testo)) return 1;
  return schema_da_testo(*testo);
}

Result<void, std::string> scrivi_schema_impronte(const Ambiente& a, const Percorso& cartella) {
  const std::string testo =
      std::string(kParolaSchema) + " " + std::to_string(SCHEMA_IMPRONTE) + "\n";
  if (auto r = scrivi_atomico(a, cartella / kFileSchema, testo); !r.ok()) {
    return fail(r.error().text());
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
  if (auto r = a.disco->crea_cartelle(verso); !r.ok()) return fail(r.error().text());
  auto voci = a.disco->elenca(da);
  if (!voci.ok()) return fail(voci.error().text());
  for (const VoceCartella& v : *voci) {
    if (v.tipo == Tipo::Cartella) {
      QL_TRY(copia_cartella(a, da / v.nome, verso / v.nome));
    } else if (v.tipo == Tipo::File) {
      QL_TRY(copia_file(a, da / v.nome, verso / v.nome));
    }
  }
  return {};
}

Result<void, std::string> migra_unita(const Ambiente& a, const Percorso& vecchia,
                                      const Percorso& lavoro, const std::string& nome,
                                      RapportoMigrazione& rapporto) {
  const Percorso o = vecchia / nome;
  const Percorso n = lavoro / nome;
  if (auto r = a.disco->crea_cartelle(n); !r.ok()) return fail(r.error().text());

  std::map<std::string, std::string> traduzione;
  std::map<std::string, std::string> contenuto;
  for (const Percorso& file : elenca_file(a, o / kOggetti)) {
    auto byte = a.disco->leggi(file);
    if (!byte.ok()) return fail(byte.error().text());
    const std::string vecchia_chiave =
        file.parent_path().filename().native() + file.filename().native();
    traduzione[vecchia_chiave] =
        impronta_esadecimale(impronta_di(byte_da_improntare(vista(*byte))));
    contenuto[vecchia_chiave] = std::move(*byte);
  }
  rapporto.oggetti_prima += traduzione.size();

  // Objects named by the newest manifests go first, so that when old
  // objects merge, the bytes kept are the ones those manifests recorded.
  std::vector<Percorso> manifesti = elenca_file(a, o / kCartellaFotografie);
  std::sort(manifesti.begin(), manifesti.end());
  std::reverse(manifesti.begin(), manifesti.end());
  for (const Percorso& m : manifesti) {
    auto testo = leggi_utf8(a, m);
    if (!testo.ok()) return fail(testo.error());
    std::vector<std::string> chiavi;
    // Only the keys it collects are wanted here, not the rewritten text.
    (void)sostituisci_impronte(*testo, raccogli_impronta(chiavi));
    for (const std::string& chiave : chiavi) {
      const auto trovato = contenuto.find(chiave);
      if (trovato == contenuto.end()) continue;
      QL_TRY(metti(a, n / kOggetti, nome, trovato->second));
    }
  }
  for (const auto& [chiave, byte] : contenuto) {
    QL_TRY(metti(a, n / kOggetti, nome, byte));
  }
  rapporto.oggetti_dopo += elenca_file(a, n / kOggetti).size();

  for (std::string_view cartella : {kCartellaFotografie, kCartellaInterrotte}) {
    if (auto r = riscrivi_manifesti(a, o / cartella, n / cartella, traduzione, rapporto); !r.ok()) {
      return r;
    }
  }

  auto voci = a.disco->elenca(o);
  if (!voci.ok()) return fail(voci.error().text());
  for (const VoceCartella& v : *voci) {
    if (v.nome == kOggetti || v.nome == kCartellaFotografie || v.nome == kCartellaInterrotte)
      continue;
    if (v.tipo == Tipo::Cartella) {
      QL_TRY(copia_cartella(a, o / v.nome, n / v.nome));
    } else if (v.tipo == Tipo::File && v.nome.starts_with("setlists") && v.nome.ends_with(".txt")) {
      auto testo = leggi_utf8(a, o / v.nome);
      if (!testo.ok()) return fail(testo.error());
      const auto nuovo = sostituisci_impronte(*testo, traduci_impronta(traduzione));
      if (auto r = scrivi_atomico(a, n / v.nome, nuovo.first); !r.ok())
        return fail(r.error().text());
      rapporto.voci_di_lista += nuovo.second;
    } else if (v.tipo == Tipo::File) {
      QL_TRY(copia_file(a, o / v.nome, n / v.nome));
    }
  }
  return {};
}

Esito<std::optional<RapportoMigrazione>> migra_libreria(const Ambiente& a,
                                                        const Percorso& libreria) {
  Disco& disco = *a.disco;
  const Percorso lavoro = cartella_accanto(libreria, kSuffissoLavoro);

  // A crash between setting the old library aside and installing the copy
  // leaves no library but a complete, marked copy: finish the installation.
  if (disco.tipo(libreria) == Tipo::Assente && disco.tipo(lavoro) == Tipo::Cartella &&
      leggi_schema_impronte(a, lavoro) >= SCHEMA_IMPRONTE) {
    if (auto r = disco.rinomina(lavoro, libreria); !r.ok()) {
      return fail("The migrated library could not be installed: " + r.error().text());
    }
    // The rename is done; forcing the folder only hastens it to disk.
    (void)disco.forza_cartella(libreria.parent_path());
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
                  " of an earlier update could not be removed: " + r.error().text());
    }
  }
  if (auto r = disco.crea_cartelle(lavoro); !r.ok()) return fail(r.error().text());

  for (const std::string& nome : rapporto.unita) {
    QL_TRY(migra_unita(a, libreria, lavoro, nome, rapporto));
  }

  auto voci = disco.elenca(libreria);
  if (!voci.ok()) return fail(voci.error().text());
  for (const VoceCartella& v : *voci) {
    if (std::binary_search(rapporto.unita.begin(), rapporto.unita.end(), v.nome)) continue;
    // Folders that are not units are carried over unchanged.
    if (v.tipo == Tipo::Cartella) {
      if (auto r = copia_cartella(a, libreria / v.nome, lavoro / v.nome); !r.ok())
        return fail(r.error());
    } else if (v.tipo == Tipo::File && v.nome != kFileSchema) {
      if (auto r = copia_file(a, libreria / v.nome, lavoro / v.nome); !r.ok())
        return fail(r.error());
    }
  }

  for (const std::string& nome : rapporto.unita) {
    QL_TRY(verifica_unita(a, lavoro / nome));
  }
  QL_TRY(scrivi_schema_impronte(a, lavoro));

  const Percorso accantonata = accantonata_libera(a, libreria);
  if (auto r = disco.rinomina(libreria, accantonata); !r.ok()) {
    return fail("The library could not be set aside: " + r.error().text());
  }
  if (auto r = disco.rinomina(lavoro, libreria); !r.ok()) {
    const std::string installazione = r.error().text();
    if (auto indietro = disco.rinomina(accantonata, libreria); !indietro.ok()) {
      return fail("The migrated library could not be installed: " + installazione +
                  ". Putting the old library back failed too (" + indietro.error().text() +
                  "): it is now in " + testo_percorso(accantonata));
    }
    return fail("The migrated library could not be installed: " + installazione);
  }
  Percorso madre = libreria.parent_path();
  // The rename is done; forcing the folder only hastens it to disk.
  (void)disco.forza_cartella(madre.empty() ? Percorso(".") : madre);
  rapporto.precedente = accantonata;
  return std::optional<RapportoMigrazione>(std::move(rapporto));
}

}  // namespace ql::library
