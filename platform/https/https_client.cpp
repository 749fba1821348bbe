#include "platform/https/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "core/utf8.h"
#include "platform/https/fiducia.h"

namespace ql::platform {
namespace {

constexpr const char* kUserAgent = "Quiverel Librarian";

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

void curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  std::optional<std::size_t> limit;
  bool over_limit = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->limit && t->body.size() + n > *t->limit) {
    t->over_limit = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpsError error_of(CURLcode code, const char* detail, const Transfer& t,
                    const HttpsRequest& request, int status) {
  using K = HttpsError::Kind;
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {K::kTimedOut, "no complete answer within " + std::to_string(request.timeout.count()) +
                                " ms (" + text + ")"};
    case CURLE_TOO_MANY_REDIRECTS:
      return {K::kTooManyRedirects, "more than " + std::to_string(kMaxRedirects) + " redirects"};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {K::kNotHttps, "redirected to an address that is not https"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return {K::kCertificate, "secure connection refused: " + text};
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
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
  return {K::kFailed, text};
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
  curl_once();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return fail(HttpsError{HttpsError::Kind::kFailed, "the HTTPS client could not start"});
  CURL* c = curl.get();

  char detail[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  transfer.limit = request.body_limit;

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (request.body_limit) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_limit));
  }

  https_fiducia::imposta_fiducia(c);

  curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
  }
  if (request.method == HttpsRequest::Method::kPost) {
    raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
    // Without this curl waits for a "100 Continue" before sending a larger body.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.json_body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.json_body.size()));
  }
  std::unique_ptr<curl_slist, CurlFree> header_list(raw_headers);
  if (raw_headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    return fail(error_of(code, detail, transfer, request, static_cast<int>(status)));
  }

  HttpsResponse response;
  response.status = static_cast<int>(status);
  char* content_type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type);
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

}  // namespace ql::platform
