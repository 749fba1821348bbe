#include "main/programma.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/base/os_error.h"

namespace ql::main {
namespace {

std::vector<std::uint8_t> comprimi(const std::string& s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

TEST(Contesto, NeedsAnIndexPageThatUnpacks) {
  auto html = comprimi("<!doctype html>");
  auto js = comprimi("1");
  const std::uint8_t rotti[] = {0xff, 0xfe};
  using platform::shell::Asset;
  const Asset completa[] = {{"/app.js", js.data(), js.size()},
                            {"/index.html", html.data(), html.size()}};
  const Asset senza_indice[] = {{"/app.js", js.data(), js.size()}};
  const Asset guasta[] = {{"/app.js", rotti, sizeof rotti},
                          {"/index.html", html.data(), html.size()}};
  auto ok = contesto_applicazione({completa, 2});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->configurazione.versione, "1.0.0");
  auto a = contesto_applicazione({senza_indice, 1});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "the compiled-in page has no index.html");
  auto b = contesto_applicazione({guasta, 2});
  ASSERT_FALSE(b.ok());
  EXPECT_NE(b.error().find("/app.js"), std::string::npos);
}

// A restart that cannot start the program comes back with the system's
// text, and this process goes on.
TEST(Riavvio, AProgramThatCannotStartIsTheSystemsText) {
  auto r = riavvia_programma("/nonexistent/quiverel-librarian", {"quiverel-librarian"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), platform::os_error_text(ENOENT));
}

}  // namespace
}  // namespace ql::main
