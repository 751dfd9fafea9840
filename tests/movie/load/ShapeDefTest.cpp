/*
 * Checks shape definitions built in memory, from hand-written SWF records or from an image,
 * without loading a movie. Polygon encodes straight-edged outlines, MakeData wraps them with a
 * fill style, and the tests then query the resulting definition or mesh provider for bounds, hit
 * tests and styles. Mesh providers get the closest attention: when they are made, in which heap,
 * who owns them and how threads share them. The record bytes must outlive the shape data made over
 * them, which is why the common triangle has static storage.
 */
#include "movie/load/ShapeDef.h"

#include "kernel/MessageIds.h"
#include "movie/load/MovieDef.h"
#include "render/ShapeDataWriter.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::SwfWriter;

namespace {

// One path of straight edges through points (twips), fill 1 on the left,
// as SWF records with one fill bit and no line bits.
std::vector<UInt8> Polygon(std::initializer_list<std::pair<int, int>> points) {
  SwfWriter w;
  // The high four bits give the width of fill indices, 1, and the low four that of line indices,
  // 0. The list of points must not be empty, as the first one is read right away.
  w.U8(0x10);
  auto it = points.begin();
  int x = it->first, y = it->second;
  unsigned n = std::max(1u, SwfWriter::SignedWidth({x, y}));
  // A style-change record: type bit 0, then flags in which 0x01 announces the move and 0x04 the
  // fill index. The move follows as its bit width and two signed values, then the index 1 in the
  // single fill bit.
  w.Bits(0, 1).Bits(0x01 | 0x04, 5).Bits(n, 5).SBits(x, n).SBits(y, n).Bits(1, 1);
  for (++it; it != points.end(); ++it) {
    int dx = it->first - x, dy = it->second - y;
    // The record stores the width less 2 in four bits, so it must be at least 2. A step of (100,
    // 0) needs 7 bits and a sign, so m is 8 and 6 is written.
    unsigned m = std::max(2u, SwfWriter::SignedWidth({dx, dy}));
    // The bits say edge, straight, width and general line; a general line carries both deltas,
    // even when one is 0.
    w.Bits(1, 1).Bits(1, 1).Bits(m - 2, 4).Bits(1, 1).SBits(dx, m).SBits(dy, m);
    x = it->first;
    y = it->second;
  }
  // Six zero bits are the end record; Align then fills up the last byte.
  w.Bits(0, 6).Align();
  return w.GetBytes();
}

// A with-styles shape over records (kept alive by the caller).
Ptr<SwfShapeDataWithStyles> MakeData(const std::vector<UInt8>& records, UInt8 flags = kShapeFlag_WithStyles) {
  // Adopt takes over the reference that new created, so the object goes away with the last Ptr.
  Ptr<SwfShapeDataWithStyles> data = Ptr<SwfShapeDataWithStyles>::Adopt(new SwfShapeDataWithStyles);
  data->SetRecords(records.data(), UInt32(records.size()), flags);
  Render::FillStyle fill;
  fill.Color = 0xFF00FF00;
  data->SetStyles(1, &fill, 0, nullptr);
  return data;
}

// The last point repeats the first to close the outline. The long side is x + y = 100, which
// decides the exact hit tests below.
const std::vector<UInt8> kTriangle = Polygon({{0, 0}, {100, 0}, {0, 100}, {0, 0}});

}  // namespace

// ShapeDef - ShapeCharacterDef

TEST(ShapeCharacterDefTest, BoundsComeFromTheTagElseFromThePaths) {
  Ptr<SwfShapeDataWithStyles> data = MakeData(kTriangle);
  Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new ShapeCharacterDef(data.Get()));
  ASSERT_NE(shape->GetMeshProvider(), nullptr);
  Render::RectF r;
  // No bounds have been set yet, so both queries must fall back to the outline's 100 by 100 box.
  shape->GetBounds(&r);
  EXPECT_EQ(r, Render::RectF(0, 0, 100, 100));
  shape->GetRectBounds(&r);
  EXPECT_EQ(r, Render::RectF(0, 0, 100, 100));
  data->SetBounds(Render::RectF(-10, -10, 110, 110));
  // 50 differs from both the outline's 100 and the tag's 110, so the result shows which source
  // GetRectBounds used. Setting both after construction also shows that the definition does not
  // freeze its bounds when made.
  shape->SetEdgeBounds(Render::RectF(0, 0, 50, 50));
  shape->GetBounds(&r);
  EXPECT_EQ(r, Render::RectF(-10, -10, 110, 110));
  shape->GetRectBounds(&r);
  EXPECT_EQ(r, Render::RectF(0, 0, 50, 50));
  EXPECT_EQ(shape->GetResourceTypeCode(), UInt32(kResourceType_ShapeDef));
  EXPECT_EQ(shape->GetCharacterType(), UInt32(kCharacterType_Shape));
  EXPECT_EQ(shape->GetShapeData(), data.Get());
}

TEST(ShapeCharacterDefTest, PointTestChecksBoundsThenTheFillWhenExact) {
  Ptr<SwfShapeDataWithStyles> data = MakeData(kTriangle);
  Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new ShapeCharacterDef(data.Get()));
  struct Case {
    float x, y;
    // (80, 80) lies in the 100 by 100 box, but 80 + 80 = 160 is beyond the long side, so only the
    // exact test rejects it.
    bool bounds, exact;
  } cases[] = {{20, 20, true, true}, {80, 80, true, false}, {200, 50, false, false}, {-1, 50, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(shape->PointTest(Render::PointF(c.x, c.y), 0), c.bounds) << c.x << "," << c.y;
    EXPECT_EQ(shape->PointTest(Render::PointF(c.x, c.y), kPointTest_Exact), c.exact) << c.x << "," << c.y;
  }
  // A definition without shape data is allowed: it has no provider, is hit nowhere and creates
  // nothing.
  Ptr<ShapeCharacterDef> none = Ptr<ShapeCharacterDef>::Adopt(new ShapeCharacterDef(nullptr));
  EXPECT_EQ(none->GetMeshProvider(), nullptr);
  EXPECT_FALSE(none->PointTest(Render::PointF(0, 0), 0));
  EXPECT_EQ(none->CreateMeshProvider(nullptr), nullptr);
}

TEST(ShapeCharacterDefTest, BoundProvidersAreMadeOverResolvedCopies) {
  Ptr<SwfShapeDataWithStyles> data = MakeData(kTriangle, kShapeFlag_WithStyles | kShapeFlag_HasImages |
                                                             kShapeFlag_UnresolvedImages);
  Render::FillStyle fill;
  fill.pFill = Ptr<Render::ComplexFill>::Adopt(new Render::ComplexFill);
  // The table below is given no entries, so index 3 leads to no image and the copy must get the
  // plain missing-image colour instead of a complex fill.
  fill.pFill->BindIndex = 3;
  data->SetStyles(1, &fill, 0, nullptr);
  Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new ShapeCharacterDef(data.Get()));
  EXPECT_TRUE(shape->HasUnresolvedImages());

  ResourceBindTable table(Memory::GetGlobalHeap());
  // The caller owns the returned reference. The count of 1 shows that the definition keeps none on
  // a provider made for one table.
  Ptr<Render::MeshProviderBase> made = Ptr<Render::MeshProviderBase>::Adopt(shape->CreateMeshProvider(&table));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetRefCount(), 1);
  EXPECT_NE(made.Get(), shape->GetMeshProvider());
  const Render::ShapeDataBase* copy = static_cast<Render::ShapeMeshProvider*>(made.Get())->GetShapeData();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, data.Get());
  Render::FillStyle resolved;
  copy->GetFillStyle(1, &resolved);
  EXPECT_EQ(resolved.Color, kMissingImageColor);
  EXPECT_FALSE(resolved.pFill);
  // The shared data must keep its unresolved fill, or a later call with another table would have
  // no index left to resolve.
  data->GetFillStyle(1, &resolved);
  ASSERT_TRUE(resolved.pFill);
  EXPECT_EQ(resolved.pFill->BindIndex, 3u);
}

TEST(ShapeCharacterDefTest, ProviderIsMadeWhenFirstDrawnOrHitTestedAndShared) {
  // Made outside the heap created below, so that heap's block count reflects the definition and
  // what it allocates.
  Ptr<SwfShapeDataWithStyles> data = MakeData(kTriangle);
  data->SetBounds(Render::RectF(-10, -10, 110, 110));
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("ShapeDefTest", HeapDesc());
  ASSERT_NE(heap, nullptr);
  {
    Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new (heap) ShapeCharacterDef(data.Get()));
    // Baseline taken after construction; any later growth comes from making the provider.
    const UPInt defBlocks = heap->GetBlockCount();
    // The tag's bounds answer without a provider.
    Render::RectF r;
    shape->GetBounds(&r);
    EXPECT_EQ(r, Render::RectF(-10, -10, 110, 110));
    EXPECT_EQ(heap->GetBlockCount(), defBlocks);
    // A hit test makes it, in the definition's heap, once.
    EXPECT_TRUE(shape->PointTest(Render::PointF(20, 20), kPointTest_Exact));
    EXPECT_GT(heap->GetBlockCount(), defBlocks);
    Render::MeshProviderBase* provider = shape->GetMeshProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(Heap::HeapOf(provider), heap);
    // From here the count must stand still: a miss and another GetMeshProvider call reuse the
    // existing provider.
    const UPInt madeBlocks = heap->GetBlockCount();
    EXPECT_FALSE(shape->PointTest(Render::PointF(80, 80), kPointTest_Exact));
    EXPECT_EQ(shape->GetMeshProvider(), provider);
    EXPECT_EQ(heap->GetBlockCount(), madeBlocks);
    // GetMeshProvider lends its pointer: only the definition holds a reference, so callers must
    // not release it.
    EXPECT_EQ(provider->GetRefCount(), 1);
  }
  {
    // Threads asking at once all get the one provider the definition keeps;
    // the copies that lost the race are gone with it.
    Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new (heap) ShapeCharacterDef(data.Get()));
    std::atomic<int> ready{0};
    // Sized before the threads start, so each one writes its own element and nothing is
    // reallocated.
    std::vector<Render::MeshProviderBase*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&, i] {
        ++ready;
        // Holds every thread until all four are running, so that their first calls overlap as
        // closely as possible.
        while (ready.load() < int(seen.size())) {}
        seen[i] = shape->GetMeshProvider();
      });
    // Joining comes before seen is read and before the locals captured by reference go out of
    // scope.
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (Render::MeshProviderBase* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->GetRefCount(), 1);
  }
  // Both definitions have left their blocks by now. Zero blocks shows that the kept providers and
  // any surplus ones from the race were freed, and it must be checked before the heap is released.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

// ShapeDef - ImageShapeCharacterDef

namespace {

// Describes a 2 by 2 image but holds no pixels, which lets a test pass a source that is not yet an
// image.
class TestSource : public Render::ImageSourceBase {
 public:
  UInt32 GetFormat() const override { return Render::ImageFormat::R8G8B8A8; }
  Render::SizeU GetSize() const override { return Render::SizeU(2, 2); }
  UInt32 GetMipmapCount() const override { return 1; }
};

}  // namespace

TEST(ImageShapeCharacterDefTest, FillsARectangleOfTheImageSize) {
  Ptr<Render::RawImage> image =
      Ptr<Render::RawImage>::Adopt(Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(4, 3), 0));
  ASSERT_TRUE(image);
  for (UInt32 usage : {0u, 1u}) {
    Ptr<ImageShapeCharacterDef> def = Ptr<ImageShapeCharacterDef>::Adopt(new ImageShapeCharacterDef(image.Get(), nullptr, usage));
    ASSERT_NE(def->GetMeshProvider(), nullptr);
    Render::RectF r;
    def->GetBounds(&r);
    // One pixel is 20 twips, so 4 by 3 pixels give 80 by 60. The fill matrix goes the other way
    // with 1 / 20 = 0.05: the point (40, 30) falls on pixel position (2, 1.5).
    EXPECT_EQ(r, Render::RectF(0, 0, 80, 60));
    const Render::ShapeDataBase* path = def->GetShapeData();
    ASSERT_EQ(path->GetFillStyleCount(), 1u);
    Render::FillStyle fill;
    path->GetFillStyle(1, &fill);
    ASSERT_TRUE(fill.pFill);
    EXPECT_EQ(fill.pFill->pImage.Get(), image.Get());
    // The usage value selects the fill mode: 0 gives 1 and 1 gives 3.
    EXPECT_EQ(fill.pFill->FillMode, usage ? 3 : 1);
    EXPECT_EQ(fill.pFill->ImageMatrix, Render::Matrix2D(0.05f, 0, 0, 0.05f, 0, 0));
    EXPECT_TRUE(def->PointTest(Render::PointF(40, 30), kPointTest_Exact));
    EXPECT_FALSE(def->PointTest(Render::PointF(90, 30), 0));
    EXPECT_FALSE(def->HasUnresolvedImages());
    // With nothing to resolve, the definition's own provider comes back instead of a copy. Adopt
    // will release it, so the call must hand over a reference of its own.
    Ptr<Render::MeshProviderBase> own = Ptr<Render::MeshProviderBase>::Adopt(def->CreateMeshProvider(nullptr));
    EXPECT_EQ(own.Get(), def->GetMeshProvider());
  }
}

TEST(ImageShapeCharacterDefTest, WithoutAnImageThereIsNoProvider) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  Ptr<ImageShapeCharacterDef> none = Ptr<ImageShapeCharacterDef>::Adopt(new ImageShapeCharacterDef(nullptr, nullptr, 0));
  EXPECT_EQ(none->GetMeshProvider(), nullptr);
  Ptr<TestSource> source = Ptr<TestSource>::Adopt(new TestSource);
  // The source is not decoded and the second argument is null, so no image can be made from it.
  // The definition still exists, with no provider and empty bounds.
  Ptr<ImageShapeCharacterDef> undecoded =
      Ptr<ImageShapeCharacterDef>::Adopt(new ImageShapeCharacterDef(source.Get(), nullptr, 0));
  EXPECT_EQ(undecoded->GetMeshProvider(), nullptr);
  Render::RectF r;
  undecoded->GetBounds(&r);
  EXPECT_EQ(r, Render::RectF());
  // Compares the complete list in order, so an extra, lost or reordered message fails too.
  EXPECT_EQ(log.Texts, (std::vector<std::string>{"Image is null in ImageShapeCharacterDef ctor.",
                                                 "ImageCreator is null in ImageShapeCharacterDef ctor",
                                                 "Image is not created."}));
  EXPECT_EQ(log.Ids, (std::vector<UInt32>(3, kMsg_Warning)));
}

// ShapeDef - ShapeMeshProvider

TEST(ShapeMeshProviderTest, MorphBoundsFollowTheRatio) {
  const std::vector<UInt8> big = Polygon({{0, 0}, {1000, 0}, {0, 1000}, {0, 0}});
  // Both outlines have one path with three edges, so each point of the start has a partner in the
  // end to blend with.
  Ptr<SwfShapeDataWithStyles> start = MakeData(kTriangle), end = MakeData(big);
  Render::ShapeMeshProvider provider(start.Get(), end.Get());
  Render::RectF r;
  provider.GetBounds(&r, Render::Matrix2D::Identity, 0.0f);
  EXPECT_EQ(r, Render::RectF(0, 0, 100, 100));
  provider.GetBounds(&r, Render::Matrix2D::Identity, 1.0f);
  EXPECT_EQ(r, Render::RectF(0, 0, 1000, 1000));
  // Halfway the triangle spans 0..550, scaled by 2 and moved by 5.
  provider.GetBounds(&r, Render::Matrix2D(2, 0, 0, 2, 5, 5), 0.5f);
  // (100 + 1000) / 2 = 550, then 550 * 2 + 5 = 1105; the corner at 0 moves to 5.
  EXPECT_EQ(r, Render::RectF(5, 5, 1105, 1105));
  // 300 + 300 = 600 is beyond the start's long side at 100 but within the end's at 1000, so the
  // ratio alone changes the answer.
  EXPECT_FALSE(provider.HitTest(Render::Matrix2D::Identity, 300, 300, 0.0f));
  EXPECT_TRUE(provider.HitTest(Render::Matrix2D::Identity, 300, 300, 1.0f));
}
