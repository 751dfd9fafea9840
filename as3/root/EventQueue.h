// The script root's queues of pending actions ("levels" 0 to 6): core
// events for display objects, frame scripts and native callbacks.
//
// Each level is a singly linked list with an insertion point: an append
// goes after it (at the head when it is null) and becomes the new
// insertion point. A drain takes nodes from the head through an
// EventQueueIterator; the node returned by one step is recycled at the
// next. Every append and every recycling step raises the set's change
// count, which makes a running iteration re-read the head, so a node
// appended to the level being drained runs in the same drain and a
// nested drain leaves the outer one consistent. Recycled nodes go to a
// free list of at most 50. Main thread only.
#ifndef AMBREL_AS3_ROOT_EVENTQUEUE_H
#define AMBREL_AS3_ROOT_EVENTQUEUE_H

#include "as3/vm/Value.h"
#include "as3/vm/VmContainers.h"
#include "kernel/Heap.h"
#include "kernel/RefCount.h"
#include "movie/display/DisplayCommon.h"
#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace AS3 {

class ScriptObject;
struct EventQueueNode;

typedef void (*EventQueueCallback)(EventQueueNode* node);

struct EventQueueNode : public NewOverrideBase {
  enum Kind : SInt32 { kKind_Empty = 0, kKind_CoreEvent = 1, kKind_FrameScript = 2, kKind_Callback = 3 };

  EventQueueNode();
  ~EventQueueNode();

  // A core event for target (kind 1); everything else released.
  void Set(Vyx::DisplayObjectBase* target, const Vyx::CoreEvent& event);
  // Kind 0, nothing held, a default event, Undefined function.
  void Reset();
  // Releases what the node holds.
  void Clear();
  // Everything but the function, references counted again.
  void CopyFrom(const EventQueueNode& other);

  EventQueueNode* pNext = nullptr;
  SInt32 NodeKind = kKind_Empty;
  Ptr<Vyx::DisplayObjectBase> pTarget;
  GcRef<ScriptObject> pScriptObject;
  Vyx::CoreEvent Event;
  CountedValue Function;
  EventQueueCallback pCallback = nullptr;
  Ptr<RefCounted> pExtra;
};

class EventQueue {
 public:
  static constexpr UInt32 kLevelCount = 7;
  static constexpr UInt32 kMaxFreeNodes = 50;

  struct Level {
    EventQueueNode* pHead = nullptr;
    EventQueueNode* pInsert = nullptr;  // the next append goes after it
    EventQueueNode* pLast = nullptr;
  };

  explicit EventQueue(Heap* heap) : mpHeap(heap) {}
  // Frees every queued and free node.
  ~EventQueue();

  // From the free list or the heap, reset; null when out of memory.
  EventQueueNode* AllocNode();
  // A node linked into level for the caller to fill; null when out of
  // memory or the level is out of range.
  EventQueueNode* AppendNode(UInt32 level);
  // Drains from and appends a copy of each node to to.
  void MoveQueue(UInt32 from, UInt32 to);
  // Drains every level without handling anything.
  void RecycleNodes();
  // Reset, then kept on the free list or freed.
  void RecycleNode(EventQueueNode* node);

  const Level& GetLevel(UInt32 level) const { return mLevels[level]; }
  Level& GetLevel(UInt32 level) { return mLevels[level]; }
  UInt32 GetChangeCount() const { return mChangeCount; }
  void BumpChangeCount() { ++mChangeCount; }
  UInt32 GetFreeCount() const { return mFreeCount; }
  bool IsLevelEmpty(UInt32 level) const { return level >= kLevelCount || !mLevels[level].pHead; }

 private:
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  void FreeNode(EventQueueNode* node);

  Level mLevels[kLevelCount];
  UInt32 mChangeCount = 1;
  EventQueueNode* mpFreeHead = nullptr;
  UInt32 mFreeCount = 0;
  Heap* mpHeap;
};

// Drains one level: Next until it answers null, handling each node in
// between. The node of the last step is recycled on the next call, so a
// drain ends with Next returning null.
class EventQueueIterator {
 public:
  EventQueueIterator(EventQueue* queue, UInt32 level) : mpQueue(queue), mLevel(level) {}
  // Recycles the node still held when a drain stopped early.
  ~EventQueueIterator();

  EventQueueNode* Next();

 private:
  EventQueueIterator(const EventQueueIterator&) = delete;
  EventQueueIterator& operator=(const EventQueueIterator&) = delete;

  UInt32 mChangeCount = 0;
  EventQueue* mpQueue;
  EventQueueNode* mpSavedNext = nullptr;
  EventQueueNode* mpPrevious = nullptr;
  UInt32 mLevel;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_EVENTQUEUE_H
