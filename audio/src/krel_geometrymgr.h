// The geometry manager of a system: its geometry objects in a spatial tree,
// line tests that tell how much geometry between two points blocks the
// direct sound and the reverb, and the occlusion thread that answers the
// channels' queued requests ("Krel geometry thread", started on first use,
// joined at release). The system embeds the manager. Request states and the
// pending list are guarded by the occlusion lock; the trees, the dirty list
// and the objects' placement by the geometry lock, held for a whole line
// test. Queue, take, edits and release: application thread.
#ifndef KREL_GEOMETRYMGR_H
#define KREL_GEOMETRYMGR_H

#include "audio/src/krel_geometry.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_octree.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_thread.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class GeometryMgr;
class SystemI;

// What the manager reads of its system. The positions, flags and stamps
// are read on the occlusion thread as well as the application thread.
class GeometrySystem {
 public:
  virtual ~GeometrySystem() = default;
  // The number of channels: one occlusion request each.
  virtual int getGeometryChannelCount() = 0;
  // The first listener's position.
  virtual void getGeometryListenerPosition(float positionOut[3]) = 0;
  // The ambient reverb's position.
  virtual void getGeometryReverbPosition(float positionOut[3]) = 0;
  virtual uint32_t getGeometryInitFlags() = 0;
  // The geometry CPU time stamp around each occlusion-thread run.
  virtual void stampGeometryIn() = 0;
  virtual void stampGeometryOut() = 0;
  // Handed to the thread-created notification (may be null).
  virtual SystemI *getGeometryOwner() = 0;
};

// Invariants (checked by GeometryMgr::checkInvariants): state 1 only after
// the thread wrote the results for the position and value stored; a
// request is in the pending list at most once, and only in state 0.
struct OcclusionRequest {
  enum : int32_t { kQueued = 0, kFinished = 1, kTaken = 2 };

  LinkedListNode node;  // data the request
  int32_t state;
  int32_t value;  // the caller's tag
  float position[3];
  float directOcclusion;
  float reverbOcclusion;
  float reverbOpenness;  // 1 - the occlusion between the position and the ambient reverb
};

class OcclusionThread : public Thread {
 public:
  static constexpr int kIdleSleepMs = 10;
  static constexpr size_t kStackBytes = 0x4000;

  // One run: computes the first pending request, or sleeps when there is
  // none. A request queued again while computed stays queued for the next.
  KREL_RESULT threadFunc() override;
  // Locks, requests and the thread; undone on failure.
  KREL_RESULT start();
  // Joins the thread and frees what start made.
  void release();

  bool mStarted = false;
  OcclusionRequest *mRequests = nullptr;
  LinkedListNode mPending{&mPending, &mPending, nullptr};
  KREL_OS_CRITICALSECTION mLock = nullptr;
  GeometryMgr *mManager = nullptr;
  int mRequestCount = 0;
};

// Invariants: mGeometryCount counts the live objects; an object is in the
// dirty list at most once; mTree holds only rebuilt objects.
class GeometryMgr : public MemoryCounted {
 public:
  static constexpr uint32_t kMemtypeGeometry = 0x100000;
  // Direct and reverb transmissions both below this end a line test.
  static constexpr float kStopTransmission = 0.05f;

  explicit GeometryMgr(GeometrySystem *system);
  ~GeometryMgr() override;
  // Releases the objects still made on it, then stops the thread and frees
  // the requests and locks.
  KREL_RESULT release();

  // 37 for a channel index outside the system's channels; the thread's
  // start failure. A finished result not yet taken is left in place. A
  // changed channel count restarts the thread with a new request table.
  KREL_RESULT queueOcclusion(int channelIndex, int value, const float position[3]);
  // The finished request of the channel, now taken; null when none.
  OcclusionRequest *takeOcclusionResult(int channelIndex);
  // 37 for a null pointer.
  KREL_RESULT lineTestAll(const float from[3], const float to[3], float *directOcclusionOut, float *reverbOcclusionOut);

  bool hasGeometry() const { return mGeometryCount > 0; }
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;

  // The geometry lock once the occlusion thread exists; before, only the
  // application thread uses the objects.
  void lockGeometry();
  void unlockGeometry();

  bool checkInvariants() const;

  GeometrySystem *mSystem;
  bool mMoved;  // geometry changed since the last system update
  OcclusionThread mOcclusionThread;
  KREL_OS_CRITICALSECTION mGeometryLock;
  Octree mTree;
  int mGeometryCount;
  LinkedListNode mDirtyHead;
  float mWorldSize;  // the trees' quantisation covers the origin +- this

 private:
  void rebuildDirtyLocked();
};

}  // namespace Krel

#endif
