// The MIDI sequencer core and codec under untrusted input. First the core:
// the header and chunk walk into track slots, then the events of every
// track played update by update (scanning first, as open does, then again
// after a reset), with tempo events recomputing the timing. Then the codec
// opens the same file over a memory file on one system with a small DLS
// collection (fuzz_midi_bank.h), reads a few blocks through its voices,
// seeks back to half way, reads on and is released. The input's size picks
// the polyphony (odd: 4 voices, so that notes steal). Input: the file.
#include "audio/src/krel.h"
#include "audio/src/krel_codec_midi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzMemoryFile.h"
#include "fuzz/audio/fuzz_midi_bank.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr uint64_t kMaxUpdates = 1 << 14;
// Track slots visited per input, so that up to 65536 slots stay quick.
constexpr uint64_t kMaxSlotVisits = 1 << 20;
constexpr uint32_t kCheckedSlots = 64;
constexpr int kNoSoundNRT = 4;
constexpr uint32_t kReadBytes = 4096;
constexpr int kReads = 8;

SystemI *sSystem = nullptr;
PluginFactory *sFactory = nullptr;
std::string sBankPath;
// A song kept open so that the collection stays loaded between inputs.
Codec *sKeeper = nullptr;

class Listener : public MIDISequenceListener {
 public:
  explicit Listener(const MIDISequence &sequence) : mSequence(sequence) { retime(500000); }
  void noteOn(MIDIChannel &channel, int key, int velocity) override {
    // Data bytes reach the voices as they are (0..255).
    FUZZ_CHECK(channel.number >= 1 && channel.number <= 16 && key >= 0 && key < 256 && velocity >= 0 && velocity < 256);
  }
  void noteOff(MIDIChannel &channel, int key) override {
    FUZZ_CHECK(channel.number >= 1 && channel.number <= 16 && key >= 0 && key < 256);
  }
  void tempoChanged(uint32_t tempo) override { retime(tempo); }
  void textEvent(const char *name, const uint8_t *text, uint32_t length) override {
    FUZZ_CHECK(name && (text || !length));
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < length; ++i) sink = sink ^ text[i];
  }
  void retime(uint32_t tempo) {
    MIDITiming next{};
    if (computeMIDITiming(tempo, 1.0f, mSequence.mDivision, 44100, 512, &next) == KREL_OK) timing = next;
  }
  MIDITiming timing{};

 private:
  const MIDISequence &mSequence;
};

void play(MIDISequence &sequence, Listener &listener) {
  listener.retime(500000);
  double position = 0.0;
  uint64_t updates = kMaxSlotVisits / sequence.mTrackSlots;
  if (updates > kMaxUpdates) updates = kMaxUpdates;
  for (uint64_t i = 0; i < updates && !sequence.finished(); ++i) {
    sequence.processTracks(position);
    // Songs of many slots are checked once at the end (the check visits
    // every slot).
    if (sequence.mTrackSlots <= kCheckedSlots) FUZZ_CHECK(sequence.checkInvariants());
    position += listener.timing.ticksPerUpdate;
  }
  FUZZ_CHECK(sequence.checkInvariants());
}

// The codec over `bytes` (it reads them in place), or null when open
// refuses them.
Codec *openSong(const uint8_t *bytes, uint32_t length, int polyphony, KREL_RESULT *result) {
  Codec *codec = nullptr;
  FUZZ_CHECK(sFactory->createCodec(CodecMIDI::getDescription(), &codec) == KREL_OK);
  File *file = fuzzMemoryFile(bytes, length, 0);
  FUZZ_CHECK(file);
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mSystem = sSystem;
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.dlsName = sBankPath.c_str();
  info.maxPolyphony = polyphony;
  *result = codec->mDescription.open(&codec->mState, 0, &info);
  if (*result != KREL_OK) {
    codec->release();
    return nullptr;
  }
  return codec;
}

void readSome(CodecMIDI *midi, uint8_t *buffer, int reads) {
  for (int i = 0; i < reads; ++i) {
    uint32_t got = 0;
    FUZZ_CHECK(midi->mDescription.read(&midi->mState, buffer, kReadBytes, &got) == KREL_OK);
    FUZZ_CHECK(got == kReadBytes);
    if (midi->mSequence.mTrackSlots <= kCheckedSlots) FUZZ_CHECK(midi->checkInvariants());
  }
  FUZZ_CHECK(midi->checkInvariants());
}

void playCodec(const uint8_t *data, size_t size) {
  KREL_RESULT result = KREL_OK;
  Codec *codec = openSong(data, static_cast<uint32_t>(size), (size & 1) ? 4 : 0, &result);
  if (!codec) {
    FUZZ_CHECK(result != KREL_OK);
    FUZZ_CHECK(CodecMIDI::sharedDLSUsers(sBankPath.c_str()) == 1);
    return;
  }
  CodecMIDI *midi = static_cast<CodecMIDI *>(codec);
  FUZZ_CHECK(midi->checkInvariants());
  static uint8_t buffer[kReadBytes];
  readSome(midi, buffer, kReads);
  FUZZ_CHECK(midi->seek(midi->mPositionSamples / 2) == KREL_OK);
  FUZZ_CHECK(midi->checkInvariants());
  readSome(midi, buffer, 2);
  codec->release();
  FUZZ_CHECK(CodecMIDI::sharedDLSUsers(sBankPath.c_str()) == 1);
  FUZZ_CHECK(sSystem->checkInvariants());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  sFactory = PluginFactory::create();
  FUZZ_CHECK(sFactory);
  char path[] = "/tmp/fuzz_midi_bank_XXXXXX";
  const int fd = mkstemp(path);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, kMidiBank, sizeof kMidiBank) == static_cast<ssize_t>(sizeof kMidiBank));
  close(fd);
  sBankPath = path;
  static const uint8_t kKeeper[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                    12, 0, 0x90, 60, 100, 0, 0x80, 60, 0, 0, 0xFF, 0x2F, 0, 0, 0, 0, 0};
  KREL_RESULT result = KREL_OK;
  sKeeper = openSong(kKeeper, sizeof kKeeper, 0, &result);
  FUZZ_CHECK(sKeeper && result == KREL_OK);
  std::atexit([] { std::remove(sBankPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  MIDISequence sequence;
  if (sequence.load(data, static_cast<uint32_t>(size)) != KREL_OK) {
    FUZZ_CHECK(sequence.mTrackSlots == 0 && sequence.checkInvariants());
    return 0;
  }
  FUZZ_CHECK(sequence.checkInvariants());
  Listener listener(sequence);
  sequence.mListener = &listener;
  sequence.mScan = true;
  play(sequence, listener);
  sequence.mScan = false;
  sequence.reset(false);
  play(sequence, listener);
  playCodec(data, size);
  return 0;
}
