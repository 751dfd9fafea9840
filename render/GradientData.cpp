/*
 * Builds a gradient with its stops in a single heap block and compares or hashes it by value.
 * Create sizes the block for both and constructs each part in place, so GetRecords can find the
 * stops directly behind the object without a stored pointer. Equals and GetHash read the same
 * fields and must change together, or equal gradients would hash apart.
 */
#include "render/GradientData.h"

#include <cstring>
#include <new>

namespace Ambrel {
namespace Render {

// GetRecords takes the stops from this + 1, so the object's size has to be a multiple of the
// record's alignment or the first stop would be misaligned.
static_assert(sizeof(GradientData) % alignof(GradientRecord) == 0, "records follow the object");

GradientData* GradientData::Create(Heap* heap, UInt8 kind, UInt16 recordCount, UInt8 interpolationMode) {
  const UPInt size = sizeof(GradientData) + UPInt(recordCount) * sizeof(GradientRecord);
  void* mem = heap->AllocAligned(size, alignof(GradientData));
  if (!mem) return nullptr;
  GradientData* gradient = ::new (mem) GradientData(kind, recordCount, interpolationMode);
  GradientRecord* records = reinterpret_cast<GradientRecord*>(gradient + 1);
  for (UInt16 i = 0; i < recordCount; ++i) ::new (records + i) GradientRecord();
  return gradient;
}

bool GradientData::Equals(const GradientData& other) const {
  if (this == &other) return true;
  if (mKind != other.mKind || mRecordCount != other.mRecordCount ||
      mInterpolationMode != other.mInterpolationMode || mSpreadMode != other.mSpreadMode ||
      mFocalPoint != other.mFocalPoint)
    return false;
  const GradientRecord* a = GetRecords();
  const GradientRecord* b = other.GetRecords();
  // Stops are compared field by field rather than with memcmp, because padding after the one-byte
  // Ratio would take part in a byte comparison.
  for (UInt16 i = 0; i < mRecordCount; ++i)
    if (a[i].Ratio != b[i].Ratio || a[i].ColorValue != b[i].ColorValue) return false;
  return true;
}

namespace {

// FNV-1a, 32 bits folded into UPInt.
inline UInt32 HashBytes(UInt32 h, const void* data, UPInt size) {
  const UInt8* p = static_cast<const UInt8*>(data);
  for (UPInt i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace

UPInt GradientData::GetHash() const {
  UInt32 h = 2166136261u;
  const UInt8 head[3] = {mKind, mInterpolationMode, mSpreadMode};
  h = HashBytes(h, head, sizeof(head));
  h = HashBytes(h, &mRecordCount, sizeof(mRecordCount));
  // -0 equals +0, so both hash alike.
  const float focal = mFocalPoint == 0.0f ? 0.0f : mFocalPoint;
  UInt32 focalBits;
  std::memcpy(&focalBits, &focal, sizeof(focalBits));
  h = HashBytes(h, &focalBits, sizeof(focalBits));
  const GradientRecord* records = GetRecords();
  for (UInt16 i = 0; i < mRecordCount; ++i) {
    // Ratio and colour go in separately for the same reason: padding bytes must not reach the
    // hash.
    h = HashBytes(h, &records[i].Ratio, 1);
    h = HashBytes(h, &records[i].ColorValue.Raw, sizeof(UInt32));
  }
  return UPInt(h);
}

}  // namespace Render
}  // namespace Ambrel
