#include "testing/https/loopback_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/process/child_process.h"

namespace ql::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kOpensslLimit = 60s;
// Limit on each blocking receive or send of a connection, so a client that goes quiet cannot hold
// its worker for ever.
constexpr int kSocketSeconds = 10;

// Turns both a tool that did not run and a non-zero exit into an exception, so the server's
// constructor fails with the tool's own error text.
void openssl(const std::vector<std::string>& args) {
  auto r = platform::run_child("/usr/bin/openssl", args, kOpensslLimit);
  if (!r.ok()) throw std::runtime_error("openssl did not run: " + r.error().text());
  if (r->code != 0) throw std::runtime_error("openssl failed: " + r->err);
}

// A throwaway authority and a server certificate it signs: for the loopback
// addresses, or for the name `certified` alone when one is given.
void make_certificates(const std::filesystem::path& dir, const std::string& certified) {
  const auto p = [&](const char* name) { return (dir / name).string(); };
  // Shared by both key pairs: P-256 keys, written unencrypted so that no passphrase is asked for.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  std::vector<std::string> ca = {"req", "-x509"};
  ca.insert(ca.end(), ec.begin(), ec.end());
  ca.insert(ca.end(),
            {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
             "/CN=Quiverel test authority", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  openssl(ca);
  std::vector<std::string> csr = {"req"};
  csr.insert(csr.end(), ec.begin(), ec.end());
  csr.insert(csr.end(),
             {"-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=localhost"});
  openssl(csr);
  // With a name given, the loopback address is left out: for "example.test" the list is just
  // "DNS:example.test", and a client that checks the host refuses url(), which uses 127.0.0.1.
  const std::string names = certified.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + certified;
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir / "server.ext") << "subjectAltName=" << names
                                    << "\n"
                                       "basicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=serverAuth\n";
  openssl({"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
           "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext")});
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The character passes through unsigned char because std::tolower is undefined for negative
  // values other than EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Reads one request; false when the peer went away or sent nonsense.
bool read_request(SSL* ssl, RecordedRequest& out) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  // The reads that completed the head may have brought the start of the body along.
  std::string rest = data.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  // The target lies between the first and last space: in "GET /a?b HTTP/1.1" they are at 3 and 8,
  // which leaves the four characters "/a?b". With no space, or just one, the request is refused.
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  out.method = request_line.substr(0, sp1);
  out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t length = 0;
  // line_end is the line break before the header to be read. It becomes npos once the last header
  // is taken, or is npos from the start when there are none.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    out.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    if (lower(line.substr(0, colon)) == "content-length") {
      length = std::stoul(out.headers.back().second);
    }
  }
  // Without a Content-Length, length stays 0 and the body is recorded as empty.
  while (rest.size() < length) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    rest.append(buf, static_cast<std::size_t>(n));
  }
  out.body = rest.substr(0, length);
  return true;
}

// Empty data succeeds without calling SSL_write, so an empty body needs no special case in
// handle().
bool write_all(SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

HttpsRoute redirect_to(std::string location, int status) {
  HttpsRoute r;
  r.status = status;
  r.reason = "Redirect";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpsRoute answer(int status, std::string body, std::string content_type) {
  HttpsRoute r;
  r.status = status;
  r.body = std::move(body);
  // The reason stays empty here, so handle() fills in "OK" for 200 and "Status" for other codes.
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

// Headers are scanned in the order received. A missing header and one with an empty value give the
// same result.
std::string RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [n, v] : headers) {
    if (lower(n) == wanted) return v;
  }
  return "";
}

LoopbackHttpsServer::LoopbackHttpsServer(const std::string& certified_name) : dir_("ql-https") {
  // A client that gives up mid-body must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path& dir = dir_.percorso();
  make_certificates(dir, certified_name);
  ca_file_ = dir / "ca.pem";

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, (dir / "server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (dir / "server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the test server's certificate could not be loaded");
  }
  ssl_ctx_ = ctx;

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("the test server could not listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listener and the TLS context, and its workers use
  // members declared after acceptor_.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  stopping_ = true;
  // The accept loop notices the flag within one 50 ms poll. After this join no worker can be
  // added, so workers_ is walked below without the lock.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Wakes workers blocked on their sockets. Closing the descriptors is left to the workers,
    // which need this mutex to finish; it must therefore be released before they are joined.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& w : workers_) w.join();
  if (listener_ >= 0) ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

void LoopbackHttpsServer::serve(std::string path, HttpsRoute route) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier route for the same path. An answer under way keeps the copy it took.
  routes_[std::move(path)] = std::move(route);
}

std::string LoopbackHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The process holds one test authority at a time: trusting a second server replaces the first for
// connections set up afterwards.
void LoopbackHttpsServer::trust() const { trust_test_ca(ca_file_); }

std::vector<RecordedRequest> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::chrono::milliseconds> LoopbackHttpsServer::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// The flag is not reset, so this server does not stall again.
void LoopbackHttpsServer::release_stalls() { released_ = true; }

std::size_t LoopbackHttpsServer::connections_ended() const {
  std::lock_guard lock(mutex_);
  return connections_ended_;
}

void LoopbackHttpsServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The short time-out lets the loop look at stopping_ even when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{kSocketSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::lock_guard lock(mutex_);
    // Listed before its worker starts, so the worker's removal at the end finds it. Finished
    // threads stay in workers_ until the destructor joins them.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { handle(fd); });
  }
}

void LoopbackHttpsServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  SSL_set_fd(ssl, fd);
  RecordedRequest request;
  // A failed handshake or an incomplete request goes straight to the cleanup: it counts as an
  // ended connection but leaves no recorded request.
  if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
    HttpsRoute route;
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything is sent, so a client that has its answer finds its request in
      // requests(). The route is copied under the same lock, which is then released for the slow
      // writes and stalls.
      requests_.push_back(request);
      // "/a?b=1" is looked up as "/a"; without a question mark the whole target is used.
      const std::string path = request.target.substr(0, request.target.find('?'));
      if (auto it = routes_.find(path); it != routes_.end()) {
        route = it->second;
      } else {
        route.status = 404;
        route.reason = "Not Found";
        route.body = "no such page";
      }
    }
    std::string reason =
        route.reason.empty() ? (route.status == 200 ? "OK" : "Status") : route.reason;
    std::string head =
        route.status_line.value_or("HTTP/1.1 " + std::to_string(route.status) + " " + reason) +
        "\r\n";
    for (const auto& [n, v] : route.headers) head += n + ": " + v + "\r\n";
    // An announced length wins over the real one: 1000 with a 3-byte body still sends
    // "Content-Length: 1000".
    if (!route.omit_length) {
      head +=
          "Content-Length: " + std::to_string(route.announce_length.value_or(route.body.size())) +
          "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    std::chrono::milliseconds held{0};
    // Waits until the stall time is over, the server stops or stalls are released; with
    // hold_until_gone, activity on the socket ends it as well. Both branches go in 10 ms steps so
    // that the flags are seen soon.
    const auto wait = [this, &route, &held, fd] {
      const auto from = std::chrono::steady_clock::now();
      const auto until = from + route.stall;
      while (!stopping_ && !released_ && std::chrono::steady_clock::now() < until) {
        if (!route.hold_until_gone) {
          std::this_thread::sleep_for(10ms);
          continue;
        }
        // A client that gives up closes the connection: its end (or its
        // TLS goodbye) makes the socket readable.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) != 0) break;
      }
      if (route.hold_until_gone) {
        held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - from);
      }
    };
    // A view into head, which must not be changed from here on.
    std::string_view rest = head;
    bool ok = true;
    if (route.cut_in_head) {
      // The two extra characters keep the line break: "HTTP/1.1 200 OK" ends at 15, so 17 bytes
      // are sent. Clearing ok then skips the later writes and the second shutdown.
      if (write_all(ssl, rest.substr(0, head.find("\r\n") + 2))) SSL_shutdown(ssl);
      ok = false;
    } else if (route.stall_in_head) {
      const std::size_t line = head.find("\r\n") + 2;
      ok = write_all(ssl, rest.substr(0, line));
      rest.remove_prefix(line);
      if (ok) wait();
    }
    // A stall_after beyond the body is brought down to its size, which means no stall: 10 with a
    // 4-byte body sends all 4 at once.
    std::size_t first = std::min(route.stall_after.value_or(route.body.size()), route.body.size());
    // A stall in the head overrides stall_after, so the answer does not stall twice.
    if (route.stall_in_head) first = route.body.size();
    ok = ok && write_all(ssl, rest);
    ok = ok && write_all(ssl, std::string_view(route.body).substr(0, first));
    // With a cut, ok stays true and the shutdown below still runs: for a 100-byte body and
    // stall_after 40, the client gets 40 bytes and then a proper TLS close.
    if (ok && first < route.body.size() && !route.cut) {
      wait();
      ok = write_all(ssl, std::string_view(route.body).substr(first));
    }
    if (ok) SSL_shutdown(ssl);
    // Counted even when a write failed, as it may once the client has gone. Held stays zero if the
    // stall was not reached.
    if (route.hold_until_gone) {
      std::lock_guard lock(mutex_);
      held_.push_back(held);
    }
  }
  SSL_free(ssl);
  ERR_clear_error();
  std::lock_guard lock(mutex_);
  // Unlisting and closing happen under one lock, so the destructor cannot shut down a descriptor
  // number that has since been reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
  ++connections_ended_;
}

}  // namespace ql::testing
