#include "library/giornali.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include "core/program.h"
#include "core/text.h"
#include "core/utf8.h"
#include "library/file_txt.h"
#include "library/tempo.h"
#include "library/testo.h"

namespace ql::library {
namespace {

constexpr const char* kCartellaGiornali = "giornali";
constexpr const char* kEstensione = ".txt";
constexpr std::string_view kChiuso = "closed";
constexpr std::string_view kFinito = "finished";
constexpr std::string_view kTenuto = "held";

int flock_senza_segnali(int fd, int operazione) {
  int r;
  do {
    r = ::flock(fd, operazione);
  } while (r != 0 && errno == EINTR);
  return r;
}

// A shared hold on a journal for as long as it is read: none while the run
// that wrote it still holds it. The run takes its lock before its first
// line, so a reader that holds this sees either no header yet (no journal)
// or the whole file of a run that has ended. A file that cannot be opened
// or locked here is left to the reader, which says what it can of it. The
// probe goes around the Disco: it neither reads nor changes anything.
class Lettura {
 public:
  explicit Lettura(const Percorso& p)
      : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)) {
    if (fd_ < 0) return;
    if (flock_senza_segnali(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) in_corso_ = true;
  }
  ~Lettura() {
    if (fd_ >= 0) ::close(fd_);  // drops the shared hold, if any
  }
  Lettura(const Lettura&) = delete;
  Lettura& operator=(const Lettura&) = delete;

  bool in_corso() const { return in_corso_; }

 private:
  int fd_;
  bool in_corso_ = false;
};

bool nome_semplice(std::string_view nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
  return nome.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Creates the journal file under the unit's next number and the stamp of
// its start. The names are the sequence's, so none is taken; one put there
// by hand only costs another number.
Result<std::tuple<Percorso, int, std::uint64_t>, ErroreIo> crea_file(const Libreria& l,
                                                                     const Percorso& cartella,
                                                                     const std::string& timbro) {
  Disco& disco = *l.ambiente().disco;
  constexpr int kTentativi = 3;
  ErroreIo ultimo{EEXIST, "every journal name is taken"};
  for (int i = 0; i < kTentativi; ++i) {
    auto numero = prossimo_numero(l);
    if (!numero.ok()) return fail(numero.error());
    const Percorso p = cartella / (nome_con_numero(*numero, timbro) + kEstensione);
    auto fd = disco.apri(p, Apertura::Nuovo);
    if (fd.ok()) return std::make_tuple(p, *fd, *numero);
    if (fd.error().codice != EEXIST) return fail(fd.error());
    ultimo = fd.error();
  }
  return fail(ultimo);
}

// A journal file of the folder with its place in the unit's order.
struct VoceGiornale {
  std::string file;  // its name in the unit's "giornali" folder
  Ordine ordine;
};

// The start a journal's header gives; none when the file cannot be read.
std::optional<std::int64_t> inizio_letto(const Ambiente& a, const Percorso& p) {
  auto testo = a.disco->leggi(p, kMassimoGiornale);
  if (!testo.ok()) return std::nullopt;
  for (std::string_view riga : core::split_lines(*testo)) {
    if (riga.starts_with("started ")) return core::parse_i64(riga.substr(8)).value_or(0);
  }
  return 0;
}

// True when the name surely places its journal at or before a snapshot of
// number `numero` (not 0), read from its leading digits alone: numbered or
// not (a name whose stamp does not read has no number), such a journal
// adds nothing to it. The thousands before the newest snapshot are passed
// over without reading their stamps.
bool non_dopo(std::string_view nome, std::uint64_t numero) {
  const std::size_t trattino = nome.find('_');
  if (trattino == std::string_view::npos) return true;
  const auto cifre = core::parse_u64(nome.substr(0, trattino));
  return !cifre || *cifre <= numero;
}

// The unit's journal files, oldest first in the unit's order; with `dopo`,
// only those after a snapshot there. A journal's number is its name's, so
// only one written before the sequence existed is opened, for its start,
// and only when it may come after `dopo`.
std::vector<VoceGiornale> voci_in_ordine(const Libreria& l, const Ordine* dopo) {
  const Ambiente& a = l.ambiente();
  const Percorso cartella = cartella_giornali(l);
  std::vector<VoceGiornale> fuori;
  for (std::string& file : file_txt(*a.disco, cartella)) {
    const std::string_view stem = std::string_view(file).substr(0, file.size() - 4);
    if (dopo != nullptr && dopo->numero != 0 && non_dopo(stem, dopo->numero)) continue;
    Ordine ordine{0, 0, std::string(stem)};
    if (auto n = numero_dal_nome(ordine.nome)) {
      ordine.numero = *n;
    } else if (dopo != nullptr && dopo->numero != 0) {
      continue;
    } else {
      auto inizio = inizio_letto(a, cartella / file);
      if (!inizio) continue;
      ordine.secondi = *inizio;
    }
    if (dopo != nullptr && !giornale_dopo(ordine, *dopo)) continue;
    fuori.push_back(VoceGiornale{std::move(file), std::move(ordine)});
  }
  std::sort(fuori.begin(), fuori.end(), [](const VoceGiornale& x, const VoceGiornale& y) {
    return prima_di(x.ordine, y.ordine);
  });
  return fuori;
}

// The "held" line that goes before an "ok" or "skip" line in the same
// write, with its line feed; nothing without a counter. Before, so that a
// write cut short leaves no outcome without its counter: the slot is then
// in doubt, as the run takes it.
std::string riga_tenuto(std::uint16_t slot, std::optional<std::uint32_t> contatore) {
  if (!contatore) return {};
  char cifre[9];
  std::snprintf(cifre, sizeof cifre, "%08x", *contatore);
  return std::string(kTenuto) + " " + core::slot_text(slot) + " " + cifre + "\n";
}

constexpr std::size_t kCifreSlot = 3;
constexpr std::size_t kCifreContatore = 8;

// Why a line does not count, for the first such line of a journal.
enum class Difetto { NonTesto, OltreLaMemoria, Contatore, Forma };

std::string testo_difetto(Difetto d, std::size_t numero, std::string_view slot) {
  const std::string riga = "line " + std::to_string(numero);
  switch (d) {
    case Difetto::NonTesto: return riga + " is not UTF-8 text";
    case Difetto::OltreLaMemoria: return riga + " names slot " + std::string(slot) + ", beyond 499";
    case Difetto::Contatore: return riga + " gives a save counter that is not 8 hexadecimal digits";
    case Difetto::Forma: break;
  }
  return riga + " is not in the form the program writes";
}

bool solo_cifre(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A slot as journals write it: three digits, 000 to 499.
std::optional<std::uint16_t> slot_del_giornale(std::string_view t) {
  if (t.size() != kCifreSlot || !solo_cifre(t)) return std::nullopt;
  auto s = core::parse_u16(t);
  if (!s || *s > core::kMaxSlot) return std::nullopt;
  return s;
}

// Why a line does not count, and the field that says so.
struct Rifiuto {
  Difetto difetto;
  std::string_view campo;
};

// What is wrong with a slot field; none when it is a slot.
std::optional<Rifiuto> difetto_slot(std::string_view t) {
  if (slot_del_giornale(t)) return std::nullopt;
  if (t.size() == kCifreSlot && solo_cifre(t)) return Rifiuto{Difetto::OltreLaMemoria, t};
  return Rifiuto{Difetto::Forma, t};
}

// A piece a failed write left: ended by kChiudiMonca before the next line,
// or joined by the closing line, which is written without it.
bool pezzo_monco(std::string_view riga) {
  if (riga.ends_with(kChiudiMonca.substr(0, 1))) return true;
  const std::size_t fine = riga.rfind(kFinito);
  if (fine == std::string_view::npos || fine == 0) return false;
  const std::string_view dopo = riga.substr(fine + kFinito.size());
  return dopo.starts_with(' ') && core::parse_i64(dopo.substr(1)).has_value();
}

// The slots an event or plan line names, as far as they are slots.
void slot_nominati(std::string_view chiave, std::string_view valore, std::set<std::uint16_t>& out) {
  if (chiave == "slots") {
    for (std::string_view resto = valore; !resto.empty();) {
      const auto [numero, dopo] = core::cut_at_blank(resto);
      if (auto s = slot_del_giornale(numero)) out.insert(*s);
      resto = dopo;
    }
    return;
  }
  if (chiave == "sent" || chiave == "ok" || chiave == "skip" || chiave == kTenuto ||
      chiave == "fail") {
    if (auto s = slot_del_giornale(core::cut_at_blank(valore).first)) out.insert(*s);
  }
}

// Reads one line into `g`; what is wrong with it when it does not count.
std::optional<Rifiuto> leggi_riga(std::string_view chiave, std::string_view valore,
                                  GiornaleLetto& g) {
  if (chiave == "instrument") {
    g.strumento = std::string(valore);
  } else if (chiave == "backup") {
    g.backup = std::string(valore);
  } else if (chiave == "started") {
    g.iniziato = core::parse_i64(valore).value_or(0);
  } else if (chiave == "planned") {
    g.pianificati = core::parse_u64(valore).value_or(0);
  } else if (chiave == "sent") {
    const auto [numero, impronta] = core::cut_at_blank(valore);
    if (auto d = difetto_slot(numero)) return d;
    auto k = leggi_impronta(impronta);
    if (!k) return Rifiuto{Difetto::Forma, impronta};
    const std::uint16_t slot = *slot_del_giornale(numero);
    g.in_sospeso.insert(slot);
    g.mandati[slot] = *k;
  } else if (chiave == "ok" || chiave == "skip") {
    if (auto d = difetto_slot(valore)) return d;
    const std::uint16_t slot = *slot_del_giornale(valore);
    g.in_sospeso.erase(slot);
    (chiave == "ok" ? g.riusciti : g.saltati).insert(slot);
  } else if (chiave == kTenuto) {
    const auto [numero, contatore] = core::cut_at_blank(valore);
    if (auto d = difetto_slot(numero)) return d;
    if (contatore.size() != kCifreContatore ||
        !std::all_of(contatore.begin(), contatore.end(),
                     [](char c) { return core::hex_value(c) >= 0; })) {
      return Rifiuto{Difetto::Contatore, contatore};
    }
    g.tenuti[*slot_del_giornale(numero)] = *core::parse_hex_u32(contatore);
  } else if (chiave == "fail") {
    const auto [numero, motivo] = core::cut_at_blank(valore);
    if (auto d = difetto_slot(numero)) return d;
    const std::uint16_t slot = *slot_del_giornale(numero);
    g.in_sospeso.erase(slot);
    g.falliti[slot] = std::string(motivo);
  } else if (chiave == "slots") {
    std::set<std::uint16_t> slot;
    for (std::string_view resto = valore; !resto.empty();) {
      const auto [numero, dopo] = core::cut_at_blank(resto);
      if (auto d = difetto_slot(numero)) return d;
      slot.insert(*slot_del_giornale(numero));
      resto = dopo;
    }
    g.piano = std::move(slot);
  } else if (chiave == kFinito || chiave == kChiuso) {
    g.finito = true;
  }
  return std::nullopt;
}

// The whole text of a journal file, or none when it cannot be read.
std::optional<std::string> testo_del_giornale(const Ambiente& a, const Percorso& p) {
  auto testo = a.disco->leggi(p, kMassimoGiornale);
  if (!testo.ok()) {
    // Left out, as every journal that cannot be read; one far past any
    // write's size is damaged, and the diagnostic line says which and how.
    if (testo.error().codice == EFBIG && a.avviso) {
      a.avviso(testo_percorso(p) + " was left out as a write journal: " + testo.error().text());
    }
    return std::nullopt;
  }
  return std::move(*testo);
}

}  // namespace

std::set<std::uint16_t> GiornaleLetto::in_dubbio() const {
  std::set<std::uint16_t> out = non_garantiti;
  for (const auto& [slot, chiave] : mandati) {
    if (riusciti.count(slot) == 0 && saltati.count(slot) == 0) out.insert(slot);
  }
  return out;
}

bool del_unita(const GiornaleLetto& g, const Libreria& l) { return g.strumento == l.unita(); }

std::string perche_estraneo(const GiornaleLetto& g) {
  if (g.strumento.empty()) return "it does not say which instrument it is of";
  return "it is the record of another instrument (" + g.strumento + ")";
}

Giornale::Giornale(const Ambiente& a, Percorso percorso, std::string backup, int fd,
                   std::size_t pianificati)
    : ambiente_(&a),
      percorso_(std::move(percorso)),
      backup_(std::move(backup)),
      fd_(fd),
      pianificati_(pianificati) {}

Giornale::Giornale(Giornale&& altro) noexcept
    : ambiente_(altro.ambiente_),
      percorso_(std::move(altro.percorso_)),
      backup_(std::move(altro.backup_)),
      fd_(altro.fd_),
      riga_monca_(altro.riga_monca_),
      pianificati_(altro.pianificati_),
      esiti_(std::move(altro.esiti_)) {
  altro.fd_ = -1;
}

Giornale::~Giornale() {
  // A destructor cannot report; every line already written was forced to disk.
  if (fd_ >= 0) (void)ambiente_->disco->chiudi(fd_);
}

// After a write that failed part way the file may end in a piece of a
// line. The next event line first ends that piece with a character no slot
// number holds, so that the piece cannot swallow the new line, and a cut
// number ("ok 02" of "ok 020") does not read as another slot.
RisultatoIo<void> Giornale::scrivi_riga(const std::string& riga) {
  const std::string testo = (riga_monca_ ? std::string(kChiudiMonca) : std::string()) + riga + "\n";
  auto r = ambiente_->disco->scrivi(fd_, testo);
  riga_monca_ = !r.ok();
  return r;
}

RisultatoIo<void> Giornale::annota(std::uint16_t slot, EsitoSlot esito, const std::string& riga) {
  if (fd_ < 0) return fail(errore_io(EBADF));
  QL_TRY(scrivi_riga(riga));
  QL_TRY(ambiente_->disco->forza(fd_));
  esiti_[slot] = esito;
  return {};
}

Percorso cartella_giornali(const Libreria& l) { return percorso_unita(l) / kCartellaGiornali; }

Result<Giornale, ErroreIo> apri_giornale(const Libreria& l, std::string backup,
                                         const std::vector<std::uint16_t>& piano) {
  const Ambiente& a = l.ambiente();
  Disco& disco = *a.disco;
  const std::int64_t adesso = secondi_adesso(a);
  const Percorso cartella = cartella_giornali(l);
  QL_TRY(disco.crea_cartelle(cartella));
  auto creato = crea_file(l, cartella, timbro_file(adesso));
  if (!creato.ok()) return fail(creato.error());
  auto [percorso, fd, numero] = std::move(*creato);
  Giornale g(a, std::move(percorso), std::move(backup), fd, piano.size());
  // Held by the open file until the run closes it or ends; blocking, since
  // a reader holds its shared lock only while it reads. Without it the run
  // still goes: only another copy could then take it for one cut short.
  (void)flock_senza_segnali(g.fd_, LOCK_EX);

  std::string intestazione(kIntestazioneGiornale);
  intestazione += "\ninstrument " + l.unita();
  intestazione += "\nstarted " + std::to_string(adesso);
  intestazione += "\norder " + std::to_string(numero);
  intestazione += "\nbackup " + g.backup_;
  intestazione += "\nplanned " + std::to_string(piano.size());
  intestazione += "\nslots";
  for (std::uint16_t s : piano) intestazione += " " + core::slot_text(s);
  intestazione += "\n";
  QL_TRY(disco.scrivi(g.fd_, intestazione));
  QL_TRY(disco.forza(g.fd_));
  // The new name itself must survive a crash, not only the lines inside.
  QL_TRY(disco.forza_cartella(cartella));
  return g;
}

RisultatoIo<void> annota_mandato(Giornale& g, std::uint16_t slot, const Impronta& impronta) {
  return g.annota(slot, EsitoSlot::Mandato,
                  "sent " + core::slot_text(slot) + " " + impronta_esadecimale(impronta));
}

RisultatoIo<void> annota_riuscito(Giornale& g, std::uint16_t slot,
                                  std::optional<std::uint32_t> contatore) {
  return g.annota(slot, EsitoSlot::Riuscito,
                  riga_tenuto(slot, contatore) + "ok " + core::slot_text(slot));
}

RisultatoIo<void> annota_saltato(Giornale& g, std::uint16_t slot,
                                 std::optional<std::uint32_t> contatore) {
  return g.annota(slot, EsitoSlot::Saltato,
                  riga_tenuto(slot, contatore) + "skip " + core::slot_text(slot));
}

RisultatoIo<void> annota_fallito(Giornale& g, std::uint16_t slot, std::string_view motivo) {
  // The device's text comes as it came over the wire: made text first, so
  // that the line can be vouched for.
  return g.annota(slot, EsitoSlot::Fallito,
                  "fail " + core::slot_text(slot) + " " + senza_a_capo(core::utf8_lossy(motivo)));
}

RisultatoIo<void> chiudi_giornale(Giornale g) {
  Disco& disco = *g.ambiente_->disco;
  // The closing line is left to join a broken piece before it: a run whose
  // last event did not reach the disk whole then reads as unfinished.
  const std::string riga =
      std::string(kFinito) + " " + std::to_string(secondi_adesso(*g.ambiente_)) + "\n";
  RisultatoIo<void> esito = disco.scrivi(g.fd_, riga);
  if (esito.ok()) esito = disco.forza(g.fd_);
  auto chiuso = disco.chiudi(g.fd_);
  g.fd_ = -1;
  if (!esito.ok()) return esito;
  return chiuso;
}

std::optional<GiornaleInterrotto> leggi_giornale(const Ambiente& a, const Percorso& p) {
  auto testo = testo_del_giornale(a, p);
  if (!testo) return std::nullopt;
  return leggi_giornale_testo(p, *testo);
}

std::optional<GiornaleInterrotto> leggi_giornale(const Percorso& p) {
  return leggi_giornale(Ambiente::sistema(), p);
}

std::optional<GiornaleInterrotto> leggi_giornale_testo(const Percorso& p, std::string_view testo) {
  auto g = leggi_giornale_intero(p, testo);
  if (!g || g->finito) return std::nullopt;
  return g;
}

std::optional<GiornaleLetto> leggi_giornale_intero(const Percorso& p, std::string_view testo) {
  GiornaleLetto g;
  g.percorso = p;
  g.numero = numero_dal_nome(p.stem().string()).value_or(0);
  std::vector<std::string_view> linee = core::split_lines(testo);
  // A last line without its line feed is a piece a crash left: the run
  // acts on a line only once it is on disk whole.
  if (!testo.empty() && testo.back() != '\n') linee.pop_back();
  // A file without even its first line is one whose run never began: its
  // opening failed before the header reached the disk.
  if (linee.empty() || linee[0] != kIntestazioneGiornale) return std::nullopt;
  for (std::size_t i = 1; i < linee.size(); ++i) {
    if (pezzo_monco(linee[i])) continue;
    const auto [chiave, valore] = core::cut_at_blank(linee[i]);
    std::set<std::uint16_t> nominati;
    slot_nominati(chiave, valore, nominati);
    g.nominati.insert(nominati.begin(), nominati.end());
    std::optional<Rifiuto> rifiuto;
    if (!utf8_valido(linee[i])) {
      rifiuto = Rifiuto{Difetto::NonTesto, {}};
    } else {
      rifiuto = leggi_riga(chiave, valore, g);
    }
    if (!rifiuto) continue;
    g.non_garantiti.insert(nominati.begin(), nominati.end());
    if (g.righe_scartate++ == 0) g.danno = testo_difetto(rifiuto->difetto, i + 1, rifiuto->campo);
  }
  // A slot a line that does not count names is confirmed by no other line.
  for (std::uint16_t s : g.non_garantiti) {
    g.riusciti.erase(s);
    g.saltati.erase(s);
    g.tenuti.erase(s);
  }
  return g;
}

std::vector<GiornaleInterrotto> giornali_interrotti(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  std::vector<GiornaleInterrotto> fuori;
  const Percorso cartella = cartella_giornali(l);
  for (const std::string& file : file_txt(*a.disco, cartella)) {
    const Percorso p = cartella / file;
    // A finished or closed journal stays so: read without its hold, as the
    // thousands of them are. One that reads unfinished is read again under
    // the hold, which tells a run cut short from one still going.
    auto testo = testo_del_giornale(a, p);
    if (!testo || !leggi_giornale_testo(p, *testo)) continue;
    const Lettura lettura(p);
    if (lettura.in_corso()) continue;
    auto g = leggi_giornale(a, p);
    if (g && del_unita(*g, l)) fuori.push_back(std::move(*g));
  }
  std::stable_sort(fuori.begin(), fuori.end(),
                   [](const GiornaleInterrotto& x, const GiornaleInterrotto& y) {
                     return prima_di(ordine_del_giornale(y), ordine_del_giornale(x));
                   });
  return fuori;
}

std::optional<GiornaleInterrotto> ultimo_interrotto(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  const Percorso cartella = cartella_giornali(l);
  const std::vector<VoceGiornale> voci = voci_in_ordine(l, nullptr);
  for (auto v = voci.rbegin(); v != voci.rend(); ++v) {
    const Percorso p = cartella / v->file;
    const Lettura lettura(p);
    // A write still running is neither cut short nor ended.
    if (lettura.in_corso()) continue;
    auto testo = testo_del_giornale(a, p);
    if (!testo) continue;
    auto g = leggi_giornale_intero(p, *testo);
    // Another instrument's record is neither this one's write cut short nor
    // the end of one.
    if (!g || !del_unita(*g, l)) continue;
    if (!g->finito) return g;
    // A run that had nothing to write read nothing in doubt either: it
    // leaves the one cut short before it standing.
    const bool vuoto = g->piano ? g->piano->empty() : g->pianificati == 0;
    if (!vuoto) return std::nullopt;
  }
  return std::nullopt;
}

RisultatoIo<void> chiudi_interrotto(const Libreria& l, std::string_view nome) {
  const Ambiente& a = l.ambiente();
  Disco& disco = *a.disco;
  const Percorso cartella = cartella_giornali(l);
  if (!nome_semplice(nome) || !core::has_extension(Percorso(nome), "txt")) {
    return fail(
        ErroreIo{EINVAL, "“" + std::string(nome) + "” is not a write record of this instrument"});
  }
  const Percorso p = cartella / std::string(nome);
  const std::string chi = "The record of that write (" + std::string(nome) + ")";
  if (disco.tipo(p) != Tipo::File) return fail(ErroreIo{ENOENT, chi + " is not there any more"});
  // The file was there a moment ago; one removed meanwhile comes back
  // empty, is answered below as not a journal and gets no line.
  auto fd = disco.apri(p, Apertura::Aggiungi);
  if (!fd.ok()) return fail(fd.error());
  // Held while it is checked and closed, so that no run of this journal
  // and no other closing comes between.
  RisultatoIo<void> esito;
  if (flock_senza_segnali(*fd, LOCK_EX | LOCK_NB) != 0) {
    esito = fail(errno == EWOULDBLOCK
                     ? ErroreIo{EBUSY, chi + " belongs to a write that is still running"}
                     : errore_io(errno));
  } else if (auto testo = disco.leggi(p, kMassimoGiornale); !testo.ok()) {
    esito = fail(testo.error());
  } else if (auto g = leggi_giornale_testo(p, *testo); !g || !del_unita(*g, l)) {
    esito = fail(ErroreIo{EINVAL, chi + " is not one of a write cut short"});
  } else {
    // A line the run left in pieces is ended first, as the run itself
    // would have, so that a cut slot number does not read as another.
    const bool monca = !testo->empty() && testo->back() != '\n';
    const std::string riga = (monca ? std::string(kChiudiMonca) : std::string()) +
                             std::string(kChiuso) + " " + std::to_string(secondi_adesso(a)) + "\n";
    esito = disco.scrivi(*fd, riga);
    if (esito.ok()) esito = disco.forza(*fd);
  }
  auto chiuso = disco.chiudi(*fd);
  if (!esito.ok()) return esito;
  return chiuso;
}

std::vector<GiornaleLetto> giornali_dal(const Libreria& l, const Ordine& dal) {
  const Ambiente& a = l.ambiente();
  std::vector<GiornaleLetto> letti;
  const Percorso cartella = cartella_giornali(l);
  for (const VoceGiornale& v : voci_in_ordine(l, &dal)) {
    const Percorso p = cartella / v.file;
    auto testo = testo_del_giornale(a, p);
    if (!testo) continue;
    if (auto g = leggi_giornale_intero(p, *testo)) letti.push_back(std::move(*g));
  }
  return letti;
}

std::map<std::uint16_t, Impronta> mandati_dal(const Libreria& l, const Ordine& dal) {
  const Ambiente& a = l.ambiente();
  std::map<std::uint16_t, Impronta> fuori;
  const Percorso cartella = cartella_giornali(l);
  for (const VoceGiornale& v : voci_in_ordine(l, &dal)) {
    auto testo = a.disco->leggi(cartella / v.file, kMassimoGiornale);
    if (!testo.ok()) continue;
    const std::vector<std::string_view> linee = core::split_lines(*testo);
    if (linee.empty() || linee[0] != kIntestazioneGiornale) continue;
    bool dell_unita = false;
    for (std::string_view riga : linee) {
      if (riga.starts_with("started ")) break;
      if (riga.starts_with("instrument ")) dell_unita = riga.substr(11) == l.unita();
    }
    if (!dell_unita) continue;
    for (std::string_view riga : linee) {
      if (!riga.starts_with("sent ") || !utf8_valido(riga)) continue;
      const auto [numero, impronta] = core::cut_at_blank(riga.substr(5));
      auto slot = slot_del_giornale(numero);
      auto chiave = leggi_impronta(impronta);
      if (slot && chiave) fuori.insert_or_assign(*slot, *chiave);
    }
  }
  return fuori;
}

Ordine ordine_del_giornale(const GiornaleLetto& g) {
  return Ordine{g.numero, g.iniziato, g.percorso.stem().string()};
}

}  // namespace ql::library
