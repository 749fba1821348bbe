// Test support for the package unpacker: a .tar.gz written by hand, for
// entries that tar itself would not make (links, devices, climbing names,
// pax records of any content). Not for production code.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace ql::online::prova {

class Tar {
 public:
  void voce(const std::string& nome, char tipo, const std::string& dati = "",
            unsigned modo = 0644) {
    std::string h(512, '\0');
    h.replace(0, std::min<std::size_t>(nome.size(), 100), nome.substr(0, 100));
    std::snprintf(&h[100], 8, "%07o", modo);
    std::snprintf(&h[108], 8, "%07o", 0u);
    std::snprintf(&h[116], 8, "%07o", 0u);
    std::snprintf(&h[124], 12, "%011o", static_cast<unsigned>(dati.size()));
    std::snprintf(&h[136], 12, "%011o", 0u);
    h[156] = tipo;
    std::memcpy(&h[257],
                "ustar\0"
                "00",
                8);
    somma(h);
    out_ += h + dati + std::string((512 - dati.size() % 512) % 512, '\0');
  }
  // One pax record: its length counts itself.
  static std::string pax(const std::string& chiave, const std::string& valore) {
    const std::string corpo = " " + chiave + "=" + valore + "\n";
    std::size_t n = corpo.size() + 1;
    while (std::to_string(n).size() + corpo.size() != n) ++n;
    return std::to_string(n) + corpo;
  }
  // The entries without the two zero blocks that end an archive.
  const std::string& senza_fine() const { return out_; }
  // Writes the checksum of a header changed by hand.
  static void somma(std::string& h) {
    std::memset(&h[148], ' ', 8);
    unsigned s = 0;
    for (std::size_t i = 0; i < 512; ++i) s += static_cast<unsigned char>(h[i]);
    std::snprintf(&h[148], 8, "%06o", s);
  }
  // The whole archive, gzipped.
  std::string gz() const {
    std::string tar = out_ + std::string(1024, '\0');
    uLongf n = compressBound(static_cast<uLong>(tar.size())) + 64;
    std::string out(n, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  std::string out_;
};

}  // namespace ql::online::prova
