/*
 * Frees unreachable object cycles by trial deletion. CollectCycles empties the root lists into one
 * circular scan list, subtracts the counts that traced objects hold on one another, restores them
 * from whatever still has a count, and destroys the rest, repeating while finalizers or
 * destructors leave new candidates in the chosen generations. Root lists and the scan list share
 * the mpNext and mpPrev links of an object, so it must leave one before it enters the other, and
 * the header bits kBuffered and kInScanList say which one it is in. AutoCollect and Collect decide
 * when to run and how many generations to cover.
 */
#include "as3/vm/CycleCollector.h"

#include "kernel/MessageLog.h"

namespace Ambrel {
namespace AS3 {

namespace {

typedef GcObjectRoot R;

// Weak proxies of objects made without a collector. Its table is freed
// whenever it empties, so it holds no memory between uses.
Hash<GcObjectRoot*, WeakProxy*, FixedSizeHash<GcObjectRoot*>, DefaultEqual<GcObjectRoot*>, ArrayHeapLocal>&
NoCollectorProxies() {
  static Hash<GcObjectRoot*, WeakProxy*, FixedSizeHash<GcObjectRoot*>, DefaultEqual<GcObjectRoot*>,
              ArrayHeapLocal>
      sMap;
  return sMap;
}

// The object of a counted field, or null for a tagged (uncounted) word
// or a child of another collector, which this collector leaves alone.
inline GcObjectRoot* TracedChild(CycleCollector* collector, GcObjectRoot** field) {
  // A field is a pointer whose bit 0 may be set as a tag, so the null and tag tests must come
  // before the dereference that reads the collector.
  GcObjectRoot* child = *field;
  if (!child || IsUncounted(child) || child->GetCollector() != collector) return nullptr;
  return child;
}

}  // namespace

// DeferredReleaseHolder

DeferredReleaseHolder::~DeferredReleaseHolder() {
  // When RunDeferredReleases walks the chain it has already moved mpNext out, so this finds null.
  // Otherwise a long chain would be destroyed by nested destructor calls.
  mpNext.Clear();
  ReleaseField(&mpObject);
  if (mpNative) mpNative->ReleaseLocal();
}

// CycleCollector - construction

CycleCollector::CycleCollector() : mSentinel(this), mpCursor(&mSentinel) {
  // An empty scan list is the sentinel linked to itself, so linking and unlinking need no null
  // checks.
  mSentinel.mpNext = mSentinel.mpPrev = &mSentinel;
}

CycleCollector::~CycleCollector() {
  // The flag makes the run cover all generations and promote nothing, whatever arguments are
  // passed.
  mFlags |= kFlagForceFull;
  CollectCycles(2, false, nullptr);
  mpDeferred.Clear();
  // Every release drains the objects it queued before it returns.
  AMB_ASSERT(!mDestroying && !mpDying);
  // Objects still alive outlive their collector only through a leak; their
  // weak holders at least see them gone.
  for (auto it = mWeakProxies.begin(); it != mWeakProxies.end(); ++it) {
    WeakProxy* proxy = it->Second;
    // The object outlives this map, so its bit must go: a later DetachWeakProxy would otherwise
    // look for an entry.
    it->First->mHeader &= ~R::kHasWeakProxy;
    proxy->pTarget = nullptr;
    proxy->Release();
  }
  mWeakProxies.Clear();
}

void CycleCollector::Configure(SInt32 interval, SInt32 threshold, SInt32 agePeriod, SInt32 gen1Period,
                               SInt32 fullPeriod) {
  // An interval of 0 switches off the interval trigger in AutoCollect. A threshold of 0 is
  // accepted as well and switches off the limit trigger.
  mInterval = interval >= 0 ? UInt32(interval) : 0;
  mThreshold = threshold >= 0 ? UInt32(threshold) : 1000;
  mLimit = mThreshold;
  // A zero period would divide by zero: those keep the default too.
  mAgePeriod = agePeriod > 0 ? UInt32(agePeriod) : 5;
  mGen1Period = gen1Period > 0 ? UInt32(gen1Period) : 5;
  mFullPeriod = fullPeriod > 0 ? UInt32(fullPeriod) : 10;
}

// CycleCollector - lists

void CycleCollector::LinkRoot(GcObjectRoot* obj, UInt32 list) {
  // UnlinkRoot finds the list again from the object's generation, so list must equal
  // GetGeneration() for as long as the object stays linked.
  RootList& l = mRoots[list];
  obj->mpNext = l.pHead;
  obj->mpPrev = nullptr;
  if (l.pHead) l.pHead->mpPrev = obj;
  l.pHead = obj;
  l.Count++;
  obj->mHeader |= R::kBuffered;
}

void CycleCollector::UnlinkRoot(GcObjectRoot* obj) {
  // The generation selects the head and count to correct. Changing it while the object is buffered
  // would damage another list, so callers unlink first and call SetGeneration afterwards.
  RootList& l = mRoots[obj->GetGeneration()];
  if (obj->mpPrev)
    obj->mpPrev->mpNext = obj->mpNext;
  else
    l.pHead = obj->mpNext;
  if (obj->mpNext) obj->mpNext->mpPrev = obj->mpPrev;
  obj->mpNext = obj->mpPrev = nullptr;
  l.Count--;
  obj->mHeader &= ~R::kBuffered;
}

void CycleCollector::BufferAsCandidate(GcObjectRoot* obj) {
  LinkRoot(obj, obj->GetGeneration());
  // Purple marks a real candidate: the mark phase drops a buffered object of another colour
  // without tracing it.
  obj->SetColour(R::kPurple);
}

// The cursor itself stays put. Two calls in a row therefore leave the later object first, unless
// the caller advances the cursor as AddToScanList does.
void CycleCollector::LinkAfterCursor(GcObjectRoot* obj) {
  obj->mpPrev = mpCursor;
  obj->mpNext = mpCursor->mpNext;
  mpCursor->mpNext->mpPrev = obj;
  mpCursor->mpNext = obj;
}

// Leaves kInScanList and the cursor alone. A caller that removes the object for good clears the
// bit, and must move the cursor if it rests on the object.
void CycleCollector::UnlinkScan(GcObjectRoot* obj) {
  obj->mpPrev->mpNext = obj->mpNext;
  obj->mpNext->mpPrev = obj->mpPrev;
  obj->mpNext = obj->mpPrev = nullptr;
}

void CycleCollector::AddToScanList(GcObjectRoot* obj) {
  const UInt32 h = obj->mHeader;
  if (h & R::kInScanList) return;
  // The root links have to be undone first, because LinkAfterCursor overwrites the same two
  // fields.
  if (h & R::kBuffered) UnlinkRoot(obj);
  LinkAfterCursor(obj);
  // Moving the cursor to the new object turns insertion into appending, so the mark walk meets
  // children in the order they were reported.
  mpCursor = obj;
  obj->mHeader |= R::kInScanList;
}

// CycleCollector - visitors

void CycleCollector::MarkGrayChild(CycleCollector* collector, GcObjectRoot** field) {
  GcObjectRoot* child = TracedChild(collector, field);
  if (!child) return;
  // Immortal counts stay put; a count already at 0 (a child reported
  // twice) must not borrow from the flag bits.
  const UInt32 count = child->GetRefCount();
  if (count != 0 && count != R::kImmortalCount) child->mHeader--;
  collector->AddToScanList(child);
}

void CycleCollector::ScanBlackChild(CycleCollector* collector, GcObjectRoot** field) {
  GcObjectRoot* child = TracedChild(collector, field);
  if (!child) return;
  // Gives back what MarkGrayChild took for this field. It happens before the colour test because a
  // child reached through several fields needs one count back for each.
  if (child->GetRefCount() != R::kImmortalCount) child->mHeader++;
  if (child->GetColour() == R::kBlack) return;
  child->SetColour(R::kBlack);
  // The scan may already have passed this child and coloured it white. Relinking it behind the
  // cursor, which is the object being scanned, makes the walk visit it next and restore its own
  // children.
  if (child->mHeader & R::kInScanList) {
    UnlinkScan(child);
    collector->LinkAfterCursor(child);
  }
}

// Works like ScanBlackChild for the finalizer walk, but colours the child kKept, which tells that
// walk to trace it in turn. A black child has had its own fields restored or is about to, so it
// gains just the count.
void CycleCollector::KeepAliveChild(CycleCollector* collector, GcObjectRoot** field) {
  GcObjectRoot* child = TracedChild(collector, field);
  if (!child) return;
  if (child->GetRefCount() != R::kImmortalCount) child->mHeader++;
  const R::Colour c = child->GetColour();
  if (c == R::kBlack || c == R::kKept) return;
  child->SetColour(R::kKept);
  if (child->mHeader & R::kInScanList) {
    UnlinkScan(child);
    collector->LinkAfterCursor(child);
  }
}

// Tags a field of a garbage object as holding no count. MarkGrayChild already took that count and
// nothing gave it back, so a release from the destructor would subtract it twice. The child must
// still be alive, since TracedChild reads it.
void CycleCollector::MarkUncountedChild(CycleCollector* collector, GcObjectRoot** field) {
  // Children of other collectors were not accounted for: their fields
  // keep the count, which the destructor releases.
  if (!TracedChild(collector, field)) return;
  *field = reinterpret_cast<GcObjectRoot*>(reinterpret_cast<UPInt>(*field) | 1);
}

// Drops the count of one field. A child that loses its last count during a sweep is queued in the
// scan list and dies in the final loop of CollectCycles, not inside the current destructor.
void CycleCollector::ReleaseChildDeferred(CycleCollector* collector, GcObjectRoot** field) {
  GcObjectRoot* child = *field;
  if (!child || IsUncounted(child)) return;
  if (child->GetCollector() != collector) {
    child->Release();
    return;
  }
  const UInt32 count = child->GetRefCount();
  // A count of 0 was already used up by the trial decrement, and lowering it further would disturb
  // the flag bits above it.
  if (count == 0 || count == R::kImmortalCount) return;
  child->mHeader--;
  // Without a sweep under way (the sentinel out of the scan list) nothing
  // would destroy a child queued there: it dies as on a plain release.
  if (count != 1 || !(collector->mSentinel.mHeader & R::kInScanList)) {
    child->ReleaseSlow();
    return;
  }
  // The links belong to a root list only while kInScanList is clear. A child already in the scan
  // list keeps its place and just gains the deferred-delete bit.
  if ((child->mHeader & (R::kBuffered | R::kInScanList)) == R::kBuffered) collector->UnlinkRoot(child);
  child->mHeader |= R::kDeferredDelete;
  collector->AddToScanList(child);
}

// CycleCollector - weak proxies

CycleCollector::WeakProxyMap* CycleCollector::MapOf(const GcObjectRoot* obj) {
  CycleCollector* c = obj->GetCollector();
  return c ? &c->mWeakProxies : &NoCollectorProxies();
}

void CycleCollector::DetachWeakProxy(GcObjectRoot* obj) {
  obj->mHeader &= ~R::kHasWeakProxy;
  WeakProxyMap* map = MapOf(obj);
  WeakProxy** slot = map->Get(obj);
  if (!slot) return;
  // The slot points into the table, so the proxy is read out before Remove invalidates it.
  WeakProxy* proxy = *slot;
  map->Remove(obj);
  if (!obj->GetCollector() && map->IsEmpty()) map->Clear();
  // Holders that keep the proxy alive beyond the map's count must read null from now on.
  proxy->pTarget = nullptr;
  proxy->Release();
}

WeakProxy* CycleCollector::FindOrMakeWeakProxy(GcObject* obj) {
  WeakProxyMap* map = MapOf(obj);
  // The bit spares objects without a proxy the lookup.
  if (obj->mHeader & R::kHasWeakProxy) {
    if (WeakProxy** slot = map->Get(obj)) return *slot;
  }
  AllocInfo info = {R::kWeakProxyStatId};
  WeakProxy* proxy = static_cast<WeakProxy*>(Memory::AllocInHeapOf(obj, sizeof(WeakProxy), &info));
  if (!proxy) return nullptr;
  // No constructor runs on this memory, so the fields are set by hand. The single count belongs to
  // the map; the caller gets a pointer without a count of its own.
  proxy->Count = 1;
  proxy->pTarget = obj;
  if (!map->Add(obj, proxy)) {
    Memory::Free(proxy);
    return nullptr;
  }
  // Set last, so a failed allocation or insertion leaves no bit without an entry.
  obj->mHeader |= R::kHasWeakProxy;
  return proxy;
}

// CycleCollector - deferred releases

void CycleCollector::DeferRelease(DeferredReleaseHolder* holder) {
  // Holders are pushed at the front: deferring 1, 2, 3 releases them as 3, 2, 1.
  holder->mpNext = mpDeferred;
  mpDeferred = holder;
}

void CycleCollector::RunDeferredReleases() {
  if (!mpDeferred) return;
  // The chain is moved into a local first, so a holder deferred by one of these releases starts a
  // new chain and does not alter the one being walked.
  Ptr<DeferredReleaseHolder> current = static_cast<Ptr<DeferredReleaseHolder>&&>(mpDeferred);
  mFlags |= kFlagDeferredRan;
  while (current->mpNext) {
    // The link is moved out before current is overwritten, so the holder dropped by the next line
    // has nothing left to release recursively.
    Ptr<DeferredReleaseHolder> next = static_cast<Ptr<DeferredReleaseHolder>&&>(current->mpNext);
    current = static_cast<Ptr<DeferredReleaseHolder>&&>(next);
  }
  current.Clear();
}

// CycleCollector - scheduling

void CycleCollector::ChooseGenerations(UInt32* maxGeneration, bool* age) const {
  const UInt32 n = mCollections;
  // Zero is a multiple of every period, so without this case the very first collection would be a
  // full, ageing one. With the default periods 5, 5 and 10, run 7 covers generation 0, run 5
  // covers 0 and 1, and run 10 covers all; 5 and 10 also age.
  if (n == 0) {
    *maxGeneration = 0;
    *age = false;
    return;
  }
  *maxGeneration = n % mFullPeriod == 0 ? 2 : n % mGen1Period == 0 ? 1 : 0;
  *age = n % mAgePeriod == 0;
}

void CycleCollector::Collect(CollectionListener* listener, UInt32 flags) {
  if (mSuspendCount != 0) return;
  UInt32 maxGeneration;
  bool age;
  ChooseGenerations(&maxGeneration, &age);
  const bool counted = (flags & (kCollectCounted | kCollectCountedAlt)) != 0;
  if (counted) {
    mFlags |= kFlagForceFull;
    maxGeneration = 2;
  } else {
    // Collections requested here do not promote survivors: this clears age, and on the counted
    // path the force-full flag does so in CollectCycles.
    age = false;
    if (flags & kCollectGen2)
      maxGeneration = 2;
    else if (flags & kCollectGen1)
      maxGeneration = 1;
    else if (flags & kCollectGen0)
      maxGeneration = 0;
  }
  // Counted beforehand because the run empties these lists.
  UInt32 roots = 0;
  for (UInt32 g = 0; g <= maxGeneration; ++g) roots += mRoots[g].Count;
  {
    Statistics stats;
    stats.pListener = listener;
    CollectCycles(maxGeneration, age, &stats);
  }
  // Only counted requests advance the schedule that ChooseGenerations reads.
  if (counted) mCollections++;
  mChecksSinceCollect = 0;
  if (roots > mPeakRoots) mPeakRoots = roots;
  // Native releases may have left new candidates, so a follow-up is recorded. The low four bits
  // are replaced by kCollectGen0 and higher ones stay: 0x21 becomes 0x28.
  if (mFlags & kFlagDeferredRan) mRequestedFlags = (flags & ~0xFu) | kCollectGen0;
}

void CycleCollector::AutoCollect(UInt32* checkCounter, UInt32* epoch, CollectionListener* listener) {
  // A collection has happened since this caller last looked, so its counter restarts with the new
  // epoch.
  if (*epoch != mEpoch) {
    *epoch = mEpoch;
    *checkCounter = 1;
    return;
  }
  // Keeps several callers from inflating the check count. If two callers take turns from 0, the
  // first performs the check and raises the shared count to 1; the second merely catches up to 1,
  // and the first performs the next check.
  if (*checkCounter < mChecksSinceCollect) {
    ++*checkCounter;
    return;
  }
  UInt32 maxGeneration;
  bool age;
  ChooseGenerations(&maxGeneration, &age);
  UInt32 roots = 0;
  for (UInt32 g = 0; g <= maxGeneration; ++g) roots += mRoots[g].Count;
  mChecks++;
  mChecksSinceCollect++;
  if (roots > mPeakRoots) mPeakRoots = roots;
  const bool overLimit = mThreshold != 0 && mLimit < roots;
  // The interval alone is not enough: the candidates must also outnumber the threshold.
  const bool intervalDue = mInterval != 0 && mChecksSinceCollect >= mInterval && mThreshold < roots;
  if (mSuspendCount == 0 && (overLimit || intervalDue)) {
    UInt32 freed;
    {
      Statistics stats;
      stats.pListener = listener;
      CollectCycles(maxGeneration, age, &stats);
      freed = stats.FreedCapped;
    }
    mCollections++;
    UInt32 base;
    // A productive run resets the limit and forgets earlier peaks. With threshold 1000, 5000 roots
    // and 4500 freed, 500 remain and the limit is 1000 again.
    if (freed > mThreshold) {
      base = mThreshold;
      mLimit = mThreshold;
      mPeakRoots = roots;
    } else {
      base = mLimit;
    }
    // Survivors push the limit up so that they do not trigger a run at every check: limit 1000,
    // 1500 roots and 200 freed give 1300. A limit far above the peak decays: limit 4000, peak 1500
    // and 1400 remaining give 70 percent of 4000, which is 2800.
    const UInt32 remaining = freed >= roots ? 0 : roots - freed;
    const UInt32 l = remaining > base ? remaining : base;
    const UInt32 l70 = UInt32(double(l) * 0.7);
    mLimit = mPeakRoots < l70 ? l70 : l;
    // mChecks was raised above, so this value differs from the previous epoch and other callers
    // notice the run.
    mEpoch = mChecks;
    mChecksSinceCollect = 0;
  }
  *checkCounter = mChecksSinceCollect;
  *epoch = mEpoch;
}

// CycleCollector - invariants

void CycleCollector::CheckChild(CycleCollector* collector, GcObjectRoot** field) {
  const GcObjectRoot* child = TracedChild(collector, field);
  if (!child) return;
  if (child->GetRefCount() == 0 || (child->mHeader & (R::kInScanList | R::kDeferredDelete | R::kFinalizePending)))
    ++collector->mCheckFaults;
}

bool CycleCollector::CheckInvariants(MessageLog* log) const {
  CheckReport report(log);
  const bool collecting = (mFlags & kFlagCollecting) != 0;
  const void* self = this;
  if (mpDying && !mDestroying) report.Fail("CycleCollector %p: objects wait to die with no release deleting them", self);
  else if (mDestroying) report.Fail("CycleCollector %p: a release is still deleting objects", self);

  for (UInt32 list = 0; list <= kFinalizeList; ++list) {
    const RootList& l = mRoots[list];
    UInt32 count = 0;
    bool linked = true;
    const GcObjectRoot* prev = nullptr;
    for (const GcObjectRoot* x = l.pHead; x; prev = x, x = x->mpNext) {
      // Each object names the one before it: a walk that met an object
      // twice would fail here first, so it ends.
      if (x->mpPrev != prev) {
        report.Fail("CycleCollector %p: root list %u: object %p names %p before it, not %p", self, unsigned(list),
                    static_cast<const void*>(x), static_cast<const void*>(x->mpPrev), static_cast<const void*>(prev));
        linked = false;
        break;
      }
      ++count;
      const UInt32 h = x->mHeader;
      if (x->GetCollector() != this || x->GetGeneration() != list || !(h & R::kBuffered))
        report.Fail("CycleCollector %p: root list %u holds object %p of generation %u%s", self, unsigned(list),
                    static_cast<const void*>(x), unsigned(x->GetGeneration()),
                    (h & R::kBuffered) ? "" : " without its buffered bit");
      // During a run colours, counts and bits are in transition, so only the list structure can be
      // tested.
      if (collecting) continue;
      const R::Colour colour = x->GetColour();
      if (colour != R::kPurple && colour != R::kBlack)
        report.Fail("CycleCollector %p: candidate %p has colour %u", self, static_cast<const void*>(x), unsigned(colour));
      if (x->GetRefCount() == 0 || (h & (R::kInScanList | R::kDeferredDelete | R::kFinalizePending)))
        report.Fail("CycleCollector %p: candidate %p has count %u and header %08x between collections", self,
                    static_cast<const void*>(x), unsigned(x->GetRefCount()), unsigned(h));
      if ((h & R::kHasWeakProxy) && !mWeakProxies.Get(const_cast<GcObjectRoot*>(x)))
        report.Fail("CycleCollector %p: candidate %p has a weak proxy that the map lacks", self,
                    static_cast<const void*>(x));
      // The visitor returns nothing, so it reports through this member, which is reset for each
      // candidate.
      mCheckFaults = 0;
      const_cast<GcObjectRoot*>(x)->ForEachChild(const_cast<CycleCollector*>(this), CheckChild);
      if (mCheckFaults)
        report.Fail("CycleCollector %p: candidate %p reports %u dead or collected children", self,
                    static_cast<const void*>(x), unsigned(mCheckFaults));
    }
    if (linked && count != l.Count)
      report.Fail("CycleCollector %p: root list %u holds %u objects, its count says %u", self, unsigned(list),
                  unsigned(count), unsigned(l.Count));
  }
  if (collecting) return report.IsOk();

  if (mRoots[kFinalizeList].pHead) report.Fail("CycleCollector %p: objects wait for finalization", self);
  if (mSentinel.mpNext != &mSentinel || mSentinel.mpPrev != &mSentinel || mpCursor != &mSentinel ||
      mSentinel.mHeader != 1)
    report.Fail("CycleCollector %p: the scan list is left in use", self);
  if (mFlags & (kFlagMarking | kFlagForceFull))
    report.Fail("CycleCollector %p: flags %02x are left set", self, unsigned(mFlags));
  if (mpDeferred) report.Fail("CycleCollector %p: deferred releases wait", self);

  // Iteration only; the map is not changed.
  WeakProxyMap& proxies = const_cast<WeakProxyMap&>(mWeakProxies);
  for (auto it = proxies.begin(); it != proxies.end(); ++it) {
    const GcObjectRoot* obj = it->First;
    const WeakProxy* proxy = it->Second;
    // The fields of obj are read only after its proxy has confirmed it as the target.
    if (!proxy || proxy->pTarget != obj || proxy->Count < 1) {
      report.Fail("CycleCollector %p: the weak proxy of %p names %p", self, static_cast<const void*>(obj),
                  proxy ? static_cast<const void*>(proxy->pTarget) : nullptr);
      continue;
    }
    if (obj->GetCollector() != this || obj->GetRefCount() == 0 || !(obj->mHeader & R::kHasWeakProxy))
      report.Fail("CycleCollector %p: the weak-proxy map holds %p, which is dead, foreign or unmarked", self,
                  static_cast<const void*>(obj));
  }
  return report.IsOk();
}

// CycleCollector - the collection run

void CycleCollector::DestroyGarbage(GcObjectRoot* obj) {
  // The map is keyed by address and weak holders must see null, so the proxy is detached before
  // the memory goes.
  if (obj->mHeader & R::kHasWeakProxy) DetachWeakProxy(obj);
  delete obj;
}

bool CycleCollector::CollectCycles(UInt32 maxGeneration, bool age, Statistics* stats) {
  mFlags &= ~kFlagDeferredRan;
  // A finalizer or destructor can call back into here while the scan list and cursor are in use,
  // so the nested run is refused.
  if (mFlags & kFlagCollecting) {
    if (stats) {
      stats->RootsExamined = stats->FreedCapped = stats->Scanned = stats->Freed = stats->Generations = 0;
    }
    return false;
  }
  mFlags |= kFlagCollecting;
  if (mFlags & kFlagForceFull) {
    maxGeneration = 2;
    age = false;
  }
  if (maxGeneration > 2) maxGeneration = 2;
  mMaxGeneration = maxGeneration;
  UInt32 rootsExamined = 0, scanned = 0, freed = 0;
  GcObjectRoot* const sentinel = &mSentinel;

  // Each pass handles the candidates left by the one before. Ageing is limited to the first pass,
  // so a survivor rises at most one generation per run.
  for (bool firstPass = true;; firstPass = false) {
    if (!firstPass) age = false;
    // Reset the scan list.
    sentinel->mpNext = sentinel->mpPrev = sentinel;
    mpCursor = sentinel;
    // This bit on the sentinel tells ReleaseChildDeferred that queued objects will be destroyed by
    // this run.
    sentinel->mHeader |= R::kInScanList;
    mFlags |= kFlagMarking;

    // Mark: trial-decrement everything reachable from the candidates.
    UInt32 roots = 0;
    for (UInt32 g = 0; g <= maxGeneration; ++g) {
      while (GcObjectRoot* x = mRoots[g].pHead) {
        UnlinkRoot(x);
        roots++;
        // A buffered object that is no longer purple has been referenced again and is dropped from
        // the candidates.
        if (x->GetColour() != R::kPurple) continue;
        if (x->GetGeneration() > maxGeneration) {
          BufferAsCandidate(x);
          continue;
        }
        AddToScanList(x);
        // The walk starts at x because everything before it is already traced. The list grows at
        // its end while children are reported, and the gray test keeps an object from having its
        // children decremented twice.
        for (GcObjectRoot* y = x; y != sentinel;) {
          if (y->GetGeneration() <= maxGeneration) {
            if (y->GetColour() != R::kGray) {
              y->SetColour(R::kGray);
              y->ForEachChild(this, MarkGrayChild);
            }
            y = y->mpNext;
          } else {
            // An older object reached from younger ones: not traced.
            GcObjectRoot* next = y->mpNext;
            // The cursor must step back before y leaves, or the next object would be linked behind
            // one outside the list.
            if (mpCursor == y) mpCursor = y->mpPrev;
            UnlinkScan(y);
            y->mHeader &= ~R::kInScanList;
            if (y->mHeader & R::kBuffered)
              y->SetColour(R::kPurple);
            else
              BufferAsCandidate(y);
            y = next;
          }
        }
      }
    }
    mFlags &= ~kFlagMarking;
    if (roots == 0) {
      sentinel->mHeader &= ~R::kInScanList;
      break;
    }

    // Scan: what still has a count is live; restore what it reaches.
    bool whiteFinalizer = false;
    // A white colour is provisional here. If B precedes A and only A holds it, B is first seen
    // with count 0; A, held from outside, then restores B to 1 and moves it behind itself, where
    // it is visited again. Such an object counts twice in scanned.
    for (GcObjectRoot* y = sentinel->mpNext; y != sentinel; y = y->mpNext) {
      scanned++;
      if (y->GetRefCount() != 0) {
        y->SetColour(R::kBlack);
        mpCursor = y;
        y->ForEachChild(this, ScanBlackChild);
      } else {
        y->SetColour(R::kWhite);
        if (y->mHeader & R::kHasFinalizer) whiteFinalizer = true;
      }
    }

    // Keep finalizable garbage, and what it reaches, for one more pass.
    if (whiteFinalizer) {
      mpCursor = sentinel;
      for (GcObjectRoot* y = sentinel->mpNext; y != sentinel; y = y->mpNext) {
        const R::Colour c = y->GetColour();
        // Colours are tested anew because the object that set whiteFinalizer may since have been
        // found live. A kept object with a finalizer of its own is not marked pending; it waits
        // for a later pass.
        const bool finalizable = c == R::kWhite && (y->mHeader & R::kHasFinalizer);
        if (c != R::kKept && !finalizable) continue;
        y->SetColour(R::kBlack);
        mpCursor = y;
        y->ForEachChild(this, KeepAliveChild);
        if (finalizable) y->mHeader |= R::kFinalizePending;
      }
    }
    rootsExamined += roots;
    mpCursor = sentinel;

    // Sweep. Garbage has its fields marked uncounted while every object
    // it may point to is still alive; it is destroyed after the walk, so
    // that no destructor runs while the walk reads the scan list.
    GcObjectRoot* doomed = nullptr;
    GcObjectRoot** doomedTail = &doomed;
    for (GcObjectRoot* y = sentinel->mpNext; y != sentinel;) {
      GcObjectRoot* next = y->mpNext;
      if (y->GetColour() == R::kWhite) {
        y->ForEachChild(this, MarkUncountedChild);
        // Destroy-last garbage stays in the scan list and is deleted by the loop after the doomed
        // chain.
        if (!(y->mHeader & R::kDestroyLast)) {
          UnlinkScan(y);
          y->mHeader &= ~R::kInScanList;
          *doomedTail = y;
          doomedTail = &y->mpNext;
        }
      } else {
        // Done while the object is in no root list, since the generation decides which list it
        // joins below.
        if (age && y->GetGeneration() < 2) y->SetGeneration(y->GetGeneration() + 1);
        UnlinkScan(y);
        y->mHeader &= ~R::kInScanList;
        if (y->mHeader & R::kDeferredDelete) {
          y->mHeader &= ~R::kDeferredDelete;
          // A purple colour here would stop ReleaseSlow from buffering it.
          if (y->GetColour() == R::kPurple && !(y->mHeader & R::kBuffered)) y->SetColour(R::kBlack);
          y->ReleaseSlow();
        } else if (y->mHeader & R::kFinalizePending) {
          y->SetGeneration(kFinalizeList);
          LinkRoot(y, kFinalizeList);
        } else if (y->GetColour() == R::kPurple && !(y->mHeader & R::kBuffered)) {
          BufferAsCandidate(y);
        }
      }
      y = next;
    }
    while (doomed) {
      GcObjectRoot* y = doomed;
      doomed = y->mpNext;
      y->mpNext = nullptr;
      DestroyGarbage(y);
      freed++;
    }

    // What is left: destroy-last garbage and objects dropped to 0 behind
    // the sweep. Dropped objects were not part of the garbage, so their
    // destructors release their children normally.
    while (sentinel->mpNext != sentinel) {
      GcObjectRoot* y = sentinel->mpNext;
      // Objects that y's destructor drops are queued at the front.
      if (mpCursor == y) mpCursor = sentinel;
      UnlinkScan(y);
      y->mHeader &= ~R::kInScanList;
      if (y->mHeader & R::kDeferredDelete) {
        y->mHeader &= ~R::kDeferredDelete;
        y->SetColour(R::kBlack);
        // Tallied before ReleaseSlow, because y may no longer exist afterwards.
        if (y->GetRefCount() == 0) freed++;
        y->ReleaseSlow();
      } else {
        DestroyGarbage(y);
        freed++;
      }
    }
    mpCursor = sentinel;
    // Cleared before the finalizers run, so an object dropped by Finalize dies at once instead of
    // waiting in a list that nobody sweeps.
    sentinel->mHeader &= ~R::kInScanList;

    // Finalize what was kept; each becomes a generation-0 candidate.
    if (whiteFinalizer) {
      while (GcObjectRoot* y = mRoots[kFinalizeList].pHead) {
        UnlinkRoot(y);
        y->SetGeneration(0);
        if (!(y->mHeader & R::kFinalizePending)) continue;
        // With kHasFinalizer gone, the next pass can treat the object as ordinary garbage and does
        // not finalize it again.
        y->mHeader &= ~(R::kHasFinalizer | R::kFinalizePending);
        const bool immortal = y->IsImmortal();
        // The extra count keeps the object alive if Finalize takes and drops references to it. It
        // is removed by hand below, since a normal release could destroy an object whose count
        // returns to 0; the next pass decides its fate.
        if (!immortal) y->mHeader++;
        y->Finalize();
        if (!immortal && y->GetRefCount() != 0) y->mHeader--;
        // Finalize may have buffered the object again, and linking it twice would corrupt the root
        // list.
        if ((y->mHeader & (R::kBuffered | R::kInScanList)) == R::kBuffered) UnlinkRoot(y);
        y->SetColour(R::kBlack);
        if (!(mFlags & kFlagMarking)) BufferAsCandidate(y);
      }
    }

    const bool more = mRoots[0].pHead || (maxGeneration >= 1 && mRoots[1].pHead) ||
                      (maxGeneration == 2 && mRoots[2].pHead);
    if (!more) break;
  }

  if (stats) {
    stats->RootsExamined = rootsExamined;
    // One candidate can bring down many objects: a ring of three with one buffered member frees 3,
    // but reports 1.
    stats->FreedCapped = freed < rootsExamined ? freed : rootsExamined;
    stats->Scanned = scanned;
    stats->Freed = freed;
    stats->Generations = maxGeneration + 1;
    if (stats->pListener) {
      stats->pListener->OnRootsExamined(stats->RootsExamined);
      stats->pListener->OnObjectsFreed(stats->FreedCapped);
    }
  }
  // Cleared before the deferred releases, so that one of them may start a collection. The listener
  // above still runs with the collecting flag set, and a run it requests is refused.
  mFlags &= ~(kFlagCollecting | kFlagForceFull);
  RunDeferredReleases();
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
