// Pooled matrix records of the render tree: each record holds a node
// matrix (2D 2x4 or 3D 3x4) and optional elements (colour transform,
// texture matrices 0 and 1, four user-data floats), packed in 16-byte
// units by one of 16 layouts chosen by its flag byte. Records are counted
// (plain counts) and held through MatrixPoolHandle values; the default
// handle is the shared null handle, which is never counted and reads as
// identities. A record's header never moves, so every handle sharing it
// stays valid when a set operation grows its layout. Freed record blocks
// are kept (a few per size) for the next records. Render thread only.
#ifndef AMBREL_RENDER_MATRIXPOOL_H
#define AMBREL_RENDER_MATRIXPOOL_H

#include "render/Cxform.h"
#include "render/Matrix3D.h"

namespace Ambrel {
class Heap;
namespace Render {

class MatrixPool;
struct MatrixPoolRecord;

// Record flag bits; the low four select the layout.
enum MatrixPoolFlags : unsigned {
  kMatrixPool_HasCxform = 0x1,
  kMatrixPool_HasTexture0 = 0x2,
  kMatrixPool_HasTexture1 = 0x4,
  kMatrixPool_HasUserData = 0x8,
  kMatrixPool_Has3D = 0x10,
  kMatrixPool_ElementMask = 0xF,
  kMatrixPool_AllFlags = 0x1F,
};

// Offsets of the elements in 16-byte units from the start of a record's
// data; kAbsent for elements the layout lacks. The node matrix comes last,
// so the 3D flag only changes the size.
struct MatrixPoolLayout {
  enum Element { kCxform = 0, kTexture0 = 1, kTexture1 = 2, kUserData = 3, kNodeMatrix = 4, kElementCount = 5 };
  enum : UInt8 { kAbsent = 0xFF, kUnitBytes = 16 };
  UInt8 Offsets[kElementCount];

  static const MatrixPoolLayout& Get(unsigned flags) { return sTable[flags & kMatrixPool_ElementMask]; }
  // Size in units of the data of a record with these flags.
  static unsigned GetUnitCount(unsigned flags);
  // Size in units of one element (the node matrix's depends on the 3D bit).
  static unsigned GetElementUnits(Element element, unsigned flags);

  static const MatrixPoolLayout sTable[16];
};

class MatrixPoolHandle {
 public:
  constexpr MatrixPoolHandle() : mpRecord(nullptr) {}
  MatrixPoolHandle(const MatrixPoolHandle& o);
  MatrixPoolHandle(MatrixPoolHandle&& o) noexcept : mpRecord(o.mpRecord) { o.mpRecord = nullptr; }
  ~MatrixPoolHandle() { Release(); }
  MatrixPoolHandle& operator=(const MatrixPoolHandle& o) {
    Assign(o);
    return *this;
  }
  MatrixPoolHandle& operator=(MatrixPoolHandle&& o) noexcept;

  // Shares o's record (self-assignment is safe).
  void Assign(const MatrixPoolHandle& o);
  // Drops the reference; the handle becomes the null handle.
  void Release();

  bool IsNull() const { return mpRecord == nullptr; }
  bool operator==(const MatrixPoolHandle& o) const { return mpRecord == o.mpRecord; }
  bool operator!=(const MatrixPoolHandle& o) const { return mpRecord != o.mpRecord; }
  // Record flags (0 for the null handle) and the record's reference count.
  unsigned GetFlags() const;
  SInt32 GetRefCount() const;
  bool Has3D() const { return (GetFlags() & kMatrixPool_Has3D) != 0; }

  // A 3D record answers its x and y rows without the z column.
  Matrix2D GetMatrix2D() const;
  // A 2D record answers its matrix with the third row 0 0 1 0.
  AffineMatrix3D GetMatrix3D() const;
  // Identity when the record has none.
  Cxform GetCxform() const;
  Matrix2D GetTextureMatrix(unsigned index) const;
  // Zeros when the record has none.
  void GetUserData(float valuesOut[4]) const;

  // Setters answer false on the null handle, or when growing the record
  // fails (the record is then unchanged). SetMatrix2D on a 3D record
  // stores the matrix as 3x4 and keeps the record 3D.
  bool SetMatrix2D(const Matrix2D& m);
  bool SetMatrix3D(const AffineMatrix3D& m);
  // An identity transform adds no element to a record without one.
  bool SetCxform(const Cxform& cx);
  // index 0 or 1; an identity matrix adds no element.
  bool SetTextureMatrix(unsigned index, const Matrix2D& m);
  bool SetUserData(const float values[4]);

  static const MatrixPoolHandle Null;

 private:
  friend class MatrixPool;
  explicit MatrixPoolHandle(MatrixPoolRecord* record) : mpRecord(record) {}
  float* GetElement(MatrixPoolLayout::Element element) const;

  MatrixPoolRecord* mpRecord;
};

class MatrixPool {
 public:
  // Records come from heap; the pool allocates nothing until asked.
  explicit MatrixPool(Heap* heap) : mpHeap(heap) {}
  // Reports and frees records still alive; handles to them must not be
  // used afterwards.
  ~MatrixPool();

  // A record with m, the elements named by elementFlags (the colour
  // transform and texture matrices identity, user data zeros); the null
  // handle when the allocation fails. CreateHandle2D ignores the 3D bit;
  // CreateHandle3D always sets it.
  static MatrixPoolHandle CreateHandle2D(MatrixPool* pool, const Matrix2D& m, unsigned elementFlags = 0);
  static MatrixPoolHandle CreateHandle3D(MatrixPool* pool, const AffineMatrix3D& m,
                                         unsigned elementFlags = kMatrixPool_Has3D);

  Heap* GetHeap() const { return mpHeap; }
  UPInt GetLiveRecordCount() const { return mLiveCount; }
  // Whether the spare lists hold what their counts say, each block of its
  // list's size, uncounted. For tests.
  bool CheckSpares() const;

 private:
  friend class MatrixPoolHandle;
  MatrixPoolRecord* AllocRecord(unsigned flags);
  void FreeRecord(MatrixPoolRecord* record);
  // Re-lays the record out for newFlags (a superset of its flags).
  bool GrowRecord(MatrixPoolRecord* record, unsigned newFlags);

  MatrixPool(const MatrixPool&) = delete;
  MatrixPool& operator=(const MatrixPool&) = delete;

  Heap* mpHeap;
  MatrixPoolRecord* mpFirst = nullptr;
  UPInt mLiveCount = 0;
  // Freed record blocks kept for reuse, by their inline size in units
  // (linked through pNext): a frame's handles are made and dropped one
  // by one, so a few spares serve them all. At most kMaxSpares each.
  static constexpr UPInt kSpareClasses = 11, kMaxSpares = 64;
  MatrixPoolRecord* mSpare[kSpareClasses] = {};
  UPInt mSpareCount[kSpareClasses] = {};
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MATRIXPOOL_H
