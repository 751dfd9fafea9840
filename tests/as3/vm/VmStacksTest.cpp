// The operand and register stacks: frames that fit share a segment,
// larger ones open a segment that is reused after they leave, and a
// callee's results reach the caller's segment.
#include "as3/vm/VmStacks.h"

#include <gtest/gtest.h>

#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {
namespace {

class VmStacksTest : public ::testing::Test {
 protected:
  void SetUp() override { mpHeap = Memory::GetGlobalHeap()->CreateHeap("stacks", HeapDesc()); }
  void TearDown() override { mpHeap->Release(); }
  Heap* mpHeap = nullptr;
};

TEST_F(VmStacksTest, OperandFramesInOneSegmentRestoreTheBase) {
  OperandStack stack(mpHeap);
  ASSERT_TRUE(stack.IsValid());
  Value* const base0 = stack.GetBase();
  OperandStack::Mark outer, inner;
  ASSERT_TRUE(stack.Enter(4, &outer));
  Value v;
  v.InitInt(1);
  stack.PushMove(&v);
  ASSERT_TRUE(stack.Enter(4, &inner));
  EXPECT_EQ(stack.GetBase(), base0 + 1);
  stack.Leave(inner);
  EXPECT_EQ(stack.GetBase(), base0);
  EXPECT_EQ(stack.GetDepth(), 1u);
  Value out;
  stack.PopMove(&out);
  EXPECT_EQ(out.GetInt(), 1);
  stack.Leave(outer);
  EXPECT_EQ(stack.GetFreeSegmentCount(), 0u);
}

TEST_F(VmStacksTest, CalleeResultsMoveBackFromANewSegment) {
  OperandStack stack(mpHeap);
  OperandStack::Mark caller, callee;
  ASSERT_TRUE(stack.Enter(60, &caller));
  for (int i = 0; i < 60; ++i) {
    Value v;
    v.InitInt(i);
    stack.PushMove(&v);
  }
  // 10 more do not fit the first 64-Value segment.
  EXPECT_TRUE(stack.HasRoomAbove(stack.GetTop(), 4));
  EXPECT_FALSE(stack.HasRoomAbove(stack.GetTop(), 5));
  ASSERT_TRUE(stack.Enter(10, &callee));
  EXPECT_EQ(stack.GetDepth(), 60u);
  // The room is the new segment's (64 Values, the callee's base first).
  EXPECT_TRUE(stack.HasRoomAbove(stack.GetTop(), 64));
  EXPECT_FALSE(stack.HasRoomAbove(stack.GetTop(), 65));
  Value r;
  r.InitInt(99);
  stack.PushMove(&r);
  stack.Leave(callee);
  EXPECT_EQ(stack.GetFreeSegmentCount(), 1u);
  ASSERT_EQ(stack.GetDepth(), 61u);
  // Back in the first segment: 3 Values above the result.
  EXPECT_TRUE(stack.HasRoomAbove(stack.GetTop(), 3));
  EXPECT_FALSE(stack.HasRoomAbove(stack.GetTop(), 4));
  Value out;
  stack.PopMove(&out);
  EXPECT_EQ(out.GetInt(), 99);
  // The emptied segment is reused by the next frame that needs one.
  ASSERT_TRUE(stack.Enter(10, &callee));
  EXPECT_EQ(stack.GetFreeSegmentCount(), 0u);
  stack.Leave(callee);
  stack.Leave(caller);
}

// Frames entered in turn, each filling its room but one slot, so that
// some open a segment and others enter the one above them; each leaves,
// innermost first, one result for its caller. Every leave gives back the
// base its entry found with the callee's result on top, only the
// openers' marks say so, and every segment opened is free at the end.
TEST_F(VmStacksTest, FramesAboveASegmentsOpenerLeaveTheSegmentToIt) {
  OperandStack stack(mpHeap);
  const UInt32 sizes[] = {60, 10, 4, 2, 70, 3, 61, 1, 1};
  constexpr int kFrames = int(sizeof sizes / sizeof sizes[0]);
  OperandStack::Mark marks[kFrames];
  Value* bases[kFrames];
  UPInt depths[kFrames];
  UPInt opened = 0;
  for (int i = 0; i < kFrames; ++i) {
    const bool opens = !stack.HasRoomAbove(stack.GetTop(), sizes[i]);
    ASSERT_TRUE(stack.Enter(sizes[i], &marks[i]));
    EXPECT_EQ(marks[i].OpenedSegment(), opens) << "frame " << i;
    opened += opens ? 1 : 0;
    bases[i] = stack.GetBase();
    for (UInt32 k = 0; k + 1 < sizes[i]; ++k) {
      Value v;
      v.InitInt(SInt32(k));
      stack.PushMove(&v);
    }
    depths[i] = stack.GetDepth();
  }
  EXPECT_GE(opened, 3u);
  EXPECT_LT(opened, UPInt(kFrames) - 1);
  for (int i = kFrames - 1; i >= 0; --i) {
    if (i < kFrames - 1) {
      // The callee's result, moved down when it left a segment.
      EXPECT_EQ(stack.GetBase(), bases[i]) << "frame " << i;
      ASSERT_EQ(stack.GetDepth(), depths[i] + 1) << "frame " << i;
      Value result;
      stack.PopMove(&result);
      EXPECT_EQ(result.GetInt(), 1000 + i + 1);
    }
    for (UInt32 k = 0; k + 1 < sizes[i]; ++k) {
      Value v;
      stack.PopMove(&v);
      EXPECT_EQ(v.GetInt(), SInt32(sizes[i] - 2 - k));
    }
    Value r;
    r.InitInt(1000 + i);
    stack.PushMove(&r);
    stack.Leave(marks[i]);
  }
  ASSERT_EQ(stack.GetDepth(), 1u);
  Value last;
  stack.PopMove(&last);
  EXPECT_EQ(last.GetInt(), 1000);
  EXPECT_EQ(stack.GetFreeSegmentCount(), opened);
}

TEST_F(VmStacksTest, OperandStackReleasesWhatIsLeftOnIt) {
  Heap* h = mpHeap;
  ScriptStringManager strings(h);
  {
    OperandStack stack(h);
    OperandStack::Mark a, b;
    ASSERT_TRUE(stack.Enter(64, &a));
    Value s;
    s.InitString(ScriptString(&strings, "left on the first segment"));
    stack.PushMove(&s);
    ASSERT_TRUE(stack.Enter(100, &b));
    Value t;
    t.InitString(ScriptString(&strings, "left on the second"));
    stack.PushMove(&t);
  }
  EXPECT_EQ(strings.GetNodeCount(), 0u);
}

TEST_F(VmStacksTest, RegistersAreUndefinedAndReleasedAtExit) {
  ScriptStringManager strings(mpHeap);
  RegisterStack regs(mpHeap);
  ASSERT_TRUE(regs.IsValid());
  RegisterStack::Mark ma, mb;
  Value* a = regs.Enter(3, &ma);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(a[i].IsUndefined());
  a[0].AssignString(ScriptString(&strings, "held"));
  Value* b = regs.Enter(2, &mb);
  EXPECT_EQ(b, a + 3);
  regs.Leave(2, mb);
  EXPECT_EQ(regs.GetBase(), a);
  regs.Leave(3, ma);
  EXPECT_EQ(strings.GetNodeCount(), 0u);
  EXPECT_EQ(regs.GetCountInSegment(), 0u);
}

TEST_F(VmStacksTest, LargeRegisterFramesGetTheirOwnSegment) {
  RegisterStack regs(mpHeap);
  RegisterStack::Mark ma, mb, mc, md;
  Value* a = regs.Enter(40, &ma);
  Value* b = regs.Enter(40, &mb);  // 80 > 64: a new segment, as large as the largest (64)
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a + 40);
  regs.Leave(40, mb);
  EXPECT_EQ(regs.GetBase(), a);
  EXPECT_EQ(regs.GetCountInSegment(), 40u);
  EXPECT_EQ(regs.GetFreeSegmentCount(), 1u);
  EXPECT_EQ(regs.GetLargestFree(), 64u);
  // Reused, not made again.
  Value* c = regs.Enter(40, &mc);
  EXPECT_EQ(c, b);
  regs.Leave(40, mc);
  // Past the largest made: (100 + 64) rounded down to 64s.
  Value* d = regs.Enter(100, &md);
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(d[i].IsUndefined());
  regs.Leave(100, md);
  EXPECT_EQ(regs.GetLargestFree(), 128u);
  regs.Leave(40, ma);
  EXPECT_EQ(regs.GetCountInSegment(), 0u);
}

TEST_F(VmStacksTest, AnEmptyFrameAboveASegmentsOpenerLeavesTheSegmentToIt) {
  RegisterStack regs(mpHeap);
  RegisterStack::Mark ma, mb, mc;
  Value* a = regs.Enter(40, &ma);
  Value* b = regs.Enter(40, &mb);  // opens a second segment
  Value* c = regs.Enter(0, &mc);
  EXPECT_EQ(c, b + 40);
  regs.Leave(0, mc);
  EXPECT_EQ(regs.GetBase(), b);
  EXPECT_EQ(regs.GetCountInSegment(), 40u);
  EXPECT_EQ(regs.GetFreeSegmentCount(), 0u);
  regs.Leave(40, mb);
  EXPECT_EQ(regs.GetBase(), a);
  EXPECT_EQ(regs.GetCountInSegment(), 40u);
  EXPECT_EQ(regs.GetFreeSegmentCount(), 1u);
  regs.Leave(40, ma);
}

TEST_F(VmStacksTest, ManyEmptyRegisterFramesDoNotOverrunTheMarks) {
  RegisterStack regs(mpHeap);
  RegisterStack::Mark marks[200];
  Value* first = regs.GetBase();
  for (int i = 0; i < 200; ++i) ASSERT_NE(regs.Enter(0, &marks[i]), nullptr);
  for (int i = 200; i-- > 0;) regs.Leave(0, marks[i]);
  EXPECT_EQ(regs.GetBase(), first);
  EXPECT_EQ(regs.GetCountInSegment(), 0u);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
