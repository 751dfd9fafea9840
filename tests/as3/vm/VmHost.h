// What a movie gives its VM, for tests: a heap of its own, the string
// manager, the interned names and the cycle collector, torn down in the
// reverse order once the VM is gone.
#ifndef AMBREL_TESTS_AS3_VM_VMHOST_H
#define AMBREL_TESTS_AS3_VM_VMHOST_H

#include <string>
#include <utility>
#include <vector>

#include "as3/vm/BuiltinNames.h"
#include "as3/vm/CycleCollector.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// Log lines of the VM: (type, text).
class CapturedLog : public HostLog {
 public:
  void Output(UInt32 type, const char* text) override { Lines.emplace_back(type, text); }
  std::vector<std::pair<UInt32, std::string>> Lines;
};

class VmHost {
 public:
  explicit VmHost(const char* heapName) {
    pHeap = Memory::GetGlobalHeap()->CreateHeap(heapName, HeapDesc());
    pStrings = new (pHeap) ScriptStringManager(pHeap);
    pNames = HeapNew<BuiltinNames>(pHeap, pStrings);
    pCollector = new (pHeap) CycleCollector();
  }
  ~VmHost() {
    pCollector->Release();
    pNames->~BuiltinNames();
    pHeap->Free(pNames);
    delete pStrings;
    pHeap->Release();
  }
  VmHost(const VmHost&) = delete;
  VmHost& operator=(const VmHost&) = delete;

  Heap* pHeap;
  ScriptStringManager* pStrings;
  BuiltinNames* pNames;
  CycleCollector* pCollector;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_VMHOST_H
