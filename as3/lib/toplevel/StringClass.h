// The members of String: its method records and the pattern methods
// (match, replace, search, split), which run through RegExp.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_STRINGCLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_STRINGCLASS_H

#include "as3/lib/toplevel/Registration.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

constexpr UInt32 kStringInstanceMethodCount = 20;
constexpr UInt32 kStringPrototypeMethodCount = 2;
constexpr UInt32 kStringStaticMethodCount = 2;

// length (public getter) and the AS3 methods.
extern const NativeMethodRecord kStringInstanceMethods[kStringInstanceMethodCount];
// toString and valueOf of the prototype (public).
extern const NativeMethodRecord kStringPrototypeMethods[kStringPrototypeMethodCount];
// fromCharCode, twice.
extern const NativeMethodRecord kStringStaticMethods[kStringStaticMethodCount];

// The pattern methods (StringPatterns.cpp). text is the receiver's text;
// exceptions stay pending, and an absent result leaves result alone.
void StringMatch(VirtualMachine* vm, const ScriptString& text, const Value& pattern, Value* result);
void StringReplace(VirtualMachine* vm, const ScriptString& text, const Value& pattern, const Value& replacement,
                   Value* result);
void StringSearch(VirtualMachine* vm, const ScriptString& text, const Value& pattern, Value* result);
// split with a RegExp separator; false when separator is no RegExp or
// one with an empty source (emptySource set), for the caller to split at
// text.
bool StringSplitByRegExp(VirtualMachine* vm, const ScriptString& text, const Value& separator, UInt32 limit,
                         Value* result, bool* emptySource);

// Shared helpers of the two units.
// A text buffer whose storage grows by doubling.
class GrowingTextBuffer {
 public:
  explicit GrowingTextBuffer(Heap* heap) : mBuffer(heap) {}
  bool Append(const char* bytes, UPInt size) {
    const UPInt need = mBuffer.GetSize() + size;
    if (need > mReserved) {
      const UPInt old = mBuffer.GetSize();
      const UPInt want = need < 256 ? 256 : need + need / 2;
      if (!mBuffer.Resize(want)) return false;
      mBuffer.Resize(old);
      mReserved = want;
    }
    return mBuffer.Append(bytes, SPInt(size));
  }
  const char* GetData() const { return mBuffer.ToCStr(); }
  UPInt GetSize() const { return mBuffer.GetSize(); }

 private:
  StringBuffer mBuffer;
  UPInt mReserved = 0;
};

// The text of a pattern, replacement or separator taken as text: null is
// "null" (also the null string), undefined "undefined". false with an
// exception pending.
bool StringPatternText(VirtualMachine* vm, const Value& v, ScriptString* out);
// A new empty Array into out; false with an exception pending.
bool MakeStringResultArray(VirtualMachine* vm, Value* out);
// Sets element index of array (appending to an Array directly); false
// with an exception pending.
bool SetStringResultElement(VirtualMachine* vm, const Value& array, UInt32 index, const Value& v);
bool SetStringResultElement(VirtualMachine* vm, const Value& array, UInt32 index, const ScriptString& s);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_STRINGCLASS_H
