// TimerClass - flash.utils.Timer: starting and stopping its interval
// timer, the tick, the members and the class record.
#include "as3/lib/flash_utils/TimerClass.h"

#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

// TimerObject

TimerObject::~TimerObject() {}

void TimerObject::InitInstance(UInt32 argc, Value* argv) {
  if (argc == 0) {
    GetVM()->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  double delay = 0.0;
  UInt32 repeat = 0;
  if (!ReadNumberArg(argc, argv, 0, &delay) || !ReadUIntArg(argc, argv, 1, &repeat)) return;
  mDelayMs = delay;
  mRepeatCount = repeat;
}

bool TimerObject::IsRunning() const { return mpTimer && mpTimer->IsActive(); }

void TimerObject::Start() {
  if (IsRunning()) return;
  mpTimer = nullptr;
  VirtualMachine* vm = GetVM();
  Vyx::MovieImpl* movie = vm->GetMovie();
  if (!movie) return;
  // ToUint32 of the delay: a fractional delay runs as its whole part.
  Value delay;
  delay.InitNumber(mDelayMs);
  UInt32 delayMs = 0;
  if (!delay.ToUInt32(&delayMs)) return;
  // The interval timer ticks forever; the tick applies the repeat count,
  // so a count or limit changed while running counts from the next tick.
  Ptr<IntervalTimer> timer = Ptr<IntervalTimer>::Adopt(
      new (vm->GetHeap()) IntervalTimer(vm, this, delayMs, mCurrentCount, 0, OnTick));
  if (!timer) return vm->ThrowOutOfMemory();
  if (movie->AddIntervalTimer(timer.Get()) == 0) {
    timer->Cancel();
    return vm->ThrowOutOfMemory();
  }
  timer->Start(movie);
  mpTimer = timer;
}

void TimerObject::Stop() {
  if (!mpTimer) return;
  if (mpTimer->IsActive()) {
    if (Vyx::MovieImpl* movie = GetVM()->GetMovie()) movie->ClearIntervalTimer(mpTimer->GetId());
    mpTimer->Cancel();
  }
  mpTimer = nullptr;
}

void TimerObject::Reset() {
  Stop();
  mCurrentCount = 0;
}

void TimerObject::SetRepeatCount(UInt32 repeatCount) {
  mRepeatCount = repeatCount;
  if (repeatCount != 0 && mCurrentCount >= repeatCount) Stop();
}

void TimerObject::SetDelay(double delayMs) {
  mDelayMs = delayMs;
  if (!IsRunning()) return;
  Stop();
  Start();
}

void TimerObject::OnTick(VirtualMachine* vm, ScriptObject* timer, UInt32 currentCount, UInt32 repeatCount) {
  (void)repeatCount;
  TimerObject* self = static_cast<TimerObject*>(timer);
  // Listeners may stop, restart or drop the timer.
  const GcRef<ScriptObject> hold(self);
  self->mCurrentCount = currentCount;
  GcRef<TimerEvent> tick = GcRef<TimerEvent>::Adopt(CreateTimerEvent(self, vm->InternConst("timer")));
  if (tick) self->Dispatch(tick.Get());
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
  if (self->mRepeatCount == 0 || self->mCurrentCount < self->mRepeatCount) return;
  // Stopped before "timerComplete": running is false in its listeners.
  self->Stop();
  GcRef<TimerEvent> done = GcRef<TimerEvent>::Adopt(CreateTimerEvent(self, vm->InternConst("timerComplete")));
  if (done) self->Dispatch(done.Get());
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

// Timer - members

namespace {

TimerObject* ThisTimer(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<TimerObject>(vm, *thisValue, &kTimerClassRecord);
}

void CurrentCountGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) result->SetInt(SInt32(self->mCurrentCount));
}

void DelayGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) result->SetNumber(self->mDelayMs);
}

void DelaySet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TimerObject* self = ThisTimer(vm, thisValue);
  double delay = 0.0;
  if (self && ReadNumberArg(argc, argv, 0, &delay)) self->SetDelay(delay);
}

void RepeatCountGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) result->SetInt(SInt32(self->mRepeatCount));
}

void RepeatCountSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  TimerObject* self = ThisTimer(vm, thisValue);
  UInt32 repeat = 0;
  if (self && ReadUIntArg(argc, argv, 0, &repeat)) self->SetRepeatCount(repeat);
}

void RunningGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) result->SetBool(self->IsRunning());
}

void StartMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) self->Start();
}

void StopMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) self->Stop();
}

void ResetMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (TimerObject* self = ThisTimer(vm, thisValue)) self->Reset();
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);
constexpr UInt32 kMethod = PackMethod(0, kMember_Method, 0, 0);

const NativeMethodRecord kTimerMethods[] = {
    {CurrentCountGet, &kIntType, "currentCount", nullptr, kGetter},
    {DelayGet, &kNumberType, "delay", nullptr, kGetter},
    {DelaySet, nullptr, "delay", nullptr, kSetter},
    {RepeatCountGet, &kIntType, "repeatCount", nullptr, kGetter},
    {RepeatCountSet, nullptr, "repeatCount", nullptr, kSetter},
    {RunningGet, &kBooleanType, "running", nullptr, kGetter},
    {StartMethod, nullptr, "start", nullptr, kMethod},
    {StopMethod, nullptr, "stop", nullptr, kMethod},
    {ResetMethod, nullptr, "reset", nullptr, kMethod},
};

StaticTraits* BuildTimerClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<TimerObject>>(vm, &kTimerClassRecord, kTypeCode_None);
}

const NativeTypeRecord kTimerType = {NativeTypeRecord::kFlag_Always, "Timer", "flash.utils", &kEventDispatcherType,
                                     kNoInterfaces};

}  // namespace

const NativeClassRecord kTimerClassRecord = {&kTimerType, BuildTimerClass, 0, 0,
                                             UInt8(sizeof(kTimerMethods) / sizeof(kTimerMethods[0])), 0, nullptr,
                                             nullptr, kTimerMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
