// A gradient's colour stops: kind (linear, radial, focal), the stop
// records {ratio, colour} allocated in the same block as the object, the
// interpolation and spread modes and the focal point. Reference counted
// (atomic), shared by fills and mesh-cache keys; immutable once the
// creator has filled the records, so any thread may read it then. The
// morph target is a plain pointer: the morph shape owning both keeps it
// alive.
#ifndef AMBREL_RENDER_GRADIENTDATA_H
#define AMBREL_RENDER_GRADIENTDATA_H

#include "kernel/RefCount.h"
#include "render/Color.h"

namespace Ambrel {
namespace Render {

struct GradientRecord {
  UInt8 Ratio = 0;
  Color ColorValue;
};

class GradientData : public RefCounted {
 public:
  enum Kind : UInt8 { kLinear = 0, kRadial = 1, kFocal = 2 };
  // Interpolation modes (SWF InterpolationMode): any non-zero value
  // interpolates in linear RGB.
  enum : UInt8 { kInterpolationRGB = 0, kInterpolationLinearRGB = 1 };
  // Spread modes (SWF SpreadMode).
  enum : UInt8 { kSpreadPad = 0, kSpreadReflect = 1, kSpreadRepeat = 2 };

  // A gradient with recordCount zeroed records in heap, count 1; null when
  // the allocation fails.
  static GradientData* Create(Heap* heap, UInt8 kind, UInt16 recordCount, UInt8 interpolationMode);

  UInt8 GetKind() const { return mKind; }
  UInt16 GetRecordCount() const { return mRecordCount; }
  GradientRecord* GetRecords() { return mRecordCount ? reinterpret_cast<GradientRecord*>(this + 1) : nullptr; }
  const GradientRecord* GetRecords() const {
    return mRecordCount ? reinterpret_cast<const GradientRecord*>(this + 1) : nullptr;
  }
  UInt8 GetInterpolationMode() const { return mInterpolationMode; }
  bool IsLinearRGB() const { return mInterpolationMode != kInterpolationRGB; }
  UInt8 GetSpreadMode() const { return mSpreadMode; }
  void SetSpreadMode(UInt8 mode) { mSpreadMode = mode; }
  float GetFocalPoint() const { return mFocalPoint; }
  void SetFocalPoint(float focal) { mFocalPoint = focal; }
  // The gradient this one morphs into; not counted.
  GradientData* GetMorphTarget() const { return mpMorphTarget; }
  void SetMorphTarget(GradientData* target) { mpMorphTarget = target; }

  // Same kind, stop count, both modes, focal point and every stop. The
  // morph target takes no part.
  bool Equals(const GradientData& other) const;
  // Consistent with Equals.
  UPInt GetHash() const;

 private:
  GradientData(UInt8 kind, UInt16 recordCount, UInt8 interpolationMode)
      : mKind(kind), mInterpolationMode(interpolationMode), mRecordCount(recordCount) {}

  UInt8 mKind;
  UInt8 mInterpolationMode;
  UInt8 mSpreadMode = kSpreadPad;
  UInt16 mRecordCount;
  float mFocalPoint = 0.0f;
  GradientData* mpMorphTarget = nullptr;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GRADIENTDATA_H
