/*
 * Checks the life of a movie's data and its content, from fresh defaults through header, frames,
 * labels, exports and bindings to waiting, cancel and teardown, along with the tables and
 * allocators beneath them. Many tests go through a fixture that creates a movie, fills its content
 * as a loader would, and reads the results back through the content or the movie data. Frame order
 * matters there: the header sizes the frame tables, and each added frame info moves the loading
 * frame on, which decides where labels and commands land. Ownership is checked by comparing
 * reference counts before and after a release.
 */
#include "movie/load/MovieData.h"

#include "kernel/MessageIds.h"
#include "movie/load/FontResource.h"
#include "movie/load/StateRegistry.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Starts with one reference, owned by the test that creates it. That is why tests expect 2 once a
// table also holds it, and call Release themselves at the end.
class CountedResource : public ResourceBase {
 public:
  UInt32 GetResourceTypeCode() const override { return kResourceType_Image; }
};

class CountedFace : public LoaderFontFace {
 public:
  const char* GetName() const override { return "Face"; }
};

// Reports its own destruction through a flag owned by the test, so the flag must outlive the last
// reference to the stream.
class CountedStream : public LocalRefCountBase {
 public:
  explicit CountedStream(bool* destroyed) : mpDestroyed(destroyed) {}
  ~CountedStream() override { *mpDestroyed = true; }

 private:
  bool* mpDestroyed;
};

// Resource data whose data is a counted resource.
class CountingCreator : public ResourceCreator {
 public:
  // The void pointer is cast straight to ResourceBase, so the stored object must have that base at
  // its own address. CountedResource does, with its single base.
  void AddRefData(void* data) const override { static_cast<ResourceBase*>(data)->AddRef(); }
  void ReleaseData(void* data) const override { static_cast<ResourceBase*>(data)->Release(); }
  // Creation is refused because the tests need this creator just for its two counting calls.
  bool CreateResource(void*, ResourceBindData*, const ResourceBindContext&, Heap*) const override {
    return false;
  }
};

// A movie data over its own heap, with the content read as a loaded
// header would leave it.
class MovieDataTest : public ::testing::Test {
 protected:
  // The path mixes both kinds of slash on purpose, as the heap name test depends on it. mContent
  // is a plain pointer without a reference of its own, so it must not be used after mData is
  // released.
  void SetUp() override {
    mData = MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("movies/sub\\intro.swf"), nullptr,
                              false, 0);
    ASSERT_NE(mData, nullptr);
    mContent = mData->GetContent();
  }
  void TearDown() override {
    // A test that releases the movie data itself must set mData to null, or this would release it
    // a second time.
    if (mData) mData->Release();
  }

  // Must run before a test adds frames or frame commands. The header goes in first because
  // InitFrameTables needs its frame count. A failed ASSERT here leaves this helper but not the
  // calling test.
  void ReadHeader(UInt32 frameCount) {
    MovieHeaderInfo header;
    header.Version = 9;
    header.FrameCount = frameCount;
    header.FrameRate = 24.0f;
    header.FileLength = 1000;
    mContent->SetHeaderInfo(header);
    ASSERT_TRUE(mContent->InitFrameTables());
  }
  // Takes the info from the content's tag memory, so nobody frees it singly. It is zeroed so that
  // it starts with a null pNext before it is linked. EXPECT is used because a gtest ASSERT cannot
  // stand in a function that returns a value.
  FrameBindInfo* NewFrameInfo() {
    void* p = mContent->GetTagMemory()->Alloc(sizeof(FrameBindInfo));
    EXPECT_NE(p, nullptr);
    std::memset(p, 0, sizeof(FrameBindInfo));
    return static_cast<FrameBindInfo*>(p);
  }
  // Moves the loading frame on by count. The false argument says that none of these frames is the
  // final one.
  void FinishFrames(UInt32 count) {
    for (UInt32 i = 0; i < count; ++i) ASSERT_TRUE(mContent->AddFrameBindInfo(NewFrameInfo(), false));
  }

  MovieData* mData = nullptr;
  MovieDataContent* mContent = nullptr;
};

// Fresh content and heap

TEST_F(MovieDataTest, FreshContentHasDefaultsAndBuiltInCharacters) {
  // Before a header is read there is already one frame at rate 1, while version -1 shows that no
  // header has been seen.
  EXPECT_EQ(mContent->GetFrameCount(), 1u);
  EXPECT_EQ(mContent->GetFrameRate(), 1.0f);
  EXPECT_EQ(mContent->GetVersion(), -1);
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Created));
  EXPECT_EQ(mContent->GetLoadingFrame(), 0u);
  EXPECT_EQ(mData->GetResourceTypeCode(), 0x8000u);
  EXPECT_EQ(mData->GetCharacterType(), 2u);

  const struct {
    UInt32 Id;
    UInt32 TypeCode;
  } kBuiltIns[] = {
      {kCharacterId_EmptySprite, kResourceType_SpriteDef},
      {kCharacterId_EmptyEditText, kResourceType_EditTextDef},
      {kCharacterId_EmptyButton, kResourceType_ButtonDef},
      {kCharacterId_EmptyShape, kResourceType_ShapeDef},
  };
  for (const auto& c : kBuiltIns) {
    // Declared inside the loop so that its reference is dropped after each pass.
    ResourceHandle handle;
    ASSERT_TRUE(mContent->GetResourceHandle(c.Id, &handle)) << std::hex << c.Id;
    ASSERT_EQ(handle.GetKind(), UInt32(ResourceHandle::kKind_Resource));
    ResourceBase* res = handle.GetResource();
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->GetResourceTypeCode(), c.TypeCode);
    EXPECT_EQ(static_cast<CharacterDef*>(res)->GetId(), c.Id);
    // The table and this handle hold it, nothing else.
    EXPECT_EQ(res->GetRefCount(), 2);
  }
  ResourceHandle sprite;
  ASSERT_TRUE(mContent->GetResourceHandle(kCharacterId_EmptySprite, &sprite));
  EXPECT_EQ(static_cast<FrameSequenceDef*>(sprite.GetResource())->GetFrameCount(), 1u);
  // Id 1 was not added, so the lookup fails, and a null output is accepted for it.
  EXPECT_FALSE(mContent->GetResourceHandle(1, nullptr));
}

TEST_F(MovieDataTest, OwnHeapIsNamedAfterShortFileAndHoldsContent) {
  Heap* heap = mData->GetHeap();
  ASSERT_NE(heap, nullptr);
  // The short name starts after the last separator of either kind. Here that is the backslash, so
  // "movies/sub\\intro.swf" gives "intro.swf".
  EXPECT_STREQ(heap->GetName(), "MovieData \"intro.swf\"");
  EXPECT_EQ(heap->GetParent(), Memory::GetGlobalHeap());
  EXPECT_EQ(heap->GetDesc().Flags, 4u);
  EXPECT_EQ(heap->GetDesc().Granularity, UPInt(0x2000));
  EXPECT_EQ(heap->GetHeapId(), 4u);
  // The link goes both ways: the heap's user data is the content, and the content itself is
  // allocated in that heap.
  EXPECT_EQ(heap->GetUserData(), mContent);
  EXPECT_EQ(Heap::HeapOf(mContent), heap);
  String name;
  mData->GetFileName(&name);
  EXPECT_STREQ(name.ToCStr(), "intro.swf");

  // With true and arena 3, the flags gain 0x1000 over the 4 seen above, and the arena number
  // reaches the heap description.
  MovieData* threaded = MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("a.swf"), nullptr, true, 3);
  ASSERT_NE(threaded, nullptr);
  EXPECT_EQ(threaded->GetHeap()->GetDesc().Flags, 0x1004u);
  EXPECT_EQ(threaded->GetHeap()->GetDesc().Arena, 3u);
  threaded->Release();
}

// The load sync is left out when two things hold together: the kind is Image and the URL starts
// with an image protocol. The last two cases each break one of them. The upper-case prefix shows
// that the protocol is matched without regard to case.
TEST(MovieDataKinds, ProtocolImagesOfKindTwoHaveNoLoadSync) {
  const struct {
    UInt32 Kind;
    const char* URL;
    bool HasSync;
  } kCases[] = {
      {kMovieKind_Image, "img://pic", false},
      {kMovieKind_Image, "SIMGPS://pic", false},
      {kMovieKind_Image, "pic.png", true},
      {kMovieKind_Movie, "img://pic", true},
  };
  for (const auto& c : kCases) {
    MovieData* data = MovieData::Create(ResourceLookupKey(), c.Kind, String(c.URL), nullptr, false, 0);
    ASSERT_NE(data, nullptr) << c.URL;
    EXPECT_EQ(data->GetContent()->GetLoadSync() != nullptr, c.HasSync) << c.URL;
    data->Release();
  }
}

// Labels

TEST(FrameLabelTableTest, TranslatesNumberLabels) {
  // With translation on, a number wins over a label of the same text and is turned from one-based
  // into zero-based: "12" gives 11, not the labelled frame 3. "1a" and "5+" are not whole numbers,
  // so they fall back to the labels. Zero and "-3" both end at 0 - 1, which wraps to 0xFFFFFFFF.
  // "4294967296" does not fit 32 bits and is held at 0xFFFFFFFF, giving 0xFFFFFFFE after the
  // subtraction; had it wrapped to 0, the result would be 0xFFFFFFFF.
  FrameLabelTable labels;
  ASSERT_TRUE(labels.Add(String("12"), 3));
  ASSERT_TRUE(labels.Add(String("1a"), 6));
  ASSERT_TRUE(labels.Add(String("5+"), 8));
  const struct {
    const char* Label;
    bool Translate;
    bool Found;
    UInt32 Frame;
  } kCases[] = {
      {"12", true, true, 11},          {"12", false, true, 3},  // label lookup
      {"1a", true, true, 6},           {"+5", true, true, 4},
      {"5+", true, true, 8},           {"0", true, true, 0xFFFFFFFFu},
      {" 7", true, true, 6},           {"-3", true, true, 0xFFFFFFFFu},
      {"1 2", true, false, 0},         {"+-5", true, false, 0},
      {"", true, false, 0},            {"99", false, false, 0},
      {"4294967296", true, true, 0xFFFFFFFEu},
  };
  for (const auto& c : kCases) {
    // The start value matches no expected frame, so a successful lookup that forgets to write its
    // output is noticed.
    UInt32 frame = 12345;
    EXPECT_EQ(labels.GetLabeledFrame(c.Label, &frame, c.Translate), c.Found) << '"' << c.Label << '"';
    if (c.Found) {
      EXPECT_EQ(frame, c.Frame) << '"' << c.Label << '"';
    }
  }
  EXPECT_FALSE(labels.GetLabeledFrame(nullptr, nullptr, true));
}

TEST(FrameLabelTableTest, FrameLabelIsGreatestNotAfterFrame) {
  FrameLabelTable labels;
  ASSERT_TRUE(labels.Add(String("early"), 3));
  ASSERT_TRUE(labels.Add(String("late"), 9));
  // Starts at a value no label has, so each check proves that the call wrote it. When no label
  // lies at or before the frame, as for frame 2, it is set to 0.
  UInt32 at = 99;
  const String* label = labels.GetFrameLabel(7, &at);
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label->ToCStr(), "early");
  EXPECT_EQ(at, 3u);
  label = labels.GetFrameLabel(9, &at);
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label->ToCStr(), "late");
  EXPECT_EQ(labels.GetFrameLabel(2, &at), nullptr);
  EXPECT_EQ(at, 0u);
}

// A label is stored at the current loading frame. "Intro" is added after 2 frames and lands on 2;
// "INTRO" comes after 3 more and moves that same entry to 5, leaving nothing on frame 2.
TEST_F(MovieDataTest, LabelsDifferingInCaseKeepOneEntryAtLaterFrame) {
  ReadHeader(10);
  FinishFrames(2);
  ASSERT_TRUE(mContent->AddFrameLabel(String("Intro"), nullptr));
  FinishFrames(3);
  ASSERT_TRUE(mContent->AddFrameLabel(String("INTRO"), nullptr));

  UInt32 frame = 0;
  ASSERT_TRUE(mContent->GetLabeledFrame("intro", &frame, true));
  EXPECT_EQ(frame, 5u);
  StringArray strings;
  // The result is null when the frame has no labels, otherwise the array that was passed in.
  EXPECT_EQ(mContent->GetFrameLabels(2, &strings), nullptr);
  EXPECT_EQ(mContent->GetFrameLabels(5, &strings), &strings);
  EXPECT_EQ(strings.GetSize(), 1u);
  UInt32 at = 0;
  EXPECT_EQ(mData->GetFrameLabel(4, &at), String());
  EXPECT_EQ(at, 0u);
  // Just checks that a label is there, without fixing which of the two spellings is kept.
  EXPECT_FALSE(mData->GetFrameLabel(6, &at).IsEmpty());
  EXPECT_EQ(at, 5u);
}

// Tag memory and tag data pages

TEST(TagMemoryTest, LargeRequestGetsOwnBlockAndLeavesCurrentUntouched) {
  TagMemoryAllocator mem(Memory::GetGlobalHeap());
  const UInt32 payload = TagMemoryAllocator::GetBlockPayload();
  // Each block gives up room for one pointer at its start, rounded up so that the payload begins
  // at full alignment.
  EXPECT_EQ(payload, TagMemoryAllocator::kBlockSize - AlignUp(sizeof(void*), alignof(std::max_align_t)));

  UInt8* first = static_cast<UInt8*>(mem.Alloc(24));
  ASSERT_NE(first, nullptr);
  const UInt32 left = mem.GetBytesLeft();
  EXPECT_EQ(left, payload - AlignUp(24, alignof(std::max_align_t)));

  // 4091 bytes is just over the size served from the current block. The request adds a block, but
  // the bytes left stay the same, and the next small request carries on right behind the first 24
  // bytes, rounded up.
  void* big = mem.Alloc(4091);
  ASSERT_NE(big, nullptr);
  std::memset(big, 0xab, 4091);
  EXPECT_EQ(mem.GetBlockCount(), 2u);
  EXPECT_EQ(mem.GetBytesLeft(), left);
  UInt8* next = static_cast<UInt8*>(mem.Alloc(8));
  EXPECT_EQ(next, first + AlignUp(24, alignof(std::max_align_t)));
  EXPECT_EQ(reinterpret_cast<UPInt>(next) % alignof(std::max_align_t), 0u);

  // Too little is left for 4090 bytes: a fresh block becomes current.
  while (mem.GetBytesLeft() >= 4096) ASSERT_NE(mem.Alloc(1024), nullptr);
  const UPInt blocks = mem.GetBlockCount();
  void* fits = mem.Alloc(4090);
  ASSERT_NE(fits, nullptr);
  std::memset(fits, 0xcd, 4090);
  EXPECT_EQ(mem.GetBlockCount(), blocks + 1);
  // 4090 bytes take 4096 after rounding, and they come out of the fresh block.
  EXPECT_EQ(mem.GetBytesLeft(), payload - 4096);

  // An empty request gives null. The second size would wrap round when rounded up for alignment.
  // The third has 32 zero low bits, so cutting it to 32 bits would make it look like zero.
  EXPECT_EQ(mem.Alloc(0), nullptr);
  EXPECT_EQ(mem.Alloc(UPInt(-1) - 4), nullptr);
  EXPECT_EQ(mem.Alloc(UPInt(1) << 40), nullptr);
  mem.Destroy();
  EXPECT_EQ(mem.GetBlockCount(), 0u);
}

TEST(TagDataPagesTest, RequestLargerThanPageGetsWholeBlock) {
  TagDataPages* pages = new TagDataPages(8192);
  ASSERT_NE(pages, nullptr);
  void* small = pages->Alloc(100);
  ASSERT_NE(small, nullptr);
  // A 16-bit page counter could not describe these.
  void* big = pages->Alloc(100000);
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x5a, 100000);
  // The large block fills its own page, which is now the current one with nothing left in it.
  EXPECT_EQ(pages->GetBytesLeft(), 0u);
  // The second argument sets a minimum page size. The 10 bytes take 16 after rounding, so 70000 -
  // 16 remain.
  void* minPage = pages->Alloc(10, 70000);
  ASSERT_NE(minPage, nullptr);
  EXPECT_EQ(pages->GetBytesLeft(), UPInt(70000 - 16));

  // Only the last block of the current page gives bytes back.
  void* last = pages->Alloc(1000);
  ASSERT_NE(last, nullptr);
  const UPInt before = pages->GetBytesLeft();
  pages->ShrinkLast(big, 100000, 10);
  EXPECT_EQ(pages->GetBytesLeft(), before);
  // Both sizes are rounded to 16 before the difference is returned: 1000 becomes 1008 and 200
  // becomes 208, which gives back 800. The next block therefore starts at offset 208.
  pages->ShrinkLast(last, 1000, 200);
  EXPECT_EQ(pages->GetBytesLeft(), before + 800);
  EXPECT_EQ(pages->Alloc(16), static_cast<UInt8*>(last) + 208);
  EXPECT_EQ(pages->Alloc(UPInt(1) << 40), nullptr);
  delete pages;
}

// Frame tables

TEST_F(MovieDataTest, FrameBeyondTableIsLoggedAndNotStored) {
  ReadHeader(1);
  // Static, so the array stays valid until TearDown has released the content that was given a list
  // pointing to it. The single null entry gives the list a count of 1, which tells it from an
  // empty one.
  static TimelineCommand* sNoCommands[1] = {nullptr};
  ExecuteTagList list(sNoCommands, 1);
  mContent->SetFrameCommands(list, nullptr);
  mContent->SetInitActions(list, nullptr);
  // Moves the loading frame to index 1, one past the single table entry. The messages count from
  // one and so call it frame #2.
  FinishFrames(1);

  RecordingLog given;
  LogState state(&given);
  mContent->SetFrameCommands(list, &state);
  RecordingLog global;
  {
    GlobalLogScope scope(&global);
    mContent->SetInitActions(list, nullptr);
  }
  ASSERT_EQ(given.Texts.size(), 1u);
  EXPECT_EQ(given.Ids[0], kMsg_Error);
  EXPECT_EQ(given.Texts[0], "Invalid SWF file: failed to load frame #2 since total frames counter is 1");
  ASSERT_EQ(global.Texts.size(), 1u);
  EXPECT_EQ(global.Ids[0], kMsg_Error);
  EXPECT_EQ(global.Texts[0],
            "Invalid SWF file: failed to load init action frame #2 since total frames counter is 1");

  ExecuteTagList out;
  mContent->GetFrameCommands(&out, 0);
  EXPECT_EQ(out.Count, 1u);
  // Reading past the table clears the output, so the values from frame 0 do not linger in it.
  mContent->GetFrameCommands(&out, 1);
  EXPECT_EQ(out.pList, nullptr);
  EXPECT_EQ(out.Count, 0u);
  EXPECT_TRUE(mContent->GetInitActions(&out, 0));
  EXPECT_FALSE(mContent->GetInitActions(&out, 1));
  EXPECT_EQ(mContent->GetInitActionFrameCount(), 1u);
}

TEST_F(MovieDataTest, HeaderSetsLoadStateAndFinalFrameEndsLoad) {
  ReadHeader(2);
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loading));
  EXPECT_EQ(mData->GetVersion(), 9u);
  EXPECT_EQ(mData->GetFrameCount(), 2u);
  FrameBindInfo* first = NewFrameInfo();
  FrameBindInfo* second = NewFrameInfo();
  ASSERT_TRUE(mContent->AddFrameBindInfo(first, false));
  // The true argument marks the final frame, and that alone takes the state from loading to
  // loaded.
  ASSERT_TRUE(mContent->AddFrameBindInfo(second, true));
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(mData->GetLoadingFrame(), 2u);
  EXPECT_EQ(mContent->GetFirstFrameBindInfo(), first);
  EXPECT_EQ(first->pNext, second);
  // A null info, as after a failed allocation, is refused and turns the state to failed, even when
  // the load had already finished.
  EXPECT_FALSE(mContent->AddFrameBindInfo(nullptr, false));
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Failed));
}

// Exports, resources, records

TEST_F(MovieDataTest, ExportsAreFoundWithoutCase) {
  CountedResource* a = new CountedResource;
  CountedResource* b = new CountedResource;
  ASSERT_TRUE(mContent->AddResource(7, a));
  ResourceHandle ha;
  ASSERT_TRUE(mContent->GetResourceHandle(7, &ha));
  ASSERT_TRUE(mContent->AddExport(String("HeroClip"), ha, 7));

  ResourceHandle found;
  ASSERT_TRUE(mContent->GetExportHandle("heroclip", &found));
  EXPECT_EQ(found.GetResource(), a);
  // The whole name must match; a prefix is not enough.
  EXPECT_FALSE(mContent->GetExportHandle("hero", &found));
  EXPECT_STREQ(mContent->GetExportName(7).ToCStr(), "HeroClip");
  EXPECT_STREQ(mContent->FindExportNameOfHandle(ha).ToCStr(), "HeroClip");

  // The same name in another case gets the new handle.
  ResourceHandle hb(b);
  // The existing entry takes the new handle and id but keeps its first spelling, so id 8 is
  // reported as "HeroClip". The old handle no longer leads to a name.
  ASSERT_TRUE(mContent->AddExport(String("HEROCLIP"), hb, 8));
  ASSERT_TRUE(mContent->GetExportHandle("HeroClip", &found));
  EXPECT_EQ(found.GetResource(), b);
  EXPECT_STREQ(mContent->GetExportName(8).ToCStr(), "HeroClip");
  EXPECT_TRUE(mContent->FindExportNameOfHandle(ha).IsEmpty());
  a->Release();
  b->Release();
}

TEST_F(MovieDataTest, AddResourceReplacesEntryOfSameId) {
  CountedResource* a = new CountedResource;
  CountedResource* b = new CountedResource;
  ASSERT_TRUE(mContent->AddResource(5, a));
  EXPECT_EQ(a->GetRefCount(), 2);
  ASSERT_TRUE(mContent->AddResource(5, b));
  // Replacing the entry drops the table's reference to the old resource, leaving the test's own.
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(b->GetRefCount(), 2);
  ResourceHandle handle;
  ASSERT_TRUE(mContent->GetResourceHandle(5, &handle));
  EXPECT_EQ(handle.GetResource(), b);

  // Binding swaps the table's resource handle for a bind index, which releases the table's
  // reference. Indexes are given out in call order from 0, and id 6 gets one although no resource
  // was added under it.
  ResourceHandle bound = mContent->AddResourceBinding(5);
  EXPECT_TRUE(bound.IsBindIndex());
  EXPECT_EQ(bound.GetBindIndex(), 0u);
  EXPECT_EQ(b->GetRefCount(), 2);  // held by `handle` only now
  EXPECT_EQ(mContent->AddResourceBinding(6).GetBindIndex(), 1u);
  // Overwriting the handle with the bind index drops the last reference besides the test's own.
  ASSERT_TRUE(mContent->GetResourceHandle(5, &handle));
  EXPECT_EQ(handle, bound);
  EXPECT_EQ(b->GetRefCount(), 1);
  a->Release();
  b->Release();
}

// A bind index is looked up in the table passed to Resolve and yields a null resource when it is
// out of range, as 40 is. A handle with its own resource ignores the table's entries but still
// reports that table as the binding. An empty handle clears both outputs.
TEST(ResourceHandleTest, ResolvesBothKinds) {
  CountedResource* res = new CountedResource;
  ResourceBindTable table(Memory::GetGlobalHeap());
  ResourceBindData entry;
  entry.pResource = res;
  entry.pBinding = &table;
  ASSERT_TRUE(table.SetResourceData(3, entry));

  ResourceBindData out;
  ResourceHandle::MakeBindIndex(3).Resolve(&out, &table);
  EXPECT_EQ(out.pResource.Get(), res);
  ResourceHandle::MakeBindIndex(40).Resolve(&out, &table);
  EXPECT_EQ(out.pResource.Get(), nullptr);
  ResourceHandle own(res);
  ResourceBindTable other(Memory::GetGlobalHeap());
  own.Resolve(&out, &other);
  EXPECT_EQ(out.pResource.Get(), res);
  EXPECT_EQ(out.pBinding, &other);
  ResourceHandle().Resolve(&out, &other);
  EXPECT_EQ(out.pResource.Get(), nullptr);
  EXPECT_EQ(out.pBinding, nullptr);
  // The table and the local entry each hold a reference, so both are emptied before the count is
  // checked.
  table.Clear();
  entry.pResource.Clear();
  EXPECT_EQ(res->GetRefCount(), 2);  // `own` and this test
  res->Release();
}

TEST_F(MovieDataTest, DestructionReleasesRecordsAndSoundStream) {
  // Static because the record keeps its address, and the data is released through it when the
  // content is destroyed.
  static const CountingCreator sCreator;
  Ptr<CountedFace> face = Ptr<CountedFace>::Adopt(new CountedFace);
  CountedResource* data = new CountedResource;
  CountedResource* symbolRes = new CountedResource;
  bool streamDestroyed = false;
  CountedStream* stream = new CountedStream(&streamDestroyed);

  TagMemoryAllocator* mem = mContent->GetTagMemory();
  // The record is raw tag memory, so no constructor runs: every field is set by hand, and the
  // face's reference is taken by hand to balance the release at destruction.
  FontRecord* font = static_cast<FontRecord*>(mem->Alloc(sizeof(FontRecord)));
  ASSERT_NE(font, nullptr);
  font->CharacterId = 4;
  font->pFace = face.Get();
  face->AddRef();
  font->BindIndex = 0;
  font->pNext = nullptr;
  mContent->AppendFontRecord(font);

  ResourceDataRecord* record = static_cast<ResourceDataRecord*>(mem->Alloc(sizeof(ResourceDataRecord)));
  ASSERT_NE(record, nullptr);
  record->pCreator = &sCreator;
  record->pData = data;
  // Takes the record's reference through the same creator that will later release it.
  sCreator.AddRefData(data);
  record->BindIndex = 1;
  record->pNext = nullptr;
  mContent->AppendResourceDataRecord(record);

  // Unlike the records above, this one has members with constructors, a string and an array, so it
  // is built in place before use.
  ImportInfo* import = ::new (mem->Alloc(sizeof(ImportInfo))) ImportInfo;
  import->SourceURL = "lib.swf";
  ASSERT_TRUE(import->AddSymbol(String("Sym"), 9, ResourceHandle(symbolRes)));
  mContent->AppendImport(import);
  EXPECT_EQ(Heap::HeapOf(import->Symbols.GetDataPtr()), mData->GetHeap());

  mContent->SetSoundStream(stream);
  // The content took its own reference in SetSoundStream. Giving up the test's one leaves the
  // content as the last holder, so destroying it must set the flag.
  stream->ReleaseLocal();
  ASSERT_TRUE(mContent->SetMetadata("<rdf/>", 6));
  EXPECT_EQ(mContent->GetMetadataLength(), 6u);
  EXPECT_EQ(std::memcmp(mContent->GetMetadata(), "<rdf/>", 6), 0);
  EXPECT_EQ(mContent->FindFontById(4), face.Get());
  EXPECT_EQ(mContent->FindFontById(5), nullptr);

  EXPECT_EQ(face->GetRefCount(), 2);
  EXPECT_EQ(data->GetRefCount(), 2);
  EXPECT_EQ(symbolRes->GetRefCount(), 2);
  EXPECT_FALSE(streamDestroyed);
  // This is the last reference, so the content goes too and must release what its records hold.
  // The counts fall from 2 to 1, which leaves the test's own references.
  mData->Release();
  mData = nullptr;
  EXPECT_EQ(face->GetRefCount(), 1);
  EXPECT_EQ(data->GetRefCount(), 1);
  EXPECT_EQ(symbolRes->GetRefCount(), 1);
  EXPECT_TRUE(streamDestroyed);
  data->Release();
  symbolRes->Release();
}

TEST_F(MovieDataTest, ScenesAndMetadataLiveInMovieHeap) {
  ASSERT_TRUE(mContent->AddScene(String("Scene 1"), 0));
  ASSERT_TRUE(mContent->AddScene(String("Scene 2"), 10));
  UPInt count = 0;
  const SceneInfo* scenes = mContent->GetScenes(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(scenes[1].Name.ToCStr(), "Scene 2");
  EXPECT_EQ(scenes[1].FrameOffset, 10u);
  EXPECT_EQ(scenes[1].FrameCount, 0u);
  EXPECT_EQ(Heap::HeapOf(scenes), mData->GetHeap());
  // With two scenes the valid indexes are 0 and 1; past them the result is null.
  EXPECT_EQ(mContent->GetScene(2), nullptr);
  ASSERT_TRUE(mContent->GetScene(0) != nullptr);
  SceneInfo* first = const_cast<SceneInfo*>(mContent->GetScene(0));
  ASSERT_TRUE(first->AddFrameLabel(String("start"), 0));
  EXPECT_EQ(Heap::HeapOf(first->Labels.GetDataPtr()), mData->GetHeap());

  ASSERT_TRUE(mContent->SetMetadata("abc", 3));
  EXPECT_EQ(Heap::HeapOf(mContent->GetMetadata()), mData->GetHeap());
  // A length of zero removes the stored metadata, whatever text is passed.
  ASSERT_TRUE(mContent->SetMetadata("x", 0));
  EXPECT_EQ(mContent->GetMetadata(), nullptr);
  EXPECT_EQ(mContent->GetMetadataLength(), 0u);
}

// Waiting, cancel and the owner link

TEST_F(MovieDataTest, WaitForFrameWakesWhenAnotherThreadPublishesFrame) {
  ReadHeader(3);
  std::atomic<bool> published{false};
  std::thread loader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    FrameBindInfo* info = NewFrameInfo();
    // Set before the frame is added, so a waiter that has seen the frame must also see the flag. A
    // wait that returned too early would find it still false.
    published.store(true);
    mContent->AddFrameBindInfo(info, false);
    // An ordinary frame is followed by an explicit notify to wake the waiter. No notify follows
    // the final frame below, so adding it must end the wait by itself.
    mContent->GetLoadSync()->NotifyAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mContent->AddFrameBindInfo(NewFrameInfo(), true);
  });
  mContent->WaitForFrame(0);
  EXPECT_TRUE(published.load());
  EXPECT_GE(mContent->GetLoadingFrame(), 1u);
  // Frame 2 never comes: the final frame ends the wait.
  mContent->WaitForFrame(2);
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(mContent->GetLoadingFrame(), 2u);
  loader.join();
  // Once the load has ended, both waits must return at once, as no thread is left to wake them.
  mContent->WaitForFrame(2);
  mContent->WaitForLoadFinish();
}

// No final frame is added here, so marking the sync as done must be enough to end the wait.
TEST_F(MovieDataTest, WaitForLoadFinishReturnsWhenSyncIsDone) {
  ReadHeader(1);
  std::thread job([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mContent->GetLoadSync()->SetDone();
  });
  mContent->WaitForLoadFinish();
  EXPECT_TRUE(mContent->GetLoadSync()->IsDone());
  job.join();
}

TEST_F(MovieDataTest, CancelRequestOnlyWhileCreatedOrLoading) {
  const struct {
    UInt32 State;
    bool Cancels;
  } kCases[] = {
      {kLoadState_Created, true}, {kLoadState_Loading, true}, {kLoadState_Loaded, false},
      {kLoadState_Canceled, false}, {kLoadState_Failed, false},
  };
  for (const auto& c : kCases) {
    // Each state gets its own movie data, so a request made in one case cannot show up in the
    // next.
    MovieData* data = MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("c.swf"), nullptr, false, 0);
    ASSERT_NE(data, nullptr);
    data->GetContent()->SetLoadState(c.State);
    data->GetContent()->RequestCancel();
    EXPECT_EQ(data->GetContent()->IsCancelRequested(), c.Cancels) << c.State;
    data->Release();
  }
}

TEST(MovieDataOwner, ContentHeldPastMovieDataIsCanceledAndDetached) {
  ResourceLookupKey key;
  ASSERT_TRUE(ResourceFileKeyData::CreateKey(&key, String("dir/held.swf"), nullptr, 0, nullptr));
  MovieData* data = MovieData::Create(key, kMovieKind_Movie, String("dir/held.swf"), nullptr, false, 0);
  ASSERT_NE(data, nullptr);
  ResourceLookupKey copy;
  data->GetKey(&copy);
  EXPECT_TRUE(copy == key);
  // Holds a counted reference, which lets the content outlive the movie data released below.
  Ptr<MovieDataContent> content = data->GetContent();
  Heap* heap = data->GetHeap();

  // Hands out a counted reference that the caller must release. Giving it back cancels nothing,
  // since the test still holds the movie data.
  MovieData* acquired = content->AcquireMovieData();
  EXPECT_EQ(acquired, data);
  ASSERT_NE(acquired, nullptr);
  acquired->Release();
  EXPECT_FALSE(content->IsCancelRequested());

  // Dropping the last reference asks the still unfinished load to cancel and cuts the link back,
  // so acquiring the movie data now gives null.
  data->Release();
  EXPECT_TRUE(content->IsCancelRequested());
  EXPECT_EQ(content->AcquireMovieData(), nullptr);
  // The heap stays with the content: tables still grow in it.
  EXPECT_EQ(Heap::HeapOf(content.Get()), heap);
  EXPECT_TRUE(content->AddFrameLabel(String("after"), nullptr));
  void* block = content->GetTagMemory()->Alloc(64);
  EXPECT_EQ(Heap::HeapOf(block), heap);
  // Gives up the reference that kept the content, and the heap with it, in use. The plain heap
  // pointer must not be used after this.
  content.Clear();
}

}  // namespace
