// The movie fixture of the display tests: after every advance it checks
// the movie's invariants (display lists and render tree), so a test fails
// at the advance that broke one.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_CHECKEDMOVIEFIXTURE_H
#define AMBREL_TESTS_MOVIE_DISPLAY_CHECKEDMOVIEFIXTURE_H

#include "tests/movie/display/TestScriptRoot.h"
#include "tests/support/InvariantCheck.h"

namespace Ambrel {
namespace Vyx {
namespace Test {

class CheckedMovieFixture : public TestMovieFixture {
 public:
  CheckedMovieFixture() {
    AfterAdvance = [this] { EXPECT_TRUE(Ambrel::Test::InvariantsHold(*this)) << "after advance " << ++mAdvances; };
  }

 private:
  int mAdvances = 0;
};

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_CHECKEDMOVIEFIXTURE_H
