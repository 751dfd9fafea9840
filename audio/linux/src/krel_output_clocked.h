// "Krel Clocked Output" (type 15): the output of headless runs. On each
// system update it mixes exactly the frames a program clock has advanced
// since the device started (rounded to the nearest frame: 800 frames per
// 1/30 s at 24000 Hz), then either drops them or appends them to a WAV file
// written as the WavWriter writes it (68-byte header, sizes rewritten when
// the device stops). The clock is the program's (setClock before the
// system's init), so a virtual clock gives the same mix on every run. It has
// no thread: everything runs on the thread that updates the system.
// Invariants: frames mixed <= the clock's frames at the last pump; while a
// file is open, data bytes = frames written x bytes per frame (up to the
// writer's 4 GB cap); a file is open only between start and stop; the block
// exists from open to close and holds at most the block length in frames.
#ifndef KREL_OUTPUT_CLOCKED_H
#define KREL_OUTPUT_CLOCKED_H

#include "audio/src/krel_output_wavwriter.h"

#include <cstdint>

namespace Krel {

class OutputClocked : public Output {
 public:
  static constexpr int32_t kType = 15;
  static constexpr uint32_t kVersion = 0x00010100;
  // Microseconds on the program's clock; any start, never going back.
  using Clock = uint64_t (*)(void *context);

  static const KREL_OUTPUT_DESCRIPTION_EX *describe();
  OutputClocked();

  // The clock that paces the mix; without one, the engine's monotonic time.
  void setClock(Clock clock, void *context);
  // The file the mix goes to (37 for an empty path or one of 256 characters
  // or more); null drops the mix. Before the system's init.
  KREL_RESULT setFileName(const char *path);
  bool writesFile() const { return mFileName[0] != 0; }

  // The clock's time now, in microseconds.
  uint64_t now() const;
  bool checkInvariants() const;

  char mFileName[kWavFileNameBytes];
  uint8_t *mBlock = nullptr;
  uint32_t mBlockLength = 0;  // frames
  uint32_t mBlockBytes = 0;
  uint32_t mFrameBytes = 0;
  int32_t mChannels = 0;
  int32_t mRate = 0;
  int32_t mBits = 0;
  uint32_t mDataBytes = 0;
  KREL_SOUND_FORMAT mFormat = KREL_SOUND_FORMAT_NONE;
  KREL_OS_FILEHANDLE mFile = nullptr;
  Clock mClock = nullptr;
  void *mClockContext = nullptr;
  bool mStarted = false;
  uint64_t mStartMicros = 0;
  uint64_t mFramesMixed = 0;    // since the start
  uint64_t mFramesWritten = 0;  // into the file
  uint32_t mLastPumpFrames = 0;
};

}  // namespace Krel

#endif
