// ActionScript 3 movies through the player program: the Play* Haxe
// movies run headless for a number of frames and print exactly their
// .expected lines on standard output; script errors go to standard error
// and do not stop the run. Some movies get timeline tags that Haxe does
// not write (children placed by the timeline, more frames) added first.
#include <gtest/gtest.h>

#include <chrono>

#include <string>

#include "tests/app/PlayerRun.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/FileNames.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

RunResult Play(const Ambrel::Test::TempDir& dir, const std::string& movie, int frames) {
  return PlayFrames(VYX_PLAYER_PATH, dir, movie, frames);
}

// Each text of errors (split by '|') is in err, once when once is set;
// with no texts err must be empty.
void ExpectErrorTexts(const std::string& err, const std::string& errors, bool once) {
  if (errors.empty()) {
    EXPECT_EQ(err, "");
  }
  for (size_t start = 0; start < errors.size();) {
    const size_t end = errors.find('|', start) == std::string::npos ? errors.size() : errors.find('|', start);
    const std::string text = errors.substr(start, end - start);
    const size_t found = err.find(text);
    EXPECT_NE(found, std::string::npos) << text << "\n" << err;
    if (once && found != std::string::npos) EXPECT_EQ(err.find(text, found + 1), std::string::npos) << err;
    start = end + 1;
  }
}

struct MovieCase {
  const char* Name;
  int Frames;
  // Texts of the script errors that standard error reports, split by
  // '|'; empty: standard error stays empty.
  const char* Errors;
};

void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.Name; }

class PlayMoviesTest : public ::testing::TestWithParam<MovieCase> {};

TEST_P(PlayMoviesTest, TraceLinesMatchTheExpectedOnes) {
  const MovieCase& c = GetParam();
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/" + c.Name + ".swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_play");
  const RunResult r = Play(dir, swf, c.Frames);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/" + c.Name + ".expected")) << r.Err;
  ExpectErrorTexts(r.Err, c.Errors, false);
}

INSTANTIATE_TEST_SUITE_P(Movies, PlayMoviesTest,
                         ::testing::Values(MovieCase{"PlayTrace", 2, ""},
                                           MovieCase{"PlayFrames", 4, "frame script error|listener error"},
                                           MovieCase{"PlayDisplay", 2, ""},
                                           MovieCase{"PlayArrayRules", 2, ""},
                                           // The members that only log.
                                           MovieCase{"PlayStage", 3,
                                                     "The method Stage::qualityGet() is not implemented|"
                                                     "The method Stage::textSnapshotGet() is not implemented|"
                                                     "The method Stage::stageWidthSet() is not implemented|"
                                                     "The method Sprite::soundTransformGet() is not implemented|"
                                                     "The method instance::DisplayObjectContainer::removeChildren() "
                                                     "is not implemented"},
                                           MovieCase{"PlayTransform", 2, ""},
                                           MovieCase{"PlayGraphics", 2, ""},
                                           MovieCase{"PlayBitmapData", 2, ""},
                                           // Four frames: the bitmap on the stage is read after draws.
                                           MovieCase{"PlayBitmapDraw", 4, ""},
                                           MovieCase{"PlayGotoCurrent", 3, ""},
                                           MovieCase{"PlayFocus", 2, ""},
                                           MovieCase{"PlayButton", 2,
                                                     "The method SimpleButton::soundTransformGet() is not implemented"},
                                           // An embedded sound class binds to its DefineSound.
                                           MovieCase{"PlaySounds", 2, ""},
                                           MovieCase{"PlayLoaderInfo", 2,
                                                     "The method class_::LoaderInfo::getLoaderInfoByDefinition() is "
                                                     "not implemented"},
                                           // Each load step waits for the one before.
                                           MovieCase{"PlayLoader", 30,
                                                     "Failed loading URL \"missing.swf\"|"
                                                     "Loader refused path '../x.swf' of an untrusted movie"},
                                           // The broken PNG and the text file fail.
                                           MovieCase{"PlayLoaderImage", 40,
                                                     "Can't decode image file|Failed loading URL \"broken.png\"|"
                                                     "Unknown file format at URL|Failed loading URL \"data.txt\""},
                                           // 125 frames a second: three seconds and a bit.
                                           MovieCase{"PlayTimer", 400, ""},
                                           MovieCase{"PlayProxy", 2,
                                                     "The method http://www.adobe.com/2006/actionscript/flash/"
                                                     "proxy::getProperty() is not implemented"},
                                           MovieCase{"PlayURLRequest", 2,
                                                     "The method URLRequest::methodGet() is not implemented|"
                                                     "The method URLRequest::methodSet() is not implemented|"
                                                     "The method URLRequest::useCacheGet() is not implemented|"
                                                     "The method URLRequest::requestHeadersGet() is not implemented|"
                                                     "The method URLRequest::requestHeadersSet() is not implemented"},
                                           // Each load step waits for the one before.
                                           MovieCase{"PlayURLLoader", 20,
                                                     "missing.txt'|"
                                                     "The method URLLoader::close() is not implemented"},
                                           MovieCase{"PlayTextFieldStage", 2, ""},
                                           // The substitution lists' refused arguments and elements.
                                           MovieCase{"PlayDisplayEx", 2,
                                                     "instance1.setImageSubstitutions() failed: parameter should "
                                                     "be either 'null', object or array|"
                                                     "failed for #0 element - subString should be specified|"
                                                     "failed for #1 element - length of subString should not "
                                                     "exceed 15 characters|"
                                                     "failed for #2 element - 'image' is not specified or not a "
                                                     "BitmapData|"
                                                     "failed for #3 element - image has one zero dimension"},
                                           // The key name that moveFocus does not know.
                                           MovieCase{"PlayFocusManager", 2,
                                                     "moveFocus - invalid string id for key: 'Up'"},
                                           MovieCase{"PlayTextField", 2,
                                                     "The method TextField::sharpnessGet() is not implemented|"
                                                     "The method TextField::thicknessGet() is not implemented|"
                                                     "The method TextField::gridFitTypeGet() is not implemented"},
                                           MovieCase{"PlayFilters", 2,
                                                     "The method instance::BevelFilter::typeSet() - full is not "
                                                     "implemented|"
                                                     "The method instance::BitmapFilter::clone() is not implemented"},
                                           // The headless user-event handler logs the cursor
                                           // events; the other lines are the logging members.
                                           MovieCase{"PlayUi", 2,
                                                     "user event: hand cursor|user event: ibeam cursor|"
                                                     "user event: hide cursor|user event: show cursor|"
                                                     "The method instance::ContextMenu::customItemsGet() is not "
                                                     "implemented|"
                                                     "The method instance::ContextMenu::builtInItemsGet() is not "
                                                     "implemented|"
                                                     "The method instance::ContextMenu::hideBuiltInItems() is not "
                                                     "implemented|"
                                                     "The method class_::Accessibility::activeGet() is not "
                                                     "implemented|"
                                                     "The method instance::AccessibilityImplementation::"
                                                     "get_accFocus() is not implemented"},
                                           MovieCase{"PlayTextFormats", 2, ""},
                                           // Headless, the URL navigator logs what it would open and
                                           // what it refuses.
                                           MovieCase{"PlayNavigate", 2,
                                                     "navigateToURL: not opened \"HTTPS://example.org/upper\" "
                                                     "(no window)|"
                                                     "navigateToURL: refused \"file:///etc/passwd\" (only http "
                                                     "and https URLs open)|"
                                                     "navigateToURL: refused \"http://example.org/a\\x0Ab\" (a "
                                                     "control character)"},
                                           // Nothing logs: the stage keeps the cursor changes from
                                           // the host.
                                           MovieCase{"PlayExtensions", 2, ""},
                                           // A Font class without an export logs; TextRenderer only logs.
                                           MovieCase{"PlayFonts", 2,
                                                     "Attaching a font with class 'PlayNotExported' failed|"
                                                     "The method class_::TextRenderer::displayModeSet() is not "
                                                     "implemented|"
                                                     "The method class_::TextRenderer::maxLevelSet() is not "
                                                     "implemented|"
                                                     "The method class_::TextRenderer::"
                                                     "setAdvancedAntiAliasingTable() is not implemented"}),
                         [](const ::testing::TestParamInfo<MovieCase>& info) { return info.param.Name; });

// Bitmap commands run on the GPU in every run; one that also writes a
// screenshot reads back the same pixels.
TEST(PlayMoviesOnTheGPU, BitmapMoviesPrintTheLinesOfTheTraceRun) {
  const struct {
    const char* Name;
    const char* Frames;
  } movies[] = {{"PlayBitmapData", "2"}, {"PlayFilters", "2"}, {"PlayBitmapDraw", "4"}};
  for (const auto& movie : movies) {
    const std::string name = movie.Name;
    SCOPED_TRACE(name);
    const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/" + name + ".swf";
    if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
    Ambrel::Test::TempDir dir("vyx_play_gpu");
    const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir,
                                  {"--Headless", "--Trace", "--Frames", movie.Frames, "--Screenshot", "shot.png", swf});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/" + name + ".expected")) << r.Err;
    EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
  }
}

// A windowed run loads on loader threads (headless runs load inline): the
// image loads print the lines of the headless run. SDL's offscreen video
// driver stands in for a display; the GL driver's own allocations are not
// ours to check.
TEST(PlayMoviesInAWindow, ImageLoadsOnLoaderThreadsPrintTheLinesOfTheInlineRun) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/PlayLoaderImage.swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_play_window");
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir, {"--Trace", "--Frames", "90", swf},
                                {"SDL_VIDEODRIVER=offscreen", "ASAN_OPTIONS=detect_leaks=0"});
  if (r.Status == 1 && r.Err.find("cannot open the window") != std::string::npos)
    GTEST_SKIP() << "no offscreen window: " << r.Err;
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayLoaderImage.expected")) << r.Err;
  ExpectErrorTexts(r.Err,
                   "Can't decode image file|Failed loading URL \"broken.png\"|Unknown file format at URL|"
                   "Failed loading URL \"data.txt\"",
                   true);
}

// applyFilter runs its filter on the GPU when the bitmap is next read;
// the filter object changed in between must not change the result.
TEST(PlayMoviesOnTheGPU, ApplyFilterKeepsTheFilterAsItWasAtTheCall) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/PlayFilterCopy.swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_play_gpu");
  const RunResult r =
      RunPlayer(VYX_PLAYER_PATH, dir, {"--Headless", "--Trace", "--Frames", "2", "--Screenshot", "shot.png", swf});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayFilterCopy.expected")) << r.Err;
  EXPECT_EQ(r.Err, "");
}

// The Haxe movie's tags with before inserted ahead of its first frame's
// end and later (extraFrames more frames) after it, as a new file.
std::vector<uint8_t> Rebuilt(const std::vector<uint8_t>& haxeMovie, const Ambrel::Test::SwfWriter::Bytes& before,
                             const Ambrel::Test::SwfWriter::Bytes& later, uint16_t extraFrames) {
  using namespace Ambrel::Test;
  std::vector<uint8_t> body;
  if (!SwfBody(haxeMovie, &body)) return {};
  SwfWriter::Bytes tags;
  bool inserted = false;
  ForEachSwfTag(body, [&](uint32_t code, const uint8_t* data, size_t length) {
    if (code == 1 && !inserted) {
      tags = Concat({tags, before});
      inserted = true;
    }
    tags = Concat({tags, SwfWriter().Tag(code, SwfWriter::Bytes(data, data + length), true).GetBytes()});
  });
  tags = Concat({tags, later});
  return SwfWriter::File("FWS", 11, Concat({tags, End()}), 0, 0x1800, uint16_t(1 + extraFrames));
}

// Character 1 (one empty frame) bound to Hero; character 2 bound to
// Holder, whose frame places character 1 at depth 1 as "hero"; the root
// clip places character 2 unnamed at depth 1.
Ambrel::Test::SwfWriter::Bytes HeroTags() {
  using namespace Ambrel::Test;
  // PlaceObject2 with a character (0x02), and a name (0x20).
  const SwfWriter::Bytes placeHero = SwfWriter().Tag(26, SwfWriter().U8(0x22).U16(1).U16(1).String("hero")).GetBytes();
  const SwfWriter::Bytes placeHolder = SwfWriter().Tag(26, SwfWriter().U8(0x02).U16(1).U16(2)).GetBytes();
  const SwfWriter::Bytes hero = SwfWriter().Tag(39, SwfWriter().U16(1).U16(1).Raw(ShowFrame()).Raw(End())).GetBytes();
  const SwfWriter::Bytes holder =
      SwfWriter().Tag(39, SwfWriter().U16(2).U16(1).Raw(placeHero).Raw(ShowFrame()).Raw(End())).GetBytes();
  const SwfWriter::Bytes symbols =
      SwfWriter().Tag(76, SwfWriter().U16(2).U16(1).String("Hero").U16(2).String("Holder")).GetBytes();
  return Concat({hero, holder, symbols, placeHolder});
}

// Character 3 (one empty frame) placed unnamed at depth 1.
Ambrel::Test::SwfWriter::Bytes KidTags() {
  using namespace Ambrel::Test;
  return Concat({SwfWriter().Tag(39, SwfWriter().U16(3).U16(1).Raw(ShowFrame()).Raw(End())).GetBytes(),
                 SwfWriter().Tag(26, SwfWriter().U8(0x02).U16(1).U16(3)).GetBytes()});
}

// The DefineShape body of character 2 up to its records: bounds
// (0, 0)-(size, size) twips, one solid fill and one fill index bit; with
// a line width (twips) one line style of that width in the same colour
// and one line index bit, else none.
void StartSolidShape(Ambrel::Test::SwfWriter* shape, int32_t size, uint32_t rgb, uint16_t lineWidth = 0) {
  shape->U16(2).Rect(0, size, 0, size);
  shape->U8(1).U8(0x00).Rgb(rgb);
  if (lineWidth)
    shape->U8(1).U16(lineWidth).Rgb(rgb);
  else
    shape->U8(0);
  shape->Bits(1, 4).Bits(lineWidth ? 1 : 0, 4);
}

// Character 2, a filled right triangle (0,0) (100,0) (0,100) in twips;
// character 1, a clip holding it; the root clip places character 1
// unnamed at depth 1 with x = 200 twips and at depth 2 with x = 300.
Ambrel::Test::SwfWriter::Bytes TriangleTags() {
  using namespace Ambrel::Test;
  SwfWriter shape;
  StartSolidShape(&shape, 100, 0xFF0000);
  // Style change: fill style 1, move to (0, 0).
  shape.Bits(0, 1).Bits(0x05, 5).Bits(1, 5).SBits(0, 1).SBits(0, 1).Bits(1, 1);
  // Straight edges of 8-bit deltas: horizontal +100, general (-100, +100),
  // vertical -100; then the end record.
  shape.Bits(3, 2).Bits(6, 4).Bits(0, 1).Bits(0, 1).SBits(100, 8);
  shape.Bits(3, 2).Bits(6, 4).Bits(1, 1).SBits(-100, 8).SBits(100, 8);
  shape.Bits(3, 2).Bits(6, 4).Bits(0, 1).Bits(1, 1).SBits(-100, 8);
  shape.Bits(0, 6);
  const SwfWriter::Bytes placeShape = SwfWriter().Tag(26, SwfWriter().U8(0x02).U16(1).U16(2)).GetBytes();
  const SwfWriter::Bytes clip =
      SwfWriter().Tag(39, SwfWriter().U16(1).U16(1).Raw(placeShape).Raw(ShowFrame()).Raw(End())).GetBytes();
  // PlaceObject2 with a character (0x02) and a matrix (0x04).
  const auto place = [](uint32_t depth, int32_t x) {
    return SwfWriter()
        .Tag(26, SwfWriter().U8(0x06).U16(depth).U16(1).Matrix(false, 0, 0, false, 0, 0, x, 0))
        .GetBytes();
  };
  return Concat({SwfWriter().Tag(2, shape).GetBytes(), clip, place(1, 200), place(2, 300)});
}

// Character 2, five filled squares in twips: 200 x 200 in each corner of
// the box (0, 0)-(2000, 2000) and 400 x 400 at its centre, and a 40-twip
// line across the box at y = 400 (no fill); character 1, a
// clip holding it, with the scale-9 grid (200, 200)-(1800, 1800); the
// root clip places character 1 at depth 1.
Ambrel::Test::SwfWriter::Bytes GridSquaresTags() {
  using namespace Ambrel::Test;
  SwfWriter shape;
  StartSolidShape(&shape, 2000, 0x3366CC, 40);
  const int squares[5][3] = {{0, 0, 200}, {1800, 0, 200}, {0, 1800, 200}, {1800, 1800, 200}, {800, 800, 400}};
  for (int i = 0; i < 5; ++i) {
    const int x = squares[i][0], y = squares[i][1], size = squares[i][2];
    // Style change: move to (x, y) in 13-bit fields; the first also sets
    // fill style 1.
    shape.Bits(0, 1).Bits(i == 0 ? 0x05 : 0x01, 5).Bits(13, 5).SBits(x, 13).SBits(y, 13);
    if (i == 0) shape.Bits(1, 1);
    // Straight edges of 11-bit deltas: right, down, left, up.
    shape.Bits(3, 2).Bits(9, 4).Bits(0, 1).Bits(0, 1).SBits(size, 11);
    shape.Bits(3, 2).Bits(9, 4).Bits(0, 1).Bits(1, 1).SBits(size, 11);
    shape.Bits(3, 2).Bits(9, 4).Bits(0, 1).Bits(0, 1).SBits(-size, 11);
    shape.Bits(3, 2).Bits(9, 4).Bits(0, 1).Bits(1, 1).SBits(-size, 11);
  }
  // Style change: line style 1, fill style 0 cleared, move to (0, 400);
  // then one horizontal edge of +2000.
  shape.Bits(0, 1).Bits(0x0B, 5).Bits(13, 5).SBits(0, 13).SBits(400, 13).Bits(0, 1).Bits(1, 1);
  shape.Bits(3, 2).Bits(11, 4).Bits(0, 1).Bits(0, 1).SBits(2000, 13);
  shape.Bits(0, 6);
  const SwfWriter::Bytes placeShape = SwfWriter().Tag(26, SwfWriter().U8(0x02).U16(1).U16(2)).GetBytes();
  const SwfWriter::Bytes clip =
      SwfWriter().Tag(39, SwfWriter().U16(1).U16(1).Raw(placeShape).Raw(ShowFrame()).Raw(End())).GetBytes();
  const SwfWriter::Bytes grid = SwfWriter().Tag(78, SwfWriter().U16(1).Rect(200, 1800, 200, 1800)).GetBytes();
  const SwfWriter::Bytes place = SwfWriter().Tag(26, SwfWriter().U8(0x02).U16(1).U16(1)).GetBytes();
  return Concat({SwfWriter().Tag(2, shape).GetBytes(), clip, grid, place});
}

// DefineFont2 tags without glyphs: Zeta (character 10), alpha bold (11),
// Gamma without layout (12), beta italic (13) and Alpha bold italic (14).
Ambrel::Test::SwfWriter::Bytes FontTags() {
  using namespace Ambrel::Test;
  // Flags: 0x80 layout, 0x02 italic, 0x01 bold.
  const auto font = [](uint16_t id, uint8_t flags, const char* name) {
    SwfWriter body;
    // No glyphs: the code table starts right after its own offset.
    body.U16(id).U8(flags).U8(0).StringWithLength(name).U16(0).U16(2);
    // Ascent, descent and leading, no kerning pairs.
    if (flags & 0x80) body.U16(900).U16(200).U16(0).U16(0);
    return SwfWriter().Tag(48, body).GetBytes();
  };
  return Concat({font(10, 0x80, "Zeta"), font(11, 0x81, "alpha"), font(12, 0x00, "Gamma"), font(13, 0x82, "beta"),
                 font(14, 0x83, "Alpha")});
}

// Images 10 (2 x 1: 0xFF112233, 0xFF445566) bound to TimelinePixels, 11
// (1 x 1: 0xFF00FF00) bound to TimelineAsset and 12 (1 x 2: 0xFFFF0000,
// 0xFF0000FF) unbound, placed by the root clip at depths 1 to 3.
Ambrel::Test::SwfWriter::Bytes TimelineBitmapTags() {
  using namespace Ambrel::Test;
  const auto image = [](uint16_t id, uint16_t width, uint16_t height, const SwfWriter::Bytes& argb) {
    SwfWriter body;
    body.U16(id).U8(5).U16(width).U16(height).Raw(SwfWriter::Compress(argb));
    return SwfWriter().Tag(36, body).GetBytes();
  };
  const auto place = [](uint16_t depth, uint16_t id) {
    return SwfWriter().Tag(26, SwfWriter().U8(0x02).U16(depth).U16(id)).GetBytes();
  };
  SwfWriter symbolList;
  symbolList.U16(2).U16(10).String("TimelinePixels").U16(11).String("TimelineAsset");
  const SwfWriter::Bytes symbols = SwfWriter().Tag(76, symbolList).GetBytes();
  return Concat({image(10, 2, 1, {255, 0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66}), image(11, 1, 1, {255, 0, 255, 0}),
                 image(12, 1, 2, {255, 255, 0, 0, 255, 0, 0, 255}), symbols, place(1, 10), place(2, 11), place(3, 12)});
}

struct RebuiltCase {
  const char* Name;
  int Frames;
  Ambrel::Test::SwfWriter::Bytes Before;
  Ambrel::Test::SwfWriter::Bytes Later;
  uint16_t ExtraFrames;
  // Standard error is not compared: the movie places objects whose
  // script classes are not part of the library, and making their script
  // objects reports errors.
  bool UnbuiltClasses = false;
  // Player options beyond the headless run's, and the texts standard
  // error must hold once each (as for PlayMoviesTest).
  std::vector<std::string> Options = {};
  const char* Errors = "";
};

void PrintTo(const RebuiltCase& c, std::ostream* os) { *os << c.Name; }

class PlayRebuiltMoviesTest : public ::testing::TestWithParam<RebuiltCase> {};

// Plays the case's rebuilt movie headless with its options and env
// added; false when the Haxe movie was not built or cannot be rebuilt.
bool PlayRebuilt(const RebuiltCase& c, const Ambrel::Test::TempDir& dir, RunResult* out,
                 const std::vector<std::string>& env = {}) {
  std::vector<uint8_t> haxe;
  if (!Ambrel::Test::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/" + c.Name + ".swf", &haxe)) return false;
  const std::vector<uint8_t> movie = Rebuilt(haxe, c.Before, c.Later, c.ExtraFrames);
  EXPECT_FALSE(movie.empty());
  if (movie.empty()) return false;
  std::ofstream(dir.PathOf("movie.swf"), std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  std::vector<std::string> args = {"--Headless", "--Trace", "--Frames", std::to_string(c.Frames)};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  args.push_back(dir.PathOf("movie.swf"));
  *out = RunPlayer(VYX_PLAYER_PATH, dir, args, env);
  return true;
}

TEST_P(PlayRebuiltMoviesTest, TraceLinesMatchTheExpectedOnes) {
  const RebuiltCase& c = GetParam();
  Ambrel::Test::TempDir dir("vyx_play");
  RunResult r;
  if (!PlayRebuilt(c, dir, &r)) GTEST_SKIP() << "the movie was not built (no haxe)";
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/" + c.Name + ".expected")) << r.Err;
  if (!c.UnbuiltClasses) ExpectErrorTexts(r.Err, c.Errors, true);
}

// PlayHero: timeline children are their parents' properties in their
// constructors. PlayTimeline: frame scripts and a jump from one.
// PlayRemoved: a child that the timeline removes (RemoveObject2 at depth 1
// in frame 2). PlayGotoListener: jumps from a frameConstructed listener
// and a chain of jumps between frame scripts (its standard error holds the
// logged bound). PlayBounds: bounds and hit tests over a drawn triangle
// (the triangle is a Shape, a class not built yet). PlayScale9: hit tests
// of a scaled clip through its scale-9 grid. PlayTimeout: an
// endless loop in each of two frame scripts is caught as
// ScriptTimeoutError. PlayTerminate: a loop that catches and goes on is
// ended by Error 1503, and the movie plays its next frame.
// PlayTimelineBitmap: images the timeline places are Bitmaps.
INSTANTIATE_TEST_SUITE_P(
    Movies, PlayRebuiltMoviesTest,
    ::testing::Values(
        RebuiltCase{"PlayHero", 2, HeroTags(), {}, 0},
        RebuiltCase{"PlayFontOrder", 1, FontTags(), {}, 0},
        RebuiltCase{"PlayTimeline", 5, {}, Ambrel::Test::Concat({Ambrel::Test::ShowFrame(), Ambrel::Test::ShowFrame()}),
                    2},
        RebuiltCase{"PlayRemoved", 4, KidTags(),
                    Ambrel::Test::Concat({Ambrel::Test::SwfWriter().Tag(28, Ambrel::Test::SwfWriter().U16(1)).GetBytes(),
                                          Ambrel::Test::ShowFrame()}),
                    1},
        RebuiltCase{"PlayBounds", 1, TriangleTags(), {}, 0, true},
        RebuiltCase{"PlayScale9", 1, GridSquaresTags(), {}, 0, true},
        RebuiltCase{"PlayTimelineBitmap", 1, TimelineBitmapTags(), {}, 0},
        RebuiltCase{"PlayGotoListener", 4, {},
                    Ambrel::Test::Concat({Ambrel::Test::ShowFrame(), Ambrel::Test::ShowFrame()}), 2, true},
        RebuiltCase{"PlayTimeout", 2, {}, Ambrel::Test::ShowFrame(), 1, false, {"--ScriptTimeout", "1"}},
        RebuiltCase{"PlayTerminate", 2, {}, Ambrel::Test::ShowFrame(), 1, false, {"--ScriptTimeout", "1"},
                    "Error #1503: A script failed to exit after 2 seconds and was terminated."}),
                         [](const ::testing::TestParamInfo<RebuiltCase>& info) { return info.param.Name; });

// The environment of runs whose peak resident sizes are compared: the
// sanitizer's quarantine of freed memory cut to 8 MiB, or it alone would
// hold hundreds of MiB of what the heaps give back, and caches of the
// test's own (the GL driver's compiled shaders, fonts), filled by one run
// of the idle movie first. A driver that compiles its shaders anew takes
// some 80 MiB more at its peak; with the user's caches, whichever run met
// them empty (after a change of the shaders) measured that too.
std::vector<std::string> MeasuredRunEnv(const Ambrel::Test::TempDir& dir, const std::vector<std::string>& options) {
  const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=8",
                                        "XDG_CACHE_HOME=" + dir.PathOf("cache")};
  RunResult warm;
  if (PlayRebuilt(RebuiltCase{"PlayTrace", 2, {}, {}, 0, false, options}, dir, &warm, env))
    EXPECT_EQ(warm.Status, 0) << warm.Err;
  return env;
}

// An allocation loop under --MemoryLimit 256 gets MemoryError at the
// ceiling and the player's peak resident size stays within the ceiling
// plus a margin: the resident size of the same player playing a movie
// that allocates nothing, plus 64 MiB for the sanitizer's shadow of the
// heaps (an eighth), the error's reserve (2 MiB) and the allocator's
// slack. The loop must also have come near the ceiling (within 64 MiB),
// so that the ceiling, not something else, stopped it.
TEST(PlayMemoryTest, AllocationLoopEndsWithMemoryErrorUnderTheCeiling) {
  const long ceilingKb = 256 * 1024, slackKb = 64 * 1024;
  Ambrel::Test::TempDir dir("vyx_play");
  const std::vector<std::string> env = MeasuredRunEnv(dir, {"--MemoryLimit", "256"});
  RunResult r;
  if (!PlayRebuilt(RebuiltCase{"PlayMemory", 2, {}, Ambrel::Test::ShowFrame(), 1, false, {"--MemoryLimit", "256"}},
                   dir, &r, env))
    GTEST_SKIP() << "the movie was not built (no haxe)";
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayMemory.expected")) << r.Err;
  EXPECT_EQ(r.Err, "");
  RunResult idle;
  ASSERT_TRUE(PlayRebuilt(RebuiltCase{"PlayTrace", 2, {}, {}, 0, false, {"--MemoryLimit", "256"}}, dir, &idle, env));
  ASSERT_EQ(idle.Status, 0) << idle.Err;
  EXPECT_LT(r.PeakResidentKb, idle.PeakResidentKb + ceilingKb + slackKb)
      << "idle " << idle.PeakResidentKb << " KiB";
  EXPECT_GT(r.PeakResidentKb, idle.PeakResidentKb + ceilingKb - slackKb)
      << "idle " << idle.PeakResidentKb << " KiB";
}

// Bitmaps of 2048x2048 kept alive under --MemoryLimit 512 end with
// MemoryError at the ceiling, which counts each bitmap's texture and its
// pixel copy, and every bitmap made reads back its pixels; with and
// without a screenshot (which reads the frame back). The peak resident
// size stays within the ceiling over that of an idle run, plus a margin:
// an eighth of the ceiling for the sanitizer's shadow of the pixel
// copies and 32 MiB for the driver's and the allocator's slack. The
// bitmaps must have come near the ceiling (within 128 MiB: four bitmaps),
// so that the ceiling, not something else, stopped them.
TEST(PlayMemoryTest, BitmapsEndWithMemoryErrorUnderTheCeiling) {
  const long ceilingKb = 512 * 1024, marginKb = ceilingKb / 8 + 32 * 1024, nearKb = 128 * 1024;
  for (const bool screenshot : {false, true}) {
    SCOPED_TRACE(screenshot ? "with a screenshot" : "without a screenshot");
    Ambrel::Test::TempDir dir("vyx_play");
    std::vector<std::string> options = {"--MemoryLimit", "512"};
    if (screenshot) options.insert(options.end(), {"--Screenshot", dir.PathOf("shot.png")});
    const std::vector<std::string> env = MeasuredRunEnv(dir, options);
    RunResult r;
    if (!PlayRebuilt(RebuiltCase{"PlayBitmapMemory", 2, {}, Ambrel::Test::ShowFrame(), 1, false, options}, dir, &r,
                     env))
      GTEST_SKIP() << "the movie was not built (no haxe)";
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayBitmapMemory.expected")) << r.Err;
    EXPECT_EQ(r.Err, "");
    RunResult idle;
    ASSERT_TRUE(PlayRebuilt(RebuiltCase{"PlayTrace", 2, {}, {}, 0, false, options}, dir, &idle, env));
    ASSERT_EQ(idle.Status, 0) << idle.Err;
    EXPECT_LT(r.PeakResidentKb, idle.PeakResidentKb + ceilingKb + marginKb) << "idle " << idle.PeakResidentKb << " KiB";
    EXPECT_GT(r.PeakResidentKb, idle.PeakResidentKb + ceilingKb - nearKb) << "idle " << idle.PeakResidentKb << " KiB";
  }
}

// An endless loop of bitmaps that each wait for the render thread (a
// pixel read after a change), with a screenshot, is ended by the script
// time limit: its run takes less than twice the limit longer than an
// idle run of the same player.
TEST(PlayMemoryTest, EndlessBitmapLoopEndsWithinTwiceTheTimeLimit) {
  Ambrel::Test::TempDir dir("vyx_play");
  const std::vector<std::string> options = {"--MemoryLimit", "512", "--ScriptTimeout", "2",
                                            "--Screenshot", dir.PathOf("shot.png")};
  const auto started = std::chrono::steady_clock::now();
  RunResult r;
  if (!PlayRebuilt(RebuiltCase{"PlayBitmapLoop", 1, {}, {}, 0, false, options}, dir, &r))
    GTEST_SKIP() << "the movie was not built (no haxe)";
  const auto looped = std::chrono::steady_clock::now();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayBitmapLoop.expected")) << r.Err;
  RunResult idle;
  ASSERT_TRUE(PlayRebuilt(RebuiltCase{"PlayTrace", 1, {}, {}, 0, false, options}, dir, &idle));
  const auto ended = std::chrono::steady_clock::now();
  const double loopSeconds = std::chrono::duration<double>(looped - started).count();
  const double idleSeconds = std::chrono::duration<double>(ended - looped).count();
  EXPECT_LT(loopSeconds - idleSeconds, 2 * 2.0) << "loop " << loopSeconds << " s, idle " << idleSeconds << " s";
}

// A ceiling too low for the movie's script heap refuses the movie with a
// last line that names the ceiling, not a missing script support.
TEST(PlayMemoryTest, MovieThatCannotFitUnderTheCeilingIsRefused) {
  Ambrel::Test::TempDir dir("vyx_play");
  RunResult r;
  if (!PlayRebuilt(RebuiltCase{"PlayTrace", 2, {}, {}, 0, false, {"--MemoryLimit", "1"}}, dir, &r))
    GTEST_SKIP() << "the movie was not built (no haxe)";
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  ASSERT_FALSE(r.ErrLines().empty());
  EXPECT_NE(r.ErrLines().back().find("out of memory under the ceiling of 1 MB"), std::string::npos) << r.Err;
}

// The Run movies through the player: standard output holds their
// expected lines except the "!uncaught <text>" and "!log2 <text>" (notice)
// ones, whose texts go to standard error instead, in the same order.
class PlayRunMoviesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PlayRunMoviesTest, TraceLinesMatchAndUncaughtErrorsGoToStandardError) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/" + GetParam() + ".swf";
  if (ReadText(swf).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  const std::string expected = ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/" + GetParam() + ".expected");
  std::string out, uncaught;
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);) {
    bool toError = false;
    for (const std::string mark : {"!uncaught ", "!log2 "}) {
      if (line.compare(0, mark.size(), mark) != 0) continue;
      uncaught += line.substr(mark.size()) + "\n";
      toError = true;
    }
    if (!toError) out += line + "\n";
  }
  Ambrel::Test::TempDir dir("vyx_play");
  // The Run movies check what scripts compute, not how long they take: a
  // sanitizer build runs the longest past the default script time limit.
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir,
                                {"--Headless", "--Trace", "--Frames", "2", "--ScriptTimeout", "600", swf});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, out) << r.Err;
  size_t at = 0;
  std::istringstream texts(uncaught);
  for (std::string text; std::getline(texts, text);) {
    const size_t found = r.Err.find(text, at);
    EXPECT_NE(found, std::string::npos) << text << "\n" << r.Err;
    if (found != std::string::npos) at = found + text.size();
  }
  if (uncaught.empty()) {
    EXPECT_EQ(r.Err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, PlayRunMoviesTest,
                         ::testing::ValuesIn(Ambrel::Test::RunMovieNames(VYX_MOVIE_SOURCES_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
