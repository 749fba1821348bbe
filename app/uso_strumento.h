// UsoStrumento: who has the instrument right now.
//
// The instrument has one serial port, and either the engine's own link or
// TRIVO talks on it. Every command that talks to the instrument holds this
// lease for its whole run, under the command's name, so two of them never
// meet on the port: a second one is refused before it does anything
// (app/smistatore.h takes the lease for the commands the table marks). An
// update installation holds it too, so nothing starts on the port while the
// program replaces itself.
//
// A run may go on after its command has answered (a TRIVO verb the
// watchdog gave up on): the command then hands a share of its lease to
// that run (condividi), and the lease goes back only when the command's
// Tenuta and every share are gone. Such a run is never waited for, so it
// may end after the window has closed and the UsoStrumento is gone: every
// Tenuta co-owns the lease's record, which lives until the last of them.
//
// Taking the lease never waits. Any thread; the lock is held only to look
// at or change the holder's name and the number of shares.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace ql::app {

class UsoStrumento {
  struct Registro;

 public:
  // A held lease, or a share of one; gives its part back when destroyed.
  // A moved-from Tenuta holds nothing.
  class Tenuta {
   public:
    Tenuta(Tenuta&& altra) noexcept;
    Tenuta& operator=(Tenuta&& altra) noexcept;
    Tenuta(const Tenuta&) = delete;
    Tenuta& operator=(const Tenuta&) = delete;
    ~Tenuta();

   private:
    friend class UsoStrumento;
    explicit Tenuta(std::shared_ptr<Registro> registro) : registro_(std::move(registro)) {}
    void rilascia();
    std::shared_ptr<Registro> registro_;
  };

  UsoStrumento() = default;
  UsoStrumento(const UsoStrumento&) = delete;
  UsoStrumento& operator=(const UsoStrumento&) = delete;

  // The lease for `operazione`; fails, with the name of the operation that
  // holds it, when it is taken.
  Result<Tenuta, std::string> prendi(std::string operazione);

  // A share of the lease held right now, for work that outlives the
  // command holding it; none when the lease is free. Only a run that holds
  // the lease may ask, so the share is always its own.
  std::optional<Tenuta> condividi();

  // The operation holding the lease; none when it is free.
  std::optional<std::string> titolare() const;

 private:
  struct Registro {
    std::mutex mutex;
    std::optional<std::string> titolare;
    std::size_t quote = 0;  // the Tenuta objects holding it: the command's and its shares
  };
  std::shared_ptr<Registro> registro_ = std::make_shared<Registro>();
};

}  // namespace ql::app
