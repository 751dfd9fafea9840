// The registration records through which the class library declares its
// built-in classes: a class record points to its type record and to the
// records of its native methods and fields. The records are constant
// data compiled into the program; the VM turns them into traits the
// first time a class is looked up.
#ifndef AMBREL_AS3_VM_NATIVERECORDS_H
#define AMBREL_AS3_VM_NATIVERECORDS_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

class StaticTraits;
class VirtualMachine;
struct NativeMethodRecord;

// thunk(record, VM, this, result, argc, argv): errors are left pending.
typedef void (*NativeThunk)(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv);
// Declares or defines a function of the NativeThunk type, its parameters
// named as there; a body need not use them all.
#define VYX_NATIVE_THUNK(name)                                                                                \
  void name([[maybe_unused]] const NativeMethodRecord* record, [[maybe_unused]] VirtualMachine* vm,             \
            [[maybe_unused]] Value* thisValue, [[maybe_unused]] Value* result, [[maybe_unused]] UInt32 argc, \
            [[maybe_unused]] Value* argv)
// Builds the class-side traits (with their instance traits and class
// object) of a class; one count for the caller; null on failure.
typedef StaticTraits* (*ClassFactory)(VirtualMachine* vm);

struct NativeTypeRecord {
  enum : UInt32 {
    kFlag_Always = 0x01,
    kFlag_Dynamic = 0x02,
    kFlag_Final = 0x08,
    kFlag_Interface = 0x10,
    // The class does nothing. On a master-table record without a factory
    // (no library makes the class), naming it writes the "not available"
    // notice; a record with a factory is made as usual.
    kFlag_NotImplemented = 0x20,
  };
  UInt32 Flags;
  const char* ClassName;  // "" for package-level functions
  const char* Package;    // "" for the top level
  const NativeTypeRecord* pParent;
  const NativeTypeRecord* const* pInterfaces;  // null-terminated
};

// Packed word of method records.
enum : UInt32 {
  kMethod_KindMask = 0x0F,
  kMethod_BindingShift = 4,
  kMethod_BindingMask = 0x70,
  kMethod_MinShift = 7,
  kMethod_MinMask = 0x380,
  kMethod_MaxShift = 10,
  kMethod_MaxMask = 0x3FFC00,
  kMethod_AnyCount = 0xFFF,
  // A getter of no arguments whose result is the receiver's element count
  // (ScriptObject::GetElementCountQuickly) wherever the receiver answers
  // it, with no other effect: a call may read the count in its place.
  kMethod_ElementCount = 0x400000,
};
enum NativeMemberBinding : UInt32 { kMember_Method = 0, kMember_Getter = 1, kMember_Setter = 2 };

// The packed word: namespace kind, binding, minimum and maximum counts.
constexpr UInt32 PackMethod(UInt32 kind, UInt32 binding, UInt32 minArgs, UInt32 maxArgs) {
  return (kind & 0xF) | ((binding & 7) << kMethod_BindingShift) | ((minArgs & 7) << kMethod_MinShift) |
         ((maxArgs & 0xFFF) << kMethod_MaxShift);
}

struct NativeMethodRecord {
  NativeThunk Thunk;
  const NativeTypeRecord* pResultType;  // null: untyped or void
  const char* Name;
  const char* NamespaceUri;  // null: none
  UInt32 Packed;

  UInt32 GetKindBits() const { return Packed & kMethod_KindMask; }
  UInt32 GetBinding() const { return (Packed & kMethod_BindingMask) >> kMethod_BindingShift; }
  UInt32 GetMinArgs() const { return (Packed & kMethod_MinMask) >> kMethod_MinShift; }
  UInt32 GetMaxArgs() const { return (Packed & kMethod_MaxMask) >> kMethod_MaxShift; }
};

// Value type codes of native fields: the slot bindings they use.
enum NativeFieldType : UInt32 {
  kField_Value = 2,
  kField_Object = 4,
  kField_Boolean = 5,
  kField_Int = 6,
  kField_UInt = 7,
  kField_Number = 8,
  kField_String = 9,
  kField_Text = 10,
};

enum : UInt32 {
  kField_OffsetMask = 0xFFFF,
  kField_KindShift = 16,
  kField_KindMask = 0xF0000,
  kField_TypeShift = 20,
  kField_TypeMask = 0x1F00000,
  kField_Const = 0x2000000,
};

constexpr UInt32 PackField(UInt32 offset, UInt32 kind, UInt32 type, bool isConst) {
  return (offset & kField_OffsetMask) | ((kind & 0xF) << kField_KindShift) | ((type & 0x1F) << kField_TypeShift) |
         (isConst ? UInt32(kField_Const) : 0u);
}

struct NativeFieldRecord {
  const char* Name;
  const char* NamespaceUri;  // null: none
  UInt32 Packed;

  UInt32 GetOffset() const { return Packed & kField_OffsetMask; }
  UInt32 GetKindBits() const { return (Packed & kField_KindMask) >> kField_KindShift; }
  UInt32 GetType() const { return (Packed & kField_TypeMask) >> kField_TypeShift; }
  bool IsConst() const { return (Packed & kField_Const) != 0; }
};

struct NativeClassRecord {
  const NativeTypeRecord* pType;
  ClassFactory Factory;  // null for the core records built in place
  UInt8 StaticMethodCount;
  UInt8 StaticFieldCount;
  UInt8 InstanceMethodCount;
  UInt8 InstanceFieldCount;
  const NativeMethodRecord* pStaticMethods;
  const NativeFieldRecord* pStaticFields;
  const NativeMethodRecord* pInstanceMethods;
  const NativeFieldRecord* pInstanceFields;
};

// The shared empty interface list.
extern const NativeTypeRecord* const kNoInterfaces[1];

// The member of classes the library does not implement: writes "The
// method [uri::]name() is not implemented\n" to the host log (type 2)
// and leaves the result alone.
void NotImplementedThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv);

// The URI of the namespace begins with "ambrel.vyx".
bool IsExtensionPackageNamespace(const class NamespaceObject* ns);
extern const char kExtensionPackage[];

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_NATIVERECORDS_H
