#include "working/cartella_lavoro.h"

#include <fcntl.h>
#include <stdio.h>

#include <climits>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "library/cartella_dati.h"
#include "library/da_parte.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"
#include "platform/base/os_error.h"
#include "working/percorsi.h"
#include "working/testo.h"

namespace ql::working {

namespace fs = std::filesystem;

namespace {

Result<library::Percorso, std::string> sotto_la_cartella(const library::Ambiente& a,
                                                         const char* nome) {
  auto scelta = leggi_impostazioni(a);
  if (!scelta.ok()) return fail(scelta.error());
  return (*scelta ? **scelta : cartella_lavoro_proposta(a)) / nome;
}

// Renames without ever replacing what stands at `a`, also when something
// appears there after the check.
int rinomina_senza_sostituire(const fs::path& da, const fs::path& a) {
  if (::renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: the existence check above
  // is all that can be done.
  return ::rename(da.c_str(), a.c_str()) == 0 ? 0 : errno;
}

// Why the settings file at `file`, there but not understood, is no
// settings file (too large, not UTF-8, another first line); none when it is
// one, or is missing. A file that could not be read at all is the error of
// leggi_impostazioni, checked before.
std::optional<std::string> impostazioni_danneggiate(const library::Ambiente& a,
                                                    const library::Percorso& file) {
  auto testo = a.disco->leggi(file, kMassimoImpostazioni);
  if (!testo.ok()) {
    if (testo.error().codice == EFBIG) return testo.error().text();
    return std::nullopt;
  }
  if (taglia_spazi(std::string_view(*testo).substr(0, testo->find('\n'))) !=
      kIntestazioneImpostazioni)
    return std::string("its first line is not \"") + std::string(kIntestazioneImpostazioni) + "\"";
  if (!library::utf8_valido(*testo)) return std::string("it is not UTF-8 text");
  // Earlier versions remembered a path as it was typed, which each start
  // then took from wherever it was started.
  if (auto cartella = cartella_dalle_impostazioni(*testo);
      cartella && !library::Percorso(*cartella).is_absolute()) {
    return "the folder it remembers, \"" + *cartella +
           "\", is not a full path, so where it is depends on where Quiverel Librarian was "
           "started from";
  }
  return std::nullopt;
}

// The folder a typed path names: "~" and "~/..." in the home folder; none
// for any other path that is not a full one.
std::optional<library::Percorso> percorso_assoluto(const library::Ambiente& a,
                                                   const std::string& percorso) {
  library::Percorso p(percorso);
  if (percorso == "~") {
    p = library::cartella_casa(a);
  } else if (percorso.starts_with("~/")) {
    p = library::cartella_casa(a) / percorso.substr(2);
  }
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// The folders one choice made, taken away again, the deepest first, unless
// the choice is kept: a refused folder leaves nothing behind. Only an empty
// folder goes, so nothing put there meanwhile is lost.
class FatteDallaScelta {
 public:
  explicit FatteDallaScelta(library::Disco& disco) : disco_(disco) {}
  ~FatteDallaScelta() {
    for (auto it = fatte_.rbegin(); it != fatte_.rend(); ++it) {
      (void)disco_.rimuovi_cartella_vuota(*it);
    }
  }
  FatteDallaScelta(const FatteDallaScelta&) = delete;
  FatteDallaScelta& operator=(const FatteDallaScelta&) = delete;

  std::vector<library::Percorso>* elenco() { return &fatte_; }
  void tieni() { fatte_.clear(); }

 private:
  library::Disco& disco_;
  std::vector<library::Percorso> fatte_;
};

// Why the working folder `radice` cannot be made as typed, found before
// anything is made: a name longer than the system takes, or something
// other than a folder where one of its folders goes. None when nothing
// stands in the way that can be seen beforehand.
std::optional<std::string> non_creabile(const library::Ambiente& a,
                                        const library::Percorso& radice) {
  for (const library::Percorso& parte : radice) {
    if (parte.native().size() > NAME_MAX) return platform::os_error_text(ENAMETOOLONG);
  }
  if (auto perche = non_cartella(a, radice)) return *perche;
  for (const char* sotto : {"Exports", "Imports", "Packs"}) {
    const library::Percorso p = radice / sotto;
    if (p.native().size() >= PATH_MAX) return platform::os_error_text(ENAMETOOLONG);
    if (auto perche = non_cartella(a, p)) return *perche;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> non_cartella(const library::Ambiente& a, const library::Percorso& p) {
  switch (a.disco->tipo(p)) {
    case library::Tipo::Cartella: return std::nullopt;
    case library::Tipo::File: return library::testo_percorso(p) + " is a file, not a folder";
    case library::Tipo::Altro: return library::testo_percorso(p) + " is not a folder";
    case library::Tipo::Assente: break;
  }
  // Nothing followed to, but a name there all the same: a link that leads
  // nowhere.
  if (a.disco->modificato(p)) {
    return library::testo_percorso(p) + " is a link that leads nowhere, not a folder";
  }
  return std::nullopt;
}

std::optional<std::string> cartella_dalle_impostazioni(std::string_view testo) {
  // The header first: a file that is not a settings file is not looked
  // through, whatever its size.
  if (taglia_spazi(testo.substr(0, testo.find('\n'))) != kIntestazioneImpostazioni)
    return std::nullopt;
  if (!library::utf8_valido(testo)) return std::nullopt;
  std::vector<std::string_view> righe = core::split_lines(testo);
  for (size_t i = 1; i < righe.size(); ++i) {
    std::string riga = taglia_spazi(righe[i]);
    if (riga.size() <= kChiaveCartella.size() - 1 || !riga.starts_with(kChiaveCartella)) continue;
    return taglia_spazi(std::string_view(riga).substr(kChiaveCartella.size()));
  }
  return std::nullopt;
}

Result<std::optional<library::Percorso>, std::string> leggi_impostazioni(
    const library::Ambiente& a) {
  const library::Percorso file = library::cartella_dati(a) / kFileImpostazioni;
  auto testo = a.disco->leggi(file, kMassimoImpostazioni);
  if (!testo.ok()) {
    // Missing (or a folder above it is a file, so it cannot exist), or too
    // large to be settings: no choice was made that can be read.
    const int codice = testo.error().codice;
    if (codice == ENOENT || codice == ENOTDIR || codice == EFBIG)
      return std::optional<library::Percorso>();
    return fail(library::testo_file_non_letto("the settings", file, testo.error()));
  }
  std::optional<std::string> cartella = cartella_dalle_impostazioni(*testo);
  // A path that is not a full one names no folder of its own: it is
  // never looked for from wherever this run was started.
  if (!cartella || !library::Percorso(*cartella).is_absolute() ||
      a.disco->tipo(*cartella) != library::Tipo::Cartella)
    return std::optional<library::Percorso>();
  return std::optional<library::Percorso>(library::Percorso(*cartella));
}

std::optional<library::Percorso> leggi_cartella_lavoro(const library::Ambiente& a) {
  auto letta = leggi_impostazioni(a);
  return letta.ok() ? *letta : std::nullopt;
}

library::Percorso cartella_lavoro_proposta(const library::Ambiente& a) {
  return library::cartella_casa(a) / "Documents" / "Narv" / "Quiverel Librarian" / "programs";
}

Result<library::Percorso, std::string> cartella_exports(const library::Ambiente& a) {
  return sotto_la_cartella(a, "Exports");
}
Result<library::Percorso, std::string> cartella_imports(const library::Ambiente& a) {
  return sotto_la_cartella(a, "Imports");
}
Result<library::Percorso, std::string> cartella_packs(const library::Ambiente& a) {
  return sotto_la_cartella(a, "Packs");
}

nlohmann::ordered_json cartella_stato(const library::Ambiente& a) {
  nlohmann::ordered_json stato;
  auto letta = leggi_impostazioni(a);
  if (letta.ok() && *letta) {
    const library::Percorso& w = **letta;
    stato["scelta"] = {{"radice", library::testo_percorso(w)},
                       {"exports", library::testo_percorso(w / "Exports")},
                       {"imports", library::testo_percorso(w / "Imports")},
                       {"packs", library::testo_percorso(w / "Packs")}};
  } else {
    stato["scelta"] = nullptr;
  }
  stato["proposta"] = library::testo_percorso(cartella_lavoro_proposta(a));
  // No folder is known, which is not the same as none chosen: the page says
  // why before it proposes one.
  const library::Percorso file = library::cartella_dati(a) / kFileImpostazioni;
  if (!letta.ok()) {
    stato["illeggibili"] = letta.error();
  } else if (auto perche = *letta ? std::nullopt : impostazioni_danneggiate(a, file)) {
    stato["illeggibili"] = "the settings, " + library::testo_percorso(file) +
                           ", could not be read: " + *perche +
                           ". The folder you choose now is remembered anew, and that file is kept "
                           "beside it.";
  } else {
    stato["illeggibili"] = nullptr;
  }
  return stato;
}

Result<nlohmann::ordered_json, std::string> cartella_scegli(const library::Ambiente& a,
                                                            const std::string& percorso) {
  // One line of the settings file holds the path; a line break inside it
  // would be read back as another folder.
  if (percorso.find_first_of("\r\n") != std::string::npos ||
      percorso.find('\0') != std::string::npos) {
    return fail(std::string(
        "That folder could not be created: the path holds a line break or a NUL character"));
  }
  // An empty path would name the program's current folder and be read
  // back as no choice at all; the system's own answer for it is ENOENT.
  if (percorso.empty())
    return fail("That folder could not be created: " + platform::os_error_text(ENOENT));
  // Settings that could not be read are not replaced, nor is anything made
  // for them: the user was never shown what they hold.
  if (auto letta = leggi_impostazioni(a); !letta.ok()) return fail(letta.error());
  // Taken as it stands, a path that is not a full one would land wherever
  // this run was started from, and be remembered so.
  const std::optional<library::Percorso> assoluto = percorso_assoluto(a, percorso);
  if (!assoluto) {
    return fail("That folder was not chosen: \"" + core::bounded_text(percorso) +
                "\" is not a full path. Type one that begins with \"/\", or with \"~/\" for a "
                "folder in your home folder.");
  }
  const library::Percorso& radice = *assoluto;
  if (auto perche = non_creabile(a, radice)) {
    return fail("That folder could not be created: " + *perche);
  }
  FatteDallaScelta fatte(*a.disco);
  for (const char* sotto : {"Exports", "Imports", "Packs"}) {
    auto fatta = a.disco->crea_cartelle(radice / sotto, fatte.elenco());
    if (!fatta.ok()) return fail("That folder could not be created: " + fatta.error().text());
  }
  // The probe is a file of its own, made where nothing stands: a name taken
  // (someone's link, a pipe, a probe left behind) is passed over, not
  // written through, and stays.
  auto prova = library::scrivi_in_nome_libero(*a.disco, radice / "Exports" / kFileProva, "x");
  if (!prova.ok())
    return fail("That folder can be created, but not written in: " + prova.error().text());
  // The probe proved the folder writable; one left behind is harmless.
  (void)a.disco->rimuovi_file(*prova);

  const std::string testo = std::string(kIntestazioneImpostazioni) + "\n" +
                            std::string(kChiaveCartella) + library::testo_percorso(radice) + "\n";
  const library::Percorso dati = library::cartella_dati(a);
  auto creata = a.disco->crea_cartelle(dati, fatte.elenco());
  if (!creata.ok()) return fail("That choice could not be remembered: " + creata.error().text());
  // Settings there that no reader understands are kept, not written over.
  if (auto perche = impostazioni_danneggiate(a, dati / kFileImpostazioni)) {
    auto messe = library::metti_da_parte(a, dati / kFileImpostazioni, "settings", *perche);
    if (!messe.ok()) return fail("That choice could not be remembered: " + messe.error().text());
  }
  auto scritta = library::scrivi_atomico(a, dati / kFileImpostazioni, testo);
  if (!scritta.ok()) return fail("That choice could not be remembered: " + scritta.error().text());
  fatte.tieni();
  return cartella_stato(a);
}

Result<void, std::string> mostra_nel_finder(const library::Ambiente& a,
                                            platform::Scrivania& scrivania,
                                            const std::string& percorso) {
  if (a.disco->tipo(percorso) == library::Tipo::Assente)
    return fail(percorso + " is no longer there");
  return scrivania.mostra_elemento(percorso);
}

Result<void, std::string> apri_manuale(platform::Scrivania& scrivania) {
  auto aperto = scrivania.apri_indirizzo(std::string(kIndirizzoManuale));
  // The address, shown, lets the user open it without the desktop's help.
  if (!aperto.ok()) {
    return fail("the browser did not open the manual: " + aperto.error() +
                ".\nIts address, to open by hand: " + std::string(kIndirizzoManuale));
  }
  return {};
}

Result<std::string, std::string> rinomina_cartella(const library::Ambiente& a,
                                                   const std::string& percorso,
                                                   const std::string& nome_dato) {
  auto letta = leggi_impostazioni(a);
  if (!letta.ok()) return fail(letta.error());
  const std::optional<library::Percorso>& lavoro = *letta;
  if (!lavoro) return fail(std::string("no working folder has been chosen yet"));
  const std::string nome = taglia_spazi(nome_dato);
  if (nome.empty()) return fail(std::string("the name cannot be empty"));
  if (nome == "." || nome == ".." ||
      nome.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return fail(std::string("that is a path, not a name: use a plain folder name"));
  }
  std::error_code errore;
  const fs::path canonico = fs::canonical(percorso, errore);
  if (errore) return fail(platform::os_error_text(errore.value()));
  const fs::path radice = fs::canonical(*lavoro, errore);
  if (errore) return fail(platform::os_error_text(errore.value()));
  if (!inizia_con(canonico, radice))
    return fail(std::string("Only folders inside the working folder can be renamed"));
  if (a.disco->tipo(canonico) != library::Tipo::Cartella) {
    return fail(library::testo_percorso(percorso) + " is not a folder");
  }
  if (canonico == canonico.root_path()) return fail(std::string("that folder has no parent"));
  const fs::path destinazione = canonico.parent_path() / nome;
  if (destinazione.native() == canonico.native()) return library::testo_percorso(destinazione);
  if (fs::exists(fs::symlink_status(destinazione, errore))) {
    return fail("\xC2\xAB" + nome + "\xC2\xBB already exists here");
  }
  if (int e = rinomina_senza_sostituire(canonico, destinazione); e != 0) {
    if (e == EEXIST) return fail("\xC2\xAB" + nome + "\xC2\xBB already exists here");
    return fail(platform::os_error_text(e));
  }
  return library::testo_percorso(destinazione);
}

}  // namespace ql::working
