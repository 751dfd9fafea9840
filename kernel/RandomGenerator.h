// Pseudo-random numbers: a lag-8 multiply-with-carry generator (Marsaglia's
// method; multiplier 716514398, eight 32-bit words, a carry and an index),
// seeded through an xorshift of the seed. A local generator is a plain
// value that one thread uses at a time. The process-wide generator is
// seeded from the clock at its first use unless SeedGlobal came first; its
// functions lock and may be called from any thread.
#ifndef AMBREL_KERNEL_RANDOMGENERATOR_H
#define AMBREL_KERNEL_RANDOMGENERATOR_H

#include "kernel/Types.h"

namespace Ambrel {

class RandomGenerator {
 public:
  static constexpr UInt32 kMultiplier = 716514398u;
  static constexpr UInt32 kSeedCarry = 362436u;
  static constexpr unsigned kLag = 8;

  explicit constexpr RandomGenerator(UInt32 seed) : mQ{}, mCarry(0), mIndex(0) { Seed(seed); }

  // x = seed, then for each word x ^= x << 13, x ^= x >> 17, x ^= x << 5
  // and the word takes x; the carry becomes 362436 and the index 7.
  constexpr void Seed(UInt32 seed) {
    UInt32 x = seed;
    for (unsigned k = 0; k < kLag; ++k) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      mQ[k] = x;
    }
    mCarry = kSeedCarry;
    mIndex = kLag - 1;
  }

  // Sets the whole state; the index is taken modulo 8.
  void SetState(const UInt32 (&words)[kLag], UInt32 carry, UInt32 index);

  UInt32 NextUInt32();
  // NextUInt32() / 4294967295 in [0, 1]; both ends can occur.
  float NextFloat();

  // The process-wide generator.
  static UInt32 NextGlobalUInt32();
  static float NextGlobalFloat();
  // Seeds the process-wide generator, so that a run can be repeated.
  static void SeedGlobal(UInt32 seed);

 private:
  UInt32 mQ[kLag];
  UInt32 mCarry;
  UInt32 mIndex;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_RANDOMGENERATOR_H
