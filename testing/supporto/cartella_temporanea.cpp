#include "testing/supporto/cartella_temporanea.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace ql::prova {

CartellaTemporanea::CartellaTemporanea(std::string_view prefisso) {
  std::string modello =
      (std::filesystem::temp_directory_path() / (std::string(prefisso) + "-XXXXXX")).string();
  if (::mkdtemp(modello.data()) == nullptr) std::abort();
  percorso_ = modello;
}

CartellaTemporanea::~CartellaTemporanea() {
  // A test may have taken the owner's rights away to provoke a failure.
  std::error_code ec;
  std::filesystem::permissions(percorso_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(percorso_, ec);
}

}  // namespace ql::prova
