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
// Taking the lease never waits. It is given back when its Tenuta goes,
// whatever ended the run. Any thread; the lock is held only to look at or
// change the holder's name.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

namespace ql::app {

class UsoStrumento {
 public:
  // A held lease; gives it back when destroyed. A moved-from Tenuta holds
  // nothing.
  class Tenuta {
   public:
    Tenuta(Tenuta&& altra) noexcept;
    Tenuta& operator=(Tenuta&& altra) noexcept;
    Tenuta(const Tenuta&) = delete;
    Tenuta& operator=(const Tenuta&) = delete;
    ~Tenuta();

   private:
    friend class UsoStrumento;
    explicit Tenuta(UsoStrumento* uso) : uso_(uso) {}
    void rilascia();
    UsoStrumento* uso_;
  };

  UsoStrumento() = default;
  UsoStrumento(const UsoStrumento&) = delete;
  UsoStrumento& operator=(const UsoStrumento&) = delete;

  // The lease for `operazione`; fails, with the name of the operation that
  // holds it, when it is taken.
  Result<Tenuta, std::string> prendi(std::string operazione);

  // The operation holding the lease; none when it is free.
  std::optional<std::string> titolare() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> titolare_;
};

}  // namespace ql::app
