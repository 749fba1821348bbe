/*
 * Wraps a Disco and turns chosen operations into failures or the sudden death of the process. A
 * call that changes the disk takes the next number from the shared counter contate_ and puts it to
 * al_passo_; on a false answer it goes on to sotto_ unchanged. guasto() does this for all of them
 * but scrivi(), which counts for itself because half its bytes must reach the disk before the
 * fault. Reads and look-ups take no number, so adding one to the code under test does not shift
 * the steps.
 */
#include "testing/supporto/disco_guasto.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace ql::library {

// Only a reference to `sotto` is kept, so that disk must outlive this one. al_passo_ is called
// without a lock: with several threads on the disk it may run in two of them at once.
DiscoGuasto::DiscoGuasto(Disco& sotto, std::function<bool(std::uint64_t)> al_passo, Guasto modo,
                         int codice)
    : sotto_(sotto), al_passo_(std::move(al_passo)), modo_(modo), codice_(codice) {}

bool DiscoGuasto::guasto() {
  // The increment is atomic and answers the new value, so no two threads get the same number. With
  // an al_passo of `n == 3`, two operations pass and the third goes wrong.
  const std::uint64_t n = ++contate_;
  if (!al_passo_(n)) return false;
  // SIGKILL cannot be caught, so no destructor or exit handler runs and nothing still buffered in
  // the process is flushed.
  if (modo_ == Guasto::Uccidi) ::kill(::getpid(), SIGKILL);
  return true;
}

RisultatoIo<int> DiscoGuasto::apri(const Percorso& p, Apertura modo) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.apri(p, modo);
}

RisultatoIo<void> DiscoGuasto::scrivi(int fd, std::string_view byte) {
  // guasto() would kill the process before the half was written, hence the separate count. Half is
  // rounded down: 5 bytes leave 2, and 1 byte leaves none.
  const std::uint64_t n = ++contate_;
  if (!al_passo_(n)) return sotto_.scrivi(fd, byte);
  (void)sotto_.scrivi(fd, byte.substr(0, byte.size() / 2));
  if (modo_ == Guasto::Uccidi) ::kill(::getpid(), SIGKILL);
  return fail(errore_io(codice_));
}

RisultatoIo<void> DiscoGuasto::forza(int fd) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.forza(fd);
}

RisultatoIo<void> DiscoGuasto::chiudi(int fd) {
  if (guasto()) {
    // The descriptor is released all the same, as a failed close does.
    (void)sotto_.chiudi(fd);
    return fail(errore_io(codice_));
  }
  return sotto_.chiudi(fd);
}

RisultatoIo<void> DiscoGuasto::rinomina(const Percorso& da, const Percorso& a) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.rinomina(da, a);
}

RisultatoIo<void> DiscoGuasto::scambia(const Percorso& a, const Percorso& b) {
  if (guasto()) return fail(errore_io(EIO));
  return sotto_.scambia(a, b);
}

RisultatoIo<void> DiscoGuasto::rinomina_se_libero(const Percorso& da, const Percorso& a) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.rinomina_se_libero(da, a);
}

RisultatoIo<void> DiscoGuasto::permessi(int fd, unsigned modo) {
  if (guasto()) return fail(errore_io(EIO));
  return sotto_.permessi(fd, modo);
}

RisultatoIo<void> DiscoGuasto::crea_cartelle(const Percorso& p, std::vector<Percorso>* fatte) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.crea_cartelle(p, fatte);
}

RisultatoIo<void> DiscoGuasto::rimuovi_cartella_vuota(const Percorso& p) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.rimuovi_cartella_vuota(p);
}

// Each removal the walk would make counts as one operation; a failed one
// leaves its file.
std::size_t DiscoGuasto::rimuovi_nell_albero(
    const Percorso& cartella, const std::function<bool(const FileTrovato&)>& scegli) {
  // scegli is asked first, so a file it turns down takes no number and cannot use up the step a
  // test aims at.
  return sotto_.rimuovi_nell_albero(cartella,
                                    [&](const FileTrovato& f) { return scegli(f) && !guasto(); });
}

RisultatoIo<void> DiscoGuasto::rimuovi_file(const Percorso& p) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.rimuovi_file(p);
}

RisultatoIo<void> DiscoGuasto::rimuovi_tutto(const Percorso& p) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.rimuovi_tutto(p);
}

RisultatoIo<void> DiscoGuasto::forza_cartella(const Percorso& p) {
  if (guasto()) return fail(errore_io(codice_));
  return sotto_.forza_cartella(p);
}

RisultatoIo<std::string> DiscoGuasto::leggi(const Percorso& p, std::uint64_t massimo) {
  return sotto_.leggi(p, massimo);
}

RisultatoIo<std::string> DiscoGuasto::leggi_file(const Percorso& p, std::uint64_t massimo) {
  return sotto_.leggi_file(p, massimo);
}

RisultatoIo<std::vector<VoceCartella>> DiscoGuasto::elenca(const Percorso& p) {
  return sotto_.elenca(p);
}

Tipo DiscoGuasto::tipo(const Percorso& p) { return sotto_.tipo(p); }

std::optional<std::int64_t> DiscoGuasto::modificato(const Percorso& p) {
  return sotto_.modificato(p);
}

}  // namespace ql::library
