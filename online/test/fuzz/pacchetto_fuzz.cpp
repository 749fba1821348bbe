// The update package unpacker over arbitrary bytes. It only ever runs on a
// package whose signature was proven, but it must still refuse anything
// that would write outside its folder and never crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <zlib.h>

#include "online/pacchetto.h"
#include "testing/supporto/cartella_temporanea.h"

namespace {

namespace fs = std::filesystem;

// The target folder sits three levels down in a folder of its own, so a
// name that climbs out of it lands where this can see it. Nothing may be
// there but the target's ancestors and what lies inside the target, and no
// link anywhere.
void niente_fuori(const fs::path& radice, const fs::path& fuori) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(radice, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const bool antenato = p == fuori.parent_path() || p == fuori.parent_path().parent_path();
    const auto [fine, _] = std::mismatch(fuori.begin(), fuori.end(), p.begin(), p.end());
    const bool dentro = fine == fuori.end();
    if ((!antenato && !dentro) || it->is_symlink()) {
      std::fprintf(stderr, "written outside the package's folder: %s\n", p.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ql::prova::CartellaTemporanea radice("ql-fuzz");
  // The fuzzer's bytes are the tar archive; compressing them here lets it
  // reach the tar reader instead of stopping at gzip's checks.
  uLongf n = compressBound(static_cast<uLong>(size)) + 32;
  std::string gz(n, '\0');
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  deflate(&z, Z_FINISH);
  gz.resize(z.total_out);
  deflateEnd(&z);
  const fs::path fuori = radice.percorso() / "a" / "b" / "fuori";
  std::error_code ec;
  fs::create_directories(fuori.parent_path(), ec);
  (void)ql::online::scompatta_pacchetto(gz, fuori);
  niente_fuori(radice.percorso(), fuori);
  fs::remove_all(fuori, ec);
  return 0;
}
