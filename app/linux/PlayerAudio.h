// The player's audio engine: its options ("AudioOut", "NoAudio"), its
// memory (a child heap of "Global" that the engine allocates from), and the
// engine system over the output the options choose: headless, the clocked
// output on the movie clock (TickTimer, the virtual clock of headless runs),
// into the "AudioOut" file or dropped; windowed, the SDL device output, or
// the NoSound output (one log line) when no device opens. Main thread.
//
// Invariants: the system exists only while the heap does and the engine's
// memory is routed to it; at most one PlayerAudio is open in the process
// (the engine's memory set-up is process-wide).
#ifndef AMBREL_APP_LINUX_PLAYERAUDIO_H
#define AMBREL_APP_LINUX_PLAYERAUDIO_H

#include "kernel/Types.h"
#include "platform/Args.h"

namespace Krel {
class System;
}  // namespace Krel

namespace Ambrel {

class Heap;
class MessageLog;

namespace App {

constexpr const char* kArgAudioOut = "AudioOut";
constexpr const char* kArgNoAudio = "NoAudio";

class PlayerAudio {
 public:
  // The engine's channels.
  static constexpr int kChannels = 32;
  // Output types of the engine: the SDL device, polled NoSound, clocked.
  static constexpr int kOutputDevice = 14;
  static constexpr int kOutputNoSound = 2;
  static constexpr int kOutputClocked = 15;

  // The option records of "AudioOut" and "NoAudio".
  static const Platform::ArgDesc* GetArgDescs(UPInt* countOut);
  // Null when the sound options fit together, else the usage message.
  static const char* CheckArgs(const Platform::Args& args);

  PlayerAudio() = default;
  ~PlayerAudio();
  PlayerAudio(const PlayerAudio&) = delete;
  PlayerAudio& operator=(const PlayerAudio&) = delete;

  // Sets up the engine's memory and opens its system for the options.
  // false, with the reason logged once, when any step fails; nothing is
  // then kept.
  bool Open(const Platform::Args& args, MessageLog* log);
  // Releases the system, routes the engine's memory back to its defaults
  // and releases the heap. The system's users must have let it go.
  void Close();

  // Headless, before the movie's advance: mixes the frames the clock has
  // advanced since the last update, so that the renderer's update after it
  // sees the mix where the clock is (a device's mixer runs ahead of its
  // clock). Nothing for the other outputs.
  void CatchUp();

  Krel::System* GetSystem() const { return mpSystem; }
  // The output type the system plays through; 0 while closed.
  int GetOutputType() const { return mOutputType; }
  Heap* GetHeap() const { return mpHeap; }
  bool CheckInvariants() const;

 private:
  bool Fail(MessageLog* log, const char* what, int result);
  int InitSystem(int outputType, const char* file);

  Heap* mpHeap = nullptr;
  Krel::System* mpSystem = nullptr;
  int mOutputType = 0;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_LINUX_PLAYERAUDIO_H
