// AS3::Value, the one representation of a script value in the virtual
// machine: stack entries, registers, arguments, results, slots, method
// table entries and table keys. A Value is a tagged record copied word by
// word; it counts what it points to only for the kinds String and above,
// and can hold an object weakly through the object's weak proxy. The
// holder releases a Value by Release(); CountedValue does it by RAII for
// containers. Main thread only: every count here is a plain integer.
#ifndef AMBREL_AS3_VM_VALUE_H
#define AMBREL_AS3_VM_VALUE_H

#include "as3/vm/GcObject.h"
#include "kernel/Array.h"
#include "kernel/Types.h"

// Layout:
//   word 0  UInt32  bits 0-4 kind | 5-6 null state | 0x100 with-scope
//                   | 0x200 weak | 0x400 class value | 0x800 parent
//   word 1  WeakProxy*  only while weak, else null
//   word 2  int, uint, bool byte, double, string node, object, native
//           record, traits or method index
//   word 3  receiver object (closures) or traits (MethodInd, VTableInd)
//
// With 64-bit pointers words 1 to 3 are one pointer each and word 0 is
// padded to 8 bytes: 32 bytes. 24 cannot hold every kind, since a weak
// ThunkClosure carries three pointers at once (proxy, record, receiver).
// A double fits word 2 alone, so word 3 means nothing for a Number.

namespace Ambrel {

class ScriptString;
class StringBuffer;
struct ScriptStringNode;

namespace AS3 {

struct NativeMethodRecord;
class TypeTraits;
class VirtualMachine;

enum class ValueKind : UInt32 {
  Undefined = 0,
  Boolean = 1,
  Int = 2,
  UInt = 3,
  Number = 4,
  Thunk = 5,            // word 2: native member record, not counted
  MethodInd = 6,        // word 2: ABC method index; word 3: traits
  VTableInd = 7,        // word 2: method table index; word 3: owning traits
  ObjectTraitsRef = 8,  // word 2: traits, an instance of that type
  StaticTraitsRef = 9,  // word 2: traits, the class object of that type
  String = 10,          // word 2: string node (pending until read, see GetStringNode), counted
  Namespace = 11,       // word 2: counted object (as the kinds up to 15)
  Object = 12,          // null is an Object whose word 2 is 0
  Class = 13,
  Function = 14,
  ThunkFunction = 15,
  ThunkClosure = 16,      // word 2: native record; word 3: counted receiver
  VTableIndClosure = 17,  // word 2: method table index; word 3: counted receiver
};

constexpr UInt32 kValueKindCount = 18;

class Value {
 public:
  enum : UInt32 {
    kKindMask = 0x1F,
    kNullStateShift = 5,
    kNullStateMask = 0x60,
    kFlag_WithScope = 0x100,
    kFlag_Weak = 0x200,
    kFlag_ClassValue = 0x400,
    kFlag_Parent = 0x800,
  };
  // The translator's null state of ObjectTraitsRef and StaticTraitsRef.
  enum NullState : UInt32 { kNeverNull = 0, kKnownNull = 1, kMaybeNull = 2 };

  union Payload {
    UPInt Bits;
    SInt32 Int;
    UInt32 UInt;
    UInt32 Index;
    UInt8 Bool;
    double Number;
    ScriptStringNode* pString;
    GcObject* pObject;
    const NativeMethodRecord* pThunk;
    TypeTraits* pTraits;
  };
  union Payload2 {
    UPInt Bits;
    GcObject* pReceiver;
    TypeTraits* pTraits;
  };

  // Trivial: a Value in raw storage holds nothing until an Init call.
  Value() = default;

  // Kind and flag queries.
  ValueKind GetKind() const { return ValueKind(mFlags & kKindMask); }
  UInt32 GetFlags() const { return mFlags; }
  bool IsKind(ValueKind kind) const { return GetKind() == kind; }
  bool IsUndefined() const { return GetKind() == ValueKind::Undefined; }
  bool IsNull() const { return GetKind() == ValueKind::Object && !mPayload.pObject; }
  bool IsWeak() const { return (mFlags & kFlag_Weak) != 0; }
  // One mask and one compare: the kinds String to VTableIndClosure.
  static bool KindHoldsReference(UInt32 kind) { return (kind & ~1u) >= 10; }
  bool HoldsReference() const { return KindHoldsReference(mFlags & kKindMask); }
  NullState GetNullState() const { return NullState((mFlags & kNullStateMask) >> kNullStateShift); }
  void SetNullState(NullState s) { mFlags = (mFlags & ~kNullStateMask) | (UInt32(s) << kNullStateShift); }
  void SetFlag(UInt32 flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

  // Payload access; callers test the kind first.
  bool GetBool() const { return mPayload.Bool != 0; }
  SInt32 GetInt() const { return mPayload.Int; }
  UInt32 GetUInt() const { return mPayload.UInt; }
  UInt32 GetIndex() const { return mPayload.Index; }
  double GetNumber() const { return mPayload.Number; }
  // The interned node of a String: a pending node (a concatenation
  // result, see kernel/ScriptString.h) is interned first and replaced in
  // word 2, so names, identity and hashing see interned nodes only. Out of
  // memory gives the empty node and leaves the Value as it was.
  ScriptStringNode* GetStringNode() const;
  // The node as held, possibly pending. Only concatenation, appending to
  // a text, String slot storage and the null and size tests read it; a
  // pending node's text is its first Size bytes, with no zero after them.
  ScriptStringNode* GetStringNodeAsHeld() const { return mPayload.pString; }
  const NativeMethodRecord* GetThunk() const { return mPayload.pThunk; }
  TypeTraits* GetTraits() const { return mPayload.pTraits; }
  // MethodInd and VTableInd: the traits in word 3.
  TypeTraits* GetIndexTraits() const { return mPayload2.pTraits; }
  // The object of kinds Namespace to ThunkFunction (word 2) and the
  // receiver of the closures (word 3); null for the other kinds.
  GcObject* GetObject() const;
  GcObject* GetReceiver() const { return mPayload2.pReceiver; }
  WeakProxy* GetWeakProxy() const { return mpWeakProxy; }

  // Construct on raw storage: word 0 gets the kind and no flags, word 1 0.
  void InitUndefined() { InitRaw(ValueKind::Undefined, 0, 0); }
  void InitNull() { InitRaw(ValueKind::Object, 0, 0); }
  void InitBool(bool v) { InitRaw(ValueKind::Boolean, v ? 1 : 0, 0); }
  void InitInt(SInt32 v) { InitRaw(ValueKind::Int, UInt32(v), 0); }
  void InitUInt(UInt32 v) { InitRaw(ValueKind::UInt, v, 0); }
  void InitNumber(double v) {
    InitRaw(ValueKind::Number, 0, 0);
    mPayload.Number = v;
  }
  void InitObject(GcObject* obj) { InitObjectKind(ValueKind::Object, obj); }
  void InitClass(GcObject* obj) { InitObjectKind(ValueKind::Class, obj); }
  // Kinds Namespace to ThunkFunction; adds a reference.
  void InitObjectKind(ValueKind kind, GcObject* obj) {
    AMB_ASSERT(UInt32(kind) >= UInt32(ValueKind::Namespace) && UInt32(kind) <= UInt32(ValueKind::ThunkFunction));
    if (obj) obj->AddRef();
    InitRaw(kind, UPInt(obj), 0);
  }
  // The null string, a handle without a node, and the null node give a
  // null Object.
  void InitString(const ScriptString& s);
  void InitStringNode(ScriptStringNode* node);
  void InitThunk(const NativeMethodRecord* record) { InitRaw(ValueKind::Thunk, UPInt(record), 0); }
  void InitMethodInd(UInt32 index, TypeTraits* traits) {
    InitRaw(ValueKind::MethodInd, index, UPInt(traits));
  }
  void InitVTableInd(UInt32 index, TypeTraits* traits) {
    InitRaw(ValueKind::VTableInd, index, UPInt(traits));
  }
  // kind: ObjectTraitsRef or StaticTraitsRef.
  void InitTraitsRef(ValueKind kind, TypeTraits* traits, NullState state);
  // Add a reference to the receiver when it is not null.
  void InitThunkClosure(const NativeMethodRecord* record, GcObject* receiver);
  void InitVTableIndClosure(UInt32 index, GcObject* receiver, bool parent);

  // Set on a Value that holds no reference: nothing is released, word 1
  // and the flags above the kind stay.
  void InitAdoptObject(GcObject* obj);
  void SetObjectRaw(GcObject* obj);
  void SetStringKeepFlags(const ScriptString& s);
  void SetStringNodeKeepFlags(ScriptStringNode* node);

  // Assign: the old contents are released (which clears the weak flag);
  // the flags above the kind stay, except in Assign, which copies word 0.
  // The new reference is taken before the old one goes, so a source kept
  // alive only by the old contents survives.
  void Assign(const Value& other) {
    if (this == &other) return;
    // Copied first: other may live in what the old contents keep alive.
    Value copy;
    copy.CopyConstruct(other);
    Release();
    *this = copy;
  }
  void AssignObject(GcObject* obj);
  void AdoptObject(GcObject* obj);
  void AssignClass(GcObject* obj);
  void AdoptClass(GcObject* obj);
  void AssignString(const ScriptString& s);
  void AssignStringNode(ScriptStringNode* node);
  void SetInt(SInt32 v) { SetPrimitive(ValueKind::Int, UInt32(v)); }
  void SetUInt(UInt32 v) { SetPrimitive(ValueKind::UInt, v); }
  void SetBool(bool v) { SetPrimitive(ValueKind::Boolean, v ? 1 : 0); }
  void SetNumber(double v);
  void SetUndefined() { SetPrimitive(ValueKind::Undefined, 0); }
  void SetNull() { AssignObject(nullptr); }

  // Counting.
  // The reference of a counted kind that is not weak.
  void AddRefPayload();
  void AddRefWeakProxy() { mpWeakProxy->AddRef(); }
  // Releases what a counted, strong Value holds; words stay as they are
  // (a tagged object pointer only loses bit 0).
  void ReleasePayload();
  // Drops the proxy count; the Value then reads as Undefined (the flags
  // above the kind stay).
  void ReleaseWeakProxy();
  // The general release of destructors and reassignments.
  void Release() {
    if (!HoldsReference()) return;
    if (mFlags & kFlag_Weak)
      ReleaseWeakProxy();
    else if (IsObjectKindInline())
      ReleaseField(&mPayload.pObject);
    else
      ReleasePayload();
  }
  // Copy from other into raw storage with its reference; nothing when
  // both are the same Value.
  void CopyConstruct(const Value& other) {
    if (this == &other) return;
    // The kind is read from the source: reading it back from the fresh
    // copy would wait for the wide store.
    const bool counted = other.HoldsReference();
    *this = other;
    if (counted) AddRefCopied();
  }
  static void Swap(Value* a, Value* b) {
    Value t = *a;
    *a = *b;
    *b = t;
  }

  // Weak holding.
  // true when the Value now holds its object through the weak proxy;
  // false (unchanged) for kinds without an object, null objects, Values
  // already weak and when no proxy can be made.
  bool MakeWeak();
  // false when not weak; else strong again, or Undefined when the object
  // is gone.
  bool MakeStrong();
  // Raw destination: a strong copy of a Value that may be weak.
  void CopyStrong(const Value& src) {
    CopyConstruct(src);
    MakeStrong();
  }
  bool IsWeakTargetAlive() const { return !(mFlags & kFlag_Weak) || mpWeakProxy->pTarget; }

  static const Value& GetNullConst();
  static const Value& GetUndefinedConst();

  // ===. Numbers compare by value across Int, UInt and Number.
  static bool StrictEquals(const Value& a, const Value& b);
  // Two String Values hold the same text. Texts of other sizes differ
  // without interning either, so a text being built stays pending.
  static bool StringsEqual(const Value& a, const Value& b);
  // Agrees with StrictEquals: equal Values hash alike. Numeric kinds hash
  // the number, not the kind (Int 5, UInt 5 and Number 5.0 hash alike).
  static UInt32 Hash(const Value& v);

  // Conversions. Objects convert through their "toString" / "valueOf",
  // which may run script code: false means an exception is pending and
  // the output is not to be used. The VM interns the texts.
  bool ToBoolean() const;
  bool ToNumber(double* out) const;
  // ToNumber of the kinds above Number.
  bool ToNumberSlow(double* out) const;
  // Replaces the Value by its Number; unchanged on failure.
  bool ConvertToNumber();
  bool ToInt32(SInt32* out) const;
  bool ToUInt32(UInt32* out) const;
  bool ConvertToUInt32();
  // out is raw storage. hint: 0 none, 1 Number, 2 String.
  bool ToPrimitive(VirtualMachine* vm, Value* out, UInt32 hint) const;
  bool ToPrimitiveNumber(Value* out) const;
  // *inOut is replaced by the text (a MethodInd leaves it).
  bool ToString(VirtualMachine* vm, ScriptString* inOut) const;
  // Replaces the Value by its String (or null); unchanged on failure.
  bool ConvertToString(VirtualMachine* vm);
  bool AppendToText(VirtualMachine* vm, StringBuffer* buffer) const;
  // x < y; *out a CompareResult (0 undefined, 1 true, 2 false).
  static bool LessThan(int* out, const Value& x, const Value& y);
  // x == y.
  static bool AbstractEquals(bool* out, const Value& x, const Value& y);

  // visitor(collector, &word) for the object the Value counts; weakness is
  // not tested: callers skip weak Values.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor);

  // Releases first[n - 1] down to first[0].
  static void ReleaseRange(Value* first, UPInt n) {
    while (n > 0) first[--n].Release();
  }
  static void CopyConstructRange(Value* dest, UPInt n, const Value* src);

  UInt32 mFlags;
  WeakProxy* mpWeakProxy;
  // Mutable: reading a String may swap a pending node for its interned one.
  mutable Payload mPayload;
  Payload2 mPayload2;

 private:
  ScriptStringNode* ResolveStringPayload() const;
  void InitRaw(ValueKind kind, UPInt w2, UPInt w3) {
    mFlags = UInt32(kind);
    mpWeakProxy = nullptr;
    mPayload.Bits = w2;
    mPayload2.Bits = w3;
  }
  void SetKindKeepFlags(ValueKind kind) { mFlags = (mFlags & ~kKindMask) | UInt32(kind); }
  void SetPrimitive(ValueKind kind, UInt32 w2) {
    Release();
    mFlags &= ~kFlag_Weak;
    mpWeakProxy = nullptr;
    SetKindKeepFlags(kind);
    mPayload.Bits = w2;
    mPayload2.Bits = 0;
  }
  // Release without the kind test; then the kind and object with the flags
  // kept; the caller has taken the new reference.
  void StoreObjectKeepFlags(ValueKind kind, GcObject* obj);
  // Step 2 of the copy: the reference of a counted kind.
  void AddRefCopied() {
    if (mFlags & kFlag_Weak)
      mpWeakProxy->AddRef();
    else if (IsObjectKindInline())
      mPayload.pObject ? mPayload.pObject->AddRef() : void();
    else
      AddRefPayload();
  }
  // Namespace to ThunkFunction: word 2 is a counted object.
  bool IsObjectKindInline() const {
    const UInt32 kind = mFlags & kKindMask;
    return kind >= UInt32(ValueKind::Namespace) && kind <= UInt32(ValueKind::ThunkFunction);
  }
};

static_assert(sizeof(Value) == 4 * sizeof(void*), "a Value is four pointer-sized words");

// Undefined, Boolean, Int, UInt, Number and String: the kinds that hold
// no object.
inline bool IsPrimitiveKind(ValueKind kind) {
  return UInt32(kind) <= UInt32(ValueKind::Number) || kind == ValueKind::String;
}
// Object, Class, Function and ThunkFunction: the kinds of script objects
// (null included).
inline bool IsScriptObjectKind(ValueKind kind) {
  return UInt32(kind) >= UInt32(ValueKind::Object) && UInt32(kind) <= UInt32(ValueKind::ThunkFunction);
}

// A Value that releases itself: the element of kernel containers (value
// arrays, tables keyed or valued by Values). Same layout as Value.
class CountedValue : public Value {
 public:
  CountedValue() { InitUndefined(); }
  // Raw storage, for an owner that writes it before anything reads or
  // releases it.
  enum RawTag { kRaw };
  explicit CountedValue(RawTag) {}
  CountedValue(const Value& v) { CopyConstruct(v); }
  CountedValue(const CountedValue& v) : Value() { CopyConstruct(v); }
  CountedValue(CountedValue&& o) noexcept : Value(o) { o.InitUndefined(); }
  ~CountedValue() { Release(); }
  CountedValue& operator=(const Value& v) {
    Assign(v);
    return *this;
  }
  CountedValue& operator=(const CountedValue& v) {
    Assign(v);
    return *this;
  }
  CountedValue& operator=(CountedValue&& o) noexcept {
    if (this != &o) {
      // o may live in what the old contents keep alive: take it first.
      const Value taken = o;
      o.InitUndefined();
      Release();
      Value::operator=(taken);
    }
    return *this;
  }
};

static_assert(sizeof(CountedValue) == sizeof(Value), "CountedValue arrays are Value arrays");

// Hash and equality functors for tables keyed by Values (===).
struct ValueKeyHash {
  UPInt operator()(const Value& v) const { return Value::Hash(v); }
};
struct ValueKeyEqual {
  bool operator()(const Value& a, const Value& b) const { return Value::StrictEquals(a, b); }
};

}  // namespace AS3

// Values hold no pointers into themselves.
template <>
struct IsRelocatable<AS3::CountedValue> : std::true_type {};

}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_VALUE_H
