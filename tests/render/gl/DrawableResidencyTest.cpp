// Drawable images on the GL HAL between the CPU and the GPU: clones of a
// library image and of another bitmap, a texture that outlives its image,
// and the HAL state a run of the queue leaves to the frame drawn next.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "render/gl/TextureManager.h"
#include "tests/render/gl/DrawableGLFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class GlDrawableResidencyTest : public DrawableGLFixture {
 protected:
  // A movie frame: the commands recorded so far run on the render thread.
  void Frame() {
    mImages->OnCapture();
    mImages->OnNextCapture(nullptr);
  }
  // A library image of w x h in format whose pixel (x, y) is argb(x, y).
  template <typename F>
  Ptr<RawImage> Library(UInt32 format, UInt32 w, UInt32 h, F argb) {
    Ptr<RawImage> raw = Ptr<RawImage>::Adopt(RawImage::Create(format, 1, SizeU(w, h), 0));
    EXPECT_TRUE(raw);
    if (!raw) return raw;
    ImageData data;
    EXPECT_TRUE(raw->Decode(&data));
    PixelCursor cursor;
    const PixelAccess* access = PixelAccess::GetSoftware();
    EXPECT_TRUE(access->Begin(data, &cursor));
    for (UInt32 y = 0; y < h; ++y) {
      access->SelectRow(&cursor, y);
      for (UInt32 x = 0; x < w; ++x) access->SetPixel(cursor, x, argb(x, y));
    }
    return raw;
  }
};

UInt32 Gradient(UInt32 x, UInt32 y) { return 0xFF000000u | ((x * 40) << 16) | ((y * 60) << 8) | 0x80u; }

// A @:bitmap class's bitmap starts as a clone of its library image: the
// first read on the render thread realizes it on the GPU.
TEST_F(GlDrawableResidencyTest, CloneOfALibraryImageShowsItsPixelsBeforeAndAfterAChange) {
  const struct {
    const char* Name;
    UInt32 Format;
  } cases[] = {{"RGBA", ImageFormat::R8G8B8A8}, {"BGRA", ImageFormat::B8G8R8A8}, {"RGB", ImageFormat::R8G8B8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ptr<RawImage> raw = Library(c.Format, 5, 3, Gradient);
    ASSERT_TRUE(raw);
    Ptr<DrawableImage> clone = Ptr<DrawableImage>::Adopt(DrawableImage::Create(true, raw.Get(), mImages));
    ASSERT_TRUE(clone);
    // Pending commands make the read wait for the queue, off the CPU view.
    clone->FillRect(RectI(0, 0, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(clone->GetPixel32(0, 0), 0xFF0000FFu);
    EXPECT_EQ(clone->GetPixel32(4, 2), Gradient(4, 2)) << "the source was copied in";
    EXPECT_EQ(clone->GetPixel32(2, 1), Gradient(2, 1));
    EXPECT_FALSE(clone->GetSourceImage());
    Frame();
    EXPECT_EQ(clone->GetPixel32(3, 0), Gradient(3, 0));
  }
}

TEST_F(GlDrawableResidencyTest, CloneOfABitmapCopiesItsPixelsOnTheGPU) {
  UInt32 color = 0xFF445566u;
  const UInt32 format = mHal->GetTextureManager()->GetDefaultFormat();
  Ptr<DrawableImage> original =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(format, SizeU(6, 5), true, &color, mImages));
  ASSERT_TRUE(original);
  original->FillRect(RectI(1, 1, 3, 2), 0xFFAA0000u);
  Frame();
  Ptr<DrawableImage> clone = Ptr<DrawableImage>::Adopt(DrawableImage::Create(true, original.Get(), mImages));
  ASSERT_TRUE(clone);
  clone->FillRect(RectI(0, 0, 1, 1), 0xFF000000u);
  original->FillRect(RectI(5, 4, 6, 5), 0xFFFFFFFFu);
  Frame();
  EXPECT_EQ(clone->GetPixel32(0, 0), 0xFF000000u);
  EXPECT_EQ(clone->GetPixel32(2, 1), 0xFFAA0000u);
  EXPECT_EQ(clone->GetPixel32(5, 4), 0xFF445566u) << "the copy was taken before the original changed";
  EXPECT_EQ(original->GetPixel32(5, 4), 0xFFFFFFFFu);
}

// A bitmap dropped off the render thread leaves its texture to a task
// that runs later; a context lost meanwhile recreates the texture from
// its own copy of the pixels, never from the image that is gone.
TEST_F(GlDrawableResidencyTest, TextureLeftToTheRenderThreadSurvivesALostContext) {
  DeferredRenderThread deferred(mHal);
  DrawableImageContext* images = DrawableImageContext::Create(nullptr, &deferred, nullptr);
  ASSERT_TRUE(images);
  TextureManager* textures = static_cast<TextureManager*>(mHal->GetTextureManager());
  const UPInt before = textures->GetTextureCount();
  UInt32 color = 0xFF336699u;
  Ptr<DrawableImage> image =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(textures->GetDefaultFormat(), SizeU(8, 8), true, &color, images));
  ASSERT_TRUE(image && image->GetCachedTexture());
  images->OnCapture();
  images->OnNextCapture(nullptr);
  std::thread([&image] { image = nullptr; }).join();
  ASSERT_EQ(deferred.Tasks.size(), 1u);
  textures->ForgetGLNames();
  textures->RecreateLostTextures();
  deferred.RunTasks();
  EXPECT_EQ(textures->GetTextureCount(), before);
  images->OnShutdown(true);
  images->Release();
}

// The drawable commands choose blend modes of their own; the frame's
// display, which begins with the HAL's current mode, keeps its own.
TEST_F(GlDrawableResidencyTest, RunningTheQueueKeepsTheHALBlendMode) {
  UInt32 color = 0x80FF0000u;
  const UInt32 format = mHal->GetTextureManager()->GetDefaultFormat();
  Ptr<DrawableImage> image =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(format, SizeU(4, 4), true, &color, mImages));
  ASSERT_TRUE(image);
  Ptr<DrawableImage> other =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(format, SizeU(4, 4), true, &color, mImages));
  ASSERT_TRUE(other);
  const struct {
    const char* Name;
    UInt32 Mode;
    bool Premultiplied, AlphaForced;
  } cases[] = {{"normal", 1, false, false}, {"add, premultiplied", 8, true, false}, {"multiply", 3, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    mHal->applyBlendMode(c.Mode, c.Premultiplied, c.AlphaForced);
    image->FillRect(RectI(0, 0, 2, 2), 0x4000FF00u);
    image->CopyPixels(other.Get(), RectI(0, 0, 2, 2), PointI(2, 2), nullptr, nullptr, true);
    Frame();
    EXPECT_EQ(mHal->GetBlendMode(), c.Mode);
    EXPECT_EQ(mHal->IsBlendSourcePremultiplied(), c.Premultiplied);
    EXPECT_EQ(mHal->IsBlendAlphaForced(), c.AlphaForced);
  }
  EXPECT_EQ(image->GetPixel32(0, 0) >> 24, 0x40u) << "the fill replaced the pixels";
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
