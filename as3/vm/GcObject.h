// The base of every object of the virtual machine: an intrusive 22-bit
// reference count with the cycle collector's colour and list bits, the
// links of the collector's root and scan lists, and the owner word that
// names the collector and the object's generation. Objects die when
// their count reaches zero; the collector frees groups that keep each
// other alive through cycles. Main thread only.
//
// The count saturates: an object whose count reaches kImmortalCount is
// never released again and the collector never frees it.
//
// An object made without a collector (GcObject(nullptr)) dies at count
// zero and is never a candidate root. Its weak proxy lives in a map of
// collector-less objects and is cleared at its death like any other; a
// collector never traces such an object, so its references count as
// outside holders.
#ifndef AMBREL_AS3_VM_GCOBJECT_H
#define AMBREL_AS3_VM_GCOBJECT_H

#include "kernel/Heap.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

class CycleCollector;
class GcObject;
class GcObjectRoot;

// Called by ForEachChild for every counted child field.
typedef void (*GcChildVisitor)(CycleCollector* collector, GcObjectRoot** field);

// {count; target}: the shared record of weak holders. The collector's
// weak-proxy map holds one count, every weak holder one more; at zero
// the proxy is freed. The target becomes null when the object dies.
struct WeakProxy {
  SInt32 Count;
  GcObject* pTarget;

  void AddRef() { ++Count; }
  // Frees the proxy at zero.
  void Release();
};

class GcObjectRoot : public NewOverrideBase {
 public:
  // Header bits.
  enum : UInt32 {
    kCountMask = 0x003FFFFF,
    kFinalizePending = 1u << 22,
    kDeferredDelete = 1u << 23,
    kInScanList = 1u << 24,
    kHasFinalizer = 1u << 25,
    kHasWeakProxy = 1u << 26,
    kDestroyLast = 1u << 27,
    kColourShift = 28,
    kColourMask = 7u << 28,
    kBuffered = 1u << 31,
  };
  enum Colour : UInt32 { kBlack = 0, kGray = 1, kWhite = 2, kPurple = 3, kKept = 5 };
  // Counts stop here: an object whose count would pass it stays alive
  // for good instead of wrapping into a free.
  static constexpr UInt32 kImmortalCount = kCountMask;
  // Memory tag of weak proxies.
  static constexpr UInt32 kWeakProxyStatId = 328;

  explicit GcObjectRoot(CycleCollector* collector = nullptr)
      : mOwner(reinterpret_cast<UPInt>(collector)) {}
  virtual ~GcObjectRoot() {}

  // Calls visitor for every field holding a counted, non-null reference
  // to another collected object that the destructor releases.
  virtual void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) = 0;
  // Before destruction when kHasFinalizer is set; may be called twice.
  virtual void Finalize() {}

  // Count + 1, colour black, finalize pending cleared.
  // The header is read and written once: the counts of one object
  // follow each other closely on the call path.
  void AddRef() {
    UInt32 header = mHeader;
    if ((header & kCountMask) < kImmortalCount) ++header;
    mHeader = header & ~(kFinalizePending | kColourMask);
  }
  // Count - 1; at zero the object dies, else it may become a candidate
  // root of the collector. Nothing at count 0 or at the immortal count.
  void Release() {
    const UInt32 header = mHeader;
    const UInt32 count = header & kCountMask;
    if (count == 0 || count == kImmortalCount) return;
    // Still alive and already a candidate: it only turns purple.
    if (count > 1 && (header & (kInScanList | kBuffered))) {
      mHeader = ((header - 1) & ~kColourMask) | (UInt32(kPurple) << kColourShift);
      return;
    }
    mHeader = header - 1;
    ReleaseSlow();
  }
  UInt32 GetRefCount() const { return mHeader & kCountMask; }
  bool IsImmortal() const { return GetRefCount() == kImmortalCount; }

  CycleCollector* GetCollector() const { return reinterpret_cast<CycleCollector*>(mOwner & ~UPInt(3)); }
  // 0-2; 3 while the object waits in the finalization queue.
  UInt32 GetGeneration() const { return UInt32(mOwner & 3); }
  UInt32 GetHeader() const { return mHeader; }
  Colour GetColour() const { return Colour((mHeader & kColourMask) >> kColourShift); }
  bool IsBuffered() const { return (mHeader & kBuffered) != 0; }

  // Finalize runs before the object is destroyed.
  void SetHasFinalizer() { mHeader |= kHasFinalizer; }
  // Garbage destroyed in one pass with this object is destroyed first.
  void SetDestroyLast() { mHeader |= kDestroyLast; }

 protected:
  // Candidate-root bookkeeping or destruction after a decrement.
  void ReleaseSlow();

 private:
  friend class CycleCollector;
  // Tests reach the header and links to break them on purpose.
  friend struct GcTestAccess;

  void SetColour(Colour c) { mHeader = (mHeader & ~kColourMask) | (UInt32(c) << kColourShift); }
  void SetGeneration(UInt32 g) { mOwner = (mOwner & ~UPInt(3)) | g; }

  UPInt mOwner;  // collector address | generation
  GcObjectRoot* mpNext = nullptr;
  GcObjectRoot* mpPrev = nullptr;
  UInt32 mHeader = 1;
};

class GcObject : public GcObjectRoot {
 public:
  explicit GcObject(CycleCollector* collector) : GcObjectRoot(collector) {}
  // Clears the target of the object's weak proxy.
  ~GcObject() override;

  // The object's weak proxy with one count for the caller; null when it
  // cannot be allocated.
  WeakProxy* GetWeakProxy();
};

// A counted field: a word whose bit 0 is set holds no count.
inline bool IsUncounted(const void* p) { return (reinterpret_cast<UPInt>(p) & 1) != 0; }

// Releases a counted field's object: a tagged word only loses its tag.
template <typename T>
inline void ReleaseField(T** field) {
  UPInt word = reinterpret_cast<UPInt>(*field);
  if (word & 1) {
    *field = reinterpret_cast<T*>(word & ~UPInt(1));
    return;
  }
  if (*field) (*field)->Release();
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_GCOBJECT_H
