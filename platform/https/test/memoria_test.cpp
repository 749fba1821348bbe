// The HTTPS client when the memory for a growing body is refused. This
// program replaces the global operator new so that, on the test's own
// thread, any request from a given size up fails with std::bad_alloc, as a
// process under a memory limit sees it. curl calls the body callback from
// its C frames, which no exception may cross.
#include <cstdlib>
#include <new>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/https/https_client.h"
#include "testing/https/loopback_https.h"

namespace {

// 0: nothing is refused.
thread_local std::size_t rifiuta_da = 0;

}  // namespace

// These are the allocation functions of the whole program, so free pairs
// with the malloc above; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (rifiuta_da != 0 && n >= rifiuta_da) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace ql::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

TEST(HttpsMemory, ABodyThatCannotBeHeldStopsTheTransferWithAPlainSentence) {
  testing::LoopbackHttpsServer server;
  server.trust();
  testing::HttpsRoute big;
  big.body = std::string(8u << 20, 'x');
  server.serve("/big", big);
  server.serve("/small", testing::answer(200, "fits"));

  HttpsRequest request;
  request.url = server.url("/big");
  request.timeout = 60s;
  rifiuta_da = 1u << 20;
  auto r = https_send(request);
  rifiuta_da = 0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kFailed);
  EXPECT_EQ(r.error().status, 200);
  EXPECT_THAT(r.error().text(),
              StartsWith("the download stopped: there is not enough memory to hold it ("));
  EXPECT_THAT(r.error().text(),
              ::testing::EndsWith(" bytes had arrived). Close other programs and try again."));

  // The client is whole afterwards: the next exchange works.
  request.url = server.url("/small");
  auto next = https_send(request);
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_EQ(next->body, "fits");
  testing::trust_test_ca("");
}

}  // namespace
}  // namespace ql::platform
