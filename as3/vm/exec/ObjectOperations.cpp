// Interpreter operations that make objects (newobject, newarray,
// newactivation, newcatch, newfunction, newclass), enumerate properties
// (hasnext, hasnext2, nextname, nextvalue), set the default XML namespace
// and escape or check E4X values. Operands and results live on the
// operand stack; errors are left pending for the interpreter.
#include "as3/vm/GlobalObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/XmlSupport.h"
#include "as3/vm/abc/CatchScope.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "as3/vm/exec/XmlEscape.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Out of memory, unless the failing step raised its own error.
void ThrowOutOfMemoryUnlessPending(VirtualMachine* vm) {
  if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
}

// A null Value of the object kinds (Namespace to ThunkFunction).
bool IsNullObject(const Value& v) {
  const UInt32 k = UInt32(v.GetKind());
  return k >= UInt32(ValueKind::Namespace) && k <= UInt32(ValueKind::ThunkFunction) && !v.GetObject();
}

bool IsNullOrUndefined(const Value& v) { return v.IsUndefined() || IsNullObject(v); }

NamespaceObject* GetNamespaceObject(const Value& v) {
  return v.IsKind(ValueKind::Namespace) ? static_cast<NamespaceObject*>(v.GetObject()) : nullptr;
}

// Releases the count Values that end at the top and lowers the top below
// them.
void DropTop(OperandStack& s, UInt32 count) {
  Value* top = s.GetTop();
  Value::ReleaseRange(top - count + 1, count);
  s.SetTop(top - count);
}

// Pushes a Value made from obj, whose reference moves onto the stack.
void PushAdopted(OperandStack& s, ValueKind kind, GcObject* obj) {
  Value v;
  v.InitNull();
  v.InitAdoptObject(obj);
  v.mFlags = UInt32(kind);
  s.PushMove(&v);
}

void PushBool(OperandStack& s, bool b) {
  Value v;
  v.InitBool(b);
  s.PushMove(&v);
}

// A Namespace value enumerates two entries: 1 "uri", 2 "prefix".
UPInt NextNamespacePosition(UPInt position) { return position < 2 ? position + 1 : 0; }

void GetNamespaceName(VirtualMachine* vm, UPInt position, Value* out) {
  if (position == 1) out->AssignString(vm->InternConst("uri"));
  if (position == 2) out->AssignString(vm->InternConst("prefix"));
}

void GetNamespaceValue(const NamespaceObject* ns, UPInt position, Value* out) {
  if (position == 1) out->AssignString(ns->GetUri());
  if (position == 2) {
    out->Assign(ns->GetPrefix());
    out->MakeStrong();
  }
}

// The prototype of traits' class object; null when there is none.
ScriptObject* PrototypeOf(TypeTraits* traits) {
  ClassObject* classObject = traits->GetClassObject();
  return classObject ? classObject->GetPrototype() : nullptr;
}

// The first prototype along traits and its ancestors that has an
// enumerable entry, with that entry's index in *nextOut; null (and
// *nextOut 0) when none has. A prototype is asked once, and the walk ends at self: a
// prototype does not enumerate itself again.
ScriptObject* FindEnumerablePrototype(TypeTraits* traits, const ScriptObject* self, UPInt* nextOut) {
  *nextOut = 0;
  ScriptObject* previous = nullptr;
  for (TypeTraits* t = traits; t; t = t->GetParent()) {
    ScriptObject* prototype = PrototypeOf(t);
    if (!prototype || prototype == previous) continue;
    if (prototype == self) return nullptr;
    previous = prototype;
    *nextOut = prototype->NextDynamicIndex(0);
    if (*nextOut) return prototype;
  }
  return nullptr;
}

// ToUInt32 of an enumeration index; an Int or UInt, as hasnext2 leaves
// it, is read in place.
bool IndexBits(const Value& v, UInt32* out) {
  if (v.IsKind(ValueKind::Int) || v.IsKind(ValueKind::UInt)) {
    *out = v.GetUInt();
    return true;
  }
  return v.ToUInt32(out);
}

// The enumeration index on top (converted to int); false when the
// conversion raised. Indexes below 1 name no entry.
bool TakeIndex(OperandStack& s, UPInt* indexOut) {
  Value* top = s.GetTop();
  UInt32 bits;
  if (!IndexBits(*top, &bits)) return false;
  const SInt32 i = SInt32(bits);
  *indexOut = i > 0 ? UPInt(i) : 0;
  DropTop(s, 1);
  return true;
}

// Replaces the Value in slot by result, whose reference moves in.
void ReplaceMove(Value* slot, Value* result) {
  slot->Release();
  *slot = *result;
  result->InitUndefined();
}

// Sets the default XML namespace to a new namespace of the URI text; the
// empty text leaves it.
void SetDefaultXmlNamespaceText(VirtualMachine* vm, const ScriptString& uri) {
  if (uri.IsEmpty()) return;
  NamespaceObject* ns = vm->MakeNamespace(NamespaceKind::Public, uri, Value::GetUndefinedConst());
  if (!ns) {
    ThrowOutOfMemoryUnlessPending(vm);
    return;
  }
  vm->SetDefaultXmlNamespace(ns);
  ns->Release();
}

// The element escaping of a VM without E4X: the value's text, escaped.
void EscapeElementText(VirtualMachine* vm, Value* inOut) {
  if (inOut->IsUndefined()) {
    vm->ThrowTypeError(kError_UndefinedTerm);
    return;
  }
  if (IsNullObject(*inOut)) {
    vm->ThrowTypeError(kError_NullPointer);
    return;
  }
  ScriptString text = vm->GetEmptyString();
  if (!inOut->ToString(vm, &text)) return;
  const ScriptString escaped = EscapeXmlElementText(vm, text);
  if (!escaped.IsValid()) {
    ThrowOutOfMemoryUnlessPending(vm);
    return;
  }
  inOut->AssignString(escaped);
}

}  // namespace

// VirtualMachine - object creation

void VirtualMachine::OpNewObject(UInt32 argc) {
  ScriptObject* object = MakeObject();
  if (!object) {
    DropTop(mOperands, 2 * argc);
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  // The pairs go in from the top down; a name met again replaces the
  // value, so the deepest pair of a name stays.
  Value* pairs = mOperands.GetTop() - 2 * argc + 1;
  for (UInt32 i = argc; i > 0; --i) {
    const Value& name = pairs[2 * (i - 1)];
    const Value& value = pairs[2 * (i - 1) + 1];
    object->AddDynamicProperty(name, value, 0);
    if (IsExceptionPending()) break;
  }
  DropTop(mOperands, 2 * argc);
  if (IsExceptionPending()) {
    object->Release();
    return;
  }
  PushAdopted(mOperands, ValueKind::Object, object);
}

void VirtualMachine::OpNewArray(UInt32 argc) {
  ScriptObject* array = MakeArray();
  if (!array) {
    DropTop(mOperands, argc);
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  Value* elements = mOperands.GetTop() - argc + 1;
  for (UInt32 i = 0; i < argc; ++i) {
    Value index;
    index.InitUInt(i);
    if (!array->SetProperty(Multiname(mpPublicNamespace, index), elements[i])) {
      ThrowOutOfMemoryUnlessPending(this);
      break;
    }
  }
  DropTop(mOperands, argc);
  if (IsExceptionPending()) {
    array->Release();
    return;
  }
  PushAdopted(mOperands, ValueKind::Object, array);
}

void VirtualMachine::OpNewActivation(const InterpreterFrame& frame) {
  TypeTraits* traits = frame.pFile ? frame.pFile->GetActivationTraits(frame.BodyIndex) : nullptr;
  InstanceTraits* instanceTraits = AsInstanceTraits(traits);
  if (!instanceTraits) {
    if (!IsExceptionPending()) ThrowVerifyError(kError_NotImplemented);
    return;
  }
  Value made;
  instanceTraits->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  if (!object) {
    made.Release();
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  if (!traits->InitSlotDefaults(object)) {
    made.Release();
    return;
  }
  mOperands.PushMove(&made);
}

void VirtualMachine::OpNewCatch(LoadedAbcFile* file, const InterpreterFrame& frame, UInt32 exceptionIndex) {
  VmArray<VmArray<AbcExceptionInfo>>& tables = file->GetExceptionTables();
  if (frame.BodyIndex >= tables.GetSize() || exceptionIndex >= tables[frame.BodyIndex].GetSize()) {
    ThrowVerifyError(kError_PoolIndexOutOfRange);
    return;
  }
  const AbcExceptionInfo entry = tables[frame.BodyIndex][exceptionIndex];
  CatchScopeTraits* traits = CatchScopeTraits::Create(this, file, entry);
  if (!traits) return;
  Value made;
  traits->MakeInstance(&made);
  traits->Release();
  if (!GetScriptObject(made)) {
    made.Release();
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  mOperands.PushMove(&made);
}

void VirtualMachine::OpNewFunction(const InterpreterFrame& frame, UInt32 methodIndex) {
  // Functions find their prototype through the Function class.
  GetCoreClass(kCore_Function);
  if (IsExceptionPending()) return;
  if (!mpLibrary || !mpLibrary->MakeScriptFunction) {
    ThrowVerifyError(kError_NotImplemented);
    return;
  }
  Value function;
  function.InitUndefined();
  if (!mpLibrary->MakeScriptFunction(this, frame.pFile, methodIndex, frame.pOuterScope, GetCurrentGlobalObject(),
                                     &function)) {
    if (function.GetObject()) function.Release();
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  mOperands.PushMove(&function);
}

void VirtualMachine::OpNewClass(LoadedAbcFile* file, UInt32 classIndex) {
  AbcFile* abc = file->GetAbcFile();
  if (classIndex >= abc->Classes.GetSize()) {
    ThrowVerifyError(kError_PoolIndexOutOfRange);
    return;
  }
  const AbcClassInfo* info = abc->Classes[classIndex];
  // The slot of the base class receives the class.
  Value* slot = mOperands.GetTop();
  const bool noBase = IsNullOrUndefined(*slot);
  if ((!noBase && !slot->IsKind(ValueKind::Class)) || (noBase && info->SuperName != 0)) {
    ThrowTypeError(kError_NullPointer);
    return;
  }
  const AbcMultinameInfo* mn = file->GetMultinameInfo(info->Name);
  NamespaceObject* ns = mn ? file->GetNamespaceForMultiname(*mn) : nullptr;
  const ScriptString name = mn ? file->GetInternedString(mn->Name) : ScriptString();
  if (!ns || !name.IsValid()) {
    ThrowVerifyError(kError_NotImplemented);
    return;
  }
  if (IsExtensionPackageNamespace(ns)) {
    // A native class of the extension package: the global object makes it.
    Value classValue;
    classValue.InitUndefined();
    const bool found = mpGlobalObject && mpGlobalObject->GetProperty(Multiname(ns, name), &classValue);
    if (!found || IsExceptionPending()) {
      classValue.Release();
      if (!IsExceptionPending()) ThrowReferenceError(kError_PropertyNotFound);
      return;
    }
    ReplaceMove(slot, &classValue);
    return;
  }
  AbcClassTraits* traits = AbcClassTraits::From(file->FindClassForMultiname(info->Name));
  if (!traits) {
    if (!IsExceptionPending()) ThrowVerifyError(kError_ClassNotFound);
    return;
  }
  // Pushes the class initializer's frame when the class object is new.
  AbcClassObject* classObject = AbcClassObject::Create(traits);
  if (!classObject) {
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  slot->AdoptClass(classObject);
}

// VirtualMachine - enumeration

void VirtualMachine::OpHasNext() {
  UPInt index;
  if (!TakeIndex(mOperands, &index)) return;
  Value* slot = mOperands.GetTop();
  UPInt next = 0;
  if (ScriptObject* object = GetScriptObject(*slot))
    next = object->NextDynamicIndex(index);
  else if (GetNamespaceObject(*slot))
    next = NextNamespacePosition(index);
  slot->Release();
  slot->InitUInt(UInt32(next));
}

void VirtualMachine::OpNextName() {
  UPInt index;
  if (!TakeIndex(mOperands, &index)) return;
  Value* slot = mOperands.GetTop();
  Value name;
  name.InitUndefined();
  if (index != 0) {
    if (ScriptObject* object = GetScriptObject(*slot))
      object->GetDynamicNameAt(&name, index);
    else if (GetNamespaceObject(*slot))
      GetNamespaceName(this, index, &name);
  }
  ReplaceMove(slot, &name);
}

void VirtualMachine::OpNextValue() {
  UPInt index;
  if (!TakeIndex(mOperands, &index)) return;
  Value* slot = mOperands.GetTop();
  Value value;
  value.InitUndefined();
  if (index != 0) {
    if (ScriptObject* object = GetScriptObject(*slot))
      object->GetDynamicValue(&value, index);
    else if (NamespaceObject* ns = GetNamespaceObject(*slot))
      GetNamespaceValue(ns, index, &value);
  }
  ReplaceMove(slot, &value);
}

void VirtualMachine::OpHasNext2(Value* registers, UInt32 objectRegister, UInt32 indexRegister) {
  if (objectRegister == indexRegister) {
    ThrowTypeError(kError_SameRegister);
    return;
  }
  Value* objectValue = &registers[objectRegister];
  Value* indexValue = &registers[indexRegister];
  if (IsNullOrUndefined(*objectValue)) {
    PushBool(mOperands, false);
    return;
  }
  UInt32 index;
  if (!IndexBits(*indexValue, &index)) return;
  UPInt next = 0;
  if (GetNamespaceObject(*objectValue)) {
    next = NextNamespacePosition(index);
  } else {
    // The object's own entries, then those of the prototypes of its class
    // chain; a primitive has only the prototypes.
    ScriptObject* object = GetScriptObject(*objectValue);
    ScriptObject* answering = object;
    if (object) next = object->NextDynamicIndex(index);
    if (!next) {
      TypeTraits* traits = object ? object->GetTraits() : GetObjectTraits(*objectValue);
      answering = traits ? FindEnumerablePrototype(traits, object, &next) : nullptr;
    }
    if (!next)
      objectValue->SetNull();
    else if (answering != object)
      objectValue->AssignObject(answering);
  }
  indexValue->SetUInt(UInt32(next));
  PushBool(mOperands, next != 0);
}

// VirtualMachine - E4X

void VirtualMachine::OpSetDefaultXmlNamespace(const InterpreterFrame& frame, UInt32 stringIndex) {
  const ScriptString uri = frame.pFile ? frame.pFile->GetInternedString(stringIndex) : ScriptString();
  if (!uri.IsValid()) {
    ThrowVerifyError(kError_PoolIndexOutOfRange);
    return;
  }
  SetDefaultXmlNamespaceText(this, uri);
}

void VirtualMachine::OpSetDefaultXmlNamespaceLate() {
  Value* top = mOperands.GetTop();
  if (NamespaceObject* ns = GetNamespaceObject(*top)) {
    SetDefaultXmlNamespace(ns);
    DropTop(mOperands, 1);
    return;
  }
  ScriptString uri = GetEmptyString();
  const bool converted = top->ToString(this, &uri);
  DropTop(mOperands, 1);
  if (converted) SetDefaultXmlNamespaceText(this, uri);
}

void VirtualMachine::OpEscapeXmlElement() {
  Value* top = mOperands.GetTop();
  if (mpXmlSupport && mpXmlSupport->EscapeElementValue(top)) return;
  if (IsExceptionPending()) return;
  EscapeElementText(this, top);
}

void VirtualMachine::OpEscapeXmlAttribute() {
  Value* top = mOperands.GetTop();
  ScriptString text = GetEmptyString();
  if (!top->ToString(this, &text)) return;
  const ScriptString escaped = EscapeXmlAttributeText(this, text);
  if (!escaped.IsValid()) {
    ThrowOutOfMemoryUnlessPending(this);
    return;
  }
  top->AssignString(escaped);
}

void VirtualMachine::OpCheckFilter() {
  const ScriptObject* object = GetScriptObject(*mOperands.GetTop());
  if (!IsXMLObject(object) && !IsXMLListObject(object)) ThrowTypeError(kError_FilterNotSupported);
}

}  // namespace AS3
}  // namespace Ambrel
