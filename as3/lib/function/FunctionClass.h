// The Function class: its registration records, the class-side traits
// (which keep the traits of every kind of function value), the instance
// traits of function objects, the class object, and the members apply,
// call, length, toString and toLocaleString.
//
// Function values of the kinds that are no objects get their traits
// here: native methods and their closures (Thunk, ThunkClosure), method
// indexes (MethodInd) and method-table entries and their closures
// (VTableInd, VTableIndClosure). The objects of ThunkFunction Values have
// the native-function traits. All of them answer to the Function class.
#ifndef AMBREL_AS3_LIB_FUNCTION_FUNCTIONCLASS_H
#define AMBREL_AS3_LIB_FUNCTION_FUNCTIONCLASS_H

#include "as3/lib/function/FunctionObject.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// The most arguments apply passes on: RangeError beyond.
constexpr UInt32 kMaxApplyArgumentCount = 65535;

// Records. All three classes are named Function, in the top level, with
// Object as parent; they differ in their type flags.
extern const NativeTypeRecord kFunctionType;
extern const NativeClassRecord kFunctionClassRecord;        // class, function objects
extern const NativeClassRecord kNativeFunctionClassRecord;  // ThunkFunction objects
extern const NativeClassRecord kFunctionValueClassRecord;   // values that are no objects
// {apply, call, length} of function objects, native methods, method
// indexes and method-table entries: the length getters differ.
extern const NativeMethodRecord kFunctionObjectMembers[3];
extern const NativeMethodRecord kThunkValueMembers[3];
extern const NativeMethodRecord kMethodIndexMembers[3];
extern const NativeMethodRecord kVTableIndexMembers[3];
// The public length of native function objects.
extern const NativeMethodRecord kNativeFunctionLength;
// toString, toLocaleString, apply and call of Function's prototype.
extern const NativeMethodRecord kFunctionPrototypeMethods[4];

// The traits of a kind of function value: built from a record, type
// code 9, answering to the Function class, without instances.
class FunctionValueTraits : public ObjectTraits {
 public:
  // members: added to those of the record; instanceSize 0 keeps none.
  FunctionValueTraits(VirtualMachine* vm, const NativeClassRecord* record, const NativeMethodRecord* members,
                      UInt32 memberCount, UInt32 instanceSize);
  void MakeInstance(Value* out) override { out->InitNull(); }
};

// The instance traits of function objects: the fixed "prototype" slot
// (typed Object, read and written in the object's prototype field) and
// {apply, call, length}.
class FunctionInstanceTraits : public ObjectTraits {
 public:
  FunctionInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record);
  ~FunctionInstanceTraits() override;

  // Room for the largest function object.
  UInt32 GetInstanceSize() const override;
  // A new plain function object as a Function Value.
  void MakeInstance(Value* out) override;

  // The ABC method of the functions made with these traits; 0 for the
  // class's own.
  UInt32 GetMethodIndex() const { return mMethodIndex; }

 private:
  UInt32 mMethodIndex = 0;
};

class FunctionClassTraits : public StaticTraits {
 public:
  FunctionClassTraits(VirtualMachine* vm, const NativeClassRecord* record);
  ~FunctionClassTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // Function values (the callable kinds, and objects whose instance
  // traits have type code 9) are copied; the rest coerces as any class.
  bool Coerce(const Value& v, Value* out) override;

  // Makes the four value traits, each answering to functionClass. false
  // when out of memory or an exception is pending.
  bool BuildValueTraits(ClassObject* functionClass);

  // Thunk and ThunkClosure.
  FunctionValueTraits* GetThunkValueTraits() const { return mpThunkValueTraits; }
  // The objects of ThunkFunction Values.
  FunctionValueTraits* GetNativeFunctionTraits() const { return mpNativeFunctionTraits; }
  // MethodInd.
  FunctionValueTraits* GetMethodIndexTraits() const { return mpMethodIndexTraits; }
  // VTableInd and VTableIndClosure.
  FunctionValueTraits* GetVTableIndexTraits() const { return mpVTableIndexTraits; }

  // "Function-" and a number that identifies the function: the native
  // method record, the method index, or the method of the traits of a
  // function object (0 for plain ones). Invalid when out of memory.
  ScriptString MakeFunctionName(const Value& v) const;

 private:
  FunctionValueTraits* mpThunkValueTraits = nullptr;      // counted
  FunctionValueTraits* mpNativeFunctionTraits = nullptr;  // counted
  FunctionValueTraits* mpMethodIndexTraits = nullptr;     // counted
  FunctionValueTraits* mpVTableIndexTraits = nullptr;     // counted
};

// The class object of Function.
class FunctionClass : public ClassObject {
 public:
  explicit FunctionClass(StaticTraits* traits) : ClassObject(traits) {}

  // As Construct.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // A new empty function; function bodies given as text are refused (EvalError
  // kError_FunctionBodyText for any argument).
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  // Object's members, then toString, toLocaleString, apply, call and
  // the constructor.
  void InitPrototype(ScriptObject* prototype) override;
  // A plain function object.
  ScriptObject* MakePrototype() override;
  // A bound native function owned by owner, as a ThunkFunction Value.
  bool MakeMethodFunction(ClassObject* owner, const NativeMethodRecord* record, Value* out) override;

  FunctionClassTraits* GetFunctionTraits() const { return static_cast<FunctionClassTraits*>(GetStaticTraits()); }
};

// The core builder of Function (class traits with one count for the VM;
// they make the VM's thunk-closure traits too) and the VM's method-closure
// traits (the vtable-index traits, one count for the VM).
StaticTraits* BuildFunctionClass(VirtualMachine* vm);
InstanceTraits* MakeMethodClosureTraits(VirtualMachine* vm);

// prefix, the decimal text of number, then suffix (interned); invalid
// when out of memory.
ScriptString MakeFunctionNumberText(VirtualMachine* vm, const char* prefix, UInt64 number, const char* suffix);

// The Function class of vm (made with BuildFunctionClass); null when vm
// has none.
FunctionClass* GetFunctionClass(VirtualMachine* vm);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FUNCTION_FUNCTIONCLASS_H
