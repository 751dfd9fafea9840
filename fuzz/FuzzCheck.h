// Shared by the fuzz targets: a check that stops the run with the failing
// condition, in every build (asserts may be compiled out).
#ifndef AMBREL_FUZZ_FUZZCHECK_H
#define AMBREL_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

#endif  // AMBREL_FUZZ_FUZZCHECK_H
