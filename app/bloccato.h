// Bloccato<T>: one value behind its own mutex. The only way to reach the
// value is blocca(), which returns a guard holding the lock for as long as
// the guard lives: lock, read or change, release. Any thread may call it.
#pragma once

#include <mutex>
#include <utility>

namespace ql::app {

template <class T>
class Bloccato {
 public:
  class Guardia {
   public:
    T& operator*() const { return *valore_; }
    T* operator->() const { return valore_; }

   private:
    friend class Bloccato;
    Guardia(std::mutex& m, T* v) : lock_(m), valore_(v) {}
    std::unique_lock<std::mutex> lock_;
    T* valore_;
  };

  Bloccato() = default;
  template <class... A>
  explicit Bloccato(std::in_place_t, A&&... a) : valore_(std::forward<A>(a)...) {}
  Bloccato(const Bloccato&) = delete;
  Bloccato& operator=(const Bloccato&) = delete;

  [[nodiscard]] Guardia blocca() { return Guardia(mutex_, &valore_); }

 private:
  std::mutex mutex_;
  T valore_{};
};

}  // namespace ql::app
