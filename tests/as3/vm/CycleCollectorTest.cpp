// Object lifetime and the cycle collector on small test graphs: candidate
// roots, cycles, generations, finalization, weak proxies, deferred
// releases, the collection schedule and saturated counts.
#include <gtest/gtest.h>
#include "tests/support/HeapCounts.h"
#include "tests/support/InvariantCheck.h"

#include <functional>
#include <string>
#include <vector>

#include "as3/vm/CycleCollector.h"

namespace Ambrel {
namespace AS3 {

// Reaches the collector's private state, to break it on purpose.
struct GcTestAccess {
  // The accessors hand out references, so a case can save a word, overwrite it in place and put it
  // back later.
  static UInt32& Header(GcObjectRoot* o) { return o->mHeader; }
  static GcObjectRoot*& Prev(GcObjectRoot* o) { return o->mpPrev; }
  static void SetGeneration(GcObjectRoot* o, UInt32 g) { o->SetGeneration(g); }
  static UInt32& RootCount(CycleCollector* c, UInt32 list) { return c->mRoots[list].Count; }
  static GcObjectRoot*& Dying(CycleCollector* c) { return c->mpDying; }
  static GcObjectRoot*& Cursor(CycleCollector* c) { return c->mpCursor; }
};

namespace {

typedef GcObjectRoot R;
typedef CycleCollector CC;
using Ambrel::Test::InvariantsHold;

// What the test nodes report.
struct Journal {
  std::vector<int> Deaths;       // ids in destruction order
  int CountedAtDeath = 0;        // child fields still holding a count in a destructor
  std::vector<int> Finalized;    // ids, one per Finalize call
  std::vector<UInt32> CountInFinalize;
  int MarkVisits = 0;            // ForEachChild calls with MarkGrayChild
  // Ids need not be unique: this answers true as soon as one node with the id has died.
  bool Dead(int id) const {
    for (int d : Deaths)
      if (d == id) return true;
    return false;
  }
};

// A collected object with counted child fields.
class Node : public GcObject {
 public:
  static constexpr int kFields = 3;
  Node(CycleCollector* c, Journal* j, int id) : GcObject(c), mpJournal(j), mId(id) {}
  // Fields that the sweep has marked uncounted do not add to CountedAtDeath. A node that dies by
  // plain count still owns its children and does add to it, so a zero there means something only
  // in tests where the sweep does the killing. The id goes into the journal last, after the
  // children are released, so Deaths also shows whether a child's destruction was nested inside
  // its parent's.
  ~Node() override {
    for (Node*& f : mField) {
      if (f && !IsUncounted(f)) mpJournal->CountedAtDeath++;
      ReleaseField(&f);
    }
    if (mpOwned) mpOwned->Release();
    mpJournal->Deaths.push_back(mId);
  }
  // The visitor function itself tells the phases apart, so marking can be counted without help
  // from the collector. The hook runs before a child is visited, in the middle of the marking
  // walk.
  void ForEachChild(CycleCollector* c, GcChildVisitor v) override {
    if (v == CC::MarkGrayChild) {
      mpJournal->MarkVisits++;
      if (OnMark) OnMark();
    }
    // The visitor gets the address of the field, not a copy of the pointer, so it can change the
    // field in place. Uncounted fields are skipped because they no longer stand for a count and
    // their pointer carries a mark.
    for (Node*& f : mField)
      if (f && !IsUncounted(f)) v(c, reinterpret_cast<GcObjectRoot**>(&f));
  }
  void Finalize() override {
    mpJournal->Finalized.push_back(mId);
    // The count is noted before the hook runs, so what the hook does to it cannot disturb the
    // record.
    mpJournal->CountInFinalize.push_back(GetRefCount());
    if (OnFinalize) OnFinalize();
  }
  // Takes a new count on n.
  void Set(int i, Node* n) {
    // The new count comes first in case n is already in the field. With a count of 1 the order
    // gives 1, 2, 1; releasing first would give 0 and destroy n before it is stored again.
    if (n) n->AddRef();
    ReleaseField(&mField[i]);
    mField[i] = n;
  }
  int Id() const { return mId; }

  // Public, because tests read children through it and one test writes a marked pointer into it
  // directly.
  Node* mField[kFields] = {};
  // A counted reference that ForEachChild does not report.
  Node* mpOwned = nullptr;
  std::function<void()> OnMark;
  std::function<void()> OnFinalize;

 private:
  Journal* mpJournal;
  int mId;
};

// Both values start at ~0u, which tells "not called" apart from a reported zero.
class Listener : public CollectionListener {
 public:
  void OnRootsExamined(UInt32 roots) override { Roots = roots; }
  void OnObjectsFreed(UInt32 freed) override { Freed = freed; }
  UInt32 Roots = ~0u;
  UInt32 Freed = ~0u;
};

// A plainly counted native object that notes its release.
class Native : public LocalRefCountBase {
 public:
  Native(std::vector<int>* log, int id) : mpLog(log), mId(id) {}
  ~Native() override { mpLog->push_back(mId); }

 private:
  std::vector<int>* mpLog;
  int mId;
};

using Ambrel::Test::GlobalAllocations;

class CycleCollectorTest : public ::testing::Test {
 protected:
  CycleCollectorTest() : mpGc(new CycleCollector()) {}
  // The held nodes go before the collector. Garbage still left dies with the collector and writes
  // to mJ, which is a member and so outlives this body.
  ~CycleCollectorTest() override {
    EXPECT_TRUE(InvariantsHold(*mpGc));
    for (Node* n : mHeld) n->Release();
    EXPECT_TRUE(InvariantsHold(*mpGc));
    mpGc->Release();
  }
  // A node whose creator's count the fixture holds.
  Node* Held(int id) {
    Node* n = new Node(mpGc, &mJ, id);
    mHeld.push_back(n);
    return n;
  }
  // The caller owns the creator's count and has to release it.
  Node* Make(int id) { return new Node(mpGc, &mJ, id); }
  // a <-> b, owned by nobody outside: candidates after the creators let go.
  void GarbageCycle(int idA, int idB) {
    Node* a = Make(idA);
    Node* b = Make(idB);
    a->Set(0, b);
    b->Set(0, a);
    a->Release();
    b->Release();
  }

  CycleCollector* mpGc;
  Journal mJ;
  std::vector<Node*> mHeld;
};

// A chain of a million objects, each holding the next, dies from its head
// without a native frame per link: every object is destroyed once, and
// one whose count another object still holds lives on.
TEST_F(CycleCollectorTest, AMillionLinkChainDiesWithoutDeepRecursion) {
  const int kLinks = 1000000;
  Node* head = Make(0);
  Node* tail = head;
  for (int i = 1; i < kLinks; ++i) {
    Node* next = Make(i);
    tail->Set(0, next);
    // The count goes from 2 to 1, which leaves the link alive but makes it a candidate. When the
    // chain dies, the links therefore have to leave the root list as well.
    next->Release();
    tail = next;
  }
  // The id -1 lies outside the chain's range, so Dead(-1) can mean this node alone.
  Node* kept = Held(-1);
  tail->Set(1, kept);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  head->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  ASSERT_EQ(mJ.Deaths.size(), size_t(kLinks));
  // The head is journalled first and the tail last. A node writes its id after releasing its
  // children, so nested destruction would give the opposite order.
  EXPECT_EQ(mJ.Deaths.front(), 0);
  EXPECT_EQ(mJ.Deaths.back(), kLinks - 1);
  EXPECT_FALSE(mJ.Dead(-1));
  // The creator's count and the tail's made 2; the tail's death took one back.
  EXPECT_EQ(kept->GetRefCount(), 1u);
}

TEST_F(CycleCollectorTest, ReleasesBufferCandidatesOnceAndCountZeroUnbuffers) {
  // The count runs 1, 3, 2, 1. Both releases leave the object alive, and the second finds it
  // already buffered, so the list holds it once.
  Node* a = Held(1);
  a->AddRef();
  a->AddRef();
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(mpGc->GetRootCount(0), 1u);
  EXPECT_TRUE(a->IsBuffered());
  EXPECT_EQ(a->GetColour(), R::kPurple);

  // Dying while buffered takes it out of the list first.
  Node* b = Make(2);
  b->AddRef();
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(mpGc->GetRootCount(0), 2u);
  // The count reaches zero here while b is still linked in the root list. The count drops back to
  // one entry, which is a.
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_TRUE(mJ.Dead(2));
  EXPECT_EQ(mpGc->GetRootCount(0), 1u);
  EXPECT_EQ(mpGc->GetCandidateCount(), 1u);
}

TEST_F(CycleCollectorTest, AddRefMakesACandidateBlackAndThePopSkipsTracingIt) {
  Node* a = Held(1);
  a->Set(0, Held(2));
  EXPECT_TRUE(InvariantsHold(*mpGc));
  a->AddRef();
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The new count shows that the object is in use, so it turns black, but it stays linked. Taking
  // it out of the list is left to the next collection.
  a->AddRef();
  EXPECT_EQ(a->GetColour(), R::kBlack);
  EXPECT_TRUE(a->IsBuffered());
  CC::Statistics stats;
  ASSERT_TRUE(mpGc->CollectCycles(0, false, &stats));
  // The popped root still counts as examined although nothing was traced from it.
  EXPECT_EQ(stats.RootsExamined, 1u);
  EXPECT_EQ(stats.Scanned, 0u);
  EXPECT_EQ(mJ.MarkVisits, 0);
  EXPECT_FALSE(a->IsBuffered());
  EXPECT_EQ(mpGc->GetRootCount(0), 0u);
  // This gives back the count taken just before the collection; the fixture's own is still there.
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
}

TEST_F(CycleCollectorTest, ReleaseDuringMarkingStaysOutOfTheRootLists) {
  // With a count of 2, the release in the hook leaves it at 1. Outside marking, that would make it
  // a candidate.
  Node* other = Held(9);
  other->AddRef();
  Node* a = Held(1);
  a->AddRef();
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The hook changes a count while the collector is walking the graph. The object must not be
  // linked into a root list at that moment, and the count must still come out right, at 1.
  a->OnMark = [&] {
    other->Release();
    EXPECT_TRUE(InvariantsHold(*mpGc)) << "while marking";
  };
  mpGc->CollectCycles(0, false, nullptr);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(other->GetRefCount(), 1u);
  EXPECT_FALSE(other->IsBuffered());
  EXPECT_EQ(mpGc->GetCandidateCount(), 0u);
}

TEST_F(CycleCollectorTest, TwoObjectCycleIsFreedWithoutTheDestructorsReleasingEachOther) {
  Node* keep = Held(5);
  GarbageCycle(1, 2);
  {
    // A live cycle hanging off a held object survives.
    Node* c = Make(3);
    Node* d = Make(4);
    c->Set(0, d);
    d->Set(0, c);
    // This third count on c comes from outside the cycle. After the creators let go, c has 2 and d
    // has 1, and the extra one on c is what keeps both alive.
    keep->Set(0, c);
    c->Release();
    d->Release();
  }
  // The two garbage nodes and the two live ones were all released to a count above zero, so all
  // four are buffered.
  EXPECT_EQ(mpGc->GetCandidateCount(), 4u);
  Listener* listener = new Listener();
  mpGc->Collect(listener, 0);
  // Roots pulled in by another root's walk are not counted as examined.
  EXPECT_EQ(listener->Roots, 2u);
  EXPECT_EQ(listener->Freed, 2u);
  listener->Release();
  EXPECT_EQ(mJ.Deaths.size(), 2u);
  EXPECT_TRUE(mJ.Dead(1) && mJ.Dead(2));
  // The sweep turned the fields between the two dead nodes into uncounted ones before their
  // destructors ran.
  EXPECT_EQ(mJ.CountedAtDeath, 0);
  EXPECT_EQ(mpGc->GetCandidateCount(), 0u);
  // The trial deletion took counts off the live cycle and put them back: one from d and one from
  // keep.
  EXPECT_EQ(keep->mField[0]->GetRefCount(), 2u);
  EXPECT_EQ(keep->mField[0]->GetColour(), R::kBlack);
  // Breaking the live cycle's outside link lets the next collection take it.
  keep->Set(0, nullptr);
  // Clearing the field took c from 2 to 1 and made it a candidate again, so this collection has a
  // root from which to find the cycle.
  mpGc->Collect(nullptr, 0);
  EXPECT_TRUE(mJ.Dead(3) && mJ.Dead(4));
  EXPECT_EQ(mJ.CountedAtDeath, 0);
}

// The old object has to come through a generation 0 collection untraced, yet lose the count of the
// garbage that referred to it. Its creator's count always remains, so the expected count is 1, or
// 2 with the live referrer.
TEST_F(CycleCollectorTest, YoungCollectionLeavesAnOlderObjectUntracedAsItsCandidate) {
  struct Case {
    const char* name;
    bool liveReferrer;
    UInt32 expectedCount;
    R::Colour expectedColour;
  };
  const Case cases[] = {
      {"only garbage refers to it", false, 1, R::kPurple},
      {"a live traced object refers to it too", true, 2, R::kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal j;
    CycleCollector* gc = new CycleCollector();
    Node* old = new Node(gc, &j, 100);
    // Survivors move up one generation per collection when ageing is on. The object has to be made
    // a candidate again each round, since a collection empties it from the list.
    while (old->GetGeneration() < 2) {
      old->AddRef();
      old->Release();
      gc->CollectCycles(2, true, nullptr);
    }
    Node* live = nullptr;
    if (c.liveReferrer) {
      live = new Node(gc, &j, 7);
      live->Set(0, old);
      // Passing a count makes the live referrer a candidate, so that it is traced in the same
      // collection as the garbage.
      live->AddRef();
      live->Release();
    }
    Node* g = new Node(gc, &j, 1);
    // The self reference keeps the count at 1 after the release below, so only the collector can
    // free this node.
    g->Set(0, g);
    EXPECT_TRUE(InvariantsHold(*gc));
    g->Set(1, old);
    EXPECT_TRUE(InvariantsHold(*gc));
    g->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    // Taking a count does not buffer an object. If old is buffered after the collection, the
    // collection put it there.
    EXPECT_FALSE(old->IsBuffered());
    const int visitsBefore = j.MarkVisits;
    gc->CollectCycles(0, false, nullptr);
    EXPECT_TRUE(InvariantsHold(*gc));
    EXPECT_TRUE(j.Dead(1));
    // One visit is for the garbage node and the second for the live referrer. A visit to old would
    // make it one more.
    EXPECT_EQ(j.MarkVisits - visitsBefore, c.liveReferrer ? 2 : 1);  // not the old one
    EXPECT_EQ(old->GetRefCount(), c.expectedCount);
    EXPECT_EQ(old->GetColour(), c.expectedColour);
    EXPECT_TRUE(old->IsBuffered());
    // The new candidate goes into the list of its own generation, not into that of the generation
    // being collected.
    EXPECT_EQ(gc->GetRootCount(2), 1u);
    EXPECT_EQ(old->GetGeneration(), 2u);
    if (live) live->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    old->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    gc->Release();
    // The garbage node and old die in both cases; the live referrer is the third.
    EXPECT_EQ(j.Deaths.size(), c.liveReferrer ? 3u : 2u);
  }
}

TEST_F(CycleCollectorTest, FinalizableCycleSurvivesOnePassFinalizesOnceAndDiesInTheNext) {
  // a (finalizer) <-> b, and c kept only by a.
  Node* a = Make(1);
  Node* b = Make(2);
  Node* c = Make(3);
  a->SetHasFinalizer();
  a->Set(0, b);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  b->Set(0, a);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  a->Set(1, c);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  c->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  bool othersAliveInFinalize = false;
  bool nestedRefused = false;
  // This runs inside the collection. The nested call has to return false and still clear its
  // statistics; the 77 set beforehand shows that they were written.
  a->OnFinalize = [&] {
    othersAliveInFinalize = mJ.Deaths.empty();
    EXPECT_TRUE(InvariantsHold(*mpGc)) << "inside a collection";
    CC::Statistics nested;
    nested.Scanned = 77;
    nestedRefused = !mpGc->CollectCycles(2, false, &nested) && nested.Scanned == 0;
  };
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  CC::Statistics stats;
  // One call is enough for both steps: it runs the finalizer and then goes on to free the three
  // objects.
  ASSERT_TRUE(mpGc->CollectCycles(0, false, &stats));
  EXPECT_EQ(mJ.Finalized, (std::vector<int>{1}));
  ASSERT_EQ(mJ.CountInFinalize.size(), 1u);
  // The counts taken off by the trial deletion have to be back before Finalize runs, or code in it
  // that takes and drops a count would reach zero.
  EXPECT_GE(mJ.CountInFinalize[0], 1u);
  EXPECT_TRUE(othersAliveInFinalize);
  EXPECT_TRUE(nestedRefused);
  EXPECT_EQ(mJ.Deaths.size(), 3u);
  EXPECT_EQ(stats.Freed, 3u);
  EXPECT_EQ(mJ.CountedAtDeath, 0);
  // The finalize list is checked on its own because GetCandidateCount is not relied on to include
  // it.
  EXPECT_EQ(mpGc->GetCandidateCount() + mpGc->GetRootCount(CC::kFinalizeList), 0u);
}

TEST_F(CycleCollectorTest, DestroyLastGarbageDiesAfterTheRestOfItsPass) {
  Node* traits = Make(100);
  traits->SetDestroyLast();
  Node* i1 = Make(1);
  Node* i2 = Make(2);
  i1->Set(0, traits);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  i2->Set(0, traits);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  traits->Set(0, i1);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  traits->Set(1, i2);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The traits object is released first and so becomes the first candidate. It must still die
  // last, although it lies in cycles with both instances.
  traits->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  i1->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  i2->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  mpGc->Collect(nullptr, 0);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  ASSERT_EQ(mJ.Deaths.size(), 3u);
  EXPECT_EQ(mJ.Deaths.back(), 100);
}

TEST_F(CycleCollectorTest, WeakProxyTargetClearsWhenItsObjectDies) {
  // By count.
  Node* a = Make(1);
  WeakProxy* pa = a->GetWeakProxy();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  ASSERT_NE(pa, nullptr);
  // Asking again returns the same proxy, but takes another count on it.
  EXPECT_EQ(a->GetWeakProxy(), pa);
  // One count belongs to the collector's map and two to the callers. The release below returns the
  // second caller's.
  EXPECT_EQ(pa->Count, 3);
  pa->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(pa->pTarget, a);
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The proxy outlives its object: the map's count is gone, the caller's is left, and the target
  // reads null instead of dangling.
  EXPECT_EQ(pa->pTarget, nullptr);
  EXPECT_EQ(pa->Count, 1);
  pa->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));

  // In a cycle.
  Node* b = Make(2);
  Node* c = Make(3);
  b->Set(0, c);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  c->Set(0, b);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  WeakProxy* pb = b->GetWeakProxy();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  WeakProxy* pc = c->GetWeakProxy();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_NE(pb, pc);
  EXPECT_EQ(mpGc->GetWeakProxyCount(), 2u);
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  c->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  mpGc->Collect(nullptr, 0);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(pb->pTarget, nullptr);
  EXPECT_EQ(pc->pTarget, nullptr);
  // Objects freed by the sweep leave the map just as those dying by count do.
  EXPECT_EQ(mpGc->GetWeakProxyCount(), 0u);
  pb->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  pc->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));

  // Without a collector.
  Node* loose = new Node(nullptr, &mJ, 4);
  WeakProxy* pl = loose->GetWeakProxy();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  ASSERT_NE(pl, nullptr);
  // The count goes 1, 2, 1, which would buffer an object that has a collector. Without one there
  // is no list to enter.
  loose->AddRef();
  loose->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_FALSE(loose->IsBuffered());
  loose->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_TRUE(mJ.Dead(4));
  EXPECT_EQ(pl->pTarget, nullptr);
  pl->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
}

TEST_F(CycleCollectorTest, GetWeakProxyAnswersNullWhenOutOfMemory) {
  Node* a = Held(1);
  // The order matters: the first round fails before the map has a table, so the second round still
  // needs to allocate one. There the proxy already exists and has to be undone, leaving neither
  // the header bit nor a map entry.
  for (UPInt failing : {1, 2}) {  // the proxy, then the map's table
    Memory::GetGlobalHeap()->SetFailAfter(failing);
    WeakProxy* p = a->GetWeakProxy();
    Memory::GetGlobalHeap()->SetFailAfter(0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(a->GetHeader() & R::kHasWeakProxy, 0u);
    EXPECT_EQ(mpGc->GetWeakProxyCount(), 0u);
  }
}

TEST_F(CycleCollectorTest, CollectFlagsChooseGenerationsAgingAndTheCount) {
  struct Case {
    UInt32 priorCounted;  // Collect(1) calls before
    UInt32 flags;
    UInt32 collectedUpTo;
    bool counted;
  };
  // An explicit generation bit overrides the schedule, as the row with count 10 and 0x08 shows,
  // and with 0x18 the higher generation wins. With no flags the count decides: 0 and 3 give
  // generation 0, 5 gives 0 to 1, and 10 gives 0 to 2. Flags 1 and 2 collect everything and are
  // the ones that add to the count.
  const Case cases[] = {
      {0, 0, 0, false},    {0, 0x08, 0, false}, {0, 0x10, 1, false}, {0, 0x20, 2, false},
      {0, 0x18, 1, false}, {0, 1, 2, true},     {0, 2, 2, true},     {3, 0, 0, false},
      {5, 0, 1, false},    {10, 0, 2, false},   {10, 0x08, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " after " << c.priorCounted);
    Journal j;
    CycleCollector* gc = new CycleCollector();
    for (UInt32 i = 0; i < c.priorCounted; ++i) gc->Collect(nullptr, 1);
    EXPECT_TRUE(InvariantsHold(*gc));
    Node* live[3];
    for (UInt32 g = 0; g < 3; ++g) {
      live[g] = new Node(gc, &j, int(g));
      // Calling CollectCycles directly ages the node without moving the collection count, which
      // the rows with 5 and 10 rely on. Nodes aged earlier are no longer candidates by then, so
      // they keep their generation.
      while (live[g]->GetGeneration() < g) {
        live[g]->AddRef();
        live[g]->Release();
        gc->CollectCycles(2, true, nullptr);
      }
    }
    // Puts one candidate into each generation's list, so an emptied list shows that its generation
    // was collected.
    for (Node* l : live) {
      l->AddRef();
      l->Release();
    }
    const UInt32 n = gc->GetCollectionCount();
    gc->Collect(nullptr, c.flags);
    EXPECT_TRUE(InvariantsHold(*gc));
    for (UInt32 g = 0; g < 3; ++g) {
      EXPECT_EQ(gc->GetRootCount(g), g <= c.collectedUpTo ? 0u : 1u) << "generation " << g;
      // Collect does not age survivors in any of these rows, including those where the schedule
      // picked the generations.
      EXPECT_EQ(live[g]->GetGeneration(), g) << "aged";
    }
    EXPECT_EQ(gc->GetCollectionCount(), n + (c.counted ? 1 : 0));
    for (Node* l : live) l->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    gc->Release();
  }
}

TEST_F(CycleCollectorTest, ScheduledCollectionsAgeSurvivors) {
  // N = 5 collects generations 0-1 and ages.
  for (int i = 0; i < 5; ++i) mpGc->Collect(nullptr, 1);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  UInt32 counter = 0, epoch = 0;
  // The starting limit is 1000, far above two candidates. The setting of 1 makes two enough for
  // AutoCollect to run.
  mpGc->Configure(-1, 1, -1, -1, -1);
  Node* a = Held(1);
  Node* b = Held(2);
  a->AddRef();
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  b->AddRef();
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  mpGc->AutoCollect(&counter, &epoch, nullptr);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The generations were chosen with the count at 5, and the run then raised it to 6.
  EXPECT_EQ(mpGc->GetCollectionCount(), 6u);
  EXPECT_EQ(a->GetGeneration(), 1u);
  EXPECT_EQ(mpGc->GetCandidateCount(), 0u);
}

// Destroys its native object through the deferred chain when it dies during
// a collection.
class NativeOwner : public Node {
 public:
  NativeOwner(CycleCollector* c, Journal* j, int id, Native* native) : Node(c, j, id), mpNative(native) {}
  ~NativeOwner() override {
    CycleCollector* gc = GetCollector();
    if (gc->IsCollecting()) {
      // The holder takes over the creator's count on the native object, so no count is added for
      // it. The chain keeps its own count on the holder, which is why the local one can be dropped
      // at once.
      DeferredReleaseHolder* h = new DeferredReleaseHolder(mpNative, nullptr);
      gc->DeferRelease(h);
      h->Release();
    } else {
      mpNative->ReleaseLocal();
    }
  }

 private:
  Native* mpNative;
};

TEST_F(CycleCollectorTest, DeferredReleasesRunAfterTheCollectionAndRequestAnother) {
  struct Case {
    UInt32 flags;
    UInt32 requested;
  };
  // The request keeps the generation bits of the flags, drops 1 and 2, and adds 8. So 0x10 becomes
  // 0x18, 2 becomes 8, and 0x08 stays as it is.
  const Case cases[] = {{0, 8}, {2, 8}, {1, 8}, {0x10, 0x18}, {0x20, 0x28}, {0x08, 0x08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
    Journal j;
    std::vector<int> released;
    CycleCollector* gc = new CycleCollector();
    for (int k = 0; k < 3; ++k) {
      Node* a = new NativeOwner(gc, &j, k, new Native(&released, k));
      a->Set(0, a);
      a->Release();
    }
    gc->Collect(nullptr, c.flags);
    EXPECT_TRUE(InvariantsHold(*gc));
    EXPECT_EQ(j.Deaths.size(), 3u);
    // The chain runs in reverse order of deferral, so this result means that the nodes themselves
    // died in the order 2, 1, 0.
    EXPECT_EQ(released.size(), 3u);
    // Head of the chain first: the last deferred goes first.
    EXPECT_EQ(released, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(gc->GetFlags() & CC::kFlagDeferredRan);
    EXPECT_EQ(gc->GetRequestedFlags(), c.requested);
    gc->Release();
  }
}

TEST_F(CycleCollectorTest, ObjectDroppedBehindTheSweepReleasesItsChildren) {
  // r's destructor releases owned (not reported by its ForEachChild) in
  // the deferred way; owned's own child must still be released.
  Node* owned = Make(2);
  owned->Set(0, Make(3));
  EXPECT_TRUE(InvariantsHold(*mpGc));
  owned->mField[0]->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  struct Releaser : Node {
    using Node::Node;
    ~Releaser() override {
      // During the sweep the count of the held object falls to zero here, but it was not part of
      // the garbage the collector traced. It has to be queued and destroyed in the ordinary way,
      // with its own children released.
      if (pHeld) CC::ReleaseChildDeferred(GetCollector(), reinterpret_cast<GcObjectRoot**>(&pHeld));
    }
    Node* pHeld = nullptr;
  };
  Releaser* r = new Releaser(mpGc, &mJ, 4);
  // The creator's count on owned passes to the field, so there is no AddRef.
  r->pHeld = owned;
  r->Set(0, r);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  r->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  mpGc->Collect(nullptr, 0);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_TRUE(mJ.Dead(2));
  EXPECT_TRUE(mJ.Dead(3));
  EXPECT_TRUE(mJ.Dead(4));
  EXPECT_EQ(mpGc->GetCandidateCount(), 0u);
}

TEST_F(CycleCollectorTest, DroppedObjectsReleasingInTheDeferredWayChainSafely) {
  // A garbage object drops first, first drops second, second drops third,
  // each through the deferred release of its destructor.
  struct Releaser : Node {
    using Node::Node;
    ~Releaser() override {
      if (pHeld) CC::ReleaseChildDeferred(GetCollector(), reinterpret_cast<GcObjectRoot**>(&pHeld));
    }
    Node* pHeld = nullptr;
  };
  // Built from the far end, with each creator's count handed to the next holder. None of the pHeld
  // links is reported to the collector, so r is the only one it can recognise as garbage.
  Releaser* second = new Releaser(mpGc, &mJ, 2);
  second->pHeld = Make(3);
  Releaser* first = new Releaser(mpGc, &mJ, 1);
  first->pHeld = second;
  Releaser* r = new Releaser(mpGc, &mJ, 4);
  r->pHeld = first;
  r->Set(0, r);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  r->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  mpGc->Collect(nullptr, 0);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The release runs in the derived destructor, before the base one journals the id. If the drops
  // were nested, the order would be 3, 2, 1, 4; this one shows that each object finishes dying
  // before the one it dropped.
  EXPECT_EQ(mJ.Deaths, (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(mpGc->GetCandidateCount(), 0u);
}

TEST_F(CycleCollectorTest, DeferredChildReleaseOutsideTheSweepFreesAtOnce) {
  // owned (holding one child) is released in the deferred way, either by
  // an object dying by count or from a Finalize that a collection runs.
  struct Case {
    const char* name;
    bool fromFinalize;
  };
  const Case cases[] = {{"outside a collection", false}, {"from a collection's Finalize", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal j;
    CycleCollector* gc = new CycleCollector();
    Node* owned = new Node(gc, &j, 2);
    owned->Set(0, new Node(gc, &j, 3));
    EXPECT_TRUE(InvariantsHold(*gc));
    owned->mField[0]->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    Node* r = new Node(gc, &j, 4);
    // The local field takes over the creator's count on owned, so this may run once. Both deaths
    // are checked right after the call, before a running collection has returned.
    auto drop = [gc, owned, &j] {
      Node* field = owned;
      CC::ReleaseChildDeferred(gc, reinterpret_cast<GcObjectRoot**>(&field));
      EXPECT_TRUE(j.Dead(2));
      EXPECT_TRUE(j.Dead(3));
    };
    if (c.fromFinalize) {
      r->SetHasFinalizer();
      r->Set(0, r);
      r->OnFinalize = drop;
      r->Release();
      gc->Collect(nullptr, 0);
    } else {
      drop();
      r->Release();
    }
    EXPECT_EQ(j.Deaths.size(), 3u);
    EXPECT_EQ(gc->GetCandidateCount(), 0u);
    gc->Release();
  }
}

TEST_F(CycleCollectorTest, ObjectDyingByCountSurvivesWhatItsFinalizeDoes) {
  struct Case {
    const char* name;
    bool collect;  // else a passing count on itself
  };
  const Case cases[] = {{"takes and drops a count on itself", false},
                        {"runs a collection while a candidate", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal j;
    CycleCollector* gc = new CycleCollector();
    Node* a = new Node(gc, &j, 1);
    a->SetHasFinalizer();
    a->AddRef();
    // Leaves the count at 1 and the object in the root list, so that the final release meets an
    // object that is both dying and buffered.
    a->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    ASSERT_TRUE(a->IsBuffered());
    // The count has already dropped to zero when this runs. The passing count would bring it to
    // zero a second time, and the collection would find the object among its candidates; neither
    // may destroy it under its own Finalize.
    a->OnFinalize = [&] {
      if (c.collect) {
        gc->Collect(nullptr, 2);
      } else {
        a->AddRef();
        a->Release();
      }
      EXPECT_FALSE(j.Dead(1));
    };
    a->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    EXPECT_TRUE(j.Dead(1));
    // The attempt made from inside Finalize must not lead to a second destruction.
    EXPECT_EQ(j.Deaths.size(), 1u);
    EXPECT_GE(j.Finalized.size(), 1u);
    EXPECT_EQ(gc->GetCandidateCount(), 0u);
    gc->Release();
  }
}

TEST_F(CycleCollectorTest, AutoCollectMovesTheLimitByWhatWasFreed) {
  struct Case {
    UInt32 candidates;
    UInt32 garbageCycles;  // two objects each
    bool collects;
    UInt32 limit;
  };
  // Freeing 100 raises the limit from 1000 to 1100, while freeing 200 or 300 leaves it at 1000.
  // The first row shows that the candidate count has to exceed the limit, not just reach it.
  const Case cases[] = {
      {1000, 50, false, 1000},  // not above the limit
      {1200, 50, true, 1100},   // 100 freed
      {1200, 100, true, 1000},  // 200 freed
      {1200, 150, true, 1000},  // 300 freed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.candidates << " candidates, freed " << c.garbageCycles * 2);
    Journal j;
    CycleCollector* gc = new CycleCollector();
    std::vector<Node*> live;
    for (UInt32 k = 0; k < c.garbageCycles; ++k) {
      Node* a = new Node(gc, &j, 0);
      Node* b = new Node(gc, &j, 0);
      a->Set(0, b);
      b->Set(0, a);
      a->Release();
      b->Release();
    }
    // Fills up with live candidates to the exact number. For 1200 candidates and 50 cycles, 100
    // are garbage and 1100 are live.
    while (gc->GetCandidateCount() < c.candidates) {
      Node* n = new Node(gc, &j, 0);
      n->AddRef();
      n->Release();
      live.push_back(n);
    }
    UInt32 counter = 0, epoch = 0;
    Listener* listener = new Listener();
    gc->AutoCollect(&counter, &epoch, listener);
    EXPECT_TRUE(InvariantsHold(*gc));
    EXPECT_EQ(j.Deaths.size(), c.collects ? c.garbageCycles * 2 : 0u);
    EXPECT_EQ(gc->GetLimit(), c.limit);
    EXPECT_EQ(gc->GetCollectionCount(), c.collects ? 1u : 0u);
    // The peak is recorded even when the check does not lead to a collection.
    EXPECT_EQ(gc->GetPeakRoots(), c.candidates);
    // Each cycle's second object is reached from its first.
    EXPECT_EQ(listener->Roots, c.collects ? c.candidates - c.garbageCycles : ~0u);
    EXPECT_EQ(listener->Freed, c.collects ? c.garbageCycles * 2 : ~0u);
    EXPECT_EQ(epoch, gc->GetEpoch());
    // A check that collects sets the caller's counter back to 0; one that does not leaves it
    // counted up to 1.
    EXPECT_EQ(counter, c.collects ? 0u : 1u);
    listener->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    for (Node* n : live) n->Release();
    EXPECT_TRUE(InvariantsHold(*gc));
    gc->Release();
  }
}

TEST_F(CycleCollectorTest, AutoCollectCountsButDoesNotCollectWhileSuspended) {
  // The 2002 candidates are well above the limit of 1000, so suspension is the only thing holding
  // the collection back.
  for (int k = 0; k < 1001; ++k) GarbageCycle(k, k);
  mpGc->Suspend(true);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  UInt32 counter = 0, epoch = 0;
  mpGc->AutoCollect(&counter, &epoch, nullptr);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  mpGc->Collect(nullptr, 1);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(mpGc->GetChecks(), 1u);
  EXPECT_TRUE(mJ.Deaths.empty());
  mpGc->Suspend(false);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // A second caller of the same round waits for its turn.
  UInt32 counter2 = 0, epoch2 = 0;
  mpGc->AutoCollect(&counter2, &epoch2, nullptr);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(mpGc->GetChecks(), 1u);
  // The first caller has already counted round 1, so this caller reaching 1 starts no new check.
  // The next call takes the first caller to 2, and that begins round 2.
  EXPECT_EQ(counter2, 1u);
  mpGc->AutoCollect(&counter, &epoch, nullptr);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(mpGc->GetChecks(), 2u);
  EXPECT_EQ(mJ.Deaths.size(), 2002u);
  // The epoch moved: the other caller restarts its count.
  mpGc->AutoCollect(&counter2, &epoch2, nullptr);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(epoch2, mpGc->GetEpoch());
  // Without the restart the counter would now be 2.
  EXPECT_EQ(counter2, 1u);
}

TEST_F(CycleCollectorTest, SaturatedCountMakesAnObjectImmortal) {
  Node* a = Make(1);
  Node* b = Make(2);
  a->Set(0, b);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  b->Set(0, a);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // The count starts at 2, one from the creator and one from b, so the loop passes saturation by
  // one step.
  for (UInt32 k = 1; k < R::kImmortalCount; ++k) a->AddRef();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  ASSERT_TRUE(a->IsImmortal());
  a->AddRef();
  a->AddRef();
  EXPECT_EQ(a->GetRefCount(), R::kImmortalCount);
  // The count shares its word with the colour, the generation and the flags. Going on past the
  // maximum must not carry into them.
  EXPECT_EQ(a->GetHeader() & ~R::kCountMask, 0u);
  a->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_EQ(a->GetRefCount(), R::kImmortalCount);
  // The cycle becomes a candidate: nothing of it is freed, and the trial
  // deletion leaves the saturated count where it was.
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  // Only b is a candidate. The release of a did nothing to the saturated count and did not buffer
  // it either.
  EXPECT_EQ(mpGc->GetCandidateCount(), 1u);
  mpGc->Collect(nullptr, 1);
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_TRUE(mJ.Deaths.empty());
  EXPECT_EQ(a->GetRefCount(), R::kImmortalCount);
  EXPECT_EQ(b->GetRefCount(), 1u);
  EXPECT_EQ(a->GetHeader() & ~R::kCountMask, 0u);
  // Leave the graph collectable for the fixture's final collection.
  a->mField[0] = reinterpret_cast<Node*>(reinterpret_cast<UPInt>(b) | 1);
  // The marked field no longer stands for a count, so the one a held on b can be given back here
  // by hand, taking b from 1 to 0.
  b->Release();
  EXPECT_TRUE(InvariantsHold(*mpGc));
  EXPECT_TRUE(mJ.Dead(2));
  // The field still names the dead b, and it has to be cleared before the destructor of a looks at
  // it.
  a->mField[0] = nullptr;
  // Releasing cannot bring a saturated count to zero, so the object is deleted directly.
  delete a;
}

TEST_F(CycleCollectorTest, CollectionAllocatesNothing) {
  Node* keep = Held(1000);
  for (int k = 0; k < 200; ++k) {
    Node* a = Make(k);
    Node* b = Make(k);
    a->Set(0, b);
    b->Set(0, a);
    if (k % 3 == 0) a->SetHasFinalizer();
    // A later cycle pushes the earlier one out of the slot and turns it into garbage. In the end
    // three cycles are still live: 195 in field 0, 190 in field 1 and 185 in field 2.
    if (k % 5 == 0) keep->Set(k % Node::kFields, a);
    if (k % 2 == 0) a->GetWeakProxy()->Release();  // the map alone holds these
    a->Release();
    b->Release();
  }
  const UPInt before = GlobalAllocations();
  const UPInt blocksBefore = Memory::GetGlobalHeap()->GetBlockCount();
  mpGc->Collect(nullptr, 1);
  EXPECT_EQ(GlobalAllocations(), before);
  EXPECT_LT(Memory::GetGlobalHeap()->GetBlockCount(), blocksBefore);
  EXPECT_EQ(mJ.CountedAtDeath, 0);
  EXPECT_EQ(mpGc->GetCandidateCount(), 0u);
}

// Each case breaks the collector's state behind its back, with candidates
// a (head of root list 0) and b and a weak proxy on a; the checker names
// what broke and passes again once it is put back.
TEST_F(CycleCollectorTest, CheckerReportsBrokenListsColoursProxiesAndQueues) {
  typedef GcTestAccess A;
  struct Case {
    const char* Name;
    const char* Expected;  // part of a reported message
    // Does the damage and returns the function that undoes it.
    std::function<std::function<void()>(CycleCollector* gc, Node* a, Node* b, Node* child)> Break;
  };
  // The undo writes through the saved address, so the word must not move while a case runs.
  auto keep = [](UInt32* word, UInt32 value) {
    const UInt32 saved = *word;
    *word = value;
    return std::function<void()>([word, saved] { *word = saved; });
  };
  const Case cases[] = {
      {"a broken back link", "before it",
       [](CycleCollector*, Node*, Node* b, Node*) {
         // b follows a in the list, so its back link should name a. Pointing it at itself leaves
         // the forward links intact.
         GcObjectRoot* saved = A::Prev(b);
         A::Prev(b) = b;
         return std::function<void()>([b, saved] { A::Prev(b) = saved; });
       }},
      {"a list count off by one", "its count says",
       [&](CycleCollector* gc, Node*, Node*, Node*) {
         // The list holds two objects while its count says three.
         return keep(&A::RootCount(gc, 0), A::RootCount(gc, 0) + 1);
       }},
      {"a grey candidate", "has colour",
       [&](CycleCollector*, Node* a, Node*, Node*) {
         return keep(&A::Header(a), (A::Header(a) & ~R::kColourMask) | (UInt32(R::kGray) << R::kColourShift));
       }},
      {"a candidate in another generation's list", "of generation",
       [](CycleCollector*, Node* a, Node*, Node*) {
         // The object stays linked in list 0 while its header says generation 1.
         A::SetGeneration(a, 1);
         return std::function<void()>([a] { A::SetGeneration(a, 0); });
       }},
      {"a candidate left marked for the scan list", "between collections",
       [&](CycleCollector*, Node* a, Node*, Node*) { return keep(&A::Header(a), A::Header(a) | R::kDeferredDelete); }},
      {"a dead child", "dead or collected children",
       [&](CycleCollector*, Node*, Node*, Node* child) {
         // The child is not a candidate itself; the checker has to reach it through the field of
         // a.
         return keep(&A::Header(child), A::Header(child) & ~R::kCountMask);
       }},
      {"a weak proxy naming another object", "weak proxy of",
       [](CycleCollector*, Node* a, Node* b, Node*) {
         // This takes a count on the proxy and keeps it until the undo, which restores the target
         // before giving the count back.
         WeakProxy* proxy = a->GetWeakProxy();
         proxy->pTarget = b;
         return std::function<void()>([a, proxy] {
           proxy->pTarget = a;
           proxy->Release();
         });
       }},
      {"an object queued to die after the release returned", "wait to die",
       [](CycleCollector* gc, Node*, Node* b, Node*) {
         A::Dying(gc) = b;
         return std::function<void()>([gc] { A::Dying(gc) = nullptr; });
       }},
      {"a deferred release left outside a collection", "deferred releases wait",
       [](CycleCollector* gc, Node*, Node*, Node*) {
         // No collection is running, so nothing would work off the chain. The undo runs it; the
         // holder has nothing to release.
         DeferredReleaseHolder* h = new DeferredReleaseHolder(nullptr, nullptr);
         gc->DeferRelease(h);
         h->Release();
         return std::function<void()>([gc] { gc->RunDeferredReleases(); });
       }},
      {"the scan list cursor left on an object", "scan list",
       [](CycleCollector* gc, Node* a, Node*, Node*) {
         GcObjectRoot* saved = A::Cursor(gc);
         A::Cursor(gc) = a;
         return std::function<void()>([gc, saved] { A::Cursor(gc) = saved; });
       }},
  };
  Node* b = Held(2);
  Node* a = Held(1);
  Node* child = Held(3);
  a->Set(0, child);
  // b is buffered before a, which leaves a at the head of the list and b behind it, as the cases
  // above expect.
  b->AddRef();
  b->Release();
  a->AddRef();
  a->Release();
  a->GetWeakProxy()->Release();  // the map alone holds it
  ASSERT_EQ(mpGc->GetRootCount(0), 2u);
  ASSERT_TRUE(InvariantsHold(*mpGc));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::function<void()> restore = c.Break(mpGc, a, b, child);
    const std::vector<std::string> failures =
        Ambrel::Test::FailuresOf([&](MessageLog* log) { return mpGc->CheckInvariants(log); });
    ASSERT_FALSE(failures.empty());
    bool named = false;
    for (const std::string& f : failures) named = named || f.find(c.Expected) != std::string::npos;
    EXPECT_TRUE(named) << failures.front();
    restore();
    // Each case starts from a consistent collector, because the undo is verified before the next
    // damage is done.
    EXPECT_TRUE(InvariantsHold(*mpGc));
  }
}

TEST_F(CycleCollectorTest, DestructorFreesWhatIsLeft) {
  GarbageCycle(1, 2);
  Node* a = Make(3);
  a->SetHasFinalizer();
  a->Set(0, a);
  a->Release();
  mpGc->Release();
  // The fixture's destructor checks and releases mpGc, so it needs a live collector again.
  mpGc = new CycleCollector();
  EXPECT_EQ(mJ.Deaths.size(), 3u);
  // Even while the collector is being destroyed, the finalizer runs, once, before its object is
  // freed.
  EXPECT_EQ(mJ.Finalized, (std::vector<int>{3}));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
