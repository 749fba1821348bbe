#include "library/file_txt.h"

#include <utility>

#include "core/program.h"

namespace ql::library {

std::vector<Percorso> file_txt(Disco& disco, const Percorso& cartella) {
  std::vector<Percorso> fuori;
  auto voci = disco.elenca(cartella);
  if (!voci.ok()) return fuori;
  for (const VoceCartella& v : *voci) {
    Percorso p = cartella / v.nome;
    if (v.tipo != Tipo::Cartella && core::has_extension(p, "txt")) fuori.push_back(std::move(p));
  }
  return fuori;
}

}  // namespace ql::library
