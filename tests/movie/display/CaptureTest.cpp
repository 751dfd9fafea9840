// Capture of the movie's render tree: captures after changes, forced
// image updates, definitions kept until the render thread passed their
// capture, top-most objects and their indirect transforms.
#include "render/NodeRef.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

// Adds to the base fixture a movie that has already been advanced once, and a reader for the
// capture counter. The tests compare differences of that counter, never its absolute value,
// because making and advancing the movie may already have moved it. Where a FakeRenderThread is
// used, Next() stands for the render thread taking up a capture, so a test decides exactly how far
// that side lags behind.
class CaptureTest : public MovieFixtureTest {
 protected:
  // Hides the base Make, which it calls first. The advance covers zero time, and its last argument
  // asks for a capture at the end; ClearedLevelKeepsItsDefinitionUntilCaptured relies on that when
  // it calls Next() without capturing first. The null check keeps the advance off a movie that was
  // not made.
  void Make(const Bytes& file) {
    MovieFixtureTest::Make(file);
    if (mMovie) mMovie->Advance(0.0f, 0, true);
  }
  UInt64 Counter() const { return mMovie->GetRenderContext()->GetCaptureCounter(); }
};

// One change costs two captures: the counter runs from quiet to quiet + 1, then quiet + 2, and
// stays there. The dirty flag still reads true between the two, which is what lets the second one
// through.
TEST_F(CaptureTest, ChangeIsCapturedTwiceThenNotAgain) {
  Make(MovingSquareMovie());
  mMovie->Capture(true);
  mMovie->Capture(true);
  // The two captures above use up what making the movie left pending, so the baseline is taken
  // only once a further Capture(true) would do nothing.
  const UInt64 quiet = Counter();
  mMovie->Capture(true);
  EXPECT_EQ(Counter(), quiet);
  mMovie->SetBackgroundColor(Render::Color(0xFF00FF00));
  mMovie->Capture(true);
  EXPECT_EQ(Counter(), quiet + 1);
  EXPECT_TRUE(mMovie->GetDirtyFlag(true));
  mMovie->Capture(true);
  EXPECT_EQ(Counter(), quiet + 2);
  mMovie->Capture(true);
  EXPECT_EQ(Counter(), quiet + 2);
  mMovie->Capture(false);  // unconditional
  EXPECT_EQ(Counter(), quiet + 3);
}

// Unlike a change to the tree, a forced image update makes one capture only: the counter stops at
// quiet + 1.
TEST_F(CaptureTest, ForceUpdateImagesMakesTheNextUnchangedCapture) {
  Make(MovingSquareMovie());
  FakeRenderThread render(mMovie);
  mMovie->Capture(true);
  mMovie->Capture(true);
  const UInt64 quiet = Counter();
  mMovie->ForceUpdateImages();
  mMovie->Capture(true);
  EXPECT_EQ(Counter(), quiet + 1);
  mMovie->Capture(true);
  EXPECT_EQ(Counter(), quiet + 1);
  ASSERT_TRUE(render.Next());
  // Asked only after Next(), since the request travels with the capture and is read on the render
  // side.
  EXPECT_TRUE(mMovie->GetRenderContext()->TakeForceUpdateImages());
}

// A retained definition is stamped with a capture and let go only when the render thread has
// passed that capture, which takes a later capture to be taken up as well. Releasing earlier would
// free a definition the render thread may still be drawing from.
TEST_F(CaptureTest, RetainedDefinitionWaitsForTheRenderThread) {
  Make(MovingSquareMovie());
  FakeRenderThread render(mMovie);
  MovieDef* def = mFixture.GetDef();
  const SInt32 baseCount = def->GetRefCount();
  mMovie->RetainDefUntilCaptured(def);
  mMovie->RetainDefUntilCaptured(def);  // one record, the newer stamp
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);
  // Retaining twice adds a single reference, as both calls share one record.
  EXPECT_EQ(def->GetRefCount(), baseCount + 1);

  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);
  mMovie->Capture(true);  // a retained definition forces a capture
  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);  // not yet processed
  ASSERT_TRUE(render.Next());
  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);  // processed, not passed
  mMovie->Capture(true);
  // Retained again: the newer stamp outlasts the capture just finished.
  mMovie->RetainDefUntilCaptured(def);
  ASSERT_TRUE(render.Next());
  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);
  mMovie->Capture(true);
  mMovie->Capture(true);
  // One Next() is enough for the two captures above: the render thread need not take up each of
  // them separately.
  ASSERT_TRUE(render.Next());
  mMovie->Advance(0.0f, 0, true);  // every advance drops what was passed
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 0u);
  EXPECT_EQ(def->GetRefCount(), baseCount);
}

TEST_F(CaptureTest, ClearedLevelKeepsItsDefinitionUntilCaptured) {
  Make(MovingSquareMovie());
  FakeRenderThread render(mMovie);
  // Brings the render thread up to date first, so that the waiting below concerns only the capture
  // that carries the removal.
  ASSERT_TRUE(render.Next());
  // Unloading level 0 clears its display list, which retains the
  // definition for the capture that removes the objects.
  ASSERT_TRUE(mMovie->UnloadLevel(0));
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);
  mMovie->Capture(true);
  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);  // the render thread is behind
  ASSERT_TRUE(render.Next());
  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 1u);  // processed, not passed
  mMovie->Capture(true);
  ASSERT_TRUE(render.Next());
  mMovie->ReleaseCapturedDefs();
  EXPECT_EQ(mMovie->GetRetainedDefCount(), 0u);
}

// Topmost objects are sorted by their place in the display list, not by when they were added.
TEST_F(CaptureTest, TopmostObjectsKeepTheirDepthOrder) {
  const Bytes file = MovieFile({Concat({SquareShapeTag(1), PlaceTag(1, 1, 0, 0), PlaceTag(2, 1, 100, 0),
                                        PlaceTag(3, 1, 200, 0)})});
  for (int order = 0; order < 2; ++order) {
    CheckedMovieFixture fixture;
    ASSERT_TRUE(fixture.Load(file));
    ASSERT_TRUE(fixture.CreateInstance());
    MovieImpl* movie = fixture.GetMovie();
    movie->Advance(0.0f, 0, false);
    Sprite* root = movie->GetRootSprite();
    ASSERT_EQ(root->GetDisplayList().GetCount(), 3u);
    DisplayObjectBase* low = root->GetChildAt(0);
    DisplayObjectBase* high = root->GetChildAt(2);
    // Order 0 adds high before low and order 1 adds low before high; both must end with low at
    // index 0 and high at index 1.
    movie->AddTopmostLevelObject(order ? low : high);
    movie->AddTopmostLevelObject(order ? high : low);
    movie->AddTopmostLevelObject(low);  // already there
    ASSERT_EQ(movie->GetTopmostCount(), 2u) << order;
    EXPECT_EQ(movie->GetTopmostObject(0), low) << order;
    EXPECT_EQ(movie->GetTopmostObject(1), high) << order;
    Render::ContainerNodeRef topmost(movie->GetTopmostEntry());
    ASSERT_EQ(topmost.GetChildCount(), 2u);
    EXPECT_EQ(topmost.GetChild(0), low->PeekRenderNode());
    EXPECT_EQ(topmost.GetChild(1), high->PeekRenderNode());
    EXPECT_TRUE(low->IsLifted());
    // Only the middle object is left under the root sprite.
    EXPECT_EQ(Render::ContainerNodeRef(root->PeekRenderNode()).GetChildCount(), 1u);

    movie->RemoveTopmostLevelObject(low);
    EXPECT_EQ(movie->GetTopmostCount(), 1u);
    EXPECT_FALSE(low->IsLifted());
    // Removal from the topmost list puts the render node back under its original parent, so the
    // root has its 3 children again once both objects are returned.
    EXPECT_EQ(low->PeekRenderNode()->GetParent(), root->PeekRenderNode());
    EXPECT_EQ(topmost.GetChildCount(), 1u);
    movie->RemoveTopmostLevelObject(high);
    EXPECT_EQ(movie->GetTopmostCount(), 0u);
    EXPECT_EQ(Render::ContainerNodeRef(root->PeekRenderNode()).GetChildCount(), 3u);
  }
}

TEST_F(CaptureTest, RemovedTopmostObjectLeavesTheTopmostContainer) {
  Make(MovieFile({Concat({SquareShapeTag(1), PlaceTag(1, 1, 0, 0), PlaceTag(2, 1, 100, 0)}), RemoveTag(1)}));
  Sprite* root = mMovie->GetRootSprite();
  ASSERT_EQ(root->GetDisplayList().GetCount(), 2u);
  DisplayObjectBase* shape = root->GetChildAt(0);
  DisplayObjectBase* other = root->GetChildAt(1);
  mMovie->AddTopmostLevelObject(shape);
  mMovie->AddTopmostLevelObject(other);
  ASSERT_EQ(mMovie->GetTopmostCount(), 2u);
  EXPECT_TRUE(shape->HasFlags(kDOFlag_Topmost));
  // One frame time takes the movie to its second frame, whose remove tag clears depth 1. The shape
  // was held only by a raw pointer, so it must not be used after this advance.
  mMovie->Advance(mMovie->GetFrameTime(), 0, true);
  EXPECT_EQ(root->GetDisplayList().GetCount(), 1u);
  // Nothing of the removed object is drawn or held any longer.
  ASSERT_EQ(mMovie->GetTopmostCount(), 1u);
  EXPECT_EQ(mMovie->GetTopmostObject(0), other);
  Render::ContainerNodeRef topmost(mMovie->GetTopmostEntry());
  ASSERT_EQ(topmost.GetChildCount(), 1u);
  EXPECT_EQ(topmost.GetChild(0), other->PeekRenderNode());
  // A level's entry stays under the root: the level is not lifted.
  mMovie->AddTopmostLevelObject(root);
  EXPECT_EQ(mMovie->GetTopmostCount(), 1u);
  EXPECT_FALSE(root->IsLifted());
  EXPECT_FALSE(root->HasFlags(kDOFlag_Topmost));
  EXPECT_EQ(root->PeekRenderNode()->GetParent(), mMovie->GetRootEntry());
  // The other one stays lifted while the movie goes.
}

// A lifted entry hangs under the topmost container, so it no longer inherits its home parent's
// matrix; the capture has to write the combined matrix into it.
TEST_F(CaptureTest, LiftedObjectFollowsItsHomeParent) {
  Make(MovieFile({Concat({SquareShapeTag(1), PlaceTag(1, 1, 40, 60)})}));
  Sprite* root = mMovie->GetRootSprite();
  ASSERT_EQ(root->GetDisplayList().GetCount(), 1u);
  DisplayObjectBase* shape = root->GetChildAt(0);
  mMovie->AddTopmostLevelObject(shape);
  ASSERT_TRUE(shape->IsLifted());
  mMovie->Capture(true);
  Render::ContextEntry* entry = shape->PeekRenderNode();
  EXPECT_EQ(entry->GetParent(), mMovie->GetTopmostEntry());
  EXPECT_EQ(entry->GetNative()->M2D, Render::Matrix2D(1, 0, 0, 1, 40, 60));
  // The home parent moves and scales: the lifted entry follows on screen.
  Render::NodeRef(root->PeekRenderNode()).SetMatrix(Render::Matrix2D(2, 0, 0, 2, 100, 0));
  mMovie->Capture(true);
  // The parent scales by 2 and moves by (100, 0), so (40, 60) lands at 2 * 40 + 100 = 180 and 2 *
  // 60 + 0 = 120. The object's own matrix keeps the local 40, 60.
  EXPECT_EQ(entry->GetNative()->M2D, Render::Matrix2D(2, 0, 0, 2, 180, 120));
  EXPECT_EQ(shape->GetMatrix(), Render::Matrix2D(1, 0, 0, 1, 40, 60));
  // Nothing changed: the next capture is the one after a change only.
  const UInt64 counter = Counter();
  mMovie->Capture(true);
  mMovie->Capture(true);
  // The first of the two captures is the second one owed to the matrix change; the other finds
  // nothing to do.
  EXPECT_EQ(Counter(), counter + 1);
  mMovie->RemoveTopmostLevelObject(shape);
  EXPECT_EQ(entry->GetParent(), root->PeekRenderNode());
  // Back under its parent the entry needs its local matrix again, or the parent's transform would
  // apply twice.
  EXPECT_EQ(entry->GetNative()->M2D, Render::Matrix2D(1, 0, 0, 1, 40, 60));
}

// Updating with a null entry clears the home parent entry in the record whose former parent is
// root, while the record itself stays until it is removed.
TEST_F(CaptureTest, IndirectTransformRecordsFollowTheirParents) {
  Make(MovingSquareMovie());
  Sprite* root = mMovie->GetRootSprite();
  ASSERT_EQ(root->GetDisplayList().GetCount(), 1u);
  DisplayObjectBase* shape = root->GetChildAt(0);
  mMovie->AddIndirectTransform(shape, root->PeekRenderNode(), root);
  // Read after the add, so it includes the reference the record holds on its former parent.
  // Removing hands that reference to the caller, and ReleaseIndirectTransform drops it, giving
  // rootCount - 1.
  const SInt32 rootCount = root->GetRefCount();
  mMovie->UpdateIndirectTransform(root, nullptr);
  MovieImpl::IndirectTransform record = mMovie->RemoveIndirectTransform(shape);
  EXPECT_EQ(record.pObject, shape);
  EXPECT_EQ(record.pFormerParent, root);
  EXPECT_EQ(record.pHomeParentEntry, nullptr);
  EXPECT_EQ(record.Depth, -1);
  MovieImpl::ReleaseIndirectTransform(&record);
  EXPECT_EQ(root->GetRefCount(), rootCount - 1);
  MovieImpl::IndirectTransform none = mMovie->RemoveIndirectTransform(shape);
  // An empty record is recognised by its null pObject; Depth is no guide here, being -1 in the
  // real record above too.
  EXPECT_EQ(none.pObject, nullptr);
  EXPECT_EQ(none.Depth, -1);
}

TEST_F(CaptureTest, ShutdownRenderingCompletes) {
  Make(MovingSquareMovie());
  EXPECT_FALSE(mMovie->IsShutdownRenderingComplete());
  mMovie->ShutdownRendering(true);
  // Checked straight after the call, with no render thread step in between, so shutdown must be
  // complete when ShutdownRendering(true) returns.
  EXPECT_TRUE(mMovie->IsShutdownRenderingComplete());
  EXPECT_EQ(mMovie->GetDisplayRootHandle()->GetRootEntry(), nullptr);
  mMovie->Advance(1.0f / 24.0f, 0, true);  // capturing after shutdown is harmless
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
