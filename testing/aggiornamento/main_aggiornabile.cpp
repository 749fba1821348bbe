// The program as the self-update round trip runs it: the real main routine
// with the end-to-end suite's page, trusting the test's certificate
// authority (QL_PROVA_CA) and update key (fiducia_prova.cpp). At start it
// appends "<build mark> <pid> <program file>" to QL_PROVA_RAPPORTO, so the
// test sees which build started, as which process, from which folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "main/pagina.h"
#include "main/programma.h"
#include "testing/https/loopback_https.h"

int main(int argc, char** argv) {
  if (const char* ca = std::getenv("QL_PROVA_CA")) ql::testing::trust_test_ca(ca);
  if (const char* rapporto = std::getenv("QL_PROVA_RAPPORTO")) {
    std::error_code ec;
    auto programma = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::ofstream(rapporto, std::ios::app)
        << QL_SEGNO_VERSIONE << ' ' << ::getpid() << ' ' << programma.string() << '\n';
  }
  return ql::main::programma(argc, argv, tabella_asset_pagina);
}
