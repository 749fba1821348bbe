#include "online/pacchetto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/base/os_error.h"

namespace ql::online {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlocco = 512;
constexpr std::size_t kCampoNome = 0, kLunghezzaNome = 100;
constexpr std::size_t kCampoModo = 100, kCampoDimensione = 124, kCampoSomma = 148;
constexpr std::size_t kCampoTipo = 156, kCampoMagia = 257, kCampoPrefisso = 345;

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

Result<std::string, std::string> decomprimi(std::string_view gz) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return fail(std::string("zlib could not start"));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[1 << 16];
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) {
      std::string perche =
          z.msg != nullptr ? z.msg : (r == Z_BUF_ERROR ? "it ends too early" : "damaged data");
      inflateEnd(&z);
      return fail("the update package is not a gzip-compressed archive: " + perche);
    }
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > kMassimoScompattato) {
      inflateEnd(&z);
      return fail(std::string(
          "the update package unpacks to more than 1 GiB, which no program folder needs"));
    }
  }
  inflateEnd(&z);
  return out;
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

Result<void, std::string> scrivi_file(const fs::path& p, std::string_view byte, unsigned modo) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) return fail(p.string() + ": " + platform::os_error_text(errno));
  std::size_t scritti = 0;
  while (scritti < byte.size()) {
    ssize_t n = ::write(fd, byte.data() + scritti, byte.size() - scritti);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      return fail(p.string() + ": " + platform::os_error_text(e));
    }
    scritti += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return fail(p.string() + ": " + platform::os_error_text(errno));
  ::chmod(p.c_str(), modo);  // the umask may have taken bits the package asks for
  return {};
}

std::string testo_errore(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

}  // namespace

Result<void, std::string> scompatta_pacchetto(std::string_view tar_gz,
                                              const fs::path& destinazione) {
  auto tar = decomprimi(tar_gz);
  if (!tar.ok()) return fail(std::move(tar).error());
  std::error_code ec;
  if (!fs::create_directory(destinazione, ec) || ec) {
    return fail(destinazione.string() + ": " +
                (ec ? testo_errore(ec) : std::string("already exists")));
  }
  const std::string& t = *tar;
  std::optional<std::string> cima;
  std::optional<std::string> nome_lungo;
  bool fine = false;
  std::size_t pos = 0;
  while (pos + kBlocco <= t.size()) {
    const char* h = t.data() + pos;
    if (std::all_of(h, h + kBlocco, [](char c) { return c == '\0'; })) {
      fine = true;
      break;
    }
    if (!somma_giusta(h))
      return fail(std::string("the update package is damaged (a header does not add up)"));
    auto dimensione = ottale(h + kCampoDimensione, 12);
    if (!dimensione || *dimensione > t.size() - pos - kBlocco) {
      return fail(std::string("the update package is cut short"));
    }
    std::string_view dati(h + kBlocco, *dimensione);
    pos += kBlocco + (*dimensione + kBlocco - 1) / kBlocco * kBlocco;
    const char tipo = h[kCampoTipo];

    if (tipo == 'L') {
      nome_lungo = std::string(dati.substr(0, dati.find('\0')));
      continue;
    }
    if (tipo == 'x' || tipo == 'g') {
      // pax records: "<length> <key>=<value>\n"; only the path matters.
      std::string_view r = dati;
      while (!r.empty()) {
        auto spazio = r.find(' ');
        if (spazio == std::string_view::npos) break;
        std::size_t lunghezza =
            std::strtoull(std::string(r.substr(0, spazio)).c_str(), nullptr, 10);
        if (lunghezza <= spazio || lunghezza > r.size()) break;
        std::string_view record = r.substr(spazio + 1, lunghezza - spazio - 2);
        if (tipo == 'x' && record.starts_with("path=")) nome_lungo = std::string(record.substr(5));
        r.remove_prefix(lunghezza);
      }
      continue;
    }
    std::string nome = campo_testo(h + kCampoNome, kLunghezzaNome);
    if (std::memcmp(h + kCampoMagia, "ustar\0", 6) == 0 && h[kCampoPrefisso] != '\0') {
      nome = campo_testo(h + kCampoPrefisso, 155) + "/" + nome;
    }
    if (nome_lungo) nome = std::move(*nome_lungo);
    nome_lungo.reset();

    auto relativo = dentro(nome, cima);
    if (!relativo.ok()) return fail(std::move(relativo).error());
    const fs::path bersaglio = destinazione / *relativo;
    if (tipo == '5') {
      fs::create_directories(bersaglio, ec);
      if (ec) return fail(bersaglio.string() + ": " + testo_errore(ec));
    } else if (tipo == '0' || tipo == '\0' || tipo == '7') {
      if (relativo->empty())
        return fail("the update package holds a name that may not be unpacked: " + nome);
      fs::create_directories(bersaglio.parent_path(), ec);
      if (ec) return fail(bersaglio.parent_path().string() + ": " + testo_errore(ec));
      auto modo = ottale(h + kCampoModo, 8).value_or(0644);
      QL_TRY(scrivi_file(bersaglio, dati, static_cast<unsigned>(modo & 0755)));
    } else {
      return fail(
          "the update package holds an entry of a kind it may not hold (a link or a device): " +
          nome);
    }
  }
  if (!fine || !cima) return fail(std::string("the update package is cut short"));
  return {};
}

std::error_code rinomina_sistema(const fs::path& da, const fs::path& a) {
  std::error_code ec;
  fs::rename(da, a, ec);
  return ec;
}

Result<void, std::string> sostituisci_cartella(const fs::path& cartella,
                                               const std::string& programma,
                                               std::string_view tar_gz, std::int64_t pid,
                                               const Rinomina& rinomina) {
  std::string segno;
  {
    std::ifstream in(cartella / kSegnoInstallazione);
    std::getline(in, segno);
  }
  if (!segno.empty() && segno.back() == '\r') segno.pop_back();
  if (segno != kIntestazioneInstallazione) {
    return fail("This copy of Quiverel Librarian was not installed (it runs from " +
                cartella.string() + "), so it cannot replace itself. Nothing was changed.");
  }
  const fs::path madre = cartella.parent_path();
  const std::string nome = cartella.filename().string();
  if (::access(madre.c_str(), W_OK) != 0 || ::access(cartella.c_str(), W_OK) != 0) {
    return fail(
        "The program's folder " + cartella.string() +
        " cannot be written by this user, so the update cannot replace it. Nothing was changed.");
  }
  const fs::path nuova = madre / (nome + ".nuovo." + std::to_string(pid));
  const fs::path vecchia = madre / (nome + ".vecchio." + std::to_string(pid));
  std::error_code ec;
  fs::remove_all(nuova, ec);
  fs::remove_all(vecchia, ec);
  auto via = [&](std::string testo) -> Result<void, std::string> {
    std::error_code e;
    fs::remove_all(nuova, e);
    return fail(std::move(testo));
  };

  auto scompattato = scompatta_pacchetto(tar_gz, nuova);
  if (!scompattato.ok()) return via(scompattato.error() + ". Nothing was installed.");
  const fs::path nuovo_programma = nuova / programma;
  if (!fs::is_regular_file(nuovo_programma, ec) || ::access(nuovo_programma.c_str(), X_OK) != 0) {
    return via("the update package holds no program " + programma + ". Nothing was installed.");
  }
  if (!fs::exists(nuova / kSegnoInstallazione, ec)) {
    std::ofstream out(nuova / kSegnoInstallazione);
    out << kIntestazioneInstallazione << '\n';
    if (!out) return via("the new version's folder could not be written. Nothing was installed.");
  }
  // The maker's tool may have been placed by hand; a package without one
  // keeps the tool that is there.
  const fs::path trivo_nuovo = nuova / "trivo", trivo_vecchio = cartella / "trivo";
  bool nuovo_vuoto = !fs::exists(trivo_nuovo, ec) || fs::is_empty(trivo_nuovo, ec);
  if (nuovo_vuoto && fs::is_directory(trivo_vecchio, ec) && !fs::is_empty(trivo_vecchio, ec)) {
    fs::copy(trivo_vecchio, trivo_nuovo,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
      return via("the companion tool could not be carried over: " + testo_errore(ec) +
                 ". Nothing was installed.");
  }

  if (auto e = rinomina(cartella, vecchia)) {
    return via("the program's folder could not be set aside: " + testo_errore(e) +
               ". Nothing was changed.");
  }
  if (auto e = rinomina(nuova, cartella)) {
    if (auto indietro = rinomina(vecchia, cartella)) {
      return via("the new version could not be put in place (" + testo_errore(e) +
                 "), and the installed version could not be put back: it is in " +
                 vecchia.string());
    }
    return via("the new version could not be put in place: " + testo_errore(e) +
               ". The installed version was put back.");
  }
  fs::remove_all(vecchia, ec);
  return {};
}

}  // namespace ql::online
