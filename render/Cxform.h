// The renderer's colour transform: eight floats, the multipliers red,
// green, blue, alpha, then the add terms red, green, blue, alpha in units
// of 1 (255 colour units). A colour c maps to c * mult + add * 255 per
// channel. Products: SetProduct(a, b) applies b first, then a; Append(o)
// applies this first, then o. Plain value; any thread.
#ifndef AMBREL_RENDER_CXFORM_H
#define AMBREL_RENDER_CXFORM_H

#include "render/Color.h"

namespace Ambrel {
namespace Render {

struct Cxform {
  enum { kMult = 0, kAdd = 1 };
  float M[2][4];

  // The identity: multipliers 1, add terms 0.
  constexpr Cxform() : M{{1, 1, 1, 1}, {0, 0, 0, 0}} {}
  void SetIdentity() {
    for (int i = 0; i < 4; ++i) {
      M[kMult][i] = 1.0f;
      M[kAdd][i] = 0.0f;
    }
  }
  bool IsIdentity() const {
    for (int i = 0; i < 4; ++i)
      if (M[kMult][i] != 1.0f || M[kAdd][i] != 0.0f) return false;
    return true;
  }
  bool operator==(const Cxform& o) const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c)
        if (M[r][c] != o.M[r][c]) return false;
    return true;
  }
  bool operator!=(const Cxform& o) const { return !(*this == o); }

  // this = this followed by o: mult * o.mult, add * o.mult + o.add.
  void Append(const Cxform& o);
  // this = o followed by this.
  void Prepend(const Cxform& o);
  // this = b followed by a (either may be this).
  void SetProduct(const Cxform& a, const Cxform& b);
  // Converts add terms given in colour units (0..255) to units of 1.
  void NormalizeAdd() {
    for (int i = 0; i < 4; ++i) M[kAdd][i] *= 0.003921569f;
  }
  // Each channel c * mult + add * 255, rounded to nearest and clamped to
  // 0..255 (NaN gives 0).
  Color Transform(const Color& c) const;

  static const Cxform Identity;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_CXFORM_H
