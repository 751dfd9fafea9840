// GlobalObject - the VM's global object: the master table of built-in
// class records by class name, and the classes made from it.
#include "as3/vm/GlobalObject.h"

#include <cstring>
#include <utility>

#include "as3/vm/VirtualMachine.h"
#include "kernel/String.h"

namespace Ambrel {
namespace AS3 {

namespace {

bool TextEquals(const char* text, const char* bytes, UPInt size) {
  if (!text) return size == 0;
  return std::strlen(text) == size && std::memcmp(text, bytes, size) == 0;
}

}  // namespace

GlobalObject::GlobalObject(TypeTraits* globalTraits, const NativeClassRecord* const* masterTable)
    : ScriptInstance(globalTraits) {
  mSlotValues.SetHeap(globalTraits->GetVM()->GetHeap());
  if (!masterTable) return;
  // A record that cannot be entered (out of memory) is never found; the
  // object stays usable.
  for (const NativeClassRecord* const* r = masterTable; *r; ++r) {
    const NativeTypeRecord* type = (*r)->pType;
    if (!type || !type->ClassName) continue;
    const RecordEntry entry = {HashName(type->ClassName, std::strlen(type->ClassName)), *r, false};
    mRecords.AddWithHash(entry, entry.Hash);
  }
}

GlobalObject::~GlobalObject() {
  mSlotValues.Destroy();
  mCreated.Clear();
  mRecords.Clear();
}

void GlobalObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // The base visits the slot values (binding 1) through GetSlotValues.
  ScriptInstance::ForEachChild(collector, visitor);
  for (UPInt i = 0; i < mCreated.GetSize(); ++i) mCreated[i].ForEachChild(collector, visitor);
}

UInt32 GlobalObject::HashName(const char* text, UPInt size) { return String::HashText(text, size, 5381); }

const NativeClassRecord* GlobalObject::FindClassRecord(const ScriptString& name, const NamespaceObject* ns) const {
  if (!ns) return nullptr;
  const char* text = name.ToCStr();
  const UPInt size = name.GetSize();
  const ScriptString& uri = ns->GetUri();
  const RecordEntry* found = const_cast<GlobalObject*>(this)->mRecords.GetWithHash(
      HashName(text, size), [&](const RecordEntry& e) {
        const NativeTypeRecord* type = e.pRecord->pType;
        return TextEquals(type->ClassName, text, size) && TextEquals(type->Package, uri.ToCStr(), uri.GetSize());
      });
  return found ? found->pRecord : nullptr;
}

StaticTraits* GlobalObject::CreateClassByName(const ScriptString& name, const NamespaceObject* ns) {
  const NativeClassRecord* record = FindClassRecord(name, ns);
  if (!record || !record->Factory) return nullptr;
  // The table does not change after construction, so the entry stays put
  // while the factory runs (and asks for other classes).
  RecordEntry* entry = mRecords.GetWithHash(HashName(name.ToCStr(), name.GetSize()),
                                            [record](const RecordEntry& e) { return e.pRecord == record; });
  VirtualMachine* vm = GetVM();
  if (entry->Creating) {
    vm->ThrowVerifyError(1014);
    return nullptr;
  }
  const bool wasPending = vm->IsExceptionPending();
  entry->Creating = true;
  StaticTraits* traits = record->Factory(vm);
  entry->Creating = false;
  if (!traits) return nullptr;
  // A class whose making raised is half built: it is not handed on.
  if (!wasPending && vm->IsExceptionPending()) {
    traits->Release();
    return nullptr;
  }
  GcRef<StaticTraits> kept = GcRef<StaticTraits>::Adopt(traits);
  // On failure kept still holds the count and releases it.
  if (!mCreated.PushBack(std::move(kept))) return nullptr;
  return traits;
}

}  // namespace AS3
}  // namespace Ambrel
