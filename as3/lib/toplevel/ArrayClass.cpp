// ArrayClass - Array: the class with its sort constants, its instances
// and members.
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;

// Calling constructs; the prototype is an Array.
class ArrayClass : public CallConstructsClassObject {
 public:
  explicit ArrayClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}
  ScriptObject* MakePrototype() override { return GetVM()->MakeArray(); }

  static const NativeFieldRecord kStaticFields[5];

 private:
  UInt32 mCaseInsensitive = 1;
  UInt32 mDescending = 2;
  UInt32 mUniqueSort = 4;
  UInt32 mReturnIndexedArray = 8;
  UInt32 mNumeric = 16;
};

}  // namespace

const NativeFieldRecord ArrayClass::kStaticFields[5] = {
    {"CASEINSENSITIVE", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mCaseInsensitive), kField_UInt)},
    {"DESCENDING", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mDescending), kField_UInt)},
    {"UNIQUESORT", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mUniqueSort), kField_UInt)},
    {"RETURNINDEXEDARRAY", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mReturnIndexedArray), kField_UInt)},
    {"NUMERIC", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mNumeric), kField_UInt)},
};

const NativeTypeRecord kArrayType = {kAlways | kDynamic, "Array", "", &kObjectType, kNoInterfaces};

namespace {

VYX_STATIC_FIELDS_RECORD(kArrayClassRecord, kArrayType, BuildArrayClass, ArrayClass::kStaticFields);

}  // namespace

StaticTraits* BuildArrayClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, SequenceTraits, ArrayClass>(vm, &kArrayClassRecord, kTypeCode_Array);
}

}  // namespace AS3
}  // namespace Ambrel
