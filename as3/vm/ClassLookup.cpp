// ClassLookup - finding classes by multiname and by qualified-name text
// in the class domains, with built-in classes made on first lookup and
// cached in the system domain.
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// "Vector.<" applications nest at most this deep in a class-name text;
// deeper texts name no class.
constexpr UInt32 kMaxVectorNesting = 64;
constexpr char kVectorPrefix[] = "Vector.<";
constexpr UPInt kVectorPrefixSize = 8;

// Releases a counted namespace at the end of a scope.
struct NamespaceHold {
  NamespaceObject* pNamespace;
  ~NamespaceHold() {
    if (pNamespace) pNamespace->Release();
  }
};

}  // namespace

// VirtualMachine - domains

ClassDomain* VirtualMachine::GetCurrentClassDomain() const {
  const InterpreterFrame* top = GetTopFrame();
  if (top && top->pDomain) return top->pDomain;
  return mpCurrentDomain;
}

// VirtualMachine - lookup by multiname

TypeTraits* VirtualMachine::FindClassTraitsInDomain(const Multiname& name, ClassDomain* domain) {
  // The any type has no traits of its own: Class's stand for it.
  if (name.IsAnyName()) return GetClassTraits();
  return domain ? domain->FindClass(name) : nullptr;
}

// The built-in class of that name and namespace, made by the global
// object and cached in the system domain; null when there is none.
static StaticTraits* CreateBuiltinClass(VirtualMachine* vm, const ScriptString& name, NamespaceObject* ns) {
  GlobalObject* global = vm->GetGlobalObject();
  if (!global || !ns) return nullptr;
  StaticTraits* traits = global->CreateClassByName(name, ns);
  if (!traits) return nullptr;
  // Out of memory here only costs a second making on the next lookup.
  vm->GetSystemDomain()->AddClass(name, ns, traits);
  return traits;
}

TypeTraits* VirtualMachine::FindClassTraits(const Multiname& name, ClassDomain* domain) {
  if (TypeTraits* found = FindClassTraitsInDomain(name, domain)) return found;
  ScriptString text;
  if (!name.GetNameString(this, &text)) return nullptr;
  return CreateBuiltinClass(this, text, name.GetSingleNamespace());
}

TypeTraits* VirtualMachine::FindClassTraitsForMultiname(const Multiname& name, ClassDomain* domain) {
  const NamespaceSet* set = name.GetNamespaceSet();
  if (!name.HasNamespaceSet()) return FindClassTraits(name, domain);
  if (!set || !name.GetName().IsKind(ValueKind::String)) return nullptr;
  const ScriptString text(name.GetName().GetStringNode());
  // The namespace order first, the domain order within each namespace.
  for (UInt32 i = 0; i < set->GetCount(); ++i) {
    NamespaceObject* ns = set->GetAt(i);
    if (!ns) continue;
    if (domain) {
      if (const ClassDomain::Entry* e = domain->FindClassEntry(text, ns)) return e->pTraits;
    }
    if (StaticTraits* made = CreateBuiltinClass(this, text, ns)) return made;
    if (IsExceptionPending()) return nullptr;
  }
  return nullptr;
}

// VirtualMachine - lookup by text

// The class object of a plain qualified name: initialised, not counted.
static ClassObject* GetPlainClassByName(VirtualMachine* vm, const char* text, UPInt size, ClassDomain* domain) {
  if (size == 0) return nullptr;
  Multiname name;
  Multiname::FromQualifiedName(&name, vm, text, size);
  StaticTraits* traits = AsStaticTraits(vm->FindClassTraits(name, domain));
  if (!traits) return nullptr;
  traits->EnsureClassObject();
  if (vm->IsExceptionPending()) return nullptr;
  InstanceTraits* instance = traits->GetInstanceTraits();
  return instance ? instance->GetClassObject() : nullptr;
}

// Vector applied to one element class; null when Vector or the
// application fails.
static ClassObject* ApplyVectorType(VirtualMachine* vm, ClassObject* element) {
  InstanceTraits* vectorTraits = vm->GetCoreInstanceTraits(kCore_Vector);
  ClassObject* vector = vectorTraits ? vectorTraits->GetClassObject() : nullptr;
  if (!vector) return nullptr;
  Value arg;
  arg.InitClass(element);
  ClassObject* applied = vector->ApplyType(1, &arg);
  arg.Release();
  return vm->IsExceptionPending() ? nullptr : applied;
}

ClassObject* VirtualMachine::GetClassByName(const char* text, UPInt size, ClassDomain* domain) {
  if (!text || size == 0) return nullptr;
  // Peel the "Vector.<" applications from the outside in (each element
  // text ends before the last ">" of its enclosing text), then resolve
  // the innermost name and apply Vector once per level.
  UInt32 depth = 0;
  while (size > kVectorPrefixSize && std::memcmp(text, kVectorPrefix, kVectorPrefixSize) == 0) {
    UPInt close = size;
    while (close > 0 && text[close - 1] != '>') --close;
    // close - 1 is the last ">"; none, or at the first byte, names nothing.
    if (close <= 1) return nullptr;
    if (++depth > kMaxVectorNesting) return nullptr;
    const UPInt end = close - 1;
    const UPInt elementSize = end > kVectorPrefixSize ? end - kVectorPrefixSize : 0;
    text += kVectorPrefixSize;
    size = elementSize;
  }
  ClassObject* result = GetPlainClassByName(this, text, size, domain);
  for (UInt32 i = 0; i < depth && result; ++i) result = ApplyVectorType(this, result);
  return result;
}

bool VirtualMachine::GetClassValueByName(const char* text, UPInt size, ClassDomain* domain, Value* out) {
  if (ClassObject* found = GetClassByName(text, size, domain)) {
    out->AssignClass(found);
    return true;
  }
  if (!IsExceptionPending()) ThrowReferenceError(kError_UndefinedVariable);
  return false;
}

bool VirtualMachine::IsOfClassName(const Value& v, const char* text, ClassDomain* domain) {
  if (!text) text = "";
  Multiname name;
  Multiname::FromQualifiedName(&name, this, text, std::strlen(text));
  StaticTraits* traits = AsStaticTraits(FindClassTraits(name, domain));
  return traits && IsOfType(v, traits);
}

bool VirtualMachine::IsClassNameDerivedFrom(const char* text, const char* base, ClassDomain* domain) {
  if (!text || !base) return false;
  Multiname name, baseName;
  Multiname::FromQualifiedName(&name, this, text, std::strlen(text));
  Multiname::FromQualifiedName(&baseName, this, base, std::strlen(base));
  StaticTraits* traits = AsStaticTraits(FindClassTraits(name, domain));
  StaticTraits* baseTraits = AsStaticTraits(FindClassTraits(baseName, domain));
  const InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
  return instance && baseTraits && instance->InheritsOrImplements(baseTraits->GetInstanceTraits());
}

// VirtualMachine - classes that scripts define

TypeTraits* VirtualMachine::FindClassThroughGlobals(const VmArray<ScriptObject*>& globals, const Multiname& name,
                                                    ClassDomain* domain) {
  TypeTraits* known = FindClassTraitsInDomain(name, domain);
  LoadedAbcFile* file = known ? known->GetAbcFile() : nullptr;
  for (UPInt i = globals.GetSize(); i-- > 0;) {
    ScriptObject* global = globals[i];
    if (!global) continue;
    TypeTraits* traits = global->GetTraits();
    if (known && traits->GetAbcFile() != file) continue;
    if (TypeTraits* found = FindClassInGlobalTraits(traits, name, domain)) return found;
    if (IsExceptionPending()) return nullptr;
  }
  return nullptr;
}

TypeTraits* VirtualMachine::FindClassInGlobalTraits(TypeTraits* globalTraits, const Multiname& name,
                                                    ClassDomain* domain) {
  ScriptString text;
  if (!globalTraits || !name.GetNameString(this, &text)) return nullptr;
  if (!name.HasNamespaceSet()) {
    NamespaceObject* ns = name.GetSingleNamespace();
    if (!ns) return nullptr;
    SlotEntry* slot = globalTraits->FindSlotInNamespace(text, ns, nullptr, nullptr);
    return slot ? slot->GetType(this) : nullptr;
  }
  const NamespaceSet* set = name.GetNamespaceSet();
  if (!set) return nullptr;
  for (UInt32 i = 0; i < set->GetCount(); ++i) {
    NamespaceObject* ns = set->GetAt(i);
    if (!ns) continue;
    if (SlotEntry* slot = globalTraits->FindSlotInNamespace(text, ns, nullptr, nullptr)) {
      if (StaticTraits* type = slot->GetType(this)) return type;
    }
    if (IsExceptionPending()) return nullptr;
    if (domain) {
      if (const ClassDomain::Entry* e = domain->FindClassEntry(text, ns)) return e->pTraits;
    }
    if (StaticTraits* made = CreateBuiltinClass(this, text, ns)) return made;
    if (IsExceptionPending()) return nullptr;
  }
  return nullptr;
}

// VirtualMachine - built-in classes of the registration records

StaticTraits* VirtualMachine::FindOrCreateClassTraits(const ScriptString& name, NamespaceObject* ns,
                                                      ClassDomain* domain) {
  if (!ns) return nullptr;
  if (!domain) domain = mpSystemDomain;
  if (const ClassDomain::Entry* e = domain->FindClassEntry(name, ns)) return AsStaticTraits(e->pTraits);
  return CreateBuiltinClass(this, name, ns);
}

StaticTraits* VirtualMachine::FindClassTraitsForTypeRecord(const NativeTypeRecord* type, ClassDomain* domain) {
  if (!type) return nullptr;
  NamespaceHold ns = {GetNamespace(NamespaceKind::Public, InternConst(type->Package))};
  const ScriptString name = InternConst(type->ClassName);
  if (!name.IsValid()) return nullptr;
  return FindOrCreateClassTraits(name, ns.pNamespace, domain);
}

StaticTraits* VirtualMachine::FindParentClassTraits(const NativeClassRecord* record, ClassDomain* domain) {
  if (!record || !record->pType || !record->pType->pParent) return nullptr;
  return FindClassTraitsForTypeRecord(record->pType->pParent, domain);
}

InstanceTraits* VirtualMachine::FindResultInstanceTraits(const NativeMethodRecord* record, ClassDomain* domain) {
  InstanceTraits* objectTraits = GetCoreInstanceTraits(kCore_Object);
  if (!record || !record->pResultType) return objectTraits;
  StaticTraits* traits = FindClassTraitsForTypeRecord(record->pResultType, domain);
  InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
  return instance ? instance : objectTraits;
}

void VirtualMachine::CoerceToNativeType(const NativeTypeRecord* type, Value* out, const Value& v) {
  if (StaticTraits* traits = FindClassTraitsForTypeRecord(type, GetCurrentClassDomain())) {
    CountedValue coerced;
    if (traits->Coerce(v, &coerced)) {
      out->Assign(coerced);
      return;
    }
  }
  out->Assign(v);
}

Vyx::MovieDef* VirtualMachine::GetAbcMovieDefOf(const TypeTraits* traits) {
  LoadedAbcFile* file = traits ? traits->GetAbcFile() : nullptr;
  AbcFile* abc = file ? file->GetAbcFile() : nullptr;
  return abc ? abc->GetMovieDef() : nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
