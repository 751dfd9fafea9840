// The drawable commands' GPU executions on the GL HAL of the headless
// fixture: each two-source command on seeded random bitmaps and clipped
// rectangles gives its CPU loop's pixels within 1 per channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "tests/render/gl/HALFixture.h"
#include "tests/render/image/LoopImage.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// The render thread is the test's: tasks run at once.
class InlineRenderThread : public RenderThreadQueue {
 public:
  explicit InlineRenderThread(HALBase* hal) : mpHAL(hal) {}
  bool PostTask(RenderThreadTask* task) override {
    if (!task) return false;
    task->AddRef();
    task->Execute();
    task->Release();
    return true;
  }
  void GetRenderServices(RenderServices* servicesOut) override {
    *servicesOut = RenderServices();
    servicesOut->pHAL = mpHAL;
    servicesOut->pTextureManager = mpHAL->GetTextureManager();
    servicesOut->RenderThreadId = GetCurrentThreadId();
  }

 private:
  HALBase* mpHAL;
};

class GlDrawableCommandsTest : public HALFixture {
 protected:
  void SetUp() override {
    HALFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(InitHAL());
    mThread = new InlineRenderThread(mHal);
    mImages = DrawableImageContext::Create(nullptr, mThread, nullptr);
    ASSERT_TRUE(mImages);
  }
  void TearDown() override {
    if (mImages) {
      mImages->OnShutdown(true);
      mImages->Release();
    }
    delete mThread;
    HALFixture::TearDown();
  }
  Ptr<DrawableImage> Copy(const TestImage& image) {
    return DrawableCopyOf(image, mImages, mHal->GetTextureManager()->GetDefaultFormat());
  }

  InlineRenderThread* mThread = nullptr;
  DrawableImageContext* mImages = nullptr;
};

// Per channel difference of at most 1 before the read back; a
// translucent pixel's colour reads back scaled by 255 / alpha, and so is
// the allowed difference. Reports the first pixels that differ.
void ExpectNearPixels(const std::vector<UInt32>& got, const std::vector<UInt32>& want, UInt32 width) {
  ASSERT_EQ(got.size(), want.size());
  int reported = 0;
  for (size_t i = 0; i < got.size() && reported < 4; ++i) {
    const int alpha = int(want[i] >> 24);
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = int((got[i] >> shift) & 0xFF), b = int((want[i] >> shift) & 0xFF);
      const int allowed = shift == 24 || alpha == 255 ? 1 : (alpha ? 1 + 2 * 255 / alpha : 255);
      if (std::abs(a - b) > allowed) {
        ADD_FAILURE() << "at " << i % width << ", " << i / width << ": " << std::hex << got[i] << " wants " << want[i];
        ++reported;
        break;
      }
    }
  }
}

TEST_F(GlDrawableCommandsTest, TwoSourceCommandsEqualTheirLoops) {
  typedef std::function<void(DrawableImage*, DrawableImage*, DrawableImage*, const RectI&, PointI)> Op;
  typedef std::function<void(const LoopImage&, const LoopImage&, const LoopImage&, const RectI&, PointI)> Loop;
  static UInt32 sTable[1024];
  // Each array maps into its own channel: the GPU saturates where the
  // CPU's sum would carry into the next byte.
  for (UInt32 i = 0; i < 256; ++i) {
    sTable[i] = ((i * 7) & 0xFF) << 16;
    sTable[512 + i] = (i ^ 0x5A) & 0xFF;
  }
  Cxform cx;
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
         const PointI a(1, 0);
         t->CopyPixels(s, r, p, u, &a, false);
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage& u, const RectI& r, PointI p) {
         DrawableLoops::CopyPixels(t, s, r, p, u, PointI(1, 0), false);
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
         for (UInt32 i = 0; i < 256; ++i) table[i] = sTable[i], table[512 + i] = sTable[512 + i];
         DrawableLoops::PaletteMap(t, s, r, p, table, 5);
       }},
      {"colorTransform",
       [&](DrawableImage* t, DrawableImage*, DrawableImage*, const RectI& r, PointI) { t->ColorTransform(r, cx); },
       [&](const LoopImage& t, const LoopImage&, const LoopImage&, const RectI& r, PointI) {
         DrawableLoops::ColorTransform(t, t, r, PointI(r.x1, r.y1), cx);
       }},
      {"compare", [](DrawableImage* t, DrawableImage* s, DrawableImage* u, const RectI&, PointI) { t->Compare(s, u); },
       [](const LoopImage& t, const LoopImage& s, const LoopImage& u, const RectI&, PointI) {
         DrawableLoops::Compare(t, s, u);
       }},
      {"fillRect",
       [](DrawableImage* t, DrawableImage*, DrawableImage*, const RectI& r, PointI) { t->FillRect(r, 0x8040C020u); },
       [](const LoopImage& t, const LoopImage&, const LoopImage&, const RectI& r, PointI) {
         DrawableLoops::FillRect(t, r, 0x8040C020u);
       }},
      {"scroll", [](DrawableImage* t, DrawableImage*, DrawableImage*, const RectI&, PointI p) { t->Scroll(p.x, p.y); },
       [](const LoopImage& t, const LoopImage&, const LoopImage&, const RectI&, PointI p) {
         DrawableLoops::Scroll(t, p);
       }},
  };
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
        Ptr<DrawableImage> t = Copy(dest), s = Copy(source), u = Copy(third);
        ASSERT_TRUE(t && s && u);
        c.Run(t.Get(), s.Get(), u.Get(), place.Rect, place.Point);
        c.Reference(dest.Loop, source.Loop, third.Loop, place.Rect, place.Point);
        ExpectNearPixels(PixelsOf(t.Get()), ReadBackOf(dest), dest.W);
      }
    }
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
