/*
 * Feeds hand-written SWF files through the real load job and checks what the control tags store:
 * scenes, labels, exports, imports, file attributes and metadata. The fixture keeps one registry,
 * state set and log for a whole test, while movie data, job and file are replaced by NewMovie. A
 * test may add resources to the content first, then calls Load, which wraps the tag bytes in a
 * file, reads the header and runs the tag loop to its end before returning. Many cases carry false
 * counts or lengths and check that reading stops at the end of the tag or file.
 */
#include "movie/load/ControlTagLoaders.h"

#include "kernel/MemoryFile.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SpriteDef.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::ExecuteTagList;
using Vyx::ImportInfo;
using Vyx::MovieData;
using Vyx::MovieDataContent;
using Vyx::MovieLoadJob;
using Vyx::ResourceHandle;
using Vyx::SceneInfo;

namespace {

enum : uint32_t {
  kEnd = 0,
  kShowFrame = 1,
  kProtect = 24,
  kFrameLabel = 43,
  kExportAssets = 56,
  kImportAssets = 57,
  kDebugId = 63,
  kSetTabIndex = 66,
  kFileAttributes = 69,
  kImportAssets2 = 71,
  kMetadata = 77,
  kSceneAndFrameLabelData = 86,
};

// Runs real loads: the file's tags go through the tag loop and the
// program's loader table into a fresh movie data, with the load's log
// recorded.
class ControlTagLoadersTest : public ::testing::Test {
 protected:
  // The log is set before the state set is initialised from the registry, and NewMovie comes last
  // because its job needs the finished states. If an ASSERT fails here, GoogleTest skips the test
  // body but still calls TearDown, which copes with a movie that was never made.
  void SetUp() override {
    mRegistry = Ptr<Vyx::StateRegistryImpl>::Adopt(new Vyx::StateRegistryImpl);
    ASSERT_TRUE(mRegistry->SetLog(&mLog));
    mStates = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
  }
  void TearDown() override { DropMovie(); }

  // Gives the test a fresh movie and job, dropping the previous pair. The log is not cleared, so
  // message checks made later in a test cover every load done so far.
  void NewMovie() {
    DropMovie();
    // Create hands over a reference that this plain pointer owns; DropMovie gives it back.
    mMovieData = MovieData::Create(Vyx::ResourceLookupKey(), Vyx::kMovieKind_Movie, String("test.swf"), nullptr,
                                   false, 0);
    ASSERT_NE(mMovieData, nullptr);
    mJob = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(mMovieData, mStates.Get(), 0));
  }
  // Lets go of the job first, then of the file it read and the movie it filled. It may be called
  // with nothing loaded: the null check and the reset to null make a first or repeated call
  // harmless.
  void DropMovie() {
    mJob.Clear();
    mFile.Clear();
    if (mMovieData) mMovieData->Release();
    mMovieData = nullptr;
  }

  // Loads a file whose tags are body into the current movie data.
  void Load(const SwfWriter& body, uint16_t frameCount = 1, uint8_t version = 8, uint32_t fileLength = 0) {
    // frameCount goes into the header and is what the last scene's length is measured against. A
    // test passes fileLength when the header should claim a size other than the real one.
    mBytes = SwfWriter::File("FWS", version, body.GetBytes(), fileLength, 0x1800, frameCount);
    mFile = Ptr<FileObject>::Adopt(new MemoryFileObject(String("test.swf"), mBytes.data(), mBytes.size()));
    // BeginLoad has to succeed before the loop runs, because it takes in the file whose tags the
    // loop reads.
    ASSERT_TRUE(mJob->BeginLoad(mFile.Get()));
    mJob->RunTagLoop();
  }

  MovieDataContent* Content() const { return mMovieData->GetContent(); }

  // Counts messages equal to the whole text; use HasMessageContaining when only part of the
  // wording is fixed.
  int CountMessages(const std::string& text) const {
    int n = 0;
    for (const std::string& t : mLog.Texts) n += t == text;
    return n;
  }
  bool HasMessageContaining(const std::string& fragment) const {
    for (const std::string& t : mLog.Texts)
      if (t.find(fragment) != std::string::npos) return true;
    return false;
  }

  // Declared first and so destroyed last, because the registry holds the log's address.
  RecordingLog mLog;
  Ptr<Vyx::StateRegistryImpl> mRegistry;
  Ptr<Vyx::LoaderStateSet> mStates;
  MovieData* mMovieData = nullptr;
  Ptr<MovieLoadJob> mJob;
  // Declared before mFile so that the bytes outlive the file object, which was given a pointer to
  // them.
  SwfWriter::Bytes mBytes;
  Ptr<FileObject> mFile;
};

// Scene names with their frame counts.
struct SceneCount {
  const char* name;
  UInt32 offset;
  UInt32 frames;
};

void ExpectScenes(MovieDataContent* content, std::initializer_list<SceneCount> expected) {
  UPInt count = 0;
  content->GetScenes(&count);
  // Must stop the helper on a mismatch, since the loop below indexes scenes by the expected list.
  // ASSERT macros return from the function, which is why it returns void.
  ASSERT_EQ(count, expected.size());
  UPInt i = 0;
  for (const SceneCount& e : expected) {
    const SceneInfo* scene = content->GetScene(i++);
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->Name == e.name) << scene->Name.ToCStr();
    EXPECT_EQ(scene->FrameOffset, e.offset) << e.name;
    EXPECT_EQ(scene->FrameCount, e.frames) << e.name;
  }
}

}  // namespace

// ControlTagLoaders - Scenes

TEST_F(ControlTagLoadersTest, SceneFrameCountsRunToTheNextSceneAndTheMoviesEnd) {
  for (bool withLabels : {false, true}) {
    NewMovie();
    SwfWriter scenes;
    // The body is a count followed by pairs of offset and name. With 40 frames in the header the
    // lengths are 10 - 0 = 10, 25 - 10 = 15 and 40 - 25 = 15.
    scenes.EncodedU32(3).EncodedU32(0).String("A").EncodedU32(10).String("B").EncodedU32(25).String("C");
    // The label count follows the scenes even when it is 0. Both forms must give the same scene
    // lengths.
    if (withLabels) scenes.EncodedU32(2).EncodedU32(3).String("x").EncodedU32(30).String("y");
    else scenes.EncodedU32(0);
    SwfWriter body;
    body.Tag(kSceneAndFrameLabelData, scenes).EndTag();
    Load(body, 40);
    ExpectScenes(Content(), {{"A", 0, 10}, {"B", 10, 15}, {"C", 25, 15}});
  }
}

TEST_F(ControlTagLoadersTest, LabelsGoToTheirSceneAndTheSearchOnlyMovesForward) {
  SwfWriter scenes;
  scenes.EncodedU32(3).EncodedU32(0).String("A").EncodedU32(10).String("B").EncodedU32(20).String("C");
  scenes.EncodedU32(4);
  // Label 3 lies before B's offset 10 and goes to A, 10 goes to B, and 25 is past 20 and goes to
  // C. The last label, 4, would fit A by its number, but the search does not go back and it stays
  // with C.
  scenes.EncodedU32(3).String("a").EncodedU32(10).String("b").EncodedU32(25).String("c").EncodedU32(4).String("d");
  SwfWriter body;
  body.Tag(kSceneAndFrameLabelData, scenes).EndTag();
  Load(body, 30);
  ExpectScenes(Content(), {{"A", 0, 10}, {"B", 10, 10}, {"C", 20, 10}});
  const SceneInfo* a = Content()->GetScene(0);
  const SceneInfo* b = Content()->GetScene(1);
  const SceneInfo* c = Content()->GetScene(2);
  ASSERT_EQ(a->Labels.GetSize(), 1u);
  EXPECT_TRUE(a->Labels[0].Name == "a");
  EXPECT_EQ(a->Labels[0].Frame, 3u);
  ASSERT_EQ(b->Labels.GetSize(), 1u);
  EXPECT_TRUE(b->Labels[0].Name == "b") << "a label at a scene's offset belongs to that scene";
  ASSERT_EQ(c->Labels.GetSize(), 2u);
  EXPECT_TRUE(c->Labels[0].Name == "c");
  EXPECT_TRUE(c->Labels[1].Name == "d") << "frame 4 comes after the search reached scene C";
  // The frame is stored as written, counted from the start of the movie and not from the scene's
  // offset.
  EXPECT_EQ(c->Labels[1].Frame, 4u);
}

TEST_F(ControlTagLoadersTest, OnlyTheFirstSceneTagCounts) {
  SwfWriter first, second;
  first.EncodedU32(1).EncodedU32(0).String("Main").EncodedU32(0);
  // If this tag were taken as well, there would be more scenes or "Main" would be cut at frame 5.
  second.EncodedU32(2).EncodedU32(0).String("Other").EncodedU32(5).String("More").EncodedU32(0);
  SwfWriter body;
  body.Tag(kSceneAndFrameLabelData, first).Tag(kSceneAndFrameLabelData, second).EndTag();
  Load(body, 8);
  ExpectScenes(Content(), {{"Main", 0, 8}});
}

TEST_F(ControlTagLoadersTest, SceneOffsetsOutOfOrderOrPastTheEndGiveEmptyScenes) {
  SwfWriter scenes;
  scenes.EncodedU32(3).EncodedU32(20).String("late").EncodedU32(10).String("early").EncodedU32(50).String("beyond");
  scenes.EncodedU32(0);
  SwfWriter body;
  body.Tag(kSceneAndFrameLabelData, scenes).EndTag();
  Load(body, 40);
  // Each length runs to the next scene in file order, not in frame order. "late" has 10 after 20,
  // so it gets 0 instead of a wrapped unsigned value; "early" gets 50 - 10 = 40; "beyond" starts
  // after the movie's 40 frames and gets 0.
  ExpectScenes(Content(), {{"late", 20, 0}, {"early", 10, 40}, {"beyond", 50, 0}});
}

TEST_F(ControlTagLoadersTest, HugeSceneAndLabelCountsStopAtTheTagsEnd) {
  SwfWriter scenes;
  // Claims over four billion scenes but holds one, and ends before any label count. The loop has
  // to stop when the tag runs out, not when the count does.
  scenes.EncodedU32(0xFFFFFFFFu).EncodedU32(0).String("only");
  SwfWriter labels;
  labels.EncodedU32(1).EncodedU32(0).String("S").EncodedU32(0xFFFFFFFFu).EncodedU32(2).String("l");
  SwfWriter body;
  body.Tag(kSceneAndFrameLabelData, scenes).EndTag();
  Load(body, 4);
  ExpectScenes(Content(), {{"only", 0, 4}});

  NewMovie();
  SwfWriter body2;
  body2.Tag(kSceneAndFrameLabelData, labels).EndTag();
  Load(body2, 4);
  ExpectScenes(Content(), {{"S", 0, 4}});
  ASSERT_EQ(Content()->GetScene(0)->Labels.GetSize(), 1u);
  // The log still holds the messages of the first load, so this covers both tags: stopping early
  // is not reported as reading past the end.
  EXPECT_FALSE(HasMessageContaining("ends before"));
}

// ControlTagLoaders - Labels

TEST_F(ControlTagLoadersTest, FrameLabelsNameTheFrameBeingLoaded) {
  SwfWriter body;
  body.Tag(kFrameLabel, SwfWriter().String("one"))
      .TagHeader(kShowFrame, 0)
      .Tag(kFrameLabel, SwfWriter().String("Two").U8(1))  // named anchor byte
      .TagHeader(kShowFrame, 0)
      .EndTag();
  Load(body, 2);
  // Starts at a value no frame here has, so a lookup that returned true without writing the frame
  // would be noticed.
  UInt32 frame = 99;
  ASSERT_TRUE(Content()->GetLabeledFrame("one", &frame, false));
  EXPECT_EQ(frame, 0u);
  // Asked for in lower case although the tag says "Two": the lookup ignores case.
  ASSERT_TRUE(Content()->GetLabeledFrame("two", &frame, false));
  EXPECT_EQ(frame, 1u);
}

TEST_F(ControlTagLoadersTest, FrameLabelInsideASpriteBodyGoesToTheSprite) {
  Vyx::SpriteDef* sprite = new (Content()->GetHeap()) Vyx::SpriteDef(mMovieData);
  SwfWriter tags;
  tags.Tag(kFrameLabel, SwfWriter().String("inner")).Tag(kFrameLabel, SwfWriter().String("late"));
  // The stream reads straight from the bytes of tags, so tags must stay alive and unchanged while
  // it is in use.
  Vyx::Stream stream(tags.GetData(), SInt32(tags.GetSize()), nullptr, nullptr, 0);
  // Puts the job in the state it has inside a sprite body. The label loader chooses its target
  // from the timeline index and the current sprite, so both have to be set before dispatching.
  mJob->SetCurrentStream(&stream);
  mJob->SetTimelineIndex(MovieLoadJob::kTimeline_Sprite);
  mJob->SetCurrentSprite(sprite);

  Vyx::TagInfo info;
  stream.OpenTagInfo(&info);
  Vyx::DispatchTag(mJob.Get(), &stream, info);
  // The sprite's one declared frame is loaded: a label now is out of range
  // and reported through the load's log.
  ASSERT_TRUE(sprite->InitEmptyFrame());
  stream.OpenTagInfo(&info);
  Vyx::DispatchTag(mJob.Get(), &stream, info);

  // The job must forget the sprite and the stream before the sprite is released and the local
  // stream goes out of scope.
  mJob->SetCurrentSprite(nullptr);
  mJob->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
  mJob->SetCurrentStream(nullptr);

  UInt32 frame = 99;
  EXPECT_TRUE(sprite->GetLabeledFrame("inner", &frame, false));
  EXPECT_EQ(frame, 0u);
  EXPECT_FALSE(Content()->GetLabeledFrame("inner", &frame, false));
  // Frames count from 0, so with one frame loaded the next label would belong to frame 1, which a
  // sprite of one frame does not have.
  EXPECT_EQ(CountMessages("AddFrameName(1, 'late') -- frame is out of range (frameCount = 1; skipping"), 1);
  sprite->Release();
}

// ControlTagLoaders - Exports and imports

TEST_F(ControlTagLoadersTest, ExportOfAnUndefinedIdLogsAndTheOthersAreExported) {
  Vyx::ButtonDef* button = new (Content()->GetHeap()) Vyx::ButtonDef;
  ASSERT_TRUE(Content()->AddResource(5, button));
  button->Release();
  SwfWriter exports;
  // The undefined id 9 stands between two good entries, so "again" is found only if the loop
  // carries on after the error. Id 5 appears twice because one resource may be exported under
  // several names.
  exports.U16(3).U16(5).String("five").U16(9).String("nine").U16(5).String("again");
  SwfWriter body;
  body.Tag(kExportAssets, exports).EndTag();
  Load(body);

  ResourceHandle handle;
  ASSERT_TRUE(Content()->GetExportHandle("five", &handle));
  EXPECT_EQ(handle.GetResource(), button);
  ASSERT_TRUE(Content()->GetExportHandle("again", &handle));
  EXPECT_EQ(handle.GetResource(), button);
  EXPECT_FALSE(Content()->GetExportHandle("nine", &handle));
  EXPECT_EQ(CountMessages("Don't know how to export Resource 'nine'"), 1);
  // Texts and Ids run in parallel, so the index of the message also gives its kind.
  for (size_t i = 0; i < mLog.Texts.size(); ++i) {
    if (mLog.Texts[i] == "Don't know how to export Resource 'nine'") {
      EXPECT_EQ(mLog.Ids[i], kMsg_Error);
    }
  }
}

TEST_F(ControlTagLoadersTest, ExportCountBeyondTheTagReadsOnlyWhatIsThere) {
  Vyx::ButtonDef* button = new (Content()->GetHeap()) Vyx::ButtonDef;
  ASSERT_TRUE(Content()->AddResource(5, button));
  button->Release();
  SwfWriter exports;
  exports.U16(0xFFFF).U16(5).String("five");
  SwfWriter body;
  body.Tag(kExportAssets, exports).EndTag();
  Load(body);
  ResourceHandle handle;
  EXPECT_TRUE(Content()->GetExportHandle("five", &handle));
  // The 65534 missing entries must not be read as undefined ids, which would log one error each.
  EXPECT_FALSE(HasMessageContaining("Don't know how to export"));
}

TEST_F(ControlTagLoadersTest, ImportsGetBindingHandlesIndicesAndInitActionsOfTheirFrame) {
  SwfWriter import1, import2;
  import1.String("lib.swf").U16(2).U16(3).String("a").U16(4).String("b");
  // ImportAssets2: two reserved bytes that must not be read as the count.
  import2.String("lib2.swf").U8(1).U8(0).U16(1).U16(7).String("c");
  SwfWriter body;
  body.Tag(kImportAssets, import1).TagHeader(kShowFrame, 0).Tag(kImportAssets2, import2).TagHeader(kShowFrame, 0)
      .EndTag();
  Load(body, 2);

  // The list keeps the order of the tags in the file.
  ImportInfo* first = Content()->GetImports();
  ASSERT_NE(first, nullptr);
  ImportInfo* second = first->pNext;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->pNext, nullptr);

  EXPECT_TRUE(first->SourceURL == "lib.swf");
  EXPECT_EQ(first->FrameIndex, 0u);
  EXPECT_EQ(first->ImportIndex, 0u);
  ASSERT_EQ(first->Symbols.GetSize(), 2u);
  EXPECT_TRUE(first->Symbols[0].Name == "a");
  EXPECT_EQ(first->Symbols[0].CharacterId, 3u);
  EXPECT_TRUE(first->Symbols[0].Handle.IsBindIndex());
  // Bind indices are handed out across the whole movie, not per tag: lib.swf takes 0 and 1 for its
  // two symbols, so the single symbol of lib2.swf gets 2.
  EXPECT_EQ(first->Symbols[0].Handle.GetBindIndex(), 0u);
  EXPECT_TRUE(first->Symbols[1].Name == "b");
  EXPECT_EQ(first->Symbols[1].Handle.GetBindIndex(), 1u);

  EXPECT_TRUE(second->SourceURL == "lib2.swf");
  EXPECT_EQ(second->FrameIndex, 1u);
  EXPECT_EQ(second->ImportIndex, 1u);
  ASSERT_EQ(second->Symbols.GetSize(), 1u);
  EXPECT_TRUE(second->Symbols[0].Name == "c");
  // Shows that the reserved bytes were skipped. Taken as the count, 1 and 0 would also give 1, but
  // the real count would then be read as the character id, giving 1 instead of 7.
  EXPECT_EQ(second->Symbols[0].CharacterId, 7u);
  EXPECT_EQ(second->Symbols[0].Handle.GetBindIndex(), 2u);

  // An imported id can be looked up like a defined one, but its handle carries a bind index in
  // place of a resource.
  ResourceHandle handle;
  ASSERT_TRUE(Content()->GetResourceHandle(4, &handle));
  EXPECT_TRUE(handle.IsBindIndex());
  EXPECT_EQ(handle.GetBindIndex(), 1u);

  for (UInt32 frame : {0u, 1u}) {
    ExecuteTagList list;
    ASSERT_TRUE(Content()->GetInitActions(&list, frame)) << frame;
    ASSERT_EQ(list.Count, 1u) << frame;
    ASSERT_TRUE(list.pList[0]->IsImportInitActions());
    // The import index equals the frame only because this file has one import in each frame. The
    // cast relies on the check in the line above.
    EXPECT_EQ(static_cast<Vyx::ImportInitActionsCommand*>(list.pList[0])->GetImportIndex(), frame);
  }
}

// ControlTagLoaders - File attributes, metadata and dropped tags

TEST_F(ControlTagLoadersTest, FileAttributesKeepTheLow16Bits) {
  struct Case {
    std::vector<uint8_t> bytes;
    UInt32 expected;
  } cases[] = {
      {{0x19, 0x00, 0xFF, 0xFF}, 0x19},
      {{0x08, 0x01, 0xAA, 0xBB}, 0x108},
      {{0x08}, 0x08},  // cut to one byte: the next tag is not read
      {{}, 0},
  };
  for (const Case& c : cases) {
    NewMovie();
    SwfWriter body;
    // A two-byte ShowFrame header, 0x40 0x00, follows the attributes. Reading on into it would
    // turn the one-byte case into 0x4008 and the empty case into 0x0040.
    body.Tag(kFileAttributes, c.bytes).TagHeader(kShowFrame, 0).EndTag();
    Load(body);
    EXPECT_EQ(Content()->GetFileAttributes(), c.expected) << c.bytes.size();
  }
}

TEST_F(ControlTagLoadersTest, MetadataKeepsTheTagsBytes) {
  const char text[] = "<x:xmpmeta>hello</x:xmpmeta>";
  SwfWriter body;
  body.Tag(kMetadata, SwfWriter().Raw(text, sizeof(text) - 1)).EndTag();
  Load(body);
  // The length is the tag's own; the array's closing null is neither written nor counted.
  ASSERT_EQ(Content()->GetMetadataLength(), sizeof(text) - 1);
  EXPECT_EQ(std::memcmp(Content()->GetMetadata(), text, sizeof(text) - 1), 0);
}

TEST_F(ControlTagLoadersTest, MetadataCutByTheFilesEndKeepsTheBytesThere) {
  SwfWriter body;
  body.TagHeader(kMetadata, 100, true).Raw("0123456789", 10);
  // The header claims the 100 bytes; the file ends after 10.
  Load(body, 1, 8, uint32_t(8 + 13 + 6 + 100));
  ASSERT_EQ(Content()->GetMetadataLength(), 10u);
  EXPECT_EQ(std::memcmp(Content()->GetMetadata(), "0123456789", 10), 0);
}

TEST_F(ControlTagLoadersTest, MetadataClaimingFarMoreThanTheFileKeepsOnlyItsBytes) {
  SwfWriter body;
  body.TagHeader(kMetadata, 0x10000000u, true).Raw("abc", 3);
  // The claimed file length exceeds the tag's claim of 268435456 bytes, so comparing the two would
  // not reveal the cut. The stored length has to come from the bytes actually read.
  Load(body, 1, 8, 0x7FFF0000u);
  ASSERT_EQ(Content()->GetMetadataLength(), 3u);
  EXPECT_EQ(std::memcmp(Content()->GetMetadata(), "abc", 3), 0);
}

TEST_F(ControlTagLoadersTest, DroppedTagsChangeNothingAndReadNothingPastTheFile) {
  SwfWriter body;
  body.TagHeader(kProtect, 0)
      .Tag(kDebugId, SwfWriter().Fill(0xAB, 16))
      .Tag(kSetTabIndex, SwfWriter().U16(3).U16(1))
      .Tag(kFrameLabel, SwfWriter().String("after"))
      .Tag(kDebugId, SwfWriter().Fill(0xCD, 5));  // last tag, cut short, no End
  Load(body);
  UInt32 frame = 99;
  // The label is found only if the three tags before it were skipped by exactly their length.
  EXPECT_TRUE(Content()->GetLabeledFrame("after", &frame, false));
  EXPECT_EQ(Content()->GetFileAttributes(), 0u);
  EXPECT_EQ(Content()->GetMetadataLength(), 0u);
  EXPECT_EQ(Content()->GetImports(), nullptr);
  EXPECT_FALSE(HasMessageContaining("ends before"));
}

// ControlTagLoaders - Sprites of a loaded movie

TEST_F(ControlTagLoadersTest, SpriteVersionIsTheOwningMoviesVersion) {
  SwfWriter body;
  body.EndTag();
  // The file has to be loaded first, since the version comes from its header.
  Load(body, 1, 10);
  Vyx::SpriteDef* sprite = new (Content()->GetHeap()) Vyx::SpriteDef(mMovieData);
  EXPECT_EQ(sprite->GetVersion(), 10u);
  EXPECT_EQ(sprite->GetMovieData(), mMovieData);
  // The sprite was not added to the content, so the test gives up the reference it got from new.
  sprite->Release();
}
