/*
 * Turns the script and class records of a loaded ABC file into traits and objects the virtual
 * machine can run. A script's traits become slots of a global object, which pushes the script
 * initializer on first use. Initialising class-side traits resolves the base class, then makes the
 * instance traits, then lays out the static slots, and the class object is created from the
 * result. Initializers and constructors are only pushed as call frames here, except where a script
 * is run at once. The scope captured while a class object is made is kept in the value arrays of
 * its traits and handed to the frames pushed later. Failures are left pending in the virtual
 * machine, so the steps test for an exception before going on.
 */
#include "as3/vm/abc/ScriptClasses.h"

#include <cstring>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/NativeRecords.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {
namespace AS3 {
namespace {

constexpr UInt8 kAbcTraitClass = 4;

// Null for a null file or an index past the class table. The traits constructors store that null
// without complaint, and Build or InitializeSteps raises the VerifyError later.
const AbcClassInfo* ClassInfoAt(LoadedAbcFile* file, UInt32 index) {
  AbcFile* abc = file ? file->GetAbcFile() : nullptr;
  return abc && index < abc->Classes.GetSize() ? abc->Classes[index] : nullptr;
}

// The file's domain wins over the traits' own. The fallback names TypeTraits::GetDomain explicitly
// to bypass virtual dispatch: the GetDomain overrides call this function, so a virtual call would
// recurse without end.
ClassDomain* DomainOf(const TypeTraits* traits, LoadedAbcFile* file) {
  return file && file->GetClassDomain() ? file->GetClassDomain() : traits->TypeTraits::GetDomain();
}

// The body of a method of the file; kAbcNoIndex when the method has none
// (PushCallFrame then raises VerifyError kError_NotImplemented).
UInt32 BodyOfMethod(LoadedAbcFile* file, SInt32 methodIndex) {
  AbcFile* abc = file ? file->GetAbcFile() : nullptr;
  if (!abc || methodIndex < 0 || UPInt(methodIndex) >= abc->Methods.GetSize()) return kAbcNoIndex;
  const SInt32 body = abc->Methods[methodIndex]->BodyIndex;
  return body >= 0 ? UInt32(body) : kAbcNoIndex;
}

// The running frame's scope-stack entries (the whole scope stack without
// a frame) appended to scope; false when out of memory.
bool CaptureRunningScope(VirtualMachine* vm, ValueArray* scope) {
  ValueArray& stack = vm->GetScopeStack();
  const InterpreterFrame* frame = vm->GetTopFrame();
  const UPInt base = frame ? frame->ScopeBase : 0;
  // An empty range counts as success. The early return also keeps the unsigned subtraction below
  // from wrapping. With 7 entries on the stack and a ScopeBase of 4, entries 4, 5 and 6 are
  // appended.
  if (base >= stack.GetCount()) return true;
  return scope->Append(stack.GetItems() + base, stack.GetCount() - base);
}

// Decides how the Namespace field may be read: when true it is the index of a single namespace.
// Otherwise, unless the name is a runtime name, the lookup below reads it as the index of a
// namespace set.
bool IsQualifiedName(const AbcMultinameInfo& mn) {
  return (mn.Kind & (Multiname::kNamespaceMask | Multiname::kRuntimeName)) == 0;
}

}  // namespace

StaticTraits* FindClassTraitsForAbcNameOrSet(VirtualMachine* vm, LoadedAbcFile* file, UInt32 multinameIndex) {
  const AbcMultinameInfo* mn = file->GetMultinameInfo(multinameIndex);
  if (!mn) return nullptr;
  if (IsQualifiedName(*mn)) return FindClassTraitsForAbcName(vm, file, *mn);
  // The name itself is supplied only during execution, so there is nothing to look up by here.
  if ((mn->Kind & Multiname::kRuntimeName) != 0) return nullptr;
  NamespaceSet* set = file->GetNamespaceSet(mn->Namespace);
  const ScriptString name = file->GetInternedString(mn->Name);
  if (!set || !name.IsValid()) return nullptr;
  // The first namespace that yields a class ends the search: if the second and third of a set both
  // have one, the second is returned. The lookup may create traits, which is why callers test for
  // a pending exception as well as for null.
  for (UInt32 i = 0; i < set->GetCount(); ++i) {
    if (StaticTraits* found = vm->FindOrCreateClassTraits(name, set->GetAt(i), file->GetClassDomain())) return found;
  }
  return nullptr;
}

// ScriptTraits

ScriptTraits::ScriptTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 scriptIndex)
    : GeneratedObjectTraits(vm, vm->Intern("global"), vm->GetPublicNamespace(), nullptr, true, true),
      mpFile(file),
      mpInfo(file ? file->GetScriptInfo(scriptIndex) : nullptr) {
  // The name namespace is taken over by the base.
  vm->GetPublicNamespace()->AddRef();
  SetFlags(GetFlags() | kFlag_FromAbc);
  // The global object's traits share the class object of Object. The extra count is taken for
  // these traits before the pointer is handed over; if Object or its class object is not there
  // yet, the step is skipped without an error.
  if (InstanceTraits* object = vm->GetCoreInstanceTraits(kCore_Object)) {
    if (ClassObject* classObject = object->GetClassObject()) {
      classObject->AddRef();
      AdoptClassObject(classObject);
    }
  }
  if (!mpInfo) {
    vm->ThrowVerifyError(kError_NotImplemented);
    return;
  }
  // Slots start behind the C++ fields of ScriptGlobalObject; a smaller start offset would let slot
  // values overwrite fields such as mInitialised.
  mBuilt = AddAbcTraits(mpInfo->Traits.GetDataPtr(), UInt32(mpInfo->Traits.GetSize()), file,
                        RoundInstanceSize(sizeof(ScriptGlobalObject)));
}

ScriptTraits::~ScriptTraits() {}

// Reports the references these traits hold to the cycle collector. mpInfo is a plain pointer
// obtained from the file and is not reported; it relies on mpFile keeping the file alive.
void ScriptTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  GeneratedObjectTraits::ForEachChild(collector, visitor);
  mpFile.ForEachChild(collector, visitor);
}

// The lower bound matters because MakeGlobalObject constructs a ScriptGlobalObject in the instance
// memory, even for a script without any slots.
UInt32 ScriptTraits::GetInstanceSize() const {
  return AtLeast(GeneratedObjectTraits::GetInstanceSize(), sizeof(ScriptGlobalObject));
}

ClassDomain* ScriptTraits::GetDomain() const { return DomainOf(this, mpFile.Get()); }

bool ScriptTraits::InitSlotDefaults(ScriptObject* object) {
  if (!mpInfo) return true;
  return object->InitAbcSlotDefaults(this, mpFile.Get(), mpInfo->Traits.GetDataPtr(),
                                     UInt32(mpInfo->Traits.GetSize()));
}

ScriptGlobalObject* ScriptTraits::MakeGlobalObject() {
  void* memory = AllocInstanceMemory();
  return memory ? new (memory) ScriptGlobalObject(this) : nullptr;
}

// ScriptGlobalObject

ScriptGlobalObject::~ScriptGlobalObject() {}

void ScriptGlobalObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  (void)out;
  (void)argc;
  (void)argv;
  GetVM()->ThrowTypeError(kError_CallOfNonFunction);
}

void ScriptGlobalObject::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)out;
  (void)argc;
  (void)argv;
  (void)hostFlag;
  GetVM()->ThrowTypeError(kError_ConstructOfNonFunction);
}

bool ScriptGlobalObject::InitScript() {
  if (mInitialised) return true;
  ScriptTraits* traits = GetScriptTraits();
  VirtualMachine* vm = GetVM();
  // Defaults are stored before the frame is pushed, so the initializer's first instruction already
  // sees every slot with its default value.
  if (!traits->InitSlotDefaults(this)) return false;
  LoadedAbcFile* file = traits->GetAbcFile();
  const AbcScriptInfo* info = traits->GetScriptInfo();
  AbcFile* abc = file ? file->GetAbcFile() : nullptr;
  const UInt32 body = info && abc ? BodyOfMethod(file, info->Init) : kAbcNoIndex;
  CountedValue self;
  self.AssignObject(this);
  CountedValue callee;
  vm->PushCallFrame(callee, file, body, self, 0, nullptr, true, &traits->GetValueArray(), traits);
  if (vm->IsExceptionPending()) return false;
  // Set once the frame is pushed, before its code has run. Slot lookups made by the initializer
  // itself therefore do not start the script again through AdjustSlot. If the push fails the flag
  // stays false and a later call tries again.
  mInitialised = true;
  return true;
}

bool ScriptGlobalObject::EnsureScriptRun() {
  // True here means the initializer was pushed at some time, not that it has finished: a nested
  // call made while the script runs also returns at this point.
  if (mInitialised) return true;
  VirtualMachine* vm = GetVM();
  // The count is taken before the push so that only the new frames are run. With 5 frames active
  // the initializer becomes the sixth, and RunFramesAbove(5) leaves the caller's frames alone.
  const UInt32 frames = vm->GetFrameCount();
  if (!InitScript()) return false;
  vm->RunFramesAbove(frames);
  return !vm->IsExceptionPending();
}

SlotEntry* ScriptGlobalObject::AdjustSlot(SlotEntry* slot, const ScriptString& name, const NamespaceObject* ns,
                                          SInt32* indexOut) {
  (void)name;
  (void)ns;
  (void)indexOut;
  // Only a successful lookup triggers the script; a miss leaves it untouched. A failure of the run
  // is not returned but stays pending in the virtual machine, and the slot is handed back either
  // way.
  if (slot && !mInitialised) EnsureScriptRun();
  return slot;
}

// Walks the script's class traits and finds each class again by name in the file's domain. Entries
// with bad indices, names that are not qualified or no matching class are skipped silently, so
// this raises no error of its own for them.
void ScriptGlobalObject::LinkScriptClasses() {
  ScriptTraits* traits = GetScriptTraits();
  LoadedAbcFile* file = traits->GetAbcFile();
  const AbcScriptInfo* info = traits->GetScriptInfo();
  if (!file || !info || !file->GetClassDomain()) return;
  AbcFile* abc = file->GetAbcFile();
  for (UPInt i = 0; i < info->Traits.GetSize(); ++i) {
    const UInt32 traitIndex = info->Traits[i];
    if (traitIndex >= abc->Traits.GetSize()) continue;
    const AbcTraitInfo* trait = abc->Traits[traitIndex];
    if (trait->GetKind() != kAbcTraitClass) continue;
    const AbcClassInfo* classInfo = ClassInfoAt(file, trait->Index);
    const AbcMultinameInfo* mn = classInfo ? file->GetMultinameInfo(classInfo->Name) : nullptr;
    if (!mn || !IsQualifiedName(*mn)) continue;
    const ScriptString name = file->GetInternedString(mn->Name);
    NamespaceObject* ns = file->GetNamespace(mn->Namespace);
    if (!name.IsValid() || !ns || IsExtensionPackageNamespace(ns)) continue;
    const ClassDomain::Entry* entry = file->GetClassDomain()->FindClassEntry(name, ns);
    AbcClassTraits* classTraits = entry ? AbcClassTraits::From(entry->pTraits) : nullptr;
    // The domain may hold a class of the same name that came from another file. Binding that one
    // would make EnsureClassObject run the wrong script.
    if (!classTraits || classTraits->GetAbcFile() != file) continue;
    // Instance traits exist only after the class traits have got as far as making them, so a class
    // not yet initialised at this moment is passed over and stays unbound.
    if (AbcInstanceTraits* instance = classTraits->GetAbcInstanceTraits()) instance->BindScriptGlobal(this);
  }
}

// AbcInstanceTraits

AbcInstanceTraits::AbcInstanceTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 classIndex,
                                     const ScriptString& name, NamespaceObject* nameNamespace, InstanceTraits* parent)
    : GeneratedObjectTraits(vm, name, nameNamespace, parent, false, false),
      mpFile(file),
      mpInfo(ClassInfoAt(file, classIndex)) {
  // Sealed clears the dynamic flag and its absence sets it, whatever the base constructor chose. A
  // missing class record reads as flags 0 and so gives dynamic traits, but Build then refuses
  // them.
  UInt32 flags = GetFlags() | kFlag_FromAbc;
  const UInt8 abcFlags = mpInfo ? mpInfo->InstanceFlags : 0;
  flags = (abcFlags & AbcClassInfo::kSealed) ? (flags & ~kFlag_Dynamic) : (flags | kFlag_Dynamic);
  if (abcFlags & AbcClassInfo::kFinal) flags |= kFlag_Final;
  if (abcFlags & AbcClassInfo::kInterface) flags |= kFlag_Interface;
  SetFlags(flags);
}

AbcInstanceTraits::~AbcInstanceTraits() {}

void AbcInstanceTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  GeneratedObjectTraits::ForEachChild(collector, visitor);
  mpScriptGlobal.ForEachChild(collector, visitor);
  mpFile.ForEachChild(collector, visitor);
  for (GcRef<InstanceTraits>& iface : mInterfaces) iface.ForEachChild(collector, visitor);
}

ClassDomain* AbcInstanceTraits::GetDomain() const { return DomainOf(this, mpFile.Get()); }

bool AbcInstanceTraits::InitSlotDefaults(ScriptObject* object) {
  if (TypeTraits* parent = GetParent()) {
    if (!parent->InitSlotDefaults(object)) return false;
  }
  if (!mpInfo) return true;
  return object->InitAbcSlotDefaults(this, mpFile.Get(), mpInfo->InstanceTraits.GetDataPtr(),
                                     UInt32(mpInfo->InstanceTraits.GetSize()));
}

// Looks through the interfaces this class lists itself, and through what those extend: if the
// class lists B and B extends A, asking for A succeeds by way of B. Interfaces of the parent class
// are not searched here.
bool AbcInstanceTraits::ImplementsInterface(const InstanceTraits* iface) const {
  for (const GcRef<InstanceTraits>& own : mInterfaces) {
    const InstanceTraits* t = own.Get();
    if (t == iface || t->InheritsOrImplements(iface)) return true;
  }
  return false;
}

void AbcInstanceTraits::MakeInstance(Value* out) {
  // Climbs past ancestors that come from ABC. For C extending B extending a native N, with B and C
  // from ABC, N makes the object but receives C's traits, so the native part is constructed
  // properly and the layout still fits C.
  TypeTraits* native = GetParent();
  while (native && (native->GetFlags() & kFlag_FromAbc) != 0) native = native->GetParent();
  if (InstanceTraits* maker = AsInstanceTraits(native)) {
    maker->MakeInstanceOf(this, out);
    return;
  }
  InstanceTraits::MakeInstance(out);
}

// The frame gets the scope stored in these traits, which AbcClassObject::Create fills, so the
// class object has to be made before instances are initialised. Nothing is pushed on top of a
// pending exception.
void AbcInstanceTraits::RunInstanceInitializer(const Value& receiver, UInt32 argc, Value* argv) {
  if (mpVM->IsExceptionPending()) return;
  LoadedAbcFile* file = mpFile.Get();
  CountedValue callee;
  mpVM->PushCallFrame(callee, file, mpInfo ? BodyOfMethod(file, mpInfo->InstanceInit) : kAbcNoIndex, receiver, argc,
                      argv, true, &GetValueArray(), this);
}

// Does not create the class object itself but relies on the script's code to do so. Without a
// bound script this does nothing.
void AbcInstanceTraits::EnsureClassObject() {
  if (ScriptGlobalObject* global = mpScriptGlobal.Get()) global->EnsureScriptRun();
}

void AbcInstanceTraits::BindScriptGlobal(ScriptGlobalObject* global) {
  if (!mpScriptGlobal) mpScriptGlobal = GcRef<ScriptGlobalObject>(global);
}

bool AbcInstanceTraits::Build() {
  if (!mpInfo) {
    mpVM->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  const TypeTraits* parent = GetParent();
  // Own slots begin after the whole parent instance, so the offsets of inherited slots stay valid
  // in objects of the derived class.
  const UInt32 start = RoundInstanceSize(parent ? parent->GetInstanceSize() : sizeof(ScriptInstance));
  if (!AddAbcTraits(mpInfo->InstanceTraits.GetDataPtr(), UInt32(mpInfo->InstanceTraits.GetSize()), mpFile.Get(),
                    start))
    return false;
  // Comes after the members are added, since binding an interface matches its members against
  // those of this class.
  return ResolveInterfaces();
}

// Needs mpInfo to be non-null, which Build has checked. Stops at the first interface that fails.
bool AbcInstanceTraits::ResolveInterfaces() {
  for (UPInt i = 0; i < mpInfo->Interfaces.GetSize(); ++i) {
    StaticTraits* found = FindClassTraitsForAbcNameOrSet(mpVM, mpFile.Get(), mpInfo->Interfaces[i]);
    if (mpVM->IsExceptionPending()) return false;
    AbcClassTraits* abcClass = AbcClassTraits::From(found);
    // An ABC interface has no instance traits until it is initialised, so this must precede the
    // GetInstanceTraits call below. An interface that is itself still being initialised fails here
    // with the cycle error.
    if (abcClass && !abcClass->IsInitialised() && !abcClass->Initialize()) return false;
    InstanceTraits* iface = found ? found->GetInstanceTraits() : nullptr;
    if (!iface) {
      mpVM->ThrowVerifyError(kError_ClassNotFound);
      return false;
    }
    if (!mInterfaces.PushBack(GcRef<InstanceTraits>(iface))) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
    if (!BindInterfaceMembers(mpFile.Get(), iface)) return false;
  }
  return true;
}

// AbcClassTraits

AbcClassTraits::AbcClassTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 classIndex)
    : StaticTraits(vm), mpFile(file), mpInfo(ClassInfoAt(file, classIndex)), mClassIndex(classIndex) {
  SetFlags(GetFlags() | kFlag_FromAbc);
}

AbcClassTraits::~AbcClassTraits() {}

void AbcClassTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  StaticTraits::ForEachChild(collector, visitor);
  mpFile.ForEachChild(collector, visitor);
}

ClassDomain* AbcClassTraits::GetDomain() const { return DomainOf(this, mpFile.Get()); }

// The class-side test and the ABC flag together justify the downcast, so no other class-side
// traits may set kFlag_FromAbc. Null is accepted, which lets callers pass on the result of a
// failed lookup.
AbcClassTraits* AbcClassTraits::From(TypeTraits* traits) {
  if (!traits || !traits->IsClassSide() || (traits->GetFlags() & kFlag_FromAbc) == 0) return nullptr;
  return static_cast<AbcClassTraits*>(traits);
}

bool AbcClassTraits::Initialize() {
  if (mState == kInitialised) return true;
  // Reached again while its own steps are running, so the class depends on itself. If A extends B
  // and B extends A, initialising A starts B, which asks for A again and finds it in this state;
  // the error then unwinds through both.
  if (mState == kInitialising) {
    mpVM->ThrowVerifyError(kError_ClassNotFound);
    return false;
  }
  mState = kInitialising;
  const bool ok = InitializeSteps() && !mpVM->IsExceptionPending();
  mState = ok ? kInitialised : kUninitialised;
  return ok;
}

bool AbcClassTraits::InitializeSteps() {
  if (!mpInfo) {
    mpVM->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  StaticTraits* base = nullptr;
  if (mpInfo->SuperName != 0) {
    base = FindClassTraitsForAbcNameOrSet(mpVM, mpFile.Get(), mpInfo->SuperName);
    if (mpVM->IsExceptionPending()) return false;
    // A class that names itself as its base gets the same error as a longer cycle, while a base
    // that was not found gets kError_NotImplemented.
    if (!base || base == this) {
      mpVM->ThrowVerifyError(base ? kError_ClassNotFound : kError_NotImplemented);
      return false;
    }
    AbcClassTraits* abcBase = From(base);
    // The base must be complete first: its instance traits become the parent of this class's
    // instance traits, and its instance size decides where the static slots start.
    if (abcBase && !abcBase->IsInitialised() && !abcBase->Initialize()) return false;
    if (!GetParent()) SetParent(base);
  }
  if (!GetInstanceTraits() && !MakeInstanceTraits(base)) return false;
  const TypeTraits* parent = GetParent();
  // Static slots start behind the larger of ClassObject and the parent's class object. If
  // ClassObject rounds to 64 bytes, a parent of 48 leaves the start at 64, while one of 88 moves
  // it to 88 rounded up.
  UInt32 start = RoundInstanceSize(sizeof(ClassObject));
  if (parent && parent->GetInstanceSize() > start) start = RoundInstanceSize(parent->GetInstanceSize());
  return AddAbcTraits(mpInfo->ClassTraits.GetDataPtr(), UInt32(mpInfo->ClassTraits.GetSize()), mpFile.Get(), start);
}

bool AbcClassTraits::MakeInstanceTraits(StaticTraits* base) {
  InstanceTraits* parent = base ? base->GetInstanceTraits() : nullptr;
  if (base && !parent) {
    mpVM->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  const AbcMultinameInfo* mn = mpFile->GetMultinameInfo(mpInfo->Name);
  const ScriptString name = mn ? mpFile->GetInternedString(mn->Name) : ScriptString();
  // A class must be named by one fixed namespace. For a namespace set or a runtime name ns stays
  // null and the check below raises the VerifyError.
  NamespaceObject* ns = mn && IsQualifiedName(*mn) ? mpFile->GetNamespace(mn->Namespace) : nullptr;
  if (!name.IsValid() || !ns) {
    mpVM->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  // The constructor takes over one reference to the namespace. When the allocation yields null the
  // constructor has not run, so the count is given back below.
  ns->AddRef();
  AbcInstanceTraits* instance =
      new (mpVM->GetHeap()) AbcInstanceTraits(mpVM, mpFile.Get(), mClassIndex, name, ns, parent);
  if (!instance) {
    ns->Release();
    mpVM->ThrowOutOfMemory();
    return false;
  }
  SetObjectTraits(instance);
  // Drops the creation count. The object is still used on the next line, which relies on
  // SetObjectTraits having taken a count of its own.
  instance->Release();
  return instance->Build();
}

// AbcClassObject

AbcClassObject* AbcClassObject::Create(AbcClassTraits* traits) {
  VirtualMachine* vm = traits->GetVM();
  InstanceTraits* instance = traits->GetInstanceTraits();
  // Initialising makes the instance traits, hence the second read below; from there on instance is
  // taken to be non-null.
  if (!instance && !traits->Initialize()) return nullptr;
  instance = traits->GetInstanceTraits();
  if (ClassObject* existing = instance->PeekClassObject()) {
    existing->AddRef();
    return static_cast<AbcClassObject*>(existing);
  }
  const UInt32 size = AtLeast(traits->GetInstanceSize(), sizeof(AbcClassObject));
  void* memory = vm->GetHeap()->Alloc(size);
  if (!memory) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  // The size covers the static fields that the class-side slot table
  // takes over from a native parent class object; they start empty.
  std::memset(memory, 0, size);
  AbcClassObject* classObject = new (memory) AbcClassObject(traits);
  // The instance traits hold the creation count.
  classObject->AddRef();
  // Instance methods see the running scope with the class on top. If the running frame's scope is
  // global and Base, the class traits keep those two, stored by the constructor, and the instance
  // traits get global, Base and the new class.
  ValueArray& scope = instance->GetValueArray();
  CountedValue self;
  self.AssignClass(classObject);
  if (!CaptureRunningScope(vm, &scope) || !scope.PushBack(self)) vm->ThrowOutOfMemory();
  // Must follow the scope capture: pushing the initializer's frame changes which frame is on top,
  // and CaptureRunningScope reads that frame. The caller receives the class object before its
  // static initializer has run.
  classObject->RunClassInitializer();
  return classObject;
}

AbcClassObject::AbcClassObject(AbcClassTraits* traits) : SlottedClassObject(traits) {
  const AbcClassInfo* info = static_cast<const AbcClassInfo*>(traits->GetClassInfo());
  if (info && !InitAbcSlotDefaults(traits, traits->GetAbcFile(), info->ClassTraits.GetDataPtr(),
                                   UInt32(info->ClassTraits.GetSize())))
    return;
  if (!CaptureRunningScope(GetVM(), &traits->GetValueArray())) GetVM()->ThrowOutOfMemory();
}

AbcClassObject::~AbcClassObject() {}

void AbcClassObject::RunClassInitializer() {
  VirtualMachine* vm = GetVM();
  // The AbcClassObject constructor has no return value, so a failure there, or while the scope was
  // captured, shows up only as a pending exception and stops the initializer here.
  if (vm->IsExceptionPending()) return;
  AbcClassTraits* traits = GetAbcClassTraits();
  const AbcClassInfo* info = static_cast<const AbcClassInfo*>(traits->GetClassInfo());
  LoadedAbcFile* file = traits->GetAbcFile();
  CountedValue self;
  self.AssignClass(this);
  CountedValue callee;
  vm->PushCallFrame(callee, file, info ? BodyOfMethod(file, info->ClassInit) : kAbcNoIndex, self, 0, nullptr, true,
                    &traits->GetValueArray(), traits);
}

// Uses the scope and traits of the instance side, where RunClassInitializer uses those of the
// class side, so the constructor body finds the class object itself on its scope.
void AbcClassObject::RunConstructor(const Value& object, UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  if (vm->IsExceptionPending()) return;
  AbcClassTraits* traits = GetAbcClassTraits();
  InstanceTraits* instance = traits->GetInstanceTraits();
  const AbcClassInfo* info = static_cast<const AbcClassInfo*>(traits->GetClassInfo());
  LoadedAbcFile* file = traits->GetAbcFile();
  CountedValue callee;
  vm->PushCallFrame(callee, file, info ? BodyOfMethod(file, info->InstanceInit) : kAbcNoIndex, object, argc, argv,
                    true, &instance->GetValueArray(), instance);
}

}  // namespace AS3
}  // namespace Ambrel
