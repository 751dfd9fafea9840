// "Krel Software Output": the output beside the device output that makes
// the memory of software-mixed samples (Krel::SampleSoftware) and owns the
// software voices, in one array from the engine pool, each handed to its
// channel pool. Called by the system's sound creation on the creating
// thread. Invariant: the voice array exists exactly when the pool does,
// with the pool's count (above 0) of voices.
#ifndef KREL_OUTPUT_SOFTWARE_H
#define KREL_OUTPUT_SOFTWARE_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_sample_software.h"

namespace Krel {

class ChannelSoftware;
class SoftwareVoiceSystem;

class OutputSoftware : public Output {
 public:
  static const KREL_OUTPUT_DESCRIPTION_EX *describe();

  // The memory of a software sample: *sampleInOut, or a new one when null,
  // gets the format and data length of waveFormat (none: returned as is).
  // Mode 0x10000000 keeps no data; 0x80 (a stream) takes memory type 2,
  // else 4. 37 without sampleInOut; 25 for formats 6, 8, 9, 10, 13, 14 and
  // outside 0-15 (a sample made here is freed); 43 without memory or when
  // the data with its loop areas passes 32 bits.
  KREL_RESULT createSample(KREL_MODE mode, const KREL_CODEC_WAVEFORMAT *waveFormat, SampleSoftware **sampleInOut);
  // The pool of `count` software voices, each bound to `voiceSystem` (the
  // system object's side, or null) and initialised over the output's
  // system's graph under its sound-card unit; 79 without a system, nothing
  // for a count of 0, 37 for a negative count or a second call, 43 without
  // memory, else a voice's init failure (nothing kept).
  KREL_RESULT initChannels(int count, SoftwareVoiceSystem *voiceSystem);
  // Closes the voices, frees them and the pool, then the output.
  KREL_RESULT release() override;
  bool checkInvariants() const;

  ChannelSoftware *mVoices = nullptr;

 private:
  void releaseChannels();
};

}  // namespace Krel

#endif
