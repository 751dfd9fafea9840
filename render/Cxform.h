// The renderer's colour transform: eight floats, the multipliers red,
// green, blue, alpha, then the add terms red, green, blue, alpha in units
// of 1 (255 colour units). Plain value; any thread.
#ifndef AMBREL_RENDER_CXFORM_H
#define AMBREL_RENDER_CXFORM_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {

struct Cxform {
  enum { kMult = 0, kAdd = 1 };
  float M[2][4];

  // The identity: multipliers 1, add terms 0.
  Cxform() { SetIdentity(); }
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

  static const Cxform Identity;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_CXFORM_H
