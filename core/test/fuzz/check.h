// Invariant checks for the fuzz targets: a broken invariant must stop the
// run with a finding, even in builds where assert() is compiled out.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QL_FUZZ_CHECK(cond)                                                             \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
