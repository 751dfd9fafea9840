// VectorMembers - the member table of the Vector classes: the length and
// fixed accessors (public) and the methods (in the AS3 namespace), the
// same 23 records for every element kind.
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/VectorMethods.h"
#include "as3/lib/toplevel/VectorObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The methods pack this value too; what puts them in the AS3 namespace is the URI in their
// records.
constexpr UInt32 kPublic = 0;
// As a maximum, lets a method such as push or concat take any number of arguments.
constexpr UInt32 kAnyCount = kMethod_AnyCount;

// Packs the argument bounds of a method record: Method(1, 2) means one required and one optional
// argument, Method(0, 0) none.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(kPublic, kMember_Method, minArgs, maxArgs); }
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
// The bounds of exactly one argument matter: the setter thunks read argv[0] without looking at the
// count.
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

void LengthGetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  // With an exception pending the result is left as it was passed.
  if (vm->IsExceptionPending()) return;
  result->SetUInt(GetThisVector(*thisValue)->GetLength());
}

void LengthSetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value* argv) {
  // The conversion may run script, so the store is reached only after it has succeeded. SetLength
  // then raises the RangeError for a fixed vector or a length over kMaxVectorLength; added
  // elements get the default that InitRange gives their kind.
  UInt32 length = 0;
  if (!argv[0].ToUInt32(&length) || vm->IsExceptionPending()) return;
  GetThisVector(*thisValue)->GetStore().SetLength(length);
}

void FixedGetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (vm->IsExceptionPending()) return;
  result->SetBool(GetThisVector(*thisValue)->GetStore().IsFixed());
}

void FixedSetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value* argv) {
  // Any value is accepted and taken as true or false. Once set, CheckNotFixed refuses changes of
  // length, while existing elements can still be assigned; setting false lifts this again.
  const bool fixed = argv[0].ToBoolean();
  if (vm->IsExceptionPending()) return;
  GetThisVector(*thisValue)->GetStore().SetFixed(fixed);
}

// The records of one class; element is the result type of pop and shift
// (null: untyped).
#define VYX_VECTOR_MEMBERS(name, element)                                                   \
  const NativeMethodRecord name[kVectorMemberCount] = {                                     \
      {LengthGetThunk, &kUIntType, "length", nullptr, kGetter | kMethod_ElementCount},      \
      {LengthSetThunk, nullptr, "length", nullptr, kSetter},                                \
      {FixedSetThunk, nullptr, "fixed", nullptr, kSetter},                                  \
      {FixedGetThunk, &kBooleanType, "fixed", nullptr, kGetter},                            \
      {VectorToStringThunk, &kStringType, "toString", kAS3NamespaceUri, Method(0, 0)},      \
      {VectorToLocaleStringThunk, &kStringType, "toLocaleString", kAS3NamespaceUri,         \
       Method(0, 0)},                                                                       \
      {VectorJoinThunk, &kStringType, "join", kAS3NamespaceUri, Method(0, 1)},              \
      {VectorEveryThunk, &kBooleanType, "every", kAS3NamespaceUri, Method(1, 2)},           \
      {VectorForEachThunk, nullptr, "forEach", kAS3NamespaceUri, Method(1, 2)},             \
      {VectorMapThunk, nullptr, "map", kAS3NamespaceUri, Method(1, 2)},                     \
      {VectorPushThunk, &kUIntType, "push", kAS3NamespaceUri, Method(0, kAnyCount)},        \
      {VectorSomeThunk, &kBooleanType, "some", kAS3NamespaceUri, Method(1, 2)},             \
      {VectorUnshiftThunk, &kUIntType, "unshift", kAS3NamespaceUri, Method(0, kAnyCount)},  \
      {VectorConcatThunk, nullptr, "concat", kAS3NamespaceUri, Method(0, kAnyCount)},       \
      {VectorFilterThunk, nullptr, "filter", kAS3NamespaceUri, Method(1, 2)},               \
      {VectorPopThunk, element, "pop", kAS3NamespaceUri, Method(0, 0)},                     \
      {VectorReverseThunk, nullptr, "reverse", kAS3NamespaceUri, Method(0, 0)},             \
      {VectorShiftThunk, element, "shift", kAS3NamespaceUri, Method(0, 0)},                 \
      {VectorSliceThunk, nullptr, "slice", kAS3NamespaceUri, Method(0, 2)},                 \
      {VectorSortThunk, nullptr, "sort", kAS3NamespaceUri, Method(0, kAnyCount)},           \
      {VectorSpliceThunk, nullptr, "splice", kAS3NamespaceUri, Method(0, kAnyCount)},       \
      {VectorIndexOfThunk, &kIntType, "indexOf", kAS3NamespaceUri, Method(1, 2)},           \
      {VectorLastIndexOfThunk, &kIntType, "lastIndexOf", kAS3NamespaceUri, Method(1, 2)},   \
  }

}  // namespace

VYX_VECTOR_MEMBERS(kVectorIntMembers, &kIntType);
VYX_VECTOR_MEMBERS(kVectorUIntMembers, &kUIntType);
VYX_VECTOR_MEMBERS(kVectorDoubleMembers, &kNumberType);
VYX_VECTOR_MEMBERS(kVectorStringMembers, &kStringType);
// One table serves every applied Vector.<T>. T differs from class to class, so pop and shift have
// no single result type to declare.
VYX_VECTOR_MEMBERS(kVectorObjectMembers, nullptr);

#undef VYX_VECTOR_MEMBERS

// Picks the table by element kind. Object leaves the switch for the last return, which also
// answers a value outside the enumeration.
const NativeMethodRecord* GetVectorMembers(VectorKind kind) {
  switch (kind) {
    case VectorKind::Int:
      return kVectorIntMembers;
    case VectorKind::UInt:
      return kVectorUIntMembers;
    case VectorKind::Double:
      return kVectorDoubleMembers;
    case VectorKind::String:
      return kVectorStringMembers;
    case VectorKind::Object:
      break;
  }
  return kVectorObjectMembers;
}

}  // namespace AS3
}  // namespace Ambrel
