// The drawable commands' GPU executions on the GL HAL of the headless
// fixture: each two-source command on seeded random bitmaps and clipped
// rectangles gives its CPU loop's pixels within 1 per channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "render/image/DrawableCommands.h"
#include "tests/render/gl/DrawableGLFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Runs one drawing operation twice, as a DrawableImage command on a GPU copy and as the matching
// DrawableLoops function on the TestImage the copy was made from, and compares the two results
// pixel by pixel. The first two tests keep their operations in tables of paired lambdas, so a new
// case needs both halves with equal arguments. The last test compares no loops: it counts the
// HAL's render targets and textures while images are created and dropped, and expects the counts
// to return to where they began.
class GlDrawableCommandsTest : public DrawableGLFixture {};

// Per channel difference of at most 1 before the read back; a
// translucent pixel's colour reads back scaled by 255 / alpha, and so is
// the allowed difference. Reports the first pixels that differ.
void ExpectNearPixels(const std::vector<UInt32>& got, const std::vector<UInt32>& want, UInt32 width) {
  // The sizes must match before want is indexed by got's length. A failed ASSERT returns from this
  // helper only, so the calling test goes on to its next case.
  ASSERT_EQ(got.size(), want.size());
  int reported = 0;
  for (size_t i = 0; i < got.size() && reported < 4; ++i) {
    const int alpha = int(want[i] >> 24);
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = int((got[i] >> shift) & 0xFF), b = int((want[i] >> shift) & 0xFF);
      // Alpha itself and opaque pixels may differ by 1. For a translucent pixel the limit grows as
      // alpha falls: at alpha 128 it is 1 + 510 / 128 = 4 in integer arithmetic. At alpha 0 the
      // colour means nothing, so 255 accepts whatever is there, while the alpha byte is still held
      // to 1.
      const int allowed = shift == 24 || alpha == 255 ? 1 : (alpha ? 1 + 2 * 255 / alpha : 255);
      if (std::abs(a - b) > allowed) {
        ADD_FAILURE() << "at " << i % width << ", " << i / width << ": " << std::hex << got[i] << " wants " << want[i];
        ++reported;
        // Leaves only the channel loop, so a pixel wrong in several channels is reported and
        // counted once.
        break;
      }
    }
  }
}

TEST_F(GlDrawableCommandsTest, TwoSourceCommandsEqualTheirLoops) {
  typedef std::function<void(DrawableImage*, DrawableImage*, DrawableImage*, const RectI&, PointI)> Op;
  typedef std::function<void(const LoopImage&, const LoopImage&, const LoopImage&, const RectI&, PointI)> Loop;
  // Static storage lets the lambdas without captures use the table, and starts it at zero. The
  // blocks at 256 and 768 are never filled.
  static UInt32 sTable[1024];
  // Each array maps into its own channel: the GPU saturates where the
  // CPU's sum would carry into the next byte.
  for (UInt32 i = 0; i < 256; ++i) {
    // Entry 100 becomes (700 & 0xFF) << 16 = 0x00BC0000, and entry 512 + 100 becomes 0x64 ^ 0x5A =
    // 0x3E, so no sum of the two can carry.
    sTable[i] = ((i * 7) & 0xFF) << 16;
    sTable[512 + i] = (i ^ 0x5A) & 0xFF;
  }
  Cxform cx;
  // Halves red, adds a quarter of full scale to blue and scales alpha to three quarters; the other
  // entries keep the default transform's values.
  cx.M[Cxform::kMult][0] = 0.5f;
  cx.M[Cxform::kAdd][2] = 0.25f;
  cx.M[Cxform::kMult][3] = 0.75f;
  const struct {
    const char* Name;
    Op Run;
    Loop Reference;
  } cases[] = {
      {"copyPixels",
       [](DrawableImage* t, DrawableImage* s, DrawableImage*, const RectI& r, PointI p) {
         t->CopyPixels(s, r, p, nullptr, nullptr, false);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r, PointI p) {
         DrawableLoops::CopyPixels(t, s, r, p, LoopImage(), PointI(), false);
       }},
      {"copyPixels merging alpha",
       [](DrawableImage* t, DrawableImage* s, DrawableImage*, const RectI& r, PointI p) {
         t->CopyPixels(s, r, p, nullptr, nullptr, true);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r, PointI p) {
         DrawableLoops::CopyPixels(t, s, r, p, LoopImage(), PointI(), true);
       }},
      {"copyPixels with an alpha image",
       [](DrawableImage* t, DrawableImage* s, DrawableImage* u, const RectI& r, PointI p) {
         // The command takes the alpha point by address, so it needs a named variable; the loop
         // takes it by value.
         const PointI a(1, 0);
         t->CopyPixels(s, r, p, u, &a, false);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage& u, const RectI& r, PointI p) {
         DrawableLoops::CopyPixels(t, s, r, p, u, PointI(1, 0), false);
       }},
      // Past the alpha image's right and bottom nothing is written.
      {"copyPixels with an alpha image ending inside the rectangle",
       [](DrawableImage* t, DrawableImage* s, DrawableImage* u, const RectI& r, PointI p) {
         // The alpha image is 10 x 8, so starting at (5, 4) leaves 5 columns and 4 rows of it,
         // fewer than the 9 x 7 of the first rectangle.
         const PointI a(5, 4);
         t->CopyPixels(s, r, p, u, &a, false);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage& u, const RectI& r, PointI p) {
         DrawableLoops::CopyPixels(t, s, r, p, u, PointI(5, 4), false);
       }},
      {"copyChannel",
       [](DrawableImage* t, DrawableImage* s, DrawableImage*, const RectI& r, PointI p) {
         t->CopyChannel(s, r, p, 4, 2);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r, PointI p) {
         DrawableLoops::CopyChannel(t, s, r, p, 4, 2);
       }},
      {"merge",
       [](DrawableImage* t, DrawableImage* s, DrawableImage*, const RectI& r, PointI p) {
         t->Merge(s, r, p, 64, 128, 256, 200);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r, PointI p) {
         DrawableLoops::Merge(t, s, r, p, 64, 128, 256, 200);
       }},
      {"paletteMap",
       [](DrawableImage* t, DrawableImage* s, DrawableImage*, const RectI& r, PointI p) {
         t->PaletteMap(s, r, p, sTable, nullptr, sTable + 512, nullptr);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r, PointI p) {
         UInt32 table[1024] = {};
         // Gives the loop one full table where the command takes four separate arrays. The 5
         // passed with it is binary 101, bits 0 and 2, the positions of the two arrays that are
         // not null on the command's side.
         for (UInt32 i = 0; i < 256; ++i) table[i] = sTable[i], table[512 + i] = sTable[512 + i];
         DrawableLoops::PaletteMap(t, s, r, p, table, 5);
       }},
      {"colorTransform",
       [&](DrawableImage* t, DrawableImage*, DrawableImage*, const RectI& r, PointI) { t->ColorTransform(r, cx); },
       [&](const LoopImage& t, const LoopImage&, const LoopImage&, const RectI& r, PointI) {
         // The loop has a separate source and destination point. Passing the target twice, with
         // the rectangle's own corner as the point, maps each pixel onto itself, as the command
         // does in place.
         DrawableLoops::ColorTransform(t, t, r, PointI(r.x1, r.y1), cx);
       }},
      {"compare", [](DrawableImage* t, DrawableImage* s, DrawableImage* u, const RectI&, PointI) { t->Compare(s, u); },
       [](const LoopImage& t, const LoopImage& s, const LoopImage& u, const RectI&, PointI) {
         // Rectangle and point are unused here, so the four places repeat the same comparison. The
         // two inputs differ in size, 9 x 7 against 10 x 8.
         DrawableLoops::Compare(t, s, u);
       }},
      {"fillRect",
       [](DrawableImage* t, DrawableImage*, DrawableImage*, const RectI& r, PointI) { t->FillRect(r, 0x8040C020u); },
       [](const LoopImage& t, const LoopImage&, const LoopImage&, const RectI& r, PointI) {
         DrawableLoops::FillRect(t, r, 0x8040C020u);
       }},
      {"scroll", [](DrawableImage* t, DrawableImage*, DrawableImage*, const RectI&, PointI p) { t->Scroll(p.x, p.y); },
       [](const LoopImage& t, const LoopImage&, const LoopImage&, const RectI&, PointI p) {
         // Only the point matters: the places give no move, two moves right and down, and one left
         // and up, so overlapping pixels are shifted in both directions.
         DrawableLoops::Scroll(t, p);
       }},
  };
  // Chosen against the 9 x 7 source and 11 x 9 target: the first rectangle is exactly the source,
  // the second lies inside it, the third starts left of and above it, and the fourth ends beyond
  // it and goes to a negative point.
  const struct {
    RectI Rect;
    PointI Point;
  } places[] = {
      {RectI(0, 0, 9, 7), PointI(0, 0)},
      {RectI(2, 1, 7, 5), PointI(3, 2)},
      {RectI(-2, -1, 5, 4), PointI(6, 1)},
      {RectI(3, 2, 20, 20), PointI(-1, -2)},
  };
  for (const auto& c : cases) {
    for (const auto& place : places) {
      for (bool opaque : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.Name << (opaque ? ", opaque" : ", transparent") << ", rect "
                                        << place.Rect.x1 << "," << place.Rect.y1 << " to " << place.Point.x << ","
                                        << place.Point.y);
        // The source fully opaque keeps copyPixels's blend exact.
        TestImage dest(11, 9, opaque, 1), source(9, 7, true, 2), third(10, 8, false, 3);
        // The copies must be taken before the reference loop runs, because the loop writes into
        // dest's own pixels. Taken later, the bitmap would start from the expected result.
        Ptr<DrawableImage> t = Copy(dest), s = Copy(source), u = Copy(third);
        ASSERT_TRUE(t && s && u);
        c.Run(t.Get(), s.Get(), u.Get(), place.Rect, place.Point);
        c.Reference(dest.Loop, source.Loop, third.Loop, place.Rect, place.Point);
        ExpectNearPixels(PixelsOf(t.Get()), ReadBackOf(dest), dest.W);
      }
    }
  }
}

// A run of commands on one bitmap whose later copy replaces what an
// earlier command drew, fully, partly or by blending with it: the run
// gives the loops' pixels whether or not the earlier command is drawn.
TEST_F(GlDrawableCommandsTest, RunsOfCommandsEqualTheirLoops) {
  typedef std::function<void(DrawableImage*, DrawableImage*)> Op;
  typedef std::function<void(const LoopImage&, const LoopImage&)> Loop;
  // This is the target's size, larger than the 9 x 7 source. A copy of it from the source
  // therefore reaches only columns 0 to 8 and rows 0 to 6 of the target.
  const RectI whole(0, 0, 11, 9);
  const struct {
    const char* Name;
    Op Run;
    Loop Reference;
  } cases[] = {
      {"fill, then a copy over all of it",
       [&](DrawableImage* t, DrawableImage* s) {
         t->FillRect(RectI(1, 1, 6, 5), 0x80FF0000u);
         t->CopyPixels(s, whole, PointI(0, 0), nullptr, nullptr, false);
       },
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::FillRect(t, RectI(1, 1, 6, 5), 0x80FF0000u);
         DrawableLoops::CopyPixels(t, s, whole, PointI(0, 0), LoopImage(), PointI(), false);
       }},
      {"copies over each other, the last one smaller",
       [&](DrawableImage* t, DrawableImage* s) {
         // The source is opaque and does not change, so twelve equal copies leave the same pixels
         // as one; the reference loop copies once.
         for (int i = 0; i < 12; ++i) t->CopyPixels(s, whole, PointI(0, 0), nullptr, nullptr, false);
         t->FillRect(whole, 0x40102030u);
         // Covers columns 1 to 5 and rows 1 to 4 only. The fill must survive around it, so it
         // cannot be skipped as overwritten.
         t->CopyPixels(s, RectI(2, 2, 7, 6), PointI(1, 1), nullptr, nullptr, false);
       },
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::CopyPixels(t, s, whole, PointI(0, 0), LoopImage(), PointI(), false);
         DrawableLoops::FillRect(t, whole, 0x40102030u);
         DrawableLoops::CopyPixels(t, s, RectI(2, 2, 7, 6), PointI(1, 1), LoopImage(), PointI(), false);
       }},
      {"fill, then a merging copy over it",
       [&](DrawableImage* t, DrawableImage* s) {
         t->FillRect(whole, 0xC0336699u);
         t->CopyPixels(s, whole, PointI(0, 0), nullptr, nullptr, true);
       },
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::FillRect(t, whole, 0xC0336699u);
         DrawableLoops::CopyPixels(t, s, whole, PointI(0, 0), LoopImage(), PointI(), true);
       }},
      {"fill, then a copy out of the bitmap itself",
       [&](DrawableImage* t, DrawableImage*) {
         t->FillRect(RectI(0, 0, 5, 9), 0xFF00FF00u);
         // Column x receives column x + 3, so columns 0 and 1 take the green of columns 3 and 4.
         // The copy must see the fill queued just before it, and columns 8 to 10 keep their
         // pixels.
         t->CopyPixels(t, whole, PointI(-3, 0), nullptr, nullptr, false);
       },
       [&](const LoopImage& t, const LoopImage&) {
         DrawableLoops::FillRect(t, RectI(0, 0, 5, 9), 0xFF00FF00u);
         // Leftwards the loop reads each pixel before it writes it.
         DrawableLoops::CopyPixels(t, t, whole, PointI(-3, 0), LoopImage(), PointI(), false);
       }},
      {"copy, then a copy beside it",
       [&](DrawableImage* t, DrawableImage* s) {
         t->CopyPixels(s, RectI(0, 0, 4, 4), PointI(0, 0), nullptr, nullptr, false);
         // The two 4 x 4 squares share the single pixel (3, 3), so the first copy's other 15
         // pixels must remain.
         t->CopyPixels(s, RectI(0, 0, 4, 4), PointI(3, 3), nullptr, nullptr, false);
       },
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::CopyPixels(t, s, RectI(0, 0, 4, 4), PointI(0, 0), LoopImage(), PointI(), false);
         DrawableLoops::CopyPixels(t, s, RectI(0, 0, 4, 4), PointI(3, 3), LoopImage(), PointI(), false);
       }},
  };
  for (const auto& c : cases) {
    for (bool opaque : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (opaque ? ", opaque" : ", transparent"));
      // The source fully opaque keeps copyPixels's blend exact.
      TestImage dest(11, 9, opaque, 4), source(9, 7, true, 5);
      Ptr<DrawableImage> t = Copy(dest), s = Copy(source);
      ASSERT_TRUE(t && s);
      c.Run(t.Get(), s.Get());
      c.Reference(dest.Loop, source.Loop);
      ExpectNearPixels(PixelsOf(t.Get()), ReadBackOf(dest), dest.W);
    }
  }
}

TEST_F(GlDrawableCommandsTest, DroppedImagesGiveTheirTargetsAndTexturesBack) {
  DeferredRenderThread deferred(mHal);
  DrawableImageContext* offThread = DrawableImageContext::Create(nullptr, &deferred, nullptr);
  ASSERT_TRUE(offThread);
  TargetBufferPool* pool = mHal->GetTargetPool();
  TextureManagerBase* textures = mHal->GetTextureManager();
  const UInt32 format = textures->GetDefaultFormat();
  // Taken after the second context exists and before the first image, so the later differences
  // come from the images alone.
  const UPInt targetsBefore = pool->GetTargetCount(), texturesBefore = textures->GetTextureCount();
  // A movie frame: the commands recorded so far run on the render thread.
  auto frame = [](DrawableImageContext* images) {
    images->OnCapture();
    images->OnNextCapture(nullptr);
  };
  // 1,000 images, made ten at a time on the render thread and dropped
  // before their fill has run, after it has, after a read of their
  // pixels, or on another thread (the render thread then runs the
  // deletion it was handed).
  const UPInt kBatch = 10;
  enum Drop { kBeforeFrame, kAfterFrame, kAfterRead, kOffThread };
  struct Case {
    const char* Name;
    Drop When;
  } cases[] = {{"dropped before the frame", kBeforeFrame},
               {"dropped after the frame", kAfterFrame},
               {"read, then dropped", kAfterRead},
               {"dropped on another thread", kOffThread}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DrawableImageContext* images = c.When == kOffThread ? offThread : mImages;
    UPInt mostTargets = 0, mostTextures = 0;
    for (int round = 0; round < 100; ++round) {
      std::vector<Ptr<DrawableImage>> batch;
      for (UPInt i = 0; i < kBatch; ++i) {
        UInt32 color = 0xFF336699u;
        batch.push_back(Ptr<DrawableImage>::Adopt(DrawableImage::Create(format, SizeU(100, 30), true, &color, images)));
        // Without a target for each image, the count checks below could pass while proving
        // nothing.
        ASSERT_TRUE(batch.back() && batch.back()->GetRenderTarget());
        if (c.When == kAfterRead) EXPECT_EQ(PixelsOf(batch.back().Get())[0], 0xFF336699u);
      }
      // Sampled while all ten images of the batch are alive, before any of the drops.
      mostTargets = Max(mostTargets, pool->GetTargetCount());
      mostTextures = Max(mostTextures, textures->GetTextureCount());
      if (c.When == kBeforeFrame) batch.clear();
      frame(images);
      if (c.When == kOffThread) {
        // Joining at once means batch, captured by reference, and the task list are not touched by
        // two threads together.
        std::thread([&batch] { batch.clear(); }).join();
        // Ten tasks means one deletion per image and nothing left over from the frame. The count
        // has to be read before RunTasks works through them.
        EXPECT_EQ(deferred.Tasks.size(), kBatch);
        deferred.RunTasks();
      }
      batch.clear();
    }
    // If dropped images kept their targets, the peak would climb by ten each round to 1,000 above
    // the start; reuse holds it to one batch.
    EXPECT_LE(mostTargets, targetsBefore + kBatch);
    EXPECT_LE(mostTextures, texturesBefore + kBatch);
    EXPECT_EQ(pool->GetTargetCount(), targetsBefore);
    EXPECT_EQ(textures->GetTextureCount(), texturesBefore);
  }
  // The context was given a pointer to deferred, a local of this test, so it is shut down and
  // released before that goes out of scope.
  offThread->OnShutdown(true);
  offThread->Release();
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
