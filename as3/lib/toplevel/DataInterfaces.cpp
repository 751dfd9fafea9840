// DataInterfaces - the member declarations and class records of
// IDataInput, IDataOutput and IExternalizable.
#include "as3/lib/toplevel/DataInterfaces.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Describes three interfaces purely through constant tables, with no behaviour behind them. Each
// class record ties together a type record, a build function and a member table, and the member
// rows give a name, result type, namespace and argument range while sharing one stub as their
// code. Record and build function refer to each other: the record holds the function's address,
// and the function hands the record back to BuildClass. The builders can name records defined
// further down because the header has already declared them.
constexpr UInt32 kInterface = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Interface;
const char kUtils[] = "flash.utils";
// Package and interface name joined by a colon. Each member row carries the text of its own
// interface, which keeps "endian" of the input side apart from "endian" of the output side.
const char kInputUri[] = "flash.utils:IDataInput";
const char kOutputUri[] = "flash.utils:IDataOutput";
const char kExternalizableUri[] = "flash.utils:IExternalizable";

// Packs the accepted argument range into a row's last field: Method(1, 3) declares one required
// argument and up to two more, Method(0, 0) none.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }
// A readable and writable property takes two rows of the same name, one with kGetter and one with
// kSetter. A property with a getter row alone, such as bytesAvailable, has no setter declared.
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

// The second field is the declared result type. It is null for the setters and also for readBytes
// and readObject, so null means that no type is named here, not that the row is a setter.
const NativeMethodRecord kInputMethods[] = {
    {NotImplementedThunk, &kUIntType, "bytesAvailable", kInputUri, kGetter},
    {NotImplementedThunk, &kStringType, "endian", kInputUri, kGetter},
    {NotImplementedThunk, nullptr, "endian", kInputUri, kSetter},
    {NotImplementedThunk, &kUIntType, "objectEncoding", kInputUri, kGetter},
    {NotImplementedThunk, nullptr, "objectEncoding", kInputUri, kSetter},
    {NotImplementedThunk, &kBooleanType, "readBoolean", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kIntType, "readByte", kInputUri, Method(0, 0)},
    {NotImplementedThunk, nullptr, "readBytes", kInputUri, Method(1, 3)},
    {NotImplementedThunk, &kNumberType, "readDouble", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kNumberType, "readFloat", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kIntType, "readInt", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "readMultiByte", kInputUri, Method(2, 2)},
    {NotImplementedThunk, nullptr, "readObject", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kIntType, "readShort", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kUIntType, "readUnsignedByte", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kUIntType, "readUnsignedInt", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kUIntType, "readUnsignedShort", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "readUTF", kInputUri, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "readUTFBytes", kInputUri, Method(1, 1)},
};

// Mirrors the reading side, but every method row leaves the result type null; only the two getters
// name one.
const NativeMethodRecord kOutputMethods[] = {
    {NotImplementedThunk, &kStringType, "endian", kOutputUri, kGetter},
    {NotImplementedThunk, nullptr, "endian", kOutputUri, kSetter},
    {NotImplementedThunk, &kUIntType, "objectEncoding", kOutputUri, kGetter},
    {NotImplementedThunk, nullptr, "objectEncoding", kOutputUri, kSetter},
    {NotImplementedThunk, nullptr, "writeBoolean", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeByte", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeBytes", kOutputUri, Method(1, 3)},
    {NotImplementedThunk, nullptr, "writeDouble", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeFloat", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeInt", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeMultiByte", kOutputUri, Method(2, 2)},
    {NotImplementedThunk, nullptr, "writeObject", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeShort", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeUnsignedInt", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeUTF", kOutputUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeUTFBytes", kOutputUri, Method(1, 1)},
};

// Both methods take exactly one argument.
const NativeMethodRecord kExternalizableMethods[] = {
    {NotImplementedThunk, nullptr, "readExternal", kExternalizableUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "writeExternal", kExternalizableUri, Method(1, 1)},
};

// An interface needs no instance class or instance size, so BuildClass gets only the two traits
// types and kTypeCode_None. DateClass.cpp passes a class object type, a type code and a size as
// well.
StaticTraits* BuildIDataInputClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kIDataInputClassRecord, kTypeCode_None);
}
StaticTraits* BuildIDataOutputClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kIDataOutputClassRecord, kTypeCode_None);
}
StaticTraits* BuildIExternalizableClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kIExternalizableClassRecord, kTypeCode_None);
}

// Stays inside the unnamed namespace because only the class record below refers to it; the header
// does not declare it.
const NativeTypeRecord kIExternalizableType = {kInterface, "IExternalizable", kUtils, &kObjectType, kNoInterfaces};

}  // namespace

// These two are declared extern in the header, and that earlier declaration is what gives them
// external linkage. A namespace-scope const without it would be private to this source file, and
// users elsewhere would fail to link.
const NativeTypeRecord kIDataInputType = {kInterface, "IDataInput", kUtils, &kObjectType, kNoInterfaces};
const NativeTypeRecord kIDataOutputType = {kInterface, "IDataOutput", kUtils, &kObjectType, kNoInterfaces};

// The four numbers are row counts for the four table pointers that follow, in the same order, so
// only the third count and the third pointer are filled. The count comes from the array itself (19
// rows here) and follows when a row is added. It is stored as a UInt8, so a table has to stay
// within 255 rows.
const NativeClassRecord kIDataInputClassRecord = {
    &kIDataInputType, BuildIDataInputClass, 0, 0, UInt8(sizeof(kInputMethods) / sizeof(kInputMethods[0])), 0, nullptr, nullptr, kInputMethods,
    nullptr};
const NativeClassRecord kIDataOutputClassRecord = {
    &kIDataOutputType, BuildIDataOutputClass, 0, 0, UInt8(sizeof(kOutputMethods) / sizeof(kOutputMethods[0])), 0, nullptr, nullptr, kOutputMethods,
    nullptr};
const NativeClassRecord kIExternalizableClassRecord = {&kIExternalizableType,
                                                       BuildIExternalizableClass,
                                                       0,
                                                       0,
                                                       UInt8(sizeof(kExternalizableMethods) / sizeof(kExternalizableMethods[0])),
                                                       0,
                                                       nullptr,
                                                       nullptr,
                                                       kExternalizableMethods,
                                                       nullptr};

}  // namespace AS3
}  // namespace Ambrel
