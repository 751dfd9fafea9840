// Focus candidates for the focus tests and benchmark: an interactive
// leaf with a fixed focus rectangle and a binding that records its focus
// notifications. Test code only.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_FOCUSBOX_H
#define AMBREL_TESTS_MOVIE_DISPLAY_FOCUSBOX_H

#include "kernel/String.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/InteractiveObject.h"
#include "movie/display/ScriptRootBase.h"
#include "movie/load/TimelineCommands.h"

#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

// Records the focus notifications of its box.
class FocusBinding : public DisplayObjectBinding {
 public:
  void GetAbsolutePath(String* out) override { out->Append(Name.c_str()); }
  bool OnEvent(const CoreEvent&) override { return false; }
  void SetStrongHold(bool) override {}
  void BindToParentProperty() override {}
  void OnFocusChange(UInt32 mode, InteractiveObject* other, UInt32, UInt32 reason) override {
    Changes.push_back({mode, other, reason});
  }
  bool IsTabEnabled() override { return TabEnabled; }

  struct Change {
    UInt32 Mode;  // 1 gained, 0 lost
    InteractiveObject* Other;
    UInt32 Reason;
  };
  std::string Name;
  bool TabEnabled = true;
  std::vector<Change> Changes;
};

// An interactive leaf with a fixed focus rectangle (local twips).
class FocusBox : public InteractiveObject {
 public:
  FocusBox(ScriptRootBase* root, DisplayObjectBase* parent, const Render::RectF& rect)
      : InteractiveObject(nullptr, root, parent, 7), Rect(rect) {
    SetBindingIndex(&Binding);
  }
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  void GetFocusRect(Render::RectF* out) override { *out = Rect; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override { *out = m.TransformRectBounds(Rect); }
  UInt32 GetObjectType() const override { return ObjectType; }

  Render::RectF Rect;
  UInt32 ObjectType = 2;
  FocusBinding Binding;
};

// A box in heap (one reference for the caller) covering stage (twips,
// under an untransformed container), placed on container at depth.
inline FocusBox* PlaceFocusBox(Heap* heap, DisplayObjContainer* container, SInt32 depth, const Render::RectF& stage) {
  FocusBox* box = new (heap) FocusBox(container->GetScriptRoot(), container,
                                      Render::RectF(0, 0, stage.x2 - stage.x1, stage.y2 - stage.y1));
  PlaceRecord record;
  record.Depth = depth;
  record.Matrix = Render::Matrix2D(1, 0, 0, 1, stage.x1, stage.y1);
  container->GetDisplayList().AddDisplayObject(container, record, box, false);
  return box;
}

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_FOCUSBOX_H
