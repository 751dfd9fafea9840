// The stream voice: the one voice of a virtual channel that plays a
// stream. It holds the ring voices (one per channel of the stream's ring
// sample, or the single emulated voice while the channel is virtual) that
// loop over the ring, forwards the channel's settings to them, keeps the
// ring ahead of playback one fill block at a time (updateStream, on the
// stream thread), counts the playback position in stream frames, follows
// the stream's loops and end, and seeks, also through the nonblocking
// thread.
// Invariants (checkInvariants): 0 <= ring voice count <= 16 and the slots
// from the count on are empty; the stream link's owner is this voice while
// linked and null otherwise; with a ring sample the write position lies
// below the ring's length (or is 0); the base's state-bit rules.
// Threads: the caller's (through the channel), the stream thread
// (updateStream) and the nonblocking thread (setPositionEx, internal 1).
// The stream lock guards the ring voices and the counters and is let go
// around each fill block; the stream update lock keeps a seek or a stop
// out of a running updateStream; the stream list lock guards the list of
// stream voices. Order: update lock, then stream lock; the list lock alone.
#ifndef KREL_CHANNEL_STREAM_H
#define KREL_CHANNEL_STREAM_H

#include "audio/src/krel_channelreal.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_os_misc.h"

#include <atomic>

namespace Krel {

class Stream;

// What the stream voice uses of the system that owns it.
class StreamVoiceHost {
 public:
  virtual ~StreamVoiceHost() = default;
  // Recursive locks; a null lock is not taken.
  virtual KREL_OS_CRITICALSECTION streamLock() = 0;
  virtual KREL_OS_CRITICALSECTION streamUpdateLock() = 0;
  virtual KREL_OS_CRITICALSECTION streamListLock() = 0;
  // The head of the list of stream voices that the stream service walks
  // (nodes are the voices' stream links, data the voice), and the walk's
  // cursor: the link it takes next, or null when no walk runs.
  virtual LinkedListNode *streamVoiceList() = 0;
  virtual LinkedListNode **streamVoiceCursor() = 0;
  // Queues a reposition of the stream on its nonblocking thread: under the
  // thread's lock the stream's open state (and its parent's) becomes 7 and
  // the position and unit go into its request record; then the thread is
  // woken. The thread later calls completeReposition.
  virtual KREL_RESULT queueReposition(Stream *stream, uint32_t position, KREL_TIMEUNIT unit) = 0;
};

class ChannelStream : public ChannelReal {
 public:
  static constexpr int kMaxRingVoices = 16;
  // Priority word of the file's asynchronous read before a fill block.
  static constexpr int kFillReadPriority = 50;

  ChannelStream(Stream *stream, StreamVoiceHost *host);
  // A voice still linked in the host's list is stopped before it goes.
  ~ChannelStream() override { KREL_ASSERT(!mStreamLink.data); }

  KREL_RESULT updatePre() override;
  bool isStream() const override { return true; }
  KREL_RESULT moveChannelGroup(ChannelGroupI *from, ChannelGroupI *to, int flag) override;
  // The channel has given the stream as the voice's sound and the system
  // has filled the ring voices.
  KREL_RESULT setupSound() override;
  KREL_RESULT start() override;
  KREL_RESULT update(uint32_t elapsedMs) override;
  // Decodes ahead and advances the position; 54 while a nonblocking
  // request holds the stream.
  KREL_RESULT updateStream() override;
  KREL_RESULT stop() override;
  KREL_RESULT setPaused(bool paused) override;
  KREL_RESULT setVolume(float volume) override;
  KREL_RESULT setFrequency(float frequency) override;
  KREL_RESULT setPan(float pan, float frontBack) override;
  KREL_RESULT setDelay() override;
  KREL_RESULT setSpeakerMix(const float gains[8]) override;
  KREL_RESULT setSpeakerLevels(int speaker, const float *levels, int count) override;
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit) override { return setPositionEx(position, unit, 0); }
  // internal 1: the nonblocking thread carrying out a queued seek.
  KREL_RESULT setPositionEx(uint32_t position, KREL_TIMEUNIT unit, int internal) override;
  KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) override;
  KREL_RESULT setLoopPoints(uint32_t start, uint32_t length) override;
  KREL_RESULT setLoopCount(int count) override;
  KREL_RESULT spare1(int value) override;
  KREL_RESULT set3DAttributes() override;
  KREL_RESULT spare2() override;
  KREL_RESULT set3DOcclusion(float direct, float reverb) override;
  KREL_RESULT setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties) override;
  KREL_RESULT getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties) override;
  KREL_RESULT isPlaying(bool *playingOut, int allocating = 0) override;
  KREL_RESULT getSpectrum(float *spectrum, int size, int channel, int window) override;
  KREL_RESULT getWaveData(float *data, int size, int channel) override;
  KREL_RESULT getDSPHead(DSPI **unitOut) override;
  KREL_RESULT setMode(KREL_MODE mode) override;
  KREL_RESULT spare3(int value) override;
  KREL_RESULT spare4(int value) override;

  // The nonblocking thread's end of a queued seek: the internal seek, then
  // the pending mark (0x4000) cleared and the voice's paused state given
  // back to every ring voice under the stream lock. 36 (the voice stopped)
  // counts as done.
  KREL_RESULT completeReposition(uint32_t position, KREL_TIMEUNIT unit);

  bool checkInvariants() const override;

  Stream *stream() const;

  LinkedListNode mSpareLink;
  std::atomic<uint8_t> mFinished{0};
  uint32_t mLastRingPosition = 0;  // first ring voice's ring frame at the last updateStream
  uint32_t mWritePosition = 0;     // ring frame of the next fill block
  uint32_t mPlayedTotal = 0;       // frames played since set-up or seek (wraps)
  uint32_t mRefilledTotal = 0;     // frames decoded ahead since set-up or seek (wraps)
  LinkedListNode mStreamLink;      // in the host's stream-voice list; data: this while linked
  int32_t mRingVoiceCount = 1;
  ChannelReal *mRingVoices[kMaxRingVoices] = {};
  StreamVoiceHost *mHost;

 private:
  template <typename F>
  KREL_RESULT eachRingVoice(F f);
  KREL_RESULT pauseRingVoices(bool paused);
  KREL_RESULT sequenceEntryLength(int entry, uint32_t *lengthOut) const;
  KREL_RESULT synchronousSeek(uint32_t position, KREL_TIMEUNIT unit, int internal);
  void lock(KREL_OS_CRITICALSECTION section) const;
  void unlock(KREL_OS_CRITICALSECTION section) const;
};

}  // namespace Krel

#endif
