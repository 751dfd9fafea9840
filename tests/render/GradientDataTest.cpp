/*
 * Checks how a gradient object is created, compared and hashed. The first test works in a heap of
 * its own, so it can count leftover blocks and force an allocation to fail. The others build
 * three-stop gradients through one helper, hand each to a smart pointer that adopts it, then alter
 * one and compare. Equality and hash are tested together because equal gradients must give equal
 * hashes.
 */
#include "render/GradientData.h"

#include "kernel/Heap.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// The caller owns the one reference the result comes with, so callers here wrap it with Adopt,
// which adds no count. Null means creation failed.
GradientData* MakeGradient(UInt8 kind, UInt8 mode) {
  GradientData* g = GradientData::Create(Memory::GetGlobalHeap(), kind, 3, mode);
  if (!g) return nullptr;
  const UInt8 ratios[3] = {0, 128, 255};
  const UInt32 colors[3] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF};
  for (int i = 0; i < 3; ++i) {
    g->GetRecords()[i].Ratio = ratios[i];
    g->GetRecords()[i].ColorValue = Color(colors[i]);
  }
  return g;
}

}  // namespace

TEST(GradientData, CreateGivesZeroedRecordsInTheHeap) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Gradients", desc);
  ASSERT_NE(heap, nullptr);
  GradientData* g = GradientData::Create(heap, GradientData::kRadial, 15, GradientData::kInterpolationLinearRGB);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Heap::HeapOf(g), heap);
  EXPECT_EQ(g->GetKind(), GradientData::kRadial);
  EXPECT_EQ(g->GetRecordCount(), 15);
  EXPECT_TRUE(g->IsLinearRGB());
  EXPECT_EQ(g->GetFocalPoint(), 0.0f);
  EXPECT_EQ(g->GetMorphTarget(), nullptr);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(g->GetRecords()[i].Ratio, 0);
    EXPECT_EQ(g->GetRecords()[i].ColorValue.Raw, 0u);
  }
  // The records lie inside the object's own block.
  EXPECT_EQ(Heap::HeapOf(&g->GetRecords()[14]), heap);
  g->Release();
  // Zero blocks shows that the single Release dropped the last reference and that the records went
  // with the object.
  EXPECT_EQ(heap->GetBlockCount(), 0u);

  // Counts beyond the format's 15 are accepted; an empty gradient has no
  // records.
  GradientData* big = GradientData::Create(heap, GradientData::kLinear, 300, 0);
  ASSERT_NE(big, nullptr);
  // Index 299 is the last of 300 records, so the count must not be cut to eight bits, where 300
  // would become 44.
  big->GetRecords()[299].Ratio = 7;
  big->Release();
  GradientData* empty = GradientData::Create(heap, GradientData::kLinear, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetRecords(), nullptr);
  empty->Release();

  heap->SetFailAfter(1);
  EXPECT_EQ(GradientData::Create(heap, GradientData::kFocal, 2, 0), nullptr);
  heap->SetFailAfter(0);
  heap->Release();
}

TEST(GradientData, EqualsComparesEveryField) {
  Ptr<GradientData> base = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kFocal, 0));
  ASSERT_TRUE(base);
  base->SetFocalPoint(-0.5f);
  // Each change is small: ratio 128 becomes 127, the colour's top byte goes from 0xFF to 0xFE, and
  // the focal point flips only its sign.
  struct Case {
    const char* change;
    void (*apply)(GradientData*);
  } cases[] = {
      {"ratio", [](GradientData* g) { g->GetRecords()[1].Ratio = 127; }},
      {"colour", [](GradientData* g) { g->GetRecords()[2].ColorValue = Color(0xFE0000FF); }},
      {"focal", [](GradientData* g) { g->SetFocalPoint(0.5f); }},
      {"spread", [](GradientData* g) { g->SetSpreadMode(GradientData::kSpreadReflect); }},
  };
  for (const Case& c : cases) {
    Ptr<GradientData> other = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kFocal, 0));
    ASSERT_TRUE(other);
    other->SetFocalPoint(-0.5f);
    // Equality and hash are checked before the change, so a later mismatch can come only from that
    // change.
    EXPECT_TRUE(base->Equals(*other)) << c.change;
    EXPECT_EQ(base->GetHash(), other->GetHash()) << c.change;
    c.apply(other.Get());
    EXPECT_FALSE(base->Equals(*other)) << c.change;
    EXPECT_FALSE(other->Equals(*base)) << c.change;
  }
  Ptr<GradientData> kind = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kRadial, 0));
  Ptr<GradientData> mode = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kFocal, 1));
  Ptr<GradientData> count =
      Ptr<GradientData>::Adopt(GradientData::Create(Memory::GetGlobalHeap(), GradientData::kFocal, 2, 0));
  // Matches the base's focal point, leaving kind or mode as the sole difference.
  kind->SetFocalPoint(-0.5f);
  mode->SetFocalPoint(-0.5f);
  EXPECT_FALSE(base->Equals(*kind));
  EXPECT_FALSE(base->Equals(*mode));
  EXPECT_FALSE(base->Equals(*count));
  EXPECT_TRUE(base->Equals(*base));
}

TEST(GradientData, MorphTargetIsNotCountedNorCompared) {
  Ptr<GradientData> start = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kLinear, 0));
  Ptr<GradientData> end = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kLinear, 0));
  Ptr<GradientData> twin = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kLinear, 0));
  end->GetRecords()[0].ColorValue = Color(0xFF00FFFF);
  start->SetMorphTarget(end.Get());
  EXPECT_EQ(start->GetMorphTarget(), end.Get());
  // The one count is this test's own pointer: setting a morph target takes no reference, so the
  // caller must keep the target alive.
  EXPECT_EQ(end->GetRefCount(), 1);
  EXPECT_TRUE(start->Equals(*twin));
  EXPECT_EQ(start->GetHash(), twin->GetHash());
}

TEST(GradientData, HashAgreesForSignedZeroFocalPoints) {
  Ptr<GradientData> a = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kFocal, 0));
  Ptr<GradientData> b = Ptr<GradientData>::Adopt(MakeGradient(GradientData::kFocal, 0));
  // Negative zero compares equal to the 0.0f that Create leaves in the other gradient, but its
  // sign bit differs, so hashing the raw bits would break the match.
  b->SetFocalPoint(-0.0f);
  ASSERT_TRUE(a->Equals(*b));
  EXPECT_EQ(a->GetHash(), b->GetHash());
}
