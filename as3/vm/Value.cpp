// Value - counting, weak holding, strict equality and hashing.
#include "as3/vm/Value.h"

#include <cstring>

#include "kernel/HashSet.h"
#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Keeps a Value's reference counts balanced through construction, assignment and switches between
// strong and weak holding, and defines strict equality with a hash that agrees with it. Setters
// that may replace a counted object take the new reference first, then release the old contents
// and rewrite the words. Weak holding trades the object's count for a proxy's and leaves the
// object's address in place, so it can be made strong again. String comparison and hashing go
// through GetStringNode, which may swap a pending node for its interned one even in a const Value.
constexpr UInt32 kHashSeed = 5381;
constexpr UInt32 kHashFactor = 65599;

// The fold over the bytes of a word from its most significant byte.
UInt32 HashWord32(UInt32 w) {
  UInt32 h = kHashSeed;
  // shift has to be signed: the loop ends when it drops from 0 to -8.
  for (int shift = 24; shift >= 0; shift -= 8) h = h * kHashFactor + ((w >> shift) & 0xFF);
  return h;
}

UInt32 HashWord64(UInt64 w) {
  UInt32 h = kHashSeed;
  for (int shift = 56; shift >= 0; shift -= 8) h = h * kHashFactor + UInt32((w >> shift) & 0xFF);
  return h;
}

// A pointer hashes its address (all of its bytes), mixed: addresses of
// one heap differ in a few low and middle bits only.
UInt32 HashPointer(const void* p) {
  const UPInt w = reinterpret_cast<UPInt>(p);
  return AvalancheHash32(sizeof(UPInt) == 8 ? HashWord64(UInt64(w)) : HashWord32(UInt32(w)));
}

// Integers (in either range) fold their word and are mixed: the fold of
// consecutive integers gives consecutive hashes.
UInt32 HashInt(SInt32 i) { return AvalancheHash32(UInt32(ValueKind::Int) + HashWord32(UInt32(i))); }
UInt32 HashUInt(UInt32 u) {
  // UInt 5 takes the Int path and so hashes like Int 5. From 0x80000000 up no Int can be equal, so
  // the UInt tag is used.
  if (u <= 0x7FFFFFFFu) return HashInt(SInt32(u));
  return AvalancheHash32(UInt32(ValueKind::UInt) + HashWord32(u));
}

UInt32 HashPointerOrZero(const void* p) { return p ? HashPointer(p) : 0; }

bool IsObjectKind(UInt32 kind) {
  return kind >= UInt32(ValueKind::Namespace) && kind <= UInt32(ValueKind::ThunkFunction);
}
bool IsClosureKind(UInt32 kind) {
  return kind == UInt32(ValueKind::ThunkClosure) || kind == UInt32(ValueKind::VTableIndClosure);
}
bool IsNumericKind(ValueKind kind) {
  return kind == ValueKind::Int || kind == ValueKind::UInt || kind == ValueKind::Number;
}

// Callers have already checked for a numeric kind; the default branch reads the payload as a
// double.
double NumericValue(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Int:
      return double(v.GetInt());
    case ValueKind::UInt:
      return double(v.GetUInt());
    default:
      return v.GetNumber();
  }
}

// Every number that === can equate hashes through one form: integers in
// the int range as an Int, the rest of the uint range as a UInt, every
// other double by its bit pattern as a Number. -0.0 is 0.
UInt32 HashNumber(double d) {
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. 5.0 becomes 5 and hashes as an Int; 5.5 also truncates to 5, fails the comparison
  // and falls through to its bits. NaN fails both range tests.
  if (d >= -2147483648.0 && d <= 2147483647.0) {
    const SInt32 i = SInt32(d);
    if (double(i) == d) return HashInt(i);
  } else if (d > 0 && d <= 4294967295.0) {
    const UInt32 u = UInt32(d);
    if (double(u) == d) return HashUInt(u);
  }
  UInt64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  return UInt32(ValueKind::Number) + HashWord64(bits);
}

}  // namespace

// Weakness is not tested: a weak Value returns the address it stores, whether or not the target is
// still alive.
GcObject* Value::GetObject() const {
  const UInt32 kind = mFlags & kKindMask;
  if (IsObjectKind(kind)) return mPayload.pObject;
  if (IsClosureKind(kind)) return mPayload2.pReceiver;
  return nullptr;
}

ScriptStringNode* Value::GetStringNode() const {
  ScriptStringNode* node = mPayload.pString;
  // For kinds other than String this hands back word 2 as it stands, so the result is a node only
  // when the kind is String.
  if ((mFlags & kKindMask) != UInt32(ValueKind::String) || !node || !node->IsPending()) return node;
  return ResolveStringPayload();
}

ScriptStringNode* Value::ResolveStringPayload() const {
  ScriptStringNode* node = mPayload.pString;
  ScriptStringNode* interned = ScriptStringNode::Resolve(node);
  if (!interned) return node->pManager->GetEmptyNode();
  if (interned != node) {
    // node forwards to interned and keeps it alive while we switch.
    interned->AddRef();
    mPayload.pString = interned;
    node->DropRef();
  }
  return interned;
}

// Value - construction

void Value::InitString(const ScriptString& s) { InitStringNode(s.GetNode()); }

void Value::InitStringNode(ScriptStringNode* node) {
  // The storage is raw, and SetStringNodeKeepFlags writes only the kind bits and word 2, so the
  // other words must be cleared first.
  mFlags = 0;
  mpWeakProxy = nullptr;
  mPayload2.Bits = 0;
  SetStringNodeKeepFlags(node);
}

void Value::InitTraitsRef(ValueKind kind, TypeTraits* traits, NullState state) {
  AMB_ASSERT(kind == ValueKind::ObjectTraitsRef || kind == ValueKind::StaticTraitsRef);
  InitRaw(kind, UPInt(traits), 0);
  // The state goes in after InitRaw, which overwrites word 0. ObjectTraitsRef with kMaybeNull
  // gives 8 | (2 << 5) = 0x48.
  SetNullState(state);
}

void Value::InitThunkClosure(const NativeMethodRecord* record, GcObject* receiver) {
  if (receiver) receiver->AddRef();
  InitRaw(ValueKind::ThunkClosure, UPInt(record), UPInt(receiver));
}

void Value::InitVTableIndClosure(UInt32 index, GcObject* receiver, bool parent) {
  if (receiver) receiver->AddRef();
  InitRaw(ValueKind::VTableIndClosure, index, UPInt(receiver));
  if (parent) mFlags |= kFlag_Parent;
}

// Takes over a reference the caller already owns. Word 3 is left alone; equality and hashing of an
// Object read word 2 only.
void Value::InitAdoptObject(GcObject* obj) {
  SetKindKeepFlags(ValueKind::Object);
  mPayload.Bits = UPInt(obj);
}

void Value::SetObjectRaw(GcObject* obj) {
  if (obj) obj->AddRef();
  InitAdoptObject(obj);
}

void Value::SetStringKeepFlags(const ScriptString& s) { SetStringNodeKeepFlags(s.GetNode()); }

void Value::SetStringNodeKeepFlags(ScriptStringNode* node) {
  // Absent text becomes a null Object, so a String set here has a node. AddRefPayload and
  // ReleasePayload rely on that and dereference it untested.
  if (!node || node == node->pManager->GetNullNode()) {
    SetKindKeepFlags(ValueKind::Object);
    mPayload.Bits = 0;
    return;
  }
  node->AddRef();
  SetKindKeepFlags(ValueKind::String);
  mPayload.pString = node;
}

// Value - assignment

void Value::StoreObjectKeepFlags(ValueKind kind, GcObject* obj) {
  Release();
  // Release returns early for uncounted kinds and leaves the words of strong ones, so the weak
  // state is reset here in every case.
  mFlags &= ~kFlag_Weak;
  mpWeakProxy = nullptr;
  SetKindKeepFlags(kind);
  mPayload.Bits = UPInt(obj);
  mPayload2.Bits = 0;
}

void Value::AssignObject(GcObject* obj) {
  // Counting first matters when obj is what the Value already holds: a count of 1 goes to 2 and
  // back to 1 instead of touching 0.
  if (obj) obj->AddRef();
  StoreObjectKeepFlags(ValueKind::Object, obj);
}

void Value::AdoptObject(GcObject* obj) { StoreObjectKeepFlags(ValueKind::Object, obj); }

void Value::AssignClass(GcObject* obj) {
  if (obj) obj->AddRef();
  StoreObjectKeepFlags(ValueKind::Class, obj);
}

void Value::AdoptClass(GcObject* obj) { StoreObjectKeepFlags(ValueKind::Class, obj); }

void Value::AssignString(const ScriptString& s) { AssignStringNode(s.GetNode()); }

void Value::AssignStringNode(ScriptStringNode* node) {
  // Hold the new node before the old contents go: they may be its only
  // other holder.
  if (node) node->AddRef();
  // Passing through a null Object releases the old contents and leaves the Value without a
  // reference, as SetStringNodeKeepFlags requires.
  StoreObjectKeepFlags(ValueKind::Object, nullptr);
  SetStringNodeKeepFlags(node);
  // Ends the temporary hold. A stored node gains two counts and loses one; the null node gains one
  // and loses it.
  if (node) node->DropRef();
}

void Value::SetNumber(double v) {
  SetPrimitive(ValueKind::Number, 0);
  // Written after SetPrimitive, which sets word 2 to zero.
  mPayload.Number = v;
}

// Value - counting

void Value::AddRefPayload() {
  const UInt32 kind = mFlags & kKindMask;
  if (kind == UInt32(ValueKind::String)) {
    mPayload.pString->AddRef();
  } else if (IsObjectKind(kind)) {
    if (mPayload.pObject) mPayload.pObject->AddRef();
  } else if (IsClosureKind(kind)) {
    if (mPayload2.pReceiver) mPayload2.pReceiver->AddRef();
  }
}

void Value::ReleasePayload() {
  const UInt32 kind = mFlags & kKindMask;
  if (kind == UInt32(ValueKind::String)) {
    mPayload.pString->DropRef();
  } else if (IsObjectKind(kind)) {
    ReleaseField(&mPayload.pObject);
  } else if (IsClosureKind(kind)) {
    ReleaseField(&mPayload2.pReceiver);
  }
}

void Value::ReleaseWeakProxy() {
  // The Value is already Undefined, with its proxy pointer cleared, by the time the proxy's count
  // is dropped.
  WeakProxy* proxy = mpWeakProxy;
  mpWeakProxy = nullptr;
  mPayload.Bits = 0;
  mPayload2.Bits = 0;
  mFlags &= ~(kKindMask | kFlag_Weak);
  if (proxy) proxy->Release();
}

// Value - weak holding

bool Value::MakeWeak() {
  if (mFlags & kFlag_Weak) return false;
  const UInt32 kind = mFlags & kKindMask;
  GcObject* obj;
  if (IsObjectKind(kind))
    obj = mPayload.pObject;
  else if (IsClosureKind(kind))
    obj = mPayload2.pReceiver;
  else
    return false;
  if (!obj) return false;
  WeakProxy* proxy = obj->GetWeakProxy();
  if (!proxy) return false;
  // The proxy is stored without an AddRef; ReleaseWeakProxy or MakeStrong later drops that count.
  // It is obtained before ReleasePayload, which may give up the object's last reference.
  mpWeakProxy = proxy;
  mFlags |= kFlag_Weak;
  ReleasePayload();
  return true;
}

bool Value::MakeStrong() {
  if (!(mFlags & kFlag_Weak)) return false;
  WeakProxy* proxy = mpWeakProxy;
  // The words kept by MakeWeak still name the object, so a live target only needs its count back.
  if (proxy->pTarget) {
    AddRefPayload();
  } else {
    mFlags &= ~kKindMask;
    mPayload.Bits = 0;
    mPayload2.Bits = 0;
  }
  mpWeakProxy = nullptr;
  mFlags &= ~kFlag_Weak;
  // Comes last because pTarget is read through the proxy, and this may be its last count. The
  // result is true even when the target was gone.
  proxy->Release();
  return true;
}

// Value - constants

const Value& Value::GetNullConst() {
  // Null counts nothing, so the shared constant never needs a Release.
  static const Value sNull = [] {
    Value v;
    v.InitNull();
    return v;
  }();
  return sNull;
}

const Value& Value::GetUndefinedConst() {
  static const Value sUndefined = [] {
    Value v;
    v.InitUndefined();
    return v;
  }();
  return sUndefined;
}

// Value - equality and hashing

bool Value::StrictEquals(const Value& a, const Value& b) {
  const ValueKind kind = a.GetKind();
  if (kind != b.GetKind()) {
    if (!IsNumericKind(kind) || !IsNumericKind(b.GetKind())) return false;
    // The sign test keeps Int -1 apart from UInt 4294967295, which has the same 32 bits.
    if (kind == ValueKind::Int && b.GetKind() == ValueKind::UInt)
      return a.GetInt() >= 0 && UInt32(a.GetInt()) == b.GetUInt();
    if (kind == ValueKind::UInt && b.GetKind() == ValueKind::Int)
      return b.GetInt() >= 0 && UInt32(b.GetInt()) == a.GetUInt();
    // At least one side is a Number here. A double holds every 32-bit integer exactly, so the
    // conversion loses nothing.
    return NumericValue(a) == NumericValue(b);
  }
  switch (kind) {
    case ValueKind::Undefined:
      return true;
    case ValueKind::Boolean:
      return a.GetBool() == b.GetBool();
    case ValueKind::Int:
    case ValueKind::UInt:
      return a.GetUInt() == b.GetUInt();
    case ValueKind::Number:
      // Floating-point rules apply: NaN differs even from itself, and 0.0 equals -0.0, which is
      // why HashNumber folds both zeros together.
      return a.GetNumber() == b.GetNumber();
    case ValueKind::MethodInd:
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      // These kinds are unequal even to themselves, so Hash can return the bare kind for them.
      return false;
    case ValueKind::String:
      return StringsEqual(a, b);
    case ValueKind::VTableInd:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      // Both words count: one method bound to two receivers makes two different closures.
      return a.mPayload.Bits == b.mPayload.Bits && a.mPayload2.Bits == b.mPayload2.Bits;
    default:
      // Identity of word 2. Two null Objects both hold 0 there and are equal.
      return a.mPayload.Bits == b.mPayload.Bits;
  }
}

bool Value::StringsEqual(const Value& a, const Value& b) {
  const ScriptStringNode* x = a.mPayload.pString;
  const ScriptStringNode* y = b.mPayload.pString;
  if (x == y) return true;
  if (!x || !y || x->Size != y->Size) return false;
  // Equal sizes need the interned nodes, where identity stands for equal text. x and y are not
  // reused, since GetStringNode may replace what the Values hold.
  return a.GetStringNode() == b.GetStringNode();
}

UInt32 Value::Hash(const Value& v) {
  const ValueKind kind = v.GetKind();
  const UInt32 k = UInt32(kind);
  switch (kind) {
    case ValueKind::Undefined:
    case ValueKind::MethodInd:
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      return k;
    case ValueKind::Boolean:
      return k + (v.GetBool() ? 1 : 0);
    case ValueKind::Int:
      return HashInt(v.GetInt());
    case ValueKind::UInt:
      return HashUInt(v.GetUInt());
    case ValueKind::Number:
      return HashNumber(v.GetNumber());
    case ValueKind::Thunk:
      return k + HashPointer(v.mPayload.pThunk);
    case ValueKind::VTableInd:
      // Mixes the same two words that StrictEquals compares, so equal entries hash alike.
      return k + (HashWord32(v.GetIndex()) ^ HashPointer(v.mPayload2.pTraits));
    case ValueKind::VTableIndClosure:
      return k + (HashWord32(v.GetIndex()) ^ HashPointer(v.mPayload2.pReceiver));
    case ValueKind::ThunkClosure:
      return k + (HashPointer(v.mPayload.pThunk) ^ HashPointer(v.mPayload2.pReceiver));
    case ValueKind::String:
      // Hashing interns a pending node first, so a built text and a literal with the same
      // characters agree.
      return k + (v.mPayload.pString ? v.GetStringNode()->GetHash() : 0);
    default:
      return k + HashPointerOrZero(v.mPayload.pObject);
  }
}

// Value - collection and ranges

void Value::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // GcObject derives from GcObjectRoot alone, so a field of either type
  // holds the same address.
  const UInt32 kind = mFlags & kKindMask;
  // String nodes are counted but not visited; only object and receiver words are passed on.
  if (IsObjectKind(kind)) {
    if (mPayload.pObject) visitor(collector, reinterpret_cast<GcObjectRoot**>(&mPayload.pObject));
  } else if (IsClosureKind(kind)) {
    if (mPayload2.pReceiver) visitor(collector, reinterpret_cast<GcObjectRoot**>(&mPayload2.pReceiver));
  }
}

// dest is raw storage: its old contents are overwritten without a release, and each copy takes its
// own reference.
void Value::CopyConstructRange(Value* dest, UPInt n, const Value* src) {
  for (UPInt i = 0; i < n; ++i) dest[i].CopyConstruct(src[i]);
}

}  // namespace AS3
}  // namespace Ambrel
