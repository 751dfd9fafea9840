// URLRequest - the request of a load.
#include "as3/lib/flash_net/URLRequest.h"

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

// Keeps the url and the data object that scripts give a request, and answers the remaining
// properties with logging stubs. Both the constructor argument and the url setter write mUrl,
// which URLLoader's load method reads through GetUrl when it is called. The data object is kept
// together with the kind of value it came as, so that the getter can rebuild the same kind. An
// assignment that fails to convert leaves the earlier value.
URLRequest::~URLRequest() {
  mData = GcRef<ScriptObject>();
  mUrl = ScriptString();
}

// The conversion can run a script's toString and throw, so its result waits in a local; after an
// exception the url is still the empty string from the constructor.
void URLRequest::InitInstance(UInt32 argc, Value* argv) {
  if (argc < 1) return;
  VirtualMachine* vm = GetVM();
  ScriptString text = vm->ValueToString(argv[0]);
  if (!vm->IsExceptionPending()) mUrl = text;
}

// mData can close a cycle, for instance when request.data is an object with a property that refers
// back to the request. Unless it is visited here, the collector cannot see that edge. mUrl is a
// string and leads to no further object.
void URLRequest::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  PlainObject::ForEachChild(collector, visitor);
  mData.ForEachChild(collector, visitor);
}

namespace {

// null when the receiver is not a URLRequest; the accessors below then return without touching
// anything.
URLRequest* ThisRequest(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<URLRequest>(vm, *thisValue, &kURLRequestClassRecord);
}

void UrlGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (URLRequest* self = ThisRequest(vm, thisValue)) result->AssignString(self->mUrl);
}

void UrlSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  URLRequest* self = ThisRequest(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  // The receiver is tested first, so a foreign one never gets as far as converting the argument. A
  // failed conversion leaves the url as it was.
  if (self && ReadStringArg(vm, argc, argv, 0, &text)) self->mUrl = text;
}

void DataGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  URLRequest* self = ThisRequest(vm, thisValue);
  if (!self) return;
  // A request without data reads as null, not undefined.
  if (!self->mData) {
    result->SetNull();
    return;
  }
  CountedValue data;
  // The stored kind goes back in, so a function assigned to data is returned as a function and not
  // as a plain object.
  data.InitObjectKind(self->mDataKind, self->mData.Get());
  result->Assign(data);
}

// Objects and functions (null included) replace the data; class objects
// and every other value leave it.
void DataSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  URLRequest* self = ThisRequest(vm, thisValue);
  if (!self || argc < 1) return;
  const Value& v = argv[0];
  if (v.GetKind() != ValueKind::Object && v.GetKind() != ValueKind::Function) return;
  ScriptObject* object = static_cast<ScriptObject*>(v.GetObject());
  // The object test comes first because null gets this far and has no traits to ask.
  if (object && object->GetTraits()->IsClassSide()) return;
  self->mData = GcRef<ScriptObject>(object);
  // Changes together with mData: a kind left over from an earlier value would make DataGet label
  // the new object wrongly.
  self->mDataKind = v.GetKind();
}

// The argument must coerce to Array (a TypeError otherwise), then the
// setter only logs.
void RequestHeadersSet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  if (!ThisRequest(vm, thisValue)) return;
  // null and undefined pass, as they do in a coercion to Array.
  if (argc > 0 && !argv[0].IsNull() && !argv[0].IsUndefined() && !AsArrayObject(argv[0])) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  LogNotImplemented(vm, "", "URLRequest", record);
}

// Template arguments of the logging thunk, one per signature. The last text follows the argument:
// empty for the getters, "s" for the String properties and "b" for the Boolean ones.
const NotImplementedMember kNoArgs = {"", "URLRequest", ""};
const NotImplementedMember kStringArg = {"", "URLRequest", "s"};
const NotImplementedMember kBoolArg = {"", "URLRequest", "b"};

constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// One use makes two table rows, a getter and a setter of the same name. The last row has no comma
// after it, so each use in the table is followed by one.
#define VYX_LOGGED_PROPERTY(name, type, arg)                                                \
  {NotImplementedMemberThunk<kNoArgs>, &type, name, nullptr, kGetter},                     \
  {                                                                                         \
    NotImplementedMemberThunk<arg>, nullptr, name, nullptr, kSetter                         \
  }

// A property that can be read and written takes two rows with equal names, told apart by kGetter
// and kSetter. The getter row also names the result type; the setter row has null there.
const NativeMethodRecord kURLRequestMethods[] = {
    {UrlGet, &kStringType, "url", nullptr, kGetter},
    {UrlSet, nullptr, "url", nullptr, kSetter},
    {DataGet, &kObjectType, "data", nullptr, kGetter},
    {DataSet, nullptr, "data", nullptr, kSetter},
    VYX_LOGGED_PROPERTY("method", kStringType, kStringArg),
    VYX_LOGGED_PROPERTY("contentType", kStringType, kStringArg),
    VYX_LOGGED_PROPERTY("digest", kStringType, kStringArg),
    VYX_LOGGED_PROPERTY("userAgent", kStringType, kStringArg),
    VYX_LOGGED_PROPERTY("useCache", kBooleanType, kBoolArg),
    VYX_LOGGED_PROPERTY("manageCookies", kBooleanType, kBoolArg),
    VYX_LOGGED_PROPERTY("followRedirects", kBooleanType, kBoolArg),
    VYX_LOGGED_PROPERTY("cacheResponse", kBooleanType, kBoolArg),
    VYX_LOGGED_PROPERTY("authenticate", kBooleanType, kBoolArg),
    {NotImplementedMemberThunk<kNoArgs>, &kArrayType, "requestHeaders", nullptr, kGetter},
    {RequestHeadersSet, nullptr, "requestHeaders", nullptr, kSetter},
};

#undef VYX_LOGGED_PROPERTY

StaticTraits* BuildURLRequestClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<URLRequest>>(vm, &kURLRequestClassRecord, kTypeCode_None);
}

}  // namespace

const NativeTypeRecord kURLRequestType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "URLRequest",
                                          "flash.net", &kObjectType, kNoInterfaces};
// The sizeof count sees the expanded macros: four rows for url and data, eighteen from the nine
// logged properties and two for requestHeaders make 24.
const NativeClassRecord kURLRequestClassRecord = {
    &kURLRequestType, BuildURLRequestClass, 0, 0, UInt8(sizeof kURLRequestMethods / sizeof kURLRequestMethods[0]),
    0, nullptr, nullptr, kURLRequestMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
