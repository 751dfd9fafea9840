// Host callbacks by name, and host paths split at their last dot.
#include "as3/root/ExternalCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {
namespace {

// Checks the table that maps names to callback values, and the function that cuts a host path into
// parent and member. Both take their strings from a manager on a heap made afresh for each test,
// so the node count at the end of a test shows whether a string reference was left behind.
class ExternalCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("callbacks", HeapDesc());
    mpStrings = new (mpHeap) ScriptStringManager(mpHeap);
  }
  void TearDown() override {
    // The manager lives on this heap, so it has to be destroyed before the heap is released.
    delete mpStrings;
    mpHeap->Release();
  }
  ScriptString Str(const char* text) { return ScriptString(mpStrings, text); }
  static std::string Text(const ScriptString& s) { return std::string(s.ToCStr(), s.GetSize()); }

  Heap* mpHeap = nullptr;
  ScriptStringManager* mpStrings = nullptr;
};

TEST_F(ExternalCallbacksTest, EntersReplacesAndFindsByName) {
  ExternalCallbackTable table(mpStrings);
  EXPECT_EQ(table.Find("ping"), nullptr);
  Value first, second;
  first.InitString(Str("first"));
  second.InitString(Str("second"));
  ASSERT_TRUE(table.Add(Str("ping"), first));
  ASSERT_TRUE(table.Add(Str("ping"), second));
  EXPECT_EQ(table.GetCount(), 1u);
  const Value* found = table.Find("ping");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetStringNode(), second.GetStringNode());
  EXPECT_EQ(table.Find("pong"), nullptr);
  EXPECT_EQ(table.Find(nullptr), nullptr);
  // With the test's own references gone, the table's are the last ones, and the node count below
  // can fall to 0 only if Clear gives them up.
  first.Release();
  second.Release();
  // The table holds its own references; clearing drops them.
  table.Clear();
  EXPECT_EQ(table.Find("ping"), nullptr);
  EXPECT_EQ(mpStrings->GetNodeCount(), 0u);
}

TEST_F(ExternalCallbacksTest, SplitsAtTheLastDotAfterTheFirstCharacter) {
  // A leading dot splits when it is the last one, giving an empty parent for ".play", while ".a.b"
  // splits at its second dot. A trailing dot gives an empty member.
  struct Case {
    const char* path;
    bool split;
    const char* parent;
    const char* member;
  } cases[] = {
      {"root.clip.play", true, "root.clip", "play"},
      {"play", false, "", ""},
      {".play", true, "", "play"},
      {".a.b", true, ".a", "b"},
      {"a.", true, "a", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    ScriptString parent, member;
    EXPECT_EQ(SplitPathAtLastDot(mpStrings, c.path, std::strlen(c.path), &parent, &member), c.split) << c.path;
    if (!c.split) continue;
    EXPECT_EQ(Text(parent), c.parent) << c.path;
    EXPECT_EQ(Text(member), c.member) << c.path;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
