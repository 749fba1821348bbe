// A named pipe nobody writes to, for proving that a reader never waits on
// one, and a bounded wait for the code under test, so that a reader that
// does wait fails its test instead of holding the run for ever.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace ql::prova {

// mkfifo at the path (the parent folders made first). A reader that opens
// it and waits for a writer waits until sblocca() opens and closes the
// writing end, which hands that reader an empty read.
class FifoMuta {
 public:
  explicit FifoMuta(std::filesystem::path p);
  FifoMuta(const FifoMuta&) = delete;
  FifoMuta& operator=(const FifoMuta&) = delete;

  const std::filesystem::path& percorso() const { return p_; }
  void sblocca() const;

 private:
  std::filesystem::path p_;
};

// The reading end of a named pipe, opened on demand and held until
// chiudi() or the end: a writer that waits on the pipe for a reader then
// goes on, and its writes are not answered with SIGPIPE while it is held.
class LettoreTubo {
 public:
  LettoreTubo() = default;
  LettoreTubo(const LettoreTubo&) = delete;
  LettoreTubo& operator=(const LettoreTubo&) = delete;
  ~LettoreTubo() { chiudi(); }

  // Opens the reading end of `p` unless it is open already; no pipe there
  // is no harm.
  void apri(const std::filesystem::path& p);
  void chiudi();

 private:
  int fd_ = -1;
};

// Runs `f` on a thread of its own. When it has not answered within
// `limite`, `sblocca` is called until it does, and the answer is none.
template <class F>
auto entro(std::chrono::milliseconds limite, F f, const std::function<void()>& sblocca)
    -> std::optional<decltype(f())> {
  auto futuro = std::async(std::launch::async, std::move(f));
  if (futuro.wait_for(limite) == std::future_status::ready) return futuro.get();
  while (futuro.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) sblocca();
  (void)futuro.get();
  return std::nullopt;
}

}  // namespace ql::prova
