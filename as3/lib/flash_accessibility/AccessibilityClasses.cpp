// AccessibilityClasses - flash.accessibility: instances and records.
#include "as3/lib/flash_accessibility/AccessibilityClasses.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

// The three strings get the VM's empty string here because kPropertiesFields exposes them to
// scripts as raw native fields: a script may read description before anything was assigned to it,
// and no getter stands between to replace an unset string.
AccessibilityPropertiesObject::AccessibilityPropertiesObject(TypeTraits* traits) : PlainObject(traits) {
  VirtualMachine* vm = GetVM();
  mDescription = vm->GetEmptyString();
  mName = vm->GetEmptyString();
  mShortcut = vm->GetEmptyString();
}

namespace {

// The flag sets build on each other: kFinal and kInterface both contain kPlain, so a type record
// in this file names just one of the three.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kInterface = kPlain | NativeTypeRecord::kFlag_Interface;
constexpr UInt32 kPublic = 0;
const char kPackage[] = "flash.accessibility";
// The two interface names have the form "package:Name". They fill the fourth slot of the interface
// method records, where the class methods pass nullptr.
const char kISearchableTextUri[] = "flash.accessibility:ISearchableText";
const char kISimpleTextSelectionUri[] = "flash.accessibility:ISimpleTextSelection";

// Argument counts are exact: the VM rejects others before the stub runs.
constexpr UInt32 Method(UInt32 count) { return PackMethod(0, kMember_Method, count, count); }
// A getter takes no argument, so both the lower and the upper count are 0.
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);

// The members of the two classes log and answer the default of their
// result type (false, 0, "", null); the arguments stay as they are.
const NotImplementedMember kAccessibilityMember = {"class_::", "Accessibility", ""};
// The record is a template argument of NotImplementedMemberThunk, so it must be a named object
// with static storage; a temporary could not stand there. Each record yields its own stub, which
// is how the stub knows the class to log without any lookup at run time.
const NotImplementedMember kImplementationMember = {"instance::", "AccessibilityImplementation", ""};

// Accessibility

const NativeMethodRecord kAccessibilityStaticMethods[2] = {
    {NotImplementedMemberThunk<kAccessibilityMember>, &kBooleanType, "active", nullptr, kGetter},
    {NotImplementedMemberThunk<kAccessibilityMember>, nullptr, "updateProperties", nullptr, Method(0)},
};

// Accessibility has static members only, so its instances need no native class of their own and
// PlainObjectTraits is enough. The class record is used here ahead of its definition, which works
// because the header declares it extern.
StaticTraits* BuildAccessibilityClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kAccessibilityClassRecord, kTypeCode_None);
}

// AccessibilityImplementation

const NativeMethodRecord kImplementationMethods[12] = {
    {NotImplementedMemberThunk<kImplementationMember>, nullptr, "accDoDefaultAction", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, nullptr, "accLocation", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, nullptr, "accSelect", nullptr, Method(2)},
    {NotImplementedMemberThunk<kImplementationMember>, &kStringType, "get_accDefaultAction", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, &kUIntType, "get_accFocus", nullptr, Method(0)},
    {NotImplementedMemberThunk<kImplementationMember>, &kStringType, "get_accName", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, &kUIntType, "get_accRole", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, &kArrayType, "get_accSelection", nullptr, Method(0)},
    {NotImplementedMemberThunk<kImplementationMember>, &kUIntType, "get_accState", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, &kStringType, "get_accValue", nullptr, Method(1)},
    {NotImplementedMemberThunk<kImplementationMember>, &kArrayType, "getChildIDArray", nullptr, Method(0)},
    {NotImplementedMemberThunk<kImplementationMember>, &kBooleanType, "isLabeledBy", nullptr, Method(1)},
};

// Scripts reach these variables through their offset in the object, so the field kind must agree
// with the C++ type of the member: kField_Int with the SInt32 mErrno, kField_Boolean with the bool
// mStub. Change a member's type and its kind together.
const NativeFieldRecord kImplementationFields[2] = {
    {"errno", nullptr,
     PackField(VYX_FIELD_OFFSET(AccessibilityImplementationObject, mErrno), kPublic, kField_Int, false)},
    {"stub", nullptr,
     PackField(VYX_FIELD_OFFSET(AccessibilityImplementationObject, mStub), kPublic, kField_Boolean, false)},
};

// The traits must be those of AccessibilityImplementationObject: the offsets in
// kImplementationFields are measured in that class and mean nothing in a plain object.
StaticTraits* BuildImplementationClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<AccessibilityImplementationObject>>(
      vm, &kAccessibilityImplementationClassRecord, kTypeCode_None);
}

// AccessibilityProperties

#define VYX_PROPERTY_FIELD(name, member, type) \
  {name, nullptr, PackField(VYX_FIELD_OFFSET(AccessibilityPropertiesObject, member), kPublic, type, false)}
// The same rule of matching kinds holds here: kField_String needs a ScriptString member and
// kField_Boolean a bool. The array size 6 is repeated in kAccessibilityPropertiesClassRecord.
const NativeFieldRecord kPropertiesFields[6] = {
    VYX_PROPERTY_FIELD("description", mDescription, kField_String),
    VYX_PROPERTY_FIELD("forceSimple", mForceSimple, kField_Boolean),
    VYX_PROPERTY_FIELD("name", mName, kField_String),
    VYX_PROPERTY_FIELD("noAutoLabeling", mNoAutoLabeling, kField_Boolean),
    VYX_PROPERTY_FIELD("shortcut", mShortcut, kField_String),
    VYX_PROPERTY_FIELD("silent", mSilent, kField_Boolean),
};
#undef VYX_PROPERTY_FIELD

// Instances are AccessibilityPropertiesObject, whose constructor prepares the strings that the
// field table points at.
StaticTraits* BuildPropertiesClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<AccessibilityPropertiesObject>>(
      vm, &kAccessibilityPropertiesClassRecord, kTypeCode_None);
}

// The interfaces

const NativeMethodRecord kSearchableTextMethods[1] = {
    {NotImplementedThunk, &kStringType, "searchText", kISearchableTextUri, kGetter},
};

// The stubs of interface getters stand for no real code; a class that implements the interface
// brings its own getters.
const NativeMethodRecord kSimpleTextSelectionMethods[2] = {
    {NotImplementedThunk, &kIntType, "selectionActiveIndex", kISimpleTextSelectionUri, kGetter},
    {NotImplementedThunk, &kIntType, "selectionAnchorIndex", kISimpleTextSelectionUri, kGetter},
};

// InterfaceObjectTraits takes the place of an instance class, since an interface has no instances
// of its own.
StaticTraits* BuildSearchableTextClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kISearchableTextClassRecord, kTypeCode_None);
}

StaticTraits* BuildSimpleTextSelectionClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kISimpleTextSelectionClassRecord, kTypeCode_None);
}

// Accessibility is the one type here marked final, so scripts cannot extend it; the two data
// classes use kPlain and stay open to subclasses.
const NativeTypeRecord kAccessibilityType = {kFinal, "Accessibility", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kImplementationType = {kPlain, "AccessibilityImplementation", kPackage, &kObjectType,
                                              kNoInterfaces};
const NativeTypeRecord kPropertiesType = {kPlain, "AccessibilityProperties", kPackage, &kObjectType, kNoInterfaces};
// The interface flag in the type record goes with InterfaceObjectTraits in the build function;
// keep the two in step.
const NativeTypeRecord kSearchableTextType = {kInterface, "ISearchableText", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSimpleTextSelectionType = {kInterface, "ISimpleTextSelection", kPackage, &kObjectType,
                                                   kNoInterfaces};

}  // namespace

// The four counts stand in the same order as the four table pointers after them. Here 2, 0, 0, 0
// pairs the 2 with kAccessibilityStaticMethods, and the other pointers are null.
const NativeClassRecord kAccessibilityClassRecord = {
    &kAccessibilityType, BuildAccessibilityClass, 2, 0, 0, 0, kAccessibilityStaticMethods, nullptr, nullptr, nullptr};
// The counts 12 and 2 belong to kImplementationMethods and kImplementationFields. They are written
// by hand, so a new row needs a change of the array size and of the count here.
const NativeClassRecord kAccessibilityImplementationClassRecord = {
    &kImplementationType, BuildImplementationClass, 0, 0, 12, 2, nullptr, nullptr, kImplementationMethods,
    kImplementationFields};
const NativeClassRecord kAccessibilityPropertiesClassRecord = {
    &kPropertiesType, BuildPropertiesClass, 0, 0, 0, 6, nullptr, nullptr, nullptr, kPropertiesFields};
const NativeClassRecord kISearchableTextClassRecord = {
    &kSearchableTextType, BuildSearchableTextClass, 0, 0, 1, 0, nullptr, nullptr, kSearchableTextMethods, nullptr};
// The count 2 covers both selection getters; kISearchableTextClassRecord has 1 for its single
// getter.
const NativeClassRecord kISimpleTextSelectionClassRecord = {
    &kSimpleTextSelectionType, BuildSimpleTextSelectionClass, 0, 0, 2, 0, nullptr, nullptr,
    kSimpleTextSelectionMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
