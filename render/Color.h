// A 32-bit colour 0xAARRGGBB (in memory on little-endian machines: blue,
// green, red, alpha). Plain value; any thread.
#ifndef AMBREL_RENDER_COLOR_H
#define AMBREL_RENDER_COLOR_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {

struct Color {
  UInt32 Raw = 0;

  constexpr Color() {}
  explicit constexpr Color(UInt32 argb) : Raw(argb) {}
  constexpr Color(UInt8 r, UInt8 g, UInt8 b, UInt8 a)
      : Raw((UInt32(a) << 24) | (UInt32(r) << 16) | (UInt32(g) << 8) | b) {}
  UInt8 GetAlpha() const { return UInt8(Raw >> 24); }
  UInt8 GetRed() const { return UInt8(Raw >> 16); }
  UInt8 GetGreen() const { return UInt8(Raw >> 8); }
  UInt8 GetBlue() const { return UInt8(Raw); }
  bool operator==(const Color& o) const { return Raw == o.Raw; }
  bool operator!=(const Color& o) const { return Raw != o.Raw; }

  // Per byte a + t * (b - a) + 0.5, truncated; results outside 0..255
  // (t outside 0..1) are clamped and a NaN t gives a.
  static void Lerp(Color* resultOut, const Color& a, const Color& b, float t);
  static Color Lerp(const Color& a, const Color& b, float t) {
    Color r;
    Lerp(&r, a, b, t);
    return r;
  }
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_COLOR_H
