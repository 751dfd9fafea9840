// HostValue: the record in which every value crosses between the host
// application and a movie's scripts. It holds a plain value (boolean,
// number, text owned by the caller) or, when managed, one counted
// reference into the movie's virtual machine; the interface word then
// names the movie's AS3::HostObjectInterface, whose AddRefValueData and
// ReleaseValueData count the reference. The record itself never counts:
// plain copies are bitwise, and holders of managed values copy and release
// them through the interface. Main thread only for managed values.
#ifndef AMBREL_MOVIE_DISPLAY_HOSTVALUE_H
#define AMBREL_MOVIE_DISPLAY_HOSTVALUE_H

#include "kernel/RefCount.h"
#include "kernel/Types.h"

// Layout, with pointer-sized interface and extra words; 32 bytes with
// 64-bit pointers (8 interface, 4 type, 4 padding, 8 payload, 8 extra):
//   interface  AS3::HostObjectInterface* when managed, else null
//   type       UInt32: bits 0-3 code | 0x40 managed | 0x80 conversion
//              request; readers mask it with 0x8f
//   payload    8 bytes: bool in the first byte, int32/uint32 in the first
//              word, a double over all 8, or a pointer (the data)
//   extra      a closure's method: method-table index or native record

namespace Ambrel {
namespace AS3 {
class HostObjectInterface;
}  // namespace AS3

namespace Vyx {

class HostValue {
 public:
  // Type codes. 0-5 exist only unmanaged, 8-11 only managed, 6 and 7 in
  // both forms.
  enum Type : UInt32 {
    Undefined = 0,
    Null = 1,
    Boolean = 2,
    Int = 3,
    UInt = 4,
    Number = 5,
    String = 6,         // UTF-8 text; managed: a ScriptStringNode*
    StringW = 7,        // 32-bit text; managed: the text of an AS3::WideStringHolder
    Object = 8,         // GcObject*
    Array = 9,          // GcObject* of an Array
    DisplayObject = 10, // GcObject* of a display object
    Closure = 11,       // bound GcObject* | kClosureTag_MethodTable; extra: the method
  };
  enum : UInt32 {
    kCodeMask = 0x0F,
    kFlag_Managed = 0x40,
    kFlag_ConversionRequest = 0x80,
    // What every reader keeps of the type word.
    kTypeMask = 0x8F,
  };
  // Bit 1 of a closure's object word: set for a method-table closure
  // (extra holds the index), clear for a native-method closure (extra
  // holds the record). Objects are at least 4-byte aligned.
  static constexpr UPInt kClosureTag_MethodTable = 2;

  union PayloadWords {
    UInt64 Bits;
    UInt8 Bool;
    SInt32 Int;
    UInt32 UInt;
    double Number;
    const char* pString;
    const Char32* pStringW;
    void* pData;
  };

  // Undefined, unmanaged: the state callers hand to operations that write
  // into a HostValue.
  HostValue() : pInterface(nullptr), TypeWord(Undefined), Extra(0) { Payload.Bits = 0; }

  // Plain values; text pointers stay owned by the caller.
  static HostValue MakeNull() { return HostValue(Null); }
  static HostValue MakeBool(bool v) {
    HostValue r(Boolean);
    r.Payload.Bool = v ? 1 : 0;
    return r;
  }
  static HostValue MakeInt(SInt32 v) {
    HostValue r(Int);
    r.Payload.Int = v;
    return r;
  }
  static HostValue MakeUInt(UInt32 v) {
    HostValue r(UInt);
    r.Payload.UInt = v;
    return r;
  }
  static HostValue MakeNumber(double v) {
    HostValue r(Number);
    r.Payload.Number = v;
    return r;
  }
  static HostValue MakeString(const char* text) {
    HostValue r(String);
    r.Payload.pString = text;
    return r;
  }
  static HostValue MakeStringW(const Char32* text) {
    HostValue r(StringW);
    r.Payload.pStringW = text;
    return r;
  }
  // Asks a conversion into the value to produce type code t.
  static HostValue MakeConversionRequest(Type t) { return HostValue(UInt32(t & kCodeMask) | kFlag_ConversionRequest); }

  // The type word masked as every reader masks it: the code, with 0x80
  // when it is a conversion request.
  UInt32 GetMaskedType() const { return TypeWord & kTypeMask; }
  Type GetType() const { return Type(TypeWord & kCodeMask); }
  bool IsManaged() const { return (TypeWord & kFlag_Managed) != 0; }
  bool IsConversionRequest() const { return (TypeWord & kFlag_ConversionRequest) != 0; }
  bool IsUndefined() const { return GetMaskedType() == Undefined; }
  bool IsNull() const { return GetMaskedType() == Null; }

  // Payload access; callers test the type first.
  bool GetBool() const { return Payload.Bool != 0; }
  SInt32 GetInt() const { return Payload.Int; }
  UInt32 GetUInt() const { return Payload.UInt; }
  double GetNumber() const { return Payload.Number; }
  // The text of a String in either form: a managed one holds a string
  // node, whose first word is the pointer to its zero-terminated text.
  const char* GetString() const {
    if (!IsManaged() || !Payload.pData) return Payload.pString;
    return *static_cast<const char* const*>(Payload.pData);
  }
  // A managed StringW points straight at the holder's characters.
  const Char32* GetStringW() const { return Payload.pStringW; }
  // The pointer a managed value counts; tagged for a closure.
  void* GetData() const { return Payload.pData; }

  // Closure parts.
  void* GetClosureObject() const {
    return reinterpret_cast<void*>(reinterpret_cast<UPInt>(Payload.pData) & ~kClosureTag_MethodTable);
  }
  bool IsMethodTableClosure() const { return (reinterpret_cast<UPInt>(Payload.pData) & kClosureTag_MethodTable) != 0; }
  UPInt GetClosureMethod() const { return Extra; }

  // Stores every word, for the script side that builds managed values;
  // counting the data is the caller's.
  void SetRaw(AS3::HostObjectInterface* iface, UInt32 typeWord, void* data, UPInt extra = 0) {
    pInterface = iface;
    TypeWord = typeWord;
    Payload.Bits = 0;
    Payload.pData = data;
    Extra = extra;
  }

  AS3::HostObjectInterface* pInterface;
  UInt32 TypeWord;
  PayloadWords Payload;
  UPInt Extra;

 private:
  explicit HostValue(UInt32 typeWord) : pInterface(nullptr), TypeWord(typeWord), Extra(0) { Payload.Bits = 0; }
};

static_assert(sizeof(void*) != 8 || sizeof(HostValue) == 32, "HostValue layout is shared with the host");

// How a host assignment is remembered for objects that appear later at
// the same path: 0 not at all, 1 only when the set failed, 2 always
// (permanently).
enum class SetVariableMode : UInt32 { Immediate = 0, KeepIfUnset = 1, KeepAlways = 2 };

// The element type of the array operations, with its C element: int32,
// double, float, pointer to UTF-8 text, pointer to 32-bit text, HostValue.
enum class HostArrayType : UInt32 { Int32 = 0, Double = 1, Float = 2, Utf8Text = 3, WideText = 4, HostValues = 5 };

class MovieImpl;

// The record a host function receives. values holds a copy of the
// receiver followed by the arguments; args points at the first argument
// (null without arguments). result is Undefined on entry; what the
// handler writes there (a managed value is released by the caller
// afterwards) becomes the call's result.
struct HostFunctionCall {
  HostValue* pResult;
  MovieImpl* pMovie;
  const HostValue* pThis;
  const HostValue* pValues;
  const HostValue* pArgs;
  UInt32 ArgCount;
  void* pUserData;
};

// A function the host implements, made into a script function by the
// movie's CreateFunction (which holds the handler counted). Called on the
// thread that runs the movie's scripts, inside the calling script.
class HostFunctionHandler : public RefCounted {
 public:
  virtual void Call(const HostFunctionCall& call) = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_HOSTVALUE_H
