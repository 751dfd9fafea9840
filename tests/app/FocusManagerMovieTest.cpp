// The PlayFocusManager Haxe movie in process: its first frame runs with
// the extensions off; on its next frame the script turns them on and
// drives the focus groups, masks, navigation and modal clips. All
// its lines are those of PlayFocusManager.expected, and the key name
// that moveFocus does not know is logged once as an error line. The
// focus-key modes it leaves on reach the movie's key handling.
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "movie/display/MovieImpl.h"
#include "tests/app/InProcessMovie.h"
#include "tests/app/PlayerRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR)

using FocusManagerMovieTest = InProcessMovieTest;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(FocusManagerMovieTest, MembersActAsTheExtensionsAllowAndNavigationFollowsTheKeys) {
  ::testing::internal::CaptureStderr();
  if (!Start("PlayFocusManager")) {
    ::testing::internal::GetCapturedStderr();
    GTEST_SKIP() << "the movie was not built (no haxe)";
  }
  App->OnUpdateFrame(App->GetFrameTime());
  App->OnUpdateFrame(App->GetFrameTime());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = TakeLines();
  AS3::ScriptRoot* root = AS3::GetAS3ScriptRoot(App->GetMovie());
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetVM(), nullptr);
  EXPECT_TRUE(root->GetVM()->AreExtensionsEnabled());
  // Failures print on standard output.
  ::testing::internal::GetCapturedStdout();
  Capturing = false;

  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  EXPECT_EQ(out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayFocusManager.expected"));
  EXPECT_EQ(CountOf(err, "moveFocus - invalid string id for key: 'Up'\n"), 1u) << err;
  EXPECT_EQ(CountOf(err, "moveFocus - invalid string id"), 1u) << err;
}

// The movie leaves both focus-key modes on: Tab moves the focus only once
// the host turns the disabled focus keys off again.
TEST_F(FocusManagerMovieTest, FocusKeysThatAScriptDisabledDoNotMoveTheFocus) {
  if (!Start("PlayFocusManager")) GTEST_SKIP() << "the movie was not built (no haxe)";
  Vyx::MovieImpl* movie = App->GetMovie();
  App->OnUpdateFrame(App->GetFrameTime());
  App->OnUpdateFrame(App->GetFrameTime());
  const std::vector<std::string> movieLines = TakeLines();
  const UInt32 flags = movie->GetFlags();
  const auto tab = [this]() {
    App->HandleEvent(Vyx::KeyEvent(Vyx::MovieEvent::kKeyDown, 9));
    App->HandleEvent(Vyx::KeyEvent(Vyx::MovieEvent::kKeyUp, 9));
    App->OnUpdateFrame(App->GetFrameTime());
    return TakeLines();
  };
  const std::vector<std::string> disabled = tab();
  movie->SetFocusKeysDisabled(false);
  const std::vector<std::string> enabled = tab();
  // Failures print on standard output.
  ::testing::internal::GetCapturedStdout();
  Capturing = false;

  ASSERT_FALSE(movieLines.empty());
  EXPECT_EQ(movieLines.back(), "on: left on, focus -> p2");
  EXPECT_EQ((flags >> 24) & 3, 1u);
  EXPECT_EQ((flags >> 30) & 3, 1u);
  EXPECT_EQ(disabled, std::vector<std::string>{});
  EXPECT_EQ(enabled, std::vector<std::string>{"focusIn a"});
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
