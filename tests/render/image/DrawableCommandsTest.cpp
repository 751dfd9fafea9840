// The drawable commands run through drawable images on a device without
// GL (fills on its "GPU" copy, every other command on the CPU): each
// operation's pixels and answers equal its loop's on the same seeded
// pixels, so a command that routes a field, image or result wrongly
// fails; and a queued paletteMap keeps its own copy of the caller's arrays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/Context.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "tests/render/image/FakeDrawableDevice.h"
#include "tests/render/image/LoopImage.h"

namespace Ambrel {
namespace Render {
namespace {

using Test::FakeDrawableHAL;
using Test::FakeRenderThread;
using Test::FakeTextureManager;

// Each test gets its own fake device, render thread, Context and DrawableImageContext. Tests make
// their images with Copy and read them back with PixelsOf. The members lean on one another, so
// both their order of declaration and the order of teardown in the destructor matter.
class DrawableCommandsTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so Create can take the addresses of Movie and
  // Thread. One capture is processed on the render thread before the test body starts.
  DrawableCommandsTest() {
    Images = DrawableImageContext::Create(&Movie, &Thread, nullptr);
    Thread.RunAsRenderThread([this] { Movie.NextCaptureAndProcess(nullptr); });
  }
  // This body runs before the members are destroyed, so HAL and Thread still exist for its steps.
  // The image context goes first, then Movie shuts down, and its render data is released last, on
  // the render thread like the capture in the constructor.
  ~DrawableCommandsTest() override {
    Images->Release();
    Movie.Shutdown(false);
    Thread.RunAsRenderThread([this] { Movie.ReleaseRenderData(); });
  }
  // A drawable image holding the pixels of image.
  Ptr<DrawableImage> Copy(const TestImage& image) { return DrawableCopyOf(image, Images, ImageFormat::R8G8B8A8); }

  // Manager, HAL and Thread must stay in this order, since the initialisers of the later ones use
  // the earlier ones. Destruction runs the other way, so Thread is gone before the HAL whose raw
  // pointer it was given.
  FakeTextureManager Manager;
  Ptr<FakeDrawableHAL> HAL = Ptr<FakeDrawableHAL>::Adopt(new FakeDrawableHAL(&Manager));
  FakeRenderThread Thread{&Manager, HAL.Get()};
  Context Movie;
  // A plain pointer that no destructor frees by itself; the fixture's destructor calls Release on
  // it.
  DrawableImageContext* Images = nullptr;
};

// Three images: the destination (7 x 5), a source (6 x 4) and a third one
// (5 x 6) that some operations read too. Each case runs the image
// operation, then the loop on copies of the same pixels; the destination's
// pixels and the operation's answer must agree.
TEST_F(DrawableCommandsTest, OperationsEqualTheirLoops) {
  // Both signatures return a UInt64 so that one table can hold all the cases. An operation without
  // an answer uses the comma operator to return 0 after the call, which leaves its pixels as the
  // thing compared.
  typedef std::function<UInt64(DrawableImage*, DrawableImage*, DrawableImage*)> Op;
  typedef std::function<UInt64(const LoopImage&, const LoopImage&, const LoopImage&)> Loop;
  static UInt32 sTable[1024];
  // The product wraps modulo 2^32 and scatters the entries. The mask holds each byte to 63 at
  // most, so even four entries added together reach 252 and never carry into the next byte. Entry
  // 1 is 0x9E3779B1 & 0x3F3F3F3F = 0x1E373931.
  for (UInt32 i = 0; i < 1024; ++i) sTable[i] = (i * 2654435761u) & 0x3F3F3F3Fu;
  Cxform cx;
  // Different values at different indexes, so a transform that mixes up channels, or factors and
  // addends, gives other pixels.
  cx.M[Cxform::kMult][0] = 0.5f;
  cx.M[Cxform::kAdd][2] = 0.25f;
  cx.M[Cxform::kMult][3] = 0.75f;
  // Reaches outside the 6 x 4 source on the left and at the bottom, so the cases that use it also
  // exercise clipping. The part inside the source is x 0 to 3 and y 1 to 3.
  const RectI rect(-1, 1, 4, 9);
  const PointI point(2, 1);
  const struct {
    const char* Name;
    Op Run;
    Loop Reference;
  } cases[] = {
      {"floodFill", [](DrawableImage* t, DrawableImage*, DrawableImage*) { return t->FloodFill(3, 2, 0x80402010u), 0; },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         return DrawableLoops::FloodFill(t, 3, 2, 0x80402010u), 0;
       }},
      {"getColorBoundsRect",
       [](DrawableImage* t, DrawableImage*, DrawableImage*) {
         // Looks for pixels whose top two red bits are 01, which means a red from 0x40 to 0x7F.
         const RectI r = t->GetColorBoundsRect(0x00C00000u, 0x00400000u, true);
         // Packs the rectangle into one answer, eight bits a coordinate. That is enough because
         // bounds within a 7 x 5 image stay between 0 and 7: (0, 0, 7, 5) becomes 0x05070000.
         return UInt64(r.x1) | UInt64(r.y1) << 8 | UInt64(r.x2) << 16 | UInt64(r.y2) << 24;
       },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         const RectI r = DrawableLoops::GetColorBoundsRect(t, 0x00C00000u, 0x00400000u, true);
         return UInt64(r.x1) | UInt64(r.y1) << 8 | UInt64(r.x2) << 16 | UInt64(r.y2) << 24;
       }},
      {"getPixel", [](DrawableImage* t, DrawableImage*, DrawableImage*) { return UInt64(t->GetPixel32(6, 4)); },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) { return UInt64(DrawableLoops::GetPixel(t, 6, 4)); }},
      {"histogram",
       [](DrawableImage* t, DrawableImage*, DrawableImage*) {
         // Left uninitialised, so the operation has to write all 1024 entries itself for the
         // hashes to agree. The reference below passes its loop a zeroed array instead.
         UInt32 counts[1024];
         const RectI r(1, 1, 5, 9);
         t->Histogram(&r, counts);
         UInt64 h = 0;
         // Folds the counts into one number that depends on their positions. The multiplier is
         // odd, so the share of an early entry survives the wrapping at 64 bits; with 32 in its
         // place, it would be shifted out after 13 more steps.
         for (UInt32 i = 0; i < 1024; ++i) h = h * 31 + counts[i] * (i + 1);
         return h;
       },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         UInt32 counts[1024] = {};
         DrawableLoops::Histogram(t, RectI(1, 1, 5, 9), counts);
         UInt64 h = 0;
         for (UInt32 i = 0; i < 1024; ++i) h = h * 31 + counts[i] * (i + 1);
         return h;
       }},
      {"hitTest of two images",
       [](DrawableImage* t, DrawableImage* s, DrawableImage*) {
         return UInt64(t->HitTest(PointI(3, 2), s, PointI(0, 0), 0xF0, 0xF8));
       },
       [](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         return UInt64(DrawableLoops::HitTest(t, PointI(3, 2), s, PointI(0, 0), 0xF0, 0xF8));
       }},
      {"hitTest of a rectangle",
       [](DrawableImage* t, DrawableImage*, DrawableImage*) {
         // Relative to the image's point the rectangle is (1, 2, 4, 3), three pixels of row 2.
         // Passing it on without subtracting the point would place it outside the 7 x 5 image.
         return UInt64(t->HitTest(PointI(10, 10), RectI(11, 12, 14, 13), 0xC0));
       },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         return UInt64(DrawableLoops::HitTestRect(t, PointI(10, 10), RectI(11, 12, 14, 13), 0xC0));
       }},
      {"noise", [](DrawableImage* t, DrawableImage*, DrawableImage*) { return t->Noise(-5, 10, 200, 11, false), 0; },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         // The cast wraps -5 to 0xFFFFFFFB, the same 32 bits as the negative seed given to the
         // operation.
         return DrawableLoops::Noise(t, UInt32(-5), 10, 200, 11, false), 0;
       }},
      {"perlinNoise",
       [](DrawableImage* t, DrawableImage*, DrawableImage*) {
         // The offsets lie flat as x, y pairs, and the last argument of the call counts pairs, not
         // floats. The reference spells out the same two points.
         const float offsets[4] = {1.5f, -2.0f, 3.0f, 0.25f};
         return t->PerlinNoise(6.0f, 4.0f, 3, 77, true, false, 13, false, offsets, 2), 0;
       },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         PerlinNoiseParams p;
         p.BaseX = 6.0f, p.BaseY = 4.0f, p.Octaves = 3, p.Seed = 77, p.Stitch = true, p.Fractal = false;
         p.Channels = 13;
         // There are three octaves but two offsets, so the case also covers an octave without an
         // offset of its own.
         p.Offsets[0] = PointF(1.5f, -2.0f), p.Offsets[1] = PointF(3.0f, 0.25f), p.OffsetCount = 2;
         return DrawableLoops::PerlinNoise(t, p), 0;
       }},
      {"pixelDissolve into itself",
       [](DrawableImage* t, DrawableImage*, DrawableImage*) {
         // Going through UInt32 keeps a negative answer from being sign-extended: -1 becomes
         // 0xFFFFFFFF in the low half and zero above. The reference does the same.
         return UInt64(UInt32(t->PixelDissolve(t, RectI(1, 1, 6, 4), PointI(0, 0), 9, 11, 0x11223344u)));
       },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         // The true tells the loop that source and destination are the same image; the next case,
         // with a separate source, passes false.
         return UInt64(
             UInt32(DrawableLoops::PixelDissolve(t, t, true, RectI(1, 1, 6, 4), PointI(), 9, 11, 0x11223344u)));
       }},
      {"pixelDissolve from a source",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage*) {
         return UInt64(UInt32(t->PixelDissolve(s, rect, point, 1234, 9, 0)));
       },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         return UInt64(UInt32(DrawableLoops::PixelDissolve(t, s, false, rect, point, 1234, 9, 0)));
       }},
      {"setPixel", [](DrawableImage* t, DrawableImage*, DrawableImage*) { return t->SetPixel(4, 3, 0x12345678u), 0; },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         return DrawableLoops::SetPixel(t, 4, 3, 0x12345678u, false), 0;
       }},
      {"threshold",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage*) {
         return UInt64(t->Threshold(s, rect, point, 3, 0x00800000u, 0xFF00FF00u, 0x00FF0000u, false));
       },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         return UInt64(DrawableLoops::Threshold(t, s, rect, point, 3, 0x00800000u, 0xFF00FF00u, 0x00FF0000u, false));
       }},
      {"scroll", [](DrawableImage* t, DrawableImage*, DrawableImage*) { return t->Scroll(-2, 1), 0; },
       [](const LoopImage& t, const LoopImage&, const LoopImage&) {
         return DrawableLoops::Scroll(t, PointI(-2, 1)), 0;
       }},
      {"paletteMap",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage*) {
         return t->PaletteMap(s, rect, point, sTable, nullptr, sTable + 512, nullptr), 0;
       },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         // The loop takes one table of four blocks of 256 entries and a mask of the blocks that
         // were given. The arrays passed first and third fill blocks 0 and 2, hence the mask 1 + 4
         // = 5; the blocks for the two null arrays stay zero.
         UInt32 table[1024] = {};
         for (UInt32 i = 0; i < 256; ++i) table[i] = sTable[i], table[512 + i] = sTable[512 + i];
         return DrawableLoops::PaletteMap(t, s, rect, point, table, 5), 0;
       }},
      {"merge",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage*) {
         // Four different factors, so one that is routed to the wrong channel changes the result.
         return t->Merge(s, rect, point, 10, 128, 256, 300), 0;
       },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         return DrawableLoops::Merge(t, s, rect, point, 10, 128, 256, 300), 0;
       }},
      {"copyChannel",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage*) { return t->CopyChannel(s, rect, point, 4, 8), 0; },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         return DrawableLoops::CopyChannel(t, s, rect, point, 4, 8), 0;
       }},
      {"colorTransform",
       [&](DrawableImage* t, DrawableImage*, DrawableImage*) { return t->ColorTransform(RectI(1, 2, 5, 4), cx), 0; },
       [&](const LoopImage& t, const LoopImage&, const LoopImage&) {
         // The transform works in place: the image is its own source, and the destination point
         // (1, 2) is the rectangle's top left corner, so pixels map onto themselves.
         return DrawableLoops::ColorTransform(t, t, RectI(1, 2, 5, 4), PointI(1, 2), cx), 0;
       }},
      {"compare", [](DrawableImage* t, DrawableImage* s, DrawableImage* u) { return t->Compare(s, u), 0; },
       [](const LoopImage& t, const LoopImage& s, const LoopImage& u) { return DrawableLoops::Compare(t, s, u), 0; }},
      {"copyPixels",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage*) {
         return t->CopyPixels(s, rect, point, nullptr, nullptr, true), 0;
       },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage&) {
         // An empty LoopImage and a default point are the loop's form of the two null alpha
         // arguments.
         return DrawableLoops::CopyPixels(t, s, rect, point, LoopImage(), PointI(), true), 0;
       }},
      {"copyPixels with an alpha image",
       [&](DrawableImage* t, DrawableImage* s, DrawableImage* u) {
         // This point is gone once the lambda returns, and the pixels are read back after that, so
         // a command still queued by then cannot rely on its address.
         const PointI alphaPoint(1, 2);
         return t->CopyPixels(s, rect, point, u, &alphaPoint, false), 0;
       },
       [&](const LoopImage& t, const LoopImage& s, const LoopImage& u) {
         return DrawableLoops::CopyPixels(t, s, rect, point, u, PointI(1, 2), false), 0;
       }},
  };
  for (const auto& c : cases) {
    for (bool opaque : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (opaque ? ", opaque" : ", transparent"));
      // Built anew for each run from the same seeds, so no case sees another's changes. The
      // source's opaque flag is the reverse of the destination's, which lets a mix-up of the two
      // flags show.
      TestImage dest(7, 5, opaque, 1), source(6, 4, !opaque, 2), third(5, 6, false, 3);
      // The copies must be taken before the reference runs, because the loops write straight into
      // the pixels of dest.
      Ptr<DrawableImage> t = Copy(dest), s = Copy(source), u = Copy(third);
      const UInt64 answer = c.Run(t.Get(), s.Get(), u.Get());
      EXPECT_EQ(answer, c.Reference(dest.Loop, source.Loop, third.Loop));
      // Has to follow the comparison of the answers: the call to Reference there is what puts the
      // expected pixels into dest.
      EXPECT_EQ(PixelsOf(t.Get()), ReadBackOf(dest));
    }
  }
}

// The operation clears the mask's alpha byte for an opaque image, so a
// colour with alpha still matches there.
TEST_F(DrawableCommandsTest, ColorBoundsOfAnOpaqueImageIgnoreTheMasksAlpha) {
  TestImage image(4, 3, true, 1);
  image.Fill(0xFF000000u);
  // Index 6 in a row width of 4 is the pixel at x 2, y 1. The right and bottom edges of the bounds
  // are exclusive, hence (2, 1, 3, 2) below.
  image.Pixels[6] = 0xFF00FF00u;
  Ptr<DrawableImage> d = Copy(image);
  EXPECT_EQ(d->GetColorBoundsRect(0xFFFFFFFFu, 0x0000FF00u, true), RectI(2, 1, 3, 2));
  // The same pixels with the flag turned off. The full mask now keeps the alpha, 0xFF00FF00
  // differs from 0x0000FF00, and the search ends with an empty rectangle.
  image.Loop.Opaque = false;
  Ptr<DrawableImage> t = Copy(image);
  EXPECT_EQ(t->GetColorBoundsRect(0xFFFFFFFFu, 0x0000FF00u, true), RectI());
}

// A queued paletteMap runs after its caller's arrays are gone.
TEST_F(DrawableCommandsTest, QueuedPaletteMapKeepsItsOwnTable) {
  TestImage pixels(3, 2, false, 4);
  for (UInt32& p : pixels.Pixels) p &= 0xFF00FFFFu;  // red 0
  Ptr<DrawableImage> image = Copy(pixels);
  {
    std::vector<UInt32> red(256, 0x00AB0000u), blue(256, 0x000000CDu);
    image->PaletteMap(image.Get(), RectI(0, 0, 3, 2), PointI(0, 0), red.data(), nullptr, blue.data(), nullptr);
    // Zeroed before they are freed, since freed memory might still hold the old values. A command
    // that kept the callers' pointers could otherwise pass by luck.
    red.assign(256, 0);
    blue.assign(256, 0);
  }
  TestImage expected(3, 2, false, 4);
  // Alpha and green had null arrays and keep their bytes, while red and blue become the constant
  // entries. The mask clears those two bytes first, so the sums cannot carry: 0x80004033 gives
  // 0x80AB40CD.
  for (UInt32 i = 0; i < 6; ++i) expected.Pixels[i] = (pixels.Pixels[i] & 0xFF00FF00u) + 0x00AB0000u + 0xCDu;
  EXPECT_EQ(PixelsOf(image.Get()), ReadBackOf(expected));
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
