// A real system object whose graph the output and file tests drive: made
// by Krel_System_Create with the non-real-time NoSound output (or another
// type, a WAV writer with its file named before init), the software
// format, block size and speaker mode set, then initialised (without
// channels unless asked) and with streams serviced from the update, so that with a
// non-real-time output nothing mixes until a test mixes, pumps or updates. Its
// sound card has the system's "Krel ChannelGroup Target Unit" as an input
// (silent without playing channels). One test thread.
#ifndef KREL_SYSTEM_GRAPH_H
#define KREL_SYSTEM_GRAPH_H

#include "audio/src/krel_systemi.h"

namespace Krel {

struct SystemGraphSettings {
  int rate = 48000;
  KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM16;
  uint32_t blockLength = 256;
  int blocks = 4;
  int speakerMode = 2;
  int maxInputChannels = 6;  // 1-16
  int channels = 0;          // 0-4095
  int outputType = 4;  // NoSound, non-real-time
  const char *wavFile = nullptr;  // the file of a WAV writer (types 3 and 5)
  KREL_INITFLAGS flags = KREL_INIT_STREAM_FROM_UPDATE;
  void *driverData = nullptr;  // what init hands the output's open
};

// The system initialised with `settings`, or null (and the step's result
// in *resultOut when given) when a step fails; the caller releases it.
SystemI *makeSystemGraph(const SystemGraphSettings &settings, KREL_RESULT *resultOut = nullptr);

// A record for a plain float filter unit with a name and a read callback
// (or none).
KREL_DSP_DESCRIPTION_EX plainUnitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read);

// A unit of the record made on the system, active, reading `data`, and
// queued as an input of the sound card; *unitOut null on failure. The test
// frees it with freeUnit before the system is released.
KREL_RESULT addSoundCardInput(SystemI *system, const KREL_DSP_DESCRIPTION_EX &record, void *data, DSPI **unitOut);

}  // namespace Krel

#endif
