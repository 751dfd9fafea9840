/*
 * Checks sprite, button and edit text definitions on their own, without loading a movie.
 * Definitions are created directly, changed through their setters and given back with Release, and
 * the effects are read from getters, reference counts and recorded messages. LoadingSprite plays
 * the part of the body reader: Declare sizes the frame table, and FinishFrame moves on the frame
 * that commands and labels are stored under. DefHeap and CountingCommand make lifetimes visible,
 * the first by counting blocks left over, the second by counting destructor calls.
 */
#include "movie/load/ButtonDef.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace Ambrel;
using Vyx::ButtonDef;
using Vyx::EditTextCharacterDef;
using Vyx::ExecuteTagList;
using Vyx::SpriteDef;
using Vyx::TimelineCommand;

namespace {

// A heap of its own per test, so that a definition's parts can be checked
// to live next to it and a leak shows as blocks left at release.
class DefHeap {
 public:
  DefHeap() : heap(Memory::GetGlobalHeap()->CreateHeap("CharacterDefs", HeapDesc())) {}
  ~DefHeap() {
    // This runs when the test body ends, so definitions made in the heap must have been released
    // by then. The count has to be read before the heap itself is let go.
    EXPECT_EQ(heap->GetBlockCount(), 0u) << "blocks left in the definitions' heap";
    heap->Release();
  }
  Heap* heap;
};

// A sprite whose body is being read: the declared count and loaded frames
// move as the DefineSprite body reader moves them.
class LoadingSprite : public SpriteDef {
 public:
  LoadingSprite() : SpriteDef(nullptr) {}
  // The count and the table have to grow together: the count is what messages and range checks
  // report, the table is where commands are stored. Call it before storing anything.
  void Declare(UInt32 frames) {
    mFrameCount = frames;
    ASSERT_TRUE(mFrames.Resize(frames));
  }
  // The number of loaded frames is also the index of the frame being read, so commands and labels
  // set after this call belong to the next frame.
  void FinishFrame() { ++mLoadedFrames; }
};

// Counts its in-place destructions.
class CountingCommand : public TimelineCommand {
 public:
  explicit CountingCommand(int* destroyed) : mpDestroyed(destroyed) {}
  ~CountingCommand() override { ++*mpDestroyed; }
  void Execute(Vyx::TimelineTarget*) override {}

 private:
  int* mpDestroyed;
};

// Storage for one command that, like tag memory, is never destroyed by
// its owner: only the command's in-place destructor runs.
struct CommandSlot {
  // Raw bytes aligned for the command, so nothing runs the destructor when the slot goes out of
  // scope. The slot must outlive the sprite that was given its command, because the sprite
  // destroys the command in place.
  alignas(CountingCommand) unsigned char storage[sizeof(CountingCommand)];
  TimelineCommand* Make(int* destroyed) { return new (storage) CountingCommand(destroyed); }
};

class CountedStream : public LocalRefCountBase {};

}  // namespace

// CharacterDefs - SpriteDef

TEST(SpriteDef, StartsWithOneDeclaredFrameAndNothingLoaded) {
  DefHeap h;
  SpriteDef* sprite = new (h.heap) SpriteDef(nullptr);
  EXPECT_EQ(sprite->GetId(), Vyx::kCharacterId_None);
  EXPECT_EQ(sprite->GetResourceTypeCode(), 0x8400u);
  EXPECT_EQ(sprite->GetCharacterType(), 3u);
  EXPECT_EQ(sprite->GetFrameCount(), 1u);
  EXPECT_EQ(sprite->GetLoadingFrame(), 0u);
  EXPECT_EQ(sprite->GetVersion(), 0u);
  EXPECT_EQ(sprite->GetButtonLabelFlags(), 0);
  EXPECT_EQ(sprite->GetScale9Grid(), nullptr);
  EXPECT_EQ(sprite->GetSoundStream(), nullptr);
  // Filled with a meaningless pointer and count, so that the null and 0 checked below must have
  // been written by the call. The pointer is never followed here.
  ExecuteTagList list(reinterpret_cast<TimelineCommand**>(sprite), 7);
  sprite->GetFrameCommands(&list, 0);
  EXPECT_EQ(list.pList, nullptr);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_FALSE(sprite->GetInitActions(&list, 0));
  sprite->Release();
}

TEST(SpriteDef, EmptyFrameIsOneCompleteFrame) {
  DefHeap h;
  RecordingLog log;
  GlobalLogScope scope(&log);
  SpriteDef* sprite = new (h.heap) SpriteDef(nullptr);
  ASSERT_TRUE(sprite->InitEmptyFrame());
  EXPECT_EQ(sprite->GetFrameCount(), 1u);
  // One frame loaded out of one declared means the sprite counts as complete, and the next frame
  // index, 1, is already outside the table.
  EXPECT_EQ(sprite->GetLoadingFrame(), 1u);
  ExecuteTagList list;
  sprite->GetFrameCommands(&list, 0);
  EXPECT_EQ(list.Count, 0u);
  // The one frame is loaded: nothing more can be stored.
  int destroyed = 0;
  CommandSlot slot;
  TimelineCommand* commands[] = {slot.Make(&destroyed)};
  // With no log state passed, the message goes to the global log, which the scope above has
  // redirected. The message counts frames from 1, so index 1 is reported as frame #2.
  sprite->SetFrameCommands(ExecuteTagList(commands, 1), nullptr);
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Ids[0], kMsg_Error);
  EXPECT_EQ(log.Texts[0], "Invalid SWF file: failed to load sprite's frame #2 since total frames counter is 1");
  EXPECT_EQ(destroyed, 1) << "a dropped frame's commands are destroyed";
  sprite->Release();
}

TEST(SpriteDef, FrameCommandsGoToTheLoadedFrameAndPastTheTableAreDropped) {
  RecordingLog log;
  Vyx::LogState logState(&log);
  int destroyed = 0;
  // Slots and command arrays are declared outside the inner block so that they are still there
  // when Release destroys the stored commands.
  CommandSlot slots[3];
  TimelineCommand* frame0[] = {slots[0].Make(&destroyed)};
  TimelineCommand* frame1[] = {slots[1].Make(&destroyed)};
  TimelineCommand* frame2[] = {slots[2].Make(&destroyed)};
  {
    LoadingSprite* sprite = new LoadingSprite;
    sprite->Declare(2);
    sprite->SetFrameCommands(ExecuteTagList(frame0, 1), &logState);
    sprite->FinishFrame();
    sprite->SetFrameCommands(ExecuteTagList(frame1, 1), &logState);
    sprite->FinishFrame();
    // Two frames are finished, so this would go to index 2 of a table with two entries. It is
    // dropped and its command destroyed immediately, which brings the counter to 1; the other two
    // follow at Release and make 3.
    sprite->SetFrameCommands(ExecuteTagList(frame2, 1), &logState);
    ASSERT_EQ(log.Texts.size(), 1u);
    EXPECT_EQ(log.Texts[0], "Invalid SWF file: failed to load sprite's frame #3 since total frames counter is 2");
    EXPECT_EQ(destroyed, 1);

    ExecuteTagList list;
    sprite->GetFrameCommands(&list, 1);
    ASSERT_EQ(list.Count, 1u);
    EXPECT_EQ(list.pList[0], frame1[0]);
    // The list still holds the one command of frame 1, so a count of 0 shows that an index past
    // the table clears it.
    sprite->GetFrameCommands(&list, 2);
    EXPECT_EQ(list.Count, 0u) << "beyond the table";
    sprite->Release();
  }
  EXPECT_EQ(destroyed, 3) << "the destructor destroys every stored frame";
}

TEST(SpriteDef, ButtonStateLabelsMatchExactly) {
  struct Case {
    const char* label;
    UInt8 flags;
  } cases[] = {{"_up", 1},  {"_down", 2}, {"_over", 4}, {"_UP", 0},
               {"_Over", 0}, {"_upx", 0},  {"up", 0},    {"_", 0}};
  for (const Case& c : cases) {
    SpriteDef* sprite = new SpriteDef(nullptr);
    sprite->AddFrameName(String(c.label), nullptr);
    EXPECT_EQ(sprite->GetButtonLabelFlags(), c.flags) << c.label;
    UInt32 frame = 99;
    // The label is stored under frame 0 whether or not it sets a flag, so ordinary labels remain
    // available for lookup.
    EXPECT_TRUE(sprite->GetLabeledFrame(c.label, &frame, false)) << c.label;
    EXPECT_EQ(frame, 0u);
    sprite->Release();
  }
  SpriteDef* sprite = new SpriteDef(nullptr);
  sprite->AddFrameName(String("_up"), nullptr);
  sprite->AddFrameName(String("_over"), nullptr);
  // Flags add up, here 1 for _up and 4 for _over. The two labels share frame 0 and neither
  // replaces the other.
  EXPECT_EQ(sprite->GetButtonLabelFlags(), 5);
  sprite->Release();
}

TEST(SpriteDef, LabelBeyondDeclaredFramesIsNotStored) {
  RecordingLog log;
  Vyx::LogState logState(&log);
  LoadingSprite* sprite = new LoadingSprite;
  sprite->Declare(2);
  sprite->FinishFrame();
  sprite->FinishFrame();
  // Both declared frames are finished, so the label would belong to frame 2, while valid indexes
  // are 0 and 1.
  sprite->AddFrameName(String("_down"), &logState);
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], "AddFrameName(2, '_down') -- frame is out of range (frameCount = 2; skipping");
  UInt32 frame = 0;
  EXPECT_FALSE(sprite->GetLabeledFrame("_down", &frame, false));
  EXPECT_EQ(sprite->GetButtonLabelFlags(), 0) << "a dropped label sets no flag";

  // Without a log nothing is written anywhere.
  RecordingLog global;
  GlobalLogScope scope(&global);
  // Unlike SetFrameCommands, which turns to the global log when given null, AddFrameName then
  // stays silent. The label is out of range again, so there would have been something to report.
  sprite->AddFrameName(String("late"), nullptr);
  EXPECT_TRUE(global.Texts.empty());
  sprite->Release();
}

// A sprite tells labels apart exactly on insertion; the movie's own
// table does not.
TEST(SpriteDef, LabelsDifferingInCaseAreTwoLabels) {
  RecordingLog log;
  Vyx::LogState logState(&log);
  LoadingSprite* sprite = new LoadingSprite;
  sprite->Declare(3);
  sprite->AddFrameName(String("Intro"), &logState);
  sprite->FinishFrame();
  sprite->AddFrameName(String("intro"), &logState);
  EXPECT_TRUE(log.Texts.empty());
  StringArray frame0, frame1;
  EXPECT_NE(sprite->GetFrameLabels(0, &frame0), nullptr);
  EXPECT_NE(sprite->GetFrameLabels(1, &frame1), nullptr);
  ASSERT_EQ(frame0.GetSize(), 1u);
  EXPECT_TRUE(frame0[0] == "Intro");
  ASSERT_EQ(frame1.GetSize(), 1u);
  EXPECT_TRUE(frame1[0] == "intro");
  // Lookups ignore case and find one of them.
  UInt32 frame = 99;
  EXPECT_TRUE(sprite->GetLabeledFrame("INTRO", &frame, false));
  // Which of the two labels is found is left open, so frame 0 and frame 1 are both accepted.
  EXPECT_LE(frame, 1u);
  sprite->Release();
}

TEST(SpriteDef, RepeatedLabelMovesToTheNewerFrame) {
  RecordingLog log;
  Vyx::LogState logState(&log);
  LoadingSprite* sprite = new LoadingSprite;
  sprite->Declare(3);
  sprite->AddFrameName(String("intro"), &logState);
  sprite->FinishFrame();
  sprite->FinishFrame();
  // Two frames are finished, so the label now belongs to frame 2. The override is reported and the
  // old entry for frame 0 must go, or lookups by frame would still find it there.
  sprite->AddFrameName(String("intro"), &logState);
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], "AddFrameName(2, 'intro') -- frame name already assigned to frame 0; overriding");
  UInt32 frame = 0;
  ASSERT_TRUE(sprite->GetLabeledFrame("intro", &frame, false));
  EXPECT_EQ(frame, 2u);
  UInt32 labelFrame = 99;
  // GetFrameLabel searches back from the given frame. With the label moved to frame 2 there is
  // nothing at 1 or 0, and the output frame is set to 0, replacing the 99.
  EXPECT_TRUE(sprite->GetFrameLabel(1, &labelFrame).IsEmpty()) << "no label at or before frame 1 any more";
  EXPECT_EQ(labelFrame, 0u);
  EXPECT_TRUE(sprite->GetFrameLabel(2, &labelFrame) == "intro");
  EXPECT_EQ(labelFrame, 2u);
  StringArray labels;
  // The return value is the caller's own array if the frame has labels and null if it has none, as
  // for frame 0 after the move.
  EXPECT_EQ(sprite->GetFrameLabels(2, &labels), &labels);
  ASSERT_EQ(labels.GetSize(), 1u);
  EXPECT_EQ(sprite->GetFrameLabels(0, &labels), nullptr);
  sprite->Release();
}

TEST(SpriteDef, SoundStreamIsHeldAndReleased) {
  CountedStream* a = new CountedStream;
  CountedStream* b = new CountedStream;
  // The test holds two references to each stream, one from new and one from AddRef. A count of 3
  // thus means the sprite holds one as well, and the streams outlive the sprite so their counts
  // can still be read.
  a->AddRef();
  b->AddRef();
  SpriteDef* sprite = new SpriteDef(nullptr);
  sprite->SetSoundStream(a);
  EXPECT_EQ(a->GetRefCount(), 3);
  // Replacing the stream has to drop the reference to the old one and take one to the new: a falls
  // to 2 while b rises to 3.
  sprite->SetSoundStream(b);
  EXPECT_EQ(a->GetRefCount(), 2);
  EXPECT_EQ(b->GetRefCount(), 3);
  EXPECT_EQ(sprite->GetSoundStream(), b);
  sprite->SetSoundStream(nullptr);
  EXPECT_EQ(b->GetRefCount(), 2);
  // Set again so that the sprite dies while holding a stream, which checks that its destructor
  // gives the reference back.
  sprite->SetSoundStream(a);
  sprite->Release();
  EXPECT_EQ(a->GetRefCount(), 2);
  a->ReleaseLocal();
  a->ReleaseLocal();
  b->ReleaseLocal();
  b->ReleaseLocal();
}

TEST(SpriteDef, ScaleGridIsMadeOnceInTheDefinitionsHeap) {
  DefHeap h;
  SpriteDef* sprite = new (h.heap) SpriteDef(nullptr);
  ASSERT_TRUE(sprite->SetScale9Grid(Render::RectF(20, 40, 200, 400)));
  const Render::RectF* grid = sprite->GetScale9Grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(Heap::HeapOf(grid), h.heap);
  ASSERT_TRUE(sprite->SetScale9Grid(Render::RectF(1, 2, 3, 4)));
  // The second call writes into the rectangle already allocated, so a pointer obtained earlier
  // stays valid and shows the new values.
  EXPECT_EQ(sprite->GetScale9Grid(), grid);
  EXPECT_EQ(*grid, Render::RectF(1, 2, 3, 4));
  sprite->Release();
}

// CharacterDefs - ButtonDef

TEST(ButtonDef, StartsEmptyAndKeepsItsGridInItsHeap) {
  DefHeap h;
  ButtonDef* button = new (h.heap) ButtonDef;
  EXPECT_EQ(button->GetId(), Vyx::kCharacterId_None);
  EXPECT_EQ(button->GetResourceTypeCode(), 0x8100u);
  EXPECT_EQ(button->GetCharacterType(), 6u);
  EXPECT_TRUE(button->GetRecords().IsEmpty());
  EXPECT_FALSE(button->IsTrackAsMenu());
  EXPECT_EQ(button->GetScale9Grid(), nullptr);
  // Starts as a nonempty rectangle, so the comparison proves that GetBounds writes its output even
  // for a button without records.
  Render::RectF bounds(1, 1, 1, 1);
  button->GetBounds(&bounds);
  EXPECT_EQ(bounds, Render::RectF());
  EXPECT_FALSE(button->PointTest(Render::PointF(0, 0), 0));

  ASSERT_TRUE(button->SetScale9Grid(Render::RectF(0, 0, 100, 50)));
  ASSERT_NE(button->GetScale9Grid(), nullptr);
  EXPECT_EQ(Heap::HeapOf(button->GetScale9Grid()), h.heap);
  EXPECT_EQ(*button->GetScale9Grid(), Render::RectF(0, 0, 100, 50));
  // Release must free the grid together with the button; otherwise the block count checked by
  // DefHeap would not be 0.
  button->Release();
}

// CharacterDefs - EditTextCharacterDef

TEST(EditTextCharacterDef, StartValues) {
  // These values are what a field has before anything is read into it, so a change here alters
  // text fields whose tag leaves a property out.
  EditTextCharacterDef* text = new EditTextCharacterDef;
  EXPECT_EQ(text->GetId(), Vyx::kCharacterId_None);
  EXPECT_EQ(text->GetResourceTypeCode(), 0x8300u);
  EXPECT_EQ(text->GetCharacterType(), 4u);
  EXPECT_TRUE(text->Font.IsNull());
  EXPECT_EQ(text->FontId, 0);
  EXPECT_TRUE(text->FontClass.IsEmpty());
  EXPECT_EQ(text->Bounds, Render::RectF());
  EXPECT_EQ(text->TextHeight, 1.0f);
  EXPECT_EQ(text->Color, 0xFF000000u);
  EXPECT_EQ(text->MaxLength, 0u);
  EXPECT_EQ(text->LeftMargin, 0.0f);
  EXPECT_EQ(text->RightMargin, 0.0f);
  EXPECT_EQ(text->Indent, 0.0f);
  EXPECT_EQ(text->Leading, 0.0f);
  EXPECT_TRUE(text->InitialText.IsEmpty());
  EXPECT_TRUE(text->VariableName.IsEmpty());
  EXPECT_EQ(text->Flags, 0);
  EXPECT_EQ(text->Alignment, 0);
  text->Release();
}

TEST(EditTextCharacterDef, DefaultsAddTheBuiltInFlagsToThoseSet) {
  EditTextCharacterDef* text = new EditTextCharacterDef;
  // Border is set beforehand to show that SetDefaults adds to Flags instead of replacing them. The
  // colour behaves differently: the half-transparent red is overwritten with opaque black.
  text->Flags = EditTextCharacterDef::kFlag_Border;
  text->Color = 0x80FF0000u;
  text->TextHeight = 12.0f;
  text->SetDefaults();
  EXPECT_EQ(text->TextHeight, 240.0f);
  EXPECT_EQ(text->Color, 0xFF000000u);
  EXPECT_EQ(text->Flags, 0x40 | 0x8 | 0x20 | 0x100 | 0x400 | 0x800);
  EXPECT_EQ(text->MaxLength, 0u);
  EXPECT_EQ(text->Alignment, 0);
  text->Release();
}
