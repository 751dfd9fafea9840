#include "as3/lib/HostFunctionObject.h"

#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/vm/VirtualMachine.h"
#include "movie/display/HostValue.h"

namespace Ambrel {
namespace AS3 {

namespace {

const AllocInfo kHostFunctionInfo = {TypeTraits::kInstanceStatId};

}  // namespace

HostFunctionObject::HostFunctionObject(TypeTraits* traits, Vyx::HostFunctionHandler* handler, void* userData)
    : FunctionObject(traits), mpHandler(handler), mpUserData(userData) {
  mpHandler->AddRef();
}

HostFunctionObject::~HostFunctionObject() { mpHandler->Release(); }

HostFunctionObject* HostFunctionObject::Create(VirtualMachine* vm, Vyx::HostFunctionHandler* handler,
                                               void* userData) {
  InstanceTraits* traits = vm ? vm->GetCoreInstanceTraits(kCore_Function) : nullptr;
  if (!traits || !handler) return nullptr;
  // The Function traits lay out the prototype slot of every function
  // object; this one only adds fields after it.
  const UPInt size = traits->GetInstanceSize() > sizeof(HostFunctionObject) ? UPInt(traits->GetInstanceSize())
                                                                          : sizeof(HostFunctionObject);
  void* memory = vm->GetHeap()->AllocAligned(size, 16, &kHostFunctionInfo);
  return memory ? new (memory) HostFunctionObject(traits, handler, userData) : nullptr;
}

void HostFunctionObject::Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) {
  ScriptRoot* root = MovieVirtualMachine::RootOf(GetVM());
  if (root) root->CallHostFunction(mpHandler, mpUserData, thisValue, result, argc, argv);
}

void HostFunctionObject::ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) {
  CountedValue result;
  Execute(thisValue, &result, argc, argv);
  if (constructing || GetVM()->IsExceptionPending()) return;
  GetVM()->PushResult(&result);
}

}  // namespace AS3
}  // namespace Ambrel
