// Loading a parsed ABC block: the classes are bound in two passes (names
// registered, then classes initialised) and the scripts get their global
// objects.
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/NativeRecords.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"

namespace Ambrel {
namespace AS3 {
namespace {


// The qualified name of a class record; false when the record does not
// name a class with a single namespace.
bool ClassName(LoadedAbcFile* file, const AbcClassInfo* info, ScriptString* name, NamespaceObject** ns) {
  const AbcMultinameInfo* mn = file->GetMultinameInfo(info->Name);
  if (!mn || (mn->Kind & (Multiname::kNamespaceMask | Multiname::kRuntimeName)) != 0) return false;
  *name = file->GetInternedString(mn->Name);
  *ns = file->GetNamespace(mn->Namespace);
  return name->IsValid() && *ns;
}

// An existing class of that name (domain chain, else a built-in class,
// then entered in the system domain); null when the name is new.
TypeTraits* FindExistingClass(VirtualMachine* vm, ClassDomain* domain, const ScriptString& name, NamespaceObject* ns) {
  if (const ClassDomain::Entry* entry = domain->FindClassEntry(name, ns)) return entry->pTraits;
  GlobalObject* global = vm->GetGlobalObject();
  StaticTraits* made = global ? global->CreateClassByName(name, ns) : nullptr;
  if (made) vm->GetSystemDomain()->AddClass(name, ns, made);
  return made;
}

// Pass one: every new class name of the block gets class traits in the
// file's domain. The number of classes registered, -1 on failure.
SInt32 RegisterClasses(VirtualMachine* vm, LoadedAbcFile* file) {
  AbcFile* abc = file->GetAbcFile();
  ClassDomain* domain = file->GetClassDomain();
  SInt32 registered = 0;
  for (UPInt i = 0; i < abc->Classes.GetSize(); ++i) {
    ScriptString name;
    NamespaceObject* ns = nullptr;
    if (!ClassName(file, abc->Classes[i], &name, &ns)) {
      vm->ThrowVerifyError(kError_NotImplemented);
      return -1;
    }
    if (IsExtensionPackageNamespace(ns)) continue;
    if (TypeTraits* existing = FindExistingClass(vm, domain, name, ns)) {
      if (vm->IsExceptionPending()) return -1;
      if (LoadedAbcFile* other = existing->GetAbcFile()) file->AddUsedFile(other);
      continue;
    }
    if (vm->IsExceptionPending()) return -1;
    AbcClassTraits* traits = new (vm->GetHeap()) AbcClassTraits(vm, file, UInt32(i));
    if (!traits) {
      vm->ThrowOutOfMemory();
      return -1;
    }
    const bool added = domain->AddClass(name, ns, traits) && file->AddClass(traits);
    traits->Release();
    if (!added) {
      vm->ThrowOutOfMemory();
      return -1;
    }
    ++registered;
  }
  return registered;
}

// Pass two: the classes made from the file are initialised. A failure is
// reported and its name removed from the domain.
bool InitializeClasses(VirtualMachine* vm, LoadedAbcFile* file) {
  AbcFile* abc = file->GetAbcFile();
  for (UPInt i = 0; i < abc->Classes.GetSize(); ++i) {
    const AbcClassInfo* info = abc->Classes[i];
    ScriptString name;
    NamespaceObject* ns = nullptr;
    if (!ClassName(file, info, &name, &ns) || IsExtensionPackageNamespace(ns)) continue;
    AbcClassTraits* traits = AbcClassTraits::From(file->FindClassForMultiname(info->Name));
    if (!traits || traits->GetAbcFile() != file || traits->Initialize()) continue;
    if (vm->IsExceptionPending()) vm->OutputAndClearException();
    file->GetClassDomain()->RemoveClass(name, ns);
    return false;
  }
  return true;
}

bool BindClasses(VirtualMachine* vm, LoadedAbcFile* file) {
  const SInt32 registered = RegisterClasses(vm, file);
  const bool hasClasses = file->GetAbcFile()->Classes.GetSize() != 0;
  bool ok = registered > 0 || (registered == 0 && !hasClasses);
  if (ok) ok = InitializeClasses(vm, file);
  if (!ok) file->UnregisterClasses();
  return ok;
}

bool MakeScripts(VirtualMachine* vm, LoadedAbcFile* file, bool run) {
  AbcFile* abc = file->GetAbcFile();
  ScriptGlobalObject* last = nullptr;
  for (UPInt i = 0; i < abc->Scripts.GetSize(); ++i) {
    ScriptTraits* traits = new (vm->GetHeap()) ScriptTraits(vm, file, UInt32(i));
    if (!traits) {
      vm->ThrowOutOfMemory();
      return false;
    }
    ScriptGlobalObject* global = traits->IsBuilt() && !vm->IsExceptionPending() ? traits->MakeGlobalObject() : nullptr;
    traits->Release();
    if (!global) {
      if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
      return false;
    }
    const bool listed = !vm->IsExceptionPending() && file->AddScriptGlobal(global);
    if (listed && !vm->GetGlobalObjects().PushBack(global)) {
      vm->ThrowOutOfMemory();
    }
    if (listed) global->LinkScriptClasses();
    last = global;
    global->Release();
    if (!listed || vm->IsExceptionPending()) return false;
  }
  if (run && last) last->InitScript();
  return !vm->IsExceptionPending();
}

}  // namespace

LoadedAbcFile* VirtualMachine::LoadAbcFile(AbcFile* file, ClassDomain* domain, bool run) {
  const bool wasLoading = IsLoading();
  SetLoading(true);
  LoadedAbcFile* loaded = LoadedAbcFile::Create(this, file, domain);
  if (loaded && BindClasses(this, loaded) && MakeScripts(this, loaded, run)) {
    SetLoading(wasLoading);
    return loaded;
  }
  if (loaded) loaded->Release();
  SetLoading(wasLoading);
  return nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
