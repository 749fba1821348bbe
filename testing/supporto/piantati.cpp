/*
 * Plants obstacles at a name and describes a folder as a map from entry name to text. Two maps
 * from fotografa(), one taken before the code under test runs and one after, compare equal when
 * nothing it records has changed.
 */
#include "testing/supporto/piantati.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace ql::prova {

namespace fs = std::filesystem;

const std::vector<Piantato>& piantati() {
  // The lambdas capture nothing, which lets them convert to the plain function pointer in
  // Piantato.
  static const std::vector<Piantato> tutti = {
      {"a link to a file",
       [](const fs::path& nome, const fs::path& fuori) {
         fs::create_directories(fuori.parent_path());
         // The unnamed stream closes at the end of this statement, so the bytes are in the file
         // before the link is made.
         std::ofstream(fuori, std::ios::binary) << kByteAltrui;
         fs::create_symlink(fuori, nome);
       }},
      {"a link leading nowhere",
       [](const fs::path& nome, const fs::path& fuori) { fs::create_symlink(fuori, nome); }},
      {"a named pipe nobody reads",
       [](const fs::path& nome, const fs::path&) {
         if (::mkfifo(nome.c_str(), 0600) != 0) {
           std::cerr << "cannot make the fifo " << nome << "\n";
           std::abort();
         }
       }},
      {"a folder",
       [](const fs::path& nome, const fs::path&) { fs::create_directories(nome / "inside"); }},
  };
  return tutti;
}

std::map<std::string, std::string> fotografa(const fs::path& cartella) {
  std::map<std::string, std::string> stato;
  std::error_code ec;
  for (auto it = fs::directory_iterator(cartella, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::path q = it->path();
    // Looks at the entry itself. fs::status would follow a link and describe its target instead.
    const auto s = fs::symlink_status(q);
    std::string v;
    if (fs::is_symlink(s)) {
      v = "link to " + fs::read_symlink(q).string();
    } else if (fs::is_fifo(s)) {
      // Named without being opened, as opening a pipe nobody writes to would block here.
      v = "named pipe";
    } else if (fs::is_directory(s)) {
      v = "folder:";
      for (const auto& d : fs::directory_iterator(q)) v += " " + d.path().filename().string();
    } else {
      std::ifstream f(q, std::ios::binary);
      v = "file: " + std::string(std::istreambuf_iterator<char>(f), {});
    }
    stato[q.filename().string()] = v;
  }
  return stato;
}

}  // namespace ql::prova
