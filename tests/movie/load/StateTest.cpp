/*
 * Checks that a state reports the id given to its constructor.
 */
#include "movie/load/State.h"

#include <gtest/gtest.h>

using namespace Ambrel;

TEST(State, KeepsItsId) {
  Ptr<Vyx::State> s = Ptr<Vyx::State>::Adopt(new Vyx::State(26));
  EXPECT_EQ(s->GetStateId(), 26u);
}
