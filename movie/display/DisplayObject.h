// The two lowest classes of every object on a display list: its place in
// the display tree, its mirror in the movie's render tree (one entry,
// made on first use), its transform, colour transform, visibility, blend
// mode, filters and scale-9 grid (all kept in the entry), the script
// geometry record, its name handle, mask and scroll rectangle, and the
// link to its script binding. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_DISPLAYOBJECT_H
#define AMBREL_MOVIE_DISPLAY_DISPLAYOBJECT_H

#include "kernel/RefCount.h"
#include "kernel/ScriptString.h"
#include "movie/display/DisplayCommon.h"
#include "render/Context.h"
#include "render/Cxform.h"
#include "render/Filters.h"

namespace Ambrel {

namespace Render {
class Scale9GridInfo;
class StrokeToolkit;
}

namespace Vyx {

class CharacterDef;
class DisplayList;
class FontResolver;
class MovieDef;
class DrawingContext;
struct ScrollRectData;

// The counted weak name handle of a display object; it outlives the
// object and resolves to null once the object unloaded.
class DisplayObjectHandle : public NewOverrideBase {
 public:
  // Count 1; name and placement name become name.
  DisplayObjectHandle(const ScriptString& name, DisplayObjectBase* parent, DisplayObject* object);
  void AddRef() { ++mRefCount; }
  void Release();
  SInt32 GetRefCount() const { return mRefCount; }

  // The object while linked, else the script root's answer for the path.
  DisplayObject* Resolve(ScriptRootBase* root) const;
  DisplayObject* GetObject() const { return mpObject; }
  void ClearObject() { mpObject = nullptr; }
  const ScriptString& GetName() const { return mName; }
  const ScriptString& GetPath() const { return mPath; }
  const ScriptString& GetPlacementName() const { return mPlacementName; }
  void SetPlacementName(const ScriptString& name) { mPlacementName = name; }
  // New name; the path is rebuilt for version-1 script roots.
  void SetName(const ScriptString& name, DisplayObjectBase* parent);

 private:
  ~DisplayObjectHandle() {}
  void BuildPath(DisplayObjectBase* parent);

  SInt32 mRefCount = 1;
  DisplayObject* mpObject;
  ScriptString mName;
  ScriptString mPath;
  ScriptString mPlacementName;
};

// The second interface of a display object.
class MovieOptionQuery {
 public:
  virtual ~MovieOptionQuery() {}
  virtual bool IsOptionQueryTrue() const { return true; }
};

class DisplayObjectBase : public WeakRefCounted, public MovieOptionQuery {
 public:
  DisplayObjectBase(ScriptRootBase* root, DisplayObjectBase* parent, UInt32 characterId);
  ~DisplayObjectBase() override;

  // MovieOptionQuery: bit 0x40 of the movie's flags is clear.
  bool IsOptionQueryTrue() const override { return IsMovieOptionBit6Clear(); }

  // The render entry of the object, made for context (count 1 in
  // *entryOut); false when none could be made.
  virtual bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) = 0;
  virtual Render::Matrix2D GetMatrix() const;
  virtual void SetMatrix(const Render::Matrix2D& m);
  virtual Render::AffineMatrix3D GetMatrix3D() const;
  virtual void SetMatrix3D(const Render::AffineMatrix3D& m);
  virtual bool GetProjectionMatrix3D(Render::ProjectionMatrix* out, bool inherit) const;
  virtual void SetProjectionMatrix3D(const Render::ProjectionMatrix& m);
  virtual bool GetViewMatrix3D(Render::AffineMatrix3D* out, bool inherit) const;
  virtual void SetViewMatrix3D(const Render::AffineMatrix3D& m);
  virtual void UpdateViewAndPerspective();
  virtual void UpdateTransform3D();
  // The object or, for containers, any descendant shows 3D content.
  virtual bool Has3D() const;
  // The object's own render entry carries a 3D matrix; this alone decides
  // whether its geometry and point conversion leave the exact 2D path.
  bool HasOwn3D() const;
  virtual UInt32 GetBlendMode();
  virtual void SetBlendMode(UInt32 mode);
  virtual float GetRatio() const { return 0.0f; }
  virtual void SetRatio(float ratio) { (void)ratio; }
  virtual void SetScale9Grid(const Render::RectF& rect);
  virtual void PropagateScale9Grid() {}

  virtual void SetX(double v);
  virtual double GetX() const;
  virtual void SetY(double v);
  virtual double GetY() const;
  virtual void SetZ(double v);
  virtual double GetZ() const;
  virtual void SetXScale(double v);
  virtual double GetXScale() const;
  virtual void SetYScale(double v);
  virtual double GetYScale() const;
  virtual void SetZScale(double v);
  virtual double GetZScale() const;
  virtual void SetRotation(double v);
  virtual double GetRotation() const;
  virtual void SetXRotation(double v);
  virtual double GetXRotation() const;
  virtual void SetYRotation(double v);
  virtual double GetYRotation() const;
  virtual void SetFieldOfView(double v);
  virtual double GetFieldOfView() const;
  virtual void SetFocalLength(double v);
  virtual double GetFocalLength() const;
  virtual void SetProjectionCenter(const Render::PointF& p);
  virtual Render::PointF GetProjectionCenter() const;
  virtual void SetWidth(double v);
  virtual double GetWidth() const;
  virtual void SetHeight(double v);
  virtual double GetHeight() const;
  virtual double GetMouseX() const;
  virtual double GetMouseY() const;
  virtual bool IsTimelineControlled() const { return true; }
  virtual bool GetTimelineResetMode() const { return false; }
  virtual void SetTimelineControlled(bool controlled) { (void)controlled; }

  virtual bool GetCacheAsBitmap();
  virtual void SetCacheAsBitmap(bool cache);
  virtual void SetFilters(Render::FilterSet* filters);
  // No reference handed over; null without filters.
  virtual Render::FilterSet* GetFilters() const;
  virtual void SetVisible(bool visible) { SetVisibleFlag(visible); }
  virtual bool IsVisible() const { return (mFlags & kDOFlag_Visible) != 0; }
  virtual void ReleaseContent() {}
  virtual void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const;
  virtual void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const;
  virtual bool PointTestLocal(const Render::PointF& p, UInt32 flags) const;
  virtual UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query);
  virtual CharacterDef* GetCharacterDef() const = 0;
  virtual MovieDef* GetResourceMovieDef() const;
  // The font resolver of the nearest definition record (no reference
  // handed over), or null.
  virtual FontResolver* GetFontManager() const;
  virtual Sprite* GetRootSprite(bool flag);
  virtual Render::ContextEntry* GetRenderContainer() { return nullptr; }
  virtual void Restart() {}
  virtual void AdvanceFrame(bool nextFrame, float position) { (void)nextFrame, (void)position; }
  virtual bool OnEvent(const CoreEvent& event) { return (void)event, false; }
  virtual void OnAdded() { mFlags |= kDOFlag_Added; }
  virtual bool OnUnloading() { return true; }
  virtual void OnUnload();
  // A reference for the caller, or null.
  virtual MovieImpl* GetMovieRef() const;
  virtual bool GetMovieOptionBit2() const;
  virtual bool IsMovieOptionBit6Clear() const;
  virtual bool IsUsedAsMask() const { return false; }
  virtual void SetStateChangeFlags(UInt32 mask) { (void)mask; }
  virtual UInt32 GetStateChangeFlags() const { return 0; }
  virtual UInt32 GetObjectType() const { return 1; }

  // Non-virtual.
  UInt32 GetCharacterId() const { return mCharacterId; }
  SInt32 GetDepth() const { return mDepth; }
  void SetDepth(SInt32 depth) { mDepth = depth; }
  // The frame of the parent's timeline that placed the object.
  SInt32 GetCreateFrame() const { return mCreateFrame; }
  void SetCreateFrame(SInt32 frame) { mCreateFrame = frame; }
  DisplayObjectBase* GetParent() const { return mpParent; }
  // Also moves the movie's tree stamp on (MovieImpl::GetTreeStamp).
  void SetParent(DisplayObjectBase* parent);
  ScriptRootBase* GetScriptRoot() const { return mpScriptRoot; }
  UInt16 GetClipDepth() const { return mClipDepth; }
  void SetClipDepth(UInt16 depth) { mClipDepth = depth; }
  UInt16 GetFlags() const { return mFlags; }
  bool HasFlags(UInt16 flags) const { return (mFlags & flags) != 0; }
  void SetFlags(UInt16 flags) { mFlags |= flags; }
  void ClearFlags(UInt16 flags) { mFlags &= UInt16(~flags); }
  bool IsInteractive() const { return HasFlags(kDOFlag_Interactive); }
  bool IsContainer() const { return HasFlags(kDOFlag_Container); }
  bool IsSprite() const { return HasFlags(kDOFlag_Sprite); }
  bool IsMarkedForRemoval() const { return HasFlags(kDOFlag_Marked); }
  bool IsLifted() const { return HasFlags(kDOFlag_Lifted); }
  bool IsUnloaded() const { return HasFlags(kDOFlag_Unloading | kDOFlag_UnloadSent) || mDepth < kDepth_Script; }
  // Casts by the flags word; null for other kinds.
  InteractiveObject* AsInteractive();
  DisplayObjContainer* AsContainer();
  Sprite* AsSprite();

  // The entry, made first when missing; null when none can be made.
  Render::ContextEntry* GetRenderNode();
  // The entry or null, never made here.
  Render::ContextEntry* PeekRenderNode() const { return mpRenderEntry; }
  Render::Context* GetRenderContext() const;
  void SetVisibleFlag(bool visible);
  Render::Cxform GetCxform() const;
  void SetCxform(const Render::Cxform& cx);
  double GetAlphaPercent() const;
  void SetAlphaPercent(double v);
  Render::RectF GetScale9Grid() const;
  bool IsBatchingDisabled();
  void DisableBatching(bool disable);
  float GetRendererFloat();
  void SetRendererFloat(float v);
  String GetRendererString();
  void SetRendererString(const String& v);
  // The grid record of the ancestor FindScale9Ancestor finds (its grid,
  // its own matrix, the composed matrix and its rectangle bounds), with
  // one reference for the caller, made in this object's heap; null
  // without such an ancestor or memory.
  Render::Scale9GridInfo* CreateScale9GridInfo() const;
  // CreateScale9GridInfo for the point tests of an object marked as lying
  // inside a grid (kDOFlag_InScale9); null for the others.
  Render::Scale9GridInfo* CreateHitTestScale9Grid() const {
    return HasFlags(kDOFlag_InScale9) ? CreateScale9GridInfo() : nullptr;
  }
  // The first ancestor whose entry holds a non-empty scale-9 rectangle,
  // with this object's matrix composed with those of the ancestors passed
  // on the way (the ancestor's own matrix left out); null when none.
  const DisplayObjectBase* FindScale9Ancestor(Render::Matrix2D* composedOut) const;
  // The first sprite ancestor that takes the hit of a non-interactive
  // object (shapes, static text) at point (parent coordinates).
  InteractiveObject* FindInteractiveAncestorHit(const CharacterDef* def, const Render::PointF& point, bool takeAny,
                                                DisplayObjectBase* ignore);
  static bool IsAncestorOf(const DisplayObjectBase* a, const DisplayObjectBase* b);
  MovieImpl* FindMovieImpl() const;
  // The script root of the nearest interactive object on the parent chain
  // (this one included), else the object's own link.
  ScriptRootBase* FindScriptRoot() const;
  // The movie of FindScriptRoot, or null.
  MovieImpl* GetMovieImpl() const;
  // GetMovieImpl's stroke toolkit for shape point tests (advance thread
  // only), or null outside a movie.
  Render::StrokeToolkit* GetStrokeToolkit() const;
  void GetAbsolutePath(String* out) const;
  // The farthest binding index: bindings lie within this many words of
  // the object's start (subclasses check their layout against it).
  static constexpr UPInt kMaxBindingIndex = 0xFFFF;
  // Records where subclass placed its binding interface.
  void SetBindingIndex(DisplayObjectBinding* binding);
  DisplayObjectBinding* GetBinding() const;
  void ClearDrawingFlags() { ClearFlags(kDOFlag_Cached1 | kDOFlag_Cached2); }
  void NotifyChanged() {}
  // Moves the entry out of the parent's render container (a mask or a
  // top-most object); a counted entry, or null when the entry is
  // maskedEntry or one of its ancestors, or is lifted already.
  Render::ContextEntry* LiftRenderEntry(Render::ContextEntry* maskedEntry);
  void RestoreIndirectTransform();
  // Puts the entry inside a new container entry that takes over the
  // presentation; false when out of memory.
  bool WrapRenderNode();
  Heap* GetHeap() const;

  // Geometry.
  GeomData GetGeomData() const;
  void SetGeomData(const GeomData& data);
  void ResetGeomData(bool inherit);
  Render::Matrix2D GetWorldMatrix() const;
  Render::Matrix2D GetLevelMatrix() const;
  Render::AffineMatrix3D GetWorldMatrix3D() const;
  bool Is3DInChain(bool inherit) const;
  Render::PointF TransformPointToLocal(const Render::PointF& p, bool useOwnMatrix,
                                       const Render::Matrix2D* m = nullptr) const;
  bool TransformPointToLocalScrolled(Render::PointF* out, const Render::PointF& p, bool useOwnMatrix,
                                     const Render::Matrix2D* m = nullptr) const;
  bool GlobalToLocal(Render::PointF* out, const Render::PointF& stagePoint) const;
  bool GlobalToLocal3D(Render::Point3F* out, const Render::PointF& stagePoint) const;
  Render::PointF LocalToGlobal(const Render::Point3F& p) const;
  // The 2D inverse mapping of the geometry rules (translation undone when
  // singular).
  static Render::PointF InverseTransform(const Render::Matrix2D& m, const Render::PointF& p);

 protected:
  // The record, made with the decomposed defaults when missing.
  GeomData* EnsureGeomData();
  Geom3DData* EnsureGeom3DData();
  // Shared by the 2D setters: the finite test and SetMatrix.
  void ApplyMatrixIfFinite(const Render::Matrix2D& m);
  void RebuildMatrix(GeomData* g, bool settingX, bool settingY);
  // SetWidth and SetHeight.
  void SetSize(double v, bool height);
  // The 3D setters: leave the timeline unless the movie keeps it.
  GeomData* PrepareGeomData3D();
  // The scroll rectangle of the DisplayObject part, or null.
  const ScrollRectData* GetScrollRectData() const;
  // The entry's matrix as a saved matrix.
  static void SaveEntryMatrix(const Render::ContextEntry* entry, SavedMatrix* out);
  // Puts a saved matrix back into the entry (3D, or 2D with 3D cleared).
  static void RestoreEntryMatrix(Render::ContextEntry* entry, const SavedMatrix& saved);
  // Lifted entries keep the object's matrix here.
  SavedMatrix* mpSavedMatrix = nullptr;

  ScriptRootBase* mpScriptRoot;
  UInt32 mCharacterId;
  SInt32 mDepth = kDepth_Script;
  SInt32 mCreateFrame = 0;
  DisplayObjectBase* mpParent;
  Render::ContextEntry* mpRenderEntry = nullptr;  // counted
  GeomData* mpGeomData = nullptr;
  Geom3DData* mpGeom3DData = nullptr;
  UInt16 mClipDepth = 0;
  UInt16 mFlags = kDOFlag_Initial;
  UInt8 mBlendMode = 0;
  UInt16 mBindingIndex = 0;  // pointer-size words from the object's start
  // The display list that last took the object as an entry (null once it
  // left it) and its number there; DisplayList says when they hold.
  const DisplayList* mpInList = nullptr;
  SPInt mListNumber = 0;

  friend class DisplayList;
};

// The scroll rectangle: the rectangle in twips, the clip shape's entry
// (the entry's mask node, translated to (left, top)) and the object's
// matrix without the scroll offset.
struct ScrollRectData : public NewOverrideBase {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  Render::ContextEntry* pClipEntry = nullptr;  // counted
  SavedMatrix Saved;

  ~ScrollRectData() {
    if (pClipEntry) pClipEntry->Release();
  }
};

class DisplayObject : public DisplayObjectBase {
 public:
  DisplayObject(ScriptRootBase* root, DisplayObjectBase* parent, UInt32 characterId);
  ~DisplayObject() override;

  Render::Matrix2D GetMatrix() const override;
  void SetMatrix(const Render::Matrix2D& m) override;
  Render::AffineMatrix3D GetMatrix3D() const override;
  void SetMatrix3D(const Render::AffineMatrix3D& m) override;
  double GetMouseX() const override;
  double GetMouseY() const override;
  bool IsTimelineControlled() const override { return (mFlags2 & kDOFlag2_TimelineControlled) != 0; }
  bool GetTimelineResetMode() const override { return (mFlags2 & kDOFlag2_TimelineResetMode) != 0; }
  void SetTimelineControlled(bool controlled) override;
  bool OnEvent(const CoreEvent& event) override;
  void OnAdded() override;
  void OnUnload() override;
  bool IsUsedAsMask() const override { return (mFlags2 & kDOFlag2_UsedAsMask) != 0; }
  virtual void GenerateInstanceName(ScriptString* out);
  virtual DrawingContext* GetDrawingContext() { return nullptr; }
  virtual void InvokeUserCallback() {}

  ScriptString GetName();
  ScriptString GetPlacementName();
  void SetName(const ScriptString& name);
  void SetPlacementName(const ScriptString& name);
  // The handle (made first when missing), no reference handed over; null
  // when out of memory.
  DisplayObjectHandle* CreateHandle();
  DisplayObjectHandle* GetHandle() const { return mpNameHandle; }
  bool HasInstanceName() const { return (mFlags2 & kDOFlag2_NoName) == 0; }
  UInt16 GetFlags2() const { return mFlags2; }
  void SetFlags2(UInt16 flags) { mFlags2 |= flags; }
  void ClearFlags2(UInt16 flags) { mFlags2 &= UInt16(~flags); }

  DisplayObject* GetMask() const;
  void SetMask(DisplayObject* mask);
  // rect is {left, top, right, bottom} in twips; null removes it. One
  // with a value that is not finite changes nothing.
  void SetScrollRect(const double* rect);
  bool GetScrollRect(double* rectOut) const;
  bool HasScrollRect() const { return mpScrollRect != nullptr; }

 protected:
  DisplayObjectHandle* mpNameHandle = nullptr;
  DisplayObject* mpMaskLink = nullptr;  // counted for a masked object
  ScrollRectData* mpScrollRect = nullptr;
  UInt16 mFlags2 = kDOFlag2_Initial;

  friend class DisplayObjectBase;

 private:
  // The clip shape of the scroll rectangle, made in context; null when out
  // of memory.
  static Render::ContextEntry* CreateClipShape(Render::Context* context, float width, float height);
  // Ends the object's role as a timeline clip layer.
  void EndClipLayer();
  void DropMask();
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_DISPLAYOBJECT_H
