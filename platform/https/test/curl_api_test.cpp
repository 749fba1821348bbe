// Built without the test support, which links libcurl: here, as in the
// program, libcurl is in the process only once a connection has asked for it.
#include "platform/https/curl_api.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/https/https_client.h"

namespace ql::platform {
namespace {

using ::testing::HasSubstr;

// Checks that libcurl enters the process only when a connection needs it, and that a library which
// cannot serve is reported by name. A probe of the loaded libraries brackets the https_send calls.
// The first two tests therefore need a process where libcurl is not loaded yet.
bool libcurl_nel_processo() {
  // RTLD_NOLOAD yields a handle only if the library is already resident, so asking does not load
  // it; a handle found adds a reference, which dlclose gives back.
  void* h = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// A loopback port nothing listens on: bound, then let go.
int porta_chiusa() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port in `a` is still 0, so bind picks a free one and getsockname writes it back.
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ADD_FAILURE() << "no loopback port";
  }
  close(s);
  return ntohs(a.sin_port);
}

TEST(CurlApi, LoadedByTheFirstConnectionAndItsFailureIsCurls) {
  ASSERT_FALSE(libcurl_nel_processo());
  HttpsRequest r;
  r.url = "https://127.0.0.1:" + std::to_string(porta_chiusa()) + "/";
  r.timeout = std::chrono::seconds(20);
  auto risposta = https_send(r);
  ASSERT_FALSE(risposta.ok());
  EXPECT_EQ(risposta.error().kind, HttpsError::Kind::kFailed);
  // Without its first letter, the word matches both "Connect" and "connect".
  EXPECT_THAT(risposta.error().message, HasSubstr("onnect"));
  EXPECT_TRUE(libcurl_nel_processo());
}

TEST(CurlApi, AnAddressThatIsNotHttpsLoadsNothing) {
  HttpsRequest r;
  r.url = "http://127.0.0.1/";
  ASSERT_FALSE(https_send(r).ok());
  EXPECT_FALSE(libcurl_nel_processo());
}

TEST(CurlApi, ALibraryThatCannotServeIsNamed) {
  struct Caso {
    const char* libreria;
    const char* perche;
  };
  // The first name cannot be opened at all; libm opens but has none of curl's functions, so the
  // missing ones are listed.
  for (const Caso& c : {Caso{"libquiverel-assente.so.0", "could not be loaded"},
                        Caso{"libm.so.6", "lacks curl_global_init, curl_easy_init"}}) {
    SCOPED_TRACE(c.libreria);
    auto a = curl_api::carica(c.libreria);
    ASSERT_FALSE(a.ok());
    EXPECT_THAT(a.error(), HasSubstr("the HTTPS client could not start: "));
    EXPECT_THAT(a.error(), HasSubstr(c.libreria));
    EXPECT_THAT(a.error(), HasSubstr(c.perche));
  }
  auto vera = curl_api::carica("libcurl.so.4");
  ASSERT_TRUE(vera.ok()) << vera.error();
  CURL* h = vera->easy_init();
  ASSERT_NE(h, nullptr);
  vera->easy_cleanup(h);
}

}  // namespace
}  // namespace ql::platform
