// The recognition of methods that only convert their first argument to
// String. A method's byte code is followed along the one path a primitive
// first argument takes, with a model of the stack and the registers; the
// method is recognised when every instruction on that path is one whose
// effect the model knows and the path ends returning String(argument).
// Anything else (an unknown instruction, a register or name that might be
// something else, a branch whose outcome depends on more than the
// argument's kind) answers no, and the method runs as written.
#include "as3/vm/exec/StringConversionCalls.h"

#include <cstring>

#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/FramePush.h"
#include "as3/vm/exec/Instructions.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Longest path followed, model sizes and the nesting of recognised calls.
constexpr UInt32 kMaxSteps = 400;
constexpr UInt32 kMaxModelRegisters = 32;
constexpr UInt32 kMaxModelStack = 16;
constexpr UInt32 kMaxNesting = 2;

// What the model knows of a Value.
enum class Known : UInt8 {
  kOther,      // anything (this, the activation, an unset register)
  kNull,       // null
  kArgument,   // the primitive first argument
  kInt,        // an integer constant
  kText,       // a string constant
  kClassName,  // getQualifiedClassName(argument)
  kTypeOf,     // typeof argument
  kNameFunction,  // the getQualifiedClassName function
  kStringClass,   // the String class
  kClass,      // a made class, by its traits
  kResult,     // String(argument)
};

struct ModelValue {
  Known What = Known::kOther;
  SInt32 Int = 0;
  AbcStringView Text = {nullptr, 0};
  StaticTraits* pClass = nullptr;
};

bool TextIs(const AbcStringView& text, const char* s) {
  const UPInt n = std::strlen(s);
  return text.Length == n && (n == 0 || std::memcmp(text.pText, s, n) == 0);
}

bool TextsEqual(const AbcStringView& a, const AbcStringView& b) {
  return a.Length == b.Length && (a.Length == 0 || std::memcmp(a.pText, b.pText, a.Length) == 0);
}

// The texts getQualifiedClassName and typeof give for the converted kinds.
bool MayBeClassName(const AbcStringView& text) {
  static const char* const kNames[] = {"int", "uint", "Number", "Boolean", "String"};
  for (const char* name : kNames)
    if (TextIs(text, name)) return true;
  return false;
}
bool MayBeTypeOf(const AbcStringView& text) {
  return TextIs(text, "number") || TextIs(text, "boolean") || TextIs(text, "string");
}

// A QName of the file: its namespace (public kinds only) and name.
bool ReadQName(const AbcFile* abc, UInt32 index, AbcStringView* uri, AbcStringView* name) {
  const AbcConstPool& pool = abc->ConstPool;
  if (index == 0 || index >= pool.Multinames.GetSize()) return false;
  const AbcMultinameInfo& m = pool.Multinames[index];
  if (m.Kind != kAbcMn_QName || m.Namespace >= pool.Namespaces.GetSize() || m.Name >= pool.Strings.GetSize())
    return false;
  const AbcNamespaceInfo& ns = m.Namespace == 0 ? pool.DefaultNamespace : pool.Namespaces[m.Namespace];
  if (ns.Kind != kAbcNs_Public) return false;
  *uri = {ns.pUri, ns.UriLength};
  *name = pool.GetString(m.Name);
  return true;
}

bool IsQName(const AbcFile* abc, UInt32 index, const char* uri, const char* name) {
  AbcStringView u, n;
  return ReadQName(abc, index, &u, &n) && TextIs(u, uri) && TextIs(n, name);
}

// Whether a trait list names text (in any namespace): a scope object
// holding such a trait could stand between a name and the global it is
// meant to find.
bool TraitsName(const AbcFile* abc, const ArrayLH<UInt32>& traits, const char* text) {
  const AbcConstPool& pool = abc->ConstPool;
  for (UPInt i = 0; i < traits.GetSize(); ++i) {
    if (traits[i] >= abc->Traits.GetSize()) return true;
    const UInt32 name = abc->Traits[traits[i]]->Name;
    if (name >= pool.Multinames.GetSize()) return true;
    const UInt32 s = pool.Multinames[name].Name;
    if (s >= pool.Strings.GetSize() || TextIs(pool.GetString(s), text)) return true;
  }
  return false;
}

class PathModel {
 public:
  PathModel(VirtualMachine* vm, LoadedAbcFile* file, UInt32 nesting) : mpVM(vm), mpFile(file), mNesting(nesting) {}

  // Follows method's body, entered with args (the first the argument).
  bool Run(const AbcMethodInfo* method, const ModelValue* args, UInt32 argc);

 private:
  bool Push(const ModelValue& v) {
    if (mDepth >= kMaxModelStack) return false;
    mStack[mDepth++] = v;
    return true;
  }
  bool Pop(ModelValue* v) {
    if (mDepth == 0) return false;
    *v = mStack[--mDepth];
    return true;
  }
  bool ReadU30(UInt32* v) {
    const UInt8* cursor = mpCode + mPos;
    if (!AbcReadU30Checked(&cursor, mpCode + mLength, v)) return false;
    mPos = UInt32(cursor - mpCode);
    return true;
  }
  bool ReadBranch(UInt32* target) {
    if (mPos + 3 > mLength) return false;
    const SInt32 delta = AbcReadS24(mpCode, &mPos);
    const SInt64 to = SInt64(mPos) + delta;
    if (to < 0 || to >= SInt64(mLength)) return false;
    *target = UInt32(to);
    return true;
  }
  bool SetRegister(UInt32 r, const ModelValue& v) {
    // The arguments' registers keep what the path knows of them.
    if (r <= mParamCount || r >= mRegisterCount) return false;
    mRegisters[r] = v;
    return true;
  }
  // A built-in type an astype or coerce of null may name.
  bool IsBuiltinTypeName(UInt32 index) const {
    const AbcFile* abc = mpFile->GetAbcFile();
    return IsQName(abc, index, "", "String") || IsQName(abc, index, "", "Array") ||
           IsQName(abc, index, "", "Object");
  }
  bool IsStringClassName(UInt32 index) const {
    if (!IsQName(mpFile->GetAbcFile(), index, "", "String")) return false;
    return FindClassTraitsForAbcName(mpVM, mpFile, mpFile->GetAbcFile()->ConstPool.Multinames[index]) ==
           mpVM->GetCoreClassTraits(kCore_String);
  }
  bool Compare(UInt32 op, const ModelValue& a, const ModelValue& b, bool* taken) const;
  bool CallClassMethod(const ModelValue& receiver, UInt32 name, const ModelValue* args, UInt32 argc);

  VirtualMachine* mpVM;
  LoadedAbcFile* mpFile;
  UInt32 mNesting;
  const UInt8* mpCode = nullptr;
  UInt32 mLength = 0;
  UInt32 mPos = 0;
  UInt32 mParamCount = 0;
  UInt32 mRegisterCount = 0;
  ModelValue mRegisters[kMaxModelRegisters];
  ModelValue mStack[kMaxModelStack];
  UInt32 mDepth = 0;
};

// A conditional branch between known values: whether it is taken. Only a
// comparison the argument's kind decides is known.
bool PathModel::Compare(UInt32 op, const ModelValue& a, const ModelValue& b, bool* taken) const {
  if (a.What == Known::kInt && b.What == Known::kInt) {
    switch (op) {
      case Op_ifnle: *taken = !(a.Int <= b.Int); return true;
      case Op_ifnlt: *taken = !(a.Int < b.Int); return true;
      case Op_ifngt: *taken = !(a.Int > b.Int); return true;
      case Op_ifnge: *taken = !(a.Int >= b.Int); return true;
      case Op_ifle: *taken = a.Int <= b.Int; return true;
      case Op_iflt: *taken = a.Int < b.Int; return true;
      case Op_ifgt: *taken = a.Int > b.Int; return true;
      case Op_ifge: *taken = a.Int >= b.Int; return true;
      case Op_ifeq: case Op_ifstricteq: *taken = a.Int == b.Int; return true;
      case Op_ifne: case Op_ifstrictne: *taken = a.Int != b.Int; return true;
      default: return false;
    }
  }
  if (op != Op_ifeq && op != Op_ifne && op != Op_ifstricteq && op != Op_ifstrictne) return false;
  const ModelValue* text = b.What == Known::kText ? &b : a.What == Known::kText ? &a : nullptr;
  const ModelValue* other = text == &b ? &a : &b;
  if (!text) return false;
  // The comparison is known to fail when the text is none of those the
  // other side may be.
  bool differ;
  if (other->What == Known::kClassName)
    differ = !MayBeClassName(text->Text);
  else if (other->What == Known::kTypeOf)
    differ = !MayBeTypeOf(text->Text);
  else
    return false;
  if (!differ) return false;
  *taken = op == Op_ifne || op == Op_ifstrictne;
  return true;
}

// A call of a static method of a made class: recognised when the method
// is, with these arguments.
bool PathModel::CallClassMethod(const ModelValue& receiver, UInt32 name, const ModelValue* args, UInt32 argc) {
  if (receiver.What != Known::kClass || mNesting >= kMaxNesting) return false;
  AbcClassTraits* traits = AbcClassTraits::From(receiver.pClass);
  if (!traits) return false;
  const AbcClassInfo* info = static_cast<const AbcClassInfo*>(traits->GetClassInfo());
  LoadedAbcFile* file = traits->GetAbcFile();
  if (!info || !file) return false;
  AbcStringView uri, text;
  if (!ReadQName(mpFile->GetAbcFile(), name, &uri, &text)) return false;
  const AbcFile* abc = file->GetAbcFile();
  // The class object is a scope of the method's names.
  if (TraitsName(abc, info->ClassTraits, "getQualifiedClassName") || TraitsName(abc, info->ClassTraits, "String"))
    return false;
  for (UPInt i = 0; i < info->ClassTraits.GetSize(); ++i) {
    if (info->ClassTraits[i] >= abc->Traits.GetSize()) return false;
    const AbcTraitInfo* trait = abc->Traits[info->ClassTraits[i]];
    AbcStringView u, n;
    if (!ReadQName(abc, trait->Name, &u, &n) || !TextsEqual(u, uri) || !TextsEqual(n, text)) continue;
    if (trait->GetKind() != AbcTraitInfo::kMethod) return false;
    const AbcMethodInfo* method = file->GetMethodInfo(trait->Index);
    if (!method) return false;
    PathModel callee(mpVM, file, mNesting + 1);
    return callee.Run(method, args, argc);
  }
  return false;
}

bool PathModel::Run(const AbcMethodInfo* method, const ModelValue* args, UInt32 argc) {
  const AbcFile* abc = mpFile->GetAbcFile();
  if (method->BodyIndex < 0 || UPInt(method->BodyIndex) >= abc->MethodBodies.GetSize()) return false;
  const AbcMethodBodyInfo* body = abc->MethodBodies[UPInt(method->BodyIndex)];
  // No rest array, arguments object or default XML namespace: a plain
  // parameter list whose first parameter is untyped, so that the argument
  // arrives as it is.
  const UInt8 allowedFlags = 0x02 | AbcMethodInfo::kHasOptional | AbcMethodInfo::kHasParamNames;
  mParamCount = UInt32(method->ParamTypes.GetSize());
  if ((method->Flags & ~allowedFlags) != 0 || mParamCount == 0 || method->ParamTypes[0] != 0) return false;
  // The return coercion must leave a String as it is.
  if (method->ReturnType != 0 && !IsQName(abc, method->ReturnType, "", "String") &&
      !IsQName(abc, method->ReturnType, "", "Object"))
    return false;
  const UInt32 optional = UInt32(method->OptionalValues.GetSize());
  if (argc > mParamCount || argc + optional < mParamCount) return false;
  mRegisterCount = body->LocalCount;
  if (mRegisterCount <= mParamCount || mRegisterCount > kMaxModelRegisters) return false;
  // Later parameters: a String may be passed to an untyped or String
  // parameter; defaults of omitted ones are known when they are integers.
  for (UInt32 i = 1; i < mParamCount; ++i) {
    ModelValue& r = mRegisters[i + 1];
    if (i < argc) {
      r = args[i];
      const UInt32 type = method->ParamTypes[i];
      if (type != 0 && !(args[i].What == Known::kText && IsQName(abc, type, "", "String"))) return false;
      continue;
    }
    const AbcOptionalValue& value = method->OptionalValues[i - (mParamCount - optional)];
    r = ModelValue();
    if (value.ValueKind == 0x03 && value.ValueIndex < abc->ConstPool.Ints.GetSize() &&
        IsQName(abc, method->ParamTypes[i], "", "int")) {
      r.What = Known::kInt;
      r.Int = abc->ConstPool.Ints[value.ValueIndex];
    }
  }
  mRegisters[1] = args[0];
  // Scope objects the path may push: the activation and the class.
  if (TraitsName(abc, body->Traits, "getQualifiedClassName") || TraitsName(abc, body->Traits, "String")) return false;

  mpCode = body->Code.GetBytes();
  mLength = body->Code.GetLength();
  mPos = 0;
  for (UInt32 step = 0; step < kMaxSteps; ++step) {
    if (mPos >= mLength) return false;
    const UInt32 op = mpCode[mPos++];
    ModelValue a, b;
    UInt32 u = 0, v = 0;
    switch (op) {
      case Op_nop:
      case Op_label:
        break;
      case Op_debug:
        // debug: a byte, a string index, a byte, a u30.
        if (mPos + 1 > mLength) return false;
        ++mPos;
        if (!ReadU30(&u) || mPos + 1 > mLength) return false;
        ++mPos;
        if (!ReadU30(&u)) return false;
        break;
      case Op_debugline:
      case Op_debugfile:
        if (!ReadU30(&u)) return false;
        break;
      case Op_getlocal0:
      case Op_getlocal0 + 1:
      case Op_getlocal0 + 2:
      case Op_getlocal3:
        u = op - Op_getlocal0;
        if (u >= mRegisterCount || !Push(mRegisters[u])) return false;
        break;
      case Op_getlocal:
        if (!ReadU30(&u) || u >= mRegisterCount || !Push(mRegisters[u])) return false;
        break;
      case Op_setlocal0:
      case Op_setlocal0 + 1:
      case Op_setlocal0 + 2:
      case Op_setlocal3:
        if (!Pop(&a) || !SetRegister(op - Op_setlocal0, a)) return false;
        break;
      case Op_setlocal:
        if (!ReadU30(&u) || !Pop(&a) || !SetRegister(u, a)) return false;
        break;
      case Op_pushscope:
        if (!Pop(&a)) return false;
        break;
      case Op_newactivation:
        if (!(method->Flags & 0x02) || !Push(ModelValue())) return false;
        break;
      case Op_dup:
        if (!Pop(&a) || !Push(a) || !Push(a)) return false;
        break;
      case Op_pushnull:
        a.What = Known::kNull;
        if (!Push(a)) return false;
        break;
      case Op_pushundefined:
      case Op_pushtrue:
      case Op_pushfalse:
        if (!Push(ModelValue())) return false;
        break;
      case Op_pushbyte:
        if (mPos + 1 > mLength) return false;
        a.What = Known::kInt;
        a.Int = SInt8(mpCode[mPos++]);
        if (!Push(a)) return false;
        break;
      case Op_pushshort:
        if (!ReadU30(&u)) return false;
        a.What = Known::kInt;
        a.Int = SInt16(UInt16(u));
        if (!Push(a)) return false;
        break;
      case Op_pushstring:
        if (!ReadU30(&u) || u == 0 || u >= abc->ConstPool.Strings.GetSize()) return false;
        a.What = Known::kText;
        a.Text = abc->ConstPool.GetString(u);
        if (!Push(a)) return false;
        break;
      case Op_coerce_a:
        // Any Value passes as it is.
        if (mDepth == 0) return false;
        break;
      case Op_astype:
      case Op_coerce:
        if (!ReadU30(&u) || mDepth == 0) return false;
        a = mStack[mDepth - 1];
        // null passes any built-in object type; texts, names and results
        // are Strings already.
        if (a.What == Known::kNull) {
          if (!IsBuiltinTypeName(u)) return false;
        } else if (a.What == Known::kText || a.What == Known::kClassName || a.What == Known::kTypeOf ||
                   a.What == Known::kResult) {
          if (!IsQName(abc, u, "", "String")) return false;
        } else {
          return false;
        }
        break;
      case Op_coerce_s:
        if (mDepth == 0) return false;
        a = mStack[mDepth - 1];
        if (a.What != Known::kText && a.What != Known::kClassName && a.What != Known::kTypeOf &&
            a.What != Known::kResult)
          return false;
        break;
      case Op_jump:
        if (!ReadBranch(&u)) return false;
        mPos = u;
        break;
      case Op_ifnlt: case Op_ifnle: case Op_ifngt: case Op_ifnge:
      case Op_ifeq: case Op_ifne: case Op_iflt: case Op_ifle: case Op_ifgt: case Op_ifge:
      case Op_ifstricteq: case Op_ifstrictne: {
        bool taken = false;
        if (!ReadBranch(&u) || !Pop(&b) || !Pop(&a) || !Compare(op, a, b, &taken)) return false;
        if (taken) mPos = u;
        break;
      }
      case Op_typeof:
        if (!Pop(&a) || a.What != Known::kArgument) return false;
        a.What = Known::kTypeOf;
        if (!Push(a)) return false;
        break;
      case Op_findpropstrict:
        if (!ReadU30(&u)) return false;
        if (IsQName(abc, u, "flash.utils", "getQualifiedClassName"))
          a.What = Known::kNameFunction;
        else if (IsStringClassName(u))
          a.What = Known::kStringClass;
        else
          return false;
        if (!Push(a)) return false;
        break;
      case Op_getlex: {
        // A class made already: its initializer never runs here.
        if (!ReadU30(&u) || u >= abc->ConstPool.Multinames.GetSize()) return false;
        StaticTraits* traits = FindClassTraitsForAbcName(mpVM, mpFile, abc->ConstPool.Multinames[u]);
        InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
        if (!instance || !instance->PeekClassObject() || !AbcClassTraits::From(traits)) return false;
        a.What = Known::kClass;
        a.pClass = traits;
        if (!Push(a)) return false;
        break;
      }
      case Op_callproperty:
      case Op_constructprop: {
        if (!ReadU30(&u) || !ReadU30(&v) || v == 0 || v > 4 || mDepth < v + 1) return false;
        ModelValue callArgs[4];
        for (UInt32 i = v; i-- > 0;) Pop(&callArgs[i]);
        ModelValue receiver;
        Pop(&receiver);
        if (callArgs[0].What != Known::kArgument) return false;
        if (op == Op_callproperty && receiver.What == Known::kNameFunction && v == 1 &&
            IsQName(abc, u, "flash.utils", "getQualifiedClassName")) {
          a.What = Known::kClassName;
        } else if (op == Op_constructprop && receiver.What == Known::kStringClass && v == 1 &&
                   IsStringClassName(u)) {
          a.What = Known::kResult;
        } else if (op == Op_callproperty && CallClassMethod(receiver, u, callArgs, v)) {
          a.What = Known::kResult;
        } else {
          return false;
        }
        if (!Push(a)) return false;
        break;
      }
      case Op_returnvalue:
        return Pop(&a) && a.What == Known::kResult;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace

bool IsStringConvertedArgument(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
    case ValueKind::Boolean:
      return true;
    case ValueKind::String:
      return !IsNullStringValue(v);
    default:
      return false;
  }
}

namespace {

// The run-time conditions of ConvertInsteadOfCall for the argument.
bool MayConvertInsteadOfCall(VirtualMachine* vm, const AbcFramePlan* plan, const Value& argument) {
  // Two frames (the method's and the one it calls) must have had room,
  // and the native call they make.
  return plan && IsStringConvertedArgument(argument) && !vm->IsRunTerminated() &&
         vm->GetFrameCount() + 2 <= VirtualMachine::kMaxFrames &&
         vm->GetNativeDepth() + 2 < VirtualMachine::kMaxNativeDepth && IsStringConversionMethod(vm, plan, 1);
}

// The receiver's method table's plan for entry index; null when none is
// recorded.
const AbcFramePlan* ReceiverPlan(const Value& receiver, UInt32 index) {
  if (!IsScriptObjectKind(receiver.GetKind()) || receiver.IsWeak() || !receiver.mPayload.pObject) return nullptr;
  const MethodTable* table = static_cast<ScriptObject*>(receiver.mPayload.pObject)->GetTraits()->PeekMethodTable();
  return table ? table->PeekCallPlan(index) : nullptr;
}

// The receiver's and argument's slots (the top two) released, and the
// top moved to at. The result is written in place by the caller: a Value
// staged elsewhere and copied would be read back right after its
// narrower stores.
void DropCall(OperandStack& operands, Value* at) {
  Value* const argument = operands.GetTop();
  argument->Release();
  argument[-1].Release();
  operands.SetTop(at);
}

}  // namespace

bool ConvertInsteadOfCall(VirtualMachine* vm, const AbcFramePlan* plan) {
  OperandStack& operands = vm->GetOperandStack();
  Value* const argument = operands.GetTop();
  Value* const receiver = argument - 1;
  if (!MayConvertInsteadOfCall(vm, plan, *argument)) return false;
  ScriptString text;
  if (IsNumericKind(*argument)) {
    // The digits as PrimitiveToString writes them, without its general
    // integer formatter.
    char digits[kNumberTextSize];
    text = ScriptString::Adopt(vm->GetStringManager()->CreateNode(digits, WriteNumericText(*argument, digits)));
  } else if (argument->IsKind(ValueKind::String)) {
    // The String itself, pending or not.
    ScriptStringNode* node = argument->GetStringNodeAsHeld();
    node->AddRef();
    DropCall(operands, receiver);
    receiver->InitStringNode(node);
    node->DropRef();
    return true;
  } else {
    text = PrimitiveToString(vm->GetStringManager(), *argument);
  }
  if (!text.IsValid()) return false;
  DropCall(operands, receiver);
  receiver->InitString(text);
  return true;
}

bool AppendConversionInsteadOfCall(VirtualMachine* vm, UInt32 index) {
  OperandStack& operands = vm->GetOperandStack();
  Value* const argument = operands.GetTop();
  Value* const left = argument - 2;
  if (!left->IsKind(ValueKind::String) || IsNullStringValue(*left) ||
      !MayConvertInsteadOfCall(vm, ReceiverPlan(argument[-1], index), *argument))
    return false;
  ScriptStringManager* strings = vm->GetStringManager();
  ScriptStringNode* joined;
  if (argument->IsKind(ValueKind::String)) {
    joined = strings->CreateConcatNode(left->GetStringNodeAsHeld(), argument->GetStringNodeAsHeld());
  } else if (argument->IsKind(ValueKind::Boolean)) {
    joined = argument->GetBool() ? strings->CreateConcatAscii(left->GetStringNodeAsHeld(), "true", 4)
                                 : strings->CreateConcatAscii(left->GetStringNodeAsHeld(), "false", 5);
  } else {
    char digits[kNumberTextSize];
    const UPInt size = WriteNumericText(*argument, digits);
    joined = strings->CreateConcatAscii(left->GetStringNodeAsHeld(), digits, size);
  }
  if (!joined) return false;
  if (joined == strings->GetNullNode()) {
    joined->DropRef();
    return false;
  }
  // The add: the text replaces its left operand, written in two whole
  // pairs of words as a String Value's fields stand (kind, no proxy; the
  // node) for the copy that follows; the Value takes the creation's
  // reference.
  DropCall(operands, left);
  // left holds a node (tested above) and no String is weak.
  left->GetStringNodeAsHeld()->DropRef();
  InitPrimitive(left, ValueKind::String, UPInt(joined));
  AMB_ASSERT(left->IsKind(ValueKind::String) && left->GetStringNodeAsHeld() == joined);
  return true;
}

bool IsStringConversionMethod(VirtualMachine* vm, const AbcFramePlan* plan, UInt32 argc) {
  if (!plan || argc != 1) return false;
  if (plan->StringConversion == AbcFramePlan::kConversionUnknown) {
    ModelValue argument;
    argument.What = Known::kArgument;
    PathModel model(vm, plan->pFile, 0);
    const bool yes = model.Run(plan->pMethod, &argument, 1);
    plan->pFile->PlanStringConversion(plan, yes);
  }
  return plan->StringConversion == AbcFramePlan::kConversionYes;
}

}  // namespace AS3
}  // namespace Ambrel
