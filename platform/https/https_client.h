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
// address that is not https, a body past the request's limit or cut short)
// is an HttpsError whose text describes it plainly, for the caller to put
// in its own sentence that names the download; any answer with a status,
// 404 or 500 included, is an HttpsResponse. A failure after an answer's
// status line and headers had all arrived is one of its body, and the error
// keeps that status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // The answer's status when its status line and headers had arrived
  // before the failure (a body cut short, past its limit or out of time);
  // 0 when they had not.
  int status = 0;

  // The body broke off, or its time ran out, after it had begun: not past
  // its limit, not refused for memory. `received` bytes of it had arrived,
  // of `expected` (the length the answer announced; -1 when it named none).
  bool cut = false;
  std::uint64_t received = 0;
  std::int64_t expected = -1;

  std::string text() const { return message; }
  // The answer had begun and its body failed.
  bool in_body() const { return status != 0; }
};

Result<HttpsResponse, HttpsError> https_send(const HttpsRequest& request);

// The words that name one download in the texts of its failure, each the
// start of a sentence: before a refused status ("the pack list answered "),
// before the client's text when no answer came ("The pack list could not
// be reached: "), for a body past its limit, what the download calls that
// ("the list is too long"; empty: the client's text alone says it), and,
// for a body cut short under a good status, what stopped ("The download of
// Warm Pads 1.0"; empty: the client's text alone says it).
struct DownloadName {
  std::string_view refused;
  std::string_view not_arrived;
  std::string_view too_long = {};
  std::string_view stopped = {};
};

// A download's body cut short, in the user's words: what stopped, how much
// had arrived (of how much, when the answer said), why, and that nothing
// was written.
struct CutShort {
  std::uint64_t received = 0;
  std::int64_t expected = -1;
  bool timed_out = false;
  std::chrono::milliseconds timeout{0};
};
std::string cut_short_text(std::string_view stopped, const CutShort& cut);

// The one text of a download's failure. A refused status wins over what
// went wrong in its body (an error page longer than the download is still
// an error page); a body past its limit is told in the download's words,
// with the client's figures in brackets; a body cut short is told as
// cut_short_text says, where the download names what stopped; any other
// failure of a body that had begun is the client's text alone; a failure
// before any answer is `not_arrived` and the client's text.
std::string download_failure_text(const DownloadName& name, bool in_body, bool too_large,
                                  int status, std::string_view client_text,
                                  const std::optional<CutShort>& cut = std::nullopt);
std::string download_failure_text(const DownloadName& name, const HttpsError& error,
                                  std::chrono::milliseconds timeout);
// The text of an answer whose status is not a success: `refused` and the
// status as status_text writes it.
std::string refused_status_text(const DownloadName& name, int status);
// Status minus 200, as an unsigned 16-bit number, below 100.
bool status_succeeded(int status);

// The standard reason phrase of a status ("Not Found" for 404), or
// "<unknown status code>" for a number that has none.
std::string_view reason_phrase(int status);

// The status number, a blank and its reason phrase: "404 Not Found".
std::string status_text(int status);

}  // namespace ql::platform
