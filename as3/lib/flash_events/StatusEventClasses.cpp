// StatusEventClasses - TextEvent, ErrorEvent, IOErrorEvent, IMEEvent,
// ProgressEvent, TimerEvent and NetStatusEvent: instances, members and
// constants.
#include "as3/lib/flash_events/StatusEventClasses.h"

#include <cstddef>

#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
const char kEvents[] = "flash.events";

}  // namespace

UInt32 ClampToByteCount(double d) {
  if (!(d > 0)) return 0;  // NaN too
  if (d >= 4294967295.0) return 4294967295u;
  return UInt32(d);
}

// TextEvent - instance

TextEvent::TextEvent(TypeTraits* traits) : Event(traits) {}

TextEvent::~TextEvent() {}

ScriptString TextEvent::GetText() const { return mText.IsValid() ? mText : GetVM()->GetEmptyString(); }

void TextEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending() || argc <= 3) return;
  ScriptString text;
  if (argv[3].ToString(GetVM(), &text)) mText = text;
}

ClassObject* TextEvent::GetEventClass() const { return ClassOfRecordIn(this, &kTextEventClassRecord); }

Event* TextEvent::Clone() {
  Event* made = Event::Clone();
  if (TextEvent* copy = made ? CopyAs<TextEvent>(made, &kTextEventClassRecord) : nullptr) copy->mText = mText;
  return made;
}

// IOErrorEvent - instance

IOErrorEvent::IOErrorEvent(TypeTraits* traits) : TextEvent(traits) {}

IOErrorEvent::~IOErrorEvent() {}

ScriptString IOErrorEvent::GetErrorText() const {
  return mErrorText.IsValid() ? mErrorText : GetVM()->GetEmptyString();
}

void IOErrorEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending() || argc <= 3) return;
  ScriptString text;
  if (argv[3].ToString(GetVM(), &text)) mErrorText = text;
}

ClassObject* IOErrorEvent::GetEventClass() const { return ClassOfRecordIn(this, &kIOErrorEventClassRecord); }

Event* IOErrorEvent::Clone() {
  Event* made = Event::Clone();
  if (IOErrorEvent* copy = made ? CopyAs<IOErrorEvent>(made, &kIOErrorEventClassRecord) : nullptr)
    copy->mErrorText = mErrorText;
  return made;
}

// ProgressEvent - instance

ProgressEvent::ProgressEvent(TypeTraits* traits) : Event(traits) {}

ProgressEvent::~ProgressEvent() {}

ClassObject* ProgressEvent::GetEventClass() const { return ClassOfRecordIn(this, &kProgressEventClassRecord); }

Event* ProgressEvent::Clone() {
  Event* made = Event::Clone();
  if (ProgressEvent* copy = made ? CopyAs<ProgressEvent>(made, &kProgressEventClassRecord) : nullptr) {
    copy->mBytesLoaded = mBytesLoaded;
    copy->mBytesTotal = mBytesTotal;
  }
  return made;
}

// TimerEvent - instance

TimerEvent::TimerEvent(TypeTraits* traits) : Event(traits) {}

TimerEvent::~TimerEvent() {}

ClassObject* TimerEvent::GetEventClass() const { return ClassOfRecordIn(this, &kTimerEventClassRecord); }

// NetStatusEvent - instance

NetStatusEvent::NetStatusEvent(TypeTraits* traits) : Event(traits) {}

NetStatusEvent::~NetStatusEvent() {}

ScriptString NetStatusEvent::GetCode() const { return mCode.IsValid() ? mCode : GetVM()->GetEmptyString(); }

ScriptString NetStatusEvent::GetLevel() const { return mLevel.IsValid() ? mLevel : GetVM()->GetEmptyString(); }

void NetStatusEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  VirtualMachine* vm = GetVM();
  ScriptString text;
  if (vm->IsExceptionPending() || argc <= 3 || !argv[3].ToString(vm, &text)) return;
  mCode = text;
  if (argc > 4 && argv[4].ToString(vm, &text)) mLevel = text;
}

ClassObject* NetStatusEvent::GetEventClass() const { return ClassOfRecordIn(this, &kNetStatusEventClassRecord); }

Event* NetStatusEvent::Clone() {
  Event* made = Event::Clone();
  if (NetStatusEvent* copy = made ? CopyAs<NetStatusEvent>(made, &kNetStatusEventClassRecord) : nullptr) {
    copy->mCode = mCode;
    copy->mLevel = mLevel;
  }
  return made;
}

// AsyncErrorEvent - instance

AsyncErrorEvent::AsyncErrorEvent(TypeTraits* traits) : TextEvent(traits) {}

AsyncErrorEvent::~AsyncErrorEvent() { ReleaseField(&mpError); }

struct AsyncErrorEventLayout {
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
  static constexpr UInt32 kError = UInt32(offsetof(AsyncErrorEvent, mpError));
  _Pragma("GCC diagnostic pop")
};

// Members

namespace {

void CloneInto(VirtualMachine* vm, Event* e, Value* result) {
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

TextEvent* ThisText(VirtualMachine* vm, const Value& v) {
  return NativeThis<TextEvent>(vm, v, &kTextEventClassRecord);
}
IOErrorEvent* ThisIOError(VirtualMachine* vm, const Value& v) {
  return NativeThis<IOErrorEvent>(vm, v, &kIOErrorEventClassRecord);
}
ProgressEvent* ThisProgress(VirtualMachine* vm, const Value& v) {
  return NativeThis<ProgressEvent>(vm, v, &kProgressEventClassRecord);
}

// TextEvent

VYX_NATIVE_THUNK(TextGet) {
  if (TextEvent* e = ThisText(vm, *thisValue)) result->AssignString(e->GetText());
}

VYX_NATIVE_THUNK(TextSet) {
  TextEvent* e = ThisText(vm, *thisValue);
  ScriptString text = vm->GetEmptyString();
  if (e && argc > 0 && ReadStringArg(vm, argc, argv, 0, &text)) e->SetText(text);
}

VYX_NATIVE_THUNK(TextClone) {
  if (TextEvent* e = ThisText(vm, *thisValue)) CloneInto(vm, e, result);
}

VYX_NATIVE_THUNK(TextToString) {
  static const char* const kNames[] = {"TextEvent", "type", "bubbles", "cancelable", "eventPhase", "text"};
  if (TextEvent* e = ThisText(vm, *thisValue)) e->WriteFormatted(result, kNames, 6);
}

// ErrorEvent: errorID, clone and toString log and answer 0, null and "".
const NotImplementedMember kErrorEventMember = {"", "ErrorEvent", ""};

// IMEEvent: clone answers null and toString the empty string, unlogged.
VYX_NATIVE_THUNK(IMEClone) {
  if (ThisText(vm, *thisValue)) result->AssignObject(nullptr);
}

VYX_NATIVE_THUNK(IMEToString) {
  if (ThisText(vm, *thisValue)) result->AssignString(vm->GetEmptyString());
}

// TimerEvent: updateAfterEvent logs and does nothing else.
const NotImplementedMember kTimerEventMember = {"", "TimerEvent", ""};

// NetStatusEvent

NetStatusEvent* ThisNetStatus(VirtualMachine* vm, const Value& v) {
  return NativeThis<NetStatusEvent>(vm, v, &kNetStatusEventClassRecord);
}

// A new plain Object with "code", then "level".
VYX_NATIVE_THUNK(InfoGet) {
  NetStatusEvent* e = ThisNetStatus(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<ScriptObject> holder(vm, result);
  holder.Adopt(vm->MakeObject());
  if (!holder.Get()) return;
  CountedValue v;
  v.AssignString(e->GetCode());
  holder.Get()->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("code")), v);
  if (vm->IsExceptionPending()) return;
  v.AssignString(e->GetLevel());
  holder.Get()->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("level")), v);
}

// Takes "code" and "level" from an object's properties that exist; any
// other value changes nothing.
VYX_NATIVE_THUNK(InfoSet) {
  NetStatusEvent* e = ThisNetStatus(vm, *thisValue);
  ScriptObject* info = e && argc > 0 ? GetScriptObject(argv[0]) : nullptr;
  if (!info) return;
  CountedValue v;
  ScriptString text;
  if (ReadPublicProperty(info, "code", &v) && v.ToString(vm, &text)) e->SetCode(text);
  if (vm->IsExceptionPending()) return;
  if (ReadPublicProperty(info, "level", &v) && v.ToString(vm, &text)) e->SetLevel(text);
}

VYX_NATIVE_THUNK(NetStatusClone) {
  if (NetStatusEvent* e = ThisNetStatus(vm, *thisValue)) CloneInto(vm, e, result);
}

VYX_NATIVE_THUNK(NetStatusToString) {
  static const char* const kNames[] = {"NetStatusEvent", "type", "bubbles", "cancelable", "info", "target"};
  if (NetStatusEvent* e = ThisNetStatus(vm, *thisValue)) e->WriteFormatted(result, kNames, 6);
}

// IOErrorEvent

VYX_NATIVE_THUNK(ErrorTextGet) {
  if (IOErrorEvent* e = ThisIOError(vm, *thisValue)) result->AssignString(e->GetErrorText());
}

VYX_NATIVE_THUNK(ErrorTextSet) {
  IOErrorEvent* e = ThisIOError(vm, *thisValue);
  ScriptString text = vm->GetEmptyString();
  if (e && argc > 0 && ReadStringArg(vm, argc, argv, 0, &text)) e->SetErrorText(text);
}

VYX_NATIVE_THUNK(IOErrorClone) {
  if (IOErrorEvent* e = ThisIOError(vm, *thisValue)) CloneInto(vm, e, result);
}

VYX_NATIVE_THUNK(IOErrorToString) {
  static const char* const kNames[] = {"IOErrorEvent", "type", "bubbles", "text"};
  if (IOErrorEvent* e = ThisIOError(vm, *thisValue)) e->WriteFormatted(result, kNames, 4);
}

// ProgressEvent

// The getter and setter of one byte count.
template <UInt32 (ProgressEvent::*Get)() const>
VYX_NATIVE_THUNK(CountGet) {
  if (ProgressEvent* e = ThisProgress(vm, *thisValue)) result->SetNumber(double((e->*Get)()));
}

template <void (ProgressEvent::*Set)(UInt32)>
VYX_NATIVE_THUNK(CountSet) {
  ProgressEvent* e = ThisProgress(vm, *thisValue);
  double d = 0;
  if (e && argc > 0 && ReadNumberArg(argc, argv, 0, &d)) (e->*Set)(ClampToByteCount(d));
}

VYX_NATIVE_THUNK(ProgressClone) {
  if (ProgressEvent* e = ThisProgress(vm, *thisValue)) CloneInto(vm, e, result);
}

VYX_NATIVE_THUNK(ProgressToString) {
  static const char* const kNames[] = {"ProgressEvent", "type",        "bubbles",   "cancelable",
                                       "eventPhase",    "bytesLoaded", "bytesTotal"};
  if (ProgressEvent* e = ThisProgress(vm, *thisValue)) e->WriteFormatted(result, kNames, 7);
}

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

const NativeMethodRecord kTextEventMethods[4] = {
    {TextGet, &kStringType, "text", nullptr, Getter()},
    {TextSet, nullptr, "text", nullptr, Setter()},
    {TextClone, &kEventType, "clone", nullptr, Method()},
    {TextToString, &kStringType, "toString", nullptr, Method()},
};

const NativeMethodRecord kErrorEventMethods[3] = {
    {NotImplementedMemberThunk<kErrorEventMember>, &kIntType, "errorID", nullptr, Getter()},
    {NotImplementedMemberThunk<kErrorEventMember>, &kEventType, "clone", nullptr, Method()},
    {NotImplementedMemberThunk<kErrorEventMember>, &kStringType, "toString", nullptr, Method()},
};

const NativeMethodRecord kIMEEventMethods[2] = {
    {IMEClone, &kEventType, "clone", nullptr, Method()},
    {IMEToString, &kStringType, "toString", nullptr, Method()},
};

const NativeMethodRecord kTimerEventMethods[1] = {
    {NotImplementedMemberThunk<kTimerEventMember>, nullptr, "updateAfterEvent", nullptr, Method()},
};

const NativeMethodRecord kNetStatusEventMethods[4] = {
    {InfoGet, &kObjectType, "info", nullptr, Getter()},
    {InfoSet, nullptr, "info", nullptr, Setter()},
    {NetStatusClone, &kEventType, "clone", nullptr, Method()},
    {NetStatusToString, &kStringType, "toString", nullptr, Method()},
};

const NativeMethodRecord kIOErrorEventMethods[4] = {
    {ErrorTextGet, &kStringType, "text", nullptr, Getter()},
    {ErrorTextSet, nullptr, "text", nullptr, Setter()},
    {IOErrorClone, &kEventType, "clone", nullptr, Method()},
    {IOErrorToString, &kStringType, "toString", nullptr, Method()},
};

const NativeMethodRecord kProgressEventMethods[6] = {
    {CountGet<&ProgressEvent::GetBytesLoaded>, &kNumberType, "bytesLoaded", nullptr, Getter()},
    {CountSet<&ProgressEvent::SetBytesLoaded>, nullptr, "bytesLoaded", nullptr, Setter()},
    {CountGet<&ProgressEvent::GetBytesTotal>, &kNumberType, "bytesTotal", nullptr, Getter()},
    {CountSet<&ProgressEvent::SetBytesTotal>, nullptr, "bytesTotal", nullptr, Setter()},
    {ProgressClone, &kEventType, "clone", nullptr, Method()},
    {ProgressToString, &kStringType, "toString", nullptr, Method()},
};

// Constants

const NativeFieldRecord kTextEventConstants[2] = {TextConstant("LINK", 0), TextConstant("TEXT_INPUT", 1)};
const char* const kTextEventTexts[2] = {"link", "textInput"};
const NativeFieldRecord kErrorEventConstants[1] = {TextConstant("ERROR", 0)};
const char* const kErrorEventTexts[1] = {"error"};
const NativeFieldRecord kIOErrorEventConstants[1] = {TextConstant("IO_ERROR", 0)};
const char* const kIOErrorEventTexts[1] = {"ioError"};
const NativeFieldRecord kIMEEventConstants[1] = {TextConstant("IME_COMPOSITION", 0)};
const char* const kIMEEventTexts[1] = {"imeComposition"};
const NativeFieldRecord kTimerEventConstants[2] = {TextConstant("TIMER", 0), TextConstant("TIMER_COMPLETE", 1)};
const char* const kTimerEventTexts[2] = {"timer", "timerComplete"};
const NativeFieldRecord kNetStatusEventConstants[1] = {TextConstant("NET_STATUS", 0)};
const char* const kNetStatusEventTexts[1] = {"netStatus"};
const NativeFieldRecord kProgressEventConstants[2] = {TextConstant("PROGRESS", 0), TextConstant("SOCKET_DATA", 1)};
const char* const kProgressEventTexts[2] = {"progress", "socketData"};

// The stub classes: every own member is the shared not-implemented thunk.

#define VYX_STUB_CLONE_TOSTRING                                      \
  {NotImplementedThunk, &kEventType, "clone", nullptr, Method()}, \
  {                                                                  \
    NotImplementedThunk, &kStringType, "toString", nullptr, Method() \
  }

const NativeMethodRecord kDataEventMethods[4] = {
    {NotImplementedThunk, &kStringType, "data", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "data", nullptr, Setter()},
    VYX_STUB_CLONE_TOSTRING,
};
const NativeMethodRecord kAsyncErrorEventMethods[2] = {VYX_STUB_CLONE_TOSTRING};
const NativeMethodRecord kSecurityErrorEventMethods[2] = {VYX_STUB_CLONE_TOSTRING};
const NativeMethodRecord kStatusEventMethods[6] = {
    {NotImplementedThunk, &kStringType, "code", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "code", nullptr, Setter()},
    {NotImplementedThunk, &kStringType, "level", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "level", nullptr, Setter()},
    VYX_STUB_CLONE_TOSTRING,
};
const NativeMethodRecord kSyncEventMethods[4] = {
    {NotImplementedThunk, &kArrayType, "changeList", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "changeList", nullptr, Setter()},
    VYX_STUB_CLONE_TOSTRING,
};
const NativeMethodRecord kActivityEventMethods[4] = {
    {NotImplementedThunk, &kBooleanType, "activating", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "activating", nullptr, Setter()},
    VYX_STUB_CLONE_TOSTRING,
};
const NativeMethodRecord kFullScreenEventMethods[3] = {
    {NotImplementedThunk, &kBooleanType, "fullScreen", nullptr, Getter()},
    VYX_STUB_CLONE_TOSTRING,
};
const NativeMethodRecord kHTTPStatusEventMethods[7] = {
    {NotImplementedThunk, &kArrayType, "responseHeaders", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "responseHeaders", nullptr, Setter()},
    {NotImplementedThunk, &kStringType, "responseURL", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "responseURL", nullptr, Setter()},
    {NotImplementedThunk, &kIntType, "status", nullptr, Getter()},
    VYX_STUB_CLONE_TOSTRING,
};
const NativeMethodRecord kContextMenuEventMethods[6] = {
    {NotImplementedThunk, &kInteractiveObjectType, "contextMenuOwner", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "contextMenuOwner", nullptr, Setter()},
    {NotImplementedThunk, &kInteractiveObjectType, "mouseTarget", nullptr, Getter()},
    {NotImplementedThunk, nullptr, "mouseTarget", nullptr, Setter()},
    VYX_STUB_CLONE_TOSTRING,
};

#undef VYX_STUB_CLONE_TOSTRING

const NativeFieldRecord kAsyncErrorEventFields[1] = {
    {"error", nullptr, PackField(AsyncErrorEventLayout::kError, 0, kField_Object, false)}};

const NativeFieldRecord kDataEventConstants[2] = {TextConstant("DATA", 0), TextConstant("UPLOAD_COMPLETE_DATA", 1)};
const char* const kDataEventTexts[2] = {"data", "uploadCompleteData"};

const NativeFieldRecord kAsyncErrorEventConstants[1] = {TextConstant("ASYNC_ERROR", 0)};
const char* const kAsyncErrorEventTexts[1] = {"asyncError"};

const NativeFieldRecord kSecurityErrorEventConstants[1] = {TextConstant("SECURITY_ERROR", 0)};
const char* const kSecurityErrorEventTexts[1] = {"securityError"};

const NativeFieldRecord kStatusEventConstants[1] = {TextConstant("STATUS", 0)};
const char* const kStatusEventTexts[1] = {"status"};

const NativeFieldRecord kSyncEventConstants[1] = {TextConstant("SYNC", 0)};
const char* const kSyncEventTexts[1] = {"sync"};

const NativeFieldRecord kActivityEventConstants[1] = {TextConstant("ACTIVITY", 0)};
const char* const kActivityEventTexts[1] = {"activity"};

const NativeFieldRecord kFullScreenEventConstants[1] = {TextConstant("FULL_SCREEN", 0)};
const char* const kFullScreenEventTexts[1] = {"fullScreen"};

const NativeFieldRecord kHTTPStatusEventConstants[2] = {TextConstant("HTTP_RESPONSE_STATUS", 0), TextConstant("HTTP_STATUS", 1)};
const char* const kHTTPStatusEventTexts[2] = {"httpResponseStatus", "httpStatus"};

const NativeFieldRecord kContextMenuEventConstants[2] = {TextConstant("MENU_ITEM_SELECT", 0), TextConstant("MENU_SELECT", 1)};
const char* const kContextMenuEventTexts[2] = {"menuItemSelect", "menuSelect"};

}  // namespace

const NativeTypeRecord kTextEventType = {kPlain, "TextEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kTextEventClassRecord = {
    &kTextEventType, BuildTextConstantClass<NativeObjectTraits<TextEvent>, &kTextEventClassRecord, kTextEventTexts>,
    0, 2, 4, 0, nullptr, kTextEventConstants, kTextEventMethods, nullptr};

const NativeTypeRecord kErrorEventType = {kPlain, "ErrorEvent", kEvents, &kTextEventType, kNoInterfaces};
const NativeClassRecord kErrorEventClassRecord = {
    &kErrorEventType, BuildTextConstantClass<NativeObjectTraits<TextEvent>, &kErrorEventClassRecord, kErrorEventTexts>,
    0, 1, 3, 0, nullptr, kErrorEventConstants, kErrorEventMethods, nullptr};

const NativeTypeRecord kIOErrorEventType = {kPlain, "IOErrorEvent", kEvents, &kErrorEventType, kNoInterfaces};
const NativeClassRecord kIOErrorEventClassRecord = {
    &kIOErrorEventType,
    BuildTextConstantClass<NativeObjectTraits<IOErrorEvent>, &kIOErrorEventClassRecord, kIOErrorEventTexts>,
    0, 1, 4, 0, nullptr, kIOErrorEventConstants, kIOErrorEventMethods, nullptr};

const NativeTypeRecord kIMEEventType = {kPlain, "IMEEvent", kEvents, &kTextEventType, kNoInterfaces};
const NativeClassRecord kIMEEventClassRecord = {
    &kIMEEventType, BuildTextConstantClass<NativeObjectTraits<TextEvent>, &kIMEEventClassRecord, kIMEEventTexts>,
    0, 1, 2, 0, nullptr, kIMEEventConstants, kIMEEventMethods, nullptr};

const NativeTypeRecord kTimerEventType = {kPlain, "TimerEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kTimerEventClassRecord = {
    &kTimerEventType, BuildTextConstantClass<NativeObjectTraits<TimerEvent>, &kTimerEventClassRecord, kTimerEventTexts>,
    0, 2, 1, 0, nullptr, kTimerEventConstants, kTimerEventMethods, nullptr};

const NativeTypeRecord kNetStatusEventType = {kPlain, "NetStatusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kNetStatusEventClassRecord = {
    &kNetStatusEventType,
    BuildTextConstantClass<NativeObjectTraits<NetStatusEvent>, &kNetStatusEventClassRecord, kNetStatusEventTexts>,
    0, 1, 4, 0, nullptr, kNetStatusEventConstants, kNetStatusEventMethods, nullptr};

const NativeTypeRecord kProgressEventType = {kPlain, "ProgressEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kProgressEventClassRecord = {
    &kProgressEventType,
    BuildTextConstantClass<NativeObjectTraits<ProgressEvent>, &kProgressEventClassRecord, kProgressEventTexts>,
    0, 2, 6, 0, nullptr, kProgressEventConstants, kProgressEventMethods, nullptr};

const NativeTypeRecord kDataEventType = {kPlain, "DataEvent", kEvents, &kTextEventType, kNoInterfaces};
const NativeClassRecord kDataEventClassRecord = {
    &kDataEventType, BuildTextConstantClass<NativeObjectTraits<TextEvent>, &kDataEventClassRecord, kDataEventTexts>,
    0, 2, 4, 0, nullptr, kDataEventConstants, kDataEventMethods, nullptr};

const NativeTypeRecord kAsyncErrorEventType = {kPlain, "AsyncErrorEvent", kEvents, &kErrorEventType, kNoInterfaces};
const NativeClassRecord kAsyncErrorEventClassRecord = {
    &kAsyncErrorEventType,
    BuildTextConstantClass<NativeObjectTraits<AsyncErrorEvent>, &kAsyncErrorEventClassRecord, kAsyncErrorEventTexts>,
    0, 1, 2, 1, nullptr, kAsyncErrorEventConstants, kAsyncErrorEventMethods, kAsyncErrorEventFields};

const NativeTypeRecord kSecurityErrorEventType = {kPlain, "SecurityErrorEvent", kEvents, &kErrorEventType, kNoInterfaces};
const NativeClassRecord kSecurityErrorEventClassRecord = {
    &kSecurityErrorEventType,
    BuildTextConstantClass<NativeObjectTraits<TextEvent>, &kSecurityErrorEventClassRecord, kSecurityErrorEventTexts>,
    0, 1, 2, 0, nullptr, kSecurityErrorEventConstants, kSecurityErrorEventMethods, nullptr};

const NativeTypeRecord kStatusEventType = {kPlain, "StatusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kStatusEventClassRecord = {
    &kStatusEventType, BuildTextConstantClass<NativeObjectTraits<Event>, &kStatusEventClassRecord, kStatusEventTexts>,
    0, 1, 6, 0, nullptr, kStatusEventConstants, kStatusEventMethods, nullptr};

const NativeTypeRecord kSyncEventType = {kPlain, "SyncEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kSyncEventClassRecord = {
    &kSyncEventType, BuildTextConstantClass<NativeObjectTraits<Event>, &kSyncEventClassRecord, kSyncEventTexts>,
    0, 1, 4, 0, nullptr, kSyncEventConstants, kSyncEventMethods, nullptr};

const NativeTypeRecord kActivityEventType = {kPlain, "ActivityEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kActivityEventClassRecord = {
    &kActivityEventType,
    BuildTextConstantClass<NativeObjectTraits<Event>, &kActivityEventClassRecord, kActivityEventTexts>,
    0, 1, 4, 0, nullptr, kActivityEventConstants, kActivityEventMethods, nullptr};

const NativeTypeRecord kFullScreenEventType = {kPlain, "FullScreenEvent", kEvents, &kActivityEventType, kNoInterfaces};
const NativeClassRecord kFullScreenEventClassRecord = {
    &kFullScreenEventType,
    BuildTextConstantClass<NativeObjectTraits<Event>, &kFullScreenEventClassRecord, kFullScreenEventTexts>,
    0, 1, 3, 0, nullptr, kFullScreenEventConstants, kFullScreenEventMethods, nullptr};

const NativeTypeRecord kHTTPStatusEventType = {kPlain, "HTTPStatusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kHTTPStatusEventClassRecord = {
    &kHTTPStatusEventType,
    BuildTextConstantClass<NativeObjectTraits<Event>, &kHTTPStatusEventClassRecord, kHTTPStatusEventTexts>,
    0, 2, 7, 0, nullptr, kHTTPStatusEventConstants, kHTTPStatusEventMethods, nullptr};

const NativeTypeRecord kContextMenuEventType = {kPlain, "ContextMenuEvent", kEvents, &kEventType, kNoInterfaces};
const NativeClassRecord kContextMenuEventClassRecord = {
    &kContextMenuEventType,
    BuildTextConstantClass<NativeObjectTraits<Event>, &kContextMenuEventClassRecord, kContextMenuEventTexts>,
    0, 2, 6, 0, nullptr, kContextMenuEventConstants, kContextMenuEventMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
