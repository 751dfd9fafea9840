/*
 * Keeps the locks and the ring of stream voices that stream code works on, and passes repositions
 * to a nonblocking worker. queueReposition finds or makes the stream's request and queues it on
 * thread 0; when the worker runs it, the request forwards state, flags and the move itself to the
 * stream and its voice. serviceStreams walks the ring and swaps the list lock for the update lock
 * around each voice. Requests hold plain stream pointers, so a queued stream must outlive the
 * host.
 */
#include "tests/audio/support/KrelTestStreamHost.h"

#include "audio/src/krel_systemi.h"

namespace Krel {

// The stream's side of a nonblocking reposition.
class TestStreamHost::StreamRequest : public AsyncSound {
 public:
  explicit StreamRequest(Stream *s) : stream(s) {
    data.node.initNode();
    data.result = KREL_OK;
    // The stream now points into this request, so the request must keep its address while it
    // lives.
    stream->mAsyncData = &data;
  }
  ~StreamRequest() override {
    // A different record installed since then is left alone.
    if (stream->mAsyncData == &data) stream->mAsyncData = nullptr;
  }
  KREL_OPENSTATE getOpenState() const override { return stream->mOpenState; }
  void setOpenState(KREL_OPENSTATE state) override {
    stream->mOpenState = state;
    if (stream->mParent) stream->mParent->mOpenState = state;
  }
  AsyncData *asyncData() override { return &data; }
  void setFinishing(bool finishing) override {
    if (finishing) {
      stream->mFlags |= SoundI::FLAG_ASYNC_BUSY;
    } else {
      stream->mFlags &= ~SoundI::FLAG_ASYNC_BUSY;
    }
  }
  uint32_t streamFlags() const override { return stream->mFlags; }
  void setUserData(void *userData) override { stream->mUserData = userData; }
  SoundI *callbackSound() override { return stream; }
  // Only repositions are queued here.
  KREL_RESULT openNonBlocking(const AsyncData &) override { return KREL_ERR_UNSUPPORTED; }
  KREL_RESULT switchSubSoundNonBlocking() override { return KREL_ERR_UNSUPPORTED; }
  KREL_RESULT setPositionNonBlocking(uint32_t position, KREL_TIMEUNIT unit) override {
    // A stream without a voice has nothing to move, which counts as success.
    return stream->mStreamVoice ? stream->mStreamVoice->completeReposition(position, unit) : KREL_OK;
  }

  Stream *stream;
  AsyncData data{};
};

TestStreamHost::TestStreamHost(SystemI *system) : mSystem(system) {
  mList.initNode();
  KREL_OS_CriticalSection_Create(&mStreamLock, 0);
  KREL_OS_CriticalSection_Create(&mUpdateLock, 0);
  KREL_OS_CriticalSection_Create(&mListLock, 0);
}

TestStreamHost::~TestStreamHost() {
  mRequests.clear();
  KREL_OS_CriticalSection_Free(mStreamLock, 0);
  KREL_OS_CriticalSection_Free(mUpdateLock, 0);
  KREL_OS_CriticalSection_Free(mListLock, 0);
}

KREL_RESULT TestStreamHost::queueReposition(Stream *stream, uint32_t position, KREL_TIMEUNIT unit) {
  if (!stream) return KREL_ERR_INVALID_PARAM;
  StreamRequest *request = nullptr;
  for (const auto &r : mRequests) {
    if (r->stream == stream) request = r.get();
  }
  if (!request) {
    // The unique_ptr keeps the request in place when the vector grows; the stream and the worker
    // hold its address.
    mRequests.push_back(std::make_unique<StreamRequest>(stream));
    request = mRequests.back().get();
  }
  AsyncThread *thread = nullptr;
  const KREL_RESULT result = AsyncThread::getThread(mSystem, 0, &thread);
  if (result != KREL_OK) return result;
  ++queued;
  return thread->queueRequest(request, KREL_OPENSTATE_SETPOSITION, position, unit);
}

KREL_RESULT TestStreamHost::serviceStreams() {
  KREL_RESULT last = KREL_OK;
  KREL_OS_CriticalSection_Enter(mListLock);
  mCursor = mList.next;
  while (mCursor != &mList) {
    LinkedListNode *node = mCursor;
    // The cursor moves on before the voice updates, so the walk does not read this node again if
    // the voice leaves the list meanwhile.
    mCursor = node->next;
    ChannelStream *voice = static_cast<ChannelStream *>(node->data);
    KREL_OS_CriticalSection_Leave(mListLock);
    KREL_OS_CriticalSection_Enter(mUpdateLock);
    // A later voice overwrites an earlier result: an error followed by KREL_OK gives KREL_OK.
    if (!voice->mFinished.load()) last = voice->updateStream();
    KREL_OS_CriticalSection_Leave(mUpdateLock);
    KREL_OS_CriticalSection_Enter(mListLock);
  }
  mCursor = nullptr;
  KREL_OS_CriticalSection_Leave(mListLock);
  return last;
}

int TestStreamHost::linkedCount() const {
  int count = 0;
  for (const LinkedListNode *n = mList.next; n != &mList; n = n->next) ++count;
  return count;
}

bool TestStreamHost::checkInvariants() const {
  for (const LinkedListNode *n = mList.next; n != &mList; n = n->next) {
    // The link must be the one inside the voice it names, not a stray node with the same data.
    if (!n->data || &static_cast<const ChannelStream *>(n->data)->mStreamLink != n) return false;
  }
  return true;
}

}  // namespace Krel
