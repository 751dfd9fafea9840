// The engine sound renderer under hostile sound data and calls: data of
// any format flags, rate, sample and seek counts and bytes becomes a
// sample on a NoSound system, which then plays on channels driven by a
// script of calls with hostile seconds, loop counts, volumes and
// envelopes. Input layout: format flags (2 bytes), rate, sample count and
// seek samples (4 bytes each, little-endian), a data length byte pair,
// that many data bytes, then one byte per call and its arguments.
#include "audio/src/krel.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "kernel/KernelSystem.h"
#include "sound/EngineSoundRenderer.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace Ambrel;

namespace {

constexpr int kNoSoundNRT = 4;
// Each call uses up at least its op byte, so a short input ends the script before this limit does.
constexpr size_t kMaxCalls = 64;
constexpr size_t kMaxChannels = 4;
constexpr UPInt kMaxEnvelopePoints = 16;

// Every seconds, volume, pan and level argument in the script is read against this one table, so
// negative, huge, NaN and infinite values reach all of those setters.
const float kSeconds[] = {0.0f, 0.01f, 0.1f, 0.25f, 1.0f, 10.0f, -1.0f, 1e30f, 1e-7f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};

// Created once and shared by all inputs, which is why each input must leave no resources behind on
// it.
Krel::SystemI* sSystem = nullptr;

}  // namespace

// libFuzzer runs this once, before the first input. The output and buffer size are chosen before
// init starts the system.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FUZZ_CHECK(KernelSystem::Init());
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  FuzzReader in(input, size);
  const UInt32 flags = UInt32(in.Byte()) | UInt32(in.Byte()) << 8;
  const UInt32 rate = in.Word();
  const UInt32 sampleCount = in.Word();
  const UInt32 seekSamples = in.Word();
  const UInt32 length = UInt32(in.Byte()) | UInt32(in.Byte()) << 8;

  Ptr<EngineSoundRenderer> renderer = Ptr<EngineSoundRenderer>::Adopt(EngineSoundRenderer::CreateEngineSoundRenderer());
  FUZZ_CHECK(renderer->Initialize(reinterpret_cast<Krel::System*>(sSystem), true, false));

  Ptr<SoundDataBase> data;
  // Both bits are needed for the file case. With the file flag alone, the flag goes on to the
  // memory sound below.
  if ((flags & kSoundFlag_File) && (flags & 0x4000)) {
    // A file sound whose file does not exist.
    data = Ptr<SoundDataBase>::Adopt(
        SoundFileData::Create("/nonexistent/sound.wav", rate, sampleCount, (flags & kSoundFlag_Streamed) != 0));
  } else {
    // The sample count and the byte length come from separate input fields, so they may disagree.
    Ptr<SoundData> memory = Ptr<SoundData>::Adopt(SoundData::Create(flags, rate, sampleCount, length));
    if (!memory) return 0;
    for (UInt32 i = 0; i < length; ++i) memory->GetData()[i] = in.Byte();
    data = memory;
  }
  data->SetSeekSamples(seekSamples);

  // A null sample does not end the input: the script still runs, and PlaySample is then handed
  // null.
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(renderer->CreateSampleFromData(data.Get()));
  if (sample) {
    sample->GetDuration();
    sample->GetBytesTotal();
  }
  std::vector<Ptr<SoundRendererChannel>> channels;
  SoundTransformPoint points[kMaxEnvelopePoints];
  for (size_t call = 0; call < kMaxCalls && !in.AtEnd(); ++call) {
    const uint8_t op = in.Byte();
    // Looked up afresh for each call, because case 0 adds and erases channels. It is null until
    // one has been made.
    SoundRendererChannel* channel = channels.empty() ? nullptr : channels[op % channels.size()].Get();
    // The high nibble picks the call, and 12 to 15 wrap round to cases 0 to 3. With two channels,
    // op 0x35 is Loop on channel 53 % 2 = 1.
    switch ((op >> 4) % 12) {
      case 0:
        if (channels.size() < kMaxChannels) {
          Ptr<SoundRendererChannel> made = Ptr<SoundRendererChannel>::Adopt(renderer->PlaySample(sample.Get(), op & 1));
          if (made) channels.push_back(made);
        } else {
          // At the limit, the oldest channel is dropped instead, which makes room for a later
          // play.
          channels.erase(channels.begin());
        }
        break;
      case 1:
        if (channel) channel->Pause(op & 1);
        break;
      case 2:
        if (channel) channel->SetPosition(in.Value(kSeconds, true));
        break;
      case 3:
        if (channel) {
          // The byte is taken as signed, so 0xFF gives -1 loops.
          const SInt32 loops = static_cast<SInt8>(in.Byte());
          // Read into a local first, since C++ does not fix the order in which call arguments are
          // evaluated.
          const float start = in.Value(kSeconds, true);
          channel->Loop(loops, start, in.Value(kSeconds, true));
        }
        break;
      case 4:
        if (channel) channel->SetVolume(in.Value(kSeconds, true));
        break;
      case 5:
        if (channel) channel->SetPan(in.Value(kSeconds, true));
        break;
      case 6:
        if (channel) {
          // Gives 0 to 16 points, so a byte of 17 passes an empty envelope. The times are not
          // sorted.
          const UPInt n = in.Byte() % (kMaxEnvelopePoints + 1);
          for (UPInt i = 0; i < n; ++i) {
            points[i].TimeSeconds = in.Value(kSeconds, true);
            points[i].LeftLevel = in.Value(kSeconds, true);
            points[i].RightLevel = in.Value(kSeconds, true);
          }
          channel->SetTransforms(points, n);
        }
        break;
      case 7:
        if (channel) channel->Stop();
        break;
      case 8:
        renderer->Update();
        break;
      case 9:
        if (channel) {
          const float position = channel->GetPosition();
          // The self-comparison fails only for NaN.
          FUZZ_CHECK(position == position && position >= 0.0f);
          channel->IsPlaying();
        }
        break;
      case 10:
        // The script goes on after this, so later calls meet a finalized renderer while the sample
        // and channels are still held.
        renderer->Finalize();
        FUZZ_CHECK(renderer->GetResourceCount() == 0);
        if (sample) FUZZ_CHECK(!sample->IsDataValid());
        break;
      default:
        renderer->SetMasterVolume(in.Value(kSeconds, true));
        renderer->GetMasterVolume();
        break;
    }
    FUZZ_CHECK(renderer->CheckInvariants());
    if (sample) FUZZ_CHECK(static_cast<EngineSoundSample*>(sample.Get())->CheckInvariants());
  }
  // Channels and sample are released before the renderer is finalized, the reverse of case 10.
  // After that case, this is a repeated Finalize.
  channels.clear();
  sample = nullptr;
  renderer->Finalize();
  FUZZ_CHECK(renderer->GetResourceCount() == 0);
  renderer->SetMasterVolume(1.0f);
  return 0;
}
