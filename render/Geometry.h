// Geometry value types of the renderer: points, sizes and rectangles
// {x1, y1, x2, y2}. Plain values; any thread. Constructors are constexpr so
// that constants of these types are constant-initialised.
#ifndef AMBREL_RENDER_GEOMETRY_H
#define AMBREL_RENDER_GEOMETRY_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {

template <typename T>
struct Point {
  T x = 0, y = 0;
  constexpr Point() {}
  constexpr Point(T px, T py) : x(px), y(py) {}
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
};

template <typename T>
struct Point3 {
  T x = 0, y = 0, z = 0;
  constexpr Point3() {}
  constexpr Point3(T px, T py, T pz) : x(px), y(py), z(pz) {}
  bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Point3& o) const { return !(*this == o); }
};

template <typename T>
struct Size {
  T Width = 0, Height = 0;
  constexpr Size() {}
  constexpr Size(T w, T h) : Width(w), Height(h) {}
  bool operator==(const Size& o) const { return Width == o.Width && Height == o.Height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
};

// An empty rectangle has x2 <= x1 or y2 <= y1.
template <typename T>
struct Rect {
  T x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  constexpr Rect() {}
  constexpr Rect(T left, T top, T right, T bottom) : x1(left), y1(top), x2(right), y2(bottom) {}
  T Width() const { return x2 - x1; }
  T Height() const { return y2 - y1; }
  bool IsEmpty() const { return !(x1 < x2) || !(y1 < y2); }
  bool operator==(const Rect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  bool operator!=(const Rect& o) const { return !(*this == o); }
};

typedef Point<float> PointF;
typedef Point<SInt32> PointI;
typedef Point3<float> Point3F;
typedef Size<float> SizeF;
typedef Size<SInt32> SizeI;
typedef Size<UInt32> SizeU;
typedef Rect<float> RectF;
typedef Rect<SInt32> RectI;

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GEOMETRY_H
