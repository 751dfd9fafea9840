/*
 * Joins the movie's display objects to their AS3 script side and runs the parts of a frame that
 * scripts can see. Sprites, shapes, the stage, buttons and loaders carry a binding that stands for
 * the object towards the virtual machine. StageObject::CreateRootClip starts a movie: it makes the
 * frame marker and the root clip, builds the script objects and then runs the script root's queued
 * levels in order. After that, the marker's AdvanceFrame runs the frame-constructed phase for a
 * new frame, and timeline jumps ask for extra phases through RunJumpPhase. Shapes swap to a
 * drawing's render node on first use, and buttons build their state children once and then show
 * one state at a time.
 */
#include "as3/root/bindings/ScriptDisplayObjects.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/MessageFormat.h"
#include "kernel/MessageLog.h"
#include "movie/display/DrawingContext.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ImageResource.h"
#include "render/NodeRef.h"
#include "render/tess/Scale9Grid.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/TimelineCommands.h"

#include <new>

namespace Ambrel {
namespace AS3 {

namespace {

// The kind is tested before the movie is asked for its AS3 root, so a null base and a root of
// another kind both give null.
ScriptRoot* AS3RootOf(Vyx::ScriptRootBase* base) {
  return base && base->GetKind() == Vyx::ScriptRootBase::kKind_AS3 ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
}

// Bindings must stay within reach of the binding index.
static_assert(sizeof(SpriteObject) / sizeof(void*) <= Vyx::DisplayObjectBase::kMaxBindingIndex,
              "sprite binding beyond the binding index");
// Size is counted in pointer-sized words: an object of 400 bytes with 8-byte pointers counts as
// 50. Bounding the whole object bounds the binding's place in it, wherever the member sits.
static_assert(sizeof(StageObject) / sizeof(void*) <= Vyx::DisplayObjectBase::kMaxBindingIndex,
              "stage binding beyond the binding index");
static_assert(sizeof(ShapeObject) / sizeof(void*) <= Vyx::DisplayObjectBase::kMaxBindingIndex,
              "shape binding beyond the binding index");
static_assert(sizeof(LoaderObject) / sizeof(void*) <= Vyx::DisplayObjectBase::kMaxBindingIndex,
              "loader binding beyond the binding index");

// The frame-constructed step of one object's binding.
void MarkFrameConstructed(ScriptRoot* root, Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = GetScriptBinding(object);
  if (binding) binding->SetBindingFlags(DisplayObjectBinding::kBinding_FirstEnterFrameSeen);
  SpriteBinding* sprite = binding ? binding->AsSprite() : nullptr;
  // The executed mark is used up here, so a second walk in the same frame queues the script again
  // only if the sprite has executed another frame in between. It is cleared even when the test
  // below queues nothing.
  if (sprite && sprite->HasFrameExecuted()) {
    sprite->ClearFrameExecuted();
    if (static_cast<SpriteObject*>(object)->IsTimelineClip() && sprite->HasScriptObject())
      root->QueueFrameScript(sprite, sprite->GetSprite()->GetCurrentFrame());
  }
}

// Depth first from object, each container before its children in list
// order: the frame-constructed walk of every binding. The nesting is a
// stack of (container, next index) records, each container held while
// its children are walked; out of memory a container's children are left
// out.
void WalkFrameConstructed(ScriptRoot* root, Vyx::DisplayObjectBase* object) {
  struct Frame {
    Ptr<Vyx::DisplayObjectBase> Held;
    UPInt Next;
  };
  // The starting object gets its step before the container test, so an object without children is
  // still marked.
  MarkFrameConstructed(root, object);
  if (!object->AsContainer()) return;
  Array<Frame> stack;
  // The record takes a counted reference, which keeps a container alive even if it leaves the
  // display list while its children are being walked.
  if (!stack.PushBack(Frame{Ptr<Vyx::DisplayObjectBase>(object), 0})) return;
  while (!stack.IsEmpty()) {
    // This reference points into the stack's storage, which the push at the end of the loop may
    // move. Nothing may use f after that push.
    Frame& f = stack.Back();
    Vyx::DisplayList& list = f.Held->AsContainer()->GetDisplayList();
    // The count is read again on every turn, so a list that shrinks during the walk ends it early
    // instead of being read past its end.
    if (f.Next >= list.GetCount()) {
      stack.PopBack();
      continue;
    }
    // The index moves on before the child is entered, so the walk resumes at the next sibling. For
    // A holding B and C, with D inside B, the order is A, B, D, C.
    Vyx::DisplayObjectBase* child = list.GetObject(f.Next++);
    if (!child) continue;
    MarkFrameConstructed(root, child);
    if (child->AsContainer()) stack.PushBack(Frame{Ptr<Vyx::DisplayObjectBase>(child), 0});
  }
}

}  // namespace

// SpriteObject

SpriteObject::SpriteObject(Vyx::FrameSequenceDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                           Vyx::DisplayObjectBase* parent, UInt32 characterId, bool loadedRoot, bool timelineClip)
    : Vyx::Sprite(def, resourceDef, root, parent, characterId, loadedRoot), mIsTimelineClip(timelineClip ? 1 : 0) {
  // The binding's class depends on timelineClip, so it is built in place in mBindingStorage
  // instead of being an ordinary member.
  if (timelineClip)
    new (mBindingStorage) MovieClipBinding(this);
  else
    new (mBindingStorage) SpriteBinding(this);
}

// Children unload while this binding still answers them.
SpriteObject::~SpriteObject() {
  mDisplayList.Clear(this);
  // An object built by placement new is not destroyed by the compiler, so its destructor is called
  // by hand, and only after the children are gone.
  GetSpriteBinding()->~SpriteBinding();
}

Vyx::AbcBlockRunner* SpriteObject::GetAbcBlockRunner() { return AS3RootOf(GetScriptRoot()); }


// ShapeObject

ShapeObject::ShapeObject(Vyx::CharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                         Vyx::DisplayObjectBase* parent, UInt32 characterId)
    : ShapeObject(def, resourceDef, root, parent, characterId,
                  def && def->GetResourceTypeCode() == Vyx::kResourceType_ShapeDef &&
                          static_cast<Vyx::ShapeDef*>(def)->IsMorph()
                      ? "flash.display.MorphShape"
                      : "flash.display.Shape") {}

// The name is handed on as a pointer, and BitmapObject::FromDisplayObject later compares that
// pointer by address. Pass text that outlives the object, not a temporary copy.
ShapeObject::ShapeObject(Vyx::CharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                         Vyx::DisplayObjectBase* parent, UInt32 characterId, const char* className)
    : Vyx::TimelineShape(def, resourceDef, root, parent, characterId), mBinding(this, className) {}

ShapeObject::~ShapeObject() {
  // Gives back the reference that GetDrawingContext took when it stored the drawing.
  if (mpDrawing) mpDrawing->Release();
  mpDrawing = nullptr;
}

float ShapeObject::GetRatio() const {
  const Render::NodeData* data = mpRenderEntry ? mpRenderEntry->GetNative() : nullptr;
  // The ratio lives only in a shape node. Once GetDrawingContext has put a container in its place,
  // this reads 0.
  if (!data || data->GetType() != Render::kNodeType_Shape) return 0.0f;
  return static_cast<const Render::ShapeNodeData*>(data)->MorphRatio;
}

void ShapeObject::SetRatio(float ratio) {
  Render::ContextEntry* entry = GetRenderNode();
  // The type test guards the ShapeNodeRef: on a node of another type the ratio is dropped without
  // notice.
  if (entry && entry->GetNative()->GetType() == Render::kNodeType_Shape)
    Render::ShapeNodeRef(entry).SetMorphRatio(ratio);
}

void ShapeObject::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  // Once a drawing exists it replaces the definition's shape here, in GetRectBounds and in both
  // hit tests. These four must agree on which one is in use.
  if (!mpDrawing) {
    Vyx::TimelineShape::GetBounds(out, m);
    return;
  }
  // Only the local rectangle goes through m, so under a rotation the result covers the turned
  // rectangle, not the turned outline.
  Render::RectF r;
  mpDrawing->GetBounds(&r);
  *out = m.TransformRectBounds(r);
}

void ShapeObject::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  if (!mpDrawing) {
    Vyx::TimelineShape::GetRectBounds(out, m);
    return;
  }
  // Differs from GetBounds only in starting from the drawing's edge bounds.
  Render::RectF r;
  mpDrawing->GetEdgeBounds(&r);
  *out = m.TransformRectBounds(r);
}

bool ShapeObject::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  if (!mpDrawing) return Vyx::TimelineShape::PointTestLocal(p, flags);
  if ((flags & Vyx::kHitTest_VisibleOnly) && !IsVisible()) return false;
  const bool shape = (flags & Vyx::kHitTest_Shape) != 0;
  // Adopt takes over the reference the call returns without adding one, so the grid is released on
  // leaving.
  const Ptr<Render::Scale9GridInfo> grid = Ptr<Render::Scale9GridInfo>::Adopt(CreateHitTestScale9Grid());
  // Without the shape flag the drawing is asked for a coarser test, which is given no stroke
  // toolkit.
  return mpDrawing->HitTestPoint(p, shape, shape ? GetStrokeToolkit() : nullptr, grid.Get());
}

UInt32 ShapeObject::GetTopMostEntity(const Render::PointF& p, Vyx::TopMostQuery* query) {
  if (!mpDrawing) return Vyx::TimelineShape::GetTopMostEntity(p, query);
  // Cleared before the tests, so every miss leaves a null result for the caller.
  query->pResult = nullptr;
  // Hidden shapes, and those that serve as clip layers or masks, cannot be hit themselves.
  if (!IsVisible() || GetClipDepth() != 0 || IsUsedAsMask()) return Vyx::kTopMost_None;
  const Ptr<Render::Scale9GridInfo> grid = Ptr<Render::Scale9GridInfo>::Adopt(CreateHitTestScale9Grid());
  if (!mpDrawing->HitTestPoint(TransformPointToLocal(p, true), true, GetStrokeToolkit(), grid.Get()))
    return Vyx::kTopMost_None;
  // The hit is credited to the parent, not to the shape.
  query->pResult = mpParent;
  return Vyx::kTopMost_Found;
}

// The shape node of the definition gives way to a container holding the
// drawing's node.
Vyx::DrawingContext* ShapeObject::GetDrawingContext() {
  // The drawing is made once and kept; later calls return the same one. A failed attempt stores
  // nothing, so the next call tries again.
  if (mpDrawing) return mpDrawing;
  Vyx::MovieImpl* movie = GetMovieImpl();
  if (!movie) return nullptr;
  // The mask is taken off while the render node is replaced and put back afterwards, whether or
  // not the swap worked. This pointer keeps it alive in between.
  Ptr<Vyx::DisplayObject> mask(GetMask());
  if (mask) SetMask(nullptr);
  Ptr<Vyx::DrawingContext> drawing = Ptr<Vyx::DrawingContext>::Adopt(movie->CreateDrawingContext());
  Render::ContextEntry* node = drawing ? drawing->GetRenderContainer() : nullptr;
  if (node && WrapRenderNode()) {
    Render::ContainerNodeRef wrapper(mpRenderEntry);
    // Empties the wrapper of the definition's shape node, so the drawing's node becomes its only
    // child.
    wrapper.Remove(0, wrapper.GetChildCount());
    // The drawing is stored only once its node is in the tree. The extra reference is needed
    // because the local pointer drops its own on return.
    if (wrapper.Insert(0, node)) {
      mpDrawing = drawing.Get();
      mpDrawing->AddRef();
    }
  }
  if (mask) SetMask(mask.Get());
  // Still null if any step failed, so callers have to test the result.
  return mpDrawing;
}

// BitmapObject

const char kBitmapClassName[] = "flash.display.Bitmap";

BitmapObject::BitmapObject(Vyx::CharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                           Vyx::DisplayObjectBase* parent, UInt32 characterId)
    : ShapeObject(def, resourceDef, root, parent, characterId, kBitmapClassName) {}

BitmapObject::~BitmapObject() {
  if (mpImage) mpImage->Release();
  mpImage = nullptr;
}

void BitmapObject::SetImageResource(Vyx::ImageResource* resource) {
  // The new resource is referenced before the old one is released, so setting the same resource
  // again cannot free it in between.
  if (resource) resource->AddRef();
  if (mpImage) mpImage->Release();
  mpImage = resource;
}

void BitmapObject::RecreateRenderNode(bool smoothing, UInt8 snapping) {
  // Fetched before GetRenderNode is used below, because the first call replaces this object's
  // render node and the edge mode must land on the new one.
  Vyx::DrawingContext* drawing = GetDrawingContext();
  if (!drawing) return;
  drawing->NewShape();
  drawing->SetPixelSnapping(snapping);
  // An unsmoothed bitmap keeps hard edges, as its texels are.
  if (Render::ContextEntry* entry = GetRenderNode())
    Render::NodeRef(entry).SetEdgeAAMode(smoothing ? Render::kEdgeAA_Inherit : Render::kEdgeAA_Off);
  // Without an image the shape begun above stays empty and is still flushed, which wipes what was
  // drawn before.
  Render::ImageBase* image = mpImage ? mpImage->GetImage() : nullptr;
  if (image) {
    // Drawing coordinates are twentieths of a pixel: an image of 100 by 50 pixels is drawn as a
    // rectangle of 2000 by 1000.
    const Render::SizeU size = image->GetSize();
    const float w = float(size.Width) * 20.0f, h = float(size.Height) * 20.0f;
    // Bitmap fill types: 0x41 clipped and smoothed, 0x43 clipped.
    drawing->BeginBitmapFill(smoothing ? 0x41 : 0x43, image, Render::Matrix2D::Identity);
    drawing->MoveTo(0, 0);
    drawing->LineTo(w, 0);
    drawing->LineTo(w, h);
    drawing->LineTo(0, h);
    drawing->LineTo(0, 0);
    drawing->EndFill();
  }
  drawing->FlushShape();
}

BitmapObject* BitmapObject::FromDisplayObject(Vyx::DisplayObjectBase* object) {
  if (!object) return nullptr;
  // The binding is looked at before the cast, so a plain shape or an object without a binding
  // gives null.
  DisplayObjectBinding* binding = GetScriptBinding(object);
  // Only a BitmapObject's binding answers this very text.
  return binding && binding->GetDefaultClassName() == kBitmapClassName ? static_cast<BitmapObject*>(object) : nullptr;
}

// StageFrameMarker

StageFrameMarker::StageFrameMarker(Vyx::MovieDef* def, Vyx::ScriptRootBase* root, StageObject* stage)
    : Vyx::InteractiveObject(def, root, nullptr, 0), mpStage(stage) {}

void StageFrameMarker::AdvanceFrame(bool newFrame, float position) {
  (void)position;
  // Calls that do not start a new frame run no phase and leave the jump count alone.
  if (!newFrame) return;
  // Reset before the phase, so each new frame starts with its full allowance of jump phases.
  mJumpPhases = 0;
  RunFrameConstructedPhase();
}

void StageFrameMarker::RunFrameConstructedPhase(bool broadcasts) {
  ScriptRoot* root = AS3RootOf(GetScriptRoot());
  if (!root || !mpStage) return;
  Ptr<Vyx::DisplayObjectBase> hold(this);  // listeners may drop the stage
  // While the depth is above zero RunJumpPhase refuses, so a jump made by a listener during this
  // phase cannot start another phase inside it. Both changes of the depth must stay paired.
  ++mPhaseDepth;
  if (broadcasts) root->DispatchBroadcastNow(kCoreEvent_FrameConstructed);
  // The walk falls between the two broadcasts: frame-constructed listeners run before the frame
  // scripts are queued, and exit-frame listeners after. Without broadcasts only the walk happens.
  WalkFrameConstructed(root, mpStage);
  if (broadcasts) root->DispatchBroadcastNow(kCoreEvent_ExitFrame);
  --mPhaseDepth;
}

bool StageFrameMarker::RunJumpPhase(bool broadcasts) {
  if (mPhaseDepth) return false;
  if (mJumpPhases >= kMaxJumpPhases) {
    // The count goes one past the limit on the first refusal, so the message is logged once a
    // frame. With a limit of 3, the fourth call logs and leaves 4, and the fifth is refused
    // silently.
    if (mJumpPhases++ == kMaxJumpPhases) {
      Vyx::MovieImpl* movie = GetMovieImpl();
      LogMessageTo(movie && movie->GetLog() ? movie->GetLog() : MessageLog::GetGlobalLog(), kMsg_Error,
                   "MovieClip: more than %u timeline jumps in one frame; later jumps run no frame scripts until "
                   "the next frame",
                   unsigned(kMaxJumpPhases));
    }
    return false;
  }
  // Counted before the phase runs; the true result tells the caller that the phase has taken
  // place.
  ++mJumpPhases;
  RunFrameConstructedPhase(broadcasts);
  return true;
}

// StageObject

StageObject::StageObject(Vyx::MovieDef* def, Vyx::ScriptRootBase* root)
    : Vyx::DisplayObjContainer(def, root, nullptr, 0), mBinding(this), mpMovieDef(def) {
  // The stage keeps its own reference to the definition, and the destructor gives it back.
  if (mpMovieDef) mpMovieDef->AddRef();
  // The stage is built with no parent, so it is marked as added here instead of by being placed in
  // a container.
  SetFlags(Vyx::kDOFlag_Added);
  mBinding.SetPlacedByTimeline(true);
}

StageObject::~StageObject() {
  // The children go first, while mBinding is still whole: members are destroyed only after this
  // body has ended.
  mDisplayList.Clear(this);
  if (mpRootClip) mpRootClip->ReleaseLocal();
  if (mpFrameMarker) mpFrameMarker->ReleaseLocal();
  if (mpMovieDef) mpMovieDef->Release();
}

void StageObject::OnUnload() {
  // The marker leaves the advance lists before anything is taken apart, so no frame can start on a
  // half-unloaded stage. The marker object itself is kept until the destructor.
  if (mpFrameMarker) mpFrameMarker->RemoveFromAdvanceLists();
  mDisplayList.Clear(this);
  if (mpRootClip) {
    mpRootClip->OnUnload();
    mpRootClip->ReleaseLocal();
    // Set to null so that the destructor does not release the root clip a second time.
    mpRootClip = nullptr;
  }
  Vyx::DisplayObjContainer::OnUnload();
}

bool StageObject::InitFirstAdvance() {
  // The new marker is made before the old one is dropped, so running out of memory leaves the old
  // marker at work.
  StageFrameMarker* marker = new (GetHeap()) StageFrameMarker(mpMovieDef, GetScriptRoot(), this);
  if (!marker) return false;
  if (mpFrameMarker) {
    // The old marker must leave the lists before its reference goes, or the lists could go on
    // advancing it beside the new one.
    mpFrameMarker->RemoveFromAdvanceLists();
    mpFrameMarker->ReleaseLocal();
  }
  mpFrameMarker = marker;
  marker->AddToAdvanceList();
  marker->AddToActiveAdvanceList();
  return true;
}

bool StageObject::RunJumpPhase(bool broadcasts) {
  // With no marker yet, the answer is false, the same as for a refused phase.
  return mpFrameMarker && mpFrameMarker->RunJumpPhase(broadcasts);
}

namespace {

// An array and not a pointer, because the calls below take its length from sizeof: 25 bytes with
// the closing zero, less one, gives the 24 characters of the name.
constexpr char kLoaderInfoClassName[] = "flash.display.LoaderInfo";

// The LoaderInfo class of the default domain, or null (nothing pending).
ClassObject* FindLoaderInfoClass(VirtualMachine* vm) {
  Multiname name;
  Multiname::FromQualifiedName(&name, vm, kLoaderInfoClassName, sizeof(kLoaderInfoClassName) - 1);
  // The traits are looked for first, so a movie without the class gets a plain null before
  // GetClassByName is asked for it.
  if (!vm->FindClassTraits(name, vm->GetDefaultDomain())) return nullptr;
  ClassObject* found = vm->GetClassByName(kLoaderInfoClassName, sizeof(kLoaderInfoClassName) - 1,
                                          vm->GetDefaultDomain());
  // Fetching the class may raise an error. It is reported and cleared here so that starting the
  // root clip can go on.
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
  return found;
}

// A new LoaderInfo as the loader info of a display object's script side.
void GiveLoaderInfo(const LibraryServices* library, VirtualMachine* vm, ClassObject* loaderInfoClass,
                    ScriptObject* target) {
  if (!target) return;
  CountedValue targetValue;
  targetValue.AssignObject(target);
  // The target is null here if it is not a display instance; it then gets no loader info.
  ScriptObject* object = library->AsDisplayInstance(targetValue);
  if (!object) return;
  GcRef<ScriptObject> info;
  // A constructor that fails leaves the target without loader info, and its error is reported
  // below instead of reaching the caller.
  if (vm->ConstructInstance(&info, loaderInfoClass, 0, nullptr) && info) library->SetLoaderInfo(object, info.Get());
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

// A root class that exists but makes no display object: the trace log
// says so, as players do, and the root clip goes on without a script
// side.
void ReportRootClassNotASprite(VirtualMachine* vm, SpriteBinding* binding) {
  String name;
  binding->GetClassName(&name);
  CountedValue classValue;
  const bool found = vm->GetClassValueByName(name.ToCStr(), name.GetSize(), binding->GetClassDomain(), &classValue);
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
  // A name that cannot be found leaves both pointers null, and the function then ends without
  // logging.
  ClassObject* classObject = found ? static_cast<ClassObject*>(GetScriptObject(classValue)) : nullptr;
  InstanceTraits* traits = classObject ? classObject->GetInstanceTraits() : nullptr;
  HostLog* log = vm->GetHostLog();
  // Display classes (type codes 17 to 28) that failed for another reason
  // have said so already.
  if (!traits || !log || (traits->GetTypeCode() >= 17 && traits->GetTypeCode() <= 28)) return;
  // The line is built in two steps, the prefix with the error number and then the error's own
  // text, which takes the class name as its argument.
  String line;
  MessageFormat::SPrintf(MessageFormat::Sink(line), "TypeError: Error #%d: ", int(kError_RootNotSprite));
  MessageFormat::SPrintf(MessageFormat::Sink(line), GetScriptErrorText(kError_RootNotSprite), name.ToCStr());
  line.Append("\n");
  log->Output(0, line.ToCStr());
}

}  // namespace

namespace {

// An event of the library class, constructed with (type, bubbles,
// cancelable, extra...), dispatched at the stage's script object; a plain
// Event of the type when the class is missing. false when a listener
// prevented the default.
bool DispatchStageEvent(StageBinding* binding, MovieVirtualMachine::LibraryClass libraryClass, const char* type,
                        bool bubbles, bool cancelable, const ScriptString* extra, UInt32 extraCount) {
  ScriptObject* stage = binding->GetScriptObject();
  MovieVirtualMachine* vm = static_cast<MovieVirtualMachine*>(binding->GetVM());
  const LibraryServices* library = vm ? binding->GetLibrary() : nullptr;
  // True means that nobody prevented the default. A stage that cannot receive the event therefore
  // lets the caller carry on, and no event is sent while an exception is pending.
  if (!stage || !library || !library->IsEventDispatcher(stage) || vm->IsExceptionPending()) return true;
  // Keeps the stage's script object alive while its listeners run.
  const GcRef<ScriptObject> hold(stage);
  const ScriptString typeName = vm->Intern(type);
  GcRef<ScriptObject> made;
  ScriptObject* event = nullptr;
  if (ClassObject* eventClass = vm->GetLibraryClass(libraryClass)) {
    CountedValue args[5];
    // At most two extra strings fit beside the three fixed arguments in args. Two extras give a
    // count of 5, and so would three, with the third left out.
    const UInt32 count = 3 + (extraCount < 2 ? extraCount : 2);
    args[0].AssignString(typeName);
    args[1].SetBool(bubbles);
    args[2].SetBool(cancelable);
    for (UInt32 i = 3; i < count; ++i) args[i].AssignString(extra[i - 3]);
    // If construction fails, event stays null and the function answers true, just as if no
    // listener had objected.
    if (vm->ConstructInstance(&made, eventClass, count, args) && !vm->IsExceptionPending()) {
      CountedValue madeValue;
      madeValue.AssignObject(made.Get());
      event = library->AsEvent(madeValue);
    }
  } else {
    // The created event comes with a reference, which the holder takes over and releases after the
    // dispatch.
    made = GcRef<ScriptObject>::Adopt(library->CreateEvent(vm, nullptr, typeName, bubbles, cancelable));
    event = made.Get();
  }
  const bool notPrevented = !event || library->DispatchEvent(stage, event);
  // An error raised by a listener is reported here and does not change the answer.
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
  return notPrevented;
}

}  // namespace

void StageObject::DispatchOrientationChange(const char* name) {
  VirtualMachine* vm = mBinding.GetVM();
  if (!vm) return;
  // The pair is the old orientation followed by the new one. With nothing stored yet, a change to
  // "rotatedLeft" sends "default" and "rotatedLeft"; the next change then starts from
  // "rotatedLeft".
  const ScriptString change[2] = {mOrientation.GetNode() ? mOrientation : vm->Intern("default"), vm->Intern(name)};
  // Listeners run inside both dispatches and may drop the stage, so it is held until the end.
  const Ptr<Vyx::DisplayObjectBase> hold(this);
  // This first event can be cancelled: if a listener prevents it, the stored orientation stays and
  // the second event is not sent.
  if (!DispatchStageEvent(&mBinding, MovieVirtualMachine::kLib_StageOrientationEvent, "orientationChanging", true,
                          true, change, 2))
    return;
  // Stored before the second event, so a change started by one of its listeners already counts
  // from the new orientation.
  mOrientation = change[1];
  DispatchStageEvent(&mBinding, MovieVirtualMachine::kLib_StageOrientationEvent, "orientationChange", true, false,
                     change, 2);
}

void StageObject::DispatchAppLifecycle(const char* name) {
  VirtualMachine* vm = mBinding.GetVM();
  if (!vm) return;
  const Ptr<Vyx::DisplayObjectBase> hold(this);
  // The same text serves twice: as the event's type and as its one extra argument.
  const ScriptString status = vm->Intern(name);
  DispatchStageEvent(&mBinding, MovieVirtualMachine::kLib_AppLifecycleEvent, name, true, false, &status, 1);
}

// ButtonObject

ButtonObject::ButtonObject(Vyx::ButtonDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                           Vyx::DisplayObjectBase* parent, UInt32 characterId)
    : Vyx::Button(def, resourceDef, root, parent, characterId), mBinding(this) {}

ButtonObject* ButtonObject::FromDisplayObject(Vyx::DisplayObjectBase* object) {
  // A script root makes its buttons only as ButtonObjects.
  if (!object || object->GetObjectType() != Vyx::kCharacterType_Button) return nullptr;
  // The cast needs both checks, the object type above and a binding that answers as a button
  // binding.
  DisplayObjectBinding* binding = GetScriptBinding(object);
  return binding && binding->GetButtonBinding() ? static_cast<ButtonObject*>(object) : nullptr;
}

ButtonObject::Binding::Binding(ButtonObject* button) : InteractiveObjectBinding(button) {
  // Buttons are in the tab order unless a script says otherwise.
  button->SetIFlags(kTabEnabledTrue);
}

bool ButtonObject::Binding::DispatchButtonEvent(const Vyx::CoreEvent& event) {
  // A press reaches scripts as a click, dispatched at once and always reported as handled. Other
  // events take the usual path and return its answer.
  if (event.Id != kCoreEvent_Press) return OnEvent(event);
  Vyx::CoreEvent click = event;
  click.Id = kCoreEvent_Click;
  DispatchEventAtOnce(click);
  return true;
}

void ButtonObject::Binding::ShowMouseState(UInt32 mouseState) {
  ShowState(Vyx::Button::GetStateChildIndex(mouseState));
}

void ButtonObject::Binding::ShowState(UInt32 state) {
  Vyx::Button* button = GetButton();
  // The hit-test state is for testing only and is never drawn, so it is refused together with
  // indexes beyond it.
  if (state >= Vyx::Button::kState_HitTest || button->IsUnloaded()) return;
  Render::ContextEntry* own = button->GetRenderNode();
  if (!own) return;
  Render::ContainerNodeRef ref(own);
  // The button's node holds one state's container at a time. Emptying it first also frees a
  // container that is already shown, so that it passes the parent test below.
  ref.Remove(0, ref.GetChildCount());
  Render::ContextEntry* shown = button->GetStateRecord(state).pRenderContainer;
  if (shown && !shown->GetParent()) ref.Insert(0, shown);
}

void ButtonObject::Binding::RebuildStateRender(UInt32 state) {
  Vyx::Button* button = GetButton();
  Render::ContextEntry* container = button->GetStateRecord(state).pRenderContainer;
  // A state gets its container on first need; after that the same container is emptied and
  // refilled.
  if (!container) container = button->CreateStateTreeNode(state);
  if (!container) return;
  Render::ContainerNodeRef ref(container);
  ref.Remove(0, ref.GetChildCount());
  const ArrayLH<Vyx::ButtonStateChild>& children = button->GetStateRecord(state).Children;
  for (UPInt i = 0; i < children.GetSize(); ++i) {
    Render::ContextEntry* entry = children[i].pObject ? children[i].pObject->GetRenderNode() : nullptr;
    // Entries are added at the end, which keeps them in the order of Children. A node that still
    // has a parent elsewhere is left where it is.
    if (entry && !entry->GetParent()) ref.Insert(ref.GetChildCount(), entry);
  }
}

namespace {

// Whether definition is that of button or of a button above it: a state
// placing it would make states inside states without end.
bool NestsInItself(const Vyx::DisplayObjectBase* button, const Vyx::CharacterDef* definition) {
  // The search starts at the button itself and compares definitions, not instances. If A places B
  // and B's records place A, the check made for B climbs to A, finds the same definition and stops
  // the cycle there.
  for (const Vyx::DisplayObjectBase* o = button; o; o = o->GetParent())
    if (o->GetObjectType() == Vyx::Button::kObjectType &&
        static_cast<const Vyx::Button*>(o)->GetButtonDef() == definition)
      return true;
  return false;
}

}  // namespace

void ButtonObject::Binding::RefreshStateObjects() {
  Vyx::Button* button = GetButton();
  Vyx::ButtonDef* def = button->GetButtonDef();
  Vyx::MovieDef* resourceDef = button->GetResourceMovieDef();
  ScriptRoot* root = GetMovieRoot();
  // Leaving here does not set mStatesMade, so a later call can still build the states once the
  // script object is no longer pending.
  if (!def || !resourceDef || !root || IsScriptPending()) return;
  // Made once: a later add keeps the states, script-set ones included.
  if (mStatesMade) {
    ShowMouseState(button->GetMouseState());
    return;
  }
  // Set before any child is made, so a call that arrives during the building takes the short path
  // above and does not start a second build.
  mStatesMade = true;
  Vyx::CharacterLookup holderCharacter;
  if (!resourceDef->LookupCharacter(Vyx::kCharacterId_EmptySprite, &holderCharacter) ||
      !holderCharacter.pDefinition)
    return;
  // Children are added below, and this keeps the button alive until the states are complete.
  const Ptr<Vyx::DisplayObjectBase> hold(button);
  const ArrayLH<Vyx::ButtonRecord>& records = def->GetRecords();
  for (UInt32 s = 0; s < Vyx::Button::kStateCount; ++s) {
    button->ClearState(s);
    // One holder sprite per state places the state's records as its
    // children, which get their script objects as timeline children do.
    Vyx::Sprite* holder = nullptr;
    for (UPInt i = 0; i < records.GetSize(); ++i) {
      const Vyx::ButtonRecord& record = records[i];
      // One record can belong to several states. If its bits come to binary 0011, it is placed
      // once under the holder of state 0 and again under that of state 1.
      if (!(Vyx::Button::GetStatesOfRecordBits(record.StateFlags) & (1u << s))) continue;
      // The holder is made even for a record whose character is undefined.
      if (!holder) {
        Vyx::DisplayObjectBase* made =
            root->CreateDisplayObject(root->GetMovie(), holderCharacter, button, Vyx::kCharacterId_EmptySprite, 0);
        if (!made) break;
        // Only a sprite can be a holder. If this fails, the object is released below and the
        // remaining records of this state are given up.
        const bool added = made->IsSprite() && button->AddStateChild(s, made, &record);
        if (added) {
          if (DisplayObjectBinding* binding = GetScriptBinding(made)) binding->SetClassDomain(GetClassDomain());
          made->OnAdded();
          holder = static_cast<Vyx::Sprite*>(made);
          // No display list links the holder, so it joins the advance list
          // itself and its children play.
          holder->AddToAdvanceList();
          holder->UpdateAdvanceStatus();
        }
        // Drops the reference from creation on both paths. A holder that was added lives on
        // through the state that now contains it.
        made->ReleaseLocal();
        if (!holder) break;
      }
      Vyx::CharacterLookup found;
      // An undefined character skips only its own record; the rest of the state is still built.
      if (!resourceDef->LookupCharacter(record.CharacterId, &found) || !found.pDefinition) continue;
      if (NestsInItself(button, found.pDefinition)) {
        Vyx::MovieImpl* movie = root->GetMovie();
        LogMessageTo(movie && movie->GetLog() ? movie->GetLog() : MessageLog::GetGlobalLog(), kMsg_Error,
                     "Button %u: a state record places the button %u, which holds it; the record is skipped",
                     unsigned(button->GetCharacterId()), unsigned(record.CharacterId));
        continue;
      }
      Vyx::PlaceRecord place;
      place.ColorTransform = record.ColorTransform;
      place.Matrix = record.Matrix;
      place.Depth = record.Depth;
      place.CharacterId = record.CharacterId;
      place.BlendMode = UInt8(record.BlendMode);
      // The flags name the fields filled in above. A field added to this record needs its flag
      // here as well.
      place.Flags = Vyx::PlaceRecord::kFlag_Move | Vyx::PlaceRecord::kFlag_Character |
                    Vyx::PlaceRecord::kFlag_Matrix | Vyx::PlaceRecord::kFlag_Cxform |
                    Vyx::PlaceRecord::kFlag_BlendMode;
      Vyx::DisplayObjectBase* child = holder->AddDisplayObject(place, ScriptString(), nullptr, 0, -1,
                                                               Vyx::TimelineTarget::kPlace_Timeline, &found, 0);
      if (child && record.pFilters) child->SetFilters(record.pFilters.Get());
      // Notes that at least one state contains a sprite, in whichever state it was placed.
      if (child && child->IsSprite()) mClipStates = true;
    }
    // Done after all the records of the state, because it gathers the render nodes of the children
    // that exist at that moment.
    RebuildStateRender(s);
  }
  ShowMouseState(button->GetMouseState());
}

void ButtonObject::Binding::SetStateObject(UInt32 state, Vyx::DisplayObjectBase* object) {
  Vyx::Button* button = GetButton();
  if (state >= Vyx::Button::kStateCount) return;
  // The object may already be in this state, and ClearState could then drop its last reference
  // before it is added again.
  const Ptr<Vyx::DisplayObjectBase> hold(object);
  button->ClearState(state);
  // A null object simply leaves the state empty.
  if (object) button->AddStateChild(state, object, nullptr);
  RebuildStateRender(state);
  // The button's own node changes only when the state being replaced is the one on show.
  if (state == Vyx::Button::GetStateChildIndex(button->GetMouseState())) ShowState(state);
}

bool ButtonObject::Binding::RemoveChild(Vyx::DisplayObjectBase* child) {
  Vyx::Button* button = GetButton();
  bool found = false;
  // The search covers the visible states and stops before the hit-test state.
  for (UInt32 s = 0; s < Vyx::Button::kState_HitTest; ++s) {
    const ArrayLH<Vyx::ButtonStateChild>& children = button->GetStateRecord(s).Children;
    for (UPInt i = 0; i < children.GetSize(); ++i) {
      // Empty slots hold null, so a null child must not be allowed to match them.
      if (!child || children[i].pObject != child) continue;
      Render::ContextEntry* container = button->GetStateRecord(s).pRenderContainer;
      Render::ContextEntry* entry = child->GetRenderNode();
      // The node may be parented elsewhere or nowhere, and only one inside this state's container
      // is removed.
      if (container && entry && entry->GetParent() == container) {
        Render::ContainerNodeRef ref(container);
        // Counting down keeps the positions still to be visited valid after a removal. The test
        // ahead of the decrement also ends the loop cleanly at zero, since the index is unsigned.
        for (UPInt at = ref.GetChildCount(); at-- > 0;)
          if (ref.GetChild(at) == entry) ref.Remove(at, 1);
      }
      // The child loses its parent and its place in the render tree, but its entry in Children is
      // not changed here.
      child->SetParent(nullptr);
      found = true;
    }
  }
  return found;
}

bool StageObject::CreateRootClip() {
  ScriptRoot* root = AS3RootOf(GetScriptRoot());
  // There is one root clip for each stage, so a second call is refused, as is a call without an
  // AS3 root or movie data.
  if (mpRootClip || !root || !mpMovieDef || !mpMovieDef->GetMovieData()) return false;
  // The marker joins the advance lists before the root clip does.
  if (!mpFrameMarker && !InitFirstAdvance()) return false;
  Ptr<SpriteObject> clip = Ptr<SpriteObject>::Adopt(
      new (GetHeap()) SpriteObject(mpMovieDef->GetMovieData(), mpMovieDef, root, this, 0, true, true));
  if (!clip) return false;
  SpriteBinding* binding = clip->GetSpriteBinding();
  clip->SetLoadedRootFlag(true);
  clip->SetFlags(Vyx::kDOFlag_Initialized | Vyx::kDOFlag_Added);
  binding->RunFrameTags(0);

  clip->SetName(ScriptString(root->GetStringManager(), "root1"));
  binding->SetPlacedByTimeline(true);
  // This reference belongs to mpRootClip and is given back in OnUnload or the destructor; the
  // local pointer releases its own on return.
  clip->AddRef();
  mpRootClip = clip.Get();
  SetFieldOfView(55);
  clip->SetFieldOfView(55);

  if (!mDisplayList.AddEntryAtIndex(this, mDisplayList.GetCount(), clip.Get())) return false;
  clip->SetParent(this);
  clip->AddToAdvanceList();

  VirtualMachine* vm = root->GetVM();
  if (!vm) return false;
  // The frame count is compared before and after the script object is made, to learn how many
  // calls were left waiting on the machine. With 4 before and 6 after, 2 are handed to the script
  // root.
  UInt32 frames = vm->GetFrameCount();
  mBinding.EnsureScriptObject(false);
  root->AddPendingConstructorFrames(SInt32(vm->GetFrameCount() - frames));
  // The stage and the root clip each get a LoaderInfo when the class
  // exists; the root clip's constructor runs after that.
  ClassObject* loaderInfoClass = FindLoaderInfoClass(vm);
  const LibraryServices* library = root->GetLibrary();
  if (loaderInfoClass) GiveLoaderInfo(library, vm, loaderInfoClass, mBinding.GetScriptObject());
  // Only creates the object; its constructor runs further down, after the loader info is set, so
  // that the constructor can already read it. The report is made only if no script object exists
  // at all.
  if (!binding->CreateScriptObject() && !binding->GetScriptObject()) ReportRootClassNotASprite(vm, binding);
  if (loaderInfoClass) GiveLoaderInfo(library, vm, loaderInfoClass, binding->GetScriptObject());
  frames = vm->GetFrameCount();
  binding->ConstructScriptObject(false);
  root->AddPendingConstructorFrames(SInt32(vm->GetFrameCount() - frames));
  // The constructor (its super()) constructs the first frame's children.
  if (!binding->IsPlaced()) binding->PlaceFirstFrame();

  // The waiting constructor calls run after levels 0 and 1 and before the added event, the first
  // frame-constructed phase and level 3.
  root->RunLevel(0);
  root->RunLevel(1);
  // An error in those constructors does not stop the start; it is recorded as a flag on the
  // marker.
  if (root->RunPendingConstructorFrames(true) && mpFrameMarker)
    mpFrameMarker->SetMarkerFlags(StageFrameMarker::kMarker_ScriptError);
  // A constructor that raised before super() left them waiting.
  binding->ConstructPendingChildren();
  // A constructor may have taken the clip off the stage, and then there is no added event to send.
  if (clip->GetParent()) binding->DispatchAdded(true);
  // The first frame gets its frame-constructed phase from this direct call, ahead of the final
  // level.
  if (mpFrameMarker) mpFrameMarker->AdvanceFrame(true, 0.0f);
  root->RunLevel(3);
  return true;
}

// LoaderObject

LoaderObject::LoaderObject(ScriptRoot* root, Vyx::MovieDef* def, Vyx::DisplayObjectBase* parent, UInt32 characterId)
    : Vyx::DisplayObjContainer(def, root, parent, characterId), mBinding(this) {}

// The children are cleared in the body, while mBinding still exists to answer them.
LoaderObject::~LoaderObject() { mDisplayList.Clear(this); }

}  // namespace AS3
}  // namespace Ambrel
