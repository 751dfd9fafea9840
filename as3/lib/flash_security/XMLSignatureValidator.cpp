/*
 * Describes a class to the VM through constant records: the class record ties together the type
 * record, the builder and the member table, and the builder refers back to that same class record.
 * A call from script lands in NotImplementedThunk whichever member it names, because each table
 * row carries that one function. A setter therefore stores nothing for the getter of the same name
 * to return.
 */
#include "as3/lib/flash_security/XMLSignatureValidator.h"

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kMarked = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_NotImplemented;

// The single count is passed as both minimum and maximum, so Method(2) declares addCertificate
// with exactly two arguments.
constexpr UInt32 Method(UInt32 argCount) { return PackMethod(0, kMember_Method, argCount, argCount); }
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

// A property that can be read and written takes two rows under one name, as useSystemTrustStore
// does; uriDereferencer has only a setter row. Getter rows name a result type, while setter and
// method rows leave it null.
const NativeMethodRecord kXMLSignatureValidatorMethods[] = {
    {NotImplementedThunk, &kStringType, "digestStatus", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "identityStatus", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "referencesStatus", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "revocationCheckSetting", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "revocationCheckSetting", nullptr, kSetter},
    {NotImplementedThunk, &kArrayType, "signerExtendedKeyUsages", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "signerCN", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "signerDN", nullptr, kGetter},
    {NotImplementedThunk, &kArrayType, "signerTrustSettings", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "uriDereferencer", nullptr, kSetter},
    {NotImplementedThunk, &kBooleanType, "useSystemTrustStore", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "useSystemTrustStore", nullptr, kSetter},
    {NotImplementedThunk, &kStringType, "validityStatus", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "addCertificate", nullptr, Method(2)},
    {NotImplementedThunk, nullptr, "verify", nullptr, Method(1)},
};

// The EventDispatcher traits here go with &kEventDispatcherType as the base in the type record;
// change the two together.
StaticTraits* BuildXMLSignatureValidatorClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>>(vm, &kXMLSignatureValidatorClassRecord,
                                                                       kTypeCode_None);
}

}  // namespace

const NativeTypeRecord kXMLSignatureValidatorType = {kMarked, "XMLSignatureValidator", "flash.security",
                                                     &kEventDispatcherType, kNoInterfaces};
const NativeClassRecord kXMLSignatureValidatorClassRecord = InstanceMembers(
    &kXMLSignatureValidatorType, BuildXMLSignatureValidatorClass, kXMLSignatureValidatorMethods);

}  // namespace AS3
}  // namespace Ambrel
