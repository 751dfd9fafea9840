// GlobalObject - the VM's global object: the master table of built-in
// class records by class name, the classes made from it, the top-level
// constants and the slots added at run time.
#include "as3/vm/GlobalObject.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "as3/vm/VirtualMachine.h"
#include "kernel/NumberUtil.h"
#include "kernel/String.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// A null text equals only an empty range, so a record with a null Package matches a namespace with
// an empty URI. The lengths are compared first, which keeps memcmp within both texts.
bool TextEquals(const char* text, const char* bytes, UPInt size) {
  if (!text) return size == 0;
  return std::strlen(text) == size && std::memcmp(text, bytes, size) == 0;
}

constexpr UInt32 ConstantWord(UInt32 offset, UInt32 type) { return PackField(offset, 0, type, true); }

// The core classes that are slots from the start, in slot order.
constexpr CoreClass kSlotClasses[] = {kCore_Object, kCore_Class,  kCore_Namespace, kCore_Function,
                                      kCore_Boolean, kCore_Number, kCore_Int,       kCore_UInt,
                                      kCore_String, kCore_Array,  kCore_QName};

}  // namespace

// GlobalObject - construction

GlobalObject::GlobalObject(TypeTraits* globalTraits, const NativeClassRecord* const* masterTable)
    : ScriptInstance(globalTraits),
      mInfinity(NumberUtil::PositiveInfinity()),
      mNegativeInfinity(NumberUtil::NegativeInfinity()),
      mNaN(NumberUtil::NaN()),
      mDescribeTypeFlags{kHideNsuriMethods, kIncludeBases,     kIncludeInterfaces,  kIncludeVariables,
                         kIncludeAccessors, kIncludeMethods,   kIncludeMetadata,    kIncludeConstructor,
                         kIncludeTraits,    kUseItraits,       kHideObject,         kFlash10Flags} {
  // FindSlot asks only objects of global traits to adjust slots.
  AMB_ASSERT(globalTraits->IsGlobal());
  // Done before the early return below: AddSlotValue pushes into this array even when there is no
  // master table.
  mSlotValues.SetHeap(globalTraits->GetVM()->GetHeap());
  if (!masterTable) return;
  // A record that cannot be entered (out of memory) is never found; the
  // object stays usable.
  for (const NativeClassRecord* const* r = masterTable; *r; ++r) {
    const NativeTypeRecord* type = (*r)->pType;
    // Records without a type or class name stay out of the table. FindClassRecord relies on this
    // when it reads pType of an entry unchecked.
    if (!type || !type->ClassName) continue;
    // The hash covers the class name alone. Classes of the same name in different packages share
    // it and are told apart by the comparison in FindClassRecord. Both flags, Creating and
    // Reported, start false.
    const RecordEntry entry = {HashName(type->ClassName, std::strlen(type->ClassName)), *r, false, false};
    mRecords.AddWithHash(entry, entry.Hash);
  }
}

GlobalObject::~GlobalObject() {
  // Last to first.
  mCreated.Clear();
  mSlotValues.Destroy();
  mUndefined.SetUndefined();
  mRecords.Clear();
}

void GlobalObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // The base visits the slot values (binding 1) through GetSlotValues and
  // the constant fields, which hold nothing counted.
  ScriptInstance::ForEachChild(collector, visitor);
  // mCreated holds a count on each class made here. The collector has to see these counts, or they
  // would look like outside holders and a cycle through the global object would never be freed.
  for (UPInt i = 0; i < mCreated.GetSize(); ++i) mCreated[i].ForEachChild(collector, visitor);
}

// The constructor and both lookups hash through here. They must agree on the function and the
// seed, or entries would no longer be found.
UInt32 GlobalObject::HashName(const char* text, UPInt size) { return String::HashText(text, size, 5381); }

// GlobalObject - the object protocol

void GlobalObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  (void)out;
  (void)argc;
  (void)argv;
  // The global object is not callable: the call raises a TypeError and leaves out as it was.
  GetVM()->ThrowTypeError(kError_CallOfNonFunction);
}

void GlobalObject::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)out;
  (void)argc;
  (void)argv;
  (void)hostFlag;
  GetVM()->ThrowTypeError(kError_ConstructOfNonFunction);
}

// Makes library classes appear on first use. When the search found no slot for a public name, the
// class is looked up or made, its class object ensured, and a read-only slot holding it added. A
// slot already found is returned unchanged. Null means that there is no such class or that
// something failed, in which case an exception may be pending.
SlotEntry* GlobalObject::AdjustSlot(SlotEntry* slot, const ScriptString& name, const NamespaceObject* ns,
                                    SInt32* indexOut) {
  if (slot || !ns || ns->GetKind() != NamespaceKind::Public || !name.IsValid() || name.IsEmpty()) return slot;
  VirtualMachine* vm = GetVM();
  NamespaceObject* lookupNs = const_cast<NamespaceObject*>(ns);
  StaticTraits* traits = vm->FindOrCreateClassTraits(name, lookupNs, vm->GetCurrentClassDomain());
  if (!traits || vm->IsExceptionPending()) return nullptr;
  // The class object read below through the instance traits has to exist first. Making it may
  // raise, hence the second check for a pending exception.
  traits->EnsureClassObject();
  if (vm->IsExceptionPending()) return nullptr;
  InstanceTraits* instance = traits->GetInstanceTraits();
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  if (!classObject) return nullptr;
  // The slot goes under the namespace that was asked for, not simply the VM's public one, so a
  // class of a package keeps its URI.
  return AddClassSlotInNamespace(classObject, lookupNs, indexOut);
}

// GlobalObject - class lookup

const NativeClassRecord* GlobalObject::FindClassRecord(const ScriptString& name, const NamespaceObject* ns) const {
  // Library classes are named in package namespaces only: a private or
  // internal namespace with the same URI must not make a second copy.
  if (!ns || ns->GetKind() != NamespaceKind::Public) return nullptr;
  const char* text = name.ToCStr();
  const UPInt size = name.GetSize();
  const ScriptString& uri = ns->GetUri();
  // Name and package must both match: a MemoryError record of package "flash.errors" is not found
  // through a public namespace with an empty URI.
  const RecordEntry* found = const_cast<GlobalObject*>(this)->mRecords.GetWithHash(
      HashName(text, size), [&](const RecordEntry& e) {
        const NativeTypeRecord* type = e.pRecord->pType;
        return TextEquals(type->ClassName, text, size) && TextEquals(type->Package, uri.ToCStr(), uri.GetSize());
      });
  return found ? found->pRecord : nullptr;
}

// Makes the class anew by running its record's factory. It does not look for a copy made earlier,
// so callers ask the domain first, as ThrowWithRecord does. The pointer returned carries no count
// for the caller; mCreated keeps the class alive. Null without a new exception means that no
// record matches or that the record has no factory.
StaticTraits* GlobalObject::CreateClassByName(const ScriptString& name, const NamespaceObject* ns) {
  const NativeClassRecord* record = FindClassRecord(name, ns);
  if (!record) return nullptr;
  // The table does not change after construction, so the entry stays put
  // while the factory runs (and asks for other classes).
  RecordEntry* entry = mRecords.GetWithHash(HashName(name.ToCStr(), name.GetSize()),
                                            [record](const RecordEntry& e) { return e.pRecord == record; });
  // A class marked not implemented that a library makes (its members
  // report themselves) is made like any other.
  if (!record->Factory) {
    AMB_ASSERT(record->pType->Flags & NativeTypeRecord::kFlag_NotImplemented);
    ReportUnavailable(entry);
    return nullptr;
  }
  VirtualMachine* vm = GetVM();
  // The factory of this class is still running further up the stack and has asked for the class
  // again. Raising here ends what would otherwise be endless recursion.
  if (entry->Creating) {
    vm->ThrowVerifyError(kError_ClassNotFound);
    return nullptr;
  }
  // Remembered so that an exception already pending before the call is not blamed on the factory.
  const bool wasPending = vm->IsExceptionPending();
  entry->Creating = true;
  StaticTraits* traits = record->Factory(vm);
  entry->Creating = false;
  if (!traits) return nullptr;
  // A class whose making raised is half built: it is not handed on.
  if (!wasPending && vm->IsExceptionPending()) {
    // The factory hands over one count. The class is not in mCreated yet, so that count is dropped
    // here.
    traits->Release();
    return nullptr;
  }
  GcRef<StaticTraits> kept = GcRef<StaticTraits>::Adopt(traits);
  // On failure kept still holds the count and releases it.
  if (!mCreated.PushBack(std::move(kept))) return nullptr;
  return traits;
}

// Writes at most one notice per record. A call while mQuiet is set does not mark the entry, so a
// later call can still report it; a call without a host log does mark it.
void GlobalObject::ReportUnavailable(RecordEntry* entry) {
  if (entry->Reported || mQuiet) return;
  entry->Reported = true;
  VirtualMachine* vm = GetVM();
  HostLog* log = vm->GetHostLog();
  if (!log) return;
  const NativeTypeRecord* type = entry->pRecord->pType;
  StringBuffer text(vm->GetHeap());
  text.Append("The class ");
  // Package "flash.errors" and class "MemoryError" are written as "flash.errors.MemoryError". A
  // null or empty package adds no dot.
  if (type->Package && *type->Package) {
    text.Append(type->Package);
    text.Append(".");
  }
  text.Append(type->ClassName);
  text.Append(" is not available\n");
  log->Output(HostLog::kType_Notice, text.ToCStr());
}

// GlobalObject - slots added at run time

SlotEntry* GlobalObject::AddClassSlot(ClassObject* classObject, SInt32* indexOut) {
  return AddClassSlotInNamespace(classObject, GetVM()->GetPublicNamespace(), indexOut);
}

// The slot takes its name and type from the class's static traits and is read-only, so script
// cannot assign over the class.
SlotEntry* GlobalObject::AddClassSlotInNamespace(ClassObject* classObject, NamespaceObject* ns, SInt32* indexOut) {
  if (!classObject || !ns) return nullptr;
  StaticTraits* type = classObject->GetStaticTraits();
  CountedValue v;
  v.AssignClass(classObject);
  return AddSlotValue(type->GetName(), ns, type, v, indexOut, true);
}

// A slot has two halves: the value in mSlotValues and the entry in the traits that refers to it by
// index. The value is pushed first, so its index is the count before the push: with 11 values
// present the new one gets index 11. Null is returned on failure, and indexOut is then left
// untouched.
SlotEntry* GlobalObject::AddSlotValue(const ScriptString& name, NamespaceObject* ns, StaticTraits* type,
                                      const Value& v, SInt32* indexOut, bool readOnly) {
  VirtualMachine* vm = GetVM();
  if (!ns || !name.IsValid()) return nullptr;
  const UPInt valueIndex = mSlotValues.GetCount();
  if (!mSlotValues.PushBack(v)) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  TypeTraits* traits = GetTraits();
  ns->AddRef();
  const SInt32 index = traits->AddSlot(name, ns, type, kBinding_ValueArray, UInt32(valueIndex), readOnly);
  if (index < 0) {
    // Takes back the value just pushed, so that no value stays behind without a slot.
    mSlotValues.Resize(valueIndex);
    return nullptr;
  }
  // A class missing from the domain is found again through this slot.
  if (type) vm->GetCurrentClassDomain()->AddClass(name, ns, type);
  if (indexOut) *indexOut = index;
  return traits->GetSlot(UInt32(index));
}

// GlobalObject - library set-up

bool GlobalObject::AddCoreClassSlots() {
  VirtualMachine* vm = GetVM();
  // The order of kSlotClasses decides the order of the slots. A failure stops the loop, and slots
  // added before it remain.
  for (CoreClass c : kSlotClasses) {
    ClassObject* classObject = vm->GetCoreClass(c);
    if (!classObject) {
      // An exception raised while the class was being made says more than a general one, so it is
      // kept. Out of memory is raised only when nothing is pending.
      if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
      return false;
    }
    if (!AddClassSlot(classObject, nullptr)) return false;
  }
  // XML and XMLList get slots only with E4X enabled, and after the core classes, so the slots of
  // those do not shift with the setting.
  if (!vm->IsE4XEnabled()) return true;
  static const char* const kXmlClasses[] = {"XML", "XMLList"};
  for (const char* text : kXmlClasses) {
    ClassObject* classObject = vm->GetClassByName(text, std::strlen(text), vm->GetSystemDomain());
    if (!classObject) {
      if (!vm->IsExceptionPending()) vm->ThrowVerifyError(kError_ClassNotFound);
      return false;
    }
    if (!AddClassSlot(classObject, nullptr)) return false;
  }
  return true;
}

// Enters the package's instance methods as native methods of the global traits, which makes them
// callable as top-level functions. It stops at the first that fails; those already added stay.
bool GlobalObject::AddPackageFunctions(const NativeClassRecord* package) {
  if (!package) return false;
  TypeTraits* traits = GetTraits();
  // The method table is tested in the loop condition, so a package without one adds nothing and
  // still succeeds.
  for (UInt32 i = 0; package->pInstanceMethods && i < package->InstanceMethodCount; ++i)
    if (!traits->AddNativeMethod(package, &package->pInstanceMethods[i])) return false;
  return true;
}

const NativeFieldRecord* GlobalObject::GetConstantFields() {
  // GCC warns about offsetof on a class that is not standard layout, as this one with its virtual
  // methods. The warning is switched off for these lines only.
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
  constexpr UInt32 kInfinity = UInt32(offsetof(GlobalObject, mInfinity));
  constexpr UInt32 kNegativeInfinity = UInt32(offsetof(GlobalObject, mNegativeInfinity));
  constexpr UInt32 kNaN = UInt32(offsetof(GlobalObject, mNaN));
  constexpr UInt32 kUndefined = UInt32(offsetof(GlobalObject, mUndefined));
  // The flags are one array, and flag i lies at kFlags + i * 4 bytes. INCLUDE_TRAITS, with i = 8,
  // is read 32 bytes in, where the constructor put kIncludeTraits. The rows below and the
  // constructor's initialiser list must keep the same order.
  constexpr UInt32 kFlags = UInt32(offsetof(GlobalObject, mDescribeTypeFlags));
  _Pragma("GCC diagnostic pop")
  constexpr UInt32 kFlag = UInt32(sizeof(UInt32));
  // Static, so pointers to the rows stay valid after the return. The number of rows must equal
  // kConstantFieldCount: one too many does not compile, while one too few leaves a zeroed row that
  // AddConstantFields would still pass on.
  static const NativeFieldRecord kFields[kConstantFieldCount] = {
      {"Infinity", nullptr, ConstantWord(kInfinity, kField_Number)},
      {"-Infinity", nullptr, ConstantWord(kNegativeInfinity, kField_Number)},
      {"NaN", nullptr, ConstantWord(kNaN, kField_Number)},
      {"undefined", nullptr, ConstantWord(kUndefined, kField_Value)},
      {"HIDE_NSURI_METHODS", nullptr, ConstantWord(kFlags + 0 * kFlag, kField_UInt)},
      {"INCLUDE_BASES", nullptr, ConstantWord(kFlags + 1 * kFlag, kField_UInt)},
      {"INCLUDE_INTERFACES", nullptr, ConstantWord(kFlags + 2 * kFlag, kField_UInt)},
      {"INCLUDE_VARIABLES", nullptr, ConstantWord(kFlags + 3 * kFlag, kField_UInt)},
      {"INCLUDE_ACCESSORS", nullptr, ConstantWord(kFlags + 4 * kFlag, kField_UInt)},
      {"INCLUDE_METHODS", nullptr, ConstantWord(kFlags + 5 * kFlag, kField_UInt)},
      {"INCLUDE_METADATA", nullptr, ConstantWord(kFlags + 6 * kFlag, kField_UInt)},
      {"INCLUDE_CONSTRUCTOR", nullptr, ConstantWord(kFlags + 7 * kFlag, kField_UInt)},
      {"INCLUDE_TRAITS", nullptr, ConstantWord(kFlags + 8 * kFlag, kField_UInt)},
      {"USE_ITRAITS", nullptr, ConstantWord(kFlags + 9 * kFlag, kField_UInt)},
      {"HIDE_OBJECT", nullptr, ConstantWord(kFlags + 10 * kFlag, kField_UInt)},
      {"FLASH10_FLAGS", nullptr, ConstantWord(kFlags + 11 * kFlag, kField_UInt)},
  };
  return kFields;
}

// Adds the fields in table order and stops at the first failure, leaving the earlier ones in the
// traits.
bool GlobalObject::AddConstantFields() {
  TypeTraits* traits = GetTraits();
  const NativeFieldRecord* fields = GetConstantFields();
  for (UInt32 i = 0; i < kConstantFieldCount; ++i)
    if (!traits->AddNativeField(&fields[i])) return false;
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
