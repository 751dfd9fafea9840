/*
 * Checks images from their memory layout up to their creation from a source: where the planes and
 * mip levels lie, who holds the pixels, and what remains after a failure. RawImage owns the
 * pixels, ImageData is a view of them that can hold a reference to the image, and
 * ImageSourceBase::CreateImage makes a raw image and has the source's Decode fill its planes row
 * by row through a line writer. Objects are reference counted, so the tests release what they
 * create. A child heap shows whether a failed or finished creation left blocks behind.
 */
#include "render/Image.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// A child heap that the test can make fail; released (and checked for
// leaks by the test main) at the end.
class TestHeap {
 public:
  TestHeap() { mpHeap = Memory::GetGlobalHeap()->CreateHeap("ImageTest", HeapDesc()); }
  ~TestHeap() {
    // The count is read before the heap goes, so whatever a test allocates here must be released
    // before this object leaves scope.
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  Heap* Get() const { return mpHeap; }

 private:
  Heap* mpHeap;
};

// A source of a fixed size and format whose Decode writes each row as
// bytes (row + x) through the line writer, or fails at a chosen row.
class TestSource : public ImageSourceBase {
 public:
  TestSource(UInt32 format, SizeU size, UInt32 mips) : mFormat(format), mSize(size), mMips(mips) {}
  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetMipmapCount() const override { return mMips; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    // Counted before anything can fail, so failed attempts are included.
    ++DecodeCalls;
    ImagePlane plane;
    if (!dest->GetPlane(0, &plane)) return false;
    // Limits the source to rows of 64 bytes; the tests use images a few pixels wide.
    UInt8 line[64];
    // Computed from the source's own format, not the destination's: 3 pixels of R8G8B8 give 9
    // bytes.
    UPInt bytes = UPInt(plane.Width) * ImageFormat::GetBitsPerPixel(mFormat) / 8;
    for (UInt32 y = 0; y < plane.Height; ++y) {
      if (SInt32(y) == FailAtRow) return false;
      // Each row starts 16 higher than the one before, so a byte tells both its row and its
      // column: row 1, byte 8 holds 24.
      for (UPInt x = 0; x < bytes; ++x) line[x] = UInt8(y * 16 + x);
      writer(plane.GetRow(y), line, bytes, nullptr, arg);
    }
    // Reached only after every row is written, so a failed decode attaches no palette.
    if (AttachPalette) dest->SetPalette(AttachPalette);
    return true;
  }

  // No row number is negative, so the default never makes Decode fail.
  SInt32 FailAtRow = -1;
  Palette* AttachPalette = nullptr;
  int DecodeCalls = 0;

 private:
  UInt32 mFormat;
  SizeU mSize;
  UInt32 mMips;
};

}  // namespace

TEST(ImageData, GetPlaneWalksPackedMipLevels) {
  RawImage* image = RawImage::Create(ImageFormat::R8G8B8A8, 3, SizeU(5, 3), 0);
  ASSERT_TRUE(image);
  const ImageData& data = image->GetImageData();
  // Counts the planes of one level, so it stays 1 although three levels are stored.
  ASSERT_EQ(data.RawPlaneCount, 1u);
  ImagePlane p0, p1, p2, none;
  ASSERT_TRUE(data.GetPlane(0, &p0));
  ASSERT_TRUE(data.GetPlane(1, &p1));
  ASSERT_TRUE(data.GetPlane(2, &p2));
  EXPECT_FALSE(data.GetPlane(3, &none));
  EXPECT_EQ(p0.Width, 5u);
  EXPECT_EQ(p0.Pitch, 20u);
  EXPECT_EQ(p0.DataSize, 60u);
  EXPECT_EQ(p1.Width, 2u);
  EXPECT_EQ(p1.Height, 1u);
  // Level 0 takes three rows of 5 * 4 = 20 bytes, so level 1 starts 60 bytes in. Its single row of
  // 2 pixels takes 8 bytes, and level 2 follows directly.
  EXPECT_EQ(p1.pData, p0.pData + 60);
  EXPECT_EQ(p2.Width, 1u);
  EXPECT_EQ(p2.Height, 1u);
  EXPECT_EQ(p2.pData, p1.pData + 8);
  image->Release();
}

TEST(ImageData, GetPlaneTakesIndexModuloPlaneCountPerLevel) {
  RawImage* image = RawImage::Create(ImageFormat::Y8_U2_V2, 2, SizeU(8, 4), 0);
  ASSERT_TRUE(image);
  const ImageData& data = image->GetImageData();
  ASSERT_EQ(data.RawPlaneCount, 3u);
  ImagePlane y0, u0, u1, v1;
  ASSERT_TRUE(data.GetPlane(0, &y0));
  ASSERT_TRUE(data.GetPlane(1, &u0));
  // The index is level * 3 + plane, so 4 is level 1, plane 1, and 6 would be the first plane of a
  // third level that does not exist.
  ASSERT_TRUE(data.GetPlane(4, &u1));  // plane 1 of level 1
  ASSERT_TRUE(data.GetPlane(5, &v1));
  EXPECT_EQ(u0.Width, 4u);
  EXPECT_EQ(u0.Height, 2u);
  EXPECT_EQ(u1.Width, 2u);
  EXPECT_EQ(u1.Height, 1u);
  // Level 1 of a plane follows level 0 of the same plane, not the other planes of level 0.
  EXPECT_EQ(u1.pData, u0.pData + u0.DataSize);
  // Each plane's levels are contiguous, the planes follow one another.
  EXPECT_EQ(u0.pData, y0.pData + y0.DataSize + (4 * 2));
  EXPECT_EQ(v1.Width, 2u);
  ImagePlane beyond;
  EXPECT_FALSE(data.GetPlane(6, &beyond));
  image->Release();
}

TEST(ImageData, FreePlanesReturnsToInlinePlane) {
  ImageData data;
  ASSERT_TRUE(data.Initialize(ImageFormat::Y8_U2_V2_A8, 1, 4, true));
  // Four planes do not fit the one inline plane, so an array is allocated, and the flag records
  // that FreePlanes has to free it.
  EXPECT_NE(data.pPlanes, &data.Plane0);
  EXPECT_TRUE(data.Flags & ImageData::kFlag_AllocPlanes);
  data.FreePlanes();
  EXPECT_EQ(data.pPlanes, &data.Plane0);
  EXPECT_FALSE(data.Flags & ImageData::kFlag_AllocPlanes);
  EXPECT_EQ(data.RawPlaneCount, 0u);
}

TEST(RawImage, LevelsHalveDownToOne) {
  RawImage* image = RawImage::Create(ImageFormat::A8, 4, SizeU(8, 2), 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetMipmapCount(), 4u);
  EXPECT_EQ(image->GetImageType(), ImageType_Raw);
  EXPECT_EQ(image->GetRect(), RectI(0, 0, 8, 2));
  // The height reaches 1 at the second level and stays there while the width goes on halving.
  const SizeU expected[] = {SizeU(8, 2), SizeU(4, 1), SizeU(2, 1), SizeU(1, 1)};
  for (UInt32 level = 0; level < 4; ++level) {
    ImagePlane p;
    ASSERT_TRUE(image->GetImageData().GetPlane(level, &p));
    EXPECT_EQ(SizeU(p.Width, p.Height), expected[level]) << "level " << level;
    EXPECT_EQ(p.Pitch % ImageFormat::kRowAlign, 0u);
  }
  image->Release();
}

TEST(RawImage, CreateRefusesBadArguments) {
  struct Case {
    UInt32 Format, Mips, Width, Height, Use;
  };
  const UInt32 big = ImageFormat::kMaxImageDimension + 1;
  const Case cases[] = {
      {ImageFormat::R8G8B8A8, 2, 8, 8, ImageUse_GenMipmaps},  // generated and stored levels
      {ImageFormat::None, 1, 8, 8, 0},
      {77, 1, 8, 8, 0},
      {ImageFormat::R8G8B8A8, 1, 0, 8, 0},
      {ImageFormat::R8G8B8A8, 1, 8, 0, 0},
      {ImageFormat::R8G8B8A8, 0, 8, 8, 0},
      {ImageFormat::R8G8B8A8, 5, 8, 8, 0},  // past the full chain of 4
      {ImageFormat::A8, 1, big, 1, 0},
      {ImageFormat::A8, 1, 1, big, 0},
      {ImageFormat::R8G8B8A8, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0},
      // Within the side limit but past the byte limit (16384 * 16384 * 4 + levels).
      {ImageFormat::R8G8B8A8, 2, 16384, 16384, 0},
  };
  for (const Case& c : cases) {
    RawImage* image = RawImage::Create(c.Format, c.Mips, SizeU(c.Width, c.Height), c.Use);
    EXPECT_EQ(image, nullptr) << c.Format << " " << c.Mips << " " << c.Width << "x" << c.Height;
    // Only reached when the check above has failed; it keeps an unexpected image from being
    // reported as a leak too.
    if (image) image->Release();
  }
  // Generated mipmaps are accepted as long as only the top level is stored.
  RawImage* one = RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(8, 8), ImageUse_GenMipmaps);
  ASSERT_TRUE(one);
  one->Release();
}

TEST(RawImage, FailingHeapGivesNullWithoutLeaks) {
  TestHeap heap;
  // Moving the limit makes the failure hit a different allocation inside Create each time, so each
  // partly built state has to be cleaned up.
  for (UPInt n = 1; n <= 4; ++n) {
    heap.Get()->SetFailAfter(n);
    RawImage* image = RawImage::Create(ImageFormat::Y8_U2_V2, 2, SizeU(16, 16), 0, heap.Get());
    // Switched off again before the checks, so that only Create runs under the limit.
    heap.Get()->SetFailAfter(0);
    // With a high enough limit Create may succeed, and then the image must come from the given
    // heap. Either way no block may remain afterwards.
    if (image) {
      EXPECT_EQ(Heap::HeapOf(image), heap.Get());
      image->Release();
    }
    EXPECT_EQ(heap.Get()->GetBlockCount(), 0u) << "fail after " << n;
  }
  heap.Get()->SetFailAfter(1);
  EXPECT_EQ(RawImage::Create(ImageFormat::A8, 1, SizeU(4, 4), 0, heap.Get()), nullptr);
  heap.Get()->SetFailAfter(0);
}

TEST(RawImage, DecodeViewSharesPixelsAndHoldsTheImage) {
  RawImage* image = RawImage::Create(ImageFormat::R8G8B8, 1, SizeU(3, 2), 0);
  ASSERT_TRUE(image);
  ImageData view;
  // Without a writer Decode copies nothing: the view points at the image's own pixels and takes a
  // reference to the image.
  ASSERT_TRUE(image->Decode(&view));
  EXPECT_EQ(view.Format, ImageFormat::R8G8B8);
  EXPECT_EQ(view.GetPixelOwner(), image);
  EXPECT_EQ(image->GetRefCount(), 2);
  // The last byte of the second row, since 3 pixels of 3 bytes fill indexes 0 to 8. The write must
  // be visible through the image's own plane.
  view.Plane0.GetRow(1)[8] = 0x5A;
  ImagePlane own;
  ASSERT_TRUE(image->GetImageData().GetPlane(0, &own));
  EXPECT_EQ(own.GetRow(1)[8], 0x5A);
  // The view keeps the pixels alive after the creator's release.
  image->Release();
  EXPECT_EQ(view.Plane0.GetRow(1)[8], 0x5A);
  // Drops the last reference, and the image and its pixels go with it.
  view.Clear();
}

TEST(RawImage, DecodeCopiesIntoGivenPlanesThroughWriter) {
  RawImage* source = RawImage::Create(ImageFormat::A8, 1, SizeU(2, 2), 0);
  RawImage* target = RawImage::Create(ImageFormat::A8, 1, SizeU(2, 2), 0);
  ASSERT_TRUE(source && target);
  ImagePlane sp;
  source->GetImageData().GetPlane(0, &sp);
  sp.GetRow(0)[0] = 1;
  sp.GetRow(1)[1] = 2;
  ImageData dest;
  // Mapping first gives dest planes that point at target's pixels, so the Decode that follows
  // copies into them through CopyLine and does not share the source's.
  ASSERT_TRUE(target->Map(&dest, 0, 0));
  ASSERT_TRUE(source->Decode(&dest, CopyLine, nullptr));
  EXPECT_EQ(dest.Plane0.GetRow(0)[0], 1);
  EXPECT_EQ(dest.Plane0.GetRow(1)[1], 2);
  // The view points into target, so it is cleared before the image is released.
  dest.Clear();
  source->Release();
  target->Release();
}

TEST(RawImage, MapFromLevelAndUnmapNotifies) {
  struct Counter : ImageUpdateNotifier {
    int Updates = 0;
    void OnImageUpdate(ImageBase*) override { ++Updates; }
    void OnImageUpdateRect(ImageBase*, const RectI&) override {}
  } counter;
  RawImage* image = RawImage::Create(ImageFormat::A8, 3, SizeU(4, 4), 0, nullptr, &counter);
  ASSERT_TRUE(image);
  ImageData data;
  // The view starts at the mapped level, so its plane 0 is the 2 x 2 level and two of the three
  // levels remain.
  ASSERT_TRUE(image->Map(&data, 1, 0));
  EXPECT_EQ(data.Plane0.Width, 2u);
  EXPECT_EQ(data.LevelCount, 2u);
  ImageData past;
  EXPECT_FALSE(image->Map(&past, 3, 0));
  // The notifier hears once per unmap; neither the mapping nor the refused one before it counts.
  EXPECT_TRUE(image->Unmap());
  EXPECT_EQ(counter.Updates, 1);
  data.Clear();
  image->Release();
}

TEST(ImageBase, MatrixDefaultsToIdentityAndKeepsCopy) {
  RawImage* image = RawImage::Create(ImageFormat::A8, 1, SizeU(4, 2), 0);
  ASSERT_TRUE(image);
  // Starts as something other than the identity, so the check proves that GetMatrix wrote to it.
  Matrix2D m(2, 0, 0, 2, 0, 0);
  image->GetMatrix(&m);
  EXPECT_EQ(m, Matrix2D::Identity);
  Matrix2D set(1, 2, 3, 4, 5, 6);
  ASSERT_TRUE(image->SetMatrix(set));
  // Changing the caller's matrix after the call must not reach the image, which keeps a copy.
  set.M[0][0] = 9;
  Matrix2D got;
  image->GetMatrix(&got);
  EXPECT_EQ(got, Matrix2D(1, 2, 3, 4, 5, 6));
  // Without a texture manager, the image size gives the texture mapping.
  Matrix2D uv;
  image->GetUVGenMatrix(&uv, nullptr);
  // The scales are one over the size: 1/4 for the width and 1/2 for the height.
  EXPECT_EQ(uv, Matrix2D(0.25f, 0, 0, 0.5f, 0, 0));
  EXPECT_EQ(image->GetAsImage(), image);
  EXPECT_FALSE(image->Update());  // no notifier
  image->Release();
}

TEST(Palette, ColoursAreStoredBlueGreenRedAlpha) {
  Palette* palette = Palette::Create(3, true, nullptr);
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->GetColorCount(), 3u);
  EXPECT_TRUE(palette->HasAlpha());
  // The value reads alpha, red, green, blue from its high byte down. Entry 1 starts at byte 4, and
  // its bytes are stored from the low end: 33, 22, 11, 80.
  palette->SetColor(1, 0x80112233);
  const UInt8* bytes = palette->GetColorBytes();
  EXPECT_EQ(bytes[4], 0x33);
  EXPECT_EQ(bytes[5], 0x22);
  EXPECT_EQ(bytes[6], 0x11);
  EXPECT_EQ(bytes[7], 0x80);
  EXPECT_EQ(palette->GetColor(1), 0x80112233u);
  // Entries that were never set read as 0.
  EXPECT_EQ(palette->GetColor(0), 0u);
  EXPECT_EQ(palette->GetColor(3), 0u);  // past the count
  palette->SetColor(3, 0xFFFFFFFF);     // ignored
  palette->Release();
  EXPECT_EQ(Palette::Create(0, false, nullptr), nullptr);
  EXPECT_EQ(Palette::Create(Palette::kMaxColors + 1, false, nullptr), nullptr);
}

TEST(ImageSourceBase, CreateImageDecodesIntoRawImage) {
  // Declared before the source and the image, so it is destroyed last, after everything allocated
  // from it has been released.
  TestHeap heap;
  TestSource source(ImageFormat::R8G8B8, SizeU(3, 2), 1);
  EXPECT_EQ(source.GetAsImage(), nullptr);
  EXPECT_EQ(source.GetImageSource(), &source);
  Palette* palette = Palette::Create(2, false, nullptr);
  source.AttachPalette = palette;
  ImageCreateArgs args;
  args.TargetHeap = heap.Get();
  ImageBase* image = source.CreateImage(args);
  ASSERT_TRUE(image);
  EXPECT_EQ(Heap::HeapOf(image), heap.Get());
  EXPECT_EQ(image->GetImageType(), ImageType_Raw);
  EXPECT_EQ(image->GetFormat(), ImageFormat::R8G8B8);
  const ImageData& data = static_cast<RawImage*>(image)->GetImageData();
  // The image holds the very palette the source attached, not a copy of it.
  EXPECT_EQ(data.pPalette, palette);
  // Row 1, byte 8 is the last byte of the third pixel, which the source fills with 1 * 16 + 8.
  EXPECT_EQ(data.Plane0.GetRow(1)[8], 16 + 8);
  EXPECT_EQ(data.Plane0.GetRow(0)[0], 0);
  image->Release();
  palette->Release();
}

TEST(ImageSourceBase, FailedDecodeGivesNullAndFreesTheImage) {
  TestHeap heap;
  TestSource source(ImageFormat::A8, SizeU(4, 4), 1);
  // Two of the four rows are already written when Decode gives up, so CreateImage has a
  // half-filled image to free.
  source.FailAtRow = 2;
  ImageCreateArgs args;
  args.TargetHeap = heap.Get();
  EXPECT_EQ(source.CreateImage(args), nullptr);
  // A failed decode is not tried again.
  EXPECT_EQ(source.DecodeCalls, 1);
  EXPECT_EQ(heap.Get()->GetBlockCount(), 0u);
}

TEST(ImageSourceBase, CreateImageClearsGenMipmapsForStoredLevels) {
  TestSource mipped(ImageFormat::A8, SizeU(4, 4), 3);
  ImageCreateArgs args;
  args.UseFlags = ImageUse_GenMipmaps | ImageUse_PartialUpdate;
  ImageBase* image = mipped.CreateImage(args);
  ASSERT_TRUE(image);  // RawImage would refuse flag 2 with three levels
  // Only the mipmap flag is removed, and the other use flag passes through unchanged.
  EXPECT_EQ(image->GetUseFlags(), UInt32(ImageUse_PartialUpdate));
  EXPECT_EQ(image->GetMipmapCount(), 3u);
  image->Release();

  TestSource single(ImageFormat::A8, SizeU(4, 4), 1);
  image = single.CreateImage(args);
  ASSERT_TRUE(image);
  // With a single stored level there is nothing to conflict with, so both flags stay.
  EXPECT_EQ(image->GetUseFlags(), UInt32(ImageUse_GenMipmaps | ImageUse_PartialUpdate));
  image->Release();
}

TEST(ImageSourceBase, CreateImageConvertsToWantedFormatOnlyThroughDecode) {
  // The wanted format sizes the raw image; the source's Decode gets planes
  // of that format.
  TestSource source(ImageFormat::A8, SizeU(2, 2), 1);
  ImageCreateArgs args;
  args.WantedFormat = ImageFormat::R8G8B8A8;
  ImageBase* image = source.CreateImage(args);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetFormat(), ImageFormat::R8G8B8A8);
  image->Release();
}

TEST(ImageCreateArgs, KeepsEncodedDataBelowMappingUses) {
  ImageCreateArgs args;
  // Either of the bits 0x40 and 0x80 turns keeping off. The rule tests bits and not size: 0x100 is
  // larger than both and still keeps the data, while 0x1C0 contains both and does not.
  const struct {
    UInt32 Use;
    bool Keep;
  } cases[] = {{0, true}, {0x3F, true}, {0x40, false}, {0x80, false}, {0x100, true}, {0x1C0, false}};
  for (const auto& c : cases) {
    args.UseFlags = c.Use;
    EXPECT_EQ(args.ShouldKeepEncodedData(), c.Keep) << c.Use;
  }
  // With no heap chosen the arguments fall back to the global one, while a missing notifier stays
  // null.
  EXPECT_EQ(args.GetHeap(), Memory::GetGlobalHeap());
  EXPECT_EQ(args.GetUpdateNotifier(), nullptr);
}
