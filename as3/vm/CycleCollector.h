// The per-movie cycle collector: a synchronous trial-deletion collector
// over three generations of candidate roots, with a finalization queue,
// weak proxies and a chain of native releases deferred until a
// collection ends. A collection allocates nothing: the root lists and
// the scan list (which doubles as the work queue) are links inside the
// objects. Main thread only.
#ifndef AMBREL_AS3_VM_CYCLECOLLECTOR_H
#define AMBREL_AS3_VM_CYCLECOLLECTOR_H

#include "as3/vm/GcObject.h"
#include "kernel/HashSet.h"
#include "kernel/RefCount.h"

namespace Ambrel {

class MessageLog;

namespace AS3 {

// Told the outcome of a collection run.
class CollectionListener : public RefCounted {
 public:
  virtual void OnRootsExamined(UInt32 roots) = 0;
  // Objects freed, capped at the roots examined.
  virtual void OnObjectsFreed(UInt32 freed) = 0;
};

// Holds a native object (and optionally a collected one) whose release
// must wait until the running collection is over.
class DeferredReleaseHolder : public RefCounted {
 public:
  // Takes over one count of native (plain count) and of object (a word
  // with bit 0 set holds no count); either may be null.
  DeferredReleaseHolder(LocalRefCountBase* native, GcObjectRoot* object)
      : mpNative(native), mpObject(object) {}
  // Releases the next holder, then the collected object, then the native.
  ~DeferredReleaseHolder() override;

 private:
  friend class CycleCollector;

  LocalRefCountBase* mpNative;
  GcObjectRoot* mpObject;
  Ptr<DeferredReleaseHolder> mpNext;
};

// Invariants (CheckInvariants tests them):
// - Root list g holds buffered objects of generation g (3 while in the
//   finalization queue), doubly linked with a null prev at the head and a
//   null next at the tail; its count is their number.
// - No release is deleting objects (mDestroying clear) and none waits in
//   mpDying once the outermost release has returned.
// Between collections, besides:
// - The finalization queue and the scan list are empty, the cursor is the
//   sentinel, whose header is 1; no marking or force-full flag and no
//   deferred release is left.
// - A buffered object is purple (or black after an AddRef), has a count
//   above 0 and no scan-list, deferred-delete or finalize-pending bit; the
//   children its ForEachChild reports are alive, with no such bits either.
// - Each weak-proxy map entry names a live object of this collector with
//   kHasWeakProxy, through a proxy whose target is that object and that
//   holds the map's count; a buffered object with kHasWeakProxy is in it.
class CycleCollector : public RefCounted {
 public:
  // Collector flags.
  enum : UInt8 {
    kFlagCollecting = 0x04,
    kFlagMarking = 0x08,     // no object becomes a candidate root
    kFlagDeferredRan = 0x10, // the last run released the deferred chain
    kFlagForceFull = 0x20,
  };
  // Flags of Collect.
  enum : UInt32 {
    kCollectCounted = 0x01,   // 1 or 2: all generations, counted
    kCollectCountedAlt = 0x02,
    kCollectGen0 = 0x08,
    kCollectGen1 = 0x10,      // generations 0-1
    kCollectGen2 = 0x20,      // all generations
  };
  static constexpr UInt32 kFinalizeList = 3;

  struct Statistics {
    Ptr<CollectionListener> pListener;
    UInt32 RootsExamined = 0;
    UInt32 FreedCapped = 0;  // objects freed, at most RootsExamined
    UInt32 Scanned = 0;
    UInt32 Freed = 0;
    UInt32 Generations = 0;  // max generation + 1
  };

  CycleCollector();
  // A last full collection, then the weak-proxy map is emptied.
  ~CycleCollector() override;

  // -1 keeps a default (interval 0, threshold 1000, periods 5, 5, 10);
  // the threshold also becomes the limit. Periods below 1 keep theirs.
  void Configure(SInt32 interval, SInt32 threshold, SInt32 agePeriod, SInt32 gen1Period,
                 SInt32 fullPeriod);

  // One collection of the generations chosen by flags and the schedule;
  // nothing while suspended.
  void Collect(CollectionListener* listener, UInt32 flags);
  // The scheduled check of one caller: collects when the candidates pass
  // the adaptive limit or the interval has run out.
  void AutoCollect(UInt32* checkCounter, UInt32* epoch, CollectionListener* listener);
  // One run over generations 0..maxGeneration; false (stats zeroed) when
  // a run is already in progress.
  bool CollectCycles(UInt32 maxGeneration, bool age, Statistics* stats);

  // Takes the object out of its root list and links it into the scan
  // list after the cursor unless it is there already.
  void AddToScanList(GcObjectRoot* obj);
  // Pushes holder (the caller keeps its own count) on the deferred chain.
  void DeferRelease(DeferredReleaseHolder* holder);
  // Releases the deferred chain, head first, without recursion.
  void RunDeferredReleases();

  // Visitors.
  static void MarkGrayChild(CycleCollector* collector, GcObjectRoot** field);
  static void ScanBlackChild(CycleCollector* collector, GcObjectRoot** field);
  static void KeepAliveChild(CycleCollector* collector, GcObjectRoot** field);
  static void MarkUncountedChild(CycleCollector* collector, GcObjectRoot** field);
  static void ReleaseChildDeferred(CycleCollector* collector, GcObjectRoot** field);

  // State read and set by the script root and by tests.
  UInt8 GetFlags() const { return mFlags; }
  bool IsCollecting() const { return (mFlags & kFlagCollecting) != 0; }
  UInt32 GetRootCount(UInt32 list) const { return mRoots[list].Count; }
  UInt32 GetCandidateCount() const { return mRoots[0].Count + mRoots[1].Count + mRoots[2].Count; }
  UInt32 GetLimit() const { return mLimit; }
  void SetLimit(UInt32 limit) { mLimit = limit; }
  UInt32 GetThreshold() const { return mThreshold; }
  UInt32 GetInterval() const { return mInterval; }
  UInt32 GetPeakRoots() const { return mPeakRoots; }
  void SetPeakRoots(UInt32 peak) { mPeakRoots = peak; }
  UInt32 GetCollectionCount() const { return mCollections; }
  UInt32 GetChecks() const { return mChecks; }
  UInt32 GetEpoch() const { return mEpoch; }
  UInt32 GetRequestedFlags() const { return mRequestedFlags; }
  void SetRequestedFlags(UInt32 flags) { mRequestedFlags = flags; }
  UInt8 GetSuspendCount() const { return mSuspendCount; }
  void Suspend(bool suspend) { suspend ? ++mSuspendCount : --mSuspendCount; }
  UPInt GetWeakProxyCount() const { return mWeakProxies.GetSize(); }

  // Test support: whether the invariants above hold; each broken one is
  // logged to log (may be null). Allocates nothing. Called during a
  // collection (from a Finalize or a destructor) it checks the root lists
  // and the dying queue only.
  bool CheckInvariants(MessageLog* log) const;

  // Clears obj's weak proxy (target null, the map's count released) and
  // its kHasWeakProxy bit; used when obj dies.
  static void DetachWeakProxy(GcObjectRoot* obj);
  // Finds or makes obj's weak proxy; null when out of memory.
  static WeakProxy* FindOrMakeWeakProxy(GcObject* obj);

 private:
  friend class GcObjectRoot;
  // Tests reach the lists to break them on purpose.
  friend struct GcTestAccess;

  struct RootList {
    GcObjectRoot* pHead = nullptr;
    UInt32 Count = 0;
  };
  class Sentinel : public GcObjectRoot {
   public:
    explicit Sentinel(CycleCollector* c) : GcObjectRoot(c) {}
    void ForEachChild(CycleCollector*, GcChildVisitor) override {}
  };
  typedef Hash<GcObjectRoot*, WeakProxy*, FixedSizeHash<GcObjectRoot*>, DefaultEqual<GcObjectRoot*>,
               ArrayHeapLocal>
      WeakProxyMap;

  CycleCollector(const CycleCollector&) = delete;
  CycleCollector& operator=(const CycleCollector&) = delete;

  void LinkRoot(GcObjectRoot* obj, UInt32 list);
  void UnlinkRoot(GcObjectRoot* obj);
  void BufferAsCandidate(GcObjectRoot* obj);
  void LinkAfterCursor(GcObjectRoot* obj);
  static void UnlinkScan(GcObjectRoot* obj);
  void ChooseGenerations(UInt32* maxGeneration, bool* age) const;
  void DestroyGarbage(GcObjectRoot* obj);
  static WeakProxyMap* MapOf(const GcObjectRoot* obj);
  // The visitor of CheckInvariants: counts children that are dead or
  // marked as in a collection into mCheckFaults.
  static void CheckChild(CycleCollector* collector, GcObjectRoot** field);

  RootList mRoots[4];
  Sentinel mSentinel;
  GcObjectRoot* mpCursor;
  WeakProxyMap mWeakProxies;
  UInt32 mMaxGeneration = 2;
  UInt8 mFlags = 0;
  // Objects whose count reached 0 inside a destructor: the outermost
  // release deletes them one by one (linked through mpNext), so that a long
  // chain of objects dies without one native frame per link.
  bool mDestroying = false;
  GcObjectRoot* mpDying = nullptr;
  Ptr<DeferredReleaseHolder> mpDeferred;
  UInt32 mChecksSinceCollect = 0;
  UInt32 mLimit = 1000;
  UInt32 mPeakRoots = 0;
  UInt32 mChecks = 0;
  UInt32 mEpoch = 0;
  UInt32 mThreshold = 1000;
  UInt32 mInterval = 0;
  UInt32 mCollections = 0;
  UInt32 mAgePeriod = 5;
  UInt32 mGen1Period = 5;
  UInt32 mFullPeriod = 10;
  UInt32 mRequestedFlags = 0;
  UInt8 mSuspendCount = 0;
  // Written by CheckChild while CheckInvariants runs.
  mutable UInt32 mCheckFaults = 0;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_CYCLECOLLECTOR_H
