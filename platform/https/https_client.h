// One HTTPS exchange per call: the client that the online features use to
// reach the maker's servers.
//
// Each call builds its own connection and drops it at the end; nothing is
// shared, cached or retried between calls, so any thread may call at any
// time. Only https addresses are fetched, certificates and host names are
// checked against the system's trust store (platform/https/fiducia.h), and
// redirects are followed only to https addresses, at most kMaxRedirects hops
// (none when the request says so).
// The time-out covers the whole exchange: connecting, the request, the
// status line, headers and the whole body.
//
// A failure to exchange (no connection, time-out, certificate refused, an
// address that is not https, a body past the request's limit) is an
// HttpsError whose text describes it plainly, for the caller to put in its
// own sentence that names the download; any answer with a status, 404 or
// 500 included, is an HttpsResponse.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace ql::platform {

inline constexpr int kMaxRedirects = 5;

struct HttpsRequest {
  enum class Method { kGet, kPost };
  Method method = Method::kGet;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string json_body;                                     // POST only; sent as application/json
  std::chrono::milliseconds timeout{30000};
  // The exchange stops with kTooLarge as soon as the body passes this many bytes.
  std::optional<std::size_t> body_limit;
  bool follow_redirects = true;
};

struct HttpsResponse {
  int status = 0;
  std::string content_type;  // as the server sent it; empty when it sent none
  std::string body;          // the bytes, unchanged

  // The body as UTF-8 text, decoded by the charset of content_type (UTF-8
  // when it names none), every malformed sequence becoming U+FFFD.
  std::string text() const;
};

struct HttpsError {
  enum class Kind {
    kNotHttps,     // the address, or a redirect's target, is not https
    kTimedOut,     // the whole exchange took longer than the time-out
    kCertificate,  // the server's certificate or the TLS handshake was refused
    kTooManyRedirects,
    kTooLarge,  // the body passed the request's body_limit
    kFailed,    // no connection, a malformed address, a broken transfer
  };
  Kind kind;
  std::string message;
  // The answer's status when it had arrived before the failure (a body cut
  // at its limit); 0 when none had.
  int status = 0;

  std::string text() const { return message; }
};

Result<HttpsResponse, HttpsError> https_send(const HttpsRequest& request);

// The standard reason phrase of a status ("Not Found" for 404), or
// "<unknown status code>" for a number that has none.
std::string_view reason_phrase(int status);

// The status number, a blank and its reason phrase: "404 Not Found".
std::string status_text(int status);

}  // namespace ql::platform
