// flash.net.URLVariables: a dynamic object whose properties are the
// name=value pairs of a text joined by '&', decoded by decode (and the
// constructor) and written back by toString; a name given several values
// holds them in an Array. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_NET_URLVARIABLES_H
#define AMBREL_AS3_LIB_FLASH_NET_URLVARIABLES_H

#include "as3/lib/LibraryBinding.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kURLVariablesType;
extern const NativeClassRecord kURLVariablesClassRecord;

// Hears the pairs of a decoded text, in text order; names and values are
// well-formed UTF-8 (escaped bytes that form none are replaced).
class UrlVariablesSink {
 public:
  virtual ~UrlVariablesSink() {}
  // false stops the decoding.
  virtual bool OnVariable(const char* name, UPInt nameSize, const char* value, UPInt valueSize) = 0;
};

// Splits text at '&' into pairs and each at its first '=' into name and
// value. "%" and up to two hex digits stand for that byte; an escape of
// value 0 (no digit, "0", "00") stands for nothing and swallows the
// character after it unless that starts another escape. CR reads as LF,
// '+' as a blank. Every '&' ends a pair, even one with an empty name; the
// end of the text ends one when a name or '=' came since the last '&'.
// false when out of memory or the sink stopped.
bool DecodeUrlVariables(const char* text, UPInt size, UrlVariablesSink* sink);

// Appends name=value to out ('&' first unless out is empty): the name
// encoded as encodeURIComponent does, the value keeping only letters,
// digits, '@' and '_'. false when out of memory.
bool AppendUrlVariable(StringBuffer* out, const char* name, UPInt nameSize, const char* value, UPInt valueSize);

class URLVariables : public PlainObject {
 public:
  explicit URLVariables(TypeTraits* traits) : PlainObject(traits) {}
  // Decodes ToString of the first argument when one is given.
  void InitInstance(UInt32 argc, Value* argv) override;
  // Sets a public String property per pair; a name that already holds a
  // value other than null or undefined gets an Array of its values (an
  // Array it holds is appended to). Stops at an exception, which stays
  // pending.
  void Decode(const ScriptString& text);
  // The dynamic properties in table order as name=value pairs, one pair
  // per element of an Array value; the null string with an exception
  // pending.
  ScriptString Encode();
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_NET_URLVARIABLES_H
