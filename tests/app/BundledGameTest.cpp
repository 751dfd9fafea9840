// The bundled game as a user gets it: it starts (its sound class and
// channel bind), ticks once a second, draws its whole scene, counts two
// clicks on its button through an input file, saves the best score and
// reads it back on the next run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"
#include "tests/app/InProcessMovie.h"
#include "tests/app/PlayerRun.h"
#include "tests/support/PngRead.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_PLAYER_PATH)

std::string BundledMovie() {
  const std::string player = VYX_PLAYER_PATH;
  return player.substr(0, player.rfind('/') + 1) + "resources/Corvellan.swf";
}

// Two clicks on the button (96 x 40 at 360, 200), each over two frames.
const char kTwoClicks[] = R"([
  {"type": "Wait"}, {"type": "Wait"},
  {"type": "MouseMove", "pos": [408, 220]}, {"type": "Wait"},
  {"type": "MouseDown", "pos": [408, 220], "btn": "Left"}, {"type": "Wait"},
  {"type": "MouseUp", "pos": [408, 220], "btn": "Left"}, {"type": "Wait"},
  {"type": "MouseDown", "pos": [408, 220], "btn": "Left"}, {"type": "Wait"},
  {"type": "MouseUp", "pos": [408, 220], "btn": "Left"}, {"type": "Wait"}
])";

struct Rgb {
  uint8_t R, G, B;
};

class BundledGameTest : public InProcessMovieTest {
 protected:
  void SetUp() override {
    if (ReadText(BundledMovie()).empty()) GTEST_SKIP() << "the bundled movie was not built (no haxe)";
    ASSERT_TRUE(mDir.IsValid());
  }
  void TearDown() override {
    InProcessMovieTest::TearDown();
    if (mHadXdg) setenv("XDG_DATA_HOME", mSavedXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  RunResult Play(std::vector<std::string> args) {
    return RunPlayer(VYX_PLAYER_PATH, mDir, args, {"XDG_DATA_HOME=" + mDir.PathOf("data")});
  }
  // The game's score line, played in process with the test's save folder.
  std::string ScoreText() {
    Vyx::MovieImpl* movie = App ? App->GetMovie() : nullptr;
    Vyx::TextField* field = movie ? FindTextField(movie->GetRootSprite()) : nullptr;
    if (!field) return std::string();
    const ScriptString text = field->GetText();
    return text.GetNode() ? std::string(text.ToCStr(), text.GetSize()) : std::string();
  }
  bool StartInProcess() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    mHadXdg = xdg != nullptr;
    if (xdg) mSavedXdg = xdg;
    setenv("XDG_DATA_HOME", mDir.PathOf("data").c_str(), 1);
    return StartFile(BundledMovie());
  }
  void Click(float x, float y) {
    App->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseMove, x, y));
    App->OnUpdateFrame(App->GetFrameTime());
    App->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseDown, x, y));
    App->OnUpdateFrame(App->GetFrameTime());
    App->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseUp, x, y));
    App->OnUpdateFrame(App->GetFrameTime());
  }

  static Vyx::TextField* FindTextField(Vyx::DisplayObjectBase* object) {
    if (!object) return nullptr;
    if (object->GetObjectType() == Vyx::TextField::kObjectType_TextField) return static_cast<Vyx::TextField*>(object);
    if (!object->IsSprite()) return nullptr;
    const Vyx::DisplayList& list = static_cast<Vyx::Sprite*>(object)->GetDisplayList();
    for (UPInt i = 0; i < list.GetCount(); ++i)
      if (Vyx::TextField* found = FindTextField(list.GetObject(i))) return found;
    return nullptr;
  }

  Ambrel::Test::TempDir mDir{"vyx_game"};
  bool mHadXdg = false;
  std::string mSavedXdg;
};

TEST_F(BundledGameTest, StartsTicksAndDrawsItsWholeScene) {
  const RunResult r = Play({"--Headless", "--Trace", "--Frames", "310", "--Screenshot", "shot.png"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::string ticks;
  for (int i = 1; i <= 10; ++i) ticks += "tick " + std::to_string(i) + "\n";
  EXPECT_EQ(r.Out, ticks);
  EXPECT_EQ(r.Err, "");

  png_uint_32 width = 0, height = 0;
  const std::vector<uint8_t> pixels = Ambrel::Test::ReadPng(mDir.PathOf("shot.png"), &width, &height);
  ASSERT_EQ(width, 480u);
  ASSERT_EQ(height, 320u);
  const auto at = [&](png_uint_32 x, png_uint_32 y) {
    const size_t i = (size_t(y) * width + x) * 4;
    return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  const auto is = [](Rgb p, uint32_t rgb) { return p.R == (rgb >> 16) && p.G == ((rgb >> 8) & 0xFF) && p.B == (rgb & 0xFF); };
  // Whether a pixel of the colour lies in the rectangle.
  const auto somewhere = [&](png_uint_32 x1, png_uint_32 y1, png_uint_32 x2, png_uint_32 y2, uint32_t rgb) {
    for (png_uint_32 y = y1; y < y2; ++y)
      for (png_uint_32 x = x1; x < x2; ++x)
        if (is(at(x, y), rgb)) return true;
    return false;
  };
  // Anti-aliased white text: a pixel near white.
  const auto text = [&](png_uint_32 x1, png_uint_32 y1, png_uint_32 x2, png_uint_32 y2) {
    for (png_uint_32 y = y1; y < y2; ++y)
      for (png_uint_32 x = x1; x < x2; ++x)
        if (at(x, y).R >= 0xF0 && at(x, y).G >= 0xF0 && at(x, y).B >= 0xF0) return true;
    return false;
  };
  EXPECT_TRUE(is(at(5, 5), 0x2D1E4F));       // the sky
  EXPECT_TRUE(is(at(10, 270), 0x3C8D2F));    // the grass
  EXPECT_TRUE(is(at(10, 305), 0x6B4A2B));    // the earth
  EXPECT_TRUE(is(at(420, 50), 0xF2E6B8));    // the moon
  EXPECT_TRUE(is(at(370, 205), 0x2E86DE));   // the button
  EXPECT_TRUE(is(at(406, 215), 0xFFFFFF));   // its plus sign
  EXPECT_TRUE(somewhere(0, 230, 480, 258, 0xE8533F));  // the walker, wherever it walked
  EXPECT_TRUE(somewhere(200, 80, 280, 160, 0xF5A623));  // the spinner
  EXPECT_TRUE(text(12, 10, 60, 38));  // the score text
  EXPECT_FALSE(text(320, 10, 380, 38));
}

TEST_F(BundledGameTest, TwoClicksScoreTwentyAndTheBestScoreIsReadBack) {
  mDir.Write("clicks.json", kTwoClicks, sizeof kTwoClicks - 1);
  const RunResult r = Play({"--Headless", "--Frames", "20", "--Input", "clicks.json"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string save = ReadText(mDir.PathOf("data/vyxplayer/Library/null_corvellan.sox"));
  EXPECT_NE(save.find("<int name=\"best\" value=\"20\"/>"), std::string::npos) << save;

  // The next run starts from the saved best score; two clicks score 20.
  ASSERT_TRUE(StartInProcess());
  EXPECT_EQ(ScoreText(), "Score 0   Best 20");
  Click(408, 220);
  Click(408, 220);
  EXPECT_EQ(ScoreText(), "Score 20   Best 20");
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
