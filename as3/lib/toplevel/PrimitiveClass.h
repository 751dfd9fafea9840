// Shared parts of the classes whose instances are values or sequences:
// the class object that converts its argument on construction, the
// traits of sequence instances, and constant static fields.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_PRIMITIVECLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_PRIMITIVECLASS_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

// Calling constructs; construction converts the first argument through
// the class's coercion and gives the class's default value without one.
class ConvertingClass : public CallConstructsClassObject {
 public:
  explicit ConvertingClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override {
    (void)hostFlag;
    if (argc == 0) {
      SetDefault(out);
      return;
    }
    CountedValue converted;
    if (!Convert(argv[0], &converted)) return;
    out->Assign(converted);
  }

 protected:
  virtual void SetDefault(Value* out) = 0;
  virtual bool Convert(const Value& v, Value* out) { return GetStaticTraits()->Coerce(v, out); }
};

// Array and Vector instances answer property access through their own
// operations.
class SequenceTraits : public PlainObjectTraits {
 public:
  SequenceTraits(VirtualMachine* vm, const NativeClassRecord* record) : PlainObjectTraits(vm, record) {
    SetFlags(GetFlags() | kFlag_OwnPropertyAccess);
  }
};

// A public read-only static field at offset.
constexpr UInt32 ConstField(UInt32 offset, UInt32 type) { return PackField(offset, 0, type, true); }

// Class records without members, and with static fields only.
#define VYX_PLAIN_RECORD(name, type, factory) \
  const NativeClassRecord name = {&type, factory, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}
#define VYX_STATIC_FIELDS_RECORD(name, type, factory, fields)                                                   \
  const NativeClassRecord name = {&type,   factory, 0, UInt8(sizeof(fields) / sizeof(fields[0])), 0, 0, nullptr, \
                                  fields, nullptr, nullptr}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_PRIMITIVECLASS_H
