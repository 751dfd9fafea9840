/*
 * Hands out counted matrix records and recycles their blocks. The create functions get a record
 * from AllocRecord, which reuses a spare block or asks the heap, and then write the node matrix.
 * Handles find an element through the layout table, and setters call GrowRecord when the element
 * is lacking. The last Release sends the record to FreeRecord, which keeps the block as a spare or
 * frees it. Live records and spares hang on lists in the pool, so the pool must outlive its
 * handles.
 */
#include "render/MatrixPool.h"

#include "kernel/Heap.h"
#include "kernel/MessageLog.h"

#include <cstring>

namespace Ambrel {
namespace Render {

// The header stays where it was allocated; the data starts inline after it
// and moves to a block of its own when the layout grows.
struct alignas(16) MatrixPoolRecord {
  // A handle holds just the record pointer, so Release and the growing setters reach the pool
  // through this.
  MatrixPool* pPool;
  MatrixPoolRecord* pPrev;
  // Links the live list and, once the record is freed, the spare list of its size; pPrev has
  // meaning for live records only.
  MatrixPoolRecord* pNext;
  float* pData;
  // 0 marks a block on a spare list, which CheckSpares verifies.
  SInt32 RefCount;
  UInt8 Flags;
  bool DataInline;
  UInt8 InlineUnits;  // the room after the header, in units
};

namespace {

constexpr UInt8 A = MatrixPoolLayout::kAbsent;
constexpr UPInt kHeaderBytes = AlignUp(sizeof(MatrixPoolRecord), MatrixPoolLayout::kUnitBytes);
constexpr unsigned kFloatsPerUnit = MatrixPoolLayout::kUnitBytes / sizeof(float);

}  // namespace

// Columns: colour transform (2 units), texture matrix 0 (2), texture
// matrix 1 (2), user data (1), node matrix (2 or 3), packed in that order.
const MatrixPoolLayout MatrixPoolLayout::sTable[16] = {
    {{A, A, A, A, 0}}, {{0, A, A, A, 2}}, {{A, 0, A, A, 2}}, {{0, 2, A, A, 4}},
    {{A, A, 0, A, 2}}, {{0, A, 2, A, 4}}, {{A, 0, 2, A, 4}}, {{0, 2, 4, A, 6}},
    {{A, A, A, 0, 1}}, {{0, A, A, 2, 3}}, {{A, 0, A, 2, 3}}, {{0, 2, A, 4, 5}},
    {{A, A, 0, 2, 3}}, {{0, A, 2, 4, 5}}, {{A, 0, 2, 4, 5}}, {{0, 2, 4, 6, 7}},
};

unsigned MatrixPoolLayout::GetElementUnits(Element element, unsigned flags) {
  // In floats: 12 for a 3D node matrix, 8 for a 2D one.
  if (element == kNodeMatrix) return (flags & kMatrixPool_Has3D) ? 3 : 2;
  return element == kUserData ? 1 : 2;
}

unsigned MatrixPoolLayout::GetUnitCount(unsigned flags) {
  // The node matrix is last, so its end is the end of the data. Flags 0x13 pick row 3 of the
  // table: offset 4 plus 3 units gives 7 units, or 112 bytes. The largest record has 7 + 3 = 10
  // units, which the 11 spare classes (0 to 10) cover.
  return Get(flags).Offsets[kNodeMatrix] + GetElementUnits(kNodeMatrix, flags);
}

namespace {

// Element bit of each element; the node matrix is always present.
const unsigned kElementFlag[MatrixPoolLayout::kElementCount] = {
    kMatrixPool_HasCxform, kMatrixPool_HasTexture0, kMatrixPool_HasTexture1, kMatrixPool_HasUserData, 0};

float* ElementOf(float* data, unsigned flags, MatrixPoolLayout::Element element) {
  const UInt8 offset = MatrixPoolLayout::Get(flags).Offsets[element];
  // Offsets count units, the pointer counts floats. With flags 0x9 the user data has offset 2 and
  // so starts at data + 8.
  return offset == MatrixPoolLayout::kAbsent ? nullptr : data + offset * kFloatsPerUnit;
}

// Default contents: identity transforms, zero user data.
void InitElement(float* p, MatrixPoolLayout::Element element) {
  switch (element) {
    case MatrixPoolLayout::kCxform:
      std::memcpy(p, &Cxform::Identity.M, sizeof(Cxform::Identity.M));
      break;
    case MatrixPoolLayout::kTexture0:
    case MatrixPoolLayout::kTexture1:
      std::memcpy(p, &Matrix2D::Identity.M, sizeof(Matrix2D::Identity.M));
      break;
    case MatrixPoolLayout::kUserData:
      std::memset(p, 0, 4 * sizeof(float));
      break;
    // The node matrix gets no default; the create functions write it straight after AllocRecord.
    default:
      break;
  }
}

}  // namespace

// MatrixPool

MatrixPool::~MatrixPool() {
  if (mLiveCount) {
    LogError(MessageLog::GetGlobalLog(), "MatrixPool destroyed with %u live records\n", unsigned(mLiveCount));
    AMB_ASSERT(mLiveCount == 0);
  }
  while (mpFirst) FreeRecord(mpFirst);
  // Runs after the live records are gone, since FreeRecord may have put their blocks on these
  // lists.
  for (UPInt units = 0; units < kSpareClasses; ++units)
    while (MatrixPoolRecord* spare = mSpare[units]) {
      mSpare[units] = spare->pNext;
      Memory::Free(spare);
    }
}

bool MatrixPool::CheckSpares() const {
  for (UPInt units = 0; units < kSpareClasses; ++units) {
    UPInt n = 0;
    // The n >= kMaxSpares test also ends the walk on a list that loops back on itself.
    for (const MatrixPoolRecord* r = mSpare[units]; r; r = r->pNext, ++n)
      if (r->InlineUnits != units || r->RefCount != 0 || n >= kMaxSpares) return false;
    if (n != mSpareCount[units]) return false;
  }
  return true;
}

MatrixPoolRecord* MatrixPool::AllocRecord(unsigned flags) {
  flags &= kMatrixPool_AllFlags;
  const unsigned units = MatrixPoolLayout::GetUnitCount(flags);
  void* mem = nullptr;
  if (units < kSpareClasses && mSpare[units]) {
    mem = mSpare[units];
    // The link must be read here, before the header of the reused block is overwritten below.
    mSpare[units] = mSpare[units]->pNext;
    --mSpareCount[units];
  } else {
    mem = mpHeap->AllocAligned(kHeaderBytes + units * MatrixPoolLayout::kUnitBytes, MatrixPoolLayout::kUnitBytes);
  }
  // Nothing has been linked or counted yet when the heap fails, so there is nothing to undo.
  if (!mem) return nullptr;
  MatrixPoolRecord* record = static_cast<MatrixPoolRecord*>(mem);
  record->InlineUnits = UInt8(units);
  record->pPool = this;
  record->pPrev = nullptr;
  record->pNext = mpFirst;
  if (mpFirst) mpFirst->pPrev = record;
  mpFirst = record;
  record->pData = reinterpret_cast<float*>(static_cast<UInt8*>(mem) + kHeaderBytes);
  // This first reference passes to the handle the create function returns; its private constructor
  // does not count again.
  record->RefCount = 1;
  record->Flags = UInt8(flags);
  record->DataInline = true;
  // Stops short of the node matrix, whose contents the caller must supply.
  for (int e = 0; e < MatrixPoolLayout::kNodeMatrix; ++e)
    if (flags & kElementFlag[e])
      InitElement(ElementOf(record->pData, flags, MatrixPoolLayout::Element(e)), MatrixPoolLayout::Element(e));
  ++mLiveCount;
  return record;
}

void MatrixPool::FreeRecord(MatrixPoolRecord* record) {
  if (record->pPrev)
    record->pPrev->pNext = record->pNext;
  else
    mpFirst = record->pNext;
  if (record->pNext) record->pNext->pPrev = record->pPrev;
  // Only grown data has a block of its own; inline data goes with the header.
  if (!record->DataInline) Memory::Free(record->pData);
  --mLiveCount;
  // The class follows the room in the block, not the current layout: a record made with 2 units
  // and grown to 4 returns to list 2.
  const unsigned units = record->InlineUnits;
  if (units < kSpareClasses && mSpareCount[units] < kMaxSpares) {
    record->RefCount = 0;
    record->pNext = mSpare[units];
    mSpare[units] = record;
    ++mSpareCount[units];
    return;
  }
  Memory::Free(record);
}

bool MatrixPool::GrowRecord(MatrixPoolRecord* record, unsigned newFlags) {
  const unsigned oldFlags = record->Flags;
  // Flags are only added, never dropped, so the elements present now survive the move.
  newFlags = (newFlags | oldFlags) & kMatrixPool_AllFlags;
  if (newFlags == oldFlags) return true;
  const UPInt size = MatrixPoolLayout::GetUnitCount(newFlags) * MatrixPoolLayout::kUnitBytes;
  float* data = static_cast<float*>(mpHeap->AllocAligned(size, MatrixPoolLayout::kUnitBytes));
  // The record has not been changed yet, so a failed growth leaves it whole.
  if (!data) return false;
  for (int e = 0; e < MatrixPoolLayout::kNodeMatrix; ++e) {
    const MatrixPoolLayout::Element element = MatrixPoolLayout::Element(e);
    float* to = ElementOf(data, newFlags, element);
    if (!to) continue;
    if (oldFlags & kElementFlag[e])
      std::memcpy(to, ElementOf(record->pData, oldFlags, element),
                  MatrixPoolLayout::GetElementUnits(element, oldFlags) * MatrixPoolLayout::kUnitBytes);
    else
      InitElement(to, element);
  }
  const float* fromNode = ElementOf(record->pData, oldFlags, MatrixPoolLayout::kNodeMatrix);
  float* toNode = ElementOf(data, newFlags, MatrixPoolLayout::kNodeMatrix);
  // As newFlags contains oldFlags, a difference here means 2D becoming 3D, and the 8 stored floats
  // are widened to 12. The other way round cannot occur.
  if ((oldFlags ^ newFlags) & kMatrixPool_Has3D) {
    Matrix2D m;
    std::memcpy(&m.M, fromNode, sizeof(m.M));
    const AffineMatrix3D m3d(m);
    std::memcpy(toNode, &m3d.M, sizeof(m3d.M));
  } else {
    std::memcpy(toNode, fromNode,
                MatrixPoolLayout::GetElementUnits(MatrixPoolLayout::kNodeMatrix, oldFlags) *
                    MatrixPoolLayout::kUnitBytes);
  }
  if (!record->DataInline) Memory::Free(record->pData);
  // Element pointers taken earlier are stale from here on, which is why the setters call
  // GetElement after GrowRecord. Inline room left behind stays unused until the block is recycled.
  record->pData = data;
  record->DataInline = false;
  record->Flags = UInt8(newFlags);
  return true;
}

MatrixPoolHandle MatrixPool::CreateHandle2D(MatrixPool* pool, const Matrix2D& m, unsigned elementFlags) {
  // The mask strips the 3D bit, so the node matrix has the 2-unit size that the copy below fills.
  MatrixPoolRecord* record = pool->AllocRecord(elementFlags & kMatrixPool_ElementMask);
  if (!record) return MatrixPoolHandle();
  std::memcpy(ElementOf(record->pData, record->Flags, MatrixPoolLayout::kNodeMatrix), &m.M, sizeof(m.M));
  return MatrixPoolHandle(record);
}

MatrixPoolHandle MatrixPool::CreateHandle3D(MatrixPool* pool, const AffineMatrix3D& m, unsigned elementFlags) {
  MatrixPoolRecord* record = pool->AllocRecord(elementFlags | kMatrixPool_Has3D);
  if (!record) return MatrixPoolHandle();
  std::memcpy(ElementOf(record->pData, record->Flags, MatrixPoolLayout::kNodeMatrix), &m.M, sizeof(m.M));
  return MatrixPoolHandle(record);
}

// MatrixPoolHandle

// Constant-initialised by the constexpr constructor.
const MatrixPoolHandle MatrixPoolHandle::Null;

MatrixPoolHandle::MatrixPoolHandle(const MatrixPoolHandle& o) : mpRecord(o.mpRecord) {
  if (mpRecord) ++mpRecord->RefCount;
}

MatrixPoolHandle& MatrixPoolHandle::operator=(MatrixPoolHandle&& o) noexcept {
  // On self-move, Release would drop the reference and the handle would end up null.
  if (this != &o) {
    Release();
    mpRecord = o.mpRecord;
    o.mpRecord = nullptr;
  }
  return *this;
}

void MatrixPoolHandle::Assign(const MatrixPoolHandle& o) {
  // Count the new record first: o may be the last holder of ours.
  MatrixPoolRecord* record = o.mpRecord;
  if (record) ++record->RefCount;
  // For self-assignment the count goes up and back down, so the record is never freed in between.
  Release();
  mpRecord = record;
}

void MatrixPoolHandle::Release() {
  MatrixPoolRecord* record = mpRecord;
  // Cleared first, so a second Release, or the destructor after it, finds null and does nothing.
  mpRecord = nullptr;
  if (!record) return;
  AMB_ASSERT(record->RefCount > 0);
  if (--record->RefCount == 0) record->pPool->FreeRecord(record);
}

unsigned MatrixPoolHandle::GetFlags() const { return mpRecord ? mpRecord->Flags : 0; }

SInt32 MatrixPoolHandle::GetRefCount() const { return mpRecord ? mpRecord->RefCount : 0; }

float* MatrixPoolHandle::GetElement(MatrixPoolLayout::Element element) const {
  return mpRecord ? ElementOf(mpRecord->pData, mpRecord->Flags, element) : nullptr;
}

Matrix2D MatrixPoolHandle::GetMatrix2D() const {
  if (!mpRecord) return Matrix2D::Identity;
  if (Has3D()) return GetMatrix3D().To2D();
  Matrix2D m;
  std::memcpy(&m.M, GetElement(MatrixPoolLayout::kNodeMatrix), sizeof(m.M));
  return m;
}

AffineMatrix3D MatrixPoolHandle::GetMatrix3D() const {
  if (!mpRecord) return AffineMatrix3D::Identity;
  const float* p = GetElement(MatrixPoolLayout::kNodeMatrix);
  if (!Has3D()) {
    Matrix2D m;
    std::memcpy(&m.M, p, sizeof(m.M));
    return AffineMatrix3D(m);
  }
  AffineMatrix3D m;
  std::memcpy(&m.M, p, sizeof(m.M));
  return m;
}

Cxform MatrixPoolHandle::GetCxform() const {
  Cxform cx;
  if (const float* p = GetElement(MatrixPoolLayout::kCxform)) std::memcpy(&cx.M, p, sizeof(cx.M));
  return cx;
}

Matrix2D MatrixPoolHandle::GetTextureMatrix(unsigned index) const {
  Matrix2D m;
  if (index > 1) return m;
  const float* p = GetElement(index ? MatrixPoolLayout::kTexture1 : MatrixPoolLayout::kTexture0);
  if (p) std::memcpy(&m.M, p, sizeof(m.M));
  return m;
}

void MatrixPoolHandle::GetUserData(float valuesOut[4]) const {
  if (const float* p = GetElement(MatrixPoolLayout::kUserData))
    std::memcpy(valuesOut, p, 4 * sizeof(float));
  else
    std::memset(valuesOut, 0, 4 * sizeof(float));
}

bool MatrixPoolHandle::SetMatrix2D(const Matrix2D& m) {
  if (!mpRecord) return false;
  float* p = GetElement(MatrixPoolLayout::kNodeMatrix);
  // The record keeps its layout in both branches, so nothing is allocated and only a null handle
  // fails.
  if (Has3D()) {
    const AffineMatrix3D m3d(m);
    std::memcpy(p, &m3d.M, sizeof(m3d.M));
  } else {
    std::memcpy(p, &m.M, sizeof(m.M));
  }
  return true;
}

bool MatrixPoolHandle::SetMatrix3D(const AffineMatrix3D& m) {
  // Turns a 2D record 3D for good, for all handles that share it.
  if (!mpRecord || !mpRecord->pPool->GrowRecord(mpRecord, kMatrixPool_Has3D)) return false;
  std::memcpy(GetElement(MatrixPoolLayout::kNodeMatrix), &m.M, sizeof(m.M));
  return true;
}

bool MatrixPoolHandle::SetCxform(const Cxform& cx) {
  if (!mpRecord) return false;
  if (!(mpRecord->Flags & kMatrixPool_HasCxform)) {
    // Reading a missing element gives identity anyway, so the growth is saved. Once the element
    // exists, an identity is stored like any other value and the element stays.
    if (cx.IsIdentity()) return true;
    if (!mpRecord->pPool->GrowRecord(mpRecord, kMatrixPool_HasCxform)) return false;
  }
  std::memcpy(GetElement(MatrixPoolLayout::kCxform), &cx.M, sizeof(cx.M));
  return true;
}

bool MatrixPoolHandle::SetTextureMatrix(unsigned index, const Matrix2D& m) {
  if (!mpRecord || index > 1) return false;
  const unsigned flag = index ? kMatrixPool_HasTexture1 : kMatrixPool_HasTexture0;
  if (!(mpRecord->Flags & flag)) {
    if (m.IsIdentity()) return true;
    if (!mpRecord->pPool->GrowRecord(mpRecord, flag)) return false;
  }
  std::memcpy(GetElement(index ? MatrixPoolLayout::kTexture1 : MatrixPoolLayout::kTexture0), &m.M, sizeof(m.M));
  return true;
}

bool MatrixPoolHandle::SetUserData(const float values[4]) {
  // Unlike the transforms, zeros are not skipped: the call adds the element and its flag whatever
  // the values.
  if (!mpRecord || !mpRecord->pPool->GrowRecord(mpRecord, kMatrixPool_HasUserData)) return false;
  std::memcpy(GetElement(MatrixPoolLayout::kUserData), values, 4 * sizeof(float));
  return true;
}

}  // namespace Render
}  // namespace Ambrel
