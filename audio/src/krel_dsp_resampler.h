// The resampler unit: turns a source delivered in blocks at its own rate
// into frames at the mixer's rate. It keeps a ring of two blocks, refills a
// block once playback has left it, steps through the ring at a 32.32 step
// derived from the voice's frequency with the system's resampling method,
// applies the voice's start, pause and end clocks against the mixer's
// sample clock, detects the end of the source and keeps the voice's
// logical position (through loops and in reverse).
// DSPResampler is the base of the DSP codec units (their record's read
// callback decodes the next block into the ring); DSPResamplerInput fills
// the ring from the mix of its own inputs ("Krel Resampler Unit").
// Ring layout in frames: guardFrames zero frames in front of `ring`,
// ringLength frames of data (two blocks), then 2 x guardFrames frames that
// mirror the ring's first frames, so interpolation taps (two frames back,
// three ahead) never wrap.
// Invariants (checkInvariants): ringLength = 2 x blockLength; fillPosition
// is 0 or blockLength (a multiple of the pulled length for the input
// variant) and below ringLength; endPosition is -1 or in 1..ringLength;
// ringPosition.whole lies in [0, ringLength + guardFrames) between reads;
// blocksToFill is 0-2; frequency is not negative; control points at the
// unit's own record once initialised.
// Threads: read runs on the mixer thread under the DSP lock; the voice
// writes the frequency, the control record, length and loopCount without
// it (read copies the step once per block).
#ifndef KREL_DSP_RESAMPLER_H
#define KREL_DSP_RESAMPLER_H

#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dspi.h"

namespace Krel {

// The words through which the voice steers the unit while the mixer reads it.
struct ResamplerControl {
  uint64_t startClock;   // output begins at this mixer clock; 0 = at once
  uint64_t endClock;     // output ends and the unit finishes here; 0 = none
  uint64_t pauseClock;   // the unit stops being active here; 0 = none
  uint32_t mode;         // voice mode bits; only 0x2 (loop normal) is read
  uint32_t loopStart;    // source frames
  uint32_t loopLength;   // source frames
  uint32_t finishTick;   // finished from this mix tick on; 0xFFFFFFFF = not
  int32_t loopCountRequest;  // -2 = no request
  uint32_t loopCountSerial;
  int32_t seekRequest;       // -1 = none
  uint32_t seekSerial;
};

class DSPResampler : public DSPFilter {
 public:
  static constexpr uint32_t kNotFinished = 0xFFFFFFFF;
  static constexpr uint32_t kEndlessLength = 0xFFFFFFFF;
  static constexpr uint32_t kLoopNormal = 0x2;

  DSPResampler();

  KREL_RESULT read(float **outBuffer, int *outChannels, uint32_t *length, int speakerMode, int channels,
                   uint32_t tick) override;
  KREL_RESULT initFromDescription(const KREL_DSP_DESCRIPTION_EX *description) override;
  // Restarts the ring (two refills, the end forgotten) at a source frame;
  // does not clear finishTick.
  KREL_RESULT setPosition(uint32_t position, int recursive) override;
  // Releases at once; freeObject 1 also frees the object.
  KREL_RESULT release(int freeObject) override;
  // 14 here; the input variant adds the unit as its input.
  virtual KREL_RESULT attachInput(DSPI *unit);
  bool checkInvariants() const override;

  // A negative frequency runs the logical position backwards.
  KREL_RESULT setFrequency(float frequency);
  // finished 0: playing again; immediate 1: finished now (under the DSP
  // lock); otherwise finished from the clock unit's next pass.
  KREL_RESULT setFinished(int finished, int immediate);
  KREL_RESULT getFinished(bool *finishedOut) const;

  // Bytes per ring frame of a sample format for a channel count.
  static uint32_t frameBytes(KREL_SOUND_FORMAT format, int channels);

  DSPPosition position = {0, 0};  // logical source position
  DSPPosition step = {0, 0};      // source frames per output frame
  float frequency = 0.0f;
  int outputRate = 0;
  DSPPosition ringPosition = {0, 0};
  void *ringAllocation = nullptr;  // owned, or null when the storage is the unit's own
  uint8_t *ring = nullptr;         // first data frame, 16-byte aligned
  int inputChannels = 0;           // input variant: channels of the pulled blocks
  uint32_t blockLength = 0;
  uint32_t ringLength = 0;
  uint32_t fillPosition = 0;
  int endPosition = -1;
  uint32_t guardFrames = 4;
  int blocksToFill = 2;
  DSPI *clockUnit = nullptr;
  int reverse = 0;
  uint32_t length = 0;
  int loopCount = 0;
  ResamplerControl *control = nullptr;
  ResamplerControl controlRecord = {};
  int ringChannels = 0;  // channels the ring was sized for

 protected:
  // Ring storage inside a codec unit's own object ((ringLength + 4 x
  // guardFrames) x frame size + 16 bytes), or null when it has none.
  virtual uint8_t *embeddedRing(size_t bytes);
  // How many output frames to produce before the next block boundary (or
  // the end, when `useEnd`); *outcome 0 none, 1 refill, 2 end.
  uint32_t plan(uint32_t n, const DSPPosition &s, bool useEnd, int *outcome) const;
  void wrapRing();
  // The method for a step: 1.0 always takes no interpolation.
  int methodFor(const DSPPosition &s) const;
};

// Fills its ring from the mix of its inputs (implementation 9).
class DSPResamplerInput : public DSPResampler {
 public:
  // The record "Krel Resampler Unit" (channels 0).
  static const KREL_DSP_DESCRIPTION_EX *getDescription();

  KREL_RESULT read(float **outBuffer, int *outChannels, uint32_t *length, int speakerMode, int channels,
                   uint32_t tick) override;
  KREL_RESULT attachInput(DSPI *unit) override;
};

// A resampler-input unit from its record for `system`: the caller's object
// in *unitInOut (constructed) or a new one from the engine pool;
// initialised, its create callback run. 37 for a null argument, 43 without
// memory, else the record's failure (a unit made here is freed).
KREL_RESULT createResamplerInput(DSPSystem *system, const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut);
// The rest of making a resampler-class unit: for `system`, initialised from
// the record (state size `size` when the caller allocated it, `ours`), its
// create callback run, then stored in *unitInOut; on failure a unit of ours
// is released and freed.
KREL_RESULT finishResamplerUnit(DSPResampler *unit, bool ours, uint32_t size, DSPSystem *system,
                                const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut);

}  // namespace Krel

#endif
