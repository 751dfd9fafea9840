// A shape-like display object for the display-object tests: a shape node
// (or none, to stand for a render Context that makes no entry), fixed
// local bounds in twips, and a binding that records what the object tells
// it; and a fixture with a one-frame movie that places such boxes. Test
// code only.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_TESTBOX_H
#define AMBREL_TESTS_MOVIE_DISPLAY_TESTBOX_H

#include "movie/display/DisplayObjContainer.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ScriptRootBase.h"
#include "render/NodeData.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

class RecordingBinding : public DisplayObjectBinding {
 public:
  void GetAbsolutePath(String* out) override { out->Append(Path.c_str()); }
  bool OnEvent(const CoreEvent& event) override {
    Events.push_back(event);
    return HandlesEvents;
  }
  void SetStrongHold(bool strong) override { StrongHolds.push_back(strong); }
  void BindToParentProperty() override { ++ParentUnbinds; }

  std::string Path;
  bool HandlesEvents = false;
  std::vector<CoreEvent> Events;
  std::vector<bool> StrongHolds;
  int ParentUnbinds = 0;
};

class TestBox : public DisplayObject {
 public:
  TestBox(ScriptRootBase* root, DisplayObjectBase* parent, const Render::RectF& bounds, bool makesNode = true)
      : DisplayObject(root, parent, 7), mBounds(bounds), mMakesNode(makesNode) {
    SetBindingIndex(&Binding);
  }

  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override {
    *entryOut = nullptr;
    if (!mMakesNode) return false;
    Render::ShapeNodeData* data = new (context->GetHeap()) Render::ShapeNodeData;
    if (!data) return false;
    *entryOut = context->CreateEntry(data);
    if (!*entryOut) data->Release();
    return *entryOut != nullptr;
  }
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override {
    *out = mBounds.IsEmpty() ? Render::RectF() : m.TransformRectBounds(mBounds);
  }
  void SetLocalBounds(const Render::RectF& bounds) { mBounds = bounds; }

  RecordingBinding Binding;

 private:
  Render::RectF mBounds;
  bool mMakesNode;
};

// A movie with one empty frame and its root sprite.
class BoxMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mMovie.CreateEmptyMovie());
  }
  void TearDown() override { EXPECT_TRUE(Ambrel::Test::InvariantsHold(mMovie)); }

  MovieImpl* Movie() const { return mMovie.GetMovie(); }
  Sprite* Root() const { return mMovie.GetRoot(); }
  ScriptRootBase* Script() const { return mMovie.GetScriptRoot(); }
  ScriptString Str(const char* text) const { return ScriptString(Script()->GetStringManager(), text); }

  // Detached, one reference for the caller.
  Ptr<TestBox> NewBox(const Render::RectF& bounds = Render::RectF(0, 0, 2000, 1000), bool makesNode = true) {
    return Ptr<TestBox>::Adopt(new (Movie()->GetHeap()) TestBox(Script(), nullptr, bounds, makesNode));
  }
  // Placed in parent at depth; the caller's reference is kept until the
  // test ends.
  template <typename T>
  T* Place(DisplayObjContainer* parent, SInt32 depth, T* object) {
    mKeep.push_back(Ptr<DisplayObjectBase>::Adopt(object));
    object->SetParent(parent);
    object->SetDepth(depth);
    DisplayList& list = parent->GetDisplayList();
    EXPECT_TRUE(list.InsertPlacedObject(parent, list.FindIndexForDepth(parent, depth), object));
    return object;
  }
  TestBox* AddBox(DisplayObjContainer* parent, SInt32 depth,
                  const Render::RectF& bounds = Render::RectF(0, 0, 2000, 1000)) {
    return Place(parent, depth, new (Movie()->GetHeap()) TestBox(Script(), parent, bounds));
  }
  DisplayObjContainer* AddContainer(DisplayObjContainer* parent, SInt32 depth) {
    return Place(parent, depth, new (Movie()->GetHeap()) DisplayObjContainer(mMovie.GetDef(), Script(), parent, 9));
  }

  CheckedMovieFixture mMovie;
  std::vector<Ptr<DisplayObjectBase>> mKeep;  // released before the movie
};

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_TESTBOX_H
