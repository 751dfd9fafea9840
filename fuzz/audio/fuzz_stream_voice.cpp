// The stream voice under untrusted numbers: a raw PCM16 stream made by a
// system on the non-real-time NoSound output, whose header values (length,
// loop, fill block, sequence) are then set to numbers that need not match
// its data, played through its stream voice and an emulated ring voice
// while a list of operations moves, seeks, queries and reconfigures it; the
// system's stream service step decodes ahead. Input
// layout: byte 0 option bits (0x1 loop forward, 0x2 ring on the mixer,
// 0x4 unknown length, 0x8 user data, 0x10 a three-entry sequence of
// streams over the same data); bytes
// 1-2 ring frames, 3-4 fill block, 5-8 length, 9-12 loop start, 13-16
// loop length (through the sound's loop check), 17 loop count, 18-23
// sequence entry lengths (16-bit), byte 24 the operation count (at most
// 64), then five bytes per operation (kind and unit byte, 32-bit
// argument), the rest the PCM data (at most 64 KiB).
#include "audio/src/krel.h"
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelStreamVoiceList.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kHeader = 25;
constexpr int kMaxOps = 64;
constexpr size_t kMaxData = 1 << 16;

const KREL_TIMEUNIT kUnits[] = {KREL_TIMEUNIT_MS,           KREL_TIMEUNIT_PCM,
                                KREL_TIMEUNIT_PCMBYTES,     KREL_TIMEUNIT_RAWBYTES,
                                KREL_TIMEUNIT_UNANSWERED,   KREL_TIMEUNIT_SEQUENCE,
                                KREL_TIMEUNIT_SEQUENCE_MS,  KREL_TIMEUNIT_SEQUENCE_PCM,
                                KREL_TIMEUNIT_SEQUENCE_PCMBYTES, KREL_TIMEUNIT_SEQUENCE_START,
                                KREL_TIMEUNIT_SEQUENCE_ENTRY, 0};

uint32_t read16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t read32(const uint8_t *p) { return read16(p) | read16(p + 2) << 16; }

class TestChannel : public VoiceChannel {
 public:
  int index() const override { return 0; }
  uint32_t flags() const override { return 0; }
  float volume() const override { return 1.0f; }
  float frequency() const override { return 1000.0f; }
  float dopplerFactor() const override { return 1.0f; }
  uint64_t startClock() const override { return 0; }
  DSPI *groupUnit() const override { return nullptr; }
  float *levels() const override { return nullptr; }
  KREL_RESULT acquireLevels(float **) override { return KREL_ERR_MEMORY; }
  void reset3DResults() override {}
};

// One system for the whole run, its stream service run only by the target
// (no stream thread).
SystemI *streamSystem() {
  static SystemI *system = [] {
    SystemI *made = nullptr;
    FUZZ_CHECK(Krel_System_Create(&made) == KREL_OK);
    FUZZ_CHECK(made->setOutput(4) == KREL_OK);
    FUZZ_CHECK(made->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
    return made;
  }();
  return system;
}

void attach(ChannelStream *voice, ChannelEmulated *ringVoice, TestChannel *channel, Stream *stream) {
  voice->mRingVoices[0] = ringVoice;
  voice->mRingVoiceCount = 1;
  voice->mChannel = channel;
  voice->mMode = stream->mMode;
  voice->mLoop.loopStart = stream->mLoopStart;
  voice->mLoop.loopLength = stream->mLoopLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeader) return 0;
  const uint8_t options = data[0];
  const uint32_t ringFrames = 1 + read16(data + 1) % 4096;
  const uint32_t fillBlock = read16(data + 3) % 8192;
  int ops = data[24] % (kMaxOps + 1);
  if (size < kHeader + static_cast<size_t>(ops) * 5) ops = static_cast<int>((size - kHeader) / 5);
  const uint8_t *opBytes = data + kHeader;
  const size_t pcmOffset = kHeader + static_cast<size_t>(ops) * 5;
  size_t pcmSize = size - pcmOffset;
  if (pcmSize > kMaxData) pcmSize = kMaxData;
  std::vector<uint8_t> pcm(data + pcmOffset, data + pcmOffset + pcmSize);

  SystemI *system = streamSystem();
  DSPSystem dsp = {};
  KREL_SOUND_CREATE_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.size = sizeof(info);
  info.format = KREL_SOUND_FORMAT_PCM16;
  info.channels = 1;
  info.defaultFrequency = 44100;
  info.length = static_cast<uint32_t>(pcm.size());
  // Opened only: the target's ring gets the first fill.
  static const uint8_t kNoData = 0;
  SoundI *sound = nullptr;
  if (system->createSound(reinterpret_cast<const char *>(pcm.empty() ? &kNoData : pcm.data()),
                          KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM | KREL_MODE_STREAM | KREL_MODE_OPEN_ONLY, &info,
                          &sound) != KREL_OK) {
    return 0;
  }
  FUZZ_CHECK(sound->isStream());
  Stream &stream = *static_cast<Stream *>(sound);
  if (Sample *made = stream.mRingSample) {
    stream.mRingSample = nullptr;
    made->mCodec = nullptr;
    made->release(1);
  }
  OutputSoftware *output = nullptr;
  FUZZ_CHECK(Output::create<OutputSoftware>(nullptr, &output) == KREL_OK);
  stream.mFormat = KREL_SOUND_FORMAT_PCM16;
  stream.mChannels = 1;
  stream.mDefaultFrequency = 44100.0f;
  stream.mLength = (options & 0x4) ? SoundI::kUnknownLength : read32(data + 5);
  stream.mLoopStart = 0;
  stream.mLoopLength = stream.mLength;
  stream.mMode = KREL_MODE_STREAM | ((options & 0x1) ? KREL_MODE_LOOP_FORWARD : KREL_MODE_LOOP_OFF) |
                 ((options & 0x8) ? KREL_MODE_USER_DATA : 0);
  stream.mFillBlock = fillBlock;
  // Loop points as sound creation sets them: checked against the length.
  const uint32_t loopStart = read32(data + 9);
  const uint32_t loopLength = read32(data + 13);
  stream.setLoopPoints(loopStart, KREL_TIMEUNIT_PCM, loopLength ? loopStart + loopLength - 1 : loopStart,
                       KREL_TIMEUNIT_PCM);
  // The sequence's sub-sounds: streams of their own over the same data.
  Stream subs[3];
  SoundI *slots[3] = {&subs[0], &subs[1], &subs[2]};
  SoundSequenceEntry entries[3];
  if (options & 0x10) {
    for (int i = 0; i < 3; ++i) {
      Codec *subCodec = nullptr;
      if (openCodec(CodecRaw::getDescription(), pcm, KREL_MODE_MIXER_VOICE | KREL_MODE_RAW_PCM | KREL_MODE_FROM_MEMORY,
                    &info, &dsp, &subCodec) == KREL_OK) {
        subs[i].mCodec = subCodec;
      }
      subs[i].mSystem = &dsp;
      subs[i].mFormat = KREL_SOUND_FORMAT_PCM16;
      subs[i].mChannels = 1;
      subs[i].mDefaultFrequency = 44100.0f;
      subs[i].mLength = read16(data + 18 + 2 * i);
      subs[i].mLoopLength = subs[i].mLength;
      subs[i].mMode = KREL_MODE_STREAM | KREL_MODE_LOOP_OFF;
      subs[i].mParent = &stream;
      subs[i].mSubSoundIndex = i;
    }
    for (int i = 0; i < 3; ++i) entries[i] = {2 - i, subs[2 - i].mLength};
    stream.mSubSounds = slots;
    stream.mSubSoundCount = 3;
    stream.mAttachedCount = 3;
    stream.mSequence = entries;
    stream.mSequenceCount = 3;
  }

  KREL_CODEC_WAVEFORMAT w = {};
  w.format = KREL_SOUND_FORMAT_PCM16;
  w.channels = 1;
  w.lengthInSamples = ringFrames;
  w.lengthInBytes = 0xFFFFFFFF;
  SampleSoftware *ring = nullptr;
  FUZZ_CHECK(output->createSample(KREL_MODE_STREAM, &w, &ring) == KREL_OK);
  ring->mLength = ringFrames;
  ring->mLoopLength = ringFrames;
  ring->mMode = KREL_MODE_LOOP_FORWARD | ((options & 0x2) ? KREL_MODE_MIXER_VOICE : 0);
  ring->mFormat = KREL_SOUND_FORMAT_PCM16;
  ring->mChannels = 1;
  stream.mRingSample = ring;

  {
    TestChannel channel;
    ChannelEmulated ringVoice;
    FUZZ_CHECK(ringVoice.init(0, nullptr, nullptr, nullptr) == KREL_OK);
    // The voice the system made with the stream, its host the system.
    FUZZ_CHECK(stream.mStreamVoice != nullptr);
    ChannelStream &voice = *stream.mStreamVoice;
    FUZZ_CHECK(voice.mHost == system);
    stream.refill();
    attach(&voice, &ringVoice, &channel, &stream);
    if (voice.setupSound() == KREL_OK) {
      voice.setLoopCount(static_cast<int8_t>(data[17]));
      voice.start();
      voice.mFlags |= KREL_VOICE_PLAYING;
    }
    for (int i = 0; i < ops; ++i) {
      const uint8_t *op = opBytes + 5 * i;
      const uint32_t arg = read32(op + 1);
      const KREL_TIMEUNIT unit = kUnits[(op[0] >> 3) % (sizeof(kUnits) / sizeof(kUnits[0]))];
      uint32_t out = 0;
      switch (op[0] & 7) {
        case 0:
          voice.update(arg % 5000);
          system->updateStreams();
          break;
        case 1: voice.setPositionEx(arg, unit, 0); break;
        case 2: voice.getPosition(&out, unit); break;
        case 3: voice.setLoopPoints(arg & 0xFFFF, arg >> 16); break;
        case 4: voice.setLoopCount(static_cast<int8_t>(arg)); break;
        case 5: voice.setMode(arg & ~static_cast<uint32_t>(KREL_MODE_ASYNC_OPEN)); break;
        case 6: voice.setPaused((arg & 1) != 0); break;
        default:
          // Played again from the start, as a new play of the sound.
          voice.stop();
          ringVoice.mFlags = 0;
          stream.mOpenState = KREL_OPENSTATE_READY;
          stream.refill();
          attach(&voice, &ringVoice, &channel, &stream);
          if (voice.setupSound() == KREL_OK) {
            voice.start();
            voice.mFlags = (voice.mFlags & ~KREL_VOICE_STOPPED) | KREL_VOICE_PLAYING;
          }
          break;
      }
      // setMode may have made the stream wait for a nonblocking request.
      stream.mMode &= ~static_cast<uint32_t>(KREL_MODE_ASYNC_OPEN);
      FUZZ_CHECK(voice.checkInvariants());
      FUZZ_CHECK(ringVoice.checkInvariants());
      FUZZ_CHECK(streamVoiceListSound(system));
      FUZZ_CHECK(stream.checkInvariants());
    }
    voice.stop();
    FUZZ_CHECK(linkedStreamVoices(system) == 0);
    ringVoice.close();
  }
  stream.mSubSounds = nullptr;
  stream.mSubSoundCount = 0;
  stream.mAttachedCount = 0;
  stream.mSequence = nullptr;
  stream.mSequenceCount = 0;
  stream.mOpenState = KREL_OPENSTATE_READY;
  FUZZ_CHECK(stream.release(1) == KREL_OK);  // with its voice and ring
  for (Stream &sub : subs) {
    FUZZ_CHECK(sub.checkInvariants());
    sub.mParent = nullptr;
    sub.release(0);
  }
  output->release();
  return 0;
}
