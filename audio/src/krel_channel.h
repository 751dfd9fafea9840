// The public channel handle. A Channel pointer's value is the 32-bit channel
// handle itself (system index, channel index, generation; see krel_types.h):
// it is never dereferenced. Each operation resolves the handle through
// ChannelI::validate and forwards to the channel it names; when that fails
// it returns the resolution's result (36 ended or unknown, 11 stolen, 79 no
// channel array) and a query first clears its out value. A null Channel
// pointer is no handle: calls go through a pointer the system gave out.
// Threads: the engine's API thread, like the channel it forwards to.
#ifndef KREL_CHANNEL_H
#define KREL_CHANNEL_H

#include "audio/src/krel_channeli.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class Channel {
 public:
  KREL_RESULT stop();
  KREL_RESULT setPaused(bool paused);
  KREL_RESULT getPaused(bool *pausedOut);
  KREL_RESULT setVolume(float volume);
  KREL_RESULT getVolume(float *volumeOut);
  KREL_RESULT setPan(float pan);
  KREL_RESULT getPan(float *panOut);
  KREL_RESULT setDelay(int kind, uint32_t high, uint32_t low);
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit);
  KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit);
  KREL_RESULT setCallback(KREL_CHANNEL_CALLBACK callback);
  KREL_RESULT isPlaying(bool *playingOut);
  KREL_RESULT setMode(KREL_MODE mode);
  KREL_RESULT setLoopCount(int count);
  KREL_RESULT setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit);
  KREL_RESULT setUserData(void *userData);
  KREL_RESULT getUserData(void **userDataOut);

  Channel() = delete;

 private:
  uint32_t handle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
};

}  // namespace Krel

#endif
