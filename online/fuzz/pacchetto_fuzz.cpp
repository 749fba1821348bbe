// The update package unpacker over arbitrary bytes. It only ever runs on a
// package whose signature was proven, but it must still refuse anything
// that would write outside its folder and never crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <zlib.h>

#include "online/pacchetto.h"
#include "testing/supporto/cartella_temporanea.h"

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
  const std::filesystem::path fuori = radice.percorso() / "fuori";
  (void)ql::online::scompatta_pacchetto(gz, fuori);
  std::error_code ec;
  std::filesystem::remove_all(fuori, ec);
  return 0;
}
