// A loopback HTTPS server for tests of the online features.
//
// The constructor makes a throwaway certificate authority and a server
// certificate for 127.0.0.1 and localhost (or for another name the test
// gives, to be refused) with the `openssl` tool, in a
// temporary folder removed by the destructor, then listens on an ephemeral
// port of 127.0.0.1. Each connection is served on a thread of its own, one
// request per connection ("Connection: close").
//
// Routes are fixed answers keyed by path (the query is ignored when
// matching); an unknown path answers 404. Every request is recorded with its
// method, target, headers and body. Routes and records may be used from any
// thread while the server runs.
//
// trust() makes the HTTPS client of this process (platform/https) trust this
// server's authority in addition to the system's; only test programs link
// this (its fiducia_prova.cpp takes the place of the client's own trust).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/supporto/cartella_temporanea.h"

namespace ql::testing {

struct HttpsRoute {
  int status = 200;
  std::string reason;  // empty: "OK" for 200, "Status" otherwise (the client has its own table)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sends only this many bytes of the body, then waits `stall` before the rest.
  std::optional<std::size_t> stall_after;
  std::chrono::milliseconds stall{0};
  // The stall lasts until the client has gone (closed the connection), or
  // `stall` at most: a test of the client's time-out waits only for that
  // time-out, however long it is. Every answer of such a route is counted
  // in held().
  bool hold_until_gone = false;
  // With stall_after: the connection is closed there, cleanly, and the rest
  // of the announced body never comes.
  bool cut = false;
  // The stall comes right after the status line, before the rest of the
  // head, and the body is then sent whole.
  bool stall_in_head = false;
  // The connection is closed, cleanly, right after the status line: the
  // rest of the head and the body never come.
  bool cut_in_head = false;
  // Sent as it is, followed by CRLF, in place of the status line.
  std::optional<std::string> status_line;
  bool omit_length = false;  // no Content-Length: the body ends when the connection does
  // Announces this Content-Length whatever the body holds, as a server
  // about to send a very long answer would.
  std::optional<std::size_t> announce_length;
};

// An answer that sends the client on to `location`.
HttpsRoute redirect_to(std::string location, int status = 302);

// A plain answer with `body`, and its Content-Type when one is given.
HttpsRoute answer(int status, std::string body, std::string content_type = "");

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header with this name (case-insensitive), or "".
  std::string header(std::string_view name) const;
};

class LoopbackHttpsServer {
 public:
  // `certified_name`: the one name the server's certificate is for; empty
  // for the loopback addresses.
  explicit LoopbackHttpsServer(const std::string& certified_name = "");
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  void serve(std::string path, HttpsRoute route);
  // "https://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path) const;
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  void trust() const;
  std::vector<RecordedRequest> requests() const;
  // How long each answer of a hold_until_gone route was held before its
  // client went, in the order they ended (zero: the client had gone before
  // the stall began). An answer is counted once its connection is done
  // with, which may be a moment after the client's call returned.
  std::vector<std::chrono::milliseconds> held() const;
  // Ends every stall under way, and the stalls to come, at once: a test
  // that needs an answer held while it does something else holds it with a
  // long `stall` and lets it go here.
  void release_stalls();
  // The connections done with so far, whatever became of them (a client
  // that gave up before its request was read included).
  std::size_t connections_ended() const;

 private:
  void accept_loop();
  void handle(int fd);

  prova::CartellaTemporanea dir_;
  std::filesystem::path ca_file_;
  void* ssl_ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, HttpsRoute> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::chrono::milliseconds> held_;
  std::size_t connections_ended_ = 0;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

// Makes the HTTPS client of this process trust the authority in this PEM
// file as well as the system's; "" trusts the system's alone again.
void trust_test_ca(const std::filesystem::path& pem);

}  // namespace ql::testing
