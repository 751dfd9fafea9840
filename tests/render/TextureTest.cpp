/*
 * Exercises the texture, image, image source and pixel access base classes on the CPU, with small
 * doubles in place of a GPU back end. RecordingManager hands out RecordingTexture objects, and
 * both count the calls that reach them and keep the last arguments, so a test drives base class
 * code and then reads the counters. FixedSource counts decodes, which tells whether an image was
 * built straight from its source or went through raw pixels. Caps, OnRenderThread and FailCreate
 * are read at the time of the call, so a test sets them before the step they should affect. Heap
 * objects are reference counted and given back by hand.
 */
#include "render/TextureBase.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Texture double: counts the calls a back end would act on.
class RecordingTexture : public TextureBase {
 public:
  RecordingTexture(TextureManagerBase* manager, UInt32 format, SizeU size, UInt32 levels,
                   UInt32 use, ImageBase* image)
      : TextureBase(manager, format, size, levels, use, image) {}
  bool Initialize() override {
    ++Initializes;
    return true;
  }
  // The call and its range are recorded before data is set up, so a failed Map is counted too. On
  // success the single plane is one 4-byte pixel over mPixel, whatever the format, size or level,
  // so mapped data must not be used after the texture is gone.
  bool Map(ImageData* data, UInt32 firstLevel, UInt32 levelCount) override {
    ++Maps;
    LastFirstLevel = firstLevel;
    LastLevelCount = levelCount;
    if (!data->Initialize(GetFormat(), levelCount, 1, false)) return false;
    data->SetPlane(0, ImagePlane(1, 1, 4, 4, mPixel));
    return true;
  }
  bool Unmap() override {
    ++Unmaps;
    return true;
  }
  bool Update() override {
    ++Updates;
    return true;
  }
  // Adds up rectangles, not calls: batches of 2 and 3 leave RectCount at 5.
  bool UpdateRects(const TextureUpdateRect*, UInt32 count, UInt32) override {
    RectCount += count;
    return true;
  }

  int Initializes = 0, Maps = 0, Unmaps = 0, Updates = 0;
  UInt32 RectCount = 0, LastFirstLevel = 0, LastLevelCount = 0;

 private:
  UInt8 mPixel[4] = {};
};

// Manager double with settable capabilities and render-thread answer.
class RecordingManager : public TextureManagerBase {
 public:
  // The arguments are recorded before FailCreate is looked at, so a refused request still shows in
  // Creates and the Last fields. The caller owns the reference of the returned texture and has to
  // release it. Initial image data is ignored.
  TextureBase* CreateTexture(UInt32 format, UInt32 levels, SizeU size, UInt32 use,
                             ImageBase* image, const ImageData*) override {
    ++Creates;
    LastFormat = format;
    LastLevels = levels;
    LastSize = size;
    LastUse = use;
    LastImage = image;
    if (FailCreate) return nullptr;
    return new RecordingTexture(this, format, size, levels, use, image);
  }
  // One answer for all formats, so a test cannot give two formats different capabilities within
  // one call.
  UInt32 GetFormatCaps(UInt32) const override { return Caps; }
  bool IsRenderThread() const override { return OnRenderThread; }

  UInt32 Caps = 0;
  bool OnRenderThread = true;
  bool FailCreate = false;
  int Creates = 0;
  UInt32 LastFormat = 0, LastLevels = 0, LastUse = 0;
  SizeU LastSize;
  ImageBase* LastImage = nullptr;
};

// An image source with fixed properties. Decode reports success without writing a pixel, so tests
// may rely on the number of decodes but not on the contents of an image made from it.
class FixedSource : public ImageSourceBase {
 public:
  FixedSource(UInt32 format, SizeU size, UInt32 mips) : mFormat(format), mSize(size), mMips(mips) {}
  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetMipmapCount() const override { return mMips; }
  bool Decode(ImageData*, LineWriter, void*) override {
    ++Decodes;
    return true;
  }
  int Decodes = 0;

 private:
  UInt32 mFormat;
  SizeU mSize;
  UInt32 mMips;
};

}  // namespace

TEST(TextureBase, UVGenMatrixScalesTexelsToUnitSquare) {
  RecordingTexture texture(nullptr, ImageFormat::R8G8B8A8, SizeU(4, 8), 1, 0, nullptr);
  Matrix2D m;
  texture.GetUVGenMatrix(&m);
  // A width of 4 gives 1/4 and a height of 8 gives 1/8. Powers of two keep both factors exact in
  // float, so the matrices can be compared with plain equality.
  EXPECT_EQ(m, Matrix2D(0.25f, 0, 0, 0.125f, 0, 0));
  EXPECT_FALSE(texture.ReadBack(nullptr));
  EXPECT_EQ(texture.GetNativeHandle(), 0u);
  EXPECT_EQ(texture.GetTextureFlags(), 0u);
}

TEST(TextureManagerBase, ListsTexturesAndClearsLinksWhenItGoes) {
  // On the heap rather than the stack, because the test has to destroy the manager while two of
  // its textures are still alive.
  RecordingManager* manager = new RecordingManager;
  EXPECT_EQ(manager->GetDefaultFormat(), UInt32(ImageFormat::R8G8B8A8));
  TextureBase* a = manager->CreateTexture(ImageFormat::A8, 1, SizeU(2, 2), 0, nullptr, nullptr);
  TextureBase* b = manager->CreateTexture(ImageFormat::A8, 1, SizeU(2, 2), 0, nullptr, nullptr);
  TextureBase* c = manager->CreateTexture(ImageFormat::A8, 1, SizeU(2, 2), 0, nullptr, nullptr);
  EXPECT_EQ(manager->GetTextureCount(), 3u);
  // The count alone would not reveal a broken link; the later steps on a and c need both
  // neighbours of b to be joined properly.
  b->Release();  // from the middle of the list
  EXPECT_EQ(manager->GetTextureCount(), 2u);
  // Detaches c from the manager without destroying it: the count falls to 1 while the test's
  // reference to c stays valid and is released at the end.
  c->ReleaseManager();
  EXPECT_EQ(c->GetManager(), nullptr);
  EXPECT_EQ(manager->GetTextureCount(), 1u);
  EXPECT_EQ(a->GetManager(), manager);
  // Only a is still listed here. The manager's destructor has to clear the back pointer in a, or
  // releasing a below would reach into freed memory.
  delete manager;
  // The survivors no longer point at the manager and die cleanly.
  EXPECT_EQ(a->GetManager(), nullptr);
  a->Release();
  c->Release();
}

TEST(TextureManagerBase, AddTextureInitialisesOnRenderThreadElseQueues) {
  RecordingManager manager;
  RecordingTexture* now = static_cast<RecordingTexture*>(
      manager.CreateTexture(ImageFormat::A8, 1, SizeU(1, 1), 0, nullptr, nullptr));
  // On the render thread Initialize runs inside AddTexture, so nothing is left pending.
  EXPECT_TRUE(manager.AddTexture(now));
  EXPECT_EQ(now->Initializes, 1);
  EXPECT_FALSE(manager.HasPendingWork());

  manager.OnRenderThread = false;
  RecordingTexture* later = static_cast<RecordingTexture*>(
      manager.CreateTexture(ImageFormat::A8, 1, SizeU(1, 1), 0, nullptr, nullptr));
  EXPECT_TRUE(manager.AddTexture(later));
  EXPECT_EQ(later->Initializes, 0);
  EXPECT_TRUE(manager.HasPendingWork());
  // The queue keeps the texture alive after its creator lets go.
  later->AddRef();
  later->Release();
  manager.OnRenderThread = true;
  // Off the render thread AddTexture only queued the texture and still returned true. The deferred
  // Initialize happens here, once the thread answer has been switched back.
  manager.ProcessQueues();
  EXPECT_EQ(later->Initializes, 1);
  EXPECT_FALSE(manager.HasPendingWork());
  now->Release();
  later->Release();
}

TEST(TextureManagerBase, NotifierQueuesEachImageOnceAndUpdatesItsTexture) {
  RecordingManager manager;
  // The image gets the manager's notifier at creation. That is the route by which its Update and
  // UpdateRect calls reach the manager's queue.
  RawImage* image = RawImage::Create(ImageFormat::A8, 1, SizeU(2, 2), 0, nullptr,
                                     manager.GetUpdateNotifier());
  ASSERT_TRUE(image);
  TextureBase* texture = manager.CreateTexture(ImageFormat::A8, 1, SizeU(2, 2), 0, image, nullptr);
  image->SetTexture(texture);
  EXPECT_TRUE(image->Update());
  EXPECT_TRUE(image->UpdateRect(RectI(0, 0, 1, 1)));
  EXPECT_TRUE(manager.HasPendingWork());
  // Update and UpdateRect both announced the same image, yet its texture sees a single Update
  // call: the queue holds an image once, however many changes it reports.
  manager.ProcessQueues();
  EXPECT_EQ(static_cast<RecordingTexture*>(texture)->Updates, 1);
  EXPECT_FALSE(manager.HasPendingWork());
  // A queued image is released with the manager's queues.
  image->Update();
  // The image is queued again by the Update above and the queues are not processed any more. The
  // test gives up its references first; the manager, a local, is destroyed after that with the
  // image still in its queue.
  texture->Release();
  image->Release();
}

TEST(ImageBase, TextureBelongsToItsManagerAndIsDroppedOnLoss) {
  RecordingManager manager, other;
  RawImage* image = RawImage::Create(ImageFormat::A8, 1, SizeU(2, 4), 0);
  ASSERT_TRUE(image);
  // The texture is 8 x 8 while the image is 2 x 4, so the matrix shows whose size was used: 1/8 on
  // both axes for the texture, against 1/2 and 1/4 for the image.
  TextureBase* texture = manager.CreateTexture(ImageFormat::A8, 1, SizeU(8, 8), 0, image, nullptr);
  image->SetTexture(texture);
  texture->Release();
  EXPECT_EQ(image->GetTexture(&manager), texture);
  // The cached texture is handed out only to the manager that made it. Another manager gets null,
  // not a texture it does not own.
  EXPECT_EQ(image->GetTexture(&other), nullptr);
  Matrix2D uv;
  image->GetUVGenMatrix(&uv, &manager);
  EXPECT_EQ(uv, Matrix2D(0.125f, 0, 0, 0.125f, 0, 0));  // the texture's, not the image's size
  // The argument decides what happens to the cached texture: with 1 the image keeps it, with 0 it
  // lets go.
  image->TextureLost(1);
  EXPECT_EQ(image->GetCachedTexture(), texture);
  image->TextureLost(0);
  EXPECT_EQ(image->GetCachedTexture(), nullptr);
  // The test released its own reference right after SetTexture, so the image held the last one,
  // and dropping it destroyed the texture and took it off the manager's list.
  EXPECT_EQ(manager.GetTextureCount(), 0u);
  image->Release();
}

TEST(ImageSourceBase, ManagerBuildsTextureWhenCapsAllowDirectCreation) {
  RecordingManager manager;
  manager.Caps = FormatCaps_FromSource;
  FixedSource source(ImageFormat::Block4_RGBA, SizeU(8, 8), 2);
  ImageCreateArgs args;
  args.TextureManager = &manager;
  args.UseFlags = ImageUse_GenMipmaps | ImageUse_Wrap;
  ImageBase* image = source.CreateImage(args);
  ASSERT_TRUE(image);
  // The manager is given the source itself, as LastImage confirms below, so no pixels are decoded
  // on this path.
  EXPECT_EQ(source.Decodes, 0);
  EXPECT_EQ(manager.Creates, 1);
  EXPECT_EQ(manager.LastFormat, UInt32(ImageFormat::Block4_RGBA));
  EXPECT_EQ(manager.LastLevels, 2u);
  EXPECT_EQ(manager.LastSize, SizeU(8, 8));
  EXPECT_EQ(manager.LastUse, UInt32(ImageUse_Wrap));  // stored levels clear generation
  EXPECT_EQ(manager.LastImage, &source);
  EXPECT_EQ(image->GetImageType(), ImageType_Texture);
  EXPECT_EQ(image->GetUpdateNotifier(), manager.GetUpdateNotifier());
  EXPECT_EQ(image->GetTexture(&manager)->GetImage(), &source);

  // A texture image maps its texture.
  ImageData data;
  // A level count of 0 asks for the levels from the first one on: with 2 levels and a start at 1,
  // the texture receives a count of 1.
  ASSERT_TRUE(image->Map(&data, 1, 0));
  RecordingTexture* texture = static_cast<RecordingTexture*>(image->GetTexture(&manager));
  EXPECT_EQ(texture->LastFirstLevel, 1u);
  EXPECT_EQ(texture->LastLevelCount, 1u);
  EXPECT_TRUE(image->Unmap());
  EXPECT_EQ(texture->Unmaps, 1);
  // The mapped plane points at a pixel inside the texture, so data is cleared before the image,
  // and with it the texture, is released.
  data.Clear();
  image->Release();

  // When the manager cannot create the texture the result is null. There is no fall back to a
  // decoded raw image, hence the decode count of 0.
  manager.FailCreate = true;
  EXPECT_EQ(source.CreateImage(args), nullptr);
  EXPECT_EQ(source.Decodes, 0);
}

TEST(ImageSourceBase, RawPathWhenCapsLackDirectCreationOrMapping) {
  struct Case {
    UInt32 Caps, Use;
  };
  // The first two rows lack FormatCaps_FromSource. The third has it but wants mapping without
  // FormatCaps_Mappable. The fourth has both capabilities and is still refused because of
  // ImageUse_MapRenderThread: the last part of this test passes with the same capabilities and
  // ImageUse_MapLocal alone.
  const Case cases[] = {
      {0, 0},
      {FormatCaps_Mappable | FormatCaps_Update, 0},
      {FormatCaps_FromSource, ImageUse_MapLocal},
      {FormatCaps_FromSource | FormatCaps_Mappable, ImageUse_MapRenderThread | ImageUse_MapLocal},
  };
  // Manager and source are made anew for each row, so the counters start from zero.
  for (const Case& c : cases) {
    RecordingManager manager;
    manager.Caps = c.Caps;
    FixedSource source(ImageFormat::A8, SizeU(2, 2), 1);
    ImageCreateArgs args;
    args.TextureManager = &manager;
    args.UseFlags = c.Use;
    ImageBase* image = source.CreateImage(args);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetImageType(), ImageType_Raw) << c.Caps << " " << c.Use;
    EXPECT_EQ(manager.Creates, 0);
    // The raw image takes its pixels from the source at creation, which costs exactly one decode.
    EXPECT_EQ(source.Decodes, 1);
    image->Release();
  }
  // Mapping uses that the caps grant still allow the direct path.
  RecordingManager manager;
  manager.Caps = FormatCaps_FromSource | FormatCaps_Mappable;
  FixedSource source(ImageFormat::A8, SizeU(2, 2), 1);
  ImageCreateArgs args;
  args.TextureManager = &manager;
  args.UseFlags = ImageUse_MapLocal;
  ImageBase* image = source.CreateImage(args);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetImageType(), ImageType_Texture);
  image->Release();
}

TEST(ImageSourceBase, CanDeferDecodeCases) {
  struct Case {
    bool Manager;
    UInt32 Caps;
    bool Pending;
    UInt32 Use;
    bool Defer;
  };
  // Without a manager the use flags decide: 0x40 forbids deferring, while 0x13F is cut to 0x3F and
  // allows it. With a manager that can build from the source, deferring makes sense only while it
  // has pending work, and 0x80 forbids it even then.
  const Case cases[] = {
      {false, 0, false, 0, true},
      {false, 0, false, 0x40, false},
      {false, 0, false, 0x13F, true},  // only the low byte counts
      {true, 0, false, 0x20, true},
      {true, FormatCaps_FromSource, false, 0, false},   // the manager builds it now
      {true, FormatCaps_FromSource, true, 0, true},     // busy manager: keep the data
      {true, FormatCaps_FromSource, true, 0x80, false},
      {true, FormatCaps_FromSource, false, 0x80, false},  // mapping conflicts: raw, no defer
  };
  for (const Case& c : cases) {
    RecordingManager manager;
    manager.Caps = c.Caps;
    TextureBase* pending = nullptr;
    // Off the render thread AddTexture queues instead of initialising, which is what makes the
    // manager report pending work during the call under test.
    if (c.Pending) {
      manager.OnRenderThread = false;
      pending = manager.CreateTexture(ImageFormat::A8, 1, SizeU(1, 1), 0, nullptr, nullptr);
      manager.AddTexture(pending);
    }
    FixedSource source(ImageFormat::R8G8B8A8, SizeU(4, 4), 1);
    ImageCreateArgs args;
    args.TextureManager = c.Manager ? &manager : nullptr;
    args.UseFlags = c.Use;
    EXPECT_EQ(source.CanDeferDecode(args), c.Defer)
        << c.Manager << " " << c.Caps << " " << c.Pending << " " << c.Use;
    if (pending) pending->Release();
  }
}

TEST(PixelAccess, SoftwareAccessorRoundTripsEachFormat) {
  struct Case {
    UInt32 Format;
    UInt32 Written, Read;
    UInt8 Bytes[4];
  };
  // Colours are passed as alpha, red, green, blue from the top byte down, so 0x80112233 has alpha
  // 0x80 and red 0x11. Formats without alpha read back as opaque, and A8 keeps only alpha and
  // reads back as white. Zeros after the last byte of a narrow format are filler.
  const Case cases[] = {
      {ImageFormat::R8G8B8A8, 0x80112233, 0x80112233, {0x11, 0x22, 0x33, 0x80}},
      {ImageFormat::B8G8R8A8, 0x80112233, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
      {ImageFormat::R8G8B8, 0x80112233, 0xFF112233, {0x11, 0x22, 0x33, 0}},
      {ImageFormat::B8G8R8, 0x80112233, 0xFF112233, {0x33, 0x22, 0x11, 0}},
      {ImageFormat::A8, 0x80112233, 0x80FFFFFF, {0x80, 0, 0, 0}},
  };
  RecordingManager manager;
  const PixelAccess* access = manager.GetPixelAccess();
  ASSERT_EQ(access, PixelAccess::GetSoftware());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.Format);
    // With 3 x 2 pixels, writing column 2 of row 1 hits the last pixel, so a wrong pitch or pixel
    // size shows. In a 3-byte format it starts 6 bytes into the row.
    RawImage* image = RawImage::Create(c.Format, 1, SizeU(3, 2), 0);
    ASSERT_TRUE(image);
    ImageData data;
    ASSERT_TRUE(image->Map(&data, 0, 0));
    PixelCursor cursor;
    ASSERT_TRUE(access->Begin(data, &cursor));
    access->SelectRow(&cursor, 1);
    access->SetPixel(cursor, 2, c.Written);
    EXPECT_EQ(access->GetPixel(cursor, 2), c.Read);
    // The neighbour must be untouched. Its bytes are still zero, which reads as 0 with four
    // channels, as opaque black without alpha, and as transparent white in A8.
    EXPECT_EQ(access->GetPixel(cursor, 1), c.Format == ImageFormat::A8 ? 0x00FFFFFFu
              : (c.Format == ImageFormat::R8G8B8 || c.Format == ImageFormat::B8G8R8) ? 0xFF000000u
                                                                                    : 0u);
    UInt32 bpp = ImageFormat::GetBitsPerPixel(c.Format) / 8;
    const UInt8* p = data.Plane0.GetRow(1) + 2 * bpp;
    // Checks the stored bytes directly, since a write and a read that swap channels in the same
    // way would still agree with each other.
    for (UInt32 i = 0; i < bpp; ++i) EXPECT_EQ(p[i], c.Bytes[i]) << "byte " << i;
    data.Clear();
    image->Release();
  }
}

TEST(PixelAccess, SoftwareAccessorRefusesOtherFormatsAndShortPlanes) {
  const PixelAccess* access = PixelAccess::GetSoftware();
  PixelCursor cursor;
  const UInt32 others[] = {ImageFormat::P8, ImageFormat::R5G6B5, ImageFormat::Block4_RGB,
                           ImageFormat::Y8_U2_V2};
  for (UInt32 f : others) {
    RawImage* image = RawImage::Create(f, 1, SizeU(4, 4), 0);
    ASSERT_TRUE(image);
    ImageData data;
    // Mapping works for these formats, so the refusal comes from Begin alone.
    ASSERT_TRUE(image->Map(&data, 0, 0));
    EXPECT_FALSE(access->Begin(data, &cursor)) << f;
    data.Clear();
    image->Release();
  }
  UInt8 pixels[8] = {};
  ImageData data;
  ASSERT_TRUE(data.Initialize(ImageFormat::R8G8B8A8, 1, 1, false));
  // Four pixels of 4 bytes need 16 bytes a row, and the pitch is 4.
  data.SetPlane(0, ImagePlane(4, 2, 4, 8, pixels));  // pitch shorter than a row
  EXPECT_FALSE(access->Begin(data, &cursor));
  // Here the pitch of 4 does fit one pixel, but 4 rows need 16 bytes and the plane has 8.
  data.SetPlane(0, ImagePlane(1, 4, 4, 8, pixels));  // fewer bytes than rows
  EXPECT_FALSE(access->Begin(data, &cursor));
  ImageData empty;
  EXPECT_FALSE(access->Begin(empty, &cursor));
}
