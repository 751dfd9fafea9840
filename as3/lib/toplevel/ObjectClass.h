// The root classes of the library: Object (plain objects, its class
// object's construction rule and the functions of its prototype), Class
// (the class of every class object, itself included) and Catch (the class
// of the scope objects of exception handlers). The VM builds them first,
// in that order. Object's class traits get the standard class members at
// once, so that the class traits built after them inherit those; the VM
// adding them again later only rebinds the same slots. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_OBJECTCLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_OBJECTCLASS_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

// The class side of Class: any value coerces to itself. It starts without
// slots, so that it moves onto Object's once the VM makes Object its
// parent.
class ClassClassTraits : public StaticTraits {
 public:
  ClassClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm) { (void)record; }
  bool Coerce(const Value& v, Value* out) override;
};

// The Object class object. Calling it constructs. Construction with no
// argument, undefined or null makes a new plain object; a native method
// becomes a function object; any other value is answered unchanged (no
// wrappers for primitives). The prototype holds the seven Object
// functions, none enumerable.
class ObjectClass : public CallConstructsClassObject {
 public:
  explicit ObjectClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  void InitPrototype(ScriptObject* prototype) override;
};

// The records of the prototype's functions, in the order they are added:
// hasOwnProperty, propertyIsEnumerable, setPropertyIsEnumerable,
// isPrototypeOf, toString, toLocaleString, valueOf.
constexpr UInt32 kObjectPrototypeMethodCount = 7;
extern const NativeMethodRecord kObjectPrototypeMethods[kObjectPrototypeMethodCount];

extern const NativeTypeRecord kCatchType;
extern const NativeClassRecord kClassClassRecord;
extern const NativeClassRecord kCatchClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_OBJECTCLASS_H
