// NetClasses - the flash.net classes that only link: NetConnection's
// logging members, the stub members of the others, ObjectEncoding's
// constants and the two dynamic-property interfaces.
#include "as3/lib/flash_net/NetClasses.h"

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/DataInterfaces.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Constant tables from which the VM builds these classes and interfaces. For a class, a method
// table names the thunks, a type record gives flags, name, base and interfaces, and a class record
// ties both to a build function. The link is circular: the class record points at its build
// function, and that function passes the same record on to BuildClass or BuildConstantClass.
// Nothing here is written at run time, so a change to a class means keeping its table, its two
// records and its build function in agreement.
constexpr char kNet[] = "flash.net";
// The flag sets build on one another: kMarked adds the not-implemented mark to kPlain, and
// kFinalMarked adds final to that. NetConnection's type uses kPlain although its members are stubs
// too, because those members log for themselves. The two interfaces use kInterface, which carries
// no such mark.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kMarked = kPlain | NativeTypeRecord::kFlag_NotImplemented;
constexpr UInt32 kFinalMarked = kMarked | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kInterface = kPlain | NativeTypeRecord::kFlag_Interface;

// Packs the accepted argument range of an ordinary method. Method(1, 3), as for addHeader, asks
// for one argument and allows two more, while Method(0, 0) takes none.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }
// A property that can be read and written needs two records with the same name, one with kGetter
// and one with kSetter. A name with just one of them, such as "uri" or "defaultObjectEncoding",
// works in that direction alone.
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);
// For members that take a rest list: no minimum and no upper bound, so the call is not refused for
// its argument count.
constexpr UInt32 kAnyArgs = Method(0, kMethod_AnyCount);

// NetClasses - NetConnection

// Each member converts its arguments by these letters, then logs and
// answers the default of its result type.
const NotImplementedMember kNoConversion = {"instance::", "NetConnection", ""};
// These descriptors are template arguments of NotImplementedMemberThunk, so they must stay named
// objects with static storage and cannot be written inline in the table. The last string has a
// letter for each argument to convert. It may be shorter than the accepted count: addHeader takes
// up to three arguments, but kHeaderArgs has two letters and leaves the third as it came.
const NotImplementedMember kUIntValue = {"instance::", "NetConnection", "u"};
const NotImplementedMember kStringValue = {"instance::", "NetConnection", "s"};
const NotImplementedMember kHeaderArgs = {"instance::", "NetConnection", "sb"};

// A record holds the thunk, the result type, the name, the namespace and the packed kind. The
// result type decides which default the stub answers, so a wrong type here changes what the script
// sees. Setters and the four methods have a null type because they give no typed result.
const NativeMethodRecord kNetConnectionMethods[] = {
    {NotImplementedMemberThunk<kNoConversion>, &kObjectType, "client", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoConversion>, nullptr, "client", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoConversion>, &kBooleanType, "connected", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoConversion>, &kStringType, "connectedProxyType", nullptr, kGetter},
    {NotImplementedMemberThunk<kUIntValue>, nullptr, "defaultObjectEncoding", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoConversion>, &kUIntType, "objectEncoding", nullptr, kGetter},
    {NotImplementedMemberThunk<kUIntValue>, nullptr, "objectEncoding", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoConversion>, &kStringType, "proxyType", nullptr, kGetter},
    {NotImplementedMemberThunk<kStringValue>, nullptr, "proxyType", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoConversion>, &kStringType, "uri", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoConversion>, &kBooleanType, "usingTLS", nullptr, kGetter},
    {NotImplementedMemberThunk<kHeaderArgs>, nullptr, "addHeader", nullptr, Method(1, 3)},
    {NotImplementedMemberThunk<kNoConversion>, nullptr, "call", nullptr, kAnyArgs},
    {NotImplementedMemberThunk<kNoConversion>, nullptr, "close", nullptr, Method(0, 0)},
    {NotImplementedMemberThunk<kNoConversion>, nullptr, "connect", nullptr, kAnyArgs},
};

// NetClasses - members that are the shared stub

const NativeMethodRecord kXMLSocketMethods[] = {
    {NotImplementedThunk, &kBooleanType, "connected", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "close", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "connect", nullptr, Method(2, 2)},
    {NotImplementedThunk, nullptr, "send", nullptr, Method(1, 1)},
};

// The read members, bytesAvailable, endian and objectEncoding are those of IDataInput, which
// kURLStreamType claims to implement. Removing one would leave the interface without its member. A
// null result type stands both for methods that return nothing, such as close, and for readObject,
// whose result is untyped.
const NativeMethodRecord kURLStreamMethods[] = {
    {NotImplementedThunk, &kUIntType, "bytesAvailable", nullptr, kGetter},
    {NotImplementedThunk, &kBooleanType, "connected", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "endian", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "endian", nullptr, kSetter},
    {NotImplementedThunk, &kUIntType, "objectEncoding", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "objectEncoding", nullptr, kSetter},
    {NotImplementedThunk, nullptr, "close", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "load", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kBooleanType, "readBoolean", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kIntType, "readByte", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "readBytes", nullptr, Method(1, 3)},
    {NotImplementedThunk, &kNumberType, "readDouble", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kNumberType, "readFloat", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kIntType, "readInt", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "readMultiByte", nullptr, Method(2, 2)},
    {NotImplementedThunk, nullptr, "readObject", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kIntType, "readShort", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kUIntType, "readUnsignedByte", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kUIntType, "readUnsignedInt", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kUIntType, "readUnsignedShort", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "readUTF", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "readUTFBytes", nullptr, Method(1, 1)},
};

// allowDomain, allowInsecureDomain and send take rest lists, hence kAnyArgs; connect insists on
// exactly one argument.
const NativeMethodRecord kLocalConnectionMethods[] = {
    {NotImplementedThunk, &kObjectType, "client", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "client", nullptr, kSetter},
    {NotImplementedThunk, &kStringType, "domain", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "allowDomain", nullptr, kAnyArgs},
    {NotImplementedThunk, nullptr, "allowInsecureDomain", nullptr, kAnyArgs},
    {NotImplementedThunk, nullptr, "close", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "connect", nullptr, Method(1, 1)},
    {NotImplementedThunk, nullptr, "send", nullptr, kAnyArgs},
};

// The seven properties have getters and no setters, so a script cannot assign them. The dates are
// typed as Date objects and size as Number.
const NativeMethodRecord kFileReferenceMethods[] = {
    {NotImplementedThunk, &kDateType, "creationDate", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "creator", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "extension", nullptr, kGetter},
    {NotImplementedThunk, &kDateType, "modificationDate", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "name", nullptr, kGetter},
    {NotImplementedThunk, &kNumberType, "size", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "type", nullptr, kGetter},
    {NotImplementedThunk, &kBooleanType, "browse", nullptr, Method(0, 1)},
    {NotImplementedThunk, nullptr, "cancel", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "download", nullptr, Method(1, 2)},
    {NotImplementedThunk, nullptr, "upload", nullptr, Method(1, 3)},
    {NotImplementedThunk, nullptr, "uploadUnencoded", nullptr, Method(1, 1)},
};

// browse is declared again here because this class derives from EventDispatcher, not from
// FileReference, and so inherits none of its members.
const NativeMethodRecord kFileReferenceListMethods[] = {
    {NotImplementedThunk, &kArrayType, "fileList", nullptr, kGetter},
    {NotImplementedThunk, &kBooleanType, "browse", nullptr, Method(0, 1)},
};

const NativeMethodRecord kFileFilterMethods[] = {
    {NotImplementedThunk, &kStringType, "description", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "description", nullptr, kSetter},
    {NotImplementedThunk, &kStringType, "extension", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "extension", nullptr, kSetter},
    {NotImplementedThunk, &kStringType, "macType", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "macType", nullptr, kSetter},
};

// The length is written out because the class record below repeats it by hand as a count; adding
// an entry means changing both.
const NativeMethodRecord kObjectEncodingMethods[1] = {
    {NotImplementedThunk, nullptr, "dynamicPropertyWriter", nullptr, kSetter},
};

// Interface members live in a namespace named after the interface, in the form "package:Name".
// That is why the two tables below pass a URI where the class tables pass null; the text must
// match the package and name in the type record.
constexpr char kOutputUri[] = "flash.net:IDynamicPropertyOutput";
constexpr char kWriterUri[] = "flash.net:IDynamicPropertyWriter";

const NativeMethodRecord kIDynamicPropertyOutputMethods[] = {
    {NotImplementedThunk, nullptr, "writeDynamicProperty", kOutputUri, Method(2, 2)},
};
const NativeMethodRecord kIDynamicPropertyWriterMethods[] = {
    {NotImplementedThunk, nullptr, "writeDynamicProperties", kWriterUri, Method(2, 2)},
};

// NetClasses - ObjectEncoding's constants

const NativeFieldRecord kObjectEncodingFields[3] = {
    UIntConstant("AMF0", 0),
    UIntConstant("AMF3", 1),
    UIntConstant("DEFAULT", 2),
};
// Values in the order of kObjectEncodingFields, whose own numbers 0, 1 and 2 are positions and not
// values. AMF0 is 0, AMF3 is 3, and DEFAULT at position 2 is also 3, so DEFAULT equals AMF3.
const UInt32 kObjectEncodingNumbers[3] = {0, 3, 3};

// NetClasses - class factories

// Instances are plain event dispatchers.
template <const NativeClassRecord* R>
StaticTraits* BuildDispatcherClass(VirtualMachine* vm) {
  // The record is a template argument, so each class gets its own function with the plain
  // VirtualMachine* signature that a class record stores.
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>>(vm, R, kTypeCode_None);
}

template <const NativeClassRecord* R>
StaticTraits* BuildPlainClass(VirtualMachine* vm) {
  // For classes whose instances have no native state and do not dispatch events: FileFilter and
  // Responder.
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, R, kTypeCode_None);
}

template <const NativeClassRecord* R>
StaticTraits* BuildInterface(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, R, kTypeCode_None);
}

// Not a template, since one class uses it. It can name the record before its definition because
// the header declares it extern, which also gives the const object external linkage.
StaticTraits* BuildObjectEncodingClass(VirtualMachine* vm) {
  // The 3 must equal the lengths of kObjectEncodingFields and kObjectEncodingNumbers.
  return BuildConstantClass<PlainObjectTraits, 3>(vm, &kObjectEncodingClassRecord, kTypeCode_None, nullptr,
                                                  kObjectEncodingNumbers);
}

// The type record takes this list without a count, so the null entry marks its end and must stay
// last.
const NativeTypeRecord* const kURLStreamInterfaces[] = {&kIDataInputType, nullptr};

}  // namespace

// NetClasses - class records

const NativeTypeRecord kNetConnectionType = {kPlain, "NetConnection", kNet, &kEventDispatcherType, kNoInterfaces};
// The initializer names the record's own address through the template argument. That is sound
// because the address is taken and the contents are not read.
const NativeClassRecord kNetConnectionClassRecord =
    InstanceMembers(&kNetConnectionType, BuildDispatcherClass<&kNetConnectionClassRecord>, kNetConnectionMethods);

const NativeTypeRecord kXMLSocketType = {kMarked, "XMLSocket", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeClassRecord kXMLSocketClassRecord =
    InstanceMembers(&kXMLSocketType, BuildDispatcherClass<&kXMLSocketClassRecord>, kXMLSocketMethods);

const NativeTypeRecord kURLStreamType = {kMarked, "URLStream", kNet, &kEventDispatcherType, kURLStreamInterfaces};
const NativeClassRecord kURLStreamClassRecord =
    InstanceMembers(&kURLStreamType, BuildDispatcherClass<&kURLStreamClassRecord>, kURLStreamMethods);

const NativeTypeRecord kLocalConnectionType = {kMarked, "LocalConnection", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeClassRecord kLocalConnectionClassRecord =
    InstanceMembers(&kLocalConnectionType, BuildDispatcherClass<&kLocalConnectionClassRecord>, kLocalConnectionMethods);

const NativeTypeRecord kFileReferenceType = {kMarked, "FileReference", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeClassRecord kFileReferenceClassRecord =
    InstanceMembers(&kFileReferenceType, BuildDispatcherClass<&kFileReferenceClassRecord>, kFileReferenceMethods);

const NativeTypeRecord kFileReferenceListType = {kMarked, "FileReferenceList", kNet, &kEventDispatcherType,
                                                 kNoInterfaces};
const NativeClassRecord kFileReferenceListClassRecord = InstanceMembers(
    &kFileReferenceListType, BuildDispatcherClass<&kFileReferenceListClassRecord>, kFileReferenceListMethods);

const NativeTypeRecord kFileFilterType = {kFinalMarked, "FileFilter", kNet, &kObjectType, kNoInterfaces};
const NativeClassRecord kFileFilterClassRecord =
    InstanceMembers(&kFileFilterType, BuildPlainClass<&kFileFilterClassRecord>, kFileFilterMethods);

const NativeTypeRecord kResponderType = {kMarked, "Responder", kNet, &kObjectType, kNoInterfaces};
// Responder has no members of its own, so all four counts are zero and all four tables null.
const NativeClassRecord kResponderClassRecord = {
    &kResponderType, BuildPlainClass<&kResponderClassRecord>, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

const NativeTypeRecord kObjectEncodingType = {kFinalMarked, "ObjectEncoding", kNet, &kObjectType, kNoInterfaces};
// The counts and the table pointers run in the same order: static methods, static fields, instance
// methods, instance fields. Here that is 0, 3, 1 and 0, so the constants sit on the class and the
// setter is an instance member.
const NativeClassRecord kObjectEncodingClassRecord = {
    &kObjectEncodingType,  BuildObjectEncodingClass, 0,      3, 1, 0, nullptr,
    kObjectEncodingFields, kObjectEncodingMethods,   nullptr};

const NativeTypeRecord kIDynamicPropertyOutputType = {kInterface, "IDynamicPropertyOutput", kNet, &kObjectType,
                                                      kNoInterfaces};
const NativeClassRecord kIDynamicPropertyOutputClassRecord = InstanceMembers(
    &kIDynamicPropertyOutputType, BuildInterface<&kIDynamicPropertyOutputClassRecord>, kIDynamicPropertyOutputMethods);

const NativeTypeRecord kIDynamicPropertyWriterType = {kInterface, "IDynamicPropertyWriter", kNet, &kObjectType,
                                                      kNoInterfaces};
const NativeClassRecord kIDynamicPropertyWriterClassRecord = InstanceMembers(
    &kIDynamicPropertyWriterType, BuildInterface<&kIDynamicPropertyWriterClassRecord>, kIDynamicPropertyWriterMethods);

}  // namespace AS3
}  // namespace Ambrel
