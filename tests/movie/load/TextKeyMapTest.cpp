/*
 * Looks up key, modifier and event combinations in a TextKeyMap and compares the action of the
 * entry found. The expectations show that lookup takes the first entry that fits, so the order of
 * entries within a key decides the result. The last test checks that a MovieLoader supplies the
 * same default table as a state.
 */
#include "movie/load/MovieLoader.h"
#include "movie/load/TextKeyMap.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

Ptr<TextKeyMap> DefaultMap() {
  Ptr<TextKeyMap> map = Ptr<TextKeyMap>::Adopt(new TextKeyMap);
  EXPECT_TRUE(map->AddDefaults());
  return map;
}

// The action found, or -1 for no entry.
int ActionOf(const TextKeyMap& map, UInt32 key, UInt32 modifiers, UInt32 event = kTextKeyEvent_Down) {
  // A missing entry becomes -1, so a table row can expect it like an action number.
  const TextKeyMapEntry* entry = map.FindEntry(key, modifiers, event);
  return entry ? int(entry->Action) : -1;
}

}  // namespace

TEST(TextKeyMap, DefaultTableMapsKeysAndModifiersToActions) {
  Ptr<TextKeyMap> map = DefaultMap();
  const UInt32 shift = kTextKeyMod_Shift, ctrl = kTextKeyMod_Control;
  // The text field adds bit 0x80 to the modifiers it passes.
  const UInt32 field = 0x80;
  // Modifiers beyond those an entry asks for do not prevent a match: Ctrl+Shift+PgUp gives 12 like
  // Ctrl+PgUp, and Shift+PgDn gives the plain action 9. Insert and A have no plain entry, so
  // without a modifier they find nothing.
  struct Case {
    const char* name;
    UInt32 key, modifiers, event;
    int action;
  } cases[] = {
      {"Ctrl+PgUp", 33, ctrl, kTextKeyEvent_Down, 12},
      {"PgUp", 33, 0, kTextKeyEvent_Down, 8},
      {"Ctrl+Shift+PgUp", 33, ctrl | shift, kTextKeyEvent_Down, 12},
      {"Ctrl+PgDn", 34, ctrl | field, kTextKeyEvent_Down, 13},
      {"Shift+PgDn", 34, shift | field, kTextKeyEvent_Down, 9},
      {"Ctrl+Home", 36, ctrl, kTextKeyEvent_Down, 14},
      {"Ctrl+End", 35, ctrl, kTextKeyEvent_Down, 15},
      {"End", 35, field, kTextKeyEvent_Down, 11},
      {"Shift+Delete", 46, shift, kTextKeyEvent_Down, 21},
      {"Delete", 46, 0, kTextKeyEvent_Down, 17},
      {"Shift+Insert", 45, shift, kTextKeyEvent_Down, 20},
      {"Ctrl+Insert", 45, ctrl, kTextKeyEvent_Down, 19},
      {"Insert", 45, 0, kTextKeyEvent_Down, -1},
      {"Shift down", 16, shift, kTextKeyEvent_Down, 2},
      {"Shift up", 16, 0, kTextKeyEvent_Up, 3},
      {"Shift+Left", 37, shift, kTextKeyEvent_Down, 4},
      {"Ctrl+A", 65, ctrl | field, kTextKeyEvent_Down, 22},
      {"A", 65, 0, kTextKeyEvent_Down, -1},
      {"Ctrl+C up", 67, ctrl, kTextKeyEvent_Up, -1},
      {"Ctrl+V", 86, ctrl, kTextKeyEvent_Down, 20},
      {"Ctrl+X", 88, ctrl, kTextKeyEvent_Down, 21},
      {"Backspace", 8, 0, kTextKeyEvent_Down, 16},
      {"Enter", 13, 0, kTextKeyEvent_Down, 18},
      {"F1", 112, 0, kTextKeyEvent_Down, -1},
      {"Up up", 38, 0, kTextKeyEvent_Up, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionOf(*map, c.key, c.modifiers, c.event), c.action) << c.name;
}

TEST(TextKeyMap, EntriesStaySortedWithTheLatestOfAKeyFirst) {
  Ptr<TextKeyMap> map = DefaultMap();
  ASSERT_EQ(map->GetCount(), 24u);
  // Equal neighbours are allowed, since a key may have several entries. Starting at 1 keeps the
  // unsigned i - 1 from wrapping.
  for (UPInt i = 1; i < map->GetCount(); ++i) EXPECT_LE(map->GetEntry(i - 1).KeyCode, map->GetEntry(i).KeyCode);
  // A later plain entry hides the earlier modified ones of its key.
  ASSERT_TRUE(map->AddEntry({kTextKey_LineStart, 33, 0, kTextKeyEvent_Down}));
  // Ctrl+PgUp gave 12 before; the new entry requires no modifiers and stands first, so it now
  // wins. Key 34 must be unaffected.
  EXPECT_EQ(ActionOf(*map, 33, kTextKeyMod_Control), int(kTextKey_LineStart));
  EXPECT_EQ(ActionOf(*map, 34, kTextKeyMod_Control), int(kTextKey_LastVisibleLineEnd));
}

TEST(TextKeyMap, EmptyMapFindsNothing) {
  TextKeyMap map;
  // With no entries the search must return null without looking at a first one.
  EXPECT_EQ(map.FindEntry(33, 0, kTextKeyEvent_Down), nullptr);
}

TEST(TextKeyMap, MovieLoaderInstallsTheDefaultMap) {
  MovieLoader loader;
  ASSERT_TRUE(loader.IsValid());
  Ptr<State> state = Ptr<State>::Adopt(loader.GetState(kStateId_TextKeyMap));
  ASSERT_TRUE(state);
  // Stops the test on a wrong type, because the static_cast below does not check it.
  ASSERT_EQ(state->GetStateId(), kStateId_TextKeyMap);
  // Shift+Delete tells the modified entry, 21, from the plain one, 17.
  EXPECT_EQ(ActionOf(*static_cast<TextKeyMap*>(state.Get()), 46, kTextKeyMod_Shift), int(kTextKey_Cut));
}
