// Function objects: the objects of Function and ThunkFunction Values.
// FunctionObject is the plain function (an empty body and a prototype
// object of its own); NativeFunctionObject stands for a native method
// record; ThunkFunctionObject is a native method placed on the prototype
// of the class that owns it, and calls it only for receivers of that
// class. Objects live in VM-heap memory of their traits' instance size.
// Main thread only.
#ifndef AMBREL_AS3_LIB_FUNCTION_FUNCTIONOBJECT_H
#define AMBREL_AS3_LIB_FUNCTION_FUNCTIONOBJECT_H

#include "as3/vm/NativeRecords.h"
#include "as3/vm/ScriptObject.h"

namespace Ambrel {
namespace AS3 {

class FunctionClass;

// Raw storage out becomes a Value of kind (Object to ThunkFunction) that
// takes over the caller's count of object; null object gives that kind's
// null.
void InitAdoptedObjectValue(Value* out, ValueKind kind, GcObject* object);
// Kind Function with a reference added.
inline void InitFunctionValue(Value* out, FunctionObjectBase* function) {
  out->InitObjectKind(ValueKind::Function, function);
}
// out (assigned) takes over the caller's count of object as kind.
void AssignAdoptedObjectValue(Value* out, ValueKind kind, GcObject* object);

// The declared parameter count of a native method: its maximum argument
// count, or its minimum when it takes any number.
UInt32 GetNativeMethodLength(const NativeMethodRecord* record);

class FunctionObject : public FunctionObjectBase {
 public:
  // The traits must describe the "prototype" slot at GetPrototypeOffset
  // (the Function instance traits do): the collector visits the
  // prototype through it.
  explicit FunctionObject(TypeTraits* traits);
  ~FunctionObject() override;

  // A plain function object of traits in memory of sizeTraits' instance
  // size, with one count; null when out of memory or when that size does
  // not hold a function object.
  static FunctionObject* Create(TypeTraits* traits, InstanceTraits* sizeTraits);

  // Execute into a temporary that replaces out.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // A new plain Object into out, then ExecutePush with it as this and the
  // constructing flag set.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;

  // The empty body: the result is undefined.
  void Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) override;
  void ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) override;

  // Null when there is none.
  ScriptObject* GetPrototype() const { return mpPrototype; }
  // A reference added.
  void SetPrototype(ScriptObject* prototype);
  // The byte offset of the prototype field, for the slot.
  static UInt32 GetPrototypeOffset();

 protected:
  // Without a prototype object: native functions have no prototype slot
  // through which one could be read.
  struct NoPrototype {};
  FunctionObject(TypeTraits* traits, NoPrototype);

 private:
  ScriptObject* mpPrototype = nullptr;  // counted
};

class NativeFunctionObject : public FunctionObject {
 public:
  NativeFunctionObject(TypeTraits* traits, const NativeMethodRecord* record);

  // With the Function class's native-function traits, one count; null
  // when out of memory.
  static NativeFunctionObject* Create(FunctionClass* functionClass, const NativeMethodRecord* record);

  // The record's call with thisValue (argument counts checked).
  void Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) override;
  // The same, its result pushed unless constructing.
  void ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) override;
  UInt32 GetLength() const override { return GetNativeMethodLength(mpRecord); }

  const NativeMethodRecord* GetRecord() const { return mpRecord; }

 private:
  const NativeMethodRecord* mpRecord;  // constant data
};

class ThunkFunctionObject : public NativeFunctionObject {
 public:
  // Counts owner (may be null: any receiver).
  ThunkFunctionObject(TypeTraits* traits, const NativeMethodRecord* record, ClassObject* owner);
  ~ThunkFunctionObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // With the Function class's native-function traits, one count; null
  // when out of memory.
  static ThunkFunctionObject* Create(FunctionClass* functionClass, ClassObject* owner,
                                     const NativeMethodRecord* record);

  // Both calls first check the receiver: TypeError kError_CoercionFailed, and
  // no call, when it is no instance of the owner class.
  void Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) override;
  void ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) override;

  ClassObject* GetOwner() const { return mpOwner; }
  // The receiver's class is the owner, derives from it or implements it.
  bool AcceptsReceiver(const Value& thisValue) const;

 private:
  ClassObject* mpOwner;  // counted
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FUNCTION_FUNCTIONOBJECT_H
