// URLLoader - file reads through the load queue, and the small data
// classes of flash.net.
#include "as3/lib/flash_net/URLLoader.h"

#include <cstring>

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/flash_net/URLRequest.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptLoads.h"
#include "as3/root/ScriptRoot.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Carries a script's load from the call to its delivery and registers the small classes beside it.
// Load checks its argument and hands the url to StartLoad, which queues a client that knows the
// loader only weakly, together with a hold that keeps the loader alive. The queue reports back
// through that client, whose callbacks fill mData and run the listeners. Whether bytes or text are
// read is settled when the load is queued, but what a text becomes is settled by dataFormat on
// delivery. A "complete" listener finds the new data only if the data callback came before
// OnComplete.
constexpr char kByteArrayClassName[] = "flash.utils.ByteArray";
// Looked up by name when the data arrives, so the text must stay equal to the package and class
// name in that class's type record.
constexpr char kURLVariablesClassName[] = "flash.net.URLVariables";

// Holds the URLLoader of one load through its weak proxy (the load's
// hold keeps it alive until the load is delivered).
class URLLoaderClient : public ScriptLoadClient {
 public:
  // Takes over the proxy's count.
  explicit URLLoaderClient(WeakProxy* loader) : mpLoader(WeakProxyRef::Adopt(loader)) {}

  void OnOpen() override {
    if (URLLoader* loader = GetLoader()) loader->DispatchOpen();
  }
  void OnProgress(UInt32 loadedBytes, UInt32 totalBytes) override {
    if (URLLoader* loader = GetLoader()) loader->DispatchProgress(loadedBytes, totalBytes);
  }
  void OnComplete() override {
    if (URLLoader* loader = GetLoader()) loader->DispatchComplete();
  }
  void OnIoError(const char* text) override {
    if (URLLoader* loader = GetLoader()) loader->DispatchIOError(text);
  }
  // By the dataFormat at completion: a text read is never made a
  // ByteArray, a byte read always is.
  void OnText(const String& text) override {
    URLLoader* loader = GetLoader();
    if (!loader) return;
    // If a script changes dataFormat from "text" to "binary" while the load is queued, neither
    // branch matches: the text is dropped and data keeps its earlier value. The same holds for a
    // format such as "xml".
    if (loader->IsVariablesFormat()) loader->SetVariablesData(text);
    else if (loader->IsTextFormat()) loader->SetTextData(text);
  }
  void OnBytes(const UInt8* bytes, UPInt size) override {
    if (URLLoader* loader = GetLoader()) loader->SetBinaryData(bytes, size);
  }

 private:
  // null once the proxy's target is gone, which turns a late callback into a no-op. The cast holds
  // because StartLoad, which makes the client, passes the proxy of a URLLoader.
  URLLoader* GetLoader() const {
    return mpLoader && mpLoader->pTarget ? static_cast<URLLoader*>(mpLoader->pTarget) : nullptr;
  }

  WeakProxyRef mpLoader;
};

// Goes from the VM to its movie and from there to the movie's AS3 root; null when the VM has no
// movie root, and StartLoad then queues nothing.
ScriptRoot* MovieRootOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  return base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
}

// Writes out and clears a listener's exception; the load goes on.
void ReportException(VirtualMachine* vm) {
  // The Dispatch methods return at once while an exception is pending, so one left over from an
  // "open" listener would silence the "progress" and "complete" that follow.
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

}  // namespace

// URLLoader - instance

URLLoader::URLLoader(TypeTraits* traits) : EventDispatcher(traits), mDataFormat(traits->GetVM()->InternConst("text")) {}

URLLoader::~URLLoader() {
  mData.SetUndefined();
  mDataFormat = ScriptString();
}

// Length first, then bytes, so the match is exact and case-sensitive: "Text" is no format. A
// string without a node matches none either; such a load is read as text, and OnText then stores
// nothing.
bool URLLoader::IsFormat(const char* name) const {
  return mDataFormat.GetNode() && mDataFormat.GetSize() == std::strlen(name) &&
         std::memcmp(mDataFormat.ToCStr(), name, mDataFormat.GetSize()) == 0;
}

// The size goes along with the characters, so the length of the text does not depend on a
// terminating zero.
void URLLoader::SetTextData(const String& text) { mData.AssignString(GetVM()->Intern(text.ToCStr(), text.GetSize())); }

// The object is finished in locals and reaches mData only on success, so a constructor that fails
// leaves the earlier data in place.
void URLLoader::SetDataObject(const char* className, UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  GcRef<ScriptObject> made;
  if (vm->ConstructObjectByName(&made, className, argc, argv) && made) {
    CountedValue v;
    v.AssignObject(made.Get());
    mData = v;
  }
  // Cleared without a report. Left pending, it would make DispatchPlain skip the "complete" event
  // of this load.
  if (vm->IsExceptionPending()) vm->ClearException();
}

// Fills a new array before mData is touched, so a failed write drops the half-filled array and
// keeps the old data. An empty file skips the write and still gives a ByteArray, of length 0.
void URLLoader::SetBinaryData(const UInt8* bytes, UPInt size) {
  VirtualMachine* vm = GetVM();
  GcRef<ScriptObject> made;
  const bool ok = vm->ConstructObjectByName(&made, kByteArrayClassName, 0, nullptr) && made;
  CountedValue v;
  if (ok) v.AssignObject(made.Get());
  ByteArrayObject* array = ok ? ByteArrayObject::FromValue(v) : nullptr;
  // Files past 4 GB do not fit a ByteArray; such a load leaves data.
  if (array && size <= 0xFFFFFFFFu && (size == 0 || array->Write(bytes, UInt32(size)))) {
    // Reads start at the array's position, so 0 lets a script's first read begin with the first
    // byte of the file.
    array->SetPosition(0);
    mData = v;
  }
  if (vm->IsExceptionPending()) vm->ClearException();
}

// The text is the single constructor argument, which URLVariables::InitInstance decodes; an
// exception from decoding ends in SetDataObject.
void URLLoader::SetVariablesData(const String& text) {
  CountedValue arg;
  arg.AssignString(GetVM()->Intern(text.ToCStr(), text.GetSize()));
  SetDataObject(kURLVariablesClassName, 1, &arg);
}

// For events that carry nothing but their type. The listener test comes before any event is made,
// so a load nobody listens to costs only the lookup.
void URLLoader::DispatchPlain(const char* type) {
  VirtualMachine* vm = GetVM();
  const ScriptString name = vm->InternConst(type);
  if (vm->IsExceptionPending() || !HasListenersForPhase(name, false)) return;
  // A listener may drop the last script reference to this loader; the hold keeps it alive until
  // the dispatch has returned.
  const GcRef<ScriptObject> hold(this);
  DispatchNamedEvent(name, this, false);
  ReportException(vm);
}

void URLLoader::DispatchOpen() { DispatchPlain("open"); }

void URLLoader::DispatchComplete() { DispatchPlain("complete"); }

void URLLoader::DispatchProgress(UInt32 loaded, UInt32 total) {
  VirtualMachine* vm = GetVM();
  const ScriptString type = vm->InternConst("progress");
  if (vm->IsExceptionPending() || !HasListenersForPhase(type, false)) return;
  // Stored before the dispatch, so a listener reads the same counts from the loader as from the
  // event. They stay stored even if the event cannot be made below.
  mBytesLoaded = loaded;
  mBytesTotal = total;
  const GcRef<ScriptObject> hold(this);
  GcRef<ProgressEvent> progress = GcRef<ProgressEvent>::Adopt(CreateProgressEvent(this, type));
  // Ahead of the null test, so an exception from creating the event is cleared on both paths.
  ReportException(vm);
  if (!progress) return;
  progress->SetBytesLoaded(loaded);
  progress->SetBytesTotal(total);
  Dispatch(progress.Get());
  ReportException(vm);
}

// Without an "ioError" listener the text goes nowhere from here: it is neither logged nor kept in
// the loader.
void URLLoader::DispatchIOError(const char* text) {
  VirtualMachine* vm = GetVM();
  if (vm->IsExceptionPending() || !HasListenersForPhase(vm->InternConst("ioError"), false)) return;
  const GcRef<ScriptObject> hold(this);
  GcRef<IOErrorEvent> error = GcRef<IOErrorEvent>::Adopt(CreateIOErrorEvent(this, text));
  ReportException(vm);
  if (!error) return;
  Dispatch(error.Get());
  ReportException(vm);
}

void URLLoader::StartLoad(const ScriptString& url) {
  ScriptRoot* root = MovieRootOf(GetVM());
  // The proxy comes with a count that this method must pass on or give back.
  WeakProxy* proxy = root ? GetWeakProxy() : nullptr;
  if (!proxy) return;
  const Ptr<URLLoaderClient> client = Ptr<URLLoaderClient>::Adopt(new URLLoaderClient(proxy));
  if (!client) {
    // No client was constructed to adopt the count, so it is given back here.
    proxy->Release();
    return;
  }
  // The client's reference is weak, so without this hold a loader that the script no longer refers
  // to could die before its data arrives.
  const Ptr<ScriptLoadHold> hold = Ptr<ScriptLoadHold>::Adopt(new ScriptLoadHold(this));
  // dataFormat is tested now, and a later change does not alter how the file is read. A null url
  // goes in as an empty name.
  root->QueueUrlLoad(client.Get(), url.GetNode() ? url.ToCStr() : "", IsBinaryFormat(), hold.Get());
}

// URLRequestHeader - instance

URLRequestHeader::URLRequestHeader(TypeTraits* traits)
    : PlainObject(traits), mName(traits->GetVM()->GetEmptyString()), mValue(traits->GetVM()->GetEmptyString()) {}

URLRequestHeader::~URLRequestHeader() {
  mName = ScriptString();
  mValue = ScriptString();
}

namespace {

// URLLoader - members

// A URLRequest or null; any other value is a TypeError and loads nothing.
void Load(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value* argv) {
  URLLoader* self = NativeThis<URLLoader>(vm, *thisValue, &kURLLoaderClassRecord);
  if (!self) return;
  // null for anything that is not a URLRequest, null and undefined included; the test below tells
  // these two from a wrong type.
  URLRequest* request = URLRequest::FromValue(argv[0]);
  if (!request && !IsNullArgument(argv[0]) && !argv[0].IsUndefined()) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  // A null request still starts a load, with a null url that StartLoad turns into an empty name.
  self->StartLoad(request ? request->GetUrl() : ScriptString());
}

const NotImplementedMember kNoArgs = {"", "URLLoader", ""};

constexpr UInt32 kPublic = 0;

const NativeMethodRecord kURLLoaderMethods[] = {
    {Load, nullptr, "load", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
    {NotImplementedMemberThunk<kNoArgs>, nullptr, "close", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

// Scripts reach these members by offset with no setter in between, so each field kind must match
// the C++ type of its member. It is also why dataFormat can hold any text and is compared anew at
// each use.
const NativeFieldRecord kURLLoaderFields[] = {
    {"bytesLoaded", nullptr, PackField(VYX_FIELD_OFFSET(URLLoader, mBytesLoaded), kPublic, kField_UInt, false)},
    {"bytesTotal", nullptr, PackField(VYX_FIELD_OFFSET(URLLoader, mBytesTotal), kPublic, kField_UInt, false)},
    {"data", nullptr, PackField(VYX_FIELD_OFFSET(URLLoader, mData), kPublic, kField_Value, false)},
    {"dataFormat", nullptr, PackField(VYX_FIELD_OFFSET(URLLoader, mDataFormat), kPublic, kField_String, false)},
};

StaticTraits* BuildURLLoaderClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<URLLoader>>(vm, &kURLLoaderClassRecord, kTypeCode_None);
}

const NativeFieldRecord kURLRequestHeaderFields[] = {
    {"name", nullptr, PackField(VYX_FIELD_OFFSET(URLRequestHeader, mName), kPublic, kField_String, false)},
    {"value", nullptr, PackField(VYX_FIELD_OFFSET(URLRequestHeader, mValue), kPublic, kField_String, false)},
};

StaticTraits* BuildURLRequestHeaderClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<URLRequestHeader>>(vm, &kURLRequestHeaderClassRecord,
                                                                        kTypeCode_None);
}

// Constants

const NativeFieldRecord kURLRequestMethodFields[6] = {
    TextConstant("DELETE", 0), TextConstant("GET", 1), TextConstant("HEAD", 2),
    TextConstant("OPTIONS", 3), TextConstant("POST", 4), TextConstant("PUT", 5),
};
// Parallel to the field table: the number given to TextConstant is an index here, so "POST" with 4
// needs its text at position 4.
const char* const kURLRequestMethodTexts[6] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};

const NativeFieldRecord kURLLoaderDataFormatFields[3] = {
    TextConstant("BINARY", 0),
    TextConstant("TEXT", 1),
    TextConstant("VARIABLES", 2),
};
// Same order as the fields above. The values are lower case, unlike the constant names, and must
// equal the texts that IsFormat compares: BINARY has index 0 and so gives "binary".
const char* const kURLLoaderDataFormatTexts[3] = {"binary", "text", "variables"};

// For the header and constant classes. URLLoader's own record leaves the final flag out.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;

}  // namespace

const NativeTypeRecord kURLLoaderType = {NativeTypeRecord::kFlag_Always, "URLLoader", "flash.net",
                                         &kEventDispatcherType, kNoInterfaces};
// The counts come from the tables by sizeof, so a new row needs no change here, but they are
// stored in a UInt8 and a table must stay below 256 rows.
const NativeClassRecord kURLLoaderClassRecord = {
    &kURLLoaderType,   BuildURLLoaderClass, 0,       0, UInt8(sizeof kURLLoaderMethods / sizeof kURLLoaderMethods[0]),
    UInt8(sizeof kURLLoaderFields / sizeof kURLLoaderFields[0]), nullptr, nullptr, kURLLoaderMethods, kURLLoaderFields};

const NativeTypeRecord kURLRequestHeaderType = {kFinal, "URLRequestHeader", "flash.net", &kObjectType, kNoInterfaces};
const NativeClassRecord kURLRequestHeaderClassRecord = {
    &kURLRequestHeaderType, BuildURLRequestHeaderClass, 0, 0, 0,
    UInt8(sizeof kURLRequestHeaderFields / sizeof kURLRequestHeaderFields[0]), nullptr, nullptr, nullptr,
    kURLRequestHeaderFields};

const NativeTypeRecord kURLRequestMethodType = {kFinal, "URLRequestMethod", "flash.net", &kObjectType, kNoInterfaces};
const NativeClassRecord kURLRequestMethodClassRecord =
    Enumeration(&kURLRequestMethodType, BuildEnumeration<&kURLRequestMethodClassRecord, kURLRequestMethodTexts, nullptr>,
                kURLRequestMethodFields);

const NativeTypeRecord kURLLoaderDataFormatType = {kFinal, "URLLoaderDataFormat", "flash.net", &kObjectType,
                                                   kNoInterfaces};
const NativeClassRecord kURLLoaderDataFormatClassRecord = Enumeration(
    &kURLLoaderDataFormatType,
    BuildEnumeration<&kURLLoaderDataFormatClassRecord, kURLLoaderDataFormatTexts, nullptr>, kURLLoaderDataFormatFields);

}  // namespace AS3
}  // namespace Ambrel
