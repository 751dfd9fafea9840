// The MIDI sequencer core under untrusted input: the header and chunk walk
// into track slots, then the events of every track played update by
// update (scanning first, as open does, then again after a reset), with
// tempo events recomputing the timing. Input: the file.
#include "audio/src/krel_codec_midi.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr uint64_t kMaxUpdates = 1 << 14;
// Track slots visited per input, so that up to 65536 slots stay quick.
constexpr uint64_t kMaxSlotVisits = 1 << 20;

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
    FUZZ_CHECK(sequence.checkInvariants());
    position += listener.timing.ticksPerUpdate;
  }
}

}  // namespace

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
  return 0;
}
