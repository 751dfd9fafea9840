// A pool of DSP codec units of one kind, made in advance and lent to voices
// that play samples kept compressed: acquire takes a unit that is neither
// lent nor playing, the voice gives it back (giveBack) when it stops.
// Invariants (checkInvariants): count is 0 (pool not made) or 1-255 with
// `units` holding count units of the pool's kind, unit i knowing its pool
// and index i; inUse[i] is 0 or 1 and 0 for i >= count; sharedBlock is
// set only for the IMA ADPCM kind.
// Threads: init and release run under the system's critical section;
// acquire, hasFree and giveBack run on the thread that starts and stops
// voices.
#ifndef KREL_DSP_CODECPOOL_H
#define KREL_DSP_CODECPOOL_H

#include "audio/src/krel_dsp_codec.h"

namespace Krel {

class SystemI;

class DSPCodecPool {
 public:
  static constexpr int kMaxUnits = 255;
  // The largest block align an IMA ADPCM header can give.
  static constexpr uint32_t kSharedBlockBytes = 65536;

  // PCM bytes of the largest IMA ADPCM block the WAV codec accepts (one or
  // two channels): each ADPCM unit's PCM buffer holds that much.
  static uint32_t largestAdpcmBlockPcmBytes();

  // kind: 1 MPEG, 2 IMA ADPCM, 4 CELT, 5 Vorbis, 6 raw PCM. 49 without the
  // software mixer, 37 above 255 units; an existing pool: 0 for the same
  // count, else 33. 43 without memory, 25 for another kind, else the
  // factory's or the codec lookup's failure (the pool stays empty then).
  KREL_RESULT init(int kind, uint32_t blockLength, int count);
  // Releases every unit (the parts owned by the pool detached first).
  KREL_RESULT release();
  // The first unit not lent and finished; 10 when none.
  KREL_RESULT acquire(DSPCodec **unitOut);
  // 0 when acquire would find a unit, else 10.
  KREL_RESULT hasFree() const;
  // The voice is done with the unit.
  void giveBack(DSPCodec *unit);
  // Readies every unit's WAV codec for compressed IMA ADPCM of up to
  // `samplesPerBlock` samples per block (header, shared block, PCM buffer).
  KREL_RESULT prepareAdpcmUnits(int samplesPerBlock);
  // Readies every unit's MPEG codec (data offset, wave-format block, reset).
  KREL_RESULT prepareMpegUnits();
  bool checkInvariants() const;

 private:
  KREL_RESULT makeUnits(int kind, uint32_t blockLength, int count);
  // Frees the unit array and the shared block; the pool is empty again.
  void freeParts();
  // Marks an idle unit finished.
  void park(DSPCodec *unit);

 public:
  uintptr_t mReserved = 0;
  SystemI *mSystem = nullptr;
  int count = 0;
  DSPCodec **units = nullptr;
  uint8_t inUse[256] = {};
  void *sharedBlock = nullptr;
  int kind = 0;
};

}  // namespace Krel

#endif
