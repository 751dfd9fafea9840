// Class lookup under untrusted class-name texts (getDefinitionByName and
// the host hand these over unchecked). The input is cut at newlines into
// names. Each is resolved by text in the default domain twice (a class
// found once is found again, the same object, and lookups never leave an
// error behind), then split into a multiname that is registered in a
// fresh child domain; afterwards the entries are removed newest first,
// each lookup answering the newest entry still present for its key.
// One VM over the test class library serves every input.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "tests/as3/vm/TestVm.h"

#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMaxInput = 1 << 14;
constexpr size_t kMaxNames = 64;

struct Registered {
  ScriptString Name;
  GcRef<NamespaceObject> pNamespace;
  TypeTraits* pTraits;
};

bool SameKey(const Registered& a, const Registered& b) {
  return a.Name.GetNode() == b.Name.GetNode() && a.pNamespace->Matches(b.pNamespace.Get());
}

void CheckTextLookup(VirtualMachine* vm, const char* text, size_t size) {
  ClassObject* first = vm->GetClassByName(text, size, vm->GetDefaultDomain());
  FUZZ_CHECK(!vm->IsExceptionPending());
  if (!first) return;
  FUZZ_CHECK(first->GetStaticTraits()->IsClassSide());
  FUZZ_CHECK(vm->GetClassByName(text, size, vm->GetDefaultDomain()) == first);
  FUZZ_CHECK(!vm->IsExceptionPending());
}

// The newest of the live entries with e's key.
TypeTraits* Expected(const std::vector<Registered>& live, const Registered& e) {
  for (size_t i = live.size(); i-- > 0;)
    if (SameKey(live[i], e)) return live[i].pTraits;
  return nullptr;
}

void CheckDomain(VirtualMachine* vm, const std::vector<std::pair<const char*, size_t>>& names) {
  ClassDomain* domain = ClassDomain::Create(vm->GetDefaultDomain(), vm);
  FUZZ_CHECK(domain);
  TypeTraits* const pool[3] = {vm->GetCoreClassTraits(kCore_Int), vm->GetCoreClassTraits(kCore_String),
                               vm->GetCoreClassTraits(kCore_Number)};
  std::vector<Registered> live;
  for (size_t i = 0; i < names.size(); ++i) {
    Multiname m;
    Multiname::FromQualifiedName(&m, vm, names[i].first, names[i].second);
    NamespaceObject* ns = m.GetSingleNamespace();
    if (!m.GetName().IsKind(ValueKind::String) || !ns) continue;
    Registered e{ScriptString(m.GetName().GetStringNode()), GcRef<NamespaceObject>(ns), pool[i % 3]};
    FUZZ_CHECK(domain->AddClass(e.Name, ns, e.pTraits));
    live.push_back(e);
    FUZZ_CHECK(domain->FindOwnEntry(e.Name, ns)->pTraits == e.pTraits);
  }
  FUZZ_CHECK(domain->GetClassCount() == live.size());
  while (!live.empty()) {
    const Registered e = live.back();
    const ClassDomain::Entry* found = domain->FindOwnEntry(e.Name, e.pNamespace.Get());
    FUZZ_CHECK(found && found->pTraits == Expected(live, e));
    domain->RemoveClass(e.Name, e.pNamespace.Get());
    live.pop_back();
    const ClassDomain::Entry* after = domain->FindOwnEntry(e.Name, e.pNamespace.Get());
    TypeTraits* const older = Expected(live, e);
    FUZZ_CHECK(after ? after->pTraits == older : older == nullptr);
  }
  FUZZ_CHECK(domain->GetClassCount() == 0);
  FUZZ_CHECK(vm->GetSystemDomain()->RemoveDescendant(domain));
  domain->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  static Test::TestVm* sVm = new Test::TestVm();
  FUZZ_CHECK(sVm->Get() && sVm->Get()->IsInitialised());
  if (size > kMaxInput) return 0;
  VirtualMachine* vm = sVm->Get();

  std::vector<std::pair<const char*, size_t>> names;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size && names.size() < kMaxNames; ++i) {
    if (i < size && text[i] != '\n') continue;
    names.emplace_back(text + start, i - start);
    start = i + 1;
  }
  for (const auto& n : names) CheckTextLookup(vm, n.first, n.second);
  CheckDomain(vm, names);
  return 0;
}
