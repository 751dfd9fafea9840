// DisplayObjectClass - the native instance of flash.display.DisplayObject,
// its display hooks and its members.
#include "as3/lib/flash_display/DisplayObjectClass.h"

#include <cmath>

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_display/DisplayEnumerations.h"
#include "as3/lib/flash_display/LoaderInfo.h"
#include "as3/lib/flash_filters/FilterClasses.h"
#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/flash_geom/TransformClass.h"
#include "as3/lib/flash_geom/Vector3DClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/vm/CycleCollector.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

// DisplayObject - instance

DisplayObject::DisplayObject(TypeTraits* traits) : EventDispatcher(traits) {}

// Undoes the link with the display object in both directions. The member is cleared before any
// other call, so code reached from here no longer finds the display object through this instance.
// ForgetScriptObject then removes the link back to this instance, and last the reference held
// since SetDisplayObject is given up, either at once or through the collector.
DisplayObject::~DisplayObject() {
  Vyx::DisplayObjectBase* object = mpDisplayObject;
  mpDisplayObject = nullptr;
  if (!object) return;
  ForgetScriptObject(object, this);
  CycleCollector* collector = GetVM()->GetCollector();
  if (collector && collector->IsCollecting()) {
    // The display object outlives the collection; the holder takes the
    // reference.
    DeferredReleaseHolder* holder = new (GetVM()->GetHeap()) DeferredReleaseHolder(object, nullptr);
    // Without memory for the holder the code falls through to the direct release below, so the
    // reference is given up in either case.
    if (holder) {
      collector->DeferRelease(holder);
      // The local reference to the holder is dropped once the collector has it. The return
      // matters: the holder now answers for the display object's reference, and going on to
      // ReleaseLocal would give it up twice.
      holder->Release();
      return;
    }
  }
  object->ReleaseLocal();
}

// Reports the base class's references first and then mLoaderInfo. A further GcRef member would
// have to be visited here too, or the collector could not follow cycles that run through it.
// mpDisplayObject is a counted pointer outside the collector's graph and is not reported.
void DisplayObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  EventDispatcher::ForEachChild(collector, visitor);
  mLoaderInfo.ForEachChild(collector, visitor);
}

// The flag has no effect here: OnCreated receives false whatever the caller passed.
void DisplayObject::OnConstructed(bool hostFlag) {
  (void)hostFlag;
  OnCreated(false);
}

// Replaces the held display object, with null meaning none. Only this side of the link changes;
// the display object's own link to its script object is not touched here.
void DisplayObject::SetDisplayObject(Vyx::DisplayObjectBase* object) {
  if (object == mpDisplayObject) return;
  // The new object is referenced before the old one is released, because the old one may hold the
  // last other reference to the new one.
  if (object) object->AddRef();
  if (mpDisplayObject) mpDisplayObject->ReleaseLocal();
  mpDisplayObject = object;
}

// Storing a loader info also makes this instance a root in the eyes of FindRootObject, so the root
// and loaderInfo properties of its descendants lead here. Null takes that role away again.
void DisplayObject::SetLoaderInfo(ScriptObject* loaderInfo) { mLoaderInfo = GcRef<ScriptObject>(loaderInfo); }

DisplayObject* DisplayObject::FromValue(const Value& v) {
  return NativeInstanceOf<DisplayObject>(v, &kDisplayObjectClassRecord);
}

// Appends the script objects of the ancestors, nearest parent first, and leaves out the object
// itself. A bare instance or one without a parent adds nothing and still gives true; false means
// that Append failed, and the list may then be partly filled.
bool DisplayObject::CollectAncestors(DispatchAncestors* out) {
  Vyx::DisplayObjectBase* object = mpDisplayObject;
  for (Vyx::DisplayObjectBase* p = object ? object->GetParent() : nullptr; p; p = p->GetParent()) {
    // An ancestor without a script object is passed over and the walk goes on, so one such
    // ancestor does not hide those above it.
    DisplayObject* script = ScriptObjectOf(p);
    if (script && !out->Append(script)) return false;
  }
  return true;
}

void DisplayObject::MarkNotAdvanced() {
  if (mpDisplayObject) MarkObjectNotAdvanced(mpDisplayObject);
}

void DisplayObject::OnBroadcastListeners(UInt32 id, bool registered) {
  if (Vyx::DisplayObjectBase* object = GetDisplayObject()) SetBroadcastListening(object, id, registered);
}

// Only raises a flag on the movie; no list is rebuilt at this point. An instance without a display
// object, or one whose display object has no movie, changes nothing.
void DisplayObject::OnEnterFrameListenersChanged() {
  Vyx::MovieImpl* movie = mpDisplayObject ? mpDisplayObject->GetMovieImpl() : nullptr;
  if (movie) movie->SetFlags(Vyx::MovieImpl::kFlag_RebuildAdvanceLists);
}

// Shared helpers

bool HasDisplayTypeCode(const ScriptObject* object, SInt32 first, SInt32 last) {
  if (!object) return false;
  const TypeTraits* traits = object->GetTraits();
  const SInt32 code = traits->GetTypeCode();
  // Both ends of the range belong to it, so passing the same code as first and last tests for a
  // single type. Class objects are refused even if their code lies in the range, since only
  // instances count.
  return !traits->IsClassSide() && code >= first && code <= last;
}

bool ReadDisplayObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index,
                          const NativeTypeRecord* type, DisplayObject** out) {
  *out = nullptr;
  // A missing argument is no error: the result is true with *out null, just as for a script null.
  // A caller that needs an object must test *out itself.
  if (index >= argc) return true;
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, index, type, &coerced);
  // A failed coercion is reported by the pending exception and not by the value, so this test
  // comes before the value is used. *out is still null on this path.
  if (vm->IsExceptionPending()) return false;
  *out = DisplayObject::FromValue(coerced);
  return true;
}

namespace {

// Display geometry is mostly held in twips, 20 to the pixel, while scripts work in pixels. A
// script value of 12.5 becomes 250 twips on the way in, and 250 times 0.05 gives 12.5 on the way
// out.
constexpr double kTwips = 20.0;
constexpr double kPixels = 0.05;

DisplayObject* ThisObject(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<DisplayObject>(vm, thisValue, &kDisplayObjectClassRecord);
}

// The receiver's display object; null (nothing pending) for a bare
// instance, null with TypeError for a wrong receiver.
Vyx::DisplayObjectBase* ThisDisplay(VirtualMachine* vm, const Value& thisValue) {
  // The null result covers two cases, a bare instance and a wrong receiver. That suffices for
  // setters, which do nothing in either case; getters that must store a default for a bare
  // instance call ThisObject and PeekDisplayObject separately.
  DisplayObject* self = ThisObject(vm, thisValue);
  return self ? self->PeekDisplayObject() : nullptr;
}

Vyx::DisplayObject* AsNamed(Vyx::DisplayObjectBase* object) {
  // Every object on a display list is at least a Vyx::DisplayObject.
  return static_cast<Vyx::DisplayObject*>(object);
}

// A null pointer becomes the script value null, so the related-object getters need no test of
// their own before storing.
void StoreObject(Value* result, ScriptObject* object) {
  if (object)
    result->AssignObject(object);
  else
    result->SetNull();
}

// Numeric properties

typedef double (*NumberRead)(const Vyx::DisplayObjectBase* d);
typedef void (*NumberWrite)(Vyx::DisplayObjectBase* d, double v);

// One getter body serves the numeric properties, with R as the read function fixed at compile
// time. A bare instance reads 0, while a wrong receiver leaves the result unset with the TypeError
// pending.
template <NumberRead R>
void NumberGetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  result->SetNumber(d ? R(d) : 0.0);
}

// The argument is converted before the receiver is looked at, so a failed conversion returns with
// nothing written and the receiver not yet checked. A bare instance drops the value silently.
template <NumberWrite W>
void NumberSetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double v = NAN;
  if (!ReadNumberArg(argc, argv, 0, &v)) return;
  if (Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue)) W(d, v);
}

double ReadX(const Vyx::DisplayObjectBase* d) { return d->GetX(); }
double ReadY(const Vyx::DisplayObjectBase* d) { return d->GetY(); }
// GetZ deals in twips and is converted here, whereas GetX and GetY are passed on without a factor.
// WriteZ applies the opposite factor, so the two must be changed together.
double ReadZ(const Vyx::DisplayObjectBase* d) { return d->GetZ() * kPixels; }
// The display object keeps scales as percentages: 150 there is 1.5 to the script. The write
// functions multiply by 100 in turn.
double ReadScaleX(const Vyx::DisplayObjectBase* d) { return d->GetXScale() / 100.0; }
double ReadScaleY(const Vyx::DisplayObjectBase* d) { return d->GetYScale() / 100.0; }
double ReadScaleZ(const Vyx::DisplayObjectBase* d) { return d->GetZScale() / 100.0; }
// Serves both rotation and rotationZ in the member table, so the two script properties are one
// value.
double ReadRotation(const Vyx::DisplayObjectBase* d) { return d->GetRotation(); }
double ReadRotationX(const Vyx::DisplayObjectBase* d) { return d->GetXRotation(); }
double ReadRotationY(const Vyx::DisplayObjectBase* d) { return d->GetYRotation(); }
double ReadWidth(const Vyx::DisplayObjectBase* d) { return d->GetWidth(); }
double ReadHeight(const Vyx::DisplayObjectBase* d) { return d->GetHeight(); }
double ReadAlpha(const Vyx::DisplayObjectBase* d) { return d->GetAlphaPercent() / 100.0; }
double ReadMouseX(const Vyx::DisplayObjectBase* d) { return d->GetMouseX(); }
double ReadMouseY(const Vyx::DisplayObjectBase* d) { return d->GetMouseY(); }

void WriteX(Vyx::DisplayObjectBase* d, double v) { d->SetX(v); }
void WriteY(Vyx::DisplayObjectBase* d, double v) { d->SetY(v); }
void WriteZ(Vyx::DisplayObjectBase* d, double v) { d->SetZ(v * kTwips); }
void WriteScaleX(Vyx::DisplayObjectBase* d, double v) { d->SetXScale(v * 100.0); }
void WriteScaleY(Vyx::DisplayObjectBase* d, double v) { d->SetYScale(v * 100.0); }
void WriteScaleZ(Vyx::DisplayObjectBase* d, double v) { d->SetZScale(v * 100.0); }
void WriteRotation(Vyx::DisplayObjectBase* d, double v) { d->SetRotation(v); }
void WriteRotationX(Vyx::DisplayObjectBase* d, double v) { d->SetXRotation(v); }
void WriteRotationY(Vyx::DisplayObjectBase* d, double v) { d->SetYRotation(v); }
void WriteWidth(Vyx::DisplayObjectBase* d, double v) { d->SetWidth(v); }
void WriteHeight(Vyx::DisplayObjectBase* d, double v) { d->SetHeight(v); }
// Unlike the other write functions, this one ignores NaN and leaves the alpha as it was. Other
// values are not clamped here: 0.5 is passed on as 50 and 2 as 200.
void WriteAlpha(Vyx::DisplayObjectBase* d, double v) {
  if (!std::isnan(v)) d->SetAlphaPercent(v * 100.0);
}

// Flags and names

void VisibleGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  result->SetBool(d && d->IsVisible());
}

void VisibleSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue)) d->SetVisible(on);
}

void CacheAsBitmapGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  Render::FilterSet* filters = d ? d->GetFilters() : nullptr;
  // Judged by the number of filter records and not by a flag, so an object with an ordinary blur
  // filter also reads true even if a script never set cacheAsBitmap.
  result->SetBool(filters && filters->GetFilterCount() != 0);
}

void CacheAsBitmapSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue)) d->SetCacheAsBitmap(on);
}

void NameGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  if (!d) {
    result->SetNull();
    return;
  }
  Vyx::DisplayObject* named = AsNamed(d);
  const ScriptString name = named->GetName();
  // An empty name has two meanings: the script gets "" if the object counts as having an instance
  // name, and null if it does not.
  if (name.IsEmpty() && !named->HasInstanceName())
    result->SetNull();
  else
    result->AssignString(name);
}

void NameSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  // Conversion to a string comes before the receiver check, so a failing conversion ends the call
  // with the name unchanged.
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue);
  if (!d) return;
  Vyx::DisplayObject* named = AsNamed(d);
  // An object whose name is fixed raises an error on each write, even if the new name equals the
  // old one; the test stands before SetName so that nothing has changed by then.
  if (named->GetFlags2() & Vyx::kDOFlag2_NameFixed) {
    vm->ThrowTypeError(kError_WriteToReadOnly);
    return;
  }
  // A null argument names the object with the empty string.
  const ScriptStringNode* node = name.GetNode();
  named->SetName(node && node != vm->GetStringManager()->GetNullNode() ? name : vm->GetEmptyString());
  // Cleared for an empty name too: once a script has assigned a name, the object no longer counts
  // as unnamed through this flag.
  named->ClearFlags2(Vyx::kDOFlag2_NoName);
}

// Blend modes: index = code.
const char* const kBlendModeNames[] = {
    "normal", "normal",  "layer", "multiply", "screen",  "lighten", "darken",    "difference",
    "add",    "subtract", "invert", "alpha",   "erase",   "overlay", "hardlight",
};
// Gives 15, for the codes 0 to 14. Codes 0 and 1 both read "normal", and the codes from 1 up match
// those of BlendModeCodeOf.
constexpr UInt32 kBlendModeCount = sizeof(kBlendModeNames) / sizeof(kBlendModeNames[0]);

void BlendModeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  const UInt32 code = d ? d->GetBlendMode() : 0;
  // Code 3 gives "multiply", and a bare instance has code 0 and reads "normal". A code of 15 or
  // more gives the empty string instead of reading past the table.
  const char* text = code < kBlendModeCount ? kBlendModeNames[code] : "";
  result->AssignString(ScriptString(vm->GetStringManager(), text));
}

void BlendModeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  // Null and undefined are refused before the conversion to a string, after which they could no
  // longer be told from ordinary text.
  if (argc > 0 && (argv[0].IsNull() || argv[0].IsUndefined())) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  ScriptString name = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue);
  if (!d) return;
  UInt32 code = 0;
  const char* text = name.ToCStr();
  // The search starts at 1 so that "normal" is stored as 1 and not as 0. A name that matches
  // nothing leaves code at 0, which raises no error and reads back as "normal".
  for (UInt32 i = 1; i < kBlendModeCount; ++i) {
    if (std::strcmp(text, kBlendModeNames[i]) == 0) {
      code = i;
      break;
    }
  }
  d->SetBlendMode(code);
}

// Filters. The render filter set of the display object holds filter
// records; the getter gives each record a new object of its filter class
// and the setter builds a new set from the records that filter objects
// hold. Both hand records over through BitmapFilter and copy them, so a
// filter object and a display object never share a record.

// The filter class of a record type; null for the cache-as-bitmap record
// and any other type, which read as null elements.
const char* FilterClassOf(UInt32 type) {
  switch (type) {
    case Render::kFilter_Blur: return "flash.filters.BlurFilter";
    case Render::kFilter_Shadow: return "flash.filters.DropShadowFilter";
    case Render::kFilter_Glow: return "flash.filters.GlowFilter";
    case Render::kFilter_Bevel: return "flash.filters.BevelFilter";
    case Render::kFilter_ColorMatrix: return "flash.filters.ColorMatrixFilter";
    default: return nullptr;
  }
}

// One element of the getter's Array for record; false when out of
// memory. A record without filter class gives null; a record whose class
// cannot be constructed is left out.
bool AppendFilterElement(VirtualMachine* vm, ArrayObject* array, const Render::Filter* record) {
  const char* className = FilterClassOf(record->GetFilterType());
  // The null element keeps the place of the record, so the indexes of later filters still match
  // their positions in the set.
  if (!className) return array->PushBack(Value::GetNullConst());
  GcRef<ScriptObject> made;
  // A failed construction returns true because false is reserved for running out of memory; the
  // getter then goes on with the next record and the array is one element shorter.
  if (!vm->ConstructObjectByName(&made, className, 0, nullptr)) return true;
  CountedValue element;
  element.AssignObject(made.Get());
  BitmapFilter* filter = BitmapFilter::FromValue(element);
  // Constructing by name may give an object that is not a native filter, for instance if a script
  // class has the same name. Such an object cannot carry the record and is left out.
  if (!filter) return true;
  // Clone returns a reference that belongs to the caller, so Adopt takes it over without adding
  // another. The copy means that a script changing the filter object does not change the display
  // object until it assigns filters again.
  Ptr<Render::Filter> copy = Ptr<Render::Filter>::Adopt(record->Clone(vm->GetHeap()));
  if (!copy) return false;
  filter->SetRenderFilter(copy.Get());
  return array->PushBack(element);
}

void FiltersGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!array) {
    vm->ThrowOutOfMemory();
    return;
  }
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  // Constructors run scripts: the set is held while they do.
  Ptr<Render::FilterSet> filters(d ? d->GetFilters() : nullptr);
  const UPInt count = filters ? filters->GetFilterCount() : 0;
  // A constructor that assigns filters to this same object installs a new set and leaves the held
  // one alone, so the count and the records read here stay those from the start of the call.
  for (UPInt i = 0; i < count; ++i) {
    if (!AppendFilterElement(vm, array.Get(), filters->GetFilter(i))) {
      vm->ThrowOutOfMemory();
      return;
    }
  }
  result->AssignObject(array.Get());
}

void FiltersSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  CountedValue list;
  ReadCoercedArg(vm, argc, argv, 0, &kArrayType, &list);
  if (vm->IsExceptionPending()) return;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue);
  if (!d) return;
  // The new set is filled completely before it is installed, so running out of memory on the way
  // leaves the object's present filters in place.
  Ptr<Render::FilterSet> set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(vm->GetHeap()));
  if (!set) {
    vm->ThrowOutOfMemory();
    return;
  }
  // Holes are not visited; the walk is bounded by the present elements.
  const ArrayObject* array = AsArrayObject(list);
  const ArrayStorage* elements = array ? &array->GetStorage() : nullptr;
  // The search from -1 gives the first present index, and a negative result ends the loop. An
  // array with elements only at 0 and 1000000 takes two steps. With a null list the start value is
  // already -1, so elements is never followed.
  for (SInt64 i = elements ? elements->NextPresentIndex(-1) : -1; i >= 0; i = elements->NextPresentIndex(i)) {
    // Only filter objects that hold a render filter count; script
    // classes of the same names, null and other values are skipped.
    const BitmapFilter* filter = BitmapFilter::FromValue(*elements->At(UInt32(i)));
    const Render::Filter* record = filter ? filter->GetRenderFilter() : nullptr;
    // A skipped element leaves no gap in the new set, so reading filters back can give a shorter
    // array than was assigned.
    if (!record) continue;
    Ptr<Render::Filter> copy = Ptr<Render::Filter>::Adopt(record->Clone(vm->GetHeap()));
    if (!copy || !set->AddFilter(copy.Get())) {
      vm->ThrowOutOfMemory();
      return;
    }
  }
  // An empty set carrying the flag holds the cache-as-bitmap record
  // alone; a set without filters removes the object's filters.
  set->SetCacheAsBitmap(d->GetCacheAsBitmap());
  d->SetFilters(set.Get());
  // Assigning filters also takes the object out of timeline control; this happens for an empty or
  // null list as well.
  d->SetTimelineControlled(false);
}

// Rectangles

double RoundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

void ScrollRectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  double r[4];
  // The four numbers are the left, top, right and bottom edges in twips, and not a position with a
  // size. They are read only if GetScrollRect returns true.
  if (!d || !AsNamed(d)->GetScrollRect(r)) {
    result->SetNull();
    return;
  }
  // Position and size are rounded to whole pixels separately. Edges at 30 and 75 twips are 1.5 and
  // 3.75 pixels: x becomes 2 and the width of 2.25 becomes 2, so x plus width is 4. A left edge of
  // -30 twips gives -2, as halves round away from zero.
  StoreRectangleResult(vm, result, RoundHalfAway(r[0] * kPixels), RoundHalfAway(r[1] * kPixels),
                       RoundHalfAway((r[2] - r[0]) * kPixels), RoundHalfAway((r[3] - r[1]) * kPixels));
}

bool ReadRectangleArg(VirtualMachine* vm, UInt32 argc, const Value* argv, RectangleObject** out) {
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, &kRectangleType, &coerced);
  *out = RectangleObject::FromValue(coerced);
  // True with *out null stands for a null argument, which both rectangle setters take as a request
  // to remove the rectangle. False means that an exception is pending.
  return !vm->IsExceptionPending();
}

void ScrollRectSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* rect = nullptr;
  if (!ReadRectangleArg(vm, argc, argv, &rect)) return;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue);
  if (!d) return;
  if (!rect) {
    AsNamed(d)->SetScrollRect(nullptr);
    return;
  }
  const double x = rect->X * kTwips, y = rect->Y * kTwips;
  // Converts position and size to edges: a rectangle at 10, 5 with size 100 by 50 becomes 200,
  // 100, 2200, 1100 in twips. Nothing is rounded on the way in, only when scrollRect is read.
  const double r[4] = {x, y, x + rect->Width * kTwips, y + rect->Height * kTwips};
  AsNamed(d)->SetScrollRect(r);
}

void Scale9GridGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  const Render::RectF g = d ? d->GetScale9Grid() : Render::RectF();
  // Written as negated less-than tests so that NaN edges fail as well. A grid without positive
  // width and height reads as null, which is also how a removed grid reads.
  if (!(g.x1 < g.x2) || !(g.y1 < g.y2)) {
    result->SetNull();
    return;
  }
  // Fractions of a pixel are kept here, in contrast to scrollRect: a left edge of 30 twips reads
  // 1.5.
  StoreRectangleResult(vm, result, g.x1 * kPixels, g.y1 * kPixels, (g.x2 - g.x1) * kPixels, (g.y2 - g.y1) * kPixels);
}

void Scale9GridSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* rect = nullptr;
  if (!ReadRectangleArg(vm, argc, argv, &rect)) return;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue);
  if (!d) return;
  Render::RectF g;
  if (rect) {
    const double x = rect->X * kTwips, y = rect->Y * kTwips;
    // The edges are summed in double and narrowed to float once at the end, so the far edges do
    // not gather a second rounding. For a null rectangle g keeps its default value and that is
    // what gets stored.
    g = Render::RectF(float(x), float(y), float(x + rect->Width * kTwips), float(y + rect->Height * kTwips));
  }
  d->SetScale9Grid(g);
}

// Related objects

void MaskGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  // An object that itself serves as a mask reports no mask of its own. A mask that has no script
  // object also reads as null.
  Vyx::DisplayObject* mask = d && !d->IsUsedAsMask() ? AsNamed(d)->GetMask() : nullptr;
  StoreObject(result, mask ? ScriptObjectOf(mask) : nullptr);
}

void MaskSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  DisplayObject* mask = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &mask)) return;
  Vyx::DisplayObjectBase* d = ThisDisplay(vm, *thisValue);
  if (!d) return;
  Vyx::DisplayObjectBase* maskObject = mask ? mask->GetDisplayObject() : nullptr;
  // The exception test covers the GetDisplayObject call just above, since earlier failures have
  // already returned. Using an object as its own mask is ignored without an error, and the present
  // mask stays.
  if (vm->IsExceptionPending() || maskObject == d) return;
  // Null, from a null argument, removes the mask.
  AsNamed(d)->SetMask(maskObject ? AsNamed(maskObject) : nullptr);
}

// A new Transform bound to the display object on every read; null
// without the Transform class.
void TransformGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  GcRef<ScriptObject> made;
  ConstructPlayerObject(vm, MovieVirtualMachine::kLib_Transform, "flash.geom.Transform", &made);
  CountedValue v;
  v.AssignObject(made.Get());
  TransformObject* transform = TransformObject::FromValue(v);
  // The object returned is tied to the display object and is no snapshot of it. Since each read
  // makes another one, a script comparing obj.transform with obj.transform finds two different
  // objects.
  if (transform) transform->Bind(self->GetDisplayObject());
  StoreObject(result, transform);
}

// Copies the colour transform, the matrix (3D when this object shows
// one, the geometry properties following it) and the other's own view
// and projection. Null raises.
void TransformSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  const Value& v = argc > 0 ? argv[0] : Value::GetUndefinedConst();
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  // Tested after the receiver, so a wrong receiver reports its own error first. A value that is
  // neither null nor a Transform passes this test and is ignored below.
  if (v.IsUndefined() || IsNullArgument(v)) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  const TransformObject* transform = TransformObject::FromValue(v);
  Vyx::DisplayObjectBase* other = transform ? transform->GetDisplayObject() : nullptr;
  Vyx::DisplayObjectBase* d = self->GetDisplayObject();
  // Assigning an object its own transform ends here, so it neither rewrites the matrices nor
  // disturbs the geometry properties.
  if (!other || !d || other == d) return;
  d->SetCxform(other->GetCxform());
  // The receiver decides the form, not the source: an object with its own 3D state takes the
  // other's 3D matrix, and a flat object takes its 2D matrix.
  if (d->HasOwn3D()) ApplyDisplayMatrix3D(d, other->GetMatrix3D());
  else ApplyDisplayMatrix(d, other->GetMatrix());
  Render::AffineMatrix3D view;
  // Copied only if the other object has its own view matrix; if it has none, the receiver keeps
  // whatever it had. The projection below follows the same rule.
  if (other->GetViewMatrix3D(&view, false)) d->SetViewMatrix3D(view);
  Render::ProjectionMatrix projection;
  if (other->GetProjectionMatrix3D(&projection, false)) d->SetProjectionMatrix3D(projection);
}

void ParentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  DisplayObject* parent = d && d->GetParent() ? ScriptObjectOf(d->GetParent()) : nullptr;
  // A parent whose script object is not a container reads as null, because the declared result
  // type is DisplayObjectContainer.
  StoreObject(result, IsContainerObject(parent) ? parent : nullptr);
}

// The first object up the parent chain whose script object has a loader
// info (objects without a script object passed over).
DisplayObject* FindRootObject(Vyx::DisplayObjectBase* d) {
  // The walk begins with the object itself, so an object that holds a loader info is its own root.
  // An object on a branch without any loader info has no root.
  for (Vyx::DisplayObjectBase* p = d; p; p = p->GetParent()) {
    DisplayObject* script = ScriptObjectOf(p);
    if (script && script->GetLoaderInfo()) return script;
  }
  return nullptr;
}

void RootGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  StoreObject(result, FindRootObject(self->PeekDisplayObject()));
}

void StageGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  // An object that has been removed from the stage reads null, even if it still has a parent.
  Vyx::DisplayObjectBase* stage = d && IsObjectOnStage(d) ? StageObjectOf(d) : nullptr;
  // Uses EnsureScriptObjectOf where parent and mask use ScriptObjectOf, so the stage does not read
  // as null merely because no script has touched it yet.
  StoreObject(result, stage ? EnsureScriptObjectOf(stage) : nullptr);
}

void LoaderInfoGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  ScriptObject* info = self->GetLoaderInfo();
  // An instance's own loader info wins; failing that, the root's is used. A nested child therefore
  // reports the loader info of the nearest ancestor that has one, or null.
  if (!info) {
    DisplayObject* root = FindRootObject(self->PeekDisplayObject());
    info = root ? root->GetLoaderInfo() : nullptr;
  }
  StoreObject(result, info);
}

void OpaqueBackgroundGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  if (!ThisObject(vm, *thisValue)) return;
  LogNotImplemented(vm, "", "DisplayObject", record);
  result->SetNull();
}

void OpaqueBackgroundSet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                         Value* argv) {
  if (!ThisObject(vm, *thisValue)) return;
  // Clearing the background with null or undefined is silent, as that is the state the getter
  // reports anyway. Other values are logged and dropped.
  if (argc > 0 && !argv[0].IsUndefined() && !IsNullArgument(argv[0]))
    LogNotImplemented(vm, "", "DisplayObject", record);
}

void AccessibilityGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  if (!ThisObject(vm, *thisValue)) return;
  LogNotImplemented(vm, "instance::", "DisplayObject", record);
  result->SetNull();
}

void AccessibilitySet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value*, UInt32,
                      Value*) {
  if (!ThisObject(vm, *thisValue)) return;
  LogNotImplemented(vm, "instance::", "DisplayObject", record);
}

// Bounds and points

typedef void (Vyx::DisplayObjectBase::*BoundsOp)(Render::RectF*, const Render::Matrix2D&) const;

// Serves getBounds and getRect, which differ only in Op. The box is taken in the object's own
// space and then carried into the target's space; without a target, or with the object itself as
// target, it stays in its own space. A bare instance goes through the same result path with the
// default box.
template <BoundsOp Op>
void BoundsMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  DisplayObject* target = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &target)) return;
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  Render::RectF b;
  if (d) {
    Render::Matrix2D m;
    Vyx::DisplayObjectBase* other = target ? target->PeekDisplayObject() : nullptr;
    if (other && other != d) {
      // Local points go first through this object's world matrix and then through the inverse of
      // the target's. With plain offsets of 200 twips for this object and 50 for the target, a
      // local edge at 0 lands at 150 twips, which is 7.5 pixels.
      m.SetInverse(other->GetWorldMatrix());
      m.Prepend(d->GetWorldMatrix());
    }
    Render::RectF local;
    (d->*Op)(&local, Render::Matrix2D());
    // The result is the upright box around the transformed corners. For a rotated object it can
    // thus be larger than the drawn shape, since the local box and not the outline is turned.
    b = m.TransformRectBounds(local);
  }
  // Twips divided by 20 in double: a whole number of twips gives the
  // nearest double of its pixel value (multiplying by 0.05, or rounding
  // to float, would carry an error into the script's Number).
  const double x1 = b.x1 / 20.0, y1 = b.y1 / 20.0;
  const double x2 = b.x2 / 20.0, y2 = b.y2 / 20.0;
  StoreRectangleResult(vm, result, x1, y1, x2 - x1, y2 - y1);
}

bool ReadPointArg(VirtualMachine* vm, UInt32 argc, const Value* argv, PointObject** out) {
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, &kPointType, &coerced);
  *out = PointObject::FromValue(coerced);
  return !vm->IsExceptionPending();
}

// The receiver and its Point argument; false (an exception pending) when
// either is missing.
bool ReadSelfAndPoint(VirtualMachine* vm, const Value& thisValue, UInt32 argc, const Value* argv, DisplayObject** self,
                      PointObject** p) {
  // The order fixes which error a script sees: a failed Point conversion first, then a wrong
  // receiver, then a null Point.
  if (!ReadPointArg(vm, argc, argv, p)) return false;
  *self = ThisObject(vm, thisValue);
  if (!*self) return false;
  if (*p) return true;
  vm->ThrowTypeError(kError_NullPointer);
  return false;
}

void LocalToGlobalMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  PointObject* p = nullptr;
  DisplayObject* self = nullptr;
  if (!ReadSelfAndPoint(vm, *thisValue, argc, argv, &self, &p)) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  // The point is placed on the object's z = 0 plane, so the same LocalToGlobal call serves this
  // method and local3DToGlobal.
  const Render::Point3F local(float(p->X * kTwips), float(p->Y * kTwips), 0.0f);
  // A bare instance has no position of its own, so the point comes back unchanged apart from
  // passing through float.
  const Render::PointF g = d ? d->LocalToGlobal(local) : Render::PointF(local.x, local.y);
  StorePointResult(vm, result, g.x * kPixels, g.y * kPixels);
}

void GlobalToLocalMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  PointObject* p = nullptr;
  DisplayObject* self = nullptr;
  if (!ReadSelfAndPoint(vm, *thisValue, argc, argv, &self, &p)) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  const Render::PointF stage(float(p->X * kTwips), float(p->Y * kTwips));
  // Starts as a copy of the stage point, which is also the answer for a bare instance.
  Render::PointF local = stage;
  if (d) d->GlobalToLocal(&local, stage);
  StorePointResult(vm, result, local.x * kPixels, local.y * kPixels);
}

void Local3DToGlobalMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                           Value* argv) {
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, &kVector3DType, &coerced);
  if (vm->IsExceptionPending()) return;
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vector3DObject* v = Vector3DObject::FromValue(coerced);
  // The Vector3D is checked for null only after the receiver, the same order of errors as in
  // ReadSelfAndPoint.
  if (!v) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  // All three coordinates are scaled, including z, because depth is held in twips too. The result
  // is a 2D Point, as the depth is used up in the projection.
  const Render::Point3F local(float(v->X * kTwips), float(v->Y * kTwips), float(v->Z * kTwips));
  const Render::PointF g = d ? d->LocalToGlobal(local) : Render::PointF(local.x, local.y);
  StorePointResult(vm, result, g.x * kPixels, g.y * kPixels);
}

void GlobalToLocal3DMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                           Value* argv) {
  PointObject* p = nullptr;
  DisplayObject* self = nullptr;
  if (!ReadSelfAndPoint(vm, *thisValue, argc, argv, &self, &p)) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  const Render::PointF stage(float(p->X * kTwips), float(p->Y * kTwips));
  Render::Point3F local(stage.x, stage.y, 0.0f);
  if (d) d->GlobalToLocal3D(&local, stage);
  // The last argument fills the fourth component of the Vector3D, which has no meaning for a
  // position and is set to 0.
  StoreVector3DResult(vm, result, GeomResultTraits(vm, kGeom_Vector3D), local.x * kPixels, local.y * kPixels,
                      local.z * kPixels, 0.0);
}

// Local bounds in stage space; false for a point-sized box.
bool StageBounds(Vyx::DisplayObjectBase* d, Render::RectF* out) {
  Render::RectF local;
  d->GetBounds(&local, Render::Matrix2D());
  // Both extents must be zero for the box to count as missing. A horizontal line with zero height
  // but some width still takes part in the hit test.
  if (local.x1 == local.x2 && local.y1 == local.y2) return false;
  *out = d->GetWorldMatrix().TransformRectBounds(local);
  return true;
}

void HitTestObjectMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  DisplayObject* other = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &other)) return;
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  Vyx::DisplayObjectBase* o = other ? other->PeekDisplayObject() : nullptr;
  Render::RectF a, b;
  // An absent argument, a bare instance or a point-sized box on either side gives false without an
  // error.
  bool hit = d && o && StageBounds(d, &a) && StageBounds(o, &b);
  // The boxes miss only if one lies strictly beyond the other on some axis, so touching edges
  // count: a right edge at 100 and a left edge at 100 are a hit. Upright boxes are compared and
  // not shapes, so two rotated objects can hit without their drawings meeting.
  if (hit) hit = !(a.y2 < b.y1 || b.y2 < a.y1 || b.x2 < a.x1 || a.x2 < b.x1);
  result->SetBool(hit);
}

// The local point of a 3D object under a stage point (twips): the pick
// point that GlobalToLocal stores, the object's own projection and view
// matrices when it has them and its 3D world matrix, un-projected onto
// its z = 0 plane. false when the point cannot be un-projected.
bool UnprojectStagePoint(Vyx::MovieImpl* movie, Vyx::DisplayObjectBase* d, const Render::PointF& stage,
                         Render::PointF* out) {
  Render::PointF ignored;
  // Called for its effect on the movie's unprojector and not for the point, which is thrown away.
  // It has to come before the lines that adjust the unprojector, as those build on the pick point
  // it stores.
  if (!d->GlobalToLocal(&ignored, stage)) return false;
  Render::PointUnprojector* unprojector = movie->GetUnprojector();
  Render::ProjectionMatrix projection;
  // Replaced only if the object has its own projection; otherwise the unprojector keeps the one it
  // has. The view below is handled in the same way, while the world matrix is always the object's.
  if (d->GetProjectionMatrix3D(&projection, false)) unprojector->Projection = projection;
  Render::AffineMatrix3D view;
  if (d->GetViewMatrix3D(&view, false)) unprojector->View = view;
  unprojector->World = d->GetWorldMatrix3D();
  return unprojector->GetPoint2D(out);
}

void HitTestPointMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                        Value* argv) {
  double x = NAN, y = NAN;
  bool shapeFlag = false;
  if (!ReadNumberArg(argc, argv, 0, &x) || !ReadNumberArg(argc, argv, 1, &y)) return;
  // The third argument is optional in the member table, and without it shapeFlag stays false,
  // which asks for a test of the bounding box only.
  ReadBooleanArg(argc, argv, 2, &shapeFlag);
  DisplayObject* self = ThisObject(vm, *thisValue);
  if (!self) return;
  Vyx::DisplayObjectBase* d = self->PeekDisplayObject();
  bool hit = false;
  Render::RectF b;
  if (d) d->GetBounds(&b, Render::Matrix2D());
  Vyx::MovieImpl* movie = d ? d->GetMovieImpl() : nullptr;
  // A point-sized box cannot be hit, so an object with no content gives false whatever the point.
  if (d && !(b.x1 == b.x2 && b.y1 == b.y2)) {
    const Render::PointF p(float(x * kTwips), float(y * kTwips));
    // Takes the stage point back into the object's local space, where the bounds in b are
    // measured. This flat inverse is not used for an object in 3D.
    const Render::PointF l = Vyx::DisplayObjectBase::InverseTransform(d->GetLevelMatrix(), p);
    const UInt32 flags = shapeFlag ? UInt32(Vyx::kHitTest_Shape) : 0u;
    Render::PointF l3;
    // Three ways to test, in order of priority. In a 3D chain the point is un-projected first and
    // a failure is a miss. Under a scale-9 grid the object tests the point itself, without the box
    // test. Otherwise the point must lie in the local box, edges included, and the shape is asked
    // only if shapeFlag is true.
    if (movie && d->Is3DInChain(true))
      hit = UnprojectStagePoint(movie, d, p, &l3) && d->PointTestLocal(l3, flags);
    else if (d->HasFlags(Vyx::kDOFlag_InScale9))
      hit = d->PointTestLocal(l, flags);
    else if (b.x1 <= l.x && l.x <= b.x2 && b.y1 <= l.y && l.y <= b.y2)
      hit = !shapeFlag || d->PointTestLocal(l, Vyx::kHitTest_Shape);
  }
  result->SetBool(hit);
}

// Records

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
const char kDisplay[] = "flash.display";

// This record and the ones after it describe result types by package and name for the getters in
// the member table; they do not build any class.
const NativeTypeRecord kTransformType = {kPlain, "Transform", "flash.geom", &kObjectType, kNoInterfaces};
const NativeTypeRecord kAccessibilityPropertiesType = {kPlain, "AccessibilityProperties", "flash.accessibility",
                                                       &kObjectType, kNoInterfaces};
// Its base is the DisplayObject type, and the Stage record below uses this one as its base in
// turn, so the declared results keep the inheritance chain.
const NativeTypeRecord kContainerResult = {kPlain, "DisplayObjectContainer", kDisplay, &kDisplayObjectType,
                                           kNoInterfaces};
const NativeTypeRecord kStageResult = {kPlain, "Stage", kDisplay, &kContainerResult, kNoInterfaces};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
// A setter takes exactly one argument, hence 1 for both the minimum and the maximum.
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// Expands to two table entries, a getter and a setter under the same name. The outer braces are
// left to the pairs themselves, so a single use followed by a comma fits straight into the
// initializer.
#define VYX_NUMBER_PROPERTY(name, read, write)                                 \
  {NumberGetter<read>, &kNumberType, name, nullptr, Getter()}, {             \
    NumberSetter<write>, nullptr, name, nullptr, Setter()                      \
  }

// A property that can be written has two entries with the same name; one without a setter entry,
// such as mouseX, parent or stage, is read-only to scripts. rotation and rotationZ share their
// functions, and hitTestPoint alone takes a varying number of arguments, 2 or 3.
const NativeMethodRecord kDisplayObjectMembers[] = {
    VYX_NUMBER_PROPERTY("x", ReadX, WriteX),
    VYX_NUMBER_PROPERTY("y", ReadY, WriteY),
    VYX_NUMBER_PROPERTY("z", ReadZ, WriteZ),
    VYX_NUMBER_PROPERTY("scaleX", ReadScaleX, WriteScaleX),
    VYX_NUMBER_PROPERTY("scaleY", ReadScaleY, WriteScaleY),
    VYX_NUMBER_PROPERTY("scaleZ", ReadScaleZ, WriteScaleZ),
    VYX_NUMBER_PROPERTY("rotation", ReadRotation, WriteRotation),
    VYX_NUMBER_PROPERTY("rotationX", ReadRotationX, WriteRotationX),
    VYX_NUMBER_PROPERTY("rotationY", ReadRotationY, WriteRotationY),
    VYX_NUMBER_PROPERTY("rotationZ", ReadRotation, WriteRotation),
    VYX_NUMBER_PROPERTY("width", ReadWidth, WriteWidth),
    VYX_NUMBER_PROPERTY("height", ReadHeight, WriteHeight),
    VYX_NUMBER_PROPERTY("alpha", ReadAlpha, WriteAlpha),
    {NumberGetter<ReadMouseX>, &kNumberType, "mouseX", nullptr, Getter()},
    {NumberGetter<ReadMouseY>, &kNumberType, "mouseY", nullptr, Getter()},
    {VisibleGet, &kBooleanType, "visible", nullptr, Getter()},
    {VisibleSet, nullptr, "visible", nullptr, Setter()},
    {CacheAsBitmapGet, &kBooleanType, "cacheAsBitmap", nullptr, Getter()},
    {CacheAsBitmapSet, nullptr, "cacheAsBitmap", nullptr, Setter()},
    {NameGet, &kStringType, "name", nullptr, Getter()},
    {NameSet, nullptr, "name", nullptr, Setter()},
    {BlendModeGet, &kStringType, "blendMode", nullptr, Getter()},
    {BlendModeSet, nullptr, "blendMode", nullptr, Setter()},
    {FiltersGet, &kArrayType, "filters", nullptr, Getter()},
    {FiltersSet, nullptr, "filters", nullptr, Setter()},
    {ScrollRectGet, &kRectangleType, "scrollRect", nullptr, Getter()},
    {ScrollRectSet, nullptr, "scrollRect", nullptr, Setter()},
    {Scale9GridGet, &kRectangleType, "scale9Grid", nullptr, Getter()},
    {Scale9GridSet, nullptr, "scale9Grid", nullptr, Setter()},
    {MaskGet, &kDisplayObjectType, "mask", nullptr, Getter()},
    {MaskSet, nullptr, "mask", nullptr, Setter()},
    {TransformGet, &kTransformType, "transform", nullptr, Getter()},
    {TransformSet, nullptr, "transform", nullptr, Setter()},
    {ParentGet, &kContainerResult, "parent", nullptr, Getter()},
    {RootGet, &kDisplayObjectType, "root", nullptr, Getter()},
    {StageGet, &kStageResult, "stage", nullptr, Getter()},
    {LoaderInfoGet, &kLoaderInfoType, "loaderInfo", nullptr, Getter()},
    {OpaqueBackgroundGet, &kObjectType, "opaqueBackground", nullptr, Getter()},
    {OpaqueBackgroundSet, nullptr, "opaqueBackground", nullptr, Setter()},
    {AccessibilityGet, &kAccessibilityPropertiesType, "accessibilityProperties", nullptr, Getter()},
    {AccessibilitySet, nullptr, "accessibilityProperties", nullptr, Setter()},
    {BoundsMethod<&Vyx::DisplayObjectBase::GetBounds>, &kRectangleType, "getBounds", nullptr, Method(1, 1)},
    {BoundsMethod<&Vyx::DisplayObjectBase::GetRectBounds>, &kRectangleType, "getRect", nullptr, Method(1, 1)},
    {LocalToGlobalMethod, &kPointType, "localToGlobal", nullptr, Method(1, 1)},
    {GlobalToLocalMethod, &kPointType, "globalToLocal", nullptr, Method(1, 1)},
    {Local3DToGlobalMethod, &kPointType, "local3DToGlobal", nullptr, Method(1, 1)},
    {GlobalToLocal3DMethod, &kVector3DType, "globalToLocal3D", nullptr, Method(1, 1)},
    {HitTestObjectMethod, &kBooleanType, "hitTestObject", nullptr, Method(1, 1)},
    {HitTestPointMethod, &kBooleanType, "hitTestPoint", nullptr, Method(2, 3)},
};
#undef VYX_NUMBER_PROPERTY

// The class record repeats the number 62 by hand, so this stops the build if the table grows or
// shrinks without it. The 13 macro uses count double: 26 entries, plus 36 written out singly.
static_assert(sizeof(kDisplayObjectMembers) / sizeof(kDisplayObjectMembers[0]) == 62, "62 members");

// Goes through BuildDisplayClass and passes a type code of its own, which HasDisplayTypeCode can
// later compare against a range.
StaticTraits* BuildDisplayObjectClass(VirtualMachine* vm) {
  return BuildDisplayClass<DisplayObject>(vm, &kDisplayObjectClassRecord, kTypeCode_DisplayObject);
}

// The list ends with nullptr in place of a count. Naming IBitmapDrawable here is what makes
// display objects acceptable where that interface is asked for.
const NativeTypeRecord* const kDisplayObjectInterfaces[] = {&kIBitmapDrawableType, nullptr};

}  // namespace

const NativeTypeRecord kDisplayObjectType = {kPlain, "DisplayObject", kDisplay, &kEventDispatcherType,
                                             kDisplayObjectInterfaces};
// Stands outside the unnamed namespace because other code refers to it, while the tables it points
// to stay private to this translation unit. FromValue and ThisObject both identify instances by
// the address of this record.
const NativeClassRecord kDisplayObjectClassRecord = {
    &kDisplayObjectType, BuildDisplayObjectClass, 0, 0, 62, 0, nullptr, nullptr, kDisplayObjectMembers, nullptr};

}  // namespace AS3
}  // namespace Ambrel
