// The native instances of the text, error and progress events of
// flash.events: TextEvent (also the instance of ErrorEvent and IMEEvent),
// IOErrorEvent (a text of its own beside the inherited one),
// ProgressEvent (two uint32 byte counts), TimerEvent and NetStatusEvent;
// AsyncErrorEvent (a text event with an `error` reference). The stub
// classes DataEvent, SecurityErrorEvent, StatusEvent, SyncEvent,
// ActivityEvent, FullScreenEvent, HTTPStatusEvent and ContextMenuEvent
// make TextEvent or plain Event instances and log on every own member.
// Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_STATUSEVENTCLASSES_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_STATUSEVENTCLASSES_H

#include "as3/lib/flash_events/Event.h"

namespace Ambrel {
namespace AS3 {

class EventDispatcher;

// A text without a node reads as the empty string.
class TextEvent : public Event {
 public:
  explicit TextEvent(TypeTraits* traits);
  ~TextEvent() override;
  // Copies make TextEvents (of an ErrorEvent too).
  ClassObject* GetEventClass() const override;
  // Event::Clone, then the text.
  Event* Clone() override;
  // type, bubbles, cancelable, text (ToString; missing: empty).
  void InitInstance(UInt32 argc, Value* argv) override;

  ScriptString GetText() const;
  void SetText(const ScriptString& text) { mText = text; }

 private:
  ScriptString mText;
};

// The text given to the constructor is its own; the inherited one stays
// empty.
class IOErrorEvent : public TextEvent {
 public:
  explicit IOErrorEvent(TypeTraits* traits);
  ~IOErrorEvent() override;
  // type, bubbles, cancelable, text (ToString).
  void InitInstance(UInt32 argc, Value* argv) override;
  ClassObject* GetEventClass() const override;
  // Event::Clone, then the own text.
  Event* Clone() override;

  ScriptString GetErrorText() const;
  void SetErrorText(const ScriptString& text) { mErrorText = text; }

 private:
  ScriptString mErrorText;
};

class ProgressEvent : public Event {
 public:
  explicit ProgressEvent(TypeTraits* traits);
  ~ProgressEvent() override;
  ClassObject* GetEventClass() const override;
  // Event::Clone, then both counts.
  Event* Clone() override;

  UInt32 GetBytesLoaded() const { return mBytesLoaded; }
  void SetBytesLoaded(UInt32 n) { mBytesLoaded = n; }
  UInt32 GetBytesTotal() const { return mBytesTotal; }
  void SetBytesTotal(UInt32 n) { mBytesTotal = n; }

 private:
  UInt32 mBytesLoaded = 0;
  UInt32 mBytesTotal = 0;
};

// Prints as "TimerEvent"; no fields of its own.
class TimerEvent : public Event {
 public:
  explicit TimerEvent(TypeTraits* traits);
  ~TimerEvent() override;
  const char* GetEventClassName() const override { return "TimerEvent"; }
  ClassObject* GetEventClass() const override;
};

// A status report: code and level, each empty until set.
class NetStatusEvent : public Event {
 public:
  explicit NetStatusEvent(TypeTraits* traits);
  ~NetStatusEvent() override;
  // type, bubbles, cancelable, code, level (ToString each).
  void InitInstance(UInt32 argc, Value* argv) override;
  const char* GetEventClassName() const override { return "NetStatusEvent"; }
  ClassObject* GetEventClass() const override;
  // Event::Clone, then code and level.
  Event* Clone() override;

  ScriptString GetCode() const;
  ScriptString GetLevel() const;
  void SetCode(const ScriptString& code) { mCode = code; }
  void SetLevel(const ScriptString& level) { mLevel = level; }

 private:
  ScriptString mCode;
  ScriptString mLevel;
};

// The `error` variable is a slot the VM reads and writes in place; the
// event holds one count on it. Copies are TextEvents without it.
class AsyncErrorEvent : public TextEvent {
 public:
  explicit AsyncErrorEvent(TypeTraits* traits);
  ~AsyncErrorEvent() override;

  ScriptObject* GetError() const { return mpError; }

 private:
  friend struct AsyncErrorEventLayout;  // the field record's offset
  ScriptObject* mpError = nullptr;  // counted, null until set
};

// A byte count from a Number: truncated toward zero, NaN and negative
// values 0, values past the range 4294967295.
UInt32 ClampToByteCount(double d);

// The events that a dispatcher's loads send, built through their classes'
// constructors (CoreEventDispatch.cpp). One count for the caller; null
// when the class is absent or its construction failed (the exception
// cleared).
// ProgressEvent(type, false, false): the caller sets the byte counts.
ProgressEvent* CreateProgressEvent(EventDispatcher* dispatcher, const ScriptString& type);
// TimerEvent(type, false, false), for a Timer's ticks.
TimerEvent* CreateTimerEvent(EventDispatcher* dispatcher, const ScriptString& type);
// IOErrorEvent("ioError", false, false, text), the class named in the
// current class domain.
IOErrorEvent* CreateIOErrorEvent(EventDispatcher* dispatcher, const char* text);

extern const NativeTypeRecord kTextEventType;
extern const NativeClassRecord kTextEventClassRecord;
extern const NativeTypeRecord kErrorEventType;
extern const NativeClassRecord kErrorEventClassRecord;
extern const NativeTypeRecord kIOErrorEventType;
extern const NativeClassRecord kIOErrorEventClassRecord;
extern const NativeTypeRecord kIMEEventType;
extern const NativeClassRecord kIMEEventClassRecord;
extern const NativeTypeRecord kTimerEventType;
extern const NativeClassRecord kTimerEventClassRecord;
extern const NativeTypeRecord kNetStatusEventType;
extern const NativeClassRecord kNetStatusEventClassRecord;
extern const NativeTypeRecord kProgressEventType;
extern const NativeClassRecord kProgressEventClassRecord;
extern const NativeTypeRecord kDataEventType;
extern const NativeClassRecord kDataEventClassRecord;
extern const NativeTypeRecord kAsyncErrorEventType;
extern const NativeClassRecord kAsyncErrorEventClassRecord;
extern const NativeTypeRecord kSecurityErrorEventType;
extern const NativeClassRecord kSecurityErrorEventClassRecord;
extern const NativeTypeRecord kStatusEventType;
extern const NativeClassRecord kStatusEventClassRecord;
extern const NativeTypeRecord kSyncEventType;
extern const NativeClassRecord kSyncEventClassRecord;
extern const NativeTypeRecord kActivityEventType;
extern const NativeClassRecord kActivityEventClassRecord;
extern const NativeTypeRecord kFullScreenEventType;
extern const NativeClassRecord kFullScreenEventClassRecord;
extern const NativeTypeRecord kHTTPStatusEventType;
extern const NativeClassRecord kHTTPStatusEventClassRecord;
extern const NativeTypeRecord kContextMenuEventType;
extern const NativeClassRecord kContextMenuEventClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_STATUSEVENTCLASSES_H
