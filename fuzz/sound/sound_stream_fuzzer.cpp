// Stream sounds under untrusted data: stream blocks appended to an
// AppendableSoundData while the renderer plays it through its ring, on a
// system on the non-real-time NoSound output, with a test clock that each
// step moves by 20 ms. Input layout: byte 0 the format (bits 0-2 the size
// code, bit 3 stereo, bit 4 MP3 instead of PCM, bit 5 neither), byte 1 the
// rate (× 200 Hz), byte 2 the block size (× 16 bytes, 0 gives one block),
// byte 3 the steps between appends and the operations (bit 4 seeks to the
// second 0.1 × byte 4 at half time, bit 5 pauses for three steps), byte 4
// the seek, the rest the stream data. Every input releases everything.
#include "audio/src/krel.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/TickTimer.h"
#include "sound/EngineAuxStream.h"
#include "sound/EngineSoundRenderer.h"

#include <atomic>
#include <cstdint>
#include <cstring>

using namespace Ambrel;

namespace {

constexpr size_t kMaxInput = 1 << 18;
constexpr int kSteps = 96;
constexpr int kNoSoundNRT = 4;

class StepClock : public TickSource {
 public:
  UInt64 GetMicroseconds() override { return mNow.load(); }
  std::atomic<UInt64> mNow{1000000};
};

Krel::SystemI* sSystem = nullptr;
StepClock sClock;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const bool sKernelStarted = KernelSystem::Init();
  (void)sKernelStarted;
  TickTimer::SetTickSource(&sClock);
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > kMaxInput) return 0;
  UInt32 format = data[0] & 0x7;
  if (data[0] & 0x8) format |= kSoundFlag_Stereo;
  format |= (data[0] & 0x20) ? 0x400 : (data[0] & 0x10) ? kSoundFlag_Mp3 : kSoundFlag_Pcm;
  const UInt32 rate = UInt32(data[1]) * 200;
  const UInt32 blockBytes = data[2] ? UInt32(data[2]) * 16 : UInt32(size);
  const int appendEvery = (data[3] & 0xF) + 1;
  const bool seek = (data[3] & 0x10) != 0;
  const bool pause = (data[3] & 0x20) != 0;
  const float seekSeconds = data[4] * 0.1f;
  const uint8_t* bytes = data + 5;
  const size_t length = size - 5;

  EngineSoundRenderer* renderer = EngineSoundRenderer::CreateEngineSoundRenderer();
  FUZZ_CHECK(renderer->Initialize(reinterpret_cast<Krel::System*>(sSystem), true, false));
  AppendableSoundData* stream = new AppendableSoundData(format, rate);
  size_t appended = 0;
  auto appendBlock = [&]() {
    if (appended >= length) return;
    const UInt32 n = UInt32(length - appended < blockBytes ? length - appended : blockBytes);
    UInt8* out = stream->LockAppend(n / 2 + 1, n);
    if (!out) return;
    std::memcpy(out, bytes + appended, n);
    stream->Unlock();
    appended += n;
  };
  appendBlock();
  SoundSample* sample = renderer->CreateSampleFromData(stream);
  SoundRendererChannel* channel = sample ? renderer->PlaySample(sample, true) : nullptr;
  if (channel) channel->Pause(false);
  for (int step = 0; step < kSteps; ++step) {
    sClock.mNow.fetch_add(20000);
    if (step % appendEvery == 0) appendBlock();
    if (channel && seek && step == kSteps / 2) channel->SetPosition(seekSeconds);
    if (channel && pause && step == kSteps / 4) channel->Pause(true);
    if (channel && pause && step == kSteps / 4 + 3) channel->Pause(false);
    renderer->Update();
    if (channel) {
      const float position = channel->GetPosition();
      FUZZ_CHECK(position >= 0.0f);
      FUZZ_CHECK(static_cast<EngineAuxStreamChannel*>(channel)->CheckInvariants());
    }
  }
  if (channel) channel->Release();
  if (sample) sample->Release();
  renderer->Finalize();
  FUZZ_CHECK(renderer->GetResourceCount() == 0);
  FUZZ_CHECK(renderer->GetAuxStreamChannelCount() == 0);
  FUZZ_CHECK(renderer->CheckInvariants());
  renderer->Release();
  stream->ReleaseLocal();
  return 0;
}
