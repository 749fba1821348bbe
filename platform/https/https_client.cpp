#include "platform/https/https_client.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <memory>

#include "core/utf8.h"
#include "platform/https/curl_api.h"
#include "platform/https/fiducia.h"

namespace ql::platform {
namespace {

constexpr const char* kUserAgent = "Quiverel Librarian";
constexpr const char* kMalformedAnswer =
    "the server's answer is not a valid HTTP answer (its status line is malformed)";

struct StatusPhrase {
  int status;
  std::string_view phrase;
};

constexpr StatusPhrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_https(std::string_view url) { return lower(url.substr(0, 8)) == "https://"; }

// The charset parameter of a Content-Type value, lower-cased, "" when absent.
std::string charset_of(std::string_view content_type) {
  const std::string ct = lower(content_type);
  const auto at = ct.find("charset=");
  if (at == std::string::npos) return "";
  std::string value = ct.substr(at + 8);
  value = value.substr(0, value.find(';'));
  value.erase(std::remove_if(value.begin(), value.end(),
                             [](char c) { return c == '"' || c == '\'' || c == ' '; }),
              value.end());
  return value;
}

struct Transfer {
  std::string body;
  std::optional<std::size_t> limit;
  bool over_limit = false;
  // The body could not be held: the memory for it was refused.
  bool out_of_memory = false;
  // The status line being read, until its head ends.
  int status_line = 0;
  // Heads of answers that ended (interim 1xx heads not counted), and the
  // status of the last: once an answer's head is whole, a failure can only
  // be its body's.
  long heads = 0;
  int head_status = 0;
};

// The status of "HTTP/1.1 200 OK" or "HTTP/2 200"; 0 for any other line.
int status_of(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
  int status = 0;
  for (std::size_t i = blank + 1; i < blank + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// Counts the heads as their lines arrive: a status line opens one, the
// blank line closes it. Trailer lines after a chunked body come without a
// status line and are not a head.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (const int status = status_of(line); status != 0) {
    t->status_line = status;
  } else if ((line == "\r\n" || line == "\n") && t->status_line != 0) {
    if (t->status_line >= 200) {
      ++t->heads;
      t->head_status = t->status_line;
    }
    t->status_line = 0;
  }
  return n;
}

// The status of the answer whose body was arriving when the exchange
// failed; 0 when no answer's head had ended, or the last one that had was
// a redirect followed (the failure then came on the way to the next). A
// length announced past the limit is refused while the head is read: that
// answer has its status line.
int answer_status(const curl_api::Api& k, CURL* c, const Transfer& t, CURLcode code) {
  long redirects = 0;
  k.easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
  if (t.heads > redirects) return t.head_status;
  return code == CURLE_FILESIZE_EXCEEDED ? t.status_line : 0;
}

// curl calls this from its C frames, which no exception may cross: a
// growing body that cannot be held stops the transfer like one past its
// limit.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->limit && t->body.size() + n > *t->limit) {
    t->over_limit = true;
    return 0;  // curl ends the transfer with a write error
  }
  try {
    t->body.append(data, n);
  } catch (...) {
    t->out_of_memory = true;
    return 0;
  }
  return n;
}

struct CurlFree {
  const curl_api::Api* k;
  void operator()(CURL* c) const { k->easy_cleanup(c); }
  void operator()(curl_slist* l) const { k->slist_free_all(l); }
};

HttpsError error_of(const curl_api::Api& k, CURLcode code, const char* detail, const Transfer& t,
                    const HttpsRequest& request, int status, bool left_https) {
  using K = HttpsError::Kind;
  std::string text = detail[0] != '\0' ? detail : k.easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {K::kTimedOut,
              "no complete answer within " + std::to_string(request.timeout.count()) + " ms (" +
                  text + ")",
              status};
    case CURLE_TOO_MANY_REDIRECTS:
      return {K::kTooManyRedirects, "more than " + std::to_string(kMaxRedirects) + " redirects"};
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The address asked was https; only a redirect can have led elsewhere.
      // Otherwise curl refused an answer without an HTTP status line.
      if (left_https) return {K::kNotHttps, "redirected to an address that is not https"};
      return {K::kFailed, kMalformedAnswer};
    case CURLE_WEIRD_SERVER_REPLY: return {K::kFailed, kMalformedAnswer};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return {K::kCertificate, "secure connection refused: " + text};
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      if (t.out_of_memory) {
        return {K::kFailed,
                "the download stopped: there is not enough memory to hold it (" +
                    std::to_string(t.body.size()) +
                    " bytes had arrived). Close other programs and try again.",
                status};
      }
      if (t.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        // The answer had begun: its status stays known to the caller.
        return {K::kTooLarge,
                "the answer is longer than the " + std::to_string(*request.body_limit) +
                    " bytes allowed",
                status};
      }
      break;
    default: break;
  }
  return {K::kFailed, text, status};
}

}  // namespace

std::string HttpsResponse::text() const {
  const std::string cs = charset_of(content_type);
  if (cs == "iso-8859-1" || cs == "latin1") {
    std::string out;
    for (unsigned char c : body) core::append_utf8(out, c);
    return out;
  }
  return core::utf8_lossy(std::string_view(body));
}

Result<HttpsResponse, HttpsError> https_send(const HttpsRequest& request) {
  if (!is_https(request.url)) {
    return fail(HttpsError{HttpsError::Kind::kNotHttps, "only https addresses are fetched"});
  }
  const auto& caricata = curl_api::libcurl();
  if (!caricata.ok()) return fail(HttpsError{HttpsError::Kind::kFailed, caricata.error()});
  const curl_api::Api& k = *caricata;
  std::unique_ptr<CURL, CurlFree> curl(k.easy_init(), CurlFree{&k});
  if (!curl) return fail(HttpsError{HttpsError::Kind::kFailed, "the HTTPS client could not start"});
  CURL* c = curl.get();

  char detail[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  transfer.limit = request.body_limit;

  k.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  k.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  k.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  k.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  k.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  k.easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  k.easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  k.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  k.easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  k.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  k.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  k.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  k.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to CONNECT is not the server's.
  k.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.body_limit) {
    k.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_limit));
  }

  https_fiducia::imposta_fiducia(c);

  curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    raw_headers = k.slist_append(raw_headers, (name + ": " + value).c_str());
  }
  if (request.method == HttpsRequest::Method::kPost) {
    raw_headers = k.slist_append(raw_headers, "Content-Type: application/json");
    // Without this curl waits for a "100 Continue" before sending a larger body.
    raw_headers = k.slist_append(raw_headers, "Expect:");
    k.easy_setopt(c, CURLOPT_POST, 1L);
    k.easy_setopt(c, CURLOPT_POSTFIELDS, request.json_body.data());
    k.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                  static_cast<curl_off_t>(request.json_body.size()));
  }
  std::unique_ptr<curl_slist, CurlFree> header_list(raw_headers, CurlFree{&k});
  if (raw_headers) k.easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);

  const CURLcode code = k.easy_perform(c);
  if (code != CURLE_OK) {
    char* effective = nullptr;
    k.easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    const bool left_https = effective != nullptr && !is_https(effective);
    HttpsError e = error_of(k, code, detail, transfer, request, answer_status(k, c, transfer, code),
                            left_https);
    if (e.in_body() && !transfer.out_of_memory &&
        (e.kind == HttpsError::Kind::kFailed || e.kind == HttpsError::Kind::kTimedOut)) {
      e.cut = true;
      e.received = transfer.body.size();
      curl_off_t announced = -1;
      if (k.easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK)
        e.expected = announced;
    }
    return fail(std::move(e));
  }
  // A connection closed after a status line but before the head's end is
  // not an empty answer: what followed never came.
  if (transfer.status_line != 0) {
    return fail(HttpsError{HttpsError::Kind::kFailed,
                           "the answer broke off before its headers were complete",
                           transfer.status_line});
  }
  long status = 0;
  k.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

  HttpsResponse response;
  response.status = static_cast<int>(status);
  char* content_type = nullptr;
  k.easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) response.content_type = content_type;
  response.body = std::move(transfer.body);
  return response;
}

std::string_view reason_phrase(int status) {
  for (const auto& p : kPhrases) {
    if (p.status == status) return p.phrase;
  }
  return "<unknown status code>";
}

std::string status_text(int status) {
  return std::to_string(status) + " " + std::string(reason_phrase(status));
}

bool status_succeeded(int status) { return static_cast<std::uint16_t>(status - 200) < 100; }

std::string refused_status_text(const DownloadName& name, int status) {
  return std::string(name.refused) + status_text(status);
}

std::string cut_short_text(std::string_view stopped, const CutShort& cut) {
  std::string text =
      std::string(stopped) + " stopped before it was complete: " + std::to_string(cut.received);
  if (cut.expected >= 0) text += " of " + std::to_string(cut.expected);
  text += cut.received == 1 ? " byte had arrived" : " bytes had arrived";
  if (cut.timed_out) {
    text += " when its time ran out (" + std::to_string((cut.timeout.count() + 999) / 1000) +
            " seconds)";
  } else {
    text += " when the connection broke off";
  }
  return text + ". Nothing was written. Try again.";
}

std::string download_failure_text(const DownloadName& name, bool in_body, bool too_large,
                                  int status, std::string_view client_text,
                                  const std::optional<CutShort>& cut) {
  if (in_body && !status_succeeded(status)) return refused_status_text(name, status);
  if (cut && !name.stopped.empty()) return cut_short_text(name.stopped, *cut);
  if (too_large) {
    std::string text(name.not_arrived);
    if (name.too_long.empty()) return text + std::string(client_text);
    return text + std::string(name.too_long) + " (" + std::string(client_text) + ")";
  }
  if (in_body) return std::string(client_text);
  return std::string(name.not_arrived) + std::string(client_text);
}

std::string download_failure_text(const DownloadName& name, const HttpsError& error,
                                  std::chrono::milliseconds timeout) {
  std::optional<CutShort> cut;
  if (error.cut) {
    cut = CutShort{error.received, error.expected, error.kind == HttpsError::Kind::kTimedOut,
                   timeout};
  }
  return download_failure_text(name, error.in_body(), error.kind == HttpsError::Kind::kTooLarge,
                               error.status, error.text(), cut);
}

}  // namespace ql::platform
