// The public channel handle: resolve, then forward.
#include "audio/src/krel_channel.h"

namespace Krel {

namespace {

// The channel a handle names, clearing *out first when the caller has one.
template <typename T>
KREL_RESULT resolve(uint32_t handle, ChannelI **channelOut, T *out, T cleared) {
  if (out) *out = cleared;
  return ChannelI::validate(handle, channelOut);
}

}  // namespace

#define KREL_CHANNEL_FORWARD(call)                          \
  ChannelI *channel = nullptr;                              \
  KREL_RESULT result = ChannelI::validate(handle(), &channel); \
  if (result != KREL_OK) return result;                     \
  return channel->call

#define KREL_CHANNEL_QUERY(out, cleared, call)                            \
  ChannelI *channel = nullptr;                                            \
  KREL_RESULT result = resolve(handle(), &channel, out, cleared);         \
  if (result != KREL_OK) return result;                                   \
  return channel->call

KREL_RESULT Channel::stop() { KREL_CHANNEL_FORWARD(stop()); }
KREL_RESULT Channel::setPaused(bool paused) { KREL_CHANNEL_FORWARD(setPaused(paused)); }
KREL_RESULT Channel::getPaused(bool *pausedOut) { KREL_CHANNEL_QUERY(pausedOut, false, getPaused(pausedOut)); }
KREL_RESULT Channel::setVolume(float volume) { KREL_CHANNEL_FORWARD(setVolume(volume, false)); }
KREL_RESULT Channel::getVolume(float *volumeOut) { KREL_CHANNEL_QUERY(volumeOut, 0.0f, getVolume(volumeOut)); }
KREL_RESULT Channel::setPan(float pan) { KREL_CHANNEL_FORWARD(setPan(pan, 1)); }
KREL_RESULT Channel::getPan(float *panOut) { KREL_CHANNEL_QUERY(panOut, 0.0f, getPan(panOut)); }
KREL_RESULT Channel::setDelay(int kind, uint32_t high, uint32_t low) { KREL_CHANNEL_FORWARD(setDelay(kind, high, low)); }
KREL_RESULT Channel::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  KREL_CHANNEL_FORWARD(setPosition(position, unit));
}
KREL_RESULT Channel::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  KREL_CHANNEL_QUERY(positionOut, 0u, getPosition(positionOut, unit));
}
KREL_RESULT Channel::setCallback(KREL_CHANNEL_CALLBACK callback) { KREL_CHANNEL_FORWARD(setCallback(callback)); }
KREL_RESULT Channel::isPlaying(bool *playingOut) { KREL_CHANNEL_QUERY(playingOut, false, isPlaying(playingOut)); }
KREL_RESULT Channel::setMode(KREL_MODE mode) { KREL_CHANNEL_FORWARD(setMode(mode)); }
KREL_RESULT Channel::setLoopCount(int count) { KREL_CHANNEL_FORWARD(setLoopCount(count)); }
KREL_RESULT Channel::setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit) {
  KREL_CHANNEL_FORWARD(setLoopPoints(start, startUnit, end, endUnit));
}
KREL_RESULT Channel::setUserData(void *userData) { KREL_CHANNEL_FORWARD(setUserData(userData)); }
KREL_RESULT Channel::getUserData(void **userDataOut) {
  KREL_CHANNEL_QUERY(userDataOut, static_cast<void *>(nullptr), getUserData(userDataOut));
}

}  // namespace Krel
