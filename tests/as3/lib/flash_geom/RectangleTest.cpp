// flash.geom.Rectangle through the VM: edges, corners and size, the
// containment tests, intersection and union with empty and touching
// rectangles, and the null arguments.
#include <gtest/gtest.h>

#include <limits>

#include "tests/as3/lib/flash_geom/GeomTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::GeomVm;
using Test::kThrownError;
using Test::Null;
using Test::Num;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
typedef std::vector<double> Values;

class RectangleTest : public ::testing::Test {
 protected:
  CountedValue Rect(Values xywh) { return vm.Numbers("Rectangle", xywh); }
  Values XYWH(const Value& r) { return vm.Numbers(r, {"x", "y", "width", "height"}); }
  Values XY(const Value& p) { return vm.Numbers(p, {"x", "y"}); }
  // For members that answer a Boolean. No Error is passed, so calls expected to raise go through
  // vm.Call directly.
  bool Is(const Value& r, const char* member, std::vector<CountedValue> args) {
    return vm.Call(r, member, args).ToBoolean();
  }
  GeomVm vm;
};

TEST_F(RectangleTest, ConstructionAndEmptiness) {
  CountedValue empty = Rect({});
  EXPECT_EQ(XYWH(empty), Values({0, 0, 0, 0}));
  EXPECT_TRUE(Is(empty, "isEmpty", {}));
  // A negative size is kept as given and counts as empty; it isn't turned into a rectangle from -5
  // to 0. The loop below tries both ends and the inside of that span, and none of them is
  // contained.
  CountedValue negative = Rect({0, 0, -5, 10});
  EXPECT_TRUE(Is(negative, "isEmpty", {}));
  for (double x : {-5.0, -1.0, 0.0})
    EXPECT_FALSE(Is(negative, "contains", {Num(x), Num(5)})) << x;
  // NaN is not less than or equal to 0, so a NaN width doesn't make the rectangle empty.
  EXPECT_FALSE(Is(Rect({0, 0, kNaN, 10}), "isEmpty", {}));
  EXPECT_EQ(vm.TextOf(Rect({1, 2, 30, 0.5})), "(x=1, y=2, w=30, h=0.5)");
}

TEST_F(RectangleTest, EdgeSettersKeepTheOppositeEdge) {
  struct Case {
    const char* edge;
    double value;
    Values want;
  };
  // Setting top or left moves the origin and takes the difference from the size: top 10 leaves a
  // height of 100 - 10 = 90. Left 110 lies beyond the right edge and gives width -10, with no
  // clamping. Setting bottom or right changes the size alone.
  const Case cases[] = {
      {"top", 10, {0, 10, 100, 90}},
      {"left", 110, {110, 0, -10, 100}},
      {"bottom", 50, {0, 0, 100, 50}},
      {"right", 20, {0, 0, 20, 100}},
  };
  for (const Case& c : cases) {
    CountedValue r = Rect({0, 0, 100, 100});
    vm.Write(r, c.edge, Num(c.value));
    EXPECT_EQ(XYWH(r), c.want) << c.edge;
  }
  CountedValue r = Rect({0, 0, 100, 100});
  vm.Write(r, "left", Num(110));
  // right is x + width = 110 - 10, so the edge stays at 100 even with a negative width.
  EXPECT_EQ(vm.Number(r, "right"), 100);
  EXPECT_EQ(vm.Number(Rect({5, 6, 10, 20}), "bottom"), 26);
}

TEST_F(RectangleTest, CornersAndSize) {
  CountedValue r = Rect({10, 20, 30, 40});
  EXPECT_EQ(XY(vm.Read(r, "topLeft")), Values({10, 20}));
  EXPECT_EQ(XY(vm.Read(r, "bottomRight")), Values({40, 60}));
  EXPECT_EQ(XY(vm.Read(r, "size")), Values({30, 40}));
  // This drags the corner, it doesn't move the rectangle: the bottom right stays at (40, 60), so
  // the size grows from 30 by 40 to 40 by 60.
  vm.Write(r, "topLeft", vm.Numbers("Point", {0, 0}));
  EXPECT_EQ(XYWH(r), Values({0, 0, 40, 60}));
  // The size becomes the new corner minus the origin, here 5 - 0 and 6 - 0.
  vm.Write(r, "bottomRight", vm.Numbers("Point", {5, 6}));
  EXPECT_EQ(XYWH(r), Values({0, 0, 5, 6}));
  vm.Write(r, "size", vm.Numbers("Point", {7, 8}));
  EXPECT_EQ(XYWH(r), Values({0, 0, 7, 8}));
}

TEST_F(RectangleTest, ContainsIsHalfOpen) {
  CountedValue r = Rect({0, 0, 10, 10});
  struct Case {
    double x, y;
    bool inside;
  };
  // The left and top edges belong to the rectangle, the right and bottom ones don't. A NaN
  // coordinate fails the comparisons and is outside.
  const Case cases[] = {{0, 0, true}, {9.5, 9.5, true}, {10, 0, false}, {0, 10, false}, {-0.1, 5, false},
                        {kNaN, 5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Is(r, "contains", {Num(c.x), Num(c.y)}), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(Is(r, "containsPoint", {vm.Numbers("Point", {c.x, c.y})}), c.inside) << c.x << "," << c.y;
  }
}

TEST_F(RectangleTest, ContainsRect) {
  CountedValue r = Rect({0, 0, 10, 10});
  struct Case {
    Values other;
    bool inside;
  };
  // Unlike a point, a rectangle may reach the right and bottom edges: the same rectangle is
  // contained, while 5 + 6 = 11 is too far. With zero size the left edge no longer counts as
  // inside, although a rectangle with an area may start there.
  const Case cases[] = {
      {{0, 0, 10, 10}, true},  // the same rectangle
      {{2, 2, 3, 3}, true},
      {{5, 5, 6, 1}, false},  // past the right edge
      {{-1, 0, 2, 2}, false},
      {{5, 5, 0, 0}, true},  // a point inside
      {{0, 5, 0, 0}, false},  // a point on the left edge
      {{20, 20, 0, 0}, false},
      {{2, 2, kNaN, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Is(r, "containsRect", {Rect(c.other)}), c.inside) << c.other[0];
}

TEST_F(RectangleTest, IntersectsAndIntersection) {
  struct Case {
    Values a, b;
    bool intersects;
    Values intersection;
  };
  // Touching counts as intersecting, and the result keeps its place: the larger left edge is 10,
  // the smaller right edge 10, so x is 10 and the width 0. That differs from the {0, 0, 0, 0}
  // given for no intersection. The third row runs from max(0, 5) = 5 to min(10, 15) = 10. An empty
  // rectangle doesn't intersect even when it lies within the other.
  const Case cases[] = {
      {{0, 0, 10, 10}, {10, 0, 10, 10}, true, {10, 0, 0, 10}},  // touching along an edge
      {{0, 0, 10, 10}, {10, 10, 5, 5}, true, {10, 10, 0, 0}},   // touching at a corner
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
      {{0, 0, 10, 10}, {20, 0, 10, 10}, false, {0, 0, 0, 0}},
      {{0, 0, 10, 10}, {2, 2, 0, 5}, false, {0, 0, 0, 0}},  // an empty rectangle
      {{0, 0, 10, 10}, {kNaN, 0, 5, 5}, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CountedValue a = Rect(c.a), b = Rect(c.b);
    EXPECT_EQ(Is(a, "intersects", {b}), c.intersects) << c.b[0];
    EXPECT_EQ(XYWH(vm.Call(a, "intersection", {b})), c.intersection) << c.b[0];
    // The intersection is returned; the receiver keeps its values.
    EXPECT_EQ(XYWH(a), c.a);
  }
}

TEST_F(RectangleTest, Union) {
  struct Case {
    Values a, b, want;
  };
  // Empty rectangles are skipped, not merged: the one at (20, 20) doesn't stretch the result. In
  // the last row the edges are min(0, 5) = 0, min(0, -5) = -5, max(10, 15) = 15 and max(10, 5) =
  // 10, which makes 15 by 15.
  const Case cases[] = {
      {{0, 0, 10, 10}, {20, 20, 0, 5}, {0, 0, 10, 10}},  // an empty argument gives this one
      {{0, 0, 0, 0}, {5, 5, 1, 1}, {5, 5, 1, 1}},        // an empty receiver gives the argument
      {{0, 0, -1, 0}, {3, 3, 0, 2}, {0, 0, -1, 0}},      // both empty: this one
      {{0, 0, 10, 10}, {5, -5, 10, 10}, {0, -5, 15, 15}},
  };
  for (const Case& c : cases) {
    CountedValue a = Rect(c.a), b = Rect(c.b);
    CountedValue u = vm.Call(a, "union", {b});
    EXPECT_EQ(XYWH(u), c.want);
    // Even where the result has the receiver's values it is another object, so writing to it can't
    // change the receiver.
    EXPECT_NE(GetScriptObject(u), GetScriptObject(a));
  }
}

TEST_F(RectangleTest, InflateOffsetEqualsAndSetEmpty) {
  CountedValue r = Rect({0, 0, 8, 8});
  // Each side moves by the amount, so the size changes by twice that: x is 0 + 5 and the width 8 -
  // 10 = -2. Nothing stops it at zero.
  vm.Call(r, "inflate", {Num(-5), Num(-5)});
  EXPECT_EQ(XYWH(r), Values({5, 5, -2, -2}));
  EXPECT_TRUE(Is(r, "isEmpty", {}));
  // The same arithmetic from a Point, starting at the negative size: x is 5 - 1 = 4, the width -2
  // + 2 = 0 and the height -2 + 4 = 2.
  vm.Call(r, "inflatePoint", {vm.Numbers("Point", {1, 2})});
  EXPECT_EQ(XYWH(r), Values({4, 3, 0, 2}));
  vm.Call(r, "offset", {Num(1), Num(-1)});
  vm.Call(r, "offsetPoint", {vm.Numbers("Point", {10, 10})});
  // The two moves add up: 4 + 1 + 10 = 15 and 3 - 1 + 10 = 12. The size isn't touched.
  EXPECT_EQ(XYWH(r), Values({15, 12, 0, 2}));
  EXPECT_TRUE(Is(r, "equals", {vm.Call(r, "clone")}));
  EXPECT_FALSE(Is(r, "equals", {Rect({15, 12, 0, 3})}));
  CountedValue nan = Rect({0, 0, kNaN, 1});
  // As with Point, a NaN field makes a rectangle unequal even to itself.
  EXPECT_FALSE(Is(nan, "equals", {nan}));
  // Clears the position as well as the size, though a zero size alone would be empty.
  vm.Call(r, "setEmpty");
  EXPECT_EQ(XYWH(r), Values({0, 0, 0, 0}));
}

TEST_F(RectangleTest, NullArgumentsRaise1009AndChangeNothing) {
  CountedValue r = Rect({1, 2, 3, 4});
  for (const char* member : {"containsPoint", "containsRect", "equals", "inflatePoint", "intersection",
                             "intersects", "offsetPoint", "union"}) {
    Error error;
    const CountedValue result = vm.Call(r, member, {Null()}, &error);
    EXPECT_EQ(error, Error("TypeError", 1009)) << member;
    EXPECT_TRUE(result.IsUndefined()) << member;
  }
  // Setters run through a property write, so there is no result to check, just the error.
  for (const char* setter : {"topLeft", "bottomRight", "size"}) {
    Error error;
    vm.Write(r, setter, Null(), &error);
    EXPECT_EQ(error, Error("TypeError", 1009)) << setter;
  }
  Error error;
  // The first amount converts, the second raises. Applying the first at once would leave x at 0
  // and the width at 5.
  vm.Call(r, "inflate", {Num(1), vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  vm.Call(r, "union", {vm.Numbers("Point", {1, 1})}, &error);
  EXPECT_EQ(error, Error("TypeError", 1034));
  // Covers the failed calls and writes above together: a member that changed a field before
  // checking its argument would show here.
  EXPECT_EQ(XYWH(r), Values({1, 2, 3, 4}));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
