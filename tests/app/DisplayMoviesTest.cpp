// The display classes through real movies played by the player program:
// the Disp* Haxe movies run headless and print exactly their .expected
// lines. DispTimeline is wrapped first into a movie with frames, labels,
// scenes and a placed child, DispCtorChildren and DispNestedFrame into ones
// with symbol classes whose first frames hold children (and buttons); Haxe
// can make neither.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/PlayerRun.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/movie/load/SwfWriter.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

using Ambrel::Test::SwfWriter;

RunResult Play(const Ambrel::Test::TempDir& dir, const std::string& movie, int frames) {
  return PlayFrames(VYX_PLAYER_PATH, dir, movie, frames);
}

std::string Expected(const char* name) {
  return ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/" + name + ".expected");
}

TEST(DisplayMovies, ScriptBuiltTreesFollowTheDisplayListRules) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/DispTree.swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_disp");
  const RunResult r = Play(dir, swf, 2);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Expected("DispTree")) << r.Err;
  EXPECT_EQ(r.Err, "");
}

// A 100,000-deep chain and a 20,000-wide container: the answers of the
// bounds, hit tests, name lookups, stage links and addedToStage, without
// a stack overflow under the sanitizers.
TEST(DisplayMovies, DeepAndWideTreesGiveTheirAnswersWithoutRecursion) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/DispDeepTree.swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_disp_deep");
  const RunResult r = Play(dir, swf, 2);
  EXPECT_EQ(r.Status, 0) << r.Err.substr(0, 4000);
  EXPECT_EQ(r.Out, Expected("DispDeepTree")) << r.Err.substr(0, 4000);
  EXPECT_EQ(r.Err, "");
}

SwfWriter::Bytes FrameLabel(const char* name) { return SwfWriter().Tag(43, SwfWriter().String(name)).GetBytes(); }

// The scenes "intro" (frames 0-2) and "main" (3-5) with the labels
// "start" (0), "Mid" (2) and "Run" (4).
SwfWriter::Bytes SceneData() {
  SwfWriter s;
  s.EncodedU32(2).EncodedU32(0).String("intro").EncodedU32(3).String("main");
  s.EncodedU32(3).EncodedU32(0).String("start").EncodedU32(2).String("Mid").EncodedU32(4).String("Run");
  return SwfWriter().Tag(86, s).GetBytes();
}

// DispTimeline on a six-frame root timeline with SceneData and the
// matching frame labels; character 1, a three-frame clip labelled "Go"
// (frame 0) and "End" (frame 2), placed on the first frame as "kid".
std::vector<uint8_t> TimelineMovie(const std::vector<uint8_t>& haxeMovie) {
  using namespace Ambrel::Test;
  std::vector<uint8_t> body;
  if (!SwfBody(haxeMovie, &body)) return {};
  const SwfWriter::Bytes kid =
      SwfWriter()
          .Tag(39, SwfWriter().U16(1).U16(3).Raw(FrameLabel("Go")).Raw(ShowFrame()).Raw(ShowFrame()).Raw(
                       FrameLabel("End")).Raw(ShowFrame()).Raw(End()))
          .GetBytes();
  // PlaceObject2 with a character (0x02) and a name (0x20).
  const SwfWriter::Bytes placeKid = SwfWriter().Tag(26, SwfWriter().U8(0x22).U16(1).U16(1).String("kid")).GetBytes();
  const SwfWriter::Bytes laterFrames =
      Concat({ShowFrame(), FrameLabel("Mid"), ShowFrame(), ShowFrame(), FrameLabel("Run"), ShowFrame(), ShowFrame()});
  SwfWriter::Bytes tags;
  bool scenes = false, first = true;
  ForEachSwfTag(body, [&](uint32_t code, const uint8_t* data, size_t length) {
    if (code == 86) {
      tags = Concat({tags, SceneData()});
      scenes = true;
      return;
    }
    if (code == 1 && first) tags = Concat({tags, kid, placeKid, FrameLabel("start")});
    tags = Concat({tags, SwfWriter().Tag(code, SwfWriter::Bytes(data, data + length), true).GetBytes()});
    if (code == 1 && first) tags = Concat({tags, laterFrames});
    if (code == 1) first = false;
  });
  if (!scenes || first) return {};
  return SwfWriter::File("FWS", 11, Concat({tags, End()}), 0, 0x1800, 6);
}

TEST(DisplayMovies, TimelinesMoveByFrameLabelAndScene) {
  std::vector<uint8_t> haxe;
  if (!Ambrel::Test::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/DispTimeline.swf", &haxe))
    GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_disp");
  const std::vector<uint8_t> movie = TimelineMovie(haxe);
  ASSERT_FALSE(movie.empty());
  std::ofstream(dir.PathOf("timeline.swf"), std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  const RunResult r = Play(dir, dir.PathOf("timeline.swf"), 3);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Expected("DispTimeline")) << r.Err;
  // The document class is sealed and declares no "kid": each time the
  // timeline places the child, setting the root's property fails.
  std::istringstream errors(r.Err);
  int count = 0;
  for (std::string line; std::getline(errors, line); ++count) EXPECT_EQ(line, "ReferenceError: Error #1056");
  EXPECT_GT(count, 0);
}

SwfWriter::Bytes PlaceNamed(uint32_t depth, uint32_t character, const char* name) {
  // PlaceObject2 with a character (0x02) and, when given, a name (0x20).
  SwfWriter place;
  place.U8(name ? 0x22 : 0x02).U16(depth).U16(character);
  if (name) place.String(name);
  return SwfWriter().Tag(26, place).GetBytes();
}

// A clip of the given frames (each the tags before its ShowFrame).
SwfWriter::Bytes Clip(uint32_t character, std::initializer_list<SwfWriter::Bytes> frames) {
  SwfWriter clip;
  clip.U16(character).U16(uint32_t(frames.size()));
  for (const SwfWriter::Bytes& frame : frames) clip.Raw(frame).Raw(Test::ShowFrame());
  return SwfWriter().Tag(39, clip.Raw(Test::End())).GetBytes();
}

// DispCtorChildren with character 1 (class DispCtorHolder) holding "a"
// and "b" of character 2 (class DispCtorKid) at depths 1 and 3 and the
// empty clip 3 at depth 2 on its first frame, and adding "c" and "d" at
// depths 5 and 7 on its second; placed on the root's first frame.
std::vector<uint8_t> CtorChildrenMovie(const std::vector<uint8_t>& haxeMovie) {
  using namespace Ambrel::Test;
  std::vector<uint8_t> body;
  if (!SwfBody(haxeMovie, &body)) return {};
  const SwfWriter::Bytes symbols =
      SwfWriter().Tag(76, SwfWriter().U16(2).U16(1).String("DispCtorHolder").U16(2).String("DispCtorKid")).GetBytes();
  const SwfWriter::Bytes added = Concat(
      {Clip(2, {{}}), Clip(3, {{}}),
       Clip(1, {Concat({PlaceNamed(1, 2, "a"), PlaceNamed(2, 3, nullptr), PlaceNamed(3, 2, "b")}),
                Concat({PlaceNamed(5, 2, "c"), PlaceNamed(7, 2, "d")})}),
       symbols, PlaceNamed(1, 1, nullptr)});
  SwfWriter::Bytes tags;
  bool first = true;
  ForEachSwfTag(body, [&](uint32_t code, const uint8_t* data, size_t length) {
    if (code == 1 && first) tags = Concat({tags, added});
    tags = Concat({tags, SwfWriter().Tag(code, SwfWriter::Bytes(data, data + length), true).GetBytes()});
    if (code == 1) first = false;
  });
  if (first) return {};
  return SwfWriter::File("FWS", 11, Concat({tags, End()}), 0, 0x1800, 1);
}

TEST(DisplayMovies, SymbolConstructorsFindTheirFirstFrameChildrenBeforeSuperAndConstructedAfter) {
  std::vector<uint8_t> haxe;
  if (!Ambrel::Test::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/DispCtorChildren.swf", &haxe))
    GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_disp");
  const std::vector<uint8_t> movie = CtorChildrenMovie(haxe);
  ASSERT_FALSE(movie.empty());
  std::ofstream(dir.PathOf("ctor.swf"), std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  const RunResult r = Play(dir, dir.PathOf("ctor.swf"), 2);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Expected("DispCtorChildren")) << r.Err;
  EXPECT_EQ(r.Err, "");
}

// An empty DefineShape.
SwfWriter::Bytes EmptyShape(uint32_t character) {
  return SwfWriter().Tag(2, SwfWriter().U16(character).Rect(0, 0, 0, 0).U8(0).U8(0).U8(0).U8(0)).GetBytes();
}

// A DefineButton2 of one record: character in the up, over and down
// states (the record's state bits 0x7) at depth 1.
SwfWriter::Bytes ButtonOf(uint32_t id, uint32_t character) {
  SwfWriter body;
  body.U16(id).U8(0).U16(0).U8(0x7).U16(character).U16(1).Matrix(false, 0, 0, false, 0, 0, 0, 0);
  body.Cxform(4, false, false, nullptr, nullptr, 0).U8(0);
  return SwfWriter().Tag(34, body).GetBytes();
}

// DispNestedFrame with character 6 (class DispNestedHolder) holding the
// kid "k1" (character 5, class DispNestedKid), the button "btn"
// (character 3, class DispNestedButton, the empty clip 1 in its states),
// the button "plain" (character 4, the empty shape 2 in its states) and
// the kid "k2" at depths 1, 3, 5 and 7 on its first frame; the root's
// second frame places it at depth 1 and an unnamed kid at depth 3.
std::vector<uint8_t> NestedFrameMovie(const std::vector<uint8_t>& haxeMovie) {
  using namespace Ambrel::Test;
  std::vector<uint8_t> body;
  if (!SwfBody(haxeMovie, &body)) return {};
  SwfWriter classes;
  classes.U16(3).U16(6).String("DispNestedHolder").U16(5).String("DispNestedKid").U16(3).String("DispNestedButton");
  const SwfWriter::Bytes symbols = SwfWriter().Tag(76, classes).GetBytes();
  const SwfWriter::Bytes added =
      Concat({Clip(1, {{}}), EmptyShape(2), ButtonOf(3, 1), ButtonOf(4, 2), Clip(5, {{}}),
              Clip(6, {Concat({PlaceNamed(1, 5, "k1"), PlaceNamed(3, 3, "btn"), PlaceNamed(5, 4, "plain"),
                               PlaceNamed(7, 5, "k2")})}),
              symbols});
  const SwfWriter::Bytes secondFrame = Concat({PlaceNamed(1, 6, nullptr), PlaceNamed(3, 5, nullptr), ShowFrame()});
  SwfWriter::Bytes tags;
  bool first = true;
  ForEachSwfTag(body, [&](uint32_t code, const uint8_t* data, size_t length) {
    if (code == 1 && first) tags = Concat({tags, added});
    tags = Concat({tags, SwfWriter().Tag(code, SwfWriter::Bytes(data, data + length), true).GetBytes()});
    if (code == 1 && first) tags = Concat({tags, secondFrame});
    if (code == 1) first = false;
  });
  if (first) return {};
  return SwfWriter::File("FWS", 11, Concat({tags, End()}), 0, 0x1800, 2);
}

TEST(DisplayMovies, AButtonWithClipStatesRunsANestedFrameBeforeItsConstructor) {
  std::vector<uint8_t> haxe;
  if (!Ambrel::Test::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/DispNestedFrame.swf", &haxe))
    GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_disp");
  const std::vector<uint8_t> movie = NestedFrameMovie(haxe);
  ASSERT_FALSE(movie.empty());
  std::ofstream(dir.PathOf("nested.swf"), std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  const RunResult r = Play(dir, dir.PathOf("nested.swf"), 2);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Expected("DispNestedFrame")) << r.Err;
  EXPECT_EQ(r.Err, "");
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
