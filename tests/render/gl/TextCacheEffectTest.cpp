// The text cache effect over a recording HAL: layers merge into batches
// by kind and fill, batches draw in kind order, and the clip mask brackets
// the masked kinds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "render/MatrixPool.h"
#include "render/front/TextCacheEffect.h"
#include "render/text/TextMeshProvider.h"
#include "tests/render/RecordingHAL.h"

namespace Ambrel {
namespace Render {
namespace {

// Records what reaches the HAL in order: "push", "end", "pop", and each
// primitive as "<fill name><instances>", in brackets while a mask is
// being written.
class EventHAL : public Test::RecordingHAL {
 public:
  void DrawProcessedPrimitive(Primitive* primitive, PrimitiveMeshItem* first, PrimitiveMeshItem* last) override {
    Test::RecordingHAL::DrawProcessedPrimitive(primitive, first, last);
    std::string e = Names[primitive->GetFill()] + std::to_string(primitive->GetInstanceCount());
    Events.push_back((mState & kHAL_SubmittingMask) ? "[" + e + "]" : e);
  }
  void PushMask_BeginSubmit(MaskPrimitive* mask) override {
    Test::RecordingHAL::PushMask_BeginSubmit(mask);
    Events.push_back("push");
  }
  void EndMaskSubmit() override {
    Test::RecordingHAL::EndMaskSubmit();
    Events.push_back("end");
  }
  void PopMask() override {
    Test::RecordingHAL::PopMask();
    Events.push_back("pop");
  }
  std::map<const PrimitiveFill*, std::string> Names;
  std::vector<std::string> Events;
};

struct EffectFixture {
  EffectFixture() {
    hal->BeginFrame();
    hal->BeginScene();
    hal->beginDisplay(Color(0xFFFFFFFFu), HALViewport());
    for (int i = 0; i < 2; ++i) {
      fills[i] = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(heap, 3u, 0u));
      hal->Names[fills[i].Get()] = i == 0 ? "a" : "b";
    }
    // "a" names the fill at the lower address.
    if (fills[1].Get() < fills[0].Get()) {
      hal->Names[fills[1].Get()] = "a";
      hal->Names[fills[0].Get()] = "b";
      std::swap(fills[0], fills[1]);
    }
  }
  ~EffectFixture() {
    hal->endDisplay();
    hal->EndScene();
    hal->EndFrame();
    for (UPInt i = 0; i < frameMasks.GetSize(); ++i) frameMasks[i]->RemoveMatrices(0, frameMasks[i]->GetAreaCount());
  }
  // A cached one-triangle mesh.
  Mesh* NewMesh() {
    meshes.push_back(Ptr<Mesh>::Adopt(HeapNew<Mesh>(heap)));
    const UInt8 vertices[3 * 12] = {};
    const UInt16 indices[3] = {0, 1, 2};
    EXPECT_TRUE(hal->Cache.StageMesh(meshes.back().Get(), &kShapeVertexFormat, vertices, 3, indices, 3));
    EXPECT_TRUE(hal->Cache.PrepareStaged(0));
    hal->Cache.ReleaseStaged();
    return meshes.back().Get();
  }
  bool Add(UInt32 kind, int fill) {
    return effect.AddLayer(kind, fills[fill].Get(), &kShapeVertexFormat, nullptr,
                           MatrixPool::CreateHandle2D(&pool, Matrix2D(), 0u), NewMesh());
  }

  Heap* heap = Memory::GetGlobalHeap();
  Ptr<EventHAL> hal = Ptr<EventHAL>::Adopt(HeapNew<EventHAL>(heap));
  MatrixPool pool{heap};
  TextCacheEffect effect{heap};
  Ptr<PrimitiveFill> fills[2];
  std::vector<Ptr<Mesh>> meshes;
  ArrayLH<Ptr<DrawBundle>> frameBundles;
  ArrayLH<Ptr<MaskPrimitive>> frameMasks;
};

TEST(TextCacheEffect, LayersMergeByKindAndFillAndDrawInKindOrder) {
  EffectFixture f;
  // Two texts' layers: raster glyphs on texture b, a background, raster
  // glyphs on texture a, then the second text's.
  ASSERT_TRUE(f.Add(TLK_RasterGlyph, 1));
  ASSERT_TRUE(f.Add(TLK_Background, 0));
  ASSERT_TRUE(f.Add(TLK_RasterGlyph, 0));
  ASSERT_TRUE(f.Add(TLK_Background, 0));
  ASSERT_TRUE(f.Add(TLK_RasterGlyph, 1));
  ASSERT_TRUE(f.Add(TLK_Underline, 0));
  ASSERT_EQ(f.effect.GetBatchCount(), 4u);
  EXPECT_EQ(f.effect.Draw(f.hal.Get(), &f.frameBundles, &f.frameMasks), 4u);
  EXPECT_EQ(f.hal->Events, (std::vector<std::string>{"a2", "a1", "b2", "a1"}));
  // The batch of b keeps its draws in the order they came.
  EXPECT_EQ(f.frameBundles[2]->GetPrimitive()->GetInstance(0).pMesh, f.meshes[0]);
  EXPECT_EQ(f.frameBundles[2]->GetPrimitive()->GetInstance(1).pMesh, f.meshes[4]);
  EXPECT_TRUE(f.effect.IsEmpty());
  EXPECT_EQ(f.hal->Faults, 0u);
}

TEST(TextCacheEffect, ClipMaskBracketsTheMaskedKinds) {
  struct Case {
    const char* Name;
    std::vector<UInt32> Kinds;  // on fill a
    bool MaskArea;
    std::vector<std::string> Events;
  };
  const Case cases[] = {
      {"the mask is written, then the masked kinds drawn through it",
       {TLK_MaskedUnderline, TLK_VectorGlyph, TLK_MaskedVectorGlyph, TLK_ClipMask},
       true,
       {"a1", "push", "[a1]", "end", "a1", "a1", "pop"}},
      {"a mask without masked layers still ends and pops", {TLK_ClipMask}, true, {"push", "[a1]", "end", "pop"}},
      {"without a mask area the clip quads are left out", {TLK_ClipMask, TLK_MaskedVectorGlyph}, false, {"a1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EffectFixture f;
    for (UInt32 kind : c.Kinds) ASSERT_TRUE(f.Add(kind, 0));
    if (c.MaskArea) ASSERT_TRUE(f.effect.AddMaskArea(MatrixPool::CreateHandle2D(&f.pool, Matrix2D(), 0u)));
    f.effect.Draw(f.hal.Get(), &f.frameBundles, &f.frameMasks);
    EXPECT_EQ(f.hal->Events, c.Events);
    EXPECT_EQ(f.hal->GetMaskDepth(), 0u);
    EXPECT_EQ(f.hal->Faults, 0u);
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
