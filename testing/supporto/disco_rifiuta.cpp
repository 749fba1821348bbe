/*
 * Wraps a Disco and refuses operations by kind and path. Every call but listing and path look-ups
 * is put to scelta_ through rifiuta(), which counts the refusals; what passes goes on to sotto_.
 * Calls that carry only a descriptor get their path from aperti_, filled by apri() and emptied by
 * chiudi(), so a file must be opened through this object to be matched by its path. mutex_ guards
 * that map and the counter, and is not held while scelta_ or sotto_ runs.
 */
#include "testing/supporto/disco_rifiuta.h"

#include <cerrno>
#include <string>

namespace ql::library {

DiscoRifiuta::DiscoRifiuta(Disco& sotto, Scelta rifiuta, int codice)
    : sotto_(sotto), scelta_(std::move(rifiuta)), codice_(codice) {}

std::uint64_t DiscoRifiuta::rifiutate() const {
  std::lock_guard lock(mutex_);
  return rifiutate_;
}

bool DiscoRifiuta::rifiuta(Operazione o, const Percorso& p) {
  // Asked before the lock is taken, so a choice may itself call rifiutate() without a deadlock. It
  // may also run on several threads at once, so any state it keeps needs its own guard.
  if (!scelta_(o, p)) return false;
  std::lock_guard lock(mutex_);
  ++rifiutate_;
  return true;
}

bool DiscoRifiuta::rifiuta_descrittore(Operazione o, int fd) {
  // Copied out under the lock, since another thread's chiudi() may erase the entry right after. An
  // unknown descriptor leaves the path empty and the choice is still asked; one made by
  // rifiuta_su() then matches only if its fragment is empty too.
  Percorso p;
  {
    std::lock_guard lock(mutex_);
    if (auto it = aperti_.find(fd); it != aperti_.end()) p = it->second;
  }
  return rifiuta(o, p);
}

RisultatoIo<int> DiscoRifiuta::apri(const Percorso& p, Apertura modo) {
  if (rifiuta(Operazione::Apri, p)) return fail(errore_io(codice_));
  auto fd = sotto_.apri(p, modo);
  if (fd.ok()) {
    std::lock_guard lock(mutex_);
    // Assigned, not inserted: the system reuses descriptor numbers, and an entry left under the
    // same number must give way to the new path.
    aperti_[*fd] = p;
  }
  return fd;
}

RisultatoIo<void> DiscoRifiuta::scrivi(int fd, std::string_view byte) {
  if (!rifiuta_descrittore(Operazione::Scrivi, fd)) return sotto_.scrivi(fd, byte);
  (void)sotto_.scrivi(fd, byte.substr(0, byte.size() / 2));
  return fail(errore_io(codice_));
}

RisultatoIo<void> DiscoRifiuta::forza(int fd) {
  if (rifiuta_descrittore(Operazione::Forza, fd)) return fail(errore_io(codice_));
  return sotto_.forza(fd);
}

RisultatoIo<void> DiscoRifiuta::chiudi(int fd) {
  // The order matters. The path is looked up before its entry goes, or the choice would see an
  // empty one. The entry goes before the real close, because once the number is free another
  // thread may open a file under it, and a late erase would drop that file's path.
  const bool rifiutata = rifiuta_descrittore(Operazione::Chiudi, fd);
  {
    std::lock_guard lock(mutex_);
    aperti_.erase(fd);
  }
  auto chiusa = sotto_.chiudi(fd);
  if (rifiutata) return fail(errore_io(codice_));
  return chiusa;
}

RisultatoIo<void> DiscoRifiuta::rinomina(const Percorso& da, const Percorso& a) {
  if (rifiuta(Operazione::Rinomina, a)) return fail(errore_io(codice_));
  return sotto_.rinomina(da, a);
}

RisultatoIo<void> DiscoRifiuta::rinomina_se_libero(const Percorso& da, const Percorso& a) {
  // Shares its kind with rinomina(), so a choice cannot refuse one and let the other pass on the
  // same target.
  if (rifiuta(Operazione::Rinomina, a)) return fail(errore_io(codice_));
  return sotto_.rinomina_se_libero(da, a);
}

RisultatoIo<void> DiscoRifiuta::crea_cartelle(const Percorso& p, std::vector<Percorso>* fatte) {
  if (rifiuta(Operazione::CreaCartelle, p)) return fail(errore_io(codice_));
  return sotto_.crea_cartelle(p, fatte);
}

RisultatoIo<void> DiscoRifiuta::rimuovi_cartella_vuota(const Percorso& p) {
  if (rifiuta(Operazione::RimuoviCartella, p)) return fail(errore_io(codice_));
  return sotto_.rimuovi_cartella_vuota(p);
}

// A removal the walk would make is refused by the path of its file.
std::size_t DiscoRifiuta::rimuovi_nell_albero(
    const Percorso& cartella, const std::function<bool(const FileTrovato&)>& scegli) {
  return sotto_.rimuovi_nell_albero(cartella, [&](const FileTrovato& f) {
    // A file that scegli turns down is never put to the choice, so it does not add to rifiutate().
    return scegli(f) && !rifiuta(Operazione::RimuoviFile, f.percorso);
  });
}

RisultatoIo<void> DiscoRifiuta::rimuovi_file(const Percorso& p) {
  if (rifiuta(Operazione::RimuoviFile, p)) return fail(errore_io(codice_));
  return sotto_.rimuovi_file(p);
}

RisultatoIo<void> DiscoRifiuta::rimuovi_tutto(const Percorso& p) {
  if (rifiuta(Operazione::RimuoviTutto, p)) return fail(errore_io(codice_));
  return sotto_.rimuovi_tutto(p);
}

RisultatoIo<void> DiscoRifiuta::forza_cartella(const Percorso& p) {
  if (rifiuta(Operazione::ForzaCartella, p)) return fail(errore_io(codice_));
  return sotto_.forza_cartella(p);
}

RisultatoIo<void> DiscoRifiuta::scambia(const Percorso& a, const Percorso& b) {
  if (rifiuta(Operazione::Scambia, b)) return fail(errore_io(codice_));
  return sotto_.scambia(a, b);
}

RisultatoIo<void> DiscoRifiuta::permessi(int fd, unsigned modo) {
  if (rifiuta_descrittore(Operazione::Permessi, fd)) return fail(errore_io(codice_));
  return sotto_.permessi(fd, modo);
}

RisultatoIo<std::string> DiscoRifiuta::leggi(const Percorso& p, std::uint64_t massimo) {
  if (rifiuta(Operazione::Leggi, p)) return fail(errore_io(codice_));
  return sotto_.leggi(p, massimo);
}

RisultatoIo<std::string> DiscoRifiuta::leggi_file(const Percorso& p, std::uint64_t massimo) {
  if (rifiuta(Operazione::Leggi, p)) return fail(errore_io(codice_));
  return sotto_.leggi_file(p, massimo);
}

RisultatoIo<std::vector<VoceCartella>> DiscoRifiuta::elenca(const Percorso& p) {
  return sotto_.elenca(p);
}

Tipo DiscoRifiuta::tipo(const Percorso& p) { return sotto_.tipo(p); }

std::optional<std::int64_t> DiscoRifiuta::modificato(const Percorso& p) {
  return sotto_.modificato(p);
}

DiscoRifiuta::Scelta rifiuta_su(Operazione o, std::string frammento) {
  // The closure owns its fragment and can outlive the caller's string. Only the last part of the
  // path is searched, case and all: "setlists" matches "b/setlists.txt" but not "setlists/b.txt".
  return [o, frammento = std::move(frammento)](Operazione fatta, const Percorso& p) {
    return fatta == o && p.filename().string().find(frammento) != std::string::npos;
  };
}

}  // namespace ql::library
