#include "render/Cxform.h"

namespace Ambrel {
namespace Render {

namespace {

// Clamps before converting: a float outside the integer range (or NaN)
// must never reach the conversion.
UInt32 ToChannel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return UInt32(v);
}

}  // namespace

void Color::Lerp(Color* resultOut, const Color& a, const Color& b, float t) {
  if (t != t) t = 0.0f;
  UInt32 raw = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((a.Raw >> shift) & 0xFF), cb = float((b.Raw >> shift) & 0xFF);
    raw |= ToChannel(ca + t * (cb - ca) + 0.5f) << shift;
  }
  resultOut->Raw = raw;
}

void Cxform::SetProduct(const Cxform& a, const Cxform& b) {
  for (int i = 0; i < 4; ++i) {
    const float mult = b.M[kMult][i] * a.M[kMult][i];
    const float add = b.M[kAdd][i] * a.M[kMult][i] + a.M[kAdd][i];
    M[kMult][i] = mult;
    M[kAdd][i] = add;
  }
}

void Cxform::Append(const Cxform& o) { SetProduct(o, *this); }

void Cxform::Prepend(const Cxform& o) { SetProduct(*this, o); }

Color Cxform::Transform(const Color& c) const {
  // Channel order of the fields: red, green, blue, alpha.
  static const int kShift[4] = {16, 8, 0, 24};
  UInt32 raw = 0;
  for (int i = 0; i < 4; ++i) {
    const float v = float((c.Raw >> kShift[i]) & 0xFF) * M[kMult][i] + M[kAdd][i] * 255.0f;
    raw |= ToChannel(v + 0.5f) << kShift[i];
  }
  return Color(raw);
}

}  // namespace Render
}  // namespace Ambrel
