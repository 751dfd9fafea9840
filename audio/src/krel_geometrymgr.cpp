/*
 * Answers how much geometry lies between two points, either at once through lineTestAll() or in
 * the background for each channel. queueOcclusion() stores a position in the channel's request and
 * links it to the pending list. The occlusion thread unlinks it, runs two line tests without
 * holding the request lock and stores the results, which takeOcclusionResult() then hands over.
 * Edited objects wait in a dirty list and are rebuilt under the geometry lock just before the next
 * line test walks the tree. release() must run before the manager is destroyed.
 */
#include "audio/src/krel_geometrymgr.h"

#include "audio/src/krel_memory.h"

#include <cstdint>

namespace Krel {

namespace {

// Half extent of the world along each axis. The constructor passes its inverse to the tree as the
// scale, here 1 / 1000 = 0.001.
constexpr float kDefaultWorldSize = 1000.0f;

// Tree callback for one item: userData is the GeometryLineTest on lineTestAll()'s stack, so the
// transmissions add up across objects. The object's return value goes straight back to the
// traversal.
int testGeometry(OctreeNode *node, void *userData) {
  return GeometryI::fromNode(node)->lineTestLocked(static_cast<GeometryLineTest *>(userData));
}

}  // namespace

// GeometryMgr - Occlusion thread

KREL_RESULT OcclusionThread::start() {
  // Set first and cleared again on each failure path, here directly and further down through
  // release().
  mStarted = true;
  KREL_RESULT result = KREL_OS_CriticalSection_Create(&mLock, 0);
  if (result != KREL_OK) {
    mLock = nullptr;
    mStarted = false;
    return result;
  }
  // Held until the thread has been started, so the first threadFunc() run waits here before it
  // looks at the pending list.
  KREL_OS_CriticalSection_Enter(mLock);
  GeometrySystem *system = mManager->mSystem;
  const int count = system->getGeometryChannelCount();
  if (count > 0) {
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(OcclusionRequest);
    // The allocator takes a 32-bit size. A larger table is not requested at all, which leaves
    // mRequests null and ends in KREL_ERR_MEMORY.
    if (bytes <= 0xFFFFFFFFu) {
      mRequests = static_cast<OcclusionRequest *>(KREL_Memory_Calloc(static_cast<uint32_t>(bytes)));
    }
    if (!mRequests) result = KREL_ERR_MEMORY;
  }
  if (result == KREL_OK) {
    // A negative channel count is stored as 0. The thread still starts then, with no table and
    // nothing to compute.
    mRequestCount = count > 0 ? count : 0;
    for (int i = 0; i < mRequestCount; ++i) {
      mRequests[i].node.initNode();
      // Must follow initNode(), which clears data. threadFunc() gets from the list node back to
      // its request through this pointer.
      mRequests[i].node.data = &mRequests[i];
      mRequests[i].state = OcclusionRequest::kQueued;
    }
    // Created before the thread starts, because lockGeometry() does nothing while this lock is
    // null and the thread's line tests would run unguarded.
    result = KREL_OS_CriticalSection_Create(&mManager->mGeometryLock, 0);
    if (result != KREL_OK) mManager->mGeometryLock = nullptr;
  }
  if (result == KREL_OK) {
    result =
        Thread::start("Krel geometry thread", nullptr, nullptr, -1, kStackBytes, false, 0, system->getGeometryOwner());
  }
  KREL_OS_CriticalSection_Leave(mLock);
  // Only after leaving mLock, since release() frees that lock.
  if (result != KREL_OK) release();
  return result;
}

void OcclusionThread::release() {
  // The thread has to be gone before anything below is freed, as it uses the table and both locks.
  stop();
  if (mRequests) {
    KREL_Memory_Free(mRequests);
    mRequests = nullptr;
  }
  mRequestCount = 0;
  // The list's nodes lived inside the table just freed, so the head is linked to itself again.
  mPending.initNode();
  if (mLock) {
    KREL_OS_CriticalSection_Free(mLock, 0);
    mLock = nullptr;
  }
  if (mManager->mGeometryLock) {
    KREL_OS_CriticalSection_Free(mManager->mGeometryLock, 0);
    mManager->mGeometryLock = nullptr;
  }
  mStarted = false;
}

KREL_RESULT OcclusionThread::threadFunc() {
  GeometrySystem *system = mManager->mSystem;
  system->stampGeometryIn();
  OcclusionRequest *request = nullptr;
  float position[3] = {0.0f, 0.0f, 0.0f};
  KREL_OS_CriticalSection_Enter(mLock);
  if (!mPending.isEmpty()) {
    LinkedListNode *first = mPending.next;
    first->removeNode();
    request = static_cast<OcclusionRequest *>(first->data);
    // A request in another state is dropped from the list without being computed, and the run
    // counts as idle.
    if (request->state == OcclusionRequest::kQueued) {
      // Copied under the lock, because queueOcclusion() may overwrite the position while the line
      // tests below run without it.
      for (int i = 0; i < 3; ++i) position[i] = request->position[i];
    } else {
      request = nullptr;
    }
  }
  KREL_OS_CriticalSection_Leave(mLock);
  if (!request) {
    system->stampGeometryOut();
    KREL_OS_Time_Sleep(kIdleSleepMs);
    return KREL_OK;
  }
  float listener[3];
  float reverbPosition[3];
  system->getGeometryListenerPosition(listener);
  system->getGeometryReverbPosition(reverbPosition);
  float direct = 0.0f;
  float reverb = 0.0f;
  float ambientDirect = 0.0f;
  float ambientReverb = 0.0f;
  mManager->lineTestAll(listener, position, &direct, &reverb);
  // Only the reverb part of this second test is used; ambientDirect exists because lineTestAll()
  // rejects null outputs.
  mManager->lineTestAll(position, reverbPosition, &ambientDirect, &ambientReverb);
  KREL_OS_CriticalSection_Enter(mLock);
  // Queued again meanwhile: the results are for a superseded position (or
  // tag); it stays queued and a later run computes the new one.
  if (request->node.isEmpty()) {
    request->directOcclusion = direct;
    request->reverbOcclusion = reverb;
    // For example, an ambient reverb occlusion of 0.7 gives an openness of 0.3.
    request->reverbOpenness = 1.0f - ambientReverb;
    request->state = OcclusionRequest::kFinished;
  }
  KREL_OS_CriticalSection_Leave(mLock);
  system->stampGeometryOut();
  return KREL_OK;
}

// GeometryMgr - Manager

GeometryMgr::GeometryMgr(GeometrySystem *system)
    : mSystem(system), mMoved(true), mGeometryLock(nullptr), mGeometryCount(0), mWorldSize(kDefaultWorldSize) {
  // The thread reaches the system and the geometry lock through this pointer, so it is set before
  // start() can run.
  mOcclusionThread.mManager = this;
  mTree.init(0.0f, 0.0f, 0.0f, 1.0f / mWorldSize);
  mDirtyHead.initNode();
}

GeometryMgr::~GeometryMgr() { KREL_ASSERT(!mOcclusionThread.mStarted); }

KREL_RESULT GeometryMgr::release() {
  // The objects the program left: those not rebuilt yet wait in the dirty
  // list, the others are items of the tree.
  while (mGeometryCount > 0) {
    GeometryI *geometry = nullptr;
    if (!mDirtyHead.isEmpty()) {
      geometry = static_cast<GeometryI *>(mDirtyHead.next->data);
    } else {
      OctreeNode *node = mTree.root;
      // An internal node has both children; items hang at it or below.
      while (node && !node->isItem()) node = node->next ? node->next : node->lowChild;
      // An empty tree with objects still counted ends the loop instead of spinning; the assertion
      // below then fires.
      if (!node) break;
      geometry = GeometryI::fromNode(node);
    }
    // The loop relies on this call lowering mGeometryCount and taking the object out of the list
    // or tree.
    geometry->release();
  }
  KREL_ASSERT(mGeometryCount == 0);
  // Also clears mStarted, which the destructor asserts, and frees the geometry lock.
  mOcclusionThread.release();
  return KREL_OK;
}

void GeometryMgr::lockGeometry() {
  if (mGeometryLock) KREL_OS_CriticalSection_Enter(mGeometryLock);
}

void GeometryMgr::unlockGeometry() {
  if (mGeometryLock) KREL_OS_CriticalSection_Leave(mGeometryLock);
}

KREL_RESULT GeometryMgr::queueOcclusion(int channelIndex, int value, const float position[3]) {
  if (!position) return KREL_ERR_INVALID_PARAM;
  // The system was initialised again with another number of channels:
  // the old requests belong to channels that were all stopped.
  const int channels = mSystem->getGeometryChannelCount();
  // Compared with the same clamp that start() applies, so a negative count matches a stored 0 and
  // does not restart the thread on each call.
  if (mOcclusionThread.mStarted && mOcclusionThread.mRequestCount != (channels > 0 ? channels : 0)) {
    mOcclusionThread.release();
  }
  if (!mOcclusionThread.mStarted) {
    const KREL_RESULT result = mOcclusionThread.start();
    if (result != KREL_OK) return result;
  }
  OcclusionThread &thread = mOcclusionThread;
  // Checked after the start, because mRequestCount is 0 until the table exists.
  if (channelIndex < 0 || channelIndex >= thread.mRequestCount) return KREL_ERR_INVALID_PARAM;
  KREL_OS_CriticalSection_Enter(thread.mLock);
  OcclusionRequest *request = &thread.mRequests[channelIndex];
  // A finished result blocks the new position: the call returns KREL_OK but stores nothing until
  // the result is taken.
  if (request->state != OcclusionRequest::kFinished) {
    request->state = OcclusionRequest::kQueued;
    request->value = value;
    for (int i = 0; i < 3; ++i) request->position[i] = position[i];
    // A request already waiting keeps its place and only gets the newer position. One being
    // computed is unlinked, so it is linked again here, which tells threadFunc() to discard its
    // results. New entries go to the tail and are served in order.
    if (request->node.isEmpty()) request->node.addBefore(&thread.mPending);
  }
  KREL_OS_CriticalSection_Leave(thread.mLock);
  return KREL_OK;
}

OcclusionRequest *GeometryMgr::takeOcclusionResult(int channelIndex) {
  OcclusionThread &thread = mOcclusionThread;
  if (!thread.mRequests || channelIndex < 0 || channelIndex >= thread.mRequestCount) return nullptr;
  OcclusionRequest *taken = nullptr;
  KREL_OS_CriticalSection_Enter(thread.mLock);
  OcclusionRequest *request = &thread.mRequests[channelIndex];
  if (request->state == OcclusionRequest::kFinished) {
    // The thread leaves a taken request alone until it is queued again, so the caller can read the
    // results without the lock. The pointer is into the table and dies with it on release or on a
    // changed channel count.
    request->state = OcclusionRequest::kTaken;
    taken = request;
  }
  KREL_OS_CriticalSection_Leave(thread.mLock);
  return taken;
}

void GeometryMgr::rebuildDirtyLocked() {
  while (!mDirtyHead.isEmpty()) {
    LinkedListNode *node = mDirtyHead.next;
    // Unlinked before the rebuild, so the loop moves on to the next object whatever the rebuild
    // does.
    node->removeNode();
    static_cast<GeometryI *>(node->data)->rebuildLocked();
  }
}

KREL_RESULT GeometryMgr::lineTestAll(const float from[3], const float to[3], float *directOcclusionOut,
                                     float *reverbOcclusionOut) {
  if (!from || !to || !directOcclusionOut || !reverbOcclusionOut) return KREL_ERR_INVALID_PARAM;
  GeometryLineTest test;
  for (int i = 0; i < 3; ++i) {
    test.worldStart[i] = from[i];
    test.worldEnd[i] = to[i];
  }
  // Transmission starts at full and the objects on the line reduce it. If 0.25 is left at the end,
  // the occlusion returned is 0.75.
  test.directTransmission = 1.0f;
  test.reverbTransmission = 1.0f;
  test.strongestOnly = (mSystem->getGeometryInitFlags() & KREL_INIT_GEOMETRY_STRONGEST) != 0;
  lockGeometry();
  // Objects in the dirty list are not in the tree yet, and the traversal would miss them. The
  // rebuild runs on whichever thread makes the test.
  rebuildDirtyLocked();
  mTree.traverseSegment(testGeometry, &test, from, to);
  unlockGeometry();
  *directOcclusionOut = 1.0f - test.directTransmission;
  *reverbOcclusionOut = 1.0f - test.reverbTransmission;
  return KREL_OK;
}

KREL_RESULT GeometryMgr::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeGeometry, sizeof(*this));
  return KREL_OK;
}

bool GeometryMgr::checkInvariants() const {
  // The two locks are taken one after the other, never nested, so this check adds no lock order.
  if (mGeometryLock) KREL_OS_CriticalSection_Enter(mGeometryLock);
  bool geometryOk = mGeometryCount >= 0 && mTree.checkInvariants();
  int dirty = 0;
  for (const LinkedListNode *node = mDirtyHead.next; geometryOk && node != &mDirtyHead; node = node->next) {
    // The count limit also ends the walk when a damaged list loops without coming back to the
    // head.
    geometryOk = node->data && node->next->prev == node && ++dirty <= mGeometryCount;
  }
  if (mGeometryLock) KREL_OS_CriticalSection_Leave(mGeometryLock);
  const OcclusionThread &thread = mOcclusionThread;
  bool requestsOk = (thread.mRequestCount == 0) == (thread.mRequests == nullptr);
  if (thread.mLock) KREL_OS_CriticalSection_Enter(thread.mLock);
  int queued = 0;
  for (const LinkedListNode *node = thread.mPending.next; requestsOk && node != &thread.mPending; node = node->next) {
    const OcclusionRequest *request = static_cast<const OcclusionRequest *>(node->data);
    // Each pending node must belong to a table entry and be that entry's own node; the queued
    // limit stops a looping list here too.
    requestsOk = node->next->prev == node && request >= thread.mRequests &&
                 request < thread.mRequests + thread.mRequestCount && &request->node == node &&
                 request->state == OcclusionRequest::kQueued && ++queued <= thread.mRequestCount;
  }
  for (int i = 0; requestsOk && i < thread.mRequestCount; ++i) {
    const int32_t state = thread.mRequests[i].state;
    requestsOk = state >= OcclusionRequest::kQueued && state <= OcclusionRequest::kTaken;
  }
  if (thread.mLock) KREL_OS_CriticalSection_Leave(thread.mLock);
  return geometryOk && requestsOk;
}

}  // namespace Krel
