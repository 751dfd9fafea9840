// Value - conversions that may reach an object's default value (its
// "toString" / "valueOf"), abstract equality and the relational
// comparison, and the array-index parsers of names. The primitive cases
// are those of Conversions.cpp; this file adds the kinds that hold
// objects, methods and namespaces.
#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/XmlSupport.h"
#include "kernel/NumberUtil.h"
#include "kernel/StringBuffer.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// Turns Values into numbers, text and primitives, compares them with == and <, and reads array
// indices from names. Kinds that need no object are answered directly; the rest go through
// PrimitiveOf, which may ask an object for its default value. From a conversion or comparison,
// false means an exception is pending and the output must not be used; from the index parsers it
// means that the name is no index. Temporary primitives are released on success and on failure
// alike. AbstractEquals rewrites copies of its operands round by round until they can be compared.
const char kFunctionText[] = "function Function() {}";
constexpr UPInt kFunctionTextSize = sizeof kFunctionText - 1;

// Tells the kind alone: a null of one of these kinds passes too, so code that needs the object
// itself tests ObjectOf.
bool IsObjectValueKind(ValueKind kind) {
  return kind == ValueKind::Object || kind == ValueKind::Class || kind == ValueKind::Function ||
         kind == ValueKind::ThunkFunction;
}

// The kinds that read as "function Function() {}" and as 0.
bool IsMethodKind(ValueKind kind) {
  return kind == ValueKind::Thunk || kind == ValueKind::VTableInd || kind == ValueKind::ThunkClosure ||
         kind == ValueKind::VTableIndClosure;
}

// The script object of an object Value; null for null and other kinds.
ScriptObject* ObjectOf(const Value& v) {
  return IsObjectValueKind(v.GetKind()) ? static_cast<ScriptObject*>(v.GetObject()) : nullptr;
}

// The kind must be Namespace already, as nothing is checked here; the result may still be null.
NamespaceObject* NamespaceOf(const Value& v) { return static_cast<NamespaceObject*>(v.GetObject()); }

// ToPrimitive with the VM of the Value's object; vm is read only for the
// text "null" (hint 2). out is raw storage; it holds Undefined after a
// failure.
bool PrimitiveOf(const Value& v, VirtualMachine* vm, Value* out, UInt32 hint) {
  const ValueKind kind = v.GetKind();
  if (IsOwnPrimitive(v)) {
    // out is raw storage, so it is constructed and not assigned: an assignment would first release
    // whatever bytes lie there.
    out->CopyConstruct(v);
    return true;
  }
  if (kind == ValueKind::Namespace) {
    // The hint plays no part for a namespace. A null one gives the null value, not the text
    // "null".
    const NamespaceObject* ns = NamespaceOf(v);
    if (ns)
      out->InitString(ns->GetUri());
    else
      out->InitNull();
    return true;
  }
  ScriptObject* object = ObjectOf(v);
  if (!object) {
    // The one branch that reads vm. Callers with hint 0 or 1 may therefore pass a null vm; for
    // them a null object becomes +0 below.
    if (IsObjectValueKind(kind) && hint == 2) {
      AMB_ASSERT(vm);
      out->InitString(vm->GetName(kName_null));
      return true;
    }
    // Null, the methods, and the translator's kinds, which never reach
    // scripts, convert to +0.
    out->InitNumber(0.0);
    return true;
  }
  // The raw storage must hold a valid Value before the object writes its result there, and before
  // SetUndefined below releases it.
  out->InitUndefined();
  object->ToPrimitive(out, hint);
  // Failure is read from the exception flag of the object's own VM, because vm may be null here.
  if (!object->GetVM()->IsExceptionPending()) return true;
  out->SetUndefined();
  return false;
}

// The default value for the numeric conversions and == (hints 0 and 1). A
// result that is itself an object would be converted again without end (its
// methods return objects): TypeError kError_NoPrimitive instead.
bool NonObjectPrimitiveOf(const Value& v, Value* out, UInt32 hint) {
  if (!PrimitiveOf(v, nullptr, out, hint)) return false;
  // A null result passes this test, since ObjectOf gives null for it; converted to a number it
  // then counts as 0.
  if (!ObjectOf(*out)) return true;
  out->SetUndefined();
  // v surely holds an object here: the other branches of PrimitiveOf give a primitive or null.
  ObjectOf(v)->GetVM()->ThrowTypeError(kError_NoPrimitive);
  return false;
}

// The default value for ToString and AppendToText: hint 2, one of the six
// primitive kinds (null is not one), else TypeError kError_NoPrimitive.
bool TextPrimitiveOf(const Value& v, VirtualMachine* vm, Value* out) {
  if (!PrimitiveOf(v, vm, out, 2)) return false;
  // Besides refusing null, this test ends the recursion of ToString and AppendToText: what they
  // convert next is a primitive that needs no default value.
  if (IsOwnPrimitive(*out)) return true;
  out->SetUndefined();
  vm->ThrowTypeError(kError_NoPrimitive);
  return false;
}

// Digits from the first byte, then optionally a point and '0's only;
// nothing else, at least one digit.
bool IsDecimalIndexText(const ScriptStringNode* node) {
  // Accepts "12", "007", "12." and "12.00"; refuses "", "-1", ".0" and "1.5".
  if (!node || node->Size == 0) return false;
  const char* p = node->pData;
  const char* end = p + node->Size;
  if (*p < '0' || *p > '9') return false;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  if (p == end) return true;
  if (*p++ != '.') return false;
  while (p < end && *p == '0') ++p;
  return p == end;
}

}  // namespace

// Value - numbers

bool Value::ToBoolean() const { return ValueToBoolean(*this); }

bool Value::ToNumber(double* out) const {
  switch (GetKind()) {
    case ValueKind::Undefined:
      *out = NumberUtil::NaN();
      return true;
    case ValueKind::Boolean:
      *out = GetBool() ? 1.0 : 0.0;
      return true;
    case ValueKind::Int:
      *out = double(GetInt());
      return true;
    case ValueKind::UInt:
      *out = double(GetUInt());
      return true;
    case ValueKind::Number:
      *out = GetNumber();
      return true;
    default:
      // Kept apart so that the common kinds above are answered without a temporary Value.
      return ToNumberSlow(out);
  }
}

bool Value::ToNumberSlow(double* out) const {
  if (IsPrimitiveValue(*this)) {
    *out = PrimitiveToNumber(*this);
    return true;
  }
  Value primitive;
  // The inner ToNumber cannot come back here with a live object, because NonObjectPrimitiveOf has
  // refused one.
  const bool ok = NonObjectPrimitiveOf(*this, &primitive, 1) && primitive.ToNumber(out);
  // Needed after a failure too, and harmless then: the failed conversion left Undefined in the
  // temporary.
  primitive.Release();
  return ok;
}

bool Value::ConvertToNumber() {
  double d;
  // The number is computed in full before the Value is overwritten, so a failed conversion leaves
  // the Value as it was.
  if (!ToNumber(&d)) return false;
  SetNumber(d);
  return true;
}

bool Value::ToUInt32(UInt32* out) const {
  const ValueKind kind = GetKind();
  // ThunkFunction holds an object, so without this early answer the conversion could go on to that
  // object's default value.
  if (kind == ValueKind::Thunk || kind == ValueKind::ThunkFunction) {
    *out = 0;
    return true;
  }
  if (IsPrimitiveValue(*this)) {
    *out = PrimitiveToUInt32(*this);
    return true;
  }
  Value primitive;
  const bool ok = NonObjectPrimitiveOf(*this, &primitive, 1) && primitive.ToUInt32(out);
  primitive.Release();
  return ok;
}

bool Value::ToInt32(SInt32* out) const {
  UInt32 bits;
  if (!ToUInt32(&bits)) return false;
  *out = SInt32(bits);
  // The same 32 bits read as signed: 4294967295 becomes -1.
  return true;
}

bool Value::ConvertToUInt32() {
  UInt32 u;
  if (!ToUInt32(&u)) return false;
  SetUInt(u);
  return true;
}

// Value - primitives

bool Value::ToPrimitive(VirtualMachine* vm, Value* out, UInt32 hint) const {
  return PrimitiveOf(*this, vm, out, hint);
}

// Unlike NonObjectPrimitiveOf, this lets a default value that is itself an object through;
// LessThan converts such a result once more.
bool Value::ToPrimitiveNumber(Value* out) const { return PrimitiveOf(*this, nullptr, out, 1); }

// Value - text

bool Value::ToString(VirtualMachine* vm, ScriptString* inOut) const {
  const ValueKind kind = GetKind();
  switch (kind) {
    // Succeeds without touching *inOut, so the caller's text stands and must be set beforehand.
    case ValueKind::MethodInd:
      return true;
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      *inOut = vm->GetEmptyString();
      return true;
    case ValueKind::String:
      *inOut = GetStringNode() ? ScriptString(GetStringNode()) : vm->GetName(kName_null);
      return true;
    // A null namespace has to be answered here: PrimitiveOf would turn it into null, which
    // TextPrimitiveOf refuses with a TypeError.
    case ValueKind::Namespace:
      *inOut = NamespaceOf(*this) ? NamespaceOf(*this)->GetUri() : vm->GetName(kName_null);
      return true;
    default:
      break;
  }
  if (IsMethodKind(kind)) {
    *inOut = vm->InternConst(kFunctionText);
    return true;
  }
  if (IsPrimitiveValue(*this)) {
    *inOut = PrimitiveToString(vm->GetStringManager(), *this);
    return true;
  }
  Value primitive;
  const bool ok = TextPrimitiveOf(*this, vm, &primitive) && primitive.ToString(vm, inOut);
  primitive.Release();
  return ok;
}

bool Value::ConvertToString(VirtualMachine* vm) {
  // A String stays as held: converting a text being built must not intern it.
  if (IsKind(ValueKind::String) && GetStringNodeAsHeld()) return true;
  // Starts as the empty string because ToString leaves the text alone for MethodInd, which thus
  // converts to "".
  ScriptString text = vm->GetEmptyString();
  if (!ToString(vm, &text)) return false;
  AssignString(text);
  return true;
}

bool Value::AppendToText(VirtualMachine* vm, StringBuffer* buffer) const {
  const ValueKind kind = GetKind();
  char text[kNumberTextSize];
  switch (kind) {
    // These kinds add nothing to the buffer, the counterpart of the empty text that
    // ConvertToString gives them.
    case ValueKind::MethodInd:
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      return true;
    case ValueKind::Undefined:
      buffer->Append("undefined", 9);
      return true;
    case ValueKind::Boolean:
      buffer->Append(GetBool() ? "true" : "false");
      return true;
    case ValueKind::Int:
      buffer->Append(IntToString(GetInt(), text, sizeof text, 10));
      return true;
    case ValueKind::UInt:
      buffer->Append(UIntToString(GetUInt(), text, sizeof text, 10));
      return true;
    case ValueKind::Number:
      buffer->Append(text, SPInt(NumberToText(text, sizeof text, GetNumber())));
      return true;
    case ValueKind::String:
      if (const ScriptStringNode* node = GetStringNodeAsHeld())
        buffer->Append(node->pData, SPInt(node->Size));
      else
        buffer->Append("null", 4);
      return true;
    case ValueKind::Namespace:
      if (NamespaceOf(*this)) {
        const ScriptString& uri = NamespaceOf(*this)->GetUri();
        buffer->Append(uri.ToCStr(), SPInt(uri.GetSize()));
      } else {
        buffer->Append("null", 4);
      }
      return true;
    default:
      break;
  }
  if (IsMethodKind(kind)) {
    buffer->Append(kFunctionText, SPInt(kFunctionTextSize));
    return true;
  }
  // Method kinds are gone by now, so what has no object here is mainly a null of an object kind.
  // Answering it directly saves the round through a temporary "null" String.
  if (!ObjectOf(*this)) {
    buffer->Append("null", 4);
    return true;
  }
  Value primitive;
  // When the default value fails, the inner call is skipped and this call appends nothing.
  const bool ok = TextPrimitiveOf(*this, vm, &primitive) && primitive.AppendToText(vm, buffer);
  primitive.Release();
  return ok;
}

// Value - comparisons

bool Value::LessThan(int* out, const Value& x, const Value& y) {
  // Values that are their own primitives compare as they are.
  if (IsOwnPrimitive(x) && IsOwnPrimitive(y)) {
    *out = PrimitiveLessThan(x, y);
    return true;
  }
  // x is converted before y, and y not at all when x fails. The order shows to script, since
  // either conversion may run an object's methods.
  Value px, py;
  if (!x.ToPrimitiveNumber(&px)) {
    px.Release();
    return false;
  }
  if (!y.ToPrimitiveNumber(&py)) {
    px.Release();
    py.Release();
    return false;
  }
  bool ok = true;
  // Not both need be primitives here: a default value may be null or another object. Those are
  // compared as numbers below, where a second object result raises the TypeError.
  if (IsPrimitiveValue(px) && IsPrimitiveValue(py)) {
    *out = PrimitiveLessThan(px, py);
  } else {
    double a = 0, b = 0;
    // py is left unconverted once px has failed, so only one exception is raised; *out then stays
    // unwritten.
    ok = px.ToNumber(&a) && py.ToNumber(&b);
    if (ok)
      *out = (NumberUtil::IsNaN(a) || NumberUtil::IsNaN(b)) ? kCompare_Undefined
                                                            : (a < b ? kCompare_True : kCompare_False);
  }
  px.Release();
  py.Release();
  return ok;
}

namespace {

// Done: *out holds the answer. Failed: an exception is pending. Again: no answer yet, either
// because an operand was replaced and a new round is due, or because the XML support did not
// compare the pair.
enum EqualsStep { kEquals_Done, kEquals_Failed, kEquals_Again };

XmlSupport* SupportOf(const ScriptObject* object) { return object->GetVM()->GetXmlSupport(); }

EqualsStep Finish(bool handled) { return handled ? kEquals_Done : kEquals_Failed; }

// A null String or null Namespace does not count as null here, since their kinds are not object
// kinds.
bool IsNullValue(const Value& v) { return IsObjectValueKind(v.GetKind()) && !v.GetObject(); }

EqualsStep SameKindEquals(bool* out, const Value& x, const Value& y) {
  switch (x.GetKind()) {
    case ValueKind::Undefined:
      *out = true;
      return kEquals_Done;
    case ValueKind::Boolean:
      *out = x.GetBool() == y.GetBool();
      return kEquals_Done;
    // Both sides have the same kind, so comparing the unsigned words also serves Int: -1 and -1
    // are both 4294967295.
    case ValueKind::Int:
    case ValueKind::UInt:
      *out = x.GetUInt() == y.GetUInt();
      return kEquals_Done;
    // The comparison of doubles gives the script rules by itself: NaN differs from NaN, and +0
    // equals -0.
    case ValueKind::Number:
      *out = x.GetNumber() == y.GetNumber();
      return kEquals_Done;
    case ValueKind::VTableInd:
      *out = x.GetIndex() == y.GetIndex() && x.GetIndexTraits() == y.GetIndexTraits();
      return kEquals_Done;
    case ValueKind::Namespace: {
      // URIs are compared by node address, so this relies on equal URIs sharing one interned node.
      // The prefix takes no part.
      const NamespaceObject* a = NamespaceOf(x);
      const NamespaceObject* b = NamespaceOf(y);
      *out = a && b && a->GetUriNode() == b->GetUriNode() && a->GetKindBits() == b->GetKindBits();
      return kEquals_Done;
    }
    // A closure equals another when it binds the same method to the same receiver; the receiver
    // alone would make all methods of one object equal.
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      *out = x.GetReceiver() == y.GetReceiver() && x.mPayload.Bits == y.mPayload.Bits;
      return kEquals_Done;
    case ValueKind::String:
      *out = Value::StringsEqual(x, y);
      return kEquals_Done;
    default:
      break;
  }
  // Thunk and the internal kinds by word 2; objects by identity,
  // XML and QName objects by their own equality.
  if (x.mPayload.Bits == y.mPayload.Bits) {
    *out = true;
    return kEquals_Done;
  }
  *out = false;
  ScriptObject* a = ObjectOf(x);
  ScriptObject* b = ObjectOf(y);
  // A null against an object ends here as unequal, as do Thunks and internal kinds whose words
  // differ, before the XML tests would read through the pointers.
  if (!a || !b) return kEquals_Done;
  if (IsXMLObject(a) && IsXMLObject(b)) return Finish(SupportOf(a)->XmlEquals(out, a, b));
  if (IsQNameValue(x) && IsQNameValue(y)) return Finish(SupportOf(a)->QNameEquals(out, a, b));
  return kEquals_Done;
}

// Replaces *v by its default value with hint 0.
EqualsStep ReplaceByPrimitive(Value* v) {
  Value primitive;
  if (!NonObjectPrimitiveOf(*v, &primitive, 0)) {
    primitive.Release();
    return kEquals_Failed;
  }
  // The operand takes its own reference to the primitive, so the temporary's reference is given
  // back afterwards.
  v->Assign(primitive);
  primitive.Release();
  return kEquals_Again;
}

EqualsStep ReplaceByNumber(Value* v) { return v->ConvertToNumber() ? kEquals_Again : kEquals_Failed; }

// XML against a Value of another kind; kEquals_Again when not compared.
EqualsStep XmlAgainstValue(bool* out, ScriptObject* xml, const Value& other) {
  // Again does not start a new round here: DifferentKindEquals goes on with its ordinary rules
  // when it gets it.
  switch (SupportOf(xml)->XmlEqualsValue(out, xml, other)) {
    case XmlSupport::kCompare_Failed:
      return kEquals_Failed;
    case XmlSupport::kCompare_Compared:
      return kEquals_Done;
    default:
      return kEquals_Again;
  }
}

bool IsNumberOrString(ValueKind k) { return k == ValueKind::Number || k == ValueKind::String; }

// Converted to a number these would become 0 and so equal false or 0; DifferentKindEquals asks
// this first and answers unequal.
bool IsUncomparableKind(ValueKind k) {
  return k == ValueKind::Thunk || k == ValueKind::MethodInd || k == ValueKind::ThunkClosure ||
         k == ValueKind::VTableIndClosure;
}

EqualsStep DifferentKindEquals(bool* out, Value* x, Value* y) {
  const ValueKind kx = x->GetKind();
  const ValueKind ky = y->GetKind();
  const bool xNull = IsNullValue(*x);
  const bool yNull = IsNullValue(*y);
  // Undefined and null, and nulls of two object kinds, are equal.
  if ((xNull || kx == ValueKind::Undefined) && (yNull || ky == ValueKind::Undefined)) {
    *out = true;
    return kEquals_Done;
  }
  // The kinds differ, so one side is a Number and the other a String: 5 == "5" compares 5 with 5.
  if (IsNumberOrString(kx) && IsNumberOrString(ky)) {
    *out = PrimitiveToNumber(*x) == PrimitiveToNumber(*y);
    return kEquals_Done;
  }
  ScriptObject* ox = ObjectOf(*x);
  ScriptObject* oy = ObjectOf(*y);
  if (ox && IsXMLObject(ox)) {
    const EqualsStep step = XmlAgainstValue(out, ox, *y);
    if (step != kEquals_Again) return step;
  } else if (oy && IsXMLObject(oy)) {
    const EqualsStep step = XmlAgainstValue(out, oy, *x);
    if (step != kEquals_Again) return step;
  }
  *out = false;
  if ((kx == ValueKind::Undefined && oy) || (ky == ValueKind::Undefined && ox)) return kEquals_Done;
  // Must come before the numeric step: null would become 0 there, and null == false would turn out
  // true.
  if (xNull || yNull) return kEquals_Done;
  // Only the object is replaced and the number or string stays, so that the next round can compare
  // the two by the rules above.
  if (IsNumberOrString(kx) && oy) return ReplaceByPrimitive(y);
  if (ox && IsNumberOrString(ky)) return ReplaceByPrimitive(x);
  if (IsUncomparableKind(kx) || IsUncomparableKind(ky)) return kEquals_Done;
  // One operand is converted per round, x first unless it is a Number already. With x true and y
  // an object whose default value is Number 1, x becomes 1, the next round replaces y by 1, and
  // the third compares 1 with 1.
  return kx != ValueKind::Number ? ReplaceByNumber(x) : ReplaceByNumber(y);
}

EqualsStep EqualsOnce(bool* out, Value* x, Value* y) {
  ScriptObject* ox = ObjectOf(*x);
  ScriptObject* oy = ObjectOf(*y);
  // An XMLList decides the comparison on whichever side it stands, even against another object of
  // the same kind, so it is tested before the kinds. The list is passed first in both cases.
  if (ox && IsXMLListObject(ox)) return Finish(SupportOf(ox)->XmlListEquals(out, ox, *y));
  if (oy && IsXMLListObject(oy)) return Finish(SupportOf(oy)->XmlListEquals(out, oy, *x));
  if (x->GetKind() == y->GetKind()) return SameKindEquals(out, *x, *y);
  return DifferentKindEquals(out, x, y);
}

}  // namespace

bool Value::AbstractEquals(bool* out, const Value& x, const Value& y) {
  if (IsPrimitiveValue(x) && IsPrimitiveValue(y)) {
    *out = PrimitiveAbstractEquals(x, y);
    return true;
  }
  // Each round replaces an object by a primitive or a non-number by a
  // number, so a few rounds end it.
  CountedValue a(x), b(y);
  // The counted copies keep both operands alive while default values run script, and let the
  // rounds overwrite them without changing the caller's Values.
  EqualsStep step;
  do {
    step = EqualsOnce(out, &a, &b);
  } while (step == kEquals_Again);
  return step == kEquals_Done;
}

// Array indices

bool ParseArrayIndex(const ScriptStringNode* node, UInt32* out) {
  if (!node || node->Size == 0) return false;
  const char* p = node->pData;
  // "0" is the one index that may begin with 0; "00" and "01" are refused by the next test.
  if (node->Size == 1 && p[0] == '0') {
    *out = 0;
    return true;
  }
  // Eleven digits without a leading zero pass 4294967295.
  if (p[0] < '1' || p[0] > '9' || node->Size > 10) return false;
  // 64 bits are needed: ten digits reach 9999999999, which would wrap in 32 bits and slip past the
  // range test below.
  UInt64 v = 0;
  for (UInt32 i = 0; i < node->Size; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + UInt64(p[i] - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *out = UInt32(v);
  return true;
}

bool ParseDecimalNumber(const ScriptStringNode* node, double* out) {
  // The text is checked first because the grammar here is narrower than a number's: signs,
  // exponents and fractions other than zeros are refused. Size is not limited, so callers check
  // the range.
  if (!IsDecimalIndexText(node)) return false;
  *out = NumberUtil::ParseNumber(node->pData, node->Size, nullptr);
  return true;
}

// Strict for text but not for numbers: "01" and "1.0" are refused, while a numeric name is
// converted without any range test. GetArrayIndex does the reverse.
bool Multiname::ToArrayIndex(UInt32* out) const {
  switch (mName.GetKind()) {
    case ValueKind::String:
      return ParseArrayIndex(mName.GetStringNode(), out);
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
      *out = PrimitiveToUInt32(mName);
      return true;
    default:
      return false;
  }
}

bool Multiname::GetArrayIndex(UInt32* out) const {
  switch (mName.GetKind()) {
    case ValueKind::Int:
      if (mName.GetInt() < 0) return false;
      *out = mName.GetUInt();
      return true;
    case ValueKind::UInt:
      *out = mName.GetUInt();
      return true;
    case ValueKind::Number: {
      // The range is tested before the cast, since casting a double outside UInt32's range is
      // undefined. 2.5 casts to 2 and is refused as different; -0.0 passes as index 0.
      const double d = mName.GetNumber();
      // NaN fails every comparison; the infinities fail the range.
      if (!(d >= 0.0 && d <= 4294967295.0) || d != double(UInt32(d))) return false;
      *out = UInt32(d);
      return true;
    }
    case ValueKind::String: {
      double d;
      // The accepted text has no sign and no fraction, so only the upper bound is left to test:
      // "7.00" gives 7, "4294967296" is refused.
      if (!ParseDecimalNumber(mName.GetStringNode(), &d) || d > 4294967295.0) return false;
      *out = UInt32(d);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace AS3
}  // namespace Ambrel
