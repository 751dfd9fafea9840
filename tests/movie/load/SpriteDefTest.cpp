/*
 * Builds small SWF files in memory, loads them with MovieLoadJob and checks the sprites, frame
 * commands, labels, log texts and tag reports that result. Free functions write single tags as
 * bytes, Concat joins them into a body, and Load wraps that body in a file and runs the job to its
 * end inline. SetUp wires the log and the listener into one LoaderStateSet that the jobs of a test
 * share. Load replaces the movie and the job, but log texts and tag reports pile up over a test,
 * so a case that counts messages must start from a cleared log.
 */
#include "movie/load/SpriteDef.h"

#include "kernel/MemoryFile.h"
#include "kernel/MessageIds.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TimelineCommands.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::Concat;
using Ambrel::Test::End;
using Ambrel::Test::FileAttributes;
using Ambrel::Test::ShowFrame;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

namespace {

// Tags of the fixtures.
Bytes Sprite(uint16_t id, uint16_t frameCount, const Bytes& body) {
  // The body is written as it stands, so the caller supplies its closing End tag. frameCount is
  // only the declared number and may disagree with the ShowFrame tags in the body, which several
  // tests rely on.
  return SwfWriter().Tag(39, SwfWriter().U16(id).U16(frameCount).Raw(body)).GetBytes();
}
// A PlaceObject2 that adds character 1 at depth.
Bytes Place2(uint16_t depth, uint8_t extraFlags = 0) {
  SwfWriter body;
  // The character bit 0x02 is always set here, so extraFlags holds only what comes on top of it;
  // Place2(2, 0x80) writes flags 0x82.
  body.U8(0x02 | extraFlags);
  if (extraFlags & 0x80) {
    // Clip actions come after the character: the tag is built in file
    // order, and the bytes after the character are never read.
    body.U16(depth).U16(1).U16(0).U32(0);
  } else {
    body.U16(depth).U16(1);
  }
  return SwfWriter().Tag(26, body).GetBytes();
}
// Unlike in Place2, flags1 is the whole first flag byte: a caller that wants clip actions passes
// 0x82, since 0x80 alone would lose the character bit. The zero U32 is written for any flags.
Bytes Place3(uint16_t depth, uint8_t flags1 = 0x02) {
  return SwfWriter().Tag(70, SwfWriter().U8(flags1).U8(0).U16(depth).U16(1).U32(0)).GetBytes();
}
Bytes Label(const char* text) { return SwfWriter().Tag(43, SwfWriter().String(text)).GetBytes(); }
// The tag stores the id before the depth, the reverse of the parameter order.
Bytes Remove(uint16_t depth, uint16_t id) { return SwfWriter().Tag(5, SwfWriter().U16(id).U16(depth)).GetBytes(); }
Bytes Remove2(uint16_t depth) { return SwfWriter().Tag(28, SwfWriter().U16(depth)).GetBytes(); }

// Records the reports of tags in arrival order. Codes and Inside grow together, so equal indexes
// describe the same tag.
class Listener : public ProgressListener {
 public:
  void OnFrameBound(const BindProgress&) override {}
  void OnTag(const TagReport& report, UInt32 insideSprite) override {
    Codes.push_back(report.Tag.TagCode);
    Inside.push_back(insideSprite);
  }
  std::vector<SInt32> Codes;
  std::vector<UInt32> Inside;
};

class SpriteDefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry has to hold the log and the listener before Init, which takes it to fill the
    // state set.
    mRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    mLogState = Ptr<LogState>::Adopt(new LogState(&mLog));
    mListener = Ptr<Listener>::Adopt(new Listener);
    mRegistry->SetState(kStateId_Log, mLogState.Get());
    mRegistry->SetState(kStateId_ProgressListener, mListener.Get());
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, nullptr, mRegistry.Get(), nullptr, nullptr));
  }
  // Drops the job and the movie first, then the states they were built with, and the registry
  // last. LogState was given a plain pointer to mLog, which as a member outlives all of this.
  void TearDown() override {
    mJob.Clear();
    mMovieData.Clear();
    mStates.Clear();
    mListener.Clear();
    mLogState.Clear();
    mRegistry.Clear();
  }

  // Loads a file of the given body inline.
  void Load(const Bytes& body, uint8_t version = 10, uint16_t frameCount = 1) {
    // The bytes live in a member because the file object gets a bare pointer and a size; it also
    // lets a test compare the reported file length with the real one.
    mFile = SwfWriter::File("FWS", version, body, 0, 0x1800, frameCount);
    mMovieData = Ptr<MovieData>::Adopt(
        MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("dir/sprite.swf"), nullptr, false, 0));
    ASSERT_TRUE(mMovieData);
    mJob = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(mMovieData.Get(), mStates.Get(), 0));
    Ptr<FileObject> f =
        Ptr<FileObject>::Adopt(new MemoryFileObject(String("dir/sprite.swf"), mFile.data(), mFile.size()));
    ASSERT_TRUE(mJob->BeginLoad(f.Get()));
    mJob->Execute();
    // Checked after each load: a sprite body switches the job to another timeline, and the job
    // must have switched back by the end, with no sprite left current.
    EXPECT_EQ(mJob->GetTimelineIndex(), UInt32(MovieLoadJob::kTimeline_Main));
    EXPECT_EQ(mJob->GetCurrentSprite(), nullptr);
  }
  MovieDataContent* Content() const { return mMovieData->GetContent(); }
  // Returns null if the id has no resource or the resource is of another type; the type code is
  // compared before the cast because the cast itself checks nothing. The pointer is borrowed, as
  // the local handle is gone on return, so fetch it again after another Load.
  SpriteDef* GetSprite(UInt32 id) const {
    ResourceHandle handle;
    if (!Content()->GetResourceHandle(id, &handle) || !handle.GetResource()) return nullptr;
    if (handle.GetResource()->GetResourceTypeCode() != kResourceType_SpriteDef) return nullptr;
    return static_cast<SpriteDef*>(handle.GetResource());
  }
  static UInt32 CountOf(const FrameSequenceDef* def, UInt32 frame) {
    ExecuteTagList list;
    def->GetFrameCommands(&list, frame);
    return list.Count;
  }
  UInt32 MainCount(UInt32 frame) const {
    ExecuteTagList list;
    Content()->GetFrameCommands(&list, frame);
    return list.Count;
  }
  // Gives null for an index past the end. Callers cast the result to a concrete command class
  // without a check, so the index must match the order of the tags in the fixture.
  TimelineCommand* MainCommand(UInt32 frame, UInt32 i) const {
    ExecuteTagList list;
    Content()->GetFrameCommands(&list, frame);
    return i < list.Count ? list.pList[i] : nullptr;
  }
  // Counts recorded texts that contain the given part, not occurrences: a text holding it twice
  // counts once.
  int CountLogged(const std::string& text) const {
    int n = 0;
    for (const std::string& t : mLog.Texts)
      if (t.find(text) != std::string::npos) ++n;
    return n;
  }

  RecordingLog mLog;
  Ptr<StateRegistryImpl> mRegistry;
  Ptr<LogState> mLogState;
  Ptr<Listener> mListener;
  Ptr<LoaderStateSet> mStates;
  Ptr<MovieData> mMovieData;
  Ptr<MovieLoadJob> mJob;
  Bytes mFile;
};

}  // namespace

// SpriteDef - Frame tables

TEST_F(SpriteDefTest, FrameCountZeroMeansOneFrame) {
  // The sprite has no ShowFrame, so the loading frame stays 0 although the declared count of 0 is
  // raised to 1.
  Load(Concat({Sprite(5, 0, End()), ShowFrame(), End()}));
  SpriteDef* sprite = GetSprite(5);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetId(), 5u);
  EXPECT_EQ(sprite->GetFrameCount(), 1u);
  EXPECT_EQ(sprite->GetLoadingFrame(), 0u);
  EXPECT_EQ(CountOf(sprite, 0), 0u);
  EXPECT_EQ(sprite->GetResourceTypeCode(), 0x8400u);
  EXPECT_EQ(sprite->GetCharacterType(), 3u);
}

TEST_F(SpriteDefTest, FramesBeyondTheDeclaredCountGrowTheTableWithAWarning) {
  // One row per relation between declared and real frames. In the first row, frame 0 gets one
  // command and frame 1 gets two; the second ShowFrame passes the declared count of 1, so one
  // warning is due. Commands after the last ShowFrame still land in the next frame, but loaded
  // does not count that frame.
  struct Case {
    const char* what;
    uint16_t declared;
    Bytes body;
    UInt32 loaded;
    std::vector<UInt32> counts;
    int warnings;
  } cases[] = {
      {"two ShowFrames, one declared", 1, Concat({Place2(1), ShowFrame(), Place2(2), Place2(3), ShowFrame(), End()}),
       2, {1, 2}, 1},
      {"commands after the last ShowFrame, table full", 1, Concat({Place2(1), ShowFrame(), Place2(2), End()}), 1,
       {1, 1}, 1},
      {"commands after the last ShowFrame, room left", 2, Concat({Place2(1), ShowFrame(), Place2(2), End()}), 1,
       {1, 1}, 0},
      {"three declared, one shown", 3, Concat({Place2(1), ShowFrame(), End()}), 1, {1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    mLog.Texts.clear();
    Load(Concat({Sprite(9, c.declared, c.body), ShowFrame(), End()}));
    SpriteDef* sprite = GetSprite(9);
    ASSERT_TRUE(sprite) << c.what;
    // The declared count is still reported after the table has grown, so in the first row frame 1
    // can be read although GetFrameCount gives 1.
    EXPECT_EQ(sprite->GetFrameCount(), c.declared) << c.what;
    EXPECT_EQ(sprite->GetLoadingFrame(), c.loaded) << c.what;
    for (UInt32 f = 0; f < c.counts.size(); ++f) EXPECT_EQ(CountOf(sprite, f), c.counts[f]) << c.what << " " << f;
    // The text is fixed to id 9, a count of 1 and 2 actual frames; a new row with other numbers
    // would need its own text.
    EXPECT_EQ(CountLogged("An extra frame is found for sprite id = 9, framecnt = 1, actual frames = 2"), c.warnings)
        << c.what;
    // Everything in the body went to the sprite, nothing to the movie.
    EXPECT_EQ(MainCount(0), 0u) << c.what;
  }
}

TEST_F(SpriteDefTest, LabelsSetButtonStateFlagsAndStayInRange) {
  // Each ShowFrame moves labels on to the next frame: "_up" is on 0, "_down" and "_UP" on 1,
  // "_over" and the second "_up" on 2. "late" follows the third ShowFrame and so aims at frame 3,
  // one past the last valid index. Sprite 6 holds near misses, one in case and one with an extra
  // letter.
  Load(Concat({Sprite(4, 3,
                      Concat({Label("_up"), ShowFrame(), Label("_down"), Label("_UP"), ShowFrame(), Label("_over"),
                              Label("_up"), ShowFrame(), Label("late"), End()})),
               Sprite(6, 1, Concat({Label("_Down"), Label("_overx"), ShowFrame(), End()})), ShowFrame(), End()}));
  SpriteDef* sprite = GetSprite(4);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetButtonLabelFlags(),
            SpriteDef::kButtonLabel_Up | SpriteDef::kButtonLabel_Down | SpriteDef::kButtonLabel_Over);
  // Starts at a value no frame here has, so a lookup that succeeds without writing the result
  // would show.
  UInt32 frame = 99;
  EXPECT_TRUE(sprite->GetLabeledFrame("_down", &frame, false));
  EXPECT_EQ(frame, 1u);
  // A repeated label moves to the newer frame, with a message; one that
  // differs in case is another label.
  StringArray atFrame1, atFrame2;
  ASSERT_NE(sprite->GetFrameLabels(1, &atFrame1), nullptr);
  ASSERT_NE(sprite->GetFrameLabels(2, &atFrame2), nullptr);
  EXPECT_NE(std::find(atFrame1.begin(), atFrame1.end(), String("_UP")), atFrame1.end());
  EXPECT_NE(std::find(atFrame2.begin(), atFrame2.end(), String("_up")), atFrame2.end());
  EXPECT_EQ(CountLogged("AddFrameName(2, '_up') -- frame name already assigned to frame 0; overriding"), 1);
  // A label on a frame at or beyond the declared count is dropped.
  EXPECT_FALSE(sprite->GetLabeledFrame("late", &frame, false));
  EXPECT_EQ(CountLogged("AddFrameName(3, 'late') -- frame is out of range (frameCount = 3; skipping"), 1);

  SpriteDef* other = GetSprite(6);
  ASSERT_TRUE(other);
  // Button labels must match exactly, in case and in length, so neither "_Down" nor "_overx" sets
  // a flag.
  EXPECT_EQ(other->GetButtonLabelFlags(), 0);
}

TEST_F(SpriteDefTest, DefineSpriteInsideASpriteIsSkippedAndNeverNests) {
  // The inner body has its own place and ShowFrame. Had they leaked into sprite 5, its frame 0
  // would hold two commands and its loading frame would be 3 instead of 2.
  Bytes inner = Sprite(6, 1, Concat({Place2(7), ShowFrame(), End()}));
  Load(Concat({Sprite(5, 2, Concat({Place2(1), inner, ShowFrame(), Place2(2), ShowFrame(), End()})), Place2(3),
               ShowFrame(), End()}));
  EXPECT_EQ(CountLogged("DefineSprite inside a sprite"), 1);
  EXPECT_EQ(GetSprite(6), nullptr);
  SpriteDef* sprite = GetSprite(5);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->GetLoadingFrame(), 2u);
  EXPECT_EQ(CountOf(sprite, 0), 1u);
  EXPECT_EQ(CountOf(sprite, 1), 1u);
  // After the sprite the main timeline gets its commands again.
  EXPECT_EQ(MainCount(0), 1u);
  EXPECT_EQ(Content()->GetLoadState(), UInt32(kLoadState_Loaded));
}

TEST_F(SpriteDefTest, BodyTagsAreReportedAsInsideTheSprite) {
  Load(Concat({Sprite(5, 1, Concat({Place2(1), ShowFrame(), End()})), ShowFrame(), End()}));
  // DefineSprite (39) is reported before the tags of its body: PlaceObject2 (26), ShowFrame (1)
  // and End (0). The last 1 and 0 belong to the main timeline.
  std::vector<SInt32> codes = {39, 26, 1, 0, 1, 0};
  // The sprite tag itself counts as outside, while the End that closes its body still counts as
  // inside.
  std::vector<UInt32> inside = {0, 1, 1, 1, 0, 0};
  EXPECT_EQ(mListener->Codes, codes);
  EXPECT_EQ(mListener->Inside, inside);
}

TEST_F(SpriteDefTest, SpriteAnswersItsFileValues) {
  Load(Concat({Sprite(5, 1, End()), ShowFrame(), End()}));
  SpriteDef* sprite = GetSprite(5);
  ASSERT_TRUE(sprite);
  EXPECT_FLOAT_EQ(sprite->GetWidth(), 1.0f);
  EXPECT_FLOAT_EQ(sprite->GetHeight(), 1.0f);
  // The frame rate is the movie's own: Load writes 0x1800, an 8.8 fixed point number, and 0x1800 /
  // 256 = 24.
  EXPECT_FLOAT_EQ(sprite->GetFrameRate(), 24.0f);
  Render::RectF rect;
  sprite->GetFrameRect(&rect);
  EXPECT_EQ(rect, Render::RectF(0, 0, 1, 1));
  EXPECT_EQ(sprite->GetHeaderFlags(), mMovieData->GetHeaderFlags());
  // The body carries no FileAttributes tag, which leaves the attributes at 0.
  EXPECT_EQ(sprite->GetFileAttributes(), 0u);
  EXPECT_EQ(sprite->GetFileLength(), UInt32(mFile.size()));
  EXPECT_STREQ(sprite->GetFileURL(), "dir/sprite.swf");
  EXPECT_EQ(sprite->GetVersion(), 10u);
}

// SpriteDef - Timeline tag loaders

TEST_F(SpriteDefTest, ScriptDependentTagsNeedAnAS3MovieOrAreSkipped) {
  // The order fixes the command indexes used below: in the AS3 movie the clip-action PlaceObject2
  // is command 1 and the two removes are 4 and 5. Without AS3 only the plain places at depths 1
  // and 3 survive, giving 2 commands and 4 skips.
  Bytes tags = Concat({Place2(1), Place2(2, 0x80), Place3(3), Place3(4, 0x82), Remove(1, 1), Remove2(2)});
  struct Case {
    bool as3;
    UInt32 commands;
    // The AS3 case has to come last, because the checks after the loop read the movie that the
    // final Load left in the fixture.
    int skipped;
  } cases[] = {{false, 2, 4}, {true, 6, 0}};
  for (const Case& c : cases) {
    mLog.Texts.clear();
    Load(Concat({c.as3 ? FileAttributes(0x8) : FileAttributes(0), tags, ShowFrame(), End()}));
    EXPECT_EQ(MainCount(0), c.commands) << c.as3;
    EXPECT_EQ(CountLogged("AS2 support is not installed. Tag is skipped."), c.skipped) << c.as3;
    if (!c.as3) {
      EXPECT_EQ(CountLogged("Vyx_PlaceObject2Loader - AS2 support is not installed. Tag is skipped."), 1);
      EXPECT_EQ(CountLogged("Vyx_PlaceObject3Loader - AS2 support is not installed. Tag is skipped."), 1);
      EXPECT_EQ(CountLogged("Vyx_RemoveObjectLoader - AS2 support is not installed. Tag is skipped."), 1);
      EXPECT_EQ(CountLogged("Vyx_RemoveObject2Loader - AS2 support is not installed. Tag is skipped."), 1);
    }
  }
  // In the AS3 movie: the clip-action command decodes past its slot, and
  // the remove commands read their fields.
  auto* withActions = static_cast<PlaceCommandBase*>(MainCommand(0, 1));
  PlaceRecord record;
  withActions->Unpack(&record);
  EXPECT_EQ(record.Depth, 2);
  EXPECT_EQ(record.CharacterId, 1u);
  auto* remove = static_cast<RemoveObjectCommand*>(MainCommand(0, 4));
  ASSERT_TRUE(remove->IsRemoveCommand());
  EXPECT_EQ(remove->GetDepth(), 1);
  EXPECT_EQ(remove->GetCharacterId(), 1u);
  EXPECT_EQ(static_cast<RemoveCommandBase*>(MainCommand(0, 5))->GetDepth(), 2);
}

TEST_F(SpriteDefTest, LoadersKeepVersionColourAndRejectShortTags) {
  // Two tags are complete and three are cut short: PlaceObject needs 4 bytes for id and depth,
  // RemoveObject2 needs 2 for the depth, and the colour needs 3. Only the complete ones may add a
  // command.
  Bytes tags = Concat({Place2(1), SwfWriter().Tag(9, SwfWriter().Rgb(0x102030)).GetBytes(),
                       SwfWriter().Tag(4, SwfWriter().U16(1).U8(2)).GetBytes(),   // 3 bytes
                       SwfWriter().Tag(28, SwfWriter().U8(2)).GetBytes(),          // 1 byte
                       SwfWriter().Tag(9, SwfWriter().U8(1).U8(2)).GetBytes()});  // 2 bytes
  Load(Concat({FileAttributes(0x8), tags, ShowFrame(), End()}), 5);
  ASSERT_EQ(MainCount(0), 2u);
  // A PlaceObject2 without clip actions is also stored as this command class, which makes the cast
  // valid. File version 5 gives 3 here, while version 6 below gives 6.
  EXPECT_EQ(static_cast<ClipActionPlaceCommand*>(MainCommand(0, 0))->GetClipActionsVersion(), 3u);
  // The tag holds only red, green and blue; the loader adds full alpha, so 0x102030 becomes
  // 0xFF102030.
  EXPECT_EQ(static_cast<SetBackgroundColorCommand*>(MainCommand(0, 1))->GetColor(), 0xFF102030u);
  EXPECT_EQ(CountLogged("Vyx_PlaceObjectLoader - tag of 3 bytes is too short. Tag is skipped."), 1);
  EXPECT_EQ(CountLogged("Vyx_RemoveObject2Loader - tag is too short. Tag is skipped."), 1);
  EXPECT_EQ(CountLogged("Vyx_SetBackgroundColorLoader - tag is too short. Tag is skipped."), 1);

  Load(Concat({Place2(1), ShowFrame(), End()}), 6);
  EXPECT_EQ(static_cast<ClipActionPlaceCommand*>(MainCommand(0, 0))->GetClipActionsVersion(), 6u);
}

TEST_F(SpriteDefTest, SpriteFramesReplayIntoASnapshot) {
  // Frame 0 adds depths 1 and 2, frame 1 moves 1 and removes 2.
  Bytes move = SwfWriter().Tag(26, SwfWriter().U8(0x05).U16(1).Matrix(false, 0, 0, false, 0, 0, 40, 0)).GetBytes();
  Load(Concat({FileAttributes(0x8),
               Sprite(5, 2, Concat({Place2(1), Place2(2), ShowFrame(), move, Remove2(2), ShowFrame(), End()})),
               ShowFrame(), End()}));
  SpriteDef* sprite = GetSprite(5);
  ASSERT_TRUE(sprite);
  // Stands in for a display list and keeps the arguments of each add; the three vectors grow
  // together, so their sizes show how many objects were added.
  struct Target : TimelineTarget {
    MovieDef* GetTimelineMovieDef() override { return nullptr; }
    void RunInitActions(MovieDef*) override {}
    void AddDisplayObject(const PlaceRecord& r, const ScriptString&, const void*, UInt32, SInt32 frame, UInt32,
                          const void*, UInt32) override {
      Depths.push_back(r.Depth);
      Tx.push_back(r.Matrix.Tx());
      Frames.push_back(frame);
    }
    std::vector<SInt32> Depths, Frames;
    std::vector<float> Tx;
  } target;
  TimelineSnapshot snapshot(nullptr, &target, true);
  // Both ends of the range are included: without frame 1, depth 2 would still be there and depth 1
  // would not have moved.
  snapshot.AddFrames(sprite, 0, 1);
  snapshot.Apply();
  // Replay merges commands before the target sees them. The add and the remove at depth 2 cancel
  // out, and depth 1 arrives as a single add that already has the moved matrix but keeps frame 0,
  // where it was placed.
  EXPECT_EQ(target.Depths, std::vector<SInt32>{1});
  EXPECT_EQ(target.Tx, std::vector<float>{40.0f});
  EXPECT_EQ(target.Frames, std::vector<SInt32>{0});
}

TEST_F(SpriteDefTest, OutOfMemoryAnywhereInASpriteLoadStaysSafe) {
  // Each run fails the n-th allocation of the movie data heap during the
  // tag loop: sprites, frame tables, commands and filter sets all come
  // from it.
  Bytes po3 = SwfWriter()
                  .Tag(70, SwfWriter().U8(0x02).U8(0x01).U16(3).U16(1).U8(1).U8(1).U32(0x10000).U32(0x10000).U8(8))
                  .GetBytes();
  Bytes body = Concat({FileAttributes(0x8),
                       Sprite(5, 2, Concat({Place2(1), po3, Label("_up"), ShowFrame(), Remove2(1), ShowFrame(), End()})),
                       Place2(2), ShowFrame(), End()});
  Bytes file = SwfWriter::File("FWS", 10, body, 0, 0x1800, 1);
  // Each round builds a new movie and thus a new heap, so n counts from the same starting point,
  // while the state set and the log are shared by all rounds.
  for (UPInt n = 1; n <= 40; ++n) {
    Ptr<MovieData> movieData = Ptr<MovieData>::Adopt(
        MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("dir/oom.swf"), nullptr, false, 0));
    ASSERT_TRUE(movieData);
    Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(movieData.Get(), mStates.Get(), 0));
    Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String("dir/oom.swf"), file.data(), file.size()));
    ASSERT_TRUE(job->BeginLoad(f.Get()));
    Heap* heap = movieData->GetHeap();
    // Set only after BeginLoad, so the failure falls into Execute, and switched off again right
    // after it, before the results are read and the objects released.
    heap->SetFailAfter(n);
    job->Execute();
    heap->SetFailAfter(0);
    const UInt32 state = movieData->GetContent()->GetLoadState();
    // Either end state is accepted, since the outcome depends on which allocation fails; what
    // matters is that the load finishes in one of them.
    EXPECT_TRUE(state == kLoadState_Loaded || state == kLoadState_Failed) << n;
    // Holds even if the failure struck in the middle of the sprite body.
    EXPECT_EQ(job->GetTimelineIndex(), UInt32(MovieLoadJob::kTimeline_Main)) << n;
  }
  // The runs did reach the loaders' failure paths.
  EXPECT_GT(CountLogged("out of"), 5);
}
