// AbcTraits - ABC traits as slots and methods of VM traits, ABC constants
// as Values, slot defaults of new objects and the binding of a call's
// this and arguments to its registers.
//
// Every index read from the file is checked against its table before it is
// used: a bad index raises VerifyError kError_PoolIndexOutOfRange.
#include "as3/vm/abc/AbcTraits.h"

#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Method flags.
enum : UInt8 { kMethod_NeedArguments = 0x01, kMethod_NeedRest = 0x04 };

// Constant kinds.
enum : UInt32 {
  kConst_Undefined = 0x00,
  kConst_Utf8 = 0x01,
  kConst_Int = 0x03,
  kConst_UInt = 0x04,
  kConst_PrivateNs = 0x05,
  kConst_Double = 0x06,
  kConst_Namespace = 0x08,
  kConst_False = 0x0A,
  kConst_True = 0x0B,
  kConst_Null = 0x0C,
  // The five kinds from here to kConst_StaticProtectedNs are consecutive, 0x16 to 0x1A, and
  // IsNamespaceConstant tests them as one range, so a new kind must not be given a value between
  // them unless it is a namespace too.
  kConst_PackageNs = 0x16,
  kConst_PackageInternalNs = 0x17,
  kConst_ProtectedNs = 0x18,
  kConst_ExplicitNs = 0x19,
  kConst_StaticProtectedNs = 0x1A,
};

bool IsNamespaceConstant(UInt32 kind) {
  return kind == kConst_PrivateNs || kind == kConst_Namespace ||
         (kind >= kConst_PackageNs && kind <= kConst_StaticProtectedNs);
}

// The kinds that AddAbcTraits turns into slots. Together with IsMethodTrait this covers the kinds
// IsTraitValid accepts, so a valid trait is handled by exactly one of the two groups.
bool IsDataTrait(UInt32 kind) {
  return kind == AbcTraitInfo::kSlot || kind == AbcTraitInfo::kConst || kind == AbcTraitInfo::kClass ||
         kind == AbcTraitInfo::kFunction;
}

bool IsMethodTrait(UInt32 kind) {
  return kind == AbcTraitInfo::kMethod || kind == AbcTraitInfo::kGetter || kind == AbcTraitInfo::kSetter;
}

// An index below 1 passes for any kind, because AbcConstantValue then gives undefined without
// touching a pool. Kinds without a pool, such as true, false and null, pass with any index, since
// their value comes from the kind alone.
bool IsConstantIndexValid(const AbcConstPool& pool, SInt32 index, UInt32 kind) {
  if (index < 1) return true;
  const UPInt i = UPInt(index);
  switch (kind) {
    case kConst_Utf8:
      return i < pool.Strings.GetSize();
    case kConst_Int:
      return i < pool.Ints.GetSize();
    case kConst_UInt:
      return i < pool.UInts.GetSize();
    case kConst_Double:
      return i < pool.DoubleCount;
    default:
      return !IsNamespaceConstant(kind) || i < pool.Namespaces.GetSize();
  }
}

// A bad index gives null, which IsTraitValid rejects, so the two can be chained without a test in
// between.
const AbcTraitInfo* TraitAt(const AbcFile* abc, UInt32 index) {
  return index < abc->Traits.GetSize() ? abc->Traits[index] : nullptr;
}

// The trait's indices all name entries of their tables.
bool IsTraitValid(LoadedAbcFile* file, const AbcTraitInfo* t) {
  const AbcFile* abc = file->GetAbcFile();
  const AbcConstPool& pool = abc->ConstPool;
  if (!t || !file->GetMultinameInfo(t->Name)) return false;
  // What Index means depends on the kind: a type's multiname for slots and constants, a class for
  // class traits, a method for the rest. Each case checks the table that later code reads without
  // a further test.
  switch (t->GetKind()) {
    case AbcTraitInfo::kSlot:
    case AbcTraitInfo::kConst:
      return file->GetMultinameInfo(t->Index) && IsConstantIndexValid(pool, t->ValueIndex, t->ValueKind);
    case AbcTraitInfo::kClass:
      // The class's own name is checked as well, because TraitTypeName follows
      // Classes[Index]->Name to find the slot's type.
      return t->Index < abc->Classes.GetSize() && abc->Classes[t->Index] &&
             file->GetMultinameInfo(abc->Classes[t->Index]->Name);
    case AbcTraitInfo::kMethod:
    case AbcTraitInfo::kGetter:
    case AbcTraitInfo::kSetter:
    case AbcTraitInfo::kFunction:
      return t->Index < abc->Methods.GetSize() && abc->Methods[t->Index];
    default:
      return false;
  }
}

// The multiname of a data trait's type: its type name, or its class's
// name; null for a function trait (always untyped).
const AbcMultinameInfo* TraitTypeName(LoadedAbcFile* file, const AbcTraitInfo& t) {
  // The table access has no check of its own and relies on IsTraitValid having accepted the trait.
  if (t.GetKind() == AbcTraitInfo::kClass) return file->GetMultinameInfo(file->GetAbcFile()->Classes[t.Index]->Name);
  if (t.GetKind() == AbcTraitInfo::kFunction) return nullptr;
  return file->GetMultinameInfo(t.Index);
}

// The trait's name and its namespace (borrowed); false when either cannot
// be made.
bool TraitName(LoadedAbcFile* file, const AbcTraitInfo& t, ScriptString* name, NamespaceObject** ns) {
  // name and ns may already have been written when the answer is false, so callers must not use
  // them then.
  const AbcMultinameInfo* record = file->GetMultinameInfo(t.Name);
  if (!record) return false;
  *name = file->GetInternedString(record->Name);
  *ns = file->GetNamespaceForMultiname(*record);
  return name->IsValid() && *ns;
}

// A slot descriptor of a data trait: unassigned offset, binding from the
// type, the file and the trait.
SlotEntry MakeAbcSlot(TypeTraits* traits, LoadedAbcFile* file, const AbcTraitInfo& t, NamespaceObject* ns) {
  const UInt32 kind = t.GetKind();
  // Constants and classes become read-only slots; plain slots and function traits stay writable.
  const bool readOnly = kind == AbcTraitInfo::kConst || kind == AbcTraitInfo::kClass;
  SlotEntry d;
  d.Next = -1;
  d.Descriptor = SlotEntry::kScriptSlotWord | (readOnly ? UInt32(SlotEntry::kReadOnly) : 0u);
  d.pNamespace = GcRef<NamespaceObject>(ns);
  d.pThird = GcRef<GcObject>(file);
  // Plain holds the bare address of the trait record. The record belongs to the file that pThird
  // refers to, so the two fields must be set together.
  d.Plain = UPInt(&t);
  const AbcMultinameInfo* type = TraitTypeName(file, t);
  d.SetBinding(type ? SlotBindingForAbcType(traits, file, *type) : UInt32(kBinding_Value));
  return d;
}

// Removes the own slot index from its name's chain.
void Unchain(SlotTable* slots, VmStringHash<SInt32>* names, UInt32 index) {
  // The chain is found through the slot's current name, so this must run before the slot is
  // renamed. Example: in the chain 7, 4, 2, removing 4 makes slot 7 point to 2.
  SlotEntry* e = slots->GetSlot(index);
  SInt32* newest = names->Get(e->Name);
  if (!newest) return;
  // The head is replaced by its successor. If it was the only slot of the name, the map entry
  // stays with the value -1, which Chain accepts as an empty chain.
  if (*newest == SInt32(index)) {
    *newest = e->Next;
    return;
  }
  SInt32 at = *newest;
  // Indices fall along the chain, so the search can stop at the first one not above index; the end
  // mark -1 stops it too.
  while (at > SInt32(index)) {
    SlotEntry* s = slots->GetSlot(UInt32(at));
    if (!s) return;
    if (s->Next == SInt32(index)) {
      s->Next = e->Next;
      return;
    }
    at = s->Next;
  }
}

// Puts the own slot index into its name's chain, which runs from the
// newest index down.
bool Chain(SlotTable* slots, VmStringHash<SInt32>* names, UInt32 index) {
  // The slot must not be in the chain already, or it would be linked to itself. Example: putting 6
  // into the chain 9, 5, 2 walks to 9, whose next is 5, and gives 9, 6, 5, 2.
  SlotEntry* e = slots->GetSlot(index);
  SInt32* newest = names->Get(e->Name);
  // No slot has had this name yet, so the map needs a new entry. Adding it can fail, and the
  // caller reports that as out of memory.
  if (!newest) {
    e->Next = -1;
    return names->Add(e->Name, SInt32(index));
  }
  // Covers a new highest index and also the head -1 that Unchain leaves behind; in that case Next
  // becomes -1, the end of the chain.
  if (*newest < SInt32(index)) {
    e->Next = *newest;
    *newest = SInt32(index);
    return true;
  }
  SlotEntry* s = slots->GetSlot(UInt32(*newest));
  while (s && s->Next > SInt32(index)) s = slots->GetSlot(UInt32(s->Next));
  if (!s) return false;
  e->Next = s->Next;
  s->Next = SInt32(index);
  return true;
}

// The array of a rest or arguments register: elements "0" to "n - 1",
// stored through the array's own property protocol (the class library's
// arrays keep them as elements, a plain instance as dynamic properties).
bool AppendElement(VirtualMachine* vm, ScriptObject* array, UInt32 index, const Value& v) {
  // The largest 32-bit index, 4294967295, has ten digits, so 16 characters hold any index and its
  // terminator.
  char buffer[16];
  const ScriptString name = vm->Intern(UIntToString(index, buffer, sizeof(buffer), 10));
  if (!name.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  if (array->SetProperty(Multiname(vm->GetPublicNamespace(), name), v)) return true;
  // A store may fail without raising anything. Raising here keeps the rule that false comes with
  // an exception pending.
  if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
  return false;
}

}  // namespace

// Constants

void AbcConstantValue(LoadedAbcFile* file, SInt32 valueIndex, UInt32 valueKind, Value* out) {
  // Done first so that every early return leaves a proper Value in the raw storage. The Init calls
  // below may overwrite it because undefined owns nothing.
  out->InitUndefined();
  if (valueIndex < 1 || !file) return;
  const AbcConstPool& pool = file->GetAbcFile()->ConstPool;
  // A bad index gives undefined rather than an error here; callers that must report it check the
  // index beforehand.
  if (!IsConstantIndexValid(pool, valueIndex, valueKind)) return;
  const UInt32 i = UInt32(valueIndex);
  switch (valueKind) {
    case kConst_Utf8:
      out->InitString(file->GetInternedString(i));
      return;
    case kConst_Int:
      out->InitInt(pool.Ints[i]);
      return;
    case kConst_UInt:
      out->InitUInt(pool.UInts[i]);
      return;
    case kConst_Double:
      out->InitNumber(pool.GetDouble(i));
      return;
    case kConst_False:
    case kConst_True:
      // The kind alone decides the value; the index only has to be 1 or more to get this far.
      out->InitBool(valueKind == kConst_True);
      return;
    case kConst_Null:
      out->InitNull();
      return;
    default:
      break;
  }
  if (!IsNamespaceConstant(valueKind)) return;
  // If the file yields no namespace object, out stays undefined.
  if (NamespaceObject* ns = file->GetNamespace(i)) out->InitObjectKind(ValueKind::Namespace, ns);
}

// Slots

bool StoreSlotValue(SlotEntry* slot, VirtualMachine* vm, const Value& value, ScriptObject* object) {
  if (!slot || !object) return false;
  // WriteSlot takes the receiver as a Value, and the object that is the class side must be passed
  // as a class, not as a plain object.
  CountedValue self;
  if (object->GetTraits()->IsClassSide())
    self.AssignClass(object);
  else
    self.AssignObject(object);
  return vm->WriteSlot(slot, value, self, nullptr);
}

SlotEntry* FindSlotForAbcName(TypeTraits* traits, LoadedAbcFile* file, UInt32 multinameIndex) {
  const AbcMultinameInfo* record = file ? file->GetMultinameInfo(multinameIndex) : nullptr;
  if (!traits || !record) return nullptr;
  const ScriptString name = file->GetInternedString(record->Name);
  NamespaceObject* ns = file->GetNamespaceForMultiname(*record);
  // Without a namespace every slot would match.
  if (!name.IsValid() || !ns) return nullptr;
  return traits->FindSlotInNamespace(name, ns, nullptr, nullptr);
}

bool ScriptObject::InitAbcSlotDefaults(TypeTraits* traits, LoadedAbcFile* file, const UInt32* traitIndices,
                                       UInt32 count) {
  VirtualMachine* vm = GetVM();
  const AbcFile* abc = file->GetAbcFile();
  // Must be paired with LeavePropertyInit below. For that reason errors inside the loop clear ok
  // and leave the loop instead of returning.
  vm->EnterPropertyInit();
  bool ok = true;
  for (UInt32 i = 0; ok && i < count; ++i) {
    const AbcTraitInfo* t = TraitAt(abc, traitIndices[i]);
    // Traits are checked one at a time, so when a later one is bad, the slots of earlier ones have
    // already been given their defaults.
    if (!t || !IsTraitValid(file, t)) {
      vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
      ok = false;
      break;
    }
    // Only slot and const traits carry a default value; class and function slots are left as they
    // are.
    if (t->GetKind() != AbcTraitInfo::kSlot && t->GetKind() != AbcTraitInfo::kConst) continue;
    SlotEntry* slot = FindSlotForAbcName(traits, file, t->Name);
    if (!slot) continue;
    CountedValue v;
    if (t->ValueIndex >= 1) {
      // v holds nothing yet: raw storage for the constant.
      AbcConstantValue(file, t->ValueIndex, t->ValueKind, &v);
    } else {
      // Without a value index the default comes from the declared type. The multiname can be
      // dereferenced because IsTraitValid has just looked it up.
      v = DefaultValueForAbcType(vm, file, *file->GetMultinameInfo(t->Index));
    }
    ok = StoreSlotValue(slot, vm, v, this);
  }
  vm->LeavePropertyInit();
  return ok;
}

bool TypeTraits::AddAbcTraits(const UInt32* traitIndices, UInt32 count, LoadedAbcFile* file, UInt32 layoutStart) {
  const AbcFile* abc = file->GetAbcFile();
  // All traits are checked before the first slot is added, so a bad index leaves the traits
  // unchanged, and the passes below can read the trait table directly.
  for (UInt32 i = 0; i < count; ++i) {
    if (!IsTraitValid(file, TraitAt(abc, traitIndices[i]))) {
      mpVM->ThrowVerifyError(kError_PoolIndexOutOfRange);
      return false;
    }
  }
  // The number of inherited slots. An own slot at position p has the index base + p throughout
  // this method.
  const UInt32 base = mSlots.GetBase();
  ScriptString name;
  NamespaceObject* ns = nullptr;

  // Slots with an id, at own position id - 1 (inherited slots are never
  // taken over); a later trait of the same id takes the slot over. An id
  // past the list's and the inherited slots' count is refused, so that no
  // id makes more placeholders than that.
  for (UInt32 i = 0; i < count; ++i) {
    const AbcTraitInfo& t = *abc->Traits[traitIndices[i]];
    if (!IsDataTrait(t.GetKind()) || t.Id == 0) continue;
    const UInt32 position = t.Id - 1;
    // With 3 traits and 2 inherited slots, id 5 (position 4) is accepted and id 6 (position 5) is
    // refused. The sum is taken in 64 bits so that it cannot wrap.
    if (UInt64(position) >= UInt64(count) + base) {
      mpVM->ThrowVerifyError(kError_BadSlot);
      return false;
    }
    if (!TraitName(file, t, &name, &ns)) {
      mpVM->ThrowVerifyError(kError_PoolIndexOutOfRange);
      return false;
    }
    SlotEntry d = MakeAbcSlot(this, file, t, ns);
    // Ids may come in any order, so the gap below this one is filled first. If the first trait has
    // id 3, positions 0 and 1 get placeholders, and a later trait with id 1 or 2 takes its own
    // over.
    while (mSlots.GetOwnCount() < position) {
      SlotEntry placeholder;
      placeholder.Next = -1;
      placeholder.Descriptor = SlotEntry::kScriptSlotWord & ~UInt32(SlotEntry::kAlwaysSet);
      placeholder.Plain = 0;
      if (mSlots.Add(mpVM->GetEmptyString(), placeholder) < 0) {
        mpVM->ThrowOutOfMemory();
        return false;
      }
    }
    if (mSlots.GetOwnCount() == position) {
      if (mSlots.Add(name, d) < 0) {
        mpVM->ThrowOutOfMemory();
        return false;
      }
      continue;
    }
    // The position is already held by a placeholder or an earlier trait. The entry is rewritten in
    // place so that its index does not change.
    const UInt32 index = base + position;
    // The order matters: Unchain needs the old name, and Chain below needs the new one. Next is
    // not copied from d, because Chain sets it.
    Unchain(&mSlots, &mSlots.mNames, index);
    SlotEntry* e = mSlots.GetSlot(index);
    e->Name = name;
    mSlots.NoteName(name);
    e->Descriptor = d.Descriptor;
    e->pNamespace = d.pNamespace;
    // Cleared so that no type of the slot's former holder remains.
    e->pType = GcRef<StaticTraits>();
    e->pThird = d.pThird;
    e->Plain = d.Plain;
    if (!Chain(&mSlots, &mSlots.mNames, index)) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
  }

  // Slots without an id, numbered by the member counter until layout.
  for (UInt32 i = 0; i < count; ++i) {
    const AbcTraitInfo& t = *abc->Traits[traitIndices[i]];
    // These come after all slots with an id, since a slot added earlier could sit at a position
    // that an id claims.
    if (!IsDataTrait(t.GetKind()) || t.Id != 0) continue;
    if (!TraitName(file, t, &name, &ns)) {
      mpVM->ThrowVerifyError(kError_PoolIndexOutOfRange);
      return false;
    }
    SlotEntry d = MakeAbcSlot(this, file, t, ns);
    d.SetOffset(mSlots.NextMemberNumber());
    if (mSlots.Add(name, d) < 0) {
      // Add fails for two reasons, told apart by the count: more slots than an offset can number
      // is the file's error, anything else is lack of memory.
      if (mSlots.GetCount() > SlotEntry::kMaxOffset)
        mpVM->ThrowVerifyError(kError_BadSlot);
      else
        mpVM->ThrowOutOfMemory();
      return false;
    }
  }

  // Methods and accessors: an int Value of the method index.
  for (UInt32 i = 0; i < count; ++i) {
    const AbcTraitInfo& t = *abc->Traits[traitIndices[i]];
    if (!IsMethodTrait(t.GetKind())) continue;
    if (!TraitName(file, t, &name, &ns)) {
      mpVM->ThrowVerifyError(kError_PoolIndexOutOfRange);
      return false;
    }
    Value method;
    method.InitInt(SInt32(t.Index));
    // Relies on the method, getter and setter bindings following each other in the same order as
    // the trait kinds; a plain method gives kBinding_Method itself.
    const UInt32 binding = kBinding_Method + (t.GetKind() - AbcTraitInfo::kMethod);
    if (!AddMethod(name, ns, method, binding)) {
      // When AddMethod refuses the member without raising anything, the refusal is reported as an
      // illegal override.
      if (!mpVM->IsExceptionPending()) mpVM->ThrowVerifyError(kError_IllegalOverride);
      return false;
    }
    // The member's slot names its file and trait, which give its type.
    SInt32 index = -1;
    SlotEntry* slot = FindSlotInNamespace(name, ns, &index, nullptr);
    // Only an own slot is marked with this file and trait. An index below base is an inherited
    // slot, whose fields describe the base's member.
    if (slot && index >= SInt32(base)) {
      if (slot->pThird.Get() != file) slot->pThird = GcRef<GcObject>(file);
      slot->Plain = UPInt(&t);
    }
  }
  // Must come last, when all slots exist, because it replaces the member numbers set above with
  // real offsets.
  return LayOutSlots(layoutStart);
}

// Arguments

bool BindMethodArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file, UInt32 methodIndex,
                         const Value& thisValue, UInt32 argc, Value* argv, Value* registers, const Value* callee) {
  const AbcFile* abc = file->GetAbcFile();
  const AbcMethodInfo* info = methodIndex < abc->Methods.GetSize() ? abc->Methods[methodIndex] : nullptr;
  // A negative index means the method has no body, and so no registers to bind into.
  const SInt32 body = info ? info->BodyIndex : -1;
  if (body < 0 || UPInt(body) >= abc->MethodBodies.GetSize() || !abc->MethodBodies[UPInt(body)]) {
    vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
    return false;
  }
  const UInt32 paramCount = UInt32(info->ParamTypes.GetSize());
  const bool rest = (info->Flags & kMethod_NeedRest) != 0;
  // Rest wins when both flags are set, so at most one extra register is needed.
  const bool arguments = !rest && (info->Flags & kMethod_NeedArguments) != 0;
  // One register for this, one for each parameter and one for the array: two parameters and a rest
  // array need 4. BindCheckedArguments writes to these registers without testing the count again.
  const UInt64 needed = UInt64(paramCount) + 1 + ((rest || arguments) ? 1 : 0);
  if (abc->MethodBodies[UPInt(body)]->LocalCount < needed) {
    vm->ThrowVerifyError(kError_BadRegister);
    return false;
  }
  return BindCheckedArguments(vm, frame, file, info, thisValue, argc, argv, registers, callee);
}

bool BindingRunsNoScript(const AbcMethodInfo* method, UInt32 argc, const Value* argv) {
  const UInt32 paramCount = UInt32(method->ParamTypes.GetSize());
  // Surplus arguments are not looked at, because they are stored in the array as they are, without
  // coercion.
  const UInt32 bound = Min(argc, paramCount);
  for (UInt32 i = 0; i < bound; ++i) {
    const ValueKind kind = argv[i].GetKind();
    // Depends on the order of ValueKind: the kinds up to Number are primitives, and String is the
    // one primitive above them that is let through.
    if (kind > ValueKind::Number && kind != ValueKind::String) return false;
  }
  if (bound == paramCount || !(method->Flags & AbcMethodInfo::kHasOptional)) return true;
  // A namespace is the one constant that AbcConstantValue turns into an object. All options are
  // tested, even those the call would not use, so the answer may be false when binding would in
  // fact run nothing.
  for (const AbcOptionalValue& option : method->OptionalValues) {
    if (IsNamespaceConstant(option.ValueKind)) return false;
  }
  return true;
}

SInt32 BindExactArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file,
                          const AbcMethodInfo* method, const Value& thisValue, UInt32 argc, const Value* argv,
                          Value* registers) {
  const UInt32 paramCount = UInt32(method->ParamTypes.GetSize());
  // All reasons for -1 are tested before any register is written, so the caller can still pass the
  // same registers to BindCheckedArguments.
  if (argc != paramCount || (method->Flags & (kMethod_NeedRest | kMethod_NeedArguments)) != 0) return -1;
  const UInt32* types = method->ParamTypes.GetDataPtr();
  for (UInt32 i = 0; i < paramCount; ++i) {
    // An uncached type needs a class lookup, which can raise an exception, so that case is left to
    // BindCheckedArguments.
    if (!file->GetCachedType(types[i])) return -1;
  }
  if (!thisValue.IsUndefined() && !thisValue.IsNull()) {
    // The register is fresh, so the value is constructed in place; BindCheckedArguments assigns
    // instead, because its registers may hold something.
    registers[0].CopyConstruct(thisValue);
  } else {
    // As BindCheckedArguments, with register 0 still Undefined.
    const ValueArray* scope = frame->pOuterScope;
    registers[0].InitObject(scope && scope->GetCount() > 0 ? GetScriptObject((*scope)[0]) : nullptr);
  }
  for (UInt32 i = 0; i < paramCount; ++i) {
    // Register 0 holds this, so parameter i goes to register i + 1. On failure the parameters
    // before it stay bound.
    if (!CoerceToType(file->GetCachedType(types[i]), argv[i], &registers[i + 1])) {
      vm->ThrowTypeError(kError_CoercionFailed);
      return 0;
    }
  }
  return 1;
}

bool BindCheckedArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file,
                          const AbcMethodInfo* info, const Value& thisValue, UInt32 argc, Value* argv,
                          Value* registers, const Value* callee) {
  const AbcFile* abc = file->GetAbcFile();
  const UInt32 paramCount = UInt32(info->ParamTypes.GetSize());
  const bool rest = (info->Flags & kMethod_NeedRest) != 0;
  const bool arguments = !rest && (info->Flags & kMethod_NeedArguments) != 0;

  // this: an undefined or null receiver gives the outer scope's first
  // object (a script's global), else what register 0 holds.
  if (!thisValue.IsUndefined() && !thisValue.IsNull()) {
    registers[0].Assign(thisValue);
  } else {
    const ValueArray* scope = frame ? frame->pOuterScope : nullptr;
    ScriptObject* object =
        scope && scope->GetCount() > 0 ? GetScriptObject((*scope)[0]) : GetScriptObject(registers[0]);
    registers[0].AssignObject(object);
  }

  // OptionalValues count only when the flag is set; otherwise no parameter has a default.
  const UInt32 optionCount = (info->Flags & AbcMethodInfo::kHasOptional) ? UInt32(info->OptionalValues.GetSize()) : 0;
  for (UInt32 i = 0; i < paramCount; ++i) {
    // A type name once found stays cached in the file.
    StaticTraits* type = file->GetCachedType(info->ParamTypes[i]);
    if (!type) {
      const AbcMultinameInfo* typeName = file->GetMultinameInfo(info->ParamTypes[i]);
      if (!typeName) {
        vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
        return false;
      }
      // The slow path, taken until the type is cached. It may raise its own exception, which the
      // test below keeps instead of replacing it with kError_ClassNotFound.
      type = FindClassTraitsForAbcName(vm, file, *typeName);
      if (!type) {
        if (!vm->IsExceptionPending()) vm->ThrowReferenceError(kError_ClassNotFound);
        return false;
      }
    }
    Value* reg = &registers[i + 1];
    if (i < argc) {
      if (!CoerceToType(type, argv[i], reg)) {
        vm->ThrowTypeError(kError_CoercionFailed);
        return false;
      }
      continue;
    }
    // Optional values belong to the last parameters. With 4 parameters and 2 options, parameter 2
    // takes option 0, parameter 3 takes option 1, and parameter 1 has none since 1 + 2 is below 4.
    if (UInt64(i) + optionCount >= paramCount) {
      const AbcOptionalValue& option = info->OptionalValues[i + optionCount - paramCount];
      // Checked before the cast: a larger index would turn negative as SInt32 and pass
      // IsConstantIndexValid as an absent value.
      if (option.ValueIndex > 0x7FFFFFFFu ||
          !IsConstantIndexValid(abc->ConstPool, SInt32(option.ValueIndex), option.ValueKind)) {
        vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
        return false;
      }
      Value v;
      AbcConstantValue(file, SInt32(option.ValueIndex), option.ValueKind, &v);
      const bool ok = type->Coerce(v, reg);
      // Released before ok is tested, so that v is given up on both paths.
      v.Release();
      if (!ok) {
        vm->ThrowTypeError(kError_CoercionFailed);
        return false;
      }
      continue;
    }
    // Reached when the argument is missing and has no default. Only a parameter of this type may
    // then be left undefined; any other raises the argument count error.
    if (type == vm->GetClassTraits()) {
      reg->SetUndefined();
      continue;
    }
    vm->ThrowArgumentError(kError_ArgumentCount);
    return false;
  }

  if (!rest && !arguments) return true;
  ScriptObject* array = vm->MakeArray();
  if (!array) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  // The register holds the array before elements are added, so the failure returns below need no
  // release of their own.
  registers[paramCount + 1].AdoptObject(array);
  if (rest) {
    // With 2 parameters and 5 arguments, arguments 2, 3 and 4 become elements 0, 1 and 2. With no
    // surplus the array stays empty.
    for (UInt32 i = paramCount; i < argc; ++i) {
      if (!AppendElement(vm, array, i - paramCount, argv[i])) return false;
    }
    return true;
  }
  for (UInt32 i = 0; i < argc; ++i) {
    // Parameters are read back from their registers, so the array shows them after coercion, while
    // surplus arguments go in unchanged. Only argc elements are made: a parameter filled from its
    // default does not appear.
    if (!AppendElement(vm, array, i, i < paramCount ? registers[i + 1] : argv[i])) return false;
  }
  CountedValue function;
  if (callee && callee->IsKind(ValueKind::MethodInd)) {
    // A method-table member is called as a closure over its receiver.
    Value closure;
    // Uses register 0 rather than thisValue, because the receiver may have been replaced by the
    // outer scope's object above.
    closure.InitVTableIndClosure(callee->GetIndex(), GetScriptObject(registers[0]), false);
    function = closure;
    // function has its own copy by now, so the local closure gives up its reference.
    closure.Release();
  } else if (callee) {
    function = *callee;
  }
  const ScriptString calleeName = vm->Intern("callee");
  if (!calleeName.IsValid() || !array->AddDynamicPropertyByString(calleeName, function, 0)) {
    vm->ThrowOutOfMemory();
    return false;
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
