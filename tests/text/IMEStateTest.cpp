/*
 * Checks how positions in a text map to positions on display while an input composition is shown
 * inside it, and how the manager and the composition buffer behave around that. Fixed compositions
 * go through the IMEPosition functions against tables of expected positions, and text highlights
 * are then expected to shift by the same offsets. The manager tests drive the public calls of
 * IMEManagerBase and read the outcome from the list of platform calls that a recording subclass
 * keeps. The last test gives IMETextComposition lengths and carets out of range and expects them
 * brought back into range.
 */
#include "text/IMEState.h"
#include "text/IMETextComposition.h"
#include "text/TextHighlighter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// A composition of length characters 'k' at start.
class TestComposition : public IMEComposition {
 public:
  // The caret is kept as given, with no clamping to the length. A length of 0 leaves the buffer
  // empty, which makes the composition inactive.
  TestComposition(UPInt start, UPInt length, SInt32 caret = 0)
      : mStart(start), mText(length, Char32('k')), mCaret(caret) {}
  UPInt GetStart() const override { return mStart; }
  UPInt GetLength() const override { return mText.size(); }
  SInt32 GetCaretOffset() const override { return mCaret; }
  const Char32* GetText() const override { return mText.data(); }
  const CharFormat* GetStyle(UPInt) const override { return nullptr; }

 private:
  UPInt mStart;
  std::vector<Char32> mText;
  SInt32 mCaret;
};

// Records the calls of the platform side; serves the movie it is given.
class RecordingManager : public IMEManagerBase {
 public:
  // The movie is only compared by address here and never dereferenced, so a test may pass a
  // made-up pointer. With null the manager serves no movie at all, because HandlesMovie rejects a
  // null argument before it compares.
  explicit RecordingManager(MovieImpl* served) : mpServed(served) {}
  std::vector<std::string> Calls;

 protected:
  void FinalizeComposition() override { Calls.push_back("finalize"); }
  void OnEnableChanged(bool enabled) override { Calls.push_back(enabled ? "on" : "off"); }
  bool HandlesMovie(MovieImpl* movie) override { return movie && movie == mpServed; }

 private:
  MovieImpl* mpServed;
};

// The tests need only an object with an identity and a reference count they can read.
class TestField : public LocalRefCountBase {};

}  // namespace

TEST(IMEPosition, MapsBetweenDocumentAndDisplayAroundTheComposition) {
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(5, 3));
  EXPECT_TRUE(IMEPosition::IsActive(composition.Get()));
  struct Case {
    UPInt position, display, displayAfter, document;
  } cases[] = {
      {0, 0, 0, 0}, {4, 4, 4, 4}, {5, 8, 5, 5}, {6, 9, 9, 5},
      {7, 10, 10, 5}, {8, 11, 11, 5}, {9, 12, 12, 6}, {20, 23, 23, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IMEPosition::ToDisplayPos(composition.Get(), c.position), c.display) << c.position;
    EXPECT_EQ(IMEPosition::ToDisplayPosAfter(composition.Get(), c.position), c.displayAfter) << c.position;
    EXPECT_EQ(IMEPosition::ToDocumentPos(composition.Get(), c.position), c.document) << c.position;
  }
}

TEST(IMEPosition, NoOrAnEmptyCompositionLeavesPositionsAlone) {
  Ptr<TestComposition> empty = Ptr<TestComposition>::Adopt(new TestComposition(5, 0));
  const IMEComposition* none = nullptr;
  EXPECT_FALSE(IMEPosition::IsActive(empty.Get()));
  EXPECT_FALSE(IMEPosition::IsActive(none));
  // The cast gives both elements the same pointer type, without which the type of the braced list
  // could not be deduced.
  for (const IMEComposition* composition : {none, static_cast<const IMEComposition*>(empty.Get())}) {
    for (UPInt position : {UPInt(0), UPInt(4), UPInt(5), UPInt(6), UPInt(100)}) {
      EXPECT_EQ(IMEPosition::ToDisplayPos(composition, position), position);
      EXPECT_EQ(IMEPosition::ToDisplayPosAfter(composition, position), position);
      EXPECT_EQ(IMEPosition::ToDocumentPos(composition, position), position);
    }
  }
}

TEST(IMEPosition, HighlightsFollowTheComposition) {
  TextHighlighter highlighter;
  HighlightDesc desc;
  desc.Start = 6;
  desc.Length = 2;
  desc.CompositionOffset = 0;
  ASSERT_TRUE(highlighter.AddWithNewId(desc));
  HighlightDesc* selection = highlighter.GetOrAddSelection();
  ASSERT_TRUE(selection);
  selection->Start = 2;
  selection->Length = 5;
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(4, 3));
  Ptr<TestComposition> empty = Ptr<TestComposition>::Adopt(new TestComposition(4, 0));
  // The highlight covers 6 to 8 and lies behind the composition, so both ends move by 3, to 9 and
  // 11. The selection covers 2 to 7 with the insertion point 4 inside it, so its start stays and
  // only its end moves, to 10.
  struct Case {
    const char* name;
    const IMEComposition* composition;
    UInt32 start, end, selectionEnd;
  } cases[] = {
      {"3 at 4", composition.Get(), 9, 11, 10},
      {"none", nullptr, 6, 8, 7},
      {"empty", empty.Get(), 6, 8, 7},
  };
  // All cases share one highlighter, with the real composition first. The later rows therefore
  // also prove that each update starts from Start and Length again instead of adding to the last
  // adjusted values.
  for (const Case& c : cases) {
    IMEPosition::UpdateHighlights(&highlighter, c.composition);
    const HighlightDesc* moved = highlighter.GetAt(0);
    EXPECT_EQ(moved->AdjustedStart, c.start) << c.name;
    EXPECT_EQ(moved->AdjustedStart + moved->AdjustedLength, c.end) << c.name;
    // A highlight after the composition moves to its display positions.
    EXPECT_EQ(moved->AdjustedStart, IMEPosition::ToDisplayPos(c.composition, 6)) << c.name;
    const HighlightDesc* grown = highlighter.FindById(TextHighlighter::kSelectionId);
    EXPECT_EQ(grown->AdjustedStart, 2u) << c.name;
    EXPECT_EQ(grown->AdjustedStart + grown->AdjustedLength, c.selectionEnd) << c.name;
  }
}

TEST(IMEManagerBase, EnablingReportsOnlyChanges) {
  Ptr<RecordingManager> manager = Ptr<RecordingManager>::Adopt(new RecordingManager(nullptr));
  EXPECT_FALSE(manager->IsEnabled());
  manager->EnableIME(true);
  manager->EnableIME(true);
  EXPECT_TRUE(manager->IsEnabled());
  manager->EnableIME(false);
  manager->EnableIME(false);
  manager->EnableIME(true);
  EXPECT_EQ(manager->Calls, (std::vector<std::string>{"on", "off", "on"}));
}

TEST(IMEManagerBase, PressOnTheActiveFieldOfAServedMovieEndsTheComposition) {
  // These addresses point at no object. They work only as long as the manager compares movies and
  // does not look into them.
  MovieImpl* served = reinterpret_cast<MovieImpl*>(0x1000);
  MovieImpl* other = reinterpret_cast<MovieImpl*>(0x2000);
  // Each raw pointer owns the reference its object was created with, which is why the count is
  // back at 1 after the loop and both are released by hand at the end.
  TestField* field = new TestField;
  TestField* elsewhere = new TestField;
  // In the last row the pressed entity and the active field are both null. That must not count as
  // a press on the field, so nothing is finalized.
  struct Case {
    const char* name;
    MovieImpl* movie;
    const LocalRefCountBase* entity;
    bool active, ends;
  } cases[] = {
      {"served, on the field", served, field, true, true},
      {"served, elsewhere", served, elsewhere, true, false},
      {"served, on nothing", served, nullptr, true, false},
      {"other movie", other, field, true, false},
      {"no active field", served, nullptr, false, false},
  };
  for (const Case& c : cases) {
    Ptr<RecordingManager> manager = Ptr<RecordingManager>::Adopt(new RecordingManager(served));
    if (c.active) manager->SetActiveField(field);
    manager->HandleMouseDown(c.movie, 0, c.entity);
    manager->HandleMouseUp();
    EXPECT_EQ(manager->Calls.size(), c.ends ? 1u : 0u) << c.name;
    EXPECT_EQ(manager->GetActiveField() == nullptr, c.ends || !c.active) << c.name;
  }
  // Each manager released its reference, cleared or at destruction.
  EXPECT_EQ(field->GetRefCount(), 1);
  Ptr<RecordingManager> manager = Ptr<RecordingManager>::Adopt(new RecordingManager(served));
  manager->SetActiveField(field);
  EXPECT_EQ(field->GetRefCount(), 2);
  manager->ClearActiveField();
  EXPECT_EQ(manager->Calls, std::vector<std::string>{"finalize"});
  EXPECT_EQ(field->GetRefCount(), 1);
  field->ReleaseLocal();
  elsewhere->ReleaseLocal();
}

TEST(IMETextComposition, KeepsItsCaretInsideAndItsLengthBounded) {
  Heap* heap = Memory::GetGlobalHeap();
  Ptr<IMETextComposition> composition = Ptr<IMETextComposition>::Adopt(new IMETextComposition(heap));
  EXPECT_FALSE(IMEPosition::IsActive(composition.Get()));
  const std::vector<Char32> text(IMETextComposition::kMaxLength + 10, Char32('k'));
  // A negative caret or one past the text lands at the end: for length 3, both -1 and 7 become 3.
  // The caret is limited by the length that was kept, so an overlong text with caret -1 ends at
  // kMaxLength, not at the length passed in.
  struct Case {
    UPInt Length;
    SInt32 Caret;
    UPInt ExpectedLength;
    SInt32 ExpectedCaret;
  } cases[] = {
      {3, 1, 3, 1}, {3, 0, 3, 0}, {3, 3, 3, 3}, {3, -1, 3, 3}, {3, 7, 3, 3}, {0, 2, 0, 0},
      {text.size(), 5, IMETextComposition::kMaxLength, 5},
      {text.size(), -1, IMETextComposition::kMaxLength, SInt32(IMETextComposition::kMaxLength)},
  };
  for (const Case& c : cases) {
    // One object takes every case in turn, so each Set must fully replace the text and caret of
    // the one before.
    ASSERT_TRUE(composition->Set(4, text.data(), c.Length, c.Caret)) << c.Length << " " << c.Caret;
    EXPECT_EQ(composition->GetStart(), 4u);
    EXPECT_EQ(composition->GetLength(), c.ExpectedLength) << c.Length << " " << c.Caret;
    EXPECT_EQ(composition->GetCaretOffset(), c.ExpectedCaret) << c.Length << " " << c.Caret;
    // Every composed character shows underlined; none past the end.
    for (UPInt i = 0; i < c.ExpectedLength; ++i) ASSERT_TRUE(composition->GetStyle(i)->IsUnderline());
    EXPECT_EQ(composition->GetStyle(c.ExpectedLength), nullptr);
  }
  composition->Clear();
  EXPECT_FALSE(IMEPosition::IsActive(composition.Get()));
}
