// SystemExClasses - ambrel.vyx.SystemEx and ambrel.vyx.Extensions over the
// movie, its script root and the movie VM's extensions flag.
#include "as3/lib/ambrel_vyx/SystemExClasses.h"

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/MouseCursorNames.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/NumberUtil.h"
#include "movie/display/InteractiveObject.h"
#include "movie/display/MovieImpl.h"
#include "render/NodeRef.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements the static members of two script classes as thin calls on the playing movie, its
// script root and its VM. Arguments are converted before the movie or root is looked up, and when
// that lookup gives null a setter does nothing while a getter answers a default. Only
// noInvisibleAdvance and numControllers get their movie through the extensions flag; the other
// movie calls work with extensions off. Edge anti-aliasing modes pass through a pair of
// translators, because script values and render node values are separate sets. The tables at the
// end give each native its script name, result type and argument limits.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;

// The EDGEAA values by render node mode (bits 2-3 shifted down).
constexpr UInt32 kScriptModeByNodeMode[4] = {kEdgeAA_ScriptInherit, kEdgeAA_ScriptOn, kEdgeAA_ScriptOff,
                                             kEdgeAA_ScriptDisable};

}  // namespace

// Inverse of EdgeAAScriptModeOf for the script's values. Anything else, such as 7 or a negative
// int turned unsigned, falls to the default and means inherit, so callers need not check the range
// first.
UInt32 EdgeAANodeModeOf(UInt32 scriptMode) {
  switch (scriptMode) {
    case kEdgeAA_ScriptDisable:
      return Render::kEdgeAA_Disable;
    case kEdgeAA_ScriptOn:
      return Render::kEdgeAA_On;
    case kEdgeAA_ScriptOff:
      return Render::kEdgeAA_Off;
    default:
      return Render::kEdgeAA_Inherit;
  }
}

UInt32 EdgeAAScriptModeOf(UInt32 nodeFlags) {
  // The mask leaves bits 2 and 3 and the shift brings them to 0 to 3, so the index cannot leave
  // the four-entry table. With only bit 3 set, 8 >> 2 is 2 and the answer is kEdgeAA_ScriptOff.
  return kScriptModeByNodeMode[(nodeFlags & Render::kNodeFlag_EdgeAAMask) >> 2];
}

namespace {

// Movie access

}  // namespace

// Null stands for extensions being off as well as for no movie, so one test in the caller covers
// both.
Vyx::MovieImpl* ExtendedMovieOf(VirtualMachine* vm) {
  return MovieVirtualMachine::WithExtensionsOn(vm) ? vm->GetMovie() : nullptr;
}

namespace {

void SetMovieFlag(Vyx::MovieImpl* movie, UInt32 flag, bool on) {
  if (on)
    movie->SetFlags(flag);
  else
    movie->ClearFlags(flag);
}

// The script object of a top-most query's answer (made when it has none)
// into result; null for none.
void StoreTopMostResult(VirtualMachine* vm, Value* result, Vyx::InteractiveObject* found) {
  // Holds the found object while its script object is made and stored, as making one can run
  // further VM code.
  const Ptr<Vyx::DisplayObjectBase> hold(found);
  DisplayObject* script = found ? EnsureScriptObjectOf(found) : nullptr;
  // When making the script object raised an exception, the result is left untouched and the
  // exception stays pending for the caller.
  if (!vm->IsExceptionPending()) result->AssignObject(script);
}

// SystemEx

void ActionVerboseGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  result->SetBool(movie && (movie->GetFlags() & Vyx::MovieImpl::kFlag_VerboseActions) != 0);
}

void ActionVerboseSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  ScriptRoot* root = MovieVirtualMachine::RootOf(vm);
  if (!root || !root->GetMovie()) return;
  // The movie and the script root each keep their own setting, and actionVerbose reads back the
  // movie's flag alone. Changing one without the other would let the answer and the root's logging
  // drift apart.
  root->GetMovie()->SetVerboseAction(on);
  root->SetLogVerbose(on);
}

void SetBackgroundAlphaMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  double alpha = NumberUtil::NaN();
  if (!ReadNumberArg(argc, argv, 0, &alpha)) return;
  if (Vyx::MovieImpl* movie = vm->GetMovie()) movie->SetBackgroundAlpha(float(alpha));
}

void GetStackTraceMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->AssignString(vm->GetName(kName_null));
}

void GetCodeFileNameMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // Starts as the empty string, so the script gets a proper string even if the VM has no name to
  // put there.
  ScriptString name = vm->GetEmptyString();
  vm->GetCodeFileName(&name);
  result->AssignString(name);
}

void GetCodeFileNamesMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // Adopt takes over the reference that comes with the new array instead of adding one, so the
  // array is released on the early returns below.
  GcRef<ArrayObject> names = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!names) {
    vm->ThrowOutOfMemory();
    return;
  }
  // A VM being taken down lists no files.
  const VmArray<LoadedAbcFile*>& files = vm->GetLoadedAbcFiles();
  // While the VM is being destroyed the loop body never runs and the script gets an empty array,
  // not null.
  for (UPInt i = 0; !vm->IsDestroying() && i < files.GetSize(); ++i) {
    const AbcFile* abc = files[i] ? files[i]->GetAbcFile() : nullptr;
    // Entries without a file are passed over, so the array can be shorter than the VM's list and
    // its indices need not match it.
    if (!abc) continue;
    CountedValue name;
    name.AssignString(vm->Intern(abc->Name.ToCStr(), abc->Name.GetSize()));
    if (!names->PushBack(name)) {
      // A failed append gives up the whole answer; the names gathered so far go with the local
      // reference and no result is assigned.
      vm->ThrowOutOfMemory();
      return;
    }
  }
  result->AssignObject(names.Get());
}

void DescribeTypeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->AssignString(vm->GetEmptyString());
}

void PrintObjectsReportMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  // All three arguments are optional: by default there is no collection, no flags and an empty
  // filter.
  bool collect = false;
  UInt32 flags = 0;
  ScriptString filter = vm->GetEmptyString();
  ReadBooleanArg(argc, argv, 0, &collect);
  if (!ReadUIntArg(argc, argv, 1, &flags) || !ReadStringArg(vm, argc, argv, 2, &filter)) return;
  Vyx::MovieImpl* movie = vm->GetMovie();
  if (!movie) return;
  // The collection has to come before the report, or objects that are already garbage would still
  // be counted in it.
  if (collect) movie->ForceCollectGarbage(2);
  // The flags go on unchanged as a combination of the REPORT_ constants, for example 2 | 4 = 6.
  movie->PrintObjectsReport(flags, filter.ToCStr());
}

// Extensions

void EnabledGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // Goes by the same test as ExtendedMovieOf, so it tells scripts whether the guarded properties
  // below are active.
  result->SetBool(MovieVirtualMachine::WithExtensionsOn(vm) != nullptr);
}

void EnabledSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  // Uses Of and not WithExtensionsOn: the latter gives null while extensions are off, so a script
  // could then never switch them on.
  if (MovieVirtualMachine* movieVm = MovieVirtualMachine::Of(vm)) movieVm->SetExtensionsEnabled(on);
}

void IsAmbrelGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  result->SetBool(true);
}

void NoInvisibleAdvanceGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // With extensions off this reads false whatever the movie's flag holds.
  result->SetBool(movie && (movie->GetFlags() & Vyx::MovieImpl::kFlag_NoInvisibleAdvance) != 0);
}

void NoInvisibleAdvanceSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  // With extensions off the assignment is dropped silently; it is not remembered for when they are
  // switched on.
  if (Vyx::MovieImpl* movie = ExtendedMovieOf(vm)) SetMovieFlag(movie, Vyx::MovieImpl::kFlag_NoInvisibleAdvance, on);
}

void NumControllersGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  result->SetUInt(movie ? movie->GetControllerCount() : 0);
}

void VisibleRectGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  if (!movie) {
    result->SetNull();
    return;
  }
  const Render::RectF r = movie->GetVisibleFrameRect();
  // Turns the two corners into position and size: x from -100 to 1180 gives x = -100 and width
  // 1280. Widening to double before subtracting keeps the difference from being rounded to float.
  StoreRectangleResult(vm, result, r.x1, r.y1, double(r.x2) - r.x1, double(r.y2) - r.y1);
}

void GetTopMostEntityMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                            Value* argv) {
  double x = 0, y = 0;
  bool flag = false;
  if (!ReadNumberArg(argc, argv, 0, &x) || !ReadNumberArg(argc, argv, 1, &y)) return;
  ReadBooleanArg(argc, argv, 2, &flag);
  Vyx::MovieImpl* movie = vm->GetMovie();
  // Level 0 supplies the matrix for the query point, so without it there is nothing to test and
  // the answer is null.
  Vyx::InteractiveObject* root = movie ? movie->GetLevelObject(0) : nullptr;
  if (!root) {
    result->SetNull();
    return;
  }
  // Scripts give pixels while the display list works in twips, 20 to the pixel: (10, 5) becomes
  // (200, 100). The level's world matrix then carries the point into the space the query expects.
  const Render::PointF stage = root->GetWorldMatrix().Transform(Render::PointF(float(x * 20.0), float(y * 20.0)));
  // The point comes from the script and not from a mouse, so index 0 is passed for the mouse.
  StoreTopMostResult(vm, result, movie->GetTopMostEntity(stage, 0, flag, nullptr));
}

void GetMouseTopMostEntityMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                                 Value* argv) {
  bool flag = false;
  SInt32 mouseIdx = 0;
  ReadBooleanArg(argc, argv, 0, &flag);
  if (!ReadIntArg(argc, argv, 1, &mouseIdx)) return;
  Vyx::MovieImpl* movie = vm->GetMovie();
  // Unsigned: a negative index is past every count.
  const UInt32 mouse = UInt32(mouseIdx);
  // As unsigned, -1 becomes 4294967295 and fails the same comparison as an index that is too
  // large, so GetMousePosition is asked only about mice below the count.
  if (!movie || mouse >= movie->GetMouseCursorCount()) {
    result->SetNull();
    return;
  }
  // The movie's own mouse position is used as it is, without the scaling and matrix that
  // getTopMostEntity applies to script coordinates.
  StoreTopMostResult(vm, result, movie->GetTopMostEntity(movie->GetMousePosition(mouse), mouse, flag, nullptr));
}

// The cursor names keep to mice 0 to 5 themselves (negative indices
// included).
void SetMouseCursorTypeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  // Mouse 0 is meant when the script leaves the index out.
  SInt32 mouseIdx = 0;
  if (!ReadStringArg(vm, argc, argv, 0, &name) || !ReadIntArg(argc, argv, 1, &mouseIdx)) return;
  if (ScriptRoot* root = MovieVirtualMachine::RootOf(vm)) SetMouseCursorByName(root, name, mouseIdx);
}

void GetMouseCursorTypeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                              Value* argv) {
  SInt32 mouseIdx = 0;
  if (!ReadIntArg(argc, argv, 0, &mouseIdx)) return;
  ScriptRoot* root = MovieVirtualMachine::RootOf(vm);
  if (!root) {
    // Without a script root there is no cursor to ask about, so the name of the automatic cursor
    // is answered in place of null.
    result->AssignString(vm->InternConst(CursorNameOf(kCursor_Auto)));
    return;
  }
  ScriptString name;
  GetMouseCursorName(root, &name, mouseIdx);
  result->AssignString(name);
}

// The render node of the DisplayObject argument 0 (made when missing);
// null for a null object or one without a display object.
bool ReadRenderNodeArg(VirtualMachine* vm, UInt32 argc, Value* argv, Render::ContextEntry** out) {
  *out = nullptr;
  DisplayObject* object = nullptr;
  // A false return means the argument could not be read and the caller must stop. True with a null
  // node is an ordinary outcome that the caller handles itself.
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &object)) return false;
  // Since a missing display object is made here, even asking for a mode can create one.
  Vyx::DisplayObjectBase* display = object ? object->GetDisplayObject() : nullptr;
  *out = display ? display->GetRenderNode() : nullptr;
  // Creating the display object may raise an exception, so success is decided only after that
  // step.
  return !vm->IsExceptionPending();
}

void GetEdgeAAModeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                         Value* argv) {
  Render::ContextEntry* node = nullptr;
  if (!ReadRenderNodeArg(vm, argc, argv, &node)) return;
  // An object without a render node has no mode of its own and reports inherit.
  result->SetUInt(node ? EdgeAAScriptModeOf(Render::NodeRef(node).GetFlags()) : kEdgeAA_ScriptInherit);
}

void SetEdgeAAModeMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Render::ContextEntry* node = nullptr;
  SInt32 mode = 0;
  if (!ReadRenderNodeArg(vm, argc, argv, &node) || !ReadIntArg(argc, argv, 1, &mode)) return;
  // No range check is needed: a mode of -1 turns into 4294967295, which the translator maps to
  // inherit. Without a node the call has no effect.
  if (node) Render::NodeRef(node).SetEdgeAAMode(EdgeAANodeModeOf(UInt32(mode)));
}

// Records

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
// A setter takes exactly one argument, the assigned value, which is why the setters above can read
// argument 0 directly.
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// A property with both accessors appears as two rows of one name, told apart by the kind packed
// into the last column. Upper limits above the lower ones mark optional arguments, whose defaults
// are set in the natives.
const NativeMethodRecord kSystemExStaticMethods[8] = {
    {ActionVerboseGet, &kBooleanType, "actionVerbose", nullptr, Getter()},
    {ActionVerboseSet, nullptr, "actionVerbose", nullptr, Setter()},
    {SetBackgroundAlphaMethod, nullptr, "setBackgroundAlpha", nullptr, Method(1, 1)},
    {GetStackTraceMethod, &kStringType, "getStackTrace", nullptr, Method(0, 0)},
    {GetCodeFileNameMethod, &kStringType, "getCodeFileName", nullptr, Method(0, 0)},
    {GetCodeFileNamesMethod, &kArrayType, "getCodeFileNames", nullptr, Method(0, 0)},
    {DescribeTypeMethod, &kStringType, "describeType", nullptr, Method(1, 1)},
    {PrintObjectsReportMethod, nullptr, "printObjectsReport", nullptr, Method(0, 3)},
};

// The second argument is a position in kSystemExNumbers, not the value itself:
// REPORT_NO_CIRCULAR_REFERENCES has position 1 and so the value 2. Reordering either table alone
// would give names the wrong values.
const NativeFieldRecord kSystemExConstants[4] = {
    UIntConstant("REPORT_SHORT_FILENAMES", 0),
    UIntConstant("REPORT_NO_CIRCULAR_REFERENCES", 1),
    UIntConstant("REPORT_SUPPRESS_OVERALL_STATS", 2),
    UIntConstant("REPORT_ONLY_ANON_OBJ_ADDRESSES", 3),
};
// Each value is a single bit, so scripts can combine them with a bitwise or.
const UInt32 kSystemExNumbers[4] = {1, 2, 4, 8};

// The length is repeated as 13 in kExtensionsClassRecord; the two have to change together.
const NativeMethodRecord kExtensionsStaticMethods[13] = {
    {EnabledGet, &kBooleanType, "enabled", nullptr, Getter()},
    {EnabledSet, nullptr, "enabled", nullptr, Setter()},
    {IsAmbrelGet, &kBooleanType, "isAmbrel", nullptr, Getter()},
    {NoInvisibleAdvanceGet, &kBooleanType, "noInvisibleAdvance", nullptr, Getter()},
    {NoInvisibleAdvanceSet, nullptr, "noInvisibleAdvance", nullptr, Setter()},
    {NumControllersGet, &kUIntType, "numControllers", nullptr, Getter()},
    {VisibleRectGet, &kRectangleType, "visibleRect", nullptr, Getter()},
    {GetTopMostEntityMethod, &kDisplayObjectType, "getTopMostEntity", nullptr, Method(2, 3)},
    {GetMouseTopMostEntityMethod, &kDisplayObjectType, "getMouseTopMostEntity", nullptr, Method(0, 2)},
    {SetMouseCursorTypeMethod, nullptr, "setMouseCursorType", nullptr, Method(1, 2)},
    {GetMouseCursorTypeMethod, &kStringType, "getMouseCursorType", nullptr, Method(0, 1)},
    {GetEdgeAAModeMethod, &kUIntType, "getEdgeAAMode", nullptr, Method(1, 1)},
    {SetEdgeAAModeMethod, nullptr, "setEdgeAAMode", nullptr, Method(2, 2)},
};

// Positions into kExtensionsNumbers, as with the report constants above.
const NativeFieldRecord kExtensionsConstants[4] = {
    UIntConstant("EDGEAA_INHERIT", 0),
    UIntConstant("EDGEAA_ON", 1),
    UIntConstant("EDGEAA_OFF", 2),
    UIntConstant("EDGEAA_DISABLE", 3),
};
// Taken from the constants the two translators use, so a value read with getEdgeAAMode can be
// handed straight back to setEdgeAAMode.
const UInt32 kExtensionsNumbers[4] = {kEdgeAA_ScriptInherit, kEdgeAA_ScriptOn, kEdgeAA_ScriptOff,
                                      kEdgeAA_ScriptDisable};

// Both classes keep their constants as enumerations do.
constexpr ClassFactory kBuildSystemEx = BuildEnumeration<&kSystemExClassRecord, nullptr, kSystemExNumbers>;
constexpr ClassFactory kBuildExtensions = BuildEnumeration<&kExtensionsClassRecord, nullptr, kExtensionsNumbers>;

const NativeTypeRecord kSystemExType = {kFinal, "SystemEx", kExtensionPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kExtensionsType = {kFinal, "Extensions", kExtensionPackage, &kObjectType, kNoInterfaces};

}  // namespace

// Counts and tables pair by position: 8 static methods and 4 constants, then two empty kinds with
// null tables.
const NativeClassRecord kSystemExClassRecord = {&kSystemExType,         kBuildSystemEx,     8,       4,      0, 0,
                                                kSystemExStaticMethods, kSystemExConstants, nullptr, nullptr};

const NativeClassRecord kExtensionsClassRecord = {&kExtensionsType,         kBuildExtensions,     13,      4,      0, 0,
                                                  kExtensionsStaticMethods, kExtensionsConstants, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
