#include "library/scrivi_atomico.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <string>
#include <system_error>

#include "library/testo.h"

namespace ql::library {
namespace {

constexpr const char* kNomeDiRipiego = "dato";

Percorso cartella_madre(const Percorso& p) {
  if (p.empty() || p == p.root_path()) return Percorso(".");
  return p.parent_path();
}

std::string nome_o_ripiego(const Percorso& p) {
  const std::string nome = p.filename().native();
  if (nome.empty() || nome == "." || nome == ".." || !utf8_valido(nome)) return kNomeDiRipiego;
  return nome;
}

std::string chiave_del_bersaglio(const Percorso& p) {
  std::error_code ec;
  Percorso assoluto = std::filesystem::absolute(p, ec);
  if (ec) assoluto = p;
  return assoluto.lexically_normal().native();
}

// Opens `p`, lets `corpo` write through the descriptor, gives the file its
// permission bits when asked, forces it to disk and closes it; after a
// failure the file is closed all the same and that failure answered.
RisultatoIo<void> scrivi_aperto(Disco& disco, const Percorso& p, Apertura apertura,
                                std::optional<unsigned> modo,
                                const std::function<RisultatoIo<void>(int fd)>& corpo) {
  auto fd = disco.apri(p, apertura);
  if (!fd.ok()) return fail(fd.error());
  auto scritto = [&]() -> RisultatoIo<void> {
    QL_TRY(corpo(*fd));
    if (modo) QL_TRY(disco.permessi(*fd, *modo));
    return disco.forza(*fd);
  }();
  if (!scritto.ok()) {
    // That failure is the one to report.
    (void)disco.chiudi(*fd);
    return scritto;
  }
  return disco.chiudi(*fd);
}

}  // namespace

std::string nome_provvisorio(std::string_view nome, std::string_view marca, std::int64_t pid) {
  return "." + std::string(nome) + std::string(marca) + std::to_string(pid);
}

std::optional<NomeProvvisorio> leggi_nome_provvisorio(std::string_view voce,
                                                      std::string_view marca) {
  if (!voce.starts_with('.')) return std::nullopt;
  NomeProvvisorio n;
  if (voce.ends_with(kMarcaMessaDaParte)) {
    n.messa_da_parte = true;
    voce.remove_suffix(kMarcaMessaDaParte.size());
  }
  const std::size_t at = voce.rfind(marca);
  if (at == std::string_view::npos || at <= 1) return std::nullopt;
  const std::string_view cifre = voce.substr(at + marca.size());
  if (cifre.empty() || cifre.size() > 18) return std::nullopt;
  std::int64_t pid = 0;
  auto r = std::from_chars(cifre.data(), cifre.data() + cifre.size(), pid);
  if (r.ec != std::errc() || r.ptr != cifre.data() + cifre.size() || pid <= 0) return std::nullopt;
  n.nome = std::string(voce.substr(1, at - 1));
  n.pid = pid;
  return n;
}

Percorso segno_di(const Percorso& cartella) {
  return Percorso(cartella).concat(std::string(kMarcaSegno));
}

namespace {

// The proof's text, or none when it cannot be read as one (too long, not a
// file, gone).
std::optional<std::string> testo_segno(Disco& disco, const Percorso& segno) {
  auto letto = disco.leggi_file(segno, kIntestazioneSegno.size() + 1);
  if (!letto.ok()) return std::nullopt;
  return std::move(*letto);
}

}  // namespace

std::string nome_temporaneo(std::string_view nome, std::int64_t pid) {
  return "." + std::string(nome) + "." + std::to_string(pid) + ".tmp";
}

std::optional<std::int64_t> pid_del_temporaneo(std::string_view voce) {
  if (!voce.starts_with('.')) return std::nullopt;
  // "-2", "-3"... after the name mark the later names of the same write.
  if (const std::size_t trattino = voce.rfind('-');
      trattino != std::string_view::npos && trattino > voce.rfind(".tmp")) {
    const std::string_view n = voce.substr(trattino + 1);
    unsigned numero = 0;
    auto r = std::from_chars(n.data(), n.data() + n.size(), numero);
    if (n.empty() || n.front() == '0' || r.ec != std::errc() || r.ptr != n.data() + n.size() ||
        numero < 2 || numero > kNomiTentati) {
      return std::nullopt;
    }
    voce = voce.substr(0, trattino);
  }
  if (!voce.ends_with(".tmp")) return std::nullopt;
  voce.remove_suffix(4);
  const std::size_t punto = voce.rfind('.');
  // At least one character of the name between the leading dot and this one.
  if (punto == std::string_view::npos || punto < 2) return std::nullopt;
  const std::string_view cifre = voce.substr(punto + 1);
  if (cifre.empty() || cifre.size() > 18 || cifre.front() == '0') return std::nullopt;
  std::int64_t pid = 0;
  auto r = std::from_chars(cifre.data(), cifre.data() + cifre.size(), pid);
  if (r.ec != std::errc() || r.ptr != cifre.data() + cifre.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string testo_temporanei_presi(const Percorso& primo) {
  const std::string nome = testo_percorso(primo.filename());
  return testo_percorso(cartella_madre(primo)) + " already holds " + nome +
         " and the same name followed by -2 up to -" + std::to_string(kNomiTentati) +
         ", the temporary names of this write: leftovers of earlier runs of this program that "
         "were stopped before they finished. Remove them, then try again";
}

std::string testo_gia_li(const Percorso& p) {
  return testo_percorso(p) +
         " is already there and was not made by this program: move it out of the way, then try "
         "again";
}

RisultatoIo<void> segna(Disco& disco, const Percorso& cartella) {
  const Percorso segno = segno_di(cartella);
  // A proof of this program's under this name was left by an earlier
  // process with this id (or by a removal that failed), and goes.
  if (segno_nostro(disco, segno)) QL_TRY(disco.rimuovi_file(segno));
  // Created only where nothing stands: whatever does (a link, even one
  // leading nowhere, a named pipe, someone's file) is neither followed,
  // nor waited on, nor written.
  auto fd = disco.apri(segno, Apertura::Nuovo);
  if (!fd.ok()) {
    if (fd.error().codice == EEXIST) return fail(ErroreIo{EEXIST, testo_gia_li(segno)});
    return fail(fd.error());
  }
  auto scritto = [&]() -> RisultatoIo<void> {
    QL_TRY(disco.scrivi(*fd, std::string(kIntestazioneSegno) + "\n"));
    return disco.forza(*fd);
  }();
  auto chiuso = disco.chiudi(*fd);
  if (scritto.ok()) scritto = chiuso;
  // A proof cut short proves nothing; the failure is the one to report.
  if (!scritto.ok()) (void)disco.rimuovi_file(segno);
  return scritto;
}

bool segnata(Disco& disco, const Percorso& cartella) {
  return testo_segno(disco, segno_di(cartella)) == std::string(kIntestazioneSegno) + "\n";
}

bool segno_nostro(Disco& disco, const Percorso& segno) {
  auto testo = testo_segno(disco, segno);
  return testo && (std::string(kIntestazioneSegno) + "\n").starts_with(*testo);
}

RisultatoIo<void> scrivi_intero(Disco& disco, const Percorso& p, Apertura apertura,
                                std::uint64_t dimensione, const FontePezzi& fonte,
                                std::optional<unsigned> modo) {
  return scrivi_aperto(disco, p, apertura, modo, [&](int fd) -> RisultatoIo<void> {
    for (std::uint64_t resta = dimensione; resta > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(resta, kPezzoScrittura));
      const std::optional<std::string_view> pezzo = fonte(n);
      if (!pezzo || pezzo->empty() || pezzo->size() > n) return fail(errore_io(ECANCELED));
      QL_TRY(disco.scrivi(fd, *pezzo));
      resta -= pezzo->size();
    }
    return {};
  });
}

// Bytes at hand go in one write, even none, as the disk layer writes them
// whole.
RisultatoIo<void> scrivi_intero(Disco& disco, const Percorso& p, Apertura apertura,
                                std::string_view byte) {
  return scrivi_aperto(disco, p, apertura, std::nullopt,
                       [&](int fd) { return disco.scrivi(fd, byte); });
}

RisultatoIo<Percorso> scrivi_in_nome_libero(Disco& disco, const NomeCandidato& candidato,
                                            std::string_view byte, unsigned tentativi) {
  for (unsigned n = 1; n <= tentativi; ++n) {
    const Percorso p = candidato(n);
    auto fd = disco.apri(p, Apertura::Nuovo);
    if (!fd.ok()) {
      // Taken by anything, a leftover or someone's link or pipe: never
      // opened, never removed; the next name is tried.
      if (fd.error().codice == EEXIST) continue;
      return fail(fd.error());
    }
    auto scritto = [&]() -> RisultatoIo<void> {
      QL_TRY(disco.scrivi(*fd, byte));
      return disco.forza(*fd);
    }();
    auto chiuso = disco.chiudi(*fd);
    if (scritto.ok()) scritto = chiuso;
    if (!scritto.ok()) {
      // This file was made here and holds nobody's data; the failure is the
      // one to report.
      (void)disco.rimuovi_file(p);
      return fail(scritto.error());
    }
    return p;
  }
  return fail(ErroreIo{EEXIST, testo_gia_li(candidato(1))});
}

RisultatoIo<Percorso> scrivi_in_nome_libero(Disco& disco, const Percorso& p,
                                            std::string_view byte) {
  return scrivi_in_nome_libero(
      disco, [&](unsigned n) { return n == 1 ? p : Percorso(p).concat("-" + std::to_string(n)); },
      byte);
}

RisultatoIo<void> scrivi_atomico(const Ambiente& a, const Percorso& bersaglio,
                                 std::string_view byte) {
  BloccoBersagli::Guardia turno(*a.blocchi, chiave_del_bersaglio(bersaglio));
  Disco& disco = *a.disco;

  const Percorso madre = cartella_madre(bersaglio);
  if (!madre.empty()) {
    QL_TRY(disco.crea_cartelle(madre));
  }
  // A temporary file that failed holds nobody's data, and its target may
  // never be written again (an object of the store is written once): it
  // goes, so a full disk leaves nothing behind.
  const Percorso primo = madre / nome_temporaneo(nome_o_ripiego(bersaglio), a.pid);
  auto provvisorio = scrivi_in_nome_libero(disco, primo, byte);
  if (!provvisorio.ok()) {
    // Every name taken: this program's own names, left by runs that ended
    // before they could rename them away.
    if (provvisorio.error().codice == EEXIST) {
      return fail(ErroreIo{EEXIST, testo_temporanei_presi(primo)});
    }
    return fail(provvisorio.error());
  }

  if (auto r = disco.rinomina(*provvisorio, bersaglio); !r.ok()) {
    // The rename already failed, and that is the error to report.
    (void)disco.rimuovi_file(*provvisorio);
    return r;
  }
  return disco.forza_cartella(madre);
}

RisultatoIo<void> scrivi_atomico(const Percorso& bersaglio, std::string_view byte) {
  return scrivi_atomico(Ambiente::sistema(), bersaglio, byte);
}

RisultatoIo<void> scrivi_atomico(const Percorso& bersaglio, core::ByteView byte) {
  return scrivi_atomico(bersaglio,
                        std::string_view(reinterpret_cast<const char*>(byte.data()), byte.size()));
}

CartellaProvvisoria::CartellaProvvisoria(const Ambiente& ambiente, Percorso provvisoria,
                                         Percorso finale)
    : ambiente_(&ambiente), provvisoria_(std::move(provvisoria)), finale_(std::move(finale)) {}

CartellaProvvisoria::CartellaProvvisoria(CartellaProvvisoria&& altra) noexcept
    : ambiente_(altra.ambiente_),
      provvisoria_(std::move(altra.provvisoria_)),
      finale_(std::move(altra.finale_)),
      consegnata_(altra.consegnata_),
      posseduta_(altra.posseduta_) {
  altra.posseduta_ = false;
}

CartellaProvvisoria::~CartellaProvvisoria() {
  // A destructor cannot report; a staging folder left behind never got its
  // final name, and keeps its proof for the start-up recovery.
  if (!posseduta_ || consegnata_) return;
  Disco& disco = *ambiente_->disco;
  if (disco.rimuovi_tutto(provvisoria_).ok()) (void)disco.rimuovi_file(segno_di(provvisoria_));
}

RisultatoIo<CartellaProvvisoria> prepara_cartella_provvisoria(const Ambiente& a,
                                                              const Percorso& finale) {
  Disco& disco = *a.disco;
  const Percorso madre = cartella_madre(finale);
  if (!madre.empty()) {
    QL_TRY(disco.crea_cartelle(madre));
  }
  const Percorso provvisoria =
      madre / nome_provvisorio(nome_o_ripiego(finale), kMarcaProvvisoria, a.pid);
  if (disco.tipo(provvisoria) != Tipo::Assente) {
    // Only a leftover of an earlier process that had this id goes; a folder
    // someone gave this name stays.
    if (!segnata(disco, provvisoria)) return fail(ErroreIo{EEXIST, testo_gia_li(provvisoria)});
    QL_TRY(disco.rimuovi_tutto(provvisoria));
  }
  QL_TRY(segna(disco, provvisoria));
  if (auto r = disco.crea_cartelle(provvisoria); !r.ok()) {
    (void)disco.rimuovi_file(segno_di(provvisoria));
    // What the look above could not see (a link leading nowhere) is named,
    // as the system's bare text would not say where.
    if (r.error().codice == EEXIST) return fail(ErroreIo{EEXIST, testo_gia_li(provvisoria)});
    return fail(r.error());
  }
  return CartellaProvvisoria(a, provvisoria, finale);
}

RisultatoIo<CartellaProvvisoria> prepara_cartella_provvisoria(const Percorso& finale) {
  return prepara_cartella_provvisoria(Ambiente::sistema(), finale);
}

RisultatoIo<Percorso> consegna_cartella_provvisoria(CartellaProvvisoria guardia) {
  Disco& disco = *guardia.ambiente_->disco;
  if (disco.tipo(guardia.finale_) != Tipo::Assente) {
    return fail(ErroreIo{EEXIST, testo_percorso(guardia.finale_) + " esiste gia'"});
  }
  if (auto r = disco.rinomina(guardia.provvisoria_, guardia.finale_); !r.ok()) {
    return fail(r.error());
  }
  guardia.consegnata_ = true;
  // The rename is done; what follows only clears the proof of a name now
  // free and hastens it all to disk.
  (void)disco.rimuovi_file(segno_di(guardia.provvisoria_));
  (void)disco.forza_cartella(cartella_madre(guardia.finale_));
  return guardia.finale_;
}

RisultatoIo<Percorso> scambia_cartella_provvisoria(CartellaProvvisoria guardia) {
  Disco& disco = *guardia.ambiente_->disco;
  if (disco.tipo(guardia.finale_) != Tipo::Cartella) {
    return fail(errore_io(disco.tipo(guardia.finale_) == Tipo::Assente ? ENOENT : ENOTDIR));
  }
  const Percorso madre = cartella_madre(guardia.finale_);
  auto scambiata = disco.scambia(guardia.provvisoria_, guardia.finale_);
  if (!scambiata.ok() && scambiata.error().codice != EINVAL && scambiata.error().codice != ENOSYS) {
    return fail(scambiata.error());
  }
  if (scambiata.ok()) {
    guardia.consegnata_ = true;
    // The exchange is done; what follows only hastens it to disk and clears
    // the earlier folder away, under the staging name and its proof.
    (void)disco.forza_cartella(madre);
    if (disco.rimuovi_tutto(guardia.provvisoria_).ok()) {
      (void)disco.rimuovi_file(segno_di(guardia.provvisoria_));
    }
    return guardia.finale_;
  }
  const Percorso da_parte = Percorso(guardia.provvisoria_).concat(std::string(kMarcaMessaDaParte));
  if (disco.tipo(da_parte) != Tipo::Assente) {
    if (!segnata(disco, da_parte)) return fail(ErroreIo{EEXIST, testo_gia_li(da_parte)});
    (void)disco.rimuovi_tutto(da_parte);
  }
  // The earlier folder takes the set-aside name only with its proof there.
  QL_TRY(segna(disco, da_parte));
  if (auto r = disco.rinomina(guardia.finale_, da_parte); !r.ok()) {
    (void)disco.rimuovi_file(segno_di(da_parte));
    return fail(r.error());
  }
  if (auto r = disco.rinomina(guardia.provvisoria_, guardia.finale_); !r.ok()) {
    if (disco.rinomina(da_parte, guardia.finale_).ok()) {
      (void)disco.rimuovi_file(segno_di(da_parte));
    }
    return fail(r.error());
  }
  guardia.consegnata_ = true;
  (void)disco.rimuovi_file(segno_di(guardia.provvisoria_));
  (void)disco.forza_cartella(madre);
  if (disco.rimuovi_tutto(da_parte).ok()) (void)disco.rimuovi_file(segno_di(da_parte));
  return guardia.finale_;
}

RisultatoIo<std::vector<std::string>> aggiungi_cartella_provvisoria(CartellaProvvisoria guardia) {
  Disco& disco = *guardia.ambiente_->disco;
  if (disco.tipo(guardia.finale_) != Tipo::Cartella) {
    return fail(errore_io(disco.tipo(guardia.finale_) == Tipo::Assente ? ENOENT : ENOTDIR));
  }
  auto voci = disco.elenca(guardia.provvisoria_);
  if (!voci.ok()) return fail(voci.error());
  std::sort(voci->begin(), voci->end(),
            [](const VoceCartella& x, const VoceCartella& y) { return x.nome < y.nome; });
  std::vector<std::string> prese;
  for (const auto& v : *voci) {
    auto r = disco.rinomina_se_libero(guardia.provvisoria_ / v.nome, guardia.finale_ / v.nome);
    if (!r.ok() && r.error().codice == EEXIST) {
      prese.push_back(v.nome);
      continue;
    }
    if (!r.ok()) {
      // What moved in stays, each file whole; the hastening to disk is all
      // that is left to do for them.
      (void)disco.forza_cartella(guardia.finale_);
      return fail(r.error());
    }
  }
  QL_TRY(disco.forza_cartella(guardia.finale_));
  return prese;
}

}  // namespace ql::library
