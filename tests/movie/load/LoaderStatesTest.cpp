/*
 * Checks how a loader gathers the shared states it works with and what it then does with them:
 * opening files, building URLs, queuing tasks and releasing resources. Install puts a state into a
 * registry and keeps a second reference, so that a test can compare pointers and count references.
 * MakeSet then runs Init on a new set against that registry. States therefore go in before
 * MakeSet, since Init is where the set picks them up. Messages are caught in a RecordingLog,
 * attached either to the registry or as the global log.
 */
#include "movie/load/LoaderStates.h"
#include "tests/support/RecordingLog.h"

#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Records its number into a shared list when destroyed.
class OrderedResource : public RefCounted {
 public:
  OrderedResource(int n, std::vector<int>* order) : mN(n), mpOrder(order) {}
  ~OrderedResource() override { mpOrder->push_back(mN); }

 private:
  int mN;
  // Not owned. The destructor writes through this pointer, so the vector has to outlive the
  // resource.
  std::vector<int>* mpOrder;
};

// Prefixes every name, to show that an installed builder is used.
class PrefixBuilder : public URLBuilder {
 public:
  // Ignores the directory and the log: a.swf in dir becomes pre:a.swf, which differs from the
  // default dir/a.swf.
  bool BuildURL(String* out, const URLInfo& info, MessageLog*) override {
    *out = String::Concat(String("pre:"), info.FileName);
    return true;
  }
};

class CountingTask : public RunnableTask {
 public:
  // Sets an event instead of a plain flag, so that the test can block in Wait until the task has
  // run, on whatever thread that happens.
  void Execute() override { Done.Set(); }
  SyncEvent Done;
};

template <typename T>
Ptr<T> Install(StateRegistry* reg, T* state) {
  // Adopt takes over the creation reference and the registry holds its own, so an installed state
  // starts at a count of 2. The key comes from the state itself, so the two cannot disagree.
  Ptr<T> held = Ptr<T>::Adopt(state);
  reg->SetState(held->GetStateId(), held.Get());
  return held;
}

Ptr<LoaderStateSet> MakeSet(StateRegistry* reg, LoaderStates* states = nullptr) {
  Ptr<LoaderStateSet> set = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
  // function with a return value. A failed Init is reported, yet the set is still handed back.
  EXPECT_TRUE(set->Init(nullptr, reg, nullptr, states, nullptr));
  return set;
}

}  // namespace

TEST(LoaderStates, FillTakesTheSevenKeyedStatesAndCopyAddsReferences) {
  Ptr<StateRegistryImpl> parent = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl(parent.Get()));
  Ptr<FileOpener> opener = Install(reg.Get(), new FileOpener);
  // Only the parent holds the builder, so finding it through reg proves that the lookup goes on to
  // the parent registry.
  Ptr<URLBuilder> builder = Install(parent.Get(), new URLBuilder);
  Ptr<State> creator = Install(reg.Get(), new State(kStateId_ImageCreator));
  Ptr<State> packer = Install(reg.Get(), new State(kStateId_ImagePacker));
  Ptr<State> readers = Install(reg.Get(), new State(kStateId_ImageReaders));

  Ptr<LoaderStates> states = Ptr<LoaderStates>::Adopt(new LoaderStates);
  states->Fill(reg.Get());
  EXPECT_EQ(states->GetFileOpener(), opener.Get());
  EXPECT_EQ(states->GetURLBuilder(), builder.Get()) << "from the parent";
  EXPECT_EQ(states->GetImageCreator(), creator.Get());
  EXPECT_EQ(states->GetImagePackerFactory(), packer.Get());
  EXPECT_EQ(states->GetImportVisitor(), nullptr);
  EXPECT_EQ(readers->GetRefCount(), 2) << "state 12 belongs to the bundle, not here";

  Ptr<LoaderStates> copy = Ptr<LoaderStates>::Adopt(new LoaderStates);
  copy->CopyFrom(*states);
  EXPECT_EQ(copy->GetFileOpener(), opener.Get());
  // Four holders: the test's Ptr, the registry, states and copy. Clearing the last two must bring
  // the count back to 2, or one of them has kept or dropped a reference too many.
  EXPECT_EQ(opener->GetRefCount(), 4);
  states.Clear();
  copy.Clear();
  EXPECT_EQ(opener->GetRefCount(), 2);
  EXPECT_EQ(creator->GetRefCount(), 2);
}

TEST(LoaderStateSet, InitTakesBundleStatesFromRegistry) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  RecordingLog log;
  ASSERT_TRUE(reg->SetLog(&log));
  Ptr<ParseControl> parse = Install(reg.Get(), new ParseControl(1));
  Ptr<TaskManager> tasks = Install(reg.Get(), TaskManager::Create());
  Ptr<ZlibState> zlib = Install(reg.Get(), new ZlibState);
  Ptr<State> readers = Install(reg.Get(), new State(kStateId_ImageReaders));
  Ptr<State> audio = Install(reg.Get(), new State(kStateId_Audio));
  Ptr<State> script = Install(reg.Get(), new State(kStateId_AS3Support));
  Ptr<State> progress = Install(reg.Get(), new State(kStateId_ProgressListener));
  Ptr<FileOpener> opener = Install(reg.Get(), new FileOpener);

  Ptr<LoaderStateSet> set = MakeSet(reg.Get());
  ASSERT_TRUE(set->GetLogState());
  EXPECT_EQ(set->GetLog(), &log);
  EXPECT_EQ(set->GetParseControl(), parse.Get());
  EXPECT_EQ(set->GetParseControl()->GetParseFlags(), 1u);
  EXPECT_EQ(set->GetTaskManager(), tasks.Get());
  EXPECT_EQ(set->GetZlibState(), zlib.Get());
  EXPECT_EQ(set->GetImageReaders(), readers.Get());
  EXPECT_EQ(set->GetAudioState(), audio.Get());
  EXPECT_EQ(set->GetScriptSupport(), script.Get());
  EXPECT_EQ(set->GetProgressListener(), progress.Get());
  ASSERT_TRUE(set->GetLoaderStates());
  EXPECT_EQ(set->GetLoaderStates()->GetFileOpener(), opener.Get());

  // A given LoaderStates is shared, not rebuilt.
  Ptr<LoaderStates> given = Ptr<LoaderStates>::Adopt(new LoaderStates);
  // The registry does hold a FileOpener here, so the null below shows that Init leaves a given
  // LoaderStates unfilled.
  Ptr<LoaderStateSet> other = MakeSet(reg.Get(), given.Get());
  EXPECT_EQ(other->GetLoaderStates(), given.Get());
  EXPECT_EQ(other->GetLoaderStates()->GetFileOpener(), nullptr);
}

TEST(LoaderStateSet, CloneSharesStatesWithFreshPathAndFlag) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<FileOpener> opener = Install(reg.Get(), new FileOpener);
  Ptr<ZlibState> zlib = Install(reg.Get(), new ZlibState);
  Ptr<ResourceLib> lib = Ptr<ResourceLib>::Adopt(new ResourceLib);
  Ptr<LoaderStateSet> set = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  ASSERT_TRUE(set->Init(nullptr, reg.Get(), nullptr, nullptr, lib.Get()));
  set->SetRelativePath(String("movies/root.swf"));
  set->SetKeepFlag(true);

  Ptr<LoaderStateSet> clone = Ptr<LoaderStateSet>::Adopt(set->Clone());
  ASSERT_TRUE(clone);
  EXPECT_NE(clone->GetLoaderStates(), set->GetLoaderStates()) << "a copy of the LoaderStates";
  EXPECT_EQ(clone->GetLoaderStates()->GetFileOpener(), opener.Get());
  EXPECT_EQ(clone->GetZlibState(), zlib.Get());
  EXPECT_EQ(clone->GetResourceLib(), lib.Get());
  // Both were set on the source above, so an empty path and a cleared flag show that they are not
  // carried over.
  EXPECT_TRUE(clone->GetRelativePath().IsEmpty());
  EXPECT_FALSE(clone->GetKeepFlag());
}

TEST(LoaderStateSet, OpenFileWithoutOpenerLogsTruncatedMessageUnlessQuiet) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  RecordingLog log;
  ASSERT_TRUE(reg->SetLog(&log));
  Ptr<LoaderStateSet> set = MakeSet(reg.Get());
  EXPECT_EQ(set->OpenFile("m.swf", 0), nullptr);
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], "Loader failed to open 'm.swf', FileOpener not installe");
  EXPECT_EQ(log.Ids[0], kMsg_Error);
  EXPECT_EQ(set->OpenFile("m.swf", kLoad_QuietOpen), nullptr);
  EXPECT_EQ(log.Texts.size(), 1u) << "flag 0x200000 opens without messages";

  // Without a log state and without a global log nothing is written.
  GlobalLogScope none(nullptr);
  Ptr<StateRegistryImpl> bare = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  EXPECT_EQ(MakeSet(bare.Get())->OpenFile("m.swf", 0), nullptr);
}

TEST(LoaderStateSet, OpenFileThroughOpenerLogsFailureUnlessQuiet) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  RecordingLog global;
  // Declared after the log it points to, so it is destroyed first and the log outlives it.
  GlobalLogScope scope(&global);
  Ptr<FileOpener> opener = Install(reg.Get(), new FileOpener);
  Ptr<LoaderStateSet> set = MakeSet(reg.Get());
  const char* missing = "/nonexistent-dir/m.swf";
  EXPECT_EQ(set->OpenFile(missing, 0), nullptr);
  ASSERT_EQ(global.Texts.size(), 1u) << "without a log state: the global log";
  EXPECT_EQ(global.Texts[0], "Loader failed to open '/nonexistent-dir/m.swf'");
  EXPECT_EQ(set->OpenFile(missing, kLoad_QuietOpen), nullptr);
  EXPECT_EQ(global.Texts.size(), 1u);
}

TEST(LoaderStateSet, SetRelativePathKeepsDirectoryOfURL) {
  struct Case {
    const char* URL;
    const char* Expected;
  };
  const Case cases[] = {{"a/b/c.swf", "a/b/"}, {"c.swf", ""}, {"d\\e.swf", "d\\"}, {"", ""}};
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<LoaderStateSet> set = MakeSet(reg.Get());
  for (const Case& c : cases) {
    // A path is in place before each case, so c.swf and the empty URL must replace old/dir/ with
    // nothing rather than leave it standing. Either slash ends a directory and is kept in the
    // result.
    set->SetRelativePath(String("old/dir/x.swf"));
    set->SetRelativePath(String(c.URL));
    EXPECT_STREQ(set->GetRelativePath().ToCStr(), c.Expected) << c.URL;
  }
}

TEST(LoaderStateSet, BuildURLUsesInstalledBuilderElseDefaultRule) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  RecordingLog log;
  ASSERT_TRUE(reg->SetLog(&log));
  Ptr<LoaderStateSet> plain = MakeSet(reg.Get());
  String out;
  EXPECT_TRUE(plain->BuildURL(&out, URLInfo(1, String("a.swf"), String("dir"))));
  EXPECT_STREQ(out.ToCStr(), "dir/a.swf");
  // The parent step in the name makes the default rule refuse. The count of 1 below also shows
  // that the accepted URL before it logged nothing.
  EXPECT_FALSE(plain->BuildURL(&out, URLInfo(1, String("../a.swf"), String("dir"))));
  ASSERT_EQ(log.Texts.size(), 1u) << "the refusal goes to the bundle's log";
  EXPECT_TRUE(plain->BuildURL(&out, URLInfo(0, String("/abs/a.swf"), String(), true)));
  EXPECT_STREQ(out.ToCStr(), "/abs/a.swf") << "the application's own load is trusted";

  Ptr<PrefixBuilder> builder = Install(reg.Get(), new PrefixBuilder);
  Ptr<LoaderStateSet> custom = MakeSet(reg.Get());
  EXPECT_TRUE(custom->BuildURL(&out, URLInfo(1, String("a.swf"), String("dir"))));
  EXPECT_STREQ(out.ToCStr(), "pre:a.swf");
}

TEST(LoaderStateSet, ImageCreatorIsWithheldByFlag0x80) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<State> creator = Install(reg.Get(), new State(kStateId_ImageCreator));
  Ptr<LoaderStateSet> set = MakeSet(reg.Get());
  EXPECT_EQ(set->GetImageCreator(0), creator.Get());
  EXPECT_EQ(set->GetImageCreator(kLoad_NoImageCreator), nullptr);
  EXPECT_EQ(set->GetImageCreator(), creator.Get());
}

TEST(LoaderStateSet, AddTaskNeedsTaskManager) {
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<CountingTask> task = Ptr<CountingTask>::Adopt(new CountingTask);
  // The registry has no TaskManager yet, so the task is refused and can be offered again later.
  EXPECT_FALSE(MakeSet(reg.Get())->AddTask(task.Get()));
  Ptr<TaskManager> manager = Install(reg.Get(), TaskManager::Create());
  Ptr<LoaderStateSet> set = MakeSet(reg.Get());
  EXPECT_TRUE(set->AddTask(task.Get()));
  // Waiting before Shutdown makes sure the task ran and was not merely accepted.
  EXPECT_TRUE(task->Done.Wait(10000));
  EXPECT_TRUE(manager->Shutdown(10000));
  EXPECT_FALSE(set->AddTask(task.Get())) << "a refusing manager answers false";
  EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
}

TEST(LoaderStateSet, ReleasesResourcesInReverseOrder) {
  // Outside the block, because the destructors that run when the set goes away write into it.
  std::vector<int> order;
  {
    Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    Ptr<LoaderStateSet> set = MakeSet(reg.Get());
    for (int i = 1; i <= 3; ++i) {
      OrderedResource* r = new OrderedResource(i, &order);
      EXPECT_TRUE(set->AddResource(r));
      // Gives up the creation reference, leaving the set as the only owner; otherwise the
      // resources would survive the set and order would stay empty.
      r->Release();
    }
    EXPECT_FALSE(set->AddResource(nullptr));
    EXPECT_EQ(set->GetResourceCount(), 3u);
    EXPECT_TRUE(order.empty());
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}
