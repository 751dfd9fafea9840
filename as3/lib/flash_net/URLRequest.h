// flash.net.URLRequest: the name of a file for the movie's load queue and
// an optional data object; the request's network properties (method,
// headers, caching) only log. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_NET_URLREQUEST_H
#define AMBREL_AS3_LIB_FLASH_NET_URLREQUEST_H

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kURLRequestType;
extern const NativeClassRecord kURLRequestClassRecord;

class URLRequest : public PlainObject {
 public:
  explicit URLRequest(TypeTraits* traits) : PlainObject(traits), mUrl(traits->GetVM()->GetEmptyString()) {}
  ~URLRequest() override;
  // url = ToString of the first argument when one is given.
  void InitInstance(UInt32 argc, Value* argv) override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  static URLRequest* FromValue(const Value& v) { return NativeInstanceOf<URLRequest>(v, &kURLRequestClassRecord); }
  // The url; the null string after a script set it to null.
  const ScriptString& GetUrl() const { return mUrl; }

  ScriptString mUrl;
  GcRef<ScriptObject> mData;  // an object or function, never a class object; may be null
  ValueKind mDataKind = ValueKind::Object;  // the kind mData was given with
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_NET_URLREQUEST_H
