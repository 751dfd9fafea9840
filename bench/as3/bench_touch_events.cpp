// A touchMove core event at the deepest of a chain of 40 sprites (a Haxe
// movie on the script root), 10 native listeners on each sprite, so 400
// calls a dispatch through the bubbling phase; against the reference of
// bench_events' plain Event (made natively, here bubbling) dispatched from
// the same sprite to the same listeners. The touch event is built
// through its class's constructor and reads the pointer's state; its
// local point is left to be found on first read, which no listener does.
// Measured (Release, 15 cores, other builds running; medians of 5, us per
// dispatch, touchMove / plain Event): 32.9 / 28.6, and 29.3 / 32.2 in an
// earlier run (medians of 3): making the touch event is lost in the
// noise of the 400 calls.
#include <benchmark/benchmark.h>

#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/root/ScriptSupport.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "bench/as3/BenchLog.h"
#include "kernel/MessageLog.h"
#include "movie/display/DisplayCommon.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr UInt32 kDepth = 40;
constexpr UInt32 kListenersPerNode = 10;
constexpr UInt32 kTouchMove = 0x1000019;

UInt64 gCalls = 0;

void CountListener(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) { ++gCalls; }

const NativeMethodRecord kCountListener = {CountListener, nullptr, "count", nullptr,
                                           PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// The movie with its chain, the listeners of both types on every node;
// Ready() is false when the movie did not play or the chain is not there.
class Tree {
 public:
  Tree() : mLoader(nullptr, nullptr) {
    mpSavedLog = MessageLog::GetGlobalLog();
    MessageLog::SetGlobalLog(&mLog);
    mLoader.SetLog(&mLog);
    Ptr<Vyx::State> support = Ptr<Vyx::State>::Adopt(new ScriptSupport(GetPlayerServices()));
    mLoader.SetState(Vyx::kStateId_AS3Support, support.Get());
    mpDef = mLoader.CreateMovie(VYX_BENCH_TOUCH_TREE_SWF, Vyx::kLoad_Inline, 0, true);
    mpMovie = mpDef ? mpDef->CreateInstance(nullptr, false, nullptr, 0) : nullptr;
    if (!mpMovie) return;
    mpMovie->Advance(0.0f, 0, false);
    Vyx::DisplayObjectBase* node = mpMovie->GetLevelObject(0);
    for (UInt32 i = 0; i < kDepth && node; ++i) {
      Vyx::DisplayObjContainer* container = node->IsContainer() ? node->AsContainer() : nullptr;
      node = container ? container->GetChildAt(0) : nullptr;
    }
    mpDeepest = node;
    mpDispatcher = node ? AsEventDispatcher(GetBoundScriptObject(node)) : nullptr;
    if (!mpDispatcher) return;
    mpVm = mpDispatcher->GetVM();
    mTouchMove = mpVm->Intern("touchMove");
    mTick = mpVm->Intern("tick");
    for (Vyx::DisplayObjectBase* o = node; o && o != mpMovie->GetLevelObject(0); o = o->GetParent()) {
      EventDispatcher* d = AsEventDispatcher(GetBoundScriptObject(o));
      for (UInt32 i = 0; d && i < kListenersPerNode; ++i) {
        CountedValue f;
        ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(mpVm), nullptr, &kCountListener);
        if (object) AssignAdoptedObjectValue(&f, ValueKind::ThunkFunction, object);
        mFunctions.push_back(f);
        d->AddListener(mTouchMove, f, false, 0, false);
        d->AddListener(mTick, f, false, 0, false);
      }
    }
  }
  // The VM's values go before the movie that owns the VM.
  ~Tree() {
    mFunctions.clear();
    mTouchMove = mTick = ScriptString();
    if (mpMovie) mpMovie->Release();
    if (mpDef) mpDef->Release();
    MessageLog::SetGlobalLog(mpSavedLog);
  }

  bool Ready() const { return mpDispatcher && mLog.Others == 0 && mFunctions.size() == kDepth * kListenersPerNode; }
  bool TouchMove() { return mpDispatcher->OnCoreEvent(Vyx::CoreEvent(kTouchMove, 0), mpDeepest); }
  bool PlainEvent() {
    GcRef<Event> event = GcRef<Event>::Adopt(CreateEventObject(mpVm, GetEventBaseClass(mpVm), mTick, true, false));
    return event && mpDispatcher->Dispatch(event.Get());
  }

 private:
  Bench::CountingLog mLog;
  MessageLog* mpSavedLog = nullptr;
  Vyx::MovieLoader mLoader;
  Vyx::MovieDef* mpDef = nullptr;
  Vyx::MovieImpl* mpMovie = nullptr;
  Vyx::DisplayObjectBase* mpDeepest = nullptr;
  EventDispatcher* mpDispatcher = nullptr;
  VirtualMachine* mpVm = nullptr;
  ScriptString mTouchMove, mTick;
  std::vector<CountedValue> mFunctions;
};

template <bool kTouch>
void BM_Dispatch40Deep(benchmark::State& state) {
  Tree tree;
  if (!tree.Ready()) {
    state.SkipWithError("the benchmark movie did not build its chain");
    return;
  }
  gCalls = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kTouch ? tree.TouchMove() : tree.PlainEvent());
  if (gCalls != state.iterations() * UInt64(kDepth * kListenersPerNode)) state.SkipWithError("listeners not called");
  state.SetItemsProcessed(state.iterations());
}

void BM_TouchMove40Deep(benchmark::State& state) { BM_Dispatch40Deep<true>(state); }
void BM_PlainEvent40Deep(benchmark::State& state) { BM_Dispatch40Deep<false>(state); }

}  // namespace

BENCHMARK(BM_TouchMove40Deep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEvent40Deep)->Unit(benchmark::kMicrosecond);
