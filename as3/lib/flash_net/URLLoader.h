// flash.net.URLLoader: reads a file named by a URLRequest through the
// movie root's load queue and keeps it as a String, a ByteArray or a
// URLVariables object by its dataFormat, announcing open, progress and
// complete (or ioError) to its own listeners. Each load is a queue entry
// of its own that holds the loader until it has been delivered. Also the
// data classes URLRequestHeader, URLRequestMethod and
// URLLoaderDataFormat. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_NET_URLLOADER_H
#define AMBREL_AS3_LIB_FLASH_NET_URLLOADER_H

#include "as3/lib/flash_events/EventDispatcher.h"
#include "kernel/String.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kURLLoaderType;
extern const NativeClassRecord kURLLoaderClassRecord;
extern const NativeTypeRecord kURLRequestHeaderType;
extern const NativeClassRecord kURLRequestHeaderClassRecord;
extern const NativeTypeRecord kURLRequestMethodType;
extern const NativeClassRecord kURLRequestMethodClassRecord;
extern const NativeTypeRecord kURLLoaderDataFormatType;
extern const NativeClassRecord kURLLoaderDataFormatClassRecord;

// The four public fields are slots of the instance that scripts read and
// write directly.
class URLLoader : public EventDispatcher {
 public:
  explicit URLLoader(TypeTraits* traits);
  ~URLLoader() override;

  static URLLoader* FromValue(const Value& v) { return NativeInstanceOf<URLLoader>(v, &kURLLoaderClassRecord); }

  // dataFormat is exactly "binary", "text" or "variables".
  bool IsBinaryFormat() const { return IsFormat("binary"); }
  bool IsTextFormat() const { return IsFormat("text"); }
  bool IsVariablesFormat() const { return IsFormat("variables"); }

  // data becomes the text as a String; a new ByteArray of the bytes
  // (position 0); a URLVariables decoded from the text. data stays when
  // the object cannot be made (the exception cleared).
  void SetTextData(const String& text);
  void SetBinaryData(const UInt8* bytes, UPInt size);
  void SetVariablesData(const String& text);

  // The events, each only when a target-phase listener of its type is
  // there. Progress stores both counts first (only then).
  void DispatchOpen();
  void DispatchProgress(UInt32 loaded, UInt32 total);
  void DispatchComplete();
  void DispatchIOError(const char* text);

  // A load of url through the movie root's queue, read as bytes when
  // dataFormat is "binary" now, else as text; nothing without a movie
  // root.
  void StartLoad(const ScriptString& url);

  UInt32 mBytesLoaded = 0;
  UInt32 mBytesTotal = 0;
  CountedValue mData;        // any value; undefined at first
  ScriptString mDataFormat;  // "text" at first; any text a script stores

 private:
  bool IsFormat(const char* name) const;
  void DispatchPlain(const char* type);
  // data = the object of the class constructed with argc arguments.
  void SetDataObject(const char* className, UInt32 argc, Value* argv);
};

// The two public String fields, empty at creation; the constructor
// ignores its arguments.
class URLRequestHeader : public PlainObject {
 public:
  explicit URLRequestHeader(TypeTraits* traits);
  ~URLRequestHeader() override;

  ScriptString mName;
  ScriptString mValue;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_NET_URLLOADER_H
