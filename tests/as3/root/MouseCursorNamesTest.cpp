// Cursor names of a movie's mice: the names by type, the exact-case name
// lookup, and that only mice 0 to 5 have a state record to read or set
// (others read "auto" and a write changes and tells nothing).
#include "as3/root/MouseCursorNames.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "movie/display/InputEventQueue.h"
#include "tests/movie/display/TestScriptRoot.h"

namespace Ambrel {
namespace AS3 {
namespace {

// A script root over the fixture's movie that records cursor changes.
class CursorRoot : public Vyx::ScriptRootBase {
 public:
  CursorRoot(Vyx::MovieImpl* movie, ScriptStringManager* strings) : ScriptRootBase(movie), mpStrings(strings) {}
  UInt32 GetKind() const override { return kKind_AS3; }
  UInt32 GetVersion() const override { return 2; }
  ScriptStringManager* GetStringManager() override { return mpStrings; }
  Vyx::DisplayObjectFactory* GetDisplayObjectFactory() override { return nullptr; }
  bool SetRootMovie(Vyx::MovieDef*) override { return false; }
  // The cursor arrives unsigned, so the cast turns the word of the auto type back into -1 before
  // the pairs are compared.
  void OnCursorTypeChanged(UInt32 mouseIndex, UInt32 cursor) override {
    Changes.emplace_back(mouseIndex, SInt32(cursor));
  }

  std::vector<std::pair<UInt32, SInt32>> Changes;

 private:
  ScriptStringManager* mpStrings;
};

class MouseCursorNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mFixture.CreateEmptyMovie());
    // The second root runs over the fixture's movie but borrows the string manager of the
    // fixture's own script root, so names made here belong to the same manager as the movie's.
    mRoot = Ptr<CursorRoot>::Adopt(
        new CursorRoot(mFixture.GetMovie(), mFixture.GetScriptRoot()->GetStringManager()));
  }
  // The root keeps bare pointers into mFixture, so it goes first.
  void TearDown() override { mRoot.Clear(); }

  ScriptString Name(const char* text) { return ScriptString(mRoot->GetStringManager(), text); }
  // The output starts as "stale", so a lookup that leaves it untouched shows up as that word.
  std::string Read(SInt32 mouse) {
    ScriptString out = Name("stale");
    GetMouseCursorName(mRoot.Get(), &out, mouse);
    return out.ToCStr();
  }

  Vyx::Test::TestMovieFixture mFixture;
  Ptr<CursorRoot> mRoot;
};

TEST_F(MouseCursorNamesTest, NamesByType) {
  // Types 0 to 3 have a name. Values on either side of that range, such as -1 and 4, read as
  // "auto".
  const std::pair<SInt32, const char*> cases[] = {{0, "arrow"}, {1, "hand"}, {2, "ibeam"},  {3, "button"},
                                                  {-1, "auto"}, {4, "auto"}, {1000, "auto"}};
  for (const auto& c : cases) {
    ScriptString out;
    GetCursorName(mRoot.Get(), &out, c.first);
    EXPECT_STREQ(out.ToCStr(), c.second) << c.first;
  }
}

TEST_F(MouseCursorNamesTest, SettingStoresTheExactNamesTypeInBothFieldsAndTells) {
  // "Hand" differs from "hand" only in case and the empty name matches nothing, so both store -1
  // just as "auto" does.
  const std::pair<const char*, SInt32> cases[] = {{"arrow", 0}, {"hand", 1},  {"ibeam", 2},
                                                  {"button", 3}, {"auto", -1}, {"Hand", -1}, {"", -1}};
  // Mouse 5 is the last index that has a record, so the upper edge is tested here.
  Vyx::MouseState* state = mFixture.GetMovie()->GetMouseStateRecord(5);
  ASSERT_NE(state, nullptr);
  for (const auto& c : cases) {
    mRoot->Changes.clear();
    SetMouseCursorByName(mRoot.Get(), Name(c.first), 5);
    EXPECT_EQ(state->GetCursorType(), c.second) << c.first;
    EXPECT_EQ(state->GetCursorOverride(), c.second) << c.first;
    EXPECT_EQ(mRoot->Changes, (std::vector<std::pair<UInt32, SInt32>>{{5u, c.second}})) << c.first;
    // A name that was not recognised is not kept: after "Hand" the mouse reads "auto".
    EXPECT_EQ(Read(5), c.second < 0 ? "auto" : c.first) << c.first;
  }
}

TEST_F(MouseCursorNamesTest, MiceOutsideZeroToFiveReadAutoAndIgnoreWrites) {
  // Mouse 0 gets a cursor other than the default first, so a bad index that landed on record 0
  // would change "hand" to "ibeam".
  SetMouseCursorByName(mRoot.Get(), Name("hand"), 0);
  mRoot->Changes.clear();
  // 6 is the first index past the records, and -1 turns into a very large index if it is taken as
  // unsigned.
  for (SInt32 mouse : {6, -1, 1 << 30}) {
    EXPECT_EQ(Read(mouse), "auto") << mouse;
    SetMouseCursorByName(mRoot.Get(), Name("ibeam"), mouse);
  }
  EXPECT_TRUE(mRoot->Changes.empty());
  EXPECT_EQ(Read(0), "hand");
  // Type 0 is what an untouched record holds, so the other mice show that no ignored write reached
  // them.
  for (UInt32 i = 1; i < Vyx::MovieImpl::kMaxCursors; ++i)
    EXPECT_EQ(mFixture.GetMovie()->GetMouseStateRecord(i)->GetCursorType(), 0) << i;
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
