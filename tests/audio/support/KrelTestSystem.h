// A stand-in for the engine's system object while it does not exist: it
// holds what the DSP graph needs of a system (graph lock, public and mixer
// DSP locks, 512 request nodes, the connection and history pools, the
// spare private buffers, the profiling flag, the sound-card unit and its
// optional post-processor, the mix tick; memory from the engine pool),
// creates units
// from description records and mixes one block the way the output does.
// Records every graph-error notification. One test thread.
#ifndef KREL_TEST_SYSTEM_H
#define KREL_TEST_SYSTEM_H

#include "audio/src/krel_dspi.h"

namespace Krel {

class TestSystem : public DSPSystem {
 public:
  static constexpr int kRequestNodes = 512;

  struct Settings {
    uint32_t blockLength = 256;
    int outputChannels = 2;
    int maxInputChannels = 6;
    int speakerMode = 2;
    KREL_SOUND_FORMAT outputFormat = KREL_SOUND_FORMAT_PCM16;
    int connectionCount = 512;
    int historyCount = 4;
    int spareBuffers = 0;  // private buffers linked into the spare list
    bool profiling = false;
  };

  TestSystem();
  KREL_RESULT init(const Settings &settings);
  // Releases the sound-card unit and everything the system holds; units the
  // test created must be released first (every spare buffer is back).
  void close();

  // A DSPFilter (implementation 0) or DSPTarget (7) from the record, the
  // record's create callback run on it; 37 for other implementations.
  KREL_RESULT createDSP(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut);
  // Releases a unit now and frees it.
  void freeUnit(DSPI *unit);
  // Applies the pending requests and executes the sound-card unit for one
  // block under both DSP locks, advancing the mix tick.
  KREL_RESULT mix(void *destination, uint32_t frames);
  // Buffers on the spare list now.
  int spareCount() const;

  int errorCount;
  int lastErrorKind;
  DSPI *lastErrorUnit;

 private:
  static void recordError(DSPSystem *system, int kind, DSPI *unit, DSPI *other);
  DSPGraphRequest *mRequests;
  int mSpareTotal;  // spare buffers the system made
};

// A record for a plain unit with a name and a read callback (or none).
KREL_DSP_DESCRIPTION_EX unitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read);

}  // namespace Krel

#endif
