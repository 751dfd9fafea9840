// The player program as a user and the conformance runner see it: exit
// status, one stderr line for a movie that cannot be played, trace output,
// the screenshot and enciphered resources.
#include "tests/movie/display/TimelineTags.h"
#include "tests/movie/load/SwfFontWriter.h"
#include "tests/support/PngRead.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/PlayerRun.h"

namespace Ambrel {
namespace App {
namespace {

using namespace Ambrel::Test;
using namespace Ambrel::Vyx::Test;

// Runs the player with args in dir (see PlayerRun.h).
RunResult RunPlayer(const TempDir& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
  return App::RunPlayer(VYX_PLAYER_PATH, dir, args, env);
}

// Five frames of a shape moving right on a background of rgb.
Bytes FiveFrameMovie(uint32_t rgb) {
  std::vector<Bytes> frames = {Concat({Background(rgb), Place(1, 1, 0)})};
  for (int i = 1; i < 5; ++i) frames.push_back(Move(1, i * 100));
  return MovieFile(ShapeTag(1), frames);
}

// A 100 x 50 rectangle shape with its top left at (10, 20): tag code,
// character id, its one fill style record and no line styles.
Bytes RectShape(uint32_t code, uint16_t id, const Bytes& fill) {
  SwfWriter body;
  body.U16(id).Rect(200, 2200, 400, 1400);
  body.U8(1).Raw(fill).U8(0);
  body.Bits(1, 4).Bits(0, 4);
  // Move to (10, 20) with fill style 1 on the left, then four edges.
  body.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(1, 1).Bits(0, 1).Bits(1, 1).Bits(12, 5).SBits(200, 12).SBits(400, 12);
  body.Bits(1, 1);
  const int32_t edges[4][2] = {{2000, 0}, {0, 1000}, {-2000, 0}, {0, -1000}};
  for (const auto& e : edges) {
    const bool vertical = e[0] == 0;
    body.Bits(1, 1).Bits(1, 1).Bits(10, 4).Bits(0, 1).Bits(vertical ? 1 : 0, 1).SBits(vertical ? e[1] : e[0], 12);
  }
  body.Bits(0, 6).Align();
  return SwfWriter().Tag(code, body).GetBytes();
}

// Character id: the rectangle in red; alpha below 0xFF: a DefineShape3
// with that alpha.
Bytes RedRectShape(uint16_t id, uint32_t alpha = 0xFF) {
  SwfWriter fill;
  fill.U8(0x00);
  if (alpha == 0xFF)
    fill.Rgb(0xFF0000);
  else
    fill.Rgba((alpha << 24) | 0xFF0000);
  return RectShape(alpha == 0xFF ? 2 : 32, id, fill.GetBytes());
}

// The rectangle filled with the clipped, unsmoothed bitmap bitmapId, each
// of its pixels 20 x 20 screen pixels from (10, 20).
Bytes BitmapRectShape(uint16_t id, uint16_t bitmapId) {
  return RectShape(2, id,
                   SwfWriter().U8(0x43).U16(bitmapId).Matrix(true, 400 << 16, 400 << 16, false, 0, 0, 200, 400).GetBytes());
}

// DefineBitsLossless2 of a 2 x 2 opaque image: red, green / blue, white.
Bytes TwoByTwoBitmap(uint16_t id) {
  const Bytes argb = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255};
  SwfWriter body;
  body.U16(id).U8(5).U16(2).U16(2).Raw(SwfWriter::Compress(argb));
  return SwfWriter().Tag(36, body).GetBytes();
}

struct PixelProbe {
  int X, Y;
  uint32_t Rgb;
};

// Each probe's pixel of an RGBA image width pixels wide has its colour.
void ExpectPixels(const std::vector<uint8_t>& pixels, png_uint_32 width, const std::vector<PixelProbe>& probes) {
  for (const PixelProbe& p : probes) {
    const uint8_t* px = &pixels[(size_t(p.Y) * width + size_t(p.X)) * 4];
    EXPECT_EQ((uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2], p.Rgb) << "at " << p.X << ", " << p.Y;
  }
}

std::string WriteMovie(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.Write(name, bytes.data(), bytes.size());
}

// The RGBA pixels, *widthOut wide, of the headless screenshot of the first
// frame of dir's movie.swf; empty (a failure reported) when there is none.
std::vector<uint8_t> OneFrameScreenshot(const TempDir& dir, png_uint_32* widthOut) {
  RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Screenshot", "shot.png", "movie.swf"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  png_uint_32 height = 0;
  std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), widthOut, &height);
  EXPECT_EQ(pixels.size(), size_t(*widthOut) * height * 4);
  if (r.Status != 0 || pixels.size() != size_t(*widthOut) * height * 4) pixels.clear();
  return pixels;
}

TEST(Player, PlaysFramesHeadlessAndExitsZero) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const Bytes plain = FiveFrameMovie(0x336699);
  WriteMovie(dir, "movie.swf", plain);
  // The same file zlib-compressed after its 8-byte header.
  Bytes compressed(plain.begin(), plain.begin() + 8);
  compressed[0] = 'C';
  const Bytes packed = SwfWriter::Compress(Bytes(plain.begin() + 8, plain.end()));
  compressed.insert(compressed.end(), packed.begin(), packed.end());
  WriteMovie(dir, "movie_z.swf", compressed);
  for (const char* name : {"movie.swf", "movie_z.swf"}) {
    SCOPED_TRACE(name);
    RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "30", name});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

TEST(Player, MoviesThatCannotBePlayedGiveOneLineAndStatusOne) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const Bytes good = FiveFrameMovie(0x102030);
  WriteMovie(dir, "truncated.swf", Bytes(good.begin(), good.begin() + 12));
  WriteMovie(dir, "cut.swf", Bytes(good.begin(), good.end() - 6));
  Bytes zws = good;
  zws[0] = 'Z';
  WriteMovie(dir, "lzma.swf", zws);
  WriteMovie(dir, "text.swf", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  WriteMovie(dir, "empty.swf", Bytes());
  for (const char* name : {"missing.swf", "truncated.swf", "cut.swf", "lzma.swf", "text.swf", "empty.swf"}) {
    SCOPED_TRACE(name);
    RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "30", name});
    EXPECT_EQ(r.Status, 1);
    const std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
    EXPECT_EQ(r.Out, "");
  }
}

TEST(Player, CommandLineErrorsAndHelp) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  RunResult help = RunPlayer(dir, {"--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* option : {"--Headless", "--Frames", "--Trace", "--Screenshot", "--Size", "--ResourceDir",
                             "--ResourceKey", "--ExitTimeout", "--SingleThreaded", "--MultiThreaded", "--Input"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  RunResult bad = RunPlayer(dir, {"--NoSuchOption"});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.ErrLines().size(), 1u);
  RunResult frames = RunPlayer(dir, {"--Frames", "many", "movie.swf"});
  EXPECT_EQ(frames.Status, 2);
}

// Values the parser refuses, and a size the device cannot make: status 2
// and one stderr line that names the option; the movie is never played.
TEST(Player, OutOfRangeValuesGiveStatusTwoAndOneLine) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", FiveFrameMovie(0x445566));
  struct Case {
    std::vector<std::string> Args;
    const char* Line;  // the start of the one stderr line
  };
  const Case cases[] = {
      {{"--Frames", "0"}, "vyxplayer: Option --Frames needs a whole number above 0, not '0' (see --help)"},
      {{"--Frames", "-1"}, "vyxplayer: Option --Frames needs a whole number above 0, not '-1'"},
      {{"--Frames", "1.5"}, "vyxplayer: Option --Frames needs a whole number above 0, not '1.5'"},
      {{"--ExitTimeout", "-1"}, "vyxplayer: Option --ExitTimeout needs a number above 0"},
      {{"--ExitTimeout", "0"}, "vyxplayer: Option --ExitTimeout needs a number above 0"},
      {{"--ExitTimeout", "1e12"}, "vyxplayer: Option --ExitTimeout needs a number above 0, at most 31536000"},
      {{"--ScriptTimeout", "0"}, "vyxplayer: Option --ScriptTimeout needs a whole number above 0, not '0'"},
      {{"--ScriptTimeout", "-5"}, "vyxplayer: Option --ScriptTimeout needs a whole number above 0, not '-5'"},
      {{"--MemoryLimit", "0"}, "vyxplayer: Option --MemoryLimit needs a whole number of MB from 1 to 1048576"},
      {{"--MemoryLimit", "1048577"}, "vyxplayer: Option --MemoryLimit needs a whole number of MB from 1 to"},
      {{"--MemoryLimit", "64MB"}, "vyxplayer: Option --MemoryLimit needs a whole number of MB"},
      {{"--Size", "0x10"}, "vyxplayer: Option --Size needs a size WxH, not '0x10'"},
      {{"--Size", "20000x100"}, "vyxplayer: --Size 20000x100 is larger than the largest surface, "},
      {{"--Size", "100x9999999"}, "vyxplayer: Option --Size needs a size WxH, not '100x9999999'"},
      {{"--Size", "100x1000000"}, "vyxplayer: --Size 100x1000000 is larger than the largest surface, "},
      {{"--SocketHosts", "bogus::::"}, "vyxplayer: Option --SocketHosts needs HOST:PORT entries with ports from 1"},
      {{"--SocketHosts", "localhost:80,example:0"}, "vyxplayer: Option --SocketHosts needs HOST:PORT entries"},
      {{"--SocketHosts", "localhost:65536"}, "vyxplayer: Option --SocketHosts needs HOST:PORT entries"},
      {{"--SocketHosts", ":80"}, "vyxplayer: Option --SocketHosts needs HOST:PORT entries"},
      {{"--SocketHosts", "localhost"}, "vyxplayer: Option --SocketHosts needs HOST:PORT entries"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--Headless", "--Trace", "--Frames", "2"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("movie.swf");
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    RunResult r = RunPlayer(dir, args);
    EXPECT_EQ(r.Status, 2);
    const std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_EQ(lines[0].rfind(c.Line, 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find(" (see --help)"), lines[0].size() - 13) << lines[0];
    EXPECT_EQ(r.Out, "");
  }
  // Well-formed peers, with blanks, an empty entry and a bracketed IPv6
  // address, play.
  RunResult hosts =
      RunPlayer(dir, {"--Headless", "--Frames", "1", "--SocketHosts", " localhost:80,,[::1]:8080 ", "movie.swf"});
  EXPECT_EQ(hosts.Status, 0) << hosts.Err;
  EXPECT_EQ(hosts.Err, "");
  // The largest surface named is one the device makes.
  RunResult big = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Size", "20000x100", "movie.swf"});
  const std::string line = big.ErrLines().empty() ? "" : big.ErrLines()[0];
  const size_t at = line.find("surface, ");
  ASSERT_NE(at, std::string::npos) << line;
  const std::string side = line.substr(at + 9, line.find('x', at + 9) - at - 9);
  RunResult fits = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Size", side + "x1", "movie.swf"});
  EXPECT_EQ(fits.Status, 0) << fits.Err;
  RunResult over = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Size", std::to_string(std::stoi(side) + 1) + "x1",
                                   "movie.swf"});
  EXPECT_EQ(over.Status, 2) << over.Err;
}

TEST(Player, ScreenshotShowsTheBackgroundAtTheChosenSize) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", FiveFrameMovie(0x336699));
  RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "3", "--Size", "64x48", "--Screenshot", "shot.png",
                                "movie.swf"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), &width, &height);
  ASSERT_EQ(width, 64u);
  ASSERT_EQ(height, 48u);
  ASSERT_EQ(pixels.size(), size_t(64 * 48 * 4));
  for (size_t i : {size_t(0), size_t(64 * 24 + 32), size_t(64 * 48 - 1)}) {
    EXPECT_EQ(pixels[i * 4 + 0], 0x33);
    EXPECT_EQ(pixels[i * 4 + 1], 0x66);
    EXPECT_EQ(pixels[i * 4 + 2], 0x99);
    EXPECT_EQ(pixels[i * 4 + 3], 0xFF);
  }
}

// --Screenshot onto a pipe or a device: the player does not replace it,
// says so in one line and ends with status 1.
TEST(Player, ScreenshotOntoASpecialFileFailsAndLeavesIt) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", FiveFrameMovie(0x336699));
  ASSERT_EQ(mkfifo(dir.PathOf("pipe.png").c_str(), 0600), 0);
  for (const std::string& target : {dir.PathOf("pipe.png"), std::string("/dev/full")}) {
    struct stat before;
    if (lstat(target.c_str(), &before) != 0) continue;
    RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Screenshot", target, "movie.swf"});
    EXPECT_EQ(r.Status, 1) << target;
    const std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
    struct stat after;
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << target;
    EXPECT_EQ(after.st_ino, before.st_ino) << target;
  }
}

// A red 100 x 50 rectangle at (10, 20) on white, from a timeline shape or
// drawn by a script (the Haxe movie DrawRedRect), in a frame of width x
// height.
void ExpectRedRectScreenshot(const TempDir& dir, const std::string& movie, png_uint_32 frameWidth,
                             png_uint_32 frameHeight) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args, Env;
  };
  // SDL's offscreen video driver stands in for a display; the GL driver's
  // own allocations are not ours to check.
  const Case cases[] = {
      {"headless", {"--Headless", "--Frames", "1", "--Screenshot", "shot.png", movie}, {}},
      {"windowed",
       {"--Frames", "1", "--Screenshot", "shot.png", movie},
       {"SDL_VIDEODRIVER=offscreen", "ASAN_OPTIONS=detect_leaks=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(dir.PathOf("shot.png").c_str());
    RunResult r = RunPlayer(dir, c.Args, c.Env);
    if (c.Env.size() && r.Status == 1 && r.Err.find("cannot open the window") != std::string::npos) {
      std::printf("no offscreen window, the windowed run is not checked: %s\n", r.Err.c_str());
      continue;
    }
    ASSERT_EQ(r.Status, 0) << r.Err;
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), &width, &height);
    ASSERT_EQ(width, frameWidth);
    ASSERT_EQ(height, frameHeight);
    struct Probe {
      int X, Y;
      uint32_t Rgb;
    };
    // Inside near each corner and the middle; outside just past each edge.
    const Probe probes[] = {{60, 45, 0xFF0000}, {11, 21, 0xFF0000}, {108, 68, 0xFF0000}, {5, 5, 0xFFFFFF},
                            {8, 45, 0xFFFFFF},  {112, 45, 0xFFFFFF}, {60, 18, 0xFFFFFF}, {60, 72, 0xFFFFFF}};
    for (const Probe& p : probes) {
      const uint8_t* px = &pixels[(size_t(p.Y) * width + size_t(p.X)) * 4];
      EXPECT_EQ((uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2], p.Rgb) << "at " << p.X << ", " << p.Y;
    }
  }
}

TEST(Player, ScreenshotShowsAShapeWhereItIsPlaced) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", MovieFile(RedRectShape(1), {Concat({Background(0xFFFFFF), Place(1, 1, 0)})}));
  ExpectRedRectScreenshot(dir, "movie.swf", 550, 400);
}

TEST(Player, ScreenshotOfATranslucentShapeStaysOpaque) {
  // The stage is opaque: half red over white is pink, with alpha 255.
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", MovieFile(RedRectShape(1, 0x80), {Concat({Background(0xFFFFFF), Place(1, 1, 0)})}));
  png_uint_32 width = 0;
  const std::vector<uint8_t> pixels = OneFrameScreenshot(dir, &width);
  ASSERT_FALSE(pixels.empty());
  const struct {
    int X, Y;
    int R, G, B;
  } probes[] = {{60, 45, 255, 127, 127}, {5, 5, 255, 255, 255}};
  for (const auto& p : probes) {
    const uint8_t* px = &pixels[(size_t(p.Y) * width + size_t(p.X)) * 4];
    EXPECT_EQ(px[0], p.R) << p.X << ", " << p.Y;
    EXPECT_NEAR(px[1], p.G, 1) << p.X << ", " << p.Y;
    EXPECT_NEAR(px[2], p.B, 1) << p.X << ", " << p.Y;
    EXPECT_EQ(px[3], 255) << p.X << ", " << p.Y;
  }
}

// DefineEditText 1: a field of device font "_sans" at 20 px in black over
// (0, 0)-(200, 40) px, with a border when asked.
Bytes TextFieldTag(const char* text, bool border) {
  SwfWriter body;
  const uint32_t bits = 0x8000 | 0x0400 | 0x0080 | (border ? 0x0008 : 0);  // text, colour, font class
  body.U16(1).Rect(0, 4000, 0, 800).Bits(bits, 16).String("_sans").U16(400).Rgba(0xFF000000u);
  body.String("").String(text);
  return SwfWriter().Tag(37, body).GetBytes();
}

TEST(Player, ScreenshotShowsATextFieldsGlyphsInsideItsRectangle) {
  struct Case {
    const char* Text;
    bool Border;
  };
  const Case cases[] = {{"Hello", false}, {"", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + (c.Border ? " with border" : ""));
    TempDir dir("vyx_player");
    ASSERT_TRUE(dir.IsValid());
    // The field at (20, 0) px on white.
    WriteMovie(dir, "movie.swf",
               MovieFile(TextFieldTag(c.Text, c.Border), {Concat({Background(0xFFFFFF), Place(1, 1, 400)})}));
    RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "2", "--Screenshot", "shot.png", "movie.swf"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), &width, &height);
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    const auto dark = [&](png_uint_32 x, png_uint_32 y) { return pixels[(size_t(y) * width + x) * 4] < 128; };
    // Dark pixels strictly inside the border, on the border line, and
    // outside the field.
    size_t inside = 0, outside = 0, frame = 0;
    for (png_uint_32 y = 0; y < height; ++y) {
      for (png_uint_32 x = 0; x < width; ++x) {
        if (!dark(x, y)) continue;
        const bool in = x >= 20 && x <= 220 && y <= 40;
        const bool onFrame = in && (x <= 21 || x >= 218 || y <= 1 || y >= 38);
        if (!in) ++outside;
        else if (onFrame) ++frame;
        else ++inside;
      }
    }
    EXPECT_EQ(outside, 0u);
    if (*c.Text) EXPECT_GT(inside, 50u) << "the glyphs draw";
    else EXPECT_EQ(inside, 0u);
    if (c.Border) EXPECT_GT(frame, 450u) << "the border draws all round";
    else EXPECT_LT(frame, 20u);
  }
}

// A DefineFont2 of one glyph, a square of 500 units from 700 above the
// baseline, and a red DefineText of that glyph twice at 40 px, its pen at
// (20, 100) pixels.
Bytes StaticTextTags(uint16_t fontId, uint16_t textId) {
  Font2 font;
  font.id = fontId;
  font.layout = true;
  font.ascent = 800;
  font.descent = 224;
  font.glyphs.push_back(Square(0, -700, 500));
  font.codes.push_back('a');
  font.advances.push_back(512);
  return Concat({SwfWriter().Tag(48, font.Body()).GetBytes(),
                 DefineTextTag(textId, 0, 2000, 0, 2400, {{fontId, 400, 2000, 800, 0xFF0000, {0, 0}}})});
}

TEST(Player, ScreenshotShowsStaticTextGlyphs) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", MovieFile(StaticTextTags(1, 2), {Concat({Background(0xFFFFFF), Place(1, 2, 0)})}));
  png_uint_32 width = 0;
  const std::vector<uint8_t> pixels = OneFrameScreenshot(dir, &width);
  ASSERT_FALSE(pixels.empty());
  // Each glyph covers about 19.5 x 19.5 pixels from 27.3 above the
  // baseline; probes keep two pixels from the edges.
  ExpectPixels(pixels, width,
               {{22, 75, 0xFF0000}, {37, 90, 0xFF0000}, {42, 82, 0xFF0000}, {57, 75, 0xFF0000},
                {30, 70, 0xFFFFFF}, {30, 95, 0xFFFFFF}, {17, 82, 0xFFFFFF}, {62, 82, 0xFFFFFF}});
}

// Bad input files: status 2 and one line naming the file, before any
// movie is loaded.
TEST(Player, InputFilesThatCannotBeReplayedGiveStatusTwo) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", FiveFrameMovie(0x102030));
  const std::string bad = "[\n{\"type\": \"KeyDown\", \"key\": \"Hyper\"}]";
  dir.Write("bad.json", bad.data(), bad.size());
  for (const char* input : {"missing.json", "bad.json"}) {
    SCOPED_TRACE(input);
    RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "2", "--Input", input, "movie.swf"});
    EXPECT_EQ(r.Status, 2);
    const std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_NE(lines[0].find(input), std::string::npos) << lines[0];
  }
  RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "2", "--Input", "bad.json", "movie.swf"});
  EXPECT_NE(r.Err.find("line 2: an unknown key name"), std::string::npos) << r.Err;
}

TEST(Player, ScreenshotShowsABitmapFilledShape) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf",
             MovieFile(Concat({TwoByTwoBitmap(1), BitmapRectShape(2, 1)}),
                       {Concat({Background(0xFFFFFF), Place(1, 2, 0)})}));
  png_uint_32 width = 0;
  const std::vector<uint8_t> pixels = OneFrameScreenshot(dir, &width);
  ASSERT_FALSE(pixels.empty());
  // The image's pixels where they fall; past its right edge the clipped
  // fill repeats its last column.
  ExpectPixels(pixels, width,
               {{20, 30, 0xFF0000}, {40, 30, 0x00FF00}, {20, 50, 0x0000FF}, {40, 50, 0xFFFFFF},
                {90, 30, 0x00FF00}, {90, 60, 0xFFFFFF}, {5, 5, 0xFFFFFF}});
}

#ifdef VYX_TEST_MOVIES_DIR
// The events of each frame reach the movie's stage after that frame, before
// the next one, with the modifiers and characters of the keys.
TEST(Player, InputReplayFeedsEachFrameItsEvents) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string input = R"([
    {"type": "KeyDown", "key": "LeftShift"},
    {"type": "KeyDown", "key": {"Char": "a"}},
    {"type": "KeyUp", "key": "LeftShift"},
    {"type": "Wait"},
    {"type": "KeyDown", "key": "Delete"},
    {"type": "KeyUp", "key": "Enter"},
    {"type": "KeyDown", "key": "Escape"},
    {"type": "KeyUp", "key": "Escape"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/InputEcho.swf";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "4", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "keyDown 16 0 shift=true\n"
            "keyDown 65 65 shift=true\n"
            "keyUp 16 0 shift=false\n"
            "frame 1\n"
            "keyDown 46 127 shift=false\n"
            // A release of a key that is not down is dropped, as SDL does.
            "keyDown 27 27 shift=false\n"
            "keyUp 27 27 shift=false\n"
            "frame 2\n"
            "frame 3\n");
}

// Modifier keys held in the input file reach the mouse events after them:
// a shift-click, then a control-click, then a click with none.
TEST(Player, ReplayedModifierKeysReachTheMouseEvents) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string input = R"([
    {"type": "MouseMove", "pos": [10, 20]},
    {"type": "KeyDown", "key": "LeftShift"},
    {"type": "MouseDown", "pos": [10, 20], "btn": "Left"},
    {"type": "MouseUp", "pos": [10, 20], "btn": "Left"},
    {"type": "KeyUp", "key": "LeftShift"},
    {"type": "Wait"},
    {"type": "KeyDown", "key": "RightControl"},
    {"type": "MouseDown", "pos": [10, 20], "btn": "Left", "index": 1},
    {"type": "KeyUp", "key": "RightControl"},
    {"type": "MouseUp", "pos": [10, 20], "btn": "Left"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/InputEcho.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "4", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "mouseMove 10 20 shift=false ctrl=false alt=false\n"
            "keyDown 16 0 shift=true\n"
            "mouseDown 10 20 shift=true ctrl=false alt=false\n"
            "mouseUp 10 20 shift=true ctrl=false alt=false\n"
            "keyUp 16 0 shift=false\n"
            "frame 1\n"
            "keyDown 17 0 shift=false\n"
            "mouseDown 10 20 shift=false ctrl=true alt=false\n"
            "keyUp 17 0 shift=false\n"
            "mouseUp 10 20 shift=false ctrl=false alt=false\n"
            "frame 2\n"
            "frame 3\n");
}

// A frame of more events than the movie's input queue holds: every move
// reaches the stage, in order with the keys between them.
TEST(Player, ReplayedMovesOfALongFrameEachReachTheMovie) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  std::string input = "[";
  std::string expected;
  for (int i = 0; i < 250; ++i) {
    input += "{\"type\": \"MouseMove\", \"pos\": [" + std::to_string(i % 200) + ", 7]},\n";
    expected += "mouseMove " + std::to_string(i % 200) + " 7 shift=false ctrl=false alt=false\n";
    if (i % 50 == 49) {
      input += "{\"type\": \"KeyDown\", \"key\": \"Escape\"},\n";
      expected += "keyDown 27 27 shift=false\n";
    }
  }
  input += "{\"type\": \"Wait\"}]";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/InputEcho.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "1", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, expected);
}

// Presses go to the deepest interactive object whose drawing is under the
// pointer: a mouse-disabled sprite and a shape above an interactive sibling
// let it through, a mask takes no press and hides what it masks outside
// it. Two moves in one frame each reach the movie, a press focuses only
// what is in the tab order, keyboard focus sends a sprite focusIn
// without a roll event, a second Tab onto the one tab stop is announced,
// the window's focus loss is a focusOut after the keys before it, and a dragged sprite's dropTarget is the display
// object under the pointer (InputPicks.hx has the layout).
TEST(Player, ReplayedPressesPickTheDeepestInteractiveObjectUnderThePointer) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  std::string input = "[";
  for (const char* at : {"20, 10", "70, 10", "85, 10", "50, 80", "150, 50", "20, 160", "80, 160"}) {
    input += std::string("{\"type\": \"MouseMove\", \"pos\": [") + at + "]},\n";
    input += std::string("{\"type\": \"MouseDown\", \"pos\": [") + at + "], \"btn\": \"Left\"},\n";
    input += std::string("{\"type\": \"MouseUp\", \"pos\": [") + at + "], \"btn\": \"Left\"},\n";
  }
  input += R"({"type": "Wait"},
    {"type": "MouseMove", "pos": [260, 10]},
    {"type": "MouseMove", "pos": [350, 10]},
    {"type": "Wait"},)";
  for (const char* at : {"20, 240", "70, 240", "120, 240", "170, 240", "350, 280"}) {
    input += std::string("{\"type\": \"MouseMove\", \"pos\": [") + at + "]},\n";
    input += std::string("{\"type\": \"MouseDown\", \"pos\": [") + at + "], \"btn\": \"Left\"},\n";
    input += std::string("{\"type\": \"MouseUp\", \"pos\": [") + at + "], \"btn\": \"Left\"},\n";
  }
  input += R"({"type": "KeyDown", "key": "Tab"},
    {"type": "KeyUp", "key": "Tab"},
    {"type": "KeyDown", "key": "Tab"},
    {"type": "KeyUp", "key": "Tab"},
    {"type": "FocusLost"},
    {"type": "FocusGained"},
    {"type": "Wait"},
    {"type": "MouseMove", "pos": [320, 270]},
    {"type": "MouseDown", "pos": [320, 270], "btn": "Left"},
    {"type": "Wait"},
    {"type": "MouseMove", "pos": [360, 180], "btn": "Left"},
    {"type": "Wait"},
    {"type": "MouseUp", "pos": [360, 180], "btn": "Left"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/InputPicks.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "7", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "down 20 10 normal\n"   // under the mouse-disabled "off"
            "down 70 10 inner\n"    // the enabled child of a disabled sprite
            "down 85 10 normal\n"   // beside it: the disabled sprite's own shape
            "down 50 80 normal\n"   // under a shape of the parent
            "down 150 50 outer\n"   // the parent's own drawing
            "down 20 160 masked\n"  // inside the mask, which itself takes nothing
            "down 80 160 stage\n"   // outside the mask
            "rollOver pass\n"
            "rollOut pass\n"
            // A press focuses what is in the tab order: not a button-mode
            // sprite or a SimpleButton whose tabEnabled is false.
            "down 20 240 modeOnly\n"
            "down 70 240 buttonOff\n"
            "focusIn buttonOn\n"
            "down 120 240 buttonOn\n"
            "focusIn tabOn\n"
            "down 170 240 tabOn\n"
            "down 350 280 stage\n"
            "keyFocusChange stage tab\n"
            "focusIn tab\n"
            // Tab onto the only tab stop moves nothing but is announced;
            // the window's focus loss takes the keyboard focus.
            "keyFocusChange tab tab\n"
            "focusOut tab\n"
            "down 320 270 drag\n"
            // The drop target is the shape under the pointer, not the
            // interactive sprite that holds it.
            "dropTarget zoneShape\n");
}

// A pointer over a 100,000-deep chain: the pick reaches the innermost
// drawing and the outermost sprite (mouseChildren off) takes the roll,
// over and click events; beside it the stage does. No stack overflow
// under the sanitizers (InputDeepChain.hx has the layout).
TEST(Player, ReplayedPointerPicksThroughADeepChainWithoutRecursion) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string input = R"([
    {"type": "MouseMove", "pos": [15, 15]},
    {"type": "MouseDown", "pos": [15, 15], "btn": "Left"},
    {"type": "MouseUp", "pos": [15, 15], "btn": "Left"},
    {"type": "Wait"},
    {"type": "MouseMove", "pos": [100, 100]},
    {"type": "MouseDown", "pos": [100, 100], "btn": "Left"},
    {"type": "MouseUp", "pos": [100, 100], "btn": "Left"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/InputDeepChain.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "4", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err.substr(0, 4000);
  EXPECT_EQ(r.Out,
            "built 100000\n"
            "rollOver n99999\n"
            "mouseOver n99999\n"
            "click 15 15 n99999\n"
            "rollOut n99999\n"
            "click 100 100 stage\n");
  EXPECT_EQ(r.Err, "");
}

// Keys of one frame: after a key whose listener switches a container's
// tabChildren off, the next Tab no longer reaches its children. Focus set
// by script shows the focus rectangle, so an arrow key moves it even after
// a press hid the rectangle (InputTabOrder.hx has the layout).
TEST(Player, ReplayedTabsFollowTheTabOrderThatEachKeyLeft) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string input = R"([
    {"type": "KeyDown", "key": "Tab"},
    {"type": "KeyDown", "key": "Tab"},
    {"type": "KeyDown", "key": "Tab"},
    {"type": "KeyDown", "key": "Escape"},
    {"type": "KeyDown", "key": "Tab"},
    {"type": "KeyDown", "key": "Tab"},
    {"type": "Wait"},
    {"type": "MouseMove", "pos": [300, 300]},
    {"type": "MouseDown", "pos": [300, 300], "btn": "Left"},
    {"type": "MouseUp", "pos": [300, 300], "btn": "Left"},
    {"type": "KeyDown", "key": {"Char": "f"}},
    {"type": "KeyDown", "key": "ArrowDown"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/InputTabOrder.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "3", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "focusIn a\n"
            "focusIn b\n"
            "focusIn c\n"
            "tabChildren off\n"
            // c is no candidate now: the walk starts again at the first.
            "focusIn a\n"
            "focusIn b\n"
            "focusIn a\n"
            "focusIn b\n");
}

// The input method of a replay: a composition and a commit before the
// field has the focus go nowhere; then the composition shows in the field
// (its pixels change there, and only there) without becoming text, and
// the commit is typed once, after the IMEEvent.
TEST(Player, ReplayedInputMethodComposesIntoTheFocusedFieldOnly) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string composing = R"([
    {"type": "ImePreedit", "text": "ab", "cursor": [1, 1]},
    {"type": "ImeCommit", "text": "ab"},
    {"type": "Wait"},
    {"type": "ImePreedit", "text": "WWW", "cursor": [3, 3]},
    {"type": "Wait"}
  ])";
  const std::string committing = R"([
    {"type": "ImePreedit", "text": "", "cursor": null},
    {"type": "ImeCommit", "text": "\u4eee\u540d"},
    {"type": "Wait"}
  ])";
  dir.Write("composing.json", composing.data(), composing.size());
  dir.Write("plain.json", "[]", 2);
  const std::string both = composing.substr(0, composing.rfind(']')) + "," + committing.substr(1);
  dir.Write("both.json", both.data(), both.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/ImeEcho.swf";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "4", "--Input", "both.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "hasIME true\n"
            "frame 1: text \"\", composing \"\", IME off\n"
            "frame 2: text \"\", composing \"WWW\", IME on\n"
            "imeComposition \xE4\xBB\xAE\xE5\x90\x8D\n"
            "textInput \xE4\xBB\xAE\xE5\x90\x8D\n"
            "change\n"
            "frame 3: text \"\xE4\xBB\xAE\xE5\x90\x8D\", composing \"\", IME on\n");
  // The frame of the composition, with and without it.
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> shots[2];
  const char* inputs[2] = {"composing.json", "plain.json"};
  for (int i = 0; i < 2; ++i) {
    const std::string shot = std::string("shot") + char('0' + i) + ".png";
    RunResult run =
        RunPlayer(dir, {"--Headless", "--Frames", "3", "--Input", inputs[i], "--Screenshot", shot.c_str(), movie});
    ASSERT_EQ(run.Status, 0) << run.Err;
    shots[i] = ReadPng(dir.PathOf(shot.c_str()), &width, &height);
    ASSERT_EQ(shots[i].size(), size_t(width) * height * 4);
  }
  // The field is 200 x 20 pixels at the stage's corner.
  size_t inside = 0, outside = 0;
  for (png_uint_32 y = 0; y < height; ++y)
    for (png_uint_32 x = 0; x < width; ++x) {
      const size_t at = (size_t(y) * width + x) * 4;
      if (std::memcmp(&shots[0][at], &shots[1][at], 4) == 0) continue;
      (x < 200 && y < 20 ? inside : outside)++;
    }
  EXPECT_GT(inside, 20u) << "the composition is drawn in the field";
  EXPECT_EQ(outside, 0u);
}

// Typing and pasting into a focused input field: a paste over the
// selection is heard whole, then only its characters the restrict set
// takes replace the selection (the text before them stays); a refused key
// is still a change; Enter is heard as a line feed. selectedText reads the
// selection.
TEST(Player, ReplayedPasteAndTypingFollowTheFieldsRules) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string input = R"([
    {"type": "Wait"},
    {"type": "SetClipboardText", "text": "A1b"},
    {"type": "KeyDown", "key": "LeftControl"},
    {"type": "TextControl", "code": "Paste"},
    {"type": "KeyUp", "key": "LeftControl"},
    {"type": "TextInput", "codepoint": "z"},
    {"type": "Wait"},
    {"type": "TextControl", "code": "Enter"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/TextInputEcho.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "4", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "frame 1: text , selected \"\"\n"
            "selected \"xx\"\n"
            "textInput 65 49 98\n"
            "change 120 120 120 97 98\n"
            "textInput 122\n"
            "change 120 120 120 97 98\n"
            "frame 2: text 120 120 120 97 98, selected \"\"\n"
            "selected \"ab\"\n"
            "textInput NL\n"
            "change NL\n"
            "frame 3: text NL, selected \"\"\n");
}

// A press and release on a script-made button over its hit-test state
// gives one mouseDown and one click, at the point in the button's space.
TEST(Player, APressOnAScriptMadeButtonClicksItOnce) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string input = R"([
    {"type": "MouseMove", "pos": [10, 10]},
    {"type": "MouseDown", "pos": [10, 10], "btn": "Left"},
    {"type": "MouseUp", "pos": [10, 10], "btn": "Left"},
    {"type": "Wait"},
    {"type": "MouseMove", "pos": [40, 40]},
    {"type": "Wait"},
    {"type": "MouseDown", "pos": [40, 40], "btn": "Left"},
    {"type": "MouseUp", "pos": [40, 40], "btn": "Left"},
    {"type": "Wait"}
  ])";
  dir.Write("in.json", input.data(), input.size());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/PlayButton.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Trace", "--Frames", "4", "--Input", "in.json", movie});
  EXPECT_EQ(r.Status, 0) << r.Err;
  const std::string table = ReadText(std::string(VYX_MOVIE_SOURCES_DIR) + "/PlayButton.expected");
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(r.Out, table + "mouseDown\nclick at 20, 20\n");
}

TEST(Player, ScreenshotShowsAShapeAScriptDrew) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  ExpectRedRectScreenshot(dir, std::string(VYX_TEST_MOVIES_DIR) + "/DrawRedRect.swf", 400, 300);
}

// Every one of 2,000 circles with gradients of their own is drawn, more
// than the gradient images the renderer keeps at once.
TEST(Player, ScreenshotShowsEveryCircleOfManyDistinctGradients) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/DrawGradientCircles.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Screenshot", "shot.png", movie});
  ASSERT_EQ(r.Status, 0) << r.Err;
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), &width, &height);
  ASSERT_EQ(width, 400u);
  ASSERT_EQ(height, 300u);
  int missing = 0;
  for (int i = 0; i < 2000; ++i) {
    const int x = (i % 50) * 8 + 4, y = (i / 50) * 7 + 4;
    const uint8_t* px = &pixels[(size_t(y) * width + size_t(x)) * 4];
    // The centre is red (the stage is white).
    if (px[0] < 0xC0 || px[1] > 0x40) {
      if (++missing <= 5) ADD_FAILURE() << "circle " << i << " not drawn at " << x << ", " << y;
    }
  }
  EXPECT_EQ(missing, 0);
}
// A bitmap class of a library image, filled or colour-transformed after
// construction: its Bitmap shows the changed pixels (it showed the library
// image, whatever the script did).
TEST(Player, ABitmapOfALibraryImageShowsWhatTheScriptDrewIntoIt) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const std::string movie = std::string(VYX_TEST_MOVIES_DIR) + "/DrawLibraryBitmap.swf";
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "1", "--Screenshot", "shot.png", movie});
  ASSERT_EQ(r.Status, 0) << r.Err;
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), &width, &height);
  ASSERT_GE(width, 80u);
  ASSERT_GE(height, 32u);
  struct Case {
    const char* name;
    int x;
    int red, green, blue;
  };
  const Case cases[] = {{"filled", 16, 0, 255, 0}, {"tinted", 56, 0, 40, 240}};
  for (const Case& c : cases) {
    const uint8_t* px = &pixels[(size_t(16) * width + size_t(c.x)) * 4];
    // JPEG coding moves the box's channels by a few steps.
    EXPECT_NEAR(px[0], c.red, 4) << c.name;
    EXPECT_NEAR(px[1], c.green, 4) << c.name;
    EXPECT_NEAR(px[2], c.blue, 4) << c.name;
  }
}
#endif

TEST(Player, BundledMovieIsTheDefaultAndShowsItsBackground) {
  const std::string player = VYX_PLAYER_PATH;
  const std::string bundled = player.substr(0, player.rfind('/') + 1) + "resources/Corvellan.swf";
  if (ReadText(bundled).empty()) GTEST_SKIP() << "the bundled movie was not built (no haxe)";
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  RunResult r = RunPlayer(dir, {"--Headless", "--Frames", "30", "--Screenshot", "shot.png"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> pixels = ReadPng(dir.PathOf("shot.png"), &width, &height);
  ASSERT_EQ(width, 480u);
  ASSERT_EQ(height, 320u);
  // The demo's background colour, 0x2D1E4F, in the top-left corner.
  ASSERT_GE(pixels.size(), size_t(4));
  EXPECT_EQ(pixels[0], 0x2D);
  EXPECT_EQ(pixels[1], 0x1E);
  EXPECT_EQ(pixels[2], 0x4F);
}

TEST(Player, ExitTimeoutQuitsAWindowedRun) {
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  WriteMovie(dir, "movie.swf", FiveFrameMovie(0x336699));
  // SDL's offscreen video driver stands in for a display; the GL driver's
  // own allocations are not ours to check.
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "ASAN_OPTIONS=detect_leaks=0"};
  const auto start = std::chrono::steady_clock::now();
  RunResult r = RunPlayer(dir, {"--ExitTimeout", "2", "movie.swf"}, env);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.Status == 1 && r.Err.find("cannot open the window") != std::string::npos)
    GTEST_SKIP() << "no offscreen window: " << r.Err;
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 20.0);
}

bool HasOpensslCommand() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

TEST(Player, EncipheredMoviesPlayWithTheirKeyOnly) {
  if (!HasOpensslCommand()) GTEST_SKIP() << "no openssl command";
  TempDir dir("vyx_player");
  ASSERT_TRUE(dir.IsValid());
  const char* key = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  const char* other = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
  WriteMovie(dir, "plain.swf", FiveFrameMovie(0x204060));
  const std::string command = "cd '" + dir.GetPath() + "' && openssl enc -aes-256-cbc -K " + key +
                              " -iv 0 -in plain.swf -out game.swf 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  RunResult ok = RunPlayer(dir, {"--Headless", "--Frames", "2", "--ResourceKey", key, "game.swf"});
  EXPECT_EQ(ok.Status, 0) << ok.Err;
  RunResult fromEnv = RunPlayer(dir, {"--Headless", "--Frames", "2", "game.swf"},
                                {std::string("VYX_RESOURCE_KEY=") + key});
  EXPECT_EQ(fromEnv.Status, 0) << fromEnv.Err;

  RunResult wrong = RunPlayer(dir, {"--Headless", "--Frames", "2", "--ResourceKey", other, "game.swf"});
  EXPECT_EQ(wrong.Status, 1);
  ASSERT_EQ(wrong.ErrLines().size(), 1u) << wrong.Err;
  EXPECT_NE(wrong.Err.find("cannot decipher"), std::string::npos) << wrong.Err;
  EXPECT_EQ(wrong.Err.find(other), std::string::npos);  // the key is never shown

  // No key: the enciphered file is not a movie; the plain one plays.
  EXPECT_EQ(RunPlayer(dir, {"--Headless", "--Frames", "2", "game.swf"}).Status, 1);
  EXPECT_EQ(RunPlayer(dir, {"--Headless", "--Frames", "2", "plain.swf"}).Status, 0);
  RunResult badKey = RunPlayer(dir, {"--Headless", "--ResourceKey", "12345", "plain.swf"});
  EXPECT_EQ(badKey.Status, 1);
  EXPECT_EQ(badKey.ErrLines().size(), 1u) << badKey.Err;
}

}  // namespace
}  // namespace App
}  // namespace Ambrel
