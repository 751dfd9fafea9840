// Drawable images over a device without GL (textures with a GPU and a CPU
// copy, an unthreaded render thread that counts its tasks): texture sizes,
// the fill of a new image, when a synchronous read runs at once and when it
// waits, queue joining and ordering, commands in step with captures, the
// bound on a queue's pages, clones, shutdown, and images without textures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Context.h"
#include "render/GradientImage.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "tests/render/image/FakeDrawableDevice.h"

namespace Ambrel {
namespace Render {
namespace {

using Test::FakeDrawableHAL;
using Test::FakeRenderThread;
using Test::FakeTexture;
using Test::FakeTextureManager;
using Test::ThreadedRenderThread;

// A CPU command that appends its tag to a log when it runs; with a source
// it also reads that image (so the two images must share a queue).
class LogCommand : public DrawableCommandImpl<LogCommand> {
 public:
  LogCommand(DrawableImage* image, char tag, std::string* log, ImageBase* source = nullptr)
      : DrawableCommandImpl(image), mTag(tag), mpLog(log), mpSource(source) {
    if (mpSource) mpSource->AddRef();
  }
  LogCommand(const LogCommand& o) : DrawableCommandImpl(o), mTag(o.mTag), mpLog(o.mpLog), mpSource(o.mpSource) {
    if (mpSource) mpSource->AddRef();
  }
  ~LogCommand() override {
    if (mpSource) mpSource->Release();
  }
  // A type the HAL does not run.
  UInt32 GetType() const override { return DrawableType_FloodFill; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  UInt32 GetSourceImages(ImageBase** imagesOut) const override {
    if (!mpSource) return 0;
    imagesOut[0] = mpSource;
    return 1;
  }
  void ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) override {
    // Every execution sees mapped pixels of its images.
    EXPECT_GT(dest->RawPlaneCount, 0u);
    if (mpSource) {
      EXPECT_GT(sources[0].RawPlaneCount, 0u);
    }
    mpLog->push_back(mTag);
  }

 private:
  char mTag;
  std::string* mpLog;
  ImageBase* mpSource;  // counted
};

// Larger than a page's payload.
class HugeCommand : public DrawableCommandImpl<HugeCommand> {
 public:
  using DrawableCommandImpl::DrawableCommandImpl;
  UInt32 GetType() const override { return DrawableType_FloodFill; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  UInt8 Payload[600] = {};
};

class DrawableImageTest : public ::testing::Test {
 protected:
  DrawableImageTest() {
    Images = DrawableImageContext::Create(&Movie, &Thread, nullptr);
    // The render side takes captures from now on.
    RenderSide();
  }
  ~DrawableImageTest() override {
    Images->Release();
    Movie.Shutdown(false);
    Thread.RunAsRenderThread([this] { Movie.ReleaseRenderData(); });
    EXPECT_EQ(Manager.OffThreadReleases, 0) << "GPU resources belong to the render thread";
  }

  Ptr<DrawableImage> Make(UInt32 w, UInt32 h, bool transparent, UInt32 color) {
    return Ptr<DrawableImage>::Adopt(
        DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(w, h), transparent, &color, Images));
  }
  // The movie's end of an advance and the render thread's next frame.
  void Frame() {
    Movie.Capture();
    RenderSide();
  }
  void RenderSide() {
    Thread.RunAsRenderThread([this] { Movie.NextCaptureAndProcess(nullptr); });
  }
  static FakeTexture* TextureOf(DrawableImage* image) { return static_cast<FakeTexture*>(image->GetCachedTexture()); }

  FakeTextureManager Manager;
  Ptr<FakeDrawableHAL> HAL = Ptr<FakeDrawableHAL>::Adopt(new FakeDrawableHAL(&Manager));
  FakeRenderThread Thread{&Manager, HAL.Get()};
  Context Movie;
  DrawableImageContext* Images = nullptr;
};

TEST_F(DrawableImageTest, TextureSidesRoundUpToPowersOfTwo) {
  struct Case {
    UInt32 W, H, TexW, TexH;
  };
  const Case cases[] = {{100, 30, 128, 32}, {0, 0, 1, 1}, {1, 1, 1, 1}, {64, 65, 64, 128}, {8191, 3, 8192, 4}};
  for (const Case& c : cases) {
    Ptr<DrawableImage> image = Make(c.W, c.H, true, 0);
    ASSERT_TRUE(image) << c.W << "x" << c.H;
    Frame();
    EXPECT_EQ(Manager.LastSize, SizeU(c.TexW, c.TexH)) << c.W << "x" << c.H;
    EXPECT_EQ(Manager.LastUse, DrawableImage::kTextureUsage);
    EXPECT_EQ(Manager.LastLevels, 1u);
    EXPECT_EQ(image->GetSize(), SizeU(c.W, c.H));
    EXPECT_TRUE(image->GetRenderTarget());
  }
}

// An image made on the movie thread charges its texture and CPU copy to
// the charge heap until the render thread makes the texture, which takes
// the charge over. One that would pass the ceiling is refused after the
// pending queues ran (handing their charges over); an image that goes
// before its texture was made gives its charge back.
TEST_F(DrawableImageTest, ImagesChargeTheirTexturesUntilTheRenderThreadMakesThem) {
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Charged", HeapDesc());
  ASSERT_NE(heap, nullptr);
  Images->SetChargeHeap(heap);
  const UPInt unit = DrawableImage::ResidencyBytes(ImageFormat::R8G8B8A8, SizeU(64, 64));
  EXPECT_EQ(unit, UPInt(64 * 64 * 4 * 2 + 32 * 32 * 4 + 0x10000));
  EXPECT_EQ(DrawableImage::ResidencyBytes(ImageFormat::R8G8B8A8, SizeU(50, 60)), unit) << "by the rounded size";
  heap->SetCeiling(heap->GetTotalFootprint() + unit + unit / 2);

  Ptr<DrawableImage> a = Make(50, 60, true, 0xFF0000FF);
  ASSERT_TRUE(a);
  EXPECT_EQ(heap->GetExternalBytes(), unit);
  EXPECT_FALSE(TextureOf(a.Get()));
  EXPECT_FALSE(Make(128, 128, true, 0)) << "four units pass the ceiling";
  EXPECT_TRUE(TextureOf(a.Get())) << "the refusal ran the queues first";
  EXPECT_EQ(heap->GetExternalBytes(), 0u) << "the texture took the charge over";

  Ptr<DrawableImage> clone = Ptr<DrawableImage>::Adopt(DrawableImage::Create(true, a.Get(), Images));
  ASSERT_TRUE(clone);
  EXPECT_EQ(heap->GetExternalBytes(), unit);
  clone = nullptr;
  EXPECT_EQ(heap->GetExternalBytes(), 0u) << "the clone never made its texture";
  EXPECT_EQ(a->GetPixel32(49, 59), 0xFF0000FFu);
  a = nullptr;
  Images->SetChargeHeap(nullptr);
  heap->Release();
}

TEST_F(DrawableImageTest, OpaqueImageFillsWithFullAlpha) {
  UInt32 color = 0x00FF0000;
  Ptr<DrawableImage> opaque =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(4, 3), false, &color, Images));
  EXPECT_EQ(color, 0xFFFF0000u);
  EXPECT_EQ(opaque->GetPixel32(0, 0), 0xFFFF0000u);
  EXPECT_EQ(opaque->GetPixel32(3, 2), 0xFFFF0000u);
  EXPECT_EQ(opaque->GetPixel(3, 2), 0x00FF0000u);

  color = 0x00FF0000;
  Ptr<DrawableImage> transparent =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(4, 3), true, &color, Images));
  EXPECT_EQ(color, 0x00FF0000u);
  // Alpha 0 keeps no colour.
  EXPECT_EQ(transparent->GetPixel32(1, 1), 0u);
}

TEST_F(DrawableImageTest, GetPixelRunsAtOnceWhenMappedAndIdleAndWaitsAfterFillRect) {
  Ptr<DrawableImage> image = Make(8, 8, true, 0xFF112233);
  EXPECT_FALSE(TextureOf(image.Get())) << "made by the render thread";
  // The create and fill commands wait in the queue; the first read runs
  // them on the GPU.
  EXPECT_EQ(image->GetPixel32(2, 2), 0xFF112233u);
  EXPECT_EQ(Thread.Posts, 1);
  FakeTexture* texture = TextureOf(image.Get());
  ASSERT_TRUE(texture);
  EXPECT_EQ(HAL->Fills, 1);
  EXPECT_TRUE(image->GetState() & DrawableState_Mapped);

  // Mapped, idle and fenceless: no trip through the render thread.
  EXPECT_EQ(image->GetPixel32(7, 7), 0xFF112233u);
  EXPECT_EQ(Thread.Posts, 1);

  image->FillRect(RectI(1, 1, 3, 3), 0xFF00FF00);
  EXPECT_EQ(Thread.Posts, 1);
  EXPECT_EQ(texture->GpuPixel(1, 1), 0xFF112233u) << "queued, not run";
  const int readBacks = texture->ReadBacks;
  EXPECT_EQ(image->GetPixel32(1, 1), 0xFF00FF00u);
  EXPECT_EQ(Thread.Posts, 2);
  EXPECT_EQ(HAL->Fills, 2) << "the rectangle was filled on the GPU";
  EXPECT_GT(texture->ReadBacks, readBacks) << "and read back for the CPU read";
  EXPECT_EQ(image->GetPixel32(3, 3), 0xFF112233u);
  EXPECT_EQ(Thread.Posts, 2);
}

TEST_F(DrawableImageTest, ReadsOutsideTheImageAnswerZeroWithoutWaiting) {
  Ptr<DrawableImage> image = Make(5, 4, false, 0xFFFFFFFF);
  const PointI points[] = {{-1, 0}, {0, -1}, {5, 0}, {0, 4}, {-2147483647 - 1, 0}};
  for (const PointI& p : points) {
    EXPECT_EQ(image->GetPixel32(p.x, p.y), 0u) << p.x << "," << p.y;
    EXPECT_EQ(image->GetPixel(p.x, p.y), 0u);
  }
  EXPECT_EQ(Thread.Posts, 0);
}

struct VectorSink : DrawablePixelSink {
  void Append(UInt32 argb) override { Pixels.push_back(argb); }
  std::vector<UInt32> Pixels;
};

struct VectorSource : DrawablePixelSource {
  explicit VectorSource(std::vector<UInt32> pixels) : Pixels(std::move(pixels)) {}
  UPInt GetCount() const override { return Pixels.size(); }
  UInt32 Next() override { return Pixels[Taken++]; }
  std::vector<UInt32> Pixels;
  size_t Taken = 0;
};

TEST_F(DrawableImageTest, PixelBlockReadsNeedTheRectangleInsideAndWritesClipIt) {
  Ptr<DrawableImage> image = Make(4, 3, true, 0x80102030);
  struct Case {
    RectI Rect;
    bool Read;
  };
  const Case reads[] = {{{0, 0, 4, 3}, true},   {{1, 1, 3, 2}, true},  {{0, 0, 5, 3}, false},
                        {{-1, 0, 2, 2}, false}, {{0, 0, 4, 4}, false}, {{2, 2, 2, 2}, true}};
  for (const Case& c : reads) {
    VectorSink sink;
    EXPECT_EQ(image->GetPixels(&sink, c.Rect), c.Read) << c.Rect.x1 << "," << c.Rect.y1 << "," << c.Rect.x2;
    EXPECT_EQ(sink.Pixels.size(), c.Read ? size_t(c.Rect.Width()) * c.Rect.Height() : 0u);
  }

  // x2 = width + 1 writes the part inside; a rectangle wholly outside none.
  VectorSource source({0xFF000001, 0xFF000002, 0xFF000003});
  EXPECT_TRUE(image->SetPixels(RectI(2, 1, 5, 2), &source));
  EXPECT_EQ(source.Taken, 2u);
  EXPECT_EQ(image->GetPixel32(1, 1), 0x80102030u);
  EXPECT_EQ(image->GetPixel32(2, 1), 0xFF000001u);
  EXPECT_EQ(image->GetPixel32(3, 1), 0xFF000002u);
  VectorSource unused({0xFF000009});
  EXPECT_FALSE(image->SetPixels(RectI(5, 0, 6, 1), &unused));
  EXPECT_EQ(unused.Taken, 0u);
}

TEST_F(DrawableImageTest, OpaqueColorBoundsIgnoreTheMaskAlphaAndHistogramsStartCleared) {
  Ptr<DrawableImage> opaque = Make(2, 1, false, 0xFFFF0000);
  EXPECT_EQ(opaque->GetColorBoundsRect(0xFFFFFFFF, 0x00FF0000, true), RectI(0, 0, 2, 1));
  Ptr<DrawableImage> transparent = Make(2, 1, true, 0xFFFF0000);
  EXPECT_EQ(transparent->GetColorBoundsRect(0xFFFFFFFF, 0x00FF0000, true), RectI());

  std::vector<UInt32> counts(1024, 7);
  opaque->Histogram(nullptr, counts.data());
  for (UInt32 i = 0; i < 1024; ++i) {
    const bool hit = i == 255 || i == 256 || i == 512 || i == 768 + 255;
    EXPECT_EQ(counts[i], hit ? 2u : 0u) << i;
  }
}

TEST_F(DrawableImageTest, ImagesUsedTogetherShareOneQueueInSubmissionOrder) {
  std::string log;
  // B's queue comes first in the context's list: without the join its
  // later command would run before A's.
  Ptr<DrawableImage> b = Make(4, 4, true, 0);
  Ptr<DrawableImage> a = Make(4, 4, true, 0);
  EXPECT_NE(a->GetQueue(), b->GetQueue());
  EXPECT_EQ(Images->GetQueueCount(), 2u);

  b->Submit(LogCommand(b.Get(), '1', &log));
  a->Submit(LogCommand(a.Get(), '2', &log));
  EXPECT_TRUE(a->Submit(LogCommand(a.Get(), 'c', &log, b.Get())));
  EXPECT_EQ(log, "1") << "B's pending command ran before B changed queues";
  b->Submit(LogCommand(b.Get(), '3', &log));

  EXPECT_EQ(a->GetQueue(), b->GetQueue());
  EXPECT_EQ(a->GetQueue()->GetImageCount(), 2u);
  EXPECT_EQ(Images->GetQueueCount(), 1u) << "B's old queue went with its last reference";
  Frame();
  Frame();
  EXPECT_EQ(log, "12c3");
}

TEST_F(DrawableImageTest, CopyFromBIntoAReadsBAsItWasAtTheCopy) {
  Ptr<DrawableImage> b = Make(4, 4, false, 0xFFFF0000);
  Ptr<DrawableImage> a = Make(4, 4, false, 0xFF0000FF);
  a->CopyPixels(b.Get(), RectI(0, 0, 2, 2), PointI(1, 1), nullptr, nullptr, false);
  b->FillRect(RectI(0, 0, 4, 4), 0xFF00FF00);
  EXPECT_EQ(a->GetQueue(), b->GetQueue());
  Frame();
  EXPECT_EQ(a->GetPixel32(1, 1), 0xFFFF0000u);
  EXPECT_EQ(a->GetPixel32(0, 0), 0xFF0000FFu);
  EXPECT_EQ(b->GetPixel32(0, 0), 0xFF00FF00u);
}

TEST_F(DrawableImageTest, ImagesOfAnotherContextAreNotMixed) {
  Context otherMovie;
  DrawableImageContext* other = DrawableImageContext::Create(&otherMovie, &Thread, nullptr);
  UInt32 color = 0;
  Ptr<DrawableImage> foreign =
      Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(2, 2), true, &color, other));
  Ptr<DrawableImage> own = Make(2, 2, true, 0);
  std::string log;
  EXPECT_FALSE(own->Submit(LogCommand(own.Get(), 'x', &log, foreign.Get())));
  EXPECT_NE(own->GetQueue(), foreign->GetQueue());
  Frame();
  EXPECT_EQ(log, "");
  foreign.Clear();
  other->Release();
  otherMovie.Shutdown(false);
}

TEST_F(DrawableImageTest, CommandBetweenTwoCapturesRunsAtTheSecond) {
  std::string log;
  Ptr<DrawableImage> image = Make(4, 4, true, 0);
  image->Submit(LogCommand(image.Get(), 'x', &log));
  Movie.Capture();
  image->Submit(LogCommand(image.Get(), 'y', &log));
  RenderSide();
  EXPECT_EQ(log, "x") << "y was recorded after the capture the render thread took";
  Movie.Capture();
  EXPECT_EQ(log, "x");
  RenderSide();
  EXPECT_EQ(log, "xy");
  EXPECT_EQ(Thread.Posts, 0);
}

TEST_F(DrawableImageTest, PendingPagesStayBoundedWhenNothingDrainsTheQueue) {
  std::string log;
  Ptr<DrawableImage> image = Make(4, 4, true, 0);
  DrawableImageQueue* queue = image->GetQueue();
  const UInt32 perPage = UInt32(DrawableCommandPage::kPayloadBytes / ((sizeof(LogCommand) + 7) & ~size_t(7)));
  const UInt32 count = perPage * 100;
  UInt32 most = 0;
  for (UInt32 i = 0; i < count; ++i) {
    ASSERT_TRUE(image->Submit(LogCommand(image.Get(), char('a' + i % 26), &log)));
    most = Max(most, queue->GetPendingPageCount());
  }
  EXPECT_LE(most, DrawableImageQueue::kMaxPendingPages);
  EXPECT_LE(queue->GetFreePageCount(), DrawableImageQueue::kMaxFreePages);
  Frame();
  Frame();
  ASSERT_EQ(log.size(), count);
  for (UInt32 i = 0; i < count; ++i) ASSERT_EQ(log[i], char('a' + i % 26)) << "order broken at " << i;
  EXPECT_EQ(queue->GetPendingPageCount(), 0u);
}

TEST_F(DrawableImageTest, PendingPixelWorkStaysBelowTheBoundAfterEachSubmission) {
  std::string log;
  // A quarter of the bound per command: the fourth runs the queue; one
  // past the bound runs at once.
  Ptr<DrawableImage> image = Make(1024, 1024, true, 0);
  Ptr<DrawableImage> huge = Make(2048, 2049, true, 0);
  for (UInt32 i = 0; i < 10; ++i) {
    ASSERT_TRUE(image->Submit(LogCommand(image.Get(), char('a' + i), &log)));
    EXPECT_LT(image->GetQueue()->GetPendingWorkPixels(), DrawableImageQueue::kMaxPendingWorkPixels) << i;
  }
  // What ran is in order, and no more than three wait.
  EXPECT_EQ(std::string("abcdefghij").compare(0, log.size(), log), 0) << log;
  EXPECT_GE(log.size(), 7u) << log;
  const size_t small = log.size();
  ASSERT_TRUE(huge->Submit(LogCommand(huge.Get(), '0', &log)));
  EXPECT_EQ(log.substr(small), "0");
  EXPECT_EQ(huge->GetQueue()->GetPendingWorkPixels(), 0u);
  Frame();
  Frame();
  std::string letters;
  for (char c : log) letters += c >= 'a' ? std::string(1, c) : "";
  EXPECT_EQ(letters, "abcdefghij");
  EXPECT_EQ(image->GetQueue()->GetPendingWorkPixels(), 0u);
}

TEST_F(DrawableImageTest, CommandLargerThanAPageIsDropped) {
  Ptr<DrawableImage> image = Make(4, 4, true, 0);
  Frame();
  EXPECT_FALSE(image->Submit(HugeCommand(image.Get())));
  EXPECT_TRUE(image->GetQueue()->IsEmpty());
}

TEST_F(DrawableImageTest, CloneShowsItsSourceUntilChanged) {
  RawImage* raw = RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(3, 2), 0);
  ASSERT_TRUE(raw);
  {
    ImageData data;
    ASSERT_TRUE(raw->Decode(&data));
    PixelCursor cursor;
    const PixelAccess* access = PixelAccess::GetSoftware();
    ASSERT_TRUE(access->Begin(data, &cursor));
    for (UInt32 y = 0; y < 2; ++y) {
      access->SelectRow(&cursor, y);
      for (UInt32 x = 0; x < 3; ++x) access->SetPixel(cursor, x, 0xFF000000u | (y << 8) | x);
    }
  }
  const int creates = Manager.Creates;
  Ptr<DrawableImage> clone = Ptr<DrawableImage>::Adopt(DrawableImage::Create(true, raw, Images));
  raw->Release();
  EXPECT_EQ(Manager.Creates, creates) << "nothing made before use";
  EXPECT_EQ(clone->GetPixel32(2, 1), 0xFF000102u);
  EXPECT_EQ(Manager.Creates, creates) << "a read views the source";

  clone->FillRect(RectI(0, 0, 1, 1), 0xFFABCDEF);
  EXPECT_EQ(clone->GetPixel32(0, 0), 0xFFABCDEFu);
  EXPECT_EQ(clone->GetPixel32(2, 1), 0xFF000102u) << "the source was copied in";
  EXPECT_EQ(Manager.Creates, creates + 1);
  EXPECT_FALSE(clone->GetSourceImage());
}

TEST_F(DrawableImageTest, CloneOfABitmapCopiesItOnTheGPUWhenFirstChanged) {
  Ptr<DrawableImage> original = Make(6, 5, true, 0xFF445566);
  Frame();
  Ptr<DrawableImage> clone = Ptr<DrawableImage>::Adopt(DrawableImage::Create(true, original.Get(), Images));
  EXPECT_EQ(clone->GetQueue(), original->GetQueue());
  EXPECT_FALSE(clone->GetRenderTarget());
  EXPECT_EQ(clone->GetTexture(&Manager), original->GetCachedTexture()) << "drawn with the original's texture";
  EXPECT_EQ(clone->GetPixel32(5, 4), 0xFF445566u);
  EXPECT_EQ(HAL->Copybacks, 0);

  clone->FillRect(RectI(0, 0, 1, 1), 0xFF000000);
  original->FillRect(RectI(5, 4, 6, 5), 0xFFFFFFFF);
  Frame();
  EXPECT_EQ(HAL->Copybacks, 1);
  EXPECT_FALSE(clone->GetSourceImage());
  EXPECT_NE(clone->GetTexture(&Manager), original->GetCachedTexture());
  EXPECT_EQ(clone->GetPixel32(0, 0), 0xFF000000u);
  EXPECT_EQ(clone->GetPixel32(5, 4), 0xFF445566u) << "the copy was taken before the original changed";
  EXPECT_EQ(original->GetPixel32(5, 4), 0xFFFFFFFFu);
}

TEST_F(DrawableImageTest, DrawnTreesAreReleasedOnTheMovieThreadAfterTheDraw) {
  Ptr<DrawableImage> image = Make(8, 8, true, 0);
  ContainerNodeData* data = new ContainerNodeData;
  ContextEntry* object = Movie.CreateEntry(data);
  ASSERT_TRUE(object);
  Context* own = Images->GetOwnContext();
  const RectI clip(1, 1, 4, 4);
  image->Draw(object, Matrix2D(), Cxform(), 0, &clip);
  EXPECT_EQ(own->GetEntryCount(), 2u) << "a root and the object's clone";
  // The draw runs at the next frame; its tree is released at the capture
  // after and freed once the render side has processed that capture.
  Frame();
  EXPECT_EQ(own->GetEntryCount(), 2u);
  Frame();
  Frame();
  EXPECT_EQ(own->GetEntryCount(), 0u);
  object->Release();
}

// A shape that fills with an image, as a drawn bitmap does; it notes its
// own destruction.
class ImageHoldingShape : public MeshProviderBase {
 public:
  ImageHoldingShape(ImageBase* image, bool* destroyedOut) : mpImage(image), mpDestroyed(destroyedOut) {}
  ~ImageHoldingShape() override { *mpDestroyed = true; }
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return false; }

 private:
  Ptr<ImageBase> mpImage;
  bool* mpDestroyed;
};

TEST_F(DrawableImageTest, ShapeHoldingAnImageIsFreedWhenTheMovieEndsBeforeTheDrawRan) {
  // The shape holds the source, the source the image context, and that the
  // drawn tree: a shutdown that does not wait must still free the tree.
  for (bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "waiting shutdown" : "shutdown without waiting");
    Context movie;
    DrawableImageContext* images = DrawableImageContext::Create(&movie, &Thread, nullptr);
    ASSERT_TRUE(images);
    bool destroyed = false;
    {
      UInt32 red = 0xFFFF0000u, green = 0xFF00FF00u;
      Ptr<DrawableImage> dest = Ptr<DrawableImage>::Adopt(
          DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(4, 4), true, &green, images));
      Ptr<DrawableImage> source = Ptr<DrawableImage>::Adopt(
          DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(4, 4), true, &red, images));
      ASSERT_TRUE(dest && source);
      Ptr<ImageHoldingShape> shape = Ptr<ImageHoldingShape>::Adopt(new ImageHoldingShape(source.Get(), &destroyed));
      dest->DrawShape(shape.Get(), Matrix2D(), Cxform(), 0, nullptr);
    }
    images->Release();
    movie.Shutdown(wait);
    EXPECT_TRUE(destroyed);
  }
}

TEST_F(DrawableImageTest, MovieShutdownRunsEveryQueuedCommand) {
  std::string log;
  Ptr<DrawableImage> image = Make(4, 4, true, 0);
  image->Submit(LogCommand(image.Get(), 'p', &log));
  image->Submit(LogCommand(image.Get(), 'q', &log));
  Movie.Shutdown(true);
  EXPECT_EQ(log, "pq");
  EXPECT_FALSE(Images->GetOwnContext());
}

TEST_F(DrawableImageTest, LastReleaseOffTheRenderThreadHandsTheTextureToIt) {
  Ptr<DrawableImage> image = Make(4, 4, true, 0);
  Frame();
  EXPECT_EQ(Manager.GetTextureCount(), 1u);
  const int posts = Thread.Posts;
  image.Clear();
  EXPECT_EQ(Thread.Posts, posts + 1);
  // The device's target pool still holds the target and its texture until
  // the render thread lets the pool go.
  Thread.RunAsRenderThread([this] { HAL->Targets.clear(); });
  EXPECT_EQ(Manager.GetTextureCount(), 0u);
}

// The movie thread waits for a render thread of its own: reads block until
// it ran the queue, and textures are made and dropped only there.
TEST(DrawableImageOnARenderThread, ReadsWaitForTheRenderThreadAndTexturesStayThere) {
  FakeTextureManager manager;
  Ptr<FakeDrawableHAL> hal = Ptr<FakeDrawableHAL>::Adopt(new FakeDrawableHAL(&manager));
  {
    ThreadedRenderThread thread(&manager, hal.Get());
    Context movie;
    DrawableImageContext* images = DrawableImageContext::Create(&movie, &thread, nullptr);
    thread.RunThere([&movie] { movie.NextCaptureAndProcess(nullptr); });
    {
      UInt32 color = 0xFF204060;
      Ptr<DrawableImage> a =
          Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(16, 16), false, &color, images));
      Ptr<DrawableImage> b =
          Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(8, 8), true, &color, images));
      const SInt32 steps = 2000;  // the last write to column c is at step 1984 + c
      for (SInt32 i = 0; i < steps; ++i) {
        a->FillRect(RectI(i % 16, 0, i % 16 + 1, 16), 0xFF000000u | UInt32(i));
        if (i % 5 == 0) {
          // A frame that the render thread takes while the reads go on.
          movie.Capture();
          thread.Post([&movie] { movie.NextCaptureAndProcess(nullptr); });
        }
        b->CopyPixels(a.Get(), RectI(0, 0, 8, 8), PointI(0, 0), nullptr, nullptr, false);
        if (i % 16 < 8) {
          ASSERT_EQ(b->GetPixel32(i % 16, 3), 0xFF000000u | UInt32(i)) << i;
          // Idle and mapped now: this one runs at once.
          ASSERT_EQ(b->GetPixel32(i % 16, 4), 0xFF000000u | UInt32(i)) << i;
        }
      }
      EXPECT_EQ(a->GetPixel32(15, 15), 0xFF000000u | 1999u);
      EXPECT_EQ(b->GetPixel32(7, 0), 0xFF000000u | 1991u);
    }
    thread.RunThere([&movie] { movie.ReleaseRenderData(); });
    movie.Shutdown(true);
    images->Release();
    // The device's target pool lets its targets go on the render thread.
    thread.RunThere([&hal] { hal->Targets.clear(); });
    thread.RunThere([] {});
  }
  EXPECT_EQ(manager.OffThreadReleases, 0);
  EXPECT_EQ(manager.GetTextureCount(), 0u);
}

// No render services: the pixels live in CPU memory and every CPU command
// runs there, as in a player without a device.
TEST(DrawableImageWithoutDevice, CommandsRunOnCPUPixels) {
  Context movie;
  DrawableImageContext* images = DrawableImageContext::Create(&movie, nullptr, nullptr);
  {
    UInt32 color = 0x00336699;
    Ptr<DrawableImage> image =
        Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(100, 30), false, &color, images));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel32(99, 29), 0xFF336699u);
    image->FillRect(RectI(-5, -5, 2, 2), 0x00FFFFFF);
    EXPECT_EQ(image->GetPixel32(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(image->GetPixel32(2, 2), 0xFF336699u);
  }
  images->Release();
  movie.Shutdown(false);
}

// A renderer that shows a CPU image makes a texture of its pixels; the
// pixels stay the image's and later commands and reads use them.
TEST(DrawableImageWithoutDevice, PixelsStayOnceARendererMadeATexture) {
  Context movie;
  Render::Test::FakeTextureManager manager;
  DrawableImageContext* images = DrawableImageContext::Create(&movie, nullptr, nullptr);
  {
    UInt32 color = 0xFF336699;
    Ptr<DrawableImage> image =
        Ptr<DrawableImage>::Adopt(DrawableImage::Create(ImageFormat::R8G8B8A8, SizeU(64, 64), true, &color, images));
    ASSERT_TRUE(image);
    image->SetPixel32(10, 10, 0xFFFF0000);
    EXPECT_EQ(image->GetPixel32(10, 10), 0xFFFF0000u);
    ASSERT_NE(GetImageTexture(image.Get(), &manager), nullptr);
    EXPECT_EQ(image->GetPixel32(0, 0), 0xFF336699u);
    image->FillRect(RectI(0, 0, 8, 8), 0xFF00FF00);
    EXPECT_EQ(image->GetPixel32(0, 0), 0xFF00FF00u);
    EXPECT_EQ(image->GetPixel32(10, 10), 0xFFFF0000u);
    EXPECT_EQ(image->GetPixel32(63, 63), 0xFF336699u);
    image->GetQueue()->FlushUploads();
    EXPECT_EQ(image->GetPixel32(63, 63), 0xFF336699u);
  }
  images->Release();
  movie.Shutdown(false);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
