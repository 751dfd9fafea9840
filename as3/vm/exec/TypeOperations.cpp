// Interpreter operations on types and the generic arithmetic: coercions
// and type tests by ABC name or by a class on the stack, instanceof, in,
// typeof, pushconstant, and the additions, subtractions, multiplications
// and comparisons that the loop does not do inline. Each works on the
// operand stack and leaves its errors pending.
#include "as3/vm/Conversions.h"
#include "as3/vm/Namespace.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/XmlSupport.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/FramePush.h"
#include "as3/vm/exec/Operands.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

namespace {

bool IsUndefinedOrNull(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

bool HoldsObject(const Value& v) { return IsScriptObjectKind(v.GetKind()) && v.GetObject() != nullptr; }

// The kinds whose sum is numeric without a conversion to primitive.
bool IsNumericAddend(const Value& v) { return UInt32(v.GetKind()) <= UInt32(ValueKind::Number); }

void PopAndRelease(OperandStack& stack) {
  Value* top = stack.GetTop();
  top->Release();
  stack.SetTop(top - 1);
}

// Moves the top Value into out (Undefined before) and pops it.
void TakeTop(OperandStack& stack, CountedValue* out) {
  Value* top = stack.GetTop();
  Value::Swap(out, top);
  stack.SetTop(top - 1);
}

// The class object of a Class Value; null for anything else.
ClassObject* ClassOf(const Value& v) {
  return v.IsKind(ValueKind::Class) ? static_cast<ClassObject*>(GetScriptObject(v)) : nullptr;
}

enum TypeLookup { kType_Found, kType_RuntimeNamespace, kType_Missing };

// The class traits an ABC type name of file stands for; index 0 is the
// any type. A run-time namespace cannot be formed without the stack.
TypeLookup LookUpType(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn, StaticTraits** out) {
  *out = nullptr;
  if (mn == 0) {
    *out = vm->GetClassTraits();
    return kType_Found;
  }
  // Only plain qualified names are cached: no run-time namespace.
  if (StaticTraits* cached = file ? file->GetCachedType(mn) : nullptr) {
    *out = cached;
    return kType_Found;
  }
  const AbcMultinameInfo* info = file ? file->GetMultinameInfo(mn) : nullptr;
  if (!info) return kType_Missing;
  const UInt32 form = info->Kind & (Multiname::kNamespaceMask | Multiname::kRuntimeName);
  if (form == Multiname::kRuntimeNamespace) return kType_RuntimeNamespace;
  *out = FindClassTraitsForAbcName(vm, file, *info);
  return *out ? kType_Found : kType_Missing;
}

// The type of istype and astype; null when no class of the name is
// loaded (no value is of it) or with the error raised.
StaticTraits* TestedType(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn) {
  StaticTraits* type;
  const TypeLookup found = LookUpType(vm, file, mn, &type);
  if (vm->IsExceptionPending()) return nullptr;
  if (found == kType_RuntimeNamespace) vm->ThrowTypeError(kError_IllegalMultinameKind);
  return found == kType_Found ? type : nullptr;
}

// The instance traits at the start of v's class chain: those of Class for
// class objects, of the value's class otherwise; null when there are none.
InstanceTraits* ChainStartOf(VirtualMachine* vm, const Value& v) {
  TypeTraits* traits = vm->GetObjectTraits(v);
  if (traits && traits->IsClassSide()) return vm->GetCoreInstanceTraits(kCore_Class);
  return AsInstanceTraits(traits);
}

// instanceof with a class: the class's instances appear in the chain
// (interfaces do not count).
bool InstanceOfClass(VirtualMachine* vm, const Value& v, ClassObject* cls) {
  const InstanceTraits* target = cls->GetInstanceTraits();
  if (!target) return false;
  const TypeTraits* last = nullptr;
  for (const TypeTraits* t = ChainStartOf(vm, v); t; t = t->GetParent()) {
    if (t == target) return true;
    last = t;
  }
  // Every chain ends at Object, also those of traits made without a
  // parent (global, activation and catch objects).
  return last && target == vm->GetCoreInstanceTraits(kCore_Object);
}

// instanceof with a function: the prototype of each level's class against
// the class object of the function object's traits.
bool InstanceOfFunction(VirtualMachine* vm, const Value& v, ScriptObject* function) {
  ClassObject* wanted = function->GetTraits()->GetClassObject();
  if (!wanted) return false;
  for (TypeTraits* t = ChainStartOf(vm, v); t; t = t->GetParent()) {
    ClassObject* cls = t->GetClassObject();
    if (cls && static_cast<GcObject*>(cls->GetPrototype()) == static_cast<GcObject*>(wanted)) return true;
  }
  return false;
}

// The built-in name typeof answers for v.
BuiltinName TypeOfName(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Undefined:
      return kName_undefined;
    case ValueKind::Boolean:
      return kName_boolean;
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
      return kName_number;
    case ValueKind::String:
      return kName_string;
    case ValueKind::Namespace:
    case ValueKind::Class:
      return kName_object;
    case ValueKind::Object: {
      const ScriptObject* object = GetScriptObject(v);
      if (object && (object->IsOfTypeCode(kTypeCode_XML) || object->IsOfTypeCode(kTypeCode_XMLList)))
        return kName_xml;
      // A function object held as a plain object: Function.prototype.
      if (object && object->IsOfTypeCode(kTypeCode_Function) && !object->GetTraits()->IsClassSide())
        return kName_function;
      return kName_object;
    }
    case ValueKind::Thunk:
    case ValueKind::VTableInd:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      return kName_function;
    default:
      return kName_unknown;
  }
}

// The object's own property protocol decides "in" for objects that
// answer property access themselves and for XML values.
bool AnswersOwnLookup(const ScriptObject* object) {
  const TypeTraits* traits = object->GetTraits();
  return traits->HandlesPropertyAccess() || traits->IsInstanceOfType(kTypeCode_XML) ||
         traits->IsInstanceOfType(kTypeCode_XMLList);
}

// The text of x followed by the text of y where one is a String of a
// short interned text and the other an Int or UInt: the digits go
// straight into the joined text. One reference for the caller; null
// for other operands and when out of memory.
ScriptStringNode* JoinTextAndInteger(VirtualMachine* vm, const Value& x, const Value& y) {
  const bool textFirst = x.IsKind(ValueKind::String);
  const Value& text = textFirst ? x : y;
  if (!text.IsKind(ValueKind::String)) return nullptr;
  return JoinTextAndInteger(vm, text.GetStringNodeAsHeld(), textFirst ? y : x, textFirst);
}

// JoinTexts' result node (null: out of memory) into out (assigned).
bool Joined(VirtualMachine* vm, ScriptStringNode* joined, Value* out) {
  if (!joined) {
    vm->ThrowOutOfMemory();
    return false;
  }
  out->AssignStringNode(joined);
  joined->DropRef();
  return true;
}

// The text of x followed by the text of y into out (assigned). Strings
// join as held, so that a text built by appends stays pending.
bool JoinTexts(VirtualMachine* vm, const Value& x, const Value& y, Value* out) {
  ScriptStringManager* strings = vm->GetStringManager();
  ScriptStringNode* joined;
  // A short text beside a number joins with the number's digits, which
  // are not interned on their own.
  const bool textFirst = x.IsKind(ValueKind::String);
  const Value& text = textFirst ? x : y;
  const Value& number = textFirst ? y : x;
  char digits[kNumberTextSize];
  UPInt size = 0;
  if (text.IsKind(ValueKind::String)) {
    joined = JoinTextAndInteger(vm, x, y);
    if (joined) return Joined(vm, joined, out);
    size = WriteNumericText(number, digits);
  }
  if (size != 0 && text.GetStringNodeAsHeld()->Size + size < ScriptStringManager::kPendingMinSize) {
    joined = strings->CreateShortConcat(text.GetStringNodeAsHeld(), digits, size, !textFirst);
    if (joined) vm->PrefetchNameSlot(joined);
  } else {
    ScriptString left = vm->GetEmptyString();
    if (!x.IsKind(ValueKind::String) && !x.ToString(vm, &left)) return false;
    ScriptString right = vm->GetEmptyString();
    if (!y.IsKind(ValueKind::String) && !y.ToString(vm, &right)) return false;
    ScriptStringNode* a = x.IsKind(ValueKind::String) ? x.GetStringNodeAsHeld() : left.GetNode();
    ScriptStringNode* b = y.IsKind(ValueKind::String) ? y.GetStringNodeAsHeld() : right.GetNode();
    joined = strings->CreateConcatNode(a, b);
  }
  return Joined(vm, joined, out);
}

// x + y into out (assigned); false with an exception pending.
bool AddValues(VirtualMachine* vm, const Value& x, const Value& y, Value* out) {
  CountedValue a(x), b(y);
  for (int round = 0;; ++round) {
    if (HoldsObject(a) && HoldsObject(b)) {
      // A second round means the primitives were objects again.
      if (round > 0) {
        vm->ThrowTypeError(kError_NoPrimitive);
        return false;
      }
      XmlSupport* xml = vm->GetXmlSupport();
      CountedValue list;
      if (xml && xml->Concat(&list, a, b)) {
        out->Assign(list);
        return true;
      }
      if (vm->IsExceptionPending()) return false;
    }
    if (a.IsKind(ValueKind::String) || b.IsKind(ValueKind::String)) return JoinTexts(vm, a, b, out);
    if (IsNumericAddend(a) && IsNumericAddend(b)) {
      double l, r;
      if (!a.ToNumber(&l) || !b.ToNumber(&r)) return false;
      out->SetNumber(l + r);
      return true;
    }
    if (round > 0 && (HoldsObject(a) || HoldsObject(b))) {
      vm->ThrowTypeError(kError_NoPrimitive);
      return false;
    }
    if (!vm->ToPrimitiveInPlace(&a) || !vm->ToPrimitiveInPlace(&b)) return false;
  }
}

// The result of x < y with x converted first, whatever order the
// comparison needs: swapped compares y < x.
bool CompareLeftFirst(const Value& x, const Value& y, bool swapped, int* out) {
  // ToPrimitiveNumber writes raw storage: overwriting Undefined is safe.
  CountedValue px, py;
  if (!x.ToPrimitiveNumber(&px) || !y.ToPrimitiveNumber(&py)) return false;
  const Value& first = swapped ? py : px;
  const Value& second = swapped ? px : py;
  if (IsPrimitiveValue(px) && IsPrimitiveValue(py)) {
    *out = PrimitiveLessThan(first, second);
    return true;
  }
  double l, r;
  if (!px.ToNumber(&l) || !py.ToNumber(&r)) return false;
  if (swapped) {
    const double t = l;
    l = r;
    r = t;
  }
  *out = (NumberUtil::IsNaN(l) || NumberUtil::IsNaN(r)) ? kCompare_Undefined
                                                        : (l < r ? kCompare_True : kCompare_False);
  return true;
}

// The four relational operations: b is popped, a becomes the Boolean.
// Compared a < b (or b < a when swapped), true when the answer is
// wanted; an undefined answer is false.
void Relational(VirtualMachine* vm, bool swapped, int wanted) {
  OperandStack& stack = vm->GetOperandStack();
  Value* b = stack.GetTop();
  Value* a = b - 1;
  int answer = kCompare_Undefined;
  // Undefined, Booleans, numbers and Strings are their own primitives:
  // nothing converts through script, so the comparison needs no copies
  // and no order of conversions.
  bool ok = true;
  if (IsOwnPrimitive(*a) && IsOwnPrimitive(*b))
    answer = swapped ? PrimitiveLessThan(*b, *a) : PrimitiveLessThan(*a, *b);
  else
    ok = CompareLeftFirst(*a, *b, swapped, &answer);
  PopAndRelease(stack);
  if (ok) a->SetBool(answer == wanted);
}

// subtract and multiply: ToNumber of a, then of b; b is popped.
bool NumericOperands(OperandStack& stack, double* l, double* r) {
  Value* b = stack.GetTop();
  const bool ok = b[-1].ToNumber(l) && b->ToNumber(r);
  PopAndRelease(stack);
  return ok;
}

void StepRegister(Value* reg, double delta) {
  double d;
  if (!reg->ToNumber(&d)) return;
  reg->SetNumber(d + delta);
}

}  // namespace

// VirtualMachine - types

namespace {

// OpCoerce past the String kept.
AMB_NOINLINE void CoerceGenerally(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn) {
  StaticTraits* type;
  const TypeLookup found = LookUpType(vm, file, mn, &type);
  if (vm->IsExceptionPending()) return;
  if (found == kType_RuntimeNamespace) {
    vm->ThrowTypeError(kError_IllegalMultinameKind);
    return;
  }
  if (found == kType_Missing) {
    vm->ThrowReferenceError(kError_PropertyNotFound);
    return;
  }
  Value* top = vm->GetOperandStack().GetTop();
  CountedValue coerced;
  if (!type->Coerce(*top, &coerced)) {
    if (!vm->IsExceptionPending()) vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  Value::Swap(top, &coerced);
}

}  // namespace

void VirtualMachine::OpCoerce(LoadedAbcFile* file, UInt32 mn) {
  // The String class keeps a String that is not null as it is.
  const Value* top = mOperands.GetTop();
  if (top->IsKind(ValueKind::String) && !IsNullStringValue(*top)) {
    const StaticTraits* cached = file ? file->GetCachedType(mn) : nullptr;
    if (cached && cached->GetTypeCode() == kTypeCode_String) return;
  }
  CoerceGenerally(this, file, mn);
}

void VirtualMachine::OpCoerceString() {
  Value* top = mOperands.GetTop();
  if (IsUndefinedOrNull(*top)) {
    top->SetNull();
    return;
  }
  if (top->IsKind(ValueKind::String)) return;
  ScriptString text = GetEmptyString();
  if (!top->ToString(this, &text)) return;
  top->AssignString(text);
}

void VirtualMachine::OpIsType(LoadedAbcFile* file, UInt32 mn) {
  StaticTraits* type = TestedType(this, file, mn);
  if (IsExceptionPending()) return;
  Value* top = mOperands.GetTop();
  const bool is = type && IsOfType(*top, type);
  top->SetBool(is);
}

void VirtualMachine::OpAsType(LoadedAbcFile* file, UInt32 mn) {
  StaticTraits* type = TestedType(this, file, mn);
  if (IsExceptionPending()) return;
  Value* top = mOperands.GetTop();
  if (!type || !IsOfType(*top, type)) top->SetNull();
}

void VirtualMachine::OpIsTypeLate() {
  CountedValue type;
  TakeTop(mOperands, &type);
  ClassObject* cls = ClassOf(type);
  if (!cls) {
    ThrowTypeError(kError_OperandNotAClass);
    return;
  }
  Value* top = mOperands.GetTop();
  const bool is = IsOfType(*top, cls->GetStaticTraits());
  top->SetBool(is);
}

void VirtualMachine::OpAsTypeLate() {
  CountedValue type;
  TakeTop(mOperands, &type);
  ClassObject* cls = ClassOf(type);
  if (!cls) {
    ThrowTypeError(type.IsUndefined()     ? kError_UndefinedTerm
                   : IsNullArgument(type) ? kError_NullPointer
                                          : kError_OperandNotAClass);
    return;
  }
  Value* top = mOperands.GetTop();
  if (!IsOfType(*top, cls->GetStaticTraits())) top->SetNull();
}

void VirtualMachine::OpInstanceOf() {
  CountedValue typeValue;
  TakeTop(mOperands, &typeValue);
  const ValueKind kind = typeValue.GetKind();
  ScriptObject* type = GetScriptObject(typeValue);
  if (!type || (kind != ValueKind::Class && kind != ValueKind::Function)) {
    ThrowTypeError(kError_InstanceOfNotAType);
    return;
  }
  Value* top = mOperands.GetTop();
  bool result = false;
  if (!IsUndefinedOrNull(*top)) {
    result = kind == ValueKind::Class ? InstanceOfClass(this, *top, static_cast<ClassObject*>(type))
                                      : InstanceOfFunction(this, *top, type);
  }
  top->SetBool(result);
}

namespace {

// in past its quick answer: the object's own protocol or the full look-up.
// Apart from OpIn, so that the quick answer needs no frame of this size.
AMB_NOINLINE void InGenerally(VirtualMachine* vm) {
  OperandStack& s = vm->GetOperandStack();
  CountedValue object;
  TakeTop(s, &object);
  if (IsUndefinedOrNull(object)) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  Value* nameSlot = s.GetTop();
  Multiname name(vm->GetPublicNamespace(), *nameSlot);
  ScriptObject* target = GetScriptObject(object);
  bool found;
  if (target && AnswersOwnLookup(target)) {
    Value scratch;
    scratch.InitUndefined();
    found = target->GetProperty(name, &scratch);
    scratch.Release();
    // What the object's own look-up raised is not the answer.
    if (vm->IsExceptionPending()) {
      vm->ClearException();
      found = false;
    }
  } else {
    PropertyRef ref;
    vm->FindPropertyOnValue(&ref, object, name, PropertyLookupMode::Full);
    if (vm->IsExceptionPending()) return;
    found = ref.IsFound();
  }
  nameSlot->SetBool(found);
}

}  // namespace

void VirtualMachine::OpIn() {
  Value* top = mOperands.GetTop();
  bool quick;
  if (HasPublicTextQuickly(top[0], top[-1], &quick)) {
    // The object's slot is released off the stack, after the answer. The
    // name is a String holding a node, or a number, which holds no
    // reference.
    mOperands.SetTop(top - 1);
    if (top[-1].IsKind(ValueKind::String)) top[-1].GetStringNodeAsHeld()->DropRef();
    top[-1].InitBool(quick);
    top[0].Release();
    return;
  }
  InGenerally(this);
}

void VirtualMachine::OpTypeOf() {
  Value* top = mOperands.GetTop();
  top->AssignString(GetName(TypeOfName(*top)));
}

void VirtualMachine::OpPushConstant(LoadedAbcFile* file, UInt32 constantIndex) {
  Value v;
  v.InitUndefined();
  if (!file || !file->GetCodeConstant(constantIndex, &v)) {
    v.Release();
    ThrowVerifyError(kError_NotImplemented);
    return;
  }
  mOperands.PushMove(&v);
}

// VirtualMachine - arithmetic

void VirtualMachine::OpIncLocal(Value* registers, UInt32 index) { StepRegister(&registers[index], 1.0); }

void VirtualMachine::OpDecLocal(Value* registers, UInt32 index) { StepRegister(&registers[index], -1.0); }

namespace {

bool IsTextOrNumber(ValueKind k) {
  return k == ValueKind::String || k == ValueKind::Int || k == ValueKind::UInt || k == ValueKind::Number;
}

// a, b -> a + b by the generic rule.
AMB_NOINLINE void AddGeneric(VirtualMachine* vm) {
  OperandStack& s = vm->GetOperandStack();
  Value* a = s.GetTop() - 1;
  // Two texts join as held, the left one's node replaced by the result;
  // a String without a node (or out of memory) takes the general path.
  if (a->IsKind(ValueKind::String) && a[1].IsKind(ValueKind::String)) {
    ScriptStringNode* joined =
        vm->GetStringManager()->CreateConcatNode(a->GetStringNodeAsHeld(), a[1].GetStringNodeAsHeld());
    if (joined) {
      // Both operands hold nodes (the join read them) and no String is
      // weak: each release is its node's.
      a[1].GetStringNodeAsHeld()->DropRef();
      s.SetTop(a);
      if (joined == joined->pManager->GetNullNode()) {
        a->AssignStringNode(joined);
        joined->DropRef();
        return;
      }
      // Written whole for the copy that follows (see InitPrimitive); the
      // Value takes the creation's reference.
      a->GetStringNodeAsHeld()->DropRef();
      InitPrimitive(a, ValueKind::String, UPInt(joined));
      return;
    }
  }
  // A short text beside an integer: the joined text replaces the left
  // operand as above; neither operand converts through script.
  if (ScriptStringNode* joined = JoinTextAndInteger(vm, *a, a[1])) {
    // The text holds a node, the integer no reference.
    (a->IsKind(ValueKind::String) ? a : a + 1)->GetStringNodeAsHeld()->DropRef();
    s.SetTop(a);
    InitPrimitive(a, ValueKind::String, UPInt(joined));
    return;
  }
  CountedValue sum;
  // A text beside a text or a number joins at once: neither converts
  // through script, so the operands need no copies of their own.
  const ValueKind ka = a->GetKind();
  const ValueKind kb = a[1].GetKind();
  const bool joinsAtOnce =
      (ka == ValueKind::String || kb == ValueKind::String) && IsTextOrNumber(ka) && IsTextOrNumber(kb);
  const bool ok = joinsAtOnce ? JoinTexts(vm, *a, a[1], &sum) : AddValues(vm, *a, a[1], &sum);
  PopAndRelease(s);
  if (ok) Value::Swap(a, &sum);
}

}  // namespace

void VirtualMachine::OpAdd() {
  Value* b = mOperands.GetTop();
  Value* a = b - 1;
  // Int and Number addends: the Number sum (exact for two Ints), as the
  // generic rule gives it; neither holds a reference.
  const ValueKind ka = a->GetKind();
  const ValueKind kb = b->GetKind();
  if ((ka == ValueKind::Int || ka == ValueKind::Number) && (kb == ValueKind::Int || kb == ValueKind::Number)) {
    const double l = ka == ValueKind::Int ? double(a->GetInt()) : a->GetNumber();
    const double r = kb == ValueKind::Int ? double(b->GetInt()) : b->GetNumber();
    mOperands.SetTop(a);
    a->InitNumber(l + r);
    return;
  }
  AddGeneric(this);
}

void VirtualMachine::OpSubtract() {
  double l, r;
  if (NumericOperands(mOperands, &l, &r)) mOperands.GetTop()->SetNumber(l - r);
}

void VirtualMachine::OpMultiply() {
  double l, r;
  if (NumericOperands(mOperands, &l, &r)) mOperands.GetTop()->SetNumber(l * r);
}

void VirtualMachine::OpEquals() {
  Value* b = mOperands.GetTop();
  Value* a = b - 1;
  bool equal = false;
  const bool ok = Value::AbstractEquals(&equal, *a, *b);
  PopAndRelease(mOperands);
  if (ok) a->SetBool(equal);
}

void VirtualMachine::OpStrictEquals() {
  Value* b = mOperands.GetTop();
  Value* a = b - 1;
  const bool equal = Value::StrictEquals(*a, *b);
  PopAndRelease(mOperands);
  a->SetBool(equal);
}

void VirtualMachine::OpLessThan() { Relational(this, false, kCompare_True); }

void VirtualMachine::OpLessEquals() { Relational(this, true, kCompare_False); }

void VirtualMachine::OpGreaterThan() { Relational(this, true, kCompare_True); }

void VirtualMachine::OpGreaterEquals() { Relational(this, false, kCompare_False); }

}  // namespace AS3
}  // namespace Ambrel
