/*
 * Checks path lookup in a table of Brotli-compressed assets, their unpacking and the media type
 * chosen from a path's extension. The fixture compresses small texts at run time and builds the
 * table over those buffers, so lookup results can be unpacked and compared with the original text.
 * Tests outside the fixture cover the empty table, damaged streams and media types.
 */
#include "platform/shell/asset.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <vector>

namespace ql::platform::shell {
namespace {

std::vector<std::uint8_t> comprimi(const std::string& s) {
  // The buffer starts at the encoder's worst-case size; n goes in as that capacity and comes back
  // as the bytes written, to which the vector is then cut.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &n,
                                    out.data()));
  out.resize(n);
  return out;
}

class TabellaProva : public ::testing::Test {
 protected:
  TabellaProva()
      : indice_(comprimi("<!doctype html>home")),
        app_(comprimi(std::string(100000, 'x'))),
        guida_(comprimi("guide")),
        sotto_(comprimi("sub index")),
        voci_{{"/app.js", app_.data(), app_.size()},
              {"/guida.html", guida_.data(), guida_.size()},
              {"/index.html", indice_.data(), indice_.size()},
              {"/sotto/index.html", sotto_.data(), sotto_.size()}} {}
  TabellaAsset tabella() const { return {voci_, 4}; }
  // Declared before voci_ because members are initialised in declaration order and voci_ keeps raw
  // pointers into these buffers.
  std::vector<std::uint8_t> indice_, app_, guida_, sotto_;
  Asset voci_[4];
};

TEST_F(TabellaProva, LookupFallbacks) {
  struct Caso {
    const char* chiesto;
    const char* servito;
  };
  // An exact match comes first, then the path with ".html", then its "/index.html"; whatever still
  // matches nothing, a wrong-case name included, gets the root page.
  const Caso casi[] = {
      {"/app.js", "/app.js"},
      {"app.js", "/app.js"},
      {"/guida", "/guida.html"},
      {"/sotto", "/sotto/index.html"},
      {"/sotto/", "/sotto/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/nessuno.css", "/index.html"},
      {"/../etc/passwd", "/index.html"},
      {"/APP.JS", "/index.html"},
  };
  for (const auto& c : casi) {
    const Asset* a = cerca_asset(tabella(), c.chiesto);
    ASSERT_NE(a, nullptr) << c.chiesto;
    EXPECT_STREQ(a->percorso, c.servito) << c.chiesto;
  }
}

TEST_F(TabellaProva, UnpacksWholeFiles) {
  auto a = scompatta(*cerca_asset(tabella(), "/app.js"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, std::string(100000, 'x'));
  EXPECT_EQ(*scompatta(*cerca_asset(tabella(), "/")), "<!doctype html>home");
}

TEST(Asset, EmptyTableFindsNothing) { EXPECT_EQ(cerca_asset(TabellaAsset{}, "/"), nullptr); }

TEST(Asset, DamagedDataIsAnError) {
  const std::uint8_t rotti[] = {0xff, 0xff, 0xff, 0x01};
  Asset a{"/x.js", rotti, sizeof rotti};
  auto r = scompatta(a);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("/x.js"), std::string::npos);
  auto buono = comprimi("abc");
  // Dropping just the last byte must already fail: a stream that stops early is an error, not a
  // shorter file.
  Asset tronco{"/y.js", buono.data(), buono.size() - 1};
  EXPECT_FALSE(scompatta(tronco).ok());
}

TEST(Asset, MediaTypes) {
  EXPECT_EQ(tipo_mime("/index.html"), "text/html");
  EXPECT_EQ(tipo_mime("/app.js"), "text/javascript");
  EXPECT_EQ(tipo_mime("/app.css"), "text/css");
  EXPECT_EQ(tipo_mime("/fonts/Archivo-variabile.woff2"), "font/woff2");
  EXPECT_EQ(tipo_mime("/fonts/DSEG-LICENSE.txt"), "text/plain");
  EXPECT_EQ(tipo_mime("/x"), "application/octet-stream");
}

}  // namespace
}  // namespace ql::platform::shell
