#include "app/linux/PlayerAudio.h"

#include "audio/linux/src/krel_output_clocked.h"
#include "audio/src/krel.h"
#include "audio/src/krel_systemi.h"
#include "kernel/Heap.h"
#include "kernel/MessageLog.h"
#include "kernel/TickTimer.h"

namespace Ambrel {
namespace App {

namespace {

const Platform::ArgDesc kAudioDescs[] = {
    {kArgAudioOut, Platform::kArg_String, "FILE.wav",
     "Headless: write the sound as WAV (24000 Hz, stereo, 16-bit) on the virtual clock."},
    {kArgNoAudio, Platform::kArg_Flag, nullptr, "Play no sound: the audio engine is not started."},
};

// The heap the engine's memory callbacks allocate from while a PlayerAudio
// is open.
Heap* sEngineHeap = nullptr;

void* EngineAlloc(uint32_t size, uint32_t, const char*) { return sEngineHeap->Alloc(size); }
void* EngineRealloc(void* pointer, uint32_t size, uint32_t, const char*) {
  return sEngineHeap->Realloc(pointer, size);
}
void EngineFree(void* pointer, uint32_t, const char*) { sEngineHeap->Free(pointer); }

uint64_t MovieClock(void*) { return TickTimer::GetTicks(); }

Krel::SystemI* Impl(Krel::System* system) { return reinterpret_cast<Krel::SystemI*>(system); }

}  // namespace

const Platform::ArgDesc* PlayerAudio::GetArgDescs(UPInt* countOut) {
  *countOut = sizeof(kAudioDescs) / sizeof(kAudioDescs[0]);
  return kAudioDescs;
}

const char* PlayerAudio::CheckArgs(const Platform::Args& args) {
  if (!args.IsSet(kArgAudioOut)) return nullptr;
  if (!args.IsSet(Platform::kArgHeadless)) return "Option --AudioOut needs --Headless";
  if (args.IsSet(kArgNoAudio)) return "Options --AudioOut and --NoAudio exclude each other";
  return nullptr;
}

PlayerAudio::~PlayerAudio() { Close(); }

bool PlayerAudio::Fail(MessageLog* log, const char* what, int result) {
  LogError(log, "Sound is off: %s (audio engine error %d)", what, result);
  Close();
  return false;
}

// A new system over outputType, initialised; the engine's result.
int PlayerAudio::InitSystem(int outputType, const char* file) {
  Krel::SystemI* system = nullptr;
  KREL_RESULT r = Krel_System_Create(&system);
  if (r != KREL_OK) return r;
  mpSystem = reinterpret_cast<Krel::System*>(system);
  r = system->setOutput(outputType);
  if (r == KREL_OK && outputType == kOutputClocked) {
    Krel::OutputClocked* output = static_cast<Krel::OutputClocked*>(system->output());
    output->setClock(MovieClock, nullptr);
    r = output->setFileName(file);
  }
  // Headless runs serve streams from the update, so that what a run
  // writes does not depend on how threads are scheduled.
  const KREL_INITFLAGS flags = outputType == kOutputClocked ? KREL_INIT_STREAM_FROM_UPDATE : 0u;
  if (r == KREL_OK) r = system->init(kChannels, flags, nullptr);
  if (r == KREL_OK) {
    mOutputType = outputType;
    return KREL_OK;
  }
  system->release();
  mpSystem = nullptr;
  return r;
}

bool PlayerAudio::Open(const Platform::Args& args, MessageLog* log) {
  if (mpSystem || sEngineHeap) {
    LogError(log, "Sound is off: the audio engine is already open");
    return false;
  }
  HeapDesc desc;
  desc.Flags = kHeap_ThreadSafe;  // the mixer, stream and file threads allocate too
  mpHeap = Memory::GetGlobalHeap()->CreateHeap("Krel", desc);
  if (!mpHeap) return Fail(log, "out of memory", KREL_ERR_MEMORY);
  sEngineHeap = mpHeap;
  KREL_RESULT r = Krel_Memory_Setup(nullptr, 0, EngineAlloc, EngineRealloc, EngineFree, 0xFFFFFFFFu);
  if (r != KREL_OK) return Fail(log, "its memory cannot be set up", r);

  const bool headless = args.IsSet(Platform::kArgHeadless);
  if (headless) {
    r = InitSystem(kOutputClocked, args.GetString(kArgAudioOut));
    if (r != KREL_OK) {
      const char* file = args.GetString(kArgAudioOut);
      if (file) {
        LogError(log, "Sound is off: cannot write %s (audio engine error %d)", file, r);
        Close();
        return false;
      }
      return Fail(log, "the clocked output does not open", r);
    }
    return true;
  }
  r = InitSystem(kOutputDevice, nullptr);
  if (r == KREL_OK) return true;
  LogWarning(log, "No sound device (audio engine error %d): sounds are mixed for no output", r);
  r = InitSystem(kOutputNoSound, nullptr);
  return r == KREL_OK || Fail(log, "the NoSound output does not open", r);
}

void PlayerAudio::Close() {
  if (mpSystem) Impl(mpSystem)->release();
  mpSystem = nullptr;
  mOutputType = 0;
  if (sEngineHeap == mpHeap && mpHeap) {
    Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0);
    sEngineHeap = nullptr;
  }
  if (mpHeap) mpHeap->Release();
  mpHeap = nullptr;
}

void PlayerAudio::CatchUp() {
  if (mpSystem && mOutputType == kOutputClocked) Impl(mpSystem)->update();
}

bool PlayerAudio::CheckInvariants() const {
  if (mpSystem && (!mpHeap || sEngineHeap != mpHeap || mOutputType == 0)) return false;
  return mpSystem || mOutputType == 0;
}

}  // namespace App
}  // namespace Ambrel
