// Scrivania: the two things the program asks of the desktop — open an
// address with the default handler, and show a file or folder in the file
// manager. Nothing goes through a shell command line.
//
// scrivania_di_sistema() uses GIO: the default handler through
// g_app_info_launch_default_for_uri, the file manager through the D-Bus
// interface org.freedesktop.FileManager1 (ShowItems), falling back to
// opening the containing folder with the default handler. Tests inject
// their own Scrivania so that nothing is launched. Main thread.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace ql::platform {

class Scrivania {
 public:
  virtual ~Scrivania() = default;
  // The error is the desktop's own description of why nothing opened, or,
  // when no program is set up for that kind of address, words saying so.
  virtual Result<void, std::string> apri_indirizzo(const std::string& indirizzo) = 0;
  virtual Result<void, std::string> mostra_elemento(const std::filesystem::path& percorso) = 0;
};

Scrivania& scrivania_di_sistema();

}  // namespace ql::platform
