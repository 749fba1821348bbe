// A loopback update server for the self-update round trip:
//   servi_aggiornamento <package.tar.gz> <package.tar.gz.minisig> <version>
// serves the release document at /aggiornamenti.json and the package at
// /pkg.tar.gz, prints "<release document address> <CA file>" on one line,
// and serves until its standard input closes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "online/invio.h"
#include "testing/https/loopback_https.h"

namespace {

std::string leggi(const char* p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: servi_aggiornamento PACKAGE SIGNATURE VERSION\n");
    return 2;
  }
  ql::testing::LoopbackHttpsServer server;
  ql::testing::HttpsRoute pacchetto;
  pacchetto.body = leggi(argv[1]);
  pacchetto.headers = {{"Content-Type", "application/octet-stream"}};
  server.serve("/pkg.tar.gz", pacchetto);
  nlohmann::json doc = {{"version", argv[3]},
                        {"notes", "Round trip"},
                        {"pub_date", "2026-11-14T09:05:00Z"},
                        {"platforms",
                         {{"linux-x86_64",
                           {{"url", server.url("/pkg.tar.gz")},
                            {"signature", ql::online::codifica_base64(leggi(argv[2]))}}}}}};
  ql::testing::HttpsRoute rilascio;
  rilascio.body = doc.dump();
  rilascio.headers = {{"Content-Type", "application/json"}};
  server.serve("/aggiornamenti.json", rilascio);
  std::cout << server.url("/aggiornamenti.json") << ' ' << server.ca_file().string() << std::endl;
  std::string riga;
  while (std::getline(std::cin, riga)) {}
  return 0;
}
