// DisplayObjectBase and DisplayObject - lifetime, render entry,
// presentation states, masks, scroll rectangle and names. The transform
// side lives in DisplayObjectGeom.cpp.
#include "movie/display/DisplayObject.h"

#include "movie/display/DisplayObjContainer.h"
#include "movie/display/InteractiveObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/ResourceLib.h"
#include "render/ShapeDataWriter.h"
#include "render/NodeRef.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"

#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

// The object's position in its parent's display list, or -1 when the
// parent is no container or does not list it.
SPInt FindInParentList(DisplayObjectBase* object, DisplayObjContainer** ownerOut) {
  DisplayObjectBase* parent = object->GetParent();
  DisplayObjContainer* owner = parent ? parent->AsContainer() : nullptr;
  *ownerOut = owner;
  // The owner is handed out even when the search fails, so callers must test the index: an owner
  // is certain just where the result is 0 or more.
  return owner ? owner->GetDisplayList().FindDisplayObject(object) : -1;
}

// Index of child among parent's children, or -1.
SPInt FindChildIndex(Render::ContextEntry* parent, Render::ContextEntry* child) {
  Render::ContainerNodeRef ref(parent);
  for (UPInt i = 0, n = ref.GetChildCount(); i < n; ++i)
    if (ref.GetChild(i) == child) return SPInt(i);
  return -1;
}

}  // namespace

// DisplayObjectHandle

DisplayObjectHandle::DisplayObjectHandle(const ScriptString& name, DisplayObjectBase* parent, DisplayObject* object)
    : mpObject(object), mName(name), mPlacementName(name) {
  // Runs once mpObject and mName are set, because BuildPath reads both. With a null object no root
  // is found and the path stays empty.
  BuildPath(parent);
}

// The named object is not owned by the handle. It calls ClearObject and then drops its own count,
// so a handle with other holders outlives the object.
void DisplayObjectHandle::Release() {
  AMB_ASSERT(mRefCount > 0);
  if (--mRefCount == 0) delete this;
}

// The direct link wins while it is set. After ClearObject the path is looked up again, which may
// yield another object now at that place; the path is empty for roots that are not version 1, so
// those handles then resolve to null.
DisplayObject* DisplayObjectHandle::Resolve(ScriptRootBase* root) const {
  if (mpObject) return mpObject;
  if (!root || mPath.IsEmpty()) return nullptr;
  // Every object a path names is a display object.
  return static_cast<DisplayObject*>(root->ResolvePath(mPath));
}

// The path ends in the name, so it has to be rebuilt with it. The placement name is left as it
// was.
void DisplayObjectHandle::SetName(const ScriptString& name, DisplayObjectBase* parent) {
  mName = name;
  BuildPath(parent);
}

// Dotted paths only for version-1 roots: the parent's absolute path (when
// its binding gives one), ".", the name; without a parent only the name.
void DisplayObjectHandle::BuildPath(DisplayObjectBase* parent) {
  // The root comes from the object, not from the parent argument. Without an object the name's own
  // manager supplies the empty string.
  ScriptRootBase* root = mpObject ? mpObject->FindScriptRoot() : nullptr;
  ScriptStringManager* strings = root ? root->GetStringManager() : mName.GetManager();
  // Emptied before the checks below, so that each early return leaves an empty path and not the
  // one of the former name or parent.
  mPath = strings ? ScriptString(strings->GetEmptyNode()) : ScriptString();
  if (!root || root->GetVersion() != 1 || !strings) return;
  if (!parent) {
    mPath = mName;
    return;
  }
  // A parent path of "a.b" and the name "c" give "a.b.c". A parent without a binding adds nothing,
  // which leaves ".c".
  String path;
  parent->GetAbsolutePath(&path);
  path.Append(".");
  path.Append(mName.ToCStr(), SPInt(mName.GetSize()));
  ScriptStringNode* node = strings->CreateNode(path.ToCStr(), path.GetSize());
  // Adopt takes over the count that came with the new node. If no node could be made, the path
  // stays empty.
  if (node) mPath = ScriptString::Adopt(node);
}

// DisplayObjectBase - lifetime

DisplayObjectBase::DisplayObjectBase(ScriptRootBase* root, DisplayObjectBase* parent, UInt32 characterId)
    : mpScriptRoot(root), mCharacterId(characterId), mpParent(parent) {}

// The movie counts 3D records, so freeing one has to lower that count too. The render entry is
// released, not deleted: a parent entry or a mask slot may still hold it.
DisplayObjectBase::~DisplayObjectBase() {
  HeapDelete(mpGeomData);
  if (mpGeom3DData) {
    HeapDelete(mpGeom3DData);
    if (MovieImpl* movie = mpScriptRoot ? mpScriptRoot->GetMovie() : nullptr) movie->Count3DRecord(-1);
  }
  HeapDelete(mpSavedMatrix);
  if (mpRenderEntry) mpRenderEntry->Release();
}

// This cast and the two below rest on the type query alone; a class that answers true without
// deriving from the target would make them undefined.
InteractiveObject* DisplayObjectBase::AsInteractive() {
  return IsInteractive() ? static_cast<InteractiveObject*>(this) : nullptr;
}

DisplayObjContainer* DisplayObjectBase::AsContainer() {
  return IsContainer() ? static_cast<DisplayObjContainer*>(this) : nullptr;
}

Sprite* DisplayObjectBase::AsSprite() { return IsSprite() ? static_cast<Sprite*>(this) : nullptr; }

Heap* DisplayObjectBase::GetHeap() const { return Memory::HeapOrGlobal(this); }

// DisplayObjectBase - movie

ScriptRootBase* DisplayObjectBase::FindScriptRoot() const {
  // The object itself is asked first. The nearest interactive object settles the answer even when
  // its root is null; the object's own mpScriptRoot counts just when the whole chain has no
  // interactive object.
  for (const DisplayObjectBase* o = this; o; o = o->mpParent)
    if (o->IsInteractive()) return o->mpScriptRoot;
  return mpScriptRoot;
}

MovieImpl* DisplayObjectBase::GetMovieImpl() const {
  ScriptRootBase* root = FindScriptRoot();
  return root ? root->GetMovie() : nullptr;
}

Render::StrokeToolkit* DisplayObjectBase::GetStrokeToolkit() const {
  MovieImpl* movie = GetMovieImpl();
  return movie ? movie->GetStrokeToolkit() : nullptr;
}

// On detaching, the old parent is the one whose movie must hear of the change, so it is picked
// before mpParent is overwritten. The movie is told after the new link is in place, and not at all
// when that container is not interactive.
void DisplayObjectBase::SetParent(DisplayObjectBase* parent) {
  DisplayObjectBase* container = parent ? parent : mpParent;
  mpParent = parent;
  ScriptRootBase* root = container && container->IsInteractive() ? container->mpScriptRoot : nullptr;
  if (MovieImpl* movie = root ? root->GetMovie() : nullptr) movie->OnTreeChanged();
}

// Unlike GetMovieImpl there is no fallback to the object's own mpScriptRoot: a chain without an
// interactive object gives null even if that root has a movie.
MovieImpl* DisplayObjectBase::FindMovieImpl() const {
  for (const DisplayObjectBase* o = this; o; o = o->mpParent)
    if (o->IsInteractive()) return o->mpScriptRoot ? o->mpScriptRoot->GetMovie() : nullptr;
  return nullptr;
}

// A non-null result carries a count that the caller must release.
MovieImpl* DisplayObjectBase::GetMovieRef() const {
  MovieImpl* movie = GetMovieImpl();
  if (movie) movie->AddRef();
  return movie;
}

bool DisplayObjectBase::GetMovieOptionBit2() const {
  MovieImpl* movie = GetMovieImpl();
  return movie && (movie->GetFlags() & MovieImpl::kFlag_VerboseActions) != 0;
}

// Without a movie the bit counts as clear and the answer is true, while GetMovieOptionBit2 answers
// false in that case.
bool DisplayObjectBase::IsMovieOptionBit6Clear() const {
  MovieImpl* movie = GetMovieImpl();
  return !movie || (movie->GetFlags() & MovieImpl::kFlag_Option40) == 0;
}

MovieDef* DisplayObjectBase::GetResourceMovieDef() const {
  return mpParent ? mpParent->GetResourceMovieDef() : nullptr;
}

FontResolver* DisplayObjectBase::GetFontManager() const { return mpParent ? mpParent->GetFontManager() : nullptr; }

// The nearest sprite up the chain answers.
Sprite* DisplayObjectBase::GetRootSprite(bool flag) {
  // The search begins at the parent, so the object is not a candidate itself, and parents that are
  // not sprites are stepped over.
  DisplayObjectBase* p = mpParent;
  while (p && !p->IsSprite()) p = p->mpParent;
  return p ? p->GetRootSprite(flag) : nullptr;
}

// DisplayObjectBase - render entry

Render::Context* DisplayObjectBase::GetRenderContext() const {
  // Goes by the object's own mpScriptRoot and does not climb the parents as GetMovieImpl does.
  MovieImpl* movie = mpScriptRoot ? mpScriptRoot->GetMovie() : nullptr;
  return movie ? movie->GetRenderContext() : nullptr;
}

// Creates the entry on first use and keeps its one count in mpRenderEntry, which the destructor
// releases. The result is borrowed, and null without a render context or when creation fails, so
// callers have to check it.
Render::ContextEntry* DisplayObjectBase::GetRenderNode() {
  if (mpRenderEntry) return mpRenderEntry;
  Render::Context* context = GetRenderContext();
  if (!context) return nullptr;
  Render::ContextEntry* entry = nullptr;
  if (!CreateRenderNode(&entry, context) || !entry) return nullptr;
  mpRenderEntry = entry;
  // The visible flag may have changed while there was no entry to carry it, so a new entry takes
  // it over here.
  Render::NodeRef(entry).SetVisible(HasFlags(kDOFlag_Visible));
  return entry;
}

// Showing leaves a missing entry uncreated, since GetRenderNode copies the flag whenever it makes
// one. Hiding does create it; the flag is cleared first so that the entry starts out hidden.
void DisplayObjectBase::SetVisibleFlag(bool visible) {
  if (visible) {
    SetFlags(kDOFlag_Visible);
    if (mpRenderEntry) Render::NodeRef(mpRenderEntry).SetVisible(true);
    return;
  }
  ClearFlags(kDOFlag_Visible);
  if (Render::ContextEntry* entry = GetRenderNode()) Render::NodeRef(entry).SetVisible(false);
}

// The entry's state outranks mBlendMode, which answers only when no entry can be had. After
// SetBlendMode(1) the entry is given 0, so this returns 0 although mBlendMode holds 1.
UInt32 DisplayObjectBase::GetBlendMode() {
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return mBlendMode;
  const RefCounted* state = Render::NodeRef(entry).GetState(Render::kState_BlendMode);
  return state ? static_cast<const Render::BlendModeState*>(state)->Mode : 0;
}

void DisplayObjectBase::SetBlendMode(UInt32 mode) {
  // Normal (1) draws like no blend state at all.
  if (Render::ContextEntry* entry = GetRenderNode()) Render::NodeRef(entry).SetBlendMode(mode == 1 ? 0 : mode);
  mBlendMode = UInt8(mode);
}

// Reading does not create an entry; an object without one has the identity transform. SetCxform
// does create it, and the value is lost when that fails, as no copy is kept in the object.
Render::Cxform DisplayObjectBase::GetCxform() const {
  return mpRenderEntry ? mpRenderEntry->GetNative()->Cx : Render::Cxform::Identity;
}

void DisplayObjectBase::SetCxform(const Render::Cxform& cx) {
  if (Render::ContextEntry* entry = GetRenderNode()) Render::NodeRef(entry).SetCxform(cx);
}

double DisplayObjectBase::GetAlphaPercent() const { return double(GetCxform().M[Render::Cxform::kMult][3]) * 100.0; }

// A NaN is refused before anything changes, so timeline control also stays as it was. A value of
// 50 is stored as 0.5 in the alpha multiplier; there is no clamp to 0 to 100 here.
void DisplayObjectBase::SetAlphaPercent(double v) {
  if (v != v) return;
  Render::Cxform cx = GetCxform();
  const double a = v / 100.0;
  cx.M[Render::Cxform::kMult][3] = SaturateToFloat(a);
  SetCxform(cx);
  SetTimelineControlled(false);
}

// A default rectangle stands for no grid, whether the entry or just its state is missing.
// FindScale9Ancestor and WrapRenderNode rely on that.
Render::RectF DisplayObjectBase::GetScale9Grid() const {
  if (!mpRenderEntry) return Render::RectF();
  const RefCounted* state = Render::NodeRef(mpRenderEntry).GetState(Render::kState_Scale9);
  return state ? static_cast<const Render::Scale9State*>(state)->Rect : Render::RectF();
}

void DisplayObjectBase::SetScale9Grid(const Render::RectF& rect) {
  if (Render::ContextEntry* entry = GetRenderNode()) Render::NodeRef(entry).SetScale9Grid(rect);
}

// DisplayObjectBase - filters

Render::FilterSet* DisplayObjectBase::GetFilters() const {
  return mpRenderEntry ? Render::NodeRef(mpRenderEntry).GetFilters() : nullptr;
}

// A null set and a set without filters both clear the entry's filters. When the copy cannot be
// made, the present filters stay.
void DisplayObjectBase::SetFilters(Render::FilterSet* filters) {
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  Render::NodeRef ref(entry);
  if (!filters || filters->GetFilterCount() == 0) {
    ref.SetFilters(nullptr);
    return;
  }
  // The entry keeps its own copy: the caller's set may change later.
  Render::FilterSet* copy = filters->Clone(true, entry->GetContext()->GetHeap());
  if (!copy) return;
  ref.SetFilters(copy);
  // The entry holds its own count by now, so the one from Clone is given back.
  copy->Release();
}

bool DisplayObjectBase::GetCacheAsBitmap() {
  Render::FilterSet* filters = GetFilters();
  return filters && filters->GetCacheAsBitmap();
}

void DisplayObjectBase::SetCacheAsBitmap(bool cache) {
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  Render::FilterSet* current = Render::NodeRef(entry).GetFilters();
  Render::FilterSet* next;
  if (current) {
    // An unchanged setting returns early and spares the copies. Otherwise a clone takes the
    // change, so the set attached to the entry is not edited in place.
    if (current->GetCacheAsBitmap() == cache) return;
    next = current->Clone(false);
  } else {
    if (!cache) return;
    next = Render::FilterSet::Create(entry->GetContext()->GetHeap());
  }
  if (!next) return;
  next->SetCacheAsBitmap(cache);
  SetFilters(next);
  next->Release();
}

// DisplayObjectBase - renderer user data

bool DisplayObjectBase::IsBatchingDisabled() {
  // Asking creates the entry when there is none yet, as do the other user data getters below; each
  // falls back to a default value when no entry can be made.
  Render::ContextEntry* entry = GetRenderNode();
  return entry && Render::NodeRef(entry).IsBatchingDisabled();
}

// The entry's user data can only turn batching off.
void DisplayObjectBase::DisableBatching(bool disable) {
  Render::ContextEntry* entry = GetRenderNode();
  if (entry) Render::NodeRef(entry).DisableBatching(disable);
}

float DisplayObjectBase::GetRendererFloat() {
  Render::ContextEntry* entry = GetRenderNode();
  return entry ? Render::NodeRef(entry).GetRendererFloat() : 0.0f;
}

void DisplayObjectBase::SetRendererFloat(float v) {
  if (Render::ContextEntry* entry = GetRenderNode()) Render::NodeRef(entry).SetRendererFloat(v);
}

String DisplayObjectBase::GetRendererString() {
  Render::ContextEntry* entry = GetRenderNode();
  return entry ? Render::NodeRef(entry).GetRendererString() : String();
}

void DisplayObjectBase::SetRendererString(const String& v) {
  if (Render::ContextEntry* entry = GetRenderNode()) Render::NodeRef(entry).SetRendererString(v);
}

// DisplayObjectBase - default queries

void DisplayObjectBase::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  (void)m;
  *out = Render::RectF();
}

void DisplayObjectBase::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  (void)m;
  *out = Render::RectF();
}

bool DisplayObjectBase::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  return (void)p, (void)flags, false;
}

UInt32 DisplayObjectBase::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  (void)p;
  // Cleared together with the answer, so that a caller reading pResult after a miss does not find
  // the hit of an earlier object.
  query->pResult = nullptr;
  return kTopMost_None;
}

// DisplayObjectBase - scale-9 grid and hit tests

const DisplayObjectBase* DisplayObjectBase::FindScale9Ancestor(Render::Matrix2D* composedOut) const {
  // The composed matrix starts with the object's own and takes in each parent passed on the way,
  // but not the ancestor found. For an object in a group in a panel with the grid, it is the
  // object's matrix followed by the group's, which maps into the panel's coordinates. It is
  // written out only on success.
  Render::Matrix2D composed = GetMatrix();
  for (const DisplayObjectBase* a = mpParent; a; a = a->mpParent) {
    // Both sides must be longer than zero: a grid from x 10 to x 10 does not count, and the search
    // goes on upwards.
    const Render::RectF grid = a->GetScale9Grid();
    if (grid.x1 < grid.x2 && grid.y1 < grid.y2) {
      *composedOut = composed;
      return a;
    }
    composed.Append(a->GetMatrix());
  }
  return nullptr;
}

// The caller owns the result, which is null when no ancestor has a grid. The bounds are taken with
// the identity matrix, so they are in the ancestor's own coordinates like the grid itself.
Render::Scale9GridInfo* DisplayObjectBase::CreateScale9GridInfo() const {
  Render::Matrix2D composed;
  const DisplayObjectBase* ancestor = FindScale9Ancestor(&composed);
  if (!ancestor) return nullptr;
  Render::RectF bounds;
  ancestor->GetRectBounds(&bounds, Render::Matrix2D::Identity);
  return new (Memory::HeapOrGlobal(this))
      Render::Scale9GridInfo(ancestor->GetScale9Grid(), ancestor->GetMatrix(), composed, bounds);
}

InteractiveObject* DisplayObjectBase::FindInteractiveAncestorHit(const CharacterDef* def, const Render::PointF& point,
                                                                 bool takeAny, DisplayObjectBase* ignore) {
  // A mask shapes what it masks and takes no input itself.
  if (!IsVisible() || mClipDepth != 0 || IsUsedAsMask() || !def) return nullptr;
  const Render::PointF local = TransformPointToLocal(point, true);
  // The new grid info comes with a count of its own, so it is adopted; a null one is passed on as
  // no grid.
  const Ptr<Render::Scale9GridInfo> grid = Ptr<Render::Scale9GridInfo>::Adopt(CreateHitTestScale9Grid());
  if (!def->PointTest(local, kHitTest_Shape, GetStrokeToolkit(), grid.Get())) return nullptr;
  // The walk ends at the first parent that is not a sprite, so sprites above such a container are
  // not asked. The ignored object is just skipped and its parents still get their turn.
  for (DisplayObjectBase* a = mpParent; a && a->IsSprite(); a = a->mpParent) {
    if (a == ignore) continue;
    Sprite* sprite = static_cast<Sprite*>(a);
    if (takeAny) return sprite;
    DisplayObjectBinding* binding = sprite->GetBinding();
    if (binding && binding->WantsMouseInput()) return sprite;
    // A sprite serving as another sprite's hit area counts as interactive when that owner wants
    // the mouse. The sprite on this object's own chain is returned, not the owner.
    Sprite* owner = sprite->GetHitAreaOwner();
    DisplayObjectBinding* ownerBinding = owner ? owner->GetBinding() : nullptr;
    if (ownerBinding && ownerBinding->WantsMouseInput()) return sprite;
  }
  return nullptr;
}

// An object is not its own ancestor: equal arguments give false unless a cycle existed, and so
// does a null on either side.
bool DisplayObjectBase::IsAncestorOf(const DisplayObjectBase* a, const DisplayObjectBase* b) {
  if (!a || !b) return false;
  for (const DisplayObjectBase* p = b->mpParent; p; p = p->mpParent)
    if (p == a) return true;
  return false;
}

// DisplayObjectBase - binding

void DisplayObjectBase::GetAbsolutePath(String* out) const {
  // Without a binding the string is left untouched, not cleared.
  if (DisplayObjectBinding* binding = GetBinding()) binding->GetAbsolutePath(out);
}

void DisplayObjectBase::SetBindingIndex(DisplayObjectBinding* binding) {
  const UPInt self = reinterpret_cast<UPInt>(this);
  const UPInt at = reinterpret_cast<UPInt>(binding);
  // The distance is kept in pointer-sized words: with 8-byte pointers an interface 48 bytes into
  // the object gets index 6, and GetBinding adds 6 * 8 again. The comparison comes first because
  // the subtraction is unsigned and would wrap for a lower address.
  const UPInt words = at > self ? (at - self) / sizeof(void*) : 0;
  // The interface lies inside the object, past the base's own words.
  AMB_ASSERT(binding && words >= 1 && words <= kMaxBindingIndex && self + words * sizeof(void*) == at);
  // Index 0 means no binding, which is why the interface may not sit at the object's very start. A
  // distance too large for the field is stored as 0 as well.
  mBindingIndex = words <= kMaxBindingIndex ? UInt16(words) : 0;
}

DisplayObjectBinding* DisplayObjectBase::GetBinding() const {
  if (!mBindingIndex) return nullptr;
  const char* self = reinterpret_cast<const char*>(this);
  return reinterpret_cast<DisplayObjectBinding*>(const_cast<char*>(self) + mBindingIndex * sizeof(void*));
}

// DisplayObjectBase - unload

void DisplayObjectBase::OnUnload() {
  // Repeated calls are harmless to the steps below, as each is guarded by its own flag. The
  // Topmost flag goes once the movie has dropped the object from its list.
  SetFlags(kDOFlag_Unloading);
  if (HasFlags(kDOFlag_Topmost)) {
    if (MovieImpl* movie = GetMovieImpl()) movie->RemoveTopmostLevelObject(this);
    ClearFlags(kDOFlag_Topmost);
  }
  if (!HasFlags(kDOFlag_UnloadSent)) {
    // UnloadSent is set after the event, so a handler asking for the name can still be given a
    // handle to this object. From then on CreateHandle makes one without an object.
    OnEvent(CoreEvent(kEvent_Unload));
    SetFlags(kDOFlag_UnloadSent);
  }
}

// DisplayObjectBase - lifting the entry

void DisplayObjectBase::SaveEntryMatrix(const Render::ContextEntry* entry, SavedMatrix* out) {
  const Render::NodeData* data = entry->GetNative();
  // Both kinds share the 3D storage; Is3D records which one the entry had, so the restore can
  // bring back a true 2D state.
  if (data->Flags & Render::kNodeFlag_3D) {
    out->Matrix = data->M3D;
    out->Is3D = 1;
  } else {
    out->Matrix.SetFrom2D(data->M2D);
    out->Is3D = 0;
  }
}

void DisplayObjectBase::RestoreEntryMatrix(Render::ContextEntry* entry, const SavedMatrix& saved) {
  Render::NodeRef ref(entry);
  if (saved.Is3D) {
    ref.SetMatrix3D(saved.Matrix);
  } else {
    // The entry may have been given a 3D matrix since the save, so that is removed before the 2D
    // one is set.
    ref.ClearMatrix3D();
    ref.SetMatrix(saved.Matrix.To2D());
  }
}

// Takes the render entry out of its parent while the object stays in the display list. On success
// the caller gets a counted entry and must release it; RestoreIndirectTransform undoes the lift.
Render::ContextEntry* DisplayObjectBase::LiftRenderEntry(Render::ContextEntry* maskedEntry) {
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return nullptr;
  // Already out of the parent (a mask, or at the top-most level): a second
  // lift would put the entry in two places and save over its matrix.
  if (IsLifted()) return nullptr;
  // An object cannot mask something inside itself. Checked before the
  // origin is recorded: a refused entry must not hold its parent.
  for (Render::ContextEntry* e = maskedEntry; e; e = e->GetParent())
    if (e == entry) return nullptr;
  // Allocated before the tree is touched, so running out of memory here leaves nothing to undo.
  if (!mpSavedMatrix) {
    mpSavedMatrix = HeapNew<SavedMatrix>(GetHeap());
    if (!mpSavedMatrix) return nullptr;
  }
  Render::ContextEntry* home = entry->GetParent();
  Render::NodeRef(entry).SetTopmostOrigin(home);
  // Keep the home entry alive across the removal below.
  if (home) home->AddRef();
  DisplayObjContainer* owner;
  const SPInt index = FindInParentList(this, &owner);
  if (index >= 0) owner->GetDisplayList().RemoveRenderEntry(owner, UPInt(index));
  // The movie records where the entry came from, the render parent as well as the display parent,
  // because the restore works from this record and not from mpParent.
  if (MovieImpl* movie = GetMovieImpl()) movie->AddIndirectTransform(this, home, mpParent);
  if (home) home->Release();
  SaveEntryMatrix(entry, mpSavedMatrix);
  SetFlags(kDOFlag_Lifted);
  entry->AddRef();
  return entry;
}

// Does nothing for an object that is not lifted, so a failed lift may be followed by it. The
// matrix goes back before the entry is inserted again.
void DisplayObjectBase::RestoreIndirectTransform() {
  if (!IsLifted()) return;
  Render::ContextEntry* entry = mpRenderEntry;
  if (entry && mpSavedMatrix) RestoreEntryMatrix(entry, *mpSavedMatrix);
  HeapDelete(mpSavedMatrix);
  mpSavedMatrix = nullptr;
  ClearFlags(kDOFlag_Lifted);
  if (MovieImpl* movie = GetMovieImpl()) {
    MovieImpl::IndirectTransform record = movie->RemoveIndirectTransform(this);
    if (record.pFormerParent) {
      DisplayObjContainer* owner = record.pFormerParent->AsContainer();
      // The position is looked up anew, since the list may have changed during the lift. An object
      // no longer listed there is not put back.
      const SPInt index = owner ? owner->GetDisplayList().FindDisplayObject(this) : -1;
      if (index >= 0) owner->GetDisplayList().InsertRenderEntry(owner, UPInt(index));
    }
    MovieImpl::ReleaseIndirectTransform(&record);
  }
  if (entry) Render::NodeRef(entry).SetTopmostOrigin(nullptr);
}

// The container takes over matrix, colour transform, visibility, blend
// mode and scale-9 grid; the old entry becomes its only child.
bool DisplayObjectBase::WrapRenderNode() {
  Render::ContextEntry* inner = GetRenderNode();
  if (!inner) return false;
  Render::Context* context = inner->GetContext();
  // Until CreateEntry succeeds the data belongs to this function, hence the release on failure;
  // afterwards releasing the outer entry is enough.
  Render::ContainerNodeData* data = new (context->GetHeap()) Render::ContainerNodeData;
  if (!data) return false;
  Render::ContextEntry* outer = context->CreateEntry(data);
  if (!outer) {
    data->Release();
    return false;
  }
  Render::NodeRef in(inner);
  Render::ContainerNodeRef out(outer);

  // Take the inner entry's place: among its parent's children, as a mask
  // node, and as a top-most origin holder.
  bool placed = true;
  if (Render::ContextEntry* parent = inner->GetParent()) {
    const SPInt index = FindChildIndex(parent, inner);
    Render::ContainerNodeRef p(parent);
    inner->AddRef();
    placed = index >= 0 && p.Remove(UPInt(index), 1);
    // If the wrapper cannot go in, the old entry returns to the same index, which keeps the
    // drawing order among its siblings.
    if (placed && !p.Insert(UPInt(index), outer)) {
      p.Insert(UPInt(index), inner);
      placed = false;
    }
    inner->Release();
  } else if (DisplayObject* masked = (HasFlags(kDOFlag_Lifted) && static_cast<DisplayObject*>(this)->IsUsedAsMask())
                                         ? static_cast<DisplayObject*>(this)->mpMaskLink
                                         : nullptr) {
    // A lifted mask has no parent entry; it hangs in the mask slot of the object it masks. The
    // slot is switched just when it really holds this entry.
    Render::ContextEntry* maskedEntry = masked->PeekRenderNode();
    if (maskedEntry && Render::NodeRef(maskedEntry).GetMaskNode() == inner)
      placed = Render::NodeRef(maskedEntry).SetMaskNode(outer);
  }
  // Nothing has been moved off the inner entry at this point, so the object simply goes on with
  // it.
  if (!placed) {
    outer->Release();
    return false;
  }
  if (Render::ContextEntry* origin = in.GetTopmostOrigin()) {
    out.SetTopmostOrigin(origin);
    in.SetTopmostOrigin(nullptr);
  }

  // State is moved, not copied: each value set on the outer entry is reset on the inner one, or it
  // would apply twice. A scale of 2 left on both would draw at 4.
  const Render::NodeData* d = inner->GetNative();
  if (d->Flags & Render::kNodeFlag_3D) {
    out.SetMatrix3D(d->M3D);
    if (const RefCounted* s = in.GetState(Render::kState_ProjectionMatrix)) {
      out.SetProjectionMatrix3D(static_cast<const Render::ProjectionMatrixState*>(s)->Matrix);
      in.ClearProjectionMatrix3D();
    }
    if (const RefCounted* s = in.GetState(Render::kState_ViewMatrix)) {
      out.SetViewMatrix3D(static_cast<const Render::ViewMatrixState*>(s)->Matrix);
      in.ClearViewMatrix3D();
    }
    in.ClearMatrix3D();
  } else {
    out.SetMatrix(d->M2D);
  }
  in.SetMatrix(Render::Matrix2D::Identity);
  out.SetCxform(inner->GetNative()->Cx);
  in.SetCxform(Render::Cxform::Identity);
  out.SetVisible(IsVisible());
  in.SetVisible(true);
  if (const RefCounted* s = in.GetState(Render::kState_BlendMode)) {
    out.SetBlendMode(static_cast<const Render::BlendModeState*>(s)->Mode);
    in.SetBlendMode(0);
  }
  // GetScale9Grid reads mpRenderEntry, which is still the inner entry here. After the switch below
  // it would ask the wrapper.
  const Render::RectF grid = GetScale9Grid();
  if (!grid.IsEmpty()) {
    out.SetScale9Grid(grid);
    in.SetScale9Grid(Render::RectF());
  }
  if (!out.Insert(out.GetChildCount(), inner)) {
    outer->Release();
    return false;
  }
  mpRenderEntry = outer;  // the new entry's count; the old one's passes to it
  // The wrapper's child list now holds the inner entry, so the object's former count on it can go.
  inner->Release();
  return true;
}

// DisplayObject - lifetime

DisplayObject::DisplayObject(ScriptRootBase* root, DisplayObjectBase* parent, UInt32 characterId)
    : DisplayObjectBase(root, parent, characterId) {}

// The parent may be going away too: the links are dropped without
// touching the display list.
DisplayObject::~DisplayObject() {
  delete mpScrollRect;
  mpScrollRect = nullptr;
  // The link has two meanings: on a masked object it points to its mask, and on an object flagged
  // UsedAsMask it points back to the object masked. The flag decides which side has to be undone.
  if (mpMaskLink) {
    if (IsUsedAsMask()) {
      DisplayObject* masked = mpMaskLink;
      mpMaskLink = nullptr;
      mFlags2 &= UInt16(~kDOFlag2_UsedAsMask);
      masked->mpMaskLink = nullptr;
      if (Render::ContextEntry* e = masked->PeekRenderNode()) Render::NodeRef(e).SetMaskNode(nullptr);
    } else {
      DropMask();
    }
  }
  if (mpNameHandle) {
    // Others may still hold the handle, so its link to the object is cut before the count is
    // dropped; Resolve then goes by the path.
    mpNameHandle->ClearObject();
    mpNameHandle->Release();
  }
}

bool DisplayObject::OnEvent(const CoreEvent& event) {
  DisplayObjectBinding* binding = GetBinding();
  return binding && binding->OnEvent(event);
}

void DisplayObject::OnAdded() {
  DisplayObjectBase::OnAdded();
  if (DisplayObjectBinding* binding = GetBinding()) binding->SetStrongHold(true);
}

void DisplayObject::OnUnload() {
  // The base sends the unload event first, while the handle still leads to this object. Only then
  // is the link cut.
  DisplayObjectBase::OnUnload();
  if (mpNameHandle) mpNameHandle->ClearObject();
  if (DisplayObjectBinding* binding = GetBinding()) binding->BindToParentProperty();
}

// DisplayObject - names

void DisplayObject::GenerateInstanceName(ScriptString* out) {
  MovieImpl* movie = GetMovieImpl();
  *out = movie ? movie->MakeInstanceName() : ScriptString();
}

DisplayObjectHandle* DisplayObject::CreateHandle() {
  if (mpNameHandle) return mpNameHandle;
  MovieImpl* movie = GetMovieImpl();
  Heap* heap = movie ? movie->GetHeap() : GetHeap();
  // After the unload event the handle gets neither object, parent nor name, so it resolves to
  // nothing and cannot lead back to the unloaded object.
  if (HasFlags(kDOFlag_UnloadSent)) {
    ScriptRootBase* root = FindScriptRoot();
    ScriptStringManager* strings = root ? root->GetStringManager() : nullptr;
    ScriptString empty(strings ? strings->GetEmptyNode() : nullptr);
    mpNameHandle = new (heap) DisplayObjectHandle(empty, nullptr, nullptr);
  } else {
    ScriptString name;
    GenerateInstanceName(&name);
    mpNameHandle = new (heap) DisplayObjectHandle(name, mpParent, this);
  }
  return mpNameHandle;
}

// Asking for a name creates the handle, and with it a generated instance name that later calls
// return again. The empty string is the answer when no handle could be made.
ScriptString DisplayObject::GetName() {
  if (DisplayObjectHandle* handle = CreateHandle()) return handle->GetName();
  ScriptRootBase* root = FindScriptRoot();
  ScriptStringManager* strings = root ? root->GetStringManager() : nullptr;
  return ScriptString(strings ? strings->GetEmptyNode() : nullptr);
}

ScriptString DisplayObject::GetPlacementName() {
  if (DisplayObjectHandle* handle = CreateHandle()) return handle->GetPlacementName();
  ScriptRootBase* root = FindScriptRoot();
  ScriptStringManager* strings = root ? root->GetStringManager() : nullptr;
  return ScriptString(strings ? strings->GetEmptyNode() : nullptr);
}

void DisplayObject::SetName(const ScriptString& name) {
  if (!name.IsEmpty()) mFlags2 &= UInt16(~kDOFlag2_NoName);
  // An existing handle is renamed and not replaced, so everyone holding it sees the new name and
  // path.
  if (mpNameHandle) mpNameHandle->SetName(name, mpParent);
  else mpNameHandle = new (GetHeap()) DisplayObjectHandle(name, mpParent, this);
}

void DisplayObject::SetPlacementName(const ScriptString& name) {
  // SetName changes the current name and the path but not an existing handle's placement name, so
  // that follows separately.
  SetName(name);
  if (DisplayObjectHandle* handle = CreateHandle()) handle->SetPlacementName(name);
}

// DisplayObject - mask

DisplayObject* DisplayObject::GetMask() const { return IsUsedAsMask() ? nullptr : mpMaskLink; }

void DisplayObject::EndClipLayer() {
  if (!mClipDepth) return;
  DisplayObjContainer* owner;
  const SPInt index = FindInParentList(this, &owner);
  if (index < 0) return;
  // The entry leaves the list while mClipDepth still marks a clip layer and returns once it is 0,
  // so that removal and insertion each see the matching role. An object that is not listed keeps
  // its clip depth.
  owner->GetDisplayList().RemoveRenderEntry(owner, UPInt(index));
  mClipDepth = 0;
  owner->GetDisplayList().InsertRenderEntry(owner, UPInt(index));
}

void DisplayObject::SetMask(DisplayObject* mask) {
  Render::ContextEntry* entry = (mask || !mpRenderEntry) ? GetRenderNode() : mpRenderEntry;
  if (!entry) return;
  // The steps below drop counts on both. When the present mask is set again, DropMask gives up the
  // count held on it, and without this hold it could be gone before it is linked anew.
  Ptr<Render::ContextEntry> holdEntry(entry);
  Ptr<DisplayObject> holdMask(mask);
  // A script mask ends the role of a timeline clip layer.
  EndClipLayer();
  if (mask) {
    // A scroll rectangle clips through the same mask slot of the entry, so the two cannot exist
    // together.
    if (mpScrollRect) SetScrollRect(nullptr);
    mask->EndClipLayer();
  }
  if (mpMaskLink) {
    // This object is itself a mask, so the object it masks has to let go, which also brings this
    // entry back under its parent.
    if (IsUsedAsMask()) mpMaskLink->SetMask(nullptr);
    else DropMask();
  }
  // A mask serves one object at a time: if a third object uses it, that one loses it first. This
  // also ends the earlier lift, without which LiftRenderEntry would refuse.
  if (mask && mask->IsUsedAsMask() && mask->mpMaskLink && mask->mpMaskLink != this)
    mask->mpMaskLink->SetMask(nullptr);

  // A mask that contains this object is refused, even before its entry
  // is in the tree.
  Render::ContextEntry* lifted = mask && !IsAncestorOf(mask, this) ? mask->LiftRenderEntry(entry) : nullptr;
  if (lifted && !Render::NodeRef(entry).SetMaskNode(lifted)) {
    // The mask is lifted but unused, so it returns to its place and the count from the lift is
    // given back.
    mask->RestoreIndirectTransform();
    lifted->Release();
    lifted = nullptr;
  }
  // A refused mask leaves the object unmasked; the former mask was already dropped above and does
  // not come back.
  if (!lifted) Render::NodeRef(entry).SetMaskNode(nullptr);
  mFlags2 &= UInt16(~kDOFlag2_UsedAsMask);
  if (!lifted) {
    mpMaskLink = nullptr;
    return;
  }
  // The masked object holds this count on its mask until DropMask returns it. The link from the
  // mask back to the masked object holds none.
  mask->AddRef();
  mpMaskLink = mask;
  // A mask's own mask is ended before the next two lines, because they give its link and flag the
  // opposite meaning.
  if (mask->mpMaskLink && !mask->IsUsedAsMask()) mask->SetMask(nullptr);
  mask->mFlags2 |= kDOFlag2_UsedAsMask;
  mask->mpMaskLink = this;
  // The mask slot keeps the entry by now, so the count returned by the lift is no longer needed.
  lifted->Release();
}

// Ends the masking by the current mask and puts the mask's entry back
// under its parent.
void DisplayObject::DropMask() {
  DisplayObject* m = mpMaskLink;
  if (m->mpMaskLink && !m->IsUsedAsMask()) m->SetMask(nullptr);
  // Both links and the flag are cleared first, so that the calls below find two unrelated objects.
  m->mFlags2 &= UInt16(~kDOFlag2_UsedAsMask);
  m->mpMaskLink = nullptr;
  mpMaskLink = nullptr;
  // The slot is emptied before the entry goes back under its parent, or it would be in the tree
  // twice.
  if (mpRenderEntry) Render::NodeRef(mpRenderEntry).SetMaskNode(nullptr);
  m->RestoreIndirectTransform();
  // Returns the count SetMask took. It comes last because it may be the one that keeps the mask
  // alive.
  m->ReleaseLocal();
}

// DisplayObject - scroll rectangle

Render::ContextEntry* DisplayObject::CreateClipShape(Render::Context* context, float width, float height) {
  // The shape is a rectangle from the origin: 100 by 50 gives the corners (0,0), (100,0), (100,50)
  // and (0,50). The caller owns the returned entry, and null means that some step failed.
  Heap* heap = context->GetHeap();
  Ptr<Render::ShapeDataWriter> path = Ptr<Render::ShapeDataWriter>::Adopt(new (heap) Render::ShapeDataWriter);
  if (!path) return nullptr;
  Render::FillStyle fill;
  fill.Color = 0xFFFFFFFFu;
  // The chain stops at the first step that fails, and a half-written path is thrown away.
  const bool written = path->AddFillStyle(fill) && path->StartPath(1, 0, 0) && path->MoveTo(0, 0) &&
                       path->LineTo(width, 0) && path->LineTo(width, height) && path->LineTo(0, height) &&
                       path->ClosePath() && path->EndShape();
  if (!written) return nullptr;
  Ptr<Render::ShapeMeshProvider> provider =
      Ptr<Render::ShapeMeshProvider>::Adopt(new (heap) Render::ShapeMeshProvider(path.Get(), nullptr));
  Render::ShapeNodeData* data = provider ? new (heap) Render::ShapeNodeData : nullptr;
  if (!data) return nullptr;
  data->pMeshProvider = provider;
  Render::ContextEntry* entry = context->CreateEntry(data);
  if (!entry) {
    // No entry has taken over the data yet, so it is released here by hand.
    data->Release();
    return nullptr;
  }
  if (!entry->AddToPropagateList()) {
    entry->Release();
    return nullptr;
  }
  return entry;
}

void DisplayObject::SetScrollRect(const double* rect) {
  // A rectangle with a NaN or infinite side has no clip shape: refused,
  // the present one stays.
  if (rect && !(std::isfinite(rect[0]) && std::isfinite(rect[1]) && std::isfinite(rect[2]) && std::isfinite(rect[3]))) return;
  if (mpMaskLink && !IsUsedAsMask()) SetMask(nullptr);
  // A lifted object has its matrix saved by the lift and its entry in use elsewhere, so the call
  // is ignored, even one that would remove the rectangle.
  if (IsLifted()) return;
  Render::ContextEntry* entry = GetRenderNode();
  if (!entry) return;
  Render::NodeRef ref(entry);
  if (mpScrollRect) {
    ref.SetMaskNode(nullptr);
    // The matrix from before the present rectangle comes back first. Otherwise the save further
    // down would record a matrix already changed by scrolling, and the shift would build up from
    // call to call.
    RestoreEntryMatrix(entry, mpScrollRect->Saved);
  }
  if (!rect) {
    delete mpScrollRect;
    mpScrollRect = nullptr;
    return;
  }
  if (ref.GetMaskNode()) ref.SetMaskNode(nullptr);
  if (!mpScrollRect) {
    mpScrollRect = new (GetHeap()) ScrollRectData;
    if (!mpScrollRect) return;
  }
  ScrollRectData* s = mpScrollRect;
  s->Left = rect[0];
  s->Top = rect[1];
  s->Right = rect[2];
  s->Bottom = rect[3];
  SaveEntryMatrix(entry, &s->Saved);
  if (s->pClipEntry) s->pClipEntry->Release();
  // The sides are left, top, right and bottom: 10, 20, 110, 70 give a clip shape of 100 by 50. The
  // shape starts at the origin, so left and top play no part in it.
  const double w = s->Right - s->Left, h = s->Bottom - s->Top;
  s->pClipEntry = CreateClipShape(entry->GetContext(), SaturateToFloat(w), SaturateToFloat(h));
  if (!s->pClipEntry) {
    // Without its clip shape the rectangle cannot show: drop it.
    delete mpScrollRect;
    mpScrollRect = nullptr;
    return;
  }
  // The matrix is set again through the object's own setter now that mpScrollRect holds the new
  // rectangle. A local copy is passed, so the argument does not depend on the Saved field during
  // the call.
  const SavedMatrix saved = s->Saved;
  if (saved.Is3D) SetMatrix3D(saved.Matrix);
  else SetMatrix(saved.Matrix.To2D());
  ref.SetMaskNode(s->pClipEntry);
}

// On false the output is left untouched. Otherwise it receives four values in the order
// SetScrollRect takes them.
bool DisplayObject::GetScrollRect(double* rectOut) const {
  if (!mpScrollRect) return false;
  rectOut[0] = mpScrollRect->Left;
  rectOut[1] = mpScrollRect->Top;
  rectOut[2] = mpScrollRect->Right;
  rectOut[3] = mpScrollRect->Bottom;
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
