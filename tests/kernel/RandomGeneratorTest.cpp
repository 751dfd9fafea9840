/*
 * Checks the generator's draws against reference values and against the step worked out by hand:
 * the low 32 bits of a product plus carry are the draw, the high 32 bits the carry of the next
 * one. Some tests seed a generator, others place words, carry and index with SetState to force a
 * chosen draw. The tests of the shared global generator seed it first, so they don't depend on
 * what ran before.
 */
#include "kernel/RandomGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <pthread.h>

namespace Ambrel {
namespace {

struct SequenceCase {
  UInt32 Seed;
  UInt32 Expected[10];
};

// Computed once with a separate Python model of the seeding and step rules.
const SequenceCase kSequences[] = {
    {1,
     {3076716514u, 75499662u, 1591138193u, 975938256u, 2862884613u, 464977589u, 1399464360u,
      363166231u, 2622622851u, 523574229u}},
    {12345,
     {2867426448u, 3199568858u, 363313006u, 3891576091u, 4145076077u, 3667682590u, 4074235334u,
      4255423163u, 3297186228u, 1341734530u}},
    {0xFFFFFFFFu,
     {417410854u, 368231717u, 230029754u, 636766271u, 997172136u, 1330777623u, 3663185016u,
      2875753494u, 1643572306u, 2888639505u}},
};

TEST(RandomGenerator, SeededSequenceMatchesReferenceValues) {
  for (const SequenceCase& c : kSequences) {
    RandomGenerator gen(c.Seed);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(gen.NextUInt32(), c.Expected[n]) << "seed " << c.Seed << " step " << n;
  }
}

TEST(RandomGenerator, ReseedingRestartsTheSequence) {
  RandomGenerator gen(12345);
  // The 37 draws leave the index in the middle of the eight words and a changed carry, so Seed has
  // to reset both along with the words to give the first value again.
  for (int n = 0; n < 37; ++n) gen.NextUInt32();
  gen.Seed(1);
  EXPECT_EQ(gen.NextUInt32(), kSequences[0].Expected[0]);
}

TEST(RandomGenerator, SeedingFillsWordsByXorshiftAndResetsCarryAndIndex) {
  // Seed 1 gives the first word 0x42021 by the three shifts; carry 362436
  // and index 7 make the first step use word 0: 716514398 * 0x42021 + 362436.
  RandomGenerator gen(1);
  UInt64 t = UInt64(716514398u) * 0x42021u + 362436u;
  EXPECT_EQ(gen.NextUInt32(), UInt32(t));
}

TEST(RandomGenerator, CarryPropagatesIntoTheNextStep) {
  const UInt32 words[8] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0};
  RandomGenerator gen(0);
  gen.SetState(words, 5, 7);
  // The product is 716514398 * (2^32 - 1) + 5, whose high half is 716514397. The second word is
  // equal to the first, so that carry is what makes the two draws differ.
  UInt64 first = UInt64(716514398u) * 0xFFFFFFFFu + 5;
  EXPECT_EQ(gen.NextUInt32(), UInt32(first));
  UInt64 second = UInt64(716514398u) * 0xFFFFFFFFu + (first >> 32);
  EXPECT_EQ(gen.NextUInt32(), UInt32(second));
}

TEST(RandomGenerator, NextFloatReachesBothEndsOfTheUnitRange) {
  const UInt32 zeros[8] = {};
  RandomGenerator gen(0);
  gen.SetState(zeros, 0, 7);
  EXPECT_EQ(gen.NextFloat(), 0.0f);
  // With all words zero the draw is the carry itself. 0xFFFFFFFF is the largest possible draw and
  // gives exactly 1.0f, so callers must expect the upper end too.
  gen.SetState(zeros, 0xFFFFFFFFu, 7);
  EXPECT_EQ(gen.NextFloat(), 1.0f);

  RandomGenerator spread(99);
  for (int n = 0; n < 10000; ++n) {
    float f = spread.NextFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}

TEST(RandomGenerator, SeedGlobalMakesTheGlobalSequenceRepeatable) {
  RandomGenerator::SeedGlobal(12345);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(RandomGenerator::NextGlobalUInt32(), kSequences[1].Expected[n]);
  RandomGenerator::SeedGlobal(1);
  RandomGenerator local(1);
  EXPECT_EQ(RandomGenerator::NextGlobalFloat(), local.NextFloat());
}

void* DrawGlobal(void* arg) {
  UInt32* out = static_cast<UInt32*>(arg);
  for (int n = 0; n < 1000; ++n) out[n] = RandomGenerator::NextGlobalUInt32();
  return nullptr;
}

TEST(RandomGenerator, GlobalGeneratorHandsEachValueToOneThread) {
  // Four threads draw 1000 values each; together they must have taken
  // exactly the first 4000 values of the seeded sequence, none twice.
  RandomGenerator::SeedGlobal(777);
  static UInt32 drawn[4000];
  pthread_t threads[4];
  // Each thread writes its own slice of 1000 values, so the array needs no lock, and it is read
  // after the joins.
  for (int t = 0; t < 4; ++t) ASSERT_EQ(pthread_create(&threads[t], nullptr, DrawGlobal, drawn + t * 1000), 0);
  for (int t = 0; t < 4; ++t) pthread_join(threads[t], nullptr);

  static UInt32 expected[4000];
  RandomGenerator reference(777);
  for (UInt32& v : expected) v = reference.NextUInt32();
  // Scheduling decides which thread gets which value, so both arrays are sorted before they are
  // compared.
  std::sort(drawn, drawn + 4000);
  std::sort(expected, expected + 4000);
  for (int n = 0; n < 4000; ++n) ASSERT_EQ(drawn[n], expected[n]) << n;
}

}  // namespace
}  // namespace Ambrel
