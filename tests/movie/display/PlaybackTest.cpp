// Whole movies written with the SWF writer, loaded and played through
// MovieImpl::Advance: timelines of the root and of sprites, gotos over
// skipped frames, labels, clip layers from tags, removal tags, the
// background tag and nested sprites that loop. The render tree is read
// back through its text dump.
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "render/NodeRef.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/display/TimelineTags.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::Concat;
using Ambrel::Test::SwfWriter;
using Ambrel::Vyx::Test::CheckedMovieFixture;
using Ambrel::Vyx::Test::TestMovieFixture;
using Ambrel::Vyx::Test::TestSprite;
using Ambrel::Vyx::Test::TestSpriteBinding;
using namespace Ambrel::Vyx::Test;
using Bytes = SwfWriter::Bytes;

namespace {

// The shape of a render tree: "s<tx>" for a shape, "c<tx>[...]" for a
// container, "m<tx>[...]" for a container with a mask node (a clip
// layer's group), "t" for text; tx is the matrix translation as dumped.
struct DumpNode {
  std::string Kind;
  std::string Tx;
  bool Masked = false;
  std::vector<DumpNode> Children;
};

DumpNode ParseDump(const std::string& text) {
  DumpNode top;
  std::vector<DumpNode*> stack = {&top};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const size_t level = indent / 2 + 1;
    if (level > stack.size()) break;  // malformed: stop
    stack.resize(level);
    DumpNode node;
    node.Kind = line.substr(indent, line.find(' ', indent) - indent);
    const size_t m = line.find(" matrix=(");
    if (m != std::string::npos) {
      std::istringstream numbers(line.substr(m + 9, line.find(')', m) - m - 9));
      for (int i = 0; i < 5; ++i) numbers >> node.Tx;  // a b c d tx
    }
    const size_t st = line.find(" states=[");
    if (st != std::string::npos) {
      const std::string states = line.substr(st + 9, line.find(']', st) - st - 9);
      std::istringstream words(states);
      std::string w;
      while (words >> w) node.Masked |= w == "mask";
    }
    stack.back()->Children.push_back(node);
    stack.push_back(&stack.back()->Children.back());
  }
  return top;
}

std::string Skeleton(const std::vector<DumpNode>& nodes) {
  std::string out;
  for (const DumpNode& n : nodes) {
    if (!out.empty()) out += ' ';
    if (n.Kind == "shape") out += "s" + n.Tx;
    else if (n.Kind == "text") out += "t";
    else out += (n.Masked ? "m" : n.Kind == "root" ? "r" : "c") + n.Tx + "[" + Skeleton(n.Children) + "]";
  }
  return out;
}

// The children of object's render node, as a skeleton.
std::string Tree(const TestMovieFixture& f, DisplayObjectBase* object) {
  if (!object || !object->PeekRenderNode()) return "<no node>";
  DumpNode top = ParseDump(f.DumpTree(object->PeekRenderNode()));
  return top.Children.empty() ? "<empty dump>" : Skeleton(top.Children[0].Children);
}

Sprite* ChildSprite(Sprite* parent, SInt32 depth) {
  DisplayObjectBase* o = parent ? parent->GetDisplayList().GetDisplayObjectAtDepth(parent, depth) : nullptr;
  return o ? o->AsSprite() : nullptr;
}

std::string Join(const std::vector<UInt32>& v) {
  std::string out;
  for (UInt32 x : v) out += (out.empty() ? "" : " ") + std::to_string(x);
  return out;
}

// Playback - root timeline

// Frame 0 places A; 1 places B and C; 2 removes A (RemoveObject2) and asks
// RemoveObject to remove C under a wrong character id; 3 removes C by its
// id and moves B. The fourth step wraps to frame 0, which drops B and C
// (made after frame 0) and places A anew.
TEST(Playback, RootTimelinePlacesMovesAndRemovesFrameByFrame) {
  const Bytes movie = MovieFile(Concat({ShapeTag(1), ShapeTag(2), ShapeTag(3)}),
                            {Place(1, 1, 100), Concat({Place(2, 2, 200), Place(3, 3, 300)}),
                             Concat({Remove2(1), Remove(3, 99)}), Concat({Remove(3, 3), Move(2, 250)})});
  CheckedMovieFixture f;
  ASSERT_TRUE(f.LoadAndPlay(movie));
  f.Start();
  TestSprite* root = f.GetRoot();
  ASSERT_NE(root, nullptr);
  struct Expect {
    UInt32 Frame;
    const char* Tree;
  };
  const Expect steps[] = {{0, "s100"}, {1, "s100 s200 s300"}, {2, "s200 s300"}, {3, "s250"}, {0, "s100"}};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    if (i > 0) f.Step();
    EXPECT_EQ(f.GetMovie()->GetCurrentFrame(), steps[i].Frame) << "step " << i;
    EXPECT_EQ(Tree(f, root), steps[i].Tree) << "step " << i;
  }
  EXPECT_TRUE(f.GetMovie()->HasLooped());
  EXPECT_EQ(f.GetMovie()->GetPlayState(), Sprite::kPlay_Playing) << "a four-frame root plays on after wrapping";
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(1), 2u) << "A was removed, so frame 0 makes it again";
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(2), 1u);
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(3), 1u);
  EXPECT_EQ(Join(root->Binding.Frames), "0 1 2 3 0");
  EXPECT_EQ(root->GetDisplayList().GetCount(), 1u) << "nothing left behind by the wrap";
  const std::vector<bool> ends = {false, true, true, true, true};
  EXPECT_EQ(f.GetScriptRoot()->AdvanceEnds, ends) << "the first advance (time 0) steps no frame";
}

TEST(Playback, SingleFrameRootStopsWhenItWraps) {
  CheckedMovieFixture f;
  ASSERT_TRUE(f.LoadAndPlay(MovieFile(ShapeTag(1), {Place(1, 1, 100)})));
  f.Start();
  EXPECT_EQ(f.GetMovie()->GetPlayState(), Sprite::kPlay_Playing);
  f.Step(3);
  EXPECT_EQ(f.GetMovie()->GetPlayState(), Sprite::kPlay_Stopped);
  EXPECT_TRUE(f.GetMovie()->HasLooped());
  EXPECT_EQ(Tree(f, f.GetRoot()), "s100");
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(1), 1u);
}

// The first SetBackgroundColor executed wins, with the movie's background
// alpha in its colour.
TEST(Playback, BackgroundTagSetsTheColourOnce) {
  struct Case {
    float Alpha;  // set by the host before the first advance; < 0 not set
    UInt32 Expected;
  };
  // 0.5 keeps the alpha byte 127 (truncated), and 127 / 255 gives 127.
  const Case cases[] = {{-1.0f, 0xFF102030u}, {0.5f, 0x7F102030u}, {0.0f, 0x00102030u}};
  for (const Case& c : cases) {
    CheckedMovieFixture f;
    ASSERT_TRUE(f.LoadAndPlay(MovieFile(Bytes(), {Background(0x102030), Background(0x405060)})));
    if (c.Alpha >= 0) f.GetMovie()->SetBackgroundAlpha(c.Alpha);
    f.Start();
    EXPECT_EQ(f.GetMovie()->GetBackgroundColor().Raw, c.Expected) << "alpha " << c.Alpha;
    f.Step(3);
    EXPECT_EQ(f.GetMovie()->GetBackgroundColor().Raw, c.Expected) << "a later tag or a replay changes nothing";
    char text[32];
    std::snprintf(text, sizeof text, "background=0x%08x", c.Expected);
    EXPECT_NE(f.DumpTree().find(text), std::string::npos) << f.DumpTree();
  }
}

// Playback - gotos

// The timeline of the goto tests: A at 0, Z at 1, X placed at 3 and
// removed at 5, Y at 4, B at 7.
std::vector<Bytes> GotoFrames() {
  return {Place(1, 1, 100), Place(5, 5, 500), Bytes(), Place(3, 3, 300), Place(4, 4, 400),
          Remove2(3),       Bytes(),          Place(2, 2, 200)};
}
Bytes GotoShapes() { return Concat({ShapeTag(1), ShapeTag(2), ShapeTag(3), ShapeTag(4), ShapeTag(5)}); }

class GotoTest : public ::testing::TestWithParam<bool> {
 protected:
  // The root plays the timeline itself, or a sprite at depth 10 of a
  // one-frame root plays it.
  void SetUp() override {
    const bool child = GetParam();
    const Bytes movie = child ? MovieFile(Concat({GotoShapes(), SpriteTag(10, GotoFrames())}), {Place(10, 10, 0)})
                              : MovieFile(GotoShapes(), GotoFrames());
    ASSERT_TRUE(mFixture.LoadAndPlay(movie));
    mFixture.Start();
    mSprite = child ? ChildSprite(mFixture.GetRoot(), 10) : mFixture.GetRoot();
    ASSERT_NE(mSprite, nullptr);
  }
  void Goto(UInt32 frame) {
    if (GetParam()) mSprite->GotoFrame(frame);
    else mFixture.GetMovie()->GotoFrame(frame);
  }
  UInt32 Created(UInt32 id) const { return mFixture.GetScriptRoot()->GetCreated(id); }
  std::string Tree() const { return ::Tree(mFixture, mSprite); }
  TestSpriteBinding& Binding() { return static_cast<TestSprite*>(mSprite)->Binding; }

  CheckedMovieFixture mFixture;
  Sprite* mSprite = nullptr;
};

TEST_P(GotoTest, ForwardJumpNeverMakesObjectsPlacedAndRemovedInBetween) {
  mFixture.Step(2);
  ASSERT_EQ(mSprite->GetCurrentFrame(), 2u);
  ASSERT_EQ(Tree(), "s100 s500");
  Binding().Gotos.clear();
  Goto(7);
  EXPECT_EQ(mSprite->GetCurrentFrame(), 7u);
  EXPECT_EQ(Tree(), "s100 s200 s400 s500");
  EXPECT_EQ(Created(3), 0u) << "X is placed at 3 and removed at 5";
  EXPECT_EQ(Created(4), 1u);
  EXPECT_EQ(Created(2), 1u);
  EXPECT_EQ(Created(1), 1u);
  EXPECT_EQ(Join(Binding().Gotos), "3 4 5 6 7");
  EXPECT_EQ(mSprite->GetPlayState(), Sprite::kPlay_Stopped);
  mFixture.Step(2);
  EXPECT_EQ(mSprite->GetCurrentFrame(), 7u) << "a goto leaves the sprite stopped";
}

TEST_P(GotoTest, BackwardJumpKeepsWhatTheTargetFrameStillShows) {
  Goto(7);
  ASSERT_EQ(Tree(), "s100 s200 s400 s500");
  Goto(1);
  EXPECT_EQ(mSprite->GetCurrentFrame(), 1u);
  EXPECT_EQ(Tree(), "s100 s500");
  EXPECT_EQ(Created(1), 1u) << "A stands from frame 0 on";
  EXPECT_EQ(Created(5), 1u) << "Z stands from frame 1 on";
  Goto(0);
  EXPECT_EQ(Tree(), "s100");
  EXPECT_EQ(Created(1), 1u);
  Goto(6);
  EXPECT_EQ(Tree(), "s100 s400 s500");
  EXPECT_EQ(Created(3), 0u);
  EXPECT_EQ(Created(4), 2u);
  EXPECT_EQ(Created(5), 2u);
  EXPECT_EQ(mSprite->GetDisplayList().GetCount(), 3u) << "no removed object is left in the list";
}

TEST_P(GotoTest, JumpPastTheLastFrameStopsAtTheLastAndSameFrameOnlyStops) {
  Goto(100);
  EXPECT_EQ(mSprite->GetCurrentFrame(), 7u);
  EXPECT_EQ(Tree(), "s100 s200 s400 s500");
  mSprite->SetPlayState(Sprite::kPlay_Playing);
  Binding().Gotos.clear();
  Binding().Frames.clear();
  Goto(7);
  EXPECT_EQ(mSprite->GetPlayState(), Sprite::kPlay_Stopped);
  EXPECT_TRUE(Binding().Frames.empty()) << "no replay";
  EXPECT_EQ(Tree(), "s100 s200 s400 s500");
}

INSTANTIATE_TEST_SUITE_P(RootOrChild, GotoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Root"; });

// Playback - labels

TEST(Playback, LabelsNameFramesOfTheRootAndOfSprites) {
  const std::vector<Bytes> frames = {Label("intro"), Bytes(), Bytes(), Label("middle"), Bytes(), Label("end")};
  for (const bool child : {false, true}) {
    SCOPED_TRACE(child ? "child sprite" : "root");
    RecordingLog log;
    CheckedMovieFixture f;
    const Bytes movie = child ? MovieFile(SpriteTag(10, frames), {Place(10, 10, 0)}) : MovieFile(Bytes(), frames);
    ASSERT_TRUE(f.LoadAndPlay(movie, &log));
    f.Start();
    Sprite* sprite = child ? ChildSprite(f.GetRoot(), 10) : f.GetRoot();
    ASSERT_NE(sprite, nullptr);
    auto goLabel = [&](const char* label, SInt32 offset) {
      return child ? sprite->GotoLabeledFrame(label, offset) : f.GetMovie()->GotoLabeledFrame(label, offset);
    };
    struct Case {
      const char* Label;
      SInt32 Offset;
      bool Found;
      UInt32 Frame;
    };
    const Case cases[] = {{"middle", 0, true, 3}, {"intro", 0, true, 0},  {"middle", 1, true, 4},
                          {"end", -2, true, 3},   {"nowhere", 0, false, 3}, {"", 0, false, 3}};
    for (const Case& c : cases) {
      log.Texts.clear();
      EXPECT_EQ(goLabel(c.Label, c.Offset), c.Found) << c.Label;
      EXPECT_EQ(sprite->GetCurrentFrame(), c.Frame) << c.Label << " " << c.Offset;
      const std::string message = std::string("MovieImpl::GotoLabeledFrame('") + c.Label + "') unknown label";
      const bool logged = std::find(log.Texts.begin(), log.Texts.end(), message) != log.Texts.end();
      EXPECT_EQ(logged, !c.Found) << c.Label;
    }
  }
}

// Playback - clip layers

// Frame 0: clip layer M at depth 1 over depths up to 3, A, B inside it, C
// above it. 1: M removed. 2: M again, now over depth 2 only, placed after
// what it covers. 3: A removed from inside. 4: F placed inside.
TEST(Playback, ClipLayersFromTagsGroupTheDepthsTheyCover) {
  const Bytes movie =
      MovieFile(Concat({ShapeTag(1), ShapeTag(2), ShapeTag(3), ShapeTag(4), ShapeTag(6)}),
            {Concat({Place(1, 1, 100, 3), Place(2, 2, 200), Place(3, 3, 300), Place(4, 4, 400)}), Remove2(1),
             Place(1, 1, 100, 2), Remove2(2), Place(2, 6, 210)});
  CheckedMovieFixture f;
  ASSERT_TRUE(f.LoadAndPlay(movie));
  f.Start();
  Sprite* root = f.GetRoot();
  ASSERT_NE(root, nullptr);
  const char* trees[] = {"m0[s200 s300] s400", "s200 s300 s400", "m0[s200] s300 s400", "m0[] s300 s400",
                         "m0[s210] s300 s400"};
  for (UInt32 frame = 0; frame < 5; ++frame) {
    if (frame > 0) f.Step();
    ASSERT_EQ(root->GetCurrentFrame(), frame);
    EXPECT_EQ(Tree(f, root), trees[frame]) << "frame " << frame;
    // The list's indices name the render tree's places: the clip layer
    // (first in the list) is the mask of the group at render index 0, the
    // entries it covers stand in the group in order, the rest follow.
    const DisplayList& list = root->GetDisplayList();
    const Render::ContainerNodeData* node =
        static_cast<const Render::ContainerNodeData*>(root->PeekRenderNode()->GetNative());
    DisplayObjectBase* layer = list.GetCount() && list.GetObject(0)->GetClipDepth() ? list.GetObject(0) : nullptr;
    SInt32 masked = 0, next = 0;
    for (UPInt i = 0; i < list.GetCount(); ++i) {
      const DisplayEntry& e = list.GetEntry(i);
      DisplayObjectBase* o = list.GetObject(i);
      const bool inside = layer && o != layer && o->GetDepth() <= layer->GetClipDepth();
      EXPECT_EQ(e.RenderIndex, inside ? 0 : next) << "frame " << frame << " entry " << i;
      EXPECT_EQ(e.MaskIndex, inside ? masked : -1) << "frame " << frame << " entry " << i;
      if (inside) {
        ++masked;
        continue;
      }
      ASSERT_LT(UPInt(next), node->Children.GetSize()) << "frame " << frame;
      Render::ContextEntry* at = node->Children[UPInt(next++)];
      if (o == layer) EXPECT_EQ(Render::NodeRef(at).GetMaskNode(), o->PeekRenderNode()) << "frame " << frame;
      else EXPECT_EQ(at, o->PeekRenderNode()) << "frame " << frame << " entry " << i;
    }
  }
}

// Playback - nested sprites

// S (3 frames) holds a shape from frame 0 to 1, a second shape from frame
// 1, and T; T (2 frames) moves its shape every frame. The root holds S.
TEST(Playback, NestedSpritesLoopOnTheirOwnTimelines) {
  const Bytes defs = Concat({ShapeTag(1), ShapeTag(2), ShapeTag(3), SpriteTag(11, {Place(1, 3, 100), Move(1, 300)}),
                             SpriteTag(10, {Concat({Place(1, 1, 10), Place(5, 11, 500)}), Place(2, 2, 20),
                                            Remove2(1)})});
  CheckedMovieFixture f;
  ASSERT_TRUE(f.LoadAndPlay(MovieFile(defs, {Place(1, 10, 0)})));
  f.Start();
  const char* trees[] = {"c0[s10 c500[s100]]", "c0[s10 s20 c500[s300]]", "c0[s20 c500[s100]]",
                         "c0[s10 c500[s300]]", "c0[s10 s20 c500[s100]]"};
  for (size_t i = 0; i < sizeof trees / sizeof trees[0]; ++i) {
    if (i > 0) f.Step();
    EXPECT_EQ(Tree(f, f.GetRoot()), trees[i]) << "step " << i;
  }
  Sprite* s = ChildSprite(f.GetRoot(), 1);
  ASSERT_NE(s, nullptr);
  Sprite* t = ChildSprite(s, 5);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(s->HasLooped());
  EXPECT_TRUE(t->HasLooped());
  EXPECT_EQ(s->GetCurrentFrame(), 1u);
  EXPECT_EQ(t->GetCurrentFrame(), 0u);
  EXPECT_EQ(f.GetMovie()->GetPlayState(), Sprite::kPlay_Stopped) << "the one-frame root stopped";
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(10), 1u);
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(11), 1u) << "T stands through S's loop";
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(3), 1u);
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(1), 2u);
  EXPECT_EQ(f.GetScriptRoot()->GetCreated(2), 2u);
}

}  // namespace
