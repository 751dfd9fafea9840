// Primitive Values for test tables (plain records without references)
// and the comparison of doubles by bit pattern.
#ifndef AMBREL_TESTS_AS3_VM_TESTVALUES_H
#define AMBREL_TESTS_AS3_VM_TESTVALUES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

inline Value BoolValue(bool b) {
  Value v;
  v.InitBool(b);
  return v;
}
inline Value IntValue(SInt32 i) {
  Value v;
  v.InitInt(i);
  return v;
}
inline Value UIntValue(UInt32 u) {
  Value v;
  v.InitUInt(u);
  return v;
}
inline Value NumberValue(double d) {
  Value v;
  v.InitNumber(d);
  return v;
}

inline UInt64 Bits(double d) {
  UInt64 b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Same double, -0 and +0 apart, any NaN alike.
inline ::testing::AssertionResult SameNumber(double got, double want) {
  if ((std::isnan(got) && std::isnan(want)) || Bits(got) == Bits(want)) return ::testing::AssertionSuccess();
  char g[64], w[64];
  std::snprintf(g, sizeof g, "%.17g (%016llx)", got, (unsigned long long)Bits(got));
  std::snprintf(w, sizeof w, "%.17g (%016llx)", want, (unsigned long long)Bits(want));
  return ::testing::AssertionFailure() << "got " << g << ", want " << w;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_TESTVALUES_H
