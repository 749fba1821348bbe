#include "platform/https/https_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/https/loopback_https.h"

namespace ql::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::HttpsRoute;
using testing::LoopbackHttpsServer;

class HttpsClient : public ::testing::Test {
 protected:
  void SetUp() override { server_.trust(); }
  void TearDown() override { ql::testing::trust_test_ca(""); }

  HttpsRequest get(std::string_view path) {
    HttpsRequest r;
    r.url = server_.url(path);
    r.timeout = 20s;
    return r;
  }

  // Sends `request` to a route whose answer the server holds until the
  // client goes (hold_until_gone), for the client's time-out to end it.
  // On a busy machine connecting may take longer than a time-out short
  // enough to keep this test quick: a try whose answer was held for less
  // than half its time-out says nothing of where the time ran out (the
  // client may not have read what came before the hold), so it is made
  // again with a longer one.
  Result<HttpsResponse, HttpsError> send_held(HttpsRequest request) {
    for (auto timeout = std::chrono::milliseconds(400);; timeout *= 4) {
      const std::size_t before = server_.held().size();
      const std::size_t ended = server_.connections_ended();
      request.timeout = timeout;
      auto r = https_send(request);
      // The server counts the answer once it is done with the connection.
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (server_.connections_ended() == ended && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
      }
      const auto held = server_.held();
      if (held.size() > before && held.back() >= timeout / 2) return r;
      if (timeout >= 25s) {
        ADD_FAILURE() << "the answer was never held for half the time-out, the last "
                      << timeout.count() << " ms";
        return r;
      }
    }
  }

  LoopbackHttpsServer server_;
};

TEST_F(HttpsClient, FetchesTextWithStatusAndContentType) {
  HttpsRoute route;
  route.headers = {{"Content-Type", "application/json"}};
  route.body = R"({"firmware":[]})";
  server_.serve("/catalogue.json", route);
  auto r = https_send(get("/catalogue.json?x=1"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, "application/json");
  EXPECT_EQ(r->text(), R"({"firmware":[]})");
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/catalogue.json?x=1");
  EXPECT_FALSE(seen[0].header("user-agent").empty());
}

TEST_F(HttpsClient, BinaryBodyArrivesUnchanged) {
  HttpsRoute route;
  for (int i = 0; i < 3 * 256; ++i) route.body.push_back(static_cast<char>(i & 0xFF));
  server_.serve("/image.bin", route);
  auto r = https_send(get("/image.bin"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, route.body);
}

TEST_F(HttpsClient, TextReplacesMalformedSequencesAndFollowsTheCharset) {
  HttpsRoute bad;
  bad.body =
      "a\xff"
      "b\xc3";
  server_.serve("/bad", bad);
  HttpsRoute latin;
  latin.headers = {{"Content-Type", "text/plain; charset=ISO-8859-1"}};
  latin.body = "caf\xe9";
  server_.serve("/latin", latin);

  auto r = https_send(get("/bad"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->text(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(r->body, bad.body);
  auto l = https_send(get("/latin"));
  ASSERT_TRUE(l.ok()) << l.error().text();
  EXPECT_EQ(l->text(), "caf\xC3\xA9");
}

TEST_F(HttpsClient, ErrorStatusesAreAnswersNotFailures) {
  HttpsRoute gone;
  gone.status = 503;
  gone.body = "<html>busy</html>";
  server_.serve("/busy", gone);
  auto r = https_send(get("/busy"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "<html>busy</html>");
  auto missing = https_send(get("/nowhere"));
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_EQ(missing->status, 404);
}

TEST(StatusText, StandardPhrasesAndUnknownNumbers) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text) << status;
}

// Every download tells its failures in the same way, in its own words.
TEST(DownloadFailureText, OneWordingForEveryDownload) {
  const DownloadName list{"the list answered ",
                          "The list could not be reached: ", "the list is too long"};
  const DownloadName plain{"the download answered ", "It could not be downloaded: "};
  const struct {
    const DownloadName* name;
    bool in_body, too_large;
    int status;
    const char* expected;
  } cases[] = {
      {&list, false, false, 0, "The list could not be reached: why"},
      {&list, true, false, 200, "why"},
      {&list, true, false, 404, "the list answered 404 Not Found"},
      {&list, true, true, 200, "The list could not be reached: the list is too long (why)"},
      {&list, true, true, 503, "the list answered 503 Service Unavailable"},
      {&plain, true, true, 200, "It could not be downloaded: why"},
      {&plain, true, false, 299, "why"},
      {&plain, true, false, 300, "the download answered 300 Multiple Choices"},
      {&plain, true, false, 199, "the download answered 199 <unknown status code>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_failure_text(*c.name, c.in_body, c.too_large, c.status, "why"), c.expected);
  }
  EXPECT_EQ(refused_status_text(list, 500), "the list answered 500 Internal Server Error");
}

// A download cut half-way says what stopped, how much had arrived and that
// nothing was written; a refused status still wins, and a download that
// names nothing keeps the client's text.
TEST(DownloadFailureText, ACutDownloadIsSaidInTheUsersWords) {
  const DownloadName pack{"the download answered ",
                          "It could not be downloaded: ",
                          {},
                          "The download of Warm Pads 1.0"};
  const DownloadName plain{"the download answered ", "It could not be downloaded: "};
  const CutShort rotto{3828, 16588, false, std::chrono::milliseconds(180000)};
  const CutShort senza_lunghezza{1, -1, false, std::chrono::milliseconds(180000)};
  const CutShort scaduto{100, 16588, true, std::chrono::milliseconds(180000)};
  EXPECT_EQ(download_failure_text(pack, true, false, 200, "transfer closed", rotto),
            "The download of Warm Pads 1.0 stopped before it was complete: 3828 of 16588 bytes had "
            "arrived when the connection broke off. Nothing was written. Try again.");
  EXPECT_EQ(download_failure_text(pack, true, false, 200, "x", senza_lunghezza),
            "The download of Warm Pads 1.0 stopped before it was complete: 1 byte had arrived when "
            "the connection broke off. Nothing was written. Try again.");
  EXPECT_EQ(download_failure_text(pack, true, false, 200, "x", scaduto),
            "The download of Warm Pads 1.0 stopped before it was complete: 100 of 16588 bytes had "
            "arrived when its time ran out (180 seconds). Nothing was written. Try again.");
  EXPECT_EQ(download_failure_text(pack, true, false, 404, "x", rotto),
            "the download answered 404 Not Found");
  EXPECT_EQ(download_failure_text(plain, true, false, 200, "transfer closed", rotto),
            "transfer closed");
}

TEST_F(HttpsClient, FollowsRedirectsToHttps) {
  HttpsRoute target;
  target.body = "here";
  server_.serve("/final", target);
  server_.serve("/moved", testing::redirect_to(server_.url("/final"), 301));
  server_.serve("/relative", testing::redirect_to("/moved"));
  auto r = https_send(get("/relative"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "here");
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(HttpsClient, RefusesARedirectToPlainHttp) {
  server_.serve("/downgrade",
                testing::redirect_to("http://127.0.0.1:" + std::to_string(server_.port()) + "/x"));
  auto r = https_send(get("/downgrade"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kNotHttps);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpsClient, StopsAfterAFewRedirects) {
  server_.serve("/loop", testing::redirect_to("/loop"));
  auto r = https_send(get("/loop"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kTooManyRedirects);
  EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(kMaxRedirects) + 1);
}

TEST_F(HttpsClient, ARequestMayFollowNoRedirectAtAll) {
  server_.serve("/moved", testing::redirect_to("/final"));
  auto req = get("/moved");
  req.follow_redirects = false;
  auto r = https_send(req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpsClient, OnlyHttpsAddressesAreFetched) {
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(server_.port()) + "/x", std::string(""),
        std::string("ftp://example.invalid/x"), std::string("127.0.0.1/x")}) {
    HttpsRequest req;
    req.url = url;
    auto r = https_send(req);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().kind, HttpsError::Kind::kNotHttps) << url;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpsClient, AServerOutsideTheTrustedAuthoritiesIsRefused) {
  LoopbackHttpsServer stranger;  // its own authority, never trusted
  HttpsRequest req;
  req.url = stranger.url("/x");
  auto r = https_send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kCertificate) << r.error().text();
  EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(HttpsClient, ACertificateForAnotherNameIsRefused) {
  // Signed by an authority the client trusts, but not for this address.
  LoopbackHttpsServer elsewhere("updates.narv.example");
  elsewhere.trust();
  HttpsRequest req;
  req.url = elsewhere.url("/x");
  auto r = https_send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kCertificate) << r.error().text();
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HttpsClient, TheTimeOutCoversTheBody) {
  HttpsRoute slow;
  slow.body = std::string(1000, 'x');
  slow.stall_after = 10;
  slow.stall = 120s;
  slow.hold_until_gone = true;
  server_.serve("/slow", slow);
  auto r = send_held(get("/slow"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kTimedOut) << r.error().text();
  // The answer had begun: the time ran out in its body.
  EXPECT_EQ(r.error().status, 200);
}

// A failure once an answer's head has arrived is its body's, and keeps the
// answer's status; before that, there is no answer and no status.
TEST_F(HttpsClient, AFailedExchangeKeepsTheStatusOnlyOnceTheAnswerHadBegun) {
  HttpsRoute cut;
  cut.body = std::string(1000, 'x');
  cut.stall_after = 100;
  cut.cut = true;
  server_.serve("/cut", cut);
  HttpsRoute cut_missing = cut;
  cut_missing.status = 404;
  cut_missing.reason = "Not Found";
  server_.serve("/cut-missing", cut_missing);
  HttpsRoute head_slow;
  head_slow.body = "late";
  head_slow.stall_in_head = true;
  head_slow.stall = 120s;
  head_slow.hold_until_gone = true;
  server_.serve("/head-slow", head_slow);
  server_.serve("/moved-away", testing::redirect_to("https://127.0.0.1:1/gone"));

  using K = HttpsError::Kind;
  const struct {
    const char* path;
    K kind;
    int status;
    std::string text;  // empty: curl's own words, not checked
  } cases[] = {
      {"/cut", K::kFailed, 200, "transfer closed with 900 bytes remaining to read"},
      {"/cut-missing", K::kFailed, 404, "transfer closed with 900 bytes remaining to read"},
      {"/head-slow", K::kTimedOut, 0, ""},
      {"/moved-away", K::kFailed, 0, ""},
  };
  for (const auto& c : cases) {
    // Only the answer held in its head waits for the time-out; the others
    // end by themselves, within the default one.
    auto r = c.kind == K::kTimedOut ? send_held(get(c.path)) : https_send(get(c.path));
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path << ": " << r.error().text();
    EXPECT_EQ(r.error().status, c.status) << c.path << ": " << r.error().text();
    EXPECT_EQ(r.error().in_body(), c.status != 0) << c.path;
    // A body cut short after its head counts what had arrived, of the
    // length the head announced.
    EXPECT_EQ(r.error().cut, c.status != 0) << c.path;
    if (r.error().cut) {
      EXPECT_EQ(r.error().received, 100u) << c.path;
      EXPECT_EQ(r.error().expected, 1000) << c.path;
    }
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text(), c.text) << c.path;
    }
  }
}

// A head that breaks off after its status line is a failed answer under
// that status, not an empty body; an answer whose status line is not
// HTTP's is a failed exchange, not a redirect away from https.
TEST_F(HttpsClient, AHeadCutShortOrAMalformedStatusLineIsAFailureOfItsOwn) {
  HttpsRoute cut_head;
  cut_head.body = "never sent";
  cut_head.cut_in_head = true;
  server_.serve("/cut-head", cut_head);
  HttpsRoute cut_missing = cut_head;
  cut_missing.status = 404;
  cut_missing.reason = "Not Found";
  server_.serve("/cut-head-missing", cut_missing);
  const char* odd_lines[] = {"HTTX/1.1 200 OK", "200 OK", "HTTP/1.1 2x0 OK", "<html>"};
  for (std::size_t i = 0; i < std::size(odd_lines); ++i) {
    HttpsRoute odd;
    odd.body = "whatever";
    odd.status_line = odd_lines[i];
    server_.serve("/odd/" + std::to_string(i), odd);
  }
  // Followed to an https address whose answer is not HTTP: not a redirect
  // away from https.
  server_.serve("/hop", testing::redirect_to("/odd/0"));

  const std::string broke = "the answer broke off before its headers were complete";
  const std::string malformed =
      "the server's answer is not a valid HTTP answer (its status line is malformed)";
  const struct {
    std::string path;
    int status;
    std::string text;
  } cases[] = {
      {"/cut-head", 200, broke}, {"/cut-head-missing", 404, broke}, {"/odd/0", 0, malformed},
      {"/odd/1", 0, malformed},  {"/odd/2", 0, malformed},          {"/odd/3", 0, malformed},
      {"/hop", 0, malformed},
  };
  for (const auto& c : cases) {
    auto r = https_send(get(c.path));
    ASSERT_FALSE(r.ok()) << c.path << ": " << r->status << ", " << r->body.size() << " bytes";
    EXPECT_EQ(r.error().kind, HttpsError::Kind::kFailed) << c.path;
    EXPECT_EQ(r.error().status, c.status) << c.path;
    EXPECT_EQ(r.error().text(), c.text) << c.path;
  }
}

TEST_F(HttpsClient, StopsOnceTheBodyPassesItsLimit) {
  HttpsRoute announced;
  announced.body = std::string(200000, 'x');
  server_.serve("/announced", announced);
  HttpsRoute unannounced = announced;
  unannounced.omit_length = true;
  server_.serve("/unannounced", unannounced);

  for (const char* path : {"/announced", "/unannounced"}) {
    auto req = get(path);
    req.body_limit = 100;
    auto r = https_send(req);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().kind, HttpsError::Kind::kTooLarge) << path << ": " << r.error().text();
    // A plain description the caller names the download in, and the status
    // that had arrived.
    EXPECT_EQ(r.error().text(), "the answer is longer than the 100 bytes allowed") << path;
    EXPECT_EQ(r.error().status, 200) << path;
  }
  auto exact = get("/unannounced");
  exact.body_limit = 200000;
  auto r = https_send(exact);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body.size(), 200000u);
}

TEST_F(HttpsClient, PostsJsonWithExtraHeaders) {
  HttpsRoute answer;
  answer.status = 201;
  answer.body = R"({"ok":true})";
  server_.serve("/upload", answer);
  HttpsRequest req;
  req.method = HttpsRequest::Method::kPost;
  req.url = server_.url("/upload");
  req.headers = {{"X-API-Key", "k-123"}, {"X-Sender-Class", "desk"}};
  req.json_body = R"({"curve":")" + std::string(5000, 'a') + R"("})";
  auto r = https_send(req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 201);
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, req.json_body);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("x-api-key"), "k-123");
  EXPECT_EQ(seen[0].header("X-Sender-Class"), "desk");
  EXPECT_EQ(seen[0].header("expect"), "");
}

TEST_F(HttpsClient, NoServerListeningIsAFailureWithText) {
  std::string url;
  {
    LoopbackHttpsServer gone;
    url = gone.url("/x");
  }
  HttpsRequest req;
  req.url = url;
  auto r = https_send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HttpsError::Kind::kFailed);
  EXPECT_FALSE(r.error().text().empty());
  EXPECT_EQ(r.error().status, 0);
}

}  // namespace
}  // namespace ql::platform
