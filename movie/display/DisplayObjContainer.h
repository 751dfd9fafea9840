// The interactive display object with children: the timeline entry
// points (replace, move, remove), bounds and hit tests over the children
// with clip layers, propagation of input and inherited settings, and the
// use of the movie's record of its definition. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_DISPLAYOBJCONTAINER_H
#define AMBREL_MOVIE_DISPLAY_DISPLAYOBJCONTAINER_H

#include "kernel/HashSet.h"
#include "movie/display/DisplayList.h"
#include "movie/display/InteractiveObject.h"
#include "movie/display/ScriptRootBase.h"

namespace Ambrel {
namespace Vyx {

struct MovieDefRecord;

class DisplayObjContainer : public InteractiveObject {
 public:
  DisplayObjContainer(MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent, UInt32 characterId);
  ~DisplayObjContainer() override;

  // DisplayObjectBase
  // These four walk the subtree without recursion.
  void UpdateViewAndPerspective() final;
  // Over the subtree, without recursion.
  bool Has3D() const final;
  void SetScale9Grid(const Render::RectF& rect) override;
  void PropagateScale9Grid() final;
  // Gives a child just added the container's scale-9 mark (or takes it
  // away), and passes the change on to the child's own children.
  void MarkAddedChildScale9(DisplayObjectBase* child);
  void ReleaseContent() override;
  // The children's bounds and the container's drawing (GetDrawnBounds),
  // over the whole subtree without recursion.
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const final;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const final;
  // The children (last first) and then the container's own drawing
  // (PointTestDrawing), over the whole subtree without recursion.
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const final;
  // The pick over the whole subtree without recursion: each container's
  // checks, its children last first and FinishPick, as nested calls would.
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) final;
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  // The record of the nearest container with one, else the movie's first
  // record; up the parents without recursion.
  FontResolver* GetFontManager() const final;
  void SetStateChangeFlags(UInt32 mask) final;
  // InteractiveObject
  // Over the subtree without recursion: each container's children (last
  // first) and then its own binding, as nested calls would.
  bool PropagateMouseEvent(const CoreEvent& event) final;
  // Over the subtree without recursion: each visible container's children
  // in list order and then its own OnKeyEvent, as nested calls would.
  bool PropagateKeyEvent(const CoreEvent& event, UInt32* keyStateMask) final;
  void SetFocusGroupMask(UInt16 mask) final;
  SPInt RemoveChild(DisplayObjectBase* object) override;

  virtual DisplayObjectBase* AddDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                              const void* clipActions, UInt32 reserved, SInt32 frame,
                                              UInt32 placeFlags, const CharacterLookup* lookup, UInt32 reserved2);
  virtual UInt32 ExecuteInitActions(MovieDef* def) { return (void)def, 0; }
  virtual Sprite* GetHitArea() const { return nullptr; }
  virtual Sprite* GetHitAreaOwner() const { return nullptr; }
  virtual SInt32 OnSetAsLevel(SInt32 level);
  // newObjectOut, when given, receives the new object when anything but
  // the creation holds it (no reference handed over), else null.
  virtual void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                    DisplayObjectBase** newObjectOut);

  DisplayList& GetDisplayList() { return mDisplayList; }
  // Test support: DisplayList::CheckInvariants on this container's list
  // and on that of every container below it (walked without recursion,
  // into children whose parent link is right). false when any fails.
  bool CheckDisplayTree(MessageLog* log);
  const DisplayList& GetDisplayList() const { return mDisplayList; }
  DisplayObjectBase* GetChildAt(UPInt index) const;
  void RemoveDisplayObject(SInt32 depth, UInt32 characterId);
  void MoveDisplayObject(const PlaceRecord& record);
  bool Contains(const DisplayObjectBase* object) const;
  MovieDefRecord* FindFontManagerRecord() const;
  MovieDefRecord* GetDefinitionRecord() const { return mpDefRecord; }
  void AttachDefinitionRecord(bool imported);
  void CollectTabbable(void* tabList);
  // Appends a node per child (recursing into containers); false when out
  // of memory.
  bool BuildNameTree(NameTreeNode* node, Heap* heap) const;
  // Whether any child is a clip layer; then one byte per child (1 when
  // the clip layer over it contains point, which is in this container's
  // coordinates), or no bytes when out of memory.
  bool ComputeClipVisibility(const Render::PointF& point, ArrayDH<UInt8>* visible) const;

 private:
  // Containers' bounds in their own coordinates.
  typedef Hash<const DisplayObjContainer*, Render::RectF> BoundsMemo;
  void UniteTreeBounds(Render::RectF* out, const Render::Matrix2D& m, bool edgesOnly) const;
  bool MeasureSubtreeBounds(BoundsMemo* memo) const;
  // One container's part of the pick (defined with GetTopMostEntity).
  struct PickFrame;
  UInt32 BeginPick(const Render::PointF& p, TopMostQuery* query, PickFrame* frame, ArrayDH<UInt8>* clipBytes);
  UInt32 PickChildAnswer(PickFrame* frame, UInt32 r, TopMostQuery* query);
  UInt32 EndPick(PickFrame* frame, TopMostQuery* query);
  // The mouse walk's steps of one container: before its children (false
  // when they are not walked), and its own answer after them.
  bool EnterMouseEvent(const CoreEvent& event);
  bool FinishMouseEvent(const CoreEvent& event);
 public:

 protected:
  // The box of what the container draws itself, in its own coordinates
  // (with the strokes' widths unless edgesOnly); false when it draws
  // nothing. A box with x1 > x2 or y1 > y2 holds no points.
  virtual bool GetDrawnBounds(Render::RectF* drawnOut, bool edgesOnly) const {
    (void)drawnOut, (void)edgesOnly;
    return false;
  }
  // The hit test of what the container draws itself, asked when no child
  // was hit (p in the container's coordinates, flags as PointTestLocal's).
  virtual bool PointTestDrawing(const Render::PointF& p, UInt32 flags) const {
    (void)p, (void)flags;
    return false;
  }
  // The pick's last word on the container's answer once its children were
  // asked (query->LocalPoint is the point in its coordinates when the
  // answer is kTopMost_Continue).
  virtual UInt32 FinishPick(TopMostQuery* query, UInt32 answer) {
    (void)query;
    return answer;
  }

  DisplayList mDisplayList;
  MovieDefRecord* mpDefRecord = nullptr;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_DISPLAYOBJCONTAINER_H
