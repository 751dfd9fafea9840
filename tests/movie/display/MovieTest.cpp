// The movie instance: defaults without a root, levels, viewport from the
// movie's size, pause and timer, background colour, labels, restart,
// release and creation through the definition.
#include "movie/load/MovieData.h"
#include "render/NodeRef.h"
#include "render/image/DrawableImageContext.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

// A movie without a definition or root.
class BareMovie {
 public:
  // The movie lives in a heap of its own: the heap is the placement for the object and also the
  // constructor's argument, so it has to exist first.
  BareMovie() {
    HeapDesc desc;
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"bare\"", desc);
    mpMovie = new (mpHeap) MovieImpl(mpHeap);
  }
  // The movie goes before the heap, because its storage lies inside that heap. In the other order
  // the release would run on freed memory.
  ~BareMovie() {
    mpMovie->Release();
    mpHeap->Release();
  }
  MovieImpl* operator->() const { return mpMovie; }
  MovieImpl* Get() const { return mpMovie; }

 private:
  Heap* mpHeap;
  MovieImpl* mpMovie;
};

// GotoFrame and SetPlayState return nothing, so they are checked by returning without a root and
// by the flags, which must still equal the initial set after all the calls up to there.
TEST(MovieBare, RootOperationsAnswerDefaults) {
  BareMovie movie;
  EXPECT_EQ(movie->GetPlayState(), 1u);
  EXPECT_FALSE(movie->GetVisible());
  EXPECT_EQ(movie->GetCurrentFrame(), 0u);
  EXPECT_FALSE(movie->HasLooped());
  EXPECT_FALSE(movie->GotoLabeledFrame("a", 0));
  movie->GotoFrame(3);
  movie->SetPlayState(0);
  EXPECT_TRUE(movie->IsValid());
  EXPECT_EQ(movie->Advance(1.0f, 0, true), 0.0f);  // no definition either
  EXPECT_EQ(movie->GetFlags(), UInt32(MovieImpl::kFlag_Initial));
  EXPECT_FALSE(movie->UnloadLevel(3));
}

TEST(MovieBare, ConstructionBuildsTheRenderRoot) {
  BareMovie movie;
  const std::string dump = DumpTree(movie.Get(), false);
  EXPECT_NE(dump.find("root "), std::string::npos);
  EXPECT_NE(dump.find("background=0xff000000"), std::string::npos) << dump;
  // The top-most container is the root's only child.
  Render::ContainerNodeRef root(movie->GetRootEntry());
  // The count is asserted, not just expected, because the next check reads child 0.
  ASSERT_EQ(root.GetChildCount(), 1u);
  EXPECT_EQ(root.GetChild(0), movie->GetTopmostEntry());
  // Twelve frames a second is the default until level 0 brings in a definition. A movie loaded at
  // 24 frames a second reads 1/24 instead.
  EXPECT_EQ(movie->GetFrameTime(), 1.0f / 12.0f);
  // The viewport starts as one pixel at the origin.
  const Viewport& v = movie->GetViewport();
  EXPECT_EQ(v.Width, 1);
  EXPECT_EQ(v.Height, 1);
  // The buffer size starts at zero although the viewport itself is one pixel wide and high.
  EXPECT_EQ(v.BufferWidth, 0);
  EXPECT_EQ(v.Left, 0);
  EXPECT_EQ(v.Scale, 1.0f);
  EXPECT_EQ(v.AspectRatio, 1.0f);
  EXPECT_TRUE(movie->IsMovieFocused());
  EXPECT_NE(movie->GetDisplayRootHandle(), nullptr);
  // There are six keyboard states, with controller indices 0 to 5. Index 6 is the first one past
  // the end and gives null.
  for (UInt32 i = 0; i < 6; ++i) EXPECT_EQ(movie->GetKeyboardState(i)->GetControllerIndex(), i);
  EXPECT_EQ(movie->GetKeyboardState(6), nullptr);
}

// Records the host calls that reach the script root.
class HostCallRoot : public TestScriptRoot {
 public:
  using TestScriptRoot::TestScriptRoot;
  // Only the path and the argument count are recorded. The argument array is not read, which is
  // why a test may pass a count of 2 with a null array.
  bool Invoke(const char* path, HostValue*, const HostValue*, UInt32 count) override {
    Calls.push_back(std::string(path) + " " + std::to_string(count));
    return true;
  }
  // The arguments are formatted here, so the record shows whether the variable argument list
  // arrived intact: "%d %s" with 3 and "x" must become "3 x". Text beyond 63 characters would be
  // cut by the buffer.
  bool InvokeFormatV(const char* path, HostValue*, const char* format, va_list args) override {
    char text[64];
    std::vsnprintf(text, sizeof(text), format, args);
    Calls.push_back(std::string(path) + " " + text);
    return true;
  }
  std::vector<std::string> Calls;
};

TEST(MovieBare, HostCallsGoToTheScriptRoot) {
  BareMovie movie;
  EXPECT_FALSE(movie->Invoke("_root.onPaused", nullptr, nullptr, 0));  // no script root yet
  // The root stays usable through this raw pointer after its own reference is dropped, but only as
  // long as the movie lives.
  HostCallRoot* root = new HostCallRoot(movie.Get());
  root->Release();  // the movie holds it
  EXPECT_TRUE(movie->Invoke("_root.onPaused", nullptr, nullptr, 2));
  EXPECT_TRUE(movie->InvokeFormat("_root.onResumed", nullptr, "%d %s", 3, "x"));
  EXPECT_FALSE(movie->CreateArray(nullptr));  // what the root answers
  EXPECT_EQ(root->Calls, (std::vector<std::string>{"_root.onPaused 2", "_root.onResumed 3 x"}));
}

TEST(MovieBare, CursorAndControllerCountsStopAtSix) {
  BareMovie movie;
  // Each pair is the count that is set and the count that must be read back. Values up to 6 are
  // kept; 7 and 1000 both come back as 6.
  const UInt32 cases[][2] = {{0, 0}, {1, 1}, {5, 5}, {6, 6}, {7, 6}, {1000, 6}};
  for (const auto& c : cases) {
    movie->SetMouseCursorCount(c[0]);
    movie->SetControllerCount(c[0]);
    EXPECT_EQ(movie->GetMouseCursorCount(), c[1]) << c[0];
    EXPECT_EQ(movie->GetControllerCount(), c[1]) << c[0];
  }
}

TEST(MovieBare, BackgroundAlphaIsTruncatedAndClamped) {
  BareMovie movie;
  // Each pair is the alpha that is set and the byte that must be stored. 0.5 * 255 is 127.5, which
  // truncates to 127 where rounding would give 128. Values outside 0 to 1 go to the nearer end,
  // and NaN gives 0.
  const float cases[][2] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {2.0f, 255}, {-1.0f, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    movie->SetBackgroundAlpha(c[0]);
    EXPECT_EQ(movie->GetBackgroundColor().GetAlpha(), UInt8(c[1])) << c[0];
    // The getter works from the stored byte, so an alpha of 0.5 reads back as 127 / 255, about
    // 0.498.
    EXPECT_FLOAT_EQ(movie->GetBackgroundAlpha(), c[1] / 255.0f);
  }
  movie->SetBackgroundColor(Render::Color(0x80112233));
  // Reading the node's own data shows that the colour reached the render tree and is not just
  // remembered by the movie. The given alpha of 0x80 is kept.
  const auto* root = static_cast<const Render::RootNodeData*>(movie->GetRootEntry()->GetNative());
  EXPECT_EQ(root->BackgroundColor.Raw, 0x80112233u);
}

TEST(MovieBare, ExtensionRecordAndSafeRectAreStoredWhole) {
  BareMovie movie;
  // The array is left uninitialised on purpose of the check that follows: the zeros must be
  // written by the getter, for all eleven words.
  UInt32 words[11];
  movie->GetExtensionRecord(words);
  for (UInt32 w : words) EXPECT_EQ(w, 0u);
  // The words become 1, 4, 7 and so on up to 31. All differ and none is zero, so a dropped or
  // swapped word shows in the comparison.
  for (UInt32 i = 0; i < 11; ++i) words[i] = i * 3 + 1;
  movie->SetExtensionRecord(words);
  UInt32 back[11];
  movie->GetExtensionRecord(back);
  EXPECT_EQ(memcmp(words, back, sizeof(words)), 0);
  const float rect[4] = {1, 2, 3, 4};
  movie->SetSafeRect(rect);
  float out[4];
  movie->GetSafeRect(out);
  EXPECT_EQ(memcmp(rect, out, sizeof(rect)), 0);
  movie->SetEdgeAAMode(Render::kEdgeAA_Off);
  EXPECT_EQ(movie->GetEdgeAAMode(), UInt32(Render::kEdgeAA_Off));
}

TEST(MovieBare, DirtyFlagFollowsTheContext) {
  BareMovie movie;
  // The first capture takes up the changes made by construction, so that the flag starts out false
  // and the colour change alone can raise it.
  movie->Capture(false);
  EXPECT_FALSE(movie->GetDirtyFlag(false));
  movie->SetBackgroundColor(Render::Color(0xFF010203));
  EXPECT_TRUE(movie->GetDirtyFlag(false));
  movie->Capture(true);
  EXPECT_TRUE(movie->GetDirtyFlag(true));  // kept by the capture's flag
  EXPECT_FALSE(movie->GetDirtyFlag(false));
}

TEST(MovieView, OrthographicViewPutsTheEyeHalfAWidthAway) {
  Render::AffineMatrix3D view;
  Render::ProjectionMatrix projection;
  const Render::RectF rect(0, 0, 800, 600);
  const Render::PointF centre(400, 300);
  MovieImpl::MakeViewAndPerspective(&view, &projection, rect, centre, 0.0f, 0.0f, false);
  // The view moves the centre to the axis and the eye back by 800 / 2 = 400. The point (400, 300,
  // 0) becomes (400 - 400, -300 + 300, -400), which is (0, 0, -400). Stage y points down and view
  // y up, hence the -1 in the second row.
  const float rows[3][4] = {{1, 0, 0, -400}, {0, -1, 0, 300}, {0, 0, -1, -400}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.M[r][c], rows[r][c]) << r << c;
  // near 1, far 100000
  EXPECT_FLOAT_EQ(projection.M[0][0], 2.0f / 800);
  EXPECT_FLOAT_EQ(projection.M[1][1], 2.0f / 600);
  // Depth becomes (z + 1) / (1 - 100000). At the near plane, z = -1, that is 0; at the far plane,
  // z = -100000, it is 1. The last row leaves w at 1, so there is no perspective division.
  EXPECT_FLOAT_EQ(projection.M[2][2], 1.0f / (1.0f - 100000.0f));
  EXPECT_FLOAT_EQ(projection.M[2][3], 1.0f / (1.0f - 100000.0f));
  EXPECT_FLOAT_EQ(projection.M[3][3], 1.0f);
  EXPECT_FLOAT_EQ(projection.M[0][3], 0.0f);

  // A null projection is accepted when only the view is wanted. The last argument turns the y and
  // z axes round: the centre (400, 300, 0) now lands at (0, 0, 400).
  MovieImpl::MakeViewAndPerspective(&view, nullptr, rect, centre, 0.0f, 0.0f, true);
  const float flipped[3][4] = {{1, 0, 0, -400}, {0, 1, 0, -300}, {0, 0, 1, 400}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.M[r][c], flipped[r][c]) << r << c;
}

TEST(MovieView, NinetyDegreesGiveAFocalLengthOfHalfTheWidth) {
  Render::AffineMatrix3D view;
  Render::ProjectionMatrix projection;
  const Render::RectF rect(0, 0, 800, 600);
  // The focal length is half the width over the tangent of half the angle: 400 / tan(45 degrees) =
  // 400. The centre is 100 pixels left of the middle, which makes the projection lopsided.
  MovieImpl::MakeViewAndPerspective(&view, &projection, rect, Render::PointF(300, 300), 90.0f, 0.0f, false);
  EXPECT_NEAR(view.M[2][3], -400.0f, 1e-3f);
  EXPECT_NEAR(projection.M[0][0], 1.0f, 1e-6f);  // 2f / w with f = 400
  EXPECT_NEAR(projection.M[1][1], 800.0f / 600.0f, 1e-6f);
  // The centre has 300 pixels to its left and 800 - 300 = 500 to its right. The difference over
  // the width is 0.25; a centre at x = 400 would give 0.
  EXPECT_FLOAT_EQ(projection.M[0][2], 200.0f / 800.0f);  // (500 - 300) / w
  EXPECT_FLOAT_EQ(projection.M[3][2], -1.0f);
  EXPECT_FLOAT_EQ(projection.M[3][3], 0.0f);
  // A given focal length sets near and far around it.
  MovieImpl::MakeViewAndPerspective(nullptr, &projection, rect, Render::PointF(400, 300), 90.0f, 500.0f, true);
  // A focal length of 500 gives near 500 / 100 = 5 and far 500 * 100 = 50000. With w equal to z,
  // depth is 0 at z = 5 and 1 at z = 50000. The null view shows that the projection can be asked
  // for alone.
  EXPECT_FLOAT_EQ(projection.M[2][2], 50000.0f / (50000.0f - 5.0f));
  EXPECT_FLOAT_EQ(projection.M[2][3], 5.0f * 50000.0f / (5.0f - 50000.0f));
  EXPECT_FLOAT_EQ(projection.M[3][2], 1.0f);
}

// Movies with a root

class MovieTest : public MovieFixtureTest {};

// Taking level 0 replaces what a bare movie starts with: the frame time comes from the definition,
// and the one-pixel viewport grows to the movie's size.
TEST_F(MovieTest, LevelZeroTakesTheDefinitionAndTheMovieSize) {
  Make(MovingSquareMovie());
  EXPECT_EQ(mMovie->GetMovieDef(), mFixture.GetDef());
  EXPECT_EQ(mMovie->GetRootSprite(), mFixture.GetRoot());
  EXPECT_EQ(mMovie->GetLevelObject(0), mFixture.GetRoot());
  EXPECT_FLOAT_EQ(mMovie->GetFrameTime(), 1.0f / 24.0f);
  EXPECT_TRUE(mMovie->GetFlags() & MovieImpl::kFlag_LevelsChanged);
  // The writer's frame is 11000 x 8000 twips.
  const Viewport& v = mMovie->GetViewport();
  // A pixel is 20 twips, so 11000 x 8000 twips give 550 x 400 pixels.
  EXPECT_EQ(v.BufferWidth, 550);
  EXPECT_EQ(v.BufferHeight, 400);
  EXPECT_EQ(v.Width, 550);
  EXPECT_EQ(v.Height, 400);
  EXPECT_EQ(v.Left, 0);
  EXPECT_EQ(v.Scale, 1.0f);
  EXPECT_TRUE(mMovie->GetFlags() & MovieImpl::kFlag_ViewportSet);
  Render::RootNodeRef root(mMovie->GetRootEntry());
  EXPECT_EQ(root.GetViewport()->Width, 550);
  // The level's entry stands before the top-most container.
  ASSERT_EQ(root.GetChildCount(), 2u);
  EXPECT_EQ(root.GetChild(0), mFixture.GetRoot()->PeekRenderNode());
  EXPECT_EQ(root.GetChild(1), mMovie->GetTopmostEntry());
}

TEST_F(MovieTest, InvertedFrameRectangleGivesAnEmptyViewport) {
  // The frame's maxima below its minima.
  SwfWriter rest;
  // The writer takes the minimum and maximum of x, then those of y, so both pairs are reversed
  // here. After the rectangle come the frame rate, 0x1800 or 24.0 in 8.8 fixed point, and the
  // frame count.
  rest.Rect(11000, 0, 8000, 0).U16(0x1800).U16(1);
  rest.Raw(Concat({Ambrel::Test::FileAttributes(0x8), ShowFrame(), Ambrel::Test::End()}));
  SwfWriter file;
  // The length field covers the whole file: 3 bytes of signature, 1 of version and 4 of the length
  // itself make the 8 added to the rest.
  file.Raw("FWS", 3).U8(10).U32(uint32_t(8 + rest.GetSize())).Raw(rest.GetBytes());
  Make(file.GetBytes());
  const Viewport& v = mMovie->GetViewport();
  // The plain difference would be -11000 twips, or -550 pixels. The size must stop at zero instead
  // of going negative.
  EXPECT_EQ(v.Width, 0);
  EXPECT_EQ(v.Height, 0);
  EXPECT_EQ(v.BufferWidth, 0);
}

TEST_F(MovieTest, HostViewportSetBeforeLevelZeroIsKept) {
  ASSERT_TRUE(mFixture.Load(MovingSquareMovie()));
  // A second movie instance of the same definition, with the viewport
  // set before level 0.
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"host\"", desc);
  MovieImpl* movie = new (heap) MovieImpl(heap);
  TestScriptRoot* root = new TestScriptRoot(movie);
  root->Release();
  Viewport v;
  v.BufferWidth = v.Width = 1024;
  v.BufferHeight = v.Height = 768;
  // The order matters: the viewport is set while there is no level 0, and SetRootMovie then must
  // not replace it with the movie's 550 x 400.
  movie->SetViewport(v);
  ASSERT_TRUE(root->SetRootMovie(mFixture.GetDef()));
  EXPECT_EQ(movie->GetViewport().Width, 1024);
  EXPECT_EQ(Render::RootNodeRef(movie->GetRootEntry()).GetViewport()->Height, 768);
  // The stage is mapped onto it: show all fits the width.
  EXPECT_EQ(movie->GetVisibleFrameRectTwips(), Render::RectF(0, -125, 11000, 8125));
  // The width sets the scale, 1024 / 11000 pixels per twip. The height of 768 pixels then covers
  // 768 * 11000 / 1024 = 8250 twips, 250 more than the stage has, and half of that shows above and
  // below: -125 to 8125.
  EXPECT_FLOAT_EQ(movie->GetViewportMatrix().M[0][0], 1024.0f / 11000.0f);
  EXPECT_EQ(movie->GetRootEntry()->GetNative()->M2D, movie->GetViewportMatrix());
  // The movie is placed in this heap, so it must be gone before the heap is released.
  movie->Release();
  heap->Release();
}

TEST_F(MovieTest, ScaleModesGiveTheVisibleStageRectangle) {
  Make(MovingSquareMovie());  // 11000 x 8000 twips
  // The scales are stage pixels per viewport pixel. With exact fit, the 550 stage pixels across an
  // 1100 pixel viewport give 0.5, and 400 over 400 give 1.
  struct Case {
    UInt32 mode, align;
    SInt32 width, height;
    Render::RectF visible;  // twips
    float scaleX, scaleY;
  };
  // In the first case 275 pixels show 5500 twips. Centred, they start at 2750 twips or 137.5
  // pixels, cut to 137 pixels, which is 2740 twips. Show all at 1100 x 400 sees 22000 twips across
  // and splits the extra 11000 into 5500 on each side. No border doubles the stage to fill the
  // width, so only 200 of its 400 pixels in height remain, from 2000 to 6000 twips.
  const Case cases[] = {
      // No scale, centred: whole pixels toward zero.
      {0, 0, 275, 200, Render::RectF(2740, 2000, 8240, 6000), 1, 1},
      {0, 8, 275, 200, Render::RectF(5500, 4000, 11000, 8000), 1, 1},
      // Show all fits the height of a wide viewport; no border the width.
      {1, 0, 1100, 400, Render::RectF(-5500, 0, 16500, 8000), 1, 1},
      {3, 0, 1100, 400, Render::RectF(0, 2000, 11000, 6000), 0.5f, 0.5f},
      {2, 0, 1100, 400, Render::RectF(0, 0, 11000, 8000), 0.5f, 1},
      // A zero-width viewport with exact fit gives scale x 0.
      {2, 0, 0, 400, Render::RectF(0, 0, 11000, 8000), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " align " << c.align << " " << c.width);
    mMovie->SetScaleMode(c.mode);
    mMovie->SetAlignment(c.align);
    Viewport v;
    v.BufferWidth = v.Width = c.width;
    v.BufferHeight = v.Height = c.height;
    v.Flags = c.mode * 16 + c.align;  // a different record each time
    mMovie->SetViewport(v);
    EXPECT_EQ(mMovie->GetVisibleFrameRectTwips(), c.visible);
    EXPECT_FLOAT_EQ(mMovie->GetViewScaleX(), c.scaleX);
    EXPECT_FLOAT_EQ(mMovie->GetViewScaleY(), c.scaleY);
  }
  // The root entry maps stage twips to viewport pixels.
  const Render::Matrix2D& m = mMovie->GetViewportMatrix();
  EXPECT_EQ(mMovie->GetRootEntry()->GetNative()->M2D, m);
  // The matrix is the one left by the last case. Its width is zero, but its height still maps 8000
  // twips to 400 pixels, 0.05 a twip.
  EXPECT_FLOAT_EQ(m.M[1][1], 400.0f / 8000.0f);
}

TEST_F(MovieTest, ExtremeViewportPositionsStayDefined) {
  Make(MovingSquareMovie());
  for (UInt32 mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    mMovie->SetScaleMode(mode);
    Viewport v;
    // The value is 255 below the largest signed 32-bit integer. Left plus Width is 4294966784,
    // which no longer fits one, so edges have to be worked out without a signed 32-bit sum.
    v.Left = v.Top = 0x7FFFFF00;
    v.Width = v.Height = 0x7FFFFF00;
    v.Flags = mode;
    mMovie->SetViewport(v);
    // Only NaN is ruled out here, in each of the four scale modes. The scales themselves are not
    // pinned to a value.
    EXPECT_FALSE(std::isnan(mMovie->GetViewScaleX()));
    EXPECT_FALSE(std::isnan(mMovie->GetViewScaleY()));
  }
}

// A movie of one empty frame on a 960 x 640 pixel stage, shown without
// scale, centred, in a 480 x 320 pixel viewport: stage pixels 240 to 720
// across and 160 to 480 down are visible.
class NoScaleViewTest : public MovieFixtureTest {
 protected:
  void SetUp() override {
    SwfWriter rest;
    // 19200 x 12800 twips are 960 x 640 pixels.
    rest.Rect(0, 19200, 0, 12800).U16(0x1800).U16(1);
    rest.Raw(Concat({Ambrel::Test::FileAttributes(0x8), ShowFrame(), Ambrel::Test::End()}));
    SwfWriter file;
    file.Raw("FWS", 3).U8(10).U32(uint32_t(8 + rest.GetSize())).Raw(rest.GetBytes());
    Make(file.GetBytes());
    mMovie->SetScaleMode(0);
    Viewport v;
    v.BufferWidth = v.Width = 480;
    v.BufferHeight = v.Height = 320;
    mMovie->SetViewport(v);
  }
  // This is a reference to the node's matrix. A test that needs the matrix from before a change
  // has to copy it first.
  const Render::Matrix2D& RootMatrix() const { return mMovie->GetRootEntry()->GetNative()->M2D; }
};

TEST_F(NoScaleViewTest, StagePixelsMapToTheScreen) {
  // The matrix moves in twips, 200 of them being 10 pixels, although the points passed with it are
  // in pixels.
  const Render::Matrix2D shift(1, 0, 0, 1, 200, 0);  // 10 stage pixels right
  struct Case {
    Render::PointF Stage;
    const Render::Matrix2D* Matrix;
    Render::PointF Screen;
  };
  // The visible corner at stage pixel (240, 160) is screen pixel (0, 0), so 240 and 160 are taken
  // off each point. With the shift, 240 + 10 - 240 leaves 10 across.
  const Case cases[] = {{{240, 160}, nullptr, {0, 0}},
                        {{720, 480}, nullptr, {480, 320}},
                        {{480, 320}, nullptr, {240, 160}},
                        {{240, 160}, &shift, {10, 0}}};
  for (const Case& c : cases) {
    const Render::PointF p = mMovie->TranslateToScreen(c.Stage, c.Matrix);
    EXPECT_FLOAT_EQ(p.x, c.Screen.x) << c.Stage.x << "," << c.Stage.y;
    EXPECT_FLOAT_EQ(p.y, c.Screen.y) << c.Stage.x << "," << c.Stage.y;
  }
  // The corners are passed in reverse, and the result must still have its minima first.
  EXPECT_EQ(mMovie->TranslateToScreen(Render::RectF(720, 480, 240, 160)), Render::RectF(0, 0, 480, 320));
  // The test root names no display objects.
  Render::PointF out(-1, -1);
  EXPECT_FALSE(mMovie->TranslateLocalToScreen("a.b", Render::PointF(1, 1), &out));
  // On failure the output keeps what the caller had put in it.
  EXPECT_EQ(out, Render::PointF(-1, -1));
}

TEST_F(NoScaleViewTest, ZoomLeavesVisibleAndEmptyTargetsAlone) {
  const Render::Matrix2D before = RootMatrix();
  const Render::RectF view(0, 0, 480, 320);  // viewport pixels
  // The first target lies inside the visible stage pixels, 240 to 720 across and 160 to 480 down,
  // so there is nothing to zoom to. The others have no area, and fitting one of them would mean
  // dividing by a zero width or height.
  const Render::RectF targets[] = {
      Render::RectF(300, 200, 400, 300),  // visible
      Render::RectF(800, 500, 800, 600),  // outside, no width
      Render::RectF(100, 900, 300, 900),  // outside, no height
      Render::RectF(0, 0, 0, 0),
  };
  for (const Render::RectF& t : targets) {
    for (UInt32 flags : {0u, 2u, 7u}) {
      mMovie->ZoomToRect(view, t, flags);
      EXPECT_EQ(RootMatrix(), before) << t.x1 << "," << t.y1 << " flags " << flags;
    }
  }
}

TEST_F(NoScaleViewTest, ZoomFitsALargerTargetIntoTheViewAndResetUndoesIt) {
  const Render::Matrix2D before = RootMatrix();
  // The whole stage shrinks by half and is centred: its corners land on
  // the corners of the view.
  mMovie->ZoomToRect(Render::RectF(0, 0, 480, 320), Render::RectF(0, 0, 960, 640), 0);
  // The matrix takes stage twips to viewport pixels. Unzoomed it is 0.05 a twip; the zoom by 480 /
  // 960 halves that to 0.025, and 19200 * 0.025 = 480.
  const Render::PointF topLeft = RootMatrix().Transform(Render::PointF(0, 0));
  const Render::PointF bottomRight = RootMatrix().Transform(Render::PointF(19200, 12800));
  EXPECT_FLOAT_EQ(topLeft.x, 0.0f);
  EXPECT_FLOAT_EQ(topLeft.y, 0.0f);
  EXPECT_FLOAT_EQ(bottomRight.x, 480.0f);
  EXPECT_FLOAT_EQ(bottomRight.y, 320.0f);
  // The stage coordinates stay: the visible rectangle did not change.
  EXPECT_EQ(mMovie->GetVisibleFrameRectTwips(), Render::RectF(4800, 3200, 14400, 9600));
  // The zoom must leave no trace in the matrix, which is compared exactly with the copy taken
  // before it.
  mMovie->ResetZoom();
  EXPECT_EQ(RootMatrix(), before);
}

// Records the view events of the user-event handler state.
class RecordingUserEvents : public UserEventHandler {
 public:
  void HandleEvent(MovieImpl*, const MovieEvent& event) override { Types.push_back(event.Type); }
  std::vector<UInt32> Types;
};

TEST_F(NoScaleViewTest, ScaleModeChangesTellTheUserEventHandler) {
  Ptr<RecordingUserEvents> handler = Ptr<RecordingUserEvents>::Adopt(new RecordingUserEvents);
  mMovie->SetState(kStateId_UserEventHandler, handler.Get());
  // The fixture has set mode 0, so each of the four calls is a real change and sends one event.
  // Going to mode 0 sends 25; going to 1, 3 or 2 sends 24.
  for (UInt32 mode : {1u, 0u, 3u, 2u}) mMovie->SetScaleMode(mode);
  EXPECT_EQ(handler->Types, (std::vector<UInt32>{24, 25, 24, 24}));
  EXPECT_EQ(mMovie->GetScaleMode(), 2u);
}

TEST_F(MovieTest, StageResizeIsToldOncePerChange) {
  Make(MovingSquareMovie());
  TestScriptRoot* root = mFixture.GetScriptRoot();
  Viewport v = mMovie->GetViewport();
  v.Width = v.BufferWidth = 1100;
  // The test counts from here, so resizes reported while the movie was being made do not matter.
  const UInt32 before = root->StageResizes;
  mMovie->SetViewport(v);
  mMovie->SetViewport(v);
  EXPECT_EQ(root->StageResizes, before + 1);
  // Exact fit shows the whole stage whatever the viewport: no resize.
  mMovie->SetScaleMode(2);
  // The count is taken again after the mode change, which may itself report a resize. Only the
  // viewport change that follows is under test.
  const UInt32 exact = root->StageResizes;
  v.Height = v.BufferHeight = 200;
  mMovie->SetViewport(v);
  EXPECT_EQ(root->StageResizes, exact);
}

TEST_F(MovieTest, LevelNumbersAreUniqueAndSorted) {
  Make(MovingSquareMovie());
  TestScriptRoot* root = mFixture.GetScriptRoot();
  // Each sprite comes with a reference held by the test, given back by ReleaseLocal at the end
  // whether or not the movie accepted the sprite.
  auto makeLevel = [&]() {
    return new (mMovie->GetHeap()) TestSprite(mFixture.GetDef()->GetMovieData(), mFixture.GetDef(), root, nullptr, 0,
                                              true);
  };
  TestSprite* five = makeLevel();
  TestSprite* two = makeLevel();
  TestSprite* again = makeLevel();
  // Level 5 is added before level 2, so a list kept in order of arrival would fail the checks on
  // render order. The third sprite asks for a number already taken and must be refused, leaving
  // the first one in place.
  EXPECT_TRUE(mMovie->SetLevelMovie(five, 5));
  EXPECT_TRUE(mMovie->SetLevelMovie(two, 2));
  EXPECT_FALSE(mMovie->SetLevelMovie(again, 5));
  ASSERT_EQ(mMovie->GetLevelCount(), 3u);
  EXPECT_EQ(mMovie->GetLevelObject(2), two);
  EXPECT_EQ(mMovie->GetLevelObject(5), five);
  // Render order follows the level numbers.
  Render::ContainerNodeRef rootNode(mMovie->GetRootEntry());
  // The four children are levels 0, 2 and 5, then the top-most container.
  ASSERT_EQ(rootNode.GetChildCount(), 4u);
  EXPECT_EQ(rootNode.GetChild(1), two->PeekRenderNode());
  EXPECT_EQ(rootNode.GetChild(2), five->PeekRenderNode());

  // Adding the levels raised the flag, so it is cleared to show that unloading raises it by
  // itself.
  mMovie->ClearFlags(MovieImpl::kFlag_LevelsChanged);
  EXPECT_TRUE(mMovie->UnloadLevel(2));
  EXPECT_TRUE(mMovie->GetFlags() & MovieImpl::kFlag_LevelsChanged);
  EXPECT_FALSE(mMovie->UnloadLevel(2));
  EXPECT_EQ(mMovie->GetLevelCount(), 2u);
  EXPECT_EQ(rootNode.GetChildCount(), 3u);
  five->ReleaseLocal();
  two->ReleaseLocal();
  again->ReleaseLocal();
}

TEST_F(MovieTest, PauseExcludesThePausedSpanFromTheTimer) {
  Make(MovingSquareMovie());
  mMovie->Advance(0.0f, 0, false);
  // The fake clock counts microseconds and the timer milliseconds: 100000 gives 100.
  mTicks.Now += 100000;
  EXPECT_EQ(mMovie->GetTimer(), 100u);
  mMovie->SetPause(true);
  mTicks.Now += 5000;
  // If this call moved the start of the pause, the 5000 microseconds before it would count as
  // played, and the timer would read 105 after resuming instead of 100.
  mMovie->SetPause(true);  // the pause start stays
  mTicks.Now += 45000;
  const UInt64 elapsed = mMovie->GetElapsedMicroseconds();
  const float accumulated = mMovie->GetAccumulatedTime();
  // A paused advance answers 0.05 whatever delta it is given, and leaves the elapsed time, the
  // accumulated time and the frame as they were.
  EXPECT_EQ(mMovie->Advance(0.5f, 3, true), 0.05f);
  EXPECT_EQ(mMovie->GetElapsedMicroseconds(), elapsed);
  EXPECT_EQ(mMovie->GetAccumulatedTime(), accumulated);
  EXPECT_EQ(mMovie->GetCurrentFrame(), 0u);
  mMovie->SetPause(false);
  EXPECT_EQ(mMovie->GetTimer(), 100u);
  mMovie->SetPause(false);  // not paused: nothing changes
  // Of the 170000 microseconds on the clock since the first advance, the 50000 spent paused are
  // left out: 120 milliseconds.
  mTicks.Now += 20000;
  EXPECT_EQ(mMovie->GetTimer(), 120u);
  EXPECT_FALSE(mMovie->IsPaused());
}

// Holds a single key and value. A lookup by another key gives null, and the text returned points
// into Value, so it lasts only until Value changes.
class RecordingTimerState : public TimerOverrideState {
 public:
  UInt32 GetMode() const override { return Mode; }
  const char* GetValue(const char* key) const override { return Key == key ? Value.c_str() : nullptr; }
  void SetValue(const char* key, const char* value) override {
    Key = key;
    Value = value;
  }
  UInt32 Mode = 0;
  std::string Key, Value;
};

TEST_F(MovieTest, TimerOverrideRecordsAndPlaysBack) {
  Make(MovingSquareMovie());
  Ptr<RecordingTimerState> state = Ptr<RecordingTimerState>::Adopt(new RecordingTimerState);
  // The movie finds the timer override under the display flags id. In mode 0 it writes each timer
  // value as decimal text; in mode 1 it answers with the stored text instead of the clock.
  mMovie->SetState(kStateId_DisplayFlags, state.Get());
  mTicks.Now += 42000;
  EXPECT_EQ(mMovie->GetTimer(), 42u);
  EXPECT_EQ(state->Key, "timer");
  EXPECT_EQ(state->Value, "42");
  state->Mode = 1;
  // This is 2^64 - 1, too large for a signed 64-bit number, so the text has to be parsed as
  // unsigned.
  state->Value = "18446744073709551615";
  EXPECT_EQ(mMovie->GetTimer(), ~UInt64(0));
}

TEST_F(MovieTest, FirstBackgroundTagWins) {
  Make(MovieFile({BackgroundTag(0x336699), BackgroundTag(0xFF0000)}));
  mMovie->Advance(0.0f, 0, false);
  mMovie->Advance(1.0f / 24.0f, 0, false);
  // Without this check the test could pass because the second frame, with its competing tag, was
  // not reached.
  EXPECT_EQ(mMovie->GetCurrentFrame(), 1u);
  EXPECT_EQ(mMovie->GetBackgroundColor().Raw, 0xFF336699u);
  const auto* root = static_cast<const Render::RootNodeData*>(mMovie->GetRootEntry()->GetNative());
  EXPECT_EQ(root->BackgroundColor.Raw, 0xFF336699u);
}

TEST_F(MovieTest, LabelsGoToTheirFrameAndUnknownOnesAreLogged) {
  // Tag 43 is the SWF frame label. It stands in the third frame, so the jump must end at frame
  // index 2.
  Bytes label = SwfWriter().Tag(43, SwfWriter().String("end")).GetBytes();
  Make(MovieFile({Bytes(), Bytes(), label}));
  mMovie->Advance(0.0f, 0, false);
  EXPECT_TRUE(mMovie->GotoLabeledFrame("end", 0));
  EXPECT_EQ(mMovie->GetCurrentFrame(), 2u);
  // The log is put in place after the successful jump, so the single text it holds belongs to the
  // unknown label.
  RecordingLog log;
  GlobalLogScope scope(&log);
  EXPECT_FALSE(mMovie->GotoLabeledFrame("nowhere", 0));
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], "MovieImpl::GotoLabeledFrame('nowhere') unknown label");
  EXPECT_EQ(log.Ids[0], kMsg_ScriptError);
}

TEST_F(MovieTest, DefinitionRecordsAreSharedAndCompletedByTheAdvance) {
  Make(MovingSquareMovie());
  MovieDef* def = mFixture.GetDef();
  // A record is found by the definition together with the flag. The same definition can therefore
  // have two records, one for each value, which share no progress.
  MovieDefRecord* record = mMovie->FindDefRecord(def, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, mFixture.GetRoot()->GetDefinitionRecord());
  EXPECT_EQ(record->FramesLoaded, 3u);
  EXPECT_GT(record->BytesLoaded, 0u);
  EXPECT_EQ(mMovie->FindDefRecord(def, true), nullptr);
  MovieDefRecord* imported = mMovie->CreateDefRecord(def, true);
  ASSERT_NE(imported, nullptr);
  // The test takes the use itself, as creating the record does not make up for it here.
  // ReleaseDefRecord gives it back below, and with that the record leaves the list.
  ++imported->UseCount;
  EXPECT_EQ(imported->FramesLoaded, 0u);
  // A new record goes to the front of the list.
  EXPECT_EQ(mMovie->GetFirstDefRecord(), imported);
  EXPECT_EQ(mMovie->FindDefRecord(def, true), imported);
  mMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(record->Complete, 1);  // bound to the end
  EXPECT_EQ(imported->FramesLoaded, 0u);
  mMovie->ReleaseDefRecord(imported);
  EXPECT_EQ(mMovie->FindDefRecord(def, true), nullptr);
  EXPECT_EQ(mMovie->GetFirstDefRecord(), record);
  // The list is a ring: a lone record is its own successor, so a walk has to stop on returning to
  // the first record and not on null.
  EXPECT_EQ(record->pNext, record);
}

TEST_F(MovieTest, StatesFallBackToTheRootDefinition) {
  Make(MovingSquareMovie());
  Ptr<PlainState> defState = Ptr<PlainState>::Adopt(new PlainState(kStateId_AppHandler));
  mFixture.GetDef()->SetState(kStateId_AppHandler, defState.Get());
  // GetState hands over a reference, which is adopted here so that it is released with the
  // pointer.
  Ptr<State> found = Ptr<State>::Adopt(mMovie->GetState(kStateId_AppHandler));
  EXPECT_EQ(found.Get(), defState.Get());
  // The movie's own state hides the definition's.
  Ptr<PlainState> own = Ptr<PlainState>::Adopt(new PlainState(kStateId_AppHandler));
  mMovie->SetState(kStateId_AppHandler, own.Get());
  // GetStates gives a reference for each slot it fills, even when two slots hold the same object.
  // That is why both are released at the end.
  State* states[2] = {};
  const UInt32 ids[2] = {kStateId_AppHandler, kStateId_AppHandler};
  mMovie->GetStates(states, ids, 2);
  EXPECT_EQ(states[0], own.Get());
  EXPECT_EQ(states[1], own.Get());
  states[0]->Release();
  states[1]->Release();
}

TEST_F(MovieTest, RestartRebuildsLevelZero) {
  Make(MovingSquareMovie());
  mMovie->Advance(0.0f, 0, false);
  mMovie->Advance(1.0f / 24.0f, 0, false);
  EXPECT_EQ(mMovie->GetCurrentFrame(), 1u);
  // The test keeps its own reference, so the number of clears can still be read after the restart
  // has dropped the timer from the movie.
  Ptr<FakeTimer> timer = Ptr<FakeTimer>::Adopt(new FakeTimer(1000, true));
  mMovie->AddIntervalTimer(timer.Get());
  mMovie->SetFlags(0x3000000);  // arrow-key field, cleared by the restart
  mMovie->Restart(true);
  // The root is a new sprite after the restart. Pointers to the old one must not be used from here
  // on.
  ASSERT_NE(mMovie->GetRootSprite(), nullptr);
  EXPECT_EQ(mMovie->GetCurrentFrame(), 0u);
  EXPECT_EQ(mMovie->GetLevelCount(), 1u);
  EXPECT_EQ(timer->Clears, 1u);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 0u);
  EXPECT_EQ(mMovie->GetFlags() & MovieImpl::kFlag_RestartClearMask, 0u);
  EXPECT_EQ(mMovie->GetFlags2() & MovieImpl::kFlag2_Restarting, 0u);
  // The advance of the restart stepped the new root's first frame.
  EXPECT_EQ(FirstShapeMatrix(DumpTree(mMovie, false)), "(1 0 0 1 0 0)");
}

// A script root whose memory context must outlive the movie's destructor.
class MemoryContext : public RefCounted {};

// The root keeps plain pointers to the context and the counter, so both must outlive it. The
// constructor attaches the root to the movie, after which the creator may release its own
// reference.
class ContextRoot : public ScriptRootBase {
 public:
  ContextRoot(MovieImpl* movie, MemoryContext* context, SInt32* countAtDestruction)
      : ScriptRootBase(movie), mStrings(Memory::GetGlobalHeap()), mpContext(context),
        mpCount(countAtDestruction) {
    movie->SetScriptRoot(this);
  }
  // The count is taken while the movie is being torn down, the only moment at which the extra
  // reference held by the release can be seen.
  ~ContextRoot() override { *mpCount = mpContext->GetRefCount(); }
  UInt32 GetKind() const override { return 1; }
  UInt32 GetVersion() const override { return 1; }
  ScriptStringManager* GetStringManager() override { return &mStrings; }
  DisplayObjectFactory* GetDisplayObjectFactory() override { return nullptr; }
  bool SetRootMovie(MovieDef*) override { return false; }
  RefCounted* GetMemoryContext() override { return mpContext; }

 private:
  ScriptStringManager mStrings;
  MemoryContext* mpContext;
  SInt32* mpCount;
};

TEST(MovieRelease, MemoryContextOutlivesTheDestructor) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"release\"", desc);
  Ptr<MemoryContext> context = Ptr<MemoryContext>::Adopt(new MemoryContext);
  // Zero stands for "root not destroyed yet"; a living context cannot have that count.
  SInt32 count = 0;
  MovieImpl* movie = new (heap) MovieImpl(heap);
  ContextRoot* root = new ContextRoot(movie, context.Get(), &count);
  root->Release();
  movie->AddRef();
  movie->Release();
  EXPECT_EQ(count, 0);  // still alive
  movie->Release();
  EXPECT_EQ(count, 2);  // the test's reference and the one the release took
  // The reference taken for the teardown has been given back, leaving only the test's.
  EXPECT_EQ(context->GetRefCount(), 1);
  heap->Release();
}

// Creation through the definition

class TestSupport : public ScriptSupportState {
 public:
  TestSupport() : ScriptSupportState(kStateId_AS3Support) {}
  Heap* CreateMovieHeap(const char* name, const void*, bool) override {
    HeapName = name;
    HeapDesc desc;
    return Memory::GetGlobalHeap()->CreateHeap(name, desc);
  }
  // The movie returned has a script root but no definition yet. CreateInstance passes the
  // definition to the root afterwards, and a root that refuses it makes the creation fail.
  MovieImpl* CreateMovie(Heap* heap) override {
    MovieImpl* movie = new (heap) MovieImpl(heap);
    TestScriptRoot* root = new TestScriptRoot(movie);
    root->Release();  // the movie holds it
    return movie;
  }
  std::string HeapName;
};

// A script root that refuses every definition.
class RefusingRoot : public TestScriptRoot {
 public:
  explicit RefusingRoot(MovieImpl* movie) : TestScriptRoot(movie) {}
  bool SetRootMovie(MovieDef*) override { return false; }
};

class RefusingSupport : public TestSupport {
 public:
  MovieImpl* CreateMovie(Heap* heap) override {
    MovieImpl* movie = new (heap) MovieImpl(heap);
    RefusingRoot* root = new RefusingRoot(movie);
    root->Release();
    return movie;
  }
};

TEST(MovieCreate, DefinitionMakesAnAdvancedInstance) {
  CheckedMovieFixture fixture;
  ASSERT_TRUE(fixture.Load(MovingSquareMovie()));
  MovieDef* def = fixture.GetDef();
  EXPECT_EQ(def->CreateInstance(nullptr, true, nullptr, 0), nullptr);  // no script support

  Ptr<TestSupport> support = Ptr<TestSupport>::Adopt(new TestSupport);
  def->GetStateRegistry()->SetState(kStateId_AS3Support, support.Get());
  // The options carry bit 0x1, which the first advance must turn into the movie's verbose-actions
  // flag.
  Ptr<ActionControl> options = Ptr<ActionControl>::Adopt(new ActionControl(0x1));
  MovieImpl* movie = def->CreateInstance(nullptr, true, options.Get(), 77);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(support->HeapName, std::string("MovieView \"") + GetShortFilename(def->GetFileURL()) + "\"");
  EXPECT_STREQ(movie->GetHeap()->GetName(), support->HeapName.c_str());
  EXPECT_EQ(movie->GetDrawableImageValue(), 77u);
  Ptr<State> stored = Ptr<State>::Adopt(movie->GetStateRegistry()->GetState(kStateId_ActionControl));
  EXPECT_EQ(stored.Get(), options.Get());
  // Advanced once: first frame run, option bits applied, captured.
  EXPECT_TRUE(movie->GetFlags() & MovieImpl::kFlag_Advanced);
  EXPECT_TRUE(movie->GetFlags() & MovieImpl::kFlag_VerboseActions);
  // Level 0 raises this flag, so finding it clear shows that the creation went on past loading the
  // level.
  EXPECT_FALSE(movie->GetFlags() & MovieImpl::kFlag_LevelsChanged);
  EXPECT_EQ(FirstShapeMatrix(DumpTree(movie, false)), "(1 0 0 1 0 0)");
  movie->Release();

  Ptr<RefusingSupport> refusing = Ptr<RefusingSupport>::Adopt(new RefusingSupport);
  def->GetStateRegistry()->SetState(kStateId_AS3Support, refusing.Get());
  // A refusal by the root gives null and no half-made movie, so there is nothing here to release.
  EXPECT_EQ(def->CreateInstance(nullptr, false, nullptr, 0), nullptr);
  def->GetStateRegistry()->SetState(kStateId_AS3Support, nullptr);
}

// A root whose constructor makes a bitmap, as a document class may.
class BitmapMakingRoot : public TestScriptRoot {
 public:
  explicit BitmapMakingRoot(MovieImpl* movie) : TestScriptRoot(movie) {}
  // The base class runs first, so the bitmap context is asked for with level 0 in place, yet still
  // inside CreateInstance. Whatever the context needs must have been given to the movie before
  // this point.
  bool SetRootMovie(MovieDef* def) override {
    if (!TestScriptRoot::SetRootMovie(def)) return false;
    Render::DrawableImageContext* images = GetMovie()->GetDrawableImageContext();
    if (images) images->GetRenderServices(&Services);
    Value = GetMovie()->GetDrawableImageValue();
    return images != nullptr;
  }
  Render::RenderServices Services;
  UInt32 Value = 0;
};

class BitmapMakingSupport : public TestSupport {
 public:
  MovieImpl* CreateMovie(Heap* heap) override {
    MovieImpl* movie = new (heap) MovieImpl(heap);
    pRoot = new BitmapMakingRoot(movie);
    pRoot->Release();
    return movie;
  }
  // It is valid only until the movie is released, so the test reads it before that.
  BitmapMakingRoot* pRoot = nullptr;  // the movie holds it
};

// Reports a render thread of its own and runs nothing.
class IdleRenderThread : public Render::RenderThreadQueue {
 public:
  bool PostTask(Render::RenderThreadTask*) override { return false; }
  // The record is reset first, so nothing but the thread id is set when it is compared.
  void GetRenderServices(Render::RenderServices* servicesOut) override {
    *servicesOut = Render::RenderServices();
    servicesOut->RenderThreadId = kThreadId;
  }
  static constexpr ThreadId kThreadId = 4242;
};

TEST(MovieCreate, BitmapsOfTheRootsConstructorRunOnTheRenderThreadGivenAtCreation) {
  CheckedMovieFixture fixture;
  ASSERT_TRUE(fixture.Load(MovingSquareMovie()));
  MovieDef* def = fixture.GetDef();
  Ptr<BitmapMakingSupport> support = Ptr<BitmapMakingSupport>::Adopt(new BitmapMakingSupport);
  def->GetStateRegistry()->SetState(kStateId_AS3Support, support.Get());
  // It is declared before the movie is made and stays alive past the movie's release, since the
  // movie's image context keeps a pointer to it.
  IdleRenderThread renderThread;
  MovieImpl* movie = def->CreateInstance(nullptr, false, nullptr, 5, &renderThread);
  ASSERT_NE(movie, nullptr);
  ASSERT_TRUE(support->pRoot);
  // The id was recorded during SetRootMovie. Had the queue been attached only after the root was
  // set up, it would not be 4242 here, even though the check on the context below would pass.
  EXPECT_EQ(support->pRoot->Services.RenderThreadId, IdleRenderThread::kThreadId);
  EXPECT_EQ(movie->GetDrawableImageContext()->GetRenderThreadQueue(), &renderThread);
  // The drawable image value follows the same rule: the 5 passed to CreateInstance must already be
  // readable while the root is being set up.
  EXPECT_EQ(support->pRoot->Value, 5u);
  movie->Release();
  def->GetStateRegistry()->SetState(kStateId_AS3Support, nullptr);
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
