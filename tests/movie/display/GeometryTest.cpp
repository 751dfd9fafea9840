// Display object geometry: the number rules of the property setters, the
// matrix rebuilt from the geometry record, 3D transforms, perspective,
// world matrices and point conversion.
#include "movie/display/MovieImpl.h"
#include "render/NodeRef.h"
#include "tests/movie/display/TestBox.h"

#include <gtest/gtest.h>

#include <math.h>

#include <limits>

namespace Ambrel {
namespace Vyx {
namespace {

using Render::Matrix2D;
using Render::NodeRef;
using Render::PointF;
using Render::RectF;
using Test::TestBox;

// Boxes from NewBox are held by a Ptr and tested on their own. AddBox and AddContainer return
// plain pointers to objects placed under a parent, for tests that need a chain of matrices,
// inheritance or the movie's mouse.
class GeometryTest : public Test::BoxMovieTest {};

// Positions are stored as whole twips, 20 to the pixel, in an SInt32. Input beyond this range
// stops at its ends instead of wrapping: 2e9 pixels would be 4e10 twips, so kMaxInt is stored.
constexpr SInt32 kMaxInt = std::numeric_limits<SInt32>::max();
constexpr SInt32 kMinInt = std::numeric_limits<SInt32>::min();

// NaN keeps the old value, both infinities give 0, and finite values are rounded down to a whole
// twip. 10.07 pixels are 201.4 twips and become 201; -0.01 pixels are -0.2 twips and become -1,
// which neither truncation nor rounding to nearest would give.
TEST_F(GeometryTest, SetXFollowsTheNumberRules) {
  const struct {
    double Value;
    SInt32 Twips;
  } cases[] = {{NAN, 60},       {INFINITY, 0},        {-INFINITY, 0},      {10.07, 201},
               {-0.01, -1},     {1e300, kMaxInt},     {-1e300, kMinInt},   {2e9, kMaxInt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    Ptr<TestBox> box = NewBox();
    // Starting from 3 pixels, or 60 twips, lets the NaN row tell a kept value from one reset to 0.
    box->SetX(3);
    box->SetX(c.Value);
    EXPECT_EQ(box->GetGeomData().X, c.Twips);
    EXPECT_DOUBLE_EQ(box->GetX(), c.Twips * 0.05);
    // The matrix holds floats, so the integer is cast before comparing. kMaxInt has no exact float
    // and becomes 2147483648 on both sides.
    EXPECT_EQ(box->GetMatrix().Tx(), float(c.Twips));
  }
  Ptr<TestBox> box = NewBox();
  box->SetY(-1e300);
  EXPECT_EQ(box->GetGeomData().Y, kMinInt);
  EXPECT_EQ(box->GetMatrix().Ty(), float(kMinInt));
}

// Whole turns are added or taken off until the angle lies between -180 and 180: 190 - 360 = -170
// and -725 + 720 = -5. Both ends are legal results, since -180 is kept and 540 becomes 180.
TEST_F(GeometryTest, SetRotationWrapsIntoHalfTurns) {
  const struct {
    double Value, Stored;
  } cases[] = {{190, -170}, {-180, -180}, {540, 180}, {-190, 170}, {360, 0}, {45, 45}, {-725, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    Ptr<TestBox> box = NewBox();
    box->SetRotation(c.Value);
    EXPECT_DOUBLE_EQ(box->GetRotation(), c.Stored);
    const Matrix2D m = box->GetMatrix();
    // Column 0 is where the x axis ends up, so its two elements are the cosine and sine of the
    // wrapped angle.
    EXPECT_NEAR(m.M[0][0], cos(c.Stored * M_PI / 180), 1e-6);
    EXPECT_NEAR(m.M[1][0], sin(c.Stored * M_PI / 180), 1e-6);
  }
}

TEST_F(GeometryTest, InfiniteRotationIsStoredButNotApplied) {
  Ptr<TestBox> box = NewBox();
  box->SetRotation(30);
  const Matrix2D before = box->GetMatrix();
  box->SetRotation(NAN);
  EXPECT_DOUBLE_EQ(box->GetRotation(), 30);
  // Unlike NaN, which is ignored, infinity replaces the stored angle with NaN. The matrix is not
  // rebuilt from it and stays at 30 degrees.
  box->SetRotation(INFINITY);
  EXPECT_TRUE(isnan(box->GetRotation()));
  EXPECT_EQ(box->GetMatrix(), before);
}

TEST_F(GeometryTest, HugeScaleCollapsesItsColumnAndInfinityIsIgnored) {
  Ptr<TestBox> box = NewBox();
  // A y scale of 50 makes column 1 differ from the identity, so the checks below also show that
  // changes to x leave it alone.
  box->SetYScale(50);
  box->SetXScale(INFINITY);
  box->SetXScale(-INFINITY);
  box->SetXScale(NAN);
  EXPECT_EQ(box->GetXScale(), 100);
  EXPECT_EQ(box->GetMatrix(), Matrix2D(1, 0, 0, 0.5f, 0, 0));

  // 2e16 percent is a factor of 2e14. The record keeps the number as given, while column 0 of the
  // matrix becomes zero.
  box->SetXScale(2e16);
  EXPECT_EQ(box->GetXScale(), 2e16);
  EXPECT_EQ(box->GetMatrix(), Matrix2D(0, 0, 0, 0.5f, 0, 0));
  // Only large positive scales are limited.
  box->SetXScale(-2e16);
  EXPECT_EQ(box->GetMatrix().M[0][0], -2e14f);
  // The base matrix survives the collapse.
  box->SetXScale(50);
  EXPECT_EQ(box->GetMatrix(), Matrix2D(0.5f, 0, 0, 0.5f, 0, 0));
}

TEST_F(GeometryTest, SkewOfTheBaseMatrixSurvivesRotation) {
  Ptr<TestBox> box = NewBox();
  // Column 0 is (1, 0) and column 1 is (0.5, 1), so the second has length sqrt(0.25 + 1) and
  // stands about 63.4 degrees from the first.
  box->SetMatrix(Matrix2D(1, 0.5f, 0, 1, 40, 60));
  box->SetRotation(45);
  const Matrix2D m = box->GetMatrix();
  // Column 0 turned to 45 degrees; the angle between the columns and their
  // lengths kept.
  EXPECT_NEAR(atan2(m.M[1][0], m.M[0][0]) * 180 / M_PI, 45, 1e-4);
  EXPECT_NEAR(hypot(m.M[0][0], m.M[1][0]), 1, 1e-6);
  EXPECT_NEAR(hypot(m.M[0][1], m.M[1][1]), sqrt(1.25), 1e-6);
  // The angle between the base columns. After the turn column 0 is at 45 degrees and column 1 at
  // about 108.4, so the difference is unchanged.
  const double angle0 = atan2(1.0, 0.5) - atan2(0.0, 1.0);
  EXPECT_NEAR(atan2(m.M[1][1], m.M[0][1]) - atan2(m.M[1][0], m.M[0][0]), angle0, 1e-5);
  EXPECT_EQ(m.Tx(), 40);
  EXPECT_EQ(m.Ty(), 60);
  EXPECT_DOUBLE_EQ(box->GetXScale(), 100);
}

// The box is 2000 by 1000 twips, or 100 by 50 pixels, so a width in pixels equals the x scale in
// percent. NaN and negative infinity are ignored, but positive infinity sets the scale to 0.
TEST_F(GeometryTest, SetWidthFollowsTheNumberRules) {
  const struct {
    double Value;
    double XScale;  // stored afterwards
    double Width;
  } cases[] = {{-INFINITY, 100, 100}, {NAN, 100, 100}, {INFINITY, 0, 0}, {50, 50, 50}, {300, 300, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    Ptr<TestBox> box = NewBox(RectF(0, 0, 2000, 1000));
    box->SetWidth(c.Value);
    EXPECT_DOUBLE_EQ(box->GetXScale(), c.XScale);
    EXPECT_DOUBLE_EQ(box->GetWidth(), c.Width);
    EXPECT_DOUBLE_EQ(box->GetHeight(), 50);
  }
  Ptr<TestBox> box = NewBox(RectF(0, 0, 2000, 1000));
  box->SetHeight(25);
  EXPECT_DOUBLE_EQ(box->GetYScale(), 50);
  EXPECT_EQ(box->GetMatrix(), Matrix2D(1, 0, 0, 0.5f, 0, 0));
}

// Setting the width alone also turns the y scale from -50 to 50. Callers that rely on a vertical
// flip lose it here, even though the height keeps its size.
TEST_F(GeometryTest, SetWidthOfAFlippedObjectLeavesBothScalesPositive) {
  Ptr<TestBox> box = NewBox(RectF(0, 0, 2000, 1000));
  box->SetXScale(-100);
  box->SetYScale(-50);
  ASSERT_EQ(box->GetMatrix(), Matrix2D(-1, 0, 0, -0.5f, 0, 0));
  box->SetWidth(200);
  EXPECT_DOUBLE_EQ(box->GetXScale(), 200);
  EXPECT_DOUBLE_EQ(box->GetYScale(), 50);
  EXPECT_EQ(box->GetMatrix(), Matrix2D(2, 0, 0, 0.5f, 0, 0));
}

TEST_F(GeometryTest, SizeIsMeasuredInWholeTwips) {
  Ptr<TestBox> box = NewBox(RectF(0, 0, 2019.8f, 1000.5f));  // 100.99 by 50.025 pixels
  // Fractions of a twip are dropped before the conversion to pixels: 2019.8 becomes 2019 twips, or
  // 100.95 pixels, and 1000.5 becomes 1000.
  EXPECT_DOUBLE_EQ(box->GetWidth(), 2019 * 0.05);
  EXPECT_DOUBLE_EQ(box->GetHeight(), 1000 * 0.05);
  // An empty box has no width to divide by; the scale becomes 0 instead of infinite or NaN.
  Ptr<TestBox> empty = NewBox(RectF());
  empty->SetWidth(10);
  EXPECT_EQ(empty->GetXScale(), 0);
  EXPECT_EQ(empty->GetWidth(), 0);
}

TEST_F(GeometryTest, RecordIsDecomposedFromTheMatrixUntilAScriptSetsIt) {
  Ptr<TestBox> box = NewBox();
  const float c = float(cos(M_PI / 6)), s = float(sin(M_PI / 6));
  // A scale of 2 with a turn of 30 degrees. Each column has length 2, giving 200 percent, and
  // column 0 points at 30 degrees.
  box->SetMatrix(Matrix2D(2 * c, -2 * s, 2 * s, 2 * c, -10.7f, 3e9f));
  EXPECT_NEAR(box->GetXScale(), 200, 1e-4);
  EXPECT_NEAR(box->GetYScale(), 200, 1e-4);
  EXPECT_NEAR(box->GetRotation(), 30, 1e-4);
  // Reading an offset from a matrix cuts toward zero, so -10.7 gives -10. SetX rounds down and
  // would turn -10.7 twips into -11.
  EXPECT_EQ(box->GetGeomData().X, -10);  // truncated
  EXPECT_EQ(box->GetGeomData().Y, kMaxInt);  // saturated
  EXPECT_EQ(box->GetGeomData().BaseMatrix, box->GetMatrix());

  // The timeline moves a script-set object without changing the record.
  box->SetXScale(50);
  box->SetMatrix(Matrix2D(3, 0, 0, 3, 0, 0));
  EXPECT_DOUBLE_EQ(box->GetXScale(), 50);
}

TEST_F(GeometryTest, TimelineControlInResetModeDropsTheRecord) {
  Ptr<TestBox> box = NewBox();
  box->SetXScale(50);
  EXPECT_FALSE(box->IsTimelineControlled());
  box->SetMatrix(Matrix2D(3, 0, 0, 3, 0, 0));

  // Without the movie flag, handing control back to the timeline keeps the script's record, so the
  // scale still reads 50 and not the matrix's 300.
  box->SetTimelineControlled(true);
  EXPECT_TRUE(box->IsTimelineControlled());
  EXPECT_FALSE(box->GetTimelineResetMode());
  EXPECT_DOUBLE_EQ(box->GetXScale(), 50);

  // With the flag set, the same call drops the record. The next read decomposes the current
  // matrix, whose factor of 3 gives 300 percent.
  Movie()->SetFlags(MovieImpl::kFlag_Bit2000);
  box->SetTimelineControlled(true);
  EXPECT_TRUE(box->GetTimelineResetMode());
  EXPECT_DOUBLE_EQ(box->GetXScale(), 300);
}

TEST_F(GeometryTest, ThreeDSettersBuildTheTransform) {
  Ptr<TestBox> box = NewBox();
  box->SetX(10);
  box->SetZ(100);
  ASSERT_TRUE(box->Has3D());
  Render::AffineMatrix3D m = box->GetMatrix3D();
  // X is stored in twips (10 * 20 = 200), but z goes into the matrix unconverted.
  EXPECT_EQ(m.M[0][3], 200);
  EXPECT_EQ(m.M[2][3], 100);
  EXPECT_FALSE(box->IsTimelineControlled());

  box->SetXRotation(90);
  m = box->GetMatrix3D();
  // At 90 degrees about x the cosine terms are 0 and the sine terms are -1 in row 1 and 1 in row
  // 2.
  EXPECT_NEAR(m.M[1][1], 0, 1e-6);
  EXPECT_NEAR(m.M[1][2], -1, 1e-6);
  EXPECT_NEAR(m.M[2][1], 1, 1e-6);

  // On a 3D entry the 2D setters rebuild the 3D matrix, x included.
  box->SetXScale(50);
  EXPECT_NEAR(box->GetMatrix3D().M[0][0], 0.5, 1e-6);
  box->SetX(20);
  EXPECT_EQ(box->GetMatrix3D().M[0][3], 400);

  // Infinity is handled per property: z becomes 0, the z scale keeps its old value, and a rotation
  // is stored as NaN without touching the matrix.
  box->SetZ(INFINITY);
  EXPECT_EQ(box->GetZ(), 0);
  box->SetZScale(INFINITY);
  EXPECT_EQ(box->GetZScale(), 100);
  const Render::AffineMatrix3D before = box->GetMatrix3D();
  box->SetYRotation(INFINITY);
  EXPECT_TRUE(isnan(box->GetYRotation()));
  EXPECT_EQ(box->GetMatrix3D(), before);
}

TEST_F(GeometryTest, ThreeDSettersKeepTheTimelineWhenTheMovieSaysSo) {
  // With this flag a 3D setter stores its value but leaves the timeline in control. The 2D setter
  // below still takes control away.
  Movie()->SetFlags2(MovieImpl::kFlag2_Bit0);
  Ptr<TestBox> box = NewBox();
  box->SetZ(5);
  EXPECT_TRUE(box->IsTimelineControlled());
  EXPECT_EQ(box->GetZ(), 5);
  box->SetX(1);
  EXPECT_FALSE(box->IsTimelineControlled());
}

TEST_F(GeometryTest, ResetGeomDataGoesBackToIdentity) {
  Ptr<TestBox> box = NewBox();
  box->SetX(5);
  box->SetRotation(20);
  box->SetZ(3);
  box->ResetGeomData(false);
  EXPECT_FALSE(box->Has3D());
  EXPECT_TRUE(box->GetMatrix().IsIdentity());
  EXPECT_EQ(box->GetX(), 0);
  EXPECT_EQ(box->GetRotation(), 0);
  EXPECT_EQ(box->GetZ(), 0);
}

TEST_F(GeometryTest, ViewingValuesFollowTheNumberRules) {
  Ptr<TestBox> box = NewBox();
  EXPECT_EQ(box->GetFieldOfView(), 0);
  EXPECT_EQ(box->GetProjectionCenter(), PointF(0, 0));
  box->SetFieldOfView(INFINITY);
  EXPECT_EQ(box->GetFieldOfView(), 0);
  Render::ProjectionMatrix projection;
  EXPECT_FALSE(box->GetProjectionMatrix3D(&projection, false));
  box->SetFocalLength(-INFINITY);
  EXPECT_EQ(box->GetFocalLength(), 0);

  // Once the setters above have run, a centre that was never given reads as NaN; before them it
  // read (0, 0).
  const PointF unset = box->GetProjectionCenter();
  EXPECT_TRUE(isnan(unset.x) && isnan(unset.y));
  // A NaN x rejects the whole point, so y does not become 4. An infinite x is only replaced by 0,
  // and the y beside it is taken.
  box->SetProjectionCenter(PointF(NAN, 4));
  EXPECT_TRUE(isnan(box->GetProjectionCenter().y));
  box->SetProjectionCenter(PointF(INFINITY, 4));
  EXPECT_EQ(box->GetProjectionCenter(), PointF(0, 4));
}

TEST_F(GeometryTest, FieldOfViewGivesTheObjectViewAndProjection) {
  Viewport vp;
  vp.BufferWidth = vp.Width = 550;
  vp.BufferHeight = vp.Height = 400;
  Movie()->SetViewport(vp);
  const RectF frame = Movie()->GetVisibleFrameRectTwips();
  if (frame.Width() == 0 && frame.Height() == 0) GTEST_SKIP() << "the movie has no visible frame rectangle";
  TestBox* box = AddBox(Root(), 1);
  box->SetFieldOfView(60);
  Render::ProjectionMatrix projection, expected;
  Render::AffineMatrix3D view, expectedView;
  ASSERT_TRUE(box->GetProjectionMatrix3D(&projection, false));
  ASSERT_TRUE(box->GetViewMatrix3D(&view, false));
  // With no centre set, the object uses the middle of the visible frame, so the expected matrices
  // are built around that point.
  MovieImpl::MakeViewAndPerspective(&expectedView, &expected, frame,
                                    PointF((frame.x1 + frame.x2) / 2, (frame.y1 + frame.y2) / 2), 60, 0, false);
  EXPECT_EQ(projection, expected);
  EXPECT_EQ(view, expectedView);
  // A sibling has none of its own nor inherited.
  TestBox* other = AddBox(Root(), 2);
  EXPECT_FALSE(other->GetProjectionMatrix3D(&projection, true));
}

TEST_F(GeometryTest, ViewingMatricesAreInheritedUnderA3DParentWithoutViewingValues) {
  Render::ProjectionMatrix p, out;
  p.M[3][2] = -1;
  Render::AffineMatrix3D v;
  v.M[2][3] = -500;

  TestBox* box = AddBox(Root(), 1);
  box->SetProjectionMatrix3D(p);
  box->SetViewMatrix3D(v);
  ASSERT_TRUE(box->GetProjectionMatrix3D(&out, false));
  EXPECT_EQ(out, p);
  Render::AffineMatrix3D view;
  ASSERT_TRUE(box->GetViewMatrix3D(&view, false));
  EXPECT_EQ(view, v);  // as set, not as adjusted for the viewport

  DisplayObjContainer* group = AddContainer(Root(), 2);
  // Even a z of 0 makes the entry 3D: calling the setter counts, not the value.
  group->SetZ(0);
  ASSERT_TRUE(group->Has3D());
  TestBox* child = AddBox(group, 1);
  child->SetProjectionMatrix3D(p);
  child->SetViewMatrix3D(v);
  EXPECT_FALSE(child->GetProjectionMatrix3D(&out, true));
  EXPECT_FALSE(child->GetViewMatrix3D(&view, true));
  // Viewing values of its own let the parent pass them on.
  group->SetProjectionMatrix3D(p);
  // The second argument allows inheritance. With true the call succeeds now that the parent has a
  // projection; with false it still fails, although the child was given one.
  EXPECT_TRUE(child->GetProjectionMatrix3D(&out, true));
  EXPECT_FALSE(child->GetProjectionMatrix3D(&out, false));

  // The movie's root also gives them to the render root.
  Root()->SetProjectionMatrix3D(p);
  EXPECT_NE(NodeRef(Movie()->GetRootEntry()).GetState(Render::kState_ProjectionMatrix), nullptr);
  EXPECT_NE(NodeRef(Movie()->GetTopmostEntry()).GetState(Render::kState_ProjectionMatrix), nullptr);
}

TEST_F(GeometryTest, WorldAndLevelMatricesComposeUpTheChain) {
  Root()->SetX(1);
  DisplayObjContainer* group = AddContainer(Root(), 1);
  group->SetX(10);
  group->SetXScale(200);
  TestBox* box = AddBox(group, 1);
  box->SetX(5);
  // The box's 100 twips are doubled by the group to 200, then the group's 200 and the root's 20
  // are added. The level matrix leaves out the root's 20.
  EXPECT_EQ(box->GetWorldMatrix(), Matrix2D(2, 0, 0, 1, 20 + 200 + 200, 0));
  EXPECT_EQ(box->GetLevelMatrix(), Matrix2D(2, 0, 0, 1, 200 + 200, 0));
  EXPECT_EQ(box->GetWorldMatrix3D(), Render::AffineMatrix3D(box->GetWorldMatrix()));
  EXPECT_FALSE(box->Is3DInChain(true));
  group->SetZ(0);
  EXPECT_FALSE(box->Is3DInChain(false));
  EXPECT_TRUE(box->Is3DInChain(true));
}

// A 3D child makes its container show 3D content, but only an object's
// own entry takes it off the exact 2D path: the sibling, the container
// and the container's 2D setters stay 2D.
TEST_F(GeometryTest, OnlyTheObjectsOwnEntryLeavesTheTwoDPath) {
  DisplayObjContainer* group = AddContainer(Root(), 1);
  group->SetX(0.55);
  TestBox* deep = AddBox(group, 1);
  deep->SetZ(10);
  TestBox* sibling = AddBox(group, 2);
  sibling->SetX(0.35);
  ASSERT_TRUE(group->Has3D());
  EXPECT_FALSE(group->HasOwn3D());
  EXPECT_TRUE(deep->HasOwn3D());
  EXPECT_FALSE(sibling->Is3DInChain(true));
  // 0.55 and 0.35 pixels are 11 and 7 twips, so 220 + 11 + 7 = 238. The comparison is exact
  // because the 2D path adds these small whole numbers without a projection.
  EXPECT_EQ(sibling->LocalToGlobal(Render::Point3F(220, 20, 0)), PointF(238, 20));
  EXPECT_EQ(sibling->TransformPointToLocal(PointF(238, 20), false), PointF(220, 20));
  group->SetXScale(200);
  EXPECT_FALSE(group->HasOwn3D());
  EXPECT_EQ(group->GetMatrix(), Matrix2D(2, 0, 0, 1, 11, 0));
}

// With a zero determinant only the offset is subtracted: (15, 25) - (10, 20) = (5, 5). The second
// row is invertible: (30 - 10) / 2 = 10 and (60 - 20) / 4 = 10.
TEST_F(GeometryTest, InverseUndoesOnlyTheOffsetOfASingularMatrix) {
  const struct {
    Matrix2D M;
    PointF In, Out;
  } cases[] = {
      {Matrix2D(0, 0, 0, 0, 10, 20), PointF(15, 25), PointF(5, 5)},
      {Matrix2D(2, 0, 0, 4, 10, 20), PointF(30, 60), PointF(10, 10)},
      {Matrix2D(0, -1, 1, 0, 0, 0), PointF(0, 5), PointF(5, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayObjectBase::InverseTransform(c.M, c.In), c.Out);
}

TEST_F(GeometryTest, PointsConvertBetweenStageAndLocal) {
  DisplayObjContainer* group = AddContainer(Root(), 1);
  group->SetX(5);
  TestBox* box = AddBox(group, 1);
  box->SetX(10);
  box->SetXScale(200);
  EXPECT_EQ(box->TransformPointToLocal(PointF(700, 40), false), PointF(200, 40));
  // With true the point is taken to be in the parent's space already, so only the box's own matrix
  // is undone: (700 - 200) / 2 = 250. With false the group's 100 comes off first, giving 200.
  EXPECT_EQ(box->TransformPointToLocal(PointF(700, 40), true), PointF(250, 40));
  PointF local;
  ASSERT_TRUE(box->GlobalToLocal(&local, PointF(700, 40)));
  EXPECT_EQ(local, PointF(200, 40));
  EXPECT_EQ(box->LocalToGlobal(Render::Point3F(200, 40, 0)), PointF(700, 40));
}

TEST_F(GeometryTest, ThreeDObjectUnprojectsThePickPointNotTheGivenOne) {
  TestBox* box = AddBox(Root(), 1);
  box->SetZ(0);
  ASSERT_TRUE(box->Has3D());
  Movie()->SetPickPoint(PointF(0.25f, -0.5f));
  // Different points and different flags must give the same answer, because a 3D object converts
  // the movie's pick point and ignores the argument.
  const PointF a = box->TransformPointToLocal(PointF(10, 10), true);
  const PointF b = box->TransformPointToLocal(PointF(900, -400), false);
  EXPECT_EQ(a, b);
  Render::PointF expected;
  ASSERT_TRUE(Movie()->GetUnprojector()->GetPoint2D(&expected));
  EXPECT_EQ(a, expected);
}

TEST_F(GeometryTest, MousePositionIsAnsweredInLocalPixels) {
  TestBox* box = AddBox(Root(), 1);
  box->SetX(5);
  box->SetXScale(300);
  // The mouse position is in twips and the answer in pixels. The local point is rounded to whole
  // twips before it is divided by 20.
  Movie()->SetMousePosition(0, PointF(400, 110));
  EXPECT_DOUBLE_EQ(box->GetMouseX(), 5);   // (400 - 100) / 3 = 100 twips
  EXPECT_DOUBLE_EQ(box->GetMouseY(), 5.5);  // 110 twips
  Movie()->SetMousePosition(0, PointF(101, 9.5f));
  EXPECT_DOUBLE_EQ(box->GetMouseX(), 0);    // 0.33 twips rounds to 0
  EXPECT_DOUBLE_EQ(box->GetMouseY(), 0.5);  // 9.5 rounds up to 10 twips
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
