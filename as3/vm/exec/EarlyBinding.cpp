// Translator - early binding: instructions whose operands' static types
// tell enough are written as bound forms (fixed slots, method-table
// entries, accessors, constants known at translation time, typed local
// increments and additions) instead of the generic by-name forms.
// Everything pushed here must hold for every value that can arrive at
// run time; where that cannot be told, the generic form is written or the
// instruction is declined.
#include <cstring>
#include <limits>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/PropertyRef.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/Translator.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kNoConsumer = 2;


bool IsTraitsRef(const Value& v) {
  return v.IsKind(ValueKind::ObjectTraitsRef) || v.IsKind(ValueKind::StaticTraitsRef);
}

// Never null: a constant that is no null object, or a reference whose
// null state says so.
bool IsNeverNull(const Value& v) {
  if (IsTraitsRef(v)) return v.GetNullState() == Value::kNeverNull;
  return !v.IsNull() && !v.IsUndefined();
}

bool IsDataBinding(UInt32 binding) { return binding < kBinding_Method; }
bool HasTableIndex(const SlotEntry* slot) { return slot->GetOffset() != SlotEntry::kUnassigned; }

// The ABC trait a slot was made from; null for native slots.
const AbcTraitInfo* AbcTraitOf(const SlotEntry* slot) {
  return slot->pThird.Get() && slot->Plain ? reinterpret_cast<const AbcTraitInfo*>(slot->Plain) : nullptr;
}

bool IsClassTraitSlot(const SlotEntry* slot) {
  const AbcTraitInfo* t = AbcTraitOf(slot);
  return t && t->GetKind() == AbcTraitInfo::kClass;
}

// The slot holds a class object: a class slot of the VM's global object
// or a slot made from a class trait.
bool SlotDenotesClass(const SlotEntry* slot) {
  return slot->GetBinding() == kBinding_ValueArray || IsClassTraitSlot(slot);
}

// The trait's declared type is the public (or explicit) name "Class" with
// an empty URI.
bool IsTypedClass(const SlotEntry* slot) {
  const AbcTraitInfo* t = AbcTraitOf(slot);
  if (!t || (t->GetKind() != AbcTraitInfo::kSlot && t->GetKind() != AbcTraitInfo::kConst)) return false;
  LoadedAbcFile* file = static_cast<LoadedAbcFile*>(slot->pThird.Get());
  const AbcMultinameInfo* type = file->GetMultinameInfo(t->Index);
  if (!type || type->Kind != kAbcMn_QName) return false;
  const AbcConstPool& pool = file->GetAbcFile()->ConstPool;
  if (type->Name == 0 || type->Name >= pool.Strings.GetSize()) return false;
  const AbcStringView name = pool.GetString(type->Name);
  if (name.Length != 5 || memcmp(name.pText, "Class", 5) != 0) return false;
  const AbcNamespaceInfo* ns = type->Namespace == 0 ? &pool.DefaultNamespace
                               : type->Namespace < pool.Namespaces.GetSize() ? &pool.Namespaces[type->Namespace]
                                                                              : nullptr;
  return ns && ns->UriLength == 0 && (ns->Kind == kAbcNs_Public || ns->Kind == kAbcNs_Explicit);
}

// A multiname the static lookups can take: a compile-time name in a
// namespace or namespace set, no attribute.
bool IsBindableName(const AbcMultinameInfo& info, const Multiname& name) {
  if (info.Kind & (kAbcMn_RuntimeNamespace | kAbcMn_RuntimeName | kAbcMn_Attribute)) return false;
  return name.GetNamespace() && name.GetName().IsKind(ValueKind::String) && !name.IsAnyName();
}

bool IsDroppablePush(SInt32 op) {
  switch (op) {
    case Op_pushnull:
    case Op_pushundefined:
    case Op_pushbyte:
    case Op_pushshort:
    case Op_pushtrue:
    case Op_pushfalse:
    case Op_pushnan:
    case Op_dup:
    case Op_pushstring:
    case Op_pushint:
    case Op_pushuint:
    case Op_pushdouble:
    case Op_pushnamespace:
    case Op_pushconstant:
    case Op_getlocal0:
    case Op_getlocal1:
    case Op_getlocal2:
    case Op_getlocal3:
    case Op_getlex:
    case Op_getlocal:
    case Op_getglobalscope:
    case Op_getscopeobject:
    case Op_getouterscope:
    case Op_getglobalslot:
      return true;
    default:
      return false;
  }
}

bool IsCallOfName(UInt32 op) {
  return op == Op_callproperty || op == Op_callproplex || op == Op_callpropvoid || op == Op_constructprop;
}

// Bounded u30 read that raises nothing (the look-ahead).
bool PeekU30(const UInt8* code, UInt32 length, UInt32* offset, UInt32* out) {
  if (*offset >= length) return false;
  const UInt8* p = code + *offset;
  if (!AbcReadU30Checked(&p, code + length, out)) return false;
  *offset = UInt32(p - code);
  return true;
}

// The register of getlocal0-3 / setlocal0-3 / getlocal r / setlocal r at
// offset (after the op-code); false when op is none of them.
bool ReadLocalOperand(const UInt8* code, UInt32 length, UInt32 op, UInt32 shortBase, UInt32 longOp,
                      UInt32* offset, UInt32* reg) {
  if (op >= shortBase && op < shortBase + 4) {
    *reg = op - shortBase;
    return true;
  }
  return op == longOp && PeekU30(code, length, offset, reg);
}

// What one early-binding offer works with.
struct Binder {
  MethodTranslator* T;
  TypeState* S;
  VirtualMachine* VM;

  InstanceTraits* Core(UInt32 c) const { return T->CoreInstance(c); }
  InstanceTraits* ObjectTraits() const { return Core(kCore_Object); }
  bool Failed() const { return VM->IsExceptionPending(); }

  bool Write(UInt32 op) { return T->BeginInstruction(op); }
  bool Write(UInt32 op, UInt32 a) { return T->BeginInstruction(op) && T->Emit(a); }
  bool Write(UInt32 op, UInt32 a, UInt32 b) { return T->BeginInstruction(op) && T->Emit(a) && T->Emit(b); }
  bool Write(UInt32 op, UInt32 a, UInt32 b, UInt32 c) { return Write(op, a, b) && T->Emit(c); }

  // The _slot form of a data slot of R's objects, or its field form when
  // the slot is a primitive field at a known offset.
  bool WriteSlotAccess(UInt32 slotOp, UInt32 fieldOp, TypeTraits* r, const SlotEntry* slot, SInt32 slotIndex) {
    const UInt32 binding = slot->GetBinding();
    const bool primitive = binding == kBinding_Boolean || binding == kBinding_Int || binding == kBinding_UInt ||
                           binding == kBinding_Number;
    if (primitive && slot->GetOffset() != SlotEntry::kUnassigned) {
      const ValueKind kind = r->IsClassSide() ? ValueKind::StaticTraitsRef : ValueKind::ObjectTraitsRef;
      const UInt32 constant = T->GetFile()->AddCodeConstant(r, kind);
      if (constant < T->GetFile()->GetCodeConstantCount())
        return Write(fieldOp, UInt32(slotIndex) + 1, MakeFieldWord(slot->GetOffset(), binding), constant);
    }
    return Write(slotOp, UInt32(slotIndex) + 1);
  }

  bool PushObject(Value::NullState state) { return S->Push(MakeTypeEntry(ObjectTraits(), state)); }

  // Class's instance traits stand for the any type, as its class traits.
  InstanceTraits* Normalise(InstanceTraits* traits) const {
    StaticTraits* any = VM->GetClassTraits();
    if (!traits || (any && traits == any->GetInstanceTraits())) return ObjectTraits();
    return traits;
  }
  // The instances a construct of the class makes; Object for the any type.
  InstanceTraits* ConstructedTraits(StaticTraits* cls) const {
    if (!cls || cls == VM->GetClassTraits()) return ObjectTraits();
    return Normalise(cls->GetInstanceTraits());
  }
  bool PushInstance(InstanceTraits* traits) { return S->PushInstanceOf(Normalise(traits)); }

  // R of a super access: the declaring class's base, when the receiver is
  // known to be a non-null instance of the declaring class; else null, and
  // the generic form checks the receiver when it runs.
  TypeTraits* SuperBase(const Value& receiver) const {
    TypeTraits* declaring = T->GetDeclaringTraits();
    if (!declaring) return nullptr;
    if (declaring->IsClassSide()) return declaring->GetParent();
    if (!receiver.IsKind(ValueKind::ObjectTraitsRef) || !IsNeverNull(receiver)) return nullptr;
    for (TypeTraits* t = T->StaticTypeOf(receiver); t; t = t->GetParent()) {
      if (t == declaring) return declaring->GetParent();
    }
    return nullptr;
  }

  // A name of several namespaces may find, on an instance of a subclass
  // of R, a member of the subclass that outranks the one R has: such names
  // bind only where R has no subclasses (final traits, global objects).
  // Class objects are exact (the bare-name forms push the class itself,
  // and a subclass's class object does not show the base's statics).
  bool MayBeOutranked(const Multiname& name, TypeTraits* r) const {
    const NamespaceSet* set = name.GetNamespaceSet();
    return set && set->GetCount() > 1 && !r->IsFinal() && !r->IsGlobal() && !r->IsClassSide();
  }

  // R of the property forms excluded from slot binding: interfaces (their
  // slot indices are not the implementer's) and the primitive types.
  bool IsUnboundReceiver(TypeTraits* r) const {
    if (r->IsInterface()) return true;
    return T->IsValueType(r) || T->IsVoidOrNull(r) || T->IsCore(r, kCore_String);
  }

  // The method-table entry of traits at index; null when there is none.
  const Value* TableEntry(TypeTraits* traits, UInt32 index) const {
    MethodTable* table = traits ? traits->PeekMethodTable() : nullptr;
    return table && index < table->GetCount() ? &table->GetEntry(index) : nullptr;
  }
  InstanceTraits* CallResult(TypeTraits* traits, UInt32 index, ClassDomain* domain) const {
    const Value* entry = TableEntry(traits, index);
    return Normalise(entry ? ResultTraitsOfCallable(VM, *entry, domain) : nullptr);
  }
  // The closure a read of a method slot yields.
  InstanceTraits* MethodClosureTraits(TypeTraits* traits, UInt32 index) const {
    InstanceTraits* function = Core(kCore_Function);
    const Value* entry = TableEntry(traits, index);
    InstanceTraits* closure = nullptr;
    if (entry && (entry->IsKind(ValueKind::MethodInd) || entry->IsKind(ValueKind::VTableInd)))
      closure = VM->GetMethodClosureTraits();
    else if (entry && entry->IsKind(ValueKind::Thunk))
      closure = AsInstanceTraits(VM->GetObjectTraits(*entry));
    return closure && function && closure->InheritsOrImplements(function) ? closure : function;
  }

  // Drop previous: the push that made the top goes again, else a pop.
  bool DropPrevious() {
    if (IsDroppablePush(T->GetLastOp())) {
      T->RemoveLastInstruction();
      return true;
    }
    return Write(Op_pop);
  }

  bool BindClassConstant(const Multiname& name, bool mark, bool dropPrevious);
  bool BindFind(UInt32 op, const AbcMultinameInfo& info, UInt32 consumer, bool askValue);
  void BindGetProperty(UInt32 op, UInt32 index, const AbcMultinameInfo& info);
  void TypedGenericGet(UInt32 op, UInt32 index, const Multiname& name, TypeTraits* r);
  void BindSetProperty(UInt32 op, UInt32 index, const AbcMultinameInfo& info);
  void BindCall(UInt32 op, UInt32 index, UInt32 argc, const AbcMultinameInfo& info);
  void BindConstructProp(UInt32 index, UInt32 argc, const AbcMultinameInfo& info);
  bool BindLocalIncrement(UInt32 op, UInt32* offset);
  bool BindGlobalScope(UInt32* offset);
  bool BindConversion(UInt32 op);
  void BindCoerce(UInt32 index, const AbcMultinameInfo& info);
  void BindCoerceAny();
  bool BindCoerceString();
  void BindAsTypeLate();
  void BindAdd(UInt32* offset);
};

// Class constant

bool Binder::BindClassConstant(const Multiname& name, bool mark, bool dropPrevious) {
  StaticTraits* cls = AsStaticTraits(VM->FindClassTraitsForMultiname(name, T->GetDomain()));
  if (!cls || !cls->GetInstanceTraits()) return false;
  // The class object is held by the instance side.
  if (ClassObject* object = cls->GetInstanceTraits()->PeekClassObject()) {
    CountedValue constant;
    constant.AssignClass(object);
    if (!T->EmitPushObjectConstant(constant, dropPrevious)) return false;
    constant.SetFlag(Value::kFlag_ClassValue, mark);
    S->Push(constant);
    return true;
  }
  AbcClassTraits* abc = AbcClassTraits::From(cls);
  ScriptGlobalObject* global = abc && abc->GetAbcInstanceTraits() ? abc->GetAbcInstanceTraits()->GetScriptGlobal()
                                                                  : nullptr;
  if (!global) return false;
  if (!T->RunDefiningScript(global)) return false;
  SInt32 slotIndex = -1;
  if (!global->GetTraits()->FindSlot(name, &slotIndex, global) || slotIndex < 0) return false;
  CountedValue holder;
  holder.AssignObject(global);
  if (!T->EmitPushObjectConstant(holder, dropPrevious)) return false;
  Value entry = MakeTypeEntry(cls, Value::kMaybeNull);
  entry.SetFlag(Value::kFlag_ClassValue, mark);
  if (S->Push(entry)) Write(Op_getproperty_slot, UInt32(slotIndex) + 1);
  return true;
}

// findpropstrict, findproperty, getlex. false: declined with nothing
// written (an error may be pending; the caller tells).
bool Binder::BindFind(UInt32 op, const AbcMultinameInfo& info, UInt32 consumer, bool askValue) {
  (void)op;
  Multiname name;
  Multiname::FromAbc(&name, T->GetFile(), info);
  if (!IsBindableName(info, name)) return false;
  PropertyRef ref;
  UInt32 kind = 0, position = 0;
  const bool found = S->FindPropertyStatically(&ref, name, &kind, &position);
  if (Failed()) return true;
  if (!found || !ref.IsFound()) return askValue && (BindClassConstant(name, false, false) || Failed());
  if (!ref.IsSlot()) return false;
  SlotEntry* slot = ref.GetSlot();
  const UInt32 slotIndex = UInt32(ref.GetSlotIndex());
  const UInt32 binding = slot->GetBinding();
  const bool denotesClass = consumer != Op_setproperty && consumer != Op_initproperty && SlotDenotesClass(slot);
  // A class is pushed for the value it is, or for a call or construction
  // of its own name on the holder; the mark lets constructprop construct
  // it directly.
  const bool markable = !askValue && IsCallOfName(consumer);
  if (denotesClass && (askValue || markable)) {
    if (BindClassConstant(name, markable && consumer == Op_constructprop, false)) return true;
    if (Failed()) return true;
  }
  const Value& holder = ref.This;

  if (kind == 2) {
    if (!askValue) {
      if (!T->EmitPushObjectConstant(holder, false)) return Failed();
      CountedValue copy(holder);
      copy.SetFlag(Value::kFlag_ClassValue, false);
      S->Push(copy);
      return true;
    }
    if (!IsDataBinding(binding)) return false;
    ScriptObject* holderObject = GetScriptObject(holder);
    if (holderObject && holderObject == static_cast<ScriptObject*>(VM->GetGlobalObject())) {
      ScriptStringNode* text = slot->Name.GetNode();
      if (text && text == VM->GetName(kName_undefined).GetNode()) {
        if (Write(Op_pushundefined)) S->Push(Value::GetUndefinedConst());
        return true;
      }
      if (text && text == VM->GetName(kName_NaN).GetNode()) {
        Value nan;
        nan.InitNumber(std::numeric_limits<double>::quiet_NaN());
        if (Write(Op_pushnan)) S->Push(nan);
        return true;
      }
    }
    CountedValue type;
    TypeTraits* traits = holderObject ? holderObject->GetTraits() : nullptr;
    if (!traits || !S->SlotResultType(traits, slot, &type)) return Failed();
    if (!T->EmitPushObjectConstant(holder, false)) return Failed();
    type.SetFlag(Value::kFlag_ClassValue, false);
    if (S->Push(type)) Write(Op_getproperty_slot, slotIndex + 1);
    return true;
  }

  // A scope entry: plan what is read before anything is written.
  TypeTraits* traits = kind == 0 ? T->StaticTypeOf(holder) : VM->GetObjectTraits(holder);
  if (!traits) return false;
  enum Read { kHolder, kSlotValue, kMethodValue, kGetter } read = kHolder;
  const bool wantsValue = askValue || consumer == Op_constructprop;
  CountedValue type;
  if (wantsValue && !traits->IsInterface()) {
    if (IsDataBinding(binding)) {
      read = kSlotValue;
    } else if (binding == kBinding_Method) {
      read = kMethodValue;
    } else if (HasTableIndex(slot) && (binding == kBinding_Getter || binding == kBinding_GetterSetter)) {
      read = kGetter;
    } else if (askValue) {
      return false;  // a write-only accessor read: the run-time path raises
    }
  } else if (wantsValue && askValue) {
    return false;
  }
  if (read == kSlotValue) {
    if (!S->SlotResultType(traits, slot, &type)) return Failed();
    type.SetFlag(Value::kFlag_ClassValue, false);
    // For constructprop only a class value is worth reading: construct
    // then makes its instance.
    if (!askValue) {
      if (type.IsKind(ValueKind::StaticTraitsRef))
        type.SetFlag(Value::kFlag_ClassValue, true);
      else
        read = kHolder;
    }
  } else if (read == kMethodValue || read == kGetter) {
    if (!askValue) read = kHolder;
  }

  const bool constantHolder = holder.IsKind(ValueKind::Class) ||
                              (holder.IsKind(ValueKind::Object) && GetScriptObject(holder) &&
                               GetScriptObject(holder)->GetTraits()->IsGlobal());
  if (constantHolder) {
    if (!T->EmitPushObjectConstant(holder, false)) return Failed();
  } else if (!(kind == 0 ? T->EmitScopeRead(*S, position) : Write(Op_getouterscope, position))) {
    return true;
  }
  switch (read) {
    case kHolder: {
      CountedValue copy(holder);
      copy.SetFlag(Value::kFlag_ClassValue, false);
      S->Push(copy);
      return true;
    }
    case kSlotValue:
      if (S->Push(type)) Write(Op_getproperty_slot, slotIndex + 1);
      return true;
    case kMethodValue:
      if (S->Push(MakeTypeEntry(MethodClosureTraits(traits, slot->GetOffset()), Value::kMaybeNull)))
        Write(Op_getproperty_slot, slotIndex + 1);
      return true;
    case kGetter:
      if (PushInstance(CallResult(traits, slot->GetOffset(), traits->GetDomain())))
        Write(Op_callmethod, slot->GetOffset(), 0);
      return true;
  }
  return true;
}

// getproperty, getsuper

void Binder::BindGetProperty(UInt32 op, UInt32 index, const AbcMultinameInfo& info) {
  Multiname name;
  Multiname::FromAbc(&name, T->GetFile(), info);
  CountedValue receiver;
  if (!S->PopRuntimeNameParts(info, nullptr) || !S->Pop(&receiver)) return;
  TypeTraits* r = op == Op_getsuper ? SuperBase(receiver) : T->StaticTypeOf(receiver);
  if (!IsBindableName(info, name) || !r || (op != Op_getsuper && MayBeOutranked(name, r))) {
    if (Write(op, index)) PushObject(Value::kMaybeNull);
    return;
  }
  if (IsUnboundReceiver(r)) {
    TypedGenericGet(op, index, name, r);
    return;
  }
  SInt32 slotIndex = -1;
  SlotEntry* slot = r->FindSlot(name, &slotIndex, nullptr);
  if (Failed()) return;
  if (r->IsGlobal() && op == Op_getproperty) {
    // A global object holding the class: the class itself.
    const bool holdsClass = slot ? SlotDenotesClass(slot) : r == VM->GetGlobalTraits();
    if (holdsClass) {
      if (BindClassConstant(name, false, true) || Failed()) return;
    }
  }
  if (!slot || slotIndex < 0) {
    TypedGenericGet(op, index, name, r);
    return;
  }
  const UInt32 binding = slot->GetBinding();
  if (IsDataBinding(binding)) {
    CountedValue type;
    if (!S->SlotResultType(r, slot, &type)) return;
    type.SetFlag(Value::kFlag_ClassValue, false);
    if (S->Push(type)) WriteSlotAccess(Op_getproperty_slot, Op_getproperty_field, r, slot, slotIndex);
    return;
  }
  if (HasTableIndex(slot) && (binding == kBinding_Getter || binding == kBinding_GetterSetter)) {
    if (Write(op == Op_getsuper ? Op_callsupermethod : Op_callmethod, slot->GetOffset(), 0))
      PushInstance(CallResult(r, slot->GetOffset(), r->GetDomain()));
    return;
  }
  if (binding == kBinding_Method && op == Op_getproperty) {
    if (Write(Op_getproperty_slot, UInt32(slotIndex) + 1))
      S->Push(MakeTypeEntry(MethodClosureTraits(r, slot->GetOffset()), Value::kMaybeNull));
    return;
  }
  TypedGenericGet(op, index, name, r);
}

// The generic instruction typed by what R tells.
void Binder::TypedGenericGet(UInt32 op, UInt32 index, const Multiname& name, TypeTraits* r) {
  SlotEntry* slot = r->FindSlot(name, nullptr, nullptr);
  if (Failed()) return;
  if (slot) {
    CountedValue type;
    if (!S->SlotResultType(r, slot, &type)) return;
    type.SetFlag(Value::kFlag_ClassValue, false);
    if (Write(op, index)) S->Push(type);
    return;
  }
  InstanceTraits* element = nullptr;
  if (r == Core(kCore_VectorInt))
    element = Core(kCore_Int);
  else if (r == Core(kCore_VectorUInt))
    element = Core(kCore_UInt);
  else if (r == Core(kCore_VectorNumber))
    element = Core(kCore_Number);
  else if (r == Core(kCore_VectorString))
    element = Core(kCore_String);
  if (!Write(op, index)) return;
  if (element)
    S->PushInstanceOf(element);
  else
    PushObject(Value::kMaybeNull);
}

// setproperty, initproperty, setsuper

void Binder::BindSetProperty(UInt32 op, UInt32 index, const AbcMultinameInfo& info) {
  Multiname name;
  Multiname::FromAbc(&name, T->GetFile(), info);
  CountedValue receiver;
  if (!S->Pop() || !S->PopRuntimeNameParts(info, nullptr) || !S->Pop(&receiver)) return;
  TypeTraits* r = op == Op_setsuper ? SuperBase(receiver) : T->StaticTypeOf(receiver);
  SInt32 slotIndex = -1;
  SlotEntry* slot = nullptr;
  if (IsBindableName(info, name) && r && !IsUnboundReceiver(r) && (op == Op_setsuper || !MayBeOutranked(name, r))) {
    slot = r->FindSlot(name, &slotIndex, nullptr);
    if (Failed()) return;
  }
  if (slot && slotIndex >= 0) {
    const UInt32 binding = slot->GetBinding();
    if (IsDataBinding(binding)) {
      if (op == Op_initproperty)
        WriteSlotAccess(Op_initproperty_slot, Op_initproperty_field, r, slot, slotIndex);
      else if (slot->IsReadOnly())
        Write(Op_setproperty_slot, UInt32(slotIndex) + 1);
      else
        WriteSlotAccess(Op_setproperty_slot, Op_setproperty_field, r, slot, slotIndex);
      return;
    }
    if (HasTableIndex(slot) && (binding == kBinding_Setter || binding == kBinding_GetterSetter)) {
      if (Write(op == Op_setsuper ? Op_callsupermethod : Op_callmethod, slot->GetOffset() + 1, 1)) Write(Op_pop);
      return;
    }
  }
  Write(op, index);
}

// callproperty, callproplex, callpropvoid, callsuper, callsupervoid

void Binder::BindCall(UInt32 op, UInt32 index, UInt32 argc, const AbcMultinameInfo& info) {
  Multiname name;
  Multiname::FromAbc(&name, T->GetFile(), info);
  CountedValue receiver;
  if (!S->PopN(argc) || !S->PopRuntimeNameParts(info, nullptr) || !S->Pop(&receiver)) return;
  const bool isSuper = op == Op_callsuper || op == Op_callsupervoid;
  const bool isVoid = op == Op_callpropvoid || op == Op_callsupervoid;
  TypeTraits* r = isSuper ? SuperBase(receiver) : T->StaticTypeOf(receiver);
  auto generic = [&]() {
    if (Write(op, index, argc) && !isVoid) PushObject(Value::kMaybeNull);
  };
  if (!IsBindableName(info, name) || !r || r->IsInterface() || T->IsVoidOrNull(r) ||
      (!isSuper && MayBeOutranked(name, r))) {
    generic();
    return;
  }
  SInt32 slotIndex = -1;
  SlotEntry* slot = r->FindSlot(name, &slotIndex, nullptr);
  if (Failed()) return;
  if (slot && HasTableIndex(slot)) {
    const UInt32 binding = slot->GetBinding();
    const UInt32 entry = slot->GetOffset();
    if (binding == kBinding_Method || binding == kBinding_Getter || binding == kBinding_GetterSetter) {
      const bool method = binding == kBinding_Method;
      const UInt32 form = method ? (isSuper ? Op_callsupermethod : Op_callmethod)
                                 : (isSuper ? Op_callsupergetter : Op_callgetter);
      if (!Write(form, entry, argc)) return;
      if (isVoid) {
        Write(Op_pop);
      } else if (method) {
        PushInstance(CallResult(r, entry, T->GetDomain()));
      } else {
        // The getter's value is called: its result is not the getter's.
        PushObject(Value::kMaybeNull);
      }
      return;
    }
  }
  if (!slot && !isSuper) {
    // A conversion call of a class on that very class object.
    StaticTraits* cls = AsStaticTraits(VM->FindClassTraitsForMultiname(name, T->GetDomain()));
    if (Failed()) return;
    TypeTraits* held = receiver.IsKind(ValueKind::Class) && GetScriptObject(receiver)
                           ? GetScriptObject(receiver)->GetTraits()
                           : receiver.IsKind(ValueKind::StaticTraitsRef) ? receiver.GetTraits() : nullptr;
    if (cls && held == cls && cls->GetInstanceTraits()) {
      if (!Write(Op_callclass, argc)) return;
      if (isVoid) {
        Write(Op_pop);
        return;
      }
      InstanceTraits* result = cls->GetInstanceTraits();
      // Date called as a function gives its text.
      if (result->IsInstanceOfType(kTypeCode_Date))
        PushObject(Value::kMaybeNull);
      else
        PushInstance(result);
      return;
    }
  }
  generic();
}

// constructprop

void Binder::BindConstructProp(UInt32 index, UInt32 argc, const AbcMultinameInfo& info) {
  Multiname name;
  Multiname::FromAbc(&name, T->GetFile(), info);
  CountedValue receiver;
  if (!S->PopN(argc) || !S->PopRuntimeNameParts(info, nullptr) || !S->Pop(&receiver)) return;
  auto generic = [&]() {
    if (Write(Op_constructprop, index, argc)) PushObject(Value::kNeverNull);
  };
  if (info.Kind & (kAbcMn_RuntimeNamespace | kAbcMn_RuntimeName)) {
    generic();
    return;
  }
  if (receiver.GetFlags() & Value::kFlag_ClassValue) {
    StaticTraits* cls = nullptr;
    if (receiver.IsKind(ValueKind::Class) && GetScriptObject(receiver))
      cls = AsStaticTraits(GetScriptObject(receiver)->GetTraits());
    else if (receiver.IsKind(ValueKind::StaticTraitsRef))
      cls = AsStaticTraits(receiver.GetTraits());
    if (!cls) {
      generic();
      return;
    }
    if (Write(Op_construct, argc)) S->PushType(ConstructedTraits(cls), Value::kNeverNull);
    return;
  }
  TypeTraits* r = T->StaticTypeOf(receiver);
  if (argc == 0 && r && IsBindableName(info, name) && !IsUnboundReceiver(r)) {
    SInt32 slotIndex = -1;
    SlotEntry* slot = r->FindSlot(name, &slotIndex, nullptr);
    if (Failed()) return;
    if (slot && slotIndex >= 0 && slot->GetBinding() != kBinding_Setter) {
      CountedValue type;
      if (!S->SlotResultType(r, slot, &type)) return;
      InstanceTraits* made = type.IsKind(ValueKind::StaticTraitsRef) ? ConstructedTraits(AsStaticTraits(type.GetTraits()))
                                                                     : ObjectTraits();
      if (Write(Op_getproperty_slot, UInt32(slotIndex) + 1) && Write(Op_construct, 0))
        S->PushType(made, Value::kNeverNull);
      return;
    }
  }
  generic();
}

// getlocal, increment, [convert], setlocal of one register.

bool Binder::BindLocalIncrement(UInt32 op, UInt32* offset) {
  const UInt8* code = T->GetCodeBytes();
  const UInt32 length = T->GetCodeLength();
  UInt32 at = *offset;
  UInt32 reg = 0;
  if (op == Op_getlocal) {
    if (!T->ReadU30(&at, &reg)) return true;
  } else {
    reg = op - Op_getlocal0;
  }
  if (reg >= S->LocalCount) return false;
  const UInt32 incOffset = at;
  const SInt32 inc = T->PeekOp(at);
  const bool intForm = inc == SInt32(Op_increment_i) || inc == SInt32(Op_decrement_i);
  const bool up = inc == SInt32(Op_increment) || inc == SInt32(Op_increment_i);
  if (!intForm && inc != SInt32(Op_increment) && inc != SInt32(Op_decrement)) return false;
  ++at;
  UInt32 absorbed[3] = {incOffset, 0, 0};
  UInt32 count = 1;
  SInt32 conversion = T->PeekOp(at);
  if (conversion == SInt32(Op_convert_i) || conversion == SInt32(Op_convert_u) ||
      conversion == SInt32(Op_convert_d)) {
    absorbed[count++] = at++;
  } else {
    conversion = -1;
  }
  absorbed[count++] = at;
  const SInt32 store = T->PeekOp(at);
  UInt32 target = 0;
  ++at;
  if (store < 0 || !ReadLocalOperand(code, length, UInt32(store), Op_setlocal0, Op_setlocal, &at, &target) ||
      target != reg)
    return false;
  for (UInt32 i = 0; i < count; ++i) {
    if (T->IsBlockStart(absorbed[i])) return false;
  }

  // The register's type, the any type and classes counting as Number.
  TypeTraits* regType = T->StaticTypeOf(S->Registers[reg]);
  InstanceTraits* kInt = Core(kCore_Int);
  InstanceTraits* kUInt = Core(kCore_UInt);
  InstanceTraits* kNumber = Core(kCore_Number);
  TypeTraits* have = nullptr;
  if (regType == kInt || regType == kUInt || T->IsCore(regType, kCore_Boolean))
    have = regType;
  else if (regType == kNumber || regType == ObjectTraits() || (regType && regType->IsClassSide()))
    have = kNumber;
  UInt32 form;
  TypeTraits* result;
  if (intForm) {
    // increment_i: ToInt32(r) + 1, exactly inclocal_i.
    if (conversion != -1 && conversion != SInt32(Op_convert_i)) return false;
    form = have == kInt ? (up ? Op_inclocal_int : Op_declocal_int) : (up ? Op_inclocal_i : Op_declocal_i);
    result = kInt;
  } else if (conversion == SInt32(Op_convert_i)) {
    // ToInt32(ToNumber(r) + 1) is ToInt32(r) + 1 only for integral r.
    if (have == kInt)
      form = up ? Op_inclocal_int : Op_declocal_int;
    else if (have == kUInt || T->IsCore(have, kCore_Boolean))
      form = up ? Op_inclocal_i : Op_declocal_i;
    else
      return false;
    result = kInt;
  } else if (conversion == SInt32(Op_convert_u)) {
    if (have != kUInt) return false;
    form = up ? Op_inclocal_uint : Op_declocal_uint;
    result = kUInt;
  } else {
    form = up ? Op_inclocal : Op_declocal;
    result = kNumber;
  }
  *offset = at;
  if (!Write(form, reg)) return true;
  for (UInt32 i = 0; i < count; ++i) T->MarkAbsorbed(absorbed[i]);
  S->SetRegister(reg, MakeTypeEntry(result, Value::kNeverNull));
  return true;
}

// getglobalscope with getslot, or with swap and setslot.

bool Binder::BindGlobalScope(UInt32* offset) {
  const UInt8* code = T->GetCodeBytes();
  const UInt32 length = T->GetCodeLength();
  UInt32 at = *offset;
  const SInt32 next = T->PeekOp(at);
  const bool get = next == SInt32(Op_getslot);
  if (!get && next != SInt32(Op_swap)) return false;
  UInt32 absorbed[2] = {at, 0};
  UInt32 count = 1;
  ++at;
  if (!get) {
    if (T->PeekOp(at) != SInt32(Op_setslot)) return false;
    absorbed[count++] = at++;
  }
  UInt32 id = 0;
  if (!PeekU30(code, length, &at, &id) || id == 0) return false;
  for (UInt32 i = 0; i < count; ++i) {
    if (T->IsBlockStart(absorbed[i])) return false;
  }
  const ValueArray& outer = T->GetOuterScope();
  if (!get && S->GetDepth() < 1) return false;
  if (outer.GetCount() == 0 && S->LocalCount == 0) return false;
  CountedValue scope(outer.GetCount() ? outer[0] : S->Registers[0]);
  scope.SetFlag(Value::kFlag_WithScope, false);
  scope.SetFlag(Value::kFlag_ClassValue, false);

  CountedValue type;
  if (get) {
    TypeTraits* traits = scope.IsUndefined() ? nullptr : T->StaticTypeOf(scope);
    const UInt32 slotIndex = traits ? traits->GetSlots().GetBase() + id - 1 : 0;
    SlotEntry* slot = traits && traits != ObjectTraits() && slotIndex < traits->GetSlots().GetCount()
                          ? traits->GetSlot(slotIndex)
                          : nullptr;
    if (!slot || !IsDataBinding(slot->GetBinding())) {
      type = MakeTypeEntry(ObjectTraits(), Value::kMaybeNull);
    } else if (!S->SlotResultType(traits, slot, &type)) {
      return true;
    }
    type.SetFlag(Value::kFlag_ClassValue, false);
  }
  *offset = at;
  if (!Write(get ? Op_getglobalslot : Op_setglobalslot, id)) return true;
  for (UInt32 i = 0; i < count; ++i) T->MarkAbsorbed(absorbed[i]);
  if (!S->Push(scope)) return true;
  if (get) {
    if (S->Pop()) S->Push(type);
  } else {
    S->PopN(2);
  }
  return true;
}

// convert_s, convert_i, convert_u, convert_d, convert_b: dropped when the
// top already is what they make.

bool Binder::BindConversion(UInt32 op) {
  if (S->GetDepth() < 1) return false;
  const Value& top = S->Top();
  TypeTraits* type = T->StaticTypeOf(top);
  switch (op) {
    case Op_convert_s:
      // null converts to "null": only a String that is never null stays.
      return T->IsCore(type, kCore_String) && IsNeverNull(top);
    case Op_convert_i:
      return T->IsCore(type, kCore_Int);
    case Op_convert_u:
      return T->IsCore(type, kCore_UInt);
    case Op_convert_d:
      return T->IsCore(type, kCore_Number);
    case Op_convert_b:
      return T->IsCore(type, kCore_Boolean);
    default:
      return false;
  }
}

// coerce

void Binder::BindCoerce(UInt32 index, const AbcMultinameInfo& info) {
  StaticTraits* cls = FindClassTraitsForAbcName(VM, T->GetFile(), info);
  if (!cls) {
    if (!Failed()) VM->ThrowVerifyError(kError_ClassNotFound);
    return;
  }
  if (!S->Require(1)) return;
  InstanceTraits* instance = ConstructedTraits(cls);
  const bool anyType = cls == VM->GetClassTraits();
  Value& top = S->Top();
  const bool valueType = T->IsValueType(instance);
  if (top.IsUndefined()) {
    if (!anyType && !valueType && !T->IsVoidOrNull(instance) && !T->IsCore(instance, kCore_String) &&
        T->GetLastOp() == SInt32(Op_pushundefined)) {
      T->SetLastOp(Op_pushnull);
      top.Assign(MakeTypeEntry(instance, Value::kKnownNull));
      return;
    }
  } else {
    // A class value is an instance of Object only (and of the any type).
    const bool classValue = top.IsKind(ValueKind::Class) || top.IsKind(ValueKind::StaticTraitsRef) ||
                            (top.IsKind(ValueKind::ObjectTraitsRef) && top.GetTraits() &&
                             top.GetTraits()->IsClassSide());
    const bool nullConstant = top.IsNull();
    bool same = false;
    if (nullConstant)
      same = !valueType;
    else if (classValue)
      same = anyType || cls == VM->GetObjectClassTraits();
    else
      same = VM->IsOfTypeForModel(top, cls);
    // A value nothing is known of may be undefined, which the coercion
    // to a class turns into null.
    if (same && !anyType && top.IsKind(ValueKind::ObjectTraitsRef) && T->StaticTypeOf(top) == ObjectTraits())
      same = false;
    if (same) {
      if (nullConstant)
        top.Assign(MakeTypeEntry(instance, Value::kKnownNull));
      else
        S->SetTop(instance, valueType ? Value::kNeverNull : Value::kMaybeNull);
      return;
    }
  }
  if (Write(cls == VM->GetObjectClassTraits() ? Op_coerce_object : Op_coerce, index))
    S->SetTop(instance, Value::kMaybeNull);
}

// coerce_a: ints and uints become Numbers, anything else stays.

void Binder::BindCoerceAny() {
  if (!S->Require(1)) return;
  Value& top = S->Top();
  TypeTraits* type = T->StaticTypeOf(top);
  if (!T->IsCore(type, kCore_Int) && !T->IsCore(type, kCore_UInt)) return;
  if (!Write(Op_convert_d)) return;
  if (top.IsKind(ValueKind::Int))
    top.SetNumber(double(top.GetInt()));
  else if (top.IsKind(ValueKind::UInt))
    top.SetNumber(double(top.GetUInt()));
  else
    S->SetTop(Core(kCore_Number), Value::kNeverNull);
}

bool Binder::BindCoerceString() {
  if (S->GetDepth() < 1) return false;
  Value& top = S->Top();
  if (top.IsKind(ValueKind::String)) return true;
  if (top.IsNull()) {
    top.Assign(MakeTypeEntry(Core(kCore_String), Value::kKnownNull));
    return true;
  }
  if (!T->IsCore(T->StaticTypeOf(top), kCore_String)) return false;
  S->SetTop(Core(kCore_String), Value::kMaybeNull);
  return true;
}

// astypelate: value, class -> value or null.

void Binder::BindAsTypeLate() {
  if (!S->Require(2)) return;
  CountedValue operand;
  S->Pop(&operand);
  InstanceTraits* instance = nullptr;
  StaticTraits* cls = nullptr;
  if (operand.IsKind(ValueKind::Class) && GetScriptObject(operand))
    cls = AsStaticTraits(GetScriptObject(operand)->GetTraits());
  else if (operand.IsKind(ValueKind::StaticTraitsRef))
    cls = AsStaticTraits(operand.GetTraits());
  if (cls && cls != VM->GetClassTraits()) instance = cls->GetInstanceTraits();
  Value& value = S->Top();
  if (!instance) {
    // value or null: nothing more is known.
    if (Write(Op_astypelate)) S->SetTop(ObjectTraits(), Value::kMaybeNull);
    return;
  }
  const bool valueType = T->IsValueType(instance) || T->IsVoidOrNull(instance);
  const bool keeps = value.IsNull() ? !valueType : T->IsStaticSubtype(value, instance);
  if (keeps) {
    if (!DropPrevious()) return;
    S->SetTop(instance, Value::kMaybeNull);
    return;
  }
  if (!Write(Op_astypelate)) return;
  S->SetTop(valueType ? static_cast<TypeTraits*>(ObjectTraits()) : instance, Value::kMaybeNull);
}

// add

void Binder::BindAdd(UInt32* offset) {
  if (!S->Require(2)) return;
  CountedValue right, left;
  S->Pop(&right);
  S->Pop(&left);
  // An Undefined entry may stand for a value nothing is known of.
  TypeTraits* a = left.IsUndefined() ? ObjectTraits() : T->StaticTypeOf(left);
  TypeTraits* b = right.IsUndefined() ? ObjectTraits() : T->StaticTypeOf(right);
  InstanceTraits* kNumber = Core(kCore_Number);
  InstanceTraits* kInt = Core(kCore_Int);
  auto numeric = [&](TypeTraits* t) { return T->IsValueType(t) || T->IsVoidOrNull(t); };
  auto text = [&](TypeTraits* t, const Value& v) { return T->IsCore(t, kCore_String) && IsNeverNull(v); };
  if (text(a, left) || text(b, right)) {
    if (Write(Op_add)) S->PushType(Core(kCore_String), Value::kNeverNull);
    return;
  }
  if (a == kNumber && b == kNumber) {
    if (Write(Op_add_num)) S->PushType(kNumber, Value::kNeverNull);
    return;
  }
  const bool bothNumeric = numeric(a) && numeric(b);
  const SInt32 next = T->PeekOp(*offset);
  const bool nextFree = next >= 0 && !T->IsBlockStart(*offset);
  if (bothNumeric && nextFree && next == SInt32(Op_convert_d)) {
    const UInt32 absorbed = *offset;
    if (!Write(Op_add_d)) return;
    T->MarkAbsorbed(absorbed);
    *offset += 1;
    S->PushType(kNumber, Value::kNeverNull);
    return;
  }
  // int + int is a Number; it wraps only when converted back to int.
  if (a == kInt && b == kInt && nextFree && next == SInt32(Op_convert_i)) {
    if (Write(Op_add_int)) S->PushType(kInt, Value::kNeverNull);
    return;
  }
  if (!Write(Op_add)) return;
  if (bothNumeric)
    S->PushType(kNumber, Value::kNeverNull);
  else
    PushObject(Value::kMaybeNull);
}

}  // namespace

// MethodTranslator - the early binding's entry

bool MethodTranslator::TranslateEarly(UInt32 op, UInt32* offset, TypeState* state) {
  Binder b = {this, state, mpVM};
  UInt32 at = *offset;
  UInt32 index = 0, argc = 0;
  const AbcMultinameInfo* info = nullptr;
  auto readName = [&]() {
    if (!ReadU30(&at, &index)) return false;
    info = CheckMultiname(index);
    return info != nullptr;
  };
  switch (op) {
    case Op_getlocal:
    case Op_getlocal0:
    case Op_getlocal1:
    case Op_getlocal2:
    case Op_getlocal3:
      return b.BindLocalIncrement(op, offset);
    case Op_getglobalscope:
      return b.BindGlobalScope(offset);

    case Op_findpropstrict: {
      if (!readName()) return true;
      const UInt32 after = at;
      const UInt32 consumer = FindConsumerOp(after);
      if (PeekOp(after) == SInt32(Op_getproperty) && !IsBlockStart(after)) {
        UInt32 pairEnd = after + 1, pairIndex = 0;
        if (PeekU30(mpCode, mCodeLength, &pairEnd, &pairIndex) && pairIndex == index) {
          if (b.BindFind(op, *info, consumer, true)) {
            if (!b.Failed()) MarkAbsorbed(after);
            *offset = pairEnd;
            return true;
          }
          if (b.Failed()) return true;
        }
      }
      if (b.BindFind(op, *info, consumer, false) || b.Failed() ||
          (consumer != kNoConsumer && b.BindFind(op, *info, kNoConsumer, false)) || b.Failed()) {
        *offset = at;
        return true;
      }
      return false;
    }
    case Op_findproperty:
    case Op_getlex: {
      if (!readName()) return true;
      if (b.BindFind(op, *info, kNoConsumer, op == Op_getlex) || b.Failed()) {
        *offset = at;
        return true;
      }
      return false;
    }

    case Op_getproperty:
    case Op_getsuper:
      if (readName()) b.BindGetProperty(op, index, *info);
      *offset = at;
      return true;
    case Op_setproperty:
    case Op_initproperty:
    case Op_setsuper:
      if (readName()) b.BindSetProperty(op, index, *info);
      *offset = at;
      return true;
    case Op_callproperty:
    case Op_callproplex:
    case Op_callpropvoid:
    case Op_callsuper:
    case Op_callsupervoid:
      if (readName() && ReadU30(&at, &argc)) b.BindCall(op, index, argc, *info);
      *offset = at;
      return true;
    case Op_constructprop:
      if (readName() && ReadU30(&at, &argc)) b.BindConstructProp(index, argc, *info);
      *offset = at;
      return true;

    case Op_convert_s:
    case Op_convert_i:
    case Op_convert_u:
    case Op_convert_d:
    case Op_convert_b:
      return b.BindConversion(op);
    case Op_coerce:
      if (readName()) b.BindCoerce(index, *info);
      *offset = at;
      return true;
    case Op_coerce_a:
      b.BindCoerceAny();
      return true;
    case Op_coerce_s:
      return b.BindCoerceString();
    case Op_astypelate:
      b.BindAsTypeLate();
      return true;
    case Op_add:
      b.BindAdd(offset);
      return true;
    default:
      return false;
  }
}

// MethodTranslator - constants

bool MethodTranslator::EmitPushObjectConstant(const Value& entry, bool dropPrevious) {
  ScriptObject* object = GetScriptObject(entry);
  if (!object) return false;
  const bool isClass = entry.IsKind(ValueKind::Class);
  if (!isClass && !(entry.IsKind(ValueKind::Object) && object->GetTraits()->IsGlobal())) return false;
  Binder b = {this, nullptr, mpVM};
  if (dropPrevious && !b.DropPrevious()) return false;
  return EmitConstantObject(object, isClass ? ValueKind::Class : ValueKind::Object);
}

bool MethodTranslator::EmitPushConstant(const Value& entry, UInt32 slotIndex, bool dropPrevious) {
  Binder b = {this, nullptr, mpVM};
  UInt32 op;
  switch (entry.GetKind()) {
    case ValueKind::Undefined:
      op = Op_pushundefined;
      break;
    case ValueKind::Boolean:
      op = entry.GetBool() ? Op_pushtrue : Op_pushfalse;
      break;
    case ValueKind::Number:
      if (entry.GetNumber() == entry.GetNumber()) return false;
      op = Op_pushnan;
      break;
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      return BeginInstruction(Op_getproperty_slot) && Emit(slotIndex + 1);
    case ValueKind::Object:
    case ValueKind::Class:
      return EmitPushObjectConstant(entry, dropPrevious);
    default:
      return false;
  }
  if (dropPrevious && !b.DropPrevious()) return false;
  return BeginInstruction(op);
}

// MethodTranslator - look-ahead

UInt32 MethodTranslator::FindConsumerOp(UInt32 offset) {
  SInt32 count = 1;
  UInt32 last = kNoConsumer;
  UInt32 at = offset;
  // Each step passes at least one byte unless it jumps: bounded so that a
  // loop of jumps ends.
  for (UInt32 steps = 0; at < mCodeLength && steps <= mCodeLength; ++steps) {
    const UInt32 op = mpCode[at++];
    last = op;
    if (op == Op_jump) {
      if (mCodeLength < 3 || at > mCodeLength - 3) return last;
      const SInt32 jump = AbcReadS24(mpCode, &at);
      const SInt64 target = SInt64(at) + jump;
      if (target < 0 || target >= SInt64(mCodeLength)) return last;
      at = UInt32(target);
      continue;
    }
    const OpcodeInfo& info = OpcodeInfo::Get(op);
    const SInt32 operands = info.GetOperandCount();
    if (operands < 0 && op != Op_debug) return last;
    count -= SInt32(info.GetPopCount());
    UInt32 read = 0;
    UInt32 value = 0;
    if (info.HasRuntimeMultiname()) {
      if (!PeekU30(mpCode, mCodeLength, &at, &value)) return last;
      ++read;
      const AbcMultinameInfo* name = mpFile->GetMultinameInfo(value);
      if (name && !(name->Kind & kAbcMn_Invalid)) {
        if (name->Kind & kAbcMn_RuntimeName) --count;
        if ((name->Kind & Multiname::kNamespaceMask) == Multiname::kRuntimeNamespace) --count;
      }
    }
    if (info.HasArgumentCount()) {
      // The count is the last u30 operand.
      while (read + 1 < UInt32(operands > 0 ? operands : 1)) {
        if (!PeekU30(mpCode, mCodeLength, &at, &value)) return last;
        ++read;
      }
      if (!PeekU30(mpCode, mCodeLength, &at, &value)) return last;
      ++read;
      const SInt64 left = SInt64(count) - (op == Op_newobject ? SInt64(value) * 2 : SInt64(value));
      count = left <= 0 ? 0 : SInt32(left);
    }
    if (count <= 0) return op;
    count += SInt32(info.GetPushCount());
    // The remaining operands.
    if (op >= Op_ifnlt && op <= Op_ifstrictne) {
      at += 3;
    } else if (op == Op_lookupswitch) {
      at += 3;
      UInt32 cases = 0;
      if (!PeekU30(mpCode, mCodeLength, &at, &cases)) return last;
      const UInt64 skip = (UInt64(cases) + 1) * 3;
      if (skip > mCodeLength) return last;
      at += UInt32(skip);
    } else if (op == Op_pushbyte) {
      at += 1;
    } else if (op == Op_debug) {
      at += 1;
      if (!PeekU30(mpCode, mCodeLength, &at, &value)) return last;
      at += 1;
      if (!PeekU30(mpCode, mCodeLength, &at, &value)) return last;
    } else {
      for (; read < UInt32(operands); ++read) {
        if (!PeekU30(mpCode, mCodeLength, &at, &value)) return last;
      }
    }
  }
  return last;
}

// MethodTranslator - types

bool MethodTranslator::IsStaticSubtype(const Value& entry, InstanceTraits* traits) {
  if (!traits) return false;
  TypeTraits* start;
  const ValueKind kind = entry.GetKind();
  if (kind == ValueKind::Undefined) return false;
  // A class object is an instance of Class and Object only.
  const bool classValue = kind == ValueKind::Class || kind == ValueKind::StaticTraitsRef ||
                          (kind == ValueKind::ObjectTraitsRef && entry.GetTraits() && entry.GetTraits()->IsClassSide());
  if (classValue) {
    StaticTraits* any = mpVM->GetClassTraits();
    return traits == CoreInstance(kCore_Object) || (any && traits == any->GetInstanceTraits());
  }
  if (kind == ValueKind::ObjectTraitsRef)
    start = entry.GetTraits();
  else if (entry.IsNull())
    start = mpVM->GetNullTraits();
  else
    start = mpVM->GetInstanceSideTraits(entry);
  for (TypeTraits* t = start; t; t = t->GetParent()) {
    if (t == traits) return true;
    if (InstanceTraits* instance = AsInstanceTraits(t)) {
      if (instance->ImplementsInterface(traits)) return true;
    }
  }
  return false;
}

// TypeState - the static scope search

bool TypeState::FindPropertyStatically(PropertyRef* out, const Multiname& name, UInt32* scopeKindOut,
                                       UInt32* scopeIndexOut) {
  out->Reset();
  const UInt32 flags = name.GetFlags();
  if ((flags & Multiname::kRuntimeName) || (flags & Multiname::kNamespaceMask) == Multiname::kRuntimeNamespace)
    return false;
  MethodTranslator* t = pTranslator;
  VirtualMachine* vm = t->GetVM();
  SInt32 index = -1;

  for (UPInt i = Scopes.GetCount(); i-- > 0;) {
    const Value& entry = Scopes[i];
    if (entry.GetFlags() & Value::kFlag_WithScope) return false;
    // Nothing is known of the object: its properties neither.
    if (entry.IsUndefined()) return false;
    TypeTraits* traits = t->StaticTypeOf(entry);
    // An object of unknown type (a catch scope, say) may hold the name.
    if (!traits || traits == t->CoreInstance(kCore_Object)) return false;
    if (traits->IsGlobal()) continue;
    if (SlotEntry* slot = traits->FindSlot(name, &index, nullptr)) {
      if (index < 0) return false;
      CountedValue copy(entry);
      copy.SetFlag(Value::kFlag_WithScope, false);
      out->SetSlot(slot, index, copy);
      *scopeKindOut = 0;
      *scopeIndexOut = UInt32(i);
      return true;
    }
    if (vm->IsExceptionPending()) return false;
  }

  const ValueArray& outer = t->GetOuterScope();
  for (UPInt i = outer.GetCount(); i-- > 0;) {
    const Value& entry = outer[i];
    if (entry.GetFlags() & Value::kFlag_WithScope) return false;
    TypeTraits* traits = vm->GetObjectTraits(entry);
    if (!traits) continue;
    if (SlotEntry* slot = traits->FindSlot(name, &index, nullptr)) {
      if (index < 0) return false;
      out->SetSlot(slot, index, entry);
      *scopeKindOut = 1;
      *scopeIndexOut = UInt32(i);
      return true;
    }
    if (vm->IsExceptionPending()) return false;
  }

  StaticTraits* cls = AsStaticTraits(vm->FindClassTraitsForMultiname(name, t->GetDomain()));
  if (vm->IsExceptionPending()) return false;
  if (cls && !cls->GetInstanceTraits()) cls = nullptr;
  if (cls) {
    AbcClassTraits* abc = AbcClassTraits::From(cls);
    ScriptObject* holder = nullptr;
    if (abc && abc->GetAbcInstanceTraits() && abc->GetAbcInstanceTraits()->GetScriptGlobal()) {
      ScriptGlobalObject* global = abc->GetAbcInstanceTraits()->GetScriptGlobal();
      if (!t->RunDefiningScript(global)) return false;
      holder = global;
    } else {
      holder = vm->GetGlobalObject();
    }
    if (holder) {
      if (SlotEntry* slot = holder->GetTraits()->FindSlot(name, &index, holder)) {
        if (index >= 0) {
          CountedValue constant;
          constant.AssignObject(holder);
          out->SetSlot(slot, index, constant);
          *scopeKindOut = 2;
          *scopeIndexOut = 0;
          return true;
        }
      }
      if (vm->IsExceptionPending()) return false;
    }
  }

  vm->FindPropertyInGlobals(out, vm->GetGlobalObjects(), name, cls);
  if (vm->IsExceptionPending() || !out->IsFound()) return false;
  *scopeKindOut = 2;
  *scopeIndexOut = 0;
  return true;
}

// TypeState - slot types

bool TypeState::SlotResultType(TypeTraits* traits, SlotEntry* slot, Value* out) {
  MethodTranslator* t = pTranslator;
  VirtualMachine* vm = t->GetVM();
  Binder b = {t, this, vm};
  const UInt32 binding = slot->GetBinding();
  if (binding > kBinding_Method && !HasTableIndex(slot)) {
    out->Assign(MakeTypeEntry(b.ObjectTraits(), Value::kMaybeNull));  // an accessor without its methods
    return true;
  }
  if (IsDataBinding(binding) || !HasTableIndex(slot)) {
    StaticTraits* cls = slot->GetType(vm);
    if (vm->IsExceptionPending()) return false;
    if (!cls) {
      if (AbcTraitOf(slot)) {
        vm->ThrowVerifyError(kError_ClassNotFound);
        return false;
      }
      out->Assign(MakeTypeEntry(b.ObjectTraits(), Value::kMaybeNull));  // an untyped native field
      return true;
    }
    if (binding == kBinding_ValueArray) {
      out->Assign(MakeTypeEntry(cls, Value::kNeverNull));
      return true;
    }
    if (IsClassTraitSlot(slot) || IsTypedClass(slot)) {
      // A class slot holds null until the script that makes the class ran.
      out->Assign(MakeTypeEntry(cls, Value::kMaybeNull));
      return true;
    }
    InstanceTraits* instance = b.ConstructedTraits(cls);
    out->Assign(MakeTypeEntry(instance, t->IsValueType(instance) ? Value::kNeverNull : Value::kMaybeNull));
    return true;
  }
  if (binding == kBinding_Method) {
    out->Assign(MakeTypeEntry(b.MethodClosureTraits(traits, slot->GetOffset()), Value::kMaybeNull));
    return true;
  }
  InstanceTraits* result = b.CallResult(traits, slot->GetOffset(), traits ? traits->GetDomain() : nullptr);
  out->Assign(MakeTypeEntry(result, t->IsValueType(result) ? Value::kNeverNull : Value::kMaybeNull));
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
