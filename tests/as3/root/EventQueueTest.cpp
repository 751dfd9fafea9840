// The script root's event levels: append order with the insertion point,
// drains that see nodes appended while they run, nested drains, moving a
// level, the free list bound and the release of what nodes hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as3/root/EventQueue.h"
#include "kernel/Heap.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// The extra object of a callback node: a tag and what to do when run.
class Action : public RefCounted {
 public:
  explicit Action(char tag) : Tag(tag) {}
  char Tag;
  std::function<void()> Then;
};

std::string* gRun = nullptr;

void RunAction(EventQueueNode* node) {
  Action* action = static_cast<Action*>(node->pExtra.Get());
  *gRun += action->Tag;
  if (action->Then) action->Then();
}

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { gRun = &run; }
  void TearDown() override { gRun = nullptr; }

  // Queues a callback node; the action is returned for more set-up.
  Action* Queue(UInt32 level, char tag) {
    EventQueueNode* node = queue.AppendNode(level);
    EXPECT_NE(node, nullptr);
    if (!node) return nullptr;
    node->NodeKind = EventQueueNode::kKind_Callback;
    node->pCallback = RunAction;
    node->pExtra = Ptr<RefCounted>::Adopt(new Action(tag));
    return static_cast<Action*>(node->pExtra.Get());
  }

  // Handles every node of level by kind.
  void Drain(UInt32 level) {
    EventQueueIterator it(&queue, level);
    while (EventQueueNode* node = it.Next()) {
      if (node->NodeKind == EventQueueNode::kKind_Callback && node->pCallback) node->pCallback(node);
      if (node->NodeKind == EventQueueNode::kKind_CoreEvent) run += "e" + std::to_string(node->Event.Id);
    }
  }

  void DrainActions() {
    for (UInt32 level = 0; level <= 5; ++level) Drain(level);
  }

  EventQueue queue{Memory::GetGlobalHeap()};
  std::string run;
};

TEST_F(EventQueueTest, FreshNodeHoldsNothing) {
  EventQueueNode* node = queue.AllocNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->NodeKind, EventQueueNode::kKind_Empty);
  EXPECT_EQ(node->pTarget.Get(), nullptr);
  EXPECT_EQ(node->pCallback, nullptr);
  EXPECT_TRUE(node->Function.IsUndefined());
  EXPECT_EQ(node->Event.Id, 0u);
  EXPECT_EQ(node->Event.PointerIndex, 255);
  queue.RecycleNode(node);
  EXPECT_EQ(queue.GetFreeCount(), 1u);
}

TEST_F(EventQueueTest, ActionsDrainLevelsZeroToFiveInOrder) {
  for (UInt32 level = 7; level-- > 0;) {
    Queue(level, char('0' + level));
    Queue(level, char('a' + level));
  }
  DrainActions();
  EXPECT_EQ(run, "0a1b2c3d4e5f");
  EXPECT_FALSE(queue.IsLevelEmpty(6));  // native callbacks wait for a move
  for (UInt32 level = 0; level <= 5; ++level) {
    EXPECT_TRUE(queue.IsLevelEmpty(level));
    EXPECT_EQ(queue.GetLevel(level).pInsert, nullptr);
    EXPECT_EQ(queue.GetLevel(level).pLast, nullptr);
  }
}

TEST_F(EventQueueTest, NodeAppendedDuringADrainRunsInTheSameDrain) {
  Queue(2, 'A')->Then = [this] {
    Queue(2, 'D')->Then = [this] { Queue(2, 'E'); };
    Queue(1, 'x');  // an earlier level waits for the next drain of it
  };
  Queue(2, 'B');
  Queue(2, 'C');
  Drain(2);
  EXPECT_EQ(run, "ABCDE");
  EXPECT_TRUE(queue.IsLevelEmpty(2));
  Drain(1);
  EXPECT_EQ(run, "ABCDEx");
}

TEST_F(EventQueueTest, NestedDrainOfTheSameLevelKeepsTheOuterOneConsistent) {
  Queue(3, 'A')->Then = [this] {
    Queue(3, 'D');
    Drain(3);
    Queue(3, 'E');
  };
  Queue(3, 'B')->Then = [this] { run += '!'; };
  Queue(3, 'C');
  Drain(3);
  EXPECT_EQ(run, "AB!CDE");
  EXPECT_TRUE(queue.IsLevelEmpty(3));
}

TEST_F(EventQueueTest, InsertionPointKeepsAppendsInOrderAfterPartialDrain) {
  Queue(4, 'A');
  Queue(4, 'B');
  {
    EventQueueIterator it(&queue, 4);
    ASSERT_NE(it.Next(), nullptr);  // A taken and dropped when the iterator ends
  }
  Queue(4, 'C');
  EXPECT_EQ(queue.GetLevel(4).pLast, queue.GetLevel(4).pInsert);
  Drain(4);
  EXPECT_EQ(run, "BC");
  EXPECT_EQ(queue.GetFreeCount(), 2u);  // C reused A's node
}

TEST_F(EventQueueTest, MoveAppendsCopiesWithoutTheFunction) {
  Queue(3, 'A');
  Action* moved = Queue(6, 'M');
  Queue(6, 'N');
  EventQueueNode* node = queue.GetLevel(6).pHead;
  node->Function.SetInt(5);
  node->Event = Vyx::CoreEvent(0x1000016);
  queue.MoveQueue(6, 3);
  EXPECT_TRUE(queue.IsLevelEmpty(6));
  const EventQueueNode* copy = queue.GetLevel(3).pHead->pNext;
  EXPECT_EQ(copy->NodeKind, EventQueueNode::kKind_Callback);
  EXPECT_EQ(copy->pExtra.Get(), moved);
  EXPECT_EQ(copy->Event.Id, 0x1000016u);
  EXPECT_TRUE(copy->Function.IsUndefined());
  EXPECT_EQ(moved->GetRefCount(), 1);  // the drained original let go
  Drain(3);
  EXPECT_EQ(run, "AMN");
}

TEST_F(EventQueueTest, CoreEventNodesReleaseWhatTheyHeld) {
  Ptr<RefCounted> extra = Ptr<RefCounted>::Adopt(new Action('z'));
  EventQueueNode* node = queue.AppendNode(2);
  ASSERT_NE(node, nullptr);
  node->NodeKind = EventQueueNode::kKind_Callback;
  node->pExtra = extra;
  node->Function.SetInt(1);
  node->Set(nullptr, Vyx::CoreEvent(2));
  EXPECT_EQ(node->NodeKind, EventQueueNode::kKind_CoreEvent);
  EXPECT_EQ(node->pExtra.Get(), nullptr);
  EXPECT_TRUE(node->Function.IsUndefined());
  EXPECT_EQ(extra->GetRefCount(), 1);
  Queue(2, 'b');
  Drain(2);
  EXPECT_EQ(run, "e2b");
}

TEST_F(EventQueueTest, FreeListNeverHoldsMoreThanFifty) {
  std::vector<Ptr<RefCounted>> extras;
  for (UInt32 i = 0; i < 120; ++i) extras.push_back(Ptr<RefCounted>(Queue(i % 7, 'n')));
  EventQueueIterator it(&queue, 5);
  while (it.Next()) EXPECT_LE(queue.GetFreeCount(), 50u);
  queue.RecycleNodes();
  EXPECT_EQ(queue.GetFreeCount(), 50u);
  for (const Ptr<RefCounted>& e : extras) EXPECT_EQ(e->GetRefCount(), 1);
  for (UInt32 i = 0; i < 10; ++i) Queue(0, 'm');
  EXPECT_EQ(queue.GetFreeCount(), 40u);  // reused, not allocated
  EXPECT_TRUE(run.empty());
}

TEST_F(EventQueueTest, OutOfRangeLevelsAreRefused) {
  EXPECT_EQ(queue.AppendNode(EventQueue::kLevelCount), nullptr);
  EventQueueIterator it(&queue, 99);
  EXPECT_EQ(it.Next(), nullptr);
  queue.MoveQueue(6, 7);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
