// The shape object of flash.display.Shape and the sprite's drawing under
// script: a shape measures and hit-tests through its definition until its
// drawing is first used, then through the drawing alone; the drawing's
// node replaces the definition's in the render tree with the mask kept;
// a sprite's drawing answers the objects-under-point query after its
// children.
#include "as3/root/bindings/ScriptDisplayObjects.h"

#include <gtest/gtest.h>

#include <vector>

#include "movie/display/DrawingContext.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "render/NodeRef.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/movie/display/TimelineTags.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Vyx::Test::Bytes;

enum : UInt32 {
  kSquare = 1,  // a filled 200 x 200 twips square at the origin
  kPlain = 2,   // a sprite of one empty frame
  kLine = 3,    // a 200 twips wide line from (1000, 1000) to (3000, 1000), no fill
};

// DefineShape of kLine: one line style, a move and one straight edge.
Bytes LineShapeTag() {
  Vyx::Test::SwfWriter body;
  body.U16(kLine).Rect(900, 3100, 900, 1100);
  body.U8(0);                       // no fill styles
  body.U8(1).U16(200).Rgb(0x3366FF);  // one line style, 200 twips
  body.U8(0x01);                    // no fill bits, one line bit
  // Move to (1000, 1000) with line style 1, then a horizontal edge of 2000.
  body.Bits(0, 1).Bits(0x9, 5).Bits(11, 5).SBits(1000, 11).SBits(1000, 11).Bits(1, 1);
  body.Bits(1, 1).Bits(1, 1).Bits(13 - 2, 4).Bits(0, 1).Bits(0, 1).SBits(2000, 13);
  body.Bits(0, 6).Align();
  return Vyx::Test::SwfWriter().Tag(2, body).GetBytes();
}

class ShapeObjectTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    const Bytes definitions =
        Vyx::Test::Concat({Vyx::Test::SquareShapeTag(kSquare), Vyx::Test::SpriteTag(kPlain, {Bytes()}), LineShapeTag()});
    const Bytes file = Vyx::Test::MovieFile(definitions, {Bytes()});
    ASSERT_TRUE(PlayRootMovie(file));
    mpClip = mpRoot->GetStage()->GetRootClip();
    ASSERT_NE(mpClip, nullptr);
  }
  void TearDown() override {
    mObjects.clear();
    if (mpRoot) mpRoot->UnloadRootLevel();
    ScriptRootFixture::TearDown();
  }

  Vyx::DisplayObjectBase* Create(UInt32 character, UInt32 type, Vyx::Sprite* parent) {
    Vyx::CharacterLookup lookup;
    EXPECT_TRUE(mDef->LookupCharacter(character, &lookup));
    if (!lookup.pDefiningMovieDef) lookup.pDefiningMovieDef = mDef.Get();
    Vyx::DisplayObjectBase* made = mpRoot->CreateDisplayObject(mpMovie, lookup, nullptr, character, type);
    EXPECT_NE(made, nullptr);
    if (!made) return nullptr;
    mObjects.push_back(Ptr<Vyx::DisplayObjectBase>::Adopt(made));
    if (parent) BindingOf(parent)->AddChild(made);
    return made;
  }
  ShapeObject* NewSquare(Vyx::Sprite* parent) { return static_cast<ShapeObject*>(Create(kSquare, 0, parent)); }
  SpriteObject* NewSprite(Vyx::Sprite* parent) {
    return static_cast<SpriteObject*>(Create(kPlain, Vyx::kCharacterType_Sprite, parent));
  }
  static SpriteBinding* BindingOf(Vyx::Sprite* sprite) {
    return static_cast<SpriteObject*>(sprite)->GetSpriteBinding();
  }
  static void FillRect(Vyx::DrawingContext* d, float x1, float y1, float x2, float y2) {
    d->BeginSolidFill(0xFF336699);
    d->MoveTo(x1, y1);
    d->LineTo(x2, y1);
    d->LineTo(x2, y2);
    d->LineTo(x1, y2);
    d->EndFill();
  }
  // The objects under point (twips in the parent's coordinates) of box.
  std::vector<Vyx::DisplayObjectBase*> Under(Vyx::Sprite* box, float x, float y) {
    DisplayObjectArray hits;
    const bool added = BindingOf(box)->GetObjectsUnderPoint(&hits, Render::PointF(x, y));
    std::vector<Vyx::DisplayObjectBase*> out;
    for (UPInt i = 0; i < hits.GetSize(); ++i) out.push_back(hits[i].Get());
    EXPECT_EQ(added, !out.empty());
    return out;
  }
  static Render::RectF Bounds(Vyx::DisplayObjectBase* o, const Render::Matrix2D& m = Render::Matrix2D::Identity) {
    Render::RectF r(-1, -1, -1, -1);
    o->GetBounds(&r, m);
    return r;
  }

  SpriteObject* mpClip = nullptr;
  std::vector<Ptr<Vyx::DisplayObjectBase>> mObjects;
};

TEST_F(ShapeObjectTest, UntilItsGraphicsAreUsedTheDefinitionAnswers) {
  ShapeObject* shape = NewSquare(mpClip);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->PeekDrawingContext(), nullptr);
  EXPECT_EQ(Bounds(shape, Render::Matrix2D(1, 0, 0, 1, 30, 40)), Render::RectF(30, 40, 230, 240));
  EXPECT_TRUE(shape->PointTestLocal(Render::PointF(100, 100), Vyx::kHitTest_Shape));
  EXPECT_FALSE(shape->PointTestLocal(Render::PointF(300, 100), Vyx::kHitTest_Shape));
  // The ratio lives in the shape node.
  shape->SetRatio(0.25f);
  EXPECT_EQ(shape->GetRatio(), 0.25f);
}

TEST_F(ShapeObjectTest, AfterTheFirstUseOnlyTheDrawingAnswers) {
  ShapeObject* shape = NewSquare(mpClip);
  ASSERT_NE(shape, nullptr);
  Vyx::DrawingContext* drawing = shape->GetDrawingContext();
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(shape->GetDrawingContext(), drawing);

  // An empty drawing: zero bounds, nothing hit, the square no longer shown.
  EXPECT_EQ(Bounds(shape), Render::RectF());
  EXPECT_FALSE(shape->PointTestLocal(Render::PointF(100, 100), Vyx::kHitTest_Shape));
  Render::ContainerNodeRef node(shape->GetRenderNode());
  ASSERT_TRUE(node.IsContainer());
  ASSERT_EQ(node.GetChildCount(), 1u);
  EXPECT_EQ(node.GetChild(0), drawing->GetRenderContainer());
  EXPECT_EQ(shape->GetRatio(), 0.0f);

  FillRect(drawing, 1000, 1000, 2000, 1500);
  EXPECT_EQ(Bounds(shape, Render::Matrix2D(2, 0, 0, 1, 0, 0)), Render::RectF(2000, 1000, 4000, 1500));
  struct Case {
    float x, y;
    bool hit;
  };
  const Case cases[] = {{1500, 1200, true}, {100, 100, false}, {2100, 1200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(shape->PointTestLocal(Render::PointF(c.x, c.y), Vyx::kHitTest_Shape), c.hit);
    // The clip's query, in the clip's parent coordinates (the clip at the
    // origin).
    const std::vector<Vyx::DisplayObjectBase*> under = Under(mpClip, c.x, c.y);
    EXPECT_EQ(under.size(), c.hit ? 1u : 0u);
    if (!under.empty()) {
      EXPECT_EQ(under[0], shape);
    }
  }
  // The mouse target of a drawn shape is its parent.
  Vyx::TopMostQuery query;
  EXPECT_EQ(shape->GetTopMostEntity(Render::PointF(1500, 1200), &query), Vyx::kTopMost_Found);
  EXPECT_EQ(query.pResult, mpClip);
  EXPECT_EQ(shape->GetTopMostEntity(Render::PointF(100, 100), &query), Vyx::kTopMost_None);
}

// A timeline shape's definition answers the shape-flag test for its
// strokes through the movie's toolkit; the box test takes the stroke's
// bounds.
TEST_F(ShapeObjectTest, TimelineStrokesAreHitWithinHalfTheirWidth) {
  auto* shape = static_cast<ShapeObject*>(Create(kLine, 0, mpClip));
  ASSERT_NE(shape, nullptr);
  struct Case {
    float x, y;
    bool hit;
  };
  const Case cases[] = {{2000, 1080, true}, {2000, 920, true}, {2000, 1120, false}, {920, 1000, true},
                        {880, 1000, false}, {3070, 1000, true}, {3110, 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(shape->PointTestLocal(Render::PointF(c.x, c.y), Vyx::kHitTest_Shape), c.hit);
  }
  EXPECT_TRUE(shape->PointTestLocal(Render::PointF(2000, 1090), 0));
  EXPECT_FALSE(shape->PointTestLocal(Render::PointF(2000, 1200), 0));
}

// The shape-flag test reaches strokes through the movie's stroke toolkit:
// within half the width of a round-jointed line it hits, past it not.
TEST_F(ShapeObjectTest, StrokesAreHitWithinHalfTheirWidth) {
  ShapeObject* shape = NewSquare(mpClip);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(shape->GetStrokeToolkit(), nullptr);
  Vyx::DrawingContext* drawing = shape->GetDrawingContext();
  ASSERT_NE(drawing, nullptr);
  drawing->SetLineStyle(200, 0xFF0000FF, false, 0, 0, 0, 3.0f);
  drawing->MoveTo(1000, 1000);
  drawing->LineTo(3000, 1000);
  drawing->LineTo(3000, 2000);
  struct Case {
    float x, y;
    bool hit;
  };
  const Case cases[] = {
      {2000, 1080, true},  {2000, 920, true},   {2000, 1120, false},  // 0.4 and 0.6 widths from the line
      {920, 1000, true},   {880, 1000, false},                        // the round cap
      {3070, 930, true},   {3090, 910, false},                        // the round join
      {3080, 1500, true},  {2000, 1500, false},                       // the second segment; no fill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(shape->PointTestLocal(Render::PointF(c.x, c.y), Vyx::kHitTest_Shape), c.hit);
  }
}

TEST_F(ShapeObjectTest, TheMaskStaysWhileTheNodeBecomesADrawing) {
  ShapeObject* shape = NewSquare(mpClip);
  ShapeObject* mask = NewSquare(mpClip);
  ASSERT_TRUE(shape && mask);
  shape->SetMask(mask);
  ASSERT_EQ(shape->GetMask(), mask);
  ASSERT_NE(shape->GetDrawingContext(), nullptr);
  EXPECT_EQ(shape->GetMask(), mask);
  EXPECT_TRUE(mask->IsUsedAsMask());
  EXPECT_EQ(Render::NodeRef(shape->GetRenderNode()).GetMaskNode(), mask->GetRenderNode());
}

TEST_F(ShapeObjectTest, ASpritesDrawingIsHitAfterItsChildren) {
  SpriteObject* box = NewSprite(mpClip);
  ASSERT_NE(box, nullptr);
  ShapeObject* square = NewSquare(box);  // 0..200
  ASSERT_NE(square, nullptr);
  Vyx::DrawingContext* drawing = box->GetDrawingContext();
  ASSERT_NE(drawing, nullptr);
  FillRect(drawing, 100, 100, 1000, 1000);
  Render::Matrix2D at;
  at.M[0][3] = 5000;
  box->SetMatrix(at);

  struct Case {
    float x, y;
    Vyx::DisplayObjectBase* first;
  };
  const Case cases[] = {
      {5150, 150, square},   // the child covers the drawing
      {5500, 500, box},      // the drawing alone
      {5050, 50, square},    // the child alone
      {6500, 500, nullptr},  // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const std::vector<Vyx::DisplayObjectBase*> under = Under(box, c.x, c.y);
    ASSERT_EQ(under.size(), c.first ? 1u : 0u);
    if (c.first) {
      EXPECT_EQ(under[0], c.first);
    }
  }
  // The sprite's bounds hold both.
  EXPECT_EQ(Bounds(box), Render::RectF(0, 0, 1000, 1000));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
