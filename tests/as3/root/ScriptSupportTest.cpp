// The script support loader state: its tag loaders, movie heaps that
// carry their memory context and go away cleanly in either release order,
// and movie roots that build their VM from the support's class library.
#include "as3/root/ScriptSupport.h"

#include <gtest/gtest.h>

#include "as3/lib/PlayerLibrary.h"
#include "as3/root/MemoryContext.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/vm/abc/DoAbcTags.h"
#include "kernel/ScriptString.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/State.h"
#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace AS3 {
namespace {

// Constructing a ScriptSupport writes into the global tag loader table, so the fixture keeps a
// copy of the table and puts it back after each test.
class ScriptSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before the support is constructed; afterwards the copy would already contain the
    // support's own loaders.
    mSavedTable = *Vyx::GetTagLoaderTable();
    mSupport = Ptr<ScriptSupport>::Adopt(new ScriptSupport(GetPlayerServices()));
  }
  void TearDown() override {
    // Released before the table is restored, so the saved contents are the last thing written.
    mSupport.Clear();
    *Vyx::GetTagLoaderTable() = mSavedTable;
  }

  // Serves for restoring the table and as the baseline for telling which slots the support
  // changed.
  Vyx::TagLoaderTable mSavedTable;
  Ptr<ScriptSupport> mSupport;
};

TEST_F(ScriptSupportTest, RegistersExactlySymbolClassAndDoAbc) {
  EXPECT_EQ(mSupport->GetStateId(), Vyx::kStateId_AS3Support);
  const Vyx::TagLoaderTable& table = *Vyx::GetTagLoaderTable();
  EXPECT_EQ(table.SwfLoaders[kTag_SymbolClass], &LoadSymbolClassTag);
  EXPECT_EQ(table.SwfLoaders[kTag_DoAbc], &LoadDoAbcTag);
  EXPECT_EQ(Vyx::LookupTagLoader(72), nullptr);
  // Walks the whole table: apart from the two tags checked above, each slot must still equal the
  // copy taken before registration.
  for (SInt32 code = 0; code < Vyx::TagLoaderTable::kSwfLoaderCount; ++code) {
    if (code == SInt32(kTag_SymbolClass) || code == SInt32(kTag_DoAbc)) continue;
    EXPECT_EQ(table.SwfLoaders[code], mSavedTable.SwfLoaders[code]) << code;
  }
  for (int i = 0; i < Vyx::TagLoaderTable::kOwnLoaderCount; ++i)
    EXPECT_EQ(table.OwnLoaders[i], mSavedTable.OwnLoaders[i]) << i;
}

// The context lives inside the heap it refers to, and the caller holds a second reference.
// Whichever is released first, the heap must stay usable until the other goes, and then leave
// nothing behind.
TEST_F(ScriptSupportTest, MovieHeapCarriesItsContextAndOutlivesEitherReference) {
  MemoryParams custom;
  custom.InitialHeapLimit = 0x80000;
  custom.MemoryLimit = 0x400000;
  custom.HeapLimitRatio = 0.5f;
  custom.CollectionThreshold = 77;
  struct Case {
    const char* Name;
    const MemoryParams* Params;  // null: the defaults
    bool Threaded;
    UInt32 Flags;
    UPInt Limit;
    UPInt HardLimit;
    float Ratio;
    UInt32 Threshold;
    bool ContextGoesFirst;
  };
  // Threading adds 0x1000 to the flags 0x3. For given params, InitialHeapLimit shows up as the
  // heap's limit and MemoryLimit as the handler's hard limit, which is 0 by default.
  const Case cases[] = {
      {"defaults", nullptr, false, 0x3, 0x20000, 0, 0.25f, 1000, true},
      {"defaults, threaded", nullptr, true, 0x1003, 0x20000, 0, 0.25f, 1000, false},
      {"given params", &custom, false, 0x3, 0x80000, 0x400000, 0.5f, 77, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both counters are read before the heap exists and compared once both references are gone, so
    // a leftover block or a leak report shows up in the case that caused it.
    const UPInt leaks = Heap::GetLeakReportCount();
    const UPInt globalBlocks = Memory::GetGlobalHeap()->GetBlockCount();
    Heap* heap = mSupport->CreateMovieHeap(c.Name, c.Params, c.Threaded);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), c.Name);
    EXPECT_EQ(heap->GetParent(), Memory::GetGlobalHeap());
    EXPECT_EQ(heap->GetHeapId(), MemoryContext::kMovieHeapId);
    EXPECT_EQ(heap->GetDesc().Flags, c.Flags);
    EXPECT_EQ(heap->GetLimit(), c.Limit);
    MemoryContext* context = MemoryContext::FromHeap(heap);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetHeap(), heap);
    EXPECT_EQ(Heap::HeapOf(context), heap);
    EXPECT_EQ(context->GetLimitHandler()->GetHardLimit(), c.HardLimit);
    // Exact comparison works here because 0.25 and 0.5 have exact binary forms.
    EXPECT_EQ(context->GetLimitHandler()->GetGrowthRatio(), c.Ratio);
    EXPECT_EQ(context->GetCollector()->GetThreshold(), c.Threshold);

    if (c.ContextGoesFirst) {
      // Ends the context while the heap lives on; from here the heap no longer leads to a context.
      context->Release();
      // The caller's reference keeps the heap usable.
      EXPECT_EQ(MemoryContext::FromHeap(heap), nullptr);
      void* block = heap->Alloc(64);
      EXPECT_NE(block, nullptr);
      // Given back before the heap's last release, so the block cannot count as a leak below.
      Memory::Free(block);
      heap->Release();
    } else {
      heap->Release();
      // The context's reference keeps the heap and its parts usable.
      EXPECT_EQ(MemoryContext::FromHeap(heap), context);
      {
        // The string's node is allocated from this heap, so the inner scope ends the string before
        // the context's release takes the heap away.
        const ScriptString text(context->GetStringManager(), "text");
        EXPECT_EQ(Heap::HeapOf(text.GetNode()), heap);
      }
      context->Release();
    }
    EXPECT_EQ(Heap::GetLeakReportCount(), leaks);
    EXPECT_EQ(Memory::GetGlobalHeap()->GetBlockCount(), globalBlocks);
  }
}

TEST_F(ScriptSupportTest, NoHeapWhenTheContextCannotBeMade) {
  const UPInt leaks = Heap::GetLeakReportCount();
  const UPInt globalBlocks = Memory::GetGlobalHeap()->GetBlockCount();
  MemoryParams params;
  params.InitialHeapLimit = 1;  // no room for the context
  // The heap itself has to be undone when its context fails: the caller gets null, and the global
  // block count returns to its earlier value.
  EXPECT_EQ(mSupport->CreateMovieHeap("tight", &params, false), nullptr);
  EXPECT_EQ(Heap::GetLeakReportCount(), leaks);
  EXPECT_EQ(Memory::GetGlobalHeap()->GetBlockCount(), globalBlocks);
}

TEST_F(ScriptSupportTest, RootsMakeTheirVmFromTheSupportsLibraryAndNoneWithout) {
  const struct {
    const char* Name;
    const LibraryServices* Library;
  } cases[] = {{"player library", GetPlayerServices()}, {"no library", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const UPInt leaks = Heap::GetLeakReportCount();
    // Each case builds its own support, because the library is handed over at construction and the
    // fixture's support always has one.
    Ptr<ScriptSupport> support = Ptr<ScriptSupport>::Adopt(new ScriptSupport(c.Library));
    Heap* heap = support->CreateMovieHeap(c.Name, nullptr, false);
    ASSERT_NE(heap, nullptr);
    Vyx::MovieImpl* movie = support->CreateMovie(heap);
    ASSERT_NE(movie, nullptr);
    ScriptRoot* root = GetAS3ScriptRoot(movie);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetLibrary(), c.Library);
    // Without a library CreateVM returns false and GetVM stays null, though the movie and its root
    // are still made.
    EXPECT_EQ(root->CreateVM(), c.Library != nullptr);
    EXPECT_EQ(root->GetVM() != nullptr, c.Library != nullptr);
    // The library's classes are there without a lookup.
    if (root->GetVM()) {
      EXPECT_NE(root->GetVM()->GetLibraryClass(MovieVirtualMachine::kLib_EventDispatcher), nullptr);
    }
    // The movie was created in this heap, so it is released before the caller's heap reference.
    movie->Release();
    heap->Release();
    EXPECT_EQ(Heap::GetLeakReportCount(), leaks);
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
