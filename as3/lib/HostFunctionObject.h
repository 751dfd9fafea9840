// The script function that the host's CreateFunction makes: a Function
// instance that holds a host handler (counted) and its user-data word,
// and hands each call to the movie's script root, which converts the
// receiver and arguments into host values. Lives in the VM heap like every
// function object. Main thread only.
#ifndef AMBREL_AS3_LIB_HOSTFUNCTIONOBJECT_H
#define AMBREL_AS3_LIB_HOSTFUNCTIONOBJECT_H

#include "as3/lib/function/FunctionObject.h"

namespace Ambrel {
namespace Vyx {
class HostFunctionHandler;
}  // namespace Vyx

namespace AS3 {

class HostFunctionObject : public FunctionObject {
 public:
  // The length every host function reports.
  enum : UInt32 { kLength = 4095 };

  HostFunctionObject(TypeTraits* traits, Vyx::HostFunctionHandler* handler, void* userData);
  ~HostFunctionObject() override;

  // With the Function instance traits of vm, one count; null when out of
  // memory or without a handler.
  static HostFunctionObject* Create(VirtualMachine* vm, Vyx::HostFunctionHandler* handler, void* userData);

  void Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) override;
  // The result is pushed unless constructing or an exception is pending.
  void ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) override;
  UInt32 GetLength() const override { return kLength; }

 private:
  Vyx::HostFunctionHandler* mpHandler;  // counted
  void* mpUserData;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_HOSTFUNCTIONOBJECT_H
