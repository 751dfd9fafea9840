// A system object on the non-real-time NoSound output (made by
// makeSystemGraph), for tests and tools that drive the mixer's graph
// themselves: the shape (block length, rate,
// output format, output channels through the speaker mode, maximum input
// channels, the number of channels) is the caller's, streams are serviced
// from update, so nothing mixes unless the caller calls mixBlock. Every
// graph-error notification is recorded. One thread.
#ifndef KREL_GRAPH_SYSTEM_H
#define KREL_GRAPH_SYSTEM_H

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemGraph.h"

namespace Krel {

struct GraphShape {
  uint32_t blockLength = 256;  // 64-16384
  int outputChannels = 2;      // 1, 2, 4, 5, 6 or 8 (speaker modes 1, 2, 3, 4, 5, 6)
  int maxInputChannels = 6;    // 1-16
  KREL_SOUND_FORMAT outputFormat = KREL_SOUND_FORMAT_PCM16;
  int outputRate = 24000;
  int channels = 0;  // 0-4095
  // Units time their reads (the profiler's server is not started).
  bool profiling = false;
};

// Owns one SystemI from construction to destruction (at most 8 at once).
// Invariants: while initResult() is 0 the system is initialised, its
// graph's sound-card unit exists and its graph errors are counted here; the
// error count only grows.
class GraphSystem {
 public:
  explicit GraphSystem(const GraphShape &shape = GraphShape());
  ~GraphSystem();
  GraphSystem(const GraphSystem &) = delete;
  GraphSystem &operator=(const GraphSystem &) = delete;

  KREL_RESULT initResult() const { return mInit; }
  // The system; aborts when it could not be created.
  SystemI &operator*() const;
  SystemI *operator->() const { return &**this; }
  SystemI *get() const { return mSystem; }
  // One block mixed the way the output does (edits applied, the clock and
  // the mix tick advanced).
  KREL_RESULT mix(void *destination, uint32_t frames) { return mSystem->mixBlock(destination, frames); }
  bool checkInvariants() const;

  int errorCount = 0;
  int lastErrorKind = 0;
  DSPI *lastErrorUnit = nullptr;

 private:
  static void recordError(DSPSystem *system, int kind, DSPI *unit, DSPI *other);

  SystemI *mSystem = nullptr;
  KREL_RESULT mInit = KREL_ERR_UNINITIALIZED;
};

// The speaker mode whose mix has that many channels (1, 2, 4, 5, 6, 8);
// -1 for other counts.
int speakerModeForChannels(int channels);

}  // namespace Krel

#endif
