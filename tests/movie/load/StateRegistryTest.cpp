/*
 * Checks how states are filed by id in a registry, how a child registry falls back to its parent,
 * and how log output finds its target. The tests build registries and states through small
 * factories, file states with SetState and look them up with GetState or GetStates. Reference
 * counts are part of what is checked: filing a state adds one reference, and a lookup hands the
 * caller another one to release or adopt. The log tests build on the same lookup, since a registry
 * keeps its log in a state filed under kStateId_Log.
 */
#include "movie/load/StateRegistry.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Installs a global log for one test and removes it again.
Ptr<State> MakeState(UInt32 id) { return Ptr<State>::Adopt(new State(id)); }

// The parent goes in as a raw pointer. Tests declare the parent's Ptr before the child's, so the
// child is destroyed first.
Ptr<StateRegistryImpl> MakeRegistry(StateRegistryImpl* parent = nullptr) {
  return Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl(parent));
}

// A holder that forwards to whatever registry it is pointed at.
class Holder : public StateRegistryForwarder {
 public:
  StateRegistry* GetImpl() override { return mpImpl; }
  // Not counted, so the registry must be kept alive by whoever sets this. Null is a valid setting:
  // calls then answer false or null.
  StateRegistry* mpImpl = nullptr;
};

}  // namespace

TEST(StateRegistry, GetStateAnswersNewReferenceOrNull) {
  Ptr<StateRegistryImpl> reg = MakeRegistry();
  Ptr<State> s = MakeState(kStateId_ParseControl);
  ASSERT_TRUE(reg->SetState(kStateId_ParseControl, s.Get()));
  // One reference belongs to s and one to the registry. The lookup below adds a third for its
  // caller.
  EXPECT_EQ(s->GetRefCount(), 2);
  State* got = reg->GetState(kStateId_ParseControl);
  EXPECT_EQ(got, s.Get());
  EXPECT_EQ(s->GetRefCount(), 3);
  // The result is held in a raw pointer, so its reference has to be given back by hand.
  got->Release();
  EXPECT_EQ(reg->GetState(kStateId_Audio), nullptr);
}

TEST(StateRegistry, ChildStateHidesParentState) {
  Ptr<StateRegistryImpl> parent = MakeRegistry();
  Ptr<StateRegistryImpl> child = MakeRegistry(parent.Get());
  Ptr<State> inParent = MakeState(kStateId_FileOpener);
  Ptr<State> inChild = MakeState(kStateId_FileOpener);
  Ptr<State> onlyParent = MakeState(kStateId_Zlib);
  parent->SetState(kStateId_FileOpener, inParent.Get());
  parent->SetState(kStateId_Zlib, onlyParent.Get());
  child->SetState(kStateId_FileOpener, inChild.Get());

  // Adopt takes over the reference that GetState added. Assigning the next result to got then
  // releases the earlier one.
  Ptr<State> got = Ptr<State>::Adopt(child->GetState(kStateId_FileOpener));
  EXPECT_EQ(got.Get(), inChild.Get());
  got = Ptr<State>::Adopt(child->GetState(kStateId_Zlib));
  EXPECT_EQ(got.Get(), onlyParent.Get()) << "missing ids are asked of the parent";
  got = Ptr<State>::Adopt(parent->GetState(kStateId_FileOpener));
  EXPECT_EQ(got.Get(), inParent.Get()) << "the parent is never changed";
}

TEST(StateRegistry, SetStateNullRemovesAndFallsBackToParent) {
  Ptr<StateRegistryImpl> parent = MakeRegistry();
  Ptr<StateRegistryImpl> child = MakeRegistry(parent.Get());
  Ptr<State> inParent = MakeState(kStateId_FileOpener);
  Ptr<State> inChild = MakeState(kStateId_FileOpener);
  parent->SetState(kStateId_FileOpener, inParent.Get());
  child->SetState(kStateId_FileOpener, inChild.Get());

  // A null state means removal, so the child no longer hides the parent's entry for this id.
  EXPECT_TRUE(child->SetState(kStateId_FileOpener, nullptr));
  EXPECT_EQ(inChild->GetRefCount(), 1) << "the removed state is released";
  Ptr<State> got = Ptr<State>::Adopt(child->GetState(kStateId_FileOpener));
  EXPECT_EQ(got.Get(), inParent.Get());
  // Removing an id that is not there changes nothing.
  EXPECT_TRUE(child->SetState(kStateId_Audio, nullptr));
}

TEST(StateRegistry, SetStateReplacesAndReleasesPreviousState) {
  Ptr<StateRegistryImpl> reg = MakeRegistry();
  Ptr<State> first = MakeState(kStateId_TaskManager);
  Ptr<State> second = MakeState(kStateId_TaskManager);
  reg->SetState(kStateId_TaskManager, first.Get());
  reg->SetState(kStateId_TaskManager, second.Get());
  EXPECT_EQ(first->GetRefCount(), 1);
  Ptr<State> got = Ptr<State>::Adopt(reg->GetState(kStateId_TaskManager));
  EXPECT_EQ(got.Get(), second.Get());
  // Before this line second has three references: its own Ptr, the registry and got. Destroying
  // the registry leaves two.
  reg.Clear();
  EXPECT_EQ(second->GetRefCount(), 2) << "the registry's reference went with it";
}

TEST(StateRegistry, KeepsManyStatesAcrossTableGrowth) {
  Ptr<StateRegistryImpl> reg = MakeRegistry();
  std::vector<Ptr<State>> states;
  for (UInt32 id = 1; id <= 40; ++id) {
    states.push_back(MakeState(id));
    ASSERT_TRUE(reg->SetState(id, states.back().Get()));
  }
  for (UInt32 id = 1; id <= 40; ++id) {
    Ptr<State> got = Ptr<State>::Adopt(reg->GetState(id));
    // Ids start at 1 and the vector at 0, so the state for id 40 is at index 39.
    EXPECT_EQ(got.Get(), states[id - 1].Get()) << "id " << id;
  }
}

TEST(StateRegistry, GetStatesFillsOnlyNullEntriesAndAsksParentForRest) {
  Ptr<StateRegistryImpl> parent = MakeRegistry();
  Ptr<StateRegistryImpl> child = MakeRegistry(parent.Get());
  Ptr<State> childLog = MakeState(kStateId_Log);
  Ptr<State> parentLog = MakeState(kStateId_Log);
  Ptr<State> parentZlib = MakeState(kStateId_Zlib);
  Ptr<State> childAudio = MakeState(kStateId_Audio);
  Ptr<State> preset = MakeState(kStateId_Audio);
  child->SetState(kStateId_Log, childLog.Get());
  child->SetState(kStateId_Audio, childAudio.Get());
  parent->SetState(kStateId_Log, parentLog.Get());
  parent->SetState(kStateId_Zlib, parentZlib.Get());

  const UInt32 ids[] = {kStateId_Log, kStateId_Zlib, kStateId_Audio, kStateId_TaskManager};
  // The third entry is set beforehand to a state that neither registry holds, so an overwrite
  // would show up as childAudio.
  State* states[] = {nullptr, nullptr, preset.Get(), nullptr};
  child->GetStates(states, ids, 4);
  EXPECT_EQ(states[0], childLog.Get()) << "the child wins";
  EXPECT_EQ(states[1], parentZlib.Get()) << "the parent fills what the child lacks";
  EXPECT_EQ(states[2], preset.Get()) << "set entries stay";
  EXPECT_EQ(states[3], nullptr) << "missing everywhere stays null";
  EXPECT_EQ(preset->GetRefCount(), 1) << "no reference added to a set entry";
  // Three references: the local Ptr, the child registry and states[0].
  EXPECT_EQ(childLog->GetRefCount(), 3);
  EXPECT_EQ(parentZlib->GetRefCount(), 3);
  // GetStates filled entries 0 and 1, so their references are owed here. Entry 2 was borrowed from
  // preset, and releasing it would take away the reference that preset's Ptr owns.
  states[0]->Release();
  states[1]->Release();
}

TEST(StateRegistry, ForwarderPassesCallsOnOrDoesNothingWithoutImpl) {
  Holder holder;
  Ptr<State> s = MakeState(kStateId_ParseControl);
  EXPECT_FALSE(holder.SetState(kStateId_ParseControl, s.Get()));
  EXPECT_EQ(holder.GetState(kStateId_ParseControl), nullptr);
  const UInt32 ids[] = {kStateId_ParseControl};
  State* states[] = {nullptr};
  holder.GetStates(states, ids, 1);
  EXPECT_EQ(states[0], nullptr);
  // A refused SetState must not keep a reference to the state.
  EXPECT_EQ(s->GetRefCount(), 1);

  Ptr<StateRegistryImpl> reg = MakeRegistry();
  holder.mpImpl = reg.Get();
  EXPECT_TRUE(holder.SetState(kStateId_ParseControl, s.Get()));
  Ptr<State> got = Ptr<State>::Adopt(reg->GetState(kStateId_ParseControl));
  EXPECT_EQ(got.Get(), s.Get());
  // states[0] is still null from the first half, which is what lets this call fill it.
  holder.GetStates(states, ids, 1);
  EXPECT_EQ(states[0], s.Get());
  states[0]->Release();
}

// While the writer installs and removes a state in the child, a reader may get the child's state
// or, between installs, the parent's fallback. Both carry the same id, so a null or a different id
// counts as wrong at whatever moment the lookup happens.
TEST(StateRegistry, ConcurrentReadersSeeInstalledStates) {
  Ptr<StateRegistryImpl> parent = MakeRegistry();
  Ptr<StateRegistryImpl> reg = MakeRegistry(parent.Get());
  Ptr<State> fallback = MakeState(kStateId_Audio);
  parent->SetState(kStateId_Audio, fallback.Get());
  std::vector<std::thread> readers;
  // Atomic because four reader threads may count at the same time.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        State* got = reg->GetState(kStateId_Audio);
        if (!got || got->GetStateId() != kStateId_Audio) ++wrong;
        if (got) got->Release();
      }
    });
  }
  for (int i = 0; i < 500; ++i) {
    Ptr<State> s = MakeState(kStateId_Audio);
    reg->SetState(kStateId_Audio, s.Get());
    // Once this removes the state and s goes out of scope, a reader still using it depends on the
    // reference its own GetState call added.
    reg->SetState(kStateId_Audio, nullptr);
  }
  // The readers use reg and wrong by reference, so they have to finish before the count is read
  // and the locals are destroyed.
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

// LogState routing: the held log, else the global log, else nowhere.
TEST(LogState, RoutesToHeldLogElseGlobalLog) {
  RecordingLog own;
  RecordingLog global;
  {
    // The scope ends before the checks, so the global log is in place just for the two calls
    // inside it.
    GlobalLogScope scope(&global);
    Ptr<LogState> withLog = Ptr<LogState>::Adopt(new LogState(&own));
    Ptr<LogState> withoutLog = Ptr<LogState>::Adopt(new LogState(nullptr));
    LogFormatted(withLog.Get(), kMsg_Error, "to own %d", 1);
    LogFormatted(withoutLog.Get(), kMsg_Warning, "to global %s", "x");
  }
  ASSERT_EQ(own.Texts.size(), 1u);
  EXPECT_EQ(own.Texts[0], "to own 1");
  EXPECT_EQ(own.Ids[0], kMsg_Error);
  ASSERT_EQ(global.Texts.size(), 1u);
  EXPECT_EQ(global.Texts[0], "to global x");
  EXPECT_EQ(global.Ids[0], kMsg_Warning);

  // Neither: nothing happens (and nothing crashes).
  GlobalLogScope none(nullptr);
  Ptr<LogState> bare = Ptr<LogState>::Adopt(new LogState(nullptr));
  LogFormatted(bare.Get(), kMsg_Error, "lost");
  // A bare nullptr has no log type; the cast makes this a null MessageLog, not a null state.
  LogFormatted(static_cast<MessageLog*>(nullptr), kMsg_Error, "lost");
}

TEST(LogState, RegistryHelpersFileAndFindTheLog) {
  RecordingLog own;
  RecordingLog global;
  GlobalLogScope scope(&global);
  Ptr<StateRegistryImpl> parent = MakeRegistry();
  Ptr<StateRegistryImpl> child = MakeRegistry(parent.Get());
  EXPECT_EQ(child->GetLog(), &global) << "no log state: the global log";
  EXPECT_EQ(child->GetLogState(), nullptr);

  ASSERT_TRUE(parent->SetLog(&own));
  EXPECT_EQ(child->GetLog(), &own) << "found through the parent";
  // GetLogState also hands over a reference, so of the two counted below one is this Ptr's and the
  // other the parent registry's.
  Ptr<LogState> state = Ptr<LogState>::Adopt(child->GetLogState());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->GetStateId(), kStateId_Log);
  EXPECT_EQ(state->GetRefCount(), 2) << "GetLog released the state again";

  // Unlike SetState with null, this files a log state that holds no log. It hides the parent's
  // entry, so the answer is the global log and not own.
  ASSERT_TRUE(child->SetLog(nullptr));
  EXPECT_EQ(child->GetLog(), &global) << "a log state without a log uses the global log";
}
