/*
 * Lists the folder once and moves out the names that pass both tests; a folder that cannot be
 * listed gives an empty list.
 */
#include "library/file_txt.h"

#include <utility>

#include "core/program.h"

namespace ql::library {

std::vector<std::string> file_txt(Disco& disco, const Percorso& cartella) {
  std::vector<std::string> fuori;
  auto voci = disco.elenca(cartella);
  if (!voci.ok()) return fuori;
  for (VoceCartella& v : *voci) {
    if (v.tipo != Tipo::Cartella && core::name_has_extension(v.nome, "txt")) {
      fuori.push_back(std::move(v.nome));
    }
  }
  return fuori;
}

}  // namespace ql::library
