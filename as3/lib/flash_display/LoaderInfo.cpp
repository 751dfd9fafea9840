// LoaderInfo - the description of a loaded movie.
#include "as3/lib/flash_display/LoaderInfo.h"

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/DisplayObject.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

// Answers a script's reads of the LoaderInfo properties from the state at that moment. The getters
// that describe the movie check this, go from mContent to its display object and on to the movie
// definition, and turn a missing link into a default such as 0 or the empty string. The content is
// replaced through SetLoaderInfoContent, and the next read follows the new one, since no answer is
// cached here. A getter with a wrong this leaves result alone, because NativeThis has an error
// pending. The records at the end tie the script names to these functions.
LoaderInfo::~LoaderInfo() {
  mLoader = GcRef<ScriptObject>();
  mContent = GcRef<ScriptObject>();
}

// The Loader holds this object as its content LoaderInfo and mLoader points back, so the two form
// a cycle that counting alone cannot free. The collector can see it only because both references
// are reported here; a new GcRef field has to be added as well.
void LoaderInfo::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  EventDispatcher::ForEachChild(collector, visitor);
  mContent.ForEachChild(collector, visitor);
  mLoader.ForEachChild(collector, visitor);
}

namespace {

// NativeInstanceOf works on a Value, so the object is wrapped for the test. The wrapper drops its
// reference on return, so the result is not counted and stays valid only while someone else holds
// the object.
LoaderInfo* AsLoaderInfo(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  return NativeInstanceOf<LoaderInfo>(v, &kLoaderInfoClassRecord);
}

// The definition of a display script object's display object; null
// without one.
Vyx::MovieDef* DefinitionOf(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  DisplayObject* display = NativeInstanceOf<DisplayObject>(v, &kDisplayObjectClassRecord);
  // The object may be no DisplayObject, or one that has no display object; both end as null, the
  // same answer as for no object at all.
  Vyx::DisplayObjectBase* d = display ? display->PeekDisplayObject() : nullptr;
  return d ? d->GetResourceMovieDef() : nullptr;
}

// The definition of this LoaderInfo's content; null (nothing pending) when
// there is none or this is not a LoaderInfo (an error pending).
Vyx::MovieDef* ContentDef(VirtualMachine* vm, Value* thisValue, LoaderInfo** selfOut = nullptr) {
  LoaderInfo* self = NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord);
  // Stored before the null test so that a caller can tell the two null results apart: self null
  // means leave result alone, self set with no definition means store the default.
  if (selfOut) *selfOut = self;
  return self ? DefinitionOf(self->mContent.Get()) : nullptr;
}

// Null and empty text both become the empty string, so a text property stored through here never
// reads as script null. For example, url without content passes nullptr and reads as "".
void StoreText(VirtualMachine* vm, Value* result, const char* text) {
  result->AssignString(text && *text ? vm->Intern(text) : vm->GetEmptyString());
}

void UrlGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = nullptr;
  Vyx::MovieDef* def = ContentDef(vm, thisValue, &self);
  if (self) StoreText(vm, result, def ? def->GetFileURL() : nullptr);
}

void LoaderUrlGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord);
  if (!self) return;
  // This one starts from mLoader, not mContent: it gives the URL of the movie that the Loader's
  // own display object comes from, and the empty string when there is no Loader.
  Vyx::MovieDef* def = DefinitionOf(self->mLoader.Get());
  StoreText(vm, result, def ? def->GetFileURL() : nullptr);
}

// One body for bytesLoaded (true) and bytesTotal (false). The stored progress numbers count only
// while there is no definition; once the content has one, they are ignored and both values come
// from it.
template <bool Loaded>
void BytesGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = nullptr;
  Vyx::MovieDef* def = ContentDef(vm, thisValue, &self);
  if (!self) return;
  if (!def) {
    result->SetUInt(Loaded ? self->mBytesLoaded : self->mBytesTotal);
    return;
  }
  const UInt32 total = def->GetContent()->GetFileLength();
  // The bind data can be null; nothing counts as loaded then, while bytesTotal still gives the
  // file length.
  Vyx::MovieBindData* bind = def->GetBindData();
  if (!Loaded) result->SetUInt(total);
  else result->SetUInt(bind ? bind->GetBytesBound() : 0);
}

template <bool Width>
void ExtentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = nullptr;
  Vyx::MovieDef* def = ContentDef(vm, thisValue, &self);
  // The size is that of the definition, so scaling the content on the stage does not change it.
  // The cast to SInt32 cuts a fraction off toward zero.
  if (self) result->SetInt(def ? SInt32(Width ? def->GetWidth() : def->GetHeight()) : 0);
}

void FrameRateGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = nullptr;
  Vyx::MovieDef* def = ContentDef(vm, thisValue, &self);
  if (self) result->SetNumber(def ? double(def->GetFrameRate()) : 0.0);
}

void SwfVersionGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = nullptr;
  Vyx::MovieDef* def = ContentDef(vm, thisValue, &self);
  // The test for a positive version comes before the cast, because a negative one would turn into
  // a huge unsigned number: -1 would read as 4294967295.
  if (self) result->SetUInt(def && def->GetVersion() > 0 ? UInt32(def->GetVersion()) : 0);
}

void ActionScriptVersionGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                            Value*) {
  // The answer is 3 with or without content; the definition is not asked. NativeThis is called
  // only for its check of this.
  if (NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord)) result->SetUInt(3);
}

void ContentTypeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = nullptr;
  Vyx::MovieDef* def = ContentDef(vm, thisValue, &self);
  if (!self) return;
  // 0 stands for no definition and has to differ from both kinds tested below, or a LoaderInfo
  // without content would not read "unknown".
  const UInt32 kind = def ? def->GetContent()->GetKind() : 0;
  StoreText(vm, result,
            kind == Vyx::kMovieKind_Movie   ? "application/x-shockwave-flash"
            : kind == Vyx::kMovieKind_Image ? "image"
                                            : "unknown");
}

// The field is a template argument, so content and loader share this body. An empty reference is
// stored as script null.
template <GcRef<ScriptObject> LoaderInfo::*Field>
void ObjectFieldGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfo* self = NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord);
  if (!self) return;
  if (ScriptObject* object = (self->*Field).Get()) result->AssignObject(object);
  else result->SetNull();
}

// A new ApplicationDomain of the movie's domain on every read.
void ApplicationDomainGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  if (!NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord)) return;
  MakeApplicationDomain(vm, vm->GetDefaultDomain(), result);
}

// Members without behaviour: null or false, and nothing logged.
void NullGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord)) result->SetNull();
}
void FalseGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (NativeThis<LoaderInfo>(vm, *thisValue, &kLoaderInfoClassRecord)) result->SetBool(false);
}
// Lets a script assign the two sandbox bridges: the value is dropped and a later read still gives
// null. Unlike the getters, it does not check this.
void IgnoredSet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {}

// Used as a template argument below, so it needs static storage and cannot become a local.
const NotImplementedMember kStaticObjectArg = {"class_::", "LoaderInfo", "x"};

constexpr UInt32 kPublic = 0;
// The last two numbers are the fewest and the most arguments: none for a getter, exactly one for a
// setter.
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// The length 1 is repeated by hand in kLoaderInfoClassRecord, so both change together.
const NativeMethodRecord kLoaderInfoStaticMethods[1] = {
    {NotImplementedMemberThunk<kStaticObjectArg>, &kLoaderInfoType, "getLoaderInfoByDefinition", nullptr,
     PackMethod(kPublic, kMember_Method, 1, 1)},
};

// A property that can be read and assigned takes two entries with the same name, one getter and
// one setter. The class record computes the length itself but stores it in a UInt8, so 255 entries
// is the limit.
const NativeMethodRecord kLoaderInfoMethods[] = {
    {UrlGet, &kStringType, "url", nullptr, kGetter},
    {LoaderUrlGet, &kStringType, "loaderURL", nullptr, kGetter},
    {BytesGet<true>, &kUIntType, "bytesLoaded", nullptr, kGetter},
    {BytesGet<false>, &kUIntType, "bytesTotal", nullptr, kGetter},
    {ExtentGet<true>, &kIntType, "width", nullptr, kGetter},
    {ExtentGet<false>, &kIntType, "height", nullptr, kGetter},
    {FrameRateGet, &kNumberType, "frameRate", nullptr, kGetter},
    {SwfVersionGet, &kUIntType, "swfVersion", nullptr, kGetter},
    {ActionScriptVersionGet, &kUIntType, "actionScriptVersion", nullptr, kGetter},
    {ContentTypeGet, &kStringType, "contentType", nullptr, kGetter},
    {ObjectFieldGet<&LoaderInfo::mContent>, &kDisplayObjectType, "content", nullptr, kGetter},
    {ObjectFieldGet<&LoaderInfo::mLoader>, nullptr, "loader", nullptr, kGetter},
    {ApplicationDomainGet, nullptr, "applicationDomain", nullptr, kGetter},
    {NullGet, &kEventDispatcherType, "sharedEvents", nullptr, kGetter},
    {NullGet, nullptr, "parameters", nullptr, kGetter},
    {NullGet, nullptr, "bytes", nullptr, kGetter},
    {NullGet, nullptr, "parentSandboxBridge", nullptr, kGetter},
    {IgnoredSet, nullptr, "parentSandboxBridge", nullptr, kSetter},
    {NullGet, nullptr, "childSandboxBridge", nullptr, kGetter},
    {IgnoredSet, nullptr, "childSandboxBridge", nullptr, kSetter},
    {FalseGet, &kBooleanType, "sameDomain", nullptr, kGetter},
    {FalseGet, &kBooleanType, "parentAllowsChild", nullptr, kGetter},
    {FalseGet, &kBooleanType, "childAllowsParent", nullptr, kGetter},
};

StaticTraits* BuildLoaderInfoClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<LoaderInfo>>(vm, &kLoaderInfoClassRecord, kTypeCode_None);
}

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;

}  // namespace

// The header's extern declarations give this and the class record external linkage, which a const
// at namespace scope would not have by itself, and let the functions above use them before they
// are defined.
const NativeTypeRecord kLoaderInfoType = {kPlain, "LoaderInfo", "flash.display", &kEventDispatcherType,
                                          kNoInterfaces};
const NativeClassRecord kLoaderInfoClassRecord = {
    &kLoaderInfoType, BuildLoaderInfoClass, 1, 0, UInt8(sizeof kLoaderInfoMethods / sizeof kLoaderInfoMethods[0]),
    0, kLoaderInfoStaticMethods, nullptr, kLoaderInfoMethods, nullptr};

bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) {
  LoaderInfo* info = AsLoaderInfo(loaderInfo);
  if (!info) return false;
  // Null content is allowed and clears the field; the getters then return their defaults and the
  // byte counts the stored progress. The type of content is not checked: an object without a
  // display object is still returned as content but describes no movie.
  info->mContent = GcRef<ScriptObject>(content);
  return true;
}

ScriptObject* GetLoaderInfoContent(ScriptObject* loaderInfo) {
  LoaderInfo* info = AsLoaderInfo(loaderInfo);
  // Null can also mean a LoaderInfo whose content is not set. The pointer is not counted, so a
  // caller that keeps it needs its own reference.
  return info ? info->mContent.Get() : nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
