// The system's stream side as the stream voice uses it, for tests while the
// system object does not exist: the stream, stream update and stream list
// locks, the list of stream voices with the service walk's cursor, the
// stream service step (what the stream thread runs every 10 ms), and
// repositions queued on a real nonblocking thread through a small adapter
// that plays the stream's part of the worker's protocol.
// Invariant: every voice in the list is linked once, its link's data the
// voice. Threads: the test thread and the nonblocking worker.
#ifndef KREL_TEST_STREAM_HOST_H
#define KREL_TEST_STREAM_HOST_H

#include "audio/src/krel_async.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_stream.h"

#include <memory>
#include <vector>

namespace Krel {

class TestStreamHost : public StreamVoiceHost {
 public:
  // `system` serves the nonblocking threads (may be null without them).
  explicit TestStreamHost(SystemI *system = nullptr);
  ~TestStreamHost() override;

  KREL_OS_CRITICALSECTION streamLock() override { return mStreamLock; }
  KREL_OS_CRITICALSECTION streamUpdateLock() override { return mUpdateLock; }
  KREL_OS_CRITICALSECTION streamListLock() override { return mListLock; }
  LinkedListNode *streamVoiceList() override { return &mList; }
  LinkedListNode **streamVoiceCursor() override { return &mCursor; }
  // On nonblocking thread 0; the stream's voice must be its stream voice.
  KREL_RESULT queueReposition(Stream *stream, uint32_t position, KREL_TIMEUNIT unit) override;

  // One pass of the stream service: each linked voice that has not
  // finished updates under the update lock; the last result.
  KREL_RESULT serviceStreams();
  int linkedCount() const;
  bool checkInvariants() const;

  int queued = 0;

 private:
  class StreamRequest;
  SystemI *mSystem;
  KREL_OS_CRITICALSECTION mStreamLock = nullptr;
  KREL_OS_CRITICALSECTION mUpdateLock = nullptr;
  KREL_OS_CRITICALSECTION mListLock = nullptr;
  LinkedListNode mList;
  LinkedListNode *mCursor = nullptr;
  std::vector<std::unique_ptr<StreamRequest>> mRequests;
};

}  // namespace Krel

#endif
