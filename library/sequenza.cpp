#include "library/sequenza.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "core/text.h"
#include "library/fotografie.h"
#include "library/giornali.h"
#include "library/scrivi_atomico.h"
#include "library/tempo.h"

namespace ql::library {
namespace {

// The "sequence" file holds one decimal number and a line feed.
constexpr std::uint64_t kMassimoSequenza = 64;
constexpr std::size_t kCifre = 8;

// An exclusive hold on the unit folder for as long as a number is taken.
// On the folder, not on the "sequence" file, which is replaced whole on
// every number so that a crash never leaves it half written.
class Presa {
 public:
  explicit Presa(const Percorso& cartella)
      : fd_(::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) {
      errore_ = errno;
      return;
    }
    int r;
    do {
      r = ::flock(fd_, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) errore_ = errno;
  }
  ~Presa() {
    if (fd_ >= 0) ::close(fd_);  // drops the hold
  }
  Presa(const Presa&) = delete;
  Presa& operator=(const Presa&) = delete;

  int errore() const { return errore_; }

 private:
  int fd_;
  int errore_ = 0;
};

// The highest number a snapshot (finished or interrupted) or a journal of
// the unit holds: journals by their names, snapshots by their manifests.
std::uint64_t piu_alto_presente(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  std::uint64_t piu_alto = 0;
  if (auto voci = a.disco->elenca(cartella_giornali(l)); voci.ok()) {
    for (const VoceCartella& v : *voci) {
      if (auto n = numero_dal_nome(Percorso(v.nome).stem().string())) {
        piu_alto = std::max(piu_alto, *n);
      }
    }
  }
  for (const Percorso& cartella : {cartella_fotografie(l), cartella_interrotte(l)}) {
    auto voci = a.disco->elenca(cartella);
    if (!voci.ok()) continue;
    for (const VoceCartella& v : *voci) {
      if (v.tipo == Tipo::Cartella) continue;
      auto testo = a.disco->leggi(cartella / v.nome, kMassimoManifesto);
      if (!testo.ok()) continue;
      if (auto n = numero_nel_manifesto(*testo)) piu_alto = std::max(piu_alto, *n);
    }
  }
  return piu_alto;
}

}  // namespace

bool prima_di(const Ordine& a, const Ordine& b) {
  if ((a.numero == 0) != (b.numero == 0)) return a.numero == 0;
  if (a.numero != 0) {
    return std::make_tuple(a.numero, a.nome.size(), std::string_view(a.nome)) <
           std::make_tuple(b.numero, b.nome.size(), std::string_view(b.nome));
  }
  return std::make_tuple(a.secondi, a.nome.size(), std::string_view(a.nome)) <
         std::make_tuple(b.secondi, b.nome.size(), std::string_view(b.nome));
}

bool giornale_dopo(const Ordine& giornale, const Ordine& fotografia) {
  if (giornale.numero != 0) return fotografia.numero == 0 || giornale.numero > fotografia.numero;
  if (fotografia.numero != 0) return false;
  return giornale.secondi >= fotografia.secondi;
}

RisultatoIo<std::uint64_t> prossimo_numero(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  const Percorso unita = percorso_unita(l);
  QL_TRY(a.disco->crea_cartelle(unita));
  const Presa presa(unita);
  if (presa.errore() != 0) return fail(errore_io(presa.errore()));
  const Percorso file = unita / std::string(kFileSequenza);
  std::optional<std::uint64_t> ultimo;
  if (auto testo = a.disco->leggi(file, kMassimoSequenza); testo.ok()) {
    ultimo = core::parse_u64(core::trim_blanks(*testo));
  }
  // A missing or damaged file: the records themselves say how far the
  // sequence went.
  const std::uint64_t n = (ultimo ? *ultimo : piu_alto_presente(l)) + 1;
  QL_TRY(scrivi_atomico(a, file, std::to_string(n) + "\n"));
  return n;
}

std::uint64_t numero_attuale(const Libreria& l) {
  const Ambiente& a = l.ambiente();
  const Percorso file = percorso_unita(l) / std::string(kFileSequenza);
  // Replaced whole on every number: read without the hold.
  if (auto testo = a.disco->leggi(file, kMassimoSequenza); testo.ok()) {
    if (auto n = core::parse_u64(core::trim_blanks(*testo))) return *n;
  }
  return piu_alto_presente(l);
}

std::string nome_con_numero(std::uint64_t numero, std::string_view timbro) {
  std::string cifre = std::to_string(numero);
  if (cifre.size() < kCifre) cifre.insert(0, kCifre - cifre.size(), '0');
  return cifre + "_" + std::string(timbro);
}

std::optional<std::uint64_t> numero_dal_nome(std::string_view nome) {
  const std::size_t trattino = nome.find('_');
  if (trattino == std::string_view::npos || trattino < kCifre) return std::nullopt;
  const std::string_view cifre = nome.substr(0, trattino);
  if (!std::all_of(cifre.begin(), cifre.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (!secondi_da_timbro(nome.substr(trattino + 1))) return std::nullopt;
  auto n = core::parse_u64(cifre);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

}  // namespace ql::library
