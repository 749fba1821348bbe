// The page files compiled into the program: a table of Brotli-compressed
// files under their served paths ("/index.html", "/fonts/x.woff2"), and
// the lookup the shell's page protocol uses. The table is generated at build
// time (cmake/Risorse.cmake); its data is constant, so any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ql::platform::shell {

struct Asset {
  const char* percorso;      // served path, starting with "/"
  const std::uint8_t* dati;  // Brotli-compressed bytes
  std::size_t dimensione;
};

struct TabellaAsset {
  const Asset* voci = nullptr;
  std::size_t quante = 0;
};

// The entry for `percorso`, else for the path followed by ".html", else by
// "/index.html", else "/index.html" itself; nullptr when none of these is
// in the table.
const Asset* cerca_asset(const TabellaAsset& tabella, std::string_view percorso);

// The entry's bytes unpacked; an error text when the stored bytes are not
// valid Brotli data (a build fault, never expected at run time).
Result<std::string, std::string> scompatta(const Asset& asset);

// The media type the page protocol answers for a served path.
std::string_view tipo_mime(std::string_view percorso);

}  // namespace ql::platform::shell
