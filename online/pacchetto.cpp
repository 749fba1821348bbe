#include "online/pacchetto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "library/scrivi_atomico.h"
#include "platform/base/os_error.h"

namespace ql::online {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlocco = 512;
constexpr std::size_t kCampoNome = 0, kLunghezzaNome = 100;
constexpr std::size_t kCampoModo = 100, kCampoDimensione = 124, kCampoSomma = 148;
constexpr std::size_t kCampoTipo = 156, kCampoMagia = 257, kCampoPrefisso = 345;
constexpr std::size_t kPezzo = 1 << 16;
// A long name or a pax header is read whole; nothing real comes near this.
constexpr std::uint64_t kMassimoIntestazione = 1u << 20;

std::string campo_testo(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

std::optional<std::uint64_t> ottale(const char* p, std::size_t n) {
  if (static_cast<unsigned char>(p[0]) & 0x80) {  // base-256, for sizes past 8 GiB
    std::uint64_t v = 0;
    for (std::size_t i = 1; i < n; ++i) {
      if (v >> 56) return std::nullopt;
      v = v << 8 | static_cast<unsigned char>(p[i]);
    }
    return v;
  }
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool cifre = false;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
    if (v >> 60) return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(p[i] - '0');
    cifre = true;
  }
  for (; i < n; ++i) {
    if (p[i] != ' ' && p[i] != '\0') return std::nullopt;
  }
  return cifre ? std::optional<std::uint64_t>(v) : std::nullopt;
}

bool somma_giusta(const char* h) {
  auto attesa = ottale(h + kCampoSomma, 8);
  if (!attesa) return false;
  std::uint64_t somma = 0;
  for (std::size_t i = 0; i < kBlocco; ++i) {
    somma += (i >= kCampoSomma && i < kCampoSomma + 8) ? ' ' : static_cast<unsigned char>(h[i]);
  }
  return somma == *attesa;
}

constexpr std::string_view kScompattatoTroppo =
    "the update package unpacks to more than 1 GiB, which no program folder needs";
constexpr std::string_view kTroncato = "the update package is cut short";

// The package inflated as it is read: no more than a piece of it is ever
// held, and the reading stops as soon as the bytes inflated in all pass
// kMassimoScompattato.
class Gunzip {
 public:
  explicit Gunzip(std::string_view gz) : buffer_(kPezzo, '\0') {
    pronto_ = inflateInit2(&z_, 15 + 32) == Z_OK;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z_.avail_in = static_cast<uInt>(gz.size());
  }
  ~Gunzip() {
    if (pronto_) inflateEnd(&z_);
  }
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  bool pronto() const { return pronto_; }
  std::uint64_t inflati() const { return inflati_; }

  // Up to `n` bytes into `out`; fewer only where the stream ends.
  Result<std::size_t, std::string> leggi(char* out, std::size_t n) {
    std::size_t dati = 0;
    while (dati < n) {
      if (inizio_ == fine_) {
        if (finito_) break;
        QL_TRY(riempi());
        continue;
      }
      const std::size_t k = std::min(n - dati, fine_ - inizio_);
      std::memcpy(out + dati, buffer_.data() + inizio_, k);
      inizio_ += k;
      dati += k;
    }
    return dati;
  }

  // Inflates what is left, keeping nothing, so that a damaged or endless
  // stream after the archive's end is still refused.
  Result<void, std::string> fino_alla_fine() {
    while (!finito_) {
      inizio_ = fine_;
      QL_TRY(riempi());
    }
    return {};
  }

 private:
  Result<void, std::string> riempi() {
    z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    z_.avail_out = static_cast<uInt>(buffer_.size());
    const int r = inflate(&z_, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) {
      std::string perche =
          z_.msg != nullptr ? z_.msg : (r == Z_BUF_ERROR ? "it ends too early" : "damaged data");
      return fail("the update package is not a gzip-compressed archive: " + perche);
    }
    inizio_ = 0;
    fine_ = buffer_.size() - z_.avail_out;
    finito_ = r == Z_STREAM_END;
    inflati_ += fine_;
    if (inflati_ > kMassimoScompattato) return fail(std::string(kScompattatoTroppo));
    return {};
  }

  z_stream z_{};
  bool pronto_ = false;
  bool finito_ = false;
  std::string buffer_;
  std::size_t inizio_ = 0, fine_ = 0;
  std::uint64_t inflati_ = 0;
};

// Exactly `n` bytes, or the archive is cut short.
Result<void, std::string> leggi_esatti(Gunzip& g, char* out, std::size_t n) {
  auto letti = g.leggi(out, n);
  if (!letti.ok()) return fail(std::move(letti).error());
  if (*letti < n) return fail(std::string(kTroncato));
  return {};
}

Result<void, std::string> salta(Gunzip& g, std::uint64_t n) {
  char scarto[kBlocco];
  while (n > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scarto));
    QL_TRY(leggi_esatti(g, scarto, k));
    n -= k;
  }
  return {};
}

// A name as the user can read it: a NUL shows as "\0".
std::string testo_nome(const std::string& nome) {
  std::string out;
  for (char c : nome) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// The path inside the top folder, or an error for a name that may not be
// unpacked. An empty result names the top folder itself.
Result<fs::path, std::string> dentro(const std::string& nome, std::optional<std::string>& cima) {
  const std::string rifiuto =
      "the update package holds a name that may not be unpacked: " + testo_nome(nome);
  // A NUL (which a pax path can hold) would end the name where the system
  // reads it, so the file would land under another name than the one checked.
  if (nome.empty() || nome[0] == '/' || nome.find('\0') != std::string::npos) return fail(rifiuto);
  fs::path out;
  bool primo = true;
  std::size_t da = 0;
  while (da <= nome.size()) {
    auto a = nome.find('/', da);
    std::string parte = nome.substr(da, a == std::string::npos ? std::string::npos : a - da);
    da = a == std::string::npos ? nome.size() + 1 : a + 1;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") return fail(rifiuto);
    if (primo) {
      if (cima && *cima != parte)
        return fail("the update package holds more than one folder: " + nome);
      cima = parte;
      primo = false;
    } else {
      out /= parte;
    }
  }
  if (primo) return fail(rifiuto);
  return out;
}

std::string testo_errore(const library::ErroreIo& e) { return e.text(); }

// A write at `p` that failed. Inside the new version's folder, which is
// hidden and goes away with the failure, a full disk is named by the folder
// the user knows: the one that holds the program's folder.
std::string testo_scrittura(const fs::path& p, const library::ErroreIo& e) {
  if (e.codice == ENOSPC || e.codice == EDQUOT) {
    for (fs::path q = p; q.has_filename(); q = q.parent_path()) {
      if (q.filename().string().find(kMarcaNuova) == std::string::npos) continue;
      return "there is not enough free space for the update on the disk that holds " +
             q.parent_path().string() + ": " + testo_errore(e);
    }
  }
  return p.string() + ": " + testo_errore(e);
}

// Writes a new file of `dimensione` bytes, taking them from `fonte` a piece
// at a time, with its permission bits, forced to disk.
Result<void, std::string> scrivi_file(
    library::Disco& d, const fs::path& p, std::uint64_t dimensione, unsigned modo,
    const std::function<Result<std::string_view, std::string>(std::size_t)>& fonte) {
  std::optional<std::string> perche;
  auto scritto = library::scrivi_intero(
      d, p, library::Apertura::Nuovo, dimensione,
      [&](std::size_t n) -> std::optional<std::string_view> {
        auto pezzo = fonte(n);
        if (!pezzo.ok()) {
          perche = std::move(pezzo).error();
          return std::nullopt;
        }
        return *pezzo;
      },
      modo);
  if (perche) return fail(std::move(*perche));
  if (!scritto.ok()) return fail(testo_scrittura(p, scritto.error()));
  return {};
}

Result<void, std::string> crea_cartelle(library::Disco& d, const fs::path& p) {
  if (auto r = d.crea_cartelle(p); !r.ok()) return fail(testo_scrittura(p, r.error()));
  return {};
}

// Forces the entries of every folder written to, so that the whole tree is
// on disk before it takes the installed folder's place.
Result<void, std::string> forza_cartelle(library::Disco& d, const std::set<fs::path>& cartelle) {
  for (const auto& c : cartelle) {
    if (auto r = d.forza_cartella(c); !r.ok())
      return fail(c.string() + ": " + testo_errore(r.error()));
  }
  return {};
}

// The maker's tool, copied from the installed folder into the new one.
Result<void, std::string> copia_albero(library::Disco& d, const fs::path& da, const fs::path& a) {
  QL_TRY(crea_cartelle(d, a));
  auto voci = d.elenca(da);
  if (!voci.ok()) return fail(da.string() + ": " + testo_errore(voci.error()));
  for (const auto& v : *voci) {
    const fs::path sorgente = da / v.nome, bersaglio = a / v.nome;
    if (v.tipo == library::Tipo::Cartella) {
      QL_TRY(copia_albero(d, sorgente, bersaglio));
    } else if (v.tipo == library::Tipo::File) {
      auto contenuto = d.leggi(sorgente, kMassimoScompattato);
      if (!contenuto.ok()) return fail(sorgente.string() + ": " + testo_errore(contenuto.error()));
      std::error_code ec;
      const auto modo = static_cast<unsigned>(fs::status(sorgente, ec).permissions()) & 07777u;
      std::string_view resto = *contenuto;
      QL_TRY(scrivi_file(d, bersaglio, resto.size(), modo,
                         [&](std::size_t k) -> Result<std::string_view, std::string> {
                           std::string_view pezzo = resto.substr(0, k);
                           resto.remove_prefix(k);
                           return pezzo;
                         }));
    } else if (fs::is_symlink(sorgente)) {
      std::error_code ec;
      fs::copy_symlink(sorgente, bersaglio, ec);
      if (ec) return fail(bersaglio.string() + ": " + platform::os_error_text(ec.value()));
    }
  }
  if (auto r = d.forza_cartella(a); !r.ok())
    return fail(a.string() + ": " + testo_errore(r.error()));
  return {};
}

// The path a pax header gives the next entry, if it gives one: records are
// "<length> <key>=<value>\n"; only the path matters.
std::optional<std::string> percorso_pax(std::string_view r) {
  std::optional<std::string> percorso;
  while (!r.empty()) {
    auto spazio = r.find(' ');
    if (spazio == std::string_view::npos) break;
    std::size_t lunghezza = std::strtoull(std::string(r.substr(0, spazio)).c_str(), nullptr, 10);
    if (lunghezza <= spazio || lunghezza > r.size()) break;
    std::string_view record = r.substr(spazio + 1, lunghezza - spazio - 2);
    if (record.starts_with("path=")) percorso = std::string(record.substr(5));
    r.remove_prefix(lunghezza);
  }
  return percorso;
}

// Reads a GNU long name ('L') or a pax header ('x' for the next entry, 'g'
// for all): the name it gives the next entry, if any.
Result<std::optional<std::string>, std::string> leggi_nome_esteso(Gunzip& g, char tipo,
                                                                  std::uint64_t dimensione,
                                                                  std::uint64_t riempimento) {
  if (dimensione > kMassimoIntestazione)
    return fail(std::string("the update package is damaged (a header entry is too long)"));
  std::string dati(static_cast<std::size_t>(dimensione), '\0');
  QL_TRY(leggi_esatti(g, dati.data(), dati.size()));
  QL_TRY(salta(g, riempimento));
  if (tipo == 'L') return std::optional<std::string>(dati.substr(0, dati.find('\0')));
  if (tipo == 'x') return percorso_pax(dati);
  return std::optional<std::string>();
}

// The name an ordinary header holds, with the ustar prefix when there is one.
std::string nome_intestazione(const char* h) {
  std::string nome = campo_testo(h + kCampoNome, kLunghezzaNome);
  if (std::memcmp(h + kCampoMagia, "ustar\0", 6) == 0 && h[kCampoPrefisso] != '\0') {
    nome = campo_testo(h + kCampoPrefisso, 155) + "/" + nome;
  }
  return nome;
}

}  // namespace

Result<void, std::string> scompatta_pacchetto(library::Disco& d, std::string_view tar_gz,
                                              const fs::path& destinazione) {
  Gunzip g(tar_gz);
  if (!g.pronto()) return fail(std::string("zlib could not start"));
  if (d.tipo(destinazione) != library::Tipo::Assente)
    return fail(destinazione.string() + ": already exists");
  QL_TRY(crea_cartelle(d, destinazione));
  std::set<fs::path> scritte{destinazione};
  std::optional<std::string> cima;
  std::optional<std::string> nome_lungo;
  std::string pezzo(library::kPezzoScrittura, '\0');
  for (;;) {
    char h[kBlocco];
    QL_TRY(leggi_esatti(g, h, kBlocco));
    if (std::all_of(h, h + kBlocco, [](char c) { return c == '\0'; })) break;
    if (!somma_giusta(h))
      return fail(std::string("the update package is damaged (a header does not add up)"));
    auto dimensione = ottale(h + kCampoDimensione, 12);
    if (!dimensione) return fail(std::string(kTroncato));
    // Refused on its header: nothing of an entry that would pass the bound
    // is inflated or written.
    if (*dimensione > kMassimoScompattato - std::min(g.inflati(), kMassimoScompattato))
      return fail(std::string(kScompattatoTroppo));
    const std::uint64_t riempimento = (kBlocco - *dimensione % kBlocco) % kBlocco;
    const char tipo = h[kCampoTipo];

    if (tipo == 'L' || tipo == 'x' || tipo == 'g') {
      auto esteso = leggi_nome_esteso(g, tipo, *dimensione, riempimento);
      if (!esteso.ok()) return fail(std::move(esteso).error());
      if (*esteso) nome_lungo = std::move(**esteso);
      continue;
    }
    std::string nome = nome_lungo ? std::move(*nome_lungo) : nome_intestazione(h);
    nome_lungo.reset();

    auto relativo = dentro(nome, cima);
    if (!relativo.ok()) return fail(std::move(relativo).error());
    const fs::path bersaglio = destinazione / *relativo;
    if (tipo == '5') {
      QL_TRY(crea_cartelle(d, bersaglio));
      scritte.insert(bersaglio);
      QL_TRY(salta(g, *dimensione + riempimento));
    } else if (tipo == '0' || tipo == '\0' || tipo == '7') {
      if (relativo->empty())
        return fail("the update package holds a name that may not be unpacked: " + nome);
      QL_TRY(crea_cartelle(d, bersaglio.parent_path()));
      scritte.insert(bersaglio.parent_path());
      auto modo = ottale(h + kCampoModo, 8).value_or(0644);
      auto dal_pacchetto = [&](std::size_t k) -> Result<std::string_view, std::string> {
        QL_TRY(leggi_esatti(g, pezzo.data(), k));
        return std::string_view(pezzo.data(), k);
      };
      QL_TRY(scrivi_file(d, bersaglio, *dimensione, static_cast<unsigned>(modo & 0755),
                         dal_pacchetto));
      QL_TRY(salta(g, riempimento));
    } else {
      return fail(
          "the update package holds an entry of a kind it may not hold (a link or a device): " +
          nome);
    }
  }
  QL_TRY(g.fino_alla_fine());
  if (!cima) return fail(std::string(kTroncato));
  return forza_cartelle(d, scritte);
}

Result<void, std::string> scompatta_pacchetto(std::string_view tar_gz,
                                              const fs::path& destinazione) {
  return scompatta_pacchetto(*library::Ambiente::sistema().disco, tar_gz, destinazione);
}

namespace {

// Only a copy that its installer marked, in a folder this user may write,
// replaces itself. The marker is read through the disk layer's bounded
// read, as start-up recovery reads it: a named pipe or a device in its
// place is refused at once instead of holding the installation, with its
// flags, until something writes to it.
Result<void, std::string> sostituibile(library::Disco& d, const fs::path& cartella) {
  auto segnata = porta_il_segno(d, cartella);
  if (!segnata.ok()) {
    return fail(library::testo_file_non_letto("The installation marker",
                                              cartella / kSegnoInstallazione, segnata.error()));
  }
  if (!*segnata) {
    return fail("This copy of Quiverel Librarian was not installed (it runs from " +
                cartella.string() + "), so it cannot replace itself. Nothing was changed.");
  }
  const fs::path madre = cartella.parent_path();
  if (::access(madre.c_str(), W_OK) != 0 || ::access(cartella.c_str(), W_OK) != 0) {
    return fail(
        "The program's folder " + cartella.string() +
        " cannot be written by this user, so the update cannot replace it. Nothing was changed.");
  }
  return {};
}

// A folder itself at `p`, not a link to one.
bool cartella_vera(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether nothing stands at the staging name `nuova`, not even a link, or a
// staging folder of this program's with its proof.
bool nostra_o_libera(library::Disco& d, const fs::path& nuova) {
  struct stat st {};
  // Not there, or not to be looked at: the steps that write say why.
  if (::lstat(nuova.c_str(), &st) != 0) return true;
  return S_ISDIR(st.st_mode) && library::segnata(d, nuova);
}

// Fills the new version's folder beside the installed one, and flushes it,
// so that it can take the installed folder's place in one step.
Result<void, std::string> prepara_nuova(library::Disco& d, const fs::path& nuova,
                                        const fs::path& cartella, const std::string& programma,
                                        std::string_view tar_gz) {
  auto scompattato = scompatta_pacchetto(d, tar_gz, nuova);
  if (!scompattato.ok()) return fail(scompattato.error() + ". Nothing was installed.");
  std::error_code ec;
  const fs::path nuovo_programma = nuova / programma;
  if (!fs::is_regular_file(nuovo_programma, ec) || ::access(nuovo_programma.c_str(), X_OK) != 0) {
    return fail("the update package holds no program " + programma + ". Nothing was installed.");
  }
  if (d.tipo(nuova / kSegnoInstallazione) == library::Tipo::Assente) {
    const std::string riga = std::string(kIntestazioneInstallazione) + "\n";
    auto scritto = scrivi_file(d, nuova / kSegnoInstallazione, riga.size(), 0644,
                               [&](std::size_t) -> Result<std::string_view, std::string> {
                                 return std::string_view(riga);
                               });
    if (!scritto.ok())
      return fail("the new version's folder could not be written: " + scritto.error() +
                  ". Nothing was installed.");
  }
  // The maker's tool may have been placed by hand; a package without one
  // keeps the tool that is there.
  const fs::path trivo_nuovo = nuova / "trivo", trivo_vecchio = cartella / "trivo";
  bool nuovo_vuoto = !fs::exists(trivo_nuovo, ec) || fs::is_empty(trivo_nuovo, ec);
  if (nuovo_vuoto && fs::is_directory(trivo_vecchio, ec) && !fs::is_empty(trivo_vecchio, ec)) {
    auto copiato = copia_albero(d, trivo_vecchio, trivo_nuovo);
    if (!copiato.ok())
      return fail("the companion tool could not be carried over: " + copiato.error() +
                  ". Nothing was installed.");
  }
  if (auto r = d.forza_cartella(nuova); !r.ok()) {
    return fail("the new version's folder could not be written: " + testo_errore(r.error()) +
                ". Nothing was installed.");
  }
  return {};
}

}  // namespace

Result<void, std::string> sostituisci_cartella(const library::Ambiente& a, const fs::path& cartella,
                                               const std::string& programma,
                                               std::string_view tar_gz) {
  library::Disco& d = *a.disco;
  QL_TRY(sostituibile(d, cartella));
  const fs::path madre = cartella.parent_path();
  const fs::path nuova =
      madre / library::nome_provvisorio(cartella.filename().string(), kMarcaNuova, a.pid);
  // A leftover of an earlier process that had this id goes (unpacking into
  // it reports if it is still in the way); anything else at this name stays:
  // a folder someone gave it, and a link, even one leading nowhere or to a
  // folder with a proof beside it, which is never followed nor removed.
  if (!nostra_o_libera(d, nuova)) {
    return fail("the new version cannot be unpacked: " + nuova.string() +
                " is already there and was not made by this program. Move it elsewhere, then "
                "try again. Nothing was changed.");
  }
  if (cartella_vera(nuova)) (void)d.rimuovi_tutto(nuova);
  // The proof that the folder is this program's is there before the folder,
  // and goes only once the folder is gone.
  if (auto r = library::segna(d, nuova); !r.ok()) {
    if (r.error().codice == ENOSPC || r.error().codice == EDQUOT) {
      return fail(testo_scrittura(library::segno_di(nuova), r.error()) +
                  ". Nothing was installed.");
    }
    return fail("the new version's folder could not be written: " + testo_errore(r.error()) +
                ". Nothing was changed.");
  }
  // What stands at the name now is the folder this process made; a link
  // put there since is not, and stays.
  auto togli = [&] {
    if (cartella_vera(nuova) && !d.rimuovi_tutto(nuova).ok()) return;
    (void)d.rimuovi_file(library::segno_di(nuova));
  };
  auto via = [&](std::string testo) -> Result<void, std::string> {
    togli();
    return fail(std::move(testo));
  };
  if (auto pronta = prepara_nuova(d, nuova, cartella, programma, tar_gz); !pronta.ok())
    return via(std::move(pronta).error());

  // One step: the installed folder's name holds the old version whole until
  // it holds the new one whole; the old one is then under the other name.
  if (auto r = d.scambia(nuova, cartella); !r.ok()) {
    if (r.error().codice == EINVAL || r.error().codice == ENOSYS) {
      return via("the new version could not be put in place: the file system of " + madre.string() +
                 " cannot replace the program's folder in one step (" + testo_errore(r.error()) +
                 "). Nothing was changed. To update, quit Quiverel Librarian and unpack the "
                 "package over " +
                 cartella.string() + " by hand, as the README says under Installing.");
    }
    return via("the new version could not be put in place: " + testo_errore(r.error()) +
               ". Nothing was changed.");
  }
  // Done; flushing only hastens it to disk, and an old folder left behind
  // is cleared at the next start.
  (void)d.forza_cartella(madre);
  togli();
  return {};
}

Result<void, std::string> sostituisci_cartella(const fs::path& cartella,
                                               const std::string& programma,
                                               std::string_view tar_gz, std::int64_t pid) {
  library::Ambiente a = library::Ambiente::sistema();
  a.pid = pid;
  return sostituisci_cartella(a, cartella, programma, tar_gz);
}

library::RisultatoIo<bool> porta_il_segno(library::Disco& d, const fs::path& cartella) {
  auto segno = d.leggi_file(cartella / kSegnoInstallazione, kIntestazioneInstallazione.size() + 2);
  if (!segno.ok()) {
    if (segno.error().codice == ENOENT) return false;
    return fail(segno.error());
  }
  std::string_view riga = *segno;
  if (riga.ends_with('\n')) riga.remove_suffix(1);
  if (riga.ends_with('\r')) riga.remove_suffix(1);
  return riga == kIntestazioneInstallazione;
}

}  // namespace ql::online
