/*
 * Queues pending actions by level and drains them while handlers may queue more. AppendNode links
 * in a node from AllocNode for the caller to fill; EventQueueIterator unlinks nodes at the head
 * and hands each to RecycleNode once its handling is over. The change count kept in the queue
 * tells an iterator whether its saved successor can still be used. MoveQueue and RecycleNodes
 * drain through the same iterator.
 */
#include "as3/root/EventQueue.h"

#include "as3/vm/ScriptObject.h"

namespace Ambrel {
namespace AS3 {

// EventQueueNode

EventQueueNode::EventQueueNode() {}

EventQueueNode::~EventQueueNode() { Clear(); }

void EventQueueNode::Set(Vyx::DisplayObjectBase* target, const Vyx::CoreEvent& event) {
  NodeKind = kKind_CoreEvent;
  pTarget = Ptr<Vyx::DisplayObjectBase>(target);
  Event = event;
  pCallback = nullptr;
  pScriptObject = GcRef<ScriptObject>();
  Function.SetUndefined();
  pExtra = Ptr<RefCounted>();
}

void EventQueueNode::Reset() {
  Clear();
  NodeKind = kKind_Empty;
  Event = Vyx::CoreEvent();
  pCallback = nullptr;
}

void EventQueueNode::Clear() {
  pTarget = Ptr<Vyx::DisplayObjectBase>();
  pScriptObject = GcRef<ScriptObject>();
  Function.SetUndefined();
  pExtra = Ptr<RefCounted>();
}

// pNext is left alone, so a copy already linked into a level keeps its place there.
void EventQueueNode::CopyFrom(const EventQueueNode& other) {
  if (this == &other) return;
  NodeKind = other.NodeKind;
  pTarget = other.pTarget;
  pScriptObject = other.pScriptObject;
  Event = other.Event;
  pCallback = other.pCallback;
  pExtra = other.pExtra;
}

// EventQueue

EventQueue::~EventQueue() {
  // Queued nodes go first, since recycling puts up to 50 of them on the free list that the loop
  // then empties.
  RecycleNodes();
  while (mpFreeHead) {
    EventQueueNode* node = mpFreeHead;
    mpFreeHead = node->pNext;
    FreeNode(node);
  }
  mFreeCount = 0;
}

void EventQueue::FreeNode(EventQueueNode* node) { delete node; }

EventQueueNode* EventQueue::AllocNode() {
  EventQueueNode* node = mpFreeHead;
  if (node) {
    mpFreeHead = node->pNext;
    --mFreeCount;
  } else {
    node = new (mpHeap) EventQueueNode;
    if (!node) return nullptr;
  }
  node->Reset();
  node->pNext = nullptr;
  return node;
}

EventQueueNode* EventQueue::AppendNode(UInt32 level) {
  if (level >= kLevelCount) return nullptr;
  EventQueueNode* node = AllocNode();
  if (!node) return nullptr;
  Level& q = mLevels[level];
  if (q.pInsert) {
    node->pNext = q.pInsert->pNext;
    q.pInsert->pNext = node;
  } else {
    node->pNext = q.pHead;
    q.pHead = node;
  }
  q.pInsert = node;
  if (!node->pNext) q.pLast = node;
  ++mChangeCount;
  return node;
}

void EventQueue::RecycleNode(EventQueueNode* node) {
  if (!node) return;
  // Resetting here releases the node's references now, not when it is next reused.
  node->Reset();
  if (mFreeCount >= kMaxFreeNodes) {
    FreeNode(node);
    return;
  }
  node->pNext = mpFreeHead;
  mpFreeHead = node;
  ++mFreeCount;
}

void EventQueue::MoveQueue(UInt32 from, UInt32 to) {
  // With equal levels, each copy would land in the level being drained and the loop would not end.
  if (from >= kLevelCount || to >= kLevelCount || from == to) return;
  EventQueueIterator it(this, from);
  while (EventQueueNode* node = it.Next()) {
    EventQueueNode* copy = AppendNode(to);
    if (copy) copy->CopyFrom(*node);
  }
}

void EventQueue::RecycleNodes() {
  for (UInt32 level = 0; level < kLevelCount; ++level) {
    EventQueueIterator it(this, level);
    while (it.Next()) {
    }
  }
}

// EventQueueIterator

EventQueueIterator::~EventQueueIterator() {
  if (!mpPrevious) return;
  mpQueue->RecycleNode(mpPrevious);
  mpQueue->BumpChangeCount();
}

EventQueueNode* EventQueueIterator::Next() {
  if (mLevel >= EventQueue::kLevelCount) return nullptr;
  EventQueue::Level& q = mpQueue->GetLevel(mLevel);
  EventQueueNode* candidate;
  // With A and B queued the count is 3, and the first step returns A and saves B. If the handler
  // appends C, the count becomes 4, so the next step reads the head again and finds B; the step
  // after that uses the saved C.
  if (mChangeCount == mpQueue->GetChangeCount()) {
    candidate = mpSavedNext;
  } else {
    mChangeCount = mpQueue->GetChangeCount();
    candidate = q.pHead;
  }
  if (candidate) {
    // The insertion point must move off a departing node, or a later append would link behind a
    // recycled one.
    if (q.pInsert == candidate) q.pInsert = candidate->pNext;
    // Nodes leave from the head only: the candidate is the head.
    q.pHead = candidate->pNext;
    mpSavedNext = candidate->pNext;
    candidate->pNext = nullptr;
  }
  if (!q.pHead) {
    q.pInsert = nullptr;
    q.pLast = nullptr;
  }
  if (mpPrevious) {
    mpQueue->RecycleNode(mpPrevious);
    mpQueue->BumpChangeCount();
    // Taking over the new count keeps this iterator from treating its own recycling as an outside
    // change.
    mChangeCount = mpQueue->GetChangeCount();
  }
  mpPrevious = candidate;
  return candidate;
}

}  // namespace AS3
}  // namespace Ambrel
