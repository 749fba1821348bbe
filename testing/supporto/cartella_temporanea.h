// A private folder under the system's temporary folder for one test,
// removed with everything in it (read-only entries included) when the
// object goes. Aborts when the folder cannot be made: no test can run then.
#pragma once

#include <filesystem>
#include <string_view>

namespace ql::prova {

class CartellaTemporanea {
 public:
  CartellaTemporanea() : CartellaTemporanea("ql-prova") {}
  // The folder's name starts with `prefisso`, so that one left behind by a
  // killed test says whose it is.
  explicit CartellaTemporanea(std::string_view prefisso);
  ~CartellaTemporanea();
  CartellaTemporanea(const CartellaTemporanea&) = delete;
  CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  std::filesystem::path percorso_;
};

}  // namespace ql::prova
